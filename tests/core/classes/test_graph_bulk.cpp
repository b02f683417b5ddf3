// Graph store: bulk insertion paths and their summary records.
#include <algorithm>
#include <limits>
#include <random>
#include <string>

#include "alloc_fault.hpp"
#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

using SV = std::pair<std::string_view, std::string_view>;

// Each bulk path gets an empty batch. The last call passes false as its second argument; with
// true, a count of 0 would still file a record, as SummaryAndResolve shows.
TEST(GraphBulk, EmptyBatchesChangeNothing) {
  Graph g = graph_of({{"a", "b"}});
  const auto rev = g.revision();
  const auto recs = records(g).size();
  g.extend_nodes_unrecorded(std::span<const std::string>{});
  g.extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string, AttrMap>>{});
  g.extend_edges_unrecorded(std::span<const NamePair>{});
  g.extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string>>{});
  g.extend_existing_index_edges_unrecorded({});
  g.extend_existing_index_edges_with_attrs_unrecorded({});
  g.record_bulk_edge_summary(0, false);
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(records(g).size(), recs);
}

// Nodes are numbered as names are first met, left before right: b is 0, a is 1, x is 2. The second
// pair is the first one reversed and adds nothing, so three pairs leave two edges.
TEST(GraphBulk, NamedEdgesCreateEndpointsLeftFirst) {
  Graph g = strict_graph();
  const std::vector<SV> batch = {{"b", "a"}, {"a", "b"}, {"x", "x"}};
  g.extend_edges_unrecorded(batch);
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"b", "a", "x"}));
  // Keys hold the smaller index first, so b-a is {0, 1} here.
  EXPECT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 1}, {2, 2}}));
  // Endpoint pairs follow name order instead: a sorts before b, and a is node 1, which gives {1,
  // 0} for the same edge.
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{1, 0}, {2, 2}}));
  EXPECT_EQ(rows(g), (Rows{{"a"}, {"b"}, {"x"}}));
  // One step for each new edge; the three nodes created along the way add none.
  EXPECT_EQ(g.revision(), 2u);
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(records(g)[0].operation.view(), "extend_edges_unrecorded");
  EXPECT_EQ(records(g)[0].incompatibility_probability, 0.0);
  // The summary counts edges that were new, not the length of the batch: 2 out of 3.
  EXPECT_EQ(evidence(records(g)[0]), (std::vector<NamePair>{{"batch_edge_count", "2"}}));
  EXPECT_EQ(records(g)[0].evidence[0].log_likelihood_ratio, -1.0);
  expect_invariants(g);

  // All edges known already: no revision step, no record.
  g.extend_edges_unrecorded(std::vector<NamePair>{{"a", "b"}, {"x", "x"}});
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(records(g).size(), 1u);
}

TEST(GraphBulk, AttributedNamedEdgesTrackChanges) {
  Graph g = strict_graph();
  std::vector<NamedEdgeAttrs<std::string>> first;
  first.push_back({"a", "b", attrs({{"w", 1}})});
  g.extend_edges_with_attrs_unrecorded(std::move(first));
  ASSERT_EQ(g.revision(), 1u);

  // Equal values: nothing happens.
  std::vector<NamedEdgeAttrs<std::string_view>> same;
  // The endpoints are given the other way round on purpose: the pair must still find the stored
  // edge a-b and compare its map.
  same.push_back({"b", "a", attrs({{"w", 1}})});
  g.extend_edges_with_attrs_unrecorded(std::move(same));
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(records(g).size(), 1u);

  // Int 1 -> Float 1.0 is a change: +1 and a summary that counts 0 edges.
  std::vector<NamedEdgeAttrs<std::string>> changed;
  changed.push_back({"a", "b", attrs({{"w", 1.0}})});
  g.extend_edges_with_attrs_unrecorded(std::move(changed));
  EXPECT_EQ(g.revision(), 2u);
  ASSERT_EQ(records(g).size(), 2u);
  EXPECT_EQ(evidence(records(g).back()), (std::vector<NamePair>{{"batch_edge_count", "0"}}));
  // The stored kind must have changed too, not just the revision; a comparison by number alone
  // would take 1 and 1.0 as equal and could leave the integer in place.
  EXPECT_TRUE(g.edge_attrs("a", "b")->at("w").is_float());

  // Reserved prefix passes the bulk paths.
  std::vector<NamedEdgeAttrs<std::string>> reserved;
  reserved.push_back({"c", "d", attrs({{"__vko_incompatible", 1}})});
  g.extend_edges_with_attrs_unrecorded(std::move(reserved));
  EXPECT_TRUE(g.has_edge("c", "d"));
  expect_invariants(g);
}

