// Projections of the multigraph stores and the shared kernel helpers.
#include <gtest/gtest.h>

#include <numeric>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/rows/projections.hpp"
#include "algorithms/rows/rows.hpp"
#include "algorithms/rows/weights.hpp"

namespace {

using vko_algorithms::edge_weight_or_default;
using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// Builds an edge's attributes: the value goes under "w", and a non-empty tag goes under "tag" so a
// test can tell later which parallel edge survived. An empty tag adds no entry, and tag_of then
// reports "<untagged>".
AttrMap w(RoveVazir v, std::string tag = "") {
  AttrMap m{{"w", std::move(v)}};
  if (!tag.empty()) m.emplace("tag", RoveVazir(tag));
  return m;
}

// Copies the neighbour names of a node, in row order, into owned strings that can be compared as a
// vector. The result of neighbors is dereferenced without a check, so the node must exist in g.
std::vector<std::string> row_names(const Graph& g, std::string_view node) {
  std::vector<std::string> out;
  const auto row = g.neighbors(node);
  for (auto v : *row) out.emplace_back(v);
  return out;
}

std::string tag_of(const vko_runtime::AttrMapRef& m) {
  if (!m) return "<none>";
  auto it = m->find("tag");
  return it == m->end() ? "<untagged>" : it->second.as_str();
}

// Fixes how a stored value becomes a weight. Booleans count as 0 or 1, finite numbers pass
// through, negatives included, and numeric text is parsed. Everything unusable falls back to 1.0.
TEST(EdgeWeightRule, ValuesByKind) {
  struct Case {
    RoveVazir value;
    double expected;
  };
  // The text rows mark the limits of parsing: "2.5" is read as 2.5, but " 2" with its leading
  // space falls back to 1.0. "1e400" is beyond the range of a double and is treated like infinity
  // and NaN.
  const Case cases[] = {
      {RoveVazir(true), 1.0},          {RoveVazir(false), 0.0},
      {RoveVazir(std::int64_t{3}), 3.0}, {RoveVazir(2.5), 2.5},
      {RoveVazir("2.5"), 2.5},         {RoveVazir(" 2"), 1.0},
      {RoveVazir("abc"), 1.0},         {RoveVazir("inf"), 1.0},
      {RoveVazir("1e400"), 1.0},       {RoveVazir(std::nan("")), 1.0},
      {RoveVazir(-2.0), -2.0},         {RoveVazir(AttrMap{}), 1.0},
  };
  for (const auto& c : cases) {
    AttrMap m{{"w", c.value}};
    EXPECT_EQ(edge_weight_or_default(&m, "w"), c.expected) << c.value.as_str();
  }
  AttrMap none;
  // An empty map and a null pointer both mean that no weight is stored, so callers may pass the
  // pointer for an edge without attributes unchecked.
  EXPECT_EQ(edge_weight_or_default(&none, "w"), 1.0);
  EXPECT_EQ(edge_weight_or_default(nullptr, "w"), 1.0);
}

// a ==(k0 w=5, k1 w=2)== b
TEST(MultigraphProjection, FirstEdgeAndLeastWeightSurvivors) {
  // The edges get no explicit key, so the tag attribute is what identifies the survivor once both
  // have been reduced to a single edge.
  MultiGraph mg(CompatibilityMode::strict);
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, w(std::int64_t{5}, "k0")).ok());
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, w(std::int64_t{2}, "k1")).ok());
  // The plain projection ignores weights: k0 survives because it was added first, although its 5
  // is larger than the 2 of k1.
  auto first = vko_algorithms::multigraph_to_simple_graph(mg);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().edge_count(), 1u);
  EXPECT_EQ(tag_of(first.value().edge_attrs("a", "b")), "k0");
  // The weighted projection compares 5 with 2 and keeps the whole attribute map of the lighter
  // edge, tag included.
  auto least = vko_algorithms::multigraph_to_weighted_simple_graph(mg, "w");
  ASSERT_TRUE(least.ok());
  EXPECT_EQ(tag_of(least.value().edge_attrs("a", "b")), "k1");
  // The weight attribute stays in its stored form.
  EXPECT_TRUE(least.value().edge_attrs("a", "b")->at("w").is_int());
}

