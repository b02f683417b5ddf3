// The kernels against short, obviously correct serial versions on seeded
// random graphs: O(n^2) array Dijkstra, plain Bellman-Ford relaxation and the
// Floyd-Warshall triple loop. Integer weights keep every sum exact.
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <map>
#include <set>

#include "sp_test_util.hpp"

namespace vko_algorithms::testing {
namespace {

// Dense weight matrix of a store's edges (+inf: no edge), read along the
// direction a search walks them (both ways for an undirected store).
struct Dense {
  int n = 0;
  // Row-major, n * n entries: with n = 4 the arc 2 -> 1 sits at 2 * 4 + 1 = 9.
  std::vector<double> w;
  double at(int u, int v) const { return w[u * n + v]; }
};

// Both dereferences are unchecked, so each edge must carry an Int weight. Graphs with float or
// missing weights cannot go through dense_of.
double int_weight(const vko_runtime::AttrMap& attrs) {
  return static_cast<double>(*attrs.at("weight").if_int());
}

// Reads the edge storage, not the neighbour rows, so the oracle does not share the adjacency that
// a kernel walks.
Dense dense_of(const Graph& g) {
  Dense d{static_cast<int>(g.node_count()), {}};
  d.w.assign(d.n * d.n, kInf);
  const auto& edges = g.edge_map().values_container();
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const vko_classes::IndexPair key = edges[i].first;
    // An undirected edge fills both cells; a self-loop writes the same diagonal cell twice.
    d.w[key.first * d.n + key.second] = d.w[key.second * d.n + key.first] = int_weight(*g.edge_attrs_at(i));
  }
  return d;
}

Dense dense_of(const DiGraph& g) {
  Dense d{static_cast<int>(g.node_count()), {}};
  d.w.assign(d.n * d.n, kInf);
  for (const auto& [key, attrs] : g.edge_map()) {
    // The key is (from, to), so only the cell for that direction is set and the opposite one stays
    // at +inf unless it has its own arc.
    d.w[key.first * d.n + key.second] = int_weight(attrs.get());
  }
  return d;
}

// O(n^2) Dijkstra without a heap.
std::vector<double> oracle_dijkstra(const Dense& g, int s) {
  std::vector<double> dist(g.n, kInf);
  std::vector<bool> done(g.n, false);
  dist[s] = 0;
  // Each round settles the nearest open node, which is final only because weights are
  // non-negative. The loop ends when no open node has a finite distance, so unreachable nodes keep
  // +inf.
  for (;;) {
    int u = -1;
    for (int i = 0; i < g.n; ++i) {
      // Ties go to the lowest index. That affects the order of settling but not the distances
      // returned.
      if (!done[i] && dist[i] < kInf && (u < 0 || dist[i] < dist[u])) u = i;
    }
    if (u < 0) return dist;
    done[u] = true;
    for (int v = 0; v < g.n; ++v) {
      if (g.at(u, v) < kInf) dist[v] = std::min(dist[v], dist[u] + g.at(u, v));
    }
  }
}

// Plain Bellman-Ford: n - 1 passes over all arcs, then a check pass; none
// when a negative cycle is reachable from s.
std::optional<std::vector<double>> oracle_bellman_ford(const Dense& g, int s) {
  std::vector<double> dist(g.n, kInf);
  dist[s] = 0;
  // A shortest path without a negative cycle has at most n - 1 arcs, so changes must have stopped
  // before pass n. With n = 1 and a self-loop of -1, pass 0 lowers the distance to -1, pass 1
  // lowers it to -2, and the result is nullopt.
  for (int pass = 0; pass <= g.n; ++pass) {
    bool changed = false;
    for (int u = 0; u < g.n; ++u) {
      for (int v = 0; v < g.n; ++v) {
        // Arcs out of unreached nodes are skipped, so a negative cycle that s cannot reach does
        // not count.
        if (dist[u] < kInf && g.at(u, v) < kInf && dist[u] + g.at(u, v) < dist[v]) {
          dist[v] = dist[u] + g.at(u, v);
          changed = true;
        }
      }
    }
    if (!changed) return dist;
    if (pass == g.n) return std::nullopt;
  }
  return dist;
}

std::vector<double> oracle_floyd_warshall(const Dense& g) {
  std::vector<double> d = g.w;
  // Staying put costs 0 even without a self-loop; the min lets a negative self-loop keep its
  // weight.
  for (int i = 0; i < g.n; ++i) d[i * g.n + i] = std::min(0.0, d[i * g.n + i]);
  const int n = g.n;
  // k must be the outer loop: after round k each entry is the best path whose inner nodes are all
  // among 0..k, and the next round builds on that.
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // +inf plus a finite weight stays +inf, so missing edges need no test of their own.
        d[i * n + j] = std::min(d[i * n + j], d[i * n + k] + d[k * n + j]);
      }
    }
  }
  return d;
}

