// Small helpers for the DiGraph store tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "flat_rows_print.hpp"

namespace vko_classes::digraph::testing {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::DecisionRecord;
using vko_runtime::RoveVazir;

using Rows = IndexRows;
using Pairs = std::vector<IndexPair>;
using Names = std::vector<std::string>;

inline Names node_keys(const DiGraph& g) {
  Names out;
  for (std::size_t i = 0; i < g.node_count(); ++i) out.emplace_back(g.node_key(i));
  return out;
}

// Edge-map keys in storage order.
inline Pairs storage_order(const DiGraph& g) {
  Pairs out;
  for (const auto& [key, attrs] : g.edge_map()) out.push_back(key);
  return out;
}

// Edge-map keys in storage order as "s>t" texts.
inline Names stored_edges(const DiGraph& g) {
  // Differs from out_edges once an edge is removed, because the last stored edge fills the gap.
  // With a>b, a>c, b>c, removing a>b leaves b>c, a>c here but a>c, b>c there.
  Names out;
  for (const IndexPair& p : storage_order(g))
    out.push_back(std::string(g.node_key(p.first)) + ">" + std::string(g.node_key(p.second)));
  return out;
}

// Out-edge order as "s>t" texts, easy to read in failures.
inline Names out_edges(const DiGraph& g) {
  Names out;
  for (const BorrowedEdge& e : g.edges_ordered_borrowed()) {
    out.push_back(std::string(e.left) + ">" + std::string(e.right));
  }
  return out;
}

// Copies the views into owned strings, so the result can be compared with Names and does not
// depend on the store staying unchanged.
inline Names as_names(const std::vector<std::string_view>& v) { return Names(v.begin(), v.end()); }

inline const auto& records(const DiGraph& g) {
  return g.runtime_policy().decision_log.records;
}

// Keeps the order of the evidence, as observed does, so the same index in both results refers to
// the same item.
inline Names signals(const DecisionRecord& r) {
  Names out;
  for (const auto& t : r.evidence) out.push_back(t.signal.str());
  return out;
}

inline Names observed(const DecisionRecord& r) {
  Names out;
  for (const auto& t : r.evidence) out.push_back(t.observed_value.str());
  return out;
}

// Adds the edges in order through the recorded adder; every one must pass.
inline void add_edges(DiGraph& g, const std::vector<std::pair<std::string, std::string>>& edges) {
  // A failed ASSERT_TRUE returns from this function only: the remaining edges are not added, but
  // make_graph still returns the partly built graph.
  for (const auto& [s, t] : edges) ASSERT_TRUE(g.add_edge_with_attrs(s, t, {}).ok());
}

inline DiGraph make_graph(const Names& nodes,
                          const std::vector<std::pair<std::string, std::string>>& edges) {
  DiGraph g(CompatibilityMode::strict);
  // Adding the nodes first fixes their order before an edge can introduce its own ends.
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  add_edges(g, edges);
  return g;
}

// Rows and edge map describe the same edges, once each.
inline void expect_consistent(const DiGraph& g) {
  const std::size_t n = g.node_count();
  // These sizes must hold before the loop indexes both row sets up to n.
  ASSERT_EQ(g.succ_rows().size(), n);
  ASSERT_EQ(g.pred_rows().size(), n);
  std::size_t succ_total = 0;
  std::size_t pred_total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    succ_total += g.succ_rows()[i].size();
    pred_total += g.pred_rows()[i].size();
  }
  // Each row set holds as many entries as there are edges. As the loop below finds each edge
  // exactly once per side, no row can hold an entry without a stored edge.
  EXPECT_EQ(succ_total, g.edge_count());
  EXPECT_EQ(pred_total, g.edge_count());
  for (const auto& [key, attrs] : g.edge_map()) {
    // Bounds are asserted first because both ends are used as row indices next.
    ASSERT_LT(key.first, n);
    ASSERT_LT(key.second, n);
    const auto& out = g.succ_rows()[key.first];
    const auto& in = g.pred_rows()[key.second];
    EXPECT_EQ(std::count(out.begin(), out.end(), key.second), 1);
    EXPECT_EQ(std::count(in.begin(), in.end(), key.first), 1);
  }
}

}  // namespace vko_classes::digraph::testing
