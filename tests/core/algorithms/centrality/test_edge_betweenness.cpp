// Edge betweenness and load drivers against plain serial versions (a row of
// credits per source, predecessor lists, the drivers' float operations) that
// they must match bit for bit on both sides of the serial/parallel
// thresholds, for pools of one and several threads; witnesses and row order.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/centrality/betweenness.hpp"
#include "algorithms/centrality/brandes_pass.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using vko_runtime::CompatibilityMode;
using Edge = std::pair<std::string, std::string>;
using Rows = std::vector<std::vector<std::uint32_t>>;

template <class Store>
Store seeded(std::size_t n, std::size_t m, std::uint32_t seed) {
  return testing::seeded_store<Store>(n, m, seed);
}

// Neighbours keep the order of the adjacency row. That order fixes when bfs discovers nodes and
// lists predecessors, and so the order in which rounded terms are added. Sorting a row here could
// change the last bits.
Rows rows_of(const Graph& g) {
  Rows rows(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    for (const auto v : g.adjacency()[i]) rows[i].push_back(static_cast<std::uint32_t>(v));
  }
  return rows;
}
// Only successor rows are copied, so bfs follows directed edges forward and each entry stands for
// one edge k -> p.
Rows rows_of(const DiGraph& g) {
  Rows rows(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    for (const auto v : digraph_rows(g)->successors(i)) rows[i].push_back(v);
  }
  return rows;
}

// The two overloads hide the different accessors of the stores, so serial_edges can be one
// template for both.
std::string name(const Graph& g, std::size_t i) { return std::string(g.node_name(i)); }
std::string name(const DiGraph& g, std::size_t i) { return std::string(g.node_key(i)); }

// One breadth-first search with predecessor lists (each with its row entry's
// position in `rows`, flattened).
struct Search {
  // Path counts are doubles because they can grow exponentially with the size of the graph.
  // Credits use only their ratios.
  std::vector<double> sigma;
  // Hops from the source, with -1 for a node that was not reached.
  std::vector<long> dist;
  std::vector<std::vector<std::pair<std::uint32_t, std::size_t>>> preds;
  // Nodes in the order they leave the queue, so distances never decrease along it. Walking it
  // backwards handles a node only after everything farther away.
  std::vector<std::uint32_t> order;
};

// Runs one search from s, which must be a valid index into rows. Unreached nodes keep sigma 0,
// distance -1 and no predecessors, and they do not appear in order.
Search bfs(const Rows& rows, std::uint32_t s) {
  const std::size_t n = rows.size();
  Search r{std::vector<double>(n, 0.0), std::vector<long>(n, -1), decltype(Search::preds)(n), {}};
  // Prefix sums of the row lengths turn (row, position) into one flat index. Rows of length 1, 2
  // and 1 give 0, 1, 3, 4, so position 1 of row 1 is entry 2. serial_edges fills entry_id in this
  // same numbering.
  std::vector<std::size_t> base(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) base[i + 1] = base[i] + rows[i].size();
  std::deque<std::uint32_t> queue{s};
  r.sigma[s] = 1.0;
  r.dist[s] = 0;
  while (!queue.empty()) {
    const auto v = queue.front();
    queue.pop_front();
    r.order.push_back(v);
    for (std::size_t j = 0; j < rows[v].size(); ++j) {
      const auto w = rows[v][j];
      if (r.dist[w] < 0) {
        r.dist[w] = r.dist[v] + 1;
        queue.push_back(w);
      }
      // This test comes after the discovery step, so it accepts both a node just found and one
      // found earlier at the same depth. Self-loops and edges within a level or back up fail it.
      // sigma[v] is already final here, since the whole level above v left the queue first.
      if (r.dist[w] == r.dist[v] + 1) {
        r.sigma[w] = r.sigma[v] + r.sigma[w];
        r.preds[w].emplace_back(v, base[v] + j);
      }
    }
  }
  return r;
}

