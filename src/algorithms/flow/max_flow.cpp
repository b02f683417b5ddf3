// The residual network and the shortest-augmenting-path method, with the
// maximum-flow and minimum-cut kernels over it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/flow/flow.hpp"
#include "runtime/json.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::NodeIndex;
using vko_classes::digraph::DiGraph;

constexpr const char* kFlowClaim = "O(|V| * |E|^2)";
constexpr double kFlowFloor = 1e-12;
constexpr std::uint64_t kNoArc = std::numeric_limits<std::uint64_t>::max();

// The store index of `key` among `names`, or none.
std::optional<std::size_t> find_name(const std::vector<std::string_view>& names, std::string_view key) {
  // The scan is linear and returns the first match. The position found is the store index that the
  // network's methods expect.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return i;
  return std::nullopt;
}

ComplexityWitness witness(const char* algorithm, const FlowCounters& c) {
  return ComplexityWitness{algorithm, kFlowClaim, c.nodes_touched, c.edges_scanned, c.queue_peak};
}

// Both terminals looked up, the source first; equal keys are no error.
FlowOutcome<std::pair<std::size_t, std::size_t>> terminals(const std::vector<std::string_view>& names,
                                                           std::string_view source, std::string_view sink) {
  // The order of the lookups decides the error: when both keys are missing, the source is the one
  // named.
  auto s = find_name(names, source);
  if (!s) return flow_node_missing(source);
  auto t = find_name(names, sink);
  if (!t) return flow_node_missing(sink);
  return std::pair{*s, *t};
}

}  // namespace

vko_runtime::Error flow_node_missing(std::string_view key) {
  return vko_runtime::Error::general("node " + std::string(key) + " not in graph");
}

std::vector<std::string_view> store_names(const Graph& g) {
  std::vector<std::string_view> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.push_back(g.node_name(i));
  return out;
}

std::vector<std::string_view> store_names(const DiGraph& g) {
  std::vector<std::string_view> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.push_back(g.node_key(i));
  return out;
}

// ---- the network ----

