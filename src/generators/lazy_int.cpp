// The native builders' edge streams on the int nodes 0 .. count-1.
#include "generators/lazy_int.hpp"

#include <limits>
#include <new>

#include "generators/classic_fill.hpp"
#include "generators/generator.hpp"
#include "generators/seeded.hpp"

namespace vko_generators {

namespace {

using namespace classic::detail;

constexpr std::uint64_t kMaxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

IntGraphBuild caveman_edges(std::uint64_t l, std::uint64_t k) {
  const auto count = mul(l, k);
  if (!count) return "node count overflow for l=" + decimal(l) + ", k=" + decimal(k);
  if (*count > kMaxI64) return "node count " + decimal(*count) + " exceeds i64";
  std::uint64_t edge_count = 0;
  // Cliques of 0 or 1 node have no pairs, so edge_count stays 0. The product of k and k - 1 is
  // tested before clique_edges(k) is dereferenced. With l=3 and k=4, each clique has 6 pairs, 18
  // in all.
  if (k > 1) {
    if (!mul(k, k - 1)) return "edge count overflow for k=" + decimal(k);
    const auto total = mul(l, *clique_edges(k));
    if (!total) return "edge count overflow for l=" + decimal(l) + ", k=" + decimal(k);
    edge_count = *total;
  }
  IntGraphEdges out;
  if (!nodes(count) || !reserve_pairs(out.edges, edge_count, *count)) throw std::bad_alloc();
  out.nodes = *count;
  // A positive edge_count implies k is at least 2, so the step moves forward; cliques of one node
  // are not walked at all. For l=3 and k=4 the cliques start at 0, 4 and 8.
  if (edge_count > 0)
    for (std::uint64_t s = 0; s < *count; s += k) clique_pairs(out.edges, s, k);
  return out;
}

IntGraphBuild full_rary_tree_native_edges(std::uint64_t r, std::uint64_t n) {
  if (n >= 100001)
    return debug_text(GenerationError{"full_rary_tree", "n=" + decimal(n) + " exceeds max_allowed=100000"});
  return IntGraphEdges{n, classic::detail::rary_tree_edges(r, n)};
}

}  // namespace vko_generators
