// Breadth-first paths and hop counts from one node: single pair, single
// source, single target, predecessor lists.
#include <deque>

#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {
namespace {

using uw_detail::kNone;

// One discovered node: its index, the table position of its parent's entry
// (kNone for the start) and its depth.
struct Entry {
  // A node enters the table once, so its depth and parent are fixed at the moment it is found. The
  // parent is a position in the table, not a node index, which lets path building reach the
  // parent's row directly.
  std::uint32_t node;
  std::uint32_t parent;
  std::uint32_t depth;  // below the node count, which fits 32 bits
};

// Level-synchronous search from `start`; the table is in discovery order and
// each level is a contiguous stretch of it. Row entries not below n are
// skipped.
template <class Rows>
std::vector<Entry> level_search(std::size_t n, std::uint32_t start, HopCutoff cutoff, Rows rows) {
  // The caller must pass a start below n, as it indexes the flags unchecked. With a cutoff the
  // table may stay far smaller than the graph, so space for all n entries is taken up front only
  // without one.
  std::vector<Entry> table;
  if (!cutoff) table.reserve(n);
  std::vector<std::uint8_t> reached(n);
  // Nodes are flagged when found, not when expanded. A node seen from two parents in one level
  // therefore gets a single entry, under the parent that comes first in the table.
  reached[start] = 1;
  table.push_back({start, kNone, 0});
  std::size_t begin = 0;
  std::uint32_t level = 0;
  // Once every node is in the table nothing more can be found.
  while (begin < table.size() && table.size() < n && !(cutoff && level >= *cutoff)) {
    // The end is fixed before the scan because the loop appends to the table it reads. Entries
    // from here on belong to the next level and must wait for the next round.
    const std::size_t end = table.size();
    // From here level is the depth of the nodes about to be found. With a cutoff of 2 the loop
    // runs for depths 1 and 2 and then stops; a cutoff of 0 leaves just the start.
    ++level;
    for (std::size_t i = begin; i < end; ++i) {
      uw_detail::prefetch_rows_ahead(rows, table, i, end, [](const Entry& e) { return e.node; });
      // The table is read by index because the append below may move its storage, which would
      // leave a reference to the current entry dangling.
      for (const auto w : rows(table[i].node)) {
        if (w >= n || reached[w]) continue;
        reached[w] = 1;
        // The parent stored is i, the table position, not table[i].node.
        table.push_back({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(i), level});
        // Leaving in mid-level loses nothing: every node already has its least depth, and the rows
        // still unread could only lead to known nodes.
        if (table.size() == n) return table;
      }
    }
    begin = end;
  }
  return table;
}

// An unknown start gives an empty table, while a start without neighbours gives a table of one
// entry. Callers pass that difference on as zero rows or one row.
template <class Store, class Rows>
std::vector<Entry> search_from(const Store& g, std::string_view start, HopCutoff cutoff,
                               Rows rows) {
  const auto s = g.node_index(start);
  if (!s) return {};
  return level_search(g.node_count(), static_cast<std::uint32_t>(*s), cutoff, rows);
}

// Each entry's path from the start, built from its parent's path.
std::vector<IndexPathRow> index_paths(const std::vector<Entry>& table) {
  // Row i of the result belongs to entry i of the table. Parents come before their children in
  // discovery order, so out[e.parent] is already built when it is needed. Entries {5, kNone, 0},
  // {2, 0, 1}, {7, 1, 2} give the paths 5, then 5 2, then 5 2 7.
  std::vector<IndexPathRow> out;
  out.reserve(table.size());
  for (const Entry& e : table) {
    std::vector<std::size_t> path;
    if (e.parent != kNone) {
      const auto& before = out[e.parent].second;
      // Room for one more node is taken before the copy, so that appending the node itself need
      // not allocate again.
      path.reserve(before.size() + 1);
      path = before;
    }
    path.push_back(e.node);
    // The reference to the parent's path is out of use by now, so growing the result cannot
    // disturb it.
    out.emplace_back(e.node, std::move(path));
  }
  return out;
}

// Translates both the end node and the whole path of each row into keys, keeping discovery order.
template <class Store>
std::vector<PathRow> key_paths(const Store& g, const std::vector<IndexPathRow>& rows) {
  std::vector<PathRow> out;
  out.reserve(rows.size());
  for (const auto& [node, path] : rows) {
    out.emplace_back(std::string(uw_detail::key_of(g, node)),
                     uw_detail::keys_of(g, std::span<const std::size_t>(path)));
  }
  return out;
}

// Drops the parent positions and keeps key and depth, in discovery order, so depths never decrease
// from row to row.
template <class Store>
std::vector<HopRow> hop_rows(const Store& g, const std::vector<Entry>& table) {
  std::vector<HopRow> out;
  out.reserve(table.size());
  for (const Entry& e : table) out.emplace_back(std::string(uw_detail::key_of(g, e.node)), e.depth);
  return out;
}

// The one-sided path search of both simple stores.
template <class Store>
ShortestPathResult path_search(const Store& g, std::string_view source, std::string_view target,
                               const char* label) {
  ShortestPathResult out;
  // The label and the claim are set before the lookups, so a result for an unknown node still
  // names its algorithm, though it has no path.
  out.witness.algorithm = label;
  out.witness.complexity_claim = kLinearClaim;
  const auto s = g.node_index(source);
  const auto t = g.node_index(target);
  if (!s || !t) return out;
  auto& w = out.witness;
  // The source counts as touched and as a queue of one before any row is read, which is also the
  // final count when both ends are the same node.
  w.nodes_touched = 1;
  w.queue_peak = 1;
  if (*s == *t) {
    out.path = KeyPath{std::string(source)};
    return out;
  }
  const std::size_t n = g.node_count();
  const auto rows = uw_detail::forward_rows(g);
  // The flags are kept apart from the parents because the source keeps kNone as its parent and
  // would otherwise look undiscovered.
  std::vector<std::uint8_t> discovered(n);
  std::vector<std::uint32_t> parent(n, kNone);
  std::vector<std::uint32_t> queue;  // a vector with a moving head
  queue.reserve(64);
  discovered[*s] = 1;
  queue.push_back(static_cast<std::uint32_t>(*s));
  bool found = false;
  // The queue's size is read again on each pass since the body appends to it. Entries before the
  // head stay in place and are simply passed over.
  for (std::size_t head = 0; head < queue.size() && !found; ++head) {
    const std::uint32_t u = queue[head];
    for (const auto v : rows(u)) {
      // Counts each row entry looked at, including those that lead to known nodes, up to and
      // including the one that finds the target.
      ++w.edges_scanned;
      if (v >= n || discovered[v]) continue;
      discovered[v] = 1;
      parent[v] = u;
      queue.push_back(v);
      ++w.nodes_touched;
      // The entry at the head is being expanded and no longer waits, hence the extra 1. After a
      // source with three neighbours has found them all, the size is 4, the head is 0 and the peak
      // is 3.
      w.queue_peak = std::max<std::uint64_t>(w.queue_peak, queue.size() - head - 1);
      // Testing at discovery is enough: nodes are found in order of depth, so the first edge into
      // the target already closes a shortest path, and the rest of the queue need not be expanded.
      if (v == *t) {
        found = true;
        break;
      }
    }
  }
  if (!found) return out;
  std::vector<std::uint32_t> rev;
  // Follows the parents from the target back to the source, whose kNone ends the walk. The nodes
  // come out in reverse and are turned round below.
  for (std::uint32_t x = static_cast<std::uint32_t>(*t); x != kNone; x = parent[x]) rev.push_back(x);
  KeyPath path;
  path.reserve(rev.size());
  for (auto it = rev.rbegin(); it != rev.rend(); ++it) path.emplace_back(uw_detail::key_of(g, *it));
  out.path = std::move(path);
  return out;
}

}  // namespace

