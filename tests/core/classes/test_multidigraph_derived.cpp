// Directed multigraph store: compressed rows, the edge-pair index, reversal,
// copies, row orders and concurrent readers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "alloc_fault.hpp"
#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::EdgePairPosition;
using vko_classes::digraph::KeyedEdgeItem;
using vko_classes::digraph::MultiDiCsr;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

using Outcome = EdgePairPosition::Outcome;
using Strings = std::vector<std::string>;
using U32 = std::vector<std::uint32_t>;
using U64 = std::vector<std::uint64_t>;

std::shared_ptr<const MultiDiCsr> csr_of(const MultiDiGraph& g) {
  auto r = g.csr();
  if (!r.ok()) throw std::runtime_error(r.error().message());
  return r.value();
}

// a ==> b (keys 0, 1), b --> a, a --> c
MultiDiGraph csr_fixture() {
  MultiDiGraph g = strict_store();
  add(g, "a", "b", 0);
  add(g, "a", "b", 1);
  add(g, "b", "a", 0);
  add(g, "a", "c", 0);
  return g;
}

TEST(MultiDiGraphCsr, ParallelEdgesStandOnce) {
  const MultiDiGraph g = csr_fixture();
  const auto csr = csr_of(g);
  EXPECT_EQ(csr->succ_offsets, (U64{0, 2, 3, 3}));
  EXPECT_EQ(csr->succ_targets, (U32{1, 2, 0}));
  EXPECT_EQ(csr->pred_offsets, (U64{0, 1, 2, 3}));
  EXPECT_EQ(csr->pred_sources, (U32{1, 0, 0}));
  const auto s0 = csr->successors(0);
  EXPECT_EQ(U32(s0.begin(), s0.end()), (U32{1, 2}));
  EXPECT_TRUE(csr->successors(2).empty());

  const auto empty = csr_of(strict_store());
  EXPECT_EQ(empty->succ_offsets, (U64{0}));
  EXPECT_EQ(empty->pred_offsets, (U64{0}));
  EXPECT_TRUE(empty->succ_targets.empty());
  EXPECT_TRUE(empty->pred_sources.empty());
}

// The rows hold 32-bit indices; a store past the node limit is refused, not
// truncated (the limit is lowered here to exercise the check).
TEST(MultiDiGraphCsr, NodeLimitRefusesInsteadOfTruncating) {
  const MultiDiGraph g = csr_fixture();  // three nodes
  const auto refused = vko_classes::digraph::build_multidi_csr(g, 2);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().node_count, 3u);
  EXPECT_EQ(refused.error().node_limit, 2u);
  EXPECT_EQ(refused.error().message(),
            "compressed rows hold 32-bit node indices: 3 nodes exceed the limit of 2");
  const auto fits = vko_classes::digraph::build_multidi_csr(g, 3);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits.value()->succ_targets, (U32{1, 2, 0}));
}

TEST(MultiDiGraphCsr, RebuiltExactlyWhenRevisionMoves) {
  MultiDiGraph g = csr_fixture();
  const auto first = csr_of(g);
  EXPECT_EQ(csr_of(g), first);

  add(g, "a", "b", 1);  // changes nothing
  EXPECT_EQ(csr_of(g), first);

  add(g, "a", "b");  // new key on an existing pair: same arrays, new build
  const auto second = csr_of(g);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->succ_targets, first->succ_targets);
  EXPECT_EQ(second->pred_sources, first->pred_sources);

  ASSERT_TRUE(g.replace_edge_attrs("a", "b", 0, AttrMap{{"w", RoveVazir(1)}}));
  const auto third = csr_of(g);
  EXPECT_NE(third, second);

  ASSERT_TRUE(g.remove_edge("a", "c", 0));
  const auto fourth = csr_of(g);
  EXPECT_EQ(fourth->succ_targets, (U32{1, 0}));
  EXPECT_EQ(first->succ_targets, (U32{1, 2, 0}));  // a held build is unchanged
}

TEST(MultiDiGraphCsr, RowOrderChangeRefreshesRows) {
  MultiDiGraph g = csr_fixture();
  const auto before = csr_of(g);
  const auto rev = g.revision();
  const vko_classes::RowOrder order{"a", {"c", "b"}};
  g.apply_row_orders(std::span(&order, 1), false);
  EXPECT_EQ(g.revision(), rev);
  const auto after = csr_of(g);
  EXPECT_EQ(after->succ_targets, (U32{2, 1, 0}));
  EXPECT_EQ(before->succ_targets, (U32{1, 2, 0}));
}

