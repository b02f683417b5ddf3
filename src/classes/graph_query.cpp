// Graph: queries, edge orders, snapshots, row orders and induced subgraphs.
#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "classes/copy_walk_rows.hpp"
#include "classes/graph.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes {

using vko_runtime::AttrMap;
using namespace graph_detail;

// ---------------------------------------------------------------------------
// Neighbour-name iterator

std::optional<std::string_view> NeighborNameIter::next() {
  if (pos_ == end_) return std::nullopt;
  return std::string_view(nodes_->values_container()[*pos_++].first);
}

void NeighborNameIter::skip(std::size_t n) noexcept { pos_ += std::min(n, remaining()); }

std::vector<std::string_view> NeighborNameIter::collect() {
  std::vector<std::string_view> out;
  out.reserve(remaining());
  while (auto name = next()) out.push_back(*name);
  return out;
}

OrderedSet<std::string_view, NameHash, NameEqual> NeighborNameIter::collect_set() {
  OrderedSet<std::string_view, NameHash, NameEqual> out;
  out.reserve(remaining());
  while (auto name = next()) out.insert(*name);
  return out;
}

// ---------------------------------------------------------------------------
// Membership, neighbours, degrees

bool Graph::has_edge(std::string_view left, std::string_view right) const {
  settle();
  const auto li = dense_index(left);
  if (!li) return false;
  const auto ri = dense_index(right);
  if (!ri) return false;
  return edges_.find(edge_key(static_cast<NodeIndex>(*li), static_cast<NodeIndex>(*ri))) !=
         edges_.end();
}

std::optional<std::vector<std::string_view>> Graph::neighbors(std::string_view name) const {
  settle_names();
  if (deferral_due()) {
    std::lock_guard lock(deferred_->mutex);
    if (deferred_->due.load(std::memory_order_relaxed)) {
      // Row entries are positions in the unsettled node map; removed
      // neighbours are skipped.
      const auto pos = unsettled_position(name);
      if (!pos) return std::nullopt;
      const auto& vals = nodes_.values_container();
      std::vector<std::string_view> out;
      out.reserve(adj_[*pos].size());
      deferred_->names_lent = true;
      for (NodeIndex v : adj_[*pos]) {
        if (!deferred_->removed[v]) out.push_back(vals[v].first);
      }
      return out;
    }
  }
  settle();
  const auto idx = dense_index(name);
  if (!idx) return std::nullopt;
  const RowView row = adj_[*idx];
  const auto& vals = nodes_.values_container();
  std::vector<std::string_view> out;
  out.reserve(row.size());
  for (NodeIndex v : row) out.push_back(vals[v].first);
  return out;
}

std::optional<NeighborNameIter> Graph::neighbors_iter(std::string_view name) const {
  settle();
  const auto idx = dense_index(name);
  if (!idx) return std::nullopt;
  const RowView row = adj_[*idx];
  return NeighborNameIter(&nodes_, row.data(), row.data() + row.size());
}

std::size_t Graph::neighbor_count(std::string_view name) const {
  settle();
  const auto idx = dense_index(name);
  return idx ? adj_.row_size(*idx) : 0;
}

std::size_t Graph::degree(std::string_view name) const {
  settle();
  const auto idx = dense_index(name);
  return idx ? degree_by_index(*idx) : 0;
}

std::size_t Graph::degree_by_index(std::size_t index) const {
  settle();
  if (index >= adj_.size()) return 0;
  return adj_.row_size(index) + self_loops_[index];
}

// ---------------------------------------------------------------------------
// Edge orders

// Reference edge order: nodes in node order, each row in row order, an edge
// emitted at its first endpoint in node order (a self-loop once, in place),
// with its storage position.
// An edge's key holds its lower index first, so the row of that index is
// where it is emitted. The stored edges are grouped by that index first;
// each row then finds its positions in a per-row slot table by the other
// index, with no map lookup.
template <class Emit>
void Graph::walk_reference_order(Emit&& emit) const {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const std::size_t n = adj_.size();
  const auto& entries = edges_.values_container();
  struct Far {
    NodeIndex other;
    std::uint32_t at;
  };
  std::vector<std::uint32_t> start(n + 1, 0);
  for (const auto& entry : entries) {
    const IndexPair key = entry.first;
    if (key.first < n && key.second < n) ++start[key.first + 1];
  }
  for (std::size_t u = 0; u < n; ++u) start[u + 1] += start[u];
  std::vector<Far> grouped(start[n]);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const IndexPair key = entries[i].first;
      if (key.first < n && key.second < n)
        grouped[fill[key.first]++] = Far{key.second, static_cast<std::uint32_t>(i)};
    }
  }
  std::vector<std::uint32_t> slot(n, kNone);
  for (std::size_t u = 0; u < n; ++u) {
    const NodeIndex uu = static_cast<NodeIndex>(u);
    const std::size_t lo = start[u], hi = start[u + 1];
    if (lo == hi) continue;
    for (std::size_t k = lo; k < hi; ++k) slot[grouped[k].other] = grouped[k].at;
    for (NodeIndex v : adj_[u]) {
      // Rows below u are finished: their edges with u went out there.
      if (v < uu) continue;
      const std::uint32_t at = slot[v];
      if (at != kNone) emit(uu, v, static_cast<std::size_t>(at));
    }
    for (std::size_t k = lo; k < hi; ++k) slot[grouped[k].other] = kNone;
  }
}

