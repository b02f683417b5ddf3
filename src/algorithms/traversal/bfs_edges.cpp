// Breadth-first tree edges of the four stores, and the successor and
// predecessor maps built on them.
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
using vko_cgse::WitnessSink;

namespace traversal_detail {

// Walks breadth-first over rows of node indices and reports tree edges as (parent, child) pairs,
// translated to keys where the caller wants keys. The entry points resolve the source, choose
// adjacency vectors or compressed rows, and pass them with a key function to shared walk
// templates. The Graph and DiGraph forms also publish a `bfs` witness, while the indexed and
// multigraph forms run the walk alone. Successor and predecessor maps are regroupings of finished
// edge lists, so they follow the same depth limit and discovery.
std::optional<WitnessSink> open_insertion_order_sink() {
  return WitnessSink::open_if_collecting(
      vko_cgse::TieBreakPolicy(vko_cgse::TieBreakPolicy::Kind::insertion_order));
}

// Turns (parent, child) pairs into child-to-parent entries: (a,b), (a,c) become b->a and c->a. The
// list is taken by value so both strings can be moved out of it. The source is no edge's child in
// a tree, so it gets no entry.
PredecessorMap map_predecessors(KeyPairs pairs) {
  PredecessorMap out;
  out.reserve(pairs.size());
  for (auto& [u, v] : pairs) out.emplace(std::move(v), std::move(u));
  return out;
}

}  // namespace traversal_detail

using traversal_detail::map_predecessors;

