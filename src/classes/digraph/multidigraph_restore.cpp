// MultiDiGraph: recorded insertion of one keyed edge between nodes known by
// position, for owners that replay a saved graph whose endpoints they resolved
// already.
#include "classes/digraph/multidigraph.hpp"

#include <algorithm>

#include "classes/digraph/digraph_detail.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes::digraph {

std::optional<std::uint64_t> MultiDiGraph::add_restored_key_at(std::size_t source_at, std::size_t target_at,
                                                               std::uint64_t taken, AttrMap& attrs) {
  const std::size_t n = parts().nodes->size();
  if (source_at >= n || target_at >= n) return std::nullopt;
  const std::string_view source = parts().nodes->nth(source_at)->first;
  const std::string_view target = parts().nodes->nth(target_at)->first;
  const bool incompatible = has_incompatible_attr(attrs);
  // Names are unique, so equal positions are exactly equal names.
  const bool self_loop = source_at == target_at;
  const double p = edge_probability(incompatible, self_loop);
  // A refusal is left to the named path, which records it.
  if (incompatible || !frame_.allows(p)) return std::nullopt;

  auto pair_it = edges_->find(DirectedEdgeKeyRef{source, target});
  std::uint64_t k = 0;
  if (pair_it != edges_->end()) {
    const PairKeyMap& keys = pair_it->second;
    if (keys.find(taken) != keys.end()) return std::nullopt;
    k = first_free_key(keys);
  }

  const std::uint64_t start_revision = frame_.revision();
  const RevisionOnUnwind unwind(frame_);
  const auto pair_at = pair_it - edges_->begin();  // end() when the pair is new
  const KeyPlacement placed = place_key(edges_.own().begin() + pair_at, source_at, target_at, source, target, k, std::move(attrs));
  if (placed.key_new || placed.attrs_changed) bump_revision(1);
  const std::pair<std::size_t, std::size_t> ends[] = {{source_at, target_at}};
  keep_pair_index(start_revision, placed.pair_appended ? std::span(ends) : std::span(ends).first(0));

  record_restored_key(frame_, true, RestoredRecord{k, placed.pair_key_count, p});
  return k;
}

