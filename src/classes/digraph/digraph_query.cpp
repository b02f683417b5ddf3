// DiGraph: lookups, neighbour lists, out-edge lists, attribute maps, scans and
// edge removal (node removal: digraph_remove.cpp).
#include <algorithm>
#include <charconv>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/digraph_detail.hpp"
#include "classes/digraph/float_writes.hpp"
#include "classes/graph.hpp"

namespace vko_classes::digraph {

using vko_runtime::EvidenceTerm;
using vko_runtime::RoveVazir;

// ---------------------------------------------------------------------------
// Successor-name iterator

std::size_t SuccessorNameIter::remaining() const noexcept {
  // The row size is read from the graph afresh at each call. A node index past the last row counts
  // as an empty row, and a position at or past the end gives 0, so the unsigned subtraction cannot
  // wrap.
  const std::size_t size = node_ < graph_->succ_->size() ? graph_->succ_->row_size(node_) : 0;
  return pos_ < size ? size - pos_ : 0;
}

// Moves on by one only when an entry is left, so calls after the end keep returning nullopt. The
// view owns no text.
std::optional<std::string_view> SuccessorNameIter::next() {
  if (remaining() == 0) return std::nullopt;
  return graph_->node_key((*graph_->succ_)[node_][pos_++]);
}

// The step is cut to what is left, and the return value tells how far it really went: at position
// 3 of a row of 5, skip(4) moves 2 and returns 2.
std::size_t SuccessorNameIter::skip(std::size_t n) noexcept {
  const std::size_t step = std::min(n, remaining());
  pos_ += step;
  return step;
}

// Counts from zero and consumes the entries it passes. With 3 left, nth(2) gives the last one;
// nth(3) skips all 3 and next() finds nothing; nth(4) skips only 3, which is less than 4. After
// either miss the iterator is at its end.
std::optional<std::string_view> SuccessorNameIter::nth(std::size_t n) {
  if (skip(n) < n) return std::nullopt;
  return next();
}

// Starts at the current position, not at the head of the row, and leaves the iterator exhausted.
// The names are copied into owned strings.
std::vector<std::string> SuccessorNameIter::collect() {
  std::vector<std::string> out;
  out.reserve(remaining());
  while (auto key = next()) out.emplace_back(*key);
  return out;
}

// ---------------------------------------------------------------------------
// Lookups and neighbour lists

const AttrMap* DiGraph::node_attrs(std::string_view key) const {
  settle_nodes();
  auto it = nodes_->find(key);
  // The pointer leads into the node map itself, so it must not be kept across a change to the
  // nodes.
  return it == nodes_->end() ? nullptr : &it->second;
}

// An unknown endpoint and a missing edge both give nullptr. An existing edge without attributes
// gives a pointer to an empty map, which has_edge relies on.
const AttrMap* DiGraph::edge_attrs(std::string_view source, std::string_view target) const {
  settle();
  const auto s = node_index(source);
  if (!s) return nullptr;
  const auto t = node_index(target);
  if (!t) return nullptr;
  auto it = edges_->find(IndexPair{*s, *t});
  return it == edges_->end() ? nullptr : &it->second.get();
}

bool DiGraph::has_edge(std::string_view source, std::string_view target) const {
  return edge_attrs(source, target) != nullptr;
}

namespace {

std::vector<std::string_view> row_keys(const DiGraph& g, RowView row) {
  std::vector<std::string_view> out;
  out.reserve(row.size());
  for (NodeIndex v : row) out.push_back(g.node_key(v));
  return out;
}

}  // namespace

std::optional<std::vector<std::string_view>> DiGraph::successors(std::string_view key) const {
  // There are two levels of answer here: the bool says whether the unsettled lookup could answer
  // at all, and the optional it filled is then returned as it is, nullopt included. On false the
  // ordinary path by index runs instead.
  std::optional<std::vector<std::string_view>> unsettled;
  if (deferral_due() && unsettled_row_keys(key, false, unsettled)) return unsettled;
  const auto i = node_index(key);
  if (!i) return std::nullopt;
  return row_keys(*this, (*succ_)[*i]);
}

std::optional<std::vector<std::string_view>> DiGraph::predecessors(std::string_view key) const {
  std::optional<std::vector<std::string_view>> unsettled;
  if (deferral_due() && unsettled_row_keys(key, true, unsettled)) return unsettled;
  const auto i = node_index(key);
  if (!i) return std::nullopt;
  return row_keys(*this, (*pred_)[*i]);
}

// Nullopt means an unknown key; a known node without successors gets an iterator that ends at
// once. The iterator reads this graph's rows at each step, so the graph must outlive it.
std::optional<SuccessorNameIter> DiGraph::successors_iter(std::string_view key) const {
  settle_nodes();
  const auto i = node_index(key);
  if (!i) return std::nullopt;
  return SuccessorNameIter(*this, *i);
}

// An unknown key gives 0, the same as a node without out-edges, so the result cannot be used to
// test for existence.
std::size_t DiGraph::out_degree(std::string_view key) const {
  settle_nodes();
  const auto i = node_index(key);
  return i ? (*succ_)[*i].size() : 0;
}

std::size_t DiGraph::in_degree(std::string_view key) const {
  settle_nodes();
  const auto i = node_index(key);
  return i ? (*pred_)[*i].size() : 0;
}

// A self-loop stands in both the successor and the predecessor row of its node and so counts
// twice: u->u together with u->v gives u a degree of 2 + 1 = 3.
std::size_t DiGraph::degree(std::string_view key) const {
  settle_nodes();
  const auto i = node_index(key);
  return i ? (*succ_)[*i].size() + (*pred_)[*i].size() : 0;
}

// ---------------------------------------------------------------------------
// Out-edge lists: nodes in index order, each successor row in row order; the
// edge map is consulted for every row entry.

namespace {

// Calls f(source, target, attributes, position in the edge map) for every
// edge in out-edge order.
template <class F>
void for_each_out_edge(const DiGraph::EdgeMap& edges, const IndexRows& succ, F&& f) {
  for (NodeIndex u = 0; u < succ.size(); ++u) {
    for (NodeIndex v : succ[u]) {
      auto it = edges.find(IndexPair{u, v});
      // The position is the edge's place in the edge map's own order, which can differ from the
      // out-edge order being walked. A row entry without a map entry is passed over.
      if (it != edges.end()) f(u, v, it->second.get(), static_cast<std::uint32_t>(it - edges.begin()));
    }
  }
}

}  // namespace

std::vector<EdgeSnapshot> DiGraph::edges_ordered() const {
  settle();
  std::vector<EdgeSnapshot> out;
  out.reserve(edges_->size());
  for_each_out_edge(*edges_, *succ_, [&](NodeIndex u, NodeIndex v, const AttrMap& attrs, std::uint32_t) {
    out.push_back(EdgeSnapshot{std::string(node_key(u)), std::string(node_key(v)), attrs});
  });
  return out;
}

// Names and attributes are borrowed from this store, so the list is valid only until the graph is
// changed or destroyed.
std::vector<BorrowedEdge> DiGraph::edges_ordered_borrowed() const {
  settle();
  std::vector<BorrowedEdge> out;
  out.reserve(edges_->size());
  for_each_out_edge(*edges_, *succ_, [&](NodeIndex u, NodeIndex v, const AttrMap& attrs, std::uint32_t) {
    out.push_back(BorrowedEdge{node_key(u), node_key(v), &attrs});
  });
  return out;
}

// Fills `positions` in step with the result: positions[k] is the place in the edge map of the k-th
// returned edge, the form set_float_attr_at_positions takes. Earlier contents are discarded.
std::vector<BorrowedEdge> DiGraph::edges_ordered_borrowed(std::vector<std::uint32_t>& positions) const {
  settle();
  std::vector<BorrowedEdge> out;
  out.reserve(edges_->size());
  positions.clear();
  positions.reserve(edges_->size());
  for_each_out_edge(*edges_, *succ_, [&](NodeIndex u, NodeIndex v, const AttrMap& attrs, std::uint32_t at) {
    out.push_back(BorrowedEdge{node_key(u), node_key(v), &attrs});
    positions.push_back(at);
  });
  return out;
}

std::vector<IndexPair> DiGraph::edges_ordered_indices() const {
  settle();
  std::vector<IndexPair> out;
  out.reserve(edges_->size());
  for_each_out_edge(*edges_, *succ_, [&](NodeIndex u, NodeIndex v, const AttrMap&, std::uint32_t) { out.emplace_back(u, v); });
  return out;
}

// ---------------------------------------------------------------------------
// Attribute maps

bool DiGraph::replace_node_attrs(std::string_view key, AttrMap attrs) {
  settle_for_write();
  auto found = nodes_->find(key);
  if (found == nodes_->end()) return false;
  // True means the node exists, not that something changed. Identical attributes leave the
  // revision alone, so caches keyed by it stay usable.
  if (vko_runtime::attr_maps_identical(found->second, attrs)) return true;
  // The place is kept as an offset because own() may swap in a private copy of a shared map, and
  // `found` would still point into the old one.
  const auto at = found - nodes_->begin();
  (nodes_.own().begin() + at).value() = std::move(attrs);
  frame_.advance_revision();
  return true;
}

bool DiGraph::replace_edge_attrs(std::string_view source, std::string_view target,
                                 AttrMap attrs) {
  settle_for_write();
  const auto s = node_index(source);
  if (!s) return false;
  const auto t = node_index(target);
  if (!t) return false;
  auto found = edges_->find(IndexPair{*s, *t});
  if (found == edges_->end()) return false;
  if (vko_runtime::attr_maps_identical(found->second.get(), attrs)) return true;
  // As for nodes, an offset outlives the switch to an owned map where the iterator would not.
  const auto at = found - edges_->begin();
  (edges_.own().begin() + at).value().assign(std::move(attrs));
  frame_.advance_revision();
  return true;
}

// values[k] belongs to the edge at positions[k], so `values` must be at least as long as
// `positions`, and every position must lie inside the edge map. Returns whether anything had to be
// written.
bool DiGraph::set_float_attr_at_positions(std::string_view name, std::span<const std::uint32_t> positions,
                                          std::span<const double> values) {
  settle_for_write();
  const auto holds = [&](const AttrMap& a, double v) {
    const auto it = a.find(name);
    // Identical, not equal: -0.0 replaces a stored 0.0.
    return it != a.end() && vko_runtime::attr_values_identical(it->second, vko_runtime::RoveVazir(v));
  };
  // The edge map stays shared until an edge needs the new value.
  std::size_t first = 0;
  while (first < positions.size() && holds(edges_->nth(positions[first])->second.get(), values[first])) ++first;
  // Also taken for an empty list of positions. The map is still shared and the revision unmoved.
  if (first == positions.size()) return false;
  EdgeMap& edges = edges_.own();
  // The maps lie apart from the edge map: those some positions ahead are
  // asked for first.
  constexpr std::size_t kAhead = 16;
  // Both callbacks count from `first`, not from the start of the spans: if only the first of
  // positions {4, 0, 7} already holds its value, `first` is 1 and j = 0 means position 0.
  detail::write_floats_or_none(
      name, values.subspan(first),
      [&](std::size_t j) -> AttrMap& { return (edges.begin() + positions[first + j]).value().mut(); },
      [&](std::size_t j) {
        // The last 16 edges have nothing ahead of them to fetch, and the test keeps the index
        // inside `positions`.
        if (first + j + kAhead < positions.size()) {
          // A map's one entry may lie across two lines: its value too.
          const auto* entry = (edges.begin() + positions[first + j + kAhead])->second.get().begin();
          __builtin_prefetch(entry);
          __builtin_prefetch(&entry->second);
        }
      });
  frame_.advance_revision();
  return true;
}

bool DiGraph::apply_defaults_to(bool nodes, const AttrMap& defaults) {
  settle_for_write();
  if (defaults.empty()) return false;
  // Must be in place before the loops: a throw part way would leave some maps already filled
  // without reaching the advance_revision() below.
  const detail::RevisionOnUnwind unwind(frame_);
  std::uint64_t added = 0;
  if (nodes) {
    NodeMap& node_map = nodes_.own();
    for (auto it = node_map.begin(); it != node_map.end(); ++it) {
      added += fill_defaults(it.value(), defaults);
    }
  } else {
    // An edge without attributes takes every default, so its map is only
    // allocated when something is added.
    EdgeMap& edge_map = edges_.own();
    for (auto it = edge_map.begin(); it != edge_map.end(); ++it) {
      added += fill_defaults(it.value().mut(), defaults);
    }
  }
  // When no map lacked a default, neither the revision moves nor a decision is recorded, although
  // own() has already been called on the map.
  if (added == 0) return false;
  frame_.advance_revision();
  std::vector<EvidenceTerm> evidence;
  evidence.push_back(count_evidence_term("defaults_applied", added, 0.0));
  frame_.record_decision(nodes ? vko_runtime::PolicyText("apply_node_defaults")
                                   : vko_runtime::PolicyText("apply_edge_defaults"),
                         false, std::move(evidence), 0.0);
  return true;
}

bool DiGraph::apply_node_defaults(const AttrMap& defaults) {
  return apply_defaults_to(true, defaults);
}

bool DiGraph::apply_edge_defaults(const AttrMap& defaults) {
  return apply_defaults_to(false, defaults);
}

// ---------------------------------------------------------------------------
// Scans

bool DiGraph::edge_weights_all_int(std::string_view attr) const {
  settle();
  const std::uint64_t rev = revision();
  const std::optional<bool> cached =
      scan_cache_.read([&](const ScanEntry& e) -> std::optional<bool> {
        // The cache holds one entry, so both the revision and the attribute name must match;
        // asking about two names in turn scans again each time.
        if (e.revision != rev || e.attr != attr) return std::nullopt;
        return e.answer;
      });
  if (cached) return *cached;

  bool answer = true;
  for (const auto& [key, attrs] : *edges_) {
    const AttrMap& map = attrs.get();
    auto it = map.find(attr);
    // An edge lacking the attribute does not count against the answer, so a graph without edges
    // gives true.
    if (it != map.end() && !it->second.is_int()) {
      answer = false;
      break;
    }
  }
  scan_cache_.store(ScanEntry{rev, std::string(attr), answer});
  return answer;
}

bool DiGraph::edges_carry_attrs() const {
  settle();
  // The scan runs only when no answer is held for this revision, which is why every change to edge
  // attributes must advance it.
  return edges_carry_attrs_.get(revision(), [&] {
    for (const auto& entry : edges_->values_container())
      if (!entry.second.empty()) return true;
    return false;
  });
}

// Only strings and nested maps count as non-scalar. Nothing is cached, so each call walks the
// edges up to the first such value.
bool DiGraph::all_edge_attr_values_scalar() const {
  settle();
  for (const auto& [key, attrs] : *edges_) {
    for (const auto& [name, value] : attrs.get()) {
      if (value.is_string() || value.is_map()) return false;
    }
  }
  return true;
}

bool DiGraph::node_index_matches_int(std::size_t i) const {
  // Int nodes waiting for their names are named so.
  if (names_waiting()) return i < node_count();
  settle_nodes();
  if (i >= nodes_->size()) return false;
  // A 64-bit index has at most 20 digits, so the buffer always suffices. to_chars writes no
  // terminator, hence the length taken from res.ptr. Index 12 matches only the name "12", not
  // "012".
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), i);
  return node_key(i) == std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

