// Graph: construction, copies, recorded single insertions and bulk insertion.
#include "classes/graph.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "classes/beside_thread.hpp"
#include "classes/decimal_order.hpp"
#include "classes/graph_detail.hpp"
#include "runtime/huge_pages.hpp"
#include "runtime/number_text.hpp"

namespace vko_classes {

using vko_runtime::AttrMap;
using vko_runtime::EvidenceTerm;
using namespace graph_detail;

// ---------------------------------------------------------------------------
// Construction and copies

Graph::Graph(vko_runtime::CompatibilityMode mode) : frame_(mode) {}

Graph::Graph(StoreFrame frame) : frame_(std::move(frame)) {}

Graph::Graph(const Graph& src, StoreFrame frame, std::optional<FlatRows> rows)
    : nodes_(src.nodes_),
      adj_(rows ? FlatRows(std::move(*rows)) : FlatRows(src.adj_)),
      self_loops_(src.self_loops_),
      int_weight_cache_(),
      flipped_(src.flipped_),
      edges_(src.edges_),
      edge_attrs_(src.edge_attrs_),
      frame_(std::move(frame)) {
  frame_.set_revision(src.frame_.revision());
}

Graph Graph::with_runtime_policy(vko_runtime::RuntimePolicy policy) {
  return Graph(StoreFrame(std::move(policy)));
}

Graph Graph::clone() const {
  settle();
  return Graph(*this, frame_);
}

Graph Graph::clone_with_fresh_policy() const {
  settle();
  return Graph(*this, frame_.with_fresh_policy());
}

void Graph::set_runtime_policy(vko_runtime::RuntimePolicy policy) {
  frame_.set_runtime_policy(std::move(policy));
}

vko_runtime::DecisionAction Graph::record_decision(vko_runtime::PolicyText operation,
                                                   bool unknown_incompatible_feature,
                                                   std::vector<EvidenceTerm> evidence,
                                                   double incompatibility_probability) {
  return frame_.record_decision(std::move(operation), unknown_incompatible_feature,
                                std::move(evidence),
                                incompatibility_probability);
}

std::optional<std::size_t> Graph::dense_index(std::string_view name) const {
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - nodes_.begin());
}

namespace {

// A fresh batch of at least this many edges files its keys on a second
// thread beside its layout (a smaller one leaves them to the first reader).
constexpr std::size_t kFileKeysBeside = 1 << 14;

// Whether some element of an attributed batch carries attributes. (Each new
// edge's map gets the form it needs with its edge: emplace_edge.)
template <class Edges>
bool any_attrs(const Edges& edges) {
  return std::any_of(edges.begin(), edges.end(), [](const auto& e) { return !e.attrs.empty(); });
}

// The rule by which add_edge refuses an edge: an incompatible attribute
// name, or an edge (self-loop) prior the frame does not allow.
bool refuses_by_rule(const StoreFrame& frame, bool incompatible, bool self_loop) noexcept {
  return incompatible || !frame.allows(edge_probability(false, self_loop));
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared placement steps

NodeIndex Graph::push_node(std::string_view name, AttrMap attrs) {
  grow_vec(self_loops_, 1);  // room first, so the push below cannot throw
  adj_.push_row();
  try {
    nodes_.insert({std::string(name), std::move(attrs)});
  } catch (...) {
    adj_.pop_row();
    throw;
  }
  self_loops_.push_back(0);
  return static_cast<NodeIndex>(nodes_.size() - 1);
}

IndexPair Graph::oriented_pair(NodeIndex l, NodeIndex r) const {
  if (unnamed_int_nodes() != 0) return decimal_text_ordered(l, r) ? IndexPair{l, r} : IndexPair{r, l};
  const auto& vals = nodes_.values_container();
  return std::string_view(vals[l].first) <= std::string_view(vals[r].first) ? IndexPair{l, r}
                                                                           : IndexPair{r, l};
}

// Inlined into both linking paths: the per-edge path runs it once per
// insertion.
[[gnu::always_inline]] inline void Graph::link_edge_entries(NodeIndex l, NodeIndex r, bool flipped) {
  flipped_.push_back(flipped);
  adj_.push(l, r);
  if (l != r)
    adj_.push(r, l);
  else
    self_loops_[l] = 1;
}

// Appends the endpoint pair and the row entries of an edge whose key was just
// inserted into the edge map.
void Graph::link_new_edge(NodeIndex l, NodeIndex r) {
  link_edge_entries(l, r, oriented_pair(l, r).first > std::min(l, r));
}

namespace {

// name_prefix of `text`, its bytes read as one word.
std::uint64_t word_prefix(std::string_view text) noexcept {
  if constexpr (std::endian::native != std::endian::little) return name_prefix(text);
  unsigned char bytes[8] = {};
  if (!text.empty()) std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), 8));
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return __builtin_bswap64(word);  // the first byte highest
}

// name_prefix of a stored name: its first eight bytes read as one word when
// it has that many, else the bytes it has, zero-padded (the bytes past its
// size are never read: they may never have been written).
std::uint64_t stored_name_prefix(const std::string& name) noexcept {
  if constexpr (std::endian::native != std::endian::little) return name_prefix(name);
  if (name.size() < 8) return word_prefix(name);
  std::uint64_t word;
  std::memcpy(&word, name.data(), 8);
  return __builtin_bswap64(word);  // the first byte highest
}

// The byte order of node names through sixteen bytes, two words per node, for
// a pass that compares the names of many edges' endpoints: names that differ
// there are told apart without reading them. The bytes follow the opening
// every name shares (names such as "str:12:(..." would otherwise all give one
// word); names that agree up to some byte agree on the order of what follows.
class NamePrefixOrder {
 public:
  // The names of a node map, or node i's name the i-th of `names`.
  explicit NamePrefixOrder(const GraphNodeMap& nodes) : nodes_(&nodes) { take_prefixes(nodes.values_container()); }
  explicit NamePrefixOrder(std::span<const std::string_view> names) : names_(names) { take_prefixes(names); }
  // Whether the name of `a` comes before or equals the name of `b` byte-wise.
  bool ordered(NodeIndex a, NodeIndex b) const {
    if (prefix_[a] != prefix_[b]) return prefix_[a] < prefix_[b];
    // The same sixteen bytes (a shorter name reads as padded with zero
    // bytes): the names decide.
    return name(a) <= name(b);
  }

 private:
  template <class Entry>
  static std::string_view name_of(const Entry& entry) noexcept {
    if constexpr (std::is_same_v<Entry, std::string_view>)
      return entry;
    else
      return entry.first;
  }
  std::string_view name(NodeIndex i) const noexcept {
    return nodes_ ? std::string_view(nodes_->values_container()[i].first) : names_[i];
  }
  template <class Names>
  void take_prefixes(const Names& names) {
    std::size_t shared = names.empty() ? 0 : name_of(names.front()).size();
    for (std::size_t i = 1; i < names.size() && shared > 0; ++i) {
      const std::string_view a = name_of(names.front());
      const std::string_view b = name_of(names[i]);
      shared = std::min(shared, b.size());
      std::size_t k = 0;
      while (k < shared && a[k] == b[k]) ++k;
      shared = k;
    }
    prefix_.reserve(names.size());
    for (const auto& entry : names) {
      const std::string_view rest = name_of(entry).substr(shared);
      std::uint64_t first;
      // Without a shared opening a stored name's first word is read straight
      // from its buffer.
      if constexpr (std::is_same_v<Names, std::span<const std::string_view>>)
        first = word_prefix(rest);
      else
        first = shared == 0 ? stored_name_prefix(entry.first) : word_prefix(rest);
      prefix_.emplace_back(first, rest.size() > 8 ? word_prefix(rest.substr(8)) : 0);
    }
  }

  const GraphNodeMap* nodes_ = nullptr;
  std::span<const std::string_view> names_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> prefix_;
};

}  // namespace