ShortestPathResult shortest_path_unweighted(const Graph& g, std::string_view source,
                                            std::string_view target) {
  return path_search(g, source, target, "bfs_shortest_path");
}

ShortestPathResult shortest_path_unweighted_directed(const DiGraph& g, std::string_view source,
                                                     std::string_view target) {
  // A direct edge is answered without a search, with fixed witness counts in place of measured
  // ones. All other cases, including unknown or equal ends, go on to the general search.
  const auto s = g.node_index(source);
  const auto t = g.node_index(target);
  // Rows of one or two successors skip the shortcut; the search reads such a row first and would
  // meet the target within two edges. The size test on the row list comes before the indexing it
  // guards.
  if (s && t && *s != *t && *s < g.succ_rows().size() && g.succ_rows()[*s].size() >= 3 &&
      directed_edge_attrs(g, *s, *t) != nullptr) {
    ShortestPathResult out;
    out.witness = {"bfs_shortest_path_directed", kLinearClaim, 2, 1, 1};
    out.path = KeyPath{std::string(source), std::string(target)};
    return out;
  }
  return path_search(g, source, target, "bfs_shortest_path_directed");
}

// Computes the hop count without keeping parents. Unlike the path search it tests the target when
// it is taken from the queue, so the nodes queued ahead of it are expanded first and appear in the
// witness counts.
ShortestPathLengthResult shortest_path_length(const Graph& g, std::string_view source,
                                              std::string_view target) {
  ShortestPathLengthResult out;
  auto& w = out.witness;
  w.algorithm = "bfs_shortest_path_length";
  w.complexity_claim = kLinearClaim;
  const auto s = g.node_index(source);
  const auto t = g.node_index(target);
  if (!s || !t) return out;
  w.nodes_touched = 1;
  if (*s == *t) {
    out.length = 0;
    return out;
  }
  const std::size_t n = g.node_count();
  const auto rows = uw_detail::forward_rows(g);
  // The largest value marks a node as not yet reached, so one array serves as both distance and
  // visited flag.
  constexpr HopCount kUnset = ~HopCount{0};
  std::vector<HopCount> dist(n, kUnset);
  std::vector<std::uint32_t> queue;
  dist[*s] = 0;
  queue.push_back(static_cast<std::uint32_t>(*s));
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    // A node's distance is final once set, so it can be returned as soon as the target reaches the
    // head.
    if (u == *t) {
      out.length = dist[u];
      return out;
    }
    const auto row = rows(u);
    // Adds the whole row at once, including entries the loop below skips.
    w.edges_scanned += row.size();
    for (const auto v : row) {
      if (v >= n || dist[v] != kUnset) continue;
      dist[v] = dist[u] + 1;
      queue.push_back(v);
      ++w.nodes_touched;
    }
    // Taken once per expanded node, after its row has been queued. The early return above leaves
    // the peak as the previous node set it.
    w.queue_peak = std::max<std::uint64_t>(w.queue_peak, queue.size() - head - 1);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Single source and single target

std::vector<IndexPathRow> single_source_shortest_path_index(const Graph& g,
                                                            std::string_view source,
                                                            HopCutoff cutoff) {
  return index_paths(search_from(g, source, cutoff, uw_detail::forward_rows(g)));
}

// Uses successor rows, so the paths follow the direction of the edges.
std::vector<IndexPathRow> single_source_shortest_path_directed_index(const DiGraph& g,
                                                                     std::string_view source,
                                                                     HopCutoff cutoff) {
  return index_paths(search_from(g, source, cutoff, uw_detail::forward_rows(g)));
}

std::vector<PathRow> single_source_shortest_path(const Graph& g, std::string_view source,
                                                 HopCutoff cutoff) {
  return key_paths(g, single_source_shortest_path_index(g, source, cutoff));
}

std::vector<PathRow> single_source_shortest_path_directed(const DiGraph& g,
                                                          std::string_view source,
                                                          HopCutoff cutoff) {
  return key_paths(g, single_source_shortest_path_directed_index(g, source, cutoff));
}

std::vector<BorrowedHopParentRow> single_source_shortest_path_length_with_parents_borrowed(
    const Graph& g, std::string_view source, HopCutoff cutoff) {
  const auto table = search_from(g, source, cutoff, uw_detail::forward_rows(g));
  std::vector<BorrowedHopParentRow> out;
  out.reserve(table.size());
  for (const Entry& e : table) {
    BorrowedHopParentRow row{g.node_name(e.node), e.depth, std::nullopt};
    // The parent's name takes two steps: from the table position to the parent's node, then to its
    // name. The start keeps an empty parent.
    if (e.parent != kNone) row.parent = g.node_name(table[e.parent].node);
    out.push_back(row);
  }
  return out;
}

std::vector<BorrowedHopRow> single_source_shortest_path_length_borrowed(const Graph& g,
                                                                        std::string_view source,
                                                                        HopCutoff cutoff) {
  const auto table = search_from(g, source, cutoff, uw_detail::forward_rows(g));
  std::vector<BorrowedHopRow> out;
  out.reserve(table.size());
  const auto& names = g.node_map().values_container();
  constexpr std::size_t kAhead = 16;  // node entries are read in discovery order: fetch early
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The bound keeps the look-ahead inside the table; the last 16 rows are read without an early
    // fetch.
    if (i + kAhead < table.size()) __builtin_prefetch(&names[table[i + kAhead].node]);
    out.emplace_back(names[table[i].node].first, table[i].depth);
  }
  return out;
}

