// Per-source Brandes searches and accumulations (see brandes_pass.hpp). The
// floating-point operations and their order below fix every score's bits.
#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "algorithms/centrality/brandes_pass.hpp"

namespace vko_algorithms::brandes {

// The limit itself is refused too, so the largest count accepted is 4294967294. Undirected callers
// pass 0 for the entries, so for them only the node count is tested here.
void require_u32_positions(std::size_t nodes, std::size_t entries) {
  constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
  if (nodes >= limit || entries >= limit) {
    throw std::length_error("betweenness needs fewer than 4294967295 nodes and row entries; got " +
                            std::to_string(nodes) + " nodes and " + std::to_string(entries) + " row entries");
  }
}

// The comma operator puts the size check inside the initializer of `own_`, so an oversized store
// throws before any row is copied. Both views point into `own_`, so they are usable only while
// this object lives.
HopRows::HopRows(const vko_classes::Graph& g)
    : own_((require_u32_positions(g.node_count(), 0), compress_rows(g))) {
  fwd_ = rev_ = own_.view();
}

HopRows::HopRows(const vko_classes::digraph::DiGraph& g) {
  require_u32_positions(g.node_count(), g.edge_count());
  // Holding the shared pointer keeps the offset and neighbour arrays alive for as long as the two
  // views taken from them.
  csr_ = digraph_rows(g);
  fwd_ = successor_view(*csr_);
  rev_ = RowView{csr_->pred_offsets, csr_->pred_sources};
}

WeightedRows weighted_rows(const vko_classes::Graph& g, std::optional<std::string_view> weight) {
  require_u32_positions(g.node_count(), 0);
  auto rows = WeightedRows::undirected(g, weight.value_or(""), WeightRule::general);
  // Without a name, whatever the lookup stored is overwritten entry by entry. The row structure
  // stays as built and every edge weighs 1.0.
  if (!weight) rows.weights.assign(rows.weights.size(), 1.0);
  return rows;
}

WeightedRows weighted_rows(const vko_classes::digraph::DiGraph& g, std::optional<std::string_view> weight) {
  require_u32_positions(g.node_count(), g.edge_count());
  auto rows = WeightedRows::directed(g, weight.value_or(""), WeightRule::general);
  if (!weight) rows.weights.assign(rows.weights.size(), 1.0);
  return rows;
}

std::vector<std::uint32_t> all_sources(std::size_t n) {
  std::vector<std::uint32_t> out(n);
  std::iota(out.begin(), out.end(), std::uint32_t{0});
  return out;
}

// ---- unweighted ----

BrandesScratch::BrandesScratch(std::size_t n) : sigma(n, 0.0), dist(n, -1), delta(n, 0.0) { queue.reserve(n); }

namespace {

// Clears what the last search touched: every value it changed belongs to a
// node it reached.
void reset(BrandesScratch& sc) {
  for (const std::uint32_t v : sc.queue) {
    sc.sigma[v] = 0.0;
    sc.dist[v] = -1;
    sc.delta[v] = 0.0;
  }
  // The list goes last because the loop above needs it to know which nodes to clear.
  sc.queue.clear();
}

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point from) {
  const auto d = std::chrono::steady_clock::now() - from;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace

// The queue is a plain vector read by index and never popped, so after the search it doubles as
// the visiting order. Nodes leave it by non-decreasing distance, so sigma[v] is final when v is
// expanded. With s to a, s to b, a to t and b to t, sigma[t] becomes 1 from a and then 2 from b.
PassCounters bfs_count(BrandesScratch& sc, RowView fwd, std::uint32_t s) {
  reset(sc);
  double* sigma = sc.sigma.data();
  std::int64_t* dist = sc.dist.data();
  auto& queue = sc.queue;
  sigma[s] = 1.0;
  dist[s] = 0;
  queue.push_back(s);
  PassCounters c;
  c.queue_peak = 1;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const std::uint32_t v = queue[i];
    const auto row = fwd.row(v);
    if (row.empty()) continue;
    const std::int64_t d = dist[v] + 1;
    const double sv = sigma[v];
    for (const std::uint32_t w : row) {
      if (dist[w] < 0) {
        dist[w] = d;
        const std::size_t p = queue.size();
        queue.push_back(w);
        // Position minus position: a source at 0 with three new neighbours queues them at 1, 2 and
        // 3, which gives a peak of 3.
        c.queue_peak = std::max<std::uint64_t>(c.queue_peak, p - i);
        sigma[w] = sigma[w] + sv;
      } else if (dist[w] == d) {
        sigma[w] = sigma[w] + sv;
      }
    }
    c.edges_scanned += row.size();
  }
  c.reached = queue.size();
  return c;
}


// Must follow bfs_count on the same scratch, which leaves delta at zero. Walking backwards makes
// delta[w] final before it is shared out. On the path s, a, t, node t gives a (1 / 1) * (0 + 1) =
// 1, so without endpoints a scores 1 and t scores 0.
void accumulate(BrandesScratch& sc, RowView rev, std::uint32_t s, bool endpoints, std::span<double> out) {
  const double* sigma = sc.sigma.data();
  const std::int64_t* dist = sc.dist.data();
  double* delta = sc.delta.data();
  const auto& order = sc.queue;
  if (endpoints) out[s] += static_cast<double>(order.size() - 1);
  for (std::size_t k = order.size(); k-- > 0;) {
    const std::uint32_t w = order[k];
    const double sw = sigma[w], dw = delta[w];
    const std::int64_t hw = dist[w];
    // The test hw > 0 does more than skip the source. A reverse row may name a node that was not
    // reached, whose distance of -1 plus 1 would equal the source's 0.
    if (sw > 0.0 && hw > 0) {
      for (const std::uint32_t v : rev.row(w)) {
        if (dist[v] + 1 == hw) delta[v] = (sigma[v] / sw) * (dw + 1.0) + delta[v];
      }
    }
    if (w != s) out[w] += endpoints ? dw + 1.0 : dw;
  }
}

void accumulate_subset(BrandesScratch& sc, RowView rev, std::uint32_t s, std::span<const std::uint8_t> target,
                       std::span<double> totals) {
  const double* sigma = sc.sigma.data();
  const std::int64_t* dist = sc.dist.data();
  double* delta = sc.delta.data();
  const auto& order = sc.queue;
  for (std::size_t k = order.size(); k-- > 0;) {
    const std::uint32_t w = order[k];
    if (!(sigma[w] > 0.0)) continue;
    const std::int64_t hw = dist[w];
    if (hw > 0) {
      const double t = target[w] && w != s ? 1.0 : 0.0;
      // One coefficient is formed per w and then multiplied by each sigma[v], whereas the full
      // accumulation divides first. The two can round differently, so merging them would change
      // score bits. A node that is no target passes on only what it received.
      const double c = (t + delta[w]) / sigma[w];
      for (const std::uint32_t v : rev.row(w)) {
        if (dist[v] + 1 == hw) delta[v] = sigma[v] * c + delta[v];
      }
    }
    if (w != s) totals[w] = delta[w] + totals[w];
  }
}

PassCounters brandes_source_delta(BrandesScratch& sc, RowView fwd, RowView rev, std::uint32_t s, bool endpoints,
                                  std::span<double> out, PhaseTimes* times) {
  if (!times) {
    const PassCounters c = bfs_count(sc, fwd, s);
    accumulate(sc, rev, s, endpoints, out);
    return c;
  }
  auto t = std::chrono::steady_clock::now();
  // Clearing here lets its cost be timed apart. The reset inside bfs_count then finds an empty
  // queue and does nothing, so the search time covers the search almost alone.
  reset(sc);
  times->reset += elapsed_ns(t);
  t = std::chrono::steady_clock::now();
  const PassCounters c = bfs_count(sc, fwd, s);
  times->search += elapsed_ns(t);
  t = std::chrono::steady_clock::now();
  accumulate(sc, rev, s, endpoints, out);
  times->accumulate += elapsed_ns(t);
  return c;
}

// ---- weighted ----

namespace {

// Heap order: a comes out before b when it is nearer, or, at equal
// distances, when it was pushed first (counters are unique, so no two
// entries tie and the pop order is fixed whatever the heap's shape).
inline bool comes_first(const WeightedBrandesHeapEntry& a, const WeightedBrandesHeapEntry& b) noexcept {
  if (a.distance < b.distance) return true;
  if (b.distance < a.distance) return false;
  return a.counter < b.counter;
}

// A 4-ary heap of the queued nodes, one entry per node: `slot[x]` is x's
// place. A node queued again at a shorter distance has its entry rewritten
// and moved up instead of a second entry pushed, so the heap never holds an
// entry that would come out stale.
constexpr std::size_t kHeapArity = 4;

// Puts `e` at place i or above by moving later entries down into the hole. Whatever stood at i is
// overwritten, so a new entry needs a blank slot appended first. It never sinks, so `e` must not
// come out later than an entry it replaces. Places 5 to 8 share parent 1.
void place_up(std::vector<WeightedBrandesHeapEntry>& heap, std::uint32_t* slot, std::size_t i,
              const WeightedBrandesHeapEntry& e) {
  WeightedBrandesHeapEntry* h = heap.data();
  while (i > 0) {
    const std::size_t parent = (i - 1) / kHeapArity;
    if (!comes_first(e, h[parent])) break;
    h[i] = h[parent];
    slot[h[i].node] = static_cast<std::uint32_t>(i);
    i = parent;
  }
  h[i] = e;
  slot[e.node] = static_cast<std::uint32_t>(i);
}

// The heap must not be empty. The last entry fills the hole at the root and sinks past children
// that come out earlier. The popped node's slot is left as it was, which is harmless because slots
// are read only for nodes marked kQueued.
WeightedBrandesHeapEntry pop_first(std::vector<WeightedBrandesHeapEntry>& heap, std::uint32_t* slot) {
  const WeightedBrandesHeapEntry top = heap.front();
  const WeightedBrandesHeapEntry last = heap.back();
  heap.pop_back();
  const std::size_t size = heap.size();
  if (size == 0) return top;
  WeightedBrandesHeapEntry* h = heap.data();
  std::size_t i = 0;
  for (;;) {
    const std::size_t first = i * kHeapArity + 1;
    if (first >= size) break;
    // The last group of children may be short: with 7 entries, place 1 has children 5 and 6 only.
    const std::size_t end = std::min(first + kHeapArity, size);
    std::size_t best = first;
    for (std::size_t c = first + 1; c < end; ++c) {
      if (comes_first(h[c], h[best])) best = c;
    }
    if (!comes_first(h[best], last)) break;
    h[i] = h[best];
    slot[h[i].node] = static_cast<std::uint32_t>(i);
    i = best;
  }
  h[i] = last;
  slot[last.node] = static_cast<std::uint32_t>(i);
  return top;
}

// settled[] during a search: 0 never queued, kQueued in the heap, 1 settled
// (after the search only 0 and 1 remain: the heap drains).
constexpr std::uint8_t kQueued = 2;

// `slot` needs no clearing since it is written whenever a node is queued. The inner lists are
// cleared rather than freed, so later searches reuse their memory.
void reset(WeightedScratch& sc) {
  for (const std::uint32_t v : sc.stack) {
    sc.sigma[v] = 0.0;
    sc.dist[v] = std::numeric_limits<double>::infinity();
    sc.settled[v] = 0;
    sc.preds[v].clear();
    if (!sc.pred_edges.empty()) sc.pred_edges[v].clear();
    sc.delta[v] = 0.0;
  }
  sc.stack.clear();
  sc.heap.clear();
}

}  // namespace

WeightedScratch::WeightedScratch(std::size_t n)
    : sigma(n, 0.0),
      dist(n, std::numeric_limits<double>::infinity()),
      settled(n, 0),
      slot(n, 0),
      preds(n),
      delta(n, 0.0) {
  stack.reserve(n);
  // One entry per node at most, so n places are enough for the whole search.
  heap.reserve(n);
}

namespace {

template <bool kEdges>
void search(WeightedScratch& sc, const WeightedCsrView& rows, std::span<const std::uint32_t> edge_of,
            std::uint32_t s) {
  reset(sc);
  if constexpr (kEdges) {
    // Sized on the first search that records edges, so scratches used only for node scores don't
    // pay for it.
    if (sc.pred_edges.size() != sc.preds.size()) sc.pred_edges.resize(sc.preds.size());
  }
  double* sigma = sc.sigma.data();
  double* dist = sc.dist.data();
  auto& heap = sc.heap;
  sigma[s] = 1.0;
  dist[s] = 0.0;
  std::uint8_t* state = sc.settled.data();
  std::uint32_t* slot = sc.slot.data();
  heap.emplace_back();
  place_up(heap, slot, 0, {0.0, 0, s, s});
  state[s] = kQueued;
  std::uint64_t next = 1;
  while (!heap.empty()) {
    const WeightedBrandesHeapEntry top = pop_first(heap, slot);
    const std::uint32_t v = top.node;
    // Queuing set sigma[v] to 0 and left out the pusher's share, which is added here; ties added
    // theirs when scanned. With unit weights and two routes to t through a and b, each holding 2,
    // b's tie adds 2 and this line adds a's 2. That makes 4, and each route gets 2 / 4.
    sigma[v] = sigma[top.pred] + sigma[v];
    sc.stack.push_back(v);
    state[v] = 1;
    const double sv = sigma[v];
    const double d = top.distance;
    for (std::uint64_t k = rows.offsets[v]; k < rows.offsets[v + 1]; ++k) {
      const std::uint32_t x = rows.targets[k];
      const double t = rows.weights[k] + d;
      // With negative weights a settled x may be offered a shorter distance. It fails this test
      // and also the equality below, so the offer is dropped.
      if (state[x] != 1 && dist[x] > t) {
        dist[x] = t;
        // A shortened entry takes a fresh counter and so loses its place among ties. If x is
        // queued at 5 and y at 3, then x lowered to 3 still pops after y.
        const WeightedBrandesHeapEntry e{t, next++, v, x};
        if (state[x] == kQueued) {
          // The new distance is strictly smaller than the old one, so moving up is enough.
          place_up(heap, slot, slot[x], e);
        } else {
          state[x] = kQueued;
          heap.emplace_back();
          place_up(heap, slot, heap.size() - 1, e);
        }
        sigma[x] = 0.0;
        // Replaces the whole list, because earlier predecessors belong to a longer path. The edge
        // list changes in the same step so that both stay aligned by index.
        sc.preds[x].assign(1, v);
        if constexpr (kEdges) sc.pred_edges[x].assign(1, edge_of[k]);
      } else if (dist[x] == t) {
        sigma[x] = sigma[x] + sv;
        sc.preds[x].push_back(v);
        if constexpr (kEdges) sc.pred_edges[x].push_back(edge_of[k]);
      }
    }
  }
}

}  // namespace

void weighted_search(WeightedScratch& sc, const WeightedCsrView& rows, std::uint32_t s) {
  search<false>(sc, rows, {}, s);
}

void weighted_search(WeightedScratch& sc, const WeightedCsrView& rows, std::span<const std::uint32_t> edge_of,
                     std::uint32_t s) {
  search<true>(sc, rows, edge_of, s);
}

// Needs the stack, counts and predecessor lists of a weighted_search from the same s. The sweep
// calls the lambda once w's dependency is final, and the source's own value is left out.
void weighted_accumulate(WeightedScratch& sc, std::uint32_t s, bool endpoints, std::span<double> out) {
  if (endpoints) out[s] += static_cast<double>(sc.stack.size() - 1);
  weighted_dependencies(sc, kEveryNodeCounts, [&](std::uint32_t w, double dw) {
    if (w != s) out[w] += endpoints ? dw + 1.0 : dw;
  });
}

void weighted_accumulate_subset(WeightedScratch& sc, std::uint32_t s, std::span<const std::uint8_t> target,
                                std::span<double> totals) {
  weighted_dependencies(
      sc, [&](std::uint32_t w) { return target[w] && w != s ? 1.0 : 0.0; },
      [&](std::uint32_t w, double dw) {
        if (w != s) totals[w] = dw + totals[w];
      });
}

PassCounters weighted_brandes_source_delta(WeightedScratch& sc, const WeightedCsrView& rows, std::uint32_t s,
                                           bool endpoints, std::span<double> out) {
  weighted_search(sc, rows, s);
  weighted_accumulate(sc, s, endpoints, out);
  // The weighted search keeps no counters, so the caller gets default ones.
  return {};
}

}  // namespace vko_algorithms::brandes
