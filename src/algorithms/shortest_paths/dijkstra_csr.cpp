// Dijkstra over weighted compressed rows: the typed (integer-preserving)
// searches, the dense indexed result and the exact predecessor search, with
// their store-level wrappers.
#include <algorithm>

#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;

namespace {

// Working state and loop of the tolerant typed search. Rows without integral
// flags (built by the general rule) leave every flag but the source's 0.
struct TypedSearch {
  // Best distance so far by node index; `kInf` means not reached.
  std::vector<double> dist;
  // The node whose row last improved this one, or `kNoNode` if nothing has.
  std::vector<std::uint32_t> pred;
  // 1 while the current best path consists wholly of entries flagged integral. It is rewritten
  // with every improvement, so it describes the same path as `dist` and `pred`.
  std::vector<std::uint8_t> integral;
  std::vector<std::uint8_t> settled;
  // Nodes in the order of their first accepted pop, once each. The callers build their rows from
  // it, so unreached nodes do not appear.
  std::vector<std::uint32_t> order;

  // Construction runs the whole search, and the members hold the result afterwards. `source` must
  // be below `n`, and `n` must match the node count of the rows, since targets index these arrays
  // unchecked. The cutoff is chosen once, as a template argument, so the loop without one makes no
  // limit test and ignores the 0.0.
  TypedSearch(std::size_t source, std::size_t n, const WeightedCsrView& rows,
              std::optional<double> cutoff)
      : dist(n, kInf), pred(n, kNoNode), integral(n, 0), settled(n, 0) {
    if (cutoff) {
      run<true>(source, rows, *cutoff);
    } else {
      run<false>(source, rows, 0.0);
    }
  }