// The survivor is chosen by the effective weight, not the stored value. Text such as "heavy"
// counts as 1.0 and so beats 3; infinity also counts as 1.0 and wins, where a raw comparison would
// have made it lose.
TEST(MultigraphProjection, EqualAndUnusableWeights) {
  struct Case {
    const char* name;
    RoveVazir first;
    RoveVazir second;
    const char* survivor;
  };
  const Case cases[] = {
      {"equal weights keep the earlier", RoveVazir(2.0), RoveVazir(2.0), "k0"},
      {"unparsable text counts 1.0", RoveVazir(std::int64_t{3}), RoveVazir("heavy"), "k1"},
      {"infinity counts 1.0", RoveVazir(std::int64_t{3}), RoveVazir(HUGE_VAL), "k1"},
  };
  // Each case needs a new multigraph, since parallel edges would otherwise pile up between a and b
  // and an earlier case could supply the survivor.
  for (const auto& c : cases) {
    MultiGraph mg(CompatibilityMode::strict);
    ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, w(c.first, "k0")).ok());
    ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, w(c.second, "k1")).ok());
    auto least = vko_algorithms::multigraph_to_weighted_simple_graph(mg, "w");
    ASSERT_TRUE(least.ok());
    EXPECT_EQ(tag_of(least.value().edge_attrs("a", "b")), c.survivor) << c.name;
  }
  // No edge carries the attribute: the first parallel edge survives.
  MultiGraph mg(CompatibilityMode::strict);
  // Without "w" both edges weigh the default 1.0, so this is a tie and follows the same rule as
  // equal stored weights.
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, AttrMap{{"tag", RoveVazir("k0")}}).ok());
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, AttrMap{{"tag", RoveVazir("k1")}}).ok());
  auto least = vko_algorithms::multigraph_to_weighted_simple_graph(mg, "w");
  EXPECT_EQ(tag_of(least.value().edge_attrs("a", "b")), "k0");
}

// Row order follows the multigraph even where the surviving edges were
// listed in another order:  b's row is [c, a] (b-c added first).
//   a -- b -- c
TEST(MultigraphProjection, RowAndNodeOrderFollowTheSource) {
  MultiGraph mg(CompatibilityMode::strict);
  // Adding a on its own first gives it index 0. The edge b-c then brings in b and c as 1 and 2,
  // which is the node order checked below.
  mg.add_node_with_attrs("a", AttrMap{{"colour", RoveVazir("red")}});
  ASSERT_TRUE(mg.add_edge_impl("b", "c", std::nullopt, {}).ok());
  ASSERT_TRUE(mg.add_edge_impl("b", "a", std::nullopt, {}).ok());
  // This is a second edge between a and b, named from the other end. It must merge with b-a, so
  // three added edges become two in the projection.
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, {}).ok());
  // Both projections run on the same source. No edge carries "w", so every comparison in the
  // weighted one is a tie and the two must agree on order, attributes and edge count.
  for (bool weighted : {false, true}) {
    auto built = weighted ? vko_algorithms::multigraph_to_weighted_simple_graph(mg, "w")
                          : vko_algorithms::multigraph_to_simple_graph(mg);
    ASSERT_TRUE(built.ok());
    const Graph& g = built.value();
    EXPECT_EQ(g.node_name(0), "a");
    EXPECT_EQ(g.node_name(1), "b");
    EXPECT_EQ(g.node_name(2), "c");
    // The expected row is read from the multigraph itself, which ties the check to the source's
    // order instead of a list written out by hand.
    std::vector<std::string> mg_row;
    const auto source_row = mg.neighbors("b");
    for (auto v : *source_row) mg_row.emplace_back(v);
    EXPECT_EQ(row_names(g, "b"), mg_row);
    EXPECT_EQ(g.node_attrs("a")->at("colour").as_str(), "red");
    EXPECT_EQ(g.edge_count(), 2u);
  }
}