// The fixture with one more node removed again: the removal renumbers nodes
// and drops the pair table, which then waits for enough misses.
MultiDiGraph fixture_without_table() {
  MultiDiGraph g = csr_fixture();
  add(g, "z", "a");
  EXPECT_TRUE(g.edge_pair_index_valid());
  EXPECT_TRUE(g.remove_node("z"));
  EXPECT_FALSE(g.edge_pair_index_valid());
  return g;
}

TEST(MultiDiGraphPairIndex, ExactFromTheStartWithoutMisses) {
  MultiDiGraph g = csr_fixture();
  EXPECT_TRUE(g.edge_pair_index_valid());
  EXPECT_EQ(g.edge_pair_position(0, 1).position, 0u);
  EXPECT_EQ(g.edge_pair_position(1, 0).position, 1u);
  EXPECT_EQ(g.edge_pair_position(0, 2).position, 2u);
  EXPECT_EQ(g.edge_pair_position(2, 0).outcome, Outcome::Absent);
  EXPECT_EQ(g.pair_miss_count(), 0u);
}

TEST(MultiDiGraphPairIndex, BuiltAfterThresholdOfMisses) {
  MultiDiGraph g = fixture_without_table();  // 3 pairs: threshold 64
  for (int i = 1; i <= 63; ++i) {
    ASSERT_EQ(g.edge_pair_position(0, 1).outcome, Outcome::Unknown) << i;
    EXPECT_EQ(g.pair_miss_count(), static_cast<std::uint64_t>(i));
  }
  EXPECT_EQ(g.pair_miss_revision(), g.revision());
  const auto built = g.edge_pair_position(0, 1);
  EXPECT_EQ(built.outcome, Outcome::Found);
  EXPECT_EQ(built.position, 0u);
  EXPECT_TRUE(g.edge_pair_index_valid());
  const auto after = g.pair_miss_count();
  EXPECT_EQ(g.edge_pair_position(1, 0).position, 1u);
  EXPECT_EQ(g.edge_pair_position(0, 2).position, 2u);
  EXPECT_EQ(g.edge_pair_position(2, 0).outcome, Outcome::Absent);
  EXPECT_EQ(g.edge_pair_position(7, 9).outcome, Outcome::Absent);
  EXPECT_EQ(g.pair_miss_count(), after);
}

TEST(MultiDiGraphPairIndex, ThresholdIsHalfThePairsWhenLarger) {
  MultiDiGraph g = strict_store();
  for (int i = 0; i < 300; ++i) add(g, "hub", "n" + std::to_string(i));
  g.add_node_with_attrs("gone", {});
  ASSERT_TRUE(g.remove_node("gone"));
  for (int i = 1; i < 150; ++i) ASSERT_EQ(g.edge_pair_position(0, 1).outcome, Outcome::Unknown);
  const auto built = g.edge_pair_position(0, 300);
  EXPECT_EQ(built.outcome, Outcome::Found);
  EXPECT_EQ(built.position, 299u);
}

TEST(MultiDiGraphPairIndex, SingleInsertionKeepsTableValid) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  for (int i = 0; i < 64; ++i) g.edge_pair_position(0, 1);
  ASSERT_TRUE(g.edge_pair_index_valid());
  const auto misses = g.pair_miss_count();

  add(g, "c", "a");  // creates c = 2 and a second pair
  EXPECT_TRUE(g.edge_pair_index_valid());
  const auto p = g.edge_pair_position(2, 0);
  EXPECT_EQ(p.outcome, Outcome::Found);
  EXPECT_EQ(p.position, 1u);
  add(g, "c", "a");  // existing pair: only the tag moves
  EXPECT_TRUE(g.edge_pair_index_valid());
  EXPECT_EQ(g.edge_pair_position(2, 0).position, 1u);
  EXPECT_EQ(g.pair_miss_count(), misses);

  // A refused insertion moves nothing.
  auto refused = g.add_edge_impl("a", "d", std::nullopt, AttrMap{{"__vko_incompatible", 1}});
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(g.edge_pair_index_valid());
}

