// Breadth-first single pair, single source, single target, predecessor lists
// and the multigraph distance searches.
#include "uw_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

//   1
//  / \      edges added 0-1, 0-2, 1-3, 2-3
// 0   3
//  \ /
//   2
const std::vector<E> kSquare = {{"0", "1"}, {"0", "2"}, {"1", "3"}, {"2", "3"}};

TEST(UnweightedPair, PathsLengthsAndCounters) {
  const Graph g = ugraph(kSquare, {"9"});
  const DiGraph d = dgraph(kSquare, {"9"});
  struct Case {
    std::string s, t;
    std::optional<Path> path;
    std::optional<HopCount> length;
    // The three numbers fit nodes discovered, row entries scanned and longest queue. From 0 to 3,
    // the rows of 0 and 1 give 2 + 2 = 4 entries, and the search stops once 3 is seen in the row
    // of 1. From 0 to 9 nothing stops it, so four rows of 2 give 8.
    ComplexityWitness path_witness;
  } cases[] = {
      {"0", "3", Path{"0", "1", "3"}, 2, {"bfs_shortest_path", kLinearClaim, 4, 4, 2}},
      {"0", "0", Path{"0"}, 0, {"bfs_shortest_path", kLinearClaim, 1, 0, 1}},
      {"9", "9", Path{"9"}, 0, {"bfs_shortest_path", kLinearClaim, 1, 0, 1}},
      {"0", "9", std::nullopt, std::nullopt, {"bfs_shortest_path", kLinearClaim, 4, 8, 2}},
      {"0", "q", std::nullopt, std::nullopt, {"bfs_shortest_path", kLinearClaim, 0, 0, 0}},
  };
  // One table serves both stores because the arcs run in the direction in which the edges are
  // written, so from 0 the directed search discovers the same nodes in the same order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s + "->" + c.t);
    const auto r = shortest_path_unweighted(g, c.s, c.t);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.witness, c.path_witness);
    // The length search is compared by its result alone here. It stops later than the path search,
    // so its counters differ and are checked separately below.
    EXPECT_EQ(shortest_path_length(g, c.s, c.t).length, c.length);
    EXPECT_EQ(shortest_path_unweighted_directed(d, c.s, c.t).path, c.path);
  }
  // Length counters: source 0 popped (row 2), 1 popped (row 2), 2 popped
  // (row 2), then the target; the queue held 2 nodes at most.
  const auto len = shortest_path_length(g, "0", "3");
  EXPECT_EQ(len.witness, (ComplexityWitness{"bfs_shortest_path_length", kLinearClaim, 4, 6, 2}));
  // For a search from a node to itself the length form reports a longest queue of 0, where the
  // path form in the table reports 1.
  EXPECT_EQ(shortest_path_length(g, "0", "0").witness,
            (ComplexityWitness{"bfs_shortest_path_length", kLinearClaim, 1, 0, 0}));
  // Only against the arcs: no path in the directed store.
  EXPECT_FALSE(shortest_path_unweighted_directed(d, "3", "0").path);
}

TEST(UnweightedPair, DirectedShortcutGivesTheSearchAnswer) {
  // s has three successors, t among them; and a source with two successors.
  const DiGraph d = dgraph({{"s", "a"}, {"s", "b"}, {"s", "t"}, {"u", "t"}, {"u", "a"}, {"t", "u"}});
  // t is the last of three successors, yet the direct arc must win over anything found through a
  // or b.
  EXPECT_EQ(shortest_path_unweighted_directed(d, "s", "t").path, (Path{"s", "t"}));
  EXPECT_EQ(shortest_path_unweighted_directed(d, "u", "t").path, (Path{"u", "t"}));
  // No arc enters s, so nothing can reach it, even though t and u lie on a cycle.
  EXPECT_EQ(shortest_path_unweighted_directed(d, "t", "s").path, std::nullopt);
  EXPECT_EQ(shortest_path_unweighted_directed(d, "t", "a").path, (Path{"t", "u", "a"}));
}

