// Graph store: node and edge removal, renumbering and storage order.
#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

//   a --- b
//    \   /
//      c
Graph triangle() { return graph_of({{"a", "b"}, {"b", "c"}, {"a", "c"}}); }

// Node indices follow insertion, so a, b, c are 0, 1, 2. Taking b out drops (0,1) and (1,2); the
// surviving edge (0,2) becomes (0,1) because c slides down to index 1. The node and its two edges
// go as one change, so the revision moves by 1.
TEST(GraphRemoval, RemoveNodeRenumbers) {
  Graph g = triangle();
  ASSERT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 1}, {1, 2}, {0, 2}}));
  const auto rev = g.revision();
  EXPECT_TRUE(g.remove_node("b"));
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 1}}));
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{0, 1}}));
  EXPECT_EQ(rows(g), (Rows{{"c"}, {"a"}}));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_EQ(g.node_index("c"), 1u);
  expect_invariants(g);
}

TEST(GraphRemoval, RemoveNodeKeepsAttributesAndOrientation) {
  // Node "b" goes; "z" (index 3) falls to 2 and keeps pair orientation by name.
  Graph g = graph_of({{"y", "a"}, {"b", "a"}, {"z", "y"}, {"z", "z"}});
  g.replace_edge_attrs("z", "y", attrs({{"w", 3}}));
  g.replace_node_attrs("z", attrs({{"k", "v"}}));
  ASSERT_TRUE(g.remove_node("b"));
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"y", "a", "z"}));
  // The indices start as y 0, a 1, b 2, z 3. Dropping (b,a) from the second slot leaves the later
  // edges in their old order, unlike remove_edge, which moves the last edge into the gap.
  EXPECT_EQ(storage_order(g), (std::vector<NamePair>{{"a", "y"}, {"y", "z"}, {"z", "z"}}));
  EXPECT_EQ(*g.edge_attrs("y", "z"), attrs({{"w", 3}}));
  EXPECT_EQ(*g.node_attrs("z"), attrs({{"k", "v"}}));
  EXPECT_EQ(rows(g), (Rows{{"a", "z"}, {"y"}, {"y", "z"}}));
  expect_invariants(g);
}

TEST(GraphRemoval, RemoveNodeEdgeCases) {
  Graph g = graph_of({{"x", "x"}, {"x", "y"}});
  g.add_node_with_attrs("iso", {});
  const auto rev = g.revision();
  EXPECT_FALSE(g.remove_node("absent"));
  EXPECT_EQ(g.revision(), rev);
  EXPECT_TRUE(g.remove_node("iso"));  // last node, no edges
  EXPECT_TRUE(g.remove_node("x"));    // takes its self-loop along
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"y"}));
  EXPECT_EQ(g.edge_count(), 0u);
  // y moves from index 1 to 0 and keeps an empty row, since its one edge went with x. The two
  // successful removals give the + 2 below; the missed name adds nothing.
  EXPECT_EQ(rows(g), (Rows{{}}));
  EXPECT_EQ(g.revision(), rev + 2);
  expect_invariants(g);
}

TEST(GraphRemoval, RemoveNodesFrom) {
  Graph g = triangle();
  const auto rev = g.revision();
  // The return value counts removed edges, not nodes: ab, bc and ac touch a or c, and ac counts
  // once though both its ends go. The repeated a and the unknown zz are ignored, so the revision
  // moves by 2, one for each distinct node removed.
  EXPECT_EQ(g.remove_nodes_from(std::vector<std::string>{"a", "c", "a", "zz"}), 3u);
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"b"}));
  EXPECT_EQ(rows(g), (Rows{{}}));
  EXPECT_EQ(g.revision(), rev + 2);
  expect_invariants(g);

  const auto rev2 = g.revision();
  EXPECT_EQ(g.remove_nodes_from(std::vector<std::string_view>{"p", "q"}), 0u);
  EXPECT_EQ(g.revision(), rev2);
}

TEST(GraphRemoval, RemoveNodesFromMatchesOneByOne) {
  // A ring with chords and a self-loop; remove several nodes at once and one
  // by one, in different orders: same store.
  std::vector<NamePair> edges;
  // The 24 pairs give 20 edges: 12 in the ring, self-loops at 0, 3, 6 and 9, where i * 5 % 12 ==
  // i, and four chords, since 1-5, 2-10, 4-8 and 7-11 turn up from both ends and the second
  // insertion merges.
  for (int i = 0; i < 12; ++i) {
    edges.emplace_back("n" + std::to_string(i), "n" + std::to_string((i + 1) % 12));
    edges.emplace_back("n" + std::to_string(i), "n" + std::to_string((i * 5) % 12));
  }
  const std::vector<std::string> gone = {"n7", "n2", "n3", "n11"};
  Graph bulk = graph_of(edges);
  const std::size_t before = bulk.edge_count();
  const std::size_t removed = bulk.remove_nodes_from(gone);
  Graph single = graph_of(edges);
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) ASSERT_TRUE(single.remove_node(*it));
  // n2-n3 and n7-n11 join two removed nodes and must be counted once. Here 20 edges fall to 10.
  EXPECT_EQ(removed, before - bulk.edge_count());
  EXPECT_EQ(node_names(bulk), node_names(single));
  EXPECT_EQ(rows(bulk), rows(single));
  EXPECT_EQ(edge_keys(bulk), edge_keys(single));
  EXPECT_EQ(bulk.endpoint_pairs(), single.endpoint_pairs());
  EXPECT_EQ(bulk.revision(), single.revision());
  expect_invariants(bulk);
}

