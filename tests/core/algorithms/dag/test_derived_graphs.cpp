// Transitive closure and reduction, the keyed closure of a MultiDiGraph and
// the moral graph: row orders, decision records, a refused edge, and oracles
// on seeded random graphs (matrix closure, edges with no other path).
#include <gtest/gtest.h>

#include "dag_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// Building a set drops both row order and repeated pairs, so tests that compare through it check
// membership only. The keyed closure test also uses its size as the number of distinct pairs.
std::set<std::pair<std::string, std::string>> pair_set(const Edges& edges) {
  return {edges.begin(), edges.end()};
}

// A policy whose loss matrix refuses every recorded edge insertion.
vko_runtime::RuntimePolicy refusing_policy() {
  vko_runtime::RuntimePolicy refusing(CompatibilityMode::strict);
  // The huge cost outweighs whatever else the matrix holds, so recording an edge with `add_edge`
  // fails closed. A graph under this policy has to get its edges through an unrecorded call, as
  // the refusal test below does.
  refusing.loss_matrix.allow_false_negative = 1e12;
  return refusing;
}

// ---------------------------------------------------------------------------
// Transitive closure

struct ClosureCase {
  // Becomes the last part of the generated test name, so it must be unique within its suite and
  // hold only letters, digits and underscores, as gtest requires.
  const char* name;
  // Insertion order, which fixes the node indices and with them the row order the test expects.
  Names nodes;
  Edges edges;
  // Asks for a pair (v, v) on each node. Nodes on a cycle or with a self-loop get that pair even
  // when it is false.
  bool reflexive;
  Edges closure;  // out-edge order
};

class ClosureCases : public ::testing::TestWithParam<ClosureCase> {};

// Compares lists, not sets, so a closure with the right pairs in another order fails. Node order,
// edge order and the decision log are checked separately.
TEST_P(ClosureCases, RowsInDiscoveryOrder) {
  const ClosureCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  const DiGraph closure = transitive_closure(g, c.reflexive);
  Names nodes;
  for (std::size_t i = 0; i < closure.node_count(); ++i) nodes.emplace_back(closure.node_key(i));
  EXPECT_EQ(nodes, c.nodes);
  EXPECT_EQ(out_edge_list(closure), c.closure);
  // The input's records, one per node, one batch record when there is an edge.
  Names ops = decision_operations(g.runtime_policy());
  // One record per node is appended after the log copied from g, since the closure is expected to
  // carry on the input's history. For the Dag case that is g's records, four `add_node`, then one
  // batch record.
  ops.insert(ops.end(), c.nodes.size(), "add_node");
  // The test looks at the closure's edges, not the input's: NoEdgesReflexive starts with no edge
  // but gains two self-loops, so it still expects the batch record.
  if (!c.closure.empty()) ops.push_back("extend_edges_unrecorded");
  EXPECT_EQ(decision_operations(closure.runtime_policy()), ops);
}