FlowNetwork::FlowNetwork(std::vector<std::string_view> names, CapacityRowsView rows) : names_(std::move(names)) {
  const std::size_t n = names_.size();
  store_of_.resize(n);
  // store_of_ starts as the identity and is then sorted by key, and rank_ becomes its inverse. For
  // names c, a, b the result is store_of_ = {1, 2, 0} and rank_ = {2, 0, 1}. Public methods take
  // store indices and convert them through rank_.
  for (std::size_t i = 0; i < n; ++i) store_of_[i] = static_cast<NodeIndex>(i);
  sort_by_canonical_key(store_of_, [&](NodeIndex i) { return names_[i]; });
  rank_.resize(n);
  for (std::size_t c = 0; c < n; ++c) rank_[store_of_[c]] = static_cast<std::uint32_t>(c);

  // Input arcs and, for each non-loop arc, a reverse candidate, filed by
  // tail as (head << 32 | id): id < arcs is input arc id, a larger id the
  // reverse of input arc id - arcs. Sorted within each row, a head's input
  // arcs (first in input order) come before its reverse candidates.
  const std::size_t arcs = rows.targets.size();
  input_tail_.resize(arcs);
  for (std::size_t u = 0; u < rows.node_count() && u < n; ++u)
    for (std::uint64_t p = rows.offsets[u]; p < rows.offsets[u + 1]; ++p) input_tail_[p] = static_cast<std::uint32_t>(u);
  input_capacity_.assign(rows.capacities.begin(), rows.capacities.end());

  // A counting pass sizes the rows: the entries of row x are counted in slot x + 1, so the running
  // sum below turns counts into row starts. A non-loop arc counts once for its tail and once for
  // its head, a self-loop only once.
  std::vector<std::uint64_t> start(n + 1, 0);
  for (std::size_t k = 0; k < arcs; ++k) {
    ++start[rank_[input_tail_[k]] + 1];
    if (input_tail_[k] != rows.targets[k]) ++start[rank_[rows.targets[k]] + 1];
  }
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::uint64_t> filed(start[n]);
  {
    std::vector<std::uint64_t> cursor(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < arcs; ++k) {
      const std::uint64_t tail = rank_[input_tail_[k]], head = rank_[rows.targets[k]];
      // The id sits in the low 32 bits, so arcs + k must stay below 2^32 for the head to remain
      // readable. Sorting these numbers then orders a row by head first and id second.
      filed[cursor[tail]++] = head << 32 | k;
      if (tail != head) filed[cursor[head]++] = tail << 32 | (arcs + k);
    }
  }
  offsets_.assign(n + 1, 0);
  input_position_.assign(arcs, kNoArc);
  heads_.reserve(filed.size());
  capacity_.reserve(filed.size());
  listed_.reserve(filed.size());
  for (std::size_t u = 0; u < n; ++u) {
    std::sort(filed.begin() + static_cast<std::ptrdiff_t>(start[u]), filed.begin() + static_cast<std::ptrdiff_t>(start[u + 1]));
    for (std::uint64_t i = start[u]; i < start[u + 1];) {
      const std::uint32_t head = static_cast<std::uint32_t>(filed[i] >> 32);
      // The smallest id of the group decides what the entry is. With 3 input arcs, ids 0 and 4
      // under one head mean input arc 0 and the reverse of arc 1; 0 < 3, so the entry takes arc
      // 0's capacity. A group holding only id 4 becomes a reverse-only entry with capacity 0.0 and
      // listed_ 0.
      const std::uint64_t first = filed[i] & 0xFFFFFFFFu;
      const std::uint64_t pos = heads_.size();
      heads_.push_back(head);
      capacity_.push_back(first < arcs ? input_capacity_[first] : 0.0);
      listed_.push_back(first < arcs ? 1 : 0);
      // The whole group collapses into the single entry at pos, and each input arc in it remembers
      // that position so that flow_arcs can find its residual later. This loop also advances i to
      // the next head.
      for (; i < start[u + 1] && (filed[i] >> 32) == head; ++i) {
        const std::uint64_t id = filed[i] & 0xFFFFFFFFu;
        if (id < arcs) input_position_[id] = pos;
      }
    }
    offsets_[u + 1] = heads_.size();
  }
  // Walking the tails in ascending order meets the entries of each row v in
  // head order, so the opposite of every entry is the next one of its head's row.
  reverse_.resize(heads_.size());
  // The pairing needs an entry v -> u for every u -> v, which the reverse candidates guarantee. A
  // self-loop ends up paired with itself, since the smaller tails have already used up the places
  // before it in its row.
  std::vector<std::uint64_t> next(offsets_.begin(), offsets_.end() - 1);
  for (std::size_t u = 0; u < n; ++u)
    for (std::uint64_t p = offsets_[u]; p < offsets_[u + 1]; ++p) reverse_[p] = static_cast<std::uint32_t>(next[heads_[p]]++);
  pred_arc_.assign(n, kNoArc);
  seen_.assign(n, 0);
  exact_ = exact_capacities(input_capacity_);
}