// Links the edges at storage positions `first` .. end, whose keys were put in
// without links, in storage order. Rows and endpoint pairs must have room.
// Fails never: without room for the prefix table (this also runs while an
// exception of the batch is on its way out) the names are compared.
void Graph::link_new_edges_from(std::size_t first) noexcept {
  const auto& vals = edges_.values_container();
  if (first >= vals.size()) return;
  if (unnamed_int_nodes() != 0) {
    for (std::size_t i = first; i < vals.size(); ++i) {
      const auto [lo, hi] = vals[i].first;
      link_edge_entries(lo, hi, lo != hi && !decimal_text_ordered(lo, hi));
    }
    return;
  }
  std::optional<NamePrefixOrder> order;
  try {
    order.emplace(nodes_);
  } catch (const std::bad_alloc&) {
  }
  for (std::size_t i = first; i < vals.size(); ++i) {
    const auto [lo, hi] = vals[i].first;
    const bool ordered = order ? order->ordered(lo, hi) : oriented_pair(lo, hi).first == lo;
    link_edge_entries(lo, hi, lo != hi && !ordered);
  }
}

// Looks the edge (l, r) up and creates it (with an empty map, linked into the
// endpoint-pair list and both rows) when absent. One lookup: a new key goes
// in first, and when making room for its links fails it is taken out again
// (it is the map's last entry), so no half-linked edge stays behind.
std::pair<std::size_t, bool> Graph::emplace_edge(NodeIndex l, NodeIndex r, const AttrMap* attrs) {
  auto [it, inserted] = edges_.try_emplace(edge_key(l, r));
  const std::size_t pos = static_cast<std::size_t>(it - edges_.begin());
  if (!inserted) return {pos, false};
  try {
    grow_vec(flipped_, 1);
    // Room in one row is kept while the other makes room.
    adj_.reserve_row_entries(l, 1);
    adj_.reserve_row_entries(r, 1);
    if (attrs) edge_attrs_.reserve(pos + 1, *attrs);
  } catch (...) {
    edges_.pop_back();
    throw;
  }
  link_new_edge(l, r);
  return {pos, true};
}

std::pair<std::size_t, bool> Graph::resolve_empty_node_for_edge_unrecorded(std::string_view name) {
  settle_for_write();
  auto it = nodes_.find(name);
  if (it != nodes_.end()) return {static_cast<std::size_t>(it - nodes_.begin()), false};
  const NodeIndex idx = push_node(name, AttrMap{});
  frame_.advance_revision(1);
  return {idx, true};
}

// ---------------------------------------------------------------------------
// Recorded single insertions

void Graph::add_node_with_attrs(std::string_view name, AttrMap attrs) {
  settle_for_write();
  frame_.make_record_ready();
  auto it = nodes_.find(name);
  const bool existed = it != nodes_.end();
  std::size_t attr_count;
  if (!existed) {
    // The map goes in with the node: nothing can fail once it is there.
    const NodeIndex idx = push_node(name, std::move(attrs));
    attr_count = nodes_.nth(idx).value().size();
    frame_.advance_revision(1);
  } else {
    AttrMap& stored = it.value();
    if (merge_attrs(stored, std::move(attrs))) frame_.advance_revision(1);
    attr_count = stored.size();
  }
  frame_.record_add_node(existed, attr_count);
}

StoreResult<void> Graph::add_edge_with_attrs(std::string_view left, std::string_view right,
                                             AttrMap attrs) {
  settle_for_write();
  return add_edge_with_attrs_at(left, dense_index(left), right,
                                left == right ? std::nullopt : dense_index(right), std::move(attrs));
}

StoreResult<void> Graph::add_edge_with_attrs_at(std::string_view left, std::optional<std::size_t> li,
                                                std::string_view right, std::optional<std::size_t> ri,
                                                AttrMap attrs) {
  return add_edge_map_at(left, li, right, ri, std::move(attrs), nullptr);
}

StoreResult<void> Graph::add_edge_map_at(std::string_view left, std::optional<std::size_t> li,
                                         std::string_view right, std::optional<std::size_t> ri, AttrMap attrs,
                                         NewEdgeFacts* unrecorded) {
  struct MapAttrs {
    AttrMap& m;
    EdgeAttrColumn& column;
    bool incompatible() const { return has_incompatible_attr(m); }
    void reserve() {}
    const AttrMap* map() const { return &m; }
    bool write(std::size_t pos, bool inserted) {
      if (!inserted) return column.merge(pos, std::move(m));
      column.assign(pos, std::move(m));
      return true;
    }
  } given{attrs, edge_attrs_};
  return add_edge_at_impl(left, li, right, ri, given, unrecorded);
}

StoreResult<void> Graph::add_edge_with_attr_at(std::string_view left, std::optional<std::size_t> li,
                                               std::string_view right, std::optional<std::size_t> ri,
                                               std::string_view name, vko_runtime::RoveVazir value) {
  return add_edge_value_at(left, li, right, ri, name, std::move(value), nullptr);
}

bool Graph::add_edge_with_attr_unrecorded(std::string_view left, std::optional<std::size_t> li,
                                          std::string_view right, std::optional<std::size_t> ri,
                                          std::string_view name, vko_runtime::RoveVazir value,
                                          NewEdgeFacts& facts) {
  settle_for_write();
  const bool self_loop = li && ri ? *li == *ri : left == right;
  // What add_edge_at_impl would refuse (and record) is left to it.
  if (refuses_by_rule(frame_, name.starts_with(kIncompatiblePrefix), self_loop)) return false;
  (void)add_edge_value_at(left, li, right, ri, name, std::move(value), &facts);
  return true;
}

void Graph::file_edge_run(std::span<const NewEdgeFacts> rows, std::size_t edges, std::size_t nodes) {
  try {
    // Every row was admitted, so the run is filed whole or not at all.
    frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, NewEdgeRecords(rows, false));
  } catch (...) {
    take_back_new_edges(edges_.size() - std::min(edges, edges_.size()));
    take_back_new_nodes(nodes_.size() - std::min(nodes, nodes_.size()));
    throw;
  }
}

void Graph::take_back_new_edges(std::size_t count) noexcept {
  for (; count > 0 && !edges_.empty(); --count) {
    const auto [l, r] = edges_.values_container().back().first;
    // The edge's entries are the last of both rows.
    adj_.pop(l);
    if (l != r)
      adj_.pop(r);
    else
      self_loops_[l] = 0;
    flipped_.pop_back();
    edges_.pop_back();
  }
  edge_attrs_.truncate(edges_.size());
}

StoreResult<void> Graph::add_edge_value_at(std::string_view left, std::optional<std::size_t> li,
                                           std::string_view right, std::optional<std::size_t> ri,
                                           std::string_view name, vko_runtime::RoveVazir value,
                                           NewEdgeFacts* unrecorded) {
  settle_for_write();
  if (name.starts_with(kIncompatiblePrefix) || !edge_attrs_.keeps_compact(name, value)) {
    AttrMap m;
    m.insert_or_assign(std::string(name), std::move(value));
    return add_edge_map_at(left, li, right, ri, std::move(m), unrecorded);
  }
  struct CellAttrs {
    std::string_view name;
    const vko_runtime::RoveVazir& value;
    EdgeAttrColumn& column;
    std::size_t edges;  // the store's edges, the new one included
    bool incompatible() const { return false; }
    void reserve() { column.reserve_value(edges, name); }
    const AttrMap* map() const { return nullptr; }
    bool write(std::size_t pos, bool inserted) {
      if (!inserted) return column.merge_value(pos, value);
      column.assign_value(pos, value);
      return true;
    }
  } given{name, value, edge_attrs_, edges_.size() + 1};
  return add_edge_at_impl(left, li, right, ri, given, unrecorded);
}

