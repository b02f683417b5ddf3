// The stochastic block model: every pair of nodes tested against its blocks'
// probability with one output of a 64-bit linear congruential generator.
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "generators/random_models.hpp"

namespace vko_generators {

using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

constexpr std::uint64_t kMul = 6364136223846793005ULL;
constexpr std::uint64_t kInc = 1442695040888963407ULL;

// u = (state >> 11) * 2^-53 is below p exactly when (state >> 11) is below
// this bound (p * 2^53 is exact; NaN and p <= 0 admit nothing, p >= 1 every
// value).
std::uint64_t admit_below(double p) {
  if (!(p > 0.0)) return 0;
  if (p >= 1.0) return std::uint64_t{1} << 53;
  return static_cast<std::uint64_t>(std::ceil(p * 9007199254740992.0));
}

}  // namespace

vko_classes::Graph stochastic_block_model(std::span<const std::uint64_t> sizes,
                                          std::span<const std::vector<double>> p, std::uint64_t seed) {
  constexpr std::uint64_t kMaxNodes = std::numeric_limits<NodeIndex>::max() - 1;
  std::uint64_t total = 0;
  for (std::uint64_t s : sizes) {
    if (__builtin_add_overflow(total, s, &total)) throw std::bad_alloc();
  }
  if (total > kMaxNodes) throw std::bad_alloc();
  const std::size_t blocks = sizes.size();
  // Block b holds the nodes starts[b] .. starts[b + 1] - 1.
  std::vector<std::uint64_t> starts(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) starts[b + 1] = starts[b] + sizes[b];
  // The thresholds of the upper triangle, row by row.
  std::vector<std::uint64_t> below(blocks * blocks, 0);
  for (std::size_t a = 0; a < blocks; ++a)
    for (std::size_t b = a; b < blocks; ++b) below[a * blocks + b] = admit_below(p[a][b]);

  // The generator's steps 1 to 4 ahead: independent chains within a run.
  const std::uint64_t m2 = kMul * kMul, c2 = kMul * kInc + kInc;
  const std::uint64_t m3 = m2 * kMul, c3 = c2 * kMul + kInc;
  const std::uint64_t m4 = m3 * kMul, c4 = c3 * kMul + kInc;

  std::vector<IndexPair> edges;
  std::uint64_t state = seed + 1;
  for (std::size_t a = 0; a < blocks; ++a) {
    for (std::uint64_t i = starts[a]; i < starts[a + 1]; ++i) {
      const NodeIndex u = static_cast<NodeIndex>(i);
      for (std::size_t b = a; b < blocks; ++b) {
        const std::uint64_t limit = below[a * blocks + b];
        std::uint64_t j = b == a ? i + 1 : starts[b];
        const std::uint64_t end = starts[b + 1];
        for (; j + 4 <= end; j += 4) {
          const std::uint64_t s1 = state * kMul + kInc;
          const std::uint64_t s2 = state * m2 + c2;
          const std::uint64_t s3 = state * m3 + c3;
          const std::uint64_t s4 = state * m4 + c4;
          state = s4;
          if ((s1 >> 11) < limit) edges.emplace_back(u, static_cast<NodeIndex>(j));
          if ((s2 >> 11) < limit) edges.emplace_back(u, static_cast<NodeIndex>(j + 1));
          if ((s3 >> 11) < limit) edges.emplace_back(u, static_cast<NodeIndex>(j + 2));
          if ((s4 >> 11) < limit) edges.emplace_back(u, static_cast<NodeIndex>(j + 3));
        }
        for (; j < end; ++j) {
          state = state * kMul + kInc;
          if ((state >> 11) < limit) edges.emplace_back(u, static_cast<NodeIndex>(j));
        }
      }
    }
  }
  // Every node and every edge leaves the record of its own insertion, filed
  // as runs: the log reads as the one-by-one insertions leave it.
  vko_classes::Graph g(vko_runtime::CompatibilityMode::strict);
  for (std::uint64_t i = 0; i < total; ++i) g.add_new_node_unrecorded(std::to_string(i));
  if (total > 0)
    g.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp,
                                               vko_classes::NewNodeRecords(static_cast<std::size_t>(total)));
  std::vector<vko_runtime::AttrMap> attrs(edges.size());
  const std::size_t taken = g.add_new_index_edges(edges, attrs);
  for (std::size_t e = taken; e < edges.size(); ++e) {
    const std::string u = std::to_string(edges[e].first), v = std::to_string(edges[e].second);
    (void)g.add_edge_with_attrs(u, v, {});
  }
  return g;
}

}  // namespace vko_generators
