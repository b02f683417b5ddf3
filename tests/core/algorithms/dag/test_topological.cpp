// Topological orders: the depth-first order of a DiGraph, the generation-wise
// order of a MultiDiGraph, the acyclicity test, the lexicographic order, the
// generations and all sorts; worked examples, witnesses, validity and
// brute-force oracles on seeded random DAGs, and million-node inputs.
#include <gtest/gtest.h>

#include "dag_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

using Generations = std::vector<std::vector<GenerationEntry>>;

// One graph with the expected outcome of every order. An empty optional means the kernel must
// report a cycle, which differs from an engaged but empty result: the empty graph is acyclic and
// its order is Names{}. The sequence of nodes matters, since it fixes the node indices that the
// insertion-order kernels break ties by.
struct OrderCase {
  const char* name;
  Names nodes;
  Edges edges;
  std::optional<Names> dfs;    // none: a cycle
  std::optional<Names> kahn;   // MultiDiGraph, every edge doubled
  std::optional<Names> lexicographic;
  // Each inner list is one generation in processing order, and each entry pairs a key with the
  // predecessor that freed it.
  std::optional<Generations> generations;
};

class OrderCases : public ::testing::TestWithParam<OrderCase> {};

// Runs every kernel on the same graph. Presence of a result is asserted before the value is read,
// so once the two optionals agree, dereferencing the expected one inside the branch is valid.
TEST_P(OrderCases, EveryOrder) {
  const OrderCase& c = GetParam();
  const DiGraph g = make_digraph(c.nodes, c.edges);
  const auto dfs = topological_sort(g);
  ASSERT_EQ(dfs.has_value(), c.dfs.has_value());
  if (dfs) {
    EXPECT_EQ(dfs->order, *c.dfs);
  }
  EXPECT_EQ(is_directed_acyclic_graph(g), c.dfs.has_value());

  // With each edge present twice, the in-degree of b in a -> b is 2 and has to fall twice before b
  // is freed. A kernel that counts parallel edges in one place and not in the other would lose b
  // or emit it too early.
  Edges doubled = c.edges;
  doubled.insert(doubled.end(), c.edges.begin(), c.edges.end());
  // The cast gives both list elements the type const Edges*. Without it one would be Edges* and
  // the braced list would have no single deducible type.
  for (const Edges* edges : {&c.edges, static_cast<const Edges*>(&doubled)}) {
    const MultiDiGraph mg = make_multidigraph(c.nodes, *edges);
    const auto csr = csr_of(mg);
    const auto kahn = multidigraph_topological_sort(mg, *csr);
    ASSERT_EQ(kahn.has_value(), c.kahn.has_value());
    if (kahn) {
      EXPECT_EQ(Names(kahn->begin(), kahn->end()), *c.kahn);
    }
    EXPECT_EQ(multidigraph_is_directed_acyclic_graph(*csr), c.kahn.has_value());
  }

  // Comparing the optionals themselves covers both outcomes: two empty ones are equal, and an
  // empty one never equals an order.
  EXPECT_EQ(lexicographic_topological_sort(g), c.lexicographic);
  const auto generations = topological_generations(g);
  ASSERT_EQ(generations.has_value(), c.generations.has_value());
  if (generations) {
    EXPECT_EQ(generations->generations, *c.generations);
  }
}

// A node of the first generation: nothing freed it, so it has no parent.
GenerationEntry root(const char* key) { return {key, std::nullopt}; }
// The parent is the predecessor whose processing takes the last in-degree away. In the diamond, b
// lowers d from 2 to 1 and c lowers it to 0, so d records c and not b.
GenerationEntry freed(const char* key, const char* parent) { return {key, std::string(parent)}; }

