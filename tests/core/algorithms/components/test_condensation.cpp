// Condensation in both numberings (including the store's decision records and
// a refused edge), aperiodicity and flow hierarchy, with a matrix-power oracle
// for aperiodicity on seeded random digraphs.
#include <gtest/gtest.h>

#include "components_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

//   a -> b -> c -> a
//             |
//             v
//             d          (nodes added a, b, c, d)
const Edges kCycleTail{{"a", "b"}, {"b", "c"}, {"c", "a"}, {"c", "d"}};

// Copies the borrowed edges into owned pairs in the order the store yields them, so comparing with
// an expected list checks direction and order as well as membership.
Edges out_edges(const DiGraph& g) {
  Edges out;
  for (const BorrowedEdge& e : g.edges_ordered_borrowed()) out.emplace_back(e.left, e.right);
  return out;
}

Names node_keys(const DiGraph& g) { return node_names_in_order(g); }

// Reduces the decision log to its operation names in record order. The ledger test compares these
// lists whole, so an extra, absent or reordered record fails it.
Names operations(const DiGraph& g) {
  Names out;
  for (const auto& r : g.runtime_policy().decision_log.records) out.push_back(r.operation.str());
  return out;
}

using Mapping = std::vector<std::pair<std::string, std::size_t>>;

// ---------------------------------------------------------------------------
// Sorted numbering

struct CondCase {
  // Becomes the test's suffix through the naming lambda, so it has to be unique within the suite
  // and use only letters, digits and underscores.
  const char* name;
  // Listed to fix the node order ahead of the edges. When empty, nodes take the order in which the
  // edges first name them, as a, b, c do in merged_edges.
  Names nodes;
  Edges edges;
  Edges condensed;  // edges of the condensed store, out-edge order
  // Pairs each node with its component's number in the sorted numbering, yet keeps the input's
  // node order: int_keys expects 1 -> 0, 2 -> 2, 10 -> 1.
  Mapping mapping;  // node order
  // Members are node positions in the input, and the index in the outer list is the component's
  // number. In cycle_tail the sink d, position 3, is component 0 and the cycle is component 1, so
  // the edge written 0 -> 1 in the sorted numbering is 1 -> 0 here.
  std::vector<PositionList> pz_components;
  Edges pz_condensed;
};

class CondensationCases : public ::testing::TestWithParam<CondCase> {};