std::vector<EdgeSnapshot> Graph::edges_ordered() const {
  settle();
  std::vector<EdgeSnapshot> out;
  out.reserve(edges_.size());
  const auto& vals = nodes_.values_container();
  walk_reference_order([&](NodeIndex u, NodeIndex v, std::size_t at) {
    out.push_back(EdgeSnapshot{vals[u].first, vals[v].first, *edge_attrs_.at(at)});
  });
  return out;
}

std::vector<BorrowedAttrEdge> Graph::edges_ordered_borrowed() const {
  settle();
  std::vector<BorrowedAttrEdge> out;
  out.reserve(edges_.size());
  const auto& vals = nodes_.values_container();
  walk_reference_order([&](NodeIndex u, NodeIndex v, std::size_t at) {
    out.push_back(BorrowedAttrEdge{vals[u].first, vals[v].first, at});
  });
  return out;
}

std::vector<IndexPair> Graph::edges_ordered_indices() const {
  settle();
  const std::size_t n = adj_.size();
  std::vector<IndexPair> out;
  out.reserve(edges_.size());
  {
    std::vector<std::uint8_t> finished(n, 0);
    for (std::size_t u = 0; u < n; ++u) {
      for (NodeIndex v : adj_[u]) {
        if (!finished[v]) out.emplace_back(static_cast<NodeIndex>(u), v);
      }
      finished[u] = 1;
    }
  }
  if (out.size() == edges_.size()) return out;

  // Rows and edge map disagree: list every known edge once, rows first.
  out.clear();
  std::unordered_set<IndexPair, IndexPairHash> known;
  known.reserve(edges_.size());
  for (const auto& entry : edges_.values_container()) known.insert(entry.first);
  std::unordered_set<IndexPair, IndexPairHash> met;
  met.reserve(edges_.size());
  for (std::size_t u = 0; u < n; ++u) {
    const NodeIndex uu = static_cast<NodeIndex>(u);
    for (NodeIndex v : adj_[u]) {
      const IndexPair key = edge_key(uu, v);
      if (!met.insert(key).second) continue;
      if (known.count(key)) out.emplace_back(uu, v);
    }
  }
  for (const auto& entry : edges_.values_container()) {
    if (met.insert(entry.first).second) out.push_back(entry.first);
  }
  return out;
}

std::vector<BorrowedAttrEdge> Graph::edges_storage_order_borrowed() const {
  settle();
  std::vector<BorrowedAttrEdge> out;
  const auto& entries = edges_.values_container();
  const std::size_t m = std::min(entries.size(), flipped_.size());
  out.reserve(m);
  const auto& vals = nodes_.values_container();
  for (std::size_t i = 0; i < m; ++i) {
    const IndexPair p = endpoint_pair(i);
    out.push_back(BorrowedAttrEdge{vals[p.first].first, vals[p.second].first, i});
  }
  return out;
}

std::vector<IndexPair> Graph::endpoint_pairs() const {
  settle();
  std::vector<IndexPair> out;
  const std::size_t m = std::min(edges_.size(), flipped_.size());
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) out.push_back(endpoint_pair(i));
  return out;
}

GraphSnapshot Graph::snapshot() const {
  settle();
  GraphSnapshot snap;
  snap.nodes.reserve(nodes_.size());
  for (const auto& entry : nodes_.values_container()) {
    snap.nodes.push_back(entry.first);
    if (!entry.second.empty()) snap.node_attrs.emplace(entry.first, entry.second);
  }
  snap.edges = edges_ordered();
  snap.mode = frame_.mode();
  return snap;
}

