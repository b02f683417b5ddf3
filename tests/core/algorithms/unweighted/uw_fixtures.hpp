// Fixtures for the unweighted-path kernel tests: multigraph stores from edge
// lists, and short, obviously correct oracles (plain breadth-first distances,
// brute-force simple-path enumeration) over the simple stores.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "../shortest_paths/sp_test_util.hpp"
#include "../store_fixtures.hpp"
#include "algorithms/unweighted/unweighted.hpp"

namespace vko_algorithms::testing {

using Path = std::vector<std::string>;
using Paths = std::vector<Path>;

inline MultiGraph mgraph(const std::vector<E>& edges, const Strings& nodes = {}) {
  MultiGraph g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& e : edges) {
    EXPECT_TRUE(g.add_edge_impl(e.u, e.v, std::nullopt, weight_attrs(e.w)).ok());
  }
  return g;
}

inline MultiDiGraph mdgraph(const std::vector<E>& edges, const Strings& nodes = {}) {
  MultiDiGraph g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& e : edges) {
    EXPECT_TRUE(g.add_edge_impl(e.u, e.v, std::nullopt, weight_attrs(e.w)).ok());
  }
  return g;
}

// Neighbour keys of a simple store along its forward rows.
inline std::vector<std::string> out_keys(const Graph& g, const std::string& u) {
  auto r = g.neighbors(u);
  return r ? std::vector<std::string>(r->begin(), r->end()) : std::vector<std::string>{};
}
inline std::vector<std::string> out_keys(const DiGraph& g, const std::string& u) {
  auto r = g.successors(u);
  return r ? std::vector<std::string>(r->begin(), r->end()) : std::vector<std::string>{};
}
inline std::vector<std::string> all_keys(const Graph& g) { return node_names_in_order(g); }
inline std::vector<std::string> all_keys(const DiGraph& g) { return node_names_in_order(g); }
inline bool has_arc(const Graph& g, const std::string& u, const std::string& v) {
  return g.has_edge(u, v);
}
inline bool has_arc(const DiGraph& g, const std::string& u, const std::string& v) {
  return g.has_edge(u, v);
}

// Plain breadth-first hop distances from `s` (keys to distance).
template <class G>
std::map<std::string, std::uint64_t> bfs_oracle(const G& g, const std::string& s) {
  std::map<std::string, std::uint64_t> dist{{s, 0}};
  std::deque<std::string> queue{s};
  while (!queue.empty()) {
    const std::string u = queue.front();
    queue.pop_front();
    for (const auto& v : out_keys(g, u)) {
      if (dist.count(v)) continue;
      dist[v] = dist[u] + 1;
      queue.push_back(v);
    }
  }
  return dist;
}

// Every simple path from s to t by a recursive walk (small graphs only).
template <class G>
Paths simple_paths_oracle(const G& g, const std::string& s, const std::string& t) {
  Paths out;
  Path path{s};
  std::set<std::string> on{s};
  std::function<void(const std::string&)> walk = [&](const std::string& u) {
    for (const auto& v : out_keys(g, u)) {
      if (v == t) {
        Path p = path;
        p.push_back(t);
        out.push_back(p);
        continue;
      }
      if (on.count(v)) continue;
      on.insert(v);
      path.push_back(v);
      walk(v);
      path.pop_back();
      on.erase(v);
    }
  };
  if (s == t) return {{s}};
  walk(s);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Every consecutive pair of `p` is an edge of g.
template <class G>
bool is_walk(const G& g, const Path& p) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (!has_arc(g, p[i], p[i + 1])) return false;
  }
  return true;
}

// Small random simple graph on "0".."n-1" with about m edges (integer keys).
inline std::vector<E> random_int_edges(std::uint32_t seed, int n, int m, int max_weight = 1) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> node(0, n - 1);
  std::uniform_int_distribution<int> weight(1, max_weight);
  std::vector<E> out;
  for (int k = 0; k < m; ++k) {
    out.push_back({std::to_string(node(rng)), std::to_string(node(rng)),
                   RoveVazir(static_cast<std::int64_t>(weight(rng)))});
  }
  return out;
}
inline Strings int_nodes(int n) {
  Strings out;
  for (int i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

}  // namespace vko_algorithms::testing
