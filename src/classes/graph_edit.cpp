// Graph: removal, attribute access, defaults and attribute scans.
#include <algorithm>

#include "classes/graph.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes {

using vko_runtime::AttrMap;
using vko_runtime::EvidenceTerm;
using namespace graph_detail;

// ---------------------------------------------------------------------------
// Removal

// Drops the nodes marked in `removed` from rows, the edge map and the
// endpoint-pair list, renumbering everything through `new_index`. The node
// map itself is handled by the caller.
void Graph::renumber_after_removal(const std::vector<NodeIndex>& new_index,
                                   const std::vector<bool>& removed) {
  // Edges: rebuild in storage order, keeping those with both endpoints kept.
  std::size_t kept_edges = 0;
  for (const IndexPair& p : pairs_) kept_edges += !removed[p.first] && !removed[p.second];
  GraphEdgeMap rebuilt;
  rebuilt.reserve(kept_edges);
  std::vector<IndexPair> new_pairs;
  new_pairs.reserve(kept_edges);
  auto& entries = edges_.values_container();
  const std::size_t m = std::min(entries.size(), pairs_.size());
  for (std::size_t i = 0; i < m; ++i) {
    const IndexPair& p = pairs_[i];
    if (removed[p.first] || removed[p.second]) continue;
    const IndexPair& key = entries[i].first;
    // The attribute maps are moved out; the old map is discarded below.
    EdgeAttrs& attrs = edges_.nth(i).value();
    rebuilt.insert({IndexPair{new_index[key.first], new_index[key.second]}, std::move(attrs)});
    new_pairs.push_back(IndexPair{new_index[p.first], new_index[p.second]});
  }
  edges_ = std::move(rebuilt);
  pairs_ = std::move(new_pairs);

  // Rows: drop the rows of removed nodes, filter and renumber the others.
  std::size_t out = 0;
  for (std::size_t u = 0; u < adj_.size(); ++u) {
    if (removed[u]) continue;
    AdjRow& row = adj_[u];
    std::size_t w = 0;
    for (NodeIndex v : row) {
      if (!removed[v]) row[w++] = new_index[v];
    }
    row.resize(w);
    if (out != u) {
      adj_[out] = std::move(row);
      self_loops_[out] = self_loops_[u];
    }
    ++out;
  }
  adj_.resize(out);
  self_loops_.resize(out);
}

bool Graph::remove_node(std::string_view name) {
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return false;
  const std::size_t k = static_cast<std::size_t>(it - nodes_.begin());
  const std::size_t n = nodes_.size();
  if (k + 1 == n && adj_[k].empty()) {
    // Last node without edges: nothing else refers to it.
    shift_erase(nodes_, it);
    adj_.pop_back();
    self_loops_.pop_back();
    frame_.advance_revision(1);
    return true;
  }
  std::vector<bool> removed(n, false);
  removed[k] = true;
  std::vector<NodeIndex> new_index(n);
  for (std::size_t i = 0; i < n; ++i)
    new_index[i] = static_cast<NodeIndex>(i > k ? i - 1 : i);
  renumber_after_removal(new_index, removed);
  shift_erase(nodes_, nodes_.nth(k));
  frame_.advance_revision(1);
  return true;
}

template <class Name>
std::size_t Graph::remove_nodes_impl(std::span<const Name> names) {
  const std::size_t n = nodes_.size();
  std::vector<bool> removed;
  std::size_t removed_count = 0;
  for (const Name& name : names) {
    auto it = nodes_.find(std::string_view(name));
    if (it == nodes_.end()) continue;
    if (removed.empty()) removed.assign(n, false);
    const std::size_t k = static_cast<std::size_t>(it - nodes_.begin());
    if (!removed[k]) {
      removed[k] = true;
      ++removed_count;
    }
  }
  if (removed_count == 0) return 0;

  const std::size_t edges_before = edges_.size();
  std::vector<NodeIndex> new_index(n);
  NodeIndex next = 0;
  for (std::size_t i = 0; i < n; ++i) new_index[i] = removed[i] ? kNoIndex : next++;
  // All allocations happen before anything is moved or renumbered.
  GraphNodeMap kept;
  kept.reserve(n - removed_count);
  renumber_after_removal(new_index, removed);

  // Node map: rebuild with the kept entries, in order.
  for (std::size_t i = 0; i < n; ++i) {
    if (removed[i]) continue;
    auto src = nodes_.nth(i);
    // Moving the key out is fine: the old map is discarded right after.
    kept.insert({std::move(const_cast<std::string&>(src->first)), std::move(src.value())});
  }
  nodes_ = std::move(kept);

  frame_.advance_revision(removed_count);
  return edges_before - edges_.size();
}

std::size_t Graph::remove_nodes_from(std::span<const std::string> names) {
  return remove_nodes_impl<std::string>(names);
}
std::size_t Graph::remove_nodes_from(std::span<const std::string_view> names) {
  return remove_nodes_impl<std::string_view>(names);
}