// Covers repeated names inside a batch, attributes for names already present, and a batch that
// mixes both. Only names that create a node count towards the revision and the summary.
TEST(GraphBulk, NodeBatches) {
  Graph g = strict_graph();
  const std::vector<std::string> names = {"a", "b", "a"};
  g.extend_nodes_unrecorded(names);
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g.revision(), 2u);
  ASSERT_EQ(records(g).size(), 1u);
  EXPECT_EQ(records(g)[0].operation.view(), "extend_nodes_unrecorded");
  EXPECT_EQ(evidence(records(g)[0]), (std::vector<NamePair>{{"batch_node_count", "2"}}));

  // Existing names only: attributes merged, no revision step, no record.
  g.extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string, AttrMap>>{
      {"a", attrs({{"k", 1}})}, {"b", attrs({{"k", 2}})}});
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(records(g).size(), 1u);
  EXPECT_EQ(*g.node_attrs("b"), attrs({{"k", 2}}));

  // c is new and a is present, so the revision goes from 2 to 3 and the summary counts 1, although
  // a's map is written as well: its k goes from 1 to 9.
  g.extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string_view, AttrMap>>{
      {"c", attrs({{"k", 3}})}, {"a", attrs({{"k", 9}})}});
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(records(g).back().operation.view(), "extend_nodes_with_attrs_unrecorded");
  EXPECT_EQ(evidence(records(g).back())[0].second, "1");
  EXPECT_EQ(*g.node_attrs("a"), attrs({{"k", 9}}));
  EXPECT_EQ(*g.node_attrs("c"), attrs({{"k", 3}}));
  expect_invariants(g);
}

