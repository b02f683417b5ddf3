// Node removal of the directed multigraph store: one node at a time (its
// entries marked, the maps closed up once for a run) and in bulk.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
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

// Marked entries are only ever in maps this store alone holds, sized as when
// marked: anything else would hand removed entries to readers or write marks
// past their flags.
[[noreturn]] void marks_out_of_step() {
  std::fputs("fatal internal error: node maps shared or grown while removed entries are marked\n", stderr);
  std::abort();
}

// Moves back into `m` the values that take_kept moved out into `kept`.
template <class Map>
void give_back(Map& m, Map& kept, const std::vector<bool>& moved) noexcept {
  std::size_t i = 0;
  for (auto it = kept.begin(); it != kept.end(); ++it, ++i)
    if (i < moved.size() && moved[i]) m.find(it->first).value() = std::move(it.value());
}

// The entries of `m` for which `drop(key, position)` does not hold, in order. Each value is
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
      if (drop(it->first, static_cast<std::size_t>(it - m.begin()))) continue;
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

// For take_kept: every kept value moves over as it is.
constexpr auto kMoveAsIs = [](const auto& v) { return std::optional<std::remove_cvref_t<decltype(v)>>(); };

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
  if (names.size() == 1) {
    // One node goes as remove_node takes it, its entries marked: a run of
    // single-node calls closes the maps up once, not once per call.
    const std::uint64_t before = edge_count_;
    remove_node(names.front());
    return before - edge_count_;
  }
  (void)pred_part();  // rows a copy took over put in walk order first
  // Nodes are renumbered: the pair table will no longer match.
  edge_pair_index_.clear();
  NameViewSet doomed(names.size() * 2);
  for (const std::string& x : names) doomed.insert(x);
  auto gone = [&](std::string_view x) { return doomed.count(x) > 0; };
  auto named = [&](std::string_view x, std::size_t) { return gone(x); };
  std::uint64_t removed = 0;
  // The arc counts of the nodes that stay, made before anything moves (the
  // only allocation of the counts) and put in place at the end.
  KeyCounts out_left, in_left;
  out_left.reserve(parts().nodes->size());
  in_left.reserve(parts().nodes->size());
  {
    KeyCounts out_all(*parts().out_keys), in_all(*parts().in_keys);
    out_all.resize(parts().nodes->size(), 0);
    in_all.resize(parts().nodes->size(), 0);
    for (std::string_view x : doomed) {
      if (auto srow = parts().succ->find(x); srow != parts().succ->end()) {
        for (const auto& entry : srow->second)
          if (!gone(entry.first)) uncount(in_all, node_index(entry.first), entry.second.size());
      }
      if (auto prow = parts().pred->find(x); prow != parts().pred->end()) {
        for (const auto& entry : prow->second)
          if (!gone(entry.first)) uncount(out_all, node_index(entry.first), entry.second.size());
      }
    }
    for (std::size_t i = 0; i < parts().nodes->size(); ++i) {
      if (gone(parts().nodes->nth(i)->first)) continue;
      out_left.push_back(out_all[i]);
      in_left.push_back(in_all[i]);
    }
  }
  CopyOnWrite<KeyCounts> out_counts(std::move(out_left)), in_counts(std::move(in_left));

  // The maps that stay are built before anything changes (a failed
  // allocation gives back what was moved) and swapped in at the end. Every
  // map written becomes this store's own first; a shared edge map is read in
  // place by the large batch, which copies only the kept pairs out of it.
  const bool small = 4 * names.size() <= parts().nodes->size();
  // The maps take the weight column's values first (its layout goes with the pairs).
  edges_.settle();
  NodeMap& nodes = parts().nodes.own();
  RowMap& succ = parts().succ.own();
  RowMap& pred = parts().pred.own();
  const bool edges_shared = !small && edges_.shared();
  if (!edges_shared) edges_.own();
  const auto pair_gone = [&](const DirectedEdgeKey& pair, std::size_t = 0) {
    return gone(pair.source) || gone(pair.target);
  };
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
    if (!small && !edges_shared) kept_edges = take_kept(edges_.own(), pair_gone, kMoveAsIs, edges_moved);
    stage = 1;
    kept_succ = take_kept(succ, named, row_fresh, succ_moved);
    stage = 2;
    kept_pred = take_kept(pred, named, row_fresh, pred_moved);
    stage = 3;
    kept_nodes = take_kept(nodes, named, kMoveAsIs, nodes_moved);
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
      edges_.part() = std::move(fresh_edges);
    } else {
      edges_.own() = std::move(kept_edges);
    }
  }
  succ = std::move(kept_succ);
  pred = std::move(kept_pred);
  nodes = std::move(kept_nodes);
  parts().out_keys = std::move(out_counts);
  parts().in_keys = std::move(in_counts);
  edge_count_ -= removed;
  bump_revision(names.size());
  return removed;
}

