#include <algorithm>
#include <cmath>
#include <cstring>

#include "algorithms/components/components.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "algorithms/spanning/spanning.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

std::int64_t total_order(double x) noexcept {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

PartitionState mark_of(const vko_runtime::RoveVazir* v) {
  if (!v || !v->is_string()) return PartitionState::open;
  const std::string text = v->as_str();
  if (text == "INCLUDED" || text == "Included" || text == "included" || text == "EdgePartition.INCLUDED")
    return PartitionState::included;
  if (text == "EXCLUDED" || text == "Excluded" || text == "excluded" || text == "EdgePartition.EXCLUDED")
    return PartitionState::excluded;
  return PartitionState::open;
}

// The kernel over marks given by `mark(i, j)`.
template <class Mark>
PartitionTreeResult partition_kruskal(const Graph& g, bool minimum, std::string_view weight, bool ignore_nan,
                                      Mark&& mark) {
  PartitionTreeResult out;
  SpanningTreeResult& tree = out.tree;
  tree.witness.algorithm = minimum ? "kruskal_partition_mst" : "kruskal_partition_max_st";
  tree.witness.complexity_claim = "O(|E| log |E|)";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const auto& adj = g.adjacency();
  std::vector<OrderedSpanningEdge> included, open;
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (NodeIndex j : adj[i]) {
      if (j < i) continue;  // each edge from its lower-indexed end, self-loops once
      double w = raw_spanning_weight(g, i, j, weight);
      if (std::isnan(w)) {
        if (ignore_nan) {
          ++position;
          continue;
        }
        out.nan_edge = IndexPair{static_cast<NodeIndex>(i), j};
        return out;
      }
      if (std::isinf(w)) w = 1.0;
      const PartitionState state = mark(static_cast<NodeIndex>(i), j);
      const OrderedSpanningEdge e{w, position++, static_cast<NodeIndex>(i), j};
      if (state == PartitionState::included) included.push_back(e);
      if (state == PartitionState::open) open.push_back(e);
    }
  }
  std::stable_sort(open.begin(), open.end(), [minimum](const OrderedSpanningEdge& a, const OrderedSpanningEdge& b) {
    const std::int64_t ka = total_order(a.weight), kb = total_order(b.weight);
    if (ka != kb) return minimum ? ka < kb : ka > kb;
    return a.position < b.position;
  });
  DisjointSets sets(n);
  const std::size_t want = n - 1;
  auto take = [&](const std::vector<OrderedSpanningEdge>& list) {
    for (const OrderedSpanningEdge& e : list) {
      if (tree.edges.size() >= want) return;
      if (!sets.unite(e.first, e.second)) continue;
      tree.edges.push_back({std::string(g.node_name(e.first)), std::string(g.node_name(e.second)), e.weight});
      tree.total_weight += e.weight;
    }
  };
  take(included);
  take(open);
  tree.witness.nodes_touched = std::min<std::uint64_t>(2 * tree.edges.size(), n);
  tree.witness.edges_scanned = included.size() + open.size();
  return out;
}

}  // namespace

PartitionTreeResult partition_spanning_tree(const Graph& g, bool minimum, std::string_view weight,
                                            std::string_view partition, bool ignore_nan) {
  return partition_kruskal(g, minimum, weight, ignore_nan, [&](NodeIndex i, NodeIndex j) {
    vko_runtime::RoveVazir scratch;
    return mark_of(g.edge_attr_between(i, j, partition, scratch));
  });
}

std::optional<PartitionTree> compute_partition_mst(const Graph& g, const PartitionMap& partition, bool minimum,
                                                   std::string_view weight) {
  // The map's marks stand in for the graph's own (no copy of the graph).
  PartitionTreeResult r = partition_kruskal(g, minimum, weight, false, [&](NodeIndex i, NodeIndex j) {
    auto it = partition.find(IndexPair{i, j});
    return it == partition.end() ? PartitionState::open : it->second;
  });
  const std::size_t n = g.node_count();
  if (r.nan_edge || r.tree.edges.size() + 1 < std::max<std::size_t>(n, 1)) return std::nullopt;
  PartitionTree out;
  out.total_weight = r.tree.total_weight;
  out.edges.reserve(r.tree.edges.size());
  for (MstEdge& e : r.tree.edges) out.edges.emplace_back(std::move(e.left), std::move(e.right));
  std::stable_sort(out.edges.begin(), out.edges.end());
  return out;
}

void partition_heap_push(std::vector<QueueEntry>& heap, QueueEntry entry) { keyed_heap_push(heap, std::move(entry)); }

std::optional<QueueEntry> partition_heap_pop(std::vector<QueueEntry>& heap) { return keyed_heap_pop(heap); }

// ---- ordered enumeration ----

Graph build_tree(const std::vector<std::string_view>& names, const std::vector<std::pair<std::string, std::string>>& edges,
                 const vko_runtime::RuntimePolicy& policy) {
  Graph out = Graph::with_runtime_policy(policy);
  for (std::string_view name : names) out.add_node_with_attrs(name, {});
  for (const auto& [u, v] : edges) (void)out.add_edge_with_attrs(u, v, {});
  return out;
}

std::vector<Graph> spanning_tree_iterator_ordered(const Graph& g, std::string_view weight, bool minimum,
                                                  std::uint64_t max_count) {
  const std::size_t n = g.node_count();
  std::vector<std::string_view> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back(g.node_name(i));
  const vko_runtime::RuntimePolicy policy = g.runtime_policy();
  std::vector<Graph> out;
  if (max_count == 0) return out;
  if (n < 2) {
    out.push_back(build_tree(names, {}, policy));
    return out;
  }
  if (!is_connected(g).connected) {
    SpanningTreeResult forest = minimum ? minimum_spanning_tree(g, weight) : maximum_spanning_tree(g, weight);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (MstEdge& e : forest.edges) pairs.emplace_back(std::move(e.left), std::move(e.right));
    out.push_back(build_tree(names, pairs, policy));
    return out;
  }
  auto keyed = [minimum](double w) { return minimum ? w : -w; };
  std::vector<QueueEntry> heap;
  if (auto first = compute_partition_mst(g, PartitionMap{}, minimum, weight))
    partition_heap_push(heap, QueueEntry{PartitionMap{}, keyed(first->total_weight)});
  while (out.size() < max_count) {
    std::optional<QueueEntry> popped = partition_heap_pop(heap);
    if (!popped) break;
    std::optional<PartitionTree> tree = compute_partition_mst(g, popped->partition, minimum, weight);
    if (!tree) continue;
    PartitionMap p1 = popped->partition;
    PartitionMap p2 = popped->partition;
    for (const auto& [u, v] : tree->edges) {
      const std::size_t a = *g.node_index(u), b = *g.node_index(v);
      const IndexPair key = a <= b ? IndexPair{static_cast<NodeIndex>(a), static_cast<NodeIndex>(b)}
                                   : IndexPair{static_cast<NodeIndex>(b), static_cast<NodeIndex>(a)};
      if (popped->partition.count(key)) continue;
      p1[key] = PartitionState::excluded;
      p2[key] = PartitionState::included;
      if (auto split = compute_partition_mst(g, p1, minimum, weight))
        partition_heap_push(heap, QueueEntry{p1, keyed(split->total_weight)});
      p1 = p2;
    }
    out.push_back(build_tree(names, tree->edges, policy));
  }
  return out;
}

}  // namespace vko_algorithms
