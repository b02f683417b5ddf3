// StagedGraph: a read's undirected graph gathered apart from the store.
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "readwrite/store_fill.hpp"

namespace vko_readwrite {

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

// A document spends some hundred bytes on a node or an edge with its data:
// the tables start near their final size, grown if the guess falls short.
// The guess is capped (a text of comments or long values holds few items),
// so no table starts above some tens of megabytes.
StagedGraph::StagedGraph(vko_runtime::CompatibilityMode mode, std::size_t text_size)
    : g_(mode),
      table_(std::min<std::size_t>(text_size / 256, std::size_t{1} << 19)),
      edge_slots_(TokenTable::slots_for(std::min<std::size_t>(text_size / 128, std::size_t{1} << 21), 64), EdgeSlot{{0, 0}, 0}),
      edge_seed_(vko_classes::draw_map_seed()),
      refuses_bare_{g_.refuses_edge(false, {}), g_.refuses_edge(true, {})} {}

std::optional<std::size_t> StagedGraph::node_index(std::string_view name) const {
  if (!staged_) return g_.node_index(name);
  // An end of the edge at hand, read where look_ahead skimmed it: the same
  // bytes, so the hash taken then.
  const auto same = [&](std::string_view skimmed) {
    return !name.empty() && name.data() == skimmed.data() && name.size() == skimmed.size();
  };
  std::uint32_t id;
  if (same(current_.left)) {
    id = current_.left_id != kNoTokenId ? current_.left_id : table_.find(name, current_.left_hash, names_);
  } else if (same(current_.right)) {
    id = current_.right_id != kNoTokenId ? current_.right_id : table_.find(name, current_.right_hash, names_);
  } else {
    id = table_.find(name, table_.hash(name), names_);
  }
  if (id == kNoTokenId) return std::nullopt;
  return id;
}

std::size_t StagedGraph::node_of(std::string_view name) {
  const std::size_t before = names_.size();
  const std::size_t id = read_name_id(table_, name, table_.key(name), names_);
  if (names_.size() != before) {
    // The table keeps the caller's view until the name has its own copy.
    names_.back() = owned_.emplace_back(name);
    node_attrs_.emplace_back();
  }
  return id;
}

void StagedGraph::add_node(std::string_view name, AttrMap attrs) {
  if (!staged_) {
    add_read_node(g_, name, std::move(attrs));
    return;
  }
  const std::size_t before = names_.size();
  AttrMap& stored = node_attrs_[node_of(name)];
  if (names_.size() != before) {
    stored = std::move(attrs);
    return;
  }
  for (auto& [k, v] : attrs) stored.insert_or_assign(k, std::move(v));
}

std::size_t StagedGraph::edge_home(IndexPair key) const noexcept {
  unsigned char buf[2 * sizeof(NodeIndex)];
  std::memcpy(buf, &key.first, sizeof(NodeIndex));
  std::memcpy(buf + sizeof(NodeIndex), &key.second, sizeof(NodeIndex));
  return static_cast<std::size_t>(XXH3_64bits_withSeed(buf, sizeof buf, edge_seed_)) & (edge_slots_.size() - 1);
}

std::size_t StagedGraph::edge_slot(IndexPair key) const noexcept {
  const std::size_t mask = edge_slots_.size() - 1;
  std::size_t at = edge_home(key);
  while (edge_slots_[at].position != 0 && edge_slots_[at].key != key) at = (at + 1) & mask;
  return at;
}

void StagedGraph::grow_edges() {
  std::vector<EdgeSlot, TableAllocator<EdgeSlot>> next(edge_slots_.size() * 2, EdgeSlot{{0, 0}, 0});
  edge_slots_.swap(next);
  const std::size_t mask = edge_slots_.size() - 1;
  for (const EdgeSlot& s : next) {
    if (s.position == 0) continue;
    std::size_t at = edge_home(s.key);
    while (edge_slots_[at].position != 0) at = (at + 1) & mask;
    edge_slots_[at] = s;
  }
}

namespace {

// The value of `name="..."` (or single quotes) inside [from, to); empty
// when absent or holding a reference (its text is not the name).
std::string_view skim_value(const char* from, const char* to, std::string_view name) noexcept {
  const std::string_view tag(from, static_cast<std::size_t>(to - from));
  const std::size_t at = tag.find(name);
  if (at == std::string_view::npos || at + name.size() >= tag.size()) return {};
  const char quote = tag[at + name.size()];
  if (quote != '"' && quote != '\'') return {};
  const std::size_t first = at + name.size() + 1;
  const std::size_t last = tag.find(quote, first);
  if (last == std::string_view::npos) return {};
  const std::string_view value = tag.substr(first, last - first);
  return value.find('&') == std::string_view::npos ? value : std::string_view();
}

// The ends of an edge tag laid out as the writers write it: `[from, to)`
// starts ` source="..." target="` and the target's closing quote lies
// before `to` (values without references); false for any other layout.
bool skim_written_ends(const char* from, const char* to, std::string_view& left, std::string_view& right) noexcept {
  constexpr std::string_view kSource = " source=\"";
  constexpr std::string_view kTarget = " target=\"";
  const auto value_at = [to](const char* at, std::string_view& out) -> const char* {
    const auto* close = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(to - at)));
    if (!close) return nullptr;
    out = std::string_view(at, static_cast<std::size_t>(close - at));
    return out.find('&') == std::string_view::npos ? close + 1 : nullptr;
  };
  if (static_cast<std::size_t>(to - from) < kSource.size() || std::memcmp(from, kSource.data(), kSource.size()) != 0)
    return false;
  const char* p = value_at(from + kSource.size(), left);
  if (!p || static_cast<std::size_t>(to - p) < kTarget.size() || std::memcmp(p, kTarget.data(), kTarget.size()) != 0)
    return false;
  return value_at(p + kTarget.size(), right) != nullptr;
}

}  // namespace