// The projection takes over the mode of its source, and its decision log has as many records as
// the source's. Edges inserted during the build must therefore leave no extra records in the
// result.
TEST(MultigraphProjection, PolicyIsTheSourcesBeforeTheBuild) {
  MultiGraph mg(CompatibilityMode::hardened);
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, {}).ok());
  auto built = vko_algorithms::multigraph_to_simple_graph(mg);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().mode(), CompatibilityMode::hardened);
  EXPECT_EQ(built.value().runtime_policy().decision_log.records.size(),
            mg.runtime_policy().decision_log.records.size());
}

// a -> b twice (w 4, 1) and b -> a once: ordered pairs stay apart.
TEST(MultidigraphProjection, DirectedSurvivorsAndUndirectedMerge) {
  MultiDiGraph mdg(CompatibilityMode::strict);
  ASSERT_TRUE(mdg.add_edge_impl("a", "b", std::nullopt, w(std::int64_t{4}, "ab0")).ok());
  ASSERT_TRUE(mdg.add_edge_impl("a", "b", std::nullopt, w(std::int64_t{1}, "ab1")).ok());
  ASSERT_TRUE(mdg.add_edge_impl("b", "a", std::nullopt, w(std::int64_t{7}, "ba0")).ok());
  auto first = vko_algorithms::multidigraph_to_simple_digraph(mdg);
  ASSERT_TRUE(first.ok());
  // Three stored edges form two ordered pairs, a to b and b to a, so two edges remain.
  EXPECT_EQ(first.value().edge_count(), 2u);
  EXPECT_EQ(tag_of(first.value().edge_attrs("a", "b")), "ab0");
  EXPECT_EQ(tag_of(first.value().edge_attrs("b", "a")), "ba0");
  auto least = vko_algorithms::multidigraph_to_weighted_simple_digraph(mdg, "w");
  ASSERT_TRUE(least.ok());
  // Weights compete within one ordered pair: 1 beats 4 from a to b, while the 7 from b to a has no
  // rival and stays.
  EXPECT_EQ(tag_of(least.value().edge_attrs("a", "b")), "ab1");
  EXPECT_EQ(tag_of(least.value().edge_attrs("b", "a")), "ba0");
  // Dropping direction joins the two opposite edges into one.
  EXPECT_EQ(first.value().to_undirected().edge_count(), 1u);
}

// Successor and predecessor rows must both keep the source's order. A rebuild that merely replays
// the surviving edges could get one side right and the other wrong, so both are compared for each
// node.
TEST(MultidigraphProjection, RowOrdersFollowTheSource) {
  MultiDiGraph mdg(CompatibilityMode::strict);
  // The first element names std::pair so that the list's type can be deduced; the braced ones
  // after it convert to that type. The repeated a to c is the parallel edge that must not appear
  // twice in a row.
  for (auto [s, t] : {std::pair{"a", "c"}, {"a", "b"}, {"c", "b"}, {"a", "c"}, {"d", "b"}})
    ASSERT_TRUE(mdg.add_edge_impl(s, t, std::nullopt, {}).ok());
  auto [succ, pred] = vko_algorithms::mdg_row_orders(mdg);
  auto built = vko_algorithms::multidigraph_to_simple_digraph(mdg);
  ASSERT_TRUE(built.ok());
  const DiGraph& d = built.value();
  // One index serves both lists, so succ and pred must have an entry for each node. The last check
  // also ties position i to the node order of the projection.
  for (std::size_t i = 0; i < succ.size(); ++i) {
    std::vector<std::string> s_row, p_row;
    const auto succ_row = d.successors(succ[i].node);
    const auto pred_row = d.predecessors(pred[i].node);
    for (auto v : *succ_row) s_row.emplace_back(v);
    for (auto v : *pred_row) p_row.emplace_back(v);
    EXPECT_EQ(s_row, succ[i].order) << succ[i].node;
    EXPECT_EQ(p_row, pred[i].order) << pred[i].node;
    EXPECT_EQ(d.node_key(i), succ[i].node);
  }
}

