// Bulk node removal of the directed multigraph store.
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classes/digraph/multidigraph.hpp"

namespace vko_classes::digraph {

namespace {

using NameViewSet = std::unordered_set<std::string_view, NameHash, NameEqual>;

// `m` without the entries whose key `drop` names, the rest in their order.
template <class Map, class Drop>
void filter_in_order(Map& m, Drop&& drop) {
  Map kept;
  kept.reserve(m.size());
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (!drop(it->first)) kept.emplace(it->first, std::move(it.value()));
  }
  m = std::move(kept);
}

// Deletes the neighbours of `row` that `doomed` names, the rest keeping their order.
template <class Row>
void drop_neighbours(Row& row, const NameViewSet& doomed) {
  bool any = false;
  for (const auto& entry : row) {
    if (doomed.count(entry.first)) {
      any = true;
      break;
    }
  }
  if (any) filter_in_order(row, [&](const std::string& w) { return doomed.count(w) > 0; });
}

}  // namespace

std::uint64_t MultiDiGraph::take_pair(std::string_view source, std::string_view target) {
  auto pair_it = edges_->find(DirectedEdgeKeyRef{source, target});
  if (pair_it == edges_->end()) return 0;
  const std::uint64_t keys = pair_it->second.size();
  edges_->unordered_erase(pair_it);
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

  if (4 * names.size() <= nodes_->size()) {
    // Walk the removed nodes' rows: their neighbours lose them, their pairs go.
    for (const std::string& x : names) {
      if (auto srow = succ_->find(x); srow != succ_->end()) {
        for (const auto& entry : srow->second) {
          if (!gone(entry.first)) drop_row_entry((*pred_), entry.first, x);
          removed += take_pair(x, entry.first);
        }
      }
      if (auto prow = pred_->find(x); prow != pred_->end()) {
        for (const auto& entry : prow->second) {
          if (!gone(entry.first)) drop_row_entry((*succ_), entry.first, x);
          removed += take_pair(entry.first, x);
        }
      }
    }
  } else {
    // Filter every map once.
    EdgeMap kept;
    kept.reserve(edges_->size());
    for (auto it = edges_->begin(); it != edges_->end(); ++it) {
      if (gone(it->first.source) || gone(it->first.target)) {
        removed += it->second.size();
      } else {
        kept.emplace(it->first, std::move(it.value()));
      }
    }
    (*edges_) = std::move(kept);
    for (RowMap* rows : {&(*succ_), &(*pred_)}) {
      for (auto it = rows->begin(); it != rows->end(); ++it) {
        if (!gone(it->first)) drop_neighbours(it.value(), doomed);
      }
    }
  }
  filter_in_order((*succ_), gone);
  filter_in_order((*pred_), gone);
  filter_in_order((*nodes_), gone);
  out_keys_ = std::move(out_left);
  in_keys_ = std::move(in_left);
  edge_count_ -= removed;
  bump_revision(names.size());
  return removed;
}

}  // namespace vko_classes::digraph
