// MultiGraph store: recorded insertions, refusals, automatic keys, bulk paths,
// removal, queries, copies, row orders and the integer adjacency cache.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_fault.hpp"
#include "classes/multigraph.hpp"

namespace {

using vko_classes::EdgeKey;
using vko_classes::IndexAutoKeyEdgeAttrs;
using vko_classes::IndexKeyedEdgeAttrs;
using vko_classes::IntAdjRows;
using vko_classes::KeyedEdgeAttrs;
using vko_classes::MgRowOrder;
using vko_classes::MultiEdgeSnapshot;
using vko_classes::MultiGraph;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::DecisionRecord;
using vko_runtime::RoveVazir;
using vko_runtime::RuntimePolicy;

using Terms = std::vector<std::pair<std::string, std::string>>;
using Edge = std::tuple<std::string, std::string, EdgeKey>;

// Returns a copy of the newest policy record, so a result bound to a reference stays unchanged by
// later edits of the graph. The log must hold at least one record, since back() on an empty
// container is undefined; callers run a recording edit first.
DecisionRecord last_record(const MultiGraph& g) {
  return g.runtime_policy().decision_log.records.back();
}

// Keeps the evidence in recorded order, because tests compare whole lists and also pick entries by
// index, such as [0] for the edge key and [1] for the key count.
Terms terms(const DecisionRecord& r) {
  Terms out;
  for (const auto& t : r.evidence) out.emplace_back(t.signal.str(), t.observed_value.str());
  return out;
}

// Drops the attributes so that an expected edge list can be written as plain tuples. The order is
// that of edges_ordered, and comparisons with it are therefore order-sensitive.
std::vector<Edge> edges(const MultiGraph& g) {
  std::vector<Edge> out;
  for (const auto& e : g.edges_ordered()) out.emplace_back(e.left, e.right, e.key);
  return out;
}

// Copies the viewed text into owned strings, so a list taken before an edit can still be compared
// once the store has changed.
std::vector<std::string> strs(const std::vector<std::string_view>& v) {
  return {v.begin(), v.end()};
}

// The node must be in the graph: neighbors gives an empty optional for an unknown name, and this
// helper dereferences it unchecked.
std::vector<std::string> nbrs(const MultiGraph& g, std::string_view n) {
  return strs(*g.neighbors(n));
}

// Inserts one edge through the recording path and returns the key that was used. A refusal fails
// the running test and yields the all-ones key, which keeps the caller going without reading a
// value that is not there. With no key given, the store picks one.
EdgeKey add(MultiGraph& g, std::string_view u, std::string_view v,
            std::optional<EdgeKey> key = std::nullopt, AttrMap attrs = {}) {
  auto r = g.add_edge_impl(u, v, key, std::move(attrs));
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : ~EdgeKey{0};
}

// A one-entry map under "w" holding a 64-bit integer. The type matters: the store treats integer 1
// and float 1.0 as different values, and the integer weight sum accepts integers alone.
AttrMap w(std::int64_t v) { return {{"w", RoveVazir(v)}}; }

TEST(MultiGraphStore, NewStoreIsEmptyInEitherMode) {
  for (auto mode : {CompatibilityMode::strict, CompatibilityMode::hardened}) {
    MultiGraph g(mode);
    EXPECT_EQ(g.node_count(), 0u);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.revision(), 0u);
    EXPECT_EQ(g.mode(), mode);
    EXPECT_EQ(g.runtime_policy().mode, mode);
    EXPECT_TRUE(g.runtime_policy().decision_log.records.empty());
  }
  // The default cost checked here is the baseline for the copy test, where a copy with a fresh
  // policy must fall back from 99.0 to 30.0.
  MultiGraph h(CompatibilityMode::hardened);
  EXPECT_EQ(h.runtime_policy().loss_matrix.validate_cost, 30.0);
}

// Follows the revision, the record and the automatic key through four insertions on one pair. The
// pair is unordered: keys given as (b, a) and as (a, b) share one key set.
TEST(MultiGraphStore, AddEdgeCreatesEndpointsAndChoosesKeys) {
  MultiGraph g(CompatibilityMode::strict);
  EXPECT_EQ(add(g, "b", "a"), 0u);
  // One step for each of the two endpoints created and one for the edge, so 0 becomes 3.
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(strs(g.nodes_ordered()), (std::vector<std::string>{"b", "a"}));
  const auto& r = last_record(g);
  EXPECT_EQ(r.operation, "add_edge");
  EXPECT_EQ(r.action, DecisionAction::allow);
  EXPECT_DOUBLE_EQ(r.incompatibility_probability, 0.08);
  // The term "edge_attr_count" carries the number of keys the pair holds after the insertion, not
  // the number of attributes: this edge has no attributes and the term reads 1.
  EXPECT_EQ(terms(r), (Terms{{"edge_key", "0"},
                             {"edge_attr_count", "1"},
                             {"left_autocreated", "true"},
                             {"right_autocreated", "true"}}));

  EXPECT_EQ(add(g, "b", "a"), 1u);
  // Both endpoints exist by now, so the second edge moves the revision by a single step, from 3 to
  // 4.
  EXPECT_EQ(g.revision(), 4u);
  EXPECT_EQ(terms(last_record(g)), (Terms{{"edge_key", "1"},
                                          {"edge_attr_count", "2"},
                                          {"left_autocreated", "false"},
                                          {"right_autocreated", "false"}}));
  // Explicit key 5 on the pair (0, 1, 5): the automatic key is the count, 3.
  EXPECT_EQ(add(g, "a", "b", 5), 5u);
  // Key 5 does not push the automatic key up to 6. The search starts from how many keys the pair
  // holds, and 3 is free among {0, 1, 5}.
  EXPECT_EQ(add(g, "a", "b"), 3u);
  EXPECT_EQ(terms(last_record(g))[0], (std::pair<std::string, std::string>{"edge_key", "3"}));
  EXPECT_EQ(g.edge_count(), 4u);
  EXPECT_EQ(g.runtime_policy().decision_log.records.size(), 4u);
}

// The automatic key starts at the number of keys on the pair and steps up while that key is taken.
// This matters when explicit keys have left gaps, since the count alone could then name an
// existing edge and merge into it.
TEST(MultiGraphStore, AutomaticKeyStepsPastTakenKeys) {
  MultiGraph g(CompatibilityMode::strict);
  add(g, "x", "y", 0);
  add(g, "x", "y", 5);
  // The pair holds {0, 5}, so the count is 2, and 2 is free. The reversed endpoints reach the same
  // key set.
  EXPECT_EQ(add(g, "y", "x"), 2u);
  MultiGraph h(CompatibilityMode::strict);
  add(h, "x", "y", 1);
  // With {1} held the count is 1, which is taken, so the key becomes 2. The same step repeats
  // below: {1, 2} gives 3 and {1, 2, 3} gives 4. Key 0 stays unused throughout.
  EXPECT_EQ(add(h, "x", "y"), 2u);
  EXPECT_EQ(add(h, "x", "y"), 3u);
  EXPECT_EQ(add(h, "x", "y"), 4u);
  EXPECT_EQ(*h.edge_keys("x", "y"), (std::vector<EdgeKey>{1, 2, 3, 4}));
  // Large keys get formatted evidence text.
  add(h, "x", "y", 123456789012345ull);
  EXPECT_EQ(terms(last_record(h))[0].second, "123456789012345");
}

TEST(MultiGraphStore, SelfLoopOnNewNode) {
  MultiGraph g(CompatibilityMode::strict);
  EXPECT_EQ(add(g, "s", "s"), 0u);
  EXPECT_EQ(g.node_count(), 1u);
  // A self-loop on an unknown name creates one node, so the revision moves by two (node and edge)
  // where an edge between two new nodes moves it by three.
  EXPECT_EQ(g.revision(), 2u);
  const auto& r = last_record(g);
  // A self-loop is scored 0.22 where an edge between two different nodes gets 0.08. Under the
  // default strict policy both are allowed; a changed loss matrix can separate them.
  EXPECT_DOUBLE_EQ(r.incompatibility_probability, 0.22);
  // Both endpoint flags are true although one node was created, because each end is reported as
  // absent before the insertion.
  EXPECT_EQ(terms(r)[2].second, "true");
  EXPECT_EQ(terms(r)[3].second, "true");
}

// An attribute name is refused when it starts with the reserved text, whether or not more follows.
// The match is case-sensitive and tied to the start of the name. The ordinary attribute "ok"
// travels along to show that one reserved name refuses the whole edge.
TEST(MultiGraphStore, ReservedPrefixRefusesEdge) {
  struct Case {
    const char* name;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"__vko_incompatible", true},   {"__vko_incompatible_x", true},
      {"__vko_incompatibl", false},   {"x__vko_incompatible", false},
      {"__VKO_INCOMPATIBLE", false},
  };
  for (const auto& c : cases) {
    MultiGraph g(CompatibilityMode::strict);
    auto r = g.add_edge_impl("u", "v", std::nullopt, {{"ok", RoveVazir(true)}, {c.name, RoveVazir(1.0)}});
    EXPECT_EQ(!r.ok(), c.refused) << c.name;
    // One record is written in either outcome, so a refusal leaves a trace in the log although it
    // leaves none in the graph.
    EXPECT_EQ(g.runtime_policy().decision_log.records.size(), 1u) << c.name;
    if (!c.refused) continue;
    EXPECT_EQ(r.error().message(), "operation `add_edge` failed closed: incompatible edge metadata");
    // The check has to come before the endpoints are created; otherwise a refused edge would leave
    // "u" and "v" behind and move the revision.
    EXPECT_EQ(g.node_count(), 0u);
    EXPECT_EQ(g.revision(), 0u);
    const auto& rec = last_record(g);
    EXPECT_DOUBLE_EQ(rec.incompatibility_probability, 1.0);
    EXPECT_EQ(rec.action, DecisionAction::fail_closed);
    EXPECT_EQ(terms(rec), (Terms{{"unknown_incompatible_feature", "true"}}));
  }
}