// The 32-bit pair batch against the word-sized one on seeded random stores
// (int-like and text names, self-loops, removals before the batch; repeated
// pairs and indices past the last node in it): the same store and records.
TEST(GraphBulk, IndexPairBatchesFileWhatIndexEdgeBatchesFile) {
  struct Case {
    unsigned seed;
    bool text_names;
    bool remove_first;  // a removal still pending when the batch comes
  };
  // The six cases cover all four combinations of the two flags, with seeds differing so that no
  // two share a draw sequence.
  const Case cases[] = {{1, false, false}, {2, true, false}, {3, false, true},
                        {4, true, true},   {5, false, true}, {6, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    // The generator is seeded inside the lambda, so each call builds an identical store. Moving it
    // outside would give wide and narrow different contents.
    auto base = [&c] {
      std::mt19937 rng(c.seed);
      Graph g = strict_graph();
      // With text names on, every third number gets a prefix: 3 becomes "t3" while 4 stays "4", so
      // both sorts of name meet in one store.
      auto name = [&](unsigned k) { return c.text_names && k % 3 == 0 ? "t" + std::to_string(k) : std::to_string(k); };
      for (int i = 0; i < 40; ++i) {
        const unsigned a = rng() % 16;
        // One draw in five forces a self-loop, which sixteen names would otherwise produce only
        // rarely.
        const unsigned b = rng() % 5 == 0 ? a : rng() % 16;
        EXPECT_TRUE(g.add_edge_with_attrs(name(a), name(b), {}).ok());
      }
      if (c.remove_first) g.remove_node(name(rng() % 16));
      return g;
    };
    Graph wide = base();
    Graph narrow = base();
    std::mt19937 rng(c.seed * 7919);
    // Taken after any removal, so it is the count the batch will be checked against. Indices below
    // are drawn up to n + 1, which makes n and n + 1 the ones that name no node.
    const std::size_t n = wide.node_count();
    std::vector<IndexEdge> edges;
    std::vector<IndexPair> pairs;
    for (int i = 0; i < 60; ++i) {
      const auto a = static_cast<NodeIndex>(rng() % (n + 2));
      const auto b = rng() % 4 == 0 ? a : static_cast<NodeIndex>(rng() % (n + 2));
      edges.emplace_back(a, b);
      pairs.emplace_back(a, b);
    }
    // The largest 32-bit value, given to both forms: it must be passed over as out of range and
    // not be treated specially by the narrow path.
    edges.emplace_back(std::size_t{0xffffffffu}, 0);
    pairs.emplace_back(0xffffffffu, 0);
    wide.extend_existing_index_edges_unrecorded(edges);
    narrow.extend_existing_index_pairs_unrecorded(pairs);
    // Checked before the comparisons, so a broken internal link shows up as such and not merely as
    // a difference from the wide store.
    expect_invariants(narrow);
    EXPECT_EQ(node_names(narrow), node_names(wide));
    EXPECT_EQ(rows(narrow), rows(wide));
    EXPECT_EQ(storage_order(narrow), storage_order(wide));
    EXPECT_EQ(narrow.endpoint_pairs(), wide.endpoint_pairs());
    EXPECT_EQ(narrow.self_loop_flags(), wide.self_loop_flags());
    EXPECT_EQ(narrow.revision(), wide.revision());
    ASSERT_EQ(records(narrow).size(), records(wide).size());
    EXPECT_EQ(evidence(records(narrow).back()), evidence(records(wide).back()));
  }
}

// A batch large next to the node count puts its keys in first and links the
// new edges afterwards, ordering endpoints by sixteen bytes of their names
// after the opening all names share: the same store as one add_edge per
// pair, for names that tie there (shared long prefixes, a name and itself
// plus a zero byte), names that all share an opening (one of them nothing
// more), high bytes, and edges already in the store; the moved-in batch is
// emptied.
TEST(GraphBulk, LargeIndexPairBatchesMatchSingleInsertion) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes: without it a literal would end at its first zero and
  // several names here would collapse into one. The last family has two names that differ only
  // beyond sixteen bytes after the shared opening, so a tie on those bytes has to be settled by
  // the full names.
  const std::vector<std::vector<std::string>> families = {
      {"0", "-1", "10", "9", "-9223372036854775808", "9223372036854775807", "100", "1", "-10"},
      {"node_prefix_1", "node_prefix_10", "node_prefix_2", "node_prefi", "node_prefix_", "z"},
      {"ab", "ab\0"s, "ab\0\0"s, "ab\0x"s, "a", "\xff", "\xff\xff", "abcdefgh", "abcdefghi", ""},
      {"str:12:(\"1\", \"2\")", "str:12:(\"1\", \"3\")", "str:13:(\"10\", \"2\")", "str:1", "str:12:(",
       "str:12:(\"1\", \"2\")\0"s, "str:12:(\"1\", \"2\"\xff", "str:1\xff"},
      {"an opening all share, then a", "an opening all share, then ab", "an opening all share, then a\0"s,
       "an opening all share, then the bytes past sixteen: 1", "an opening all share, then the bytes past sixteen: 2",
       "an opening all share"},
  };
  for (std::size_t f = 0; f < families.size(); ++f) {
    // Prefilling matters because edges already held must be found among the batch's keys and not
    // be linked a second time.
    for (bool prefilled : {false, true}) {
      SCOPED_TRACE("family " + std::to_string(f) + (prefilled ? ", prefilled" : ""));
      std::vector<std::string> names;
      // Copy 0 keeps the bare name and copies 1 to 7 append a suffix, so "9" also yields "9#1" up
      // to "9#7". Nine names become 72 nodes, still few next to the roughly 400 pairs, and any
      // opening the family shares is kept.
      for (int copy = 0; copy < 8; ++copy)
        for (const std::string& base : families[f]) names.push_back(copy ? base + "#" + std::to_string(copy) : base);
      auto base = [&] {
        Graph g = strict_graph();
        g.extend_nodes_unrecorded(std::span<const std::string>(names));
        // The same edge returns in the batch as (1, 3), the other way round.
        if (prefilled) { EXPECT_TRUE(g.add_edge_with_attrs(names[3], names[1], {}).ok()); }
        return g;
      };
      std::mt19937 rng(static_cast<unsigned>(f * 31 + prefilled));
      const auto n = static_cast<NodeIndex>(names.size());
      std::vector<IndexPair> pairs;
      for (int i = 0; i < 400; ++i) {
        const auto a = static_cast<NodeIndex>(rng() % n);
        pairs.emplace_back(a, rng() % 6 == 0 ? a : static_cast<NodeIndex>(rng() % n));
      }
      // Guarantees that the batch meets the prefilled edge reversed, whatever the random draws
      // gave.
      pairs.emplace_back(1, 3);
      pairs.emplace_back(n, 0);  // names no node: passed over
      Graph single = base();
      // The reference store goes through names, so the index past the end has to be filtered here;
      // names[n] would read outside the vector.
      for (const auto& [a, b] : pairs)
        if (a < n && b < n) { EXPECT_TRUE(single.add_edge_with_attrs(names[a], names[b], {}).ok()); }
      Graph batch = base();
      const auto rev = batch.revision();
      // A copy is moved in because pairs is needed again for the span overload below.
      std::vector<IndexPair> moved = pairs;
      batch.extend_existing_index_pairs_unrecorded(std::move(moved));
      EXPECT_TRUE(moved.empty());
      Graph viewed = base();
      // The span overload only views the pairs, so this covers the path where the batch cannot be
      // emptied on the way.
      viewed.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(pairs));
      for (const Graph* g : {&batch, &viewed}) {
        expect_invariants(*g);
        EXPECT_EQ(rows(*g), rows(single));
        EXPECT_EQ(storage_order(*g), storage_order(single));
        EXPECT_EQ(reference_order(*g), reference_order(single));
        EXPECT_EQ(g->endpoint_pairs(), single.endpoint_pairs());
        EXPECT_EQ(g->self_loop_flags(), single.self_loop_flags());
        // Each new edge is one step. The prefilled edge is in edge_count but was added before rev
        // was read, so it is taken off. Both stores come from base(), so one rev serves both.
        EXPECT_EQ(g->revision() - rev, g->edge_count() - (prefilled ? 1u : 0u));
      }
    }
  }
}