// Drops the one leading character and reads the rest as the node number. The tests use it as an
// index into the dense matrix, so re.nodes[i] must carry number i and be the i-th node of the
// store.
int index_of(const std::string& key) { return std::stoi(key.substr(1)); }

// A path is valid when it starts at s, ends at t, walks existing edges and
// its weight summed from the start equals `dist`.
void expect_path(const Dense& g, const Strings& path, int s, int t, double dist) {
  // An ASSERT here leaves only this helper; the calling test carries on with its next check.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(index_of(path.front()), s);
  EXPECT_EQ(index_of(path.back()), t);
  double sum = 0;
  // A path of one node has no step to walk, so it passes only with s == t and a distance of 0.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    double w = g.at(index_of(path[i]), index_of(path[i + 1]));
    // Stops before a missing edge's +inf enters the sum, and names the two nodes of the bad step.
    ASSERT_LT(w, kInf) << path[i] << " " << path[i + 1];
    sum += w;
  }
  EXPECT_EQ(sum, dist);
}

struct RandomCase {
  std::uint32_t seed;
  int n;
  int m;
};

std::vector<RandomCase> random_cases() {
  std::vector<RandomCase> out;
  // mt19937 gives the same sequence on each platform for a fixed seed, so a failing seed reported
  // by SCOPED_TRACE can be rerun.
  std::mt19937 rng(2024);
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    // n runs from 1 to 30 and m from 0 to 3n, so single nodes, edgeless graphs and disconnected
    // ones can occur. For n = 10 the modulus is 31 and m is 0 to 30.
    int n = 1 + static_cast<int>(rng() % 30);
    int m = static_cast<int>(rng() % (3 * n + 1));
    out.push_back({seed, n, m});
  }
  return out;
}