// {(first name, second name): score}: a fresh row per source, added into the
// totals in source order.
template <class Store>
std::map<Edge, double> serial_edges(const Store& g) {
  constexpr bool directed = std::is_same_v<Store, DiGraph>;
  const Rows rows = rows_of(g);
  const std::size_t n = rows.size();
  std::map<Edge, std::size_t> ids;
  std::vector<std::size_t> entry_id;
  std::vector<Edge> keys;
  for (std::size_t k = 0; k < n; ++k) {
    for (const auto p : rows[k]) {
      Edge key{name(g, k), name(g, p)};
      // An undirected edge appears in the rows of both ends. Ordering the names gives both entries
      // the same key and id, so the entries of a - b - c get ids 0, 0, 1, 1. Directed keys keep
      // their direction, so a -> b and b -> a stay apart.
      if (!directed && key.second < key.first) std::swap(key.first, key.second);
      const auto [it, fresh] = ids.emplace(key, keys.size());
      // The id is the position in keys, so a key may be appended only when the map did not have it
      // yet. Otherwise ids and keys would drift apart.
      if (fresh) keys.push_back(key);
      entry_id.push_back(it->second);
    }
  }
  std::vector<double> totals(keys.size(), 0.0);
  for (std::uint32_t s = 0; s < n; ++s) {
    const Search r = bfs(rows, s);
    std::vector<double> row(keys.size(), 0.0), delta(n, 0.0);
    // Going from the farthest node inwards means delta[w] has received all its shares before it is
    // passed on to the predecessors of w.
    for (std::size_t k = r.order.size(); k-- > 0;) {
      const auto w = r.order[k];
      // Everything in order was reached, so this skips just the source, which has no predecessors
      // to credit.
      if (r.dist[w] <= 0) continue;
      // The 1 stands for the path that ends at w itself, and delta[w] for the paths that continue
      // beyond it.
      const double b = delta[w] + 1.0;
      for (const auto& [v, entry] : r.preds[w]) {
        // The ratio is formed before the multiplication. Multiplying first could round differently
        // and break the exact comparison.
        const double c = (r.sigma[v] / r.sigma[w]) * b;
        row[entry_id[entry]] = row[entry_id[entry]] + c;
        delta[v] = c + delta[v];
      }
    }
    // Sources are folded in index order because floating-point addition is not associative.
    // Another order could change the last bits.
    for (std::size_t e = 0; e < keys.size(); ++e) totals[e] = row[e] + totals[e];
  }
  // Every node serves as a source, so pairs are counted in both directions and n * (n - 1) is the
  // number of ordered pairs. Fewer than two nodes would make the divisor zero. The totals are
  // multiplied by this reciprocal, which need not round like a division.
  const double scale = n < 2 ? 0.0 : 1.0 / static_cast<double>(static_cast<std::uint64_t>(n) * (n - 1));
  std::map<Edge, double> out;
  for (std::size_t e = 0; e < keys.size(); ++e) out[keys[e]] = totals[e] * scale;
  return out;
}

