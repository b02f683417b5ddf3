// Directed multigraph store: invariant sweep over seeded random edit
// sequences. After every step the rows, the pair map, the edge count and the
// edge-pair index must agree with each other; lookups by index must agree
// with lookups by name.
#include <gtest/gtest.h>

#include <new>
#include <random>

#include "alloc_fault.hpp"

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::EdgePairPosition;
using vko_classes::digraph::KeyedEdgeItem;

void check_invariants(const MultiDiGraph& g, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(g.succ().size(), g.nodes().size());
  ASSERT_EQ(g.pred().size(), g.nodes().size());
  std::uint64_t keys = 0;
  std::size_t succ_entries = 0;
  for (std::size_t i = 0; i < g.nodes().size(); ++i) {
    const std::string& name = g.nodes().nth(i)->first;
    ASSERT_EQ(g.succ().nth(i)->first, name);
    ASSERT_EQ(g.pred().nth(i)->first, name);
    for (const auto& entry : g.succ().nth(i)->second) {
      ++succ_entries;
      const auto pair = g.edges().find(
          vko_classes::digraph::DirectedEdgeKeyRef{name, entry.first});
      ASSERT_NE(pair, g.edges().end()) << name << ">" << entry.first;
      std::vector<std::uint64_t> pair_keys;
      for (const auto& k : pair->second) pair_keys.push_back(k.first);
      ASSERT_EQ(std::vector<std::uint64_t>(entry.second.begin(), entry.second.end()), pair_keys);
      const auto& back = g.pred().at(entry.first).at(name);
      ASSERT_EQ(std::vector<std::uint64_t>(back.begin(), back.end()), pair_keys);
    }
  }
  std::size_t pred_entries = 0;
  for (const auto& row : g.pred()) pred_entries += row.second.size();
  for (const auto& pair : g.edges()) {
    ASSERT_FALSE(pair.second.empty());
    keys += pair.second.size();
  }
  EXPECT_EQ(succ_entries, g.edges().size());
  EXPECT_EQ(pred_entries, g.edges().size());
  EXPECT_EQ(keys, g.edge_count());

  // Index answers (whether served by the table or by names) match the map.
  const std::size_t n = g.node_count();
  for (std::size_t s = 0; s < n; ++s) {
    for (std::size_t t = 0; t < n; ++t) {
      const auto pair = g.edges().find(vko_classes::digraph::DirectedEdgeKeyRef{
          g.nodes().nth(s)->first, g.nodes().nth(t)->first});
      const std::size_t expected = pair == g.edges().end() ? 0 : pair->second.size();
      ASSERT_EQ(g.edge_key_count_by_indices(s, t), expected) << s << "," << t;
      const EdgePairPosition pos = g.edge_pair_position(s, t);
      if (pos.outcome == EdgePairPosition::Outcome::Found) {
        ASSERT_NE(pair, g.edges().end());
        ASSERT_EQ(pos.position, static_cast<std::size_t>(pair - g.edges().begin()));
      } else if (pos.outcome == EdgePairPosition::Outcome::Absent) {
        ASSERT_EQ(pair, g.edges().end());
      }
    }
  }
}