// A large batch lays the rows out for its new edges only: repeats (either
// way round) and edges the store holds already take no room. And when an
// allocation fails on the way, the store is as it was before the batch (or,
// when only the summary record failed, holds every edge), and the batch then
// gives the store it gives at once.
TEST(GraphBulk, LargeBatchRowsHoldTheNewEdgesAlone) {
  const std::size_t n = 48;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("v" + std::to_string(i));
  auto base = [&] {
    Graph g = strict_graph();
    g.extend_nodes_unrecorded(std::span<const std::string>(names));
    // This edge is in the store before the batch, and the repeated list brings it again as (5, 2).
    EXPECT_TRUE(g.add_edge_with_attrs(names[2], names[5], {}).ok());
    return g;
  };
  std::mt19937 rng(11);
  std::vector<IndexPair> once;
  for (int i = 0; i < 300; ++i) {
    const auto a = static_cast<NodeIndex>(rng() % n);
    once.emplace_back(a, rng() % 7 == 0 ? a : static_cast<NodeIndex>(rng() % n));
  }
  // 300 pairs, the same 300 reversed and one held edge make 601 elements, yet they describe the
  // same edges as the first 300 together with the store's own.
  std::vector<IndexPair> repeated = once;
  for (const auto& [a, b] : once) repeated.emplace_back(b, a);
  repeated.emplace_back(5, 2);
  Graph plain = base();
  plain.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(once));
  Graph doubled = base();
  doubled.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(repeated));
  expect_invariants(doubled);
  EXPECT_EQ(rows(doubled), rows(plain));
  // Equal rows would not reveal spare room. Equal heap size does: space laid out by batch length
  // would make the 601-element store larger than the 300-element one.
  EXPECT_EQ(doubled.adjacency().heap_bytes(), plain.adjacency().heap_bytes());

  std::size_t failures = 0;
  // The failure point moves on by one each round. The loop has no upper bound of its own and ends
  // with the first round that gets through without bad_alloc.
  for (std::int64_t fail_at = 0;; ++fail_at) {
    Graph g = base();
    const Graph before = g.clone();
    // Built before the fault is armed, as are g and before, so that the failure falls inside the
    // batch call. The inner block then ends the fault before the checks, which allocate too.
    std::vector<IndexPair> batch = repeated;
    bool threw = false;
    {
      AllocFault fault(fail_at);
      try {
        g.extend_existing_index_pairs_unrecorded(std::move(batch));
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (!threw) break;
    ++failures;
    expect_invariants(g);
    // An unchanged edge count means the batch was undone as a whole, so everything else must match
    // the clone as well. If the count differs, only the final comparisons apply.
    if (g.edge_count() == before.edge_count()) {
      EXPECT_EQ(rows(g), rows(before)) << fail_at;
      EXPECT_EQ(storage_order(g), storage_order(before)) << fail_at;
      EXPECT_EQ(g.revision(), before.revision()) << fail_at;
      EXPECT_EQ(records(g).size(), records(before).size()) << fail_at;
      // Retries from repeated and not from batch, which was handed over by move and whose contents
      // cannot be relied on after a throw.
      g.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(repeated));
      EXPECT_EQ(records(g).size(), records(doubled).size()) << fail_at;
    }
    // Reached from both outcomes: after a retry, or with the edges already in because only the
    // record failed.
    EXPECT_EQ(rows(g), rows(doubled)) << fail_at;
    EXPECT_EQ(storage_order(g), storage_order(doubled)) << fail_at;
    EXPECT_EQ(g.endpoint_pairs(), doubled.endpoint_pairs()) << fail_at;
  }
  // Without this the test would pass even if no allocation had ever been made to fail.
  EXPECT_GT(failures, 0u);
}

// Nodes are b = 0, a = 1, c = 2, so index order and name order disagree for the first edge, and 3
// is the first index out of range. The value 2^32 would become 0 if cut to 32 bits and would add a
// loop on b; the range check must see the full width.
TEST(GraphBulk, ExistingIndexEdges) {
  Graph g = strict_graph();
  g.extend_nodes_unrecorded(std::vector<std::string>{"b", "a", "c"});
  const auto rev = g.revision();
  // (1,0) and (0,1) are one edge; out-of-range elements are skipped.
  g.extend_existing_index_edges_unrecorded(std::vector<IndexEdge>{
      {1, 0}, {0, 1}, {2, 2}, {0, 3}, {std::size_t{1} << 32, 0}, {~std::size_t{0}, 1}});
  EXPECT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 1}, {2, 2}}));
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{1, 0}, {2, 2}}));
  EXPECT_EQ(rows(g), (Rows{{"a"}, {"b"}, {"c"}}));
  EXPECT_EQ(g.revision(), rev + 2);
  EXPECT_EQ(evidence(records(g).back())[0].second, "2");
  expect_invariants(g);

  // Attributed: existing edges are overwritten key by key, untracked.
  const auto recs = records(g).size();
  std::vector<IndexEdgeAttrs> batch;
  batch.push_back({0, 1, attrs({{"w", 5}})});
  // Index 5 names no node, so this element is dropped while the one before it still takes effect.
  batch.push_back({5, 1, attrs({{"w", 6}})});
  g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  EXPECT_EQ(*g.edge_attrs("a", "b"), attrs({{"w", 5}}));
  // Replacing the map of a held edge through this path moves neither the revision nor the records,
  // unlike the named path, where a changed value is a step.
  EXPECT_EQ(g.revision(), rev + 2);
  EXPECT_EQ(records(g).size(), recs);

  std::vector<IndexEdgeAttrs> fresh_edge;
  // Nodes 1 and 2 are a and c, which had no edge between them, so this one does count.
  fresh_edge.push_back({1, 2, attrs({{"w", 7}})});
  g.extend_existing_index_edges_with_attrs_unrecorded(std::move(fresh_edge));
  EXPECT_EQ(*g.edge_attrs("c", "a"), attrs({{"w", 7}}));
  EXPECT_EQ(g.revision(), rev + 3);
  expect_invariants(g);
}