TEST(ProjectionRows, AdjacencyIndicesPadWithEmptyRows) {
  Graph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
  // The requested length 4 exceeds the two nodes of the graph; the surplus rows must exist and be
  // empty so that callers can index up to that length.
  auto rows = vko_algorithms::graph_shortest_path_adjacency_indices(g, 4);
  // The size is asserted rather than expected because the lines below index into rows, and a
  // shorter result would be read out of bounds.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], std::vector<std::uint32_t>{1});
  EXPECT_EQ(rows[1], std::vector<std::uint32_t>{0});
  EXPECT_TRUE(rows[2].empty());
  EXPECT_TRUE(rows[3].empty());
}

// A self-loop adds 2 to its node's degree, in the directed store as one outgoing and one incoming
// end.
TEST(TotalDegreeSequence, SelfLoopsCountTwiceInEveryStore) {
  Graph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("a", "a", {}).ok());
  EXPECT_EQ(vko_algorithms::total_degree_sequence(g), (std::vector<std::uint64_t>{2}));
  MultiGraph mg(CompatibilityMode::strict);
  ASSERT_TRUE(mg.add_edge_impl("a", "a", std::nullopt, {}).ok());
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, {}).ok());
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, {}).ok());
  // Node a has the loop (2) and two parallel edges, which makes 4; b has 2. Since a was added
  // first, the expected {2, 4} shows that the sequence is ascending and not in node order.
  EXPECT_EQ(vko_algorithms::total_degree_sequence(mg), (std::vector<std::uint64_t>{2, 4}));
  MultiDiGraph mdg(CompatibilityMode::strict);
  ASSERT_TRUE(mdg.add_edge_impl("a", "a", std::nullopt, {}).ok());
  EXPECT_EQ(vko_algorithms::total_degree_sequence(mdg), (std::vector<std::uint64_t>{2}));
  DiGraph d(CompatibilityMode::strict);
  ASSERT_TRUE(d.add_edge_with_attrs("a", "b", {}).ok());
  EXPECT_EQ(vko_algorithms::total_degree_sequence(d), (std::vector<std::uint64_t>{1, 1}));
}

TEST(KernelHelpers, CanonicalEdgeAndIterationOrder) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(vko_algorithms::canonical_undirected_edge("b", "a"), (P{"a", "b"}));
  // A name that is a prefix of another sorts before it, so "a" comes before "ab".
  EXPECT_EQ(vko_algorithms::canonical_undirected_edge("ab", "a"), (P{"a", "ab"}));
  EXPECT_EQ(vko_algorithms::canonical_undirected_edge("x", "x"), (P{"x", "x"}));
  // Nodes b, c, a; edges (b, c) then (a, b); a loop on c.
  Graph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("b", "c", {}).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("c", "c", {}).ok());
  // Edges are listed from the node visited first. Node b lists c and then a, so the edge added as
  // (a, b) comes out as (b, a); c adds its loop, and a has nothing new left to report.
  EXPECT_EQ(vko_algorithms::undirected_edges_in_iteration_order(g),
            (std::vector<P>{{"b", "c"}, {"b", "a"}, {"c", "c"}}));
}

