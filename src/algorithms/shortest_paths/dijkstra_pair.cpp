// Source-to-target Dijkstra with early exit and the bidirectional search.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "algorithms/shortest_paths/multigraph_rows.hpp"
#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;

namespace {

template <class Store>
std::optional<PathToTarget> path_to_target(const Store& s, std::string_view source,
                                           std::string_view target, std::string_view weight) {
  auto sink = open_dijkstra_sink();
  const std::size_t n = s.node_count();
  auto finish = [&] { cgse_publish(vko_cgse::ReferenceAlgorithm::dijkstra, n, s.edge_count(), sink); };
  auto si = s.index(source);
  auto ti = s.index(target);
  if (!si || !ti) {
    finish();
    return std::nullopt;
  }
  if (*si == *ti) {
    finish();
    return PathToTarget{0.0, {std::string(source)}, true};
  }
  std::vector<double> dist(n, kInf);
  std::vector<std::uint32_t> pred(n, kNoNode);
  const auto tgt = static_cast<std::uint32_t>(*ti);
  EarlyExitCounters counters;
  auto cost = search_to_target(
      s, static_cast<std::uint32_t>(*si), tgt, weight, dist, pred, counters,
      [&](std::uint32_t u) {
        if (sink) sink->record_decision(s.key(u), "finalized");
      },
      [](std::uint32_t, std::uint32_t) {});
  if (!cost) {
    finish();
    return std::nullopt;
  }
  std::vector<std::uint32_t> path = index_path(tgt, pred, n);
  bool all_integer = true;
  vko_runtime::RoveVazir scratch;
  for (std::size_t i = 0; i + 1 < path.size() && all_integer; ++i) {
    all_integer = dijkstra_weight(s.value(path[i], path[i + 1], weight, scratch)).integral;
  }
  PathToTarget out{*cost, keys_of(path, [&](std::uint32_t i) { return s.key(i); }), all_integer};
  finish();
  return out;
}

// The bidirectional search is one loop over three policies: the rows
// (neighbours of v in direction d: 0 forward from the source, 1 backward from
// the target), their prices (none: no usable edge, skip the neighbour) and
// the path's integral check; and the storage of the per-direction final,
// seen and predecessor entries and heaps.

struct BidiUndirected {
  const Graph& g;
  std::string_view weight;
  std::span<const vko_classes::NodeIndex> row(int, std::size_t v) const {
    return UndirectedStore{g}.row(v);
  }
  std::optional<double> price(int, std::size_t v, std::size_t w) const {
    vko_runtime::RoveVazir scratch;
    return dijkstra_weight(undirected_edge_value(g, v, w, weight, scratch)).weight;
  }
  vko_runtime::AttrMapRef path_attrs(std::size_t a, std::size_t b) const {
    return undirected_edge_attrs(g, a, b);
  }
  std::string_view key(std::size_t i) const { return g.node_name(i); }
};

struct BidiDirected {
  const DiGraph& g;
  std::string_view weight;
  std::span<const vko_classes::NodeIndex> row(int d, std::size_t v) const {
    const auto& rows = d == 0 ? g.succ_rows() : g.pred_rows();
    return v < rows.size() ? std::span<const vko_classes::NodeIndex>(rows[v])
                           : std::span<const vko_classes::NodeIndex>{};
  }
  std::optional<double> price(int d, std::size_t v, std::size_t w) const {
    const auto* attrs = d == 0 ? directed_edge_attrs(g, v, w) : directed_edge_attrs(g, w, v);
    return dijkstra_weight(attrs, weight).weight;
  }
  const vko_runtime::AttrMap* path_attrs(std::size_t a, std::size_t b) const {
    return directed_edge_attrs(g, a, b);
  }
  std::string_view key(std::size_t i) const { return g.node_key(i); }
};

// Every edge of the path carries an integer, a boolean or no value.
template <class Rows>
bool simple_path_all_int(const Rows& r, const std::vector<std::size_t>& path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const vko_runtime::AttrMapRef attrs = r.path_attrs(path[i], path[i + 1]);
    if (attrs == nullptr) continue;
    auto it = attrs->find(r.weight);
    if (it == attrs->end()) continue;
    if (!it->second.is_bool() && !it->second.is_int()) return false;
  }
  return true;
}

