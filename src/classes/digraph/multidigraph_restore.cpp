// MultiDiGraph: recorded insertion of one keyed edge between nodes known by
// position, for owners that replay a saved graph whose endpoints they resolved
// already.
#include "classes/digraph/multidigraph.hpp"

#include <algorithm>

#include "classes/digraph/digraph_detail.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes::digraph {

using vko_runtime::EvidenceTerm;

std::optional<std::uint64_t> MultiDiGraph::add_restored_key_at(std::size_t source_at, std::size_t target_at,
                                                               std::uint64_t taken, AttrMap& attrs) {
  const std::size_t n = nodes_.size();
  if (source_at >= n || target_at >= n) return std::nullopt;
  const std::string_view source = nodes_.nth(source_at)->first;
  const std::string_view target = nodes_.nth(target_at)->first;
  const bool incompatible = has_incompatible_attr(attrs);
  // Names are unique, so equal positions are exactly equal names.
  const bool self_loop = source_at == target_at;
  const double p = edge_probability(incompatible, self_loop);
  // A refusal is left to the named path, which records it.
  if (incompatible || !frame_.allows(p)) return std::nullopt;

  // The two rows lie far apart: ask for them while the pair is looked up,
  // and for the entry a new pair appends to each while the pair map takes
  // the key (the rows follow node order, so the positions reach them).
  if (source_at < succ_.size()) __builtin_prefetch(succ_.values_container().data() + source_at);
  if (target_at < pred_.size()) __builtin_prefetch(pred_.values_container().data() + target_at);
  auto pair_it = edges_.find(DirectedEdgeKeyRef{source, target});
  std::uint64_t k = 0;
  if (pair_it != edges_.end()) {
    const PairKeyMap& keys = pair_it->second;
    if (keys.find(taken) != keys.end()) return std::nullopt;
    k = static_cast<std::uint64_t>(keys.size());
    while (keys.find(k) != keys.end()) ++k;
  } else {
    auto row_end = [](const RowMap& rows, std::size_t at) {
      if (at >= rows.size()) return;
      const NeighbourRow& row = rows.values_container()[at].second;
      __builtin_prefetch(row.values_container().data() + row.size(), 1);
    };
    row_end(succ_, source_at);
    row_end(pred_, target_at);
  }

  const std::uint64_t start_revision = frame_.revision();
  const RevisionOnUnwind unwind(frame_);
  const KeyPlacement placed = place_key(pair_it, source_at, target_at, source, target, k, std::move(attrs));
  if (placed.key_new || placed.attrs_changed) bump_revision(1);
  const std::pair<std::size_t, std::size_t> ends[] = {{source_at, target_at}};
  keep_pair_index(start_revision, placed.pair_appended ? std::span(ends) : std::span(ends).first(0));

  EvidenceTerm evidence[] = {count_evidence_term("edge_key", k, -2.0),
                             count_evidence_term("edge_attr_count", placed.pair_key_count, -2.0),
                             flag_evidence("source_autocreated", false, -1.25),
                             flag_evidence("target_autocreated", false, -1.25)};
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  return k;
}

void MultiDiGraph::apply_row_orders_at(std::span<const IndexRowOrder> orders, bool predecessor_rows) {
  RowMap& rows = predecessor_rows ? pred_ : succ_;
  const std::size_t n = nodes_.size();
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
      if (order[i] >= n || listed[i].first != nodes_.nth(order[i])->first) return false;
    return true;
  };
  for (const IndexRowOrder& request : orders) {
    if (request.node >= n) continue;
    const std::string& name = nodes_.nth(request.node)->first;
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
      auto at = entries.find(nodes_.nth(j)->first);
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
}

void MultiDiGraph::reserve_for_restore(std::size_t pairs, std::span<const std::size_t> succ_sizes,
                                       std::span<const std::size_t> pred_sizes) {
  if (pairs <= edges_.max_size() - edges_.size()) edges_.reserve(edges_.size() + pairs);
  const auto reserve_rows = [&](RowMap& rows, std::span<const std::size_t> sizes) {
    const std::size_t n = std::min({sizes.size(), rows.size(), nodes_.size()});
    for (std::size_t i = 0; i < n; ++i) {
      auto row = rows.nth(i);
      // Rows follow node order; a row elsewhere gets no room.
      if (row->first != nodes_.nth(i)->first || sizes[i] <= row->second.size()) continue;
      row.value().reserve(sizes[i]);
    }
  };
  reserve_rows(succ_, succ_sizes);
  reserve_rows(pred_, pred_sizes);
}

}  // namespace vko_classes::digraph
