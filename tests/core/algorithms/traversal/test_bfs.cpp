// Breadth-first kernels: tree edges on the four stores, witnesses, successor
// and predecessor maps, layers, distance rings, beam / labelled / generic
// search; checked on small sketched fixtures and against a reference BFS on
// seeded random graphs.
#include <blake3.h>
#include <gtest/gtest.h>

#include "algorithms/traversal/traversal.hpp"
#include "runtime/cgse/witness.hpp"
#include "../witness_capture.hpp"
#include "traversal_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// Hashes the bytes in one go, for comparison with the hash a witness carries. The digest length is
// the size of the output array, since BLAKE3 can produce output of any length.
vko_cgse::DecisionPathHash blake3_of(std::string_view bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  vko_cgse::DecisionPathHash out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

// Bytes a sink absorbs for one decision (first, second).
std::string decision_bytes(std::string_view first, std::string_view second) {
  std::string out;
  // Each string is preceded by its length, so that pairs with the same joined text stay distinct:
  // ("ab", "c") and ("a", "bc") give different bytes.
  for (std::string_view t : {first, second}) {
    std::uint64_t len = t.size();
    // Writes the length as eight bytes, lowest first, whatever the byte order of the machine. A
    // length of 258 gives 2, 1 and then six zeros.
    for (int i = 0; i < 8; ++i, len >>= 8) out += static_cast<char>(len & 0xFF);
    out += t;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tree edges

struct BfsCase {
  const char* name;
  Edges edges;
  // May name a node that is not in the graph; the walk is then expected to find nothing.
  std::string source;
  // Counts levels of tree edges. An empty value means no limit, while 0 allows no edge at all.
  DepthLimit limit;
  // The tree edges as (parent, child) in order of discovery; the order is part of the check.
  KeyPairs expected;
};

TEST(BfsEdges, UndirectedCases) {
  // 0 -- 2      edges added (0,2), (0,1), (1,3), (2,3): rows keep that order
  // |    |
  // 1 -- 3
  const Edges square{{"0", "2"}, {"0", "1"}, {"1", "3"}, {"2", "3"}};
  // In the square, node 0 lists 2 before 1, so 2 is expanded first and claims node 3. The result
  // therefore has (2, 3) and not (1, 3). The largest limit must behave like no limit, which would
  // break if a depth were increased past it.
  const std::vector<BfsCase> cases{
      {"row order", square, "0", {}, {{"0", "2"}, {"0", "1"}, {"2", "3"}}},
      {"limit 1", square, "0", 1, {{"0", "2"}, {"0", "1"}}},
      {"limit 0", square, "0", 0, {}},
      {"limit max acts as none", square, "0", UINT64_MAX, {{"0", "2"}, {"0", "1"}, {"2", "3"}}},
      {"absent source", square, "9", {}, {}},
      {"self-loop only", {{"s", "s"}}, "s", {}, {}},
      {"self-loop skipped", {{"a", "a"}, {"a", "b"}}, "a", {}, {{"a", "b"}}},
  };
  for (const BfsCase& c : cases) {
    const Graph g = undirected(c.edges);
    EXPECT_EQ(bfs_edges(g, c.source, c.limit), c.expected) << c.name;
  }
}

// A reverse walk follows edges backwards but still reports (node reached from, node found). The
// stored edge c to a therefore appears as (a, c).
TEST(BfsEdges, DirectedForwardAndReverse) {
  // a -> b, c -> a
  const DiGraph g = directed({{"a", "b"}, {"c", "a"}});
  EXPECT_EQ(bfs_edges_directed(g, "a"), (KeyPairs{{"a", "b"}}));
  EXPECT_EQ(bfs_edges_directed_reverse(g, "a"), (KeyPairs{{"a", "c"}}));
  EXPECT_EQ(bfs_edges_directed(g, "b"), KeyPairs{});
  EXPECT_EQ(bfs_edges_directed(g, "zz"), KeyPairs{});
  // a -> b -> c -> d, limit 2 stops before d.
  const DiGraph chain = directed({{"a", "b"}, {"b", "c"}, {"c", "d"}});
  // With limit 2 the edge into depth 2 is still reported and the one into depth 3 is not. The
  // reverse walk from d counts its levels in the same way.
  EXPECT_EQ(bfs_edges_directed(chain, "a", 2), (KeyPairs{{"a", "b"}, {"b", "c"}}));
  EXPECT_EQ(bfs_edges_directed_reverse(chain, "d", 2), (KeyPairs{{"d", "c"}, {"c", "b"}}));
}

TEST(BfsEdges, MultigraphsListEachNeighbourOnce) {
  // a ==== b (three parallel edges) -- c
  const MultiGraph mg = multi_undirected({{"a", "b"}, {"a", "b"}, {"a", "b"}, {"b", "c"}});
  // The three parallel edges lead to the same node, which is already visited after the first, so b
  // appears once.
  EXPECT_EQ(multigraph_bfs_edges(mg, "a"), (KeyPairs{{"a", "b"}, {"b", "c"}}));
  EXPECT_EQ(multigraph_bfs_edges(mg, "a", 1), (KeyPairs{{"a", "b"}}));
  EXPECT_EQ(multigraph_bfs_edges(mg, "q"), KeyPairs{});

  const MultiDiGraph md = multi_directed({{"a", "b"}, {"a", "b"}, {"a", "b"}, {"c", "a"}});
  using Refs = std::vector<std::pair<std::string_view, std::string_view>>;
  // The third argument turns the walk around: false follows successors, true follows predecessors.
  // The result holds string views, so whatever they refer to must outlive the comparison.
  EXPECT_EQ(multidigraph_bfs_edges_csr(md, "a", false), (Refs{{"a", "b"}}));
  EXPECT_EQ(multidigraph_bfs_edges_csr(md, "a", true), (Refs{{"a", "c"}}));
  EXPECT_EQ(multidigraph_bfs_edges_csr(md, "a", false, 0), Refs{});
  const MultiDiGraph empty = multi_directed({});
  // With no nodes at all the source cannot be found, and the result is empty like that of an
  // absent source.
  EXPECT_EQ(multidigraph_bfs_edges_csr(empty, "a", false), Refs{});
}

TEST(BfsEdges, IndexedRowsGuardTheirIndices) {
  // Index 7 has no name among the three, so the walk must skip it instead of reading past the end.
  // A start index of 3 is out of range as well and gives an empty result.
  const std::vector<std::vector<std::uint64_t>> rows{{1, 2}, {0, 7}, {0}};
  const Names names{"x", "y", "z"};
  const auto v = views(names);
  EXPECT_EQ(bfs_edges_indexed(rows, v, 0), (KeyPairs{{"x", "y"}, {"x", "z"}}));
  EXPECT_EQ(bfs_edges_indexed(rows, v, 3), KeyPairs{});
  // A missing row counts as empty.
  const std::vector<std::vector<std::uint64_t>> short_rows{{2}};
  // Node 2 is found through the single row present, but has no row of its own; it is reported and
  // then expands to nothing.
  EXPECT_EQ(bfs_edges_indexed(short_rows, v, 0), (KeyPairs{{"x", "z"}}));
}

// Compares the kernels with a plain reference walk, in exact order and at several depth limits, on
// graphs that the fixed seeds make repeatable.
TEST(BfsEdges, MatchReferenceOnRandomGraphs) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    const Edges edges = random_edges(seed, 60, 90);
    const Graph g = undirected(edges);
    const DiGraph d = directed(edges);
    const MultiGraph mg = multi_undirected(edges);
    for (const std::string source : {"0", "7", "33"}) {
      // Nodes come from the edges here, so a source that no random edge touches is not in the
      // graph and is passed over.
      if (!g.node_index(source)) continue;
      for (DepthLimit limit : {DepthLimit{}, DepthLimit{0}, DepthLimit{2}}) {
        // The reference takes a plain number, so an absent limit is translated to the largest
        // value.
        const std::uint64_t lim = limit.value_or(UINT64_MAX);
        EXPECT_EQ(bfs_edges(g, source, limit), reference_bfs(neighbours_of(g), source, lim));
        // The multigraph is held to the simple graph's neighbours: an edge drawn twice may add a
        // parallel edge but must not change the tree or its order.
        EXPECT_EQ(multigraph_bfs_edges(mg, source, limit),
                  reference_bfs(neighbours_of(g), source, lim));
        EXPECT_EQ(bfs_edges_directed(d, source, limit),
                  reference_bfs(successors_of(d), source, lim));
        // Supplies predecessor rows to the reference walk, which then serves as the check for the
        // reverse kernel. It holds d by reference and returns owned copies of the names.
        const NeighbourFn preds = [&d](const std::string& u) {
          std::vector<std::string> out;
          const auto row = d.predecessors(u);
          for (auto v : *row) out.emplace_back(v);
          return out;
        };
        EXPECT_EQ(bfs_edges_directed_reverse(d, source, limit), reference_bfs(preds, source, lim));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Witnesses

TEST(BfsWitness, OneDecisionPerPairChildFirst) {
  // Witnesses are filed while this object is alive, so it has to come before the walk and last
  // until the ledger is read.
  CollectWitnesses on;
  // The separate edge 5-6 is never reached from 0. It raises the recorded totals to 5 nodes and 3
  // edges while the observed count stays at 2.
  const Graph g = undirected({{"0", "1"}, {"0", "2"}, {"5", "6"}});
  const KeyPairs pairs = bfs_edges(g, "0");
  // Asserted before the witness is examined, because the observed count and the hash below are
  // built on exactly these two pairs.
  ASSERT_EQ(pairs.size(), 2u);
  const auto witnesses = vko_cgse::take_witnesses();
  // A whole walk files a single witness, and asserting its presence protects the access to element
  // 0.
  ASSERT_EQ(witnesses.size(), 1u);
  const auto& w = witnesses[0];
  EXPECT_EQ(w.observed_count, 2u);
  EXPECT_EQ(w.n, 5u);
  EXPECT_EQ(w.m, 3u);  // the whole store, not only the reached part
  EXPECT_EQ(w.dominant_term, "n_plus_m");
  EXPECT_EQ(w.policy, vko_cgse::TieBreakPolicy(vko_cgse::TieBreakPolicy::Kind::insertion_order));
  EXPECT_FALSE(w.seed.has_value());
  // The hash covers the decisions in discovery order, each with the child before its parent.
  // Swapping the names or the two decisions would change it.
  EXPECT_EQ(w.decision_path_hash, blake3_of(decision_bytes("1", "0") + decision_bytes("2", "0")));
  // The 18 bytes of the decision for the edge 0 -> 1.
  EXPECT_EQ(decision_bytes("1", "0"),
            std::string("\x01\0\0\0\0\0\0\0" "1" "\x01\0\0\0\0\0\0\0" "0", 18));
}

TEST(BfsWitness, AbsentSourceFilesAnEmptyWitnessAndOffFilesNone) {
  {
    // The block limits collection to this walk; once the object is gone, the next walk must file
    // nothing.
    CollectWitnesses on;
    const DiGraph d = directed({{"a", "b"}});
    EXPECT_TRUE(bfs_edges_directed_reverse(d, "nope").empty());
    const auto witnesses = vko_cgse::take_witnesses();
    // Even a walk that finds no source files a witness. It has no decisions, so its hash is that
    // of zero bytes, but it still records the one edge of the store.
    ASSERT_EQ(witnesses.size(), 1u);
    EXPECT_EQ(witnesses[0].observed_count, 0u);
    EXPECT_EQ(witnesses[0].decision_path_hash, blake3_of(""));
    EXPECT_EQ(witnesses[0].m, 1u);
  }
  // Empties the ledger so that the check for no witnesses below cannot be upset by an entry from
  // before.
  vko_cgse::clear_witness_ledger();
  const Graph g = undirected({{"a", "b"}});
  const MultiDiGraph md = multi_directed({{"a", "b"}});
  EXPECT_EQ(bfs_edges(g, "a").size(), 1u);
  EXPECT_TRUE(vko_cgse::take_witnesses().empty());
  {
    CollectWitnesses on;  // the multigraph walks file none
    EXPECT_EQ(multidigraph_bfs_edges_csr(md, "a", false).size(), 1u);
    EXPECT_TRUE(vko_cgse::take_witnesses().empty());
  }
}

// ---------------------------------------------------------------------------
// Successors, predecessors, layers and rings

TEST(BfsMaps, SuccessorsAndPredecessorsInDiscoveryOrder) {
  // 0 -- 1 -- 2, 1 -- 3: node 1 has two children.
  const Graph g = undirected({{"0", "1"}, {"1", "2"}, {"1", "3"}});
  // Nodes without children get no entry, so of the four nodes just 0 and 1 appear as keys. Code
  // that looks up a leaf must expect it to be absent.
  const SuccessorMap succ = bfs_successors(g, "0");
  ASSERT_EQ(succ.size(), 2u);
  EXPECT_EQ(succ.at("0"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(succ.at("1"), (std::vector<std::string>{"2", "3"}));
  const PredecessorMap pred = bfs_predecessors(g, "0");
  // Each reached node except the source has one parent: three entries for four nodes.
  EXPECT_EQ(pred.size(), 3u);
  EXPECT_EQ(pred.at("1"), "0");
  EXPECT_EQ(pred.at("3"), "1");
  EXPECT_FALSE(pred.contains("0"));
  // Leaves and nodes at the limit have no successor entry.
  EXPECT_EQ(bfs_successors(g, "0", 1).size(), 1u);
  // A lone source has no children and therefore gives an empty map, not an entry with an empty
  // list.
  EXPECT_TRUE(bfs_successors(undirected({}, {"s"}), "s").empty());

  const DiGraph d = directed({{"a", "b"}, {"c", "a"}});
  // Only the outgoing edge counts: c points at a and is neither a successor of it nor reached,
  // which leaves one predecessor entry below.
  EXPECT_EQ(bfs_successors_directed(d, "a").at("a"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(bfs_predecessors_directed(d, "a").size(), 1u);
}

TEST(BfsLayers, SingleSourceAndRings) {
  // 0 -- 1 -- 2    3 (isolated)
  const Graph g = undirected({{"0", "1"}, {"1", "2"}}, {"0", "1", "2", "3"});
  // The isolated node 3 belongs to no layer when the walk starts at 0, yet forms a layer of its
  // own when it is the source.
  EXPECT_EQ(bfs_layers(g, "0"), (KeyLayers{{"0"}, {"1"}, {"2"}}));
  EXPECT_EQ(bfs_layers(g, "3"), (KeyLayers{{"3"}}));
  EXPECT_EQ(bfs_layers(g, "x"), KeyLayers{});
  // Distance 0 is the source itself. A distance past the last layer gives an empty list, and so
  // does an absent source, even at distance 0.
  EXPECT_EQ(descendants_at_distance(g, "0", 0), (KeyList{"0"}));
  EXPECT_EQ(descendants_at_distance(g, "0", 2), (KeyList{"2"}));
  EXPECT_EQ(descendants_at_distance(g, "0", 3), KeyList{});
  EXPECT_EQ(descendants_at_distance(g, "x", 0), KeyList{});
  // 1 -> 0 only: successors count, predecessors do not.
  const DiGraph d = directed({{"1", "0"}});
  EXPECT_EQ(bfs_layers_directed(d, "0"), (KeyLayers{{"0"}}));
  EXPECT_EQ(descendants_at_distance_directed(d, "1", 1), (KeyList{"0"}));
  EXPECT_EQ(descendants_at_distance_directed(d, "0", 1), KeyList{});
}

TEST(BfsLayers, MultiSourceWithParents) {
  //   a -- b -- d
  //   |         |
  //   c ------- e        sources (a, nope, a, b): layer 0 = [a, b]
  const Graph g = undirected({{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "e"}, {"d", "e"}});
  // The unknown name and the second "a" are dropped, and the rest keep their given order. Sources
  // have no parent, which marks them in layer 0.
  const Names sources{"a", "nope", "a", "b"};
  const auto v = views(sources);
  // In layer 0, a claims c and b claims d; b itself is already visited and is not listed again.
  // Node e touches both c and d, but c is expanded first and becomes its parent.
  const ParentLayers layers = bfs_layers_multi_with_parents(g, v);
  const ParentLayers expected{
      {{"a", std::nullopt}, {"b", std::nullopt}},
      {{"c", "a"}, {"d", "b"}},
      {{"e", "c"}},
  };
  EXPECT_EQ(layers, expected);
  const Names only_missing{"zz"};
  // If no source exists the result has no layers at all, rather than one empty layer.
  EXPECT_TRUE(bfs_layers_multi_with_parents(g, views(only_missing)).empty());

  const DiGraph d = directed({{"a", "b"}, {"c", "b"}, {"b", "e"}});
  // With c given before a, c is expanded first and becomes the parent of b, although the edge from
  // a was added earlier. The order of the sources decides, not that of the edges.
  const Names ds{"c", "a"};
  const ParentLayers dl = bfs_layers_directed_multi_with_parents(d, views(ds));
  const ParentLayers dexpected{{{"c", std::nullopt}, {"a", std::nullopt}}, {{"b", "c"}},
                               {{"e", "b"}}};
  EXPECT_EQ(dl, dexpected);
}

TEST(BfsLayers, LayersMatchReferenceDistances) {
  for (std::uint32_t seed : {11u, 12u, 13u}) {
    const Edges edges = random_edges(seed, 50, 70);
    const Graph g = undirected(edges);
    // Node 0 has to exist in each seeded graph. If it did not, the layers would be empty while
    // depth still held its one starting entry, and the final count would fail.
    const KeyLayers layers = bfs_layers(g, "0");
    // Reference: depth of every node from the tree edges of the reference BFS.
    std::map<std::string, std::size_t> depth{{"0", 0}};
    // A parent is listed as a child before it has children of its own, so depth[u] is already set
    // whenever it is read here.
    for (const auto& [u, v] : reference_bfs(neighbours_of(g), "0")) depth[v] = depth[u] + 1;
    std::size_t listed = 0;
    for (std::size_t d = 0; d < layers.size(); ++d) {
      // The lookup uses at, so a key that the reference never reached throws instead of quietly
      // getting depth 0.
      for (const auto& key : layers[d]) EXPECT_EQ(depth.at(key), d);
      listed += layers[d].size();
      EXPECT_EQ(descendants_at_distance(g, "0", d), layers[d]);
    }
    // The loop above checks the keys that are listed; comparing the totals also catches reachable
    // nodes that were left out.
    EXPECT_EQ(listed, depth.size());
  }
}

// ---------------------------------------------------------------------------
// Beam, labelled and generic search

TEST(BfsBeam, Cases) {
  // Star: 0 at the centre, leaves 1, 2, 3 (all score 1).
  const Graph star = undirected({{"0", "1"}, {"0", "2"}, {"0", "3"}});
  // All leaves score the same, so width 2 keeps the two that come first in the row and drops 3 for
  // good. Width 0 keeps none.
  EXPECT_EQ(bfs_beam_edges(star, "0", 2), (KeyPairs{{"0", "1"}, {"0", "2"}}));
  EXPECT_EQ(bfs_beam_edges(star, "0", 0), KeyPairs{});
  EXPECT_EQ(bfs_beam_edges(star, "9", 5), KeyPairs{});
  //      0
  //     / \           2 scores 3, 1 scores 1; at the next level 3 and 4 tie
  //    1   2
  //       / \          .
  //      3   4
  const Graph tree = undirected({{"0", "1"}, {"0", "2"}, {"2", "3"}, {"2", "4"}});
  // With width 1 the higher score wins at the first level, so 2 is kept and 1 dropped. Nodes 3 and
  // 4 tie, and the earlier one in the row is taken.
  EXPECT_EQ(bfs_beam_edges(tree, "0", 1), (KeyPairs{{"0", "2"}, {"2", "3"}}));
  // A width larger than any level drops nothing, but the score still sets the order: 2 comes
  // before 1, although the row of 0 lists 1 first.
  EXPECT_EQ(bfs_beam_edges(tree, "0", 100),
            (KeyPairs{{"0", "2"}, {"0", "1"}, {"2", "3"}, {"2", "4"}}));
  // A node adjacent to two frontier nodes is accepted once; the self-loop
  // counts once in the score.
  //   s -- a -- x,  s -- b -- x,  a -- a
  const Graph diamond = undirected({{"s", "a"}, {"s", "b"}, {"a", "x"}, {"b", "x"}, {"a", "a"}});
  // Node a scores 3 (s, x and itself) and b scores 2, so a leads the next level and claims x.
  EXPECT_EQ(bfs_beam_edges(diamond, "s", 5), (KeyPairs{{"s", "a"}, {"s", "b"}, {"a", "x"}}));
}

TEST(BfsLabeled, Cases) {
  using L = BfsEdgeLabel;
  const Graph ab = undirected({{"a", "b"}});
  // The source opens with a forward pair to itself, and each node closes with a reverse pair once
  // its row is done. Node b closes after a, and its look back at the visited a is a nontree edge.
  EXPECT_EQ(bfs_labeled_edges(ab, "a"), (std::vector<LabeledEdge>{{"a", "a", L::forward},
                                                                  {"a", "b", L::forward},
                                                                  {"a", "a", L::reverse},
                                                                  {"b", "a", L::nontree},
                                                                  {"b", "b", L::reverse}}));
  const Graph lone = undirected({}, {"s"});
  EXPECT_EQ(bfs_labeled_edges(lone, "s"),
            (std::vector<LabeledEdge>{{"s", "s", L::forward}, {"s", "s", L::reverse}}));
  EXPECT_TRUE(bfs_labeled_edges(lone, "t").empty());
  const Graph loop = undirected({{"s", "s"}});
  // The loop leads to a node that is already visited, so it is a nontree edge between the opening
  // and the closing pair.
  EXPECT_EQ(bfs_labeled_edges(loop, "s"), (std::vector<LabeledEdge>{{"s", "s", L::forward},
                                                                    {"s", "s", L::nontree},
                                                                    {"s", "s", L::reverse}}));
  EXPECT_EQ(bfs_edge_label_text(L::forward), "forward");
  EXPECT_EQ(bfs_edge_label_text(L::nontree), "nontree");
  EXPECT_EQ(bfs_edge_label_text(L::reverse), "reverse");
}

TEST(BfsGeneric, DiscoversByNodeOrderNotRowOrder) {
  // Nodes added 0, 3, 1, 2; edges 0-2, 0-1, 0-3.
  const Graph g = undirected({{"0", "2"}, {"0", "1"}, {"0", "3"}}, {"0", "3", "1", "2"});
  // The row of 0 is 2, 1, 3, but the nodes were added as 3, 1, 2 after 0, and the result follows
  // that second order.
  EXPECT_EQ(generic_bfs_edges(g, "0"), (KeyPairs{{"0", "3"}, {"0", "1"}, {"0", "2"}}));
  EXPECT_EQ(generic_bfs_edges(g, "0", 0), KeyPairs{});
  EXPECT_EQ(generic_bfs_edges(g, "nope"), KeyPairs{});
  // Reference: the plain walk with each row sorted by node index.
  for (std::uint32_t seed : {21u, 22u}) {
    const Graph r = undirected(random_edges(seed, 40, 60), numbered(40));
    // Gives the reference walk rows sorted by node index. The sort works on the numbers because
    // names would order differently: as text, "10" comes before "2".
    const NeighbourFn by_index = [&r](const std::string& u) {
      std::vector<std::size_t> idx;
      const auto row = r.neighbors(u);
      for (auto v : *row) idx.push_back(*r.node_index(v));
      std::sort(idx.begin(), idx.end());
      std::vector<std::string> out;
      // Turns the sorted indices back into names, which is the form the reference walk works with.
      for (auto i : idx) out.emplace_back(r.node_name(i));
      return out;
    };
    EXPECT_EQ(generic_bfs_edges(r, "0"), reference_bfs(by_index, "0"));
    EXPECT_EQ(generic_bfs_edges(r, "5", 2), reference_bfs(by_index, "5", 2));
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