TEST(MultiDiGraphPairIndex, BulkInsertionKeepsTableExact) {
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  ASSERT_TRUE(g.edge_pair_index_valid());

  std::vector<KeyedEdgeItem> items;
  items.push_back({"b", "a", 0, {}});
  items.push_back({"c", "a", 4, {}});
  items.push_back({"b", "a", 1, {}});
  ASSERT_EQ(g.extend_keyed_edges_with_attrs_unrecorded(std::move(items)), 3u);
  EXPECT_TRUE(g.edge_pair_index_valid());
  EXPECT_EQ(g.edge_pair_position(1, 0).position, 1u);
  EXPECT_EQ(g.edge_pair_position(2, 0).position, 2u);
  EXPECT_EQ(g.edge_pair_position(0, 2).outcome, Outcome::Absent);
  EXPECT_EQ(g.pair_miss_count(), 0u);
}

// The pair sources are kept for the revision they were read at: kept after
// the first read (the same array again), not after a change, and none while
// the table is not exact.
TEST(MultiDiGraphPairIndex, PairSourcesKeptForTheirRevision) {
  MultiDiGraph g = csr_fixture();  // pairs a->b, b->a, a->c
  EXPECT_FALSE(g.pair_sources_kept());
  bool in_order = false;
  const auto first = g.kept_pair_sources(&in_order);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(*first, (U32{0, 1, 0}));
  EXPECT_TRUE(g.pair_sources_kept());
  EXPECT_EQ(g.kept_pair_sources(), first);
  add(g, "c", "b", 0);
  EXPECT_FALSE(g.pair_sources_kept());
  EXPECT_EQ(*g.kept_pair_sources(), (U32{0, 1, 0, 2}));
  EXPECT_TRUE(g.pair_sources_kept());
  ASSERT_TRUE(g.remove_node("b"));
  EXPECT_EQ(g.kept_pair_sources(), nullptr);
  EXPECT_FALSE(g.pair_sources_kept());
}

TEST(MultiDiGraphPairIndex, NodeRemovalDropsTableAndNamesStillAnswer) {
  MultiDiGraph g = fixture_without_table();
  EXPECT_EQ(g.edge_pair_position(1, 0).outcome, Outcome::Unknown);
  EXPECT_EQ(g.pair_miss_count(), 1u);
  EXPECT_EQ(g.pair_miss_revision(), g.revision());
  // The fallback by names still answers.
  EXPECT_TRUE(g.has_edge_by_indices(1, 0));
  EXPECT_FALSE(g.has_edge_by_indices(2, 0));
}

// Nodes a, b, c; edges (b,c,0), (a,c,3), (a,c,1).
TEST(MultiDiGraphReverse, TurnsEveryKeyedEdge) {
  MultiDiGraph g = strict_store();
  g.add_node_with_attrs("a", AttrMap{{"x", RoveVazir(1)}});
  g.add_node_with_attrs("b", {});
  g.add_node_with_attrs("c", {});
  add(g, "b", "c", 0);
  add(g, "a", "c", 3, AttrMap{{"w", RoveVazir(2.5)}});
  add(g, "a", "c", 1);
  const auto ledger = records(g).size();

  const MultiDiGraph r = g.reversed();
  EXPECT_EQ(node_order(r), (Strings{"a", "b", "c"}));
  EXPECT_EQ(r.nodes().at("a").at("x"), RoveVazir(1));
  EXPECT_EQ(row_text(r.succ(), "c"), "a:[3,1] b:[0]");
  EXPECT_EQ(row_text(r.pred(), "a"), "c:[3,1]");
  EXPECT_EQ(row_text(r.pred(), "b"), "c:[0]");
  EXPECT_EQ(row_text(r.succ(), "a"), "");
  EXPECT_EQ(pair_order(r), (Strings{"c>a", "c>b"}));
  EXPECT_EQ(r.edge_attrs("c", "a", 3)->at("w"), RoveVazir(2.5));
  EXPECT_EQ(r.edge_count(), 3u);
  EXPECT_EQ(r.revision(), 0u);
  EXPECT_EQ(records(r).size(), ledger);
  EXPECT_TRUE(r.edge_pair_index_valid());
  EXPECT_EQ(r.edge_pair_position(2, 0).position, 0u);
  EXPECT_EQ(r.edge_pair_position(2, 1).position, 1u);
  EXPECT_EQ(r.edge_pair_position(0, 2).outcome, Outcome::Absent);
  EXPECT_EQ(row_text(g.succ(), "a"), "c:[3,1]");  // source untouched
}