// A row lists the direct successors first, then nodes found through them. In Dag, a has b and d
// directly and meets c through b, giving b, d, c. In DagReflexive the node's own pair comes last
// in its row, after everything it reaches. In SelfLoopKept (a, a) is a direct edge, so it keeps
// its place at the front.
INSTANTIATE_TEST_SUITE_P(
    Dag, ClosureCases,
    ::testing::Values(
        ClosureCase{"Empty", {}, {}, true, {}},
        ClosureCase{"NoEdges", {"a", "b"}, {}, false, {}},
        ClosureCase{"NoEdgesReflexive", {"a", "b"}, {}, true, {{"a", "a"}, {"b", "b"}}},
        //   a -> b -> c,  a -> d
        ClosureCase{"Dag",
                    {"a", "b", "c", "d"},
                    {{"a", "b"}, {"b", "c"}, {"a", "d"}},
                    false,
                    {{"a", "b"}, {"a", "d"}, {"a", "c"}, {"b", "c"}}},
        ClosureCase{"DagReflexive",
                    {"a", "b", "c"},
                    {{"a", "b"}, {"b", "c"}},
                    true,
                    {{"a", "b"}, {"a", "c"}, {"a", "a"}, {"b", "c"}, {"b", "b"}, {"c", "c"}}},
        // a <-> b: both self-loops whatever `reflexive` is; a's row reads b, a
        ClosureCase{"TwoCycle",
                    {"a", "b"},
                    {{"a", "b"}, {"b", "a"}},
                    false,
                    {{"a", "b"}, {"a", "a"}, {"b", "a"}, {"b", "b"}}},
        ClosureCase{"TwoCycleReflexive",
                    {"a", "b"},
                    {{"a", "b"}, {"b", "a"}},
                    true,
                    {{"a", "b"}, {"a", "a"}, {"b", "a"}, {"b", "b"}}},
        ClosureCase{"SelfLoopKept", {"a", "b"}, {{"a", "a"}, {"a", "b"}}, false,
                    {{"a", "a"}, {"a", "b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransitiveClosure, MatchesMatrixClosureOnRandomGraphs) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    // Gives 1 to 13 nodes, small enough for a matrix oracle on each seed.
    const std::size_t n = 1 + seed % 13;
    const auto [nodes, edges] = random_edges({n, n + seed % 10, seed});
    const DiGraph g = make_digraph(nodes, edges);
    // An entry [i][i] is set only when i lies on a cycle or has a self-loop, which is why the
    // reflexive pairs are added by hand below.
    const Matrix reach = strict_reachability(nodes, edges);
    for (const bool reflexive : {false, true}) {
      const DiGraph closure = transitive_closure(g, reflexive);
      std::set<std::pair<std::string, std::string>> expected;
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (reach[i][j] || (reflexive && i == j)) expected.emplace(nodes[i], nodes[j]);
      EXPECT_EQ(pair_set(out_edge_list(closure)), expected) << "seed " << seed;
      // Each row starts with the input's row; predecessor rows in node order.
      for (std::size_t i = 0; i < n; ++i) {
        const auto row = *closure.successors(nodes[i]);
        const auto direct = *g.successors(nodes[i]);
        // Has to stop the test on failure: std::equal reads as many elements from `row` as
        // `direct` has, so a shorter row would be read past its end.
        ASSERT_GE(row.size(), direct.size());
        EXPECT_TRUE(std::equal(direct.begin(), direct.end(), row.begin()));
        // Indexing by i relies on the closure keeping the input's node order, so that row i
        // belongs to nodes[i].
        const auto& preds = closure.pred_rows()[i];
        EXPECT_TRUE(std::is_sorted(preds.begin(), preds.end()));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Transitive reduction

struct ReductionCase {
  const char* name;
  Names nodes;
  Edges edges;
  std::optional<Edges> reduction;  // none: a cycle
};

class ReductionCases : public ::testing::TestWithParam<ReductionCase> {};

// The result has two layers. An empty optional means the input has a cycle, while a present value
// that is not ok means an edge was refused. The layers are unwrapped in that order, and cyclic
// cases end after the first check.
TEST_P(ReductionCases, KeepsEdgesWithoutOtherPaths) {
  const ReductionCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  const auto r = transitive_reduction(g);
  ASSERT_EQ(r.has_value(), c.reduction.has_value());
  if (!r) return;
  ASSERT_TRUE(r->ok());
  const DiGraph& reduced = r->value();
  EXPECT_EQ(reduced.node_count(), c.nodes.size());
  EXPECT_EQ(out_edge_list(reduced), *c.reduction);
  Names ops = decision_operations(g.runtime_policy());
  ops.insert(ops.end(), c.nodes.size(), "add_node");
  // Unlike the closure's single batch record, each kept edge is recorded on its own. Shortcut
  // therefore expects three `add_node` and two `add_edge` after the input's records.
  ops.insert(ops.end(), c.reduction->size(), "add_edge");
  EXPECT_EQ(decision_operations(reduced.runtime_policy()), ops);
}

// Rows of the result follow topological position, not input order. In DiamondWithShortcut c comes
// before b, so a's row reads c, b, and a -> d goes because c already leads to d. In
// ChildrenByPosition c is taken first and reaches b, so a -> b is seen to be redundant when its
// turn comes.
INSTANTIATE_TEST_SUITE_P(
    Dag, ReductionCases,
    ::testing::Values(
        ReductionCase{"Empty", {}, {}, Edges{}},
        ReductionCase{"NoEdges", {"a", "b"}, {}, Edges{}},
        ReductionCase{"Shortcut", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"a", "c"}},
                      Edges{{"a", "b"}, {"b", "c"}}},
        //   a -> b -> d,  a -> c -> d,  a -> d goes
        ReductionCase{"DiamondWithShortcut",
                      {"a", "b", "c", "d"},
                      {{"a", "d"}, {"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}},
                      Edges{{"a", "c"}, {"a", "b"}, {"b", "d"}, {"c", "d"}}},
        // Children of a in topological position: c before b when b is reached from c.
        ReductionCase{"ChildrenByPosition",
                      {"a", "b", "c"},
                      {{"a", "b"}, {"a", "c"}, {"c", "b"}},
                      Edges{{"a", "c"}, {"c", "b"}}},
        ReductionCase{"SelfLoop", {"a"}, {{"a", "a"}}, std::nullopt},
        ReductionCase{"TwoCycle", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransitiveReduction, RefusedEdgeIsAnErrorNamingIt) {
  DiGraph g = DiGraph::with_runtime_policy(refusing_policy());
  const std::vector<std::pair<std::string, std::string>> edges{{"a", "b"}, {"b", "c"}};
  // Loads the edges without a decision, so the refusing policy first applies when the reduction
  // adds its own edges to the result.
  g.extend_edges_unrecorded(edges);
  const auto r = transitive_reduction(g);
  // The input is acyclic, so the outer optional must be filled: a refusal must not look like a
  // cycle.
  ASSERT_TRUE(r.has_value());
  ASSERT_FALSE(r->ok());
  // The message nests the inner `add_edge` error inside the reduction's own and names the edge.
  // Both edges would be refused, and a -> b is the first one tried.
  EXPECT_EQ(r->error().message(),
            "operation `transitive_reduction` failed closed: edge a -> b refused: operation "
            "`add_edge` failed closed: incompatible edge metadata");
}

TEST(TransitiveReduction, KeepsExactlyTheEdgesWithNoOtherPath) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const auto [nodes, all_edges] = random_dag(2 + seed % 12, 3 + seed % 25, seed);
    const Edges edges = distinct(all_edges);
    const Matrix reach = strict_reachability(nodes, edges);
    std::set<std::pair<std::string, std::string>> expected;
    for (const auto& [u, v] : edges) {
      bool other = false;
      // Looks for another child x of u that strictly reaches v. That is enough in a DAG, because a
      // longer path from u to v has to begin with such an edge. With a -> b, b -> c, a -> c, the
      // edge a -> c is dropped since x = b reaches c, while a -> b stays.
      for (const auto& [w, x] : edges) {
        if (w == u && x != v && reach[index_of(nodes, x)][index_of(nodes, v)]) other = true;
      }
      if (!other) expected.emplace(u, v);
    }
    const auto r = transitive_reduction(make_digraph(nodes, edges));
    ASSERT_TRUE(r.has_value() && r->ok());
    EXPECT_EQ(pair_set(out_edge_list(r->value())), expected) << "seed " << seed;
  }
}

// A path has no redundant edge, so all kDeep - 1 edges survive. The depth would overflow the call
// stack of a walk that recurses once per node, and the second input checks that a cycle is still
// found at this size.
TEST(TransitiveReduction, MillionNodePath) {
  const auto r = transitive_reduction(deep_dipath());
  ASSERT_TRUE(r.has_value() && r->ok());
  EXPECT_EQ(r->value().edge_count(), kDeep - 1);
  EXPECT_FALSE(transitive_reduction(deep_cycle_with_tail()).has_value());
}

// ---------------------------------------------------------------------------
// Keyed closure of a MultiDiGraph

using KeyedEdges = std::vector<std::tuple<std::string, std::string, std::uint64_t>>;

KeyedEdges keyed_edges(const MultiDiGraph& g) {
  KeyedEdges out;
  for (const auto& e : g.edges_ordered_borrowed())
    out.emplace_back(std::string(e.source), std::string(e.target), e.key);
  return out;
}

struct KeyedCase {
  const char* name;
  Names nodes;
  Edges edges;  // parallel edges get keys 0, 1, ...
  // In edge order with keys: the input's edges keep theirs, and a pair that was not joined before
  // gets key 0.
  KeyedEdges closure;
};

class KeyedCases : public ::testing::TestWithParam<KeyedCase> {};

TEST_P(KeyedCases, NewPairsGetKeyZero) {
  const KeyedCase& c = GetParam();
  const MultiDiGraph g = make_multidigraph(c.nodes, c.edges);
  // The index must be built from the same g. The temporary it is dereferenced from lives until the
  // end of this statement, which covers the call.
  const MultiDiGraph closure = multidigraph_transitive_closure(g, *csr_of(g));
  EXPECT_EQ(keyed_edges(closure), c.closure);
  // The closure keeps every input edge, so a larger count means at least one new pair and exactly
  // one batch record. Parallel grows from 3 edges to 4, while SelfLoopNotRepeated stays at 2 and
  // expects an empty log.
  const bool added = c.closure.size() > c.edges.size();
  EXPECT_EQ(decision_operations(closure.runtime_policy()),
            added ? Names{"extend_keyed_edges_with_attrs_unrecorded"} : Names{});
  EXPECT_EQ(g.edge_count(), c.edges.size());  // the input is untouched
}

// In Parallel both u -> v edges stay in front with keys 0 and 1, then u -> w is added once,
// although two parallel edges lead to it.
INSTANTIATE_TEST_SUITE_P(
    Dag, KeyedCases,
    ::testing::Values(
        KeyedCase{"NoEdges", {"a", "b"}, {}, {}},
        //   u ==> v -> w
        KeyedCase{"Parallel",
                  {"u", "v", "w"},
                  {{"u", "v"}, {"u", "v"}, {"v", "w"}},
                  {{"u", "v", 0}, {"u", "v", 1}, {"u", "w", 0}, {"v", "w", 0}}},
        KeyedCase{"TwoCycle",
                  {"a", "b"},
                  {{"a", "b"}, {"b", "a"}},
                  {{"a", "b", 0}, {"a", "a", 0}, {"b", "a", 0}, {"b", "b", 0}}},
        KeyedCase{"SelfLoopNotRepeated",
                  {"a", "b"},
                  {{"a", "a"}, {"a", "b"}},
                  {{"a", "a", 0}, {"a", "b", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyedClosure, PairsMatchMatrixClosureOnRandomGraphs) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const std::size_t n = 1 + seed % 11;
    const auto [nodes, edges] = random_edges({n, n + seed % 10, seed});
    const MultiDiGraph g = make_multidigraph(nodes, edges);
    const MultiDiGraph closure = multidigraph_transitive_closure(g, *csr_of(g));
    const Matrix reach = strict_reachability(nodes, edges);
    std::set<std::pair<std::string, std::string>> expected;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (reach[i][j]) expected.emplace(nodes[i], nodes[j]);
    std::set<std::pair<std::string, std::string>> got;
    for (const auto& [s, t, key] : keyed_edges(closure)) got.emplace(s, t);
    EXPECT_EQ(got, expected) << "seed " << seed;
    // Input edges plus the pairs that are new. For u -> v twice and v -> w that is 3 + 3 - 2 = 4,
    // where 3 pairs are reachable and 2 distinct pairs were already joined.
    EXPECT_EQ(closure.edge_count(), edges.size() + expected.size() - pair_set(edges).size());
  }
}

// ---------------------------------------------------------------------------
// Moral graph

Edges undirected_pairs(const Graph& g) {
  Edges out;
  for (const auto& e : g.edges_ordered_borrowed()) {
    auto [l, r] = std::minmax(std::string(e.left), std::string(e.right));
    out.emplace_back(l, r);
  }
  // Removes storage order from the comparison but not repetition: an edge listed twice would show
  // up as an extra entry and fail the test.
  std::sort(out.begin(), out.end());
  return out;
}

struct MoralCase {
  const char* name;
  Names nodes;
  Edges edges;
  Edges moral;  // sorted pairs, smaller name first
};

class MoralCases : public ::testing::TestWithParam<MoralCase> {};

TEST_P(MoralCases, ParentsMarried) {
  const MoralCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  const Graph moral = moral_graph(g);
  Names nodes;
  for (std::size_t i = 0; i < moral.node_count(); ++i) nodes.emplace_back(moral.node_name(i));
  EXPECT_EQ(nodes, c.nodes);
  EXPECT_EQ(undirected_pairs(moral), c.moral);
  const Names ops = decision_operations(moral.runtime_policy());
  Names expected = decision_operations(g.runtime_policy());
  expected.insert(expected.end(), c.nodes.size(), "add_node");
  // Guards the iterator arithmetic below. Only the start of the log is compared, namely the
  // input's records and one per node, so how edges are recorded after that is left open.
  ASSERT_GE(ops.size(), expected.size());
  EXPECT_EQ(Names(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
}

// Each pair of parents of a common child is joined. ThreeParents has three edges into d and gains
// a-b, a-c and b-c. In SelfLoopAndCycle the parents of a are a itself and c, which are already
// joined by c -> a, so nothing is added and the self-loop stays.
INSTANTIATE_TEST_SUITE_P(
    Dag, MoralCases,
    ::testing::Values(
        MoralCase{"Empty", {}, {}, {}},
        //   a -> d <- c,  b -> d
        MoralCase{"ThreeParents",
                  {"a", "b", "c", "d"},
                  {{"a", "d"}, {"b", "d"}, {"c", "d"}},
                  {{"a", "b"}, {"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}, {"c", "d"}}},
        MoralCase{"TwoCycle", {"u", "v"}, {{"u", "v"}, {"v", "u"}}, {{"u", "v"}}},
        // Married twice (two common children) and already joined: one edge each.
        MoralCase{"RepeatedMarriage",
                  {"p", "q", "x", "y"},
                  {{"p", "x"}, {"q", "x"}, {"p", "y"}, {"q", "y"}, {"p", "q"}},
                  {{"p", "q"}, {"p", "x"}, {"p", "y"}, {"q", "x"}, {"q", "y"}}},
        MoralCase{"SelfLoopAndCycle",
                  {"a", "b", "c"},
                  {{"a", "a"}, {"a", "b"}, {"b", "c"}, {"c", "a"}},
                  {{"a", "a"}, {"a", "b"}, {"a", "c"}, {"b", "c"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vko_algorithms::testing