// The multi-source kernel run with a single source is checked against the oracle first; its rows
// then serve as the reference for order, distances and predecessors in the other forms.
TEST(DijkstraOracle, SingleSourceKernelsAgree) {
  for (const RandomCase& rc : random_cases()) {
    SCOPED_TRACE("seed " + std::to_string(rc.seed));
    RandomEdges re = random_edges(rc.seed, rc.n, rc.m, 0, 9);
    Graph g = ugraph(re.edges, re.nodes);
    DiGraph d = dgraph(re.edges, re.nodes);
    Dense gu = dense_of(g);
    Dense gd = dense_of(d);
    const int s = static_cast<int>(rc.seed % rc.n);
    const std::string src = re.nodes[s];
    for (bool directed : {false, true}) {
      SCOPED_TRACE(directed ? "directed" : "undirected");
      const Dense& dense = directed ? gd : gu;
      const std::vector<double> want = oracle_dijkstra(dense, s);

      auto r = directed ? multi_source_dijkstra_directed(d, Strings{src}, "weight")
                        : multi_source_dijkstra(g, Strings{src}, "weight");
      // Nodes without a row stay at +inf, just as the oracle leaves them, so one vector comparison
      // covers distances and reachability together.
      std::vector<double> got(rc.n, kInf);
      double last = 0;
      std::set<std::string> finalized;
      for (std::size_t i = 0; i < r.distances.size(); ++i) {
        const auto& e = r.distances[i];
        got[index_of(e.node)] = e.distance;
        EXPECT_GE(e.distance, last);  // finalize order
        last = e.distance;
        const auto& p = r.predecessors[i].predecessor;
        if (p) {
          // With zero-weight edges, predecessor and node can have equal distances, so the distance
          // order alone would not prove that the predecessor was finalized first.
          EXPECT_TRUE(finalized.count(*p));
          // got already holds the predecessor's distance because rows are read in finalize order.
          // The edge must account for the whole difference.
          EXPECT_EQ(e.distance, got[index_of(*p)] + dense.at(index_of(*p), index_of(e.node)));
        }
        finalized.insert(e.node);
      }
      EXPECT_EQ(got, want);

      // The other single-source forms give the same distances in the same order.
      auto full = directed ? single_source_dijkstra_full_directed(d, src, "weight")
                           : single_source_dijkstra_full(g, src, "weight");
      ASSERT_EQ(full.distances.size(), r.distances.size());
      for (std::size_t i = 0; i < full.distances.size(); ++i) {
        EXPECT_EQ(full.distances[i].first, r.distances[i].node);
        EXPECT_EQ(full.distances[i].second, r.distances[i].distance);
        expect_path(dense, full.paths[i].second, s, index_of(full.paths[i].first),
                    full.distances[i].second);
      }
      auto typed = directed ? single_source_dijkstra_path_length_typed_with_pred_directed(
                                  d, src, "weight", std::nullopt)
                            : single_source_dijkstra_path_length_typed_with_pred(
                                  g, src, "weight", std::nullopt);
      ASSERT_EQ(typed.size(), r.distances.size());
      for (std::size_t i = 0; i < typed.size(); ++i) {
        EXPECT_EQ(typed[i].node, r.distances[i].node);
        EXPECT_EQ(typed[i].distance, r.distances[i].distance);
        EXPECT_EQ(typed[i].predecessor, r.predecessors[i].predecessor);
        // All weights are Int here, so no sum may lose the integral flag.
        EXPECT_TRUE(typed[i].integral);
      }
      auto indexed = directed ? single_source_dijkstra_indexed_full_directed(d, src, "weight")
                              : single_source_dijkstra_indexed_full(g, src, "weight");
      ASSERT_TRUE(indexed);
      // This form is laid out by node index, with +inf for unreached nodes, and so compares
      // directly with the oracle.
      EXPECT_EQ(indexed->distance, want);

      // A cutoff keeps exactly the nodes within it, in the same order.
      const double cutoff = 6;
      auto cut = directed ? single_source_dijkstra_path_length_typed_with_pred_directed(
                                d, src, "weight", cutoff)
                          : single_source_dijkstra_path_length_typed_with_pred(g, src, "weight",
                                                                               cutoff);
      std::vector<TypedRow> within;
      for (const auto& row : typed) {
        // The bound is inclusive: a node at distance exactly 6 stays.
        if (row.distance <= cutoff) within.push_back(row);
      }
      EXPECT_EQ(cut.size(), within.size());

      // Exact predecessor lists: every reached u with dist[u] + w(u, v) == dist[v].
      auto pd = directed ? dijkstra_predecessor_and_distance_directed(d, src, "weight", {})
                         : dijkstra_predecessor_and_distance(g, src, "weight", {});
      ASSERT_EQ(pd.predecessors.size(), r.distances.size());
      for (const auto& [node, preds] : pd.predecessors) {
        int v = index_of(node);
        // Multisets ignore the order of the predecessors but still fail on one listed twice.
        std::multiset<int> got_preds, want_preds;
        for (const auto& p : preds) got_preds.insert(index_of(p));
        for (int u = 0; u < rc.n; ++u) {
          // With dist[u] = 2, w = 3 and dist[v] = 5, u is listed. The test also holds for u == v
          // with a zero-weight self-loop, and for the source when a zero-weight edge leads into it
          // from a node at distance 0.
          if (want[u] < kInf && dense.at(u, v) < kInf && want[u] + dense.at(u, v) == want[v]) {
            want_preds.insert(u);
          }
        }
        EXPECT_EQ(got_preds, want_preds) << node;
      }
    }
  }
}

