// DiGraph store: lookups, neighbour lists, out-edge order, attribute maps,
// scans and removal, plus a randomised comparison with a naive model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <map>
#include <random>

#include "alloc_fault.hpp"
#include "classes/graph.hpp"
#include "digraph_fixtures.hpp"
#include "digraph_model.hpp"

namespace vko_classes::digraph::testing {
namespace {

// The type of the argument picks the kind of the value: w(1) holds an Int, w(1.0) a Float and
// w(true) a Bool. The weight scan tests below depend on that difference.
AttrMap w(RoveVazir v) { return AttrMap{{"w", std::move(v)}}; }

// ---------------------------------------------------------------------------
// Out-edge order and neighbour lists

TEST(DiGraphQuery, OutEdgeOrderFollowsNodesThenRows) {
  //   a -> b, b -> c, a -> c, c -> a
  DiGraph g = make_graph({}, {{"a", "b"}, {"b", "c"}, {"a", "c"}, {"c", "a"}});
  // Giving an edge new attributes must not move it in any order checked below.
  ASSERT_TRUE(g.replace_edge_attrs("a", "c", w(3)));
  // Edges are listed by source node index, then by place in that node's row. a>c was added third
  // but comes second, since a is node 0 and its row is {b, c}.
  EXPECT_EQ(out_edges(g), (Names{"a>b", "a>c", "b>c", "c>a"}));
  EXPECT_EQ(g.edges_ordered_indices(), (Pairs{{0, 1}, {0, 2}, {1, 2}, {2, 0}}));
  const auto snaps = g.edges_ordered();
  ASSERT_EQ(snaps.size(), 4u);
  EXPECT_EQ(snaps[1].left, "a");
  EXPECT_EQ(snaps[1].right, "c");
  // Position 1 is a>c in out-edge order; in order of insertion it would be b>c, whose map is
  // empty.
  EXPECT_EQ(snaps[1].attrs, w(3));
  EXPECT_EQ(*g.edges_ordered_borrowed()[1].attrs, w(3));
}

TEST(DiGraphQuery, NeighboursAndDegrees) {
  //   a -> b, c -> b, x -> x ; d isolated
  DiGraph g = make_graph({"d"}, {{"a", "b"}, {"c", "b"}, {"x", "x"}});
  // An unknown node gives no list at all, while its degree is plainly 0. The held but isolated "d"
  // below gives an empty list instead.
  EXPECT_FALSE(g.successors("nope").has_value());
  EXPECT_FALSE(g.predecessors("nope").has_value());
  EXPECT_FALSE(g.successors_iter("nope").has_value());
  EXPECT_EQ(g.out_degree("nope"), 0u);
  EXPECT_EQ(g.in_degree("nope"), 0u);
  EXPECT_EQ(g.degree("nope"), 0u);
  EXPECT_EQ(as_names(*g.successors("d")), Names{});
  // Predecessors stand in the order their arcs were added: a>b first, then c>b.
  EXPECT_EQ(as_names(*g.predecessors("b")), (Names{"a", "c"}));
  EXPECT_EQ(g.in_degree("b"), 2u);
  EXPECT_EQ(g.degree("b"), 2u);
  EXPECT_EQ(as_names(*g.successors("x")), Names{"x"});
  EXPECT_EQ(as_names(*g.predecessors("x")), Names{"x"});
  EXPECT_EQ(g.out_degree("x"), 1u);
  EXPECT_EQ(g.in_degree("x"), 1u);
  // The self-loop counts once as an out-edge and once as an in-edge, so the degree is 1 + 1 = 2
  // with a single edge stored.
  EXPECT_EQ(g.degree("x"), 2u);

  DiGraph loop = make_graph({}, {{"x", "x"}});
  // Both ends of the first edge are the same new node, which must be created once.
  EXPECT_EQ(out_edges(loop), Names{"x>x"});
}

TEST(DiGraphQuery, EdgeLookupsAreDirected) {
  DiGraph g = make_graph({}, {{"a", "b"}});
  EXPECT_TRUE(g.has_edge("a", "b"));
  // A failed ASSERT stops the test here, before the next line follows the pointer.
  ASSERT_NE(g.edge_attrs("a", "b"), nullptr);
  EXPECT_TRUE(g.edge_attrs("a", "b")->empty());
  EXPECT_FALSE(g.has_edge("b", "a"));
  EXPECT_FALSE(g.has_edge("a", "zz"));
  EXPECT_EQ(g.edge_attrs("b", "a"), nullptr);
  EXPECT_EQ(g.node_attrs("zz"), nullptr);
  // A removal that finds no edge returns false and must leave the revision alone, whether the edge
  // runs the other way or an end is unknown.
  const auto rev = g.revision();
  EXPECT_FALSE(g.remove_edge("b", "a"));
  EXPECT_FALSE(g.remove_edge("a", "zz"));
  EXPECT_EQ(g.revision(), rev);
}

TEST(DiGraphQuery, SuccessorIterator) {
  DiGraph g = make_graph({}, {{"a", "b"}, {"a", "c"}, {"a", "d"}, {"a", "e"}});
  auto it = *g.successors_iter("a");
  EXPECT_EQ(it.remaining(), 4u);
  EXPECT_EQ(it.next(), "b");
  // next took b and left three; skip(1) passes c and returns how many it passed, leaving d and e
  // for collect.
  EXPECT_EQ(it.skip(1), 1u);
  EXPECT_EQ(it.remaining(), 2u);
  EXPECT_EQ(it.collect(), (Names{"d", "e"}));
  EXPECT_FALSE(it.next().has_value());

  auto jt = *g.successors_iter("a");
  // nth counts from the current place: nth(2) passes b and c, returns d and leaves e. Asking past
  // the end gives nothing and uses up what was left.
  EXPECT_EQ(jt.nth(2), "d");
  EXPECT_EQ(jt.remaining(), 1u);
  EXPECT_FALSE(jt.nth(5).has_value());
  EXPECT_EQ(jt.remaining(), 0u);
  // At the end skip returns 0, the number really passed, and not the 3 asked for.
  EXPECT_EQ(jt.skip(3), 0u);
}

TEST(DiGraphQuery, NodeIndexMatchesInt) {
  DiGraph g(CompatibilityMode::strict);
  // The keys take indices 0 to 4 in this order. "01" at index 1 and "+3" at index 3 have the right
  // value but not the plain decimal spelling, so they do not match; indices 5 and 6 have no node.
  for (const char* k : {"0", "01", "2", "+3", "4"}) g.add_node_with_attrs_unrecorded(k, {});
  const std::vector<bool> expected = {true, false, true, false, true, false, false};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g.node_index_matches_int(i), expected[i]) << i;
  }
}

