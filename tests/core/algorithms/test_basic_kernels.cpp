// Degree-sequence tests against enumeration, tournaments and the greedy tour.
#include <gtest/gtest.h>

#include <set>

#include "algorithms/basic/basic.hpp"

namespace {

namespace kb = vko_algorithms::basic;
using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

using Seq = std::vector<std::uint64_t>;
using PairSeq = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The three verdicts nest: what a simple graph realises a loopless multigraph does too, and what
// that realises a pseudograph does too. So each row turns from false to true at most once, reading
// left to right.
TEST(DegreeSequences, Examples) {
  struct Case {
    Seq seq;
    bool graphical;
    bool multigraphical;
    bool pseudographical;
  };
  // An odd sum fails all three, as {1, 2} does. {2, 2} needs two parallel edges, so only the
  // simple graph is ruled out. In {3, 1} the 3 exceeds all the other degrees together, which
  // parallel edges can't mend, but a loop adds 2 to its own node: one loop and one edge give 3 and
  // 1.
  const Case cases[] = {
      {{}, true, true, true},
      {{1, 1}, true, true, true},
      {{1}, false, false, false},
      {{2, 2}, false, true, true},
      {{3, 3, 3, 3}, true, true, true},
      {{3, 3, 1, 1}, false, true, true},
      {{0, 0, 0}, true, true, true},
      {{2, 2, 2}, true, true, true},
      {{4, 4, 4, 2, 2}, false, true, true},
      {{4, 2}, false, false, true},
      {{3, 3}, false, true, true},
      {{1, 2}, false, false, false},
      {{0}, true, true, true},
      {{3, 1}, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kb::is_graphical(c.seq), c.graphical) << ::testing::PrintToString(c.seq);
    EXPECT_EQ(kb::is_multigraphical(c.seq), c.multigraphical) << ::testing::PrintToString(c.seq);
    EXPECT_EQ(kb::is_pseudographical(c.seq), c.pseudographical) << ::testing::PrintToString(c.seq);
  }
  struct DiCase {
    // Each pair is (out-degree, in-degree) of one node.
    PairSeq seq;
    bool expected;
  };
  // Equal sums of outs and ins are not enough. {{2, 1}, {0, 1}} sums to 2 both ways, but the first
  // node has only one other node to point at. In {{1, 0}, {1, 2}, {0, 0}} the second node would
  // need an arc from itself to reach in-degree 2.
  const DiCase di_cases[] = {
      {{}, true},
      {{{1, 1}, {1, 1}}, true},
      {{{1, 0}, {0, 1}}, true},
      {{{1, 0}, {1, 0}}, false},
      {{{2, 1}, {0, 1}}, false},
      {{{1, 0}, {1, 2}, {0, 0}}, false},
  };
  for (const auto& c : di_cases) EXPECT_EQ(kb::is_digraphical(c.seq), c.expected);
}

// Every degree sequence of every simple graph on up to 5 nodes, and every
// sequence with entries below 5 that is not among them.
TEST(DegreeSequences, GraphicalMatchesEnumeration) {
  for (std::size_t n = 1; n <= 5; ++n) {
    // One slot per unordered pair of nodes, so a bit mask over the slots names each simple graph
    // once: 10 slots and 1024 graphs for n = 5.
    std::vector<std::pair<std::size_t, std::size_t>> slots;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) slots.emplace_back(i, j);
    std::set<Seq> realised;
    for (std::uint64_t mask = 0; mask < (1ull << slots.size()); ++mask) {
      Seq d(n, 0);
      for (std::size_t k = 0; k < slots.size(); ++k)
        if (mask >> k & 1) ++d[slots[k].first], ++d[slots[k].second];
      // Sequences are kept unsorted, by node position. All labelled graphs are walked, so every
      // ordering of a realisable sequence gets in, and the unsorted candidates below can be looked
      // up directly.
      realised.insert(d);
    }
    Seq d(n, 0);
    for (;;) {
      EXPECT_EQ(kb::is_graphical(d), realised.count(d) > 0) << ::testing::PrintToString(d);
      // Counts up in base n with the lowest digit first: a digit that reaches n goes back to 0 and
      // carries into the next. For n = 2 the order is 00, 10, 01, 11; the carry out of the last
      // digit leaves k == n and ends the loop.
      std::size_t k = 0;
      while (k < n && ++d[k] == n) d[k++] = 0;
      if (k == n) break;
    }
  }
}

