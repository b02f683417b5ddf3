// Longest paths of a DAG, by hop count and by edge weight, relaxed in the
// depth-first topological order.
#include <algorithm>
#include <cmath>

#include "algorithms/dag/dag_detail.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms {

using namespace dag_detail;

namespace {

// Relaxes every edge once in `order`: dist[u] = w(o, u) + dist[o] when that
// is strictly greater (so a NaN sum and a later tie never replace). The path
// ends at the earliest node of the order with the greatest distance and runs
// back through the predecessors; returned from its first node.
template <class Dist, class Rows, class Weight>
std::vector<std::uint32_t> longest_path_indices(const std::vector<std::uint32_t>& order,
                                                std::size_t n, Rows succ, Weight weight) {
  // An empty order would make order.front() below invalid, so a graph without nodes leaves here
  // with an empty path.
  if (order.empty()) return {};
  // Starting at zero lets a path begin at any node. An edge whose sum does not exceed zero never
  // extends one: a lone edge weighing -2 gives the candidate -2, which fails the test, so the
  // result is a single node.
  std::vector<Dist> dist(n, Dist{0});
  std::vector<std::uint32_t> pred(n, kNone);
  for (const std::uint32_t o : order) {
    for (const auto u : succ(o)) {
      if (u >= n) continue;
      // dist[o] is final at this point because a topological order puts every predecessor of o
      // before it; in any other order one pass would not be enough.
      const Dist candidate = weight(o, u) + dist[o];
      // With edges a-b of 3, a-c of 1 and b-c of 2 in the order a, b, c, node c first gets 1 from
      // a. Then 2 + 3 = 5 replaces it and pred[c] becomes b, which gives the path a, b, c.
      if (candidate > dist[u]) {
        dist[u] = candidate;
        pred[u] = o;
      }
    }
  }
  std::uint32_t best = order.front();
  Dist best_dist = dist[best];
  for (const std::uint32_t v : order) {
    if (dist[v] > best_dist) {
      best = v;
      best_dist = dist[v];
    }
  }
  std::vector<std::uint32_t> path;
  // The walk ends because each predecessor stands earlier in the order than its node, and the node
  // that starts the path still holds kNone.
  for (std::uint32_t v = best; v != kNone; v = pred[v]) path.push_back(v);
  std::reverse(path.begin(), path.end());
  return path;
}

// The path's weights summed in path order from 0.0.
template <class Weight>
double path_length(const std::vector<std::uint32_t>& path, Weight weight) {
  double total = 0.0;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty path. Paths of zero
  // or one node have no pair to weigh and give 0.0.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) total += weight(path[i], path[i + 1]);
  return total;
}

// A MultiDiGraph pair weighs as its heaviest parallel edge (the first of
// equal ones); a pair without edges as `default_weight`.
struct HeaviestPairWeight {
  const MultiDiGraph* g;
  std::string_view weight;
  double default_weight;
  double operator()(std::uint32_t u, std::uint32_t v) const {
    const auto it = g->edges().find(vko_classes::digraph::DirectedEdgeKeyRef{
        multidigraph_key(*g, u), multidigraph_key(*g, v)});
    if (it == g->edges().end()) return default_weight;
    // The optional keeps "no edge seen yet" apart from a weight of zero. Starting from 0.0 would
    // hide negative weights, whereas parallel edges of -3 and -1 must give -1.
    std::optional<double> best;
    for (const auto& [key, attrs] : it->second) {
      // The default is applied per edge and then competes with the others: a parallel edge of 2
      // next to one without the attribute, with a default of 5, weighs the pair as 5.
      const double w = dag_edge_weight(&attrs, weight, default_weight);
      if (!best || w > *best) best = w;
    }
    return best ? *best : default_weight;
  }
};

struct DigraphWeight {
  const DiGraph* g;
  std::string_view weight;
  double default_weight;
  double operator()(std::uint32_t u, std::uint32_t v) const {
    // An edge lookup that yields a null pointer needs no test here, since dag_edge_weight turns it
    // into the default.
    return dag_edge_weight(directed_edge_attrs(*g, u, v), weight, default_weight);
  }
};

std::optional<std::vector<std::uint32_t>> digraph_weighted_path(const DiGraph& g,
                                                                DigraphWeight weight) {
  const auto order = digraph_dfs_order(g);
  if (!order) return std::nullopt;
  // The temporary DigraphRows lives until the whole return expression is evaluated, so whatever
  // succ() borrows from it stays valid during the relaxation.
  return longest_path_indices<double>(order->order, g.node_count(), DigraphRows(g).succ(), weight);
}

std::optional<std::vector<std::uint32_t>> multidigraph_weighted_path(const MultiDiGraph& g,
                                                                     const DiCsr& csr,
                                                                     HeaviestPairWeight weight) {
  const auto order = multidigraph_dfs_order(g, csr);
  if (!order) return std::nullopt;
  // The order and rows use the node numbers of `csr`, while the weight turns those numbers into
  // keys of `g`. Both must therefore number the nodes alike. The false flag selects successor
  // rows.
  return longest_path_indices<double>(order->order, csr.node_count(), CsrRows{&csr, false},
                                      weight);
}

NameList digraph_names(const DiGraph& g, const std::vector<std::uint32_t>& indices) {
  NameList out;
  out.reserve(indices.size());
  for (const std::uint32_t i : indices) out.emplace_back(g.node_key(i));
  return out;
}

}  // namespace