// Each round searches breadth-first for a shortest path with spare capacity, pushes the path's
// bottleneck along it and adds that to the value. It ends when the sink is not reached. The copies
// taken first make runs independent of one another, while the final residuals stay in place for
// flow_arcs and reaching.
double FlowNetwork::run(std::size_t source, std::size_t sink, FlowCounters& c) {
  residual_ = capacity_;
  present_ = listed_;
  const std::uint32_t s = rank_[source];
  const std::uint32_t t = rank_[sink];
  double value = 0.0;
  for (;;) {
    // A node counts as seen when its mark equals the current stamp, so a new search needs no
    // clearing. Only when the counter wraps to 0 are the marks erased, as old ones could otherwise
    // match a reused stamp.
    if (++stamp_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      stamp_ = 1;
    }
    queue_.clear();
    queue_.push_back(s);
    seen_[s] = stamp_;
    ++c.nodes_touched;
    c.queue_peak = std::max<std::uint64_t>(c.queue_peak, 1);
    bool found = false;
    for (std::size_t front = 0; front < queue_.size() && !found;) {
      const std::uint32_t u = queue_[front++];
      for (std::uint64_t p = offsets_[u]; p < offsets_[u + 1]; ++p) {
        // A reverse-only entry does not exist until flow has been pushed over its partner, so it
        // is skipped before the scan counter moves. Entries that exist but are saturated are still
        // counted.
        if (!present_[p]) continue;
        ++c.edges_scanned;
        const std::uint32_t v = heads_[p];
        if (residual_[p] <= 0.0 || seen_[v] == stamp_) continue;
        pred_arc_[v] = p;
        seen_[v] = stamp_;
        ++c.nodes_touched;
        // The sink is counted as touched but never queued, and the search stops at once. The first
        // arc found into the sink therefore fixes the path.
        if (v == t) {
          found = true;
          break;
        }
        queue_.push_back(v);
        // Taken nodes stay in the vector, so the number waiting is the size minus front: 5 pushed
        // and 2 taken leaves 3.
        c.queue_peak = std::max<std::uint64_t>(c.queue_peak, queue_.size() - front);
      }
    }
    if (!found) break;
    double b = std::numeric_limits<double>::infinity();
    // The path is walked backwards from the sink. pred_arc_ gives the arc into v, and the head of
    // that arc's opposite is its tail, the next node to visit.
    for (std::uint32_t v = t; v != s;) {
      const std::uint64_t p = pred_arc_[v];
      b = std::min(b, residual_[p]);
      v = heads_[reverse_[p]];
    }
    // A bottleneck that is infinite, NaN or not positive ends the run before it can reach the
    // residuals or the value.
    if (!(std::isfinite(b) && b > 0.0)) break;
    for (std::uint32_t v = t; v != s;) {
      const std::uint64_t p = pred_arc_[v];
      residual_[p] = std::max(residual_[p] - b, 0.0);
      const std::uint64_t q = reverse_[p];
      // The first push over an arc brings its opposite into existence, and from then on searches
      // scan and count it. Pushing 3 over an arc of capacity 5 leaves 2 there and adds 3 to the
      // opposite entry, which a later path may use to cancel that flow.
      if (!present_[q]) {
        present_[q] = 1;
        residual_[q] = 0.0;
      }
      residual_[q] += b;
      v = heads_[q];
    }
    value += b;
  }
  return value;
}