TEST_P(CondensationCases, BothNumberings) {
  const CondCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  auto sorted = condensation(g);
  // This form can fail when an edge insertion is refused, so its result is checked before value()
  // is read. The other numbering returns its condensation directly.
  ASSERT_TRUE(sorted.ok());
  // Both numberings must find the same number of components, so one k serves both, and the node
  // keys of either graph are the decimal texts 0 to k - 1 in that order.
  const std::size_t k = c.pz_components.size();
  Names numbers;
  for (std::size_t i = 0; i < k; ++i) numbers.push_back(std::to_string(i));
  EXPECT_EQ(node_keys(sorted.value().graph), numbers);
  EXPECT_EQ(out_edges(sorted.value().graph), c.condensed);
  EXPECT_EQ(sorted.value().mapping, c.mapping);

  const PzCondensation pz = condensation_pz_ordered(g);
  EXPECT_EQ(node_keys(pz.graph), numbers);
  EXPECT_EQ(pz.components, c.pz_components);
  EXPECT_EQ(out_edges(pz.graph), c.pz_condensed);
  // component_of must be the inverse of components: in cycle_tail the lists {3} and {0, 1, 2}
  // require it to read 1, 1, 1, 0.
  for (std::size_t comp = 0; comp < k; ++comp)
    for (const std::size_t i : pz.components[comp]) EXPECT_EQ(pz.component_of[i], comp);

  // A multigraph with every edge doubled condenses the same way.
  Edges doubled = c.edges;
  // The source range is c.edges rather than doubled itself, since growing doubled may reallocate
  // it and leave iterators into it dangling.
  doubled.insert(doubled.end(), c.edges.begin(), c.edges.end());
  const MultiDiGraph mg = make_multidigraph(c.nodes, doubled);
  const PzCondensation mpz = condensation_pz_ordered(mg, *csr_of(mg));
  EXPECT_EQ(mpz.components, c.pz_components);
  EXPECT_EQ(out_edges(mpz.graph), c.pz_condensed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CondensationCases,
    ::testing::Values(
        CondCase{"empty", {}, {}, {}, {}, {}, {}},
        CondCase{"cycle_tail",
                 {"a", "b", "c", "d"},
                 kCycleTail,
                 {{"0", "1"}},
                 {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 1}},
                 {{3}, {0, 1, 2}},
                 {{"1", "0"}}},
        // 1   2   10 : sorted numbering follows key order 1 < 10 < 2
        CondCase{"int_keys",
                 {"1", "2", "10"},
                 {},
                 {},
                 {{"1", 0}, {"2", 2}, {"10", 1}},
                 {{0}, {1}, {2}},
                 {}},
        // a <-> b, a -> c, b -> c (twice between the same components), c -> c
        CondCase{"merged_edges",
                 {},
                 {{"a", "b"}, {"b", "a"}, {"a", "c"}, {"b", "c"}, {"c", "c"}},
                 {{"0", "1"}},
                 {{"a", 0}, {"b", 0}, {"c", 1}},
                 {{2}, {0, 1}},
                 {{"1", "0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A condensed graph's log must open with the input's records and continue with its own. This input
// condenses to two components and one edge, so the sorted form appends two add_node and one
// add_edge, while the other form ends with a single summary record for its batch of edges.
TEST(Condensation, RecordsFollowTheInputsCopiedLedger) {
  const DiGraph g = make_digraph({"a", "b", "c", "d"}, kCycleTail);
  const Names input_ops = operations(g);
  Names sorted_ops = input_ops;
  sorted_ops.insert(sorted_ops.end(), {"add_node", "add_node", "add_edge"});
  EXPECT_EQ(operations(condensation(g).value().graph), sorted_ops);
  Names pz_ops = input_ops;
  pz_ops.insert(pz_ops.end(), {"add_node", "add_node", "extend_edges_unrecorded"});
  EXPECT_EQ(operations(condensation_pz_ordered(g).graph), pz_ops);
  // A multigraph's condensation starts from a copy of its own ledger.
  const MultiDiGraph mg = make_multidigraph({"a", "b", "c", "d"}, kCycleTail);
  Names mg_ops;
  for (const auto& r : mg.runtime_policy().decision_log.records) {
    mg_ops.push_back(r.operation.str());
  }
  // With an empty input ledger the comparison below could pass without showing that anything was
  // copied.
  ASSERT_FALSE(mg_ops.empty());
  mg_ops.insert(mg_ops.end(), {"add_node", "add_node", "extend_edges_unrecorded"});
  EXPECT_EQ(operations(condensation_pz_ordered(mg, *csr_of(mg)).graph), mg_ops);
  // No condensed edge: no summary record.
  const DiGraph lone = make_digraph({"x"}, {});
  Names lone_ops = operations(lone);
  lone_ops.push_back("add_node");
  EXPECT_EQ(operations(condensation_pz_ordered(lone).graph), lone_ops);
}

TEST(Condensation, RefusedEdgeIsAnErrorNamingIt) {
  // A policy whose loss matrix refuses every recorded edge insertion.
  vko_runtime::RuntimePolicy refusing(CompatibilityMode::strict);
  refusing.loss_matrix.allow_false_negative = 1e12;
  DiGraph g = DiGraph::with_runtime_policy(refusing);
  const std::vector<std::pair<std::string, std::string>> edges{
      {"a", "b"}, {"b", "a"}, {"b", "c"}};
  // Uses the unrecorded bulk path because the policy would refuse these edges one by one, and the
  // input has to hold them before its condensation can fail.
  g.extend_edges_unrecorded(edges);
  // The condensed graph works under the input's policy, so the recorded insertion of its only edge
  // is refused. a and b form component 0 and c forms component 1, hence 0 -> 1 in the message.
  const auto r = condensation(g);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().operation, "condensation");
  // The inner add_edge failure is kept whole inside the outer message, so both the refused edge
  // and the reason stay visible to the caller.
  EXPECT_EQ(r.error().message(),
            "operation `condensation` failed closed: edge 0 -> 1 refused: operation `add_edge` "
            "failed closed: incompatible edge metadata");
  // The bulk insertion of the other numbering records no per-edge decision.
  EXPECT_EQ(out_edges(condensation_pz_ordered(g).graph), (Edges{{"1", "0"}}));
}

// ---------------------------------------------------------------------------
// Aperiodicity and flow hierarchy

struct MeasureCase {
  const char* name;
  Names nodes;
  Edges edges;
  // True when the cycle lengths inside each strong component have greatest common divisor 1. Nodes
  // on no cycle do not count against it, so chain and no_edges are true.
  bool aperiodic;
  // One minus the share of edges whose two ends lie in the same strong component, self-loops
  // included. cycle_tail has 3 such edges out of 4, giving 0.25; a graph without edges gets 1.
  double hierarchy;
};

class MeasureCases : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureCases, AperiodicAndFlowHierarchy) {
  const MeasureCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  EXPECT_EQ(is_aperiodic(g), c.aperiodic);
  // Exact comparison of doubles works for this table because 0, 0.25 and 1 all have exact binary
  // forms.
  EXPECT_EQ(flow_hierarchy_directed(g), c.hierarchy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureCases,
    ::testing::Values(
        MeasureCase{"empty", {}, {}, true, 1.0},
        MeasureCase{"no_edges", {"a", "b"}, {}, true, 1.0},
        MeasureCase{"chain", {}, {{"a", "b"}, {"b", "c"}}, true, 1.0},
        // a -> b -> c -> a : d = 3
        MeasureCase{"three_cycle", {}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}, false, 0.0},
        // plus b -> a : d = 2 and d = 3
        MeasureCase{"three_and_two", {}, {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"b", "a"}}, true,
                    0.0},
        // a <-> b, a -> a : the self-loop gives d = 1
        MeasureCase{"loop_in_two_cycle", {}, {{"a", "b"}, {"b", "a"}, {"a", "a"}}, true, 0.0},
        // x <-> y apart from the aperiodic part: every part must pass
        MeasureCase{"two_parts",
                    {},
                    {{"x", "y"}, {"y", "x"}, {"a", "b"}, {"b", "a"}, {"a", "a"}},
                    false,
                    0.0},
        MeasureCase{"cycle_tail", {"a", "b", "c", "d"}, kCycleTail, false, 0.25},
        MeasureCase{"self_loop_only", {}, {{"x", "x"}}, true, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Oracle: a strong component is aperiodic exactly when some power of its
// adjacency matrix, at most (s - 1)^2 + 1, is all positive.
bool primitive(const std::vector<std::vector<bool>>& a) {
  // Expects the square matrix of a strong component with at least two nodes. p[i][j] says whether
  // a walk of exactly k steps leads from i to j, so p starts as a itself for k = 1.
  const std::size_t s = a.size();
  std::vector<std::vector<bool>> p = a;
  // The bound is inclusive and can be reached. For three_and_two, s = 3 gives a limit of 5: after
  // four steps c still cannot be at c, and only the fifth power is all true. A plain two-cycle has
  // limit 2 and alternates between swap and identity, so it is never positive.
  for (std::size_t k = 1; k <= (s - 1) * (s - 1) + 1; ++k) {
    bool positive = true;
    for (const auto& row : p)
      for (const bool x : row) positive = positive && x;
    // The first positive power settles it: every node of a strong component has an incoming edge,
    // so all later powers stay positive too.
    if (positive) return true;
    std::vector<std::vector<bool>> next(s, std::vector<bool>(s, false));
    // Boolean matrix product: a walk of k steps from i to j followed by an edge j -> l gives a
    // walk of k + 1 steps from i to l. It is built in next because p is still being read.
    for (std::size_t i = 0; i < s; ++i)
      for (std::size_t j = 0; j < s; ++j)
        if (p[i][j])
          for (std::size_t l = 0; l < s; ++l)
            if (a[j][l]) next[i][l] = true;
    p = next;
  }
  return false;
}

class AperiodicOracle : public ::testing::TestWithParam<RandomShape> {};

TEST_P(AperiodicOracle, MatchesMatrixPowers) {
  const auto [nodes, edges] = random_edges(GetParam());
  const DiGraph g = make_digraph(nodes, edges);
  bool expected = true;
  std::size_t inside = 0;
  for (const Names& comp : sorted_scc_oracle(nodes, edges)) {
    const std::set<std::string> members(comp.begin(), comp.end());
    // Counts over the stored edges, not the raw random list, because the total used below is
    // g.edge_count(). It runs before the size check so that self-loops on single nodes are counted
    // as well.
    for (const BorrowedEdge& e : g.edges_ordered_borrowed())
      if (members.count(std::string(e.left)) && members.count(std::string(e.right))) ++inside;
    // A single node without a self-loop has the matrix {false}, which primitive would reject,
    // although such a node does not make the graph periodic.
    if (comp.size() < 2) continue;
    std::vector<std::vector<bool>> a(comp.size(), std::vector<bool>(comp.size(), false));
    // A repeated pair in the raw list only sets the same cell again, so it cannot disturb the
    // matrix.
    for (const auto& [u, v] : edges) {
      const auto i = std::find(comp.begin(), comp.end(), u);
      const auto j = std::find(comp.begin(), comp.end(), v);
      if (i != comp.end() && j != comp.end()) a[i - comp.begin()][j - comp.begin()] = true;
    }
    expected = expected && primitive(a);
  }
  EXPECT_EQ(is_aperiodic(g), expected);
  // The guard avoids 0 / 0. The comparison below is exact, so the order of arithmetic matters: 1 -
  // 2.0 / 3 and 1.0 / 3 differ in the last bits of a double.
  const double hierarchy =
      g.edge_count() == 0 ? 1.0
                          : 1.0 - static_cast<double>(inside) / static_cast<double>(g.edge_count());
  EXPECT_EQ(flow_hierarchy_directed(g), hierarchy);
}

INSTANTIATE_TEST_SUITE_P(Seeded, AperiodicOracle,
                         ::testing::Values(RandomShape{4, 5, 31}, RandomShape{6, 8, 32},
                                           RandomShape{6, 7, 33}, RandomShape{8, 10, 34},
                                           RandomShape{8, 12, 35}, RandomShape{5, 6, 36},
                                           RandomShape{7, 9, 37}, RandomShape{10, 11, 38}));

// ---------------------------------------------------------------------------
// Semiconnectivity

struct SemiCase {
  const char* name;
  Names nodes;
  Edges edges;
  // One direction per pair is enough, and a graph with fewer than two nodes passes because there
  // is no pair to fail.
  bool semiconnected;
};

class SemiCases : public ::testing::TestWithParam<SemiCase> {};

TEST_P(SemiCases, Answer) {
  const SemiCase& c = GetParam();
  EXPECT_EQ(is_semiconnected(make_digraph(c.nodes, c.edges)), c.semiconnected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SemiCases,
    ::testing::Values(
        SemiCase{"empty", {}, {}, true},
        SemiCase{"one_node", {"a"}, {}, true},
        SemiCase{"one_node_loop", {}, {{"a", "a"}}, true},
        SemiCase{"path", {}, {{"a", "b"}, {"b", "c"}}, true},
        // neither a nor c reaches the other
        SemiCase{"two_into_one", {}, {{"a", "b"}, {"c", "b"}}, false},
        SemiCase{"two_cycles_joined", {}, {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}, {"b", "c"}},
                 true},
        SemiCase{"two_cycles_apart", {}, {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}}, false},
        // a -> b -> c and a -> c: the shortcut changes nothing
        SemiCase{"path_with_shortcut", {}, {{"a", "c"}, {"a", "b"}, {"b", "c"}}, true},
        SemiCase{"isolated_pair", {"x", "y"}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Oracle: of every two nodes one reaches the other.
class SemiOracle : public ::testing::TestWithParam<RandomShape> {};

TEST_P(SemiOracle, MatchesPairwiseReachability) {
  const auto [nodes, edges] = random_edges(GetParam());
  const DiGraph g = make_digraph(nodes, edges);
  const auto reach = reachability(nodes, edges);
  const std::size_t n = nodes.size();
  bool expected = true;
  // The loops include i == j, so the oracle relies on reachability counting each node as reaching
  // itself; otherwise an isolated node would turn expected false even in a one-node graph.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) expected = expected && (reach[i][j] || reach[j][i]);
  EXPECT_EQ(is_semiconnected(g), expected);
}

INSTANTIATE_TEST_SUITE_P(Seeded, SemiOracle,
                         ::testing::Values(RandomShape{3, 3, 41}, RandomShape{4, 5, 42},
                                           RandomShape{5, 8, 43}, RandomShape{6, 12, 44},
                                           RandomShape{6, 15, 45}, RandomShape{7, 20, 46},
                                           RandomShape{4, 8, 47}, RandomShape{5, 12, 48}));

}  // namespace
}  // namespace vko_algorithms::testing