// ---- one node at a time ------------------------------------------------------

std::optional<std::size_t> MultiDiGraph::live_position(std::string_view name) const noexcept {
  const NodeMap& nodes = *side_.nodes;
  const auto it = nodes.find(name);
  if (it == nodes.end()) return std::nullopt;
  const auto at = static_cast<std::size_t>(it - nodes.begin());
  if (marks_.count != 0 && marks_.node_marked(at)) return std::nullopt;
  return at;
}

bool MultiDiGraph::Marks::node_marked(std::size_t at) const noexcept {
  if (count > kShiftedMarks) return at < nodes.size() && nodes[at];
  for (std::size_t i = 0; i < count; ++i)
    if (few[i].node == at) return true;
  return false;
}

const MultiDiGraph::NeighbourRow* MultiDiGraph::row_now(std::string_view name, bool out) const {
  if (!has_node_now(name)) return nullptr;
  if (rows_gate_.pending()) file_fresh_rows();  // no node is marked while they wait
  // Rows a copy took over are settled while nothing is marked (see remove_node).
  if (!out && pred_walk_.pending()) settle_pred_rows();
  const RowMap& rows = out ? *side_.succ : *side_.pred;
  const auto it = rows.find(name);
  return it == rows.end() ? nullptr : &it->second;
}