// Each phase labels nodes with their distance from the source, then saturates paths that climb
// exactly one level per arc until none is left. The terminals must differ: with s == t the
// augmenting step would run on an empty path.
double FlowNetwork::run_blocking(std::size_t source, std::size_t sink) {
  residual_ = capacity_;
  present_ = listed_;
  const std::size_t n = names_.size();
  const std::uint32_t s = rank_[source];
  const std::uint32_t t = rank_[sink];
  level_.resize(n);
  current_.resize(n);
  double value = 0.0;
  for (;;) {
    // Levels by breadth-first search over positive residuals; nothing past
    // the sink's level is expanded.
    std::fill(level_.begin(), level_.end(), -1);
    level_[s] = 0;
    queue_.clear();
    queue_.push_back(s);
    for (std::size_t front = 0; front < queue_.size();) {
      const std::uint32_t u = queue_[front++];
      // Nodes leave the queue in level order, so once one at the sink's level comes up, no later
      // node can lie on a shortest path.
      if (level_[t] >= 0 && level_[u] >= level_[t]) break;
      for (std::uint64_t p = offsets_[u]; p < offsets_[u + 1]; ++p) {
        const std::uint32_t v = heads_[p];
        if (residual_[p] > 0.0 && level_[v] < 0) {
          level_[v] = level_[u] + 1;
          queue_.push_back(v);
        }
      }
    }
    if (level_[t] < 0) break;
    // current_[u] is the first arc of u not yet ruled out in this phase. It only moves forward,
    // which keeps a phase from rescanning rows, and it must be reset here because the new levels
    // make other arcs usable.
    for (std::size_t u = 0; u < n; ++u) current_[u] = offsets_[u];
    // A blocking flow: depth-first advance along current arcs, augment at
    // the sink, retreat to the tail of the first saturated arc.
    path_.clear();
    for (std::uint32_t u = s;;) {
      if (u == t) {
        double b = std::numeric_limits<double>::infinity();
        for (std::uint64_t p : path_) b = std::min(b, residual_[p]);
        for (std::uint64_t p : path_) {
          residual_[p] -= b;
          const std::uint64_t q = reverse_[p];
          // The mark can be set without clearing the residual, since a reverse-only entry already
          // starts at 0.0 from capacity_. reaching depends on this mark.
          present_[q] = 1;
          residual_[q] += b;
        }
        value += b;
        // The arc that set the bottleneck is now exactly 0.0, so the scan stops within the path.
        // Residuals 4, 2, 3 give b = 2 and become 2, 0, 1; k is 1, the first arc is kept and the
        // walk resumes from its head.
        std::size_t k = 0;
        while (residual_[path_[k]] > 0.0) ++k;
        path_.resize(k);
        u = k == 0 ? s : heads_[path_[k - 1]];
        continue;
      }
      // This is a reference into current_, so skipping an arc here lasts for the phase. An arc
      // that is taken is not skipped, and can be used again while it has capacity left.
      std::uint64_t& c = current_[u];
      const std::uint64_t end = offsets_[u + 1];
      while (c < end && !(residual_[c] > 0.0 && level_[heads_[c]] == level_[u] + 1)) ++c;
      if (c < end) {
        path_.push_back(c);
        u = heads_[c];
        continue;
      }
      // With level -1 the node no longer matches the one-level-up test of any arc. If the path is
      // empty, the dead end is the source itself and the phase is over.
      level_[u] = -1;  // a dead end for the rest of the phase
      if (path_.empty()) break;
      const std::uint64_t p = path_.back();
      path_.pop_back();
      u = heads_[reverse_[p]];
      // The arc that led to the dead end is passed over, so the tail continues with its next one.
      ++current_[u];
    }
  }
  return value;
}

std::vector<FlowNetwork::Arc> FlowNetwork::flow_arcs() const {
  std::vector<Arc> out;
  for (std::size_t k = 0; k < input_position_.size(); ++k) {
    const std::uint64_t p = input_position_[k];
    // Flow pushed over the opposite arc raises this residual above the capacity and makes the
    // difference negative. On an undirected edge of capacity 4 carrying 3 from u to v, the
    // residuals are 1 and 7, so the differences are 3 and -3 and only u -> v is listed.
    double f = input_capacity_[k] - residual_[p];
    if (!(f > 0.0)) f = 0.0;
    if (f > kFlowFloor) out.push_back(Arc{input_tail_[k], store_of_[heads_[p]], f});
  }
  return out;
}

// The search runs backwards from the sink over the residuals of the last run, so it must follow
// one. It uses its own marks and queue and leaves the network unchanged. After a maximum flow, the
// nodes left at 0 form the source side of a minimum cut.
std::vector<std::uint8_t> FlowNetwork::reaching(std::size_t sink, FlowCounters& c) const {
  const std::size_t n = names_.size();
  std::vector<std::uint8_t> marked(n, 0);
  std::vector<std::uint32_t> queue;
  const std::uint32_t t = rank_[sink];
  marked[t] = 1;
  queue.push_back(t);
  std::uint64_t nodes = 1, scanned = 0, peak = 1;
  for (std::size_t front = 0; front < queue.size();) {
    const std::uint32_t x = queue[front++];
    // The tails of the entries into x, ascending: the heads of x's own row
    // whose opposite entry exists.
    for (std::uint64_t p = offsets_[x]; p < offsets_[x + 1]; ++p) {
      // p leads from x to w, but the question is whether w can still send to x, so the residual
      // tested is that of the opposite entry q.
      const std::uint64_t q = reverse_[p];
      const std::uint32_t w = heads_[p];
      if (!present_[q] || marked[w]) continue;
      ++scanned;
      if (residual_[q] > 0.0) {
        marked[w] = 1;
        queue.push_back(w);
        ++nodes;
        peak = std::max<std::uint64_t>(peak, queue.size() - front);
      }
    }
  }
  c.nodes_touched += nodes;
  c.edges_scanned += scanned;
  c.queue_peak = std::max(c.queue_peak, peak);
  std::vector<std::uint8_t> by_store(n, 0);
  // The marks are held by canonical index, while callers index the result by store position.
  for (std::size_t i = 0; i < n; ++i) by_store[i] = marked[rank_[i]];
  return by_store;
}

