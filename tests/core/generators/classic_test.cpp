// The named and classic builders: each store equals the one the stated
// one-by-one insertions build (node order, rows, edge order, endpoint
// pairs), and sizes past the index or 64-bit range are refused before
// anything is built.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "generators/classic.hpp"
#include "generators/store_estimate.hpp"
#include "runtime/memory_budget.hpp"

namespace {

using vko_classes::Graph;
using vko_generators::classic::Built;
using vko_runtime::Error;
using vko_runtime::ErrorKind;
namespace gc = vko_generators::classic;

// Compares the graphs the classic builders return with reference graphs grown by single
// insertions. A test lists node names and edges, inserted() turns them into a store, and
// expect_same() holds the two side by side. Built is a variant of graph and error, so graph()
// unwraps the one and the refusal test reads the other. The size tests ask for graphs far beyond
// memory, so they can finish only if the builder counts before it allocates.
const auto kStrict = vko_runtime::CompatibilityMode::strict;

std::string name(std::uint64_t i) { return std::to_string(i); }

// The store the recorded insertions make: nodes first, then each edge with
// add_edge_with_attrs, in order.
Graph inserted(const std::vector<std::string>& nodes, const std::vector<std::pair<std::string, std::string>>& edges) {
  Graph g(kStrict);
  // Adding nodes before edges fixes a node's index as its position in the list, whatever order the
  // edges name them in.
  for (const auto& u : nodes) g.add_node_with_attrs(u, {});
  // Repeats must come back ok too: the wheel 3 list holds both 1-2 and 2-1. EXPECT is used because
  // ASSERT returns void and cannot stand in a function that returns a Graph.
  for (const auto& [u, v] : edges) EXPECT_TRUE(g.add_edge_with_attrs(u, v, {}).ok());
  return g;
}

std::vector<std::string> int_names(std::uint64_t n) {
  std::vector<std::string> out;
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(name(i));
  return out;
}

void expect_same(const Graph& got, const Graph& want) {
  // A failed ASSERT leaves this helper but not the calling test. It keeps the loop below from
  // indexing past the shorter graph.
  ASSERT_EQ(got.node_count(), want.node_count());
  for (std::size_t i = 0; i < want.node_count(); ++i) {
    EXPECT_EQ(got.node_name(i), want.node_name(i));
    EXPECT_EQ(got.neighbors(want.node_name(i)), want.neighbors(want.node_name(i))) << want.node_name(i);
  }
  const auto a = got.edges_ordered(), b = want.edges_ordered();
  ASSERT_EQ(a.size(), b.size());
  // Endpoints are compared as an ordered pair, so an edge reported as (b, a) instead of (a, b)
  // fails. Attributes are not compared.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(std::pair(a[i].left, a[i].right), std::pair(b[i].left, b[i].right));
  EXPECT_EQ(got.endpoint_pairs(), want.endpoint_pairs());
  EXPECT_EQ(got.mode(), kStrict);
}

// Throws std::bad_variant_access if the builder refused. The reference points into the argument,
// so with a temporary it lasts only to the end of the full expression.
const Graph& graph(const Built& b) { return std::get<Graph>(b); }

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs int_pairs(std::initializer_list<std::pair<int, int>> list) {
  Pairs out;
  for (auto [u, v] : list) out.emplace_back(name(u), name(v));
  return out;
}

TEST(ClassicBuilders, BatchesMatchOneByOneInsertion) {
  // Node names whose byte order differs from their number order (9 and 10,
  // 1 and 10) and edges met twice or as a self-loop.
  struct Case {
    const char* what;
    // Held as a function so that the builder runs inside the loop, under its own trace.
    std::function<Built()> build;
    std::uint64_t nodes;
    Pairs edges;
  };
  // Edges are listed in the order the builder must meet them, repeats included: chordal cycle 4
  // names 1-3 and later 3-1, and the second mention must change nothing.
  const std::vector<Case> cases = {
      {"heawood chords", [] { return Built(gc::heawood_graph()); }, 14,
       int_pairs({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11},
                  {11, 12}, {12, 13}, {13, 0}, {0, 5}, {2, 7}, {4, 9}, {6, 11}, {8, 13}, {10, 1}, {12, 3}})},
      {"chordal cycle 1", [] { return gc::chordal_cycle_graph(1); }, 1, int_pairs({{0, 0}})},
      {"chordal cycle 4", [] { return gc::chordal_cycle_graph(4); }, 4,
       int_pairs({{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}, {3, 0}, {3, 1}})},
      {"wheel 3", [] { return gc::wheel_graph(3); }, 3, int_pairs({{0, 1}, {0, 2}, {1, 2}, {2, 1}})},
      {"circulant 11", [] { return gc::circulant_graph(11, std::vector<std::uint64_t>{1, 10, 22}); }, 11, [] {
         Pairs p;
         // Offset 10 is one step back modulo 11, so 0-1 from node 0 returns as 1-0 from node 1: 22
         // pairs give 11 edges. Offset 22 is a multiple of 11 and adds no pair.
         for (int c = 0; c < 11; ++c) p.emplace_back(name(c), name((c + 1) % 11)), p.emplace_back(name(c), name((c + 10) % 11));
         return p;
       }()},
      {"barbell 2 0", [] { return gc::barbell_graph(2, 0); }, 4, int_pairs({{0, 1}, {2, 3}, {1, 2}})},
      {"balanced 3 2", [] { return gc::balanced_tree(3, 2); }, 13,
       int_pairs({{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 7}, {2, 8}, {2, 9}, {3, 10}, {3, 11}, {3, 12}})},
      {"dgm 1", [] { return gc::dorogovtsev_goltsev_mendes_graph(1); }, 3, int_pairs({{0, 1}, {2, 0}, {2, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b = c.build();
    ASSERT_TRUE(std::holds_alternative<Graph>(b));
    expect_same(graph(b), inserted(int_names(c.nodes), c.edges));
  }
}

TEST(ClassicBuilders, NamedNodesMatchRecordedInsertion) {
  // The last node of a clique joins the first of the next, and 1_1 wraps round to 0_0.
  expect_same(graph(gc::ring_of_cliques(2, 2)),
              inserted({"0_0", "0_1", "1_0", "1_1"}, {{"0_0", "0_1"}, {"1_0", "1_1"}, {"0_1", "1_0"}, {"1_1", "0_0"}}));
  expect_same(graph(gc::grid_2d_graph(2, 2)),
              inserted({"0,0", "0,1", "1,0", "1,1"}, {{"0,0", "0,1"}, {"0,0", "1,0"}, {"0,1", "1,1"}, {"1,0", "1,1"}}));
  // Of the six 2-subsets of four items, each is disjoint from its complement alone, which leaves
  // three edges.
  expect_same(graph(gc::kneser_graph(4, 2)),
              inserted({"0,1", "0,2", "0,3", "1,2", "1,3", "2,3"}, {{"0,1", "2,3"}, {"0,2", "1,3"}, {"0,3", "1,2"}}));
}

TEST(ClassicBuilders, RefusalsAndSizes) {
  auto kind = [](const Built& b) { return std::get<Error>(b).kind(); };
  EXPECT_EQ(std::get<Error>(gc::turan_graph(0, 0)), Error::general("r must be > 0"));
  EXPECT_EQ(std::get<Error>(gc::ring_of_cliques(1, 1)), Error::general("num_cliques must be >= 2"));
  // Half of 7 is 3.5, so k = 3 is the largest value allowed and 4 the first refused.
  EXPECT_EQ(std::get<Error>(gc::generalized_petersen_graph(7, 4)), Error::general("k must be 1 <= k < n/2"));
  const std::uint64_t max = ~std::uint64_t{0};
  // The counts break different limits. Hypercube 64 needs 2^64 nodes, one more than 64 bits hold;
  // the part sizes max and 2 would wrap to a sum of 1; the balanced tree's 2^32 + 2 nodes fit 64
  // bits but not a 32-bit index.
  for (const Built& b : {gc::hypercube_graph(64), gc::binomial_tree(64), gc::balanced_tree((std::uint64_t{1} << 32) + 1, 1),
                         gc::sudoku_graph(1 << 16), gc::windmill_graph((std::uint64_t{1} << 63) + 1, 2),
                         gc::complete_multipartite_graph(std::vector<std::uint64_t>{max, 2}),
                         gc::kneser_graph(1 << 20, 3), gc::dorogovtsev_goltsev_mendes_graph(max)})
    EXPECT_EQ(kind(b), ErrorKind::memory);
  // Counts that fit stay exact.
  EXPECT_EQ(graph(gc::windmill_graph(max, 0)).node_count(), 1u);
  EXPECT_EQ(graph(gc::kneser_graph(3, max)).node_count(), 0u);
  // Four nodes are a root and three children. The huge arity must not spoil this, though 2 * 2^63
  // already wraps to 0 in 64 bits.
  EXPECT_EQ(graph(gc::full_rary_tree(std::uint64_t{1} << 63, 4)).edge_count(), 3u);
}

// The size check: an estimate past 64 bits is none and never fits; the
// budget is at most the machine's memory; a store of counts within it fits,
// one past it does not, and the builders refuse such a one as too_large.
TEST(ClassicBuilders, MemoryEstimate) {
  using vko_generators::store_estimate;
  using vko_generators::store_fits_memory;
  const std::uint64_t max = ~std::uint64_t{0};
  EXPECT_EQ(store_estimate(0, 0), std::optional<std::uint64_t>(0));
  // The third argument is charged once per node and the fourth once per store.
  EXPECT_EQ(store_estimate(2, 3, 4, 5),
            std::optional<std::uint64_t>(2 * (vko_generators::kStoreNodeBytes + 4) + 3 * vko_generators::kStoreEdgeBytes + 5));
  EXPECT_FALSE(store_estimate(max, 0).has_value());
  EXPECT_FALSE(store_estimate(0, max).has_value());
  EXPECT_FALSE(store_estimate(1, 0, max).has_value());
  EXPECT_FALSE(store_estimate(0, 1, 0, max).has_value());
  EXPECT_FALSE(store_fits_memory(max, max));
  const std::uint64_t budget = vko_runtime::memory_budget();
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot determine, and the comparison is then skipped.
  if (pages > 0 && page > 0) EXPECT_LE(budget, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page));
  EXPECT_TRUE(store_fits_memory(1000, 1000));
  // The smallest edge count whose bytes exceed the budget, as the division rounds down.
  const std::uint64_t edges = budget / vko_generators::kStoreEdgeBytes + 1;
  EXPECT_FALSE(store_fits_memory(0, edges));
  // Past the budget while a node index holds the count: refused, nothing built.
  const std::uint64_t n = std::min<std::uint64_t>(edges / 2 + 1, std::uint64_t{1} << 31);
  // Offsets 1 and 2 give two edges per node, so 2n must reach the count above. With edges = 7, n
  // is 4 and 2n is 8. On a machine whose budget is so large that the 2^31 cap applies, 2n may fall
  // short and the check is skipped.
  if (n * 2 >= edges) {
    const std::uint64_t offsets[] = {1, 2};
    EXPECT_EQ(std::get<Error>(gc::circulant_graph(n, offsets)).kind(), ErrorKind::memory);
  }
}

}  // namespace