TEST(MultiDiGraphCopy, CloneWithFreshPolicy) {
  MultiDiGraph g = MultiDiGraph(CompatibilityMode::hardened);
  add(g, "a", "b", 0, AttrMap{{"w", RoveVazir(1)}});
  add(g, "a", "b");
  add(g, "b", "b");
  (void)csr_of(g);
  MultiDiGraph c = g.clone_with_fresh_policy();
  EXPECT_EQ(c.mode(), CompatibilityMode::hardened);
  EXPECT_TRUE(records(c).empty());
  EXPECT_EQ(records(g).size(), 3u);
  EXPECT_EQ(c.revision(), g.revision());
  EXPECT_EQ(c.edge_count(), g.edge_count());
  EXPECT_EQ(edge_list(c), edge_list(g));
  EXPECT_EQ(row_text(c.pred(), "b"), row_text(g.pred(), "b"));
  EXPECT_EQ(*c.edge_attrs("a", "b", 0), *g.edge_attrs("a", "b", 0));

  // Same revision afterwards, different rows: each serves its own.
  add(c, "b", "a");
  add(g, "a", "a");
  ASSERT_EQ(c.revision(), g.revision());
  EXPECT_EQ(csr_of(c)->succ_targets, (U32{1, 1, 0}));
  EXPECT_EQ(csr_of(g)->succ_targets, (U32{1, 0, 1}));
}

// Every node's keyed arcs out and in as "name:out/in", and what the two
// positions past the last node answer.
Strings key_counts(const MultiDiGraph& g) {
  Strings out;
  const Strings nodes = node_order(g);
  for (std::size_t i = 0; i < nodes.size() + 2; ++i)
    out.push_back((i < nodes.size() ? nodes[i] : "-") + ":" + std::to_string(g.out_key_count_at(i)) + "/" +
                  std::to_string(g.in_key_count_at(i)));
  return out;
}

// A store with `arcs` ("s>t#k") added one by one after its nodes, in order.
MultiDiGraph built_arc_by_arc(const Strings& nodes, const Strings& arcs) {
  MultiDiGraph g = strict_store();
  for (const std::string& n : nodes) g.add_node_with_attrs(n, {});
  for (const std::string& a : arcs) {
    const std::size_t gt = a.find('>'), hash = a.find('#');
    add(g, a.substr(0, gt), a.substr(gt + 1, hash - gt - 1), std::stoull(a.substr(hash + 1)));
  }
  return g;
}

// The arc counts a copy shares with its source: an edit on either side after
// the copy (then one on the other side) leaves each answering as a store
// built arc by arc with the same edits, for each kind of copy.
TEST(MultiDiGraphCopy, ArcCountsSharedUntilEitherSideWrites) {
  // a ==> b (keys 0, 1), b --> c, c --> a, c --> c; d alone
  const Strings nodes = {"a", "b", "c", "d"};
  const Strings arcs = {"a>b#0", "a>b#1", "b>c#0", "c>a#0", "c>c#0"};
  const Strings reversed_arcs = {"b>a#0", "b>a#1", "c>b#0", "a>c#0", "c>c#0"};
  using Edit = void (*)(MultiDiGraph&);
  const std::pair<const char*, Edit> edits[] = {
      {"parallel arc", [](MultiDiGraph& g) { add(g, "a", "b", 7); }},
      {"arc to a new node", [](MultiDiGraph& g) { add(g, "e", "a", 0); }},
      {"arc removed", [](MultiDiGraph& g) { g.remove_edge("c", "a", 0); }},
      {"node removed", [](MultiDiGraph& g) { g.remove_node("b"); }},
      {"nodes removed", [](MultiDiGraph& g) {
         const Strings gone = {"a", "d"};
         g.remove_nodes(gone);
       }},
      {"edges cleared", [](MultiDiGraph& g) { g.clear_edges(); }},
  };
  using Copy = MultiDiGraph (*)(const MultiDiGraph&);
  const std::pair<const char*, Copy> copies[] = {
      {"fresh policy", [](const MultiDiGraph& g) { return g.clone_with_fresh_policy(); }},
      {"copy walk", [](const MultiDiGraph& g) { return g.clone_for_copy_walk(); }},
      {"reversed", [](const MultiDiGraph& g) { return g.reversed(); }},
  };
  for (const auto& [copy_name, copy] : copies) {
    const bool turned = std::string_view(copy_name) == "reversed";
    for (const auto& [first_name, first] : edits) {
      for (const auto& [second_name, second] : edits) {
        for (const bool source_first : {true, false}) {
          SCOPED_TRACE(std::string(copy_name) + ": " + first_name + " then " + second_name +
                       (source_first ? ", source first" : ", copy first"));
          MultiDiGraph g = built_arc_by_arc(nodes, arcs);
          (void)key_counts(g);
          MultiDiGraph c = copy(g);
          MultiDiGraph g_ref = built_arc_by_arc(nodes, arcs);
          // Neither side is read before the edits.
          MultiDiGraph c_ref = built_arc_by_arc(nodes, turned ? reversed_arcs : arcs);
          MultiDiGraph& once = source_first ? g : c;
          MultiDiGraph& then = source_first ? c : g;
          first(once);
          first(source_first ? g_ref : c_ref);
          EXPECT_EQ(key_counts(g), key_counts(g_ref));
          EXPECT_EQ(key_counts(c), key_counts(c_ref));
          second(then);
          second(source_first ? c_ref : g_ref);
          EXPECT_EQ(key_counts(g), key_counts(g_ref));
          EXPECT_EQ(key_counts(c), key_counts(c_ref));
          EXPECT_EQ(edge_list(g), edge_list(g_ref));
        }
      }
    }
  }
}