TEST(MultiDiGraphInvariants, RandomEditSequences) {
  for (std::uint32_t seed : {1u, 7u, 42u, 2024u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto name = [&] { return std::string(1, static_cast<char>('a' + pick(7))); };
    MultiDiGraph g = strict_store();
    for (int step = 0; step < 300; ++step) {
      const int op = pick(100);
      std::string what;
      if (op < 45) {
        const std::string s = name(), t = name();
        std::optional<std::uint64_t> key;
        if (pick(3) == 0) key = static_cast<std::uint64_t>(pick(5));
        what = "add " + s + ">" + t;
        add(g, s, t, key);
      } else if (op < 70) {
        const std::string s = name(), t = name();
        std::optional<std::uint64_t> key;
        if (pick(2) == 0) key = static_cast<std::uint64_t>(pick(5));
        what = "remove_edge " + s + ">" + t;
        g.remove_edge(s, t, key);
      } else if (op < 76) {
        what = "remove_node";
        g.remove_node(name());
      } else if (op < 80) {
        what = "extend";
        std::vector<KeyedEdgeItem> items;
        items.push_back({name(), name(), static_cast<std::uint64_t>(pick(5)), {}});
        g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
      } else if (op < 82) {
        what = "clear_edges";
        g.clear_edges();
      } else {
        // Lookups that may build the pair table mid-sequence.
        what = "lookups";
        for (int i = 0; i < 40; ++i) {
          g.edge_pair_position(static_cast<std::size_t>(pick(8)),
                               static_cast<std::size_t>(pick(8)));
        }
      }
      check_invariants(g, "step " + std::to_string(step) + ": " + what);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace

namespace {

using vko_runtime::RoveVazir;

// ---------------------------------------------------------------------------
// Allocation failures part-way through an edit: the rows, the pair map and
// the edge count still agree, a failed new key leaves no trace, and the
// revision moves so the cached rows built before are not served.

//   a -> b (keys 0, 1)    b -> c (key 0)    c -> c (key 0)
MultiDiGraph fault_fixture() {
  MultiDiGraph g = strict_store();
  add(g, "a", "b");
  add(g, "a", "b");
  add(g, "b", "c");
  add(g, "c", "c");
  return g;
}

struct FaultCase {
  const char* name;
  void (*edit)(MultiDiGraph&);
};

const FaultCase kFaultCases[] = {
    {"edge between new nodes",
     [](MultiDiGraph& g) {
       add(g, "new_source_node_x", "new_target_node_y", std::nullopt, AttrMap{{"w", RoveVazir(1)}});
     }},
    {"new key on a present pair",
     [](MultiDiGraph& g) { add(g, "a", "b", 7, AttrMap{{"w", RoveVazir(2)}}); }},
    {"new pair between present nodes", [](MultiDiGraph& g) { add(g, "c", "a"); }},
    {"node with attributes",
     [](MultiDiGraph& g) {
       g.add_node_with_attrs("fresh_node_with_a_long_name",
                             AttrMap{{"colour", RoveVazir("a long red value that allocates")}});
     }},
    {"keyed edge batch", [](MultiDiGraph& g) {
       std::vector<KeyedEdgeItem> items;
       items.push_back({"a", "c", 0, {}});
       items.push_back({"batch_node_with_long_name_p", "batch_node_with_long_name_q", 3, {}});
       items.push_back({"b", "c", 5, {}});
       g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
     }},
    {"keyed edge batch over present pairs", [](MultiDiGraph& g) {
       std::vector<KeyedEdgeItem> items;
       items.push_back({"a", "b", 1, AttrMap{{"w", RoveVazir(3)}}});
       items.push_back({"a", "b", 9, {}});
       items.push_back({"c", "a", 0, {}});
       items.push_back({"c", "a", 1, {}});
       items.push_back({"c", "c", 2, {}});
       g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
     }},
    {"keyed edge batch filling several rows per node", [](MultiDiGraph& g) {
       std::vector<KeyedEdgeItem> items;
       for (int i = 0; i < 12; ++i) {
         const std::string s = std::string(1, static_cast<char>('a' + i % 3));
         const std::string t = "row_target_with_a_long_name_" + std::to_string(i % 5);
         items.push_back({s, t, static_cast<std::uint64_t>(i % 4), AttrMap{{"w", RoveVazir(i)}}});
         items.push_back({t, s, 0, {}});
       }
       g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
     }},
    {"node batch", [](MultiDiGraph& g) {
       std::vector<MultiDiGraph::NodeItem> items;
       items.emplace_back("batch_node_with_long_name_r", AttrMap{});
       items.emplace_back("a", AttrMap{});
       items.emplace_back("batch_node_with_long_name_s", AttrMap{});
       g.extend_nodes_with_attrs_unrecorded(std::move(items));
     }},
};

bool same_csr(const vko_classes::digraph::DiCsr& x, const vko_classes::digraph::DiCsr& y) {
  return x.succ_offsets == y.succ_offsets && x.succ_targets == y.succ_targets &&
         x.pred_offsets == y.pred_offsets && x.pred_sources == y.pred_sources;
}

TEST(MultiDiGraphInvariants, AllocationFailuresPartWay) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    bool completed = false;
    for (std::int64_t fail_at = 0; fail_at < 500 && !completed; ++fail_at) {
      MultiDiGraph g = fault_fixture();
      ASSERT_TRUE(g.csr().ok());  // cached at the fixture's revision
      const std::uint64_t revision = g.revision();
      const std::vector<std::string> before = edge_list(g);
      bool threw = false;
      {
        vko_classes::testing::AllocFault fault(fail_at);
        try {
          c.edit(g);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        completed = !fault.fired();
      }
      check_invariants(g, "failing allocation " + std::to_string(fail_at));
      if (::testing::Test::HasFatalFailure()) return;
      if (!threw) continue;
      // A failed edit that changed anything has moved the revision; the
      // rows served afterwards are those of the store as it now is.
      if (edge_list(g) != before) {
        EXPECT_GT(g.revision(), revision) << fail_at;
      }
      const auto served = g.csr();
      const auto fresh = g.clone_with_fresh_policy().csr();
      ASSERT_TRUE(served.ok() && fresh.ok());
      EXPECT_TRUE(same_csr(*served.value(), *fresh.value())) << fail_at;
    }
    EXPECT_TRUE(completed) << "no run got through without a failure";
  }
}

}  // namespace
