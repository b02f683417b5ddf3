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

// Drops the nodes marked in `removed` from the node map, the rows, the edge
// map and the endpoint-pair list, renumbering the rest densely in order
// (storage order and row orders kept).
namespace {

// A vector that a renumbering left with less than a quarter of its room
// moves into an allocation that fits, when one can be had.
template <class Vec>
void release_slack(Vec& v) noexcept {
  if (v.size() >= v.capacity() / 4) return;
  try {
    v.shrink_to_fit();
  } catch (...) {  // keeps the room it has
  }
}

}  // namespace

GraphNodeMap Graph::compact(bool keep_old_names) const {
  const std::vector<std::uint8_t>& removed = deferred_->removed;
  const std::size_t removed_count = deferred_->nodes;
  const std::size_t n = nodes_.size();
  // One table answers both questions: kNoIndex for a removed node, else its new index.
  const std::vector<NodeIndex> new_index = deferred_->new_indices();

  // Node map: the kept entries, in order.
  GraphNodeMap replaced;
  if (keep_old_names) {
    GraphNodeMap kept;
    kept.reserve(n - removed_count);
    for (std::size_t i = 0; i < n; ++i) {
      if (!removed[i]) kept.insert({nodes_.values_container()[i].first, AttrMap{}});
    }
    // Nothing below allocates.
    for (std::size_t i = 0, j = 0; i < n; ++i) {
      if (!removed[i]) kept.nth(j++).value() = std::move(nodes_.nth(i).value());
    }
    replaced = std::exchange(nodes_, std::move(kept));
  } else {
    nodes_.compact([&](const std::string&, std::size_t i) { return !removed[i]; });
  }

  // Edges: renumbered in place, in storage order, keeping those with both
  // endpoints kept; renumbering keeps the order of indices, so each
  // orientation flag stays with its edge.
  auto flag_in = flipped_.begin();
  auto flag_out = flipped_.begin();
  std::size_t kept_edges = 0;
  edges_.compact([&](IndexPair& key, std::size_t i) {
    const bool flipped = *flag_in++;
    const NodeIndex l = new_index[key.first];
    const NodeIndex r = new_index[key.second];
    if (l == kNoIndex || r == kNoIndex) return false;
    key = IndexPair{l, r};
    *flag_out++ = flipped;
    edge_attrs_.move_down(i, kept_edges++);
    return true;
  });
  edge_attrs_.truncate(kept_edges);
  flipped_.erase(flag_out, flipped_.end());
  release_slack(flipped_);

  // Rows: drop the rows of removed nodes, filter and renumber the others
  // (each row keeps its place in the array).
  static_assert(kNoIndex == FlatRows::kGone, "a removed node's new index is the rows' gone mark");
  adj_.renumber(new_index);
  adj_.release_slack();
  std::size_t out = 0;
  for (std::size_t u = 0; u < self_loops_.size(); ++u) {
    if (!removed[u]) self_loops_[out++] = self_loops_[u];
  }
  self_loops_.resize(out);
  release_slack(self_loops_);
  return replaced;
}

void Graph::settle_for_write() {
  if (deferral_due()) {
    // A mutation ends the life of every view a reader took, so the node map
    // is renumbered in place.
    Deferred& d = *deferred_;
    if (d.int_names != 0 || !d.edge_keys.empty())
      name_int_nodes();
    else
      compact(false);
    d.reset();
  }
  if (deferred_ && !deferred_->retired.empty()) deferred_->retired = GraphNodeMap{};
}

void Graph::settle_for_index_write() {
  if (unnamed_int_nodes() == 0)
    settle_for_write();
  else
    file_edge_keys();  // a batch looks its keys up among the edges there
}

void Graph::settle_names() const {
  if (!deferral_due()) return;
  Deferred& d = *deferred_;
  std::lock_guard lock(d.mutex);
  if (!d.due.load(std::memory_order_relaxed) || (d.int_names == 0 && d.edge_keys.empty())) return;
  name_int_nodes();
  d.reset();  // no node is marked while int nodes are unnamed or edge keys wait
}

void Graph::settle_slow() const {
  Deferred& d = *deferred_;
  // Views that readers took from the unsettled store point into the node
  // map's names: when some were lent, the old map lives on until the next
  // mutation.
  d.settle_with([&] {
    if (d.int_names != 0 || !d.edge_keys.empty())
      name_int_nodes();
    else
      d.retired = compact(d.names_lent);
  });
}