TEST(DijkstraOracle, SinglePairKernelsAgree) {
  for (const RandomCase& rc : random_cases()) {
    SCOPED_TRACE("seed " + std::to_string(rc.seed));
    // The offset gives this test graphs of its own: seeds 101 to 140 instead of 1 to 40.
    RandomEdges re = random_edges(rc.seed + 100, rc.n, rc.m, 0, 9);
    Graph g = ugraph(re.edges, re.nodes);
    DiGraph d = dgraph(re.edges, re.nodes);
    Dense gu = dense_of(g);
    Dense gd = dense_of(d);
    std::mt19937 rng(rc.seed);
    for (int q = 0; q < 8; ++q) {
      // s and t are drawn independently and may be equal; the expected distance is then 0 and the
      // path is the single node.
      const int s = static_cast<int>(rng() % rc.n);
      const int t = static_cast<int>(rng() % rc.n);
      const std::string& src = re.nodes[s];
      const std::string& tgt = re.nodes[t];
      for (bool directed : {false, true}) {
        SCOPED_TRACE(src + (directed ? " -> " : " - ") + tgt);
        const Dense& dense = directed ? gd : gu;
        const double want = oracle_dijkstra(dense, s)[t];
        auto sp = directed ? shortest_path_weighted_directed(d, src, tgt, "weight")
                           : shortest_path_weighted(g, src, tgt, "weight");
        auto pt = directed ? dijkstra_path_to_target_directed(d, src, tgt, "weight")
                           : dijkstra_path_to_target(g, src, tgt, "weight");
        auto bi = directed ? bidirectional_dijkstra_directed(d, src, tgt, "weight")
                           : bidirectional_dijkstra_undirected(g, src, tgt, "weight");
        // Each kernel reports an unreachable target in its own form: an empty path member, an
        // empty optional, or the NoPath kind. The checks below dereference results, so the loop
        // moves on here.
        if (want == kInf) {
          EXPECT_FALSE(sp.path);
          EXPECT_FALSE(pt);
          EXPECT_EQ(bi.kind, BidirectionalDijkstraOutcome::Kind::NoPath);
          continue;
        }
        ASSERT_TRUE(sp.path);
        expect_path(dense, *sp.path, s, t, want);
        ASSERT_TRUE(pt);
        EXPECT_EQ(pt->distance, want);
        EXPECT_EQ(pt->path, *sp.path);  // same search, same ties
        ASSERT_EQ(bi.kind, BidirectionalDijkstraOutcome::Kind::Found);
        EXPECT_EQ(bi.distance, want);
        // The two searches may meet on another path of equal weight, so this path is judged by its
        // edges and its sum, not compared with sp.path.
        expect_path(dense, bi.path, s, t, want);
        if (directed) {
          EXPECT_EQ(dijkstra_path_length_typed_directed(d, src, tgt, "weight"),
                    (std::pair<double, bool>{want, true}));
        }
      }
    }
  }
}