// Load: a fresh vector per source; shares walk the predecessor list up to the source.
template <class Store>
std::vector<double> serial_load(const Store& g, bool normalized) {
  const Rows rows = rows_of(g);
  const std::size_t n = rows.size();
  std::vector<double> totals(n, 0.0);
  for (std::uint32_t s = 0; s < n; ++s) {
    const Search r = bfs(rows, s);
    std::vector<double> load(n, 0.0);
    for (const auto v : r.order) load[v] = 1.0;
    for (std::size_t k = r.order.size(); k-- > 0;) {
      const auto v = r.order[k];
      if (r.preds[v].empty()) continue;
      const double share = load[v] / static_cast<double>(r.preds[v].size());
      for (const auto& [p, entry] : r.preds[v]) {
        // The source collects nothing. If it is a predecessor, v lies at depth 1 and has no other,
        // so leaving the loop loses no share.
        if (p == s) break;
        load[p] = load[p] + share;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      // Takes back the starting unit, so only load passed on by farther nodes remains. The source
      // ends at 0, and unreached nodes were 0 already.
      if (r.dist[i] >= 0) load[i] = load[i] + (-1.0);
      totals[i] = totals[i] + load[i];
    }
  }
  // With one or two nodes the product (n - 1) * (n - 2) is zero, so small graphs keep the raw
  // totals even when normalized is set.
  const double scale =
      normalized && n >= 3 ? 1.0 / static_cast<double>(static_cast<std::uint64_t>(n - 1) * (n - 2)) : 1.0;
  for (double& x : totals) x *= scale;
  return totals;
}

// Rows stay in the order the driver returned them, so comparing these vectors checks the row order
// as well as names and scores.
std::vector<std::tuple<std::string, std::string, double>> rows(const EdgeBetweennessCentralityResult& r) {
  std::vector<std::tuple<std::string, std::string, double>> out;
  for (const auto& row : r.scores) out.emplace_back(row.first, row.second, row.score);
  return out;
}

std::vector<std::tuple<std::string, std::string, double>> rows(const std::map<Edge, double>& m) {
  // std::map orders std::string keys byte-wise, as the drivers do.
  std::vector<std::tuple<std::string, std::string, double>> out;
  for (const auto& [k, x] : m) out.emplace_back(k.first, k.second, x);
  return out;
}

// Drops the first member of each row, which leaves position as the only link to a node. The result
// must be in node index order to match serial_load.
std::vector<double> values(const BetweennessCentralityResult& r) {
  std::vector<double> out;
  for (const auto& row : r.scores) out.push_back(row.second);
  return out;
}

// The name becomes the suffix of the generated test name, so it has to be unique within the suite
// and free of punctuation.
struct Sized {
  const char* name;
  std::size_t n;
  bool directed;
  std::size_t m = 0;  // edges drawn; 2n when 0
};

class EdgeAgainstSerial : public ::testing::TestWithParam<Sized> {};

TEST_P(EdgeAgainstSerial, SameBitsForEveryPoolSize) {
  const auto& c = GetParam();
  // The drivers come in as lambdas because the directed and undirected versions have different
  // names. The serial results are computed once, outside the arenas, and compared with exact
  // equality rather than a tolerance.
  auto check = [&](const auto& g, auto edges, auto load) {
    const auto want_edges = rows(serial_edges(g));
    const auto want_load = serial_load(g, true);
    for (const int threads : {1, 4}) {
      tbb::task_arena arena(threads);
      EXPECT_EQ(arena.execute([&] { return rows(edges(g)); }), want_edges) << c.name << " threads=" << threads;
      EXPECT_EQ(arena.execute([&] { return values(load(g)); }), want_load) << c.name << " threads=" << threads;
    }
  };
  // Seeding with the node count makes each case reproducible.
  const auto seed = static_cast<std::uint32_t>(c.n);
  const std::size_t m = c.m ? c.m : 2 * c.n;
  if (c.directed) {
    check(seeded<DiGraph>(c.n, m, seed), [](const DiGraph& g) { return edge_betweenness_centrality_directed(g); },
          [](const DiGraph& g) { return load_centrality_directed(g, true); });
  } else {
    check(seeded<Graph>(c.n, m, seed), [](const Graph& g) { return edge_betweenness_centrality(g); },
          [](const Graph& g) { return load_centrality(g, true); });
  }
}

// 499 and 500 nodes sit one apart to bracket a threshold, while the sizes without an explicit edge
// count stay far below 8192 draws, at most 1000.
INSTANTIATE_TEST_SUITE_P(Thresholds, EdgeAgainstSerial,
                         ::testing::Values(Sized{"n30", 30, false}, Sized{"n499", 499, false},
                                           Sized{"n500", 500, false}, Sized{"d30", 30, true},
                                           Sized{"d499", 499, true}, Sized{"d500", 500, true},
                                           // more than 8192 edges: rows folded in chunks
                                           Sized{"n600m9000", 600, false, 9000},
                                           Sized{"d600m9000", 600, true, 9000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unit weights (no weight name) give the unweighted path counts; the weighted
// family runs in parallel from 400 nodes, with the same bits for every pool.
TEST(EdgeBetweenness, WeightedSameBitsForEveryPoolSize) {
  for (const std::size_t n : {60u, 399u, 400u}) {
    const auto g = seeded<Graph>(n, 2 * n, static_cast<std::uint32_t>(n + 1));
    const auto want = serial_edges(g);
    std::vector<std::vector<std::tuple<std::string, std::string, double>>> got;
    std::vector<std::vector<double>> load, perc;
    const std::vector<std::uint64_t> ranks(n, 0);
    const std::vector<double> states(n, 1.0);
    // Results are gathered per pool size and then compared exactly with those of the single-thread
    // pool.
    for (const int threads : {1, 3, 8}) {
      tbb::task_arena arena(threads);
      got.push_back(arena.execute([&] { return rows(edge_betweenness_centrality_weighted(g, std::nullopt)); }));
      // Dereferencing needs a value to be there, which is why ranks and states are built with one
      // entry per node.
      load.push_back(arena.execute([&] { return values(*load_centrality_weighted(g, std::nullopt, ranks, true)); }));
      perc.push_back(arena.execute([&] { return values(*percolation_centrality_weighted(g, std::nullopt, states)); }));
    }
    for (std::size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(got[i], got[0]) << n;
      EXPECT_EQ(load[i], load[0]) << n;
      EXPECT_EQ(perc[i], perc[0]) << n;
    }
    // Must stop the test on a mismatch, because the loop below indexes got[0] by a counter that
    // runs over want.
    ASSERT_EQ(got[0].size(), want.size());
    std::size_t k = 0;
    for (const auto& [key, x] : want) {
      EXPECT_EQ(std::get<0>(got[0][k]), key.first);
      EXPECT_EQ(std::get<1>(got[0][k]), key.second);
      // The margin is absolute for scores near 0 and grows with larger ones. Unlike the comparison
      // between pools, this one does not ask for equal bits.
      EXPECT_NEAR(std::get<2>(got[0][k]), x, 1e-12 * (1.0 + x));
      ++k;
    }
  }
}

TEST(EdgeBetweenness, Witnesses) {
  Graph path(CompatibilityMode::strict);
  const std::vector<Edge> ab_bc{{"a", "b"}, {"b", "c"}};
  path.extend_edges_unrecorded(std::span<const Edge>(ab_bc));
  // a - b - c: three passes reach three nodes and scan four entries each;
  // from b two nodes wait behind it.
  EXPECT_EQ(edge_betweenness_centrality(path).witness,
            (ComplexityWitness{"brandes_edge_betweenness_centrality", "O(|V| * |E|)", 9, 12, 2}));
  DiGraph edgeless(CompatibilityMode::strict);
  const std::vector<std::string> ab{"a", "b"};
  edgeless.extend_nodes_unrecorded(std::span<const std::string>(ab));
  const auto r = edge_betweenness_centrality_directed(edgeless);
  EXPECT_TRUE(r.scores.empty());
  // Each of the two passes reaches just its own source and scans no entry, which gives 2 nodes, 0
  // edges and a queue peak of 1.
  EXPECT_EQ(r.witness, (ComplexityWitness{"brandes_edge_betweenness_centrality", "O(|V| * |E|)", 2, 0, 1}));
  // The weighted driver reports zero counts even for the path that gives 9, 12 and 2 above.
  EXPECT_EQ(edge_betweenness_centrality_weighted(path, "weight").witness,
            (ComplexityWitness{"brandes_edge_betweenness_centrality_weighted", "O(|V| * (|E| + |V| log |V|))", 0, 0,
                               0}));
  EXPECT_EQ(load_centrality(path, true).witness.algorithm, "newman_load_centrality");
}

// The path has three nodes but the lists hold two entries. Both drivers answer with an empty
// optional, so callers have to check before dereferencing.
TEST(EdgeBetweenness, ShortListsAreDeclined) {
  Graph path(CompatibilityMode::strict);
  const std::vector<Edge> ab_bc{{"a", "b"}, {"b", "c"}};
  path.extend_edges_unrecorded(std::span<const Edge>(ab_bc));
  const std::vector<double> two_states{1.0, 1.0};
  const std::vector<std::uint64_t> two_ranks{0, 1};
  EXPECT_FALSE(percolation_centrality_weighted(path, "weight", two_states).has_value());
  EXPECT_FALSE(load_centrality_weighted(path, "weight", two_ranks, true).has_value());
}

TEST(GroupBetweenness, CountsPastTwoToTheSixtyFour) {
  // A chain of 70 diamonds: 2^70 shortest paths end to end; with the middle
  // node of the chain in the group every end-to-end pair passes it.
  Graph g(CompatibilityMode::strict);
  std::vector<Edge> edges;
  // Each round adds two routes from one v node to the next and so doubles the number of shortest
  // paths. The chain has 71 v nodes and 140 middle nodes, 211 in all. A 64-bit unsigned count of
  // 2^70 would wrap to 0.
  for (int i = 0; i < 70; ++i) {
    for (const char* mid : {"a", "b"}) {
      edges.emplace_back("v" + std::to_string(i), mid + std::to_string(i));
      edges.emplace_back(mid + std::to_string(i), "v" + std::to_string(i + 1));
    }
  }
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  const std::vector<std::string> group{"a0", "b0"};  // v0 reaches the rest only through them
  const double got = group_betweenness_centrality(g, group);
  // Ordered pairs through the group: v0 with each of the other n - 3 non-members, both ways.
  const double rest = static_cast<double>(g.node_count() - 2);
  // With 211 nodes rest is 209, so the expected value is 2 * 208 / (209 * 208), or 2 / 209. Pairs
  // without v0 lie wholly to one side of the group and add nothing.
  EXPECT_DOUBLE_EQ(got, 2.0 * (rest - 1.0) / (rest * (rest - 1.0)));
}

}  // namespace
}  // namespace vko_algorithms