bool MultiDiGraph::remove_node(std::string_view name) {
  // The maps as they lie: entries earlier removals marked stay marked (no
  // node is marked while a fresh fill's rows wait to be filed).
  if (rows_gate_.pending()) file_fresh_rows();
  NodeParts& side = side_;
  const auto found = live_position(name);
  if (!found) return false;
  // Predecessor rows a copy took over are put in walk order before the first
  // mark (a store with marks has none waiting: it has had a removal), and so
  // are rows this store lent to copies.
  if (pred_walk_.pending()) {
    settle_pred_rows();
  } else if (walk_slot_.has_entry()) {
    settle_lent_pred_rows();
  }
  const std::size_t at = *found;
  // The later nodes move down one place: the pair table will no longer match.
  edge_pair_index_.clear();
  // Keep an owned copy: the names inside the maps go away below.
  const std::string n(name);
  std::uint64_t removed_keys = 0;

  // The neighbours' names, read before any change (the rows go away below).
  std::vector<std::string> targets, sources;
  if (auto srow = side.succ->find(n); srow != side.succ->end()) {
    targets.reserve(srow->second.size());
    for (const auto& entry : srow->second) targets.push_back(entry.first);
  }
  if (auto prow = side.pred->find(n); prow != side.pred->end()) {
    sources.reserve(prow->second.size());
    for (const auto& entry : prow->second) sources.push_back(entry.first);
  }
  NodeMap& nodes = side.nodes.own();
  RowMap& succ = side.succ.own();
  RowMap& pred = side.pred.own();
  KeyCounts& out_keys = side.out_keys.own();
  KeyCounts& in_keys = side.in_keys.own();
  if (!targets.empty() || !sources.empty()) edges_.own();
  const auto srow = succ.find(n);
  const auto prow = pred.find(n);
  // The node's entries are marked, unless they are the last ones of maps
  // without marks: those go at once (nothing else moves). The first few
  // marks are listed; room for a flag per entry is made past them.
  const auto last_or_none = [](const auto& map, auto it) { return it == map.end() || it + 1 == map.end(); };
  const bool at_end = marks_.count == 0 && at + 1 == nodes.size() && last_or_none(succ, srow) &&
                      last_or_none(pred, prow);
  if (!at_end && !marks_.node_places.covers_new_mark(nodes.size()))
    marks_.node_places.rebuild(nodes.size(), [&](std::size_t i) { return marks_.node_marked(i); });
  if (!at_end && marks_.count == kShiftedMarks) {
    marks_.nodes.assign(nodes.size(), false);
    marks_.succ.assign(succ.size(), false);
    marks_.pred.assign(pred.size(), false);
    for (const Marks::Places& p : marks_.few) {
      marks_.nodes[p.node] = true;
      if (p.succ != Marks::kNoPlace) marks_.succ[p.succ] = true;
      if (p.pred != Marks::kNoPlace) marks_.pred[p.pred] = true;
    }
  }

  // Nothing below allocates.
  if (srow != succ.end()) {
    // Each neighbour loses the arcs from n (positions read before any moves).
    for (const auto& entry : srow->second)
      if (entry.first != n) uncount(in_keys, live_position(entry.first), entry.second.size());
    for (const std::string& t : targets) {
      if (t != n) drop_row_entry(pred, t, n);
      removed_keys += take_pair(n, t);
    }
  }
  if (prow != pred.end()) {
    for (const auto& entry : prow->second)
      if (entry.first != n) uncount(out_keys, live_position(entry.first), entry.second.size());
    for (const std::string& s : sources) {
      if (s != n) drop_row_entry(succ, s, n);
      removed_keys += take_pair(s, n);
    }
  }
  edge_count_ -= removed_keys;

  if (at_end) {
    if (srow != succ.end()) succ.erase(srow);
    if (prow != pred.end()) pred.erase(prow);
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto* counts : {&out_keys, &in_keys})
      if (at < counts->size()) counts->resize(at);
  } else {
    const std::size_t succ_at = srow == succ.end() ? Marks::kNoPlace : static_cast<std::size_t>(srow - succ.begin());
    const std::size_t pred_at = prow == pred.end() ? Marks::kNoPlace : static_cast<std::size_t>(prow - pred.begin());
    if (marks_.count < kShiftedMarks) {
      marks_.few[marks_.count] = Marks::Places{at, succ_at, pred_at};
    } else {
      if (at >= marks_.nodes.size() || (succ_at != Marks::kNoPlace && succ_at >= marks_.succ.size()) ||
          (pred_at != Marks::kNoPlace && pred_at >= marks_.pred.size()))
        marks_out_of_step();
      marks_.nodes[at] = true;
      if (succ_at != Marks::kNoPlace) marks_.succ[succ_at] = true;
      if (pred_at != Marks::kNoPlace) marks_.pred[pred_at] = true;
    }
    marks_.node_places.mark(at);
    ++marks_.count;
    close_up_.set(true);
  }
  bump_revision(1);
  // Once marked entries are half the map it closes up: one pass for as many
  // removals as entries stay.
  if (marks_.count * 2 > nodes.size()) close_up_nodes();
  return true;
}

void MultiDiGraph::close_up_nodes() noexcept {
  if (side_closed_up()) close_up_.set(false);
}

