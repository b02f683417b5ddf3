// Depth-first kernels, multigraph walks and forests: sketched fixtures, the
// witness feed, and a recursive reference search on seeded random graphs.
#include <gtest/gtest.h>

#include "algorithms/traversal/traversal.hpp"
#include "runtime/cgse/witness.hpp"
#include "traversal_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// One depth limit with what each of the three kernels must return for it. An empty limit means
// unbounded, and name is printed when a comparison fails.
struct DfsCase {
  const char* name;
  DepthLimit limit;
  KeyPairs edges;
  KeyList preorder;
  KeyList postorder;
};

TEST(DfsKernels, TriangleByLimit) {
  //   a --- b        edges a-b, a-c, b-c in that order
  //    \   /
  //     \ /
  //      c
  const Graph g = undirected({{"a", "b"}, {"a", "c"}, {"b", "c"}});
  // A node at the limit is reported but not entered: it appears in edges and preorder and is
  // missing from postorder. With limit 2, c is reached from b and left there, so postorder is b,
  // a. Limit 0 still scans the source's own neighbours and therefore equals limit 1.
  const std::vector<DfsCase> cases{
      {"no limit", {}, {{"a", "b"}, {"b", "c"}}, {"a", "b", "c"}, {"c", "b", "a"}},
      {"limit 0", 0, {{"a", "b"}, {"a", "c"}}, {"a", "b", "c"}, {"a"}},
      {"limit 1", 1, {{"a", "b"}, {"a", "c"}}, {"a", "b", "c"}, {"a"}},
      {"limit 2", 2, {{"a", "b"}, {"b", "c"}}, {"a", "b", "c"}, {"b", "a"}},
      {"limit max", UINT64_MAX, {{"a", "b"}, {"b", "c"}}, {"a", "b", "c"}, {"c", "b", "a"}},
  };
  for (const DfsCase& c : cases) {
    EXPECT_EQ(dfs_edges(g, "a", c.limit), c.edges) << c.name;
    EXPECT_EQ(dfs_preorder_nodes(g, "a", c.limit), c.preorder) << c.name;
    EXPECT_EQ(dfs_postorder_nodes(g, "a", c.limit), c.postorder) << c.name;
  }
  const PredecessorMap pred = dfs_predecessors(g, "a");
  // The source has no entry in the map, so three reached nodes give two.
  ASSERT_EQ(pred.size(), 2u);
  EXPECT_EQ(pred.at("b"), "a");
  EXPECT_EQ(pred.at("c"), "b");
}

TEST(DfsKernels, SelfLoopAbsentSourceAndDirection) {
  const Graph loop = undirected({{"s", "s"}});
  EXPECT_TRUE(dfs_edges(loop, "s").empty());
  EXPECT_EQ(dfs_preorder_nodes(loop, "s"), (KeyList{"s"}));
  EXPECT_EQ(dfs_postorder_nodes(loop, "s"), (KeyList{"s"}));

  EXPECT_TRUE(dfs_edges(loop, "x").empty());
  EXPECT_EQ(dfs_preorder_nodes(loop, "x"), (KeyList{"x"}));  // the source key alone
  EXPECT_TRUE(dfs_postorder_nodes(loop, "x").empty());
  EXPECT_TRUE(dfs_predecessors(loop, "x").empty());

  // b -> a only: nothing below a.
  const DiGraph d = directed({{"b", "a"}});
  EXPECT_TRUE(dfs_edges_directed(d, "a").empty());
  EXPECT_EQ(dfs_preorder_nodes_directed(d, "a"), (KeyList{"a"}));
  EXPECT_EQ(dfs_postorder_nodes_directed(d, "a"), (KeyList{"a"}));
  EXPECT_EQ(dfs_predecessors_directed(d, "b").at("a"), "b");
  // Path 0-1-2-3 directed: limit 2 lists 0, 1, 2 in preorder and 1, 0 in postorder.
  const DiGraph chain = directed({{"0", "1"}, {"1", "2"}, {"2", "3"}});
  EXPECT_EQ(dfs_preorder_nodes_directed(chain, "0", 2), (KeyList{"0", "1", "2"}));
  EXPECT_EQ(dfs_postorder_nodes_directed(chain, "0", 2), (KeyList{"1", "0"}));
  EXPECT_EQ(dfs_preorder_nodes_directed(chain, "0", 0), (KeyList{"0", "1"}));
  EXPECT_EQ(dfs_postorder_nodes_directed(chain, "0", 0), (KeyList{"0"}));
}