bool Graph::remove_edge(std::string_view left, std::string_view right) {
  const auto li = node_index(left);
  if (!li) return false;
  const auto ri = node_index(right);
  if (!ri) return false;
  const NodeIndex l = static_cast<NodeIndex>(*li);
  const NodeIndex r = static_cast<NodeIndex>(*ri);
  auto it = edges_.find(edge_key(l, r));
  if (it == edges_.end()) return false;
  const std::size_t pos = static_cast<std::size_t>(it - edges_.begin());
  swap_erase(edges_, it);
  if (pos < pairs_.size()) {
    pairs_[pos] = pairs_.back();
    pairs_.pop_back();
  }
  auto drop = [](AdjRow& row, NodeIndex v) {
    auto at = std::find(row.begin(), row.end(), v);
    if (at != row.end()) row.erase(at);
  };
  drop(adj_[l], r);
  if (l != r)
    drop(adj_[r], l);
  else
    self_loops_[l] = 0;
  frame_.advance_revision(1);
  return true;
}

void Graph::clear_edges() {
  if (edges_.empty() && pairs_.empty()) return;
  edges_.clear();
  pairs_.clear();
  for (AdjRow& row : adj_) row.clear();
  std::fill(self_loops_.begin(), self_loops_.end(), std::uint8_t{0});
  frame_.advance_revision(1);
}

// ---------------------------------------------------------------------------
// Attribute access

const AttrMap* Graph::node_attrs(std::string_view name) const {
  auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

const AttrMap* Graph::edge_attrs(std::string_view left, std::string_view right) const {
  const auto li = node_index(left);
  if (!li) return nullptr;
  const auto ri = node_index(right);
  if (!ri) return nullptr;
  auto it = edges_.find(edge_key(static_cast<NodeIndex>(*li), static_cast<NodeIndex>(*ri)));
  return it == edges_.end() ? nullptr : &it->second.get();
}

bool Graph::replace_node_attrs(std::string_view name, AttrMap attrs) {
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return false;
  if (vko_runtime::attr_maps_equal(it->second, attrs)) return true;
  it.value() = std::move(attrs);
  frame_.advance_revision(1);
  return true;
}

bool Graph::replace_edge_attrs(std::string_view left, std::string_view right, AttrMap attrs) {
  const auto li = node_index(left);
  if (!li) return false;
  const auto ri = node_index(right);
  if (!ri) return false;
  auto it = edges_.find(edge_key(static_cast<NodeIndex>(*li), static_cast<NodeIndex>(*ri)));
  if (it == edges_.end()) return false;
  if (vko_runtime::attr_maps_equal(it->second.get(), attrs)) return true;
  it.value().assign(std::move(attrs));
  frame_.advance_revision(1);
  return true;
}

namespace {

// Adds every default missing from `target`; returns how many were added.
std::uint64_t fill_defaults(AttrMap& target, const AttrMap& defaults) {
  std::uint64_t added = 0;
  for (const auto& [key, value] : defaults) {
    if (target.find(key) != target.end()) continue;
    target.emplace(key, value);
    ++added;
  }
  return added;
}

}  // namespace

bool Graph::apply_defaults_to(bool edges, const AttrMap& defaults) {
  if (defaults.empty()) return false;
  std::uint64_t added = 0;
  if (edges) {
    if (edges_.empty()) return false;
    for (auto it = edges_.begin(); it != edges_.end(); ++it) added += fill_defaults(it.value().mut(), defaults);
  } else {
    if (nodes_.empty()) return false;
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) added += fill_defaults(it.value(), defaults);
  }
  if (added == 0) return false;
  frame_.advance_revision(1);
  std::vector<EvidenceTerm> evidence;
  evidence.push_back(count_evidence_term("defaults_applied", added, 0.0));
  frame_.record_decision(edges ? vko_runtime::PolicyText("apply_edge_defaults")
                               : vko_runtime::PolicyText("apply_node_defaults"),
                         false, std::move(evidence), 0.0);
  return true;
}

bool Graph::apply_node_defaults(const AttrMap& defaults) { return apply_defaults_to(false, defaults); }

bool Graph::apply_edge_defaults(const AttrMap& defaults) { return apply_defaults_to(true, defaults); }

bool Graph::edge_weights_all_int(std::string_view attribute) const {
  const std::uint64_t rev = frame_.revision();
  const std::optional<bool> cached = int_weight_cache_.read(
      [&](const IntWeightEntry& e) -> std::optional<bool> {
        if (e.revision == rev && e.attribute == attribute) return e.answer;
        return std::nullopt;
      });
  if (cached) return *cached;

  bool answer = true;
  for (const auto& entry : edges_.values_container()) {
    const AttrMap& map = entry.second.get();
    auto at = map.find(attribute);
    if (at != map.end() && !at->second.is_int()) {
      answer = false;
      break;
    }
  }
  // Built outside the lock so nothing can throw while it is held.
  IntWeightEntry fresh{rev, std::string(attribute), answer};
  int_weight_cache_.write(
      [&](std::optional<IntWeightEntry>& slot) noexcept { slot = std::move(fresh); });
  return answer;
}

bool Graph::all_edge_attr_values_scalar() const {
  for (const auto& entry : edges_.values_container()) {
    for (const auto& [key, value] : entry.second.get()) {
      if (value.is_string() || value.is_map()) return false;
    }
  }
  return true;
}

}  // namespace vko_classes