bool StagedGraph::skim_edge(const char* end) noexcept {
  while (skim_ < end) {
    const std::string_view rest(skim_, static_cast<std::size_t>(end - skim_));
    // Once no tag is left the whole rest counts as skimmed, so no later edge
    // scans it again (edge tags under a prefix, `<g:edge`, are not found).
    const std::size_t at = rest.find("<edge");
    if (at == std::string_view::npos || at + 5 >= rest.size()) {
      skim_ = end;
      return false;
    }
    const char* tag = skim_ + at + 5;
    const char* close = static_cast<const char*>(std::memchr(tag, '>', static_cast<std::size_t>(end - tag)));
    if (!close) {
      skim_ = end;
      return false;
    }
    skim_ = close;
    if (*tag != ' ' && *tag != '\t' && *tag != '\n' && *tag != '\r') continue;  // <edges>, another name
    std::string_view left, right;
    if (!skim_written_ends(tag, close, left, right)) {
      left = skim_value(tag, close, "source=");
      right = skim_value(tag, close, "target=");
    }
    if (left.empty() || right.empty()) continue;
    queue_ahead(left, right);
    return true;
  }
  return false;
}

inline void StagedGraph::take_ahead() noexcept {
  if (ahead_count_ > 0) {
    current_ = ahead_[ahead_first_];
    ahead_first_ = (ahead_first_ + 1) % kAhead;
    --ahead_count_;
  } else {
    current_ = Ahead{};
  }
}

inline void StagedGraph::ask_half_way() noexcept {
  // Half way: the names' slots came in meanwhile; the pair's slot is asked
  // for, and the numbers found kept for the edge's own look-ups.
  if (ahead_count_ > kAhead / 2) {
    Ahead& a = ahead_[(ahead_first_ + kAhead / 2) % kAhead];
    a.left_id = table_.find(a.left, a.left_hash, names_);
    a.right_id = table_.find(a.right, a.right_hash, names_);
    if (a.left_id != kNoTokenId && a.right_id != kNoTokenId) {
      const IndexPair key = a.left_id <= a.right_id ? IndexPair{a.left_id, a.right_id} : IndexPair{a.right_id, a.left_id};
      __builtin_prefetch(&edge_slots_[edge_home(key)]);
    }
  }
}

void StagedGraph::look_ahead(const char* at, const char* end) noexcept {
  if (!staged_) return;
  if (!skim_ || skim_ < at) {
    // The first edge, or the reader went past what was skimmed.
    skim_ = at;
    ahead_count_ = 0;
    current_ = Ahead{};
  } else {
    take_ahead();  // this edge's entry
  }
  while (ahead_count_ < kAhead && skim_edge(end)) {
  }
  ask_half_way();
}

