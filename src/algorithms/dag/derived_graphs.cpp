// Graphs derived from reachability: transitive closure and reduction of a
// DiGraph, the keyed closure of a MultiDiGraph, and the moral graph. The
// closure and the reduction share one stamp-array search.
#include <string>

#include "algorithms/dag/dag_detail.hpp"

namespace vko_algorithms {

using namespace dag_detail;

namespace {

// A store carrying a copy of `g`'s policy with g's nodes, in node order,
// added by recorded insertions.
DiGraph store_with_nodes_of(const DiGraph& g) {
  DiGraph out = DiGraph::with_runtime_policy(g.runtime_policy());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.add_node_with_attrs(g.node_key(i), {});
  return out;
}

constexpr auto kIgnoreEntry = [](std::uint32_t, std::uint32_t, bool) {};

}  // namespace

DiGraph transitive_closure(const DiGraph& g, bool reflexive) {
  const std::size_t n = g.node_count();
  DiGraph out = store_with_nodes_of(g);
  const DigraphRows rows(g);
  const auto succ = rows.succ();
  std::vector<std::pair<std::string_view, std::string_view>> edges;
  StampSearch search(n);
  for (std::size_t p = 0; p < n; ++p) {
    const auto s = static_cast<std::uint32_t>(p);
    // The source is not marked first: on a cycle it is reached like any node.
    search.start_round(s + 1);
    for (const auto t : succ(s)) {
      if (t < n) search.visit(t);
    }
    search.drain(succ, kIgnoreEntry);
    if (reflexive && !search.marked(s)) search.push(s);
    for (const std::uint32_t t : search.reached()) edges.emplace_back(g.node_key(s), g.node_key(t));
  }
  out.extend_edges_unrecorded(edges);
  return out;
}

std::optional<vko_classes::StoreResult<DiGraph>> transitive_reduction(const DiGraph& g) {
  const auto order = digraph_dfs_order(g);
  if (!order) return std::nullopt;
  const std::size_t n = g.node_count();
  DiGraph out = store_with_nodes_of(g);
  std::vector<std::size_t> position(n);
  for (std::size_t k = 0; k < order->order.size(); ++k) position[order->order[k]] = k;
  const DigraphRows rows(g);
  const auto succ = rows.succ();
  StampSearch search(n);
  std::vector<std::uint32_t> children;
  for (std::size_t k = 0; k < order->order.size(); ++k) {
    const std::uint32_t u = order->order[k];
    search.start_round(static_cast<std::uint32_t>(k + 1));
    children.clear();
    for (const auto c : succ(u)) {
      if (c < n) children.push_back(c);
    }
    std::stable_sort(children.begin(), children.end(), [&](std::uint32_t a, std::uint32_t b) {
      return position[a] < position[b];
    });
    const std::size_t last_child = children.empty() ? 0 : position[children.back()];
    for (const std::uint32_t c : children) {
      if (search.marked(c)) continue;  // reached below an earlier kept child
      const auto added = out.add_edge_with_attrs(g.node_key(u), g.node_key(c), {});
      if (!added) {
        return vko_classes::StoreResult<DiGraph>(vko_classes::GraphError{
            vko_classes::GraphErrorKind::FailClosed, "transitive_reduction",
            "edge " + std::string(g.node_key(u)) + " -> " + std::string(g.node_key(c)) +
                " refused: " + added.error().message()});
      }
      // In a DAG nothing below c leads back to c, so c itself stays unmarked.
      // Only the children's marks decide anything, and a node placed after
      // the last child in the order leads to none of them: the search stops
      // there, so a long path costs one step per node instead of the rest of
      // the path.
      search.push(c);
      search.drain(
          succ, [&](std::uint32_t y) { return position[y] <= last_child; }, kIgnoreEntry);
    }
  }
  return vko_classes::StoreResult<DiGraph>(std::move(out));
}

MultiDiGraph multidigraph_transitive_closure(const MultiDiGraph& g, const DiCsr& csr) {
  const std::size_t n = csr.node_count();
  const CsrRows succ{&csr, false};
  std::vector<vko_classes::digraph::KeyedEdgeItem> added;
  StampSearch search(n);
  // known[t] == s + 1: the pair (s, t) is an edge, of the input or new.
  std::vector<std::uint32_t> known(n, 0);
  for (std::size_t p = 0; p < n; ++p) {
    const auto s = static_cast<std::uint32_t>(p);
    const std::uint32_t stamp = s + 1;
    for (const std::uint32_t t : succ(s)) {
      if (t < n) known[t] = stamp;
    }
    search.start_round(stamp);
    search.visit(s);
    search.drain(succ, [&](std::uint32_t, std::uint32_t y, bool) {
      if (known[y] == stamp) return;
      known[y] = stamp;
      added.push_back({std::string(multidigraph_key(g, s)), std::string(multidigraph_key(g, y)),
                       0, {}});
    });
  }
  MultiDiGraph out = g.clone_with_fresh_policy();
  out.reorder_pred_rows_for_pz_copy_walk();
  out.extend_keyed_edges_with_attrs_unrecorded(std::move(added));
  return out;
}

Graph moral_graph(const DiGraph& g) {
  const std::size_t n = g.node_count();
  Graph out = Graph::with_runtime_policy(g.runtime_policy());
  for (std::size_t i = 0; i < n; ++i) out.add_node_with_attrs(g.node_key(i), {});
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  pairs.reserve(g.edge_count());
  for (std::size_t u = 0; u < n; ++u) {
    for (const auto v : g.succ_rows()[u]) {
      if (v < n) pairs.emplace_back(g.node_key(u), g.node_key(v));
    }
  }
  for (std::size_t v = 0; v < n; ++v) {
    const auto& parents = g.pred_rows()[v];
    for (std::size_t i = 0; i < parents.size(); ++i) {
      for (std::size_t j = i + 1; j < parents.size(); ++j) {
        pairs.emplace_back(g.node_key(parents[i]), g.node_key(parents[j]));
      }
    }
  }
  out.extend_edges_unrecorded(pairs);
  return out;
}

}  // namespace vko_algorithms