// The depth-first order is the reverse of the finishing order. For a -> b with c isolated, b, a
// and c finish in that sequence, giving c, a, b. Kahn's queue starts with a and c and takes b once
// a is processed, giving a, c, b. The lexicographic order picks the smallest ready key each time,
// so b overtakes c as soon as a is out. Without edges, as in KeyOrder, the depth-first order is
// the node list reversed and Kahn's is the list itself.
INSTANTIATE_TEST_SUITE_P(
    Dag, OrderCases,
    ::testing::Values(
        OrderCase{"Empty", {}, {}, Names{}, Names{}, Names{}, Generations{}},
        // a -> b    c           (nodes a, b, c)
        OrderCase{"OneEdgeAndIsolated", {"a", "b", "c"}, {{"a", "b"}}, Names{"c", "a", "b"},
                  Names{"a", "c", "b"}, Names{"a", "b", "c"},
                  Generations{{root("a"), root("c")}, {freed("b", "a")}}},
        //   b <- a -> c
        OrderCase{"Fork", {"a", "b", "c"}, {{"a", "b"}, {"a", "c"}}, Names{"a", "c", "b"},
                  Names{"a", "b", "c"}, Names{"a", "b", "c"},
                  Generations{{root("a")}, {freed("b", "a"), freed("c", "a")}}},
        //   a -> b -> d
        //   a -> c -> d       d is freed by c
        OrderCase{"Diamond",
                  {"a", "b", "c", "d"},
                  {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}},
                  Names{"a", "c", "b", "d"},
                  Names{"a", "b", "c", "d"},
                  Names{"a", "b", "c", "d"},
                  Generations{{root("a")}, {freed("b", "a"), freed("c", "a")}, {freed("d", "c")}}},
        //   c -> a <- b         (nodes c, a, b)
        OrderCase{"Join", {"c", "a", "b"}, {{"c", "a"}, {"b", "a"}}, Names{"b", "c", "a"},
                  Names{"c", "b", "a"}, Names{"b", "c", "a"},
                  Generations{{root("c"), root("b")}, {freed("a", "b")}}},
        // Integer keys sort by their text: 10 before 9; a string key after digits.
        OrderCase{"KeyOrder", {"9", "str:2:aa", "10", "str:1:b", "5"}, {},
                  Names{"5", "str:1:b", "10", "str:2:aa", "9"},
                  Names{"9", "str:2:aa", "10", "str:1:b", "5"},
                  Names{"10", "5", "9", "str:1:b", "str:2:aa"},
                  Generations{{root("9"), root("str:2:aa"), root("10"), root("str:1:b"), root("5")}}},
        OrderCase{"SelfLoop", {"a", "b"}, {{"a", "b"}, {"b", "b"}}, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt},
        //   a -> b    c <-> d: the search meets grey c; Kahn frees only a and b
        OrderCase{"CycleBesideAPath",
                  {"a", "b", "c", "d"},
                  {{"a", "b"}, {"c", "d"}, {"d", "c"}},
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // Every node on a cycle: no node of in-degree 0.
        OrderCase{"NoSource", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Both keys share the prefix str:2:, so the first differing bytes decide: C3 against 7A for z.
// Read as signed char, C3 would be negative and sort first. The accented key is also added first,
// so falling back to node order would fail too.
TEST(LexicographicTopologicalSort, KeysCompareAsUnsignedBytes) {
  // The key of the string "é" holds the bytes C3 A9, above every ASCII byte.
  const DiGraph g = make_digraph({"str:2:\xC3\xA9", "str:2:zz"}, {});
  EXPECT_EQ(lexicographic_topological_sort(g), (Names{"str:2:zz", "str:2:\xC3\xA9"}));
}

TEST(TopologicalSort, WitnessOfTheSearch) {
  //   a -> b, a -> c: finishing order b, c, a
  const DiGraph g = make_digraph({"a", "b", "c"}, {{"a", "b"}, {"a", "c"}});
  {
    // Collection has to be on before the kernel runs, and the inner scope ends it before the next
    // part of the test.
    CollectWitnesses collect;
    const auto r = topological_sort(g);
    ASSERT_TRUE(r.has_value());
    // The counts 3 and 2 match the nodes and edges of the graph.
    EXPECT_EQ(r->witness, (ComplexityWitness{"dfs_topological_sort", "O(|V| + |E|)", 3, 2, 0}));
    const auto witnesses = collect.take();
    ASSERT_EQ(witnesses.size(), 1u);
    const auto policy = vko_cgse::TieBreakPolicy::Kind::insertion_order;
    EXPECT_EQ(witnesses[0].n, 3u);
    EXPECT_EQ(witnesses[0].m, 2u);
    EXPECT_EQ(witnesses[0].observed_count, 3u);
    // The digest is taken over the finishing order b, c, a, the reverse of the returned order a,
    // c, b.
    EXPECT_EQ(witnesses[0].decision_path_hash,
              digest_of(policy, {{"b", "postorder"}, {"c", "postorder"}, {"a", "postorder"}}));
  }
  {
    // A cycle still files the partial run: x finished before the grey node.
    const DiGraph cyclic = make_digraph({"x", "a", "b"}, {{"a", "b"}, {"b", "a"}});
    CollectWitnesses collect;
    EXPECT_FALSE(topological_sort(cyclic).has_value());
    const auto witnesses = collect.take();
    ASSERT_EQ(witnesses.size(), 1u);
    // x has index 0 and no edges, so it finishes at once. The search then goes from a to b and
    // meets a still open, so neither of them finishes.
    EXPECT_EQ(witnesses[0].observed_count, 1u);
  }
  // Collection off: nothing filed.
  vko_cgse::clear_witness_ledger();
  (void)topological_sort(g);
  // The ledger is emptied just before the call, so an entry found here could only come from this
  // run and not from an earlier test.
  EXPECT_TRUE(vko_cgse::take_witnesses().empty());
}

// The generation kernel files its witness on success and on a cycle alike. Its decisions are
// logged in processing order, a, b, c, not in finishing order.
TEST(TopologicalGenerations, WitnessInEveryCase) {
  const DiGraph g = make_digraph({"a", "b", "c"}, {{"a", "b"}, {"a", "c"}});
  const auto policy = vko_cgse::TieBreakPolicy::Kind::insertion_order;
  {
    CollectWitnesses collect;
    const auto r = topological_generations(g);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->witness,
              (ComplexityWitness{"kahn_topological_generations", "O(|V| + |E|)", 3, 2, 0}));
    const auto witnesses = collect.take();
    ASSERT_EQ(witnesses.size(), 1u);
    EXPECT_EQ(witnesses[0].decision_path_hash,
              digest_of(policy, {{"a", "processed"}, {"b", "processed"}, {"c", "processed"}}));
  }
  {
    // The self-loop gives a an in-degree of 1 that only a itself could lower, so x is the only
    // node processed and the count is 1.
    const DiGraph cyclic = make_digraph({"x", "a"}, {{"a", "a"}});
    CollectWitnesses collect;
    EXPECT_FALSE(topological_generations(cyclic).has_value());
    const auto witnesses = collect.take();
    ASSERT_EQ(witnesses.size(), 1u);
    EXPECT_EQ(witnesses[0].observed_count, 1u);
  }
}

// ---------------------------------------------------------------------------
// All topological sorts

struct AllSortsCase {
  const char* name;
  Names nodes;
  Edges edges;
  // An empty list stands for a cycle, so no optional is needed. The empty graph has exactly one
  // ordering, the empty one, and expects a list holding one empty Names.
  std::vector<Names> sorts;
};

class AllSortsCases : public ::testing::TestWithParam<AllSortsCase> {};

// Comparing whole vectors checks the sequence of the orderings as well as their set. For a -> b
// with c isolated, three of the six permutations keep a before b.
TEST_P(AllSortsCases, InIndexOrder) {
  const AllSortsCase& c = GetParam();
  EXPECT_EQ(all_topological_sorts(make_digraph(c.nodes, c.edges)), c.sorts);
}

INSTANTIATE_TEST_SUITE_P(
    Dag, AllSortsCases,
    ::testing::Values(
        AllSortsCase{"Empty", {}, {}, {Names{}}},
        AllSortsCase{"OneEdgeAndIsolated",
                     {"a", "b", "c"},
                     {{"a", "b"}},
                     {{"a", "b", "c"}, {"a", "c", "b"}, {"c", "a", "b"}}},
        AllSortsCase{"TwoIsolated", {"x", "y"}, {}, {{"x", "y"}, {"y", "x"}}},
        AllSortsCase{"TwoCycle", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {}},
        AllSortsCase{"SelfLoop", {"a", "b"}, {{"b", "b"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The valid permutations of the node indices, in lexicographic order.
std::vector<Names> valid_permutations(const Names& nodes, const Edges& edges) {
  std::vector<std::size_t> perm(nodes.size());
  // next_permutation reaches every permutation only from the sorted start. Permuting indices
  // instead of names makes the result follow node order, not the text of the keys.
  std::iota(perm.begin(), perm.end(), 0);
  std::vector<Names> out;
  // The body runs before the first test, so an empty node list still yields its single empty
  // ordering.
  do {
    Names order;
    for (const std::size_t i : perm) order.push_back(nodes[i]);
    if (is_topological(nodes, edges, order)) out.push_back(order);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return out;
}

TEST(AllTopologicalSorts, EqualTheValidPermutations) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    // n runs from 1 to 7, which keeps the oracle to at most 7! = 5040 permutations for each seed.
    const std::size_t n = 1 + seed % 7;
    auto [nodes, edges] = random_dag(n, seed % 9, seed);
    // Every fifth seed gains the reverse of its first edge. The resulting two-cycle must leave
    // both lists empty. The emptiness check is needed because a graph may have no edge to reverse:
    // seed 35 gives a single node.
    if (seed % 5 == 0 && !edges.empty()) edges.emplace_back(edges[0].second, edges[0].first);
    const DiGraph g = make_digraph(nodes, edges);
    EXPECT_EQ(all_topological_sorts(g), valid_permutations(nodes, edges)) << "seed " << seed;
  }
}

TEST(AllTopologicalSorts, ResultBeyondTheLimitIsBadAlloc) {
  // Eight isolated nodes have 40320 orderings: far more than 64 KiB.
  Names nodes;
  for (int i = 0; i < 8; ++i) nodes.push_back(std::to_string(i));
  const DiGraph g = make_digraph(nodes, {});
  // 1 << 16 is 65536 bytes, less than two bytes for each ordering, so the enumeration must stop
  // with an exception and not return a shortened list.
  EXPECT_THROW((void)all_topological_sorts(g, EnumerationLimit{1 << 16}), std::bad_alloc);
  // The same graph under a limit of 2^30 gives all 8! orderings, which shows that the limit caused
  // the exception above.
  EXPECT_EQ(all_topological_sorts(g, EnumerationLimit{std::size_t{1} << 30}).size(), 40320u);
}

// ---------------------------------------------------------------------------
// Random DAGs: every order valid; one back edge makes every kernel see a cycle.

TEST(TopologicalOrders, ValidOnRandomDags) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    // The sizes grow from 8 nodes and 7 requested edges to 95 nodes and 210.
    const auto [nodes, edges] = random_dag(5 + seed * 3, seed * 7, seed);
    const DiGraph g = make_digraph(nodes, edges);
    const MultiDiGraph mg = make_multidigraph(nodes, edges);
    const auto csr = csr_of(mg);
    const auto dfs = topological_sort(g);
    ASSERT_TRUE(dfs.has_value());
    EXPECT_TRUE(is_topological(nodes, edges, dfs->order)) << "seed " << seed;
    const auto kahn = multidigraph_topological_sort(mg, *csr);
    ASSERT_TRUE(kahn.has_value());
    EXPECT_TRUE(is_topological(nodes, edges, Names(kahn->begin(), kahn->end())));
    const auto lex = lexicographic_topological_sort(g);
    ASSERT_TRUE(lex.has_value());
    EXPECT_TRUE(is_topological(nodes, edges, *lex));
    const auto gens = topological_generations(g);
    ASSERT_TRUE(gens.has_value());
    // Laid end to end, the generations must form a topological order, since a node can only be
    // freed by nodes of earlier generations.
    Names flat;
    for (const auto& generation : gens->generations)
      for (const auto& e : generation) flat.push_back(e.key);
    EXPECT_TRUE(is_topological(nodes, edges, flat));
    EXPECT_TRUE(is_directed_acyclic_graph(g));

    // The cyclic half reverses the last edge, and back() needs a non-empty vector.
    if (edges.empty()) continue;
    Edges cyclic = edges;
    cyclic.emplace_back(edges.back().second, edges.back().first);
    const DiGraph cg = make_digraph(nodes, cyclic);
    const MultiDiGraph cmg = make_multidigraph(nodes, cyclic);
    EXPECT_FALSE(topological_sort(cg).has_value());
    EXPECT_FALSE(multidigraph_topological_sort(cmg, *csr_of(cmg)).has_value());
    EXPECT_FALSE(lexicographic_topological_sort(cg).has_value());
    EXPECT_FALSE(topological_generations(cg).has_value());
    EXPECT_FALSE(is_directed_acyclic_graph(cg));
    EXPECT_FALSE(multidigraph_is_directed_acyclic_graph(*csr_of(cmg)));
  }
}

// ---------------------------------------------------------------------------
// Deep inputs: no recursion anywhere.

TEST(AllTopologicalSorts, LongPathHasOneOrdering) {
  // Each level scans the nodes in index order, so a path costs n^2 / 2 steps:
  // deep enough to overflow a recursive enumeration, small enough to stay quick.
  constexpr std::size_t kLength = 20'000;
  DiGraph path(CompatibilityMode::strict);
  std::vector<vko_classes::IndexEdgeAttrs> edges;
  // 20,000 nodes joined by 19,999 edges leave one ready node at each level, so only one ordering
  // exists.
  for (std::size_t i = 0; i + 1 < kLength; ++i) edges.push_back({i, i + 1, {}});
  path.extend_fresh_index_edges_with_attrs_unrecorded(first_names(kLength), std::move(edges));
  const auto sorts = all_topological_sorts(path);
  ASSERT_EQ(sorts.size(), 1u);
  EXPECT_EQ(sorts[0], first_names(kLength));
}

TEST(TopologicalOrders, MillionNodePath) {
  const DiGraph& path = deep_dipath();
  const auto order = topological_sort(path);
  ASSERT_TRUE(order.has_value());
  // Asserted, since front() and back() below are undefined on an empty vector. Size and both ends
  // are compared instead of a million expected names.
  ASSERT_EQ(order->order.size(), kDeep);
  EXPECT_EQ(order->order.front(), "0");
  EXPECT_EQ(order->order.back(), std::to_string(kDeep - 1));
  EXPECT_TRUE(is_directed_acyclic_graph(path));
  EXPECT_FALSE(topological_sort(deep_cycle_with_tail()).has_value());
  EXPECT_FALSE(is_directed_acyclic_graph(deep_cycle_with_tail()));
}

}  // namespace
}  // namespace vko_algorithms::testing