template <class Attrs>
StoreResult<void> Graph::add_edge_at_impl(std::string_view left, std::optional<std::size_t> li,
                                          std::string_view right, std::optional<std::size_t> ri, Attrs& attrs,
                                          NewEdgeFacts* unrecorded) {
  settle_for_write();
  // Two given indices tell a self-loop without reading the names.
  const bool self_loop = li && ri ? *li == *ri : left == right;
  const bool incompatible = attrs.incompatible();
  const double p = edge_probability(incompatible, self_loop);
  if (auto refused = frame_.refuse_edge(incompatible, p)) return std::move(*refused);

  // The record's room is made before anything changes, so that once the
  // edge is in its record is filed. A new endpoint is appended (one revision
  // step each, taken once the edge is in); a self-loop names its node once.
  // When the edge cannot be had, the new endpoints go again: the store is
  // left as it was.
  if (!unrecorded) frame_.make_record_ready();
  attrs.reserve();
  const bool left_created = !li.has_value();
  bool right_created = left_created;
  NewEndpoints created(*this);
  if (left_created) {
    li = push_node(left, AttrMap{});
    created.added();
  }
  if (self_loop) {
    ri = li;
  } else {
    right_created = !ri.has_value();
    if (right_created) {
      ri = push_node(right, AttrMap{});
      created.added();
    }
  }
  const auto [pos, inserted] = emplace_edge(static_cast<NodeIndex>(*li), static_cast<NodeIndex>(*ri), attrs.map());
  if (const std::size_t kept = created.keep()) frame_.advance_revision(kept);
  if (inserted) frame_.advance_revision(1);
  if (attrs.write(pos, inserted) && !inserted) frame_.advance_revision(1);
  const std::size_t attr_count = edge_attrs_.size_at(pos);

  if (unrecorded) {
    *unrecorded = NewEdgeFacts{static_cast<std::uint32_t>(attr_count), self_loop, left_created, right_created};
    return {};
  }
  auto evidence = add_edge_evidence(self_loop, frame_.count_text(attr_count), left_created, right_created, false);
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  return {};
}

// ---------------------------------------------------------------------------
// Bulk insertion

namespace {

void record_node_batch(StoreFrame& frame, vko_runtime::PolicyText op, std::size_t added) {
  frame.advance_revision(added);
  frame.record_batch(std::move(op), "batch_node_count", added);
}

}  // namespace

template <class Name>
void Graph::extend_nodes_impl(std::span<const Name> names) {
  settle_for_write();
  if (names.empty()) return;
  grow_map(nodes_, names.size());
  adj_.reserve_rows(adj_.size() + names.size());
  grow_vec(self_loops_, names.size());
  std::size_t added = 0;
  // One hash a name, its slot asked for some names ahead. The room above
  // holds the whole batch, so a new name's row and flag go in without fail
  // once its entry is in.
  file_ahead(
      nodes_, names.size(), [&](std::size_t i) -> std::uint64_t { return NameHash{}(std::string_view(names[i])); },
      [&](std::size_t i, std::uint64_t h) {
        if (nodes_.try_emplace_hashed(h, std::string_view(names[i])).second) {
          adj_.push_row();
          self_loops_.push_back(0);
          ++added;
        }
        return true;
      });
  if (added > 0) record_node_batch(frame_, "extend_nodes_unrecorded", added);
}

void Graph::extend_nodes_unrecorded(std::span<const std::string> names) {
  extend_nodes_impl<std::string>(names);
}
void Graph::extend_nodes_unrecorded(std::span<const std::string_view> names) {
  extend_nodes_impl<std::string_view>(names);
}

template <class Name>
void Graph::extend_nodes_attrs_impl(std::vector<std::pair<Name, AttrMap>>& nodes) {
  settle_for_write();
  if (nodes.empty()) return;
  grow_map(nodes_, nodes.size());
  adj_.reserve_rows(adj_.size() + nodes.size());
  grow_vec(self_loops_, nodes.size());
  std::size_t added = 0;
  // As extend_nodes_impl: one hash a name, asked for ahead.
  file_ahead(
      nodes_, nodes.size(),
      [&](std::size_t i) -> std::uint64_t { return NameHash{}(std::string_view(nodes[i].first)); },
      [&](std::size_t i, std::uint64_t h) {
        auto& [name, attrs] = nodes[i];
        auto [it, inserted] = nodes_.try_emplace_hashed(h, std::string_view(name), std::move(attrs));
        if (inserted) {
          adj_.push_row();
          self_loops_.push_back(0);
          ++added;
        } else {
          AttrMap& stored = it.value();
          for (auto& [k, v] : attrs) stored.insert_or_assign(k, std::move(v));
        }
        return true;
      });
  if (added > 0) record_node_batch(frame_, "extend_nodes_with_attrs_unrecorded", added);
}

void Graph::extend_nodes_with_attrs_unrecorded(std::vector<std::pair<std::string, AttrMap>> nodes) {
  extend_nodes_attrs_impl<std::string>(nodes);
}
void Graph::extend_nodes_with_attrs_unrecorded(
    std::vector<std::pair<std::string_view, AttrMap>> nodes) {
  extend_nodes_attrs_impl<std::string_view>(nodes);
}

NodeIndex Graph::resolve_or_create(std::string_view name, bool& created) {
  auto it = nodes_.find(name);
  if (it != nodes_.end()) return static_cast<NodeIndex>(it - nodes_.begin());
  created = true;
  return push_node(name, AttrMap{});
}

// Edge lists often repeat the left endpoint on consecutive elements (sorted
// lists, adjacency lists): remember the last one and skip its hash lookup.
// Indices never move while a batch appends, so the remembered one stays valid.
struct Graph::LastName {
  std::string_view name;
  NodeIndex index = 0;
  bool valid = false;

  NodeIndex resolve(Graph& g, std::string_view wanted, bool& created) {
    if (!valid || wanted != name) {
      index = g.resolve_or_create(wanted, created);
      name = wanted;
      valid = true;
    }
    return index;
  }
};

template <class Name>
void Graph::extend_edges_impl(std::span<const std::pair<Name, Name>> edges) {
  settle_for_write();
  if (edges.empty()) return;
  grow_map(edges_, edges.size());
  grow_vec(flipped_, edges.size());
  bool node_created = false;
  std::uint64_t added = 0;
  LastName last_left;
  for (const auto& [left, right] : edges) {
    const NodeIndex l = last_left.resolve(*this, left, node_created);
    const NodeIndex r = std::string_view(right) == std::string_view(left)
                            ? l
                            : resolve_or_create(right, node_created);
    if (!emplace_edge(l, r).second) continue;
    ++added;
  }
  record_bulk_edge_summary(added, node_created);
}

void Graph::extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>> edges) {
  extend_edges_impl<std::string>(edges);
}
void Graph::extend_edges_unrecorded(
    std::span<const std::pair<std::string_view, std::string_view>> edges) {
  extend_edges_impl<std::string_view>(edges);
}

template <class Name>
void Graph::extend_edges_attrs_impl(std::vector<NamedEdgeAttrs<Name>>& edges) {
  settle_for_write();
  if (edges.empty()) return;
  grow_map(edges_, edges.size());
  grow_vec(flipped_, edges.size());
  edge_attrs_.reserve(edges_.size() + edges.size(), any_attrs(edges));
  bool node_created = false;
  bool attrs_changed = false;
  std::uint64_t added = 0;
  LastName last_left;
  for (auto& e : edges) {
    const NodeIndex l = last_left.resolve(*this, e.left, node_created);
    const NodeIndex r = std::string_view(e.right) == std::string_view(e.left)
                            ? l
                            : resolve_or_create(e.right, node_created);
    auto [pos, inserted] = emplace_edge(l, r, &e.attrs);
    if (inserted) {
      edge_attrs_.assign(pos, std::move(e.attrs));
      ++added;
    } else if (edge_attrs_.merge(pos, std::move(e.attrs))) {
      attrs_changed = true;
    }
  }
  if (attrs_changed) frame_.advance_revision(1);
  record_bulk_edge_summary(added, node_created || attrs_changed);
}

void Graph::extend_edges_with_attrs_unrecorded(std::vector<NamedEdgeAttrs<std::string>> edges) {
  extend_edges_attrs_impl<std::string>(edges);
}
void Graph::extend_edges_with_attrs_unrecorded(
    std::vector<NamedEdgeAttrs<std::string_view>> edges) {
  extend_edges_attrs_impl<std::string_view>(edges);
}