TEST(DiGraphQuery, OutOfRangeIndicesAreAnswersNotFaults) {
  DiGraph g = make_graph({}, {{"a", "b"}});
  // The largest size_t: adding 1 to it wraps to 0, so a bound check written as i + 1 <= count
  // would wrongly accept it.
  constexpr std::size_t kHuge = ~std::size_t{0};
  EXPECT_EQ(g.node_key(2), "");
  EXPECT_EQ(g.node_key(kHuge), "");
  EXPECT_FALSE(g.node_index_matches_int(kHuge));
  const auto csr = g.csr();
  EXPECT_TRUE(csr->successors(kHuge).empty());
  EXPECT_TRUE(csr->predecessors(kHuge).empty());

  std::vector<IndexEdgeAttrs> batch;
  // The store has nodes 0 and 1. Each entry of the batch has one end out of range, first the
  // source, then the target, and all three are passed over.
  batch.push_back({kHuge, 0, {}});
  batch.push_back({0, kHuge, {}});
  batch.push_back({std::size_t{1} << 32, 1, {}});  // would alias node 0 if narrowed first
  g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  EXPECT_EQ(out_edges(g), Names{"a>b"});

  // Index 1 alone is valid, so the subgraph holds just "b". Cut to 32 bits, the last entry would
  // become 0 and bring in "a".
  const std::vector<std::size_t> order = {kHuge, 1, std::size_t{1} << 32};
  DiGraph s = g.induced_subgraph_ordered(order, vko_runtime::RuntimePolicy());
  EXPECT_EQ(node_keys(s), Names{"b"});
  expect_consistent(g);
}

