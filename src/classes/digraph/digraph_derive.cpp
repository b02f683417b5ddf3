// DiGraph: compressed rows, reversal, undirected form, row orders and induced
// subgraphs.
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "classes/copy_walk_rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes::digraph {

// ---------------------------------------------------------------------------
// Compressed rows

DiCsrResult DiGraph::csr() const {
  settle();
  const std::uint64_t rev = revision();
  std::shared_ptr<const DiCsr> cached =
      csr_cache_.read([&](const CsrEntry& e) -> std::shared_ptr<const DiCsr> {
        return e.revision == rev ? e.csr : nullptr;
      });
  if (cached) return cached;

  // Concurrent readers may each build; they all build the same rows because
  // the store cannot change while it is shared, so the last writer may win.
  DiCsrResult built = build_di_csr(*succ_, *pred_);
  if (built) csr_cache_.store(CsrEntry{rev, built.value()});
  return built;
}

void DiGraph::drop_row_caches() const {
  csr_cache_.clear();
  pred_rows_ascending_.forget();
  drop_walk_rows();
}

// ---------------------------------------------------------------------------
// Reversal

DiGraph DiGraph::reversed() const {
  settle();
  DiGraph out(frame_.runtime_policy());
  const EdgeMap& edges = *edges_;
  const IndexRows& succ = *succ_;
  out.nodes_ = nodes_;
  const std::size_t n = nodes_->size();
  // Node v's successors are its former predecessors in out-edge order (by
  // index); node u's predecessors its former successors in row order.
  out.succ_ = pred_;
  out.succ_.own().refill_transposed(succ);
  out.pred_ = succ_;
  EdgeMap& out_edges = out.edges_.own();
  out_edges.reserve(edges.size());
  for (NodeIndex u = 0; u < n; ++u) {
    for (NodeIndex v : succ[u]) {
      auto it = edges.find(IndexPair{u, v});
      out_edges.insert({IndexPair{v, u}, it != edges.end() ? it->second : EdgeAttrs{}});
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Undirected form

Graph DiGraph::to_undirected() const {
  settle();
  Graph out = Graph::with_runtime_policy(frame_.runtime_policy());
  for (const auto& [key, attrs] : *nodes_) out.add_node_with_attrs(key, attrs);
  // The out-edge list, keys borrowed from this store; the undirected batch
  // merges v->u into u->v when both exist, the later one winning key by key.
  std::vector<NamedEdgeAttrs<std::string_view>> batch;
  batch.reserve(edges_->size());
  for (const BorrowedEdge& e : edges_ordered_borrowed()) {
    batch.push_back({e.left, e.right, *e.attrs});
  }
  out.extend_edges_with_attrs_unrecorded(std::move(batch));
  return out;
}

// ---------------------------------------------------------------------------
// Row orders

void DiGraph::apply_row_orders(std::span<const RowOrder> orders, bool predecessor_rows) {
  settle_for_write();
  const std::size_t absent = nodes_->size();
  const std::vector<IndexRowOrder> by_index = graph_detail::row_orders_by_index(
      orders, [&](const std::string& name) { return node_index(name).value_or(absent); });
  apply_row_orders(std::span<const IndexRowOrder>(by_index), predecessor_rows);
}

void DiGraph::apply_row_orders(std::span<const IndexRowOrder> orders, bool predecessor_rows) {
  settle_for_write();
  // Row order is part of the compressed rows but does not move the revision:
  // drop any cached rows so no reader sees the old order.
  if (orders.empty()) return;
  IndexRows& rows = predecessor_rows ? pred_.own() : succ_.own();
  if (graph_detail::apply_index_row_orders(rows, orders).touched) drop_row_caches();
}

DiGraph DiGraph::clone_for_copy_walk() const {
  settle();
  DiGraph out(frame_.with_fresh_policy());
  // The parts are shared (see CopyOnWrite). Every predecessor row lists its
  // sources by index: the successor rows transposed into a copy of the
  // predecessor rows' layout, unless every row does so already (then the
  // rows are shared too).
  out.nodes_ = nodes_;
  out.succ_ = succ_;
  out.edges_ = edges_;
  out.pred_ = pred_;
  const std::uint64_t revision = frame_.revision();
  if (pred_rows_ascending_.get(revision, [&] { return pred_rows_ascending(); })) return out;
  if (std::optional<CopyOnWrite<IndexRows>> kept = walk_rows_.at(revision)) {
    out.pred_ = std::move(*kept);
    return out;
  }
  out.pred_.own().refill_transposed(*succ_);
  walk_rows_.note(revision, out.pred_);
  return out;
}

void DiGraph::reorder_pred_rows_for_pz_copy_walk() {
  settle_for_write();
  // Every row keeps its entries, only their order changes: each lists its
  // sources by index, the successor rows transposed.
  const std::uint64_t revision = frame_.revision();
  if (pred_rows_ascending_.get(revision, [&] { return pred_rows_ascending(); })) return;
  pred_.own().refill_transposed(*succ_);
  drop_row_caches();
  pred_rows_ascending_.keep(revision, true);
}

bool DiGraph::pred_rows_ascending() const noexcept {
  // A row holds each source once, so a row in ascending order is the
  // transpose's row. Every entry ranks below `all`: the whole row ascends.
  constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  for (const RowView row : *pred_)
    if (!row_in_copy_walk_order(row, all, [](NodeIndex v) { return std::uint64_t{v}; })) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Induced subgraph

DiGraph DiGraph::induced_subgraph_ordered(std::span<const std::size_t> order,
                                          vko_runtime::RuntimePolicy policy) const {
  settle();
  constexpr NodeIndex kAbsent = std::numeric_limits<NodeIndex>::max();
  const std::size_t parent_n = nodes_->size();
  // The new position of each kept parent index: a table over the parent for
  // a large selection, a hash map for a few nodes, which then cost their own
  // rows and not the parent's size.
  const bool dense = order.size() >= parent_n / 16;
  std::vector<NodeIndex> table(dense ? parent_n : 0, kAbsent);
  std::unordered_map<NodeIndex, NodeIndex> sparse;
  if (!dense) sparse.reserve(order.size());
  auto position = [&](NodeIndex o) -> NodeIndex {
    if (dense) return table[o];
    auto it = sparse.find(o);
    return it == sparse.end() ? kAbsent : it->second;
  };
  std::vector<NodeIndex> kept;
  kept.reserve(order.size());
  for (std::size_t o : order) {
    // Indices outside the parent and repeats are passed over, so the new
    // store is always consistent.
    if (o >= parent_n || position(static_cast<NodeIndex>(o)) != kAbsent) continue;
    const auto at = static_cast<NodeIndex>(kept.size());
    if (dense) {
      table[o] = at;
    } else {
      sparse.emplace(static_cast<NodeIndex>(o), at);
    }
    kept.push_back(static_cast<NodeIndex>(o));
  }

  DiGraph out(std::move(policy));
  const EdgeMap& edges = *edges_;
  NodeMap& out_nodes = out.nodes_.own();
  IndexRows& out_succ = out.succ_.own();
  IndexRows& out_pred = out.pred_.own();
  EdgeMap& out_edges = out.edges_.own();
  const std::size_t n = kept.size();
  out_nodes.reserve(n);
  for (NodeIndex o : kept) {
    const auto& entry = nodes_->values_container()[o];
    out_nodes.insert({entry.first, entry.second});
  }
  out_succ.add_rows(n);
  out_pred.add_rows(n);
  for (NodeIndex i = 0; i < n; ++i) {
    const NodeIndex o = kept[i];
    for (NodeIndex t : (*succ_)[o]) {
      const NodeIndex j = position(t);
      if (j == kAbsent) continue;
      auto it = edges.find(IndexPair{o, t});
      out_edges.insert({IndexPair{i, j}, it != edges.end() ? it->second : EdgeAttrs{}});
      out_succ.push(i, j);
      out_pred.push(j, i);
    }
  }
  return out;
}

}  // namespace vko_classes::digraph