double dag_edge_weight(const vko_runtime::AttrMap* attrs, std::string_view weight,
                       double default_weight) {
  if (attrs == nullptr) return default_weight;
  const auto it = attrs->find(weight);
  if (it == attrs->end()) return default_weight;
  const std::optional<double> w = it->second.as_f64();  // Map, unparsable String: none
  // NaN and infinite attribute values are replaced by the default, so they cannot poison the sums
  // and comparisons of the relaxation. The default itself is returned as passed, without this
  // test.
  return w && std::isfinite(*w) ? *w : default_weight;
}

std::optional<NameList> dag_longest_path(const DiGraph& g) {
  const auto order = digraph_dfs_order(g);
  if (!order) return std::nullopt;
  // Each edge counts as 1, so dist holds hop counts and integer arithmetic makes the comparisons
  // exact.
  const auto path = longest_path_indices<std::uint64_t>(
      order->order, g.node_count(), DigraphRows(g).succ(),
      [](std::uint32_t, std::uint32_t) { return std::uint64_t{1}; });
  return digraph_names(g, path);
}

std::optional<NameList> dag_longest_path_weighted(const DiGraph& g, std::string_view weight,
                                                  double default_weight) {
  const auto path = digraph_weighted_path(g, DigraphWeight{&g, weight, default_weight});
  if (!path) return std::nullopt;
  return digraph_names(g, *path);
}

std::optional<double> dag_longest_path_length_weighted(const DiGraph& g, std::string_view weight,
                                                       double default_weight) {
  const DigraphWeight w{&g, weight, default_weight};
  // The same weight object drives the search and the later sum, so the length returned is that of
  // the path the search chose.
  const auto path = digraph_weighted_path(g, w);
  if (!path) return std::nullopt;
  return path_length(*path, w);
}

std::optional<BorrowedNames> multidigraph_dag_longest_path_weighted(const MultiDiGraph& g,
                                                                       const DiCsr& csr,
                                                                       std::string_view weight,
                                                                       double default_weight) {
  const auto path = multidigraph_weighted_path(g, csr, {&g, weight, default_weight});
  if (!path) return std::nullopt;
  BorrowedNames out;
  out.reserve(path->size());
  for (const std::uint32_t i : *path) out.push_back(multidigraph_key(g, i));
  return out;
}

std::optional<double> multidigraph_dag_longest_path_length_weighted(const MultiDiGraph& g,
                                                                    const DiCsr& csr,
                                                                    std::string_view weight,
                                                                    double default_weight) {
  const HeaviestPairWeight w{&g, weight, default_weight};
  const auto path = multidigraph_weighted_path(g, csr, w);
  if (!path) return std::nullopt;
  // Each consecutive pair is counted once at its heaviest parallel edge, the same value that the
  // search used to select it.
  return path_length(*path, w);
}

}  // namespace vko_algorithms