  // The loop reads the rows and writes the state through local pointers, so
  // a store to a mark never makes it reload them; the sums and comparisons
  // are those of one relaxation after another in row order. A row's
  // improvements go to the heap after the row, in row order with the same
  // sequence numbers: the heap is not read while a row is scanned, so it
  // holds what pushing each one at once gives, and the scan makes no call.
  template <bool kCutoff>
  void run(std::size_t source, const WeightedCsrView& rows, double limit) {
    const std::uint64_t* const offsets = rows.offsets.data();
    const std::uint32_t* const targets = rows.targets.data();
    const double* const weights = rows.weights.data();
    const std::uint8_t* const flags = rows.integral.data();
    // When the rows carry no flags, `flags` must not be read; both uses below are behind this
    // test.
    const bool typed = !rows.integral.empty();
    double* const d = dist.data();
    std::uint32_t* const p = pred.data();
    std::uint8_t* const whole = integral.data();
    DijkstraHeap<std::uint32_t> heap;
    // Kept outside the loop so its storage is reused from row to row.
    std::vector<std::pair<double, std::uint32_t>> improved;
    std::uint64_t seq = 1;
    d[source] = 0.0;
    whole[source] = 1;
    heap.push(0.0, seq, static_cast<std::uint32_t>(source));
    while (auto top = heap.pop()) {
      const auto [c, _, u] = *top;
      // Drops entries that a later improvement has overtaken. A node pushed at 5 and then at 3 is
      // scanned at 3, and the 5 is skipped when it comes up.
      if (c > d[u] + kTolerance) continue;
      if (!settled[u]) {
        settled[u] = 1;
        order.push_back(u);
      }
      // The node on top now is most often the next one scanned: its row's
      // place is fetched while this row is scanned, its entries while the
      // heap pops.
      if (!heap.empty()) __builtin_prefetch(offsets + heap.top().node);
      const std::uint64_t end = offsets[u + 1];
      improved.clear();
      for (std::uint64_t j = offsets[u]; j < end; ++j) {
        const double candidate = weights[j] + c;
        if constexpr (kCutoff) {
          // The limit is inclusive: with a cutoff of 5, a sum of exactly 5 is kept and 5.5 is
          // dropped. A dropped sum leaves v untouched, so a node beyond the limit stays unreached
          // and gets no row.
          if (candidate > limit) continue;
        }
        const std::uint32_t v = targets[j];
        // A sum within `kTolerance` of the known distance does not count as better, so the first
        // path found keeps its predecessor and flag. Written as a negation, the test also skips a
        // NaN sum.
        if (!(candidate < d[v] - kTolerance)) continue;
        d[v] = candidate;
        p[v] = u;
        // The flag follows the path and not the value of the sum. Weights 2, 0.5 and 0.5 with
        // flags 1, 0, 0 add up to 3, yet the last node is marked 0 because its parent already was.
        whole[v] = typed && whole[u] == 1 ? flags[j] : 0;
        improved.emplace_back(candidate, v);
      }
      // A target that appears twice in the row, first at 5 and then at 3, is pushed twice; the
      // stale test above discards the 5 later.
      for (const auto& [candidate, v] : improved) heap.push(candidate, ++seq, v);
      if (!heap.empty()) {
        // (An empty last row starts at the arrays' end: an address to fetch
        // at, not an element.)
        const std::uint64_t next = offsets[heap.top().node];
        __builtin_prefetch(weights + next);
        __builtin_prefetch(targets + next);
        if (typed) __builtin_prefetch(flags + next);
      }
    }
  }
};

// Turns indices into owned strings. `keys` must be in node index order and cover every index in
// the rows, as no bounds are checked.
std::vector<TypedRow> keyed_rows(const std::vector<TypedIndexRow>& rows,
                                 std::span<const std::string_view> keys) {
  std::vector<TypedRow> out;
  out.reserve(rows.size());
  for (const TypedIndexRow& r : rows) {
    std::optional<std::string> p;
    if (r.predecessor != kNoNode) p.emplace(keys[r.predecessor]);
    out.push_back({std::string(keys[r.node]), r.distance, r.integral, std::move(p)});
  }
  return out;
}

// An undirected graph has one set of rows, so the side is ignored. The parameter is there so that
// `over_store` can call either overload in the same way.
WeightedRows dijkstra_rows(const Graph& g, std::string_view weight, RowSide) {
  return WeightedRows::undirected(g, weight, WeightRule::dijkstra);
}
WeightedRows dijkstra_rows(const DiGraph& g, std::string_view weight, RowSide side) {
  return WeightedRows::directed(g, weight, WeightRule::dijkstra, side);
}

// `search(start index, node keys, rows)` over the store's Dijkstra-rule rows
// (for a DiGraph its successor or predecessor rows); an empty result when
// the start key is not a node, before anything is built.
template <class Result, class Store, class Search>
Result over_store(const Store& g, std::string_view start, std::string_view weight, RowSide side,
                  Search&& search) {
  auto si = g.node_index(start);
  if (!si) return Result{};
  // The keys and rows are locals that end with this call, so whatever `search` returns must own
  // its data. The keyed results copy names into strings, and the indexed result holds index and
  // value arrays of its own.
  auto keys = node_keys(g);
  WeightedRows rows = dijkstra_rows(g, weight, side);
  return search(*si, std::span<const std::string_view>(keys), rows.view());
}

// The cutoff is captured by value because the returned callable outlives this function's
// parameter.
auto typed_search(std::optional<double> cutoff) {
  return [cutoff](std::size_t s, std::span<const std::string_view> keys,
                  const WeightedCsrView& rows) {
    return single_source_dijkstra_typed_csr(s, keys, rows, cutoff);
  };
}

auto predecessor_search(std::optional<double> cutoff) {
  return [cutoff](std::size_t s, std::span<const std::string_view> keys,
                  const WeightedCsrView& rows) {
    return single_source_dijkstra_predecessor_distance_csr(s, keys, rows, cutoff);
  };
}

// The result is wrapped in an optional so that the empty `Result{}` of `over_store` means an
// unknown start, distinct from a search that reached just its source.
auto indexed_search() {
  return [](std::size_t s, std::span<const std::string_view>, const WeightedCsrView& rows) {
    return std::optional<IndexedDijkstraFull>(single_source_dijkstra_indexed_csr(s, rows));
  };
}

}  // namespace

// The views refer to the keys stored in the graph, so they hold only while its nodes are
// unchanged. The position in the list serves as the node index when names are looked up.
std::vector<std::string_view> node_keys(const Graph& g) {
  std::vector<std::string_view> keys;
  keys.reserve(g.node_count());
  for (const auto& e : g.node_map().values_container()) keys.emplace_back(e.first);
  return keys;
}

std::vector<std::string_view> node_keys(const DiGraph& g) {
  std::vector<std::string_view> keys;
  keys.reserve(g.node_count());
  for (const auto& e : g.node_map().values_container()) keys.emplace_back(e.first);
  return keys;
}

// Gives one row per reached node in settled order, with indices in place of names. The source
// comes first, with distance 0, the integral mark and `kNoNode` as predecessor.
std::vector<TypedIndexRow> single_source_dijkstra_typed_csr_indexed(
    std::size_t source, std::size_t n, const WeightedCsrView& rows,
    std::optional<double> cutoff) {
  TypedSearch s(source, n, rows, cutoff);
  std::vector<TypedIndexRow> out;
  out.reserve(s.order.size());
  for (std::uint32_t u : s.order) out.push_back({u, s.dist[u], s.integral[u] == 1, s.pred[u]});
  return out;
}

