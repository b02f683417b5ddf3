// The isomorphism search against exhaustive search over all permutations on
// seeded small edge lists (multiplicities and loops counted, both
// directions), its order of mappings, a path long enough that a recursive
// search would exhaust the stack, and the triangle vector's self-loop rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "algorithms/isomorphism/isomorphism.hpp"

namespace vko_algorithms {
namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

// Two edge lists match under a mapping exactly when their count maps are equal: each edge is
// carried through f, a parallel edge raises its pair's count, and a loop lands on a pair with
// equal ends.
std::map<Pair, int> counts(const IsoEdges& e, const std::vector<std::uint32_t>& f) {
  std::map<Pair, int> c;
  for (auto [u, v] : e.edges) {
    Pair p{f[u], f[v]};
    // Undirected pairs go smaller end first, so an edge landing on (2, 0) and one landing on (0,
    // 2) share a count; directed pairs stay as they are.
    if (!e.directed && p.first > p.second) std::swap(p.first, p.second);
    ++c[p];
  }
  return c;
}

// Tries all n! mappings of a's nodes, so it suits only tiny inputs: 720 at six nodes. It does not
// compare the directed flags; callers pass two lists of the same kind.
std::vector<std::vector<std::uint32_t>> brute(const IsoEdges& a, const IsoEdges& b) {
  std::vector<std::vector<std::uint32_t>> out;
  if (a.nodes != b.nodes) return out;
  std::vector<std::uint32_t> id(b.nodes), f(a.nodes);
  std::iota(id.begin(), id.end(), 0);
  // Starting from the sorted identity matters, because next_permutation returns false after the
  // last order and would skip those before a later start.
  std::iota(f.begin(), f.end(), 0);
  const auto target = counts(b, id);
  do {
    if (counts(a, f) == target) out.push_back(f);
  } while (std::next_permutation(f.begin(), f.end()));
  return out;
}

// Needs n of at least 1, as n - 1 would wrap at zero. Ends are drawn independently, so loops and
// parallel edges can occur.
IsoEdges random_edges(std::mt19937& rng, std::uint32_t n, bool directed) {
  IsoEdges e;
  e.nodes = n;
  e.directed = directed;
  const auto m = std::uniform_int_distribution<std::uint32_t>(0, 2 * n)(rng);
  std::uniform_int_distribution<std::uint32_t> node(0, n - 1);
  for (std::uint32_t k = 0; k < m; ++k) e.edges.emplace_back(node(rng), node(rng));
  return e;
}

// The shuffled p is a bijection, so the result is isomorphic to e by construction; shuffling the
// edges too keeps their order from giving the mapping away.
IsoEdges relabelled(std::mt19937& rng, const IsoEdges& e) {
  std::vector<std::uint32_t> p(e.nodes);
  std::iota(p.begin(), p.end(), 0);
  std::shuffle(p.begin(), p.end(), rng);
  IsoEdges r = e;
  for (auto& [u, v] : r.edges) u = p[u], v = p[v];
  std::shuffle(r.edges.begin(), r.edges.end(), rng);
  return r;
}

TEST(Isomorphism, MatchesExhaustiveSearchWithMultiplicities) {
  std::mt19937 rng(79);
  for (bool directed : {false, true}) {
    for (int round = 0; round < 150; ++round) {
      const auto n = std::uniform_int_distribution<std::uint32_t>(1, 6)(rng);
      const IsoEdges a = random_edges(rng, n, directed);
      // Odd rounds guarantee at least one mapping; even rounds draw b independently, so its edge
      // count may differ as well.
      const IsoEdges b = round % 2 ? relabelled(rng, a) : random_edges(rng, n, directed);
      const auto all = brute(a, b);
      // Exhaustive search runs permutations in lexicographic order.
      EXPECT_EQ(isomorphism_mappings(a, b, false, IsoOrder::node_order), all);
      EXPECT_EQ(is_isomorphic(a, b), !all.empty());
      const auto first = isomorphism_mappings(a, b, true, IsoOrder::node_order);
      EXPECT_EQ(first.empty() ? std::vector<std::uint32_t>{} : first.front(),
                all.empty() ? std::vector<std::uint32_t>{} : all.front());
    }
  }
}

TEST(Isomorphism, LongPathNeedsNoDeepRecursion) {
  IsoEdges a;
  a.nodes = 60000;
  for (std::uint32_t i = 0; i + 1 < a.nodes; ++i) a.edges.emplace_back(i, i + 1);
  std::mt19937 rng(5);
  const IsoEdges b = relabelled(rng, a);
  EXPECT_TRUE(is_isomorphic(a, b));
  // A path maps onto itself in two ways, the identity and the reversal.
  EXPECT_EQ(isomorphism_mappings(a, a, false, IsoOrder::node_order).size(), 2u);
}

// Every node alike: a long cycle against two half cycles, and against itself
// relabelled.
TEST(Isomorphism, LongCyclesWithoutColourSplits) {
  // The parts must divide n evenly, or the leftover nodes stay isolated. With 3000 nodes in 2
  // parts, len is 1500 and the last edge closes the second cycle from 2999 to 1500.
  auto cycles = [](std::uint32_t n, std::uint32_t parts) {
    IsoEdges e;
    e.nodes = n;
    const std::uint32_t len = n / parts;
    for (std::uint32_t p = 0; p < parts; ++p) {
      for (std::uint32_t i = 0; i < len; ++i) e.edges.emplace_back(p * len + i, p * len + (i + 1) % len);
    }
    return e;
  };
  const IsoEdges one = cycles(3000, 1);
  std::mt19937 rng(3);
  // Both sides have 3000 nodes, 3000 edges and degree 2 everywhere, so only connectivity tells
  // them apart.
  EXPECT_FALSE(is_isomorphic(one, cycles(3000, 2)));
  EXPECT_TRUE(is_isomorphic(one, relabelled(rng, one)));
  // 30 rotations, each with or without a reflection, give 60 mappings.
  EXPECT_EQ(isomorphism_mappings(cycles(30, 1), cycles(30, 1), false, IsoOrder::node_order).size(), 60u);
}

TEST(Isomorphism, EmptyAndMixedDirectedness) {
  IsoEdges e, d;
  d.directed = true;
  // Two empty graphs have one mapping, the empty one, so the result holds one entry.
  EXPECT_EQ(isomorphism_mappings(e, e, false, IsoOrder::node_order).size(), 1u);
  EXPECT_TRUE(isomorphism_mappings(e, d, false, IsoOrder::node_order).empty());
}

TEST(Isomorphism, TriangleVectorCountsLoopCornerPairs) {
  // Triangle 0-1-2 with a loop on 0 and a pendant 3 on 0: rows list the loop once.
  CompressedRows rows{{0, 4, 6, 8, 9}, {0, 1, 2, 3, 0, 2, 0, 1, 0}};
  // At node 0 the pair 1-2 gives 1, and the loop entry 0 pairs with 1, 2 and 3 for 3 more. Node 3
  // has a single entry and so no pair.
  EXPECT_EQ(could_be_isomorphic_triangle_counts(rows.view()), (std::vector<std::uint64_t>{1 + 3, 1, 1, 0}));
}

}  // namespace
}  // namespace vko_algorithms
