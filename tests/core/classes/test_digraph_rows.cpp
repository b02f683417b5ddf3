// The DiGraph store's rows against a vector-of-vectors model, by index, over
// seeded random runs: single and batch insertion (the batch sizes reach the
// path that lays rows out before linking), removals and re-adds, clearing,
// copy-walk reordering and clones, on graphs with a few long rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "alloc_fault.hpp"
#include "digraph_fixtures.hpp"

namespace vko_classes::digraph::testing {
namespace {

using Model = std::vector<std::vector<NodeIndex>>;

struct RowsModel {
  Names nodes;
  Model succ;
  Model pred;

  std::size_t index_of(const std::string& k) {
    auto it = std::find(nodes.begin(), nodes.end(), k);
    if (it != nodes.end()) return static_cast<std::size_t>(it - nodes.begin());
    nodes.push_back(k);
    succ.emplace_back();
    pred.emplace_back();
    return nodes.size() - 1;
  }
  void add_edge(std::size_t s, std::size_t t) {
    auto& out = succ[s];
    if (std::find(out.begin(), out.end(), t) != out.end()) return;
    out.push_back(static_cast<NodeIndex>(t));
    pred[t].push_back(static_cast<NodeIndex>(s));
  }
  bool remove_edge(std::size_t s, std::size_t t) {
    auto it = std::find(succ[s].begin(), succ[s].end(), t);
    if (it == succ[s].end()) return false;
    succ[s].erase(it);
    pred[t].erase(std::find(pred[t].begin(), pred[t].end(), s));
    return true;
  }
  void remove_node(std::size_t g) {
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(g));
    for (Model* rows : {&succ, &pred}) {
      rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(g));
      for (auto& row : *rows) {
        std::vector<NodeIndex> kept;
        for (NodeIndex v : row)
          if (v != g) kept.push_back(v > g ? v - 1 : v);
        row = kept;
      }
    }
  }
  // Predecessor rows as the copy walk leaves them: sources by index.
  void walk_pred() {
    for (auto& row : pred) row.clear();
    for (std::size_t u = 0; u < succ.size(); ++u)
      for (NodeIndex v : succ[u]) pred[v].push_back(static_cast<NodeIndex>(u));
  }
};

void expect_rows(const DiGraph& g, const RowsModel& m) {
  ASSERT_EQ(node_keys(g), m.nodes);
  ASSERT_EQ(g.succ_rows(), m.succ);
  ASSERT_EQ(g.pred_rows(), m.pred);
  expect_consistent(g);
}

TEST(DiGraphRowsRandom, AgreeWithModelThroughRemovalsBatchesAndClones) {
  for (unsigned seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // Node names from a pool of 40; a third of the endpoints are one of three hubs.
    auto name = [&] { return std::to_string(below(3) == 0 ? below(3) : below(40)); };
    DiGraph g(CompatibilityMode::strict);
    RowsModel m;
    for (int step = 0; step < 1500; ++step) {
      SCOPED_TRACE(step);
      const std::size_t op = below(100);
      if (op < 45) {
        const std::string a = name(), b = name();
        ASSERT_TRUE(g.add_edge_with_attrs(a, b, {}).ok());
        const std::size_t s = m.index_of(a);
        m.add_edge(s, m.index_of(b));
      } else if (op < 60) {
        const std::string a = name(), b = name();
        const bool held = g.node_index(a) && g.node_index(b);
        const bool removed = g.remove_edge(a, b);
        ASSERT_EQ(removed, held && m.remove_edge(*g.node_index(a), *g.node_index(b)));
      } else if (op < 66) {
        const std::string a = name();
        if (auto i = g.node_index(a)) {
          m.remove_node(*i);
          ASSERT_TRUE(g.remove_node(a));
        }
      } else if (op < 70) {
        const std::string a = name();
        g.add_node_with_attrs(a, {});
        m.index_of(a);
      } else if (op < 76) {
        // A batch by index with new keys, often long enough that every row is
        // laid out with room for it first.
        std::vector<std::string> fresh;
        for (int k = 0; k < 2; ++k) {
          std::string key = "n" + std::to_string(step) + "_" + std::to_string(k);
          fresh.push_back(key);
        }
        const std::vector<std::string_view> keys(fresh.begin(), fresh.end());
        const std::size_t n = g.node_count() + keys.size();
        std::vector<IndexPair> batch(below(3) == 0 ? 4 : 80 + below(40));
        for (auto& e : batch) e = {static_cast<NodeIndex>(below(n + 2)), static_cast<NodeIndex>(below(n + 2))};
        g.extend_index_edges_unrecorded(keys, batch);
        for (const auto& k : fresh) m.index_of(k);
        for (const auto& [s, t] : batch)
          if (s < n && t < n) m.add_edge(s, t);
      } else if (op < 80) {
        std::vector<std::pair<std::string, std::string>> batch(below(20));
        for (auto& e : batch) e = {name(), name()};
        g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(batch));
        for (const auto& [a, b] : batch) {
          const std::size_t s = m.index_of(a);
          m.add_edge(s, m.index_of(b));
        }
      } else if (op < 82) {
        g.clear_edges();
        for (auto& row : m.succ) row.clear();
        for (auto& row : m.pred) row.clear();
      } else if (op < 86) {
        g.reorder_pred_rows_for_pz_copy_walk();
        m.walk_pred();
      } else if (op < 93) {
        // The clone goes on in place of the store; the original must not
        // move when the clone does.
        DiGraph c = g.clone_with_fresh_policy();
        expect_rows(c, m);
        c.add_edge_with_attrs("0", "1", {});
        expect_rows(g, m);
        const std::size_t s = m.index_of("0");
        m.add_edge(s, m.index_of("1"));
        g = std::move(c);
      } else {
        DiGraph c = g.clone_for_copy_walk();
        m.walk_pred();
        expect_rows(c, m);
        g = std::move(c);
      }
      expect_rows(g, m);
    }
  }
}

// An insertion whose allocation fails leaves rows and edge map agreeing.
TEST(DiGraphRows, FailedInsertionLeavesTheStoreConsistent) {
  DiGraph base = make_graph({}, {{"a", "b"}, {"a", "c"}, {"b", "c"}, {"c", "a"}, {"a", "d"}});
  const std::vector<IndexPair> batch(100, IndexPair{0, 4});
  const std::vector<std::string_view> fresh_keys = {"e"};
  bool completed_single = false;
  bool completed_batch = false;
  for (std::int64_t fail_at = 0; fail_at < 64 && !(completed_single && completed_batch); ++fail_at) {
    SCOPED_TRACE(fail_at);
    DiGraph g = base.clone_with_fresh_policy();
    DiGraph h = base.clone_with_fresh_policy();
    {
      vko_classes::testing::AllocFault fault(fail_at);
      try {
        g.add_edge_with_attrs("a", "x", {});
      } catch (const std::bad_alloc&) {
      }
      completed_single |= !fault.fired();
    }
    expect_consistent(g);
    {
      vko_classes::testing::AllocFault fault(fail_at);
      try {
        h.extend_index_edges_unrecorded(fresh_keys, batch);
      } catch (const std::bad_alloc&) {
      }
      completed_batch |= !fault.fired();
    }
    expect_consistent(h);
  }
  EXPECT_TRUE(completed_single);
  EXPECT_TRUE(completed_batch);
}

}  // namespace
}  // namespace vko_classes::digraph::testing