TEST(KernelHelpers, Combinations) {
  std::vector<std::size_t> current;
  std::vector<std::vector<std::size_t>> out;
  // Choosing 2 of the indices 0 to 3 gives six combinations in lexicographic order. The later
  // calls reuse current without clearing it, so they start from whatever this one leaves there.
  vko_algorithms::combinations::backtrack(0, 4, 2, current, out);
  EXPECT_EQ(out, (std::vector<std::vector<std::size_t>>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
  out.clear();
  vko_algorithms::combinations::backtrack(0, 3, 0, current, out);
  // Choosing nothing yields one result, the empty combination, whereas choosing 3 of 2 below
  // yields none.
  EXPECT_EQ(out.size(), 1u);
  out.clear();
  vko_algorithms::combinations::backtrack(0, 2, 3, current, out);
  EXPECT_TRUE(out.empty());
}


}  // namespace

namespace {

// The canonical order against a plain sort of the names, for short and long
// lists with shared prefixes, prefixes of one another and zero bytes.
TEST(KernelHelpers, CanonicalSortMatchesPlainSort) {
  // The fixed seed makes the names repeatable, since the standard defines the output sequence of
  // mt19937. Taking remainders directly avoids the distributions, whose results may differ between
  // libraries.
  std::mt19937 rng(7);
  for (std::size_t n : {5u, 300u, 3000u}) {
    std::vector<std::string> names;
    // The explicit length 3 keeps the zero byte in the last stem; built from the literal alone,
    // the string would stop at "ab".
    const std::string stems[] = {"", "str:1:", "str:10:", "12345678", "1234567", std::string("ab\0", 3)};
    for (std::size_t i = 0; i < n; ++i) {
      std::string s = stems[rng() % 6];
      // Appends up to five bytes, including zero and 0xff. std::string compares bytes as unsigned,
      // so 0xff must sort last, and an order based on signed char would fail here.
      for (std::size_t k = rng() % 6; k > 0; --k) s += static_cast<char>("019a\0\xff"[rng() % 6]);
      s += std::to_string(i);
      names.push_back(s);
    }
    std::vector<vko_classes::NodeIndex> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // The callback returns views into names, so names must stay unchanged while the sort runs; the
    // reference is sorted in a copy for that reason too.
    vko_algorithms::sort_by_canonical_key(order, [&](vko_classes::NodeIndex i) -> std::string_view { return names[i]; });
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    // Names are compared instead of indices because two entries can be equal: "12345678" with
    // suffix 5 and "1234567" with suffix 85 both give "123456785". The order among such ties is
    // left open.
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(names[order[k]], expected[k]) << n << " " << k;
  }
}

}  // namespace

namespace {

TEST(CompressedRows, RowsFollowTheAdjacencyRows) {
  Graph g(CompatibilityMode::strict);
  g.add_node_with_attrs("lone", {});
  ASSERT_TRUE(g.add_edge_with_attrs("b", "c", {}).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}).ok());
  ASSERT_TRUE(g.add_edge_with_attrs("c", "c", {}).ok());
  const auto rows = vko_algorithms::compress_rows(g);
  const auto view = rows.view();
  ASSERT_EQ(view.node_count(), g.node_count());
  // The edges b-c and a-b fill two entries each and the loop on c fills one, which makes 5. The
  // isolated node adds none but still needs a row.
  EXPECT_EQ(view.entry_count(), 5u);
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    const auto row = view.row(i);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.end()),
              std::vector<std::uint32_t>(g.adjacency()[i].begin(), g.adjacency()[i].end()));
  }
  // An empty graph must still give a usable view. The temporary rows live until the end of the
  // full expression, long enough for this one call.
  EXPECT_EQ(vko_algorithms::compress_rows(Graph(CompatibilityMode::strict)).view().node_count(), 0u);
}

}  // namespace

namespace {

TEST(EdgeWeightRule, ByNameIndexAndDirection) {
  Graph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("u", "v", AttrMap{{"w", RoveVazir(2.5)}}).ok());
  g.add_node_with_attrs("x", {});
  // The edge was added as u-v and is looked up as v-u: an undirected weight does not depend on the
  // order of the ends.
  EXPECT_EQ(vko_algorithms::edge_weight(g, "v", "u", "w"), 2.5);
  // Without an attribute name each edge counts 1.0, even though this one stores 2.5. The unknown
  // node, the absent edge and the unknown attribute below end in the same default.
  EXPECT_EQ(vko_algorithms::edge_weight(g, "u", "v", std::nullopt), 1.0);
  EXPECT_EQ(vko_algorithms::edge_weight(g, "u", "zz", "w"), 1.0);
  EXPECT_EQ(vko_algorithms::edge_weight(g, "u", "x", "w"), 1.0);
  EXPECT_EQ(vko_algorithms::edge_weight(g, "u", "v", "other"), 1.0);
  EXPECT_EQ(vko_algorithms::edge_weight_by_indices(g, 1, 0, "w"), 2.5);
  DiGraph d(CompatibilityMode::strict);
  ASSERT_TRUE(d.add_edge_with_attrs("v", "u", AttrMap{{"w", RoveVazir(4.0)}}).ok());
  // The directed store has just v to u, so the lookup from u to v finds no edge and gives 1.0
  // instead of 4.0.
  EXPECT_EQ(vko_algorithms::edge_weight(d, "u", "v", "w"), 1.0);
  EXPECT_EQ(vko_algorithms::edge_weight(d, "v", "u", "w"), 4.0);
}

