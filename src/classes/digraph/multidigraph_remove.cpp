// Bulk node removal of the directed multigraph store.
#include <string_view>
#include <unordered_set>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/digraph/multidigraph.hpp"

namespace vko_classes::digraph {

namespace {

using NameViewSet = std::unordered_set<std::string_view, NameHash, NameEqual>;

// Moves back into `m` the values that take_kept moved out into `kept`.
template <class Map>
void give_back(Map& m, Map& kept, const std::vector<bool>& moved) noexcept {
  std::size_t i = 0;
  for (auto it = kept.begin(); it != kept.end(); ++it, ++i)
    if (i < moved.size() && moved[i]) m.find(it->first).value() = std::move(it.value());
}

// The entries of `m` whose key `drop` does not name, in order. Each value is
// `fresh(value)` when that gives one (built from the old, which stays), else
// moved out of `m`; `moved` tells which. A failed allocation moves the values
// back: `m` is whole.
template <class Map, class Drop, class Fresh>
Map take_kept(Map& m, Drop&& drop, Fresh&& fresh, std::vector<bool>& moved) {
  Map kept;
  kept.reserve(m.size());
  moved.clear();
  moved.reserve(m.size());
  try {
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (drop(it->first)) continue;
      if (auto made = fresh(it->second)) {
        kept.emplace(it->first, std::move(*made));
        moved.push_back(false);
      } else {
        // Room is reserved: only the key's copy can fail, before the move.
        kept.emplace(it->first, std::move(it.value()));
        moved.push_back(true);
      }
    }
  } catch (...) {
    give_back(m, kept, moved);
    throw;
  }
  return kept;
}

// `row` without the neighbours that `doomed` names, when it has any.
template <class Row>
std::optional<Row> without_doomed(const Row& row, const NameViewSet& doomed) {
  bool any = false;
  for (const auto& entry : row) {
    if (doomed.count(entry.first)) {
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  Row out;
  out.reserve(row.size());
  for (const auto& entry : row)
    if (!doomed.count(entry.first)) out.emplace(entry.first, entry.second);
  return out;
}

}  // namespace

std::uint64_t MultiDiGraph::take_pair(std::string_view source, std::string_view target) {
  EdgeMap& edges = edges_.own();  // the caller's own already
  auto pair_it = edges.find(DirectedEdgeKeyRef{source, target});
  if (pair_it == edges.end()) return 0;
  const std::uint64_t keys = pair_it->second.size();
  edges.unordered_erase(pair_it);
  return keys;
}

void MultiDiGraph::drop_row_entry(RowMap& rows, std::string_view owner, std::string_view neighbour) {
  auto row = rows.find(owner);
  if (row == rows.end()) return;
  auto entry = row.value().find(neighbour);
  if (entry != row.value().end()) row.value().erase(entry);
}

std::uint64_t MultiDiGraph::remove_nodes(std::span<const std::string> names) {
  if (names.empty()) return 0;
  // Nodes are renumbered: the pair table will no longer match.
  edge_pair_index_.clear();
  NameViewSet doomed(names.size() * 2);
  for (const std::string& x : names) doomed.insert(x);
  auto gone = [&](std::string_view x) { return doomed.count(x) > 0; };
  std::uint64_t removed = 0;
  // The arc counts of the nodes that stay, made before anything moves (the
  // only allocation of the counts) and put in place at the end.
  std::vector<std::uint64_t> out_left, in_left;
  out_left.reserve(nodes_->size());
  in_left.reserve(nodes_->size());
  {
    std::vector<std::uint64_t> out_all(out_keys_), in_all(in_keys_);
    out_all.resize(nodes_->size(), 0);
    in_all.resize(nodes_->size(), 0);
    for (std::string_view x : doomed) {
      if (auto srow = succ_->find(x); srow != succ_->end()) {
        for (const auto& entry : srow->second)
          if (!gone(entry.first)) uncount(in_all, node_index(entry.first), entry.second.size());
      }
      if (auto prow = pred_->find(x); prow != pred_->end()) {
        for (const auto& entry : prow->second)
          if (!gone(entry.first)) uncount(out_all, node_index(entry.first), entry.second.size());
      }
    }
    for (std::size_t i = 0; i < nodes_->size(); ++i) {
      if (gone(nodes_->nth(i)->first)) continue;
      out_left.push_back(out_all[i]);
      in_left.push_back(in_all[i]);
    }
  }

  // The maps that stay are built before anything changes (a failed
  // allocation gives back what was moved) and swapped in at the end. Every
  // map written becomes this store's own first; a shared edge map is read in
  // place by the large batch, which copies only the kept pairs out of it.
  const bool small = 4 * names.size() <= nodes_->size();
  NodeMap& nodes = nodes_.own();
  RowMap& succ = succ_.own();
  RowMap& pred = pred_.own();
  const bool edges_shared = !small && edges_.shared();
  if (!edges_shared) edges_.own();
  const auto pair_gone = [&](const DirectedEdgeKey& pair) { return gone(pair.source) || gone(pair.target); };
  const auto no_fresh = [](const auto& v) { return std::optional<std::remove_cvref_t<decltype(v)>>(); };
  const auto row_fresh = [&](const NeighbourRow& row) {
    return small ? std::optional<NeighbourRow>() : without_doomed(row, doomed);
  };
  CopyOnWrite<EdgeMap> fresh_edges;  // the shared map's replacement
  EdgeMap kept_edges;
  RowMap kept_succ, kept_pred;
  NodeMap kept_nodes;
  std::vector<bool> edges_moved, succ_moved, pred_moved, nodes_moved;
  if (edges_shared) {
    fresh_edges = CopyOnWrite<EdgeMap>(EdgeMap());
    kept_edges.reserve(edges_->size());
    for (const auto& [pair, keys] : *edges_)
      if (!pair_gone(pair)) kept_edges.emplace(pair, keys);
  }
  int stage = 0;
  try {
    if (!small && !edges_shared) kept_edges = take_kept(edges_.own(), pair_gone, no_fresh, edges_moved);
    stage = 1;
    kept_succ = take_kept(succ, gone, row_fresh, succ_moved);
    stage = 2;
    kept_pred = take_kept(pred, gone, row_fresh, pred_moved);
    stage = 3;
    kept_nodes = take_kept(nodes, gone, no_fresh, nodes_moved);
  } catch (...) {
    if (stage >= 3) give_back(pred, kept_pred, pred_moved);
    if (stage >= 2) give_back(succ, kept_succ, succ_moved);
    if (stage >= 1 && !small && !edges_shared) give_back(edges_.own(), kept_edges, edges_moved);
    throw;
  }

  // Nothing below allocates.
  if (small) {
    // Walk the removed nodes' rows (still in the old maps): their
    // neighbours lose them, their pairs go.
    for (const std::string& x : names) {
      if (auto srow = succ.find(x); srow != succ.end()) {
        for (const auto& entry : srow->second) {
          if (!gone(entry.first)) drop_row_entry(kept_pred, entry.first, x);
          removed += take_pair(x, entry.first);
        }
      }
      if (auto prow = pred.find(x); prow != pred.end()) {
        for (const auto& entry : prow->second) {
          if (!gone(entry.first)) drop_row_entry(kept_succ, entry.first, x);
          removed += take_pair(entry.first, x);
        }
      }
    }
  } else {
    for (const auto& [pair, keys] : *edges_)
      if (pair_gone(pair)) removed += keys.size();
    if (edges_shared) {
      fresh_edges.own() = std::move(kept_edges);
      edges_ = std::move(fresh_edges);
    } else {
      edges_.own() = std::move(kept_edges);
    }
  }
  succ = std::move(kept_succ);
  pred = std::move(kept_pred);
  nodes = std::move(kept_nodes);
  out_keys_ = std::move(out_left);
  in_keys_ = std::move(in_left);
  edge_count_ -= removed;
  bump_revision(names.size());
  return removed;
}

}  // namespace vko_classes::digraph
