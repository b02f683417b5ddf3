// DiGraph: node removal, deferred (see the top of digraph.hpp), and the
// readers that answer from the unsettled store.
#include <mutex>
#include <utility>

#include "classes/digraph/digraph.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes::digraph {

// ---------------------------------------------------------------------------
// Readers that need no renumbering

std::optional<std::size_t> DiGraph::map_position(std::string_view key) const {
  auto it = nodes_->find(key);
  if (it == nodes_->end()) return std::nullopt;
  return static_cast<std::size_t>(it - nodes_->begin());
}

namespace {

// A lookup while the store's deferred state `d` may be due (RemovalMarks::
// unsettled_lookup, which it follows): under the lock, the dense index
// (`dense`) or the position of `key`, none for an absent or marked node.
// While int nodes wait for their names a key names one by its text (no
// node is marked then). False, `out` untouched, when nothing is due.
template <class Deferred, class Position>
bool due_lookup(Deferred& d, std::string_view key, Position position, bool dense, std::optional<std::size_t>& out) {
  std::lock_guard lock(d.mutex);
  if (!d.due.load(std::memory_order_relaxed)) return false;
  if (d.int_names != 0) {
    out = graph_detail::int_name_index(key, d.int_names);
    return true;
  }
  out = d.unmarked(position());
  if (out && dense) *out -= d.removed_before(*out);
  return true;
}

}  // namespace

std::optional<std::size_t> DiGraph::node_index(std::string_view key) const {
  std::optional<std::size_t> index;
  if (deferral_due() && due_lookup(*deferred_, key, [&] { return map_position(key); }, true, index)) return index;
  return map_position(key);
}

bool DiGraph::has_node(std::string_view key) const {
  std::optional<std::size_t> pos;
  if (deferral_due() && due_lookup(*deferred_, key, [&] { return map_position(key); }, false, pos))
    return pos.has_value();
  return nodes_->find(key) != nodes_->end();
}

bool DiGraph::names_waiting() const {
  if (!deferral_due()) return false;
  std::lock_guard lock(deferred_->mutex);
  return deferred_->due.load(std::memory_order_relaxed) && deferred_->int_names != 0;
}

std::size_t DiGraph::pending_count(bool edges) const noexcept {
  // The arcs of a removed node left the edge map at once (no edges marked).
  // The marks (their count is taken off) are empty while names or keys wait.
  const Deferred& d = *deferred_;
  return deferred_->pending_count(
      edges, [&] { return edges ? edges_->size() + d.arc_keys.size() : nodes_->size() + d.int_names; });
}

bool DiGraph::name_waiting_nodes() const {
  Deferred& d = *deferred_;
  if (d.int_names == 0) return false;
  name_int_nodes();
  d.reset();
  return true;
}

void DiGraph::name_int_nodes() const {
  // The node map is this store's own (it is not copied while names wait).
  graph_detail::file_int_names(nodes_.own(), deferred_->int_names);
  deferred_->int_names = 0;
}

void DiGraph::file_arc_keys() const {
  graph_detail::file_distinct_keys(edges_.own(), deferred_->arc_keys);
  deferred_->arcs_due.store(false, std::memory_order_release);
}

void DiGraph::file_arc_keys_slow() const {
  std::lock_guard lock(deferred_->mutex);
  if (deferred_->arcs_due.load(std::memory_order_relaxed)) file_arc_keys();
}

bool DiGraph::unsettled_row_keys(std::string_view key, bool pred,
                                 std::optional<std::vector<std::string_view>>& out) const {
  std::lock_guard lock(deferred_->mutex);
  if (!deferred_->due.load(std::memory_order_relaxed)) return false;
  // Int nodes waiting for their names are named: the caller reads the
  // settled store.
  if (name_waiting_nodes()) return false;
  const auto pos = deferred_->unmarked(map_position(key));
  if (!pos) {
    out.reset();
    return true;
  }
  // The rows hold no removed node: removal took it out of its neighbours'
  // rows.
  const RowView row = (pred ? *pred_ : *succ_)[*pos];
  const auto& entries = nodes_->values_container();
  std::vector<std::string_view> keys;
  keys.reserve(row.size());
  for (NodeIndex v : row) keys.push_back(entries[v].first);
  deferred_->names_lent = true;
  out = std::move(keys);
  return true;
}

// ---------------------------------------------------------------------------
// Settling