bool MultiDiGraph::side_closed_up() const noexcept {
  if (marks_.count == 0) return true;
  NodeParts& side = side_;
  // Each marked entry goes on its own, from the last, the later entries
  // moving down (nothing allocates).
  const auto erase_at = [](auto& map, std::size_t i) {
    if (i < map.size()) map.erase(map.begin() + static_cast<std::ptrdiff_t>(i));
  };
  const auto erase_marked = [&](auto& map, const std::vector<bool>& marks) {
    for (std::size_t i = std::min(marks.size(), map.size()); i-- > 0;)
      if (marks[i]) erase_at(map, i);
  };
  // The marking removals made the maps this store's own, and nothing shares
  // them while entries are marked (copies read through parts(), which closes
  // up first): own() below copies and allocates nothing.
  if (side.nodes.shared() || side.succ.shared() || side.pred.shared() || side.out_keys.shared() ||
      side.in_keys.shared())
    marks_out_of_step();
  KeyCounts* out_keys = nullptr;
  KeyCounts* in_keys = nullptr;
  NodeMap* nodes = nullptr;
  RowMap* succ = nullptr;
  RowMap* pred = nullptr;
  try {
    out_keys = &side.out_keys.own();
    in_keys = &side.in_keys.own();
    nodes = &side.nodes.own();
    succ = &side.succ.own();
    pred = &side.pred.own();
    if (marks_.count <= kShiftedMarks) {
      // A few marks: each map's marked places, from the last.
      const auto few = std::span(marks_.few).first(marks_.count);
      const auto erase_listed = [&](auto& map, std::size_t Marks::Places::*which) {
        std::array<std::size_t, kShiftedMarks> at{};
        std::size_t n = 0;
        for (const Marks::Places& p : few)
          if (p.*which != Marks::kNoPlace) at[n++] = p.*which;
        std::sort(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(n));
        while (n-- > 0) erase_at(map, at[n]);
      };
      erase_listed(*succ, &Marks::Places::succ);
      erase_listed(*pred, &Marks::Places::pred);
      erase_listed(*nodes, &Marks::Places::node);
      erase_listed(*out_keys, &Marks::Places::node);
      erase_listed(*in_keys, &Marks::Places::node);
    } else {
      const auto marked_in = [](const std::vector<bool>& marks) {
        return [&marks](const auto&, std::size_t at) { return at < marks.size() && marks[at]; };
      };
      const auto node_marked = marked_in(marks_.nodes);
      // The maps that stay are built first (values moved, given back should
      // an allocation fail), then put in place.
      KeyCounts out_left, in_left;
      for (auto [from, to] : {std::pair{out_keys, &out_left}, std::pair{in_keys, &in_left}}) {
        to->reserve(from->size());
        for (std::size_t i = 0; i < from->size(); ++i)
          if (!node_marked(nullptr, i)) to->push_back((*from)[i]);
      }
      std::vector<bool> succ_moved, pred_moved, nodes_moved;
      RowMap kept_succ = take_kept(*succ, marked_in(marks_.succ), kMoveAsIs, succ_moved);
      RowMap kept_pred;
      NodeMap kept_nodes;
      try {
        kept_pred = take_kept(*pred, marked_in(marks_.pred), kMoveAsIs, pred_moved);
        try {
          kept_nodes = take_kept(*nodes, node_marked, kMoveAsIs, nodes_moved);
        } catch (...) {
          give_back(*pred, kept_pred, pred_moved);
          throw;
        }
      } catch (...) {
        give_back(*succ, kept_succ, succ_moved);
        throw;
      }
      *succ = std::move(kept_succ);
      *pred = std::move(kept_pred);
      *nodes = std::move(kept_nodes);
      *out_keys = std::move(out_left);
      *in_keys = std::move(in_left);
    }
  } catch (...) {
    if (pred == nullptr) marks_out_of_step();
    // Short of memory for the rebuilt maps: the marked entries go in place.
    erase_marked(*succ, marks_.succ);
    erase_marked(*pred, marks_.pred);
    erase_marked(*nodes, marks_.nodes);
    erase_marked(*out_keys, marks_.nodes);
    erase_marked(*in_keys, marks_.nodes);
  }
  marks_.nodes.clear();
  marks_.succ.clear();
  marks_.pred.clear();
  marks_.node_places.clear();
  marks_.count = 0;
  return true;
}

}  // namespace vko_classes::digraph