TEST(UnweightedSingleSource, DiscoveryOrderCutoffsAndParents) {
  const Graph g = ugraph(kSquare);
  // 3 can be reached through 1 or 2 at the same depth. The node that discovers it first becomes
  // its parent, and 1 is ahead of 2 in the queue, so the path goes through 1.
  EXPECT_EQ(single_source_shortest_path(g, "0", std::nullopt),
            (std::vector<PathRow>{{"0", {"0"}}, {"1", {"0", "1"}}, {"2", {"0", "2"}},
                                  {"3", {"0", "1", "3"}}}));
  // A cutoff of 0 still yields the source itself. The cutoff counts hops and is inclusive, so 1 in
  // the next check keeps both neighbours of 0.
  EXPECT_EQ(single_source_shortest_path(g, "0", 0), (std::vector<PathRow>{{"0", {"0"}}}));
  EXPECT_EQ(single_source_shortest_path_length(g, "0", 1),
            (std::vector<HopRow>{{"0", 0}, {"1", 1}, {"2", 1}}));
  // An unknown source gives an empty result and not an error. A known but isolated source would
  // still give its own row.
  EXPECT_TRUE(single_source_shortest_path_length(g, "q", std::nullopt).empty());
  EXPECT_EQ(single_source_shortest_path_length_with_parents_borrowed(g, "0", std::nullopt),
            (std::vector<BorrowedHopParentRow>{
                {"0", 0, std::nullopt}, {"1", 1, "0"}, {"2", 1, "0"}, {"3", 2, "1"}}));
  EXPECT_EQ(single_source_shortest_path_length_borrowed(g, "3", std::nullopt),
            (std::vector<BorrowedHopRow>{{"3", 0}, {"1", 1}, {"2", 1}, {"0", 2}}));
  // Edges of an undirected graph can be walked both ways, so distances to 3 are the same rows as
  // distances from 3.
  EXPECT_EQ(single_target_shortest_path_length(g, "3", 1),
            (std::vector<HopRow>{{"3", 0}, {"1", 1}, {"2", 1}}));
  // Nodes were added as 0, 1, 2, 3, so positions and names agree. From 1 the search finds 0 and
  // then 3, and 0 is expanded first and discovers 2, hence the path 1, 0, 2 in the last row.
  EXPECT_EQ(single_source_shortest_path_index(g, "1", std::nullopt).back(),
            (IndexPathRow{2, {1, 0, 2}}));

  // Directed: 0 -> 1, 0 -> 2, 1 -> 3, 2 -> 3, and 4 -> 3 that only the
  // single-target search (over predecessors) sees.
  std::vector<E> arcs = kSquare;
  arcs.push_back({"4", "3"});
  const DiGraph d = dgraph(arcs);
  // 0 and 2 are missing because the arcs lead away from 0 and none goes from 1 to 2.
  EXPECT_EQ(single_source_shortest_path_directed(d, "1", std::nullopt),
            (std::vector<PathRow>{{"1", {"1"}}, {"3", {"1", "3"}}}));
  // Distances are measured along the arcs towards 3. Its predecessors 1, 2 and 4 come in the order
  // in which their arcs were added, and 0 follows at two hops.
  EXPECT_EQ(single_target_shortest_path_length_directed(d, "3", std::nullopt),
            (std::vector<HopRow>{{"3", 0}, {"1", 1}, {"2", 1}, {"4", 1}, {"0", 2}}));
  EXPECT_EQ(single_source_shortest_path_length_directed_with_parents(d, "0", std::nullopt),
            (std::vector<HopParentRow>{
                {"0", 0, std::nullopt}, {"1", 1, "0"}, {"2", 1, "0"}, {"3", 2, "1"}}));
  EXPECT_EQ(single_source_shortest_path_length_directed_with_parents(d, "0", 0),
            (std::vector<HopParentRow>{{"0", 0, std::nullopt}}));
  EXPECT_TRUE(single_source_shortest_path_directed_index(d, "q", std::nullopt).empty());

  // The index rows name the same nodes and parents as the key rows.
  const auto parent_key = [](const auto& store, std::uint32_t p) {
    // The index form marks a row without a parent with kNoParentIndex where the key form has an
    // empty optional. The marker must be tested before the lookup, as it isn't a position in the
    // key list.
    return p == kNoParentIndex ? std::optional<std::string>() : std::string(all_keys(store)[p]);
  };
  const auto keyed = single_source_shortest_path_length_directed_with_parents(d, "0", std::nullopt);
  const auto indexed = single_source_shortest_path_length_directed_with_parents_index(d, "0", std::nullopt);
  // The loop indexes both results by i, so a difference in size has to end the test here.
  ASSERT_EQ(indexed.size(), keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    EXPECT_EQ(all_keys(d)[indexed[i].node], keyed[i].node);
    EXPECT_EQ(indexed[i].depth, keyed[i].distance);
    EXPECT_EQ(parent_key(d, indexed[i].parent), keyed[i].parent);
  }
  const auto borrowed = single_source_shortest_path_length_with_parents_borrowed(g, "3", 1);
  const auto by_index = single_source_shortest_path_length_with_parents_index(g, "3", 1);
  ASSERT_EQ(by_index.size(), borrowed.size());
  for (std::size_t i = 0; i < borrowed.size(); ++i) {
    EXPECT_EQ(all_keys(g)[by_index[i].node], borrowed[i].node);
    EXPECT_EQ(by_index[i].depth, borrowed[i].distance);
    // The borrowed parent is copied into an owned string so that both sides have the same optional
    // type and compare by content.
    EXPECT_EQ(parent_key(g, by_index[i].parent),
              borrowed[i].parent ? std::optional<std::string>(std::string(*borrowed[i].parent)) : std::nullopt);
  }
  EXPECT_TRUE(single_source_shortest_path_length_with_parents_index(g, "q", std::nullopt).empty());
}