// Index pairs whose maps wait in a staged column leave what the same batch
// of maps leaves: keys, rows, every edge's map (kind and value), revision,
// records and the column's form, whether the cells go across (both columns
// compact under one name) or the maps are made (any other case).
TEST(GraphBulk, StagedIndexPairsLeaveWhatTheMapBatchLeaves) {
  using Elem = std::pair<IndexPair, AttrMap>;
  struct Case {
    const char* what;
    std::vector<Elem> before;  // placed first by the map batch, in both stores
    std::vector<Elem> batch;
  };
  const AttrMap none;
  std::vector<Elem> distinct;
  std::mt19937 rng(5);
  // v starts at u and only grows, so each node gets a self-loop and no pair comes twice. Endpoints
  // are handed over larger index first, and about one map in four is empty.
  for (NodeIndex u = 0; u < 40; ++u)
    for (NodeIndex v = u; v < 40; v += 1 + rng() % 7)
      distinct.push_back({{v, u}, rng() % 4 == 0 ? AttrMap{} : attrs({{"w", RoveVazir(static_cast<double>(rng() % 9) / 4)}})});
  // The first case repeats edges in both directions: {0, 1} with 1 and then {1, 0} with 2.5 must
  // leave one edge holding 2.5. Index 44 lies past the 40 nodes, so its cell has to be skipped
  // along with its pair, without shifting the cells after it.
  const std::vector<Case> cases = {
      {"mixed kinds, repeats, loops, an index past the nodes",
       {},
       {{{0, 1}, attrs({{"w", 1}})}, {{1, 0}, attrs({{"w", 2.5}})}, {{2, 2}, attrs({{"w", true}})},
        {{3, 1}, none}, {{1, 3}, attrs({{"w", -7}})}, {{0, 44}, attrs({{"w", 3}})}, {{4, 0}, none},
        {{0, 4}, attrs({{"w", false}})}}},
      {"all new and distinct, rows laid out", {}, distinct},
      {"edges held before, compact", {{{0, 1}, attrs({{"w", 9}})}, {{2, 3}, none}},
       {{{1, 0}, attrs({{"w", 0.5}})}, {{3, 2}, attrs({{"w", 1}})}, {{0, 1}, none}, {{4, 5}, attrs({{"w", 2}})}}},
      {"the store's column full", {{{0, 1}, attrs({{"w", 1}, {"c", 2}})}},
       {{{0, 1}, attrs({{"w", 3}})}, {{1, 2}, attrs({{"w", 4}})}}},
      {"the store's column under another name", {{{0, 1}, attrs({{"v", 1}})}},
       {{{0, 1}, attrs({{"w", 3}})}, {{1, 2}, attrs({{"w", 4}})}}},
      {"a staged map of two entries", {}, {{{0, 1}, attrs({{"w", 3}})}, {{1, 2}, attrs({{"w", 4}, {"c", 1}})}}},
      {"no staged map", {}, {{{0, 1}, none}, {{1, 2}, none}, {{0, 1}, none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = [&] {
      Graph g = strict_graph();
      std::vector<std::string> names;
      for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(i));
      g.extend_nodes_unrecorded(std::span<const std::string>(names));
      std::vector<IndexEdgeAttrs> before;
      for (const auto& [e, m] : c.before) before.push_back({e.first, e.second, m});
      g.extend_existing_index_edges_with_attrs_unrecorded(std::move(before));
      return g;
    };
    Graph by_maps = fresh(), by_cells = fresh();
    std::vector<IndexEdgeAttrs> maps;
    std::vector<IndexPair> pairs;
    EdgeAttrColumn staged;
    for (const auto& [e, m] : c.batch) {
      // The cell is placed at pairs.size() before the pair is pushed, so cell i always belongs to
      // pair i. Swapping these steps would shift every map by one.
      staged.assign(pairs.size(), AttrMap(m));
      maps.push_back({e.first, e.second, m});
      pairs.push_back(e);
    }
    by_maps.extend_existing_index_edges_with_attrs_unrecorded(std::move(maps));
    by_cells.extend_existing_index_pairs_with_attrs_unrecorded(pairs, staged);
    EXPECT_EQ(edge_keys(by_cells), edge_keys(by_maps));
    EXPECT_EQ(rows(by_cells), rows(by_maps));
    EXPECT_EQ(by_cells.endpoint_pairs(), by_maps.endpoint_pairs());
    // Walks storage positions, which are comparable because both stores must hold their edge keys
    // in the same order. The identical form is used so that 1 and 1.0, or 1 and true, do not pass
    // for each other.
    for (std::size_t pos = 0; pos < by_maps.edge_count(); ++pos)
      EXPECT_TRUE(vko_runtime::attr_maps_identical(*by_cells.edge_attrs_at(pos), *by_maps.edge_attrs_at(pos))) << pos;
    // Contents alone would not show whether the cell path left the column in a different form from
    // the map path.
    EXPECT_EQ(by_cells.edge_attrs_compact(), by_maps.edge_attrs_compact());
    EXPECT_EQ(by_cells.revision(), by_maps.revision());
    ASSERT_EQ(records(by_cells).size(), records(by_maps).size());
    EXPECT_EQ(evidence(records(by_cells).back()), evidence(records(by_maps).back()));
    expect_invariants(by_cells);
  }
}

TEST(GraphBulk, FreshIndexEdges) {
  {
    // Graph not empty: nothing happens.
    Graph g = strict_graph();
    // A single node without edges is enough for the store to count as not empty.
    g.add_node_with_attrs("z", {});
    const auto recs = records(g).size();
    std::vector<IndexEdgeAttrs> edges;
    edges.push_back({0, 0, {}});
    // The whole call is ignored, names included: neither a nor b appears beside z.
    g.extend_fresh_index_edges_with_attrs_unrecorded({"a", "b"}, std::move(edges));
    EXPECT_EQ(node_names(g), (std::vector<std::string>{"z"}));
    EXPECT_EQ(records(g).size(), recs);
  }
  {
    // Names only: nodes and a forced summary counting 0.
    Graph g = strict_graph();
    g.extend_fresh_index_edges_with_attrs_unrecorded({"a", "b"}, {});
    EXPECT_EQ(node_names(g), (std::vector<std::string>{"a", "b"}));
    // Nodes made by this path are not revision steps, yet the record is still filed.
    EXPECT_EQ(g.revision(), 0u);
    ASSERT_EQ(records(g).size(), 1u);
    EXPECT_EQ(evidence(records(g)[0])[0].second, "0");
    expect_invariants(g);
  }
  {
    // (1,0) w=1 then (0,1) w=2 merge into one edge; (0,5) is skipped.
    Graph g = strict_graph();
    std::vector<IndexEdgeAttrs> edges;
    edges.push_back({1, 0, attrs({{"w", 1}})});
    edges.push_back({0, 1, attrs({{"w", 2}})});
    edges.push_back({0, 5, {}});
    g.extend_fresh_index_edges_with_attrs_unrecorded({"a", "b"}, std::move(edges));
    EXPECT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 1}}));
    // Here a is node 0 and b node 1, so name order and index order agree and the pair reads {0, 1}
    // although the edge came in as (1, 0).
    EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{0, 1}}));
    EXPECT_EQ(*g.edge_attrs("a", "b"), attrs({{"w", 2}}));
    EXPECT_EQ(g.revision(), 1u);
    EXPECT_EQ(evidence(records(g).back())[0].second, "1");
    expect_invariants(g);
  }
  {
    // A repeated name refers to its first node instead of breaking the map.
    Graph g = strict_graph();
    std::vector<IndexEdgeAttrs> edges;
    edges.push_back({0, 1, {}});
    edges.push_back({2, 1, {}});
    edges.push_back({2, 0, {}});
    // Index 2 stands for the second "a" and maps to node 0. So {2, 1} repeats {0, 1}, and {2, 0}
    // becomes the self-loop {0, 0}: three elements, two edges.
    g.extend_fresh_index_edges_with_attrs_unrecorded({"a", "b", "a"}, std::move(edges));
    EXPECT_EQ(node_names(g), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(edge_keys(g), (std::vector<IndexPair>{{0, 1}, {0, 0}}));
    expect_invariants(g);
  }
}

