// DiGraph store: arcs of a new store handed over whole (add_fresh_named_edges)
// against the recorded single insertions they stand for.
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "alloc_fault.hpp"
#include "digraph_fixtures.hpp"

namespace vko_classes::digraph::testing {
namespace {

using vko_classes::EdgeAttrColumn;
using vko_classes::testing::throws_failing_at;

DiGraph strict_store() { return DiGraph(CompatibilityMode::strict); }

// Texts that exercise the node map: decimals across digit changes and keys
// sharing a long opening.
Names names_of(std::size_t n, bool long_opening) {
  Names out;
  for (std::size_t i = 0; i < n; ++i) {
    // The texts are distinct because 7919 is prime and n + 3 stays below it in these tests, so no
    // two i below n give the same remainder. With n = 3 the remainders modulo 6 are 0, 5 and 4.
    const std::string d = std::to_string((i * 7919) % (n + 3));
    out.push_back(long_opening ? "tuple:(str:22:aaaaaaaaaaaaaaaaaaaaaa, int:" + d + ")" : d);
  }
  return out;
}

// The views point into `names`, so the Names passed in must outlive the result and stay unmodified
// while it is used.
std::vector<std::string_view> views(const Names& names) { return {names.begin(), names.end()}; }

// Distinct arcs over n nodes (an arc and its reverse both among them, and
// self-loops when `loops`), a path through every node, shuffled, the nodes
// then numbered by first appearance (source first), as the insertions make them.
Pairs arcs_making_nodes_in_order(std::size_t n, std::size_t count, unsigned seed, bool loops) {
  std::mt19937 rng(seed);
  // n must be at least 1, since n - 1 is the upper end of the range.
  std::uniform_int_distribution<NodeIndex> pick(0, static_cast<NodeIndex>(n - 1));
  std::set<IndexPair> seen;
  Pairs arcs;
  auto add = [&](NodeIndex a, NodeIndex b) {
    // The self-loop test comes first, so a loop that is not wanted never enters `seen`. The insert
    // then drops an arc already present, since a repeated arc makes the store decline the whole
    // batch.
    if ((a != b || loops) && seen.insert({a, b}).second) arcs.emplace_back(a, b);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const NodeIndex a = pick(rng), b = pick(rng);
    add(a, b);
    if (i % 5 == 0) add(b, a);
  }
  // The path puts every node in at least one arc. Random draws alone could miss a node, and a key
  // that no arc names also gets the batch declined.
  for (NodeIndex i = 0; i + 1 < n; ++i) add(i + 1, i);
  // With one node and no loops, nothing has been added so far, and an empty batch is declined. The
  // single self-loop is therefore used whatever `loops` says.
  if (n == 1) arcs.assign(1, IndexPair{0, 0});
  std::shuffle(arcs.begin(), arcs.end(), rng);
  // UINT32_MAX marks a node that has no number yet.
  std::vector<NodeIndex> number(n, UINT32_MAX);
  NodeIndex next = 0;
  for (auto& [a, b] : arcs) {
    // The numbering must follow the shuffle, because it depends on the final arc order. Arcs
    // (4,2), (2,0) give 4 the number 0, 2 the number 1 and 0 the number 2, and so become (0,1),
    // (1,2). Both lookups use the old indices before a and b are overwritten in place.
    if (number[a] == UINT32_MAX) number[a] = next++;
    if (number[b] == UINT32_MAX) number[b] = next++;
    a = number[a];
    b = number[b];
  }
  return arcs;
}

using RecordText = std::tuple<std::string, Names, Names, double>;

// The tuples own their text, so two ledgers can be compared after either store has changed.
// Records are compared in ledger order.
std::vector<RecordText> record_texts(const DiGraph& g) {
  std::vector<RecordText> out;
  for (const DecisionRecord& r : records(g))
    out.emplace_back(std::string(r.operation.view()), signals(r), observed(r), r.incompatibility_probability);
  return out;
}

// Each arc's map in storage order: (name, value kind, value) per entry.
std::vector<std::vector<std::tuple<std::string, int, RoveVazir>>> arc_maps(const DiGraph& g) {
  std::vector<std::vector<std::tuple<std::string, int, RoveVazir>>> out;
  for (std::size_t i = 0; i < g.edge_count(); ++i) {
    auto& entries = out.emplace_back();
    // The kind stands beside the value so that an integer and a float of equal size show up as
    // different entries.
    for (const auto& [k, v] : g.edge_attrs_at(i)) entries.emplace_back(k, static_cast<int>(v.kind()), v);
  }
  return out;
}

// Indices are turned into keys but keep their order within the row, so rows holding the same
// neighbours in another order do not compare equal.
std::vector<Names> rows_of(const DiGraph& g, bool successors) {
  std::vector<Names> out;
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    Names& row = out.emplace_back();
    for (const NodeIndex j : (successors ? g.succ_rows() : g.pred_rows())[i]) row.emplace_back(g.node_key(j));
  }
  return out;
}

void expect_same_store(const DiGraph& got, const DiGraph& want) {
  EXPECT_EQ(node_keys(got), node_keys(want));
  EXPECT_EQ(stored_edges(got), stored_edges(want));
  EXPECT_EQ(out_edges(got), out_edges(want));
  EXPECT_EQ(rows_of(got, true), rows_of(want, true));
  EXPECT_EQ(rows_of(got, false), rows_of(want, false));
  EXPECT_EQ(arc_maps(got), arc_maps(want));
  EXPECT_EQ(record_texts(got), record_texts(want));
  EXPECT_EQ(got.revision(), want.revision());
  // Equal key lists only show the order of the nodes. Looking up each key also checks that the
  // node map leads back to the right index.
  for (std::size_t i = 0; i < want.node_count(); ++i) {
    const std::string key(want.node_key(i));
    EXPECT_EQ(got.node_index(key), std::optional<std::size_t>(i)) << key;
  }
}

// The arcs' values by kind (none: the arc goes without a map).
const std::vector<std::function<std::optional<RoveVazir>(std::size_t)>>& weight_kinds() {
  static const std::vector<std::function<std::optional<RoveVazir>(std::size_t)>> kinds = {
      [](std::size_t k) { return RoveVazir(0.5 * static_cast<double>(k)); },
      [](std::size_t k) { return RoveVazir(static_cast<std::int64_t>(k) - 7); },
      [](std::size_t k) -> std::optional<RoveVazir> {
        // Index 0 falls in the branch without a value, so the division below never sees zero. The
        // sequence starts with none, false, 0.5, none, true.
        if (k % 3 == 0) return std::nullopt;
        return k % 3 == 1 ? RoveVazir(k % 2 == 0) : RoveVazir(1.0 / static_cast<double>(k));
      },
      [](std::size_t) -> std::optional<RoveVazir> { return std::nullopt; },
  };
  return kinds;
}

EdgeAttrColumn staged_values(std::size_t count, std::string_view name, std::size_t kind) {
  EdgeAttrColumn staged;
  for (std::size_t k = 0; k < count; ++k) {
    if (const std::optional<RoveVazir> value = weight_kinds()[kind](k)) {
      // Room for k + 1 arcs is reserved under the name before slot k is assigned. Arcs without a
      // value are passed over, so with the last kind the column stays as it was constructed.
      staged.reserve_value(k + 1, name);
      staged.assign_value(k, *value);
    }
  }
  return staged;
}

TEST(DiGraphFreshBatch, NamedArcsRecordedAsSingleInsertions) {
  for (bool long_opening : {false, true}) {
    for (std::size_t n : {1u, 2u, 3u, 57u, 2000u}) {
      for (bool loops : {false, true}) {
        for (std::size_t w = 0; w < weight_kinds().size(); ++w) {
          SCOPED_TRACE(::testing::Message() << "long " << long_opening << " n " << n << " loops " << loops << " w "
                                            << w);
          const Names names = names_of(n, long_opening);
          // w is below 4, so n * 4 + w gives each pair of size and value kind its own seed.
          const Pairs arcs = arcs_making_nodes_in_order(n, 3 * n, static_cast<unsigned>(n * 4 + w), loops);
          DiGraph want = strict_store();
          for (std::size_t k = 0; k < arcs.size(); ++k) {
            const auto [a, b] = arcs[k];
            AttrMap m;
            if (const std::optional<RoveVazir> value = weight_kinds()[w](k)) m.insert_or_assign("weight", *value);
            // The lookups run before the insertion, so they are empty for an endpoint that this
            // arc is about to create and hold the index for a known one.
            const auto si = want.node_index(names[a]);
            const auto ti = want.node_index(names[b]);
            ASSERT_TRUE(want.add_edge_with_attrs_at(names[a], si, names[b], ti, std::move(m)).ok());
          }
          DiGraph got = strict_store();
          const std::vector<std::string_view> keys = views(names);
          ASSERT_TRUE(got.add_fresh_named_edges(keys, arcs, staged_values(arcs.size(), "weight", w)));
          expect_same_store(got, want);
          // Later edits go on as on the other store.
          for (DiGraph* g : {&got, &want}) {
            ASSERT_TRUE(g->add_edge_with_attrs(names[0], "str:3:new", {{"weight", RoveVazir(3.0)}}).ok());
            // For n = 1 all three edits meet on one key: this arc is a self-loop, and the removal
            // below takes away the node that both earlier edits touched.
            ASSERT_TRUE(g->add_edge_with_attrs(names[n - 1], names[0], {{"other", RoveVazir(true)}}).ok());
            ASSERT_TRUE(g->remove_node(names[n / 2]));
          }
          expect_same_store(got, want);
        }
      }
    }
  }
}

// Batches the store turns down (the single insertions take them) leave it
// as it was.
TEST(DiGraphFreshBatch, NamedArcsDeclined) {
  const Names names = {"str:1:a", "str:1:b", "str:1:c"};
  struct Case {
    const char* what;
    Names names;
    Pairs arcs;
    const char* weight;  // under this name, a value per arc
    bool store_has_node;
  };
  const std::vector<Case> cases = {
      {"a node made out of order", names, {{0, 2}, {1, 2}}, "w", false},
      {"a node never named", names, {{0, 1}}, "w", false},
      {"an index past the names", names, {{0, 1}, {2, 3}}, "w", false},
      {"an arc repeated", names, {{0, 1}, {1, 2}, {0, 1}}, "w", false},
      {"a self-loop repeated", names, {{0, 0}, {0, 1}, {1, 2}, {0, 0}}, "w", false},
      {"a name given twice", {"str:1:a", "str:1:b", "str:1:a"}, {{0, 1}, {1, 2}}, "w", false},
      {"an incompatible name", names, {{0, 1}, {1, 2}}, "__vko_incompatible_w", false},
      {"no arc", {}, {}, "w", false},
      {"a store with a node", names, {{0, 1}, {1, 2}}, "w", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiGraph g = strict_store();
    if (c.store_has_node) g.add_node_with_attrs("str:1:z", {});
    // Both numbers are read after the optional node is added, so the checks below compare with the
    // state just before the batch.
    const std::uint64_t revision = g.revision();
    const std::size_t record_count = records(g).size();
    EdgeAttrColumn staged;
    for (std::size_t k = 0; k < c.arcs.size(); ++k) {
      staged.reserve_value(k + 1, c.weight);
      staged.assign_value(k, RoveVazir(1.5));
    }
    const std::vector<std::string_view> keys = views(c.names);
    EXPECT_FALSE(g.add_fresh_named_edges(keys, c.arcs, std::move(staged)));
    EXPECT_EQ(g.node_count(), c.store_has_node ? 1u : 0u);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.revision(), revision);
    EXPECT_EQ(records(g).size(), record_count);
  }
  // Reverse arcs are two arcs.
  DiGraph g = strict_store();
  const Pairs both = {{0, 1}, {1, 0}, {1, 2}, {2, 1}};
  ASSERT_TRUE(g.add_fresh_named_edges(views(names), both, staged_values(both.size(), "w", 0)));
  EXPECT_EQ(stored_edges(g), (Names{"str:1:a>str:1:b", "str:1:b>str:1:a", "str:1:b>str:1:c", "str:1:c>str:1:b"}));
}

// A failure anywhere in the batch leaves the store as it was.
TEST(DiGraphFreshBatch, FailedBatchChangesNothing) {
  const Names names = names_of(40, true);
  Pairs arcs;
  // The chain names nodes 0 to 39 in rising order and the arc back to 0 adds none, so the 40 arcs
  // meet the batch's ordering rule.
  for (NodeIndex i = 0; i + 1 < 40; ++i) arcs.emplace_back(i, i + 1);
  arcs.emplace_back(39, 0);
  bool completed = false;
  // Each round moves the failure one step further, with a new store and new staged values, until
  // the call gets through without failing and `completed` ends the loop.
  for (std::int64_t at = 0; !completed; ++at) {
    DiGraph g = strict_store();
    EdgeAttrColumn staged = staged_values(arcs.size(), "w", 0);
    const std::vector<std::string_view> keys = views(names);
    bool taken = false;
    const bool threw =
        throws_failing_at(at, [&] { taken = g.add_fresh_named_edges(keys, arcs, std::move(staged)); }, completed);
    EXPECT_EQ(threw, !completed);
    if (threw) {
      EXPECT_EQ(g.node_count(), 0u);
      EXPECT_EQ(g.edge_count(), 0u);
      EXPECT_EQ(g.revision(), 0u);
      EXPECT_TRUE(records(g).empty());
      // The store takes the arcs one by one afterwards.
      ASSERT_TRUE(g.add_edge_with_attrs(names[0], names[1], {}).ok());
      EXPECT_EQ(out_edges(g), (Names{names[0] + ">" + names[1]}));
    } else {
      EXPECT_TRUE(taken);
      // The nodes were already numbered by first appearance, so the stored index pairs must equal
      // the input exactly.
      EXPECT_EQ(storage_order(g), arcs);
      EXPECT_EQ(records(g).size(), arcs.size());
    }
  }
}

}  // namespace
}  // namespace vko_classes::digraph::testing
