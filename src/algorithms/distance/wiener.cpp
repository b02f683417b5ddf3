// Wiener-type indices and closeness vitality: one breadth-first search (or
// Dijkstra search) per source in node order, sums in target order.
#include <cmath>
#include <unordered_map>

#include "algorithms/distance/distance.hpp"
#include "algorithms/shortest_paths/shortest_paths.hpp"

namespace vko_algorithms {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One search per source in node order; visit(sweep, s) returns false to stop.
template <class Visit>
void each_source(const AllPairsBfsCsr& csr, Visit&& visit) {
  // One sweep serves all sources, so a visitor must read its distances before it returns; the next
  // run overwrites them.
  HopSweep sweep(csr);
  for (std::size_t s = 0; s < csr.node_count(); ++s) {
    sweep.run(s);
    if (!visit(sweep, s)) return;
  }
}

// Calls term(s, t, d) for every pair s < t in order; false at the first
// unreached pair.
template <class Term>
bool for_each_pair_hops(const AllPairsBfsCsr& csr, Term&& term) {
  const std::size_t n = csr.node_count();
  bool connected = true;
  each_source(csr, [&](const HopSweep& sweep, std::size_t s) {
    for (std::size_t t = s + 1; t < n; ++t) {
      // The assignment both records the failure and yields false, which stops each_source. Source
      // 0 checks every other node, so a disconnected undirected graph already ends there.
      if (!sweep.reached(t)) return connected = false;
      term(s, t, sweep.dist(t));
    }
    return true;
  });
  return connected;
}

// Per-source weighted distances as key -> distance.
using DistanceMap = std::unordered_map<std::string_view, double>;

// The map stores views of the keys, so their text must stay alive while the map is read. For a
// repeated key, emplace keeps the first distance.
template <class Rows>
void fill_map(DistanceMap& map, const Rows& rows) {
  map.clear();
  for (const auto& row : rows) map.emplace(row.first, row.second);
}

void fill_map(DistanceMap& map, const WeightedShortestPathsResult& result) {
  map.clear();
  for (const auto& row : result.distances) map.emplace(row.node, row.distance);
}

// Sum over unordered pairs of f(d) for the weighted distances; none when a
// pair has no finite distance.
template <class F>
std::optional<double> weighted_pair_sum(const Graph& graph, std::string_view weight, F&& f) {
  const std::size_t n = graph.node_count();
  // With no pair to measure, the sum is 0 and no search is run.
  if (n < 2) return 0.0;
  double sum = 0.0;
  DistanceMap map;
  for (std::size_t s = 0; s < n; ++s) {
    const std::string source(graph.node_name(s));
    const auto result = multi_source_dijkstra(graph, std::span<const std::string>(&source, 1), weight);
    fill_map(map, result);
    for (std::size_t t = s + 1; t < n; ++t) {
      // A target missing from the map was not reached; it is treated like an infinite distance and
      // ends the whole sum.
      auto it = map.find(graph.node_name(t));
      if (it == map.end() || !std::isfinite(it->second)) return std::nullopt;
      sum += f(it->second);
    }
  }
  return sum;
}

// The degree used here is the number of entries in the node's row.
std::vector<std::uint64_t> degrees(const AllPairsBfsCsr& csr) {
  std::vector<std::uint64_t> out(csr.node_count());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = csr.row(i).size();
  return out;
}

// Sum over unordered pairs of the hop distances, node `skip` left out; none
// when a pair is unreachable. Each search adds n - 1 nodes touched and its
// row entries (the skipped node's excluded) to `counts` when given.
std::optional<double> pair_hop_sum(HopSweep& sweep, std::size_t n, std::size_t skip,
                                   ComplexityWitness* counts = nullptr) {
  double total = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j == skip) continue;
    // j differs from skip here, so a search never starts at the node left out.
    sweep.run(j, skip);
    if (counts) {
      // Counted before the reachability test, so a search that ends the sum with no result is
      // still part of the witness.
      counts->nodes_touched += n - 1;
      counts->edges_scanned += sweep.edges_scanned();
    }
    // Each unordered pair is read from its lower index only, which relies on distances being equal
    // both ways.
    for (std::size_t k = j + 1; k < n; ++k) {
      if (k == skip) continue;
      if (!sweep.reached(k)) return std::nullopt;
      total += static_cast<double>(sweep.dist(k));
    }
  }
  return total;
}

// A path of 3 nodes gives 1 + 2 + 1 = 4; a disconnected graph gives infinity.
double wiener_of(HopSweep& sweep, std::size_t n) {
  if (n < 2) return 0.0;
  return pair_hop_sum(sweep, n, HopSweep::kNone).value_or(kInf);
}

// On a path a-b-c the full sum is 4. Without a only b-c remains, so a gets 4 - 1 = 3; without b
// the rest falls apart, so b gets minus infinity. When the full sum is already infinite and the
// rest is connected, the result is plus infinity.
double vitality_of(HopSweep& sweep, std::size_t n, double wiener, std::size_t v,
                   ComplexityWitness* counts = nullptr) {
  const auto without = pair_hop_sum(sweep, n, v, counts);
  return without ? wiener - *without : -kInf;
}

}  // namespace

double wiener_index(const Graph& graph) {
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  HopSweep sweep(csr);
  return wiener_of(sweep, csr.node_count());
}

// Distances may differ by direction, so ordered pairs are summed. A directed cycle of 3 nodes
// gives 1 + 2 per source, 9 in total.
double wiener_index_directed(const DiGraph& graph) {
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  const std::size_t n = csr.node_count();
  if (n < 2) return 0.0;
  double sum = 0.0;
  each_source(csr, [&](const HopSweep& sweep, std::size_t s) {
    for (std::size_t t = 0; t < n; ++t) {
      if (t == s) continue;
      if (!sweep.reached(t)) {
        // One unreachable target settles the answer, so the sum is overwritten and the remaining
        // sources are not searched.
        sum = kInf;
        return false;
      }
      sum += static_cast<double>(sweep.dist(t));
    }
    return true;
  });
  return sum;
}