void StagedGraph::clear_ahead() noexcept {
  // A later look_ahead starts its skim afresh.
  skim_ = nullptr;
  ahead_count_ = 0;
  current_ = Ahead{};
}

void StagedGraph::queue_ahead(std::string_view left, std::string_view right) noexcept {
  if (!staged_ || ahead_count_ == kAhead) return;
  const std::uint64_t hl = table_.hash(left);
  const std::uint64_t hr = table_.hash(right);
  ahead_[(ahead_first_ + ahead_count_) % kAhead] = Ahead{left, right, hl, hr};
  ++ahead_count_;
  table_.prefetch(hl);
  table_.prefetch(hr);
}

void StagedGraph::next_queued() noexcept {
  if (!staged_) return;
  take_ahead();
  ask_half_way();
}

void StagedGraph::file_edge_map(std::size_t position, bool fresh, AttrMap&& attrs, EdgeParts&& parts) {
  if (!parts.id) {
    // An id the map itself holds goes apart all the same.
    const auto id = attrs.find(EdgeRows::kEdgeIdName);
    if (id != attrs.end()) {
      parts.id = std::move(id->second);
      attrs.erase(id);
    }
  }
  if (parts.id) {
    if (edge_ids_.empty()) edge_ids_.reserve(edge_slots_.size() / 2);  // the edges the tables expect
    if (edge_ids_.size() == position) {
      edge_ids_.push_back(std::move(parts.id));
    } else {
      if (edge_ids_.size() < position) edge_ids_.resize(position + 1);
      edge_ids_[position] = std::move(parts.id);
    }
  }
  if (parts.value && attrs.empty() && edge_attrs_.keeps_compact(parts.name, *parts.value)) {
    if (fresh) {
      edge_attrs_.reserve_value(position + 1, parts.name);
      edge_attrs_.assign_value(position, *parts.value);
    } else {
      (void)edge_attrs_.merge_value(position, *parts.value);
    }
    return;
  }
  if (parts.value) attrs.insert_or_assign(parts.name, std::move(*parts.value));
  if (fresh)
    edge_attrs_.assign(position, std::move(attrs));
  else
    (void)edge_attrs_.merge(position, std::move(attrs));
}

bool StagedGraph::has_edge(std::size_t li, std::size_t ri) const {
  if (!staged_) return has_read_edge(g_, li, ri);
  const auto u = static_cast<NodeIndex>(li);
  const auto v = static_cast<NodeIndex>(ri);
  probed_key_ = u <= v ? IndexPair{u, v} : IndexPair{v, u};
  probed_at_ = edge_slot(probed_key_);
  return edge_slots_[probed_at_].position != 0;
}

vko_classes::StoreResult<void> StagedGraph::add_edge(std::string_view left, std::optional<std::size_t> li,
                                                     std::string_view right, std::optional<std::size_t> ri,
                                                     AttrMap attrs, EdgeParts&& parts) {
  if (staged_) {
    const bool self_loop = li && ri ? *li == *ri : left == right;
    // The store's refusal (its rule reads the map and the loop alone) comes
    // from the store itself, with its text. The parts' names are plain, so
    // the map without them is refused as the whole map is.
    if (vko_classes::has_incompatible_attr(attrs) || refuses_bare_[self_loop]) unstage();
  }
  if (!staged_) return add_read_edge(g_, left, li, right, ri, std::move(parts).joined(std::move(attrs)));
  const bool self_loop = li && ri ? *li == *ri : left == right;
  const std::size_t l = li ? *li : node_of(left);
  const std::size_t r = self_loop ? l : ri ? *ri : node_of(right);
  const auto u = static_cast<NodeIndex>(l);
  const auto v = static_cast<NodeIndex>(r);
  const IndexPair key = u <= v ? IndexPair{u, v} : IndexPair{v, u};
  EdgeSlot& slot = edge_slots_[probed_at_ != SIZE_MAX && probed_key_ == key ? probed_at_ : edge_slot(key)];
  probed_at_ = SIZE_MAX;
  if (slot.position != 0) {
    file_edge_map(slot.position - 1, false, std::move(attrs), std::move(parts));
    return {};
  }
  const std::size_t position = stored_.size();
  stored_.push_back(key);
  file_edge_map(position, true, std::move(attrs), std::move(parts));
  slot = EdgeSlot{key, static_cast<std::uint32_t>(position + 1)};
  if (2 * stored_.size() > edge_slots_.size()) grow_edges();
  return {};
}

