// Fixtures of the traversal tests: stores built from edge lists, seeded random
// graphs, and plain reference walks over names that the kernels are checked
// against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/traversal/traversal.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms::testing {

using vko_runtime::CompatibilityMode;
using Edge = std::pair<std::string, std::string>;
using Edges = std::vector<Edge>;
using Names = std::vector<std::string>;

// Nodes first (in this order), then the edges in order.
inline Graph undirected(const Edges& edges, const Names& nodes = {}) {
  Graph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

inline DiGraph directed(const Edges& edges, const Names& nodes = {}) {
  DiGraph g(CompatibilityMode::strict);
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  g.extend_edges_unrecorded(std::span<const Edge>(edges));
  return g;
}

inline MultiGraph multi_undirected(const Edges& edges, const Names& nodes = {}) {
  return build_multigraph(nodes, edges);
}

inline MultiDiGraph multi_directed(const Edges& edges, const Names& nodes = {}) {
  return build_multidigraph(nodes, edges);
}

inline std::vector<std::string_view> views(const Names& names) {
  return {names.begin(), names.end()};
}

inline Names graph_nodes(const Graph& g) { return node_names_in_order(g); }

inline Names digraph_nodes(const DiGraph& g) { return node_names_in_order(g); }

// A seeded random edge list over nodes "0" .. "n-1" (self-loops and repeats
// included, as callers would produce them).
inline Edges random_edges(std::uint32_t seed, std::size_t n, std::size_t m) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  Edges out;
  out.reserve(m);
  for (std::size_t e = 0; e < m; ++e) {
    out.emplace_back(std::to_string(pick(rng)), std::to_string(pick(rng)));
  }
  return out;
}

inline Names numbered(std::size_t n) {
  Names out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

// Neighbour names of a node in row order.
using NeighbourFn = std::function<std::vector<std::string>(const std::string&)>;

inline NeighbourFn neighbours_of(const Graph& g) {
  return [&g](const std::string& u) {
    std::vector<std::string> out;
    if (const auto row = g.neighbors(u)) out.assign(row->begin(), row->end());
    return out;
  };
}

inline NeighbourFn successors_of(const DiGraph& g) {
  return [&g](const std::string& u) {
    std::vector<std::string> out;
    if (const auto row = g.successors(u)) out.assign(row->begin(), row->end());
    return out;
  };
}

// Reference breadth-first tree over names with a std::deque and std::set.
inline KeyPairs reference_bfs(const NeighbourFn& nbrs, const std::string& source,
                              std::uint64_t limit = UINT64_MAX) {
  KeyPairs out;
  std::set<std::string> seen{source};
  std::deque<std::pair<std::string, std::uint64_t>> queue{{source, 0}};
  while (!queue.empty()) {
    auto [u, d] = queue.front();
    queue.pop_front();
    if (d >= limit) continue;
    for (const auto& v : nbrs(u)) {
      if (seen.insert(v).second) {
        out.emplace_back(u, v);
        queue.emplace_back(v, d + 1);
      }
    }
  }
  return out;
}

// Reference recursive depth-first search over names: tree edges and
// postorder. `depth` of the node being expanded; a child at depth d is
// expanded only when d < limit (the root always); a node is listed in the
// postorder only when it was expanded or is the root.
struct ReferenceDfs {
  const NeighbourFn& nbrs;
  std::uint64_t limit;
  std::set<std::string> seen;
  KeyPairs edges;
  KeyList postorder;

  void visit(const std::string& u, std::uint64_t depth) {
    for (const auto& v : nbrs(u)) {
      if (!seen.insert(v).second) continue;
      edges.emplace_back(u, v);
      if (depth + 1 < limit) {
        visit(v, depth + 1);
        postorder.push_back(v);
      }
    }
  }
  void from(const std::string& root) {
    seen.insert(root);
    visit(root, 0);
    postorder.push_back(root);
  }
};

}  // namespace vko_algorithms::testing