double wiener_index_weighted(const Graph& graph, std::string_view weight) {
  return weighted_pair_sum(graph, weight, [](double d) { return d; }).value_or(kInf);
}

// Like the unweighted directed sum it takes ordered pairs, so t starts at 0 and not at s + 1.
double wiener_index_weighted_directed(const DiGraph& graph, std::string_view weight) {
  const std::size_t n = graph.node_count();
  if (n < 2) return 0.0;
  double sum = 0.0;
  DistanceMap map;
  for (std::size_t s = 0; s < n; ++s) {
    const auto rows = single_source_dijkstra_directed(graph, graph.node_key(s), weight);
    fill_map(map, rows);
    for (std::size_t t = 0; t < n; ++t) {
      if (t == s) continue;
      auto it = map.find(graph.node_key(t));
      if (it == map.end() || !std::isfinite(it->second)) return kInf;
      sum += it->second;
    }
  }
  return sum;
}

// Each unordered pair adds d * d + d. A path of 3 nodes gives 2 + 6 + 2 = 10. A disconnected graph
// gives no value, where wiener_index gives infinity.
std::optional<double> hyper_wiener_index(const Graph& graph) {
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  double sum = 0.0;
  const bool connected = for_each_pair_hops(csr, [&](std::size_t, std::size_t, std::uint64_t hops) {
    const double d = static_cast<double>(hops);
    sum += (d * d) + d;
  });
  if (!connected) return std::nullopt;
  return sum;
}

// Needs a finite distance for every pair, as the hop version does, and passes the missing result
// on unchanged.
std::optional<double> hyper_wiener_index_weighted(const Graph& graph, std::string_view weight) {
  return weighted_pair_sum(graph, weight, [](double d) { return (d * d) + d; });
}

// Weights each distance by the sum of the two degrees. A path of 3 nodes has degrees 1, 2, 1 and
// gives 3 * 1 + 2 * 2 + 3 * 1 = 10.
std::optional<double> schultz_index(const Graph& graph) {
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  const auto deg = degrees(csr);
  double sum = 0.0;
  const bool connected = for_each_pair_hops(csr, [&](std::size_t s, std::size_t t, std::uint64_t d) {
    sum += static_cast<double>((deg[s] + deg[t]) * d);
  });
  if (!connected) return std::nullopt;
  return sum;
}

// Here the degrees are multiplied: the same path gives 2 * 1 + 1 * 2 + 2 * 1 = 6. The product is
// formed in integers and converted only for the addition.
std::optional<double> gutman_index(const Graph& graph) {
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  const auto deg = degrees(csr);
  double sum = 0.0;
  const bool connected = for_each_pair_hops(csr, [&](std::size_t s, std::size_t t, std::uint64_t d) {
    sum += static_cast<double>(deg[s] * deg[t] * d);
  });
  if (!connected) return std::nullopt;
  return sum;
}

// Number of pairs divided by the sum of reciprocal distances: a path of 3 nodes gives 3 / 2.5 =
// 1.2.
double harmonic_diameter(const Graph& graph) {
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  const std::size_t n = csr.node_count();
  if (n < 2) return 0.0;
  double sum = 0.0;
  each_source(csr, [&](const HopSweep& sweep, std::size_t s) {
    for (std::size_t t = s + 1; t < n; ++t) {
      // An unreached pair adds nothing here but still counts among the pairs above the fraction,
      // so disconnection raises the result instead of ending the loop.
      if (sweep.reached(t)) sum += 1.0 / static_cast<double>(sweep.dist(t));
    }
    return true;
  });
  // A sum of 0 means that no pair is connected, and the division is avoided.
  if (sum > 0) return (static_cast<double>(static_cast<std::uint64_t>(n) * (n - 1)) * 0.5) / sum;
  return kInf;
}

ClosenessVitalityResult closeness_vitality(const Graph& graph) {
  ClosenessVitalityResult out;
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  const std::size_t n = csr.node_count();
  // These are starting values: the searches of each deletion add to both counts, while those of
  // the full sum below do not.
  out.witness = {"closeness_vitality", "O(|V|^2 * |E|)", n,
                 static_cast<std::uint64_t>(n) * graph.edge_count(), 0};
  if (n == 0) return out;
  out.values.reserve(n);
  if (n == 1) {
    out.values.emplace_back(std::string(graph.node_name(0)), 0.0);
    return out;
  }
  HopSweep sweep(csr);
  // The full sum does not depend on the node removed, so it is computed once and shared by all n
  // deletions.
  const double wiener = wiener_of(sweep, n);
  for (std::size_t v = 0; v < n; ++v) {
    out.values.emplace_back(std::string(graph.node_name(v)),
                            vitality_of(sweep, n, wiener, v, &out.witness));
  }
  return out;
}

// An unknown key returns before any rows are built. The index found in the graph is used directly
// as the row index.
std::optional<double> closeness_vitality_single(const Graph& graph, std::string_view key) {
  const auto v = graph.node_index(key);
  if (!v) return std::nullopt;
  const AllPairsBfsCsr csr = AllPairsBfsCsr::of(graph);
  const std::size_t n = csr.node_count();
  if (n < 2) return 0.0;
  HopSweep sweep(csr);
  const double wiener = wiener_of(sweep, n);
  return vitality_of(sweep, n, wiener, *v);
}

}  // namespace vko_algorithms