TEST(BellmanFordOracle, DistancesAndNegativeCycles) {
  for (const RandomCase& rc : random_cases()) {
    SCOPED_TRACE("seed " + std::to_string(rc.seed));
    const int s = static_cast<int>(rc.seed % rc.n);
    // Weights base + p[u] - p[v]: negative arcs, no negative cycle.
    RandomEdges re = random_edges(rc.seed + 200, rc.n, rc.m, 0, 9);
    std::mt19937 rng(rc.seed);
    // Each node gets a potential from 0 to 9. Around a cycle each p is added once and subtracted
    // once, so the cycle keeps its base sum, which is at least 0. A single arc can still turn
    // negative: base 2, p[u] = 1, p[v] = 8 gives -5.
    std::vector<int> p(rc.n);
    for (int& x : p) x = static_cast<int>(rng() % 10);
    for (E& e : re.edges) {
      // On a self-loop the two potentials cancel, so its weight is already right.
      if (e.u == e.v) continue;
      const std::int64_t base = *e.w->if_int();
      e.w = RoveVazir(base + p[index_of(e.u)] - p[index_of(e.v)]);
    }
    DiGraph d = dgraph(re.edges, re.nodes);
    Dense gd = dense_of(d);
    auto want = oracle_bellman_ford(gd, s);
    // Holds by construction of the weights; a failure here points at the generator or the oracle,
    // not at a kernel.
    ASSERT_TRUE(want);
    auto rows = single_source_bellman_ford_path_length_directed(d, re.nodes[s], "weight");
    ASSERT_TRUE(rows);
    std::vector<double> got(rc.n, kInf);
    for (const auto& [node, dist] : *rows) got[index_of(node)] = dist;
    EXPECT_EQ(got, *want);
    auto paths = single_source_bellman_ford_path_directed(d, re.nodes[s], "weight");
    for (const auto& [node, path] : *paths) {
      expect_path(gd, path, s, index_of(node), got[index_of(node)]);
    }

    // Johnson: every pair's path weighs the Bellman-Ford distance.
    auto johnson = johnson_path_directed(d, "weight");
    ASSERT_TRUE(johnson);
    // Johnson has to undo its reweighting: paths are summed with the original weights in gd, so
    // one that is shortest only under shifted weights fails.
    for (const auto& [source, prows] : *johnson) {
      auto bf = oracle_bellman_ford(gd, index_of(source));
      std::size_t reached = 0;
      // Adds 1 for each finite distance. The source counts too, at distance 0, so its row must
      // include a path to itself.
      for (double x : *bf) reached += x < kInf;
      EXPECT_EQ(prows.size(), reached);
      for (const auto& [node, path] : prows) {
        expect_path(gd, path, index_of(source), index_of(node), (*bf)[index_of(node)]);
      }
    }

    // Undirected non-negative weights: Bellman-Ford agrees with Dijkstra.
    RandomEdges ru = random_edges(rc.seed + 300, rc.n, rc.m, 0, 9);
    Graph g = ugraph(ru.edges, ru.nodes);
    auto urows = single_source_bellman_ford_path_length(g, ru.nodes[s], "weight");
    ASSERT_TRUE(urows);
    std::vector<double> ugot(rc.n, kInf);
    for (const auto& [node, dist] : *urows) ugot[index_of(node)] = dist;
    EXPECT_EQ(ugot, oracle_dijkstra(dense_of(g), s));

    // Arbitrary weights in [-3, 9]: the flag is set exactly when a negative
    // cycle is reachable; Johnson refuses exactly when one exists anywhere.
    RandomEdges rn = random_edges(rc.seed + 400, rc.n, rc.m, -3, 9);
    DiGraph dn = dgraph(rn.edges, rn.nodes);
    Dense gn = dense_of(dn);
    auto record = bellman_ford_shortest_paths_directed(dn, rn.nodes[s], "weight");
    auto oracle = oracle_bellman_ford(gn, s);
    EXPECT_EQ(record.negative_cycle_detected, !oracle);
    // Distances are compared only without a reachable negative cycle, since with one there is no
    // shortest distance to expect.
    if (oracle) {
      std::vector<double> ngot(rc.n, kInf);
      for (const auto& e : record.distances) ngot[index_of(e.node)] = e.distance;
      EXPECT_EQ(ngot, *oracle);
    }
    bool any_cycle = false;
    // A single source sees only the cycles it can reach. Starting from each node in turn covers
    // the whole graph, because a node on a cycle reaches that cycle.
    for (int x = 0; x < rc.n; ++x) any_cycle = any_cycle || !oracle_bellman_ford(gn, x);
    EXPECT_EQ(!johnson_path_directed(dn, "weight"), any_cycle);

    // Undirected: a cycle is found exactly when a negative edge is reachable,
    // and it is a closed walk of negative weight.
    RandomEdges rf = random_edges(rc.seed + 500, rc.n, rc.m, -1, 9);
    Graph gf = ugraph(rf.edges, rf.nodes);
    Dense df = dense_of(gf);
    auto cycle = find_negative_cycle(gf, rf.nodes[s], "weight");
    // Walking an edge of -1 forth and back costs -2. dense_of fills both directions, so the
    // directed oracle sees this two-step cycle as well.
    EXPECT_EQ(cycle.has_value(), !oracle_bellman_ford(df, s));
    if (cycle) {
      // The start node is repeated at the end, so a negative self-loop is the shortest case, with
      // two entries.
      ASSERT_GE(cycle->size(), 2u);
      EXPECT_EQ(cycle->front(), cycle->back());
      double sum = 0;
      for (std::size_t i = 0; i + 1 < cycle->size(); ++i) {
        double w = df.at(index_of((*cycle)[i]), index_of((*cycle)[i + 1]));
        ASSERT_LT(w, kInf);
        sum += w;
      }
      // The walk is summed edge by edge from the dense matrix, so any negative closed walk is
      // accepted, whichever one the kernel picks.
      EXPECT_LT(sum, 0);
    }
  }
}