std::vector<HopRow> single_source_shortest_path_length(const Graph& g, std::string_view source,
                                                       HopCutoff cutoff) {
  return hop_rows(g, search_from(g, source, cutoff, uw_detail::forward_rows(g)));
}

// Edges of an undirected graph can be walked both ways, so the hops from a node to the target
// equal those from the target to the node.
std::vector<HopRow> single_target_shortest_path_length(const Graph& g, std::string_view target,
                                                       HopCutoff cutoff) {
  return single_source_shortest_path_length(g, target, cutoff);
}

// Searches from the target over reversed edges, so a row's depth is the hop count from that node
// to the target. For edges a to b and b to c with target c, the rows are c 0, b 1, a 2.
std::vector<HopRow> single_target_shortest_path_length_directed(const DiGraph& g,
                                                                std::string_view target,
                                                                HopCutoff cutoff) {
  return hop_rows(g, search_from(g, target, cutoff, uw_detail::reverse_rows(g)));
}

namespace {

// Reads successors from the row object of digraph_rows instead of the nested rows. That object is
// fetched only for a known source and is held until the search ends; the table returned holds just
// numbers and needs nothing from it.
std::vector<Entry> directed_source_table(const DiGraph& g, std::string_view source, HopCutoff cutoff) {
  const auto s = g.node_index(source);
  if (!s) return {};
  const auto csr = digraph_rows(g);
  return level_search(g.node_count(), static_cast<std::uint32_t>(*s), cutoff,
                      [&](std::size_t u) { return csr->successors(u); });
}

// Replaces parent positions by node indices, with kNoParentIndex for the start. If entry 2 has
// parent 1 and entry 1 is node 4, the row for entry 2 reports 4.
std::vector<IndexHopParentRow> index_hop_rows(const std::vector<Entry>& table) {
  std::vector<IndexHopParentRow> out;
  out.reserve(table.size());
  for (const Entry& e : table)
    out.push_back({e.node, e.depth, e.parent == kNone ? kNoParentIndex : table[e.parent].node});
  return out;
}

}  // namespace