std::vector<TypedRow> single_source_dijkstra_typed_csr(std::size_t source,
                                                       std::span<const std::string_view> keys,
                                                       const WeightedCsrView& rows,
                                                       std::optional<double> cutoff) {
  return keyed_rows(single_source_dijkstra_typed_csr_indexed(source, keys.size(), rows, cutoff),
                    keys);
}

// The arrays are moved out of the finished search, not copied. Distances, predecessors and flags
// cover all nodes, including unreached ones at `kInf`; the settled order lists the reached nodes
// alone.
IndexedDijkstraFull single_source_dijkstra_indexed_csr(std::size_t source,
                                                       const WeightedCsrView& rows) {
  TypedSearch s(source, rows.node_count(), rows, std::nullopt);
  return IndexedDijkstraFull{std::move(s.order), std::move(s.pred), std::move(s.dist),
                             std::move(s.integral), source};
}

std::optional<IndexedDijkstraFull> single_source_dijkstra_indexed_full(const Graph& g,
                                                                       std::string_view source,
                                                                       std::string_view weight) {
  return over_store<std::optional<IndexedDijkstraFull>>(g, source, weight, RowSide::successors,
                                                         indexed_search());
}

std::optional<IndexedDijkstraFull> single_source_dijkstra_indexed_full_directed(
    const DiGraph& g, std::string_view source, std::string_view weight) {
  return over_store<std::optional<IndexedDijkstraFull>>(g, source, weight, RowSide::successors,
                                                         indexed_search());
}

// Unlike `TypedSearch`, this search compares distances exactly and keeps all tied predecessors,
// not just the first. It also reads `rows.integral` without testing for it, so the rows must carry
// flags.
PredecessorDistanceResult single_source_dijkstra_predecessor_distance_csr(
    std::size_t source, std::span<const std::string_view> keys, const WeightedCsrView& rows,
    std::optional<double> cutoff) {
  const std::size_t n = keys.size();
  std::vector<double> dist(n, kInf);
  std::vector<std::uint8_t> integral(n, 0);
  std::vector<std::uint8_t> settled(n, 0);
  std::vector<std::uint8_t> reached(n, 0);  // has a predecessor list
  std::vector<std::vector<std::uint32_t>> preds(n);
  // Nodes in the order they first got a distance, which can differ from the order they settle. If
  // the source's row lists b at 5 and then c at 1, this holds source, b, c while `order` becomes
  // source, c, b.
  std::vector<std::uint32_t> first_reach;
  std::vector<std::uint32_t> order;
  DijkstraHeap<std::uint32_t> heap;
  std::uint64_t seq = 1;

  dist[source] = 0.0;
  integral[source] = 1;
  // Marking the source as reached gives it an entry in the predecessor output, with an empty list
  // unless a tie adds to it.
  reached[source] = 1;
  first_reach.push_back(static_cast<std::uint32_t>(source));
  heap.push(0.0, seq, static_cast<std::uint32_t>(source));
  while (auto top = heap.pop()) {
    const auto [c, _, u] = *top;
    if (settled[u] || c > dist[u]) continue;
    settled[u] = 1;
    order.push_back(u);
    for (std::uint64_t j = rows.offsets[u]; j < rows.offsets[u + 1]; ++j) {
      double candidate = rows.weights[j] + c;
      if (cutoff && candidate > *cutoff) continue;
      std::uint32_t v = rows.targets[j];
      if (settled[v]) {
        // A settled node can still gain a tied predecessor through a zero-weight entry: with u and
        // v both at 3 and a weight of 0 from u to v, u is added after v has settled. The lists can
        // therefore contain cycles, and code that walks them must not assume every chain ends at
        // the source.
        if (candidate == dist[v]) preds[v].push_back(u);
      } else if (dist[v] > candidate || dist[v] == kInf) {
        dist[v] = candidate;
        integral[v] = integral[u] == 1 ? rows.integral[j] : 0;
        if (!reached[v]) {
          reached[v] = 1;
          first_reach.push_back(v);
        }
        // A strictly shorter path makes the earlier predecessors wrong, so the list is replaced.
        // If v is at 5 through a and b, a sum of 4 through c leaves just c.
        preds[v].assign(1, u);
        heap.push(candidate, ++seq, v);
      } else if (candidate == dist[v]) {
        // An exact tie adds a predecessor but leaves the flag alone, so `integral[v]` describes
        // the path that first set the current distance. No push is needed, as v already has a heap
        // entry at this distance.
        preds[v].push_back(u);
      }
    }
  }

  PredecessorDistanceResult out;
  out.predecessors.reserve(first_reach.size());
  // The two outputs are ordered differently, predecessors by first reach and distances by
  // settling, so they must be matched by name and not by position.
  for (std::uint32_t v : first_reach) {
    std::vector<std::string> names;
    names.reserve(preds[v].size());
    for (std::uint32_t p : preds[v]) names.emplace_back(keys[p]);
    out.predecessors.emplace_back(std::string(keys[v]), std::move(names));
  }
  out.distances.reserve(order.size());
  for (std::uint32_t u : order) {
    out.distances.push_back({std::string(keys[u]), dist[u], integral[u] == 1});
  }
  return out;
}