TEST(MultiGraphStore, LossMatrixRefusesSelfLoops) {
  RuntimePolicy policy(CompatibilityMode::strict);
  // Lowering this cost makes validation the chosen action at probability 0.22 while 0.08 is still
  // allowed. The policy therefore splits self-loops from other edges without any reserved
  // attribute being involved.
  policy.loss_matrix.validate_cost = 20.0;
  MultiGraph g = MultiGraph::with_runtime_policy(std::move(policy));
  EXPECT_TRUE(g.add_edge_impl("a", "b", std::nullopt, {}).ok());
  // Taken after the accepted edge, so the comparison below isolates what the refused self-loop did
  // to the store.
  const std::uint64_t rev = g.revision();
  auto r = g.add_edge_impl("c", "c", std::nullopt, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().operation, "add_edge");
  EXPECT_EQ(g.revision(), rev);
  EXPECT_FALSE(g.contains("c"));
  const auto& rec = last_record(g);
  EXPECT_DOUBLE_EQ(rec.incompatibility_probability, 0.22);
  // The insertion fails for full_validate as well as for fail_closed: add_edge_impl returns an
  // error for both, and callers cannot take an error to mean a reserved attribute. The evidence
  // term tells the two apart, being "false" here.
  EXPECT_EQ(rec.action, DecisionAction::full_validate);
  EXPECT_EQ(terms(rec), (Terms{{"unknown_incompatible_feature", "false"}}));
}

// A key given again merges into its map, one edge at a time or in a keyed
// batch (named or indexed): the revision moves by one only when the map
// changed, so what is kept per revision (whether any edge carries
// attributes) is asked again. Only the single add is recorded.
TEST(MultiGraphStore, ExistingKeyMergesAndMovesRevisionOnlyOnChange) {
  // One merge onto an edge that already exists. The stored map defaults to w(1); the last two
  // cases override it with an empty map, to cover an edge that gains its first attribute and one
  // that stays without any.
  struct Case {
    const char* what;
    AttrMap given;
    bool changed;
    AttrMap stored = w(1);
  };
  const std::vector<Case> cases = {
      {"empty map", {}, false},
      {"equal value", w(1), false},
      {"new value", w(2), true},
      {"new key", {{"z", RoveVazir(true)}}, true},
      {"float vs int", {{"w", RoveVazir(1.0)}}, true},
      {"first attribute", w(1), true, {}},
      {"nothing on nothing", {}, false, {}},
  };
  // The three ways to give an existing key again. They must agree on the merge, on the revision
  // and on the attribute query, and differ in whether a record is written.
  enum class Road { single, named, indexed };
  for (const Road road : {Road::single, Road::named, Road::indexed}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + " road " + std::to_string(static_cast<int>(road));
      MultiGraph g(CompatibilityMode::strict);
      add(g, "a", "b", 0, c.stored);
      // Asking before the edit matters: the answer is kept for the current revision, so an edit
      // that changed the map without moving the revision would let the last check of this loop
      // read the old answer.
      EXPECT_EQ(g.edges_carry_attrs(), !c.stored.empty()) << what;
      const auto rev = g.revision();
      const auto records = g.runtime_policy().decision_log.records.size();
      if (road == Road::single) {
        // The endpoints are reversed from the stored edge, so this also proves that a merge finds
        // the unordered pair rather than making a second one.
        EXPECT_EQ(add(g, "b", "a", 0, c.given), 0u) << what;
      } else if (road == Road::named) {
        std::vector<KeyedEdgeAttrs<std::string>> rows;
        rows.push_back({"b", "a", 0, c.given});
        // The batch returns the number of edges it created, hence 0 for a pure merge even when the
        // attributes changed.
        EXPECT_EQ(g.extend_keyed_edges_with_attrs_unrecorded(std::move(rows)), 0u) << what;
      } else {
        // The indexed rows refer to positions in this list, not to node positions in the graph:
        // index 0 is "b" here although "b" is the graph's second node.
        const std::vector<std::string_view> names = {"b", "a"};
        std::vector<IndexKeyedEdgeAttrs> rows;
        rows.push_back({0, 1, 0, c.given});
        EXPECT_EQ(g.extend_index_keyed_edges_with_attrs_unrecorded(names, std::move(rows)), 0u) << what;
      }
      // However many attributes change, the revision moves by at most one per merged edge. Float
      // 1.0 over integer 1 counts as a change because values compare with their type.
      EXPECT_EQ(g.revision(), rev + (c.changed ? 1 : 0)) << what;
      EXPECT_EQ(g.runtime_policy().decision_log.records.size(), records + (road == Road::single ? 1 : 0))
          << what;
      EXPECT_EQ(g.edge_count(), 1u) << what;
      EXPECT_EQ(g.edges_carry_attrs(), !c.stored.empty() || !c.given.empty()) << what;
    }
  }
}

TEST(MultiGraphStore, AddNodeRecordsAndMerges) {
  MultiGraph g(CompatibilityMode::strict);
  EXPECT_EQ(g.add_node_with_attrs("n", {}), DecisionAction::allow);
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(terms(last_record(g)), (Terms{{"node_preexisting", "false"}, {"attrs_count", "0"}}));
  // Merging an empty map into an existing node changes nothing, so the revision stays at 1, yet
  // the call is still recorded with "node_preexisting" true.
  g.add_node_with_attrs(std::string("n"), {});
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(terms(last_record(g)), (Terms{{"node_preexisting", "true"}, {"attrs_count", "0"}}));
  g.add_node_with_attrs("n", {{"__vko_incompatible", RoveVazir(true)}});  // nodes are never refused
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(last_record(g).incompatibility_probability, 0.0);
  EXPECT_EQ(g.node_attrs("n")->size(), 1u);
  EXPECT_EQ(g.node_attrs("missing"), nullptr);
}

// a --0,1,2-- b --0-- c
TEST(MultiGraphStore, RemoveEdgeWithAndWithoutKey) {
  MultiGraph g(CompatibilityMode::strict);
  for (int i = 0; i < 3; ++i) add(g, "a", "b");
  add(g, "b", "c");
  const auto rev = g.revision();
  // From {0, 1, 2} this takes key 2, and the next keyless call takes key 1. Endpoint order is
  // again irrelevant.
  EXPECT_TRUE(g.remove_edge("b", "a", std::nullopt));
  EXPECT_EQ(*g.edge_keys("a", "b"), (std::vector<EdgeKey>{0, 1}));
  EXPECT_TRUE(g.remove_edge("a", "b", std::nullopt));
  EXPECT_EQ(*g.edge_keys("a", "b"), (std::vector<EdgeKey>{0}));
  EXPECT_EQ(g.revision(), rev + 2);
  // Three kinds of miss follow: a key the pair lacks, two existing nodes without an edge, and an
  // unknown node. Each returns false and leaves the revision alone.
  EXPECT_FALSE(g.remove_edge("a", "b", 7));
  EXPECT_FALSE(g.remove_edge("a", "c", std::nullopt));
  EXPECT_FALSE(g.remove_edge("a", "zz", std::nullopt));
  EXPECT_EQ(g.revision(), rev + 2);
  // Key 0 is the last one on the pair, so "b" disappears from the row of "a". The edge between "b"
  // and "c" is unaffected.
  EXPECT_TRUE(g.remove_edge("a", "b", 0));
  EXPECT_FALSE(g.has_edge("a", "b"));
  EXPECT_EQ(nbrs(g, "a"), std::vector<std::string>{});
  EXPECT_EQ(nbrs(g, "b"), std::vector<std::string>{"c"});
  EXPECT_EQ(g.edge_count(), 1u);
  // Removal writes no record.
  EXPECT_EQ(g.runtime_policy().decision_log.records.size(), 4u);
}

// x --0,1-- x (self-loop), x --0-- y, z --0,1-- x
TEST(MultiGraphStore, RemoveNodeDropsItsBucketsAndFreesItsSlot) {
  MultiGraph g(CompatibilityMode::strict);
  g.add_node_with_attrs("first", {});
  add(g, "x", "x");
  add(g, "x", "x");
  add(g, "x", "y");
  add(g, "z", "x");
  add(g, "z", "x");
  add(g, "y", "z");
  EXPECT_EQ(g.edge_count(), 6u);
  // Remembered now because the slot cannot be looked up by name once "x" is gone.
  const auto slot = *g.storage().find_slot("x");
  const auto rev = g.revision();
  EXPECT_TRUE(g.remove_node("x"));
  EXPECT_FALSE(g.remove_node("x"));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_EQ(g.edge_count(), 1u);
  // A bucket holds all parallel edges of one pair. Those of x-x, x-y and x-z must vanish rather
  // than stay behind empty, leaving the one of y-z.
  EXPECT_EQ(g.storage().buckets().size(), 1u);
  EXPECT_EQ(nbrs(g, "y"), std::vector<std::string>{"z"});
  EXPECT_EQ(nbrs(g, "z"), std::vector<std::string>{"y"});
  g.add_node_with_attrs("new", {});
  // Slots are storage places that get reused, while node order is insertion order. The new node
  // sits in the old slot of "x" and is still listed last, so a slot must not be used as a
  // position.
  EXPECT_EQ(*g.storage().find_slot("new"), slot);
  EXPECT_EQ(strs(g.nodes_ordered()), (std::vector<std::string>{"first", "y", "z", "new"}));
}

// Removed nodes' entries stay in the node map, marked, until it closes up;
// every reader sees the store that the removals give, also copies and
// readers on many threads at once.
// Nodes "n0".."n{nodes-1}" (listed in `model`) and `edges` edges among them.
MultiGraph marked_fixture(std::vector<std::string>& model, int nodes, int edges) {
  MultiGraph g(CompatibilityMode::strict);
  for (int i = 0; i < nodes; ++i) {
    model.push_back("n" + std::to_string(i));
    g.add_node_with_attrs(model.back(), {});
  }
  for (int i = 0; i < edges; ++i) add(g, model[i % nodes], model[(i * 7 + 3) % nodes]);
  return g;
}