// Every (out, in) sequence of every simple digraph on up to 3 nodes.
TEST(DegreeSequences, DigraphicalMatchesEnumeration) {
  for (std::size_t n = 1; n <= 3; ++n) {
    std::vector<std::pair<std::size_t, std::size_t>> slots;
    // Slots are ordered pairs here, so both directions between two nodes may be present at once;
    // loops stay out. Three nodes give 6 slots and 64 digraphs.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (i != j) slots.emplace_back(i, j);
    std::set<PairSeq> realised;
    for (std::uint64_t mask = 0; mask < (1ull << slots.size()); ++mask) {
      PairSeq d(n, {0, 0});
      for (std::size_t k = 0; k < slots.size(); ++k)
        if (mask >> k & 1) ++d[slots[k].first].first, ++d[slots[k].second].second;
      realised.insert(d);
    }
    // The out- and in-degrees lie interleaved in one array, node i at 2 * i and 2 * i + 1, so that
    // a single base-n counter covers both: 3^6 = 729 candidates for n = 3.
    std::vector<std::uint64_t> flat(2 * n, 0);
    for (;;) {
      PairSeq d(n);
      for (std::size_t i = 0; i < n; ++i) d[i] = {flat[2 * i], flat[2 * i + 1]};
      EXPECT_EQ(kb::is_digraphical(d), realised.count(d) > 0) << ::testing::PrintToString(d);
      std::size_t k = 0;
      while (k < flat.size() && ++flat[k] == n) flat[k++] = 0;
      if (k == flat.size()) break;
    }
  }
}

// Names in `nodes` go in first, which is the way to get nodes without arcs; the ends of an arc
// need not be listed.
DiGraph digraph_of(std::initializer_list<std::pair<const char*, const char*>> arcs,
                   std::initializer_list<const char*> nodes = {}) {
  DiGraph d(CompatibilityMode::strict);
  for (const char* v : nodes) d.add_node_with_attrs(v, {});
  for (auto [s, t] : arcs) EXPECT_TRUE(d.add_edge_with_attrs(s, t, {}).ok());
  return d;
}

// A tournament has exactly one arc between any two distinct nodes and no loops, so zero nodes or
// one node pass with no arcs. The last case has 3 arcs on 3 nodes, the right number, yet nothing
// joins b and c.
TEST(Tournament, Examples) {
  EXPECT_TRUE(kb::is_tournament(digraph_of({})));
  EXPECT_TRUE(kb::is_tournament(digraph_of({}, {"a"})));
  EXPECT_FALSE(kb::is_tournament(digraph_of({{"a", "a"}})));
  EXPECT_FALSE(kb::is_tournament(digraph_of({}, {"a", "b"})));
  EXPECT_TRUE(kb::is_tournament(digraph_of({{"a", "b"}, {"b", "c"}, {"a", "c"}})));
  EXPECT_FALSE(kb::is_tournament(digraph_of({{"a", "b"}, {"b", "a"}})));
  // A loop makes up the count of a missing arc.
  EXPECT_FALSE(kb::is_tournament(digraph_of({{"a", "b"}, {"c", "c"}, {"a", "c"}})));
}

// Complete graph a, b, c, d with weights a-b 1, a-c 2, a-d 3, b-c 4, b-d 5, c-d 6.
Graph weighted_k4(double ac = 2) {
  // The edge order creates the nodes as a, b, c, d, giving them the indices 0 to 3 that the
  // expected tours use. Passing 1 for `ac` makes it tie with a-b.
  Graph g(CompatibilityMode::strict);
  const std::tuple<const char*, const char*, double> edges[] = {
      {"a", "b", 1}, {"a", "c", ac}, {"a", "d", 3}, {"b", "c", 4}, {"b", "d", 5}, {"c", "d", 6}};
  for (auto [u, v, w] : edges) EXPECT_TRUE(g.add_edge_with_attrs(u, v, AttrMap{{"weight", RoveVazir(w)}}).ok());
  return g;
}