// ---------------------------------------------------------------------------
// Attribute maps, defaults and scans

TEST(DiGraphAttrs, ReplaceComparesBeforeWriting) {
  DiGraph g = make_graph({}, {{"a", "b"}});
  ASSERT_TRUE(g.replace_edge_attrs("a", "b", w(1)));
  const auto rev = g.revision();
  // The edge holds an equal map already: the call returns true because the edge exists, but the
  // revision stays. A true result therefore does not mean that something changed.
  EXPECT_TRUE(g.replace_edge_attrs("a", "b", w(1)));
  EXPECT_EQ(g.revision(), rev);
  EXPECT_TRUE(g.replace_edge_attrs("a", "b", w(2)));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_FALSE(g.replace_edge_attrs("b", "a", w(2)));
  EXPECT_FALSE(g.replace_node_attrs("zz", w(2)));
  EXPECT_TRUE(g.replace_node_attrs("a", w(4)));
  EXPECT_EQ(*g.node_attrs("a"), w(4));
  // Two writes changed something since rev was taken, w(2) on the edge and w(4) on the node. The
  // equal map and the two calls on absent items added nothing.
  EXPECT_EQ(g.revision(), rev + 2);
  EXPECT_EQ(storage_order(g), (Pairs{{0, 1}}));
}

TEST(DiGraphAttrs, DefaultsFillOnlyMissingKeys) {
  DiGraph g = make_graph({}, {{"a", "b"}, {"b", "a"}});
  // One edge now has its own "w" and the other has none, so the defaults below have exactly one
  // value to fill.
  ASSERT_TRUE(g.replace_edge_attrs("a", "b", w(7)));
  const auto rev = g.revision();
  const auto recs = records(g).size();

  EXPECT_TRUE(g.apply_edge_defaults(w(1)));
  EXPECT_EQ(*g.edge_attrs("a", "b"), w(7));
  EXPECT_EQ(*g.edge_attrs("b", "a"), w(1));
  EXPECT_EQ(g.revision(), rev + 1);
  ASSERT_EQ(records(g).size(), recs + 1);
  EXPECT_EQ(records(g).back().operation, "apply_edge_defaults");
  EXPECT_EQ(signals(records(g).back()), Names{"defaults_applied"});
  // The count recorded is of values filled, not of edges looked at: a>b kept its 7, so it is 1 out
  // of two edges.
  EXPECT_EQ(observed(records(g).back()), Names{"1"});

  // Nothing is missing any more, so the call returns false and adds no record. An empty map of
  // defaults ends the same way.
  EXPECT_FALSE(g.apply_edge_defaults(w(1)));
  EXPECT_FALSE(g.apply_node_defaults({}));
  EXPECT_EQ(records(g).size(), recs + 1);

  const AttrMap node_defaults = {{"color", "red"}, {"size", 1}};
  EXPECT_TRUE(g.apply_node_defaults(node_defaults));
  EXPECT_EQ(records(g).back().operation, "apply_node_defaults");
  // Two names filled on each of two nodes make 4, in one record and with one step of the revision.
  EXPECT_EQ(observed(records(g).back()), Names{"4"});
  EXPECT_EQ(g.revision(), rev + 2);

  DiGraph empty(CompatibilityMode::strict);
  EXPECT_FALSE(empty.apply_edge_defaults(w(1)));
  EXPECT_FALSE(empty.apply_node_defaults(w(1)));
}