// The summary call only does the bookkeeping: the revision rises by the count passed in while the
// store stays empty. Resolving a node takes one step when it creates the node, none when it finds
// it, and files no record either way.
TEST(GraphBulk, SummaryAndResolve) {
  Graph g = strict_graph();
  g.record_bulk_edge_summary(0, true);
  EXPECT_EQ(g.revision(), 0u);
  EXPECT_EQ(records(g).size(), 1u);
  g.record_bulk_edge_summary(40, false);
  EXPECT_EQ(g.revision(), 40u);
  EXPECT_EQ(evidence(records(g).back())[0].second, "40");

  const auto [i, created] = g.resolve_empty_node_for_edge_unrecorded("n");
  EXPECT_EQ(i, 0u);
  EXPECT_TRUE(created);
  EXPECT_EQ(g.revision(), 41u);
  const auto [j, again] = g.resolve_empty_node_for_edge_unrecorded("n");
  EXPECT_EQ(j, 0u);
  EXPECT_FALSE(again);
  EXPECT_EQ(g.revision(), 41u);
  EXPECT_EQ(records(g).size(), 2u);
  expect_invariants(g);

  // The revision saturates instead of wrapping.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The revision is 41 here, and adding 2^64 - 2 would wrap round to 39. A revision that went
  // backwards could make a changed store look older than it is, so it stops at the maximum.
  g.record_bulk_edge_summary(kMax - 1, false);
  EXPECT_EQ(g.revision(), kMax);
  // Ordinary edits must hold at the maximum too, not just the bulk summary.
  g.add_edge_with_attrs("p", "q", {});
  g.remove_node("p");
  EXPECT_EQ(g.revision(), kMax);
}

