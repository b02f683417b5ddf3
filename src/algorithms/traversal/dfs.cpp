// Depth-first kernels: tree edges, preorder, postorder and predecessors from
// one source; multigraph walks and forests; forests over named roots.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/traversal/index_walk.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "algorithms/traversal/traversal_detail.hpp"

namespace vko_algorithms {

namespace iw = index_walk;
using vko_cgse::ReferenceAlgorithm;

namespace {

// The instrumented edge walk of a store by index, published under `dfs`.
template <class Rows, class Keys>
IndexEdges instrumented_dfs_indices(std::optional<std::size_t> source, std::size_t n,
                                    std::uint64_t m, const Rows& rows, const Keys& keys,
                                    DepthLimit limit, bool reserve_for_tree) {
  // One unlimited search finds at most n - 1 tree edges, so only then is the full size worth
  // reserving. The subtraction is evaluated only with a source, which implies at least one node.
  const bool whole_tree = source && reserve_for_tree && !limit;
  return traversal_detail::instrumented_tree_indices(
      ReferenceAlgorithm::dfs, n, m, keys, whole_tree ? n - 1 : 0, [&](const auto& on_edge) {
        // Without a source the walk reports no edge, but the call still passes through the
        // instrumentation.
        if (!source) return;
        iw::VisitedFlags visited(n);
        // The walk expects its root to be marked already; otherwise an entry leading back to the
        // root would be reported as a tree edge.
        visited.set(*source);
        std::vector<iw::DfsEntry> stack;
        // A starting size, not a bound: a node can be pushed once for each row that lists it
        // before it is first claimed, so the stack may grow past n.
        if (whole_tree) stack.reserve(n);
        iw::dfs_tree_walk(visited, stack, *source, limit.value_or(iw::kNoLimit), rows, on_edge);
      });
}

// Runs the search on indices and copies keys only for the edges it returns.
template <class Rows, class Keys>
KeyPairs instrumented_dfs(std::optional<std::size_t> source, std::size_t n, std::uint64_t m,
                          const Rows& rows, const Keys& keys, DepthLimit limit,
                          bool reserve_for_tree) {
  return iw::key_pairs(
      instrumented_dfs_indices(source, n, m, rows, keys, limit, reserve_for_tree), keys);
}

// Tree edges and preorder by index: one instrumented search from `source`,
// or the forest over every node in node order.
template <class Rows, class Keys>
IndexDfs dfs_index_walk(std::optional<std::size_t> source, std::size_t n, std::uint64_t m,
                        const Rows& rows, const Keys& keys, DepthLimit limit) {
  IndexDfs out;
  if (source) {
    // The edge list alone is enough to rebuild the preorder: each reached node other than the
    // source is the child of exactly one edge, and edges come in the order their children are
    // first visited. Edges (0,2), (2,1) from source 0 give 0, 2, 1.
    out.edges = instrumented_dfs_indices(source, n, m, rows, keys, limit, true);
    out.preorder.reserve(out.edges.size() + 1);
    out.preorder.push_back(*source);
    for (const auto& e : out.edges) out.preorder.push_back(e.second);
    return out;
  }
  iw::VisitedFlags visited(n);
  std::vector<iw::DfsEntry> stack;
  out.preorder.reserve(n);
  const std::uint64_t lim = limit.value_or(iw::kNoLimit);
  // The flags are shared by all trees, so each node lands in one tree only. The limit counts from
  // each root anew, and a node cut off by it can become a later root: rows 0 -> 1 -> 2 with limit
  // 1 give the edge (0,1) and then 2 as a root of its own.
  for (std::size_t root = 0; root < n; ++root) {
    if (!visited.claim(root)) continue;
    out.preorder.push_back(root);
    // Edge and child are appended together, after the root, which keeps the preorder in step with
    // the edges. The root's row is expanded whatever the limit, so limits 0 and 1 give the same
    // forest.
    iw::dfs_tree_walk(visited, stack, root, lim, rows, [&](std::size_t p, std::size_t c) {
      out.edges.emplace_back(p, c);
      out.preorder.push_back(c);
    });
  }
  return out;
}

template <class Rows, class Keys>
KeyList postorder_from(std::optional<std::size_t> source, std::size_t n, const Rows& rows,
                       const Keys& keys, DepthLimit limit) {
  KeyList out;
  // An unknown source gives an empty list here, whereas `preorder_of` still lists the source.
  if (!source) return out;
  iw::VisitedFlags visited(n);
  visited.set(*source);
  std::vector<iw::PostFrame> stack;
  // Neighbours of the source have depth 1 and are descended into only when that is below the
  // limit, so limit 1 lists the source alone. The edge walk with the same limit does report those
  // neighbours.
  iw::dfs_postorder_walk(visited, stack, *source, limit.value_or(iw::kNoLimit), rows,
                         [&](std::size_t v) { out.emplace_back(keys(v)); });
  return out;
}

// Relies on the edges being in preorder of their children. The source is put first without a
// lookup, so a name that is not a node yields a list holding just that name.
KeyList preorder_of(std::string_view source, const KeyPairs& edges) {
  KeyList out;
  out.reserve(edges.size() + 1);
  out.emplace_back(source);
  for (const auto& [parent, child] : edges) out.push_back(child);
  return out;
}

// Tree edges over index rows: one search from `source`, or, without one, a
// forest started from every index in order that no earlier search reached.
template <class Rows, class Keys>
KeyPairs index_dfs(std::size_t n, std::optional<std::size_t> source, const Rows& rows,
                   const Keys& keys, DepthLimit limit) {
  KeyPairs out;
  iw::VisitedFlags visited(n);
  std::vector<iw::DfsEntry> stack;
  const auto on_edge = [&](std::size_t p, std::size_t c) {
    // The explicit strings give owned copies whether `keys` returns a view or a string.
    out.emplace_back(std::string(keys(p)), std::string(keys(c)));
  };
  const std::uint64_t lim = limit.value_or(iw::kNoLimit);
  if (source) {
    // A given source ends the work after its own tree; the loop below is reached only when there
    // is none.
    visited.set(*source);
    iw::dfs_tree_walk(visited, stack, *source, lim, rows, on_edge);
    return out;
  }
  for (std::size_t root = 0; root < n; ++root) {
    // Claiming both tests and marks the root, as the walk requires. A root without unvisited
    // neighbours adds nothing to the result, since only edges are returned.
    if (visited.claim(root)) iw::dfs_tree_walk(visited, stack, root, lim, rows, on_edge);
  }
  return out;
}

// The roots that start a search, in order: on_root(index) for each root that
// no earlier search reached (its flag set first), on_absent(root) once for
// each distinct root that is not a node (a search of its own, without
// neighbours).
template <class Lookup, class OnRoot, class OnAbsent>
void for_each_forest_root(iw::VisitedFlags& visited, std::span<const std::string_view> roots,
                          const Lookup& lookup, OnRoot&& on_root, OnAbsent&& on_absent) {
  vko_classes::NameSet absent;
  for (const std::string_view root : roots) {
    const std::optional<std::size_t> r = lookup(root);
    if (!r) {
      // Absent names have no index and so no flag; the set removes their repeats instead. Roots a,
      // x, a, x with x absent start one search from a and report x once.
      if (absent.insert(std::string(root)).second) on_absent(root);
    } else if (visited.claim(*r)) {
      on_root(*r);
    }
  }
}

// Edges and preorder grow side by side over all roots. Each root enters the preorder without an
// edge, so the start of a tree shows as a node that is no edge's child.
template <class Rows, class Keys, class Lookup>
DfsForest preorder_forest(std::size_t n, std::span<const std::string_view> roots,
                          const Rows& rows, const Keys& keys, const Lookup& lookup,
                          DepthLimit limit) {
  DfsForest out;
  iw::VisitedFlags visited(n);
  std::vector<iw::DfsEntry> stack;
  const std::uint64_t lim = limit.value_or(iw::kNoLimit);
  for_each_forest_root(
      visited, roots, lookup,
      [&](std::size_t r) {
        // Listed before the walk, because the walk reports children only.
        out.preorder.emplace_back(keys(r));
        iw::dfs_tree_walk(visited, stack, r, lim, rows, [&](std::size_t p, std::size_t c) {
          out.edges.emplace_back(std::string(keys(p)), std::string(keys(c)));
          out.preorder.emplace_back(keys(c));
        });
      },
      [&](std::string_view root) { out.preorder.emplace_back(root); });
  return out;
}

// Each tree's root comes last within its own stretch of the list. A neighbour at the depth limit
// is marked but not listed, and a later root naming it is skipped because its flag is already set.
template <class Rows, class Keys, class Lookup>
KeyList postorder_forest(std::size_t n, std::span<const std::string_view> roots,
                         const Rows& rows, const Keys& keys, const Lookup& lookup,
                         DepthLimit limit) {
  KeyList out;
  iw::VisitedFlags visited(n);
  std::vector<iw::PostFrame> stack;
  const std::uint64_t lim = limit.value_or(iw::kNoLimit);
  const auto append = [&](std::size_t v) { out.emplace_back(keys(v)); };
  for_each_forest_root(
      visited, roots, lookup,
      [&](std::size_t r) { iw::dfs_postorder_walk(visited, stack, r, lim, rows, append); },
      [&](std::string_view root) { out.emplace_back(root); });
  return out;
}

// The callables from these four helpers hold the graph by reference and must not outlive it. Keys
// and lookup have to use the same numbering as the rows they are combined with.
auto graph_keys(const Graph& graph) {
  return [&graph](std::size_t i) { return graph.node_name(i); };
}
auto graph_lookup(const Graph& graph) {
  return [&graph](std::string_view key) { return graph.node_index(key); };
}
auto digraph_keys(const DiGraph& graph) {
  return [&graph](std::size_t i) { return graph.node_key(i); };
}
auto digraph_lookup(const DiGraph& graph) {
  return [&graph](std::string_view key) { return graph.node_index(key); };
}

}  // namespace

// An unknown source becomes an empty index, which ends in an empty edge list rather than a forest.
KeyPairs dfs_edges(const Graph& graph, std::string_view source, DepthLimit depth_limit) {
  return instrumented_dfs(graph.node_index(source), graph.node_count(), graph.edge_count(),
                          iw::vector_rows(graph.adjacency()), graph_keys(graph), depth_limit,
                          true);
}

KeyPairs dfs_edges_directed(const DiGraph& graph, std::string_view source,
                            DepthLimit depth_limit) {
  const std::optional<std::size_t> s = graph.node_index(source);
  const auto csr = graph.csr();
  // Compressed rows are used when they can be had, the graph's own successor rows otherwise. The
  // local `csr` stays in scope during the search, which reads through the pointer taken from it.
  if (csr) {
    return instrumented_dfs(s, graph.node_count(), graph.edge_count(),
                            iw::CsrRows{csr.value().get(), false}, digraph_keys(graph),
                            depth_limit, false);
  }
  return instrumented_dfs(s, graph.node_count(), graph.edge_count(),
                          iw::vector_rows(graph.succ_rows()), digraph_keys(graph), depth_limit,
                          false);
}

// Here an empty source means the forest over all nodes. A caller starting from a name must handle
// a failed lookup itself, or it would get every tree instead of none.
IndexDfs dfs_indices(const Graph& graph, std::optional<std::size_t> source,
                     DepthLimit depth_limit) {
  return dfs_index_walk(source, graph.node_count(), graph.edge_count(),
                        iw::vector_rows(graph.adjacency()), graph_keys(graph), depth_limit);
}

IndexDfs dfs_indices_directed(const DiGraph& graph, std::optional<std::size_t> source,
                              DepthLimit depth_limit) {
  const auto csr = graph.csr();
  // The same choice of rows as in `dfs_edges_directed`; both branches take the source, limit and
  // keys unchanged.
  if (csr) {
    return dfs_index_walk(source, graph.node_count(), graph.edge_count(),
                          iw::CsrRows{csr.value().get(), false}, digraph_keys(graph),
                          depth_limit);
  }
  return dfs_index_walk(source, graph.node_count(), graph.edge_count(),
                        iw::vector_rows(graph.succ_rows()), digraph_keys(graph), depth_limit);
}

KeyList dfs_preorder_nodes(const Graph& graph, std::string_view source, DepthLimit depth_limit) {
  return preorder_of(source, dfs_edges(graph, source, depth_limit));
}

KeyList dfs_preorder_nodes_directed(const DiGraph& graph, std::string_view source,
                                    DepthLimit depth_limit) {
  return preorder_of(source, dfs_edges_directed(graph, source, depth_limit));
}

// Walks separately instead of reusing the tree edges, because the moment a node finishes cannot be
// told from `on_edge` calls.
KeyList dfs_postorder_nodes(const Graph& graph, std::string_view source,
                            DepthLimit depth_limit) {
  return postorder_from(graph.node_index(source), graph.node_count(),
                        iw::vector_rows(graph.adjacency()), graph_keys(graph), depth_limit);
}

// Reads the successor rows directly, without asking for compressed ones.
KeyList dfs_postorder_nodes_directed(const DiGraph& graph, std::string_view source,
                                     DepthLimit depth_limit) {
  return postorder_from(graph.node_index(source), graph.node_count(),
                        iw::vector_rows(graph.succ_rows()), digraph_keys(graph), depth_limit);
}

// Each reached node is the child of one tree edge, so it has a single predecessor; no edge leads
// into the source.
PredecessorMap dfs_predecessors(const Graph& graph, std::string_view source,
                                DepthLimit depth_limit) {
  return traversal_detail::map_predecessors(dfs_edges(graph, source, depth_limit));
}

PredecessorMap dfs_predecessors_directed(const DiGraph& graph, std::string_view source,
                                         DepthLimit depth_limit) {
  return traversal_detail::map_predecessors(dfs_edges_directed(graph, source, depth_limit));
}

KeyPairs multigraph_dfs_edges(const MultiGraph& graph, std::optional<std::string_view> source,
                              DepthLimit depth_limit) {
  std::optional<std::size_t> s;
  if (source) {
    s = graph.node_position(*source);
    // Must return before the walk: `index_dfs` takes an empty index as a request for the whole
    // forest.
    if (!s) return {};
  }
  if (graph.node_count() == 0) return {};
  // `vector_rows` keeps only an address, so `rows` has to stay in scope until the walk is done.
  const auto rows = graph.int_adjacency();
  const auto& storage = graph.storage();
  return index_dfs(graph.node_count(), s, iw::vector_rows(*rows),
                   [&](std::size_t i) { return *storage.name_at(i); }, depth_limit);
}

KeyPairs multidigraph_dfs_edges(const MultiDiGraph& graph,
                                std::optional<std::string_view> source,
                                DepthLimit depth_limit) {
  std::optional<std::size_t> s;
  if (source) {
    // As in `multigraph_dfs_edges`, an unknown name returns early so that it is not taken for a
    // missing source.
    s = graph.node_index(*source);
    if (!s) return {};
  }
  if (graph.node_count() == 0) return {};
  // The node map holds fewer than 2^32 - 1 nodes, so the rows always build.
  const auto csr = graph.csr();
  if (!csr) return {};
  const auto& nodes = graph.nodes().values_container();
  // The views point into the node container and are copied by `index_dfs` as each edge is found.
  return index_dfs(graph.node_count(), s, iw::CsrRows{csr.value().get(), false},
                   [&](std::size_t i) { return std::string_view(nodes[i].first); }, depth_limit);
}

// Repeated roots and roots inside an earlier tree add nothing; names that are not nodes appear in
// the preorder without edges.
DfsForest dfs_forest_undirected(const Graph& graph, std::span<const std::string_view> roots,
                                DepthLimit depth_limit) {
  return preorder_forest(graph.node_count(), roots, iw::vector_rows(graph.adjacency()),
                         graph_keys(graph), graph_lookup(graph), depth_limit);
}

DfsForest dfs_forest_directed(const DiGraph& graph, std::span<const std::string_view> roots,
                              DepthLimit depth_limit) {
  return preorder_forest(graph.node_count(), roots, iw::vector_rows(graph.succ_rows()),
                         digraph_keys(graph), digraph_lookup(graph), depth_limit);
}

KeyList dfs_postorder_forest_undirected(const Graph& graph,
                                        std::span<const std::string_view> roots,
                                        DepthLimit depth_limit) {
  return postorder_forest(graph.node_count(), roots, iw::vector_rows(graph.adjacency()),
                          graph_keys(graph), graph_lookup(graph), depth_limit);
}

// An absent root is listed at its place among the roots, between the finished trees.
KeyList dfs_postorder_forest_directed(const DiGraph& graph,
                                      std::span<const std::string_view> roots,
                                      DepthLimit depth_limit) {
  return postorder_forest(graph.node_count(), roots, iw::vector_rows(graph.succ_rows()),
                          digraph_keys(graph), digraph_lookup(graph), depth_limit);
}

}  // namespace vko_algorithms