TEST(DfsKernels, WitnessFeedsChildThenParent) {
  // The ledger outlives a single test, so entries filed earlier are dropped first; otherwise the
  // count of one below could fail.
  vko_cgse::clear_witness_ledger();
  vko_cgse::set_witness_collection_active(true);
  const Graph g = undirected({{"a", "b"}, {"a", "c"}, {"b", "c"}});
  const KeyList pre = dfs_preorder_nodes(g, "a");
  const KeyList post = dfs_postorder_nodes(g, "a");  // files nothing
  auto witnesses = vko_cgse::take_witnesses();
  // Collection is switched off before the first ASSERT, because a failing ASSERT leaves the test
  // at once and would keep it on for later tests.
  vko_cgse::set_witness_collection_active(false);
  ASSERT_EQ(witnesses.size(), 1u);
  // The expected digest is rebuilt by feeding a sink the tree edges in discovery order: b from a,
  // then c from b. Those are the two observed decisions, while m counts all three edges of the
  // graph.
  vko_cgse::WitnessSink expected(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  expected.record_decision("b", "a");
  expected.record_decision("c", "b");
  EXPECT_EQ(witnesses[0].observed_count, 2u);
  EXPECT_EQ(witnesses[0].decision_path_hash, expected.digest());
  EXPECT_EQ(witnesses[0].n, 3u);
  EXPECT_EQ(witnesses[0].m, 3u);
  EXPECT_EQ(witnesses[0].dominant_term,
            vko_cgse::ReferenceAlgorithm(vko_cgse::ReferenceAlgorithm::dfs).dominant_complexity());
  // Results do not depend on collection.
  EXPECT_EQ(dfs_preorder_nodes(g, "a"), pre);
  EXPECT_EQ(dfs_postorder_nodes(g, "a"), post);
  EXPECT_TRUE(vko_cgse::take_witnesses().empty());
}

TEST(DfsForests, Cases) {
  // a -> b <- c
  const DiGraph d = directed({{"a", "b"}, {"c", "b"}});
  const Names roots = digraph_nodes(d);
  const auto rv = views(roots);
  const DfsForest f = dfs_forest_directed(d, rv);
  // b is already seen when c becomes a root, so c -> b adds no edge. c still forms a tree of its
  // own, which is why it appears in the node lists but in no pair.
  EXPECT_EQ(f.edges, (KeyPairs{{"a", "b"}}));
  EXPECT_EQ(f.preorder, (KeyList{"a", "b", "c"}));
  EXPECT_EQ(dfs_postorder_forest_directed(d, rv), (KeyList{"b", "a", "c"}));

  // a -> b -> c: b is reached at the limit, marked, and never a root later.
  const DiGraph chain = directed({{"a", "b"}, {"b", "c"}});
  const Names chain_nodes = digraph_nodes(chain);
  const auto cv = views(chain_nodes);
  for (DepthLimit limit : {DepthLimit{0}, DepthLimit{1}}) {
    // Since b is not entered, b -> c is not followed and c is still unseen when its turn as a root
    // comes. It then starts its own tree, which puts it in both node lists without an edge.
    EXPECT_EQ(dfs_postorder_forest_directed(chain, cv, limit), (KeyList{"a", "c"}));
    EXPECT_EQ(dfs_forest_directed(chain, cv, limit).preorder, (KeyList{"a", "b", "c"}));
    EXPECT_EQ(dfs_forest_directed(chain, cv, limit).edges, (KeyPairs{{"a", "b"}}));
  }
  // One level more and c is reached from b at the limit. Now c is the marked node: it is neither
  // finished nor taken as a root.
  EXPECT_EQ(dfs_postorder_forest_directed(chain, cv, 2), (KeyList{"b", "a"}));
  EXPECT_EQ(dfs_forest_directed(chain, cv, 2).edges, (KeyPairs{{"a", "b"}, {"b", "c"}}));

  // Undirected triangle and two components.
  const Graph tri = undirected({{"a", "b"}, {"a", "c"}, {"b", "c"}});
  const Names tri_nodes = graph_nodes(tri);
  const auto tv = views(tri_nodes);
  EXPECT_EQ(dfs_forest_undirected(tri, tv).edges, (KeyPairs{{"a", "b"}, {"b", "c"}}));
  EXPECT_EQ(dfs_postorder_forest_undirected(tri, tv), (KeyList{"c", "b", "a"}));
  const Graph two = undirected({{"0", "1"}, {"2", "3"}}, {"0", "1", "2", "3"});
  const Names two_nodes = graph_nodes(two);
  const auto wv = views(two_nodes);
  EXPECT_EQ(dfs_forest_undirected(two, wv).preorder, (KeyList{"0", "1", "2", "3"}));
  EXPECT_EQ(dfs_forest_undirected(two, wv).edges, (KeyPairs{{"0", "1"}, {"2", "3"}}));

  // Roots without edges, a repeated root, a root that is no node, none at all.
  const Graph bare = undirected({}, {"x", "y"});
  // Each distinct root counts once, at its first place. A key that is no node still becomes a tree
  // of one, in postorder as well, whereas dfs_postorder_nodes returns nothing for an absent
  // source.
  const Names odd{"y", "ghost", "x", "y", "ghost"};
  const auto ov = views(odd);
  EXPECT_EQ(dfs_forest_undirected(bare, ov).preorder, (KeyList{"y", "ghost", "x"}));
  EXPECT_EQ(dfs_postorder_forest_undirected(bare, ov), (KeyList{"y", "ghost", "x"}));
  EXPECT_TRUE(dfs_forest_undirected(bare, {}).preorder.empty());
  EXPECT_TRUE(dfs_postorder_forest_undirected(bare, {}).empty());
}

TEST(DfsMultigraph, WalksAndForests) {
  // a === b (three parallel edges)    c -- d
  const MultiGraph mg = multi_undirected({{"a", "b"}, {"a", "b"}, {"a", "b"}, {"c", "d"}});
  EXPECT_EQ(multigraph_dfs_edges(mg, "a"), (KeyPairs{{"a", "b"}}));
  EXPECT_EQ(multigraph_dfs_edges(mg, std::nullopt), (KeyPairs{{"a", "b"}, {"c", "d"}}));
  EXPECT_EQ(multigraph_dfs_edges(mg, "zz"), KeyPairs{});
  EXPECT_EQ(multigraph_dfs_edges(multi_undirected({}), std::nullopt), KeyPairs{});
  // Path a-b-c with limit 0 and no source: (a, b) alone.
  const MultiGraph path = multi_undirected({{"a", "b"}, {"b", "c"}});
  EXPECT_EQ(multigraph_dfs_edges(path, std::nullopt, 0), (KeyPairs{{"a", "b"}}));
  // The integer rows follow the store across a change.
  MultiGraph grow = multi_undirected({{"a", "b"}});
  // The call before the change matters: it lets rows be built from the one-edge store, so the call
  // after add_edge_impl shows whether stale rows are used.
  EXPECT_EQ(multigraph_dfs_edges(grow, "a"), (KeyPairs{{"a", "b"}}));
  ASSERT_TRUE(grow.add_edge_impl("b", "c", std::nullopt, {}).ok());
  EXPECT_EQ(multigraph_dfs_edges(grow, "a"), (KeyPairs{{"a", "b"}, {"b", "c"}}));

  // a => b (twice), c -> b
  const MultiDiGraph md = multi_directed({{"a", "b"}, {"a", "b"}, {"c", "b"}});
  EXPECT_EQ(multidigraph_dfs_edges(md, "a"), (KeyPairs{{"a", "b"}}));
  // a takes b first. b and c follow as roots but have nothing unseen to reach, hence one edge for
  // three nodes.
  EXPECT_EQ(multidigraph_dfs_edges(md, std::nullopt), (KeyPairs{{"a", "b"}}));
  EXPECT_EQ(multidigraph_dfs_edges(md, "b"), KeyPairs{});
}

TEST(DfsOracle, KernelsAndForestsMatchRecursiveSearch) {
  for (std::uint32_t seed : {31u, 32u, 33u, 34u}) {
    const Edges edges = random_edges(seed, 40, 55);
    const Graph g = undirected(edges);
    const DiGraph d = directed(edges);
    const MultiGraph mg = multi_undirected(edges);
    const MultiDiGraph md = multi_directed(edges);
    const Names gn = graph_nodes(g);
    const Names dn = digraph_nodes(d);
    for (DepthLimit limit : {DepthLimit{}, DepthLimit{0}, DepthLimit{1}, DepthLimit{3}}) {
      // The reference search takes a plain number, so a missing limit becomes UINT64_MAX, a depth
      // these graphs cannot reach.
      const std::uint64_t lim = limit.value_or(UINT64_MAX);
      const std::string source = gn.front();
      {
        const NeighbourFn nbrs = neighbours_of(g);
        ReferenceDfs ref{nbrs, lim, {}, {}, {}};
        ref.from(source);
        EXPECT_EQ(dfs_edges(g, source, limit), ref.edges);
        EXPECT_EQ(multigraph_dfs_edges(mg, source, limit), ref.edges);
        EXPECT_EQ(dfs_postorder_nodes(g, source, limit), ref.postorder);
      }
      {
        const NeighbourFn nbrs = successors_of(d);
        ReferenceDfs ref{nbrs, lim, {}, {}, {}};
        ref.from(source);
        EXPECT_EQ(dfs_edges_directed(d, source, limit), ref.edges);
        EXPECT_EQ(multidigraph_dfs_edges(md, source, limit), ref.edges);
        EXPECT_EQ(dfs_postorder_nodes_directed(d, source, limit), ref.postorder);
      }
      // Forests over every node in node order.
      const NeighbourFn unbrs = neighbours_of(g);
      // One search object serves all roots, because its seen set, edges and postorder must carry
      // over from tree to tree. The single-source checks above build a new object each time for
      // the same reason.
      ReferenceDfs uref{unbrs, lim, {}, {}, {}};
      KeyList upre;
      for (const auto& r : gn) {
        if (uref.seen.contains(r)) continue;
        upre.push_back(r);
        // Marks where this root's edges begin. Tree edges come in discovery order, so the root
        // followed by the second ends of its new edges is the tree's preorder: for the triangle,
        // a, then b and c.
        const std::size_t before = uref.edges.size();
        uref.from(r);
        for (std::size_t k = before; k < uref.edges.size(); ++k) upre.push_back(uref.edges[k].second);
      }
      const DfsForest uf = dfs_forest_undirected(g, views(gn), limit);
      EXPECT_EQ(uf.edges, uref.edges);
      EXPECT_EQ(uf.preorder, upre);
      EXPECT_EQ(dfs_postorder_forest_undirected(g, views(gn), limit), uref.postorder);
      // Without a source the multigraph walk follows its own node order, so this equality also
      // needs that order to agree with the simple graph's.
      EXPECT_EQ(multigraph_dfs_edges(mg, std::nullopt, limit), uref.edges);

      const NeighbourFn dnbrs = successors_of(d);
      ReferenceDfs dref{dnbrs, lim, {}, {}, {}};
      for (const auto& r : dn) {
        if (!dref.seen.contains(r)) dref.from(r);
      }
      EXPECT_EQ(dfs_forest_directed(d, views(dn), limit).edges, dref.edges);
      EXPECT_EQ(dfs_postorder_forest_directed(d, views(dn), limit), dref.postorder);
      EXPECT_EQ(multidigraph_dfs_edges(md, std::nullopt, limit), dref.edges);
    }
  }
}

TEST(DfsKernels, LongPathNeedsNoNativeRecursion) {
  Edges path;
  // The path has 200001 nodes, so a recursive search would nest 200000 calls below the first and
  // could exhaust the native stack.
  for (int i = 0; i < 200000; ++i) path.emplace_back(std::to_string(i), std::to_string(i + 1));
  const Graph g = undirected(path);
  EXPECT_EQ(dfs_edges(g, "0").size(), 200000u);
  const KeyList post = dfs_postorder_nodes(g, "0");
  ASSERT_EQ(post.size(), 200001u);
  // The far end has no unseen neighbour left, so it finishes before every other node.
  EXPECT_EQ(post.front(), "200000");
  EXPECT_EQ(edge_dfs(g, "0").size(), 200000u);
}

}  // namespace
}  // namespace vko_algorithms::testing
