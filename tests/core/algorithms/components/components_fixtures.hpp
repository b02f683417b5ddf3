// Builders, seeded random graphs and independent oracles for the components
// tests. The oracles are deliberately naive (union-find, removal of one node
// or edge, reachability from every node) so that they share nothing with the
// kernels they check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/components/components.hpp"
#include "runtime/cgse/witness.hpp"
#include "../store_fixtures.hpp"
#include "../witness_capture.hpp"

namespace vko_algorithms::testing {

using vko_classes::BorrowedEdge;
using vko_runtime::CompatibilityMode;
using Names = std::vector<std::string>;
using Edges = std::vector<std::pair<std::string, std::string>>;
using Partition = std::set<std::set<std::string>>;

// ---------------------------------------------------------------------------
// Builders: nodes first (in the given order), then edges (endpoints created
// on first use).

inline Graph make_graph(const Names& nodes, const Edges& edges) {
  Graph g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& [u, v] : edges) EXPECT_TRUE(g.add_edge_with_attrs(u, v, {}).ok());
  return g;
}

inline DiGraph make_digraph(const Names& nodes, const Edges& edges) {
  DiGraph g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& [u, v] : edges) EXPECT_TRUE(g.add_edge_with_attrs(u, v, {}).ok());
  return g;
}

inline MultiGraph make_multigraph(const Names& nodes, const Edges& edges) { return build_multigraph(nodes, edges); }

inline MultiDiGraph make_multidigraph(const Names& nodes, const Edges& edges) {
  return build_multidigraph(nodes, edges);
}

inline std::vector<std::string_view> multigraph_names(const MultiGraph& g) {
  return g.nodes_ordered();
}

inline std::vector<std::string_view> multidigraph_names(const MultiDiGraph& g) {
  std::vector<std::string_view> out;
  for (const auto& [name, attrs] : g.nodes()) out.push_back(name);
  return out;
}

inline std::shared_ptr<const DiCsr> csr_of(const MultiDiGraph& g) {
  auto r = g.csr();
  EXPECT_TRUE(r.ok());
  return r.value();
}

// ---------------------------------------------------------------------------
// Small conversions

template <class List>
std::vector<Names> to_names(const std::vector<List>& lists) {
  std::vector<Names> out;
  for (const auto& l : lists) out.emplace_back(l.begin(), l.end());
  return out;
}

inline Edges to_edges(const std::vector<NamePair>& pairs) {
  return Edges(pairs.begin(), pairs.end());
}

template <class Lists>
Partition as_partition(const Lists& lists) {
  Partition out;
  for (const auto& l : lists) out.emplace(l.begin(), l.end());
  return out;
}

// ---------------------------------------------------------------------------
// Expected witness digests (capture itself: CollectWitnesses).

inline vko_cgse::DecisionPathHash digest_of(vko_cgse::TieBreakPolicy policy,
                                            const Edges& decisions) {
  vko_cgse::WitnessSink sink(policy);
  for (const auto& [a, b] : decisions) sink.record_decision(a, b);
  return sink.digest();
}

// ---------------------------------------------------------------------------
// Seeded random graphs: n nodes named by a shuffled numbering (so key order
// differs from node order), m edges with random ends (self-loops and repeats
// included).

struct RandomShape {
  std::size_t n;
  std::size_t m;
  std::uint32_t seed;
};

// Shown by its fields (the test names are made of it; its padding is not
// part of it).
inline void PrintTo(const RandomShape& s, std::ostream* os) { *os << "n" << s.n << "_m" << s.m << "_seed" << s.seed; }

inline Names random_names(std::size_t n, std::mt19937& rng) {
  std::vector<std::size_t> label(n);
  std::iota(label.begin(), label.end(), 0);
  std::shuffle(label.begin(), label.end(), rng);
  Names out;
  for (const std::size_t l : label) out.push_back(std::to_string(l));
  return out;
}

inline std::pair<Names, Edges> random_edges(const RandomShape& shape) {
  std::mt19937 rng(shape.seed);
  Names names = random_names(shape.n, rng);
  std::uniform_int_distribution<std::size_t> pick(0, shape.n - 1);
  Edges edges;
  for (std::size_t e = 0; e < shape.m; ++e) edges.emplace_back(names[pick(rng)], names[pick(rng)]);
  return {names, edges};
}

// ---------------------------------------------------------------------------
// Oracles

// Union-find over names; `skip_node` / `skip_edge` leave one node or one edge
// out (for removal tests).
inline std::vector<std::size_t> union_find_roots(const Names& nodes, const Edges& edges,
                                                 std::optional<std::string> skip_node = {},
                                                 std::optional<std::size_t> skip_edge = {}) {
  std::vector<std::size_t> parent(nodes.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::function<std::size_t(std::size_t)> find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  auto index = [&](const std::string& s) {
    return static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), s) - nodes.begin());
  };
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (skip_edge && *skip_edge == e) continue;
    if (skip_node && (edges[e].first == *skip_node || edges[e].second == *skip_node)) continue;
    parent[find(index(edges[e].first))] = find(index(edges[e].second));
  }
  std::vector<std::size_t> roots(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) roots[i] = find(i);
  return roots;
}