TEST(DiGraphAttrs, IntWeightScanFollowsRevision) {
  DiGraph g(CompatibilityMode::strict);
  // With no edges there is no value that could break the rule, so the answer is true.
  EXPECT_TRUE(g.edge_weights_all_int("w"));
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", w(1)).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("b", "c", AttrMap{{"v", "text"}}).ok());
  // b>c has no "w" and is passed over. For the same reason a name that no edge carries gives true.
  EXPECT_TRUE(g.edge_weights_all_int("w"));
  EXPECT_TRUE(g.edge_weights_all_int("missing"));
  // The value is whole but its kind is Float, and the scan goes by kind.
  ASSERT_TRUE(g.add_edge_with_attrs("c", "a", w(1.0)).ok());
  EXPECT_FALSE(g.edge_weights_all_int("w"));  // recomputed at the new revision
  EXPECT_FALSE(g.edge_weights_all_int("v"));
  // Removing the one Float edge must turn the answer back to true, so an answer kept from the
  // previous revision cannot be reused.
  ASSERT_TRUE(g.remove_edge("c", "a"));
  EXPECT_TRUE(g.edge_weights_all_int("w"));
  // A Bool is not taken for an Int either.
  ASSERT_TRUE(g.replace_edge_attrs("a", "b", w(true)));
  EXPECT_FALSE(g.edge_weights_all_int("w"));
}

TEST(DiGraphAttrs, ScalarScan) {
  DiGraph g(CompatibilityMode::strict);
  EXPECT_TRUE(g.all_edge_attr_values_scalar());
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", AttrMap{{"x", 1}, {"y", 2.5}, {"z", true}}).ok());
  EXPECT_TRUE(g.all_edge_attr_values_scalar());
  ASSERT_TRUE(g.add_edge_with_attrs("b", "a", AttrMap{{"m", AttrMap{}}}).ok());
  EXPECT_FALSE(g.all_edge_attr_values_scalar());
  ASSERT_TRUE(g.replace_edge_attrs("b", "a", AttrMap{{"s", "t"}}));
  // A String does not count as scalar in this scan, so replacing the nested map with text leaves
  // the answer false.
  EXPECT_FALSE(g.all_edge_attr_values_scalar());
}

// ---------------------------------------------------------------------------
// Removal

TEST(DiGraphRemove, EdgeRemovalIsSwapRemoval) {
  DiGraph g = make_graph({}, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
  const auto rev = g.revision();
  ASSERT_TRUE(g.remove_edge("a", "b"));
  // The last stored edge moves into the freed place: (0,1), (2,3), (4,5) becomes (4,5), (2,3). The
  // out-edge order checked next does not show this, since it follows nodes and rows.
  EXPECT_EQ(storage_order(g), (Pairs{{4, 5}, {2, 3}}));
  EXPECT_EQ(out_edges(g), (Names{"c>d", "e>f"}));
  EXPECT_EQ(g.revision(), rev + 1);
  // The edge has to leave the source's successor row and the target's predecessor row alike.
  EXPECT_EQ(g.succ_rows()[0], IndexRow{});
  EXPECT_EQ(g.pred_rows()[1], IndexRow{});
  expect_consistent(g);
}

TEST(DiGraphRemove, RowsKeepOrderAfterEdgeRemoval) {
  DiGraph g = make_graph({}, {{"a", "b"}, {"a", "c"}, {"a", "d"}, {"c", "c"}});
  ASSERT_TRUE(g.remove_edge("a", "c"));
  // Rows close the gap and keep their order, unlike the edge storage, where the last entry fills
  // it.
  EXPECT_EQ(as_names(*g.successors("a")), (Names{"b", "d"}));
  ASSERT_TRUE(g.remove_edge("c", "c"));
  // A self-loop stands in both rows of one node, and both entries must go.
  EXPECT_EQ(g.succ_rows()[2], IndexRow{});
  EXPECT_EQ(g.pred_rows()[2], IndexRow{});
  expect_consistent(g);
}

TEST(DiGraphRemove, NodeRemovalRenumbersAndSwapsIncidentEdges) {
  // a -> b -> c -> d -> a, a -> c
  DiGraph g = make_graph({}, {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}, {"a", "c"}});
  const auto rev = g.revision();
  ASSERT_TRUE(g.remove_node("b"));
  EXPECT_EQ(node_keys(g), (Names{"a", "c", "d"}));
  // With b gone, c moves from index 2 to 1 and d from 3 to 2, and the entries inside the rows are
  // renumbered along with the rows themselves.
  EXPECT_EQ(g.succ_rows(), (Rows{{1}, {2}, {0}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{2}, {0}, {1}}));
  // Storage began as a>b, b>c, c>d, d>a, a>c. Taking out b>c puts a>c in its place, then taking
  // out a>b puts d>a first, which leaves d>a, a>c, c>d. Taking them out the other way round would
  // leave a different order.
  EXPECT_EQ(storage_order(g), (Pairs{{2, 0}, {0, 1}, {1, 2}}));
  EXPECT_EQ(out_edges(g), (Names{"a>c", "c>d", "d>a"}));
  // Two edges and a node went, yet the revision rises by one for the whole call.
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_FALSE(g.remove_node("b"));
  EXPECT_EQ(g.revision(), rev + 1);
  expect_consistent(g);
}