namespace {

// Puts the keys of `edges` into the edge map, which has room for them (so
// nothing allocates), skipping an index past the node count `n`, and stopping
// at the first key already there when `stop_at_existing`. No links are made.
template <class Edge>
void insert_edge_keys(GraphEdgeMap& map, std::span<const Edge> edges, std::size_t n, bool stop_at_existing) {
  // An index past the node count is narrowed for its hash alone: the key is
  // asked for but never filed.
  const auto key_at = [&](std::size_t i) {
    return edge_key(static_cast<NodeIndex>(edges[i].first), static_cast<NodeIndex>(edges[i].second));
  };
  file_ahead(
      map, edges.size(), [&](std::size_t i) -> std::uint64_t { return IndexPairHash{}(key_at(i)); },
      [&](std::size_t i, std::uint64_t h) {
        if (edges[i].first >= n || edges[i].second >= n) return true;
        return map.try_emplace_hashed(h, key_at(i)).second || !stop_at_existing;
      });
}

}  // namespace

template <class Edge>
void Graph::insert_reserved_edge_keys(std::span<const Edge> edges, bool stop_at_existing) {
  const std::size_t first = edges_.size();
  try {
    insert_edge_keys(edges_, edges, adj_.size(), stop_at_existing);
  } catch (...) {
    link_new_edges_from(first);
    throw;
  }
}
template void Graph::insert_reserved_edge_keys(std::span<const IndexPair>, bool);

template <class Edge>
void Graph::extend_existing_index_impl(std::span<const Edge> edges, std::vector<Edge>* release) {
  record_bulk_edge_summary(place_existing_index_impl(edges, release), false);
}

template <class Edge>
std::uint64_t Graph::place_existing_index_impl(std::span<const Edge> edges, std::vector<Edge>* release) {
  settle_for_index_write();
  if (edges.empty()) return 0;
  grow_map(edges_, edges.size());
  grow_vec(flipped_, edges.size());
  const std::size_t n = adj_.size();  // the node count, named or not
  std::uint64_t added = 0;
  if (graph_detail::lays_rows_out(adj_, edges.size())) {
    // A large batch: the keys go in first, the batch is released, and the
    // rows are laid out once with room for exactly their new edges (in memory
    // the batch leaves free), then linked in storage order (each pass reaches
    // fewer tables). Should filing a key (its slot table may still grow) or
    // the layout fail, the new keys go again: the store is as it was.
    const std::size_t first = edges_.size();
    try {
      insert_edge_keys(edges_, edges, n, false);
      added = edges_.size() - first;
      if (release) std::vector<Edge>().swap(*release);
      std::vector<std::uint32_t> extra(n, 0);
      const auto& vals = edges_.values_container();
      for (std::size_t i = first; i < vals.size(); ++i) {
        const auto [lo, hi] = vals[i].first;
        ++extra[lo];
        if (lo != hi) ++extra[hi];
      }
      adj_.reserve_entries(extra);
    } catch (...) {
      while (edges_.size() > first) edges_.pop_back();
      throw;
    }
    link_new_edges_from(first);
  } else {
    // Should making room for an edge fail, the edges placed before it go
    // again (each is the last of its rows).
    const std::size_t first = edges_.size();
    try {
      for (const auto& [lu, ru] : edges) {
        // Checked before narrowing: an index past the node count names no node.
        if (lu >= n || ru >= n) continue;
        const NodeIndex l = static_cast<NodeIndex>(lu);
        const NodeIndex r = static_cast<NodeIndex>(ru);
        if (!emplace_edge(l, r).second) continue;
        ++added;
      }
    } catch (...) {
      take_back_new_edges(edges_.size() - first);
      throw;
    }
  }
  return added;
}

std::uint64_t Graph::place_existing_index_pairs(std::vector<IndexPair>&& edges) {
  return place_existing_index_impl(std::span<const IndexPair>(edges), &edges);
}

void Graph::extend_existing_index_edges_unrecorded(std::span<const IndexEdge> edges) {
  extend_existing_index_impl(edges);
}

void Graph::extend_existing_index_pairs_unrecorded(std::span<const IndexPair> edges) {
  extend_existing_index_impl(edges);
}

void Graph::extend_existing_index_pairs_unrecorded(std::vector<IndexPair>&& edges) {
  extend_existing_index_impl(std::span<const IndexPair>(edges), &edges);
}

void Graph::extend_existing_index_edges_with_attrs_unrecorded(std::vector<IndexEdgeAttrs> edges) {
  settle_for_write();
  if (edges.empty()) return;
  grow_map(edges_, edges.size());
  grow_vec(flipped_, edges.size());
  edge_attrs_.reserve(edges_.size() + edges.size(), any_attrs(edges));
  reserve_rows(adj_, edges, [](const IndexEdgeAttrs& e) { return IndexEdge{e.left, e.right}; });
  const std::size_t n = nodes_.size();
  std::uint64_t added = 0;
  // The slot of the key and the map of the element some steps ahead are
  // asked for first, so that the misses of a large batch overlap (the maps of
  // a batch made edge by edge lie apart from the store).
  constexpr std::size_t kAhead = 16;
  const auto ask = [&](const IndexEdgeAttrs& e) {
    if (e.left >= n || e.right >= n) return;
    edges_.prefetch(IndexPairHash{}(edge_key(static_cast<NodeIndex>(e.left), static_cast<NodeIndex>(e.right))));
    if (e.attrs.empty()) return;
    // The first entry's value, which may reach into the next cache line.
    const auto* value = reinterpret_cast<const char*>(&e.attrs.begin()->second);
    __builtin_prefetch(value);
    __builtin_prefetch(value + sizeof(vko_runtime::RoveVazir) - 1);
  };
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i + kAhead < edges.size()) ask(edges[i + kAhead]);
    IndexEdgeAttrs& e = edges[i];
    if (e.left >= n || e.right >= n) continue;
    const NodeIndex l = static_cast<NodeIndex>(e.left);
    const NodeIndex r = static_cast<NodeIndex>(e.right);
    auto [pos, inserted] = emplace_edge(l, r, &e.attrs);
    if (inserted) {
      edge_attrs_.assign(pos, std::move(e.attrs));
      ++added;
    } else {
      edge_attrs_.overwrite(pos, std::move(e.attrs));
    }
  }
  record_bulk_edge_summary(added, false);
}

void Graph::extend_existing_index_pairs_with_attrs_unrecorded(std::span<const IndexPair> edges,
                                                              const EdgeAttrColumn& staged) {
  settle_for_write();
  const std::size_t held = std::min(edges.size(), staged.size());
  std::size_t first = 0;
  while (first < held && staged.empty_at(first)) ++first;
  const vko_runtime::AttrMapRef first_map = first < held ? staged.at(first) : vko_runtime::AttrMapRef();
  // The cells go across as they are while both columns are compact under one
  // name; otherwise each staged map is made and the batch takes the map path.
  const bool cells = staged.compact() && (first == held || edge_attrs_.keeps_compact(first_map->begin()->first,
                                                                                     first_map->begin()->second));
  if (!cells) {
    std::vector<IndexEdgeAttrs> maps;
    maps.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i)
      maps.push_back({edges[i].first, edges[i].second, staged.empty_at(i) ? AttrMap() : AttrMap(*staged.at(i))});
    extend_existing_index_edges_with_attrs_unrecorded(std::move(maps));
    return;
  }
  // Room for every cell first: nothing below the placement can fail, and the
  // placement puts in all new edges or none.
  const std::size_t before = edges_.size();
  if (first < held) edge_attrs_.reserve(before + edges.size(), *first_map);
  const std::uint64_t added = place_existing_index_impl(edges, static_cast<std::vector<IndexPair>*>(nullptr));
  if (first < held) {
    if (added == edges.size()) {
      // Every element made its own edge, in order.
      for (std::size_t i = first; i < held; ++i)
        if (!staged.empty_at(i)) edge_attrs_.assign_copy(before + i, staged, i);
    } else {
      // New edges took the next positions in the order of their first
      // element; a later element (or one naming an edge held before) writes
      // over the edge's cell, as the map path overwrites its map. An empty
      // staged map writes nothing either way.
      const std::size_t n = adj_.size();
      for (std::size_t i = first; i < held; ++i) {
        if (staged.empty_at(i) || edges[i].first >= n || edges[i].second >= n) continue;
        const auto it = edges_.find(edge_key(edges[i].first, edges[i].second));
        edge_attrs_.assign_copy(static_cast<std::size_t>(it - edges_.begin()), staged, i);
      }
    }
  }
  record_bulk_edge_summary(added, false);
}

