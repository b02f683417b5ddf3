// DiGraph store: compressed rows, reversal, undirected form, row orders,
// induced subgraphs and concurrent readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "classes/graph.hpp"
#include "digraph_fixtures.hpp"

namespace vko_classes::digraph::testing {
namespace {

using U32 = std::vector<std::uint32_t>;
using U64 = std::vector<std::uint64_t>;

// The value keeps its own type in the map, so w(1) stores an int and w(1.5) a float; the
// int-weight test at the end depends on that.
AttrMap w(RoveVazir v) { return AttrMap{{"w", std::move(v)}}; }

// Copies the span, since std::span has no equality operator and the checks compare contents with
// vectors.
U32 to_vec(std::span<const std::uint32_t> s) { return U32(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// Compressed rows

TEST(DiCsr, ArraysFollowRows) {
  //   a -> b, c -> b, a -> c
  DiGraph g = make_graph({}, {{"a", "b"}, {"c", "b"}, {"a", "c"}});
  // Nodes are numbered as the edges first name them: a is 0, b is 1, c is 2. Row i covers
  // offsets[i] up to but excluding offsets[i + 1]. The successor offsets 0, 2, 2, 3 thus give a
  // the entries 0 and 1 (b, c), b nothing, and c the entry 2 (b).
  const auto csr = g.csr();
  ASSERT_TRUE(csr.ok());
  EXPECT_EQ(csr->succ_offsets, (U64{0, 2, 2, 3}));
  EXPECT_EQ(csr->succ_targets, (U32{1, 2, 1}));
  EXPECT_EQ(csr->pred_offsets, (U64{0, 0, 2, 3}));
  // Within a row, sources stand in the order their edges were added: b was reached from a first,
  // then from c, hence 0, 2.
  EXPECT_EQ(csr->pred_sources, (U32{0, 2, 0}));
  EXPECT_EQ(to_vec(csr->successors(0)), (U32{1, 2}));
  EXPECT_EQ(to_vec(csr->predecessors(1)), (U32{0, 2}));
  EXPECT_EQ(csr->node_count(), 3u);
  EXPECT_EQ(csr->edge_count(), 3u);
  EXPECT_TRUE(csr->successors(3).empty());  // outside the rows

  DiGraph empty(CompatibilityMode::strict);
  const auto e = empty.csr();
  ASSERT_TRUE(e.ok());
  // The offset arrays hold one entry more than there are nodes, so a store without nodes still has
  // the single 0.
  EXPECT_EQ(e->succ_offsets, U64{0});
  EXPECT_EQ(e->pred_offsets, U64{0});
  EXPECT_TRUE(e->succ_targets.empty());
  EXPECT_TRUE(e->pred_sources.empty());
  EXPECT_EQ(e->node_count(), 0u);
  EXPECT_TRUE(e->successors(0).empty());
}

TEST(DiCsr, RebuiltExactlyWhenRevisionMoves) {
  DiGraph g = make_graph({}, {{"a", "b"}});
  const auto first = g.csr();
  const auto again = g.csr();
  // value() is a shared pointer, so this compares identity: equal contents in a second build would
  // not pass.
  EXPECT_EQ(first.value(), again.value());  // same shared rows

  // Changes that leave the revision keep the cached rows.
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
  // The stored edge runs from a to b, so the opposite direction finds nothing to remove. The call
  // before it merged an empty map into an existing edge, which changes nothing either.
  EXPECT_FALSE(g.remove_edge("b", "a"));
  EXPECT_EQ(g.csr().value(), first.value());

  // A new edge moves the revision: new rows; the caller's copy is untouched.
  ASSERT_TRUE(g.add_edge_with_attrs("b", "a", {}).ok());
  const auto second = g.csr();
  EXPECT_NE(second.value(), first.value());
  // A rebuild makes a new object and leaves the old one alone, so a reader may keep its rows
  // across later edits as long as it holds the pointer.
  EXPECT_EQ(first->succ_targets, (U32{1}));
  EXPECT_EQ(second->succ_targets, (U32{1, 0}));

  // Attribute-only changes move the revision too.
  ASSERT_TRUE(g.replace_edge_attrs("a", "b", w(1)));
  // The rows carry no attributes, yet the new weight still yields a new object, because the cache
  // follows the revision and not what was changed.
  EXPECT_NE(g.csr().value(), second.value());
}

TEST(DiCsr, NodeLimitIsReportedNotTruncated) {
  const IndexRows succ = {{1}, {2}, {}};
  const IndexRows pred = {{}, {0}, {1}};
  // The limit is inclusive: three nodes pass under a limit of 3 and fail below under a limit of 2.
  const auto ok = build_di_csr(succ, pred, 3);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->succ_targets, (U32{1, 2}));

  const auto too_many = build_di_csr(succ, pred, 2);
  ASSERT_FALSE(too_many.ok());
  // A failed build has a null value, so callers must test ok() before they reach through the
  // result.
  EXPECT_EQ(too_many.value(), nullptr);
  // The error holds the node count first and the limit second.
  EXPECT_EQ(too_many.error(), (DiCsrError{3, 2}));
  EXPECT_EQ(too_many.error().message(),
            "compressed rows hold 32-bit node indices: 3 nodes exceed the limit of 2");

  // A larger limit is capped at what 32-bit indices can address.
  const auto capped = build_di_csr({}, {}, ~std::uint64_t{0});
  EXPECT_TRUE(capped.ok());
  // With 2^32 - 1 nodes the highest index is 4294967294, which still fits in 32 bits.
  EXPECT_EQ(kDiCsrMaxNodes, 4294967295ULL);
}

// ---------------------------------------------------------------------------
// Reversal

TEST(DiGraphReversed, TurnsEveryEdgeAround) {
  // nodes a, b, c; b -> c, a -> c
  DiGraph g = make_graph({"a", "b", "c"}, {{"b", "c"}, {"a", "c"}});
  ASSERT_TRUE(g.replace_edge_attrs("a", "c", w(5)));
  ASSERT_TRUE(g.replace_node_attrs("b", w(2)));
  const auto recs = records(g).size();
  // Predecessors stand in insertion order here, b before a. The reversed store below does not
  // inherit this order.
  EXPECT_EQ(as_names(*g.predecessors("c")), (Names{"b", "a"}));

  DiGraph r = g.reversed();
  EXPECT_EQ(node_keys(r), (Names{"a", "b", "c"}));
  EXPECT_EQ(as_names(*r.successors("c")), (Names{"a", "b"}));  // ascending source index
  EXPECT_EQ(as_names(*r.predecessors("a")), Names{"c"});
  EXPECT_EQ(as_names(*r.predecessors("b")), Names{"c"});
  // Storage follows the old source index, not the order of insertion: b -> c was added first, but
  // a has index 0, so (2, 0) precedes (2, 1).
  EXPECT_EQ(storage_order(r), (Pairs{{2, 0}, {2, 1}}));
  EXPECT_EQ(*r.edge_attrs("c", "a"), w(5));
  EXPECT_EQ(*r.node_attrs("b"), w(2));
  // The result counts its revisions from 0, while the decision records are carried over as they
  // were, with none added for the reversal.
  EXPECT_EQ(r.revision(), 0u);
  EXPECT_EQ(records(r).size(), recs);
  EXPECT_EQ(records(g).size(), recs);
  expect_consistent(r);

  // A self-loop is its own reverse and must appear once; x -> y turns into y -> x.
  DiGraph loop = make_graph({}, {{"x", "x"}, {"x", "y"}}).reversed();
  EXPECT_EQ(out_edges(loop), (Names{"x>x", "y>x"}));
  expect_consistent(loop);
}

// ---------------------------------------------------------------------------
// Undirected form

TEST(DiGraphToUndirected, ReverseEdgesMergeLaterWins) {
  struct Case {
    const char* name;
    AttrMap back;
    AttrMap merged;
    std::uint64_t revision;
  };
  // Two new nodes and one new edge make revision 3. Merging b -> a into the same undirected edge
  // adds a fourth step if it changes w from 1 to 2, and none if w is 1 already. The key x is
  // absent from the second map and survives the merge.
  const std::vector<Case> cases = {
      {"changed value", w(2), AttrMap{{"w", 2}, {"x", 1}}, 4},
      {"equal value", w(1), AttrMap{{"w", 1}, {"x", 1}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiGraph g(CompatibilityMode::strict);
    ASSERT_TRUE(g.add_edge_with_attrs("a", "b", AttrMap{{"w", 1}, {"x", 1}}).ok());
    ASSERT_TRUE(g.add_edge_with_attrs("b", "a", c.back).ok());
    const auto recs = records(g).size();
    Graph u = g.to_undirected();
    EXPECT_EQ(u.node_count(), 2u);
    EXPECT_EQ(u.edge_count(), 1u);
    EXPECT_EQ(*u.edge_attrs("a", "b"), c.merged);
    EXPECT_EQ(u.revision(), c.revision);
    const auto& rec = u.runtime_policy().decision_log.records;
    // Each of the two nodes adds a record, while the edges share a single batch record, although
    // two directed edges went in.
    ASSERT_EQ(rec.size(), recs + 3);
    EXPECT_EQ(rec[recs].operation, "add_node");
    EXPECT_EQ(rec[recs + 1].operation, "add_node");
    EXPECT_EQ(rec[recs + 2].operation, "extend_edges_unrecorded");
    EXPECT_EQ(rec[recs + 2].evidence.at(0).observed_value, "1");
    EXPECT_EQ(records(g).size(), recs);  // the directed store is untouched
  }
}

TEST(DiGraphToUndirected, EdgesComeInOutEdgeOrder) {
  // nodes a, b, c; c -> a, a -> b, x -> x
  DiGraph g = make_graph({"a", "b", "c"}, {{"c", "a"}, {"a", "b"}, {"x", "x"}});
  ASSERT_TRUE(g.replace_node_attrs("c", w(3)));
  // Replaces the strict policy, so the mode check below shows that the undirected graph takes the
  // mode of the current policy.
  g.set_runtime_policy(vko_runtime::RuntimePolicy(CompatibilityMode::hardened));
  Graph u = g.to_undirected();
  EXPECT_EQ(u.mode(), CompatibilityMode::hardened);
  EXPECT_EQ(*u.node_index("c"), 2u);
  EXPECT_EQ(*u.node_attrs("c"), w(3));
  // The walk goes by source node, so a -> b comes before c -> a although it was added later.
  // Insertion order would have given c, b.
  EXPECT_EQ(as_names(*u.neighbors("a")), (Names{"b", "c"}));
  // An undirected pair is listed from its lower index, so c -> a, which is (2, 0) in the directed
  // store, appears as (0, 2).
  EXPECT_EQ(u.edges_ordered_indices(), (Pairs{{0, 1}, {0, 2}, {3, 3}}));
  EXPECT_EQ(u.edge_map().begin()->first, (vko_classes::IndexPair{0, 1}));  // {a, b} stored first
  // Four nodes plus three edges, counted from zero; the revision of the directed store is not
  // carried over.
  EXPECT_EQ(u.revision(), 4u + 3u);

  DiGraph empty(CompatibilityMode::strict);
  Graph ue = empty.to_undirected();
  EXPECT_EQ(ue.node_count(), 0u);
  EXPECT_EQ(ue.revision(), 0u);
  // Without nodes or edges not even the batch record is written.
  EXPECT_TRUE(ue.runtime_policy().decision_log.records.empty());
}

// ---------------------------------------------------------------------------
// Row orders

TEST(DiGraphRowOrders, ApplyRowOrders) {
  // a -> b, a -> c, a -> d ; x is no neighbour of a
  DiGraph g = make_graph({"x"}, {{"a", "b"}, {"a", "c"}, {"a", "d"}});
  const auto rev = g.revision();
  const auto preds = g.pred_rows();
  // For a, d comes first, x is passed over as no successor, b follows, and the repeated d counts
  // once. The unlisted c keeps its place after the listed ones, giving d, b, c. The entry for
  // nope, a node the store lacks, is ignored.
  const std::vector<RowOrder> orders = {
      {"a", {"d", "x", "b", "d", "nope"}},
      {"nope", {"a"}},
      {"x", {"a"}},  // empty row stays empty
  };
  g.apply_row_orders(orders, false);
  EXPECT_EQ(as_names(*g.successors("a")), (Names{"d", "b", "c"}));
  EXPECT_EQ(g.pred_rows(), preds);
  EXPECT_EQ(g.revision(), rev);
  // Row order and edge storage order are separate: the stored edges remain as they were added,
  // with a at index 1 and b, c, d at 2, 3, 4.
  EXPECT_EQ(storage_order(g), (Pairs{{1, 2}, {1, 3}, {1, 4}}));

  // Predecessor rows: c <- a, c <- b becomes c <- b, c <- a.
  DiGraph h = make_graph({}, {{"a", "c"}, {"b", "c"}});
  const std::vector<RowOrder> pred_order = {{"c", {"b"}}};
  h.apply_row_orders(pred_order, true);
  EXPECT_EQ(as_names(*h.predecessors("c")), (Names{"b", "a"}));
  EXPECT_EQ(as_names(*h.successors("a")), Names{"c"});
  expect_consistent(h);
}

TEST(DiGraphRowOrders, ReorderingDropsCachedRows) {
  DiGraph g = make_graph({}, {{"a", "b"}, {"a", "c"}, {"b", "c"}});
  // Fills the cache before the reordering. Otherwise the later csr() call would build fresh rows
  // anyway and the test would show nothing.
  ASSERT_EQ(g.csr()->succ_targets, (U32{1, 2, 2}));
  const std::vector<RowOrder> orders = {{"a", {"c"}}};
  // Reordering leaves the revision alone, so the revision cannot reveal stale rows; the reordering
  // itself has to drop them.
  g.apply_row_orders(orders, false);
  EXPECT_EQ(g.csr()->succ_targets, (U32{2, 1, 2}));

  // c's predecessors were added as a, b; swap them, cache, then rebuild.
  const std::vector<RowOrder> pred_order = {{"c", {"b"}}};
  g.apply_row_orders(pred_order, true);
  EXPECT_EQ(to_vec(g.csr()->predecessors(2)), (U32{1, 0}));
  g.reorder_pred_rows_for_pz_copy_walk();
  EXPECT_EQ(to_vec(g.csr()->predecessors(2)), (U32{0, 1}));
}

TEST(DiGraphRowOrders, CloneForCopyWalkEqualsCloneThenReorder) {
  DiGraph g = make_graph({"a", "b", "c", "d"}, {{"b", "c"}, {"a", "c"}, {"d", "a"}, {"c", "c"}, {"b", "a"}});
  // Moves b ahead of d, so a's predecessor row is 1, 3 and already ascending, while c's is still
  // 1, 0, 2. The clone therefore meets a row it can keep and one it must reorder.
  const std::vector<RowOrder> pred_order = {{"a", {"b", "d"}}};
  g.apply_row_orders(pred_order, true);
  DiGraph walked = g.clone_with_fresh_policy();
  walked.reorder_pred_rows_for_pz_copy_walk();
  const DiGraph direct = g.clone_for_copy_walk();
  EXPECT_EQ(direct.pred_rows(), walked.pred_rows());
  EXPECT_EQ(direct.succ_rows(), g.succ_rows());
  // Rows in walk order already are copied as they are.
  EXPECT_EQ(direct.clone_for_copy_walk().pred_rows(), walked.pred_rows());
  EXPECT_EQ(direct.revision(), g.revision());
  EXPECT_EQ(direct.mode(), g.mode());
  expect_consistent(direct);
}

TEST(DiGraphRowOrders, PredRowsForCopyWalk) {
  // nodes a, b, c; b -> c, a -> c
  DiGraph g = make_graph({"a", "b", "c"}, {{"b", "c"}, {"a", "c"}});
  const auto succ = g.succ_rows();
  const auto rev = g.revision();
  EXPECT_EQ(as_names(*g.predecessors("c")), (Names{"b", "a"}));
  g.reorder_pred_rows_for_pz_copy_walk();
  // The walk visits sources by ascending index, so a (0) now precedes b (1), whichever edge was
  // added first.
  EXPECT_EQ(as_names(*g.predecessors("c")), (Names{"a", "b"}));
  EXPECT_EQ(g.succ_rows(), succ);
  EXPECT_EQ(g.revision(), rev);
  expect_consistent(g);
}

// ---------------------------------------------------------------------------
// Induced subgraphs

TEST(DiGraphInduced, OrderGivesNewIndices) {
  // a -> b -> c -> d, c -> a
  DiGraph g = make_graph({}, {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"c", "a"}});
  ASSERT_TRUE(g.replace_edge_attrs("a", "b", w(1)));
  // Position in this list becomes the new index: old 2, 0, 1 turn into 0, 1, 2. Node d is not
  // listed, so c -> d is dropped.
  const std::vector<std::size_t> order = {2, 0, 1};  // c, a, b
  DiGraph s =
      g.induced_subgraph_ordered(order, vko_runtime::RuntimePolicy(CompatibilityMode::hardened));
  EXPECT_EQ(node_keys(s), (Names{"c", "a", "b"}));
  // Edges are stored by new source index: c -> a, a -> b, b -> c. The order in which the original
  // store received them is not kept.
  EXPECT_EQ(storage_order(s), (Pairs{{0, 1}, {1, 2}, {2, 0}}));
  EXPECT_EQ(s.succ_rows(), (Rows{{1}, {2}, {0}}));
  EXPECT_EQ(s.pred_rows(), (Rows{{2}, {0}, {1}}));
  EXPECT_EQ(*s.edge_attrs("a", "b"), w(1));
  EXPECT_EQ(s.revision(), 0u);
  EXPECT_EQ(s.mode(), CompatibilityMode::hardened);
  EXPECT_TRUE(records(s).empty());
  expect_consistent(s);
}

TEST(DiGraphInduced, SelfLoopsOnceAndBadIndicesSkipped) {
  // x -> x, x -> y, y -> x
  DiGraph g = make_graph({}, {{"x", "x"}, {"x", "y"}, {"y", "x"}});
  // Index 9 is out of range and the second 1 is a repeat; both are passed over, which leaves y as
  // 0 and x as 1.
  const std::vector<std::size_t> order = {1, 9, 0, 1};
  DiGraph s =
      g.induced_subgraph_ordered(order, vko_runtime::RuntimePolicy(CompatibilityMode::strict));
  EXPECT_EQ(node_keys(s), (Names{"y", "x"}));
  // The row of x keeps its old order, x then y, even though the new indices make that 1, 0.
  EXPECT_EQ(out_edges(s), (Names{"y>x", "x>x", "x>y"}));
  // Predecessor rows list sources by ascending new index, so x has y (0) and then itself (1), with
  // the self-loop entered once.
  EXPECT_EQ(s.pred_rows(), (Rows{{1}, {0, 1}}));
  expect_consistent(s);
}

// ---------------------------------------------------------------------------
// Sweep over seeded random stores: the derived structures agree with the rows.

TEST(DiGraphDerivedSweep, CsrReversalAndIdentitySubgraphAgree) {
  for (unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Sixty draws over sixteen names leave room for self-loops and repeated pairs; a repeat merges
    // its new weight into the stored edge.
    std::uniform_int_distribution<int> node(0, 15);
    DiGraph g(CompatibilityMode::strict);
    for (int e = 0; e < 60; ++e) {
      const std::string s = std::to_string(node(rng));
      const std::string t = std::to_string(node(rng));
      ASSERT_TRUE(g.add_edge_with_attrs(s, t, w(e)).ok());
    }
    // A name may be absent or already removed, so the result is not checked. Removals shift later
    // indices, and the structures derived below must reflect that.
    for (int k = 0; k < 4; ++k) g.remove_node(std::to_string(node(rng)));
    expect_consistent(g);

    const auto csr = g.csr();
    ASSERT_TRUE(csr.ok());
    ASSERT_EQ(csr->node_count(), g.node_count());
    for (std::size_t i = 0; i < g.node_count(); ++i) {
      EXPECT_EQ(to_vec(csr->successors(i)), g.succ_rows()[i]);
      EXPECT_EQ(to_vec(csr->predecessors(i)), g.pred_rows()[i]);
    }

    // Reversing twice gives back every edge with its map; each new successor
    // row lists its targets in ascending index.
    DiGraph back = g.reversed().reversed();
    EXPECT_EQ(node_keys(back), node_keys(g));
    EXPECT_EQ(back.edge_count(), g.edge_count());
    for (std::size_t i = 0; i < g.node_count(); ++i) {
      // Sorts a copy, because the first reversal already discards the insertion order within rows
      // and the original row cannot be expected back.
      IndexRow sorted = g.succ_rows()[i].to_vector();
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(back.succ_rows()[i], sorted);
    }
    for (const BorrowedEdge& e : g.edges_ordered_borrowed()) {
      // Looks the edge up by its end names and not by index, and checks for null before the maps
      // are compared.
      const AttrMap* attrs = back.edge_attrs(e.left, e.right);
      ASSERT_NE(attrs, nullptr);
      EXPECT_EQ(*attrs, *e.attrs);
    }
    expect_consistent(back);

    // The identity order copies the store with predecessor rows in ascending
    // source order, which is what the copy-walk reordering produces.
    std::vector<std::size_t> all(g.node_count());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    DiGraph same = g.induced_subgraph_ordered(all, vko_runtime::RuntimePolicy(g.mode()));
    DiGraph walked = g.clone_with_fresh_policy();
    walked.reorder_pred_rows_for_pz_copy_walk();
    EXPECT_EQ(same.succ_rows(), g.succ_rows());
    EXPECT_EQ(same.pred_rows(), walked.pred_rows());
    // The copy's clone gives those rows too, on a store with removals behind it.
    const DiGraph direct = g.clone_for_copy_walk();
    EXPECT_EQ(direct.pred_rows(), walked.pred_rows());
    EXPECT_EQ(direct.succ_rows(), g.succ_rows());
    expect_consistent(direct);
    EXPECT_TRUE(same.edges_ordered() == g.edges_ordered());
    // In a subgraph the storage order equals the out-edge order, which need not hold for g itself,
    // whose edges are stored as they were added.
    EXPECT_EQ(storage_order(same), same.edges_ordered_indices());
    expect_consistent(same);
  }
}

// ---------------------------------------------------------------------------
// Concurrent readers

TEST(DiGraphConcurrency, ConstReadersShareCaches) {
  DiGraph g(CompatibilityMode::strict);
  std::vector<std::pair<std::string, std::string>> edges;
  for (int i = 0; i < 200; ++i) {
    edges.emplace_back(std::to_string(i), std::to_string((i * 7 + 3) % 200));
  }
  g.extend_edges_unrecorded(edges);
  // 0 -> 5 is not among the generated edges (0 leads to 3), so this adds an edge. Its weight 1.5
  // is the one non-integer w and decides the answer expected from every thread.
  ASSERT_TRUE(g.add_edge_with_attrs("0", "5", w(1.5)).ok());

  constexpr int kThreads = 6;
  // Each thread writes to its own slot and neither vector is resized while they run, so no lock is
  // needed.
  std::vector<std::shared_ptr<const DiCsr>> seen(kThreads);
  std::vector<int> answers(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 50; ++k) {
        const auto csr = g.csr();
        // A thread that fails on its first pass leaves its slot null and its answer at -1, which
        // the checks after the join report.
        if (!csr.ok() || csr->edge_count() != g.edge_count()) return;
        seen[t] = csr.value();
        // Alternates between two names so that cached answers for both are in use at once; the
        // answer kept is the one for w.
        const bool a = g.edge_weights_all_int(k % 2 == 0 ? "w" : "v");
        if (k % 2 == 0) answers[t] = a ? 1 : 0;
      }
    });
  }
  // The joins must come before the slots are read, as they make the threads' writes visible here.
  for (auto& th : threads) th.join();
  const auto expected = g.csr();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(seen[t], nullptr);
    // Compares contents and not pointers, so it does not matter which thread's build a reader
    // received.
    EXPECT_EQ(seen[t]->succ_offsets, expected->succ_offsets);
    EXPECT_EQ(seen[t]->succ_targets, expected->succ_targets);
    EXPECT_EQ(seen[t]->pred_sources, expected->pred_sources);
    EXPECT_EQ(answers[t], 0);
  }
}

}  // namespace
}  // namespace vko_classes::digraph::testing
