// Closeness and harmonic centrality: worked examples, every route, width and
// thread count against a plain serial search, and the source order of the
// harmonic sums.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "algorithms/centrality/closeness.hpp"

namespace vko_algorithms {
namespace {

using vko_runtime::CompatibilityMode;
using Edge = std::pair<std::string, std::string>;
using Edges = std::vector<Edge>;

Graph undirected(const Edges& edges, const std::vector<std::string>& nodes = {}) {
  Graph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

DiGraph directed(const Edges& edges, const std::vector<std::string>& nodes = {}) {
  DiGraph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

std::vector<std::string> numbered(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

// n nodes "0" .. "n-1", m random pairs (self-loops and repeats included).
Edges random_edges(std::size_t n, std::size_t m, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  Edges edges;
  for (std::size_t k = 0; k < m; ++k) edges.emplace_back(std::to_string(pick(rng)), std::to_string(pick(rng)));
  return edges;
}

// Hop distances from s by a plain search over `next(v)` (-1: unreached).
template <class Next>
std::vector<long> hops(std::size_t n, std::size_t s, Next&& next) {
  std::vector<long> d(n, -1);
  std::vector<std::size_t> queue{s};
  d[s] = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t u = queue[head];
    for (const std::uint32_t v : next(u)) {
      if (d[v] < 0) {
        d[v] = d[u] + 1;
        queue.push_back(v);
      }
    }
  }
  return d;
}

// Reference scores of every node v: closeness and the depth-ordered harmonic
// sum (one term per reached node, by increasing depth) from a search from v
// over `towards` rows, and the source-ordered harmonic sum (sources s in node
// order, 1 / d(s, v) found over `from` rows).
struct Reference {
  std::vector<double> closeness, by_depth, by_source;
};
template <class Towards, class From>
Reference reference(std::size_t n, Towards&& towards, From&& from) {
  Reference out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  for (std::size_t v = 0; v < n; ++v) {
    auto d = hops(n, v, towards);
    std::sort(d.begin(), d.end());
    std::uint64_t r = 0, sum = 0;
    for (const long x : d) {
      if (x < 0) continue;
      ++r;
      sum += static_cast<std::uint64_t>(x);
      if (x > 0) out.by_depth[v] += 1.0 / static_cast<double>(x);
    }
    out.closeness[v] = closeness_from_counts(r, sum, n);
  }
  for (std::size_t s = 0; s < n; ++s) {
    const auto d = hops(n, s, from);
    for (std::size_t v = 0; v < n; ++v) {
      if (d[v] > 0) out.by_source[v] += 1.0 / static_cast<double>(d[v]);
    }
  }
  return out;
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(0, std::memcmp(&got[i], &want[i], sizeof(double))) << "node " << i << ": " << got[i]
                                                                   << " vs " << want[i];
  }
}

TEST(ClosenessCentrality, WorkedExamples) {
  struct Case {
    const char* name;
    Edges edges;
    std::vector<std::string> nodes;
    std::vector<double> closeness;
    std::vector<double> harmonic;
  };
  const std::vector<Case> cases = {
      // a - b - c
      {"path", {{"a", "b"}, {"b", "c"}}, {}, {2.0 / 3.0, 1.0, 2.0 / 3.0}, {1.5, 2.0, 1.5}},
      // a - b   c - d - e
      {"two components",
       {{"a", "b"}, {"c", "d"}, {"d", "e"}},
       {},
       {0.25, 0.25, (2.0 / 3.0) * (2.0 / 4.0), 0.5, (2.0 / 3.0) * (2.0 / 4.0)},
       {1.0, 1.0, 1.5, 2.0, 1.5}},
      // a (with a self-loop) - b, isolated c
      {"self-loop and isolated", {{"a", "a"}, {"a", "b"}}, {"a", "b", "c"}, {0.5, 0.5, 0.0}, {1.0, 1.0, 0.0}},
      {"edgeless", {}, {"x", "y"}, {0.0, 0.0}, {0.0, 0.0}},
      {"single node", {}, {"x"}, {0.0}, {0.0}},
  };
  for (const Case& c : cases) {
    const Graph g = undirected(c.edges, c.nodes);
    for (const BitParArm arm : {BitParArm::Auto, BitParArm::PerSource, BitParArm::Chunked}) {
      SCOPED_TRACE(std::string(c.name) + " arm " + std::to_string(static_cast<int>(arm)));
      expect_same_bits(closeness_centrality_generic_arm(g, arm).scores, c.closeness);
      expect_same_bits(harmonic_centrality_generic_arm(g, arm).scores, c.harmonic);
    }
  }
  const Graph empty(CompatibilityMode::strict);
  const auto r = closeness_centrality_generic_arm(empty, BitParArm::Chunked);
  EXPECT_TRUE(r.scores.empty());
  EXPECT_EQ(r.witness, (ComplexityWitness{"closeness_centrality", "O(|V| * (|V| + |E|))", 0, 0, 0}));
}

TEST(ClosenessCentrality, EdgelessHarmonicWitness) {
  const Graph g = undirected({}, numbered(4));
  EXPECT_EQ(harmonic_centrality_generic_arm(g, BitParArm::Auto).witness,
            (ComplexityWitness{"harmonic_centrality", "O(|V| * (|V| + |E|))", 4, 0, 4}));
  EXPECT_EQ(harmonic_centrality_generic_arm(g, BitParArm::PerSource).witness,
            (ComplexityWitness{"harmonic_centrality", "O(|V| * (|V| + |E|))", 4, 0, 1}));
}

TEST(ClosenessCentrality, DirectedPath) {
  // a -> b -> c: distances towards each node.
  const DiGraph g = directed({{"a", "b"}, {"b", "c"}});
  expect_same_bits(closeness_centrality_directed(g).scores, {0.0, 0.5, 2.0 / 3.0});
  const std::vector<std::string> order{"a", "b", "c"};
  expect_same_bits(harmonic_centrality_directed_source_ordered(g, order).scores, {0.0, 1.0, 1.5});
  const std::vector<std::string> none{"zz"};
  expect_same_bits(harmonic_centrality_directed_source_ordered(g, none).scores, {0.0, 0.0, 0.0});
  EXPECT_EQ(harmonic_centrality_directed_source_ordered(g, none).witness.nodes_touched, 0U);
}

TEST(ClosenessCentrality, StarOnEveryRoute) {
  // centre "0" with 600 leaves: the pool routes from 500 nodes.
  Edges edges;
  for (int i = 1; i <= 600; ++i) edges.emplace_back("0", std::to_string(i));
  const Graph g = undirected(edges);
  for (const BitParArm arm : {BitParArm::Auto, BitParArm::PerSource, BitParArm::Chunked}) {
    const auto c = closeness_centrality_generic_arm(g, arm).scores;
    const auto h = harmonic_centrality_generic_arm(g, arm).scores;
    EXPECT_EQ(c[1], (600.0 / 1199.0) * (600.0 / 600.0));
    EXPECT_EQ(h[1], 300.5);
    EXPECT_EQ(c[0], 1.0);
  }
}

// Seeded graphs of several sizes (one batch, pool batches) and components:
// every arm and thread count gives the reference bits.
TEST(ClosenessCentrality, RoutesAndThreadsMatchSerialReference) {
  for (const auto& [n, m, seed] : std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t>>{
           {60, 50, 1}, {130, 200, 2}, {700, 600, 3}, {1100, 2500, 4}}) {
    SCOPED_TRACE("n " + std::to_string(n));
    const Graph g = undirected(random_edges(n, m, seed), numbered(n));
    const auto& adj = g.adjacency();
    const auto rows = [&](std::size_t u) { return adj[u]; };
    const Reference want = reference(n, rows, rows);
    for (const int threads : {1, 2, 4, 8}) {
      tbb::task_arena arena(threads);
      arena.execute([&] {
        for (const BitParArm arm : {BitParArm::Auto, BitParArm::PerSource, BitParArm::Chunked}) {
          expect_same_bits(closeness_centrality_generic_arm(g, arm).scores, want.closeness);
          expect_same_bits(harmonic_centrality_generic_arm(g, arm).scores, want.by_depth);
        }
        const auto names = numbered(n);
        expect_same_bits(harmonic_centrality_source_ordered(g, names).scores, want.by_source);
      });
    }
    const DiGraph d = directed(random_edges(n, m, seed + 10), numbered(n));
    const auto& succ = d.succ_rows();
    const auto& pred = d.pred_rows();
    const Reference dwant = reference(n, [&](std::size_t u) { return pred[u]; },
                                      [&](std::size_t u) { return succ[u]; });
    for (const int threads : {1, 3, 8}) {
      tbb::task_arena arena(threads);
      arena.execute([&] {
        expect_same_bits(closeness_centrality_directed(d).scores, dwant.closeness);
        expect_same_bits(harmonic_centrality_directed_source_ordered(d, numbered(n)).scores,
                         dwant.by_source);
      });
    }
  }
}

// The sums follow the given source order exactly, on the serial path and on
// the pool path (every node a source, 500 nodes or more).
TEST(ClosenessCentrality, HarmonicFollowsSourceOrder) {
  for (const std::size_t n : {80, 640}) {
    const Graph g = undirected(random_edges(n, 2 * n, 7), numbered(n));
    std::vector<std::string> order = numbered(n);
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<double> want(n, 0.0);
    const auto& adj = g.adjacency();
    for (const std::string& name : order) {
      const auto d = hops(n, *g.node_index(name), [&](std::size_t u) { return adj[u]; });
      for (std::size_t v = 0; v < n; ++v) {
        if (d[v] > 0) want[v] += 1.0 / static_cast<double>(d[v]);
      }
    }
    expect_same_bits(harmonic_centrality_source_ordered(g, order).scores, want);
    // One source missing forces the serial path; a repeat and an unknown name change nothing.
    auto partial = order;
    partial.pop_back();
    partial.push_back(partial.front());
    partial.push_back("missing");
    const auto got = harmonic_centrality_source_ordered(g, partial).scores;
    std::vector<double> want_partial(n, 0.0);
    for (const std::string& name : std::vector<std::string>(order.begin(), order.end() - 1)) {
      const auto ds = hops(n, *g.node_index(name), [&](std::size_t u) { return adj[u]; });
      for (std::size_t v = 0; v < n; ++v) {
        if (ds[v] > 0) want_partial[v] += 1.0 / static_cast<double>(ds[v]);
      }
    }
    expect_same_bits(got, want_partial);
  }
}

}  // namespace
}  // namespace vko_algorithms