struct Graph::WaitingEdges {
  FlatRows rows;
  std::vector<std::uint8_t> self_loops;
  std::vector<bool> flipped;
  std::vector<IndexPair> keys;
  // The keys filed already (then `keys` is empty): a layout that runs beside
  // other work files them there rather than leave them to the first reader.
  GraphEdgeMap filed;
  std::unique_ptr<Deferred> deferred;  // for a store that has none yet

  // The rows of `n` nodes over `keys` (or `given`, moved in), no self-loop
  // flagged yet, no key taken; none when `check_repeats` and a pair comes
  // twice.
  static std::optional<WaitingEdges> lay_out(std::size_t n, const std::vector<IndexPair>& keys, bool check_repeats,
                                             FlatRows* given);
  // Each key's endpoint flag as `order` says, and the self-loops (see
  // lay_out_waiting_edges).
  void flag_pairs(const std::vector<IndexPair>& keys, PairOrder order, const GraphNodeMap* names,
                  std::span<const std::string_view> name_views, std::span<const NodeIndex> decimal_values);
};

void Graph::extend_fresh_index_edges_with_attrs_unrecorded(std::vector<std::string> names,
                                                           std::vector<IndexEdgeAttrs> edges,
                                                           const EdgeAttrColumn* staged) {
  settle_for_write();
  if (!nodes_.empty() || !edges_.empty() || !adj_.empty() || !flipped_.empty()) return;
  // All or nothing: a failure before the edges are taken leaves the store
  // empty, as it came (names without rows would be read past their rows).
  struct EmptyOnThrow {
    Graph& g;
    const int uncaught = std::uncaught_exceptions();
    bool armed = true;
    ~EmptyOnThrow() {
      if (!armed || std::uncaught_exceptions() <= uncaught) return;
      g.nodes_.clear();
      g.adj_.clear();
      g.self_loops_.clear();
      g.flipped_.clear();
      g.edges_.clear();
      g.edge_attrs_.clear();
    }
  } on_throw{*this};

  // Position in `names` -> node index. Names are expected to be distinct; a
  // repeat maps onto the node of its first occurrence instead of corrupting
  // the node map.
  std::vector<NodeIndex> index_of(names.size());
  nodes_.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto [it, inserted] = nodes_.try_emplace(std::move(names[i]));
    index_of[i] = static_cast<NodeIndex>(it - nodes_.begin());
  }
  adj_.add_rows(nodes_.size());
  self_loops_.resize(nodes_.size(), 0);
  // Staged compact weights go across cell by cell: the column takes their
  // name and room first, so that no write below can fail.
  const bool cells = staged && staged->compact() && staged->any();
  // Room in the column for `count` cells of the first staged map's kind.
  const auto reserve_cells = [&](std::size_t count) {
    std::size_t first = 0;
    while (staged->empty_at(first)) ++first;
    edge_attrs_.reserve(count, *staged->at(first));
  };
  // Distinct names joined by distinct pairs, every map staged or empty: the
  // rows are laid out once and the edge keys wait until first needed, as a
  // fresh batch of index pairs leaves them (the same rows, storage order,
  // endpoint pairs and maps as the insertions below). A repeated pair, a
  // repeated name or an index past the names takes the insertions.
  const auto take_rows = [&]() -> bool {
    const std::size_t n = names.size();
    if (nodes_.size() != n || (staged && staged->any() && !cells) || any_attrs(edges)) return false;
    std::vector<IndexPair> keys;
    keys.reserve(edges.size());
    for (const IndexEdgeAttrs& e : edges) {
      if (e.left >= n || e.right >= n) return false;
      keys.push_back(edge_key(index_of[e.left], index_of[e.right]));
    }
    // With a second processor the keys are filed on it meanwhile (off the
    // first reader's time); they are read there through a view, as the
    // layout moves the vector that holds them.
    const std::size_t m = keys.size();
    const bool beside = m >= kFileKeysBeside && beside_thread_allowed();
    GraphEdgeMap filed;
    const std::span<const IndexPair> filing(keys);
    std::optional<WaitingEdges> laid;
    const auto lay_out = [&] {
      laid = lay_out_waiting_edges(n, keys, PairOrder::names, &nodes_, true);
      if (!laid || !cells) return;
      reserve_cells(m);
      // Edge i is at storage position i; the room is there, so no copy fails.
      for (std::size_t i = 0; i < m; ++i) edge_attrs_.assign_copy(i, *staged, i);
    };
    if (beside)
      run_beside(true, [&] { graph_detail::file_distinct_keys(filed, filing); }, lay_out);
    else
      lay_out();
    if (!laid) return false;
    if (beside) {
      laid->filed = std::move(filed);
      std::vector<IndexPair>().swap(laid->keys);
    }
    on_throw.armed = false;
    take_waiting_edges(std::move(*laid));
    record_bulk_edge_summary(m, n != 0);
    return true;
  };
  if (take_rows()) return;

  edges_.reserve(edges.size());
  flipped_.reserve(edges.size());
  if (cells) {
    reserve_cells(edges.size());
  } else {
    edge_attrs_.reserve(edges.size(), staged ? staged->any() : any_attrs(edges));
  }
  const std::size_t given = names.size();
  const bool laid_out = reserve_rows(adj_, edges, [&](const IndexEdgeAttrs& e) {
    return e.left < given && e.right < given ? IndexEdge{index_of[e.left], index_of[e.right]}
                                             : IndexEdge{~std::size_t{0}, ~std::size_t{0}};
  });
  // With the rows laid out, the keys go in first (the slot of a key some
  // steps ahead asked for, so that the misses overlap; the map has room, so
  // nothing allocates) and the new edges are linked in storage order, as one
  // by one, comparing name prefixes; the maps follow in batch order.
  constexpr std::uint32_t kSkipped = SlotTable::kNone;
  std::vector<std::uint32_t> placed_at;
  if (laid_out) {
    placed_at.assign(edges.size(), kSkipped);
    const auto key_at = [&](std::size_t i) {
      const IndexEdgeAttrs& e = edges[i];
      return e.left < given && e.right < given ? edge_key(index_of[e.left], index_of[e.right]) : IndexPair{0, 0};
    };
    file_ahead(
        edges_, edges.size(), [&](std::size_t i) -> std::uint64_t { return IndexPairHash{}(key_at(i)); },
        [&](std::size_t i, std::uint64_t h) {
          if (edges[i].left >= given || edges[i].right >= given) return true;
          const auto it = edges_.try_emplace_hashed(h, key_at(i)).first;
          placed_at[i] = static_cast<std::uint32_t>(it - edges_.begin());
          return true;
        });
    link_new_edges_from(0);
  }
  std::size_t next_new = 0;  // storage position of the next edge new to the batch
  bool attrs_changed = false;
  std::uint64_t added = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    IndexEdgeAttrs& e = edges[i];
    if (e.left >= names.size() || e.right >= names.size()) continue;
    const NodeIndex l = index_of[e.left];
    const NodeIndex r = index_of[e.right];
    if (staged && !staged->empty_at(i) && !cells) e.attrs = AttrMap(*staged->at(i));
    std::size_t pos;
    bool inserted;
    if (laid_out) {
      pos = placed_at[i];
      inserted = pos == next_new;
      if (inserted) {
        ++next_new;
        edge_attrs_.reserve(pos + 1, e.attrs);
      }
    } else {
      std::tie(pos, inserted) = emplace_edge(l, r, &e.attrs);
    }
    if (cells && inserted) {
      edge_attrs_.assign_copy(pos, *staged, i);
      ++added;
    } else if (cells && !staged->empty_at(i)) {
      if (edge_attrs_.merge(pos, AttrMap(*staged->at(i)))) attrs_changed = true;
    } else if (inserted) {
      edge_attrs_.assign(pos, std::move(e.attrs));
      ++added;
    } else if (edge_attrs_.merge(pos, std::move(e.attrs))) {
      attrs_changed = true;
    }
  }
  on_throw.armed = false;
  record_bulk_edge_summary(added, !names.empty() || attrs_changed);
}