// Removing most nodes hands the room of the maps, the rows and the flags
// back; the store then grows again as usual. Removing a few keeps the room.
TEST(GraphRemoval, RemovingMostNodesReleasesTheirRoom) {
  std::vector<NamePair> edges;
  for (int i = 0; i < 400; ++i) {
    edges.emplace_back("n" + std::to_string(i), "n" + std::to_string((i + 1) % 400));
    edges.emplace_back("n" + std::to_string(i), "n" + std::to_string((i * 7) % 400));
  }
  struct Case {
    int kept;  // nodes n0 .. n{kept-1} stay
    bool released;
  };
  for (const Case c : {Case{20, true}, Case{350, false}}) {
    SCOPED_TRACE(c.kept);
    Graph g = graph_of(edges);
    std::vector<std::string> gone;
    for (int i = c.kept; i < 400; ++i) gone.push_back("n" + std::to_string(i));
    g.remove_nodes_from(gone);
    Graph single = graph_of(edges);
    for (const std::string& name : gone) ASSERT_TRUE(single.remove_node(name));
    EXPECT_EQ(node_names(g), node_names(single));
    EXPECT_EQ(rows(g), rows(single));
    EXPECT_EQ(edge_keys(g), edge_keys(single));
    EXPECT_EQ(g.endpoint_pairs(), single.endpoint_pairs());
    expect_invariants(g);
    // With 20 nodes kept, the ring leaves 19 edges (n19-n20 and n399-n0 are gone) and the i * 7
    // pairs leave 0-0, 1-7 and 2-14, so m is 22.
    const std::size_t n = g.node_count(), m = g.edge_count();
    // Comparing the equality with c.released tests both ways: capacity must equal the size after a
    // release and must differ from it when the room is kept.
    EXPECT_EQ(g.node_map().values_container().capacity() == n, c.released);
    // Released rows lie in one array that fits them exactly.
    const std::size_t fitted = 16 * n + sizeof(NodeIndex) * g.adjacency().entry_count();
    EXPECT_EQ(g.adjacency().heap_bytes() == fitted, c.released);
    EXPECT_EQ(g.edge_map().values_container().capacity() == m, c.released);
    if (c.released) {
      EXPECT_LE(g.node_map().slot_count(), 64u);
      EXPECT_LE(g.edge_map().slot_count(), 128u);
    }
    g.extend_edges_unrecorded(std::vector<std::pair<std::string, std::string>>{{"n0", "x"}, {"x", "y"}});
    EXPECT_EQ(g.edge_count(), m + 2);
    expect_invariants(g);
  }
}

TEST(GraphRemoval, RemoveEdgeSwapsStorageButKeepsReferenceOrder) {
  Graph g = graph_of({{"a", "b"}, {"c", "d"}, {"e", "f"}});
  const auto rev = g.revision();
  // The edge is found with its ends given the other way round. Storage (a,b) (c,d) (e,f) loses
  // slot 0 and the last edge fills it, while the reference order does not show that move.
  EXPECT_TRUE(g.remove_edge("b", "a"));
  EXPECT_EQ(storage_order(g), (std::vector<NamePair>{{"e", "f"}, {"c", "d"}}));
  EXPECT_EQ(reference_order(g), (std::vector<NamePair>{{"c", "d"}, {"e", "f"}}));
  EXPECT_EQ(g.revision(), rev + 1);
  expect_invariants(g);

  const auto rev2 = g.revision();
  EXPECT_FALSE(g.remove_edge("a", "b"));  // nodes exist, edge gone
  EXPECT_FALSE(g.remove_edge("a", "zz"));
  EXPECT_EQ(g.revision(), rev2);
}

// The row of x starts as a, x, b, c; taking out the loop and then b leaves a, c.
TEST(GraphRemoval, RemoveEdgeKeepsRowOrderAndSelfLoop) {
  Graph g = graph_of({{"x", "a"}, {"x", "x"}, {"x", "b"}, {"x", "c"}});
  EXPECT_TRUE(g.remove_edge("x", "x"));
  EXPECT_TRUE(g.remove_edge("b", "x"));
  EXPECT_EQ(rows(g)[0], (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(g.degree("x"), 2u);
  expect_invariants(g);
}

TEST(GraphRemoval, ClearEdges) {
  Graph g = graph_of({{"a", "b"}, {"b", "b"}});
  g.replace_node_attrs("a", attrs({{"k", 1}}));
  const auto rev = g.revision();
  g.clear_edges();
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(rows(g), (Rows{{}, {}}));
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*g.node_attrs("a"), attrs({{"k", 1}}));
  // Two edges go as one change. Clearing a store without edges is no change, so the second call
  // leaves the revision.
  EXPECT_EQ(g.revision(), rev + 1);
  g.clear_edges();
  EXPECT_EQ(g.revision(), rev + 1);
  expect_invariants(g);
}

}  // namespace
}  // namespace vko_classes::testing
