// The undirected store's edge attribute column: its compact form (one name,
// a scalar per position), its texted form (a string under a second name
// beside the scalar), the writes that turn it full, the way back once it is
// empty, and the views it hands out.
#include <cmath>
#include <cstring>
#include <limits>

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

using vko_runtime::AttrMapRef;

AttrMap one(const char* name, RoveVazir value) { return attrs({{name, std::move(value)}}); }

// Bit-exact equality of two maps (a NaN or a -0.0 must come back as it went in).
bool same_bits(const AttrMap& a, const AttrMap& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->first != y->first || x->second.kind() != y->second.kind()) return false;
    if (const double* f = x->second.if_float()) {
      if (std::memcmp(f, y->second.if_float(), sizeof *f) != 0) return false;
    } else if (!(x->second == y->second)) {
      return false;
    }
  }
  return true;
}

// Every scalar comes back with its kind and bits from a compact column.
TEST(EdgeAttrColumn, CompactValuesComeBackExactly) {
  const RoveVazir values[] = {
      RoveVazir(true),
      RoveVazir(false),
      RoveVazir(std::numeric_limits<std::int64_t>::min()),
      RoveVazir(std::numeric_limits<std::int64_t>::max()),
      RoveVazir(-0.0),
      RoveVazir(std::numeric_limits<double>::infinity()),
      RoveVazir(std::nan("7")),
      RoveVazir(0.1),
  };
  EdgeAttrColumn column;
  for (std::size_t i = 0; i < std::size(values); ++i) column.assign(i, one("a long attribute name", values[i]));
  ASSERT_TRUE(column.compact());
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_TRUE(same_bits(*column.at(i), one("a long attribute name", values[i]))) << i;
    RoveVazir scratch;
    const RoveVazir* found = column.find(i, "a long attribute name", scratch);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind(), values[i].kind());
    EXPECT_EQ(column.find(i, "other", scratch), nullptr);
  }
  EXPECT_TRUE(column.at(std::size(values))->empty());
}