TEST(MultiDiGraphRowOrder, ApplyRowOrders) {
  // a -> b [0], a -> c [0, 1], a -> d [0]
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  add(g, "a", "c");
  add(g, "a", "c");
  add(g, "a", "d");
  const auto rev = g.revision();
  const std::vector<vko_classes::RowOrder> orders{
      {"a", {"d", "x", "b", "d"}},
      {"nobody", {"a"}},
  };
  g.apply_row_orders(orders, false);
  EXPECT_EQ(row_text(g.succ(), "a"), "d:[0] b:[0] c:[0,1]");
  EXPECT_EQ(row_text(g.pred(), "c"), "a:[0,1]");
  EXPECT_EQ(pair_order(g), (Strings{"a>b", "a>c", "a>d"}));
  EXPECT_EQ(g.revision(), rev);

  // Predecessor rows: c <- a, c <- b.
  add(g, "b", "c");
  const std::vector<vko_classes::RowOrder> pred_orders{{"c", {"b"}}};
  g.apply_row_orders(pred_orders, true);
  EXPECT_EQ(row_text(g.pred(), "c"), "b:[0] a:[0,1]");
  EXPECT_EQ(row_text(g.succ(), "a"), "d:[0] b:[0] c:[0,1]");

  g.apply_row_orders({}, true);
  EXPECT_EQ(row_text(g.pred(), "c"), "b:[0] a:[0,1]");
}

TEST(MultiDiGraphRowOrder, PredecessorRowsInWalkOrder) {
  MultiDiGraph g = strict_store();
  for (const char* n : {"a", "b", "c"}) g.add_node_with_attrs(n, {});
  add(g, "b", "c", 0);
  add(g, "a", "c", 0);
  add(g, "a", "c", 1);
  add(g, "c", "a", 0);
  EXPECT_EQ(row_text(g.pred(), "c"), "b:[0] a:[0,1]");
  const auto rev = g.revision();
  g.reorder_pred_rows_for_pz_copy_walk();
  EXPECT_EQ(row_text(g.pred(), "c"), "a:[0,1] b:[0]");
  EXPECT_EQ(row_text(g.pred(), "a"), "c:[0]");
  EXPECT_EQ(row_text(g.pred(), "b"), "");
  EXPECT_EQ(row_text(g.succ(), "a"), "c:[0,1]");
  EXPECT_EQ(g.revision(), rev);
}

// Every row of both row maps, the row maps' own order included.
std::vector<std::string> all_rows(const MultiDiGraph::RowMap& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.first + " <- " + row_text(rows, row.first));
  return out;
}