std::size_t Graph::pending_count(bool edges) const noexcept {
  return deferred_->pending_count(
      edges, [&] { return edges ? edges_.size() + deferred_->edge_keys.size() : nodes_.size() + deferred_->int_names; });
}

std::optional<std::size_t> Graph::unsettled_position(std::string_view name) const {
  return deferred_->unmarked(dense_index(name));
}

std::optional<std::size_t> Graph::node_index(std::string_view name) const {
  settle_names();
  std::optional<std::size_t> index;
  if (deferral_due() && deferred_->unsettled_lookup([&] { return dense_index(name); }, true, index))
    return index;
  return dense_index(name);
}

void Graph::node_indices(std::span<const std::string_view> names, std::span<std::optional<std::size_t>> out) const {
  // Settled, the index of a name is its map position.
  node_map().find_each(names, [&](std::size_t i, std::uint32_t pos) {
    out[i] = pos == SlotTable::kNone ? std::nullopt : std::optional<std::size_t>(pos);
  });
}

std::size_t Graph::defer_removal(std::size_t pos) {
  if (!deferred_) deferred_ = std::make_unique<Deferred>();
  Deferred& d = *deferred_;
  if (!deferral_due()) d.start(nodes_.size());
  // The node's edges to nodes still present go with it (a self-loop once).
  std::size_t edges = 0;
  for (NodeIndex v : adj_[pos]) edges += !d.removed[v];
  d.mark(pos);
  d.edges += edges;
  d.due.store(true, std::memory_order_release);
  return edges;
}

std::optional<std::size_t> Graph::remove_node_with_edges(std::string_view name) {
  settle_names();
  if (deferred_ && !deferred_->retired.empty()) deferred_->retired = GraphNodeMap{};
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return std::nullopt;
  const std::size_t k = static_cast<std::size_t>(it - nodes_.begin());
  const bool due = deferral_due();
  if (due && deferred_->removed[k]) return std::nullopt;
  if (!due && k + 1 == nodes_.size() && adj_[k].empty()) {
    // Last node without edges: nothing else refers to it.
    shift_erase(nodes_, it);
    adj_.pop_row();
    self_loops_.pop_back();
    frame_.advance_revision(1);
    return 0;
  }
  const std::size_t edges = defer_removal(k);
  frame_.advance_revision(1);
  return edges;
}

bool Graph::remove_node(std::string_view name) { return remove_node_with_edges(name).has_value(); }

bool Graph::has_node(std::string_view name) const {
  settle_names();
  std::optional<std::size_t> pos;
  if (deferral_due() && deferred_->unsettled_lookup([&] { return dense_index(name); }, false, pos))
    return pos.has_value();
  return nodes_.contains(name);
}

// The set is marked like single removals: the one renumbering for all of it
// runs when a reader first needs dense indices.
template <class Name>
std::size_t Graph::remove_nodes_impl(std::span<const Name> names) {
  settle_names();
  if (deferred_ && !deferred_->retired.empty()) deferred_->retired = GraphNodeMap{};
  std::size_t removed_count = 0;
  std::size_t removed_edges = 0;
  for (const Name& name : names) {
    auto it = nodes_.find(std::string_view(name));
    if (it == nodes_.end()) continue;
    const std::size_t k = static_cast<std::size_t>(it - nodes_.begin());
    if (deferral_due() && deferred_->removed[k]) continue;
    removed_edges += defer_removal(k);
    ++removed_count;
  }
  if (removed_count > 0) frame_.advance_revision(removed_count);
  return removed_edges;
}

std::size_t Graph::remove_nodes_from(std::span<const std::string> names) {
  return remove_nodes_impl<std::string>(names);
}
std::size_t Graph::remove_nodes_from(std::span<const std::string_view> names) {
  return remove_nodes_impl<std::string_view>(names);
}