// Which writes keep the column compact and which turn it full; either way
// every map reads back as written.
TEST(EdgeAttrColumn, WritesThatTurnTheColumnFull) {
  struct Case {
    const char* what;
    AttrMap second;
    bool compact;
  };
  const Case cases[] = {
      {"same name, another kind", one("w", RoveVazir(true)), true},
      {"an empty map", AttrMap{}, true},
      {"another name", one("v", RoveVazir(1.0)), false},
      {"a string value", one("w", RoveVazir("x")), false},
      {"a map value", one("w", RoveVazir(one("w", RoveVazir(1.0)))), false},
      {"two entries", attrs({{"w", RoveVazir(1.0)}, {"x", RoveVazir(2.0)}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EdgeAttrColumn column;
    column.assign(0, one("w", RoveVazir(std::int64_t{3})));
    column.assign(2, AttrMap(c.second));
    EXPECT_EQ(column.compact(), c.compact);
    EXPECT_EQ(*column.at(0), one("w", RoveVazir(std::int64_t{3})));
    EXPECT_TRUE(column.at(1)->empty());
    EXPECT_EQ(*column.at(2), c.second);
    // A merge into the held map follows the same rule.
    EdgeAttrColumn merged;
    merged.assign(0, one("w", RoveVazir(std::int64_t{3})));
    merged.merge(0, AttrMap(c.second));
    AttrMap expected = one("w", RoveVazir(std::int64_t{3}));
    merge_attrs(expected, AttrMap(c.second));
    EXPECT_EQ(merged.compact(), c.compact);
    EXPECT_EQ(*merged.at(0), expected);
  }
}

// The change test of a compact merge is the one of merge_attrs.
TEST(EdgeAttrColumn, CompactMergeTellsChanges) {
  struct Case {
    const char* what;
    AttrMap held;  // empty: the position holds no map
    AttrMap given;
    bool changed;
  };
  const Case cases[] = {
      {"equal value", one("w", RoveVazir(2.0)), one("w", RoveVazir(2.0)), false},
      {"zero and minus zero differ", one("w", RoveVazir(0.0)), one("w", RoveVazir(-0.0)), true},
      {"NaN never equals", one("w", RoveVazir(std::nan(""))), one("w", RoveVazir(std::nan(""))), true},
      {"int and float", one("w", RoveVazir(std::int64_t{2})), one("w", RoveVazir(2.0)), true},
      {"nothing held", AttrMap{}, one("w", RoveVazir(false)), true},
      {"nothing given", one("w", RoveVazir(1.0)), AttrMap{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EdgeAttrColumn column;
    column.assign(1, one("w", RoveVazir(5.0)));
    column.assign(0, AttrMap(c.held));
    AttrMap expected = c.held;
    const bool changed = merge_attrs(expected, AttrMap(c.given));
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(column.merge(0, AttrMap(c.given)), c.changed);
    EXPECT_TRUE(column.compact());
    EXPECT_TRUE(same_bits(*column.at(0), expected));
  }
}

// Removal moves cells with their edges; a column that loses every map (or
// every position, or every value) is compact again and takes any name.
TEST(EdgeAttrColumn, RemovalAndTheWayBackToCompact) {
  EdgeAttrColumn column;
  for (std::size_t i = 0; i < 4; ++i) column.assign(i, one("w", RoveVazir(static_cast<std::int64_t>(i))));
  column.move_last(3, 1);  // swap removal of position 1
  EXPECT_EQ(*column.at(1), one("w", RoveVazir(std::int64_t{3})));
  column.move_down(2, 0);  // closing up: position 2 into 0, then cut
  column.truncate(1);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(*column.at(0), one("w", RoveVazir(std::int64_t{2})));

  column.assign(1, one("c", RoveVazir("text")));
  ASSERT_FALSE(column.compact());
  column.move_last(1, 1);
  column.move_last(0, 0);
  EXPECT_EQ(column.size(), 0u);
  EXPECT_TRUE(column.compact());
  column.assign(0, one("other", RoveVazir(1.0)));
  EXPECT_TRUE(column.compact()) << "a new name once nothing is held";

  // Emptied in place: the name stays while some position holds a value.
  struct Emptying {
    const char* what;
    std::vector<std::size_t> emptied;  // of positions 0 and 1, both "w"
    std::size_t held;                  // positions left
  };
  for (const Emptying& e : {Emptying{"both, last first", {1, 0}, 0}, Emptying{"both, first first", {0, 1}, 0},
                            Emptying{"the last", {1}, 1}, Emptying{"the first", {0}, 2}}) {
    SCOPED_TRACE(e.what);
    column.clear();
    column.assign(0, one("w", RoveVazir(1.0)));
    column.assign(1, one("w", RoveVazir(2.0)));
    for (std::size_t pos : e.emptied) column.assign(pos, AttrMap{});
    EXPECT_EQ(column.size(), e.held);
    column.assign(2, one("v", RoveVazir(3.0)));
    EXPECT_EQ(column.compact(), e.held == 0) << "the name stays while a value is held";
    EXPECT_EQ(*column.at(2), one("v", RoveVazir(3.0)));
    EXPECT_EQ(*column.at(1), e.held == 2 ? one("w", RoveVazir(2.0)) : AttrMap{});
  }
  // The same for a full column: emptied, it starts compact again.
  column.clear();
  column.assign(0, one("c", RoveVazir("text")));
  ASSERT_FALSE(column.compact());
  column.assign(0, AttrMap{});
  EXPECT_EQ(column.size(), 0u);
  EXPECT_TRUE(column.compact());
}

// Room for the next map is made in the form that map needs, keeping the
// room asked for, so that writing it cannot fail.
TEST(EdgeAttrColumn, ReserveGivesTheNextMapItsForm) {
  struct Case {
    const char* what;
    AttrMap next;
    bool compact;
  };
  const Case cases[] = {
      {"the column's name", one("w", RoveVazir(1.0)), true},
      {"no map", AttrMap{}, true},
      {"another name", one("v", RoveVazir(1.0)), false},
      {"a string", one("w", RoveVazir("s")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EdgeAttrColumn column;
    column.reserve(8, true);
    column.assign(0, one("w", RoveVazir(std::int64_t{1})));
    column.reserve(8, c.next);
    EXPECT_EQ(column.compact(), c.compact);
    column.assign(7, AttrMap(c.next));
    EXPECT_EQ(column.compact(), c.compact);
    EXPECT_EQ(*column.at(0), one("w", RoveVazir(std::int64_t{1})));
    EXPECT_EQ(*column.at(7), c.next);
  }
}

// Defaults of the column's name fill compact cells; others turn it full.
TEST(EdgeAttrColumn, DefaultsKeepOrTurnTheForm) {
  for (const char* name : {"w", "d"}) {
    SCOPED_TRACE(name);
    EdgeAttrColumn column;
    column.assign(1, one("w", RoveVazir(std::int64_t{7})));
    EXPECT_EQ(column.fill_defaults(3, one(name, RoveVazir(std::int64_t{1}))), std::string_view(name) == "w" ? 2u : 3u);
    EXPECT_EQ(column.compact(), std::string_view(name) == "w");
    AttrMap held = one("w", RoveVazir(std::int64_t{7}));
    held.try_emplace(name, std::int64_t{1});  // present already under "w"
    EXPECT_EQ(*column.at(1), held);
    EXPECT_EQ(*column.at(2), one(name, RoveVazir(std::int64_t{1})));
  }
}

// A view that holds its own map keeps it through copies and moves, and the
// map it hands out stays readable after the column changes.
TEST(EdgeAttrColumn, ViewsHoldTheirOwnMaps) {
  EdgeAttrColumn column;
  column.assign(0, one("weight", RoveVazir(2.5)));
  AttrMapRef view = column.at(0);
  AttrMapRef copy = view;
  AttrMapRef moved = std::move(view);
  column.assign(0, one("weight", RoveVazir(9.0)));
  column.clear();
  EXPECT_EQ(*copy, one("weight", RoveVazir(2.5)));
  EXPECT_EQ(*moved, one("weight", RoveVazir(2.5)));
  EXPECT_NE(copy.get(), moved.get());
  AttrMap deep = *copy;  // a plain map of its own
  copy = AttrMapRef();
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(deep, one("weight", RoveVazir(2.5)));
  const AttrMap held = one("x", RoveVazir(1.0));
  copy = AttrMapRef(&held);
  EXPECT_EQ(copy.get(), &held);
  moved = copy;
  EXPECT_EQ(moved.get(), &held);
}

AttrMap id_and(const char* id, RoveVazir weight) { return attrs({{"id", RoveVazir(id)}, {"w", std::move(weight)}}); }

// Maps of a string and a scalar (an edge with an id and a weight) keep cells
// with their strings; a map that fits neither form turns the column full, a
// merge follows the same rule, and every map reads back as written.
TEST(EdgeAttrColumn, TextedFormAndWhatTurnsItFull) {
  struct Case {
    const char* what;
    AttrMap second;
    bool texted;
  };
  const Case cases[] = {
      {"the same names", id_and("b", RoveVazir(std::int64_t{2})), true},
      {"the string alone", one("id", RoveVazir("b")), true},
      {"the scalar alone", one("w", RoveVazir(true)), true},
      {"an empty string", one("id", RoveVazir("")), true},
      {"an empty map", AttrMap{}, true},
      {"the id an int", attrs({{"id", RoveVazir(std::int64_t{5})}, {"w", RoveVazir(1.0)}}), false},
      {"another scalar name", attrs({{"id", RoveVazir("b")}, {"v", RoveVazir(1.0)}}), false},
      {"another string name", attrs({{"label", RoveVazir("b")}, {"w", RoveVazir(1.0)}}), false},
      {"a string under the scalar's name", one("w", RoveVazir("s")), false},
      {"three entries", attrs({{"id", RoveVazir("b")}, {"w", RoveVazir(1.0)}, {"x", RoveVazir(1.0)}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EdgeAttrColumn column;
    column.assign(0, id_and("a", RoveVazir(1.5)));
    column.assign(1, one("w", RoveVazir(std::int64_t{3})));
    ASSERT_TRUE(column.texted());
    EXPECT_FALSE(column.compact());
    column.assign(3, AttrMap(c.second));
    EXPECT_EQ(column.texted(), c.texted);
    EXPECT_EQ(column.in_cells(), c.texted);
    EXPECT_EQ(*column.at(0), id_and("a", RoveVazir(1.5)));
    EXPECT_EQ(*column.at(1), one("w", RoveVazir(std::int64_t{3})));
    EXPECT_TRUE(column.at(2)->empty());
    EXPECT_EQ(*column.at(3), c.second);
    EXPECT_EQ(column.size_at(0), 2u);
    EXPECT_EQ(column.size_at(3), c.second.size());
    RoveVazir scratch;
    ASSERT_NE(column.find(0, "id", scratch), nullptr);
    EXPECT_EQ(*column.find(0, "id", scratch), RoveVazir("a"));
    EXPECT_EQ(*column.find(0, "w", scratch), RoveVazir(1.5));
    EXPECT_EQ(column.find(1, "id", scratch), nullptr);
    EXPECT_EQ(column.number_at(0), std::nullopt) << "numbers by index only in the compact form";
    // A merge into each held map: the change test and the map of merge_attrs.
    for (std::size_t pos : {0u, 1u}) {
      EdgeAttrColumn merged;
      merged.assign(0, id_and("a", RoveVazir(1.5)));
      merged.assign(1, one("w", RoveVazir(std::int64_t{3})));
      AttrMap expected(*merged.at(pos));
      const bool changed = merge_attrs(expected, AttrMap(c.second));
      EXPECT_EQ(merged.merge(pos, AttrMap(c.second)), changed) << pos;
      EXPECT_EQ(*merged.at(pos), expected) << pos;
      EXPECT_EQ(*merged.at(1 - pos), pos == 0 ? one("w", RoveVazir(std::int64_t{3})) : id_and("a", RoveVazir(1.5)));
    }
  }
  // A compact column turns texted at the first fitting string, and a string
  // alone names nothing in an empty column.
  EdgeAttrColumn column;
  column.assign(0, one("id", RoveVazir("a")));
  EXPECT_FALSE(column.in_cells());
  column.clear();
  column.assign(0, one("w", RoveVazir(1.0)));
  column.overwrite(0, one("id", RoveVazir("a")));
  EXPECT_TRUE(column.texted());
  EXPECT_EQ(*column.at(0), id_and("a", RoveVazir(1.0)));
  EXPECT_FALSE(column.merge(0, one("id", RoveVazir("a"))));
  EXPECT_TRUE(column.merge(0, one("id", RoveVazir("b"))));
  EXPECT_EQ(*column.at(0), id_and("b", RoveVazir(1.0)));
}

// Strings held apart join a compact column's cells; what cannot join leaves
// the column and the strings as they were.
TEST(EdgeAttrColumn, TakeTextsJoinsHeldStrings) {
  using Texts = std::vector<std::optional<RoveVazir>>;
  EdgeAttrColumn column;
  column.assign(0, one("w", RoveVazir(1.0)));
  column.assign(2, one("w", RoveVazir(std::int64_t{2})));
  Texts texts{RoveVazir("e0"), std::nullopt, RoveVazir("e2"), std::nullopt, RoveVazir("a longer id than a short string")};
  ASSERT_TRUE(column.take_texts("id", texts));
  EXPECT_TRUE(texts.empty());
  EXPECT_TRUE(column.texted());
  EXPECT_EQ(column.size(), 5u);
  EXPECT_EQ(*column.at(0), id_and("e0", RoveVazir(1.0)));
  EXPECT_TRUE(column.at(1)->empty());
  EXPECT_EQ(*column.at(2), id_and("e2", RoveVazir(std::int64_t{2})));
  EXPECT_TRUE(column.at(3)->empty());
  EXPECT_EQ(*column.at(4), one("id", RoveVazir("a longer id than a short string")));

  struct Refusal {
    const char* what;
    AttrMap held;  // at position 0
    const char* name;
    Texts texts;
  };
  const Refusal refusals[] = {
      {"a full column", one("w", RoveVazir("s")), "id", {RoveVazir("e")}},
      {"no value held", AttrMap{}, "id", {RoveVazir("e")}},
      {"the column's own name", one("w", RoveVazir(1.0)), "w", {RoveVazir("e")}},
      {"a value not a string", one("w", RoveVazir(1.0)), "id", {RoveVazir("e"), RoveVazir(std::int64_t{1})}},
      {"no string at all", one("w", RoveVazir(1.0)), "id", {std::nullopt}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    EdgeAttrColumn held;
    held.assign(0, AttrMap(r.held));
    Texts texts = r.texts;
    EXPECT_FALSE(held.take_texts(r.name, texts));
    EXPECT_EQ(texts.size(), r.texts.size());
    EXPECT_FALSE(held.texted());
    EXPECT_EQ(*held.at(0), r.held);
  }
}

// Removal moves strings with their cells; emptied, the texted column is
// compact again; defaults and copies keep every map.
TEST(EdgeAttrColumn, TextedRemovalDefaultsAndCopies) {
  EdgeAttrColumn column;
  for (std::size_t i = 0; i < 4; ++i)
    column.assign(i, id_and(std::to_string(i).c_str(), RoveVazir(static_cast<std::int64_t>(i))));
  column.move_last(3, 1);
  EXPECT_EQ(*column.at(1), id_and("3", RoveVazir(std::int64_t{3})));
  column.move_down(2, 0);
  column.truncate(1);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(*column.at(0), id_and("2", RoveVazir(std::int64_t{2})));

  EdgeAttrColumn copy;
  copy.assign_copy(0, column, 0);
  copy.assign_copy(1, column, 5);  // past the column: nothing
  EXPECT_TRUE(copy.texted());
  EXPECT_EQ(*copy.at(0), id_and("2", RoveVazir(std::int64_t{2})));
  EdgeAttrColumn compact;
  compact.assign(0, one("w", RoveVazir(1.0)));
  EXPECT_FALSE(compact.takes_cells_of(column));
  EXPECT_TRUE(column.takes_cells_of(compact));
  compact.assign_copy(1, column, 0);
  EXPECT_TRUE(compact.texted());
  EXPECT_EQ(*compact.at(1), id_and("2", RoveVazir(std::int64_t{2})));

  column.assign(0, AttrMap{});
  EXPECT_EQ(column.size(), 0u);
  EXPECT_TRUE(column.compact());
  column.assign(0, one("id", RoveVazir(1.0)));
  EXPECT_TRUE(column.compact()) << "any names once nothing is held";

  EdgeAttrColumn defaults;
  defaults.assign(0, id_and("a", RoveVazir(1.0)));
  defaults.assign(1, one("id", RoveVazir("b")));
  EXPECT_EQ(defaults.fill_defaults(3, one("w", RoveVazir(0.5))), 2u);
  EXPECT_EQ(*defaults.at(0), id_and("a", RoveVazir(1.0)));
  EXPECT_EQ(*defaults.at(1), id_and("b", RoveVazir(0.5)));
  EXPECT_EQ(*defaults.at(2), one("w", RoveVazir(0.5)));
}

// A view holding a map of two entries keeps it through copies and moves.
TEST(EdgeAttrColumn, ViewsHoldTwoEntryMaps) {
  EdgeAttrColumn column;
  column.assign(0, id_and("a", RoveVazir(2.5)));
  AttrMapRef view = column.at(0);
  AttrMapRef copy = view;
  AttrMapRef moved = std::move(view);
  column.clear();
  EXPECT_EQ(*copy, id_and("a", RoveVazir(2.5)));
  EXPECT_EQ(*moved, id_and("a", RoveVazir(2.5)));
  EXPECT_NE(copy.get(), moved.get());
  copy = moved;
  EXPECT_EQ(*copy, id_and("a", RoveVazir(2.5)));
  moved = AttrMapRef("w", RoveVazir(1.0));
  EXPECT_EQ(*moved, one("w", RoveVazir(1.0)));
  copy = std::move(moved);
  EXPECT_EQ(*copy, one("w", RoveVazir(1.0)));
}

// The store: a copy of a compact store and its induced subgraph stay compact.
TEST(EdgeAttrColumn, CopiesAndSubgraphsKeepTheCompactForm) {
  Graph g = strict_graph();
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", one("w", RoveVazir(1.0))).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("b", "c", one("w", RoveVazir(std::int64_t{2}))).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("c", "a", {}).ok());
  ASSERT_TRUE(g.edge_attrs_compact());
  const Graph copy = g.clone();
  EXPECT_TRUE(copy.edge_attrs_compact());
  EXPECT_EQ(*copy.edge_attrs("c", "b"), one("w", RoveVazir(std::int64_t{2})));
  const std::size_t order[] = {2, 1};
  const Graph sub = g.induced_subgraph_ordered(order, g.runtime_policy());
  EXPECT_TRUE(sub.edge_attrs_compact());
  EXPECT_EQ(*sub.edge_attrs("b", "c"), one("w", RoveVazir(std::int64_t{2})));
  EXPECT_TRUE(g.all_edge_attr_values_scalar());
  EXPECT_FALSE(g.edge_weights_all_int("w"));
  ASSERT_TRUE(g.replace_edge_attrs("a", "b", one("w", RoveVazir(std::int64_t{1}))));
  EXPECT_TRUE(g.edge_weights_all_int("w"));
}

}  // namespace
}  // namespace vko_classes::testing