// The copy-walk clone gives what a clone rearranged afterwards gives, with
// and without the source's compressed rows, on seeded random stores with
// self-loops, parallel keys and removals in between.
TEST(MultiDiGraphRowOrder, CopyWalkCloneMatchesRearrangedClone) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    MultiDiGraph g = strict_store();
    std::uint64_t s = seed * 0x9e3779b97f4a7c15ULL;
    auto draw = [&](std::uint64_t below) {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return (s >> 33) % below;
    };
    const std::uint64_t n = 3 + draw(30);
    // Decimal names (as int nodes have) and names of other forms.
    auto name = [&] {
      const std::uint64_t x = draw(n);
      switch (x % 4) {
        case 0: return "n" + std::to_string(x);
        case 1: return "0" + std::to_string(x);
        default: return std::to_string(x);
      }
    };
    for (int i = 0; i < 200; ++i) {
      const std::string u = name(), v = name();
      const auto op = draw(10);
      if (op == 0) {
        g.remove_node(u);
      } else if (op == 1) {
        g.remove_edge(u, v, std::nullopt);
      } else {
        add(g, u, v, std::nullopt, op == 2 ? AttrMap{{"w", RoveVazir(static_cast<std::int64_t>(i))}} : AttrMap{});
      }
    }
    MultiDiGraph expected = g.clone_with_fresh_policy();
    expected.reorder_pred_rows_for_pz_copy_walk();
    // The walk by hand: sources in node order, each successor row in order.
    std::map<std::string, std::string> walked_rows;
    for (const auto& node : g.nodes()) {
      for (const auto& [target, keys] : g.succ().find(node.first)->second) {
        std::string& text = walked_rows[target];
        if (!text.empty()) text += ' ';
        text += node.first + ":[";
        for (std::size_t k = 0; k < keys.size(); ++k) text += (k ? "," : "") + std::to_string(keys.keys()[k]);
        text += ']';
      }
    }
    for (const auto& node : g.nodes()) EXPECT_EQ(row_text(expected.pred(), node.first), walked_rows[node.first]);
    for (bool with_csr : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (with_csr ? " with compressed rows" : ""));
      std::shared_ptr<const MultiDiCsr> rows = with_csr ? csr_of(g) : nullptr;
      const MultiDiGraph walked = g.clone_for_copy_walk();  // the rows cached above serve it
      EXPECT_EQ(all_rows(walked.pred()), all_rows(expected.pred()));
      EXPECT_EQ(all_rows(walked.succ()), all_rows(g.succ()));
      EXPECT_EQ(edge_list(walked), edge_list(g));
      EXPECT_EQ(pair_order(walked), pair_order(g));
      EXPECT_EQ(walked.edge_count(), g.edge_count());
      EXPECT_EQ(walked.revision(), g.revision());
      EXPECT_EQ(walked.edges_may_carry_attrs(), g.edges_may_carry_attrs());
    }
  }
}

// a <- c, b; c <- b, a (keys 0, 1), d; d <- d: predecessor rows out of
// walk order where the arcs came in out of node order.
MultiDiGraph rows_out_of_walk_order() {
  MultiDiGraph g = strict_store();
  for (const char* n : {"a", "b", "c", "d"}) g.add_node_with_attrs(n, {});
  add(g, "b", "c", 0);
  add(g, "a", "c", 0);
  add(g, "a", "c", 1);
  add(g, "d", "c", 0);
  add(g, "c", "a", 0);
  add(g, "b", "a", 0);
  add(g, "d", "d", 0);
  return g;
}

// The first, second and later copy-walk clones of one store at one revision
// (rows built, then kept for the next copy, then served as kept) show the
// same rows; rows all in walk order are shared with the source.
TEST(MultiDiGraphRowOrder, CopyWalkClonesAgreeFromTheFirst) {
  MultiDiGraph g = rows_out_of_walk_order();
  MultiDiGraph expected = g.clone_with_fresh_policy();
  expected.reorder_pred_rows_for_pz_copy_walk();
  EXPECT_EQ(row_text(expected.pred(), "c"), "a:[0,1] b:[0] d:[0]");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "copy " << i);
    const MultiDiGraph c = g.clone_for_copy_walk();
    EXPECT_EQ(all_rows(c.pred()), all_rows(expected.pred()));
    EXPECT_EQ(all_rows(c.succ()), all_rows(g.succ()));
    EXPECT_EQ(row_text(g.pred(), "c"), "b:[0] a:[0,1] d:[0]");  // the source as it was
  }
  // A copy of the copy: every row in walk order, nothing rebuilt.
  const MultiDiGraph c = g.clone_for_copy_walk();
  const MultiDiGraph cc = c.clone_for_copy_walk();
  EXPECT_EQ(all_rows(cc.pred()), all_rows(expected.pred()));
  EXPECT_EQ(cc.shared_maps(), 4);
  // Rearranging rows already in walk order leaves them shared with the copy.
  MultiDiGraph again = c.clone_with_fresh_policy();
  again.reorder_pred_rows_for_pz_copy_walk();
  EXPECT_EQ(again.shared_maps(), 4);
}

