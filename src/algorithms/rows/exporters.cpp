/*
 * Copies a Graph store into plain vectors and strings by walking its adjacency rows and node map
 * by index. The two edge exports share reference_edges, which hands the end indices of one edge at
 * a time to a lambda; the lambda fetches that edge's attributes through edge_map_of. The graph is
 * only read, and the results own their text.
 */
#include "algorithms/rows/exporters.hpp"

#include <cstdio>
#include <tuple>

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

// The edges in reference order as (walked end, other end): each node's row
// in row order, neighbours whose row came earlier skipped, a loop once.
template <class Emit>
void reference_edges(const Graph& g, Emit&& emit) {
  const auto& adj = g.adjacency();
  // Row v < u has already emitted the edge: for an edge between 1 and 3, row 1 emits (1, 3) and
  // row 3 skips 1. Equality lets a loop through.
  for (std::size_t u = 0; u < adj.size(); ++u)
    for (NodeIndex v : adj[u])
      if (v >= u) emit(static_cast<NodeIndex>(u), v);
}

vko_runtime::AttrMapRef edge_map_of(const Graph& g, NodeIndex u, NodeIndex v) {
  return g.edge_attrs_between(u, v);
}

}  // namespace

std::vector<std::vector<NodeIndex>> to_dict_of_lists(const Graph& g) {
  std::vector<std::vector<NodeIndex>> out(g.node_count());
  const auto& adj = g.adjacency();
  // A node without neighbours keeps an empty list, so positions still match node indices.
  for (std::size_t i = 0; i < out.size() && i < adj.size(); ++i) out[i].assign(adj[i].begin(), adj[i].end());
  return out;
}

std::vector<std::string> generate_edgelist(const Graph& g, std::string_view delimiter) {
  std::vector<std::string> out;
  out.reserve(g.edge_count());
  reference_edges(g, [&](NodeIndex u, NodeIndex v) {
    std::string line(g.node_name(u));
    line += delimiter;
    line += g.node_name(v);
    // Named so that it lives as long as attrs, which is reached through it; a temporary would end
    // with its statement.
    const vko_runtime::AttrMapRef held = edge_map_of(g, u, v);
    const vko_runtime::AttrMap& attrs = *held;
    if (!attrs.empty()) {
      line += delimiter;
      bool first = true;
      for (const auto& [name, value] : attrs) {
        if (!first) line += ';';
        first = false;
        line += name;
        line += '=';
        line += value.as_str();
      }
    }
    out.push_back(std::move(line));
  });
  return out;
}

std::vector<std::tuple<NodeIndex, NodeIndex, std::string>> get_edge_attributes(const Graph& g,
                                                                               std::string_view name) {
  std::vector<std::tuple<NodeIndex, NodeIndex, std::string>> out;
  reference_edges(g, [&](NodeIndex u, NodeIndex v) {
    const vko_runtime::AttrMapRef held = edge_map_of(g, u, v);
    const vko_runtime::AttrMap& attrs = *held;
    // Presence decides, not the value: an attribute with empty text still gives an entry.
    if (auto it = attrs.find(name); it != attrs.end()) out.emplace_back(u, v, it->second.as_str());
  });
  return out;
}

std::vector<std::pair<NodeIndex, std::string>> get_node_attributes(const Graph& g, std::string_view name) {
  std::vector<std::pair<NodeIndex, std::string>> out;
  const auto& nodes = g.node_map().values_container();
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (auto it = nodes[i].second.find(name); it != nodes[i].second.end())
      out.emplace_back(static_cast<NodeIndex>(i), it->second.as_str());
  return out;
}

std::string graph_info(std::uint64_t n, std::uint64_t m, bool directed) {
  // Each undirected edge adds to two degrees: n = 4, m = 3 gives 1.5000, directed 0.7500.
  // Converting to double first avoids integer division.
  const double avg = n == 0 ? 0.0 : (directed ? static_cast<double>(m) : 2.0 * static_cast<double>(m)) /
                                        static_cast<double>(n);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", avg);
  std::string out = std::string("Type: ") + (directed ? "DiGraph" : "Graph") + "\nNumber of nodes: " +
                    std::to_string(n) + "\nNumber of edges: " + std::to_string(m);
  // One average serves both lines, since each arc adds one in-degree and one out-degree.
  if (directed) return out + "\nAverage in degree: " + buf + "\nAverage out degree: " + buf;
  return out + "\nAverage degree: " + buf;
}

}  // namespace vko_algorithms