MultiDiGraph::RestoredRun MultiDiGraph::restore_fresh_keys_at(std::span<RestoredKey> items,
                                                              const std::vector<IndexRowOrder>* succ_orders,
                                                              const std::vector<IndexRowOrder>* pred_orders) {
  RestoredRun out;
  const NodeMap& nodes = *parts().nodes;
  const std::size_t n = nodes.size();
  if (!edges_->empty() || edge_count_ != 0 || parts().succ->size() != n || parts().pred->size() != n || n > graph_detail::kNoIndex) return out;
  // The rows must stand in node order, empty, for the build at the end.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = nodes.nth(i)->first;
    if (parts().succ->nth(i)->first != name || parts().pred->nth(i)->first != name || !parts().succ->nth(i)->second.empty() ||
        !parts().pred->nth(i)->second.empty())
      return out;
  }
  // The maps written (and emptied again on failure) are this store's own
  // before the first change.
  EdgeMap& edges = edges_.own();
  RowMap& succ = parts().succ.own();
  RowMap& pred = pred_part().own();
  // What each taken item records, filed once the rows stand.
  std::vector<RestoredRecord> taken;
  taken.reserve(items.size());
  std::vector<std::pair<std::size_t, std::size_t>> ends;  // each new pair's endpoints, in pair order
  const std::uint64_t start_revision = frame_.revision();
  const RevisionOnUnwind unwind(frame_);
  if (n != 0) count_room(n - 1);
  try {
    // A saved graph lists a pair's keys together: the previous item's pair
    // answers without a lookup.
    std::size_t last_source = n, last_target = n, last_pair = 0;
    for (RestoredKey& item : items) {
      const std::optional<double> p = admitted_restored_key(frame_, item, n);
      if (!p) break;
      const std::size_t u = item.source_at, v = item.target_at;
      std::size_t at = last_pair;
      if (u != last_source || v != last_target) {
        const std::string_view source = nodes.nth(u)->first, target = nodes.nth(v)->first;
        auto pair_it = edges.find(DirectedEdgeKeyRef{source, target});
        if (pair_it == edges.end()) {
          // A new pair takes key 0.
          if (item.key != 0) break;
          ends.emplace_back(u, v);
          edges.try_emplace(DirectedEdgeKey{std::string(source), std::string(target)});
          at = edges.size() - 1;
        } else {
          at = static_cast<std::size_t>(pair_it - edges.begin());
        }
      }
      PairKeyMap& keys = (edges.begin() + static_cast<std::ptrdiff_t>(at)).value();
      // (A new pair's first item has key 0, checked above.)
      if (item.key != keys.size()) break;
      if (!item.attrs.empty()) edge_attrs_seen_ = true;
      auto key_it = keys.try_emplace(item.key).first;
      merge_attrs(key_it.value(), std::move(item.attrs));
      ++edge_count_;
      count_key(u, v);
      bump_revision(1);
      taken.push_back(RestoredRecord{item.key, keys.size(), *p});
      last_source = u;
      last_target = v;
      last_pair = at;
    }
    const bool all = taken.size() == items.size();
    fill_rows_from_pairs(false, ends, all ? succ_orders : nullptr);
    fill_rows_from_pairs(true, ends, all ? pred_orders : nullptr);
    out.ordered = all;
  } catch (...) {
    // Nothing of the call stays: the store held no edge before it.
    edges.clear();
    edge_count_ = 0;
    let_go_or_empty(parts().out_keys, [](KeyCounts& counts) { counts.clear(); });
    let_go_or_empty(parts().in_keys, [](KeyCounts& counts) { counts.clear(); });
    for (auto it = succ.begin(); it != succ.end(); ++it) it.value().clear();
    for (auto it = pred.begin(); it != pred.end(); ++it) it.value().clear();
    throw;
  }
  keep_pair_index(start_revision, ends);
  if (out.ordered && succ_orders) successor_rows_reordered();
  frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, RestoredRecords(taken, true));
  drop_csr_cache();
  out.taken = taken.size();
  return out;
}

void MultiDiGraph::fill_rows_from_pairs(bool pred, std::span<const std::pair<std::size_t, std::size_t>> ends,
                                       const std::vector<IndexRowOrder>* orders) {
  RowMap& rows = pred ? pred_part().own() : parts().succ.own();
  const NodeMap& nodes = *parts().nodes;
  const std::size_t n = nodes.size();
  const auto& pairs = edges_->values_container();
  const auto owner = [pred](const std::pair<std::size_t, std::size_t>& e) { return pred ? e.second : e.first; };
  const auto other = [pred](const std::pair<std::size_t, std::size_t>& e) { return pred ? e.first : e.second; };
  // Each row's pairs in pair order: row i's are by_row[first[i] .. first[i + 1]).
  std::vector<std::size_t> first;
  std::vector<std::size_t> by_row;
  detail::group_by_row(n, ends.size(), [&](std::size_t k) { return owner(ends[k]); }, first, by_row);
  // Each row's neighbours by position, in pair order, then in the orders.
  std::vector<std::vector<NodeIndex>> neighbours(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (first[i] == first[i + 1]) continue;
    neighbours[i].reserve(first[i + 1] - first[i]);
    for (std::size_t e = first[i]; e < first[i + 1]; ++e)
      neighbours[i].push_back(static_cast<NodeIndex>(other(ends[by_row[e]])));
  }
  if (orders) graph_detail::apply_index_row_orders(neighbours, std::span<const IndexRowOrder>(*orders));
  // The pair of each neighbour of the row being filled (a row meets each
  // neighbour once).
  std::vector<std::size_t> pair_of(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (neighbours[i].empty()) continue;
    for (std::size_t e = first[i]; e < first[i + 1]; ++e) pair_of[other(ends[by_row[e]])] = by_row[e];
    NeighbourRow& row = (rows.begin() + static_cast<std::ptrdiff_t>(i)).value();
    row.reserve(neighbours[i].size());
    for (const NodeIndex j : neighbours[i]) {
      KeySet& keys = row.try_emplace(nodes.nth(j)->first).first.value();
      for (const auto& entry : pairs[pair_of[j]].second) keys.insert(entry.first);
    }
  }
}