// ---- kernels ----

FlowSolution solve_max_flow(std::vector<std::string_view> names, CapacityRowsView rows, std::size_t s,
                            std::size_t t, FlowAsk ask) {
  FlowSolution out;
  // On success no network is built, so the keys are never sorted and the counters stay zero.
  // Without a value from the fast method, control falls through to the network below.
  if (ask == FlowAsk::value) {
    // The fastest method finds the value, without the keys' order.
    if (const auto value = exact_max_flow_value(rows, names.size(), s, t)) {
      out.value = *value;
      return out;
    }
  }
  FlowNetwork network(std::move(names), rows);
  // Counters and arc flows depend on which augmenting paths are taken, so these two requests must
  // use run. The value and the cut sides are the same for every maximum flow of an exact network,
  // so the other requests may take the faster method.
  const bool paths = ask == FlowAsk::paths || ask == FlowAsk::flows;
  out.value = paths ? network.run(s, t, out.counters) : network.run_fastest(s, t, out.counters);
  if (ask == FlowAsk::flows) out.arcs = network.flow_arcs();
  // Both extractions read the residuals of the run above, so they have to come after it.
  if (ask == FlowAsk::sides) out.reaches_sink = network.reaching(t, out.counters);
  return out;
}

FlowOutcome<MaxFlowResult> max_flow_edmonds_karp(std::vector<std::string_view> names, CapacityRowsView rows,
                                                 std::string_view source, std::string_view sink) {
  auto ends = terminals(names, source, sink);
  if (auto* e = std::get_if<vko_runtime::Error>(&ends)) return std::move(*e);
  const auto [s, t] = std::get<0>(ends);
  MaxFlowResult out;
  if (s == t) {
    out.witness = witness("edmonds_karp_max_flow", FlowCounters{1, 0, 1});
    return out;
  }
  // names is copied rather than moved because the loop below still turns arc indices back into
  // keys.
  const FlowSolution r = solve_max_flow(names, rows, s, t, FlowAsk::flows);
  out.flow_value = r.value;
  for (const auto& arc : r.arcs)
    out.flows.push_back(FlowEntry{std::string(names[arc.tail]), std::string(names[arc.head]), arc.flow});
  out.witness = witness("edmonds_karp_max_flow", r.counters);
  return out;
}

FlowOutcome<MinimumCutResult> minimum_cut_edmonds_karp(std::vector<std::string_view> names,
                                                       CapacityRowsView rows, std::string_view source,
                                                       std::string_view sink) {
  auto ends = terminals(names, source, sink);
  if (auto* e = std::get_if<vko_runtime::Error>(&ends)) return std::move(*e);
  const auto [s, t] = std::get<0>(ends);
  MinimumCutResult out;
  if (s == t) {
    for (std::size_t i = 0; i < names.size(); ++i)
      (i == s ? out.source_side : out.sink_side).emplace_back(names[i]);
    out.witness = witness("edmonds_karp_minimum_cut", FlowCounters{1, 0, 1});
    return out;
  }
  FlowCounters c;
  FlowNetwork net(std::move(names), rows);
  // run is used even for an exact network, because the witness reports its counters and
  // run_blocking keeps none. The backward search then adds its own work to the same c.
  out.cut_value = net.run(s, t, c);
  const auto marks = net.reaching(t, c);
  // names was moved into the network, so the keys are read back through it. A node that reaches
  // neither terminal has mark 0 and lands on the source side.
  for (std::size_t i = 0; i < net.node_count(); ++i)
    (marks[i] ? out.sink_side : out.source_side).emplace_back(net.name(i));
  out.witness = witness("edmonds_karp_minimum_cut", c);
  return out;
}