bool Graph::remove_edge(std::string_view left, std::string_view right) {
  settle_for_write();
  const auto li = dense_index(left);
  if (!li) return false;
  const auto ri = dense_index(right);
  if (!ri) return false;
  const NodeIndex l = static_cast<NodeIndex>(*li);
  const NodeIndex r = static_cast<NodeIndex>(*ri);
  auto it = edges_.find(edge_key(l, r));
  if (it == edges_.end()) return false;
  const std::size_t pos = static_cast<std::size_t>(it - edges_.begin());
  const std::size_t last = edges_.size() - 1;
  swap_erase(edges_, it);
  edge_attrs_.move_last(last, pos);
  if (pos < flipped_.size()) {
    flipped_[pos] = flipped_.back();
    flipped_.pop_back();
  }
  adj_.erase_value(l, r);
  if (l != r)
    adj_.erase_value(r, l);
  else
    self_loops_[l] = 0;
  frame_.advance_revision(1);
  return true;
}

void Graph::clear_edges() {
  settle_for_write();
  if (edges_.empty() && flipped_.empty()) return;
  edges_.clear();
  edge_attrs_.clear();
  flipped_.clear();
  adj_.clear_entries();
  std::fill(self_loops_.begin(), self_loops_.end(), std::uint8_t{0});
  frame_.advance_revision(1);
}

// ---------------------------------------------------------------------------
// Attribute access

const AttrMap* Graph::node_attrs(std::string_view name) const {
  // Edge keys waiting beside named nodes leave the node map as it is: they
  // stay waiting (as for node_name).
  if (deferral_due() && !deferred_->keys_only.load(std::memory_order_acquire)) settle_slow();
  auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

vko_runtime::AttrMapRef Graph::edge_attrs(std::string_view left, std::string_view right) const {
  settle();
  const auto li = dense_index(left);
  if (!li) return {};
  const auto ri = dense_index(right);
  if (!ri) return {};
  auto it = edges_.find(edge_key(static_cast<NodeIndex>(*li), static_cast<NodeIndex>(*ri)));
  if (it == edges_.end()) return {};
  return edge_attrs_.at(static_cast<std::size_t>(it - edges_.begin()));
}

bool Graph::replace_node_attrs(std::string_view name, AttrMap attrs) {
  settle_for_write();
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return false;
  if (vko_runtime::attr_maps_identical(it->second, attrs)) return true;
  it.value() = std::move(attrs);
  frame_.advance_revision(1);
  return true;
}

bool Graph::replace_edge_attrs(std::string_view left, std::string_view right, AttrMap attrs) {
  settle_for_write();
  const auto li = dense_index(left);
  if (!li) return false;
  const auto ri = dense_index(right);
  if (!ri) return false;
  auto it = edges_.find(edge_key(static_cast<NodeIndex>(*li), static_cast<NodeIndex>(*ri)));
  if (it == edges_.end()) return false;
  const std::size_t pos = static_cast<std::size_t>(it - edges_.begin());
  if (vko_runtime::attr_maps_identical(*edge_attrs_.at(pos), attrs)) return true;
  edge_attrs_.assign(pos, std::move(attrs));
  frame_.advance_revision(1);
  return true;
}

bool Graph::apply_defaults_to(bool edges, const AttrMap& defaults) {
  settle_for_write();
  if (defaults.empty()) return false;
  std::uint64_t added = 0;
  if (edges) {
    if (edges_.empty()) return false;
    added = edge_attrs_.fill_defaults(edges_.size(), defaults);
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
  settle();
  const std::uint64_t rev = frame_.revision();
  const std::optional<bool> cached = int_weight_cache_.read(
      [&](const IntWeightEntry& e) -> std::optional<bool> {
        if (e.revision == rev && e.attribute == attribute) return e.answer;
        return std::nullopt;
      });
  if (cached) return *cached;

  bool answer = true;
  vko_runtime::RoveVazir scratch;
  for (std::size_t i = 0; i < edge_attrs_.size(); ++i) {
    const vko_runtime::RoveVazir* value = edge_attrs_.find(i, attribute, scratch);
    if (value && !value->is_int()) {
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
  settle();
  if (edge_attrs_.compact()) return true;  // its values are bools, ints and floats
  for (std::size_t i = 0; i < edge_attrs_.size(); ++i) {
    const vko_runtime::AttrMapRef held = edge_attrs_.at(i);  // outlives the loop
    for (const auto& [key, value] : *held) {
      if (value.is_string() || value.is_map()) return false;
    }
  }
  return true;
}

}  // namespace vko_classes