void MultiDiGraph::apply_row_orders_at(std::span<const IndexRowOrder> orders, bool predecessor_rows) {
  RowMap& rows = predecessor_rows ? pred_part().own() : parts().succ.own();
  const std::size_t n = parts().nodes->size();
  // The entries of the row being rearranged, by place: their new sequence
  // and which of them are placed already.
  std::vector<std::size_t> sequence;
  std::vector<std::uint64_t> stamp;
  std::uint64_t placed = 0;
  // A row whose entries are exactly the listed neighbours in the listed
  // order (as the edges replayed in saved order leave most rows) is told by
  // its names alone, without a lookup per neighbour.
  const auto in_listed_order = [&](const NeighbourRow& entries, std::span<const std::size_t> order) {
    if (order.size() != entries.size()) return false;
    const auto& listed = entries.values_container();
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] >= n || listed[i].first != parts().nodes->nth(order[i])->first) return false;
    return true;
  };
  for (const IndexRowOrder& request : orders) {
    if (request.node >= n) continue;
    const std::string& name = parts().nodes->nth(request.node)->first;
    // The row maps follow node order; a row elsewhere is found by name.
    auto row = request.node < rows.size() && rows.nth(request.node)->first == name ? rows.nth(request.node)
                                                                                     : rows.find(name);
    if (row == rows.end() || row->second.empty()) continue;
    NeighbourRow& entries = row.value();
    const std::size_t size = entries.size();
    if (in_listed_order(entries, request.order)) continue;
    if (stamp.size() < size) stamp.resize(size, 0);
    ++placed;
    sequence.clear();
    for (const std::size_t j : request.order) {
      if (j >= n) continue;
      auto at = entries.find(parts().nodes->nth(j)->first);
      if (at == entries.end()) continue;
      const auto i = static_cast<std::size_t>(at - entries.begin());
      if (stamp[i] == placed) continue;
      stamp[i] = placed;
      sequence.push_back(i);
    }
    for (std::size_t i = 0; i < size; ++i)
      if (stamp[i] != placed) sequence.push_back(i);
    bool same = true;
    for (std::size_t i = 0; i < size && same; ++i) same = sequence[i] == i;
    if (same) continue;
    // Built from copies and swapped in, so a failed allocation leaves the
    // row as it was.
    const auto& old = entries.values_container();
    NeighbourRow fresh;
    fresh.reserve(size);
    for (const std::size_t i : sequence) fresh.try_emplace(old[i].first, old[i].second);
    entries = std::move(fresh);
  }
  // Compressed rows follow row order; a cached copy would now be stale.
  drop_csr_cache();
  if (!predecessor_rows) successor_rows_reordered();
}

void MultiDiGraph::reserve_nodes(std::size_t extra) {
  if (extra > parts().nodes->max_size() - parts().nodes->size()) return;
  graph_detail::grow_map(parts().nodes.own(), extra);
  graph_detail::grow_map(parts().succ.own(), extra);
  graph_detail::grow_map(pred_part().own(), extra);
}

void MultiDiGraph::reserve_for_restore(std::size_t pairs, std::span<const std::size_t> succ_sizes,
                                       std::span<const std::size_t> pred_sizes) {
  if (pairs <= edges_.own().max_size() - edges_.own().size()) edges_.own().reserve(edges_.own().size() + pairs);
  const auto reserve_rows = [&](RowMap& rows, std::span<const std::size_t> sizes) {
    const std::size_t n = std::min({sizes.size(), rows.size(), parts().nodes->size()});
    for (std::size_t i = 0; i < n; ++i) {
      auto row = rows.nth(i);
      // Rows follow node order; a row elsewhere gets no room.
      if (row->first != parts().nodes->nth(i)->first || sizes[i] <= row->second.size()) continue;
      row.value().reserve(sizes[i]);
    }
  };
  reserve_rows(parts().succ.own(), succ_sizes);
  reserve_rows(pred_part().own(), pred_sizes);
}

}  // namespace vko_classes::digraph