using Tour = std::optional<std::vector<vko_classes::NodeIndex>>;

TEST(GreedyTsp, Examples) {
  // From a the cheapest is b (1 against 2 and 3), from b it is c (4 against 5), then d is left and
  // the tour closes. From d the first step goes to a (3 against 5 and 6).
  EXPECT_EQ(kb::greedy_tsp(weighted_k4(), "weight", 0), (Tour{{0, 1, 2, 3, 0}}));
  EXPECT_EQ(kb::greedy_tsp(weighted_k4(), "weight", 3), (Tour{{3, 0, 1, 2, 3}}));
  EXPECT_EQ(kb::greedy_tsp(weighted_k4(1), "weight", 0), std::nullopt);  // tie at the first step
  // One missing edge makes the graph incomplete, and the result is then nullopt rather than a
  // partial tour.
  Graph missing = weighted_k4();
  missing.remove_edge("c", "d");
  EXPECT_EQ(kb::greedy_tsp(missing, "weight", 0), std::nullopt);
  // Without weights every edge weighs 1.0: a tie.
  EXPECT_EQ(kb::greedy_tsp(weighted_k4(), "cost", 0), std::nullopt);
  // A self-loop is skipped and does not count towards completeness.
  Graph looped = weighted_k4();
  ASSERT_TRUE(looped.add_edge_with_attrs("b", "b", {}).ok());
  EXPECT_EQ(kb::greedy_tsp(looped, "weight", 0), (Tour{{0, 1, 2, 3, 0}}));
  // Text weights parse; a weighed text that is no number declines.
  Graph texts = weighted_k4();
  // 0.5 is still the smallest weight at a, so the tour stays the same.
  texts.replace_edge_attrs("a", "b", AttrMap{{"weight", RoveVazir("0.5")}});
  EXPECT_EQ(kb::greedy_tsp(texts, "weight", 0), (Tour{{0, 1, 2, 3, 0}}));
  // a-d is a candidate in the very first step from a, so its text has to be read although the tour
  // would not take that edge there.
  texts.replace_edge_attrs("a", "d", AttrMap{{"weight", RoveVazir("heavy")}});
  EXPECT_EQ(kb::greedy_tsp(texts, "weight", 0), std::nullopt);
  // Two nodes are declined even though the graph is complete and its only step has a single
  // candidate.
  Graph two(CompatibilityMode::strict);
  ASSERT_TRUE(two.add_edge_with_attrs("a", "b", {}).ok());
  EXPECT_EQ(kb::greedy_tsp(two, "weight", 0), std::nullopt);
}

// The closing arc back to the start is never weighed in a directed tour.
TEST(GreedyTsp, DirectedClosingArcIsNotWeighed) {
  // The arguments are the weights of c->a and a->c. The other weights steer the walk from a to b
  // to c, which makes c->a the closing arc and a->c a candidate in the first step.
  auto build = [](const char* last_to_start, const char* start_to_last) {
    DiGraph d(CompatibilityMode::strict);
    const std::tuple<const char*, const char*, RoveVazir> arcs[] = {
        {"a", "b", RoveVazir(1.0)}, {"b", "a", RoveVazir(9.0)}, {"b", "c", RoveVazir(1.0)},
        {"c", "b", RoveVazir(9.0)}, {"c", "a", RoveVazir(last_to_start)}, {"a", "c", RoveVazir(start_to_last)}};
    for (auto& [s, t, w] : arcs) EXPECT_TRUE(d.add_edge_with_attrs(s, t, AttrMap{{"weight", w}}).ok());
    return d;
  };
  EXPECT_EQ(kb::greedy_tsp_directed(build("heavy", "5"), "weight", 0), (Tour{{0, 1, 2, 0}}));
  EXPECT_EQ(kb::greedy_tsp_directed(build("5", "heavy"), "weight", 0), std::nullopt);
  // The walk a, b, c, a never uses c->b, yet its absence declines the tour: completeness asks for
  // arcs both ways between every two nodes.
  DiGraph gap = build("5", "5");
  gap.remove_edge("c", "b");
  EXPECT_EQ(kb::greedy_tsp_directed(gap, "weight", 0), std::nullopt);
}

}  // namespace