// A copy's predecessor rows stay its source's until they are first read:
// readers on several threads at once all see them in walk order, and the
// next copy of the unchanged source is served the rows they settled.
TEST(MultiDiGraphRowOrder, UnreadCopyRowsSettleOnceForConcurrentReaders) {
  MultiDiGraph g = rows_out_of_walk_order();
  MultiDiGraph expected = g.clone_with_fresh_policy();
  expected.reorder_pred_rows_for_pz_copy_walk();
  const std::vector<std::string> want = all_rows(expected.pred());
  (void)g.clone_for_copy_walk();  // the revision's first copy: nothing kept
  const MultiDiGraph c = g.clone_for_copy_walk();
  EXPECT_EQ(c.shared_maps(), 4);  // the rows still the source's
  std::vector<std::vector<std::string>> seen(6);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < seen.size(); ++t) readers.emplace_back([&, t] { seen[t] = all_rows(c.pred()); });
  for (std::thread& r : readers) r.join();
  for (const auto& rows : seen) EXPECT_EQ(rows, want);
  EXPECT_EQ(row_text(g.pred(), "c"), "b:[0] a:[0,1] d:[0]");
  const MultiDiGraph next = g.clone_for_copy_walk();
  EXPECT_EQ(&next.pred(), &c.pred());
  // A copy of a copy whose rows nobody read settles them the same way.
  const MultiDiGraph unread = g.clone_for_copy_walk();
  add(g, "a", "b", 0);  // the source moves on, letting its kept rows go
  const MultiDiGraph twice = unread.clone_for_copy_walk();
  EXPECT_EQ(all_rows(twice.pred()), want);
  EXPECT_EQ(all_rows(unread.pred()), want);
}

// A waiting copy settling (its first read or write) or going away on one
// thread while its source is first written on another, in either order or
// at once. The source finds the copy still waiting or settled and gone,
// never half way: a verbatim copy beside them keeps the rows as they lay, a
// second waiting copy shows walk order, the source its rows with the new arc.
TEST(MultiDiGraphRowOrder, WaitingCopyRacesItsSourcesFirstWrite) {
  const MultiDiGraph base = rows_out_of_walk_order();
  MultiDiGraph walked = base.clone_with_fresh_policy();
  walked.reorder_pred_rows_for_pz_copy_walk();
  MultiDiGraph source_written = base.clone_with_fresh_policy();
  add(source_written, "d", "a", 5);
  MultiDiGraph copy_written = walked.clone_with_fresh_policy();
  add(copy_written, "c", "b", 7);
  const std::vector<std::string> as_they_lay = all_rows(base.pred());
  const std::vector<std::string> walk = all_rows(walked.pred());
  enum class Racer { reads, writes, goes };
  for (const Racer racer : {Racer::reads, Racer::writes, Racer::goes}) {
    for (const bool verbatim_beside : {true, false}) {
      for (int round = 0; round < 60; ++round) {
        const int order = round % 3;  // the copy first, the source first, both at once
        SCOPED_TRACE(testing::Message() << "racer " << static_cast<int>(racer)
                                        << (verbatim_beside ? ", verbatim copy" : ", waiting copy") << " beside, round "
                                        << round);
        MultiDiGraph g = rows_out_of_walk_order();
        std::optional<MultiDiGraph> c(g.clone_for_copy_walk());
        const MultiDiGraph beside = verbatim_beside ? g.clone_with_fresh_policy() : g.clone_for_copy_walk();
        std::vector<std::string> seen;
        std::atomic<bool> go{order == 0};
        std::atomic<bool> ready{false};
        std::thread copy_side([&] {
          ready.store(true);
          while (!go.load()) std::this_thread::yield();
          if (racer == Racer::goes) {
            c.reset();
            return;
          }
          if (racer == Racer::writes) add(*c, "c", "b", 7);
          seen = all_rows(c->pred());
        });
        if (order == 0) copy_side.join();
        if (order == 2) {
          // At once, the source's write a little later from round to round
          // (up to about what the copy's settling takes).
          while (!ready.load()) std::this_thread::yield();
          go.store(true);
          const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(400 * (round / 3 % 25));
          while (std::chrono::steady_clock::now() < until) {
          }
        }
        add(g, "d", "a", 5);
        if (order == 1) go.store(true);
        if (order != 0) copy_side.join();
        EXPECT_EQ(all_rows(g.pred()), all_rows(source_written.pred()));
        EXPECT_EQ(all_rows(g.succ()), all_rows(source_written.succ()));
        EXPECT_EQ(all_rows(beside.pred()), verbatim_beside ? as_they_lay : walk);
        if (racer == Racer::reads) EXPECT_EQ(seen, walk);
        if (racer == Racer::writes) EXPECT_EQ(seen, all_rows(copy_written.pred()));
        if (c) EXPECT_EQ(all_rows(c->succ()), all_rows(racer == Racer::writes ? copy_written.succ() : base.succ()));
      }
    }
  }
}