void Graph::reserve_capacity(std::size_t nodes, std::size_t edges) {
  settle_for_write();
  graph_detail::grow_map(nodes_, nodes);
  // The batch this room is for writes the new node entries at once.
  const auto& entries = nodes_.values_container();
  vko_runtime::advise_room_up_to(entries, entries.size() + nodes);
  adj_.reserve_rows(adj_.size() + nodes);
  graph_detail::grow_vec(self_loops_, nodes);
  graph_detail::grow_map(edges_, edges);
  graph_detail::grow_vec(flipped_, edges);
}

std::size_t Graph::append_absent_nodes_unrecorded(std::span<const std::string_view> names) {
  settle_for_write();
  grow_map(nodes_, names.size());
  adj_.reserve_rows(adj_.size() + names.size());
  grow_vec(self_loops_, names.size());
  std::size_t added = 0;
  for (std::string_view name : names) {
    // The rows have room already: nothing can fail once the name is in.
    if (!nodes_.try_emplace(std::string(name)).second) continue;
    adj_.push_row();
    self_loops_.push_back(0);
    ++added;
  }
  return added;
}

std::pair<std::size_t, bool> Graph::insert_node_unrecorded(std::string_view name, AttrMap attrs) {
  settle_for_write();
  auto it = nodes_.find(name);
  if (it != nodes_.end()) {
    AttrMap& stored = it.value();
    for (auto& [k, v] : attrs) stored.insert_or_assign(k, std::move(v));
    return {static_cast<std::size_t>(it - nodes_.begin()), false};
  }
  return {push_node(name, std::move(attrs)), true};
}

Graph::EdgeStep Graph::insert_index_edge_unrecorded(std::size_t left, std::size_t right,
                                                    AttrMap attrs, bool track_changes) {
  settle_for_write();
  const std::size_t n = nodes_.size();
  if (left >= n || right >= n) return EdgeStep::skipped;
  const NodeIndex l = static_cast<NodeIndex>(left);
  const NodeIndex r = static_cast<NodeIndex>(right);
  auto [pos, inserted] = emplace_edge(l, r, &attrs);
  if (inserted) {
    edge_attrs_.assign(pos, std::move(attrs));
    return EdgeStep::added;
  }
  if (track_changes) {
    return edge_attrs_.merge(pos, std::move(attrs)) ? EdgeStep::changed : EdgeStep::unchanged;
  }
  edge_attrs_.overwrite(pos, std::move(attrs));
  return EdgeStep::unchanged;
}

bool Graph::refuses_edge(bool self_loop, const AttrMap& attrs) const noexcept {
  return refuses_by_rule(frame_, has_incompatible_attr(attrs), self_loop);
}

void Graph::record_bulk_node_summary(vko_runtime::PolicyText operation, std::uint64_t added) {
  record_node_batch(frame_, std::move(operation), added);
}

StepMark Graph::mark_steps(std::span<const std::pair<std::string_view, std::string_view>> named) {
  settle_for_write();
  StepMark mark{nodes_.size(), edges_.size(), {}};
  for (const auto& [left, right] : named) {
    const auto li = dense_index(left);
    const auto ri = dense_index(right);
    if (!li || !ri) continue;
    const auto it = edges_.find(edge_key(static_cast<NodeIndex>(*li), static_cast<NodeIndex>(*ri)));
    if (it == edges_.end()) continue;
    const auto pos = static_cast<std::size_t>(it - edges_.begin());
    const vko_runtime::AttrMapRef map = edge_attrs_.at(pos);
    mark.maps.emplace_back(pos, *map);
  }
  return mark;
}

void Graph::take_back_steps(StepMark& mark) noexcept {
  take_back_new_edges(edges_.size() - std::min(mark.edges, edges_.size()));
  take_back_new_nodes(nodes_.size() - std::min(mark.nodes, nodes_.size()));
  // Each map goes back to the place it had, in the column's form of then: a
  // compact column still holds its one name, a full one its maps, so
  // nothing is allocated. Later copies of one edge are the same map.
  for (auto it = mark.maps.rbegin(); it != mark.maps.rend(); ++it) edge_attrs_.assign(it->first, std::move(it->second));
}

void Graph::record_bulk_edge_summary(std::uint64_t added, bool force) {
  if (added == 0 && !force) return;
  frame_.advance_revision(added);
  frame_.record_batch("extend_edges_unrecorded", "batch_edge_count", added);
}

Graph Graph::with_int_nodes(vko_runtime::CompatibilityMode mode, std::size_t n, std::size_t edges) {
  Graph g(mode);
  g.append_int_nodes_unrecorded(n);
  grow_map(g.edges_, edges);
  grow_vec(g.flipped_, edges);
  if (n > 0) g.frame_.record_batch("extend_nodes_unrecorded", "batch_node_count", n);
  return g;
}

bool Graph::append_int_nodes_unrecorded(std::size_t n) {
  settle_for_write();
  if (!nodes_.empty()) return false;
  if (n == 0) return true;
  // Past what the node map can hold: refused now (std::length_error), as
  // filing the names would refuse it.
  if (n > SlotTable::kMaxEntries) nodes_.reserve(n);
  // The rows and flags now, the names when first needed (name_int_nodes).
  // Everything is allocated before anything changes.
  auto fresh = deferred_ ? nullptr : std::make_unique<Deferred>();
  grow_vec(self_loops_, n);
  adj_.add_rows(n);
  self_loops_.assign(n, 0);
  if (fresh) deferred_ = std::move(fresh);
  deferred_->int_names = n;
  deferred_->due.store(true, std::memory_order_release);
  frame_.advance_revision(n);
  return true;
}

void Graph::file_edge_keys() const {
  if (deferred_->edge_keys.empty()) return;
  graph_detail::file_distinct_keys(edges_, deferred_->edge_keys);
  deferred_->keys_only.store(false, std::memory_order_release);
}

void Graph::name_int_nodes() const {
  file_edge_keys();
  const std::size_t n = deferred_->int_names;
  if (n == 0) return;  // named nodes whose edge keys waited
  graph_detail::file_int_names(nodes_, n);
  deferred_->int_names = 0;
}