// Every reader by position and by name agrees with `model`, the node order.
void expect_node_order(const MultiGraph& h, const std::vector<std::string>& model, const std::string& where) {
  SCOPED_TRACE(where);
  const auto& st = h.storage();
  EXPECT_EQ(strs(h.nodes_ordered()), model);
  // Stops this helper, though not the calling test, before positions are compared against a model
  // of another length.
  ASSERT_EQ(st.node_count(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(st.position_of(model[i]), std::optional<std::size_t>(i));
    EXPECT_EQ(st.name_at(i), std::optional<std::string_view>(model[i]));
    EXPECT_EQ(st.slot_at(i), st.find_slot(model[i]));
  }
  EXPECT_EQ(st.name_at(model.size()), std::nullopt);
  // An edge whose end is no longer a node would mean that a removal missed one of its buckets.
  for (const auto& [a, b, k] : edges(h)) {
    EXPECT_TRUE(st.contains(a) && st.contains(b));
  }
}

// Removes nodes at the start, the middle and the end of the order, then reads the result through
// the same graph, a copy and several threads. `model` is the expected order and is edited in step
// with the graph.
TEST(MultiGraphStore, MarkedRemovalsReadAsRemoved) {
  std::vector<std::string> model;
  MultiGraph g = marked_fixture(model, 60, 120);
  auto expect_model = [&](const MultiGraph& h, const std::string& where) { expect_node_order(h, model, where); };
  // The name must still be in `model`, because erasing the end iterator is undefined. After the
  // removal the name must be gone for lookups by name, slot and bucket, even while its entry is
  // still held in the map, and a second removal must report false.
  auto remove = [&](const std::string& x) {
    EXPECT_TRUE(g.remove_node(x));
    EXPECT_FALSE(g.remove_node(x));
    EXPECT_FALSE(g.storage().contains(x));
    EXPECT_EQ(g.storage().find_slot(x), std::nullopt);
    EXPECT_EQ(g.storage().bucket(x, model[0]), nullptr);
    model.erase(std::find(model.begin(), model.end(), x));
  };
  for (const int i : {7, 0, 59, 31, 8, 44}) remove("n" + std::to_string(i));
  expect_model(g, "marked");
  // Taken while six entries are marked, so the copy has to carry the marks with it. The removal of
  // n12 that follows must not reach it.
  const MultiGraph copy = g.clone();
  remove("n12");  // the copy keeps its own marks
  expect_model(g, "marked again");
  // Threads read through a const reference, which keeps them to the const readers. No edit runs
  // until all of them are joined.
  const MultiGraph& cg = g;
  const auto expected = strs(cg.nodes_ordered());
  std::vector<std::thread> threads;
  // Integers rather than bool, because std::vector<bool> packs several elements into shared memory
  // and concurrent writes to neighbouring elements would race.
  std::vector<int> ok(6, 0);
  for (int t = 0; t < 6; ++t) {
    // The thread number is captured by value since the loop variable changes while threads start.
    // Results are gathered in a local flag and stored once, and the test assertions run on the
    // main thread after the joins.
    threads.emplace_back([&, t] {
      bool good = true;
      for (int k = 0; k < 20; ++k) {
        good = good && strs(cg.nodes_ordered()) == expected;
        // The offset t + k makes the threads ask for different positions at the same time instead
        // of walking in step.
        good = good && cg.storage().position_of(expected[(t + k) % expected.size()]) ==
                           std::optional<std::size_t>((t + k) % expected.size());
        good = good && cg.storage().contains(expected[k % expected.size()]);
      }
      ok[t] = good ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(ok[t], 1) << t;
  // A removed name comes back as a new node, last.
  g.add_node_with_attrs("n7", {});
  model.push_back("n7");
  expect_model(g, "closed up by an addition");
  // Past half the map removed, the map closes up by itself.
  for (int i = 13; i < 43; ++i)
    if (i != 31) remove("n" + std::to_string(i));
  expect_model(g, "closed up past half");
  std::vector<std::string> copied = strs(copy.nodes_ordered());
  // Sixty nodes less the six removed before the copy was made. n12 is still among them, which
  // shows that the later removals stayed in the original.
  EXPECT_EQ(copied.size(), 54u);
  EXPECT_EQ(std::count(copied.begin(), copied.end(), "n12"), 1);
}

// New nodes and edges come while removed nodes' entries are marked: they are
// appended after the marked entries, and readers of one position count the
// marks before it (readers of every position read the map closed up), also
// on several threads at once and through a copy.
TEST(MultiGraphStore, AppendsAmongMarkedRemovalsReadByPosition) {
  std::vector<std::string> model;
  MultiGraph g = marked_fixture(model, 50, 100);
  auto expect_model = [&](const MultiGraph& h, const std::string& where) { expect_node_order(h, model, where); };
  int fresh = 50;
  // Removal, new edge to a new node, removal, new node: none closes the map up.
  for (const int i : {7, 0, 49, 31, 8, 44, 12, 3}) {
    const std::string x = "n" + std::to_string(i);
    ASSERT_TRUE(g.remove_node(x));
    model.erase(std::find(model.begin(), model.end(), x));
    const std::string y = "n" + std::to_string(fresh++);
    const auto placed = g.add_edge_placed(y, "n20", std::nullopt, {});
    ASSERT_TRUE(placed);
    model.push_back(y);
    // A new left endpoint must be reported at the last position, counted without the marked
    // entries. Counting raw map entries would give a larger number after the first removal.
    EXPECT_EQ(placed.value().left_at, model.size() - 1);
    EXPECT_EQ(placed.value().right_at, g.node_position("n20"));
    // Read after the edge insertion and before the next node, so a wrong position is tied to the
    // round and edit that caused it.
    expect_model(g, "after " + x);
    g.add_node_with_attrs("n" + std::to_string(fresh), {});
    model.push_back("n" + std::to_string(fresh++));
  }
  expect_model(g, "marked with appends");
  const MultiGraph copy = g.clone();
  const std::vector<std::string> at_copy = model;
  // One more mark is made after the copy, so the threads below read a graph whose marks differ
  // from those in the copy.
  ASSERT_TRUE(g.remove_node("n21"));
  model.erase(std::find(model.begin(), model.end(), "n21"));
  const MultiGraph& cg = g;
  std::vector<std::thread> threads;
  std::vector<int> ok(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      for (int k = 0; k < 30; ++k) {
        // Threads start seven positions apart and each covers thirty consecutive positions, so
        // their ranges overlap and the same entries are read concurrently.
        const std::size_t i = static_cast<std::size_t>(t * 7 + k) % model.size();
        good = good && cg.storage().position_of(model[i]) == std::optional<std::size_t>(i);
        good = good && cg.storage().name_at(i) == std::optional<std::string_view>(model[i]);
        // Reading the whole order on every tenth pass mixes full readers with single-position
        // readers, which take different ways through the marked entries.
        if (k % 10 == 0) good = good && strs(cg.nodes_ordered()) == model;
      }
      ok[t] = good ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(ok[t], 1) << t;
  EXPECT_EQ(strs(copy.nodes_ordered()), at_copy);  // the copy keeps its own marks
  // A new node whose edge is taken back leaves the marks as they were.
  g.storage_mut().ensure_node("gone soon");
  g.storage_mut().take_back_new_nodes(1);
  expect_model(g, "a node taken back");
  // A removed name comes back last; then many removals close the map up.
  add(g, "n7", "n20");
  model.push_back("n7");
  expect_model(g, "a removed name back");
  // Seventeen nodes are removed here, since n31 has already gone. Each removal is followed by a
  // new node, so the size stays the same while old entries pile up and the map has to close up
  // between appends.
  for (int i = 22; i < 40; ++i) {
    const std::string x = "n" + std::to_string(i);
    if (!g.contains(x)) continue;
    ASSERT_TRUE(g.remove_node(x));
    model.erase(std::find(model.begin(), model.end(), x));
    // The front is read after the erase, so it names a node that still exists; a removed name
    // would be created again and break the model.
    add(g, "n" + std::to_string(fresh), model.front());
    model.push_back("n" + std::to_string(fresh++));
  }
  expect_model(g, "closed up on the way");
}

// An insertion or removal that fails to allocate while removed nodes' entries
// are marked (none, one, the few listed before the counting tree, past
// them) leaves the node order as it was; one that completes gives the order
// it should.
TEST(MultiGraphStore, AllocationFailuresAmongMarksKeepNodeOrder) {
  using vko_classes::testing::throws_failing_at;
  using Edit = std::function<bool(MultiGraph&)>;
  // The length forces the string itself to allocate, which adds a failure point that a short name
  // held inside the string object would skip. Being static and constexpr, it can be used in the
  // lambdas without a capture.
  static constexpr const char* kFresh = "a new node whose name is too long to be stored in place";
  // Each edit returns whether it took effect. The nodes n20 and n25 that they use appear in none
  // of the mark sets, so they exist in each prepared graph.
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"ensure_node", [](MultiGraph& g) { return g.storage_mut().ensure_node(kFresh), true; }},
      {"add_edge_placed", [](MultiGraph& g) { return g.add_edge_placed(kFresh, "n20", std::nullopt, {}).ok(); }},
      {"remove_node", [](MultiGraph& g) { return g.remove_node("n25"); }},
  };
  const std::vector<std::vector<int>> mark_sets = {{}, {7}, {7, 0, 49, 31}, {7, 0, 49, 31, 8, 44}};
  for (const auto& marked : mark_sets) {
    for (const auto& [name, edit] : edits) {
      SCOPED_TRACE(name + " after " + std::to_string(marked.size()) + " removals");
      std::vector<std::string> before;
      // Builds the same graph and marks anew for each run, because an edit that completed or
      // failed may have changed the storage. It also refills `before`, which must be cleared first
      // since the fixture appends to it.
      const auto prepared = [&] {
        before.clear();
        MultiGraph g = marked_fixture(before, 50, 100);
        for (const int i : marked) {
          const std::string x = "n" + std::to_string(i);
          g.remove_node(x);
          before.erase(std::find(before.begin(), before.end(), x));
        }
        return g;
      };
      std::vector<std::string> after;
      {
        // One run without injected failures supplies the completed order, so the test need not
        // spell it out for each edit and mark set.
        MultiGraph ref = prepared();
        ASSERT_TRUE(edit(ref));
        after = strs(ref.nodes_ordered());
      }
      bool completed = false, any_failed = false;
      // The fail point moves one allocation further each time and the loop ends when the edit
      // completes. The limit of 400 stops a run that would not get there, and the check of
      // `completed` below then fails.
      for (std::int64_t fail_at = 0; fail_at < 400 && !completed; ++fail_at) {
        MultiGraph g = prepared();
        // A failure can reach the caller as an exception or as a false result, as add_edge_placed
        // shows by returning a status. Either one must leave the old order.
        bool took = false;
        const bool threw = throws_failing_at(fail_at, [&] { took = edit(g); }, completed);
        any_failed = any_failed || threw || !took;
        expect_node_order(g, threw || !took ? before : after, "failing at " + std::to_string(fail_at));
      }
      EXPECT_TRUE(completed);
      // A removal among many marks allocates nothing (the marks' counts
      // cover the map already); every other edit has failures to survive.
      if (name != "remove_node" || marked.size() <= 4) { EXPECT_TRUE(any_failed); }
    }
  }
}

TEST(MultiGraphStore, ClearEdgesKeepsNodes) {
  MultiGraph g(CompatibilityMode::strict);
  g.add_node_with_attrs("a", w(3));
  // Clearing a graph that has no edges changes nothing, so the revision stays at the 1 left by the
  // node insertion.
  g.clear_edges();
  EXPECT_EQ(g.revision(), 1u);
  add(g, "a", "b");
  add(g, "a", "b");
  g.clear_edges();
  // From 1: the first edge adds two steps (node "b" and the edge), the second adds one, and
  // clearing both edges adds one, giving 5.
  EXPECT_EQ(g.revision(), 5u);
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_TRUE(g.is_isolate("a"));
  EXPECT_EQ(g.node_attrs("a")->size(), 1u);
  // Automatic keys begin again at 0, since the pair no longer holds any key to count.
  EXPECT_EQ(add(g, "a", "b"), 0u);
}

// Replacement discards the old map where an add would merge into it. It returns whether the node
// or edge exists, not whether anything changed; the revision tells the latter, because an equal
// map leaves it where it was.
TEST(MultiGraphStore, ReplaceAttrs) {
  MultiGraph g(CompatibilityMode::strict);
  g.add_node_with_attrs("n", {{"w", RoveVazir(std::int64_t{1})}, {"z", RoveVazir(true)}});
  add(g, "n", "m", 4, w(1));
  auto rev = g.revision();
  // Returns true although nothing changes: the target exists and the new map equals the stored
  // one.
  EXPECT_TRUE(g.replace_node_attrs("n", {{"w", RoveVazir(std::int64_t{1})}, {"z", RoveVazir(true)}}));
  EXPECT_EQ(g.revision(), rev);
  EXPECT_TRUE(g.replace_node_attrs("n", w(1)));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_EQ(g.node_attrs("n")->size(), 1u);  // replaced whole
  EXPECT_FALSE(g.replace_node_attrs("absent", {}));

  rev = g.revision();
  EXPECT_TRUE(g.replace_edge_attrs("m", "n", 4, w(1)));
  EXPECT_EQ(g.revision(), rev);
  EXPECT_TRUE(g.replace_edge_attrs("m", "n", 4, {}));
  EXPECT_EQ(g.revision(), rev + 1);
  EXPECT_TRUE(g.edge_attrs("n", "m", 4)->empty());
  // The pair exists but holds key 4 and not 0. Replacement does not create the edge, nor the
  // unknown node in the next call.
  EXPECT_FALSE(g.replace_edge_attrs("m", "n", 0, {}));
  EXPECT_FALSE(g.replace_edge_attrs("m", "q", 4, {}));
}

// Bulk calls write one record for the whole batch, counting what was created, and write none when
// nothing was. The steps below build on each other, so the revision numbers depend on their order.
TEST(MultiGraphStore, BulkNodesAndKeyedEdges) {
  MultiGraph g(CompatibilityMode::strict);
  g.add_node_with_attrs("a", {});
  const auto records = g.runtime_policy().decision_log.records.size();
  g.extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string, AttrMap>>{
      {"a", w(1)}, {"b", {}}, {"c", w(2)}});
  // Two created nodes move the revision from 1 to 3. The attribute merged into the existing "a" is
  // stored but adds no step, so a node batch counts creations alone.
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(g.node_attrs("a")->at("w"), RoveVazir(std::int64_t{1}));
  EXPECT_EQ(last_record(g).operation, "extend_nodes_with_attrs_unrecorded");
  EXPECT_EQ(terms(last_record(g)), (Terms{{"batch_node_count", "2"}}));
  g.extend_nodes_with_attrs_unrecorded(
      std::vector<std::pair<std::string_view, AttrMap>>{{"b", w(9)}});
  // "b" exists, so this batch creates nothing: the revision stays and no second record is written,
  // which the next check confirms.
  EXPECT_EQ(g.revision(), 3u);
  EXPECT_EQ(g.runtime_policy().decision_log.records.size(), records + 1);

  std::vector<KeyedEdgeAttrs<std::string>> batch;
  batch.push_back({"a", "b", 0, w(1)});
  batch.push_back({"b", "a", 3, {}});
  batch.push_back({"d", "d", 0, {{"__vko_incompatible", RoveVazir(true)}}});  // accepted in bulk
  EXPECT_EQ(g.extend_keyed_edges_with_attrs_unrecorded(std::move(batch)), 3u);
  // Three created edges move the revision from 3 to 6. The new node "d" adds no step of its own
  // here, unlike in a single insertion, where each created endpoint counts.
  EXPECT_EQ(g.revision(), 6u);
  EXPECT_EQ(g.edge_count(), 3u);
  EXPECT_EQ(terms(last_record(g)), (Terms{{"batch_edge_count", "3"}}));

  // Repeated key: merged, not counted, no record when nothing was created;
  // the merge changed the map, so the revision moves by one.
  const auto before = g.runtime_policy().decision_log.records.size();
  std::vector<KeyedEdgeAttrs<std::string_view>> again;
  again.push_back({"b", "a", 0, {{"x", RoveVazir(true)}}});
  EXPECT_EQ(g.extend_keyed_edges_with_attrs_unrecorded(std::move(again)), 0u);
  EXPECT_EQ(g.revision(), 7u);
  EXPECT_EQ(g.runtime_policy().decision_log.records.size(), before);
  // The stored "w" and the newly given "x" are both present, which shows a merge rather than a
  // replacement.
  EXPECT_EQ(g.edge_attrs("a", "b", 0)->size(), 2u);
  EXPECT_EQ(*g.edge_keys("a", "b"), (std::vector<EdgeKey>{0, 3}));
}

// Everything a caller can see of the content: node order, rows, keyed edges
// in reference order with their attributes, and the counts.
struct Content {
  std::vector<std::string> nodes;
  // One neighbour list per node, in the same order as `nodes`. Row order is part of the
  // comparison, so two graphs with equal edges but different insertion order are unequal.
  std::vector<std::vector<std::string>> rows;
  std::vector<MultiEdgeSnapshot> edges;
  std::uint64_t edge_count;
  // Revision and policy records are left out on purpose of the equality: single insertions count
  // created endpoints and record each edge, whereas a batch does not, so those numbers differ
  // between graphs with the same content.
  bool operator==(const Content& o) const {
    if (nodes != o.nodes || rows != o.rows || edge_count != o.edge_count) return false;
    if (edges.size() != o.edges.size()) return false;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const auto& a = edges[i];
      const auto& b = o.edges[i];
      // Attributes go through attr_maps_equal, while names and keys compare directly. The size
      // check above keeps the index into the other list in range.
      if (a.left != b.left || a.right != b.right || a.key != b.key ||
          !vko_runtime::attr_maps_equal(a.attrs, b.attrs)) {
        return false;
      }
    }
    return true;
  }
};

Content content(const MultiGraph& g) {
  Content c;
  c.nodes = strs(g.nodes_ordered());
  for (const auto& n : c.nodes) c.rows.push_back(nbrs(g, n));
  c.edges = g.edges_ordered();
  c.edge_count = g.edge_count();
  return c;
}

// The named and indexed keyed batches against one add_edge_impl call per row,
// on stores that already hold nodes, edges and free slots.
TEST(MultiGraphStore, KeyedBatchesMatchOneEdgeAtATime) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    // Names are drawn with repeats from twice the pool size, so two different indices may stand
    // for the same node and the indexed batch has to treat them as one.
    const std::size_t pool = 3 + rng() % 12;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < pool; ++i) names.push_back("n" + std::to_string(rng() % (2 * pool)));
    // Uses its own generator, seeded from the test seed, so each call gives the same store and
    // takes no numbers from the generator that makes the rows. The random removal may hit a node
    // and free its slot, or miss.
    auto prepared = [&] {
      std::mt19937 prep(seed * 7919);
      MultiGraph g(CompatibilityMode::strict);
      for (int i = 0; i < 4; ++i) g.add_node_with_attrs("n" + std::to_string(prep() % (2 * pool)), {});
      g.remove_node("n" + std::to_string(prep() % (2 * pool)));
      if (prep() % 2) add(g, names[prep() % pool], names[prep() % pool], prep() % 3, w(7));
      return g;
    };
    struct Row {
      std::uint32_t u, v;
      EdgeKey key;
      AttrMap attrs;
    };
    std::vector<Row> rows;
    const std::size_t count = rng() % 60;
    for (std::size_t i = 0; i < count; ++i) {
      const auto u = static_cast<std::uint32_t>(rng() % pool);
      // At least one row in five is a self-loop on average, in addition to those where both draws
      // happen to agree.
      const auto v = rng() % 5 == 0 ? u : static_cast<std::uint32_t>(rng() % pool);
      // Keys stay within 0 to 3 so that rows often repeat a pair and key, which turns them into
      // merges. The row count may be 0, so an empty batch is covered too.
      rows.push_back({u, v, rng() % 4, rng() % 3 == 0 ? w(static_cast<std::int64_t>(rng() % 5)) : AttrMap()});
    }

    MultiGraph single = prepared();
    for (const Row& r : rows) add(single, names[r.u], names[r.v], r.key, r.attrs);

    MultiGraph named = prepared();
    std::vector<KeyedEdgeAttrs<std::string>> named_rows;
    for (const Row& r : rows) named_rows.push_back({names[r.u], names[r.v], r.key, r.attrs});
    const std::uint64_t named_added = named.extend_keyed_edges_with_attrs_unrecorded(std::move(named_rows));

    MultiGraph indexed = prepared();
    // The views point into `names`, which must therefore outlive the batch call and keep its
    // strings in place.
    const std::vector<std::string_view> views(names.begin(), names.end());
    std::vector<IndexKeyedEdgeAttrs> index_rows;
    for (const Row& r : rows) index_rows.push_back({r.u, r.v, r.key, r.attrs});
    const std::uint64_t index_added =
        indexed.extend_index_keyed_edges_with_attrs_unrecorded(views, std::move(index_rows));

    const MultiGraph before = prepared();
    // Created edges are the growth in edge count over the prepared store, so rows that merged are
    // not counted.
    EXPECT_EQ(named_added, single.edge_count() - before.edge_count()) << seed;
    EXPECT_EQ(index_added, named_added) << seed;
    EXPECT_TRUE(content(named) == content(single)) << seed;
    EXPECT_TRUE(content(indexed) == content(single)) << seed;
    // The two batch revisions are compared with each other and not with the single insertions,
    // which also step for created endpoints.
    EXPECT_EQ(indexed.revision(), named.revision()) << seed;
    EXPECT_EQ(indexed.runtime_policy().decision_log.records.size(),
              named.runtime_policy().decision_log.records.size()) << seed;
    EXPECT_EQ(terms(last_record(indexed)), terms(last_record(named))) << seed;
    // Nodes the batches created take the next free slots in the same order.
    indexed.add_node_with_attrs("later", {});
    single.add_node_with_attrs("later", {});
    EXPECT_TRUE(content(indexed) == content(single)) << seed;
  }
}