TEST(DiGraphRemove, NodeWithSelfLoopAndLastNode) {
  // x -> x, x -> y, y -> x, z -> x, z -> y
  DiGraph g = make_graph({}, {{"x", "x"}, {"x", "y"}, {"y", "x"}, {"z", "x"}, {"z", "y"}});
  // Four of the five edges touch x. Its loop is in both of x's rows but is a single stored edge,
  // so it must be removed once.
  ASSERT_TRUE(g.remove_node("x"));
  EXPECT_EQ(node_keys(g), (Names{"y", "z"}));
  EXPECT_EQ(out_edges(g), (Names{"z>y"}));
  EXPECT_EQ(g.succ_rows(), (Rows{{}, {0}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{1}, {}}));
  expect_consistent(g);

  // The last node with edges, then the last node without.
  ASSERT_TRUE(g.remove_node("z"));
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.succ_rows(), (Rows{{}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{}}));
  const auto rev = g.revision();
  ASSERT_TRUE(g.remove_node("y"));
  EXPECT_EQ(g.node_count(), 0u);
  // Removing a node without edges still counts as a change.
  EXPECT_EQ(g.revision(), rev + 1);
}

TEST(DiGraphRemove, ClearEdgesKeepsNodes) {
  DiGraph g = make_graph({"i"}, {{"a", "b"}, {"b", "a"}});
  const auto rev = g.revision();
  g.clear_edges();
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.node_count(), 3u);
  // Every node keeps its row, now empty. Dropping the rows would break lookups by index for the
  // nodes that remain.
  EXPECT_EQ(g.succ_rows(), (Rows{{}, {}, {}}));
  EXPECT_EQ(g.pred_rows(), (Rows{{}, {}, {}}));
  EXPECT_EQ(g.revision(), rev + 1);
  // Clearing a store that has no edges changes nothing, so the revision stays.
  g.clear_edges();
  EXPECT_EQ(g.revision(), rev + 1);
}

TEST(DiGraphRemove, RemovalsRecordNothing) {
  DiGraph g = make_graph({}, {{"a", "b"}, {"b", "c"}});
  // Removals show in the revision but not in the records, unlike the default-filling calls above,
  // which add one.
  const auto recs = records(g).size();
  g.remove_edge("a", "b");
  g.remove_node("c");
  g.clear_edges();
  EXPECT_EQ(records(g).size(), recs);
}

// ---------------------------------------------------------------------------
// Randomised comparison with a naive model (digraph_model.hpp).

using Model = DiGraphModel;