PredecessorDistanceResult dijkstra_predecessor_and_distance(const Graph& g,
                                                            std::string_view source,
                                                            std::string_view weight,
                                                            std::optional<double> cutoff) {
  return over_store<PredecessorDistanceResult>(g, source, weight, RowSide::successors,
                                                predecessor_search(cutoff));
}

PredecessorDistanceResult dijkstra_predecessor_and_distance_directed(
    const DiGraph& g, std::string_view source, std::string_view weight,
    std::optional<double> cutoff) {
  return over_store<PredecessorDistanceResult>(g, source, weight, RowSide::successors,
                                                predecessor_search(cutoff));
}

// ---- integer-preserving store kernels

std::vector<TypedRow> single_source_dijkstra_path_length_typed_with_pred(
    const Graph& g, std::string_view source, std::string_view weight,
    std::optional<double> cutoff) {
  return over_store<std::vector<TypedRow>>(g, source, weight, RowSide::successors,
                                            typed_search(cutoff));
}

std::vector<TypedRow> single_source_dijkstra_path_length_typed_with_pred_directed(
    const DiGraph& g, std::string_view source, std::string_view weight,
    std::optional<double> cutoff) {
  return over_store<std::vector<TypedRow>>(g, source, weight, RowSide::successors,
                                            typed_search(cutoff));
}

// The search starts at the target and follows edges backwards, so a row's predecessor is the next
// node on the way to the target. For edges a to b and b to t, the row of a names b and the row of
// b names t. The cutoff bounds the distance to the target.
std::vector<TypedRow> single_target_dijkstra_path_length_typed_with_pred_directed(
    const DiGraph& g, std::string_view target, std::string_view weight,
    std::optional<double> cutoff) {
  // The predecessor rows, each position weighted by its edge source -> row node.
  return over_store<std::vector<TypedRow>>(g, target, weight, RowSide::predecessors,
                                            typed_search(cutoff));
}

// An empty result covers an unknown source, an unknown target and an unreachable target alike.
// Both names are checked before the rows are built.
std::optional<std::pair<double, bool>> dijkstra_path_length_typed_directed(
    const DiGraph& g, std::string_view source, std::string_view target,
    std::string_view weight) {
  auto si = g.node_index(source);
  if (!si) return std::nullopt;
  auto ti = g.node_index(target);
  if (!ti) return std::nullopt;
  WeightedRows w = WeightedRows::directed(g, weight, WeightRule::dijkstra);
  const WeightedCsrView rows = w.view();
  const std::size_t n = rows.node_count();
  std::vector<double> dist(n, kInf);
  std::vector<std::uint8_t> integral(n, 0);
  std::vector<std::uint8_t> settled(n, 0);
  DijkstraHeap<std::uint32_t> heap;
  std::uint64_t seq = 1;
  dist[*si] = 0.0;
  integral[*si] = 1;
  heap.push(0.0, seq, static_cast<std::uint32_t>(*si));
  while (auto top = heap.pop()) {
    const auto [c, _, u] = *top;
    if (settled[u] || c > dist[u] + kTolerance) continue;
    settled[u] = 1;
    // The answer is taken when the target is popped, not when it is first reached, because a
    // shorter path may still turn up: a direct edge of 10 can be beaten by a detour of 4. Equal
    // source and target return 0 and true on the first pop.
    if (u == *ti) return std::pair<double, bool>{c, integral[u] == 1};
    for (std::uint64_t j = rows.offsets[u]; j < rows.offsets[u + 1]; ++j) {
      std::uint32_t v = rows.targets[j];
      double candidate = rows.weights[j] + c;
      if (!(candidate < dist[v] - kTolerance)) continue;
      dist[v] = candidate;
      // The flags are read without a test here, which relies on the rows having been built with
      // the `dijkstra` rule above.
      integral[v] = integral[u] == 1 ? rows.integral[j] : 0;
      heap.push(candidate, ++seq, v);
    }
  }
  return std::nullopt;
}

}  // namespace vko_algorithms