// A failed allocation while a copy's rows are first read, or first written,
// leaves the copy whole: the rows still waiting (and settled by the next
// read) or in walk order, and a write either done or not begun.
TEST(MultiDiGraphRowOrder, UnreadCopyRowsFailWhole) {
  MultiDiGraph g = rows_out_of_walk_order();
  MultiDiGraph expected = g.clone_with_fresh_policy();
  expected.reorder_pred_rows_for_pz_copy_walk();
  const std::vector<std::string> want = all_rows(expected.pred());
  add(expected, "d", "a", 5);
  const std::vector<std::string> want_written = all_rows(expected.pred());
  for (bool write : {false, true}) {
    bool completed = false;
    for (std::int64_t fail_at = 0; !completed; ++fail_at) {
      SCOPED_TRACE(testing::Message() << (write ? "write" : "read") << ", allocation " << fail_at);
      g.advance_revision();  // every copy the first at its revision: each builds its rows
      MultiDiGraph c = g.clone_for_copy_walk();
      const bool threw = vko_classes::testing::throws_failing_at(
          fail_at, [&] { write ? (void)add(c, "d", "a", 5) : (void)c.pred().size(); }, completed);
      EXPECT_NE(threw, completed);
      const bool written = write && !threw;
      EXPECT_EQ(all_rows(c.pred()), written ? want_written : want);
      EXPECT_EQ(c.edge_count(), g.edge_count() + (written ? 1 : 0));
    }
  }
}

// A failed allocation while the predecessor rows are rearranged leaves every
// row whole (as it was, or in walk order), and the compressed rows read
// afterwards follow the rows as they then stand.
TEST(MultiDiGraphRowOrder, RearrangingUnderAllocationFailureKeepsCompressedRowsCurrent) {
  bool completed = false;
  for (std::int64_t fail_at = 0; !completed; ++fail_at) {
    SCOPED_TRACE(testing::Message() << "allocation " << fail_at);
    MultiDiGraph g = rows_out_of_walk_order();
    (void)csr_of(g);
    const bool threw = vko_classes::testing::throws_failing_at(
        fail_at, [&] { g.reorder_pred_rows_for_pz_copy_walk(); }, completed);
    EXPECT_NE(threw, completed);
    const std::string a = row_text(g.pred(), "a"), c = row_text(g.pred(), "c");
    EXPECT_TRUE(a == "c:[0] b:[0]" || a == "b:[0] c:[0]") << a;
    EXPECT_TRUE(c == "b:[0] a:[0,1] d:[0]" || c == "a:[0,1] b:[0] d:[0]") << c;
    auto fresh = vko_classes::digraph::build_multidi_csr(g);
    ASSERT_TRUE(fresh.ok());
    const auto cached = csr_of(g);
    EXPECT_EQ(cached->pred_sources, fresh.value()->pred_sources);
    EXPECT_EQ(cached->pred_offsets, fresh.value()->pred_offsets);
  }
}

// Several readers share one store: compressed rows and pair lookups agree
// with a single-threaded answer, whichever thread builds the caches.
TEST(MultiDiGraphConcurrency, ConstReadersAgree) {
  MultiDiGraph g = strict_store();
  constexpr int kNodes = 200;
  for (int i = 0; i < kNodes; ++i) {
    add(g, "n" + std::to_string(i), "n" + std::to_string((i * 7 + 3) % kNodes));
    add(g, "n" + std::to_string(i), "n" + std::to_string((i * 7 + 3) % kNodes));
    add(g, "n" + std::to_string(i), "n" + std::to_string((i * 13 + 1) % kNodes));
  }
  const MultiDiGraph& shared = g;
  std::vector<std::size_t> expected(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    expected[i] = shared.edge_key_count_by_indices(i, (i * 7 + 3) % kNodes);
  }
  const auto reference = csr_of(MultiDiGraph(g.clone_with_fresh_policy()));

  constexpr int kThreads = 6;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const auto csr = csr_of(shared);
        if (csr->succ_targets != reference->succ_targets ||
            csr->pred_sources != reference->pred_sources)
          ++failures[t];
        for (int i = 0; i < kNodes; ++i) {
          if (shared.edge_key_count_by_indices(i, (i * 7 + 3) % kNodes) != expected[i])
            ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_TRUE(shared.edge_pair_index_valid());
}

}  // namespace
