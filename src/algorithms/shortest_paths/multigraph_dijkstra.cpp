// One-directional Dijkstra searches over multigraphs: the MultiDiGraph
// single-pair and single-source searches (on a snapshot or on the store) and
// the MultiGraph single-pair search. All of them are one loop over the
// epoch-stamped scratch; only the successors and their prices differ.
#include <algorithm>

#include "algorithms/shortest_paths/multigraph_rows.hpp"
#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;
using vko_classes::MultiGraph;
using vko_classes::digraph::MultiDiGraph;

namespace {

// Successor walkers: `walk(u, visit)` calls visit(v, price) for each
// successor v of u in row order and returns false when a pair was refused
// (the walk stops there).

// The snapshot's rows, prices resolved when the snapshot was built.
struct SnapshotSuccessors {
  const MultiDiDijkstraRows& rows;
  template <class Visit>
  bool walk(std::size_t u, Visit&& visit) const {
    for (const auto& e : rows.rows[u]) visit(e.target, TypedWeight{e.weight, e.integral});
    return true;
  }
};

// The store's successor rows, each pair priced by the strict rule as it is
// walked; a successor without a position is skipped.
struct StoreSuccessors {
  // The graph is borrowed, so it must outlive the walker and keep its nodes and edges unchanged
  // while a search runs.
  const MultiDiGraph& g;
  std::string_view weight;
  // Turns a node position back into its key, the inverse of node_index, so i must be below the
  // node count. The view borrows from the graph.
  std::string_view key(std::size_t i) const { return (g.nodes().begin() + static_cast<std::ptrdiff_t>(i))->first; }
  template <class Visit>
  bool walk(std::size_t u, Visit&& visit) const {
    const std::string_view from = key(u);
    auto row = g.succ().find(from);
    // A node without a successor row is a dead end rather than a refusal, so the search goes on
    // with the next heap entry.
    if (row == g.succ().end()) return true;
    for (const auto& [to, keys] : row->second) {
      auto v = g.node_index(to);
      if (!v) continue;
      // The pair is priced before visit can look at the target, so an unusable weight on an edge
      // to an already finalized node still ends the search.
      auto w = multidigraph_min_parallel_dijkstra_weight(g, from, to, weight);
      if (!w) return false;
      visit(*v, *w);
    }
    return true;
  }
};

// A MultiGraph's integer adjacency, each pair priced by the lenient rule;
// a pair the rule finds no edge for is skipped.
struct LenientNeighbours {
  // Positions in adj and in names must describe the same node order, because names[u] and names[v]
  // are what the pricing looks up.
  const MultiGraph& g;
  const vko_classes::IntAdjRows& adj;
  const std::vector<std::string_view>& names;
  std::string_view weight;
  template <class Visit>
  bool walk(std::size_t u, Visit&& visit) const {
    for (std::uint64_t v : adj[u]) {
      // The scratch arrays are sized to names.size(), so a larger position would index past both
      // them and names.
      if (v >= names.size()) continue;
      auto w = multigraph_min_parallel_dijkstra_weight(g, names[u], names[v], weight);
      if (w) visit(static_cast<std::size_t>(v), *w);
    }
    return true;
  }
};

// For a search without a target, exhausted is the normal end; with a target it means unreachable.
// After refused the scratch holds only part of a search.
enum class Walk : std::uint8_t { reached, exhausted, refused };

// The pair searches set only the target; the source search sets records and passes on the caller's
// cutoff.
struct Limits {
  std::optional<std::size_t> target;  // stop when it is finalized
  std::optional<double> cutoff;       // skip ends strictly beyond it
  bool records = false;               // one record per finalized node
};

// Dijkstra from s over n nodes on `sc`. On `reached`, `cost` is the cost with
// which the target was popped; the scratch holds the search's state.
template <class Successors>
Walk epoch_dijkstra(const Successors& succ, std::size_t n, std::size_t s, const Limits& lim,
                    MultiDiDijkstraTargetScratch& sc, double& cost) {
  // Must come before any other use of the scratch: it sizes the arrays for n nodes and moves to a
  // new epoch, which makes every mark of the previous search invalid at once.
  const std::uint32_t epoch = sc.prepare(n);
  // The source is marked seen but gets no predecessor stamp, so its record carries no predecessor.
  sc.seen_stamp[s] = epoch;
  sc.dist[s] = 0.0;
  sc.is_int[s] = 1;
  // Push counter handed to the heap with each entry: 1 for the source, 2 for the first relaxation,
  // and so on, so no two entries of a search share a number.
  std::uint64_t seq = 1;
  sc.heap.push(0.0, seq, s);
  while (auto top = sc.heap.pop()) {
    const double d = top->cost;
    const std::size_t u = top->node;
    // An improved node is pushed again while its old entry stays in the heap. If v was pushed at 5
    // and then at 3, the pop at 3 finalizes it and the later pop at 5 is dropped here.
    if (sc.seen(u) && d > sc.dist[u] + kTolerance) continue;
    // Guards against a second expansion when an old entry lies within the tolerance of the final
    // distance; it would also add a second record for the node.
    if (sc.settled(u)) continue;
    sc.settled_stamp[u] = epoch;
    if (lim.records) {
      std::optional<std::size_t> pred;
      if (sc.has_pred(u)) pred = sc.pred[u];
      sc.records.push_back({u, d, sc.is_int[u] != 0, pred});
    }
    // Tested on the pop and not when the target is first relaxed: a target first reached at 10 may
    // still drop to 7 through another node before it is popped.
    if (lim.target && u == *lim.target) {
      cost = d;
      return Walk::reached;
    }
    // Tells whether all edges on the path from the source to u are integral. u is already
    // finalized, so no relaxation in the walk below can change it.
    const bool u_int = sc.is_int[u] != 0;
    const bool walked = succ.walk(u, [&](std::size_t v, TypedWeight w) {
      const double nd = w.weight + d;
      // With a cutoff of 5, a sum of 5 is kept and 5.5 is dropped. A dropped node is left
      // unmarked, so a cheaper route can still reach it later.
      if (lim.cutoff && nd > *lim.cutoff) return;
      // dist[v] may be left over from an earlier search, so it is read only when v is seen in this
      // epoch. A node seen at 4 is not replaced by another route costing 4, so the first
      // predecessor stays on ties.
      const double bound = sc.seen(v) ? sc.dist[v] - kTolerance : kInf;
      // Written as a negated less-than so that a NaN sum is rejected too; a sum that overflowed to
      // infinity also fails it.
      if (sc.settled(v) || !(nd < bound)) return;
      sc.seen_stamp[v] = epoch;
      sc.dist[v] = nd;
      // Rewritten with each improvement, so the flag describes the current best path: a route with
      // a 1.5 edge sets it to 0, and a cheaper route of integral edges sets it back to 1.
      sc.is_int[v] = u_int && w.integral ? 1 : 0;
      sc.pred[v] = u;
      // chain_to trusts pred[v] only under this stamp, so the two are written together.
      sc.pred_stamp[v] = epoch;
      sc.heap.push(nd, ++seq, v);
    });
    if (!walked) return Walk::refused;
  }
  return Walk::exhausted;
}

// The predecessor chain from t back to s, source first; none when a link is
// missing (at most n steps are taken).
std::optional<std::vector<std::size_t>> chain_to(const MultiDiDijkstraTargetScratch& sc, std::size_t s,
                                                 std::size_t t, std::size_t n) {
  // Built from the target backwards and reversed at the end. With s = 0, t = 2 and links 2 to 1 to
  // 0, it grows as {2}, {2, 1}, {2, 1, 0} and is returned as {0, 1, 2}.
  std::vector<std::size_t> path{t};
  for (std::size_t x = t; x != s;) {
    // A path without repeats has at most n nodes, so a longer chain must contain a cycle, and the
    // size test ends the loop.
    if (!sc.has_pred(x) || path.size() > n) return std::nullopt;
    x = sc.pred[x];
    path.push_back(x);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// A single-pair search: the endpoints' indices (none: not a node), the
// successors, the scratch. `found(cost, sc)` builds the Found outcome.
template <class Out, class Successors, class Found>
Out pair_search(const Successors& succ, std::size_t n, std::optional<std::size_t> s,
                std::optional<std::size_t> t, MultiDiDijkstraTargetScratch& sc, Out same,
                Found&& found) {
  Out out;
  // A default Out means NoPath, which is the answer when either endpoint is not a node.
  if (!s || !t) return out;
  // Answered before prepare is called, so no weight is read and a refused edge at the node cannot
  // matter.
  if (*s == *t) return same;
  double cost = 0.0;
  switch (epoch_dijkstra(succ, n, *s, Limits{t, std::nullopt, false}, sc, cost)) {
    // The callback must read what it needs from the scratch now, since the next search on the same
    // scratch invalidates it.
    case Walk::reached: return found(cost, sc);
    case Walk::refused: out.end = MultiDiDijkstraEnd::Refused; return out;
    case Walk::exhausted: return out;
  }
  return out;
}

std::optional<std::size_t> snapshot_index(const MultiDiDijkstraRows& rows, std::string_view key) {
  auto it = rows.index.find(key);
  if (it == rows.index.end()) return std::nullopt;
  return it->second;
}

// Rebuilds the path from the predecessors and copies each key into the result through `key`, so
// the answer does not depend on the lifetime of the graph or snapshot.
template <class Successors, class Key>
MultiDiDijkstraTargetPath path_search(const Successors& succ, std::size_t n, std::optional<std::size_t> s,
                                      std::optional<std::size_t> t, MultiDiDijkstraTargetScratch& sc,
                                      std::string_view source, const Key& key) {
  MultiDiDijkstraTargetPath same{MultiDiDijkstraEnd::Found, {std::string(source)}};
  return pair_search(succ, n, s, t, sc, std::move(same), [&](double, const MultiDiDijkstraTargetScratch& st) {
    MultiDiDijkstraTargetPath out;
    auto chain = chain_to(st, *s, *t, n);
    // A broken chain is reported as NoPath, the default outcome, rather than as a partial path.
    if (!chain) return out;
    out.end = MultiDiDijkstraEnd::Found;
    out.path.reserve(chain->size());
    for (std::size_t x : *chain) out.path.emplace_back(key(x));
    return out;
  });
}

// The target's flag is read after its pop, when it is final: edges 2 and 3 give 5.0 integral,
// while 2 and 1.5 give 3.5 not integral.
template <class Successors>
MultiDiDijkstraTargetLength length_search(const Successors& succ, std::size_t n, std::optional<std::size_t> s,
                                          std::optional<std::size_t> t, MultiDiDijkstraTargetScratch& sc) {
  MultiDiDijkstraTargetLength same{MultiDiDijkstraEnd::Found, 0.0, true};
  return pair_search(succ, n, s, t, sc, same, [&](double cost, const MultiDiDijkstraTargetScratch& st) {
    return MultiDiDijkstraTargetLength{MultiDiDijkstraEnd::Found, cost, st.is_int[*t] != 0};
  });
}

template <class Successors>
MultiDiDijkstraSourceLengths source_search(const Successors& succ, std::size_t n, std::optional<std::size_t> s,
                                           std::optional<double> cutoff, MultiDiDijkstraTargetScratch& sc) {
  // An unknown source gives an empty list, which callers can tell apart from the none of a refused
  // weight.
  if (!s) return std::vector<MultiDiDijkstraSourceRecord>{};
  double cost = 0.0;
  if (epoch_dijkstra(succ, n, *s, Limits{std::nullopt, cutoff, true}, sc, cost) == Walk::refused) {
    // Records gathered before the refusal are discarded, so a caller never gets a partial list.
    return std::nullopt;
  }
  // Returns a copy: the scratch may be the thread's shared one, whose records are emptied by the
  // next prepare.
  return sc.records;
}

}  // namespace

// ---------------------------------------------------------------------------
// MultiDiGraph

MultiDiDijkstraTargetPath multidigraph_dijkstra_path_target_rows(const MultiDiDijkstraRows& rows,
                                                                 std::string_view source,
                                                                 std::string_view target) {
  // Everything returned is copied out of the thread's scratch, so later searches on this thread do
  // not affect it. A Refused end cannot come from here, because the snapshot walker always returns
  // true.
  return path_search(SnapshotSuccessors{rows}, rows.names.size(), snapshot_index(rows, source),
                     snapshot_index(rows, target), multidigraph_dijkstra_target_scratch(), source,
                     [&](std::size_t i) -> const std::string& { return rows.names[i]; });
}

MultiDiDijkstraTargetPath multidigraph_dijkstra_path_target_borrowed(const MultiDiGraph& g,
                                                                     std::string_view source,
                                                                     std::string_view target,
                                                                     std::string_view weight) {
  // A fresh scratch starts empty, so each call allocates its arrays for all nodes, even if the
  // target is close.
  MultiDiDijkstraTargetScratch own;
  const StoreSuccessors succ{g, weight};
  return path_search(succ, g.node_count(), g.node_index(source), g.node_index(target), own, source,
                     [&](std::size_t i) { return succ.key(i); });
}

MultiDiDijkstraTargetLength multidigraph_dijkstra_path_length_target_rows(const MultiDiDijkstraRows& rows,
                                                                          std::string_view source,
                                                                          std::string_view target) {
  return length_search(SnapshotSuccessors{rows}, rows.names.size(), snapshot_index(rows, source),
                       snapshot_index(rows, target), multidigraph_dijkstra_target_scratch());
}

MultiDiDijkstraTargetLength multidigraph_dijkstra_path_length_target_borrowed(const MultiDiGraph& g,
                                                                              std::string_view source,
                                                                              std::string_view target,
                                                                              std::string_view weight) {
  MultiDiDijkstraTargetScratch own;
  return length_search(StoreSuccessors{g, weight}, g.node_count(), g.node_index(source), g.node_index(target),
                       own);
}

MultiDiDijkstraSourceLengths multidigraph_single_source_dijkstra_lengths_rows(const MultiDiDijkstraRows& rows,
                                                                              std::string_view source,
                                                                              std::optional<double> cutoff) {
  return source_search(SnapshotSuccessors{rows}, rows.names.size(), snapshot_index(rows, source), cutoff,
                       multidigraph_dijkstra_target_scratch());
}

MultiDiDijkstraSourceLengths multidigraph_single_source_dijkstra_lengths_borrowed(const MultiDiGraph& g,
                                                                                  std::string_view source,
                                                                                  std::string_view weight,
                                                                                  std::optional<double> cutoff) {
  MultiDiDijkstraTargetScratch own;
  return source_search(StoreSuccessors{g, weight}, g.node_count(), g.node_index(source), cutoff, own);
}

// ---------------------------------------------------------------------------
// MultiGraph

std::optional<PathToTarget> multigraph_dijkstra_path_to_target(const MultiGraph& g, std::string_view source,
                                                               std::string_view target,
                                                               std::string_view weight) {
  const auto s = g.node_position(source);
  const auto t = g.node_position(target);
  if (!s || !t) return std::nullopt;
  // Answered before the adjacency is fetched, so a self-loop and its weight play no part.
  if (*s == *t) return PathToTarget{0.0, {std::string(source)}, true};
  // Held in a local for the whole search, because the walker keeps only a reference to the rows.
  const auto adj = g.int_adjacency();
  const std::vector<std::string_view> names = g.nodes_ordered();
  MultiDiDijkstraTargetScratch own;
  const std::size_t n = names.size();
  double cost = 0.0;
  // The lenient walker never refuses, so any end other than reached means the heap ran dry without
  // popping the target.
  if (epoch_dijkstra(LenientNeighbours{g, *adj, names, weight}, n, *s, Limits{t, std::nullopt, false}, own,
                     cost) != Walk::reached) {
    return std::nullopt;
  }
  auto chain = chain_to(own, *s, *t, n);
  if (!chain) return std::nullopt;
  PathToTarget out{cost, {}, own.is_int[*t] != 0};
  out.path.reserve(chain->size());
  // The names are views into the graph, so the path copies them into strings of its own.
  for (std::size_t x : *chain) out.path.emplace_back(names[x]);
  return out;
}

}  // namespace vko_algorithms