namespace graph_detail {

void file_int_names(GraphNodeMap& nodes, std::size_t n) {
  DecimalCounter writer;
  file_written_names(nodes, n, writer);
}

std::optional<std::size_t> int_name_index(std::string_view key, std::size_t n) noexcept {
  // An int's own text ("0", or digits without a leading zero) of a value below n.
  const std::optional<std::int64_t> value = vko_runtime::int_own_decimal(key);
  if (!value || *value < 0 || static_cast<std::uint64_t>(*value) >= n) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

}  // namespace graph_detail

std::optional<Graph::WaitingEdges> Graph::WaitingEdges::lay_out(std::size_t n, const std::vector<IndexPair>& keys,
                                                                bool check_repeats, FlatRows* given) {
  // Past what the map can hold: refused now (std::length_error), as filing
  // the keys would refuse it.
  if (keys.size() > SlotTable::kMaxEntries) GraphEdgeMap().reserve(keys.size());
  WaitingEdges laid;
  if (given)
    laid.rows = std::move(*given);
  else
    laid.rows.assign_from_edges(n, keys);
  // A pair met twice shows as a neighbour met twice in a row (a self-loop
  // twice as its node twice in its own row): the rows are checked, not the
  // keys, with one stamp per node.
  if (check_repeats) {
    std::vector<std::uint32_t> seen(n, 0);
    for (std::size_t u = 0; u < n; ++u) {
      const auto stamp = static_cast<std::uint32_t>(u + 1);
      for (const NodeIndex v : laid.rows[u]) {
        if (seen[v] == stamp) return std::nullopt;
        seen[v] = stamp;
      }
    }
  }
  laid.self_loops.assign(n, 0);
  laid.deferred = std::make_unique<Deferred>();
  return laid;
}

void Graph::WaitingEdges::flag_pairs(const std::vector<IndexPair>& keys, PairOrder order, const GraphNodeMap* names,
                                     std::span<const std::string_view> name_views,
                                     std::span<const NodeIndex> decimal_values) {
  const std::size_t n = self_loops.size();
  flipped.assign(keys.size(), false);
  std::optional<NamePrefixOrder> by_names;
  if (order == PairOrder::names) {
    if (names)
      by_names.emplace(*names);
    else
      by_names.emplace(name_views);
  }
  if (order == PairOrder::decimal && decimal_values.empty() && keys.size() >= n / 8) {
    // Many pairs over the unnamed int nodes: each node's digit count is
    // read from a table made once.
    const std::vector<std::uint8_t> digits = decimal_digit_counts(n);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto [lo, hi] = keys[i];
      if (lo == hi)
        self_loops[lo] = 1;
      else if (!decimal_text_ordered(lo, hi, digits[lo], digits[hi]))
        flipped[i] = true;
    }
    return;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto [lo, hi] = keys[i];
    if (lo == hi)
      self_loops[lo] = 1;
    else if (order == PairOrder::decimal
                 ? !(decimal_values.empty() ? decimal_text_ordered(lo, hi)
                                            : decimal_text_ordered(decimal_values[lo], decimal_values[hi]))
                 : order == PairOrder::names && !by_names->ordered(lo, hi))
      flipped[i] = true;
  }
}

std::optional<Graph::WaitingEdges> Graph::lay_out_waiting_edges(std::size_t n, std::vector<IndexPair>& keys,
                                                                PairOrder order, const GraphNodeMap* names,
                                                                bool check_repeats, FlatRows* rows,
                                                                std::span<const std::string_view> name_views,
                                                                std::span<const NodeIndex> decimal_values,
                                                                std::vector<bool>* flipped) {
  std::optional<WaitingEdges> laid = WaitingEdges::lay_out(n, keys, check_repeats, rows);
  if (!laid) return std::nullopt;
  if (flipped)
    laid->flipped = std::move(*flipped);
  else
    laid->flag_pairs(keys, order, names, name_views, decimal_values);
  laid->keys = std::move(keys);
  return laid;
}

static_assert(std::is_nothrow_move_assignable_v<GraphEdgeMap>, "take_waiting_edges moves a filed map in");

void Graph::take_waiting_edges(WaitingEdges&& laid) noexcept {
  adj_ = std::move(laid.rows);
  self_loops_ = std::move(laid.self_loops);
  flipped_ = std::move(laid.flipped);
  if (!deferred_) deferred_ = std::move(laid.deferred);
  if (!laid.filed.empty()) edges_ = std::move(laid.filed);
  leave_edge_keys_waiting(std::move(laid.keys));
}

void Graph::leave_edge_keys_waiting(std::vector<IndexPair>&& keys) noexcept {
  deferred_->edge_keys = std::move(keys);
  if (deferred_->edge_keys.empty()) return;
  deferred_->keys_only.store(deferred_->int_names == 0, std::memory_order_release);
  deferred_->due.store(true, std::memory_order_release);
}

Graph Graph::int_edge_store(vko_runtime::CompatibilityMode mode, std::size_t n, std::vector<IndexPair> keys,
                            bool lower_first, FlatRows* rows, std::vector<bool>* flipped) {
  Graph g(mode);
  if (n == 0) return g;
  // Past what the node map can hold: refused now (std::length_error), as
  // filing the names would refuse it.
  if (n > SlotTable::kMaxEntries) g.nodes_.reserve(n);
  // The rows, flags and endpoint pairs now; the names and the keys when
  // first needed (name_int_nodes, file_edge_keys). The callers' pairs are
  // distinct.
  const std::size_t m = keys.size();
  std::optional<WaitingEdges> laid = lay_out_waiting_edges(
      n, keys, lower_first ? PairOrder::lower_first : PairOrder::decimal, nullptr, false, rows, {}, {}, flipped);
  laid->deferred->int_names = n;  // the names wait too
  g.take_waiting_edges(std::move(*laid));
  g.deferred_->due.store(true, std::memory_order_release);
  g.frame_.advance_revision(n);
  g.frame_.record_batch("extend_nodes_unrecorded", "batch_node_count", n);
  g.record_bulk_edge_summary(m, false);
  return g;
}

bool Graph::extend_fresh_index_pairs_unrecorded(std::vector<IndexPair>&& edges) {
  const std::size_t m = edges.size();
  if (!place_fresh_index_pairs(std::move(edges))) return false;
  record_bulk_edge_summary(m, false);
  return true;
}

bool Graph::place_fresh_index_pairs(std::vector<IndexPair>&& edges) {
  settle_for_index_write();
  if (!edges_.empty() || (deferred_ && !deferred_->edge_keys.empty())) return false;
  const std::size_t n = adj_.size();  // the node count, named or not
  for (IndexPair& e : edges) {
    if (e.first >= n || e.second >= n) return false;
    e = edge_key(e.first, e.second);
  }
  const bool unnamed = unnamed_int_nodes() != 0;
  std::optional<WaitingEdges> laid =
      lay_out_waiting_edges(n, edges, unnamed ? PairOrder::decimal : PairOrder::names, &nodes_, true);
  if (!laid) return false;
  take_waiting_edges(std::move(*laid));
  return true;
}

bool Graph::place_laid_out_edges(FlatRows&& rows, std::vector<IndexPair>&& keys, std::vector<bool>&& flipped,
                                 bool with_loops) {
  settle_for_index_write();
  if (!edges_.empty() || (deferred_ && !deferred_->edge_keys.empty())) return false;
  if (rows.size() != adj_.size() || keys.size() != flipped.size()) return false;
  // The caller's own flags.
  std::optional<WaitingEdges> laid =
      lay_out_waiting_edges(adj_.size(), keys, PairOrder::names, nullptr, false, &rows, {}, {}, &flipped);
  if (with_loops)
    for (const auto& [lo, hi] : laid->keys)
      if (lo == hi) laid->self_loops[lo] = 1;
  take_waiting_edges(std::move(*laid));
  return true;
}

bool Graph::add_fresh_named_edges(std::span<const std::string_view> names, std::vector<IndexPair> edges,
                                  EdgeAttrColumn staged) {
  FreshNamedEdges parts;
  return lay_out_fresh_named_edges(names, std::move(edges), std::move(staged), parts) &&
         name_fresh_nodes(names, parts) && take_fresh_named_edges(std::move(parts));
}

Graph::FreshNamedEdges::FreshNamedEdges() = default;
Graph::FreshNamedEdges::FreshNamedEdges(FreshNamedEdges&&) noexcept = default;
Graph::FreshNamedEdges& Graph::FreshNamedEdges::operator=(FreshNamedEdges&&) noexcept = default;
Graph::FreshNamedEdges::~FreshNamedEdges() = default;

bool Graph::lay_out_fresh_named_edges(std::span<const std::string_view> names, std::vector<IndexPair> edges,
                                      EdgeAttrColumn staged, FreshNamedEdges& parts) {
  return lay_out_fresh_edges(names.size(), PairOrder::names, names, {}, std::move(edges), std::move(staged), parts);
}