inline Partition union_find_partition(const Names& nodes, const Edges& edges) {
  const auto roots = union_find_roots(nodes, edges);
  std::map<std::size_t, std::set<std::string>> groups;
  for (std::size_t i = 0; i < nodes.size(); ++i) groups[roots[i]].insert(nodes[i]);
  Partition out;
  for (auto& [r, g] : groups) out.insert(g);
  return out;
}

inline std::size_t count_components(const Names& nodes, const Edges& edges,
                                    std::optional<std::string> skip_node = {},
                                    std::optional<std::size_t> skip_edge = {}) {
  const auto roots = union_find_roots(nodes, edges, skip_node, skip_edge);
  std::set<std::size_t> distinct;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (skip_node && nodes[i] == *skip_node) continue;
    distinct.insert(roots[i]);
  }
  return distinct.size();
}

// Nodes whose removal raises the number of components.
inline std::set<std::string> articulation_by_removal(const Names& nodes, const Edges& edges) {
  const std::size_t base = count_components(nodes, edges);
  std::set<std::string> out;
  for (const auto& v : nodes) {
    if (count_components(nodes, edges, v) > base) out.insert(v);
  }
  return out;
}

// Unordered pairs whose (single) edge removal raises the number of components.
inline std::set<std::pair<std::string, std::string>> bridges_by_removal(const Names& nodes,
                                                                        const Edges& edges) {
  const std::size_t base = count_components(nodes, edges);
  std::set<std::pair<std::string, std::string>> out;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (edges[e].first == edges[e].second) continue;
    if (count_components(nodes, edges, std::nullopt, e) > base) {
      out.insert(std::minmax(edges[e].first, edges[e].second));
    }
  }
  return out;
}

// Reachability from every node (directed): reach[i][j] when i reaches j.
inline std::vector<std::vector<bool>> reachability(const Names& nodes, const Edges& edges) {
  const std::size_t n = nodes.size();
  auto index = [&](const std::string& s) {
    return static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), s) - nodes.begin());
  };
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (std::size_t i = 0; i < n; ++i) reach[i][i] = true;
  for (const auto& [u, v] : edges) reach[index(u)][index(v)] = true;
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < n; ++i)
      if (reach[i][k])
        for (std::size_t j = 0; j < n; ++j)
          if (reach[k][j]) reach[i][j] = true;
  return reach;
}

// Strong components from mutual reachability, canonically sorted (members by
// key, components by first key): the exact form of the sorted kernel.
inline std::vector<Names> sorted_scc_oracle(const Names& nodes, const Edges& edges) {
  const auto reach = reachability(nodes, edges);
  std::vector<Names> out;
  std::vector<bool> done(nodes.size(), false);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (done[i]) continue;
    Names comp;
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (reach[i][j] && reach[j][i]) {
        comp.push_back(nodes[j]);
        done[j] = true;
      }
    }
    std::sort(comp.begin(), comp.end());
    out.push_back(comp);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Deep inputs of a million nodes, built once per test binary.

inline constexpr std::size_t kDeep = 1'000'000;

inline const Names& deep_names() {
  static const Names names = [] {
    Names out;
    out.reserve(kDeep + 1);
    for (std::size_t i = 0; i <= kDeep; ++i) out.push_back(std::to_string(i));
    return out;
  }();
  return names;
}

// 0 - 1 - 2 - ... - (n-1), by index; `closing` adds (n-1, 0), `tail` adds a
// node n with the edge (n, 0).
inline std::vector<vko_classes::IndexEdgeAttrs> path_edges(bool closing, bool tail) {
  std::vector<vko_classes::IndexEdgeAttrs> edges;
  edges.reserve(kDeep + 1);
  for (std::size_t i = 0; i + 1 < kDeep; ++i) edges.push_back({i, i + 1, {}});
  if (closing) edges.push_back({kDeep - 1, 0, {}});
  if (tail) edges.push_back({kDeep, 0, {}});
  return edges;
}

inline Names first_names(std::size_t n) {
  return Names(deep_names().begin(), deep_names().begin() + static_cast<std::ptrdiff_t>(n));
}

inline const Graph& deep_path() {
  static const Graph g = [] {
    Graph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(first_names(kDeep),
                                                       path_edges(false, false));
    return out;
  }();
  return g;
}

inline const DiGraph& deep_dipath() {
  static const DiGraph g = [] {
    DiGraph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(first_names(kDeep),
                                                       path_edges(false, false));
    return out;
  }();
  return g;
}

// The cycle 0 -> 1 -> ... -> n-1 -> 0 and a node n with n -> 0.
inline const DiGraph& deep_cycle_with_tail() {
  static const DiGraph g = [] {
    DiGraph out(CompatibilityMode::strict);
    out.extend_fresh_index_edges_with_attrs_unrecorded(first_names(kDeep + 1),
                                                       path_edges(true, true));
    return out;
  }();
  return g;
}

}  // namespace vko_algorithms::testing