// The automatic-key batch against add_edge_impl without a key, row by row,
// on stores whose pairs already hold keys with gaps.
TEST(MultiGraphStore, AutoKeyBatchMatchesOneEdgeAtATime) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t pool = 2 + rng() % 8;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < pool; ++i) names.push_back("m" + std::to_string(rng() % (2 * pool)));
    auto prepared = [&] {
      std::mt19937 prep(seed * 31);
      MultiGraph g(CompatibilityMode::strict);
      // Explicit keys from 0 to 3 leave gaps for the automatic keys to meet. A pair holding only
      // key 3, for example, gets 1, then 2, and then 4, because at a count of 3 that key is taken.
      for (int i = 0; i < 5; ++i) {
        add(g, names[prep() % pool], names[prep() % pool], static_cast<EdgeKey>(prep() % 4), w(i));
      }
      return g;
    };
    std::vector<IndexAutoKeyEdgeAttrs> rows;
    const std::size_t count = rng() % 50;
    for (std::size_t i = 0; i < count; ++i) {
      const auto u = static_cast<std::uint32_t>(rng() % pool);
      const auto v = rng() % 4 == 0 ? u : static_cast<std::uint32_t>(rng() % pool);
      rows.push_back({u, v, rng() % 2 ? w(static_cast<std::int64_t>(i)) : AttrMap()});
    }
    MultiGraph single = prepared();
    std::vector<EdgeKey> single_keys;
    // The keys returned one by one are kept in row order, since a later row on the same pair
    // depends on the keys given by earlier ones.
    for (const IndexAutoKeyEdgeAttrs& r : rows) single_keys.push_back(add(single, names[r.left], names[r.right], std::nullopt, r.attrs));

    MultiGraph batched = prepared();
    const std::uint64_t rev = batched.revision();
    const std::vector<std::string_view> views(names.begin(), names.end());
    const std::vector<EdgeKey> keys = batched.extend_index_auto_key_edges_with_attrs_unrecorded(views, rows);
    EXPECT_EQ(keys, single_keys) << seed;
    EXPECT_TRUE(content(batched) == content(single)) << seed;
    // An automatic key is a free one, so no row merges and each adds one edge and one revision
    // step. Created nodes add none.
    EXPECT_EQ(batched.revision(), rev + rows.size()) << seed;
  }
}