// The typed lookup also returns whether the weight counts as an integer. A missing value and true
// count as integer 1, 4.0 and "7" keep their value as non-integers, and the integer -3 is expected
// as a non-integer 1.0.
TEST(EdgeWeightRule, TypedWeights) {
  struct Case {
    std::optional<RoveVazir> value;
    bool integer;
    double weight;
  };
  const Case cases[] = {
      {std::nullopt, true, 1.0},
      {RoveVazir(std::int64_t{4}), true, 4.0},
      {RoveVazir(std::int64_t{-3}), false, 1.0},
      {RoveVazir(4.0), false, 4.0},
      {RoveVazir(-0.0), false, -0.0},
      {RoveVazir(std::nan("")), false, 1.0},
      {RoveVazir(true), true, 1.0},
      {RoveVazir("7"), false, 7.0},
  };
  for (const auto& c : cases) {
    Graph g(CompatibilityMode::strict);
    AttrMap attrs;
    // An empty optional leaves the attribute out altogether, which differs from storing an
    // unusable value: the former gives an integer default, NaN a non-integer one.
    if (c.value) attrs.emplace("w", *c.value);
    ASSERT_TRUE(g.add_edge_with_attrs("a", "b", std::move(attrs)).ok());
    auto [integer, weight] = vko_algorithms::graph_edge_weight_or_default_idx_typed(g, 1, 0, "w");
    EXPECT_EQ(integer, c.integer);
    EXPECT_EQ(weight, c.weight);
    // -0.0 compares equal to 0.0, so the check above would miss a lost sign; comparing the sign
    // bits catches it.
    EXPECT_EQ(std::signbit(weight), std::signbit(c.weight));
  }
  Graph none(CompatibilityMode::strict);
  none.add_node_with_attrs("a", {});
  none.add_node_with_attrs("b", {});
  EXPECT_EQ(vko_algorithms::graph_edge_weight_or_default_idx_typed(none, 0, 1, "w"), (std::pair<bool, double>{true, 1.0}));
}

TEST(WeightProbes, MultigraphStoresSeeEveryParallelEdge) {
  MultiGraph mg(CompatibilityMode::strict);
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, w(std::int64_t{1})).ok());
  // The deciding weight sits on the second parallel edge, so a probe that looked at just the first
  // one would miss it. The same holds for "inf" in the directed store below.
  ASSERT_TRUE(mg.add_edge_impl("a", "b", std::nullopt, w(-2.0)).ok());
  EXPECT_TRUE(vko_algorithms::has_negative_edge_weight(mg, "w"));
  EXPECT_FALSE(vko_algorithms::has_nonfinite_edge_weight(mg, "w"));
  MultiDiGraph mdg(CompatibilityMode::strict);
  ASSERT_TRUE(mdg.add_edge_impl("a", "b", std::nullopt, w(std::int64_t{1})).ok());
  ASSERT_TRUE(mdg.add_edge_impl("a", "b", std::nullopt, w("inf")).ok());
  EXPECT_FALSE(vko_algorithms::has_negative_edge_weight(mdg, "w"));
  // The probe reports the text "inf" as non-finite, although the plain weight rule replaces that
  // same text with 1.0.
  EXPECT_TRUE(vko_algorithms::has_nonfinite_edge_weight(mdg, "w"));
}

}  // namespace