void StagedGraph::apply_node_defaults(const AttrMap& defaults) {
  if (!staged_) {
    (void)g_.apply_node_defaults(defaults);
    return;
  }
  if (defaults.empty()) return;
  for (AttrMap& m : node_attrs_) (void)vko_classes::fill_defaults(m, defaults);
}

void StagedGraph::apply_edge_defaults(const AttrMap& defaults) {
  if (!staged_) {
    (void)g_.apply_edge_defaults(defaults);
    return;
  }
  if (defaults.empty() || stored_.empty()) return;
  const auto id = defaults.find(EdgeRows::kEdgeIdName);
  if (id == defaults.end()) {
    (void)edge_attrs_.fill_defaults(stored_.size(), defaults);
    return;
  }
  edge_ids_.resize(stored_.size());
  for (auto& held : edge_ids_)
    if (!held) held = id->second;
  AttrMap rest = defaults;
  rest.erase(EdgeRows::kEdgeIdName);
  (void)edge_attrs_.fill_defaults(stored_.size(), rest);
}

void StagedGraph::unstage() {
  if (!staged_) return;
  staged_ = false;
  // Nodes before edges: an edge joins nodes already there by index, and each
  // row lists its edges in storage order, so the store ends as the steps one
  // by one leave it.
  g_.reserve_capacity(names_.size(), stored_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) add_read_node(g_, names_[i], std::move(node_attrs_[i]));
  EdgeRows held;
  held.attrs = std::move(edge_attrs_);
  held.ids = std::move(edge_ids_);
  for (std::size_t p = 0; p < stored_.size(); ++p) {
    const auto [l, r] = stored_[p];
    (void)add_read_edge(g_, names_[l], l, names_[r], r, held.take_edge_map(p));
  }
  table_ = TokenTable(0);
  std::vector<std::string_view>().swap(names_);
  std::deque<std::string>().swap(owned_);
  std::vector<AttrMap>().swap(node_attrs_);
  std::vector<EdgeSlot, TableAllocator<EdgeSlot>>().swap(edge_slots_);
  std::vector<IndexPair>().swap(stored_);
}

void StagedGraph::into(EdgeRows& rows) {
  if (!staged_) return;
  staged_ = false;
  const std::size_t n = names_.size();
  reference_walk(n, stored_, rows.pairs, rows.positions);
  rows.names = std::move(names_);
  rows.owned = std::move(owned_);
  for (const AttrMap& m : node_attrs_) {
    if (m.empty()) continue;
    rows.node_attrs = std::move(node_attrs_);
    break;
  }
  // String ids join the column's cells (its texted form), so the new
  // store takes each edge's id and value without a map per edge.
  if (!edge_ids_.empty()) (void)edge_attrs_.take_texts(EdgeRows::kEdgeIdName, edge_ids_);
  rows.attrs = std::move(edge_attrs_);
  rows.ids = std::move(edge_ids_);
  rows.filled = true;
}

namespace {

// The map `stored` with the entry {EdgeRows::kEdgeIdName: id}.
AttrMap with_id(const vko_runtime::AttrMapRef& stored, RoveVazir id) {
  AttrMap m;
  m.reserve(stored->size() + 1);
  for (const auto& entry : *stored) m.insert(entry);
  m.insert_or_assign(EdgeRows::kEdgeIdName, std::move(id));
  return m;
}

}  // namespace

AttrMap EdgeRows::edge_map(std::size_t pos) const {
  const vko_runtime::AttrMapRef stored = attrs.at(pos);
  if (pos < ids.size() && ids[pos]) return with_id(stored, *ids[pos]);
  return AttrMap(*stored);
}

AttrMap EdgeRows::take_edge_map(std::size_t pos) {
  const vko_runtime::AttrMapRef stored = attrs.at(pos);
  if (pos >= ids.size() || !ids[pos]) return AttrMap(*stored);
  AttrMap m = with_id(stored, std::move(*ids[pos]));
  ids[pos].reset();
  return m;
}

}  // namespace vko_readwrite