// An indexed batch whose names are nodes the store holds: by position when
// they are its last nodes in order (also once removals have freed slots, one
// of them taken again), by name otherwise (another order, nodes after them),
// with what one edge at a time gives.
TEST(MultiGraphStore, IndexedBatchOverHeldNodesMatchesOneEdgeAtATime) {
  // A starting store for the batch: nodes inserted in order, then optionally one removal and one
  // further insertion. The combination decides whether the batch names line up with the last nodes
  // of the graph.
  struct Prepared {
    const char* name;
    std::vector<std::string> nodes;  // put in before the batch
    const char* removed;             // then taken out, or null
    const char* then = nullptr;      // then put in, or null
  };
  const std::vector<std::string> names{"p", "q", "r", "s"};
  // In the last case "s" takes the slot freed by "x". The order is then p, q, r, s as in the
  // names, but the slots do not follow it, so positions and slots must be kept apart.
  const Prepared cases[] = {
      {"last nodes in order", {"x", "p", "q", "r", "s"}, nullptr},
      {"other order", {"q", "p", "r", "s"}, nullptr},
      {"a node after them", {"p", "q", "r", "s", "x"}, nullptr},
      {"some of them", {"p", "q"}, nullptr},
      {"after a removal", {"x", "p", "q", "r", "s"}, "x"},
      {"a freed slot taken again", {"p", "x", "q", "r"}, "x", "s"},
  };
  for (const Prepared& c : cases) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::vector<IndexAutoKeyEdgeAttrs> rows;
      // The same endpoints without attributes, for the pair batch; it has its own reference graph
      // because the attributes would otherwise make the contents differ.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
      for (std::size_t i = 0, count = 5 + rng() % 30; i < count; ++i) {
        const auto u = static_cast<std::uint32_t>(rng() % names.size());
        const auto v = rng() % 5 == 0 ? u : static_cast<std::uint32_t>(rng() % names.size());
        rows.push_back({u, v, rng() % 2 ? w(static_cast<std::int64_t>(i)) : AttrMap()});
        pairs.emplace_back(u, v);
      }
      auto prepared = [&] {
        MultiGraph g(CompatibilityMode::strict);
        for (const std::string& n : c.nodes) g.add_node_with_attrs(n, AttrMap{});
        if (c.removed) g.remove_node(c.removed);
        if (c.then) g.add_node_with_attrs(c.then, AttrMap{});
        return g;
      };
      MultiGraph single = prepared();
      MultiGraph single_pairs = prepared();
      std::vector<EdgeKey> single_keys;
      for (const IndexAutoKeyEdgeAttrs& r : rows) {
        single_keys.push_back(add(single, names[r.left], names[r.right], std::nullopt, r.attrs));
        add(single_pairs, names[r.left], names[r.right]);
      }
      const std::vector<std::string_view> views(names.begin(), names.end());
      MultiGraph batched = prepared();
      const std::uint64_t rev = batched.revision();
      EXPECT_EQ(batched.extend_index_auto_key_edges_with_attrs_unrecorded(views, rows), single_keys);
      EXPECT_TRUE(content(batched) == content(single));
      EXPECT_EQ(batched.revision(), rev + rows.size());
      MultiGraph batched_pairs = prepared();
      // The pair batch returns how many edges it made, not their keys. The keys are still checked,
      // through the content comparison that follows.
      EXPECT_EQ(batched_pairs.extend_index_auto_key_pairs_unrecorded(views, pairs), pairs.size());
      EXPECT_TRUE(content(batched_pairs) == content(single_pairs));
    }
  }
}

