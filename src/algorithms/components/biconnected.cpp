// Depth-first cut analysis (articulation points and bridges), local bridges,
// biconnected components and the biconnectivity test, chain decomposition.
//
// Two depth-first searches serve all of it: the cut pass (discovery clock
// across trees, one frame per node) for articulation points, bridges and the
// biconnectivity test on both undirected classes, and the edge-stack search
// for biconnected components on both, the Graph form naming and sorting what
// the row form reports.
#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "algorithms/components/component_rows.hpp"
#include "algorithms/components/components.hpp"

namespace vko_algorithms {
namespace {

using components_detail::kUnset;
using components_detail::nested;

struct CutPass {
  std::vector<std::uint32_t> points;      // recording order
  std::vector<std::uint8_t> bridge_into;  // per node: the tree edge into it is a bridge
  std::vector<std::uint32_t> parent;      // per node: tree parent or kUnset
  std::uint64_t visited = 0;
  std::uint64_t scanned = 0;
  std::size_t trees = 0;
};

// The cut pass over the first n rows of `rows`. Discovery times from 1 across
// all trees; every entry naming the tree parent is skipped; a non-root w is
// recorded when a child u finishes with low(u) >= disc(w), a root after its
// tree when more than one child finished; the tree edge (w, u) is a bridge
// when low(u) > disc(w).
template <class Rows>
CutPass cut_pass(std::size_t n, Rows rows) {
  struct Frame {
    std::uint32_t node;
    decltype(rows(0)) row;
    std::size_t pos;
  };
  CutPass out;
  out.bridge_into.assign(n, 0);
  out.parent.assign(n, kUnset);
  std::vector<std::uint32_t> disc(n, 0);  // 0: not discovered
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint8_t> recorded(n, 0);
  std::vector<Frame> frames;
  std::uint32_t clock = 0;
  auto record = [&](std::uint32_t w) {
    if (recorded[w]) return;
    recorded[w] = 1;
    out.points.push_back(w);
  };
  for (std::size_t r = 0; r < n; ++r) {
    if (disc[r] != 0) continue;
    const auto root = static_cast<std::uint32_t>(r);
    ++out.trees;
    disc[root] = low[root] = ++clock;
    ++out.visited;
    std::size_t root_children = 0;
    frames.push_back(Frame{root, rows(root), 0});
    while (!frames.empty()) {
      Frame& top = frames.back();
      const std::uint32_t u = top.node;
      if (top.pos < top.row.size()) {
        const auto v = top.row[top.pos++];
        ++out.scanned;
        if (v >= n) continue;
        if (disc[v] == 0) {
          out.parent[v] = u;
          disc[v] = low[v] = ++clock;
          ++out.visited;
          frames.push_back(Frame{static_cast<std::uint32_t>(v), rows(v), 0});
        } else if (v != out.parent[u]) {
          low[u] = std::min(low[u], disc[v]);
        }
        continue;
      }
      frames.pop_back();
      if (frames.empty()) break;
      const std::uint32_t w = frames.back().node;
      low[w] = std::min(low[w], low[u]);
      if (out.parent[w] != kUnset) {
        if (low[u] >= disc[w]) record(w);
      } else {
        ++root_children;
      }
      if (low[u] > disc[w]) out.bridge_into[u] = 1;
    }
    if (root_children > 1) record(root);
  }
  return out;
}

// The edge-stack search of the biconnected components over the rows.
template <class Rows>
std::vector<std::vector<PositionPair>> bicomponent_edges(std::size_t n, Rows rows) {
  struct Frame {
    std::uint32_t grandparent;
    std::uint32_t node;
    decltype(rows(0)) row;
    std::size_t pos;
  };
  std::vector<std::vector<PositionPair>> out;
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::uint32_t> disc(n, 0);
  std::vector<std::uint32_t> low(n, 0);
  // Edge-stack position of the tree edge into each node (the only pairs a
  // component is ever cut at).
  std::vector<std::size_t> tree_edge_at(n, 0);
  std::vector<PositionPair> edges;
  std::vector<Frame> frames;
  auto emit_from = [&](std::size_t k) {
    out.emplace_back(edges.begin() + static_cast<std::ptrdiff_t>(k), edges.end());
    edges.resize(k);
  };
  for (std::size_t s = 0; s < n; ++s) {
    if (visited[s]) continue;
    const auto start = static_cast<std::uint32_t>(s);
    visited[start] = 1;
    disc[start] = low[start] = 0;
    std::uint32_t counter = 1;
    edges.clear();
    frames.push_back(Frame{start, start, rows(start), 0});
    while (!frames.empty()) {
      Frame& top = frames.back();
      const std::uint32_t g = top.grandparent;
      const std::uint32_t p = top.node;
      if (top.pos < top.row.size()) {
        const auto c = top.row[top.pos++];
        if (c >= n || c == g) continue;
        if (visited[c]) {
          if (disc[c] <= disc[p]) {
            low[p] = std::min(low[p], disc[c]);
            edges.emplace_back(p, c);
          }
        } else {
          disc[c] = low[c] = counter++;
          visited[c] = 1;
          tree_edge_at[c] = edges.size();
          edges.emplace_back(p, c);
          frames.push_back(Frame{p, static_cast<std::uint32_t>(c), rows(c), 0});
        }
        continue;
      }
      frames.pop_back();
      const std::size_t left = frames.size();
      if (left > 1) {
        if (low[p] >= disc[g]) emit_from(tree_edge_at[p]);
        low[g] = std::min(low[g], low[p]);
      } else if (left == 1) {
        emit_from(tree_edge_at[p]);
      }
    }
  }
  return out;
}

std::string_view name_at(const Graph& g, std::size_t i) { return g.node_name(i); }

NameList names_of(const Graph& g, const std::vector<std::uint32_t>& indices) {
  NameList out;
  out.reserve(indices.size());
  for (const std::uint32_t i : indices) out.emplace_back(name_at(g, i));
  return out;
}

// Bridges of the cut pass in the reference edge order and orientation.
std::vector<NamePair> ordered_bridges(const Graph& g, const CutPass& pass) {
  std::vector<NamePair> out;
  if (std::find(pass.bridge_into.begin(), pass.bridge_into.end(), 1) == pass.bridge_into.end()) {
    return out;
  }
  auto is_bridge = [&pass](std::uint32_t a, std::uint32_t b) {
    return pass.parent[b] == a && pass.bridge_into[b];
  };
  for (const auto& [l, r] : g.edges_ordered_indices()) {
    if (is_bridge(l, r) || is_bridge(r, l)) out.emplace_back(name_at(g, l), name_at(g, r));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cut analysis

ConnectivityAnalysis dfs_connectivity_analysis(const Graph& g) {
  const CutPass pass = cut_pass(g.node_count(), nested(g.adjacency()));
  return ConnectivityAnalysis{names_of(g, pass.points), ordered_bridges(g, pass), pass.visited,
                              pass.scanned};
}

ArticulationPointsResult articulation_points(const Graph& g) {
  ConnectivityAnalysis a = dfs_connectivity_analysis(g);
  return {std::move(a.articulation_points),
          ComplexityWitness{"tarjan_articulation_points", kLinearClaim, a.nodes_visited,
                            a.entries_scanned, 0}};
}

BridgesResult bridges(const Graph& g) {
  ConnectivityAnalysis a = dfs_connectivity_analysis(g);
  return {std::move(a.bridges), ComplexityWitness{"tarjan_bridges", kLinearClaim, a.nodes_visited,
                                                  a.entries_scanned, 0}};
}

BorrowedNames multigraph_articulation_points(std::span<const std::string_view> names,
                                             const IntAdjRows& rows) {
  const CutPass pass = cut_pass(std::min(rows.size(), names.size()), nested(rows));
  BorrowedNames out;
  out.reserve(pass.points.size());
  for (const std::uint32_t i : pass.points) out.push_back(names[i]);
  return out;
}

std::vector<NamePair> local_bridges_list(const Graph& g) {
  const auto rows = nested(g.adjacency());
  const auto& edges = g.edge_map();
  std::vector<NamePair> out;
  for (const auto& [u, v] : g.edges_ordered_indices()) {
    if (u == v) continue;
    bool shared = false;
    for (const std::uint32_t w : rows(u)) {
      if (w == u || w == v) continue;
      if (edges.find(vko_classes::IndexPair{std::min(v, w), std::max(v, w)}) != edges.end()) {
        shared = true;
        break;
      }
    }
    if (!shared) out.emplace_back(name_at(g, u), name_at(g, v));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Biconnectivity

std::vector<std::vector<PositionPair>> biconnected_component_edges_dfs(const IntAdjRows& rows) {
  return bicomponent_edges(rows.size(), nested(rows));
}

std::vector<std::vector<PositionPair>> biconnected_component_edges_dfs(const vko_classes::FlatRows& rows) {
  return bicomponent_edges(rows.size(), nested(rows));
}

std::vector<PositionList> biconnected_components_from_adjacency(const IntAdjRows& rows) {
  std::vector<PositionList> out;
  for (const auto& component : biconnected_component_edges_dfs(rows)) {
    PositionList nodes;
    nodes.reserve(component.size() * 2);
    for (const auto& [a, b] : component) {
      nodes.push_back(a);
      nodes.push_back(b);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    out.push_back(std::move(nodes));
  }
  return out;
}

std::vector<std::vector<NamePair>> biconnected_component_edges(const Graph& g) {
  std::vector<std::vector<NamePair>> out;
  for (const auto& component : bicomponent_edges(g.node_count(), nested(g.adjacency()))) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    pairs.reserve(component.size());
    for (const auto& [a, b] : component) {
      if (a == b) continue;  // self-loops belong to no component here
      const std::string_view x = name_at(g, a);
      const std::string_view y = name_at(g, b);
      pairs.emplace_back(std::min(x, y), std::max(x, y));
    }
    std::sort(pairs.begin(), pairs.end());
    std::vector<NamePair> named;
    named.reserve(pairs.size());
    for (const auto& [x, y] : pairs) named.emplace_back(x, y);
    out.push_back(std::move(named));
  }
  return out;
}

std::vector<NameList> biconnected_components(const Graph& g) {
  std::vector<NameList> out;
  for (const auto& component : bicomponent_edges(g.node_count(), nested(g.adjacency()))) {
    std::vector<std::string_view> names;
    names.reserve(component.size() * 2);
    for (const auto& [a, b] : component) {
      names.push_back(name_at(g, a));
      names.push_back(name_at(g, b));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    out.emplace_back(names.begin(), names.end());
  }
  return out;
}

bool is_biconnected(const Graph& g) {
  if (g.node_count() < 2) return false;
  if (!is_connected(g).connected) return false;
  return cut_pass(g.node_count(), nested(g.adjacency())).points.empty();
}

bool multigraph_is_biconnected(std::size_t n, const IntAdjRows& rows) {
  if (n < 2) return false;
  const CutPass pass = cut_pass(n, nested(rows));
  return pass.trees == 1 && pass.points.empty();
}

// ---------------------------------------------------------------------------
// Chain decomposition

std::vector<std::vector<NamePair>> chain_decomposition(const Graph& g,
                                                       std::optional<std::string_view> root) {
  std::vector<std::vector<NamePair>> out;
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  std::size_t first = 0;
  std::size_t last = n;
  if (root) {
    const auto r = g.node_index(*root);
    if (!r) return out;
    first = *r;
    last = *r + 1;
  }
  const auto rows = nested(g.adjacency());
  struct Frame {
    std::uint32_t node;
    std::span<const std::uint32_t> row;
    std::size_t pos;
  };
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::uint32_t> parent(n, kUnset);
  // Non-tree entries stored on the endpoint reached first, pointing to the
  // endpoint that found the edge, in insertion order.
  std::vector<std::vector<std::uint32_t>> back_edges(n);
  // Unordered pairs whose non-tree edge is already stored (each such edge is
  // met once from each side).
  std::unordered_set<std::uint64_t> stored;
  auto pair_key = [](std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
  };
  std::vector<std::uint32_t> preorder;
  std::vector<Frame> frames;
  for (std::size_t r = first; r < last; ++r) {
    if (visited[r]) continue;
    visited[r] = 1;
    preorder.push_back(static_cast<std::uint32_t>(r));
    frames.push_back(Frame{static_cast<std::uint32_t>(r), rows(r), 0});
    while (!frames.empty()) {
      Frame& top = frames.back();
      const std::uint32_t u = top.node;
      if (top.pos == top.row.size()) {
        frames.pop_back();
        continue;
      }
      const std::uint32_t v = top.row[top.pos++];
      if (v >= n) continue;
      if (!visited[v]) {
        visited[v] = 1;
        parent[v] = u;
        preorder.push_back(v);
        frames.push_back(Frame{v, rows(v), 0});
      } else if (v != parent[u] && stored.insert(pair_key(u, v)).second) {
        // The edge's first sighting with both ends visited: u found it, v was
        // reached first (v's own row has not reached u yet, or u is v itself).
        back_edges[v].push_back(u);
      }
    }
  }
  std::vector<std::uint8_t> seen(n, 0);
  for (const std::uint32_t u : preorder) {
    seen[u] = 1;
    for (const std::uint32_t t : back_edges[u]) {
      std::vector<NamePair> chain;
      std::uint32_t a = u;
      std::uint32_t b = t;
      while (!seen[b]) {
        chain.emplace_back(name_at(g, a), name_at(g, b));
        seen[b] = 1;
        a = b;
        b = parent[b];
      }
      chain.emplace_back(name_at(g, a), name_at(g, b));
      out.push_back(std::move(chain));
    }
  }
  return out;
}

}  // namespace vko_algorithms
