// The integer blossom solver: its optimality certificate checked on seeded
// random graphs (duals feasible, complementary slackness, full blossoms), and
// the weight of its matching against exhaustive search on small ones, and
// blossoms nested thousands deep solved on a thread with a small stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <vector>

#include "algorithms/matching/blossom.hpp"

namespace vko_algorithms::matching {
namespace {

std::vector<SolverEdge> random_edges(std::size_t n, std::size_t m, std::int32_t lo, std::int32_t hi, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> node(0, n - 1);
  std::uniform_int_distribution<std::int32_t> weight(lo, hi);
  std::vector<SolverEdge> edges;
  std::vector<std::vector<bool>> used(n, std::vector<bool>(n, false));
  for (std::size_t k = 0; k < m; ++k) {
    std::size_t i = node(rng), j = node(rng);
    if (i == j || used[i][j]) continue;
    used[i][j] = used[j][i] = true;
    edges.push_back({std::min(i, j), std::max(i, j), weight(rng)});
  }
  return edges;
}

// The blossoms above v, innermost first.
std::vector<std::int64_t> ancestors(const BlossomSolver& s, std::size_t v) {
  std::vector<std::int64_t> out;
  for (std::int64_t b = s.parents()[v]; b != -1; b = s.parents()[static_cast<std::size_t>(b)]) out.push_back(b);
  return out;
}

// Checks the primal-dual certificate of a finished solve.
void expect_certificate(const BlossomSolver& s, const std::vector<std::size_t>& mates, bool max_cardinality) {
  const std::size_t n = s.vertex_count();
  const auto& dual = s.duals();
  std::int64_t vmin = 0;
  for (std::size_t v = 0; v < n; ++v) vmin = std::min(vmin, dual[v]);
  // Vertex duals, shifted by the common offset the cardinality form allows, are non-negative.
  if (!max_cardinality) EXPECT_GE(vmin, 0);
  for (std::size_t b = n; b < 2 * n; ++b) EXPECT_GE(dual[b], 0);
  for (std::size_t v = 0; v < n; ++v) {
    if (mates[v] == kUnmatched) EXPECT_EQ(dual[v], vmin) << "free vertex " << v;
    else EXPECT_EQ(mates[mates[v]], v);
  }
  // Every edge's reduced cost is non-negative, and zero on matched edges.
  for (const SolverEdge& e : s.edges()) {
    std::int64_t slack = dual[e.i] + dual[e.j] - 2 * static_cast<std::int64_t>(e.w);
    const auto ai = ancestors(s, e.i), aj = ancestors(s, e.j);
    for (std::int64_t b : ai)
      if (std::find(aj.begin(), aj.end(), b) != aj.end()) slack += 2 * dual[static_cast<std::size_t>(b)];
    EXPECT_GE(slack, 0) << e.i << "-" << e.j;
    if (mates[e.i] == e.j) EXPECT_EQ(slack, 0) << e.i << "-" << e.j;
  }
  // A blossom with a positive dual holds (size - 1) / 2 matched pairs.
  for (std::size_t b = n; b < 2 * n; ++b) {
    if (dual[b] <= 0) continue;
    std::vector<std::size_t> inside;
    for (std::size_t v = 0; v < n; ++v) {
      const auto a = ancestors(s, v);
      if (std::find(a.begin(), a.end(), static_cast<std::int64_t>(b)) != a.end()) inside.push_back(v);
    }
    std::size_t matched = 0;
    for (std::size_t v : inside)
      if (mates[v] != kUnmatched && std::find(inside.begin(), inside.end(), mates[v]) != inside.end()) ++matched;
    EXPECT_EQ(inside.size() % 2, 1u);
    EXPECT_EQ(matched, inside.size() - 1);
  }
}

// (cardinality, weight) of the best matching by exhaustive search.
std::pair<std::size_t, std::int64_t> brute_best(const std::vector<SolverEdge>& edges, bool max_cardinality) {
  std::pair<std::size_t, std::int64_t> best{0, 0};
  std::vector<bool> used(64, false);
  auto go = [&](auto&& self, std::size_t k, std::size_t count, std::int64_t w) -> void {
    if (k == edges.size()) {
      const std::pair<std::size_t, std::int64_t> here{max_cardinality ? count : 0, w};
      best = std::max(best, here);
      return;
    }
    self(self, k + 1, count, w);
    const SolverEdge& e = edges[k];
    if (!used[e.i] && !used[e.j]) {
      used[e.i] = used[e.j] = true;
      self(self, k + 1, count + 1, w + e.w);
      used[e.i] = used[e.j] = false;
    }
  };
  go(go, 0, 0, 0);
  return best;
}

TEST(BlossomSolver, RefusesASelfLoop) { EXPECT_FALSE(BlossomSolver::create({{1, 1, 5}}).has_value()); }

TEST(BlossomSolver, CertificateOnSeededGraphs) {
  for (std::uint32_t seed = 0; seed < 60; ++seed) {
    const std::size_t n = 4 + seed % 37;
    const auto edges = random_edges(n, n * (1 + seed % 4), seed % 3 == 0 ? -20 : 1, seed % 2 ? 100 : 2147483647, seed);
    if (edges.empty()) continue;
    for (bool card : {false, true}) {
      auto s = BlossomSolver::create(edges);
      s->set_max_cardinality(card);
      const auto mates = s->solve();
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " card " << card);
      expect_certificate(*s, mates, card);
    }
  }
}

TEST(BlossomSolver, WeightMatchesExhaustiveSearch) {
  for (std::uint32_t seed = 0; seed < 80; ++seed) {
    const std::size_t n = 3 + seed % 8;
    const auto edges = random_edges(n, 2 * n, seed % 4 == 0 ? -5 : 1, 9, 1000 + seed);
    if (edges.empty() || edges.size() > 18) continue;
    for (bool card : {false, true}) {
      auto s = BlossomSolver::create(edges);
      s->set_max_cardinality(card);
      const auto mates = s->solve();
      std::size_t count = 0;
      std::int64_t weight = 0;
      for (const SolverEdge& e : edges)
        if (mates[e.i] == e.j) {
          ++count;
          weight += e.w;
        }
      const auto best = brute_best(edges, card);
      EXPECT_EQ((std::pair<std::size_t, std::int64_t>{card ? count : 0, weight}), best) << "seed " << seed;
    }
  }
}

// Odd cycles nested one inside the next. Vertex 0 is r, 1 is z, pair k is
// a_k = 2k, b_k = 2k + 1 (k = 1..depth), all weights 1:
//
//   z - a1 = b1      a_k - a_{k+1} = b_{k+1}      a_depth - r
//   '--------'        '--------------------'
//
// The pair edges come first in the list, so the first stages match the pairs
// top down; the last stage grows one tree from z that closes a blossom at
// every pair, each holding the one before, then augments from the innermost
// pair to r through all of them and expands them all.
std::vector<SolverEdge> nested_triangles(std::size_t depth) {
  std::vector<SolverEdge> edges;
  for (std::size_t k = 1; k <= depth; ++k) edges.push_back({2 * k, 2 * k + 1, 1});
  edges.push_back({1, 2, 1});
  edges.push_back({1, 3, 1});
  for (std::size_t k = 1; k < depth; ++k) {
    edges.push_back({2 * k, 2 * k + 2, 1});
    edges.push_back({2 * k, 2 * k + 3, 1});
  }
  edges.push_back({0, 2 * depth, 1});
  return edges;
}

TEST(BlossomSolver, CertificateOnNestedBlossoms) {
  const auto edges = nested_triangles(40);
  for (bool card : {false, true}) {
    auto s = BlossomSolver::create(edges);
    s->set_max_cardinality(card);
    const auto mates = s->solve();
    SCOPED_TRACE(::testing::Message() << "card " << card);
    expect_certificate(*s, mates, card);
    EXPECT_EQ(std::count(mates.begin(), mates.end(), kUnmatched), 0);
  }
}

// Nesting as deep as the graph is long must not grow the call stack: solved
// on a thread with 256 KiB of stack, which deep recursion would overflow.
TEST(BlossomSolver, DeepNestingOnASmallStack) {
  struct Job {
    std::vector<SolverEdge> edges;
    std::vector<std::size_t> mates;
  } job{nested_triangles(3000), {}};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    auto& j = *static_cast<Job*>(arg);
    j.mates = BlossomSolver::create(j.edges)->solve();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // A perfect matching, every pair along an edge.
  ASSERT_EQ(job.mates.size(), 6002u);
  for (std::size_t v = 0; v < job.mates.size(); ++v) {
    ASSERT_NE(job.mates[v], kUnmatched) << v;
    EXPECT_EQ(job.mates[job.mates[v]], v);
  }
  std::size_t pairs = 0;
  for (const SolverEdge& e : job.edges) pairs += job.mates[e.i] == e.j;
  EXPECT_EQ(pairs, 3001u);
}

}  // namespace
}  // namespace vko_algorithms::matching