CopyOnWrite<DiGraph::NodeMap> DiGraph::renumber(bool keep_old_names) const {
  const Deferred& d = *deferred_;
  const std::vector<NodeIndex> to = d.new_indices();
  const std::size_t n = to.size();
  // No key moves when the removed nodes are the last ones.
  std::size_t first_kept_after_removed = n;
  for (std::size_t i = 0, seen_removed = 0; i < n; ++i) {
    if (d.removed[i]) {
      seen_removed = 1;
    } else if (seen_removed) {
      first_kept_after_removed = i;
      break;
    }
  }
  const bool keys_move = first_kept_after_removed < n;

  // Every allocation first. The attribute maps move over unless a copy of
  // the store still reads the old map (then they are copied with the names).
  // A single removed node of a map nobody else reads leaves it in place (one
  // shift of the later entries, no key copied or hashed again).
  const bool take_maps = !nodes_.shared();
  const bool erase_in_place = take_maps && !keep_old_names && d.nodes == 1;
  CopyOnWrite<NodeMap> fresh_nodes;
  if (!erase_in_place) {
    const NodeMap& old_nodes = *nodes_;
    NodeMap kept;
    kept.reserve(n - d.nodes);
    for (std::size_t i = 0; i < n; ++i) {
      if (d.removed[i]) continue;
      const auto& entry = old_nodes.values_container()[i];
      kept.insert({entry.first, take_maps ? AttrMap{} : entry.second});
    }
    fresh_nodes = CopyOnWrite<NodeMap>(std::move(kept));
  }
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();
  std::optional<CopyOnWrite<EdgeMap>> fresh_edges;
  if (keys_move) {
    EdgeMap& edges = edges_.own();
    EdgeMap rebuilt;
    rebuilt.reserve(edges.size());
    fresh_edges.emplace(std::move(rebuilt));
  }
  NodeMap* movable = take_maps ? &nodes_.own() : nullptr;

  // Nothing below allocates.
  if (erase_in_place) {
    std::size_t gone = 0;
    while (!d.removed[gone]) ++gone;
    shift_erase(*movable, movable->begin() + static_cast<std::ptrdiff_t>(gone));
  } else if (movable) {
    NodeMap& made = fresh_nodes.own();
    for (std::size_t i = 0, j = 0; i < n; ++i) {
      if (!d.removed[i]) (made.begin() + j++).value() = std::move((movable->begin() + i).value());
    }
  }
  if (fresh_edges) {
    // The same storage order, keys renumbered.
    EdgeMap& edges = edges_.own();
    EdgeMap& rebuilt = fresh_edges->own();
    for (auto it = edges.begin(); it != edges.end(); ++it)
      rebuilt.insert({IndexPair{to[it->first.first], to[it->first.second]}, std::move(it.value())});
    edges_ = std::move(*fresh_edges);
  }
  static_assert(RemovalMarks::kGone == FlatRows::kGone, "a removed node's new index is the rows' gone mark");
  succ.renumber(to);
  pred.renumber(to);
  succ.release_slack();
  pred.release_slack();
  if (erase_in_place) return {};
  CopyOnWrite<NodeMap> old = std::move(nodes_);
  nodes_ = std::move(fresh_nodes);
  return old;
}

void DiGraph::settle_slow() const {
  Deferred& d = *deferred_;
  d.settle_with([&] {
    if (d.int_names != 0) {
      name_int_nodes();
      return;
    }
    CopyOnWrite<NodeMap> old = renumber(d.names_lent);
    // Names lent from the unsettled store point into the old map: it lives
    // on until the next mutation.
    if (d.names_lent) d.retired.emplace(std::move(old));
  });
}

void DiGraph::settle_for_write_slow() {
  Deferred& d = *deferred_;
  // A mutation ends the life of every view a reader took.
  if (deferral_due()) {
    if (d.int_names != 0)
      name_int_nodes();
    else
      renumber(false);
    d.reset();
  }
  if (arcs_due()) file_arc_keys();
  d.retired.reset();
}

// ---------------------------------------------------------------------------
// Removal

bool DiGraph::remove_node(std::string_view key) {
  // Waiting names and arc keys are filed first: the marks take positions in
  // the node map, and removal takes arcs out of the edge map.
  if (deferred_ && (arcs_due() || (deferral_due() && deferred_->int_names != 0))) settle_for_write_slow();
  auto found = nodes_->find(key);
  if (found == nodes_->end()) return false;
  const auto g = static_cast<NodeIndex>(found - nodes_->begin());
  const bool due = deferral_due();
  if (due && deferred_->removed[g]) return false;
  // Name views lent before this removal last until here.
  if (deferred_) deferred_->retired.reset();
  if (!due && g + 1 == nodes_->size() && (*succ_)[g].empty() && (*pred_)[g].empty()) {
    // The last node, without arcs: nothing else refers to it.
    NodeMap& nodes = nodes_.own();
    IndexRows& succ = succ_.own();
    IndexRows& pred = pred_.own();
    nodes.erase(nodes.begin() + g);
    succ.pop_row();
    pred.pop_row();
    frame_.advance_revision();
    return true;
  }
  // Every part that changes is made this store's own, and the marks get
  // their room, before the first change; nothing after that allocates.
  if (!deferred_) deferred_ = std::make_unique<Deferred>();
  Deferred& d = *deferred_;
  own_edge_parts();
  if (!due) d.start(nodes_->size());
  EdgeMap& edges = edges_.own();
  IndexRows& succ = succ_.own();
  IndexRows& pred = pred_.own();

  // Incident arcs leave the edge map by swap removal: out-arcs first, in row
  // order, then in-arcs; a self-loop leaves at its first removal. Each leaves
  // the other endpoint's row (orders kept).
  for (NodeIndex t : succ[g]) {
    auto it = edges.find(IndexPair{g, t});
    if (it != edges.end()) edges.unordered_erase(it);
    if (t != g) pred.erase_value(t, g);
  }
  for (NodeIndex s : pred[g]) {
    auto it = edges.find(IndexPair{s, g});
    if (it != edges.end()) edges.unordered_erase(it);
    if (s != g) succ.erase_value(s, g);
  }
  succ.clear_row(g);
  pred.clear_row(g);
  d.mark(g);
  d.due.store(true, std::memory_order_release);
  frame_.advance_revision();
  return true;
}

}  // namespace vko_classes::digraph