TEST(DiGraphRandom, AgreesWithNaiveModel) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // The upper bound is included, so pick(12) yields 13 keys, "0" to "12". So few keys make
    // repeated edges, self-loops and successful removals common in 400 steps.
    auto pick = [&](int n) {
      return std::to_string(std::uniform_int_distribution<int>(0, n)(rng));
    };
    DiGraph g(CompatibilityMode::strict);
    Model m;
    for (int step = 0; step < 400; ++step) {
      // Six ops in ten add an edge, two remove one, one removes a node and one adds a node, so the
      // graph tends to fill up between removals.
      const int op = std::uniform_int_distribution<int>(0, 9)(rng);
      const std::string a = pick(12);
      const std::string b = pick(12);
      if (op <= 5) {
        ASSERT_TRUE(g.add_edge_with_attrs(a, b, {}).ok());
        m.add_edge(a, b);
      } else if (op <= 7) {
        EXPECT_EQ(g.remove_edge(a, b), m.remove_edge(a, b));
      } else if (op == 8) {
        EXPECT_EQ(g.remove_node(a), m.remove_node(a));
      } else {
        g.add_node_with_attrs(a, {});
        m.add_node(a);
      }
      // Compared after every step with ASSERT, so a run stops at the first step where the two
      // differ and not at some later effect of it.
      ASSERT_EQ(node_keys(g), m.nodes);
      ASSERT_EQ(out_edges(g), m.out_edges());
      // The storage order is compared too, so the model has to follow the same swap removal as the
      // store.
      ASSERT_EQ(stored_edges(g), m.stored());
      for (const auto& n : m.nodes) {
        // The list can be dereferenced because the node lists were found equal above; every name
        // in the model is held by g.
        ASSERT_EQ(as_names(*g.predecessors(n)), m.pred.at(n));
      }
      expect_consistent(g);
    }
  }
}