// A MultiGraph: its integer adjacency both ways, pairs priced by the lenient
// rule; the path is integral while every pair's price is.
struct BidiMultiGraph {
  const vko_classes::MultiGraph& g;
  std::string_view weight;
  const vko_classes::IntAdjRows& adj;
  const std::vector<std::string_view>& names;
  std::span<const std::uint64_t> row(int, std::size_t v) const { return adj[v]; }
  std::optional<double> price(int, std::size_t v, std::size_t w) const {
    auto p = multigraph_min_parallel_dijkstra_weight(g, names[v], names[w], weight);
    if (!p) return std::nullopt;
    return p->weight;
  }
  std::string_view key(std::size_t i) const { return names[i]; }
};

bool path_all_int(const BidiUndirected& r, const std::vector<std::size_t>& p) { return simple_path_all_int(r, p); }
bool path_all_int(const BidiDirected& r, const std::vector<std::size_t>& p) { return simple_path_all_int(r, p); }

// A simple store searched over its Dijkstra-rule rows: the rows and weights
// of `views[d]` for direction d, read by position; keys and the path's
// integral check from the store. Weights are never negative here, which lets
// the search stop as soon as no later meeting can undercut the best one.
template <class Simple>
struct BidiRows : Simple {
  std::array<WeightedCsrView, 2> views;
  template <class F>
  void each(int d, std::size_t v, F&& f) const {
    const WeightedCsrView& r = views[static_cast<std::size_t>(d)];
    for (std::uint64_t p = r.offsets[v]; p < r.offsets[v + 1]; ++p) f(std::size_t{r.targets[p]}, r.weights[p]);
  }
};
template <class Simple>
bool path_all_int(const BidiRows<Simple>& r, const std::vector<std::size_t>& p) {
  return simple_path_all_int(r, p);
}

template <class Rows>
constexpr bool kNonNegativeRows = false;
template <class Simple>
constexpr bool kNonNegativeRows<BidiRows<Simple>> = true;

// The neighbours of v in direction d with their prices (unpriced ones skipped).
template <class Rows, class F>
void each_priced(const Rows& r, int d, std::size_t v, F&& f) {
  if constexpr (kNonNegativeRows<Rows>) {
    r.each(d, v, f);
  } else {
    for (auto w_raw : r.row(d, v)) {
      const auto w = static_cast<std::size_t>(w_raw);
      if (auto cost = r.price(d, v, w)) f(w, *cost);
    }
  }
}
bool path_all_int(const BidiMultiGraph& r, const std::vector<std::size_t>& path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    auto p = multigraph_min_parallel_dijkstra_weight(r.g, r.names[path[i]], r.names[path[i + 1]], r.weight);
    if (!p || !p->integral) return false;
  }
  return true;
}

// Per-call hash maps (the simple stores: cost follows the explored part).
class MapBidiStorage {
 public:
  bool is_final(int d, std::size_t v) const { return final_[d].count(v) != 0; }
  void set_final(int d, std::size_t v, double c) { final_[d][v] = c; }
  std::optional<double> seen(int d, std::size_t v) const {
    auto it = seen_[d].find(v);
    if (it == seen_[d].end()) return std::nullopt;
    return it->second;
  }
  void set_seen(int d, std::size_t v, double len, std::size_t from) {
    seen_[d][v] = len;
    pred_[d][v] = from;
  }
  std::size_t pred(int d, std::size_t v) const { return pred_[d].at(v); }
  DijkstraHeap<std::size_t>& fringe(int d) { return fringe_[d]; }
  void start(int d, std::size_t v) {
    seen_[d][v] = 0.0;
    pred_[d][v] = kNone;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  std::unordered_map<std::size_t, double> seen_[2], final_[2];
  std::unordered_map<std::size_t, std::size_t> pred_[2];
  DijkstraHeap<std::size_t> fringe_[2];
};

// The calling thread's epoch-stamped scratch, one per direction: starting a
// search resets every entry at the cost of the explored part only.
thread_local std::array<MultiDiDijkstraTargetScratch, 2> MG_BIDI_SCRATCH;

class EpochBidiStorage {
 public:
  explicit EpochBidiStorage(std::size_t n) {
    for (auto& sc : MG_BIDI_SCRATCH) sc.prepare(n);
  }
  bool is_final(int d, std::size_t v) const { return sc(d).settled(v); }
  void set_final(int d, std::size_t v, double) { sc(d).settled_stamp[v] = sc(d).epoch; }
  std::optional<double> seen(int d, std::size_t v) const {
    if (!sc(d).seen(v)) return std::nullopt;
    return sc(d).dist[v];
  }
  void set_seen(int d, std::size_t v, double len, std::size_t from) {
    auto& s = sc(d);
    s.seen_stamp[v] = s.epoch;
    s.dist[v] = len;
    s.pred[v] = from;
    s.pred_stamp[v] = s.epoch;
  }
  std::size_t pred(int d, std::size_t v) const { return sc(d).has_pred(v) ? sc(d).pred[v] : kNone; }
  DijkstraHeap<std::size_t>& fringe(int d) { return sc(d).heap; }
  void start(int d, std::size_t v) {
    auto& s = sc(d);
    s.seen_stamp[v] = s.epoch;
    s.dist[v] = 0.0;
  }