namespace {

// The instrumented walk of a store by index, published under `bfs`.
template <class Rows, class Keys>
IndexEdges instrumented_bfs_indices(std::optional<std::size_t> source, std::size_t n,
                                    std::uint64_t m, const Rows& rows, const Keys& keys,
                                    DepthLimit limit) {
  // The source test sits inside the walk callback, not before this call, so an unknown source
  // still goes through the instrumented helper, with no edges reported.
  return traversal_detail::instrumented_tree_indices(
      ReferenceAlgorithm::bfs, n, m, keys, 0, [&](const auto& on_edge) {
        if (source) iw::bfs_tree_walk(n, *source, limit.value_or(iw::kNoLimit), rows, on_edge);
      });
}

// Keys are looked up after the walk has finished, from the index pairs it returned, so `keys` must
// give the same answer for an index during the walk and afterwards.
template <class Rows, class Keys>
KeyPairs instrumented_bfs(std::optional<std::size_t> source, std::size_t n, std::uint64_t m,
                          const Rows& rows, const Keys& keys, DepthLimit limit) {
  return iw::key_pairs(instrumented_bfs_indices(source, n, m, rows, keys, limit), keys);
}

// The uninstrumented counterpart takes a plain index rather than an optional one, so callers must
// deal with a missing source first.
template <class Rows, class Keys>
KeyPairs plain_bfs(std::size_t source, std::size_t n, const Rows& rows, const Keys& keys,
                   DepthLimit limit) {
  KeyPairs out;
  iw::bfs_tree_walk(n, source, limit.value_or(iw::kNoLimit), rows,
                    [&](std::size_t u, std::size_t v) {
                      // Both keys are copied into owned strings as the edge is found, so the
                      // result does not depend on the names outliving the call.
                      out.emplace_back(std::string(keys(u)), std::string(keys(v)));
                    });
  return out;
}

// With `predecessors` set the walk follows arcs backwards, and the pairs keep the walk's
// direction: for an arc a->b and source b, the edge comes out as (b, a). The template of the same
// name further down differs in its parameters and has no depth limit.
IndexEdges directed_bfs_indices(const DiGraph& graph, std::optional<std::size_t> s,
                                DepthLimit limit, bool predecessors) {
  const auto keys = [&](std::size_t i) { return graph.node_key(i); };
  const auto csr = graph.csr();
  // `csr` stays in a local because the row view is built from what it holds and is read until the
  // walk returns.
  if (csr) {
    return instrumented_bfs_indices(s, graph.node_count(), graph.edge_count(),
                                    iw::CsrRows{csr.value().get(), predecessors}, keys, limit);
  }
  // Compressed rows exist for every store whose indices fit 32 bits; the
  // store's own rows hold the same order otherwise.
  const auto& rows = predecessors ? graph.pred_rows() : graph.succ_rows();
  return instrumented_bfs_indices(s, graph.node_count(), graph.edge_count(),
                                  iw::vector_rows(rows), keys, limit);
}

KeyPairs directed_bfs(const DiGraph& graph, std::string_view source, DepthLimit limit,
                      bool predecessors) {
  // An unknown source travels on as an empty optional, so this form needs no early return and the
  // witness path is the same for both cases.
  return iw::key_pairs(directed_bfs_indices(graph, graph.node_index(source), limit, predecessors),
                       [&](std::size_t i) { return graph.node_key(i); });
}

// The directed walk as index pairs, feeding the `bfs` witness like
// instrumented_tree_edges does.
template <class Rows>
std::vector<vko_classes::IndexPair> directed_bfs_indices(const DiGraph& graph,
                                                         std::optional<std::size_t> source,
                                                         const Rows& rows) {
  // The sink is empty unless a collection is under way, so each edge has to test it before
  // recording.
  std::optional<WitnessSink> sink = traversal_detail::open_insertion_order_sink();
  std::vector<vko_classes::IndexPair> out;
  if (source) {
    iw::bfs_tree_walk(graph.node_count(), *source, iw::kNoLimit, rows, [&](std::size_t p, std::size_t c) {
      // The decision is recorded child first, whereas the output pair below is parent first.
      // Swapping either would reverse the meaning for its reader.
      if (sink) sink->record_decision(graph.node_key(c), graph.node_key(p));
      out.emplace_back(static_cast<vko_classes::NodeIndex>(p), static_cast<vko_classes::NodeIndex>(c));
    });
  }
  // Publishing comes after the walk because the sink is moved away here, and it stands outside the
  // source test so that an unknown source is still published.
  cgse_publish(ReferenceAlgorithm::bfs, graph.node_count(), graph.edge_count(), std::move(sink));
  return out;
}

// Children are appended in edge order, and a parent's entry appears with its first child. (a,b),
// (a,c), (b,d) give a:[b,c] and b:[d]; the leaves c and d have no key.
SuccessorMap group_successors(const KeyPairs& pairs) {
  SuccessorMap out;
  for (const auto& [u, v] : pairs) out[u].push_back(v);
  return out;
}

}  // namespace

KeyPairs bfs_edges(const Graph& graph, std::string_view source, DepthLimit depth_limit) {
  return instrumented_bfs(graph.node_index(source), graph.node_count(), graph.edge_count(),
                          iw::vector_rows(graph.adjacency()),
                          [&](std::size_t i) { return graph.node_name(i); }, depth_limit);
}

// Taking an index skips the key lookup, so the missing-source case of bfs_edges cannot arise. The
// index must belong to this graph.
IndexEdges bfs_edge_indices(const Graph& graph, std::size_t source, DepthLimit depth_limit) {
  return instrumented_bfs_indices(source, graph.node_count(), graph.edge_count(),
                                  iw::vector_rows(graph.adjacency()),
                                  [&](std::size_t i) { return graph.node_name(i); }, depth_limit);
}

IndexEdges bfs_edge_indices_directed(const DiGraph& graph, std::size_t source, bool reverse,
                                     DepthLimit depth_limit) {
  return directed_bfs_indices(graph, source, depth_limit, reverse);
}

KeyPairs bfs_edges_directed(const DiGraph& graph, std::string_view source,
                            DepthLimit depth_limit) {
  return directed_bfs(graph, source, depth_limit, false);
}

KeyPairs bfs_edges_directed_reverse(const DiGraph& graph, std::string_view source,
                                    DepthLimit depth_limit) {
  return directed_bfs(graph, source, depth_limit, true);
}