TEST(GraphBulk, ManySmallBatchesMatchOneBatch) {
  // The same edges through several paths give the same store.
  std::vector<NamePair> edges;
  for (int i = 0; i < 300; ++i)
    edges.emplace_back(std::to_string(i * 7 % 101), std::to_string(i * 13 % 97));
  Graph one = strict_graph();
  one.extend_edges_unrecorded(edges);
  Graph many = strict_graph();
  // Each edge goes in as a batch of one, a view onto the loop's element that lasts just for the
  // call.
  for (const auto& e : edges) many.extend_edges_unrecorded(std::span<const NamePair>(&e, 1));
  Graph single = graph_of(edges);
  // Sorted by left endpoint: consecutive elements share their left name.
  std::vector<NamePair> sorted = edges;
  // The order is by text, so "10" comes before "2". Stability keeps edges with an equal left name
  // in their earlier order, which makes the sequence fully determined.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NamePair& a, const NamePair& b) { return a.first < b.first; });
  Graph sorted_batch = strict_graph();
  std::vector<NamedEdgeAttrs<std::string>> sorted_attrs;
  for (const auto& [l, r] : sorted) sorted_attrs.push_back({l, r, {}});
  sorted_batch.extend_edges_with_attrs_unrecorded(std::move(sorted_attrs));
  // Needs its own reference store: node numbers depend on the order in which names are first met,
  // so the sorted edges cannot be compared with the store built from the unsorted ones.
  Graph sorted_single = graph_of(sorted);
  EXPECT_EQ(node_names(sorted_batch), node_names(sorted_single));
  EXPECT_EQ(rows(sorted_batch), rows(sorted_single));
  EXPECT_EQ(edge_keys(sorted_batch), edge_keys(sorted_single));
  expect_invariants(sorted_batch);
  for (const Graph* g : {&many, &single}) {
    EXPECT_EQ(node_names(*g), node_names(one));
    EXPECT_EQ(rows(*g), rows(one));
    EXPECT_EQ(edge_keys(*g), edge_keys(one));
    EXPECT_EQ(g->endpoint_pairs(), one.endpoint_pairs());
  }
  expect_invariants(one);
}

}  // namespace
}  // namespace vko_classes::testing