// ---------------------------------------------------------------------------
// Removal

bool DiGraph::remove_edge(std::string_view source, std::string_view target) {
  settle_for_write();
  const auto s = node_index(source);
  if (!s) return false;
  const auto t = node_index(target);
  if (!t) return false;
  auto found = edges_->find(IndexPair{*s, *t});
  if (found == edges_->end()) return false;
  const auto at = found - edges_->begin();
  own_edge_parts();
  // The edge lives in three places that must change together: for 2->5 the map loses (2, 5),
  // successor row 2 loses 5 and predecessor row 5 loses 2. The map's order is not kept by this
  // erase, so positions handed out earlier no longer hold; out-edge order comes from the rows.
  edges_.own().unordered_erase(edges_.own().begin() + at);
  succ_.own().erase_value(*s, static_cast<NodeIndex>(*t));
  pred_.own().erase_value(*t, static_cast<NodeIndex>(*s));
  frame_.advance_revision();
  return true;
}

void DiGraph::clear_edges() {
  settle_for_write();
  if (edges_->empty()) return;
  // Rows of the same nodes, all empty, and an empty edge map; a part shared
  // with a copy is replaced rather than copied to be emptied.
  const auto empty_rows = [](const IndexRows& rows) {
    // Rows are looked up by node index, so the replacement needs as many rows as before, only
    // without entries.
    IndexRows made;
    made.add_rows(rows.size());
    return made;
  };
  // Both replacements are prepared while edges_ still holds its edges, so an allocation that fails
  // here comes before the edge map is emptied.
  EmptiedPart<IndexRows> succ(succ_, empty_rows);
  EmptiedPart<IndexRows> pred(pred_, empty_rows);
  // Nothing below allocates.
  let_go_or_empty(edges_, [](EdgeMap& edges) { edges.clear(); });
  // This settle belongs to EmptiedPart and finishes the row change; it is not the graph's own
  // settle(). Both row sets must be emptied along with the map before the revision moves.
  succ.settle([](IndexRows& rows) { rows.clear_entries(); });
  pred.settle([](IndexRows& rows) { rows.clear_entries(); });
  frame_.advance_revision();
}

}  // namespace vko_classes::digraph