namespace {

// True when `name` is the canonical decimal text of `value`.
bool is_decimal_of(std::string_view name, std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return name == std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

}  // namespace

bool Graph::node_index_matches_int(std::size_t index) const {
  if (deferral_due()) {
    // Unnamed int nodes are named by their indices.
    std::lock_guard lock(deferred_->mutex);
    if (deferred_->int_names != 0) return index < deferred_->int_names;
  }
  settle();
  if (index >= nodes_.size()) return false;
  return is_decimal_of(nodes_.values_container()[index].first, index);
}

bool Graph::nodes_are_contiguous_int_prefix() const {
  if (deferral_due()) {
    std::lock_guard lock(deferred_->mutex);
    if (deferred_->int_names != 0) return true;
  }
  settle();
  const auto& vals = nodes_.values_container();
  graph_detail::DecimalCounter decimal;
  for (std::size_t i = 0; i < vals.size(); ++i, decimal.advance()) {
    const std::string& name = vals[i].first;
    const std::string_view want = decimal.text();
    if (name.size() != want.size()) return false;
    for (std::size_t k = 0; k < want.size(); ++k)
      if (name[k] != want[k]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Row orders

void Graph::apply_row_orders(std::span<const RowOrder> orders) {
  settle_for_write();
  const std::size_t absent = adj_.size();
  const std::vector<IndexRowOrder> by_index = graph_detail::row_orders_by_index(
      orders, [&](const std::string& name) { return dense_index(name).value_or(absent); });
  apply_row_orders(std::span<const IndexRowOrder>(by_index));
}

void Graph::apply_row_orders(std::span<const IndexRowOrder> orders) {
  // Rows reordered by index need no name and no edge key: int nodes not yet
  // named and edge keys that wait stay so (no node is marked meanwhile).
  if (!deferral_due() || (deferred_->int_names == 0 && deferred_->edge_keys.empty())) settle_for_write();
  if (graph_detail::apply_index_row_orders(adj_, orders).changed) frame_.advance_revision(1);
}

bool Graph::rows_in_copy_walk_order() const noexcept {
  const std::size_t n = adj_.size();
  for (std::size_t u = 0; u < n; ++u)
    if (!row_in_copy_walk_order(adj_[u], u, [](NodeIndex v) { return std::uint64_t{v}; })) return false;
  return true;
}

// Copy-walk order of row u: its neighbours below u in ascending order (the
// order in which a walk over the rows in node order meets them), then the
// others (u itself included) in their present order. Rows in that order
// already are left as they are; otherwise the rows are transposed into it in
// one pass.
void Graph::reorder_rows_for_pz_copy_walk() {
  settle_for_write();
  if (rows_in_copy_walk_order()) return;
  adj_ = adj_.in_copy_walk_order();
  frame_.advance_revision(1);
}

Graph Graph::clone_for_copy_walk() const {
  settle();
  if (rows_in_copy_walk_order()) return Graph(*this, frame_.with_fresh_policy());
  Graph out(*this, frame_.with_fresh_policy(), adj_.in_copy_walk_order());
  out.frame_.advance_revision(1);
  return out;
}

Graph Graph::induced_subgraph_ordered(std::span<const std::size_t> order,
                                      vko_runtime::RuntimePolicy policy) const {
  settle();
  Graph sub{StoreFrame(std::move(policy))};
  const std::size_t n = nodes_.size();
  // Parent index -> new index. Out-of-range and repeated entries are skipped.
  std::vector<NodeIndex> pos(n, kNoIndex);
  std::vector<NodeIndex> kept;
  kept.reserve(std::min(order.size(), n));
  for (std::size_t o : order) {
    if (o >= n || pos[o] != kNoIndex) continue;
    pos[o] = static_cast<NodeIndex>(kept.size());
    kept.push_back(static_cast<NodeIndex>(o));
  }

  const auto& vals = nodes_.values_container();
  sub.nodes_.reserve(kept.size());
  for (NodeIndex o : kept) sub.nodes_.insert({vals[o].first, vals[o].second});
  sub.self_loops_.resize(kept.size(), 0);
  // Each row laid out once with room for exactly its entries; the edge map
  // sized once (each edge stands in two rows, a self-loop in one).
  {
    std::vector<std::uint32_t> sizes(kept.size(), 0);
    std::size_t entries = 0, loops = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      for (NodeIndex q : adj_[kept[i]]) sizes[i] += pos[q] != kNoIndex;
      entries += sizes[i];
      loops += kept[i] < self_loops_.size() && self_loops_[kept[i]] != 0;
    }
    sub.adj_.add_rows(kept.size());
    sub.adj_.reserve_entries(sizes);
    sub.edges_.reserve((entries + loops) / 2);
  }

  for (std::size_t i = 0; i < kept.size(); ++i) {
    const NodeIndex u = kept[i];
    const NodeIndex ii = static_cast<NodeIndex>(i);
    for (NodeIndex q : adj_[u]) {
      const NodeIndex j = pos[q];
      if (j == kNoIndex || j < ii) continue;
      auto parent = edges_.find(edge_key(u, q));
      const std::size_t at = sub.edges_.size();
      sub.edges_.insert({IndexPair{ii, j}, KeyOnly{}});
      sub.link_new_edge(ii, j);
      if (parent != edges_.end())
        sub.edge_attrs_.assign_copy(at, edge_attrs_, static_cast<std::size_t>(parent - edges_.begin()));
    }
  }
  return sub;
}

}  // namespace vko_classes