// Floats written at storage positions: Bool, Int and Float values are
// replaced in one pass; a map without the name, or with a String or a Map
// under it, stops it, what it wrote goes back as it was (kinds and bits kept,
// a position met twice ending as it began), and the general write runs. A
// failure part way leaves every map as it was.
TEST(DiGraphQuery, SetFloatAttrAtPositionsKeepsOrReplacesEveryMap) {
  using vko_runtime::RoveVazir;
  // Same names, kinds and values; floats by their bits (a NaN's payload, -0.0).
  const auto same_bits = [](const AttrMap& a, const AttrMap& b) {
    // The loop below tests the end of one map only, so the sizes must be equal before both are
    // walked together.
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      // Kinds are compared before values, so when the left side is a Float the right one is too,
      // and its pointer below is not null.
      if (x->first != y->first || x->second.kind() != y->second.kind()) return false;
      const double* f = x->second.if_float();
      if (f ? std::bit_cast<std::uint64_t>(*f) != std::bit_cast<std::uint64_t>(*y->second.if_float())
            : !vko_runtime::attr_values_identical(x->second, y->second))
        return false;
    }
    return true;
  };
  const AttrMap numbers[] = {{{"w", RoveVazir(3)}}, {{"w", RoveVazir(true)}}, {{"w", RoveVazir(-0.0)}},
                             {{"a", RoveVazir(1)}, {"w", RoveVazir(1.5)}}};
  const AttrMap without{{"a", RoveVazir(2)}};
  // Comparing with == would not do for this value, as a NaN is unequal to itself, and a value
  // replaced by some other NaN would lose these low bits.
  const double payload_nan = std::bit_cast<double>(std::uint64_t{0x7ff800000000beefULL});
  struct Row {
    const char* what;
    std::vector<AttrMap> maps;  // edge i holds maps[i]
    // An entry names an edge by its storage position and is paired with the value at the same
    // place in values. Entries may repeat and come in any order.
    std::vector<std::uint32_t> positions;
  };
  // The cases differ in when the pass meets the map that stops it: at once in "first written
  // without", after four writes in "last written without". The Int (1 << 53) + 1 is there because
  // a double cannot hold it: saved as a double, it would come back as 9007199254740992.
  const std::vector<Row> rows{
      {"every map holds a number", {numbers[0], numbers[1], numbers[2], numbers[3]}, {0, 1, 2, 3}},
      {"fifth map without", {numbers[0], numbers[1], numbers[2], numbers[3], without}, {0, 1, 2, 3, 4}},
      {"fifth and sixth without", {numbers[0], numbers[1], numbers[2], numbers[3], without, {}}, {0, 1, 2, 3, 4, 5}},
      {"first written without", {numbers[0], numbers[1], numbers[2], without}, {3, 0, 1, 2}},
      {"last written without", {without, numbers[0], numbers[1], numbers[2], numbers[3]}, {4, 3, 2, 1, 0}},
      {"positions twice, then a map without", {numbers[0], numbers[1], without}, {0, 1, 0, 1, 0, 2}},
      {"the map without twice", {numbers[0], without, numbers[2]}, {1, 0, 2, 1, 0}},
      {"a String under the name", {numbers[0], numbers[1], {{"w", RoveVazir("3")}}, numbers[2]}, {0, 1, 2, 3}},
      {"a Map under the name", {numbers[2], numbers[0], {{"w", RoveVazir(numbers[3])}}, numbers[1]}, {0, 1, 2, 3}},
      {"a NaN, Ints and a Bool put back exactly",
       {{{"w", RoveVazir(payload_nan)}}, {{"w", RoveVazir((std::int64_t{1} << 53) + 1)}}, {{"w", RoveVazir(false)}},
        {{"w", RoveVazir(std::numeric_limits<std::int64_t>::min())}}, without},
       {0, 1, 2, 3, 4}},
  };
  for (const Row& row : rows) {
    // Edge i runs from node i to node i + 1, so storage position i and place i in edges_ordered
    // are the same edge. The expected maps below rely on this when they are indexed by position.
    DiGraph start(CompatibilityMode::strict);
    for (std::size_t i = 0; i < row.maps.size(); ++i)
      ASSERT_TRUE(start.add_edge_with_attrs(std::to_string(i), std::to_string(i + 1), row.maps[i]).ok());
    std::vector<double> values(row.positions.size());
    // Each value is a different multiple of 0.125, which a double holds exactly, so a value
    // written to the wrong edge is seen.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.125 * static_cast<double>(i + 1);
    const auto before = start.edges_ordered();
    // The general write's result: the last value given for a position stays.
    std::vector<AttrMap> want;
    for (const auto& e : before) want.push_back(e.attrs);
    // For positions 0, 1, 0, 1, 0, 2 the values are 0.125 to 0.75; edge 0 ends with 0.625, edge 1
    // with 0.5, and edge 2, which had no "w", gains 0.75.
    for (std::size_t j = 0; j < values.size(); ++j)
      want[row.positions[j]].insert_or_assign(std::string("w"), RoveVazir(values[j]));
    bool completed = false;
    for (std::int64_t fail_at = 0; !completed; ++fail_at) {
      const std::string where = std::string(row.what) + ", fail at " + std::to_string(fail_at);
      // Each failing point starts from a new copy, so nothing left by one failed run can hide or
      // cause a fault in the next.
      DiGraph g = start.clone_with_fresh_policy();
      const bool threw = vko_classes::testing::throws_failing_at(
          fail_at, [&] { g.set_float_attr_at_positions("w", row.positions, values); }, completed);
      const auto after = g.edges_ordered();
      // The sizes must agree before both lists are indexed together.
      ASSERT_EQ(after.size(), before.size()) << where;
      // There are two allowed outcomes: if the call threw, every map equals its earlier state, and
      // otherwise every map equals the general write's result. A mixture fails on the edge that
      // differs.
      for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(same_bits(after[i].attrs, threw ? before[i].attrs : want[i])) << where << ", edge " << i;
    }
  }
}

}  // namespace
}  // namespace vko_classes::digraph::testing