namespace vko_classes::testing {
namespace {

// Nodes can be appended without touching the revision or the records, which leaves that
// bookkeeping to the caller. A name already present keeps its attributes.
TEST(GraphBulk, AppendAbsentNodesKeepsPresentOnesAndRecordsNothing) {
  Graph g = strict_graph();
  g.add_node_with_attrs("b", attrs({{"k", 1}}));
  const auto rev = g.revision();
  const auto recs = records(g).size();
  const std::vector<std::string_view> names = {"c", "b", "a", "c", ""};
  // Of five names, the second c and the already present b do not count, which leaves 3.
  EXPECT_EQ(g.append_absent_nodes_unrecorded(names), 3u);
  EXPECT_EQ(node_names(g), (std::vector<std::string>{"b", "c", "a", ""}));
  EXPECT_EQ(*g.node_attrs("b"), attrs({{"k", 1}}));
  EXPECT_TRUE(g.node_attrs("a")->empty());
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(records(g).size(), recs);
  // A self-loop on a freshly appended node checks that the per-node data has grown along with the
  // names: a is node 2, so the third flag is the one set.
  EXPECT_TRUE(g.add_edge_with_attrs("a", "a", {}).ok());
  EXPECT_EQ(g.self_loop_flags(), (std::vector<std::uint8_t>{0, 0, 1, 0}));
  expect_invariants(g);
}

// The single steps report what they did through their return values and leave revision and records
// alone, so a caller that commits them has to do its own accounting.
TEST(GraphBulk, SingleStepsForOwnerCommits) {
  Graph g = strict_graph();
  g.reserve_capacity(3, 3);
  EXPECT_EQ(g.insert_node_unrecorded("b", attrs({{"k", 1}})), (std::pair<std::size_t, bool>{0, true}));
  EXPECT_EQ(g.insert_node_unrecorded("a", {}), (std::pair<std::size_t, bool>{1, true}));
  // The flag says whether a node was created. A present node returns its old index, and its map
  // still takes the new value.
  EXPECT_EQ(g.insert_node_unrecorded("b", attrs({{"k", 2}})), (std::pair<std::size_t, bool>{0, false}));
  EXPECT_EQ(*g.node_attrs("b"), attrs({{"k", 2}}));

  using Step = Graph::EdgeStep;
  EXPECT_EQ(g.insert_index_edge_unrecorded(0, 1, attrs({{"w", 1}}), true), Step::added);
  EXPECT_EQ(g.insert_index_edge_unrecorded(1, 0, attrs({{"w", 1}}), true), Step::unchanged);
  // Endpoints are reversed against the first insertion, so this also shows that either direction
  // reaches the same edge.
  EXPECT_EQ(g.insert_index_edge_unrecorded(1, 0, attrs({{"w", 2}}), true), Step::changed);
  // With the last argument false the step answers unchanged even though the value goes from 2 to
  // 3, as the map check below proves. Do not read unchanged as "nothing written" in that mode.
  EXPECT_EQ(g.insert_index_edge_unrecorded(1, 0, attrs({{"w", 3}}), false), Step::unchanged);
  // Only nodes 0 and 1 exist, so 2 is out of range. The next call uses 2^32, which would turn into
  // node 0 if it were narrowed before the check.
  EXPECT_EQ(g.insert_index_edge_unrecorded(2, 0, {}, true), Step::skipped);
  EXPECT_EQ(g.insert_index_edge_unrecorded(std::size_t{1} << 32, 0, {}, true), Step::skipped);
  EXPECT_EQ(*g.edge_attrs("a", "b"), attrs({{"w", 3}}));
  EXPECT_EQ(g.endpoint_pairs(), (std::vector<IndexPair>{{1, 0}}));
  EXPECT_EQ(g.revision(), 0u);
  EXPECT_TRUE(records(g).empty());
  expect_invariants(g);
}

// An edge whose endpoints are new and whose insertion fails on any
// allocation leaves no endpoint behind: either nothing changed (and the edge
// can be added after all) or the edge is in with both its endpoints (its
// record could not be filed). Stores of many sizes, so that each of the maps
// and rows grows at the failing insertion somewhere.
TEST(GraphBulk, FailedEdgeInsertionTakesItsNewEndpointsBack) {
  std::size_t taken_back = 0;
  for (std::size_t k = 1; k <= 160; ++k) {
    Graph base = strict_graph();
    // Left names come in groups of three and right names are all different, so node and edge
    // counts grow at different rates: k = 4 gives the lefts 0 and 1, four rights, six nodes and
    // four edges.
    for (std::size_t i = 0; i < k; ++i) ASSERT_TRUE(base.add_edge_with_attrs(std::to_string(i / 3), std::to_string(i + 1000), {}).ok());
    // Name "0" is in every base store, so the second round has just one new endpoint, and undoing
    // must remove that one while keeping the other.
    for (const bool one_new : {false, true}) {
      const std::string a = one_new ? "0" : "new-a";
      const std::string b = "new-b";
      for (std::int64_t fail_at = 0;; ++fail_at) {
        // Every round starts from a new clone, so a failure never builds on what an earlier one
        // left behind.
        Graph g = base.clone();
        bool completed = false;
        const bool threw = throws_failing_at(fail_at, [&] { (void)g.add_edge_with_attrs(a, b, {}); }, completed);
        if (!threw) break;
        SCOPED_TRACE("k " + std::to_string(k) + " fail_at " + std::to_string(fail_at));
        // Runs before the retry, since a successful insertion afterwards might cover up links left
        // half undone.
        expect_invariants(g);
        // No new edge means the insertion was taken back, so names, rows and revision must equal
        // the base. The retry then shows that the store is still usable.
        if (g.edge_count() == base.edge_count()) {
          ++taken_back;
          ASSERT_EQ(node_names(g), node_names(base));
          ASSERT_EQ(rows(g), rows(base));
          ASSERT_EQ(g.revision(), base.revision());
          ASSERT_TRUE(g.add_edge_with_attrs(a, b, {}).ok());
        }
        ASSERT_TRUE(g.has_edge(a, b));
        // Both outcomes end here with the edge in place, and the node count rules out a leftover
        // or doubled endpoint: one more than the base if "0" was reused, otherwise two.
        ASSERT_EQ(g.node_count(), base.node_count() + (one_new ? 1 : 2));
      }
    }
  }
  // Makes sure the undo branch was really taken at least once over all sizes.
  EXPECT_GT(taken_back, 0u);
}

}  // namespace
}  // namespace vko_classes::testing