// Every single-source form against a plain breadth-first search, with and
// without cutoffs, on seeded random graphs.
TEST(UnweightedSingleSource, RandomGraphsMatchOracle) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 40;
    const auto edges = random_int_edges(seed, n, 55);
    const Graph g = ugraph(edges, int_nodes(n));
    const DiGraph d = dgraph(edges, int_nodes(n));
    for (int si = 0; si < n; si += 5) {
      const std::string s = std::to_string(si);
      // The empty cutoff means no limit. 0, 1 and 3 cover the source alone, its direct neighbours
      // and a cut deeper in the search.
      for (HopCutoff cutoff : {HopCutoff{}, HopCutoff{0}, HopCutoff{1}, HopCutoff{3}}) {
        // The lambda reads cutoff by reference, so it filters the oracle with the same limit that
        // was passed to the search under test.
        auto expect_rows = [&](const auto& oracle, const std::vector<HopRow>& rows) {
          std::map<std::string, HopCount> got(rows.begin(), rows.end());
          std::map<std::string, HopCount> want;
          for (const auto& [k, v] : oracle) {
            if (!cutoff || v <= *cutoff) want[k] = v;
          }
          EXPECT_EQ(got, want);
          // Building the map merges repeated keys, so equal sizes show that no node was reported
          // twice.
          EXPECT_EQ(got.size(), rows.size());
          for (std::size_t i = 1; i < rows.size(); ++i) {
            // Rows must come by rising distance. Order within one distance is left open here and
            // pinned by the worked examples.
            EXPECT_LE(rows[i - 1].second, rows[i].second);
          }
        };
        expect_rows(bfs_oracle(g, s), single_source_shortest_path_length(g, s, cutoff));
        // The directed rows also carry a parent. It is dropped here so that the rows fit the same
        // check as the undirected ones.
        expect_rows(bfs_oracle(d, s),
                    [&] {
                      std::vector<HopRow> rows;
                      for (const auto& r :
                           single_source_shortest_path_length_directed_with_parents(d, s, cutoff)) {
                        rows.emplace_back(r.node, r.distance);
                      }
                      return rows;
                    }());
        for (const auto& [node, path] : single_source_shortest_path_directed(d, s, cutoff)) {
          EXPECT_EQ(path.back(), node);
          EXPECT_TRUE(is_walk(d, path));
        }
        for (const auto& [node, path] : single_source_shortest_path(g, s, cutoff)) {
          // A path of k nodes has k - 1 hops. Together with the walk check this shows that the
          // path is real and also as short as possible.
          EXPECT_EQ(path.size() - 1, bfs_oracle(g, s).at(node));
          EXPECT_TRUE(is_walk(g, path));
        }
      }
      // The pair searches take no cutoff, so they are checked once per source, outside the cutoff
      // loop, against the full oracle.
      const auto od = bfs_oracle(g, s);
      for (int ti = 0; ti < n; ti += 7) {
        const std::string t = std::to_string(ti);
        const auto want = od.count(t) ? std::optional<HopCount>(od.at(t)) : std::nullopt;
        EXPECT_EQ(shortest_path_length(g, s, t).length, want);
        const auto p = shortest_path_unweighted(g, s, t).path;
        // A found path holds at least its source, so size() - 1 doesn't wrap below zero, and a
        // node paired with itself gives 0 hops.
        EXPECT_EQ(p ? std::optional<HopCount>(p->size() - 1) : std::nullopt, want);
        const auto ddist = bfs_oracle(d, s);
        const auto dp = shortest_path_unweighted_directed(d, s, t).path;
        EXPECT_EQ(dp ? std::optional<HopCount>(dp->size() - 1) : std::nullopt,
                  ddist.count(t) ? std::optional<HopCount>(ddist.at(t)) : std::nullopt);
      }
    }
  }
}