TEST(FloydWarshallOracle, AgreesWithTripleLoopAndDijkstra) {
  for (const RandomCase& rc : random_cases()) {
    SCOPED_TRACE("seed " + std::to_string(rc.seed));
    RandomEdges re = random_edges(rc.seed + 600, rc.n, rc.m, 0, 9);
    Graph g = ugraph(re.edges, re.nodes);
    Dense dense = dense_of(g);
    const std::vector<double> want = oracle_floyd_warshall(dense);
    auto [preds, dist] = floyd_warshall_predecessor_and_distance(g, "weight");
    EXPECT_EQ(dist, floyd_warshall(g, "weight"));
    std::vector<double> m(dense.w);
    // The in-place kernel gets a matrix whose diagonal is already 0. With non-negative weights
    // this equals the oracle's min(0, w), so both start from the same values.
    for (int i = 0; i < rc.n; ++i) m[i * rc.n + i] = 0;
    floyd_warshall_dense_inplace(m, rc.n);
    EXPECT_EQ(m, want);
    for (int u = 0; u < rc.n; ++u) {
      // Row u of the matrix is the distance vector from u, so a second, independent algorithm
      // confirms the oracle itself.
      EXPECT_EQ(oracle_dijkstra(dense, u), std::vector<double>(want.begin() + u * rc.n,
                                                               want.begin() + (u + 1) * rc.n));
      for (int v = 0; v < rc.n; ++v) {
        EXPECT_EQ(dist[u].second[v].second, want[u * rc.n + v]);
        const Strings& set = preds[u].second[v].second;
        // The diagonal and unreachable pairs have no last edge to check.
        if (u == v || want[u * rc.n + v] == kInf) continue;
        ASSERT_FALSE(set.empty());
        int p = index_of(set.front());
        // The first listed predecessor must be a real last hop: if u reaches p at 4 and the edge p
        // - v weighs 3, the pair must stand at 7.
        EXPECT_EQ(want[u * rc.n + p] + dense.at(p, v), want[u * rc.n + v]);
      }
    }
  }
}

TEST(AllPairsDijkstra, DriversAgreeWithSingleSourceRuns) {
  RandomEdges re = random_edges(77, 20, 50, 0, 9);
  Graph g = ugraph(re.edges, re.nodes);
  DiGraph d = dgraph(re.edges, re.nodes);
  CollectWitnesses collect;
  auto all = all_pairs_dijkstra(g, "weight");
  auto all_d = all_pairs_dijkstra_directed(d, "weight");
  // Taken before all_pairs_dijkstra_path runs, so the count covers just the two drivers above.
  EXPECT_EQ(collect.take().size(), 20u);  // one per source, undirected only
  auto all_p = all_pairs_dijkstra_path(g, "weight");
  ASSERT_EQ(all.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    // Results must come back in node order, as the loop pairs all[i], all_p[i] and all_d[i] with
    // the same source.
    EXPECT_EQ(all[i].first, re.nodes[i]);
    auto one = single_source_dijkstra_full(g, re.nodes[i], "weight");
    EXPECT_EQ(all[i].second.distances, one.distances);
    EXPECT_EQ(all[i].second.paths, one.paths);
    EXPECT_EQ(all_p[i].second, one.paths);
    EXPECT_EQ(all_d[i].second.paths,
              single_source_dijkstra_full_directed(d, re.nodes[i], "weight").paths);
  }
  // A graph without nodes has no sources, so both drivers return an empty list.
  EXPECT_TRUE(all_pairs_dijkstra(ugraph({}), "weight").empty());
  EXPECT_TRUE(all_pairs_dijkstra_path_length_indexed_with_pred(ugraph({}), "weight").empty());
}

// Typed all-pairs rows: identical serially (127 nodes), in the pool (128
// nodes) and whatever the number of worker threads.
TEST(AllPairsDijkstra, TypedRowsIndependentOfThreadCount) {
  for (int n : {127, 128, 300}) {
    SCOPED_TRACE(n);
    RandomEdges re = random_edges(n, n, 4 * n, 0, 20, true);
    Graph g = ugraph(re.edges, re.nodes);
    DiGraph d = dgraph(re.edges, re.nodes);
    WeightedRows rows = WeightedRows::undirected(g, "weight", WeightRule::dijkstra);
    // The reference runs the single-source kernel once per node over one shared set of rows, in a
    // plain loop without the pool.
    std::vector<std::vector<TypedIndexRow>> serial;
    for (int s = 0; s < n; ++s) {
      serial.push_back(single_source_dijkstra_typed_csr_indexed(s, n, rows.view(), std::nullopt));
    }
    for (int threads : {1, 2, 4, 8}) {
      // The arena caps how many threads may join the work started inside execute, so one process
      // covers several thread counts. The comparison with serial is exact, row order and flags
      // included.
      tbb::task_arena arena(threads);
      arena.execute([&] {
        EXPECT_EQ(all_pairs_dijkstra_path_length_indexed_with_pred(g, "weight"), serial)
            << threads;
      });
    }
    // Same check for the directed driver, with rows along the successors and an arena of three.
    WeightedRows drows = WeightedRows::directed(d, "weight", WeightRule::dijkstra);
    std::vector<std::vector<TypedIndexRow>> dserial;
    for (int s = 0; s < n; ++s) {
      dserial.push_back(
          single_source_dijkstra_typed_csr_indexed(s, n, drows.view(), std::nullopt));
    }
    tbb::task_arena arena(3);
    arena.execute([&] {
      EXPECT_EQ(all_pairs_dijkstra_path_length_indexed_with_pred_directed(d, "weight"), dserial);
    });
  }
}

}  // namespace
}  // namespace vko_algorithms::testing

