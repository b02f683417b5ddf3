// Source-to-target Dijkstra with early exit and the bidirectional search.
#include <algorithm>
#include <unordered_map>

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
  for (std::size_t i = 0; i + 1 < path.size() && all_integer; ++i) {
    all_integer = dijkstra_weight(s.attrs(path[i], path[i + 1]), weight).integral;
  }
  PathToTarget out{*cost, keys_of(path, [&](std::uint32_t i) { return s.key(i); }), all_integer};
  finish();
  return out;
}

// The rows of one direction of the bidirectional search: the node's row and
// the attribute map of the edge walked (forward v -> w, backward w -> v).
struct BidiUndirected {
  const Graph& g;
  std::span<const vko_classes::NodeIndex> row(int, std::size_t v) const {
    return UndirectedStore{g}.row(v);
  }
  const vko_runtime::AttrMap* attrs(int, std::size_t v, std::size_t w) const {
    return undirected_edge_attrs(g, v, w);
  }
  const vko_runtime::AttrMap* path_attrs(std::size_t a, std::size_t b) const {
    return undirected_edge_attrs(g, a, b);
  }
};

struct BidiDirected {
  const DiGraph& g;
  std::span<const vko_classes::NodeIndex> row(int d, std::size_t v) const {
    const auto& rows = d == 0 ? g.succ_rows() : g.pred_rows();
    return v < rows.size() ? std::span<const vko_classes::NodeIndex>(rows[v])
                           : std::span<const vko_classes::NodeIndex>{};
  }
  const vko_runtime::AttrMap* attrs(int d, std::size_t v, std::size_t w) const {
    return d == 0 ? directed_edge_attrs(g, v, w) : directed_edge_attrs(g, w, v);
  }
  const vko_runtime::AttrMap* path_attrs(std::size_t a, std::size_t b) const {
    return directed_edge_attrs(g, a, b);
  }
};

// Every edge of the path carries an integer, a boolean or no value.
template <class Rows>
bool path_all_int(const Rows& r, const std::vector<std::uint32_t>& path,
                  std::string_view weight) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const vko_runtime::AttrMap* attrs = r.path_attrs(path[i], path[i + 1]);
    if (attrs == nullptr) continue;
    auto it = attrs->find(weight);
    if (it == attrs->end()) continue;
    if (!it->second.is_bool() && !it->second.is_int()) return false;
  }
  return true;
}

template <class Rows>
BidirectionalDijkstraOutcome bidirectional(const Rows& r, std::optional<std::size_t> si,
                                           std::optional<std::size_t> ti,
                                           std::string_view source, std::string_view weight,
                                           std::string_view (*key_of)(const Rows&, std::size_t)) {
  using Kind = BidirectionalDijkstraOutcome::Kind;
  BidirectionalDijkstraOutcome out;
  if (!si || !ti) {
    out.kind = Kind::NodeMissing;
    return out;
  }
  if (*si == *ti) {
    out.kind = Kind::Found;
    out.path = {std::string(source)};
    return out;
  }
  using Map = std::unordered_map<std::uint32_t, double>;
  Map seen[2], final_[2];
  std::unordered_map<std::uint32_t, std::uint32_t> pred[2];  // kNoNode: start node
  DijkstraHeap<std::uint32_t> fringe[2];
  const auto s = static_cast<std::uint32_t>(*si);
  const auto t = static_cast<std::uint32_t>(*ti);
  seen[0][s] = 0.0;
  seen[1][t] = 0.0;
  pred[0][s] = kNoNode;
  pred[1][t] = kNoNode;
  fringe[0].push(0.0, 0, s);
  fringe[1].push(0.0, 1, t);
  std::uint64_t counter = 2;
  std::optional<std::pair<std::uint32_t, double>> best;  // (meeting node, total)
  int d = 1;
  for (;;) {
    if (fringe[0].empty() || fringe[1].empty()) return out;  // NoPath
    d = 1 - d;
    auto top = fringe[d].pop();
    const double c = top->cost;
    const std::uint32_t v = top->node;
    if (final_[d].count(v)) continue;
    final_[d][v] = c;
    if (final_[1 - d].count(v)) break;
    for (std::uint32_t w : r.row(d, v)) {
      double len = dijkstra_weight(r.attrs(d, v, w), weight).weight + c;
      if (final_[d].count(w)) continue;
      auto it = seen[d].find(w);
      if (it != seen[d].end() && it->second <= len) continue;
      seen[d][w] = len;
      fringe[d].push(len, counter, w);
      pred[d][w] = v;
      ++counter;
      auto other = seen[1 - d].find(w);
      if (other != seen[1 - d].end()) {
        double total = len + other->second;
        if (!best || total < best->second) best = {w, total};
      }
    }
  }
  if (!best) return out;  // cannot happen: a node final both ways was seen both ways
  std::vector<std::uint32_t> path;
  for (std::uint32_t x = best->first; x != kNoNode; x = pred[0].at(x)) path.push_back(x);
  std::reverse(path.begin(), path.end());
  for (std::uint32_t x = pred[1].at(best->first); x != kNoNode; x = pred[1].at(x)) {
    path.push_back(x);
  }
  out.kind = Kind::Found;
  out.distance = best->second;
  out.all_int = path_all_int(r, path, weight);
  out.path.reserve(path.size());
  for (std::uint32_t x : path) out.path.emplace_back(key_of(r, x));
  return out;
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
  return bidirectional(
      BidiUndirected{g}, g.node_index(source), g.node_index(target), source, weight,
      +[](const BidiUndirected& r, std::size_t i) { return r.g.node_name(i); });
}

BidirectionalDijkstraOutcome bidirectional_dijkstra_directed(const DiGraph& g,
                                                             std::string_view source,
                                                             std::string_view target,
                                                             std::string_view weight) {
  return bidirectional(
      BidiDirected{g}, g.node_index(source), g.node_index(target), source, weight,
      +[](const BidiDirected& r, std::size_t i) { return r.g.node_key(i); });
}

}  // namespace vko_algorithms
