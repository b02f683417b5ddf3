// Helpers for the Graph store tests: readable dumps of a store and a full
// invariant check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "classes/graph.hpp"

namespace vko_classes::testing {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::DecisionRecord;
using vko_runtime::RoveVazir;
using vko_runtime::RuntimePolicy;
using NamePair = std::pair<std::string, std::string>;
using Rows = std::vector<std::vector<std::string>>;

inline AttrMap attrs(std::initializer_list<std::pair<const std::string, RoveVazir>> init) {
  return AttrMap(init);
}

inline Graph strict_graph() { return Graph(CompatibilityMode::strict); }

// Builds a store with add_edge_with_attrs, edge by edge.
inline Graph graph_of(const std::vector<NamePair>& edges) {
  Graph g = strict_graph();
  for (const auto& [l, r] : edges) EXPECT_TRUE(g.add_edge_with_attrs(l, r, {}).ok());
  return g;
}

inline std::vector<std::string> node_names(const Graph& g) {
  std::vector<std::string> out;
  for (const auto& e : g.node_map().values_container()) out.push_back(e.first);
  return out;
}

inline Rows rows(const Graph& g) {
  Rows out;
  for (const auto& row : g.adjacency()) {
    std::vector<std::string> names;
    for (NodeIndex v : row) names.emplace_back(g.node_name(v));
    out.push_back(std::move(names));
  }
  return out;
}

inline std::vector<NamePair> storage_order(const Graph& g) {
  std::vector<NamePair> out;
  for (const auto& e : g.edges_storage_order_borrowed()) out.emplace_back(e.left, e.right);
  return out;
}

inline std::vector<NamePair> reference_order(const Graph& g) {
  std::vector<NamePair> out;
  for (const auto& e : g.edges_ordered()) out.emplace_back(e.left, e.right);
  return out;
}

inline std::vector<IndexPair> edge_keys(const Graph& g) {
  std::vector<IndexPair> out;
  for (const auto& e : g.edge_map().values_container()) out.push_back(e.first);
  return out;
}

inline const auto& records(const Graph& g) {
  return g.runtime_policy().decision_log.records;
}

// (signal, observed value) of each evidence term of a record.
inline std::vector<NamePair> evidence(const DecisionRecord& r) {
  std::vector<NamePair> out;
  for (const auto& t : r.evidence) out.emplace_back(t.signal.str(), t.observed_value.str());
  return out;
}

// Every structural invariant of the store.
inline void expect_invariants(const Graph& g) {
  const std::size_t n = g.node_count();
  ASSERT_EQ(g.adjacency().size(), n);
  ASSERT_EQ(g.endpoint_pairs().size(), g.edge_count());
  ASSERT_EQ(g.mode(), g.runtime_policy().mode);
  std::size_t loops = 0;
  std::size_t row_total = 0;
  for (const auto& row : g.adjacency()) row_total += row.size();
  const auto& entries = g.edge_map().values_container();
  const std::vector<IndexPair> pairs = g.endpoint_pairs();
  // Each row sorted once, so that counting an entry in it is a binary search
  // (a star's centre row is as long as the edge list).
  std::vector<std::vector<NodeIndex>> sorted;
  for (const auto& row : g.adjacency()) {
    sorted.emplace_back(row.begin(), row.end());
    std::sort(sorted.back().begin(), sorted.back().end());
  }
  const auto count_in = [&](NodeIndex row, NodeIndex x) {
    const auto [lo, hi] = std::equal_range(sorted[row].begin(), sorted[row].end(), x);
    return hi - lo;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto [a, b] = entries[i].first;
    ASSERT_EQ(g.edge_map().find(entries[i].first) - g.edge_map().begin(), static_cast<std::ptrdiff_t>(i));
    ASSERT_LE(a, b);
    ASSERT_LT(b, n);
    const auto [p, q] = pairs[i];
    ASSERT_EQ(std::minmax(p, q), std::minmax(a, b)) << "pair " << i;
    ASSERT_LE(g.node_name(p), g.node_name(q));
    ASSERT_EQ(count_in(a, b), 1);
    if (a == b) {
      ++loops;
    } else {
      ASSERT_EQ(count_in(b, a), 1);
    }
  }
  ASSERT_EQ(row_total, 2 * g.edge_count() - loops);
}

// The same nodes, edge keys, endpoint pairs, rows, self-loop flags and
// revision in both stores, and `got`'s invariants.
inline void expect_same_layout(const Graph& got, const Graph& want) {
  EXPECT_EQ(got.node_count(), want.node_count());
  EXPECT_EQ(got.edge_count(), want.edge_count());
  EXPECT_EQ(node_names(got), node_names(want));
  EXPECT_EQ(edge_keys(got), edge_keys(want));
  EXPECT_EQ(got.endpoint_pairs(), want.endpoint_pairs());
  EXPECT_EQ(rows(got), rows(want));
  EXPECT_EQ(got.self_loop_flags(), want.self_loop_flags());
  EXPECT_EQ(got.revision(), want.revision());
  expect_invariants(got);
}

}  // namespace vko_classes::testing