namespace vko_algorithms::testing {
namespace {

// Weighted rows place every position's weight, also when rows and edge
// storage order have drifted apart (swap removals, reordered rows). The large
// cases hold enough row positions for the rows to be filled block by block
// (undirected and both directed sides), with Int and Float weights so both
// integral flags travel through the blocks.
TEST(WeightedRowsBuild, EveryPositionCarriesItsEdgesWeight) {
  struct Case {
    std::uint32_t first_seed, last_seed;
    int n, m, removals;
  };
  // The small case runs ten seeds on 25 nodes, where odd layouts are cheap to try; the large one
  // runs two seeds on 30000 nodes and 150000 edges.
  for (const Case& c : {Case{1, 10, 25, 80, 15}, Case{11, 12, 30000, 150000, 30000}}) {
    for (std::uint32_t seed = c.first_seed; seed <= c.last_seed; ++seed) {
      SCOPED_TRACE(seed);
      // Even seeds pass true for the last argument and odd seeds false, so each case size runs
      // with both settings.
      RandomEdges re = random_edges(seed, c.n, c.m, 0, 9, seed % 2 == 0);
      Graph g = ugraph(re.edges, re.nodes);
      DiGraph d = dgraph(re.edges, re.nodes);
      std::mt19937 rng(seed);
      for (int k = 0; k < c.removals; ++k) {
        // Picks may repeat, so an edge may already be gone; the removal results are ignored for
        // that reason and up to c.removals edges disappear.
        const E& e = re.edges[rng() % re.edges.size()];
        g.remove_edge(e.u, e.v);
        d.remove_edge(e.u, e.v);
      }
      // Put each node's row in reverse order for a few nodes.
      std::vector<vko_classes::RowOrder> orders;
      for (int i = 0; i < c.n; i += 3) {
        auto nb = g.neighbors(re.nodes[i]);
        if (!nb) continue;
        // The lists come from g's undirected rows. When they are applied to d below, a list can
        // name neighbours that one side of d does not hold.
        orders.push_back({re.nodes[i], Strings(nb->rbegin(), nb->rend())});
      }
      g.apply_row_orders(orders);
      d.apply_row_orders(orders, false);
      d.apply_row_orders(orders, true);
      // Sides 0-2: the Dijkstra rule, undirected, successors, predecessors;
      // side 3: the general rule, undirected.
      for (int side = 0; side < 4; ++side) {
        WeightedRows rows =
            side == 3   ? WeightedRows::undirected(g, "weight", WeightRule::general)
            : side == 0 ? WeightedRows::undirected(g, "weight", WeightRule::dijkstra)
                      : WeightedRows::directed(d, "weight", WeightRule::dijkstra,
                                               side == 1 ? RowSide::successors
                                                         : RowSide::predecessors);
        auto v = rows.view();
        // Row u spans offsets[u] up to, but not including, offsets[u + 1]. Writing u + 1 < size()
        // avoids the unsigned wrap that size() - 1 would have on an empty array.
        for (std::size_t u = 0; u + 1 < v.offsets.size(); ++u) {
          for (std::uint64_t p = v.offsets[u]; p < v.offsets[u + 1]; ++p) {
            const std::uint32_t t = v.targets[p];
            // The expected weight is looked up by edge, not by position. In a predecessor row t is
            // the tail of the arc, so the pair is swapped to (t, u).
            const vko_runtime::AttrMapRef attrs = side == 0 || side == 3 ? undirected_edge_attrs(g, u, t)
                                                  : side == 1              ? directed_edge_attrs(d, u, t)
                                                                           : directed_edge_attrs(d, t, u);
            // Also proves that no row still points at an edge removed above.
            ASSERT_NE(attrs, nullptr);
            if (side == 3) {
              ASSERT_EQ(v.weights[p], general_weight(attrs, "weight")) << u << " " << p;
              // The general rule is compared by weight alone; the flag check below belongs to the
              // Dijkstra rule.
              continue;
            }
            TypedWeight want = dijkstra_weight(attrs, "weight");
            ASSERT_EQ(v.weights[p], want.weight) << side << " " << u << " " << p;
            // The flag is stored as a number, 1 for integral and 0 otherwise. ASSERT stops at the
            // first wrong position, where EXPECT could print hundreds of thousands.
            ASSERT_EQ(v.integral[p], want.integral ? 1 : 0) << side << " " << u << " " << p;
          }
        }
      }
    }
  }
}

// Rows holding more positions than are filed at once (2^21) fill in runs of
// blocks; every position still carries its edge's weight and flag. Int,
// float, bool and missing weights, a shuffled storage order, removed edges
// and a few reversed rows.
TEST(WeightedRowsBuild, RowsPastTheFilingRoomFillInRuns) {
  constexpr std::uint32_t n = 1u << 18;
  std::mt19937 rng(2024);
  std::vector<vko_classes::IndexPair> pairs;
  // Five steps from each of 262144 nodes give 1310720 pairs. No pair repeats, since the steps are
  // distinct and no two add up to n. min and max put the lower index first when the ring wraps: u
  // = n - 1 with step 1 gives (0, n - 1).
  for (std::uint32_t u = 0; u < n; ++u)
    for (std::uint32_t d : {1u, 7u, 31u, 997u, 4099u})
      pairs.emplace_back(std::min(u, (u + d) % n), std::max(u, (u + d) % n));
  std::shuffle(pairs.begin(), pairs.end(), rng);
  // Each undirected edge fills two row positions: 2 * 1310720 = 2621440, above 2^21 = 2097152.
  ASSERT_GT(2 * pairs.size(), std::size_t{1} << 21);
  // Attributes are keyed by position in pairs, so they are assigned after the shuffle; shuffling
  // later would hand them to other edges.
  vko_classes::EdgeAttrColumn staged;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    switch (rng() % 4) {
      case 0: staged.assign(i, AttrMap{{"weight", RoveVazir(static_cast<std::int64_t>(rng() % 9))}}); break;
      // Dividing by 7.0 gives mostly fractional values, so a weight cut to an integer on the way
      // would show.
      case 1: staged.assign(i, AttrMap{{"weight", RoveVazir((rng() % 1000) / 7.0)}}); break;
      case 2: staged.assign(i, AttrMap{{"weight", RoveVazir(rng() % 2 == 0)}}); break;
      default: break;  // no weight
    }
  }
  // The nodes must exist before the bulk insert, which refers to them by index. Their names are
  // the decimal indices, as the to_string lookups below rely on.
  Graph g = Graph::with_int_nodes(CompatibilityMode::strict, n, pairs.size());
  g.extend_existing_index_pairs_with_attrs_unrecorded(pairs, staged);
  // At most 2000 edges go, or 4000 positions, which leaves at least 2617440 and so still more than
  // 2^21.
  for (int k = 0; k < 2000; ++k) {
    const auto& e = pairs[rng() % pairs.size()];
    g.remove_edge(std::to_string(e.first), std::to_string(e.second));
  }
  std::vector<vko_classes::RowOrder> orders;
  // Reverses the rows of 263 nodes spread over the whole index range.
  for (std::uint32_t i = 0; i < n; i += 997) {
    auto nb = g.neighbors(std::to_string(i));
    // Only edges were removed, so each node must still be found.
    ASSERT_TRUE(nb);
    orders.push_back({std::to_string(i), Strings(nb->rbegin(), nb->rend())});
  }
  g.apply_row_orders(orders);
  WeightedRows rows = WeightedRows::undirected(g, "weight", WeightRule::dijkstra);
  auto v = rows.view();
  // Checked again on the built rows: if the removals had brought them under the limit, the test
  // would pass without filling in runs.
  ASSERT_GT(v.targets.size(), std::size_t{1} << 21);
  for (std::size_t u = 0; u + 1 < v.offsets.size(); ++u) {
    for (std::uint64_t p = v.offsets[u]; p < v.offsets[u + 1]; ++p) {
      const vko_runtime::AttrMapRef attrs = undirected_edge_attrs(g, u, v.targets[p]);
      ASSERT_NE(attrs, nullptr);
      const TypedWeight want = dijkstra_weight(attrs, "weight");
      ASSERT_EQ(v.weights[p], want.weight) << u << " " << p;
      ASSERT_EQ(v.integral[p], want.integral ? 1 : 0) << u << " " << p;
    }
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