std::vector<IndexHopParentRow> single_source_shortest_path_length_with_parents_index(
    const Graph& g, std::string_view source, HopCutoff cutoff) {
  return index_hop_rows(search_from(g, source, cutoff, uw_detail::forward_rows(g)));
}

std::vector<IndexHopParentRow> single_source_shortest_path_length_directed_with_parents_index(
    const DiGraph& g, std::string_view source, HopCutoff cutoff) {
  return index_hop_rows(directed_source_table(g, source, cutoff));
}

std::vector<HopParentRow> single_source_shortest_path_length_directed_with_parents(
    const DiGraph& g, std::string_view source, HopCutoff cutoff) {
  const auto table = directed_source_table(g, source, cutoff);
  std::vector<HopParentRow> out;
  out.reserve(table.size());
  for (const Entry& e : table) {
    HopParentRow row{std::string(g.node_key(e.node)), e.depth, std::nullopt};
    if (e.parent != kNone) row.parent = std::string(g.node_key(table[e.parent].node));
    out.push_back(std::move(row));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Predecessor lists

std::vector<PredecessorList> predecessor(const Graph& g, std::string_view source,
                                         HopCutoff cutoff) {
  const auto s = g.node_index(source);
  if (!s) return {};
  const std::size_t n = g.node_count();
  const auto rows = uw_detail::forward_rows(g);
  constexpr HopCount kUnset = ~HopCount{0};
  // The level doubles as the visited flag and also decides below whether a further edge lies on a
  // shortest path.
  std::vector<HopCount> level_of(n, kUnset);
  std::vector<std::vector<std::uint32_t>> preds(n);
  std::vector<std::uint32_t> order{static_cast<std::uint32_t>(*s)};  // discovery order
  level_of[*s] = 0;
  std::size_t begin = 0;
  HopCount level = 0;
  // There is no early end when all nodes are known, as in the level search: the remaining edges of
  // the level can still add predecessors to nodes already found.
  while (!(cutoff && level >= *cutoff)) {
    const std::size_t end = order.size();
    ++level;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint32_t v = order[i];
      for (const auto w : rows(v)) {
        if (w >= n) continue;
        if (level_of[w] != kUnset) {
          // A node already placed in the level being built has been reached by another route of
          // equal length, so v joins its list. Edges to the same or an earlier level are ignored.
          // In a diamond with edges s-a, s-b, a-c and b-c, node c gets both a and b.
          if (level_of[w] == level) preds[w].push_back(v);
          continue;
        }
        level_of[w] = level;
        preds[w].push_back(v);
        order.push_back(w);
      }
    }
    // A level that finds no node ends the search; without this test, a run without a cutoff would
    // not stop.
    if (order.size() == end) break;
    begin = end;
  }
  std::vector<PredecessorList> out;
  out.reserve(order.size());
  // Rows come out in discovery order. The source is first, with an empty list, because no node can
  // be added at level 0.
  for (const std::uint32_t v : order) {
    std::vector<std::string> list;
    list.reserve(preds[v].size());
    for (const auto p : preds[v]) list.emplace_back(g.node_name(p));
    out.emplace_back(std::string(g.node_name(v)), std::move(list));
  }
  return out;
}

}  // namespace vko_algorithms