// Overload resolution separates this from the form above by the source type: a key here, an index
// there. This one has no depth limit and returns IndexPair values.
std::vector<vko_classes::IndexPair> bfs_edge_indices_directed(const DiGraph& graph,
                                                             std::string_view source, bool reverse) {
  const std::optional<std::size_t> s = graph.node_index(source);
  const auto csr = graph.csr();
  if (csr) return directed_bfs_indices(graph, s, iw::CsrRows{csr.value().get(), reverse});
  return directed_bfs_indices(graph, s, iw::vector_rows(reverse ? graph.pred_rows() : graph.succ_rows()));
}

KeyPairs bfs_edges_indexed(std::span<const std::vector<std::uint64_t>> rows,
                           std::span<const std::string_view> names, std::size_t source,
                           DepthLimit depth_limit) {
  // `names` sets the node count, so it bounds the source too. An empty `names` rejects every
  // source.
  if (source >= names.size()) return {};
  const auto row_of = [&](std::size_t v) -> std::span<const std::uint64_t> {
    // `rows` may be shorter than `names`: a node past its end gets an empty row and ends up as a
    // leaf. The span refers to the caller's vector without copying it.
    return v < rows.size() ? std::span<const std::uint64_t>(rows[v])
                           : std::span<const std::uint64_t>();
  };
  return plain_bfs(source, names.size(), row_of, [&](std::size_t i) { return names[i]; },
                   depth_limit);
}

KeyPairs multigraph_bfs_edges(const MultiGraph& graph, std::string_view source,
                              DepthLimit depth_limit) {
  const std::optional<std::size_t> s = graph.node_position(source);
  // plain_bfs needs a real index, so an unknown source ends here with an empty list.
  if (!s) return {};
  const auto rows = graph.int_adjacency();
  const auto& storage = graph.storage();
  return plain_bfs(*s, graph.node_count(), iw::vector_rows(*rows),
                   [&](std::size_t i) { return *storage.name_at(i); }, depth_limit);
}

// The pairs hold views of the graph's own keys instead of copies, so they must not be used after
// the graph is destroyed or its node map changes.
std::vector<std::pair<std::string_view, std::string_view>> multidigraph_bfs_edges_csr(
    const MultiDiGraph& graph, std::string_view source, bool reverse, DepthLimit depth_limit) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  const std::optional<std::size_t> s = graph.node_index(source);
  if (!s) return out;
  // The node map holds fewer than 2^32 - 1 nodes, so the rows always build.
  const auto csr = graph.csr();
  if (!csr) return out;
  // Walk indices are positions in the node map, so its underlying container can be subscripted
  // with them directly.
  const auto& nodes = graph.nodes().values_container();
  iw::bfs_tree_walk(graph.node_count(), *s, depth_limit.value_or(iw::kNoLimit),
                    iw::CsrRows{csr.value().get(), reverse},
                    [&](std::size_t u, std::size_t v) {
                      out.emplace_back(nodes[u].first, nodes[v].first);
                    });
  return out;
}

SuccessorMap bfs_successors(const Graph& graph, std::string_view source,
                            DepthLimit depth_limit) {
  // Grouping needs the edge list complete, so the whole search runs before the first entry is
  // made. A source without tree edges gives an empty map.
  return group_successors(bfs_edges(graph, source, depth_limit));
}

SuccessorMap bfs_successors_directed(const DiGraph& graph, std::string_view source,
                                     DepthLimit depth_limit) {
  return group_successors(bfs_edges_directed(graph, source, depth_limit));
}

PredecessorMap bfs_predecessors(const Graph& graph, std::string_view source,
                                DepthLimit depth_limit) {
  return map_predecessors(bfs_edges(graph, source, depth_limit));
}

PredecessorMap bfs_predecessors_directed(const DiGraph& graph, std::string_view source,
                                         DepthLimit depth_limit) {
  return map_predecessors(bfs_edges_directed(graph, source, depth_limit));
}

}  // namespace vko_algorithms