  static constexpr std::size_t kNone = MultiDiDijkstraTargetScratch::kNoPred;

 private:
  static MultiDiDijkstraTargetScratch& sc(int d) { return MG_BIDI_SCRATCH[static_cast<std::size_t>(d)]; }
};

// Forward and backward searches popped alternately (forward first); a node
// final in both directions ends it. Exact comparisons: a tentative distance
// and the meeting node are replaced only by strictly smaller values.
template <class Rows, class Storage>
BidirectionalDijkstraOutcome bidirectional(const Rows& r, Storage& st, std::size_t s, std::size_t t) {
  using Kind = BidirectionalDijkstraOutcome::Kind;
  BidirectionalDijkstraOutcome out;
  st.start(0, s);
  st.start(1, t);
  st.fringe(0).push(0.0, 0, s);
  st.fringe(1).push(0.0, 1, t);
  std::uint64_t counter = 2;
  std::optional<std::pair<std::size_t, double>> best;  // (meeting node, total)
  int d = 1;
  for (;;) {
    if (st.fringe(0).empty() || st.fringe(1).empty()) return out;  // NoPath
    if constexpr (kNonNegativeRows<Rows>) {
      // Every meeting recorded from now on totals at least the sum of the two
      // fringes' least costs (up to rounding, which the margin covers), and
      // neither side's path to the best meeting node can change without
      // recording a meeting no longer than the best: once that sum exceeds
      // the best total, the rest of the search would change nothing.
      if (best) {
        const double reach = st.fringe(0).top().cost + st.fringe(1).top().cost;
        if (reach > best->second + best->second * 1e-12 + 1e-300) break;
      }
    }
    d = 1 - d;
    auto top = st.fringe(d).pop();
    const double c = top->cost;
    const std::size_t v = top->node;
    if (st.is_final(d, v)) continue;
    st.set_final(d, v, c);
    if (st.is_final(1 - d, v)) break;
    each_priced(r, d, v, [&](std::size_t w, double cost) {
      const double len = cost + c;
      if (st.is_final(d, w)) return;
      auto seen = st.seen(d, w);
      if (seen && *seen <= len) return;
      st.set_seen(d, w, len, v);
      st.fringe(d).push(len, counter, w);
      ++counter;
      if (auto other = st.seen(1 - d, w)) {
        const double total = len + *other;
        if (!best || total < best->second) best = {w, total};
      }
    });
  }
  if (!best) return out;  // cannot happen: a node final both ways was seen both ways
  std::vector<std::size_t> path;
  for (std::size_t x = best->first; x != Storage::kNone; x = st.pred(0, x)) path.push_back(x);
  std::reverse(path.begin(), path.end());
  for (std::size_t x = st.pred(1, best->first); x != Storage::kNone; x = st.pred(1, x)) path.push_back(x);
  out.kind = Kind::Found;
  out.distance = best->second;
  out.all_int = path_all_int(r, path);
  out.path.reserve(path.size());
  for (std::size_t x : path) out.path.emplace_back(r.key(x));
  return out;
}

// The entry steps every store shares: a missing endpoint, then s equal to t.
std::optional<BidirectionalDijkstraOutcome> bidirectional_trivial(std::optional<std::size_t> si,
                                                                  std::optional<std::size_t> ti,
                                                                  std::string_view source) {
  using Kind = BidirectionalDijkstraOutcome::Kind;
  BidirectionalDijkstraOutcome out;
  if (!si || !ti) {
    out.kind = Kind::NodeMissing;
    return out;
  }
  if (*si != *ti) return std::nullopt;
  out.kind = Kind::Found;
  out.path = {std::string(source)};
  return out;
}

template <class Rows>
BidirectionalDijkstraOutcome simple_bidirectional(const Rows& r, std::optional<std::size_t> si,
                                                  std::optional<std::size_t> ti, std::string_view source) {
  if (auto trivial = bidirectional_trivial(si, ti, source)) return std::move(*trivial);
  MapBidiStorage st;
  return bidirectional(r, st, *si, *ti);
}

}  // namespace