namespace {

template <class Store>
FlowOutcome<MaxFlowValueResult> store_flow_value(const Store& g, std::string_view source, std::string_view sink,
                                                 std::string_view capacity) {
  // The terminals are checked before any capacity is read, so a missing key or an equal pair costs
  // no pass over the edges.
  if (!g.node_index(source)) return flow_node_missing(source);
  if (!g.node_index(sink)) return flow_node_missing(sink);
  if (source == sink) return MaxFlowValueResult{0.0, 1, 0, 1};
  const WeightedRows rows = capacity_rows(g, capacity);
  // The paths request keeps the counters meaningful, at the price of never using the faster
  // methods here.
  const FlowSolution r =
      solve_max_flow(store_names(g), capacity_view(rows), *g.node_index(source), *g.node_index(sink), FlowAsk::paths);
  return MaxFlowValueResult{r.value, r.counters.nodes_touched, r.counters.edges_scanned, r.counters.queue_peak};
}

}  // namespace

FlowOutcome<MaxFlowValueResult> compute_max_flow_value(const Graph& g, std::string_view source,
                                                       std::string_view sink, std::string_view capacity) {
  return store_flow_value(g, source, sink, capacity);
}
FlowOutcome<MaxFlowValueResult> compute_max_flow_value(const DiGraph& g, std::string_view source,
                                                       std::string_view sink, std::string_view capacity) {
  return store_flow_value(g, source, sink, capacity);
}

namespace {

// `kernel(names, rows)` over the capacities of `g`.
template <class Store, class Kernel>
auto on_store(const Store& g, std::string_view capacity, Kernel&& kernel) {
  // rows has to outlive the kernel call, as the view points into it. The names are borrowed from
  // g, and the kernels copy keys into strings, so their results do not depend on either.
  const WeightedRows rows = capacity_rows(g, capacity);
  return kernel(store_names(g), capacity_view(rows));
}

}  // namespace

FlowOutcome<MaxFlowResult> max_flow_edmonds_karp(const Graph& g, std::string_view source, std::string_view sink,
                                                 std::string_view capacity) {
  // Inside the lambda the first argument is a vector of names, which selects the overload on names
  // and rows and not this function again.
  return on_store(g, capacity, [&](auto names, auto rows) { return max_flow_edmonds_karp(names, rows, source, sink); });
}
FlowOutcome<MaxFlowResult> max_flow_edmonds_karp_directed(const DiGraph& g, std::string_view source,
                                                          std::string_view sink, std::string_view capacity) {
  // The directed case shares the kernel; the difference lies in the rows, where capacity_rows for
  // a DiGraph lists successor arcs only. An arc u -> v of capacity 5 thus gives v -> u no capacity
  // of its own.
  return on_store(g, capacity, [&](auto names, auto rows) { return max_flow_edmonds_karp(names, rows, source, sink); });
}
FlowOutcome<MinimumCutResult> minimum_cut_edmonds_karp(const Graph& g, std::string_view source,
                                                       std::string_view sink, std::string_view capacity) {
  return on_store(g, capacity,
                  [&](auto names, auto rows) { return minimum_cut_edmonds_karp(names, rows, source, sink); });
}
FlowOutcome<MinimumCutResult> minimum_cut_edmonds_karp_directed(const DiGraph& g, std::string_view source,
                                                                std::string_view sink, std::string_view capacity) {
  return on_store(g, capacity,
                  [&](auto names, auto rows) { return minimum_cut_edmonds_karp(names, rows, source, sink); });
}

}  // namespace vko_algorithms