TEST(UnweightedPredecessor, WorkedExamples) {
  // Square 0-1, 1-3, 0-2, 2-3 from 0.
  const Graph sq = ugraph({{"0", "1"}, {"1", "3"}, {"0", "2"}, {"2", "3"}});
  using P = std::vector<PredecessorList>;
  // 3 lists both 1 and 2, since a predecessor list keeps each neighbour one level nearer the
  // source, where the path forms above keep just the first. The source has an empty list.
  EXPECT_EQ(predecessor(sq, "0", std::nullopt),
            (P{{"0", {}}, {"1", {"0"}}, {"2", {"0"}}, {"3", {"1", "2"}}}));
  // With a cutoff of 1 the row for 3 is left out altogether; it doesn't appear with an empty list.
  EXPECT_EQ(predecessor(sq, "0", 1), (P{{"0", {}}, {"1", {"0"}}, {"2", {"0"}}}));
  EXPECT_EQ(predecessor(sq, "0", 0), (P{{"0", {}}}));
  EXPECT_TRUE(predecessor(sq, "q", std::nullopt).empty());
  // Triangle with self-loops: the same-level edge and the loops add nothing.
  const Graph tri = ugraph({{"0", "1"}, {"1", "2"}, {"2", "0"}, {"0", "0"}, {"1", "1"}}, {"x"});
  EXPECT_EQ(predecessor(tri, "0", std::nullopt), (P{{"0", {}}, {"1", {"0"}}, {"2", {"0"}}}));
  EXPECT_EQ(predecessor(tri, "x", std::nullopt), (P{{"x", {}}}));
}