std::optional<PathToTarget> dijkstra_path_to_target(const Graph& g, std::string_view source,
                                                    std::string_view target,
                                                    std::string_view weight) {
  return path_to_target(UndirectedStore{g}, source, target, weight);
}

std::optional<PathToTarget> dijkstra_path_to_target_directed(const DiGraph& g,
                                                             std::string_view source,
                                                             std::string_view target,
                                                             std::string_view weight) {
  return path_to_target(DirectedStore{g}, source, target, weight);
}

BidirectionalDijkstraOutcome bidirectional_dijkstra_undirected(const Graph& g,
                                                               std::string_view source,
                                                               std::string_view target,
                                                               std::string_view weight) {
  return simple_bidirectional(BidiUndirected{g, weight}, g.node_index(source), g.node_index(target), source);
}

BidirectionalDijkstraOutcome bidirectional_dijkstra_directed(const DiGraph& g,
                                                             std::string_view source,
                                                             std::string_view target,
                                                             std::string_view weight) {
  return simple_bidirectional(BidiDirected{g, weight}, g.node_index(source), g.node_index(target), source);
}

BidirectionalDijkstraOutcome bidirectional_dijkstra_undirected(const Graph& g, const WeightedRows& rows,
                                                               std::string_view source, std::string_view target,
                                                               std::string_view weight) {
  auto si = g.node_index(source);
  auto ti = g.node_index(target);
  if (auto trivial = bidirectional_trivial(si, ti, source)) return std::move(*trivial);
  EpochBidiStorage st(g.node_count());
  return bidirectional(BidiRows<BidiUndirected>{{g, weight}, {rows.view(), rows.view()}}, st, *si, *ti);
}

BidirectionalDijkstraOutcome bidirectional_dijkstra_directed(const DiGraph& g, const WeightedRows& successors,
                                                             const WeightedRows& predecessors,
                                                             std::string_view source, std::string_view target,
                                                             std::string_view weight) {
  auto si = g.node_index(source);
  auto ti = g.node_index(target);
  if (auto trivial = bidirectional_trivial(si, ti, source)) return std::move(*trivial);
  EpochBidiStorage st(g.node_count());
  return bidirectional(BidiRows<BidiDirected>{{g, weight}, {successors.view(), predecessors.view()}}, st, *si, *ti);
}

BidirectionalDijkstraOutcome multigraph_bidirectional_dijkstra(const vko_classes::MultiGraph& g,
                                                               std::string_view source,
                                                               std::string_view target,
                                                               std::string_view weight) {
  if (auto trivial = bidirectional_trivial(g.node_position(source), g.node_position(target), source)) {
    return std::move(*trivial);
  }
  const std::vector<std::string_view> names = g.nodes_ordered();
  // The store's cached rows for its revision (rebuilt and stored when stale).
  const auto adj = g.int_adjacency();
  EpochBidiStorage st(names.size());
  return bidirectional(BidiMultiGraph{g, weight, *adj, names}, st, *g.node_position(source),
                       *g.node_position(target));
}

}  // namespace vko_algorithms
