/*
 * Builds spanning trees under per-edge marks (open, included, excluded) and lists a graph's
 * spanning trees in order of total weight. One Kruskal kernel does the tree building: edges are
 * gathered once in adjacency order, a sorted copy is made, and the mark function handed to the
 * kernel decides which edges take part. The marks come from an edge attribute, from a map of index
 * pairs, or from an array indexed by gathering position. The enumeration keeps a heap of
 * partitions keyed by the weight of their best tree, pops the best one, and splits it into
 * partitions that exclude the tree just found.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "algorithms/components/components.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "algorithms/spanning/spanning.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

// Maps a double to an integer whose plain comparison gives IEEE total order. A negative double has
// its sign bit set and grows in magnitude as its other bits grow, so those bits are flipped to
// reverse the order: -0.0 becomes -1 and sorts just below 0.0, which stays 0.
std::int64_t total_order(double x) noexcept {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// A missing value, a value that is not a string and unrecognised text all count as open, so an
// unmarked edge still takes part by weight.
PartitionState mark_of(const vko_runtime::RoveVazir* v) {
  if (!v || !v->is_string()) return PartitionState::open;
  const std::string text = v->as_str();
  if (text == "INCLUDED" || text == "Included" || text == "included" || text == "EdgePartition.INCLUDED")
    return PartitionState::included;
  if (text == "EXCLUDED" || text == "Excluded" || text == "excluded" || text == "EdgePartition.EXCLUDED")
    return PartitionState::excluded;
  return PartitionState::open;
}

// The edges in gathering order (each from its lower-indexed end, self-loops
// once; an infinite weight counts 1): `nan_edge` is the first NaN-weighted
// edge met unless `ignore_nan` drops those.
struct GatheredEdges {
  // Holds just the edges met before the NaN when `nan_edge` is set, so check that field before
  // using the list.
  std::vector<OrderedSpanningEdge> edges;
  std::optional<IndexPair> nan_edge;
};

GatheredEdges gather_edges(const Graph& g, std::string_view weight, bool ignore_nan) {
  GatheredEdges out;
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (NodeIndex j : adj[i]) {
      // Each undirected edge shows up in both rows and is taken from the lower index; the test is
      // strict so that a self-loop (j == i) is kept and uses up a position.
      if (j < i) continue;
      double w = raw_spanning_weight(g, i, j, weight);
      if (std::isnan(w)) {
        if (ignore_nan) {
          // The dropped edge still uses its position, so with `ignore_nan` positions can run ahead
          // of indices into `edges`. Without it, a complete scan gives edge k position k.
          ++position;
          continue;
        }
        out.nan_edge = IndexPair{static_cast<NodeIndex>(i), j};
        return out;
      }
      if (std::isinf(w)) w = 1.0;
      out.edges.push_back({w, position++, static_cast<NodeIndex>(i), j});
    }
  }
  return out;
}

// Lightest first for a minimum tree (heaviest first otherwise), ties in
// gathering order.
void sort_for_tree(std::vector<OrderedSpanningEdge>& edges, bool minimum) {
  std::stable_sort(edges.begin(), edges.end(), [minimum](const OrderedSpanningEdge& a, const OrderedSpanningEdge& b) {
    const std::int64_t ka = total_order(a.weight), kb = total_order(b.weight);
    // The direction is switched here rather than by reversing the result, so equal weights stay in
    // ascending position for the maximum tree too.
    if (ka != kb) return minimum ? ka < kb : ka > kb;
    return a.position < b.position;
  });
}

// Kruskal over the included edges in gathering order, then the open ones in
// `sorted` order, each list filtered by `mark(edge)`.
template <class Mark>
PartitionTreeResult partition_kruskal_over(const Graph& g, bool minimum, const std::vector<OrderedSpanningEdge>& gathered,
                                           const std::vector<OrderedSpanningEdge>& sorted, Mark&& mark) {
  PartitionTreeResult out;
  SpanningTreeResult& tree = out.tree;
  tree.witness.algorithm = minimum ? "kruskal_partition_mst" : "kruskal_partition_max_st";
  tree.witness.complexity_claim = "O(|E| log |E|)";
  const std::size_t n = g.node_count();
  // Returns before n - 1 is formed, which would wrap around for an empty graph.
  if (n == 0) return out;
  DisjointSets sets(n);
  const std::size_t want = n - 1;
  std::uint64_t scanned = 0;
  auto take = [&](const std::vector<OrderedSpanningEdge>& list, PartitionState wanted) {
    for (const OrderedSpanningEdge& e : list) {
      if (mark(e) != wanted) continue;
      ++scanned;
      // Once the tree has n - 1 edges the loop goes on just to count marked edges in `scanned`;
      // the size test comes first, so no further union is tried. `unite` returns false for a
      // self-loop or an edge closing a cycle, which drops included edges as well.
      if (tree.edges.size() >= want || !sets.unite(e.first, e.second)) continue;
      tree.edges.push_back({std::string(g.node_name(e.first)), std::string(g.node_name(e.second)), e.weight});
      tree.total_weight += e.weight;
    }
  };
  // Included edges must be united before any open edge is seen; otherwise a lighter open edge
  // could join the same components first and push an included one out.
  take(gathered, PartitionState::included);
  take(sorted, PartitionState::open);
  // Twice the edge count, capped at the node count: 4 edges on 5 nodes give min(8, 5) = 5.
  tree.witness.nodes_touched = std::min<std::uint64_t>(2 * tree.edges.size(), n);
  tree.witness.edges_scanned = scanned;
  return out;
}

// The kernel over marks given by `mark(i, j)`.
template <class Mark>
PartitionTreeResult partition_kruskal(const Graph& g, bool minimum, std::string_view weight, bool ignore_nan,
                                      Mark&& mark) {
  auto edge_mark = [&mark](const OrderedSpanningEdge& e) { return mark(e.first, e.second); };
  if (g.node_count() == 0) return partition_kruskal_over(g, minimum, {}, {}, edge_mark);
  GatheredEdges gathered = gather_edges(g, weight, ignore_nan);
  // A NaN ends the run before sorting, with an empty tree and the offending pair, since the
  // gathered list is incomplete at that point.
  if (gathered.nan_edge) {
    PartitionTreeResult out;
    out.tree.witness.algorithm = minimum ? "kruskal_partition_mst" : "kruskal_partition_max_st";
    out.tree.witness.complexity_claim = "O(|E| log |E|)";
    out.nan_edge = gathered.nan_edge;
    return out;
  }
  // A copy is sorted because the kernel also needs the gathering order for the included edges.
  std::vector<OrderedSpanningEdge> sorted = gathered.edges;
  sort_for_tree(sorted, minimum);
  return partition_kruskal_over(g, minimum, gathered.edges, sorted, edge_mark);
}

}  // namespace

PartitionTreeResult partition_spanning_tree(const Graph& g, bool minimum, std::string_view weight,
                                            std::string_view partition, bool ignore_nan) {
  return partition_kruskal(g, minimum, weight, ignore_nan, [&](NodeIndex i, NodeIndex j) {
    // Declared outside the lookup so that it is still alive when `mark_of` reads the returned
    // pointer. The kernel asks for each edge's mark twice, once per pass.
    vko_runtime::RoveVazir scratch;
    return mark_of(g.edge_attr_between(i, j, partition, scratch));
  });
}

namespace {

// The marks of `partition` (unnamed edges open).
auto marks_of(const PartitionMap& partition) {
  // The returned function refers to the map, which must outlive it. Lookups use the smaller index
  // first, so an entry stored the other way round is not found and its edge counts as open.
  return [&partition](NodeIndex i, NodeIndex j) {
    auto it = partition.find(IndexPair{i, j});
    return it == partition.end() ? PartitionState::open : it->second;
  };
}

// A partition kernel's tree as names sorted, when it spans the graph.
std::optional<PartitionTree> spanning_partition_tree(const Graph& g, PartitionTreeResult r) {
  const std::size_t n = g.node_count();
  // A spanning tree needs n - 1 edges: with 4 nodes, 2 edges give 3 < 4 and no result. The lower
  // bound of 1 lets an empty graph through with an empty tree (1 < 1 is false).
  if (r.nan_edge || r.tree.edges.size() + 1 < std::max<std::size_t>(n, 1)) return std::nullopt;
  PartitionTree out;
  out.total_weight = r.tree.total_weight;
  out.edges.reserve(r.tree.edges.size());
  // Names are moved out of the by-value result; the total was copied before and is not summed
  // again in sorted order.
  for (MstEdge& e : r.tree.edges) out.edges.emplace_back(std::move(e.left), std::move(e.right));
  std::stable_sort(out.edges.begin(), out.edges.end());
  return out;
}

}  // namespace

std::optional<PartitionTree> compute_partition_mst(const Graph& g, const PartitionMap& partition, bool minimum,
                                                   std::string_view weight) {
  // The map's marks stand in for the graph's own (no copy of the graph).
  return spanning_partition_tree(g, partition_kruskal(g, minimum, weight, false, marks_of(partition)));
}

void partition_heap_push(std::vector<QueueEntry>& heap, QueueEntry entry) { keyed_heap_push(heap, std::move(entry)); }

std::optional<QueueEntry> partition_heap_pop(std::vector<QueueEntry>& heap) { return keyed_heap_pop(heap); }

// ---- ordered enumeration ----

Graph build_tree(const std::vector<std::string_view>& names, const std::vector<std::pair<std::string, std::string>>& edges,
                 const vko_runtime::RuntimePolicy& policy) {
  Graph out = Graph::with_runtime_policy(policy);
  // Nodes go in before edges, so they are numbered in the order of `names` and isolated ones are
  // present too.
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
  // A disconnected graph has no spanning tree to split on, so its forest is the single answer.
  if (!is_connected(g).connected) {
    SpanningTreeResult forest = minimum ? minimum_spanning_tree(g, weight) : maximum_spanning_tree(g, weight);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (MstEdge& e : forest.edges) pairs.emplace_back(std::move(e.left), std::move(e.right));
    out.push_back(build_tree(names, pairs, policy));
    return out;
  }
  // The heap pops the smallest key, so maximising negates the weight: totals 10 and 7 become -10
  // and -7, and 10 comes out first.
  auto keyed = [minimum](double w) { return minimum ? w : -w; };
  // compute_partition_mst for each partition, the edges gathered and sorted
  // once for all of them; a partition's marks are read by gathering position
  // (positions count every edge: no NaN is dropped here).
  const GatheredEdges gathered = gather_edges(g, weight, false);
  std::vector<OrderedSpanningEdge> sorted = gathered.edges;
  sort_for_tree(sorted, minimum);
  std::unordered_map<IndexPair, std::size_t, vko_classes::IndexPairHash> position_of;
  position_of.reserve(gathered.edges.size());
  for (const OrderedSpanningEdge& e : gathered.edges) position_of.emplace(IndexPair{e.first, e.second}, e.position);
  std::vector<PartitionState> marks(gathered.edges.size(), PartitionState::open);
  auto partition_mst = [&](const PartitionMap& partition) -> std::optional<PartitionTree> {
    if (gathered.nan_edge) return std::nullopt;
    // `marks` is one buffer shared by all calls, so the previous partition's marks have to be
    // cleared first.
    std::fill(marks.begin(), marks.end(), PartitionState::open);
    for (const auto& [pair, state] : partition)
      if (auto it = position_of.find(pair); it != position_of.end()) marks[it->second] = state;
    auto mark = [&marks](const OrderedSpanningEdge& e) { return marks[e.position]; };
    return spanning_partition_tree(g, partition_kruskal_over(g, minimum, gathered.edges, sorted, mark));
  };
  std::vector<QueueEntry> heap;
  // With no tree for the unmarked graph, as on a NaN weight, the heap stays empty and the loop
  // below ends at once with no trees.
  if (auto first = partition_mst(PartitionMap{}))
    partition_heap_push(heap, QueueEntry{PartitionMap{}, keyed(first->total_weight)});
  while (out.size() < max_count) {
    std::optional<QueueEntry> popped = partition_heap_pop(heap);
    if (!popped) break;
    // The heap entry holds just the marks and the key, so the tree is built again; the same marks
    // give the same tree.
    std::optional<PartitionTree> tree = partition_mst(popped->partition);
    if (!tree) continue;
    PartitionMap p1 = popped->partition;
    PartitionMap p2 = popped->partition;
    // Splits the partition's remaining trees into disjoint groups. For unmarked tree edges e1, e2,
    // e3 the children are: e1 excluded; e1 included and e2 excluded; e1 and e2 included and e3
    // excluded. Any other tree of this partition first lacks exactly one of these edges, so it
    // falls in one child, and none is listed twice.
    for (const auto& [u, v] : tree->edges) {
      const std::size_t a = *g.node_index(u), b = *g.node_index(v);
      // Smaller index first, the form in which `position_of` and the partition maps are keyed.
      const IndexPair key = a <= b ? IndexPair{static_cast<NodeIndex>(a), static_cast<NodeIndex>(b)}
                                   : IndexPair{static_cast<NodeIndex>(b), static_cast<NodeIndex>(a)};
      // An edge already marked here must be an included one, since excluded edges never enter the
      // tree; excluding it would contradict the partition.
      if (popped->partition.count(key)) continue;
      p1[key] = PartitionState::excluded;
      p2[key] = PartitionState::included;
      if (auto split = partition_mst(p1))
        partition_heap_push(heap, QueueEntry{p1, keyed(split->total_weight)});
      // Turns this edge from excluded to included before the next child is formed.
      p1 = p2;
    }
    out.push_back(build_tree(names, tree->edges, policy));
  }
  return out;
}

}  // namespace vko_algorithms