TEST(UnweightedMultigraph, TargetDistancesAndParentRows) {
  // a - b (three parallel edges) - c, and an isolated d.
  const MultiGraph mg = mgraph({{"a", "b"}, {"a", "b"}, {"a", "b"}, {"b", "c"}}, {"d"});
  EXPECT_EQ(multigraph_target_bfs_distance(mg, "a", "c"), 2U);
  EXPECT_EQ(multigraph_target_bfs_distance(mg, "c", "a"), 2U);
  EXPECT_EQ(multigraph_target_bfs_distance(mg, "a", "d"), std::nullopt);
  EXPECT_EQ(multigraph_target_bfs_distance(mg, "a", "zz"), std::nullopt);
  // Equal names give 0 even though zz isn't in the graph, so a result of 0 doesn't prove that the
  // node exists. With two different names an unknown one gives nullopt, as in the check before.
  EXPECT_EQ(multigraph_target_bfs_distance(mg, "zz", "zz"), 0U);

  const MultiDiGraph md = mdgraph({{"b", "a"}, {"a", "a"}, {"a", "c"}});
  // The only arc between a and b runs from b to a, and the loop on a leads nowhere new.
  EXPECT_EQ(multidigraph_target_bfs_distance(md, "a", "b"), std::nullopt);
  EXPECT_EQ(multidigraph_target_bfs_distance(md, "b", "a"), 1U);
  EXPECT_EQ(multidigraph_target_bfs_distance(md, "b", "c"), 2U);
  EXPECT_EQ(multidigraph_target_bfs_distance(md, "q", "q"), 0U);

  // Positions: d 0 (added first), a 1, b 2, c 3.
  const auto rows = mg.int_adjacency();
  using R = std::vector<DepthParentRow>;
  // The arguments are the node count, the source position, the cutoff and the neighbour rows. The
  // function works on positions alone and doesn't see the keys.
  EXPECT_EQ(multigraph_sssp_length_with_parents(4, 1, 0, *rows), (R{{1, 0, std::nullopt}}));
  // Three parallel edges lead from b to a, yet a appears once, because a node is recorded when
  // first discovered.
  EXPECT_EQ(multigraph_sssp_length_with_parents(4, 2, 1, *rows),
            (R{{2, 0, std::nullopt}, {1, 1, 2}, {3, 1, 2}}));
  EXPECT_EQ(multigraph_sssp_length_with_parents(4, 1, std::nullopt, *rows),
            (R{{1, 0, std::nullopt}, {2, 1, 1}, {3, 2, 2}}));
  EXPECT_EQ(multigraph_sssp_length_with_parents(4, 0, std::nullopt, *rows),
            (R{{0, 0, std::nullopt}}));
}

// The multigraph distances equal plain breadth-first distances of the
// simple stores built from the same edges.
TEST(UnweightedMultigraph, RandomGraphsMatchOracle) {
  for (std::uint32_t seed = 20; seed < 26; ++seed) {
    const int n = 25;
    const auto edges = random_int_edges(seed, n, 35);
    const Graph g = ugraph(edges, int_nodes(n));
    const DiGraph d = dgraph(edges, int_nodes(n));
    // Each store receives the full node list first, so position i is the node named i. The parent
    // rows below rely on this when they pass si as a position and turn r.node back into a name.
    const MultiGraph mg = mgraph(edges, int_nodes(n));
    const MultiDiGraph md = mdgraph(edges, int_nodes(n));
    for (int si = 0; si < n; si += 4) {
      const std::string s = std::to_string(si);
      const auto ud = bfs_oracle(g, s);
      const auto dd = bfs_oracle(d, s);
      for (int ti = 0; ti < n; ++ti) {
        const std::string t = std::to_string(ti);
        EXPECT_EQ(multigraph_target_bfs_distance(mg, s, t),
                  ud.count(t) ? std::optional<HopCount>(ud.at(t)) : std::nullopt);
        EXPECT_EQ(multidigraph_target_bfs_distance(md, s, t),
                  dd.count(t) ? std::optional<HopCount>(dd.at(t)) : std::nullopt);
      }
      const auto rows = multigraph_sssp_length_with_parents(n, si, std::nullopt, *mg.int_adjacency());
      // Equal sizes catch missing or extra rows, and the lookup on the next line throws for a node
      // that the oracle didn't reach.
      EXPECT_EQ(rows.size(), ud.size());
      for (const auto& r : rows) EXPECT_EQ(r.depth, ud.at(std::to_string(r.node)));
    }
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