TEST(MultiGraphStore, IndexedBatchSkipsPositionsPastTheNames) {
  MultiGraph g(CompatibilityMode::strict);
  const std::vector<std::string_view> names{"a", "b"};
  std::vector<IndexKeyedEdgeAttrs> rows;
  // Index 2 is just past the two names, so the row is dropped as a whole. Its valid end "a" is not
  // created either, which is why "b" comes first in the node order below.
  rows.push_back({0, 2, 0, {}});
  rows.push_back({1, 0, 5, w(1)});
  rows.push_back({7, 7, 0, {}});
  EXPECT_EQ(g.extend_index_keyed_edges_with_attrs_unrecorded(names, std::move(rows)), 1u);
  EXPECT_EQ(strs(g.nodes_ordered()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(*g.edge_keys("a", "b"), (std::vector<EdgeKey>{5}));
  // One edge was created, so the revision is 1 even though both endpoints are new.
  EXPECT_EQ(g.revision(), 1u);
  EXPECT_EQ(g.extend_index_keyed_edges_with_attrs_unrecorded(names, {}), 0u);
  EXPECT_EQ(g.revision(), 1u);
}

TEST(MultiGraphStore, FreshIntPrefixFill) {
  MultiGraph g(CompatibilityMode::strict);
  // Creates nodes named by the decimal text of 0 to 2, in that order, and then adds the edges by
  // position. It returns true when the fill was done and false when the store already had nodes.
  EXPECT_TRUE(g.extend_fresh_int_prefix_keyed_edges_unrecorded(3, {{0, 1, 0}, {1, 2, 0}, {1, 0, 1}}));
  EXPECT_EQ(strs(g.nodes_ordered()), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(g.edge_count(), 3u);
  // Nodes 0 and 1 are joined by keys 0 and 1 but list each other once: the integer adjacency holds
  // neighbours, not parallel edges.
  EXPECT_EQ(g.build_int_adjacency(), (IntAdjRows{{1}, {0, 2}, {1}}));
  // Three nodes and three edges. Unlike the other edge batches, this fill counts the nodes it
  // creates.
  EXPECT_EQ(g.revision(), 6u);
  EXPECT_EQ(last_record(g).operation, "extend_fresh_int_prefix_keyed_edges_unrecorded");
  EXPECT_EQ(terms(last_record(g)), (Terms{{"batch_edge_count", "3"}}));
  // The store must be empty: a second fill changes nothing.
  EXPECT_FALSE(g.extend_fresh_int_prefix_keyed_edges_unrecorded(1, {}));
  EXPECT_EQ(g.node_count(), 3u);

  // A repeated (pair, key) is merged and counted once; out-of-range skipped.
  MultiGraph h(CompatibilityMode::strict);
  // Of the four rows, the second repeats the first with its ends swapped and the third points past
  // node 1. That leaves edge (0, 1, 0) and the self-loop (1, 1, 2).
  EXPECT_TRUE(h.extend_fresh_int_prefix_keyed_edges_unrecorded(
      2, {{0, 1, 0}, {1, 0, 0}, {0, 5, 0}, {1, 1, 2}}));
  EXPECT_EQ(h.edge_count(), 2u);
  EXPECT_EQ(h.edges_ordered().size(), 2u);
  // Nodes added afterwards continue past the prefix.
  h.add_node_with_attrs("x", {});
  EXPECT_EQ(*h.node_position("x"), 2u);

  // Free slots alone do not count as content.
  MultiGraph emptied(CompatibilityMode::strict);
  emptied.add_node_with_attrs("gone", {});
  emptied.remove_node("gone");
  EXPECT_TRUE(emptied.extend_fresh_int_prefix_keyed_edges_unrecorded(2, {{0, 1, 0}}));
  EXPECT_EQ(emptied.edge_count(), 1u);
  // Adding and removing "gone" took two steps; the fill then adds two nodes and one edge for three
  // more.
  EXPECT_EQ(emptied.revision(), 2u + 3u);

  MultiGraph empty(CompatibilityMode::strict);
  // Filling with zero nodes succeeds but changes nothing, so it moves no revision and writes no
  // record.
  EXPECT_TRUE(empty.extend_fresh_int_prefix_keyed_edges_unrecorded(0, {}));
  EXPECT_EQ(empty.revision(), 0u);
  EXPECT_TRUE(empty.runtime_policy().decision_log.records.empty());
}

TEST(MultiGraphStore, FreshEdgeWithKeyFastPath) {
  MultiGraph g(CompatibilityMode::strict);
  EXPECT_EQ(g.add_fresh_edge_with_key_unrecorded("1", "2", 9), (std::pair<bool, EdgeKey>{true, 9}));
  EXPECT_EQ(g.revision(), 1u);
  // The pair is already joined by key 9, so the call refuses even though key 4 is free. It returns
  // false with the requested key and leaves the revision alone: the fast path is for pairs without
  // any edge.
  EXPECT_EQ(g.add_fresh_edge_with_key_unrecorded("2", "1", 4), (std::pair<bool, EdgeKey>{false, 4}));
  EXPECT_EQ(g.add_fresh_edge_with_key_unrecorded("3", "3", 0), (std::pair<bool, EdgeKey>{true, 0}));
  // Two accepted edges make two steps, although three nodes were created along the way.
  EXPECT_EQ(g.revision(), 2u);
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_TRUE(g.runtime_policy().decision_log.records.empty());
}

// b --0,1-- a --0-- c ; self-loop c --0,1-- c ; d isolated
TEST(MultiGraphStore, QueriesAndReferenceOrder) {
  MultiGraph g(CompatibilityMode::strict);
  add(g, "b", "a", std::nullopt, w(2));
  add(g, "b", "a", std::nullopt, w(5));
  add(g, "a", "c");
  add(g, "c", "c");
  add(g, "c", "c", std::nullopt, {{"w", RoveVazir("x")}});
  g.add_node_with_attrs("d", {});
  EXPECT_EQ(edges(g), (std::vector<Edge>{
                          {"a", "b", 0}, {"a", "b", 1}, {"a", "c", 0}, {"c", "c", 0}, {"c", "c", 1}}));
  const auto snap = g.edges_ordered();
  EXPECT_EQ(snap[1].attrs.at("w"), RoveVazir(std::int64_t{5}));
  const auto idx = g.edges_ordered_indices_borrowed();
  ASSERT_EQ(idx.size(), 5u);
  // Indices are node positions, here a = 1 and b = 0. The left end of an edge may therefore have
  // the larger position, and code reading these pairs must not assume left is below right.
  EXPECT_EQ(std::make_tuple(idx[0].left, idx[0].right), std::make_tuple(1u, 0u));
  EXPECT_EQ(std::make_tuple(idx[3].left, idx[3].right), std::make_tuple(2u, 2u));

  // A self-loop puts "c" into its own row once, whatever the number of loop keys.
  EXPECT_EQ(nbrs(g, "c"), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(g.neighbors("zz").has_value());
  auto it = g.neighbors_iter("a");
  ASSERT_TRUE(it.has_value());
  // The remaining count is read before anything is taken. After both neighbours have been handed
  // out, next gives an empty optional.
  EXPECT_EQ(it->remaining(), 2u);
  EXPECT_EQ(*it->next(), "b");
  EXPECT_EQ(*it->next(), "c");
  EXPECT_FALSE(it->next().has_value());

  EXPECT_FALSE(g.is_isolate("c"));
  EXPECT_TRUE(g.is_isolate("d"));
  // An unknown name is not an isolate; the answer false thus covers both a node with edges and no
  // node at all.
  EXPECT_FALSE(g.is_isolate("zz"));
  EXPECT_EQ(g.isolates(), std::vector<std::string>{"d"});
  // Counts keyed edges, so the two parallel loops on "c" give 2 rather than 1.
  EXPECT_EQ(g.number_of_selfloops(), 2u);

  // For a pair without edges edge_keys gives no value while edge_keys_vec gives an empty list, so
  // callers of the second cannot tell a missing node from a missing edge.
  EXPECT_FALSE(g.edge_keys("a", "d").has_value());
  EXPECT_TRUE(g.edge_keys_vec("a", "d").empty());
  EXPECT_EQ(g.edge_keys_vec("c", "c"), (std::vector<EdgeKey>{0, 1}));
  auto vals = g.edge_attr_values("a", "b");
  ASSERT_TRUE(vals.has_value());
  // Values come in key order, 2 for key 0 and 5 for key 1, and a null pointer marks the end.
  EXPECT_EQ(vals->next()->at("w"), RoveVazir(std::int64_t{2}));
  EXPECT_EQ(vals->next()->at("w"), RoveVazir(std::int64_t{5}));
  EXPECT_EQ(vals->next(), nullptr);
  EXPECT_FALSE(g.edge_attr_values("a", "zz").has_value());

  // positions: b=0, a=1, c=2, d=3
  EXPECT_TRUE(g.has_edge_by_indices(0, 1));
  EXPECT_TRUE(g.has_edge_by_indices(2, 2));
  EXPECT_FALSE(g.has_edge_by_indices(0, 2));
  EXPECT_FALSE(g.has_edge_by_indices(0, 4));
  // The largest index must be rejected as it is: narrowing it or adding to it before the range
  // check could turn it into a valid position.
  EXPECT_FALSE(g.has_edge_by_indices(std::numeric_limits<std::size_t>::max(), 0));
  EXPECT_EQ(g.edge_attrs_by_indices(1, 0, 1)->at("w"), RoveVazir(std::int64_t{5}));
  EXPECT_EQ(g.edge_attrs_by_indices(1, 0, 2), nullptr);
  EXPECT_EQ(g.edge_attrs_by_indices(1, 9, 0), nullptr);
}

// Sums one integer attribute over all keyed edges, counting 1 for an edge that lacks it. A value
// that is present but not an integer makes the result empty instead of being converted.
TEST(MultiGraphStore, WeightedSizeInt) {
  struct Case {
    const char* what;
    std::vector<AttrMap> maps;
    std::optional<__int128> expected;
  };
  // The first case is 2 + 5 + 1 = 8 and the second is -7 + 1 = -6, because an edge without "w"
  // counts as 1. Bool true and the text "3" are not taken as numbers.
  const std::vector<Case> cases = {
      {"ints and a missing value", {w(2), w(5), {}}, 8},
      {"negative", {w(-7), {{"other", RoveVazir(1.5)}}}, -6},
      {"float", {w(2), {{"w", RoveVazir(2.0)}}}, std::nullopt},
      {"bool", {{{"w", RoveVazir(true)}}}, std::nullopt},
      {"string", {{{"w", RoveVazir("3")}}}, std::nullopt},
      {"no edges", {}, 0},
  };
  for (const auto& c : cases) {
    MultiGraph g(CompatibilityMode::strict);
    for (const auto& m : c.maps) add(g, "p", "q", std::nullopt, m);
    EXPECT_EQ(g.weighted_size_int("w"), c.expected) << c.what;
  }
  MultiGraph big(CompatibilityMode::strict);
  // Four times the largest 64-bit value needs 66 bits, signed, so a 64-bit accumulator would
  // overflow; the sum is kept in 128 bits.
  for (int i = 0; i < 4; ++i) add(big, "p", "q", std::nullopt, w(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(big.weighted_size_int("w"), __int128{std::numeric_limits<std::int64_t>::max()} * 4);
}

// Asks whether the node at a position is named by exactly that number in plain decimal. A position
// past the last node gives false.
TEST(MultiGraphStore, NodeIndexMatchesInt) {
  MultiGraph g(CompatibilityMode::strict);
  for (const char* n : {"0", "1", "2", "3", "4", "5", "6"}) g.add_node_with_attrs(n, {});
  EXPECT_TRUE(g.node_index_matches_int(0));
  EXPECT_TRUE(g.node_index_matches_int(6));
  EXPECT_FALSE(g.node_index_matches_int(7));
  // These names are placed at position 7 in turn. A sign, leading zeros or a fraction make the
  // text different from "7", so numeric parsing alone would accept too much.
  for (const char* name : {"7", "+7", "007", "-7", "7.0"}) {
    MultiGraph h = g.clone();
    h.add_node_with_attrs(name, {});
    EXPECT_EQ(h.node_index_matches_int(7), std::string(name) == "7") << name;
  }
}

// Nodes a, b, c; edges (c, a), (b, c), (a, b).
TEST(MultiGraphStore, RowOrders) {
  MultiGraph g(CompatibilityMode::strict);
  for (const char* n : {"a", "b", "c"}) g.add_node_with_attrs(n, {});
  add(g, "c", "a");
  add(g, "b", "c");
  add(g, "a", "b");
  // Rows follow insertion: "b" met "c" before "a". This is the row that the reordering below
  // changes.
  EXPECT_EQ(nbrs(g, "b"), (std::vector<std::string>{"c", "a"}));
  const auto rev = g.revision();
  // Fills the cache so that the check after the reordering can show it was dropped. Reordering
  // leaves the revision unmoved, and a cache judged by revision alone would still look current
  // with its old row order.
  g.int_adjacency();
  g.reorder_rows_for_pz_copy_walk();
  EXPECT_FALSE(g.int_adj_cache_filled());
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(nbrs(g, "a"), (std::vector<std::string>{"c", "b"}));
  // Visiting nodes a, b, c and adding each pair when first met gives this order: the row of "a" is
  // walked first, so "b" receives "a" before it receives "c" from its own row.
  EXPECT_EQ(nbrs(g, "b"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(nbrs(g, "c"), (std::vector<std::string>{"a", "b"}));

  g.int_adjacency();
  // The order for "a" includes a name that is no neighbour and a repeated one, and the second
  // entry names an unknown node. These are ignored, and neighbours not listed follow after the
  // listed ones.
  const std::vector<MgRowOrder> orders = {{"a", {"b", "x", "b"}}, {"nobody", {"a"}}};
  g.apply_row_orders(orders);
  EXPECT_FALSE(g.int_adj_cache_filled());
  EXPECT_EQ(nbrs(g, "a"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(*g.int_adjacency(), (IntAdjRows{{1, 2}, {0, 2}, {0, 1}}));
  // The reference edge order follows the rows.
  EXPECT_EQ(edges(g), (std::vector<Edge>{{"a", "b", 0}, {"a", "c", 0}, {"b", "c", 0}}));
}

// Positions 0..3: n0 n1 n2 n3, no edges at first.
TEST(MultiGraphStore, SingleEditsKeepValidCacheValid) {
  MultiGraph g(CompatibilityMode::strict);
  for (const char* n : {"n0", "n1", "n2", "n3"}) g.add_node_with_attrs(n, {});
  // The cache must be filled before the first step, since a single edit brings a valid cache
  // forward but does not build one.
  g.int_adjacency();
  ASSERT_TRUE(g.int_adj_cache_valid());
  // One edit and the rows expected after it. The steps run on the same graph, so each depends on
  // the edges, keys and nodes left by those before it.
  struct Step {
    const char* what;
    std::function<void(MultiGraph&)> edit;
    IntAdjRows rows;
  };
  // Rows change when a pair gains its first key or loses its last. The second key, the attribute
  // change and the removal of key 0 leave them alone, and the keyless removal that follows takes
  // the remaining key 1 and empties both rows.
  const std::vector<Step> steps = {
      {"first key", [](MultiGraph& m) { add(m, "n0", "n2"); }, {{2}, {}, {0}, {}}},
      {"second key", [](MultiGraph& m) { add(m, "n2", "n0"); }, {{2}, {}, {0}, {}}},
      {"changed attrs", [](MultiGraph& m) { add(m, "n2", "n0", 1, w(1)); }, {{2}, {}, {0}, {}}},
      {"remove one key", [](MultiGraph& m) { m.remove_edge("n0", "n2", 0); }, {{2}, {}, {0}, {}}},
      {"remove last key", [](MultiGraph& m) { m.remove_edge("n0", "n2", std::nullopt); },
       {{}, {}, {}, {}}},
      {"new left node", [](MultiGraph& m) { add(m, "n4", "n1"); }, {{}, {4}, {}, {}, {1}}},
      {"two new nodes", [](MultiGraph& m) { add(m, "n5", "n6"); },
       {{}, {4}, {}, {}, {1}, {6}, {5}}},
      {"new self-loop node", [](MultiGraph& m) { add(m, "s", "s"); },
       {{}, {4}, {}, {}, {1}, {6}, {5}, {7}}},
      {"self-loop removed", [](MultiGraph& m) { m.remove_edge("s", "s", 0); },
       {{}, {4}, {}, {}, {1}, {6}, {5}, {}}},
  };
  for (const auto& s : steps) {
    s.edit(g);
    // Validity is checked first because int_adjacency refills a stale cache, which would hide an
    // edit that failed to keep it up to date.
    EXPECT_TRUE(g.int_adj_cache_valid()) << s.what;
    EXPECT_EQ(g.build_int_adjacency(), s.rows) << s.what;
    EXPECT_EQ(*g.int_adjacency(), s.rows) << s.what;
  }
}

TEST(MultiGraphStore, OtherEditsLeaveCacheStale) {
  // These edits move the revision without bringing the cached rows along, so the cache must count
  // as stale until the next read fills it again.
  const std::vector<std::pair<const char*, std::function<void(MultiGraph&)>>> edits = {
      {"add node", [](MultiGraph& m) { m.add_node_with_attrs("new", {}); }},
      {"remove node", [](MultiGraph& m) { m.remove_node("a"); }},
      {"clear edges", [](MultiGraph& m) { m.clear_edges(); }},
      {"bulk edges",
       [](MultiGraph& m) {
         m.extend_keyed_edges_with_attrs_unrecorded(
             std::vector<KeyedEdgeAttrs<std::string>>{{"c", "a", 0, {}}});
       }},
  };
  for (const auto& [what, edit] : edits) {
    MultiGraph g(CompatibilityMode::strict);
    add(g, "a", "b");
    add(g, "b", "c");
    g.int_adjacency();
    edit(g);
    EXPECT_FALSE(g.int_adj_cache_valid()) << what;
    // The read has to notice the staleness and rebuild; the check after it confirms that the
    // rebuilt rows are now the cached ones.
    EXPECT_EQ(*g.int_adjacency(), g.build_int_adjacency()) << what;
    EXPECT_TRUE(g.int_adj_cache_valid()) << what;
  }
  // A stale cache is not advanced by a single insertion.
  MultiGraph g(CompatibilityMode::strict);
  add(g, "a", "b");
  g.int_adjacency();
  // Makes the cache stale before the edge is added. Advancing old rows that lack "x" and then
  // calling them valid would give wrong adjacency.
  g.add_node_with_attrs("x", {});
  add(g, "a", "x");
  EXPECT_FALSE(g.int_adj_cache_valid());
}

TEST(MultiGraphStore, RandomEditsKeepCacheEqualToRebuild) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 rng(seed);
    MultiGraph g(CompatibilityMode::strict);
    // Ten names over 400 steps make repeated pairs, repeated keys and removals of existing nodes
    // frequent.
    auto name = [&] { return "v" + std::to_string(rng() % 10); };
    for (int step = 0; step < 400; ++step) {
      const unsigned op = rng() % 12;
      const std::string u = name();
      const std::string v = rng() % 6 == 0 ? u : name();
      // Of twelve outcomes six add an edge, four remove one, one removes a node and one adds a
      // node, so edges build up while removals still hit often.
      if (op < 6) {
        add(g, u, v, rng() % 2 ? std::optional<EdgeKey>(rng() % 3) : std::nullopt);
      } else if (op < 10) {
        g.remove_edge(u, v, rng() % 2 ? std::optional<EdgeKey>(rng() % 3) : std::nullopt);
      } else if (op == 10) {
        g.remove_node(u);
      } else {
        g.add_node_with_attrs(u, {});
      }
      // Filling on every third step leaves runs of edits in between, so caches that are several
      // edits old and caches that have gone stale both occur.
      if (step % 3 == 0) g.int_adjacency();
      // Reading a stale cache would rebuild it and make the comparison trivially true, so only
      // rows that claim to be valid are checked.
      if (g.int_adj_cache_valid()) {
        ASSERT_EQ(*g.int_adjacency(), g.build_int_adjacency()) << seed << " step " << step;
      }
    }
  }
}

// What add_edge_placed reports on seeded random edits (removals, self-loops,
// given keys that merge attributes) against the store read before and after:
// the endpoints' positions, which endpoints it created, whether the pair is
// new, the key, and the recorded key and key count of the pair.
TEST(MultiGraphStore, PlacementMatchesTheStoreAroundIt) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    MultiGraph g(CompatibilityMode::strict);
    auto name = [&] { return "n" + std::to_string(rng() % 12); };
    for (int step = 0; step < 500; ++step) {
      const std::string u = name();
      const std::string v = rng() % 5 == 0 ? u : name();
      const unsigned op = rng() % 10;
      if (op == 0) {
        g.remove_node(u);
        continue;
      }
      if (op < 3) {
        g.remove_edge(u, v, std::nullopt);
        continue;
      }
      // Presence and keys have to be read before the insertion, since afterwards both endpoints
      // exist and the pair holds at least one key.
      const bool had_u = g.contains(u);
      const bool had_v = g.contains(v);
      const std::vector<EdgeKey> keys_before = g.edge_keys_vec(u, v);
      // About a third of the insertions name a key from 0 to 3, which often exists already; the
      // rest take an automatic key.
      const std::optional<EdgeKey> given = rng() % 3 ? std::nullopt : std::optional<EdgeKey>(rng() % 4);
      auto placed = g.add_edge_placed(u, v, given, rng() % 2 ? w(step) : AttrMap());
      ASSERT_TRUE(placed.ok());
      const MultiGraph::EdgePlacement& p = placed.value();
      const std::vector<EdgeKey> keys_after = g.edge_keys_vec(u, v);
      EXPECT_EQ(p.left_at, *g.node_position(u)) << seed << " step " << step;
      EXPECT_EQ(p.right_at, *g.node_position(v)) << seed << " step " << step;
      // For a self-loop on a new name both flags are true, as both ends are compared with the
      // state before the insertion.
      EXPECT_EQ(p.left_created, !had_u);
      EXPECT_EQ(p.right_created, !had_v);
      EXPECT_EQ(p.pair_new, keys_before.empty());
      if (given) {
        EXPECT_EQ(p.key, *given);
      }
      ASSERT_FALSE(keys_after.empty());
      EXPECT_TRUE(std::find(keys_after.begin(), keys_after.end(), p.key) != keys_after.end());
      const Terms t = terms(last_record(g));
      ASSERT_EQ(t.size(), 4u);
      EXPECT_EQ(t[0].second, std::to_string(p.key));
      // The recorded count is the number of keys after the insertion. A merge into an existing key
      // leaves it unchanged.
      EXPECT_EQ(t[1].second, std::to_string(keys_after.size()));
    }
  }
}

TEST(MultiGraphStore, HeldRowsAreNotEditedByLaterInsertions) {
  MultiGraph g(CompatibilityMode::strict);
  add(g, "a", "b");
  // Holding the result keeps these rows alive while the graph moves on. The insertion that follows
  // must leave them alone and give later readers a separate, advanced version with a third row for
  // "c".
  const auto held = g.int_adjacency();
  add(g, "a", "c");
  EXPECT_EQ(*held, (IntAdjRows{{1}, {0}}));
  EXPECT_EQ(*g.int_adjacency(), (IntAdjRows{{1, 2}, {0}, {0}}));
}

TEST(MultiGraphStore, ConcurrentReadersAgree) {
  MultiGraph g(CompatibilityMode::strict);
  for (int i = 0; i < 200; ++i) {
    add(g, std::to_string(i % 37), std::to_string((i * 7) % 41));
  }
  const MultiGraph& cg = g;
  const IntAdjRows expected = cg.build_int_adjacency();
  const auto expected_edges = cg.edges_ordered_borrowed().size();
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      for (int k = 0; k < 50; ++k) {
        // No earlier line of this test calls int_adjacency, so the threads may meet while the
        // cache is being filled. Whoever fills it, each reader must see complete rows.
        good = good && *cg.int_adjacency() == expected;
        good = good && cg.edges_ordered_borrowed().size() == expected_edges;
        good = good && cg.neighbors("3").has_value();
      }
      ok[t] = good ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 1) << t;
  EXPECT_TRUE(cg.int_adj_cache_valid());
}

// Both kinds of copy keep content, revision, mode and free slots, and both start with an unfilled
// adjacency cache. They differ in the policy: a full copy takes the records and the loss matrix
// along, a fresh one starts with no records and default costs.
TEST(MultiGraphStore, CopiesWithAndWithoutPolicyHistory) {
  RuntimePolicy policy(CompatibilityMode::hardened);
  policy.loss_matrix.validate_cost = 99.0;
  MultiGraph g = MultiGraph::with_runtime_policy(std::move(policy));
  for (const char* n : {"p", "q", "r"}) g.add_node_with_attrs(n, {});
  add(g, "r", "p", std::nullopt, w(1));
  add(g, "p", "r");
  add(g, "q", "q");
  g.remove_node("q");  // frees slot 1
  g.int_adjacency();
  const auto records = g.runtime_policy().decision_log.records.size();

  for (bool fresh : {true, false}) {
    MultiGraph c = fresh ? g.clone_with_fresh_policy() : g.clone();
    EXPECT_EQ(c.revision(), g.revision());
    EXPECT_EQ(c.mode(), CompatibilityMode::hardened);
    EXPECT_FALSE(c.int_adj_cache_filled());
    EXPECT_EQ(edges(c), edges(g));
    EXPECT_EQ(strs(c.nodes_ordered()), strs(g.nodes_ordered()));
    EXPECT_EQ(c.edge_count(), 2u);
    EXPECT_EQ(c.edge_attrs("p", "r", 0)->at("w"), RoveVazir(std::int64_t{1}));
    if (fresh) {
      EXPECT_TRUE(c.runtime_policy().decision_log.records.empty());
      // The mode survives but the changed cost does not: 99.0 belongs to the original policy
      // object, and the fresh one is built from the mode alone.
      EXPECT_EQ(c.runtime_policy().loss_matrix.validate_cost, 30.0);
    } else {
      EXPECT_EQ(c.runtime_policy().decision_log.records.size(), records);
      EXPECT_EQ(c.runtime_policy().loss_matrix.validate_cost, 99.0);
    }
    // The freed slot travels with the copy; the copy is independent.
    c.add_node_with_attrs("s", {});
    // Nodes p, q and r took slots 0, 1 and 2, so the removal of "q" left slot 1 for the next node.
    // A copy that lost the free slot would put "s" elsewhere.
    EXPECT_EQ(*c.storage().find_slot("s"), 1u);
    add(c, "p", "s");
    EXPECT_FALSE(g.contains("s"));
    // Edits on the copy write to its own log, so the original's record count stays the same
    // through both rounds.
    EXPECT_EQ(g.runtime_policy().decision_log.records.size(), records);
  }
}

TEST(MultiGraphStore, PolicyReplacementAndSaturatingRevision) {
  MultiGraph g(CompatibilityMode::strict);
  add(g, "a", "b");
  const auto rev = g.revision();
  // Replacing the policy swaps the mode and the record log and leaves the graph and its revision
  // untouched, so the old record of the edge is gone.
  g.set_runtime_policy(RuntimePolicy(CompatibilityMode::hardened));
  EXPECT_EQ(g.mode(), CompatibilityMode::hardened);
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_TRUE(g.runtime_policy().decision_log.records.empty());

  // The revision is 3 here, so adding the maximum would wrap to 2 in plain 64-bit arithmetic. It
  // stops at the maximum instead.
  g.advance_revision(std::numeric_limits<std::uint64_t>::max());
  // Fills the cache at the saturated revision. The edge added next cannot move the revision any
  // further, so comparing revisions would wrongly accept the old rows.
  g.int_adjacency();
  add(g, "a", "c");
  EXPECT_EQ(g.revision(), std::numeric_limits<std::uint64_t>::max());
  // A saturated revision cannot key the cache: readers always see the rows.
  EXPECT_FALSE(g.int_adj_cache_valid());
  EXPECT_EQ(*g.int_adjacency(), (IntAdjRows{{1, 2}, {0}, {0}}));
}

}  // namespace

namespace {

// Degrees against the edge list: every keyed edge counts at both ends, a
// self-loop twice at its node; removed nodes leave recycled slots behind.
// The degrees the store keeps through every kind of edit (keyless and keyed
// adds, edge and node removals, clearing, batches, copies) equal a recount
// from the edge list, a self-loop counting twice.
TEST(MultiGraphStore, DegreesMatchTheEdgeList) {
  // Recounts degrees from the edge list in a deliberately plain way, sharing no counter with the
  // store. It also fixes the two answers for missing nodes: an unknown name gives no value,
  // whereas a position past the end gives 0.
  auto expect_recount = [](const MultiGraph& g, const std::string& where) {
    SCOPED_TRACE(where);
    std::vector<std::uint64_t> expect;
    for (std::string_view x : g.nodes_ordered()) {
      std::uint64_t d = 0;
      // Adding both comparisons gives 2 for a self-loop and 1 for an edge with one end at this
      // node.
      for (const auto& [a, b, k] : edges(g)) d += (a == x) + (b == x);
      expect.push_back(d);
    }
    const auto names = g.nodes_ordered();
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(g.degree_at_position(i), expect[i]);
      EXPECT_EQ(g.degree(names[i]), std::optional<std::uint64_t>(expect[i]));
    }
    EXPECT_EQ(g.degree("absent"), std::nullopt);
    EXPECT_EQ(g.degree_at_position(names.size()), 0u);
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    MultiGraph g(CompatibilityMode::strict);
    // Between one and nine names. With a single name each edge is a self-loop on "0", which puts
    // the double counting under constant test.
    const int n = 1 + static_cast<int>(rng() % 9);
    for (int i = 0; i < 60; ++i) {
      const std::string u = std::to_string(rng() % n);
      const std::string v = std::to_string(rng() % n);
      switch (rng() % 10) {
        case 0:
          if (g.contains(u)) g.remove_node(u);
          break;
        case 1:
        case 2:
          g.remove_edge(u, v, rng() % 2 ? std::optional<EdgeKey>() : std::optional<EdgeKey>(rng() % 3));
          break;
        case 3:
          add(g, u, v, rng() % 3);
          break;
        case 4:
          // Clearing is held to about one step in forty, so that graphs have time to gather edges
          // before they are emptied.
          if (rng() % 4 == 0) g.clear_edges();
          break;
        case 5: {
          std::vector<KeyedEdgeAttrs<std::string>> batch;
          batch.push_back({u, v, rng() % 3, {}});
          // The second row starts at the end of the first, so the batch can use a node it has just
          // created, and it may repeat the same pair and key. A merged row must not raise any
          // degree.
          batch.push_back({v, std::to_string(rng() % n), rng() % 3, {}});
          g.extend_keyed_edges_with_attrs_unrecorded(std::move(batch));
          break;
        }
        default:
          add(g, u, v);
      }
      // Counting after each step ties a wrong degree to the edit that caused it instead of finding
      // it at the end of the round.
      expect_recount(g, "round " + std::to_string(round) + " step " + std::to_string(i));
    }
    expect_recount(g.clone(), "clone");
    // Whatever this copy does to the order of rows, the degree at each node must still match its
    // own edge list.
    expect_recount(g.clone_for_copy_walk(), "copy-walk clone");
  }
}

}  // namespace