bool Graph::lay_out_fresh_int_named_edges(std::span<const NodeIndex> values, std::vector<IndexPair> edges,
                                          EdgeAttrColumn staged, FreshNamedEdges& parts) {
  return lay_out_fresh_edges(values.size(), PairOrder::decimal, {}, values, std::move(edges), std::move(staged),
                             parts);
}

bool Graph::lay_out_fresh_edges(std::size_t n, PairOrder order, std::span<const std::string_view> names,
                                std::span<const NodeIndex> values, std::vector<IndexPair> edges,
                                EdgeAttrColumn staged, FreshNamedEdges& parts) {
  settle_for_write();
  if (!nodes_.empty() || (deferred_ && deferred_->int_names != 0) || edges.empty()) return false;
  if (n > SlotTable::kMaxEntries) return false;
  // The records the insertions would file, read off the pairs: each edge
  // makes the nodes it names first, in the order of `names`.
  std::vector<NewEdgeFacts>& facts = parts.facts_;
  facts.reserve(edges.size());
  bool loops = false, links = false;
  std::size_t made = 0;
  for (IndexPair& e : edges) {
    const auto [l, r] = e;
    if (l > made || l >= n) return false;
    const bool first_created = l == made;
    made += first_created;
    const bool self_loop = l == r;
    bool second_created = first_created;
    if (!self_loop) {
      if (r > made || r >= n) return false;
      second_created = r == made;
      made += second_created;
    }
    loops = loops || self_loop;
    links = links || !self_loop;
    facts.push_back(NewEdgeFacts{0, self_loop, first_created, second_created});
    e = edge_key(l, r);
  }
  if (made != n) return false;
  for (std::size_t k = 0; k < facts.size(); ++k) facts[k].attr_count = static_cast<std::uint32_t>(staged.size_at(k));
  // What the insertions would refuse is left to them (they record it).
  if (staged.any()) {
    const vko_runtime::AttrMapRef first = [&] {
      std::size_t k = 0;
      while (staged.empty_at(k)) ++k;
      return staged.at(k);
    }();
    if (!staged.compact() || first->begin()->first.starts_with(kIncompatiblePrefix)) return false;
  }
  if ((links && !frame_.allows(edge_probability(false, false))) ||
      (loops && !frame_.allows(edge_probability(false, true))))
    return false;
  std::optional<WaitingEdges> laid = lay_out_waiting_edges(n, edges, order, nullptr, true, nullptr, names, values);
  if (!laid) return false;
  parts.laid_ = std::make_unique<WaitingEdges>(std::move(*laid));
  parts.staged_ = std::move(staged);
  return true;
}

void Graph::file_fresh_edge_keys(FreshNamedEdges& parts) {
  if (parts.laid_) graph_detail::file_distinct_keys(parts.laid_->filed, parts.laid_->keys);
}

bool Graph::name_fresh_nodes(std::span<const std::string_view> names, FreshNamedEdges& parts) {
  GraphNodeMap& named = parts.named_;
  const std::size_t n = names.size();
  if (n > SlotTable::kMaxEntries) return false;
  named.reserve(n);
  bool distinct = true;
  file_ahead(
      named, n, [&](std::size_t i) -> std::uint64_t { return NameHash{}(names[i]); },
      [&](std::size_t i, std::uint64_t h) { return distinct = named.try_emplace_hashed(h, names[i]).second; });
  return distinct;
}

bool Graph::name_fresh_int_nodes(std::span<const NodeIndex> values, FreshNamedEdges& parts) {
  GraphNodeMap& named = parts.named_;
  if (values.size() > SlotTable::kMaxEntries) return false;
  named.reserve(values.size());
  // Each text is made twice (for its hash, ahead, and to file it): cheaper
  // than keeping them; the values are distinct, so every name is new.
  auto text = [&](std::size_t i, char (&buf)[16]) {
    const char* end = std::to_chars(buf, buf + sizeof buf, values[i]).ptr;
    return std::string_view(buf, static_cast<std::size_t>(end - buf));
  };
  file_ahead(
      named, values.size(),
      [&](std::size_t i) -> std::uint64_t {
        char buf[16];
        return NameHash{}(text(i, buf));
      },
      [&](std::size_t i, std::uint64_t h) {
        char buf[16];
        named.try_emplace_hashed(h, text(i, buf));
        return true;
      });
  return true;
}

bool Graph::take_fresh_named_edges(FreshNamedEdges&& parts) {
  // Everything is made apart from the store, the records filed, and only
  // then is the store changed (nothing there can fail).
  if (!parts.laid_ || parts.named_.size() != parts.laid_->self_loops.size()) return false;
  const std::size_t n = parts.named_.size();
  const std::size_t m = parts.facts_.size();
  frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, NewEdgeRecords(parts.facts_, false));
  nodes_ = std::move(parts.named_);
  take_waiting_edges(std::move(*parts.laid_));
  parts.laid_.reset();
  edge_attrs_ = std::move(parts.staged_);
  edge_attrs_.truncate(m);
  frame_.advance_revision(n + m);
  return true;
}

Graph Graph::with_int_edges(vko_runtime::CompatibilityMode mode, std::size_t n, std::vector<IndexPair> edges) {
  for (IndexPair& e : edges) e = edge_key(e.first, e.second);
  return int_edge_store(mode, n, std::move(edges), false);
}

Graph Graph::with_int_edges(vko_runtime::CompatibilityMode mode, FlatRows rows, std::vector<IndexPair> edges) {
  const std::size_t n = rows.size();
  for (IndexPair& e : edges) e = edge_key(e.first, e.second);
  return int_edge_store(mode, n, std::move(edges), false, &rows);
}

Graph Graph::with_int_edges(vko_runtime::CompatibilityMode mode, FlatRows rows, std::vector<IndexPair> keys,
                            std::vector<bool> flipped) {
  if (flipped.size() != keys.size()) throw std::invalid_argument("Graph::with_int_edges: one flag per key");
  const std::size_t n = rows.size();
  return int_edge_store(mode, n, std::move(keys), false, &rows, &flipped);
}

Graph Graph::with_int_rows(vko_runtime::CompatibilityMode mode, FlatRows rows) {
  // Each edge once, from its lower end's row: a first pass counts them, so
  // the keys are sized once beside the rows. The same pass tells whether
  // the row orders differ from the rows the keys lay out: row u is laid out
  // as its lower neighbours ascending, then the others in their order in
  // row u, so it differs exactly when a lower neighbour follows a greater
  // entry.
  const std::size_t n = rows.size();
  std::size_t m = 0;
  bool reordered = false;
  for (std::size_t u = 0; u < n; ++u) {
    NodeIndex before = 0;
    for (const NodeIndex x : rows[u]) {
      m += x >= u;
      reordered |= x < u && before > x;
      before = x;
    }
  }
  std::vector<IndexPair> keys;
  keys.reserve(m);
  for (std::size_t u = 0; u < n; ++u)
    for (const NodeIndex x : rows[u])
      if (x >= u) keys.emplace_back(static_cast<NodeIndex>(u), x);
  Graph g = int_edge_store(mode, n, std::move(keys), false, &rows);
  // The step the row orders take when they change a row.
  if (reordered) g.frame_.advance_revision(1);
  return g;
}

Graph Graph::complete_graph(vko_runtime::CompatibilityMode mode, std::size_t n) {
  const std::size_t m = n < 2 ? 0 : n * (n - 1) / 2;
  std::vector<IndexPair> keys;
  keys.reserve(m);
  for (std::size_t u = 0; u < n; ++u) {
    for (std::size_t v = u + 1; v < n; ++v) keys.emplace_back(static_cast<NodeIndex>(u), static_cast<NodeIndex>(v));
  }
  Graph g = int_edge_store(mode, n, std::move(keys), true);
  // The store's node and edge records make way for the complete store's only
  // record, the bulk one below.
  g.frame_.runtime_policy_mut() = vko_runtime::RuntimePolicy::new_policy(mode);
  g.record_decision("complete_graph_bulk", false,
                    {EvidenceTerm{"nodes", vko_runtime::count_evidence(n), 0.0}}, 0.0);
  return g;
}

}  // namespace vko_classes
