// Maximum- and minimum-weight matching: the candidates, their scaling to
// 32-bit integers and the reading of the solver's mates.
#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/rows/projections.hpp"
#include "algorithms/rows/weights.hpp"
#include "algorithms/matching/blossom.hpp"
#include "algorithms/matching/matching.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::MultiGraph;

namespace {

// Puts the smaller index in the high half, so (2, 5) and (5, 2) share the key (2 << 32) | 5. Keys
// are distinct only while both indices stay below 2^32.
std::uint64_t pair_key(std::uint64_t a, std::uint64_t b) noexcept {
  return a < b ? (a << 32) | b : (b << 32) | a;
}

// The weight of each node pair of a multigraph: the greatest or the least
// reading over its parallel edges.
std::unordered_map<std::uint64_t, double> parallel_weights(const MultiGraph& m, std::string_view weight,
                                                           ParallelWeight pick) {
  std::unordered_map<std::uint64_t, double> out;
  for (const auto& e : m.edges_ordered_indices_borrowed()) {
    const double w = edge_weight_or_default(e.attrs, weight);
    // The first edge of a pair stores its reading as is; each later parallel edge folds into it by
    // `pick`. Readings 4, 1 and 3 leave 4 for greatest and 1 for least.
    auto [it, fresh] = out.try_emplace(pair_key(e.left, e.right), w);
    if (!fresh) it->second = pick == ParallelWeight::greatest ? std::max(it->second, w) : std::min(it->second, w);
  }
  return out;
}

constexpr double kInt32Max = 2147483647.0;

// The factor taking the weights to integers. Up to the largest 32-bit value
// the weights get as much precision as N of them summed four times over
// leaves room for (capped at 1e6); past it they are scaled down so that the
// largest becomes 2^31 - 1 and none is clamped.
double integer_scale(std::span<const WeightedEdgeCandidate> cands, std::size_t names) {
  double m = 0.0;
  for (const auto& c : cands)
    if (!std::isnan(c.weight)) m = std::max(m, std::fabs(c.weight));
  // Without a nonzero finite magnitude to measure against, the factor stays 1, which also avoids
  // dividing by zero below. NaN weights were left out of the maximum.
  if (m == 0.0 || !std::isfinite(m)) return 1.0;
  if (m > kInt32Max) return kInt32Max / m;
  const double n = static_cast<double>(std::max<std::size_t>(names, 1));
  // With 1000 names and a largest weight of 1000, this is floor(2147483647 / 4000 / 1000) = 536.
  // With 10 names and a largest weight of 1e9 the floor is 0, and the lower bound of 1 keeps the
  // weights from all collapsing to zero.
  const double s = std::floor(kInt32Max / (n * 4.0) / m);
  return std::min(std::max(s, 1.0), 1000000.0);
}

// Rounds to nearest, halves away from zero. NaN and infinite products become 0, and both range
// ends are tested before the cast, because converting a double outside the 32-bit range is
// undefined behaviour.
std::int32_t to_int32(double w, double scale) {
  const double x = std::round(w * scale);
  if (!std::isfinite(x)) return 0;
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (x >= kInt32Max) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

// Files the matched pairs as decisions and the run under `algorithm`.
void publish(vko_cgse::ReferenceAlgorithm algorithm, const Graph& g, const std::vector<NamePair>& pairs,
             std::optional<vko_cgse::WitnessSink>& sink) {
  if (sink)
    for (const auto& [u, v] : pairs) sink->record_decision(u, v);
  cgse_publish(algorithm, g.node_count(), g.edge_count(), sink);
}

}  // namespace

std::vector<WeightedEdgeCandidate> weighted_edge_candidates(const Graph& g, std::string_view weight,
                                                            const MultiGraph* multi, ParallelWeight pick) {
  std::unordered_map<std::uint64_t, double> parallel;
  if (multi) parallel = parallel_weights(*multi, weight, pick);
  const std::size_t n = g.node_count();
  const auto& rows = g.adjacency();
  std::vector<WeightedEdgeCandidate> out;
  out.reserve(g.edge_count());
  for (std::size_t u = 0; u < n; ++u) {
    for (vko_classes::NodeIndex v : rows[u]) {
      // An undirected edge stands in the rows of both its ends; keeping only v >= u takes it once,
      // and a self-loop, where v equals u, still passes.
      if (v < u) continue;
      double w;
      // Without `multi` the map is empty and the weight is read from g itself, as it also is for a
      // pair the multigraph does not list.
      if (auto it = parallel.find(pair_key(u, v)); multi && it != parallel.end()) {
        w = it->second;
      } else {
        w = edge_weight_by_indices(g, u, v, weight);
      }
      // Orientation here follows the names, not the indices, so the candidate's u may be the node
      // of higher index.
      auto [a, b] = canonical_undirected_edge(g.node_name(u), g.node_name(v));
      out.push_back({std::move(a), std::move(b), w});
    }
  }
  std::sort(out.begin(), out.end(), [](const WeightedEdgeCandidate& x, const WeightedEdgeCandidate& y) {
    return x.u != y.u ? x.u < y.u : x.v < y.v;
  });
  return out;
}

BlossomOutcome blossom_weight_matching(std::span<const WeightedEdgeCandidate> cands, bool maxcardinality) {
  BlossomOutcome out;
  out.candidates = cands.size();
  if (cands.empty()) return out;
  // These views, and the keys of `number` below, borrow the strings held by `cands`, which must
  // stay in place until the pairs are copied out.
  std::vector<std::string_view> names;
  names.reserve(2 * cands.size());
  for (const auto& c : cands) {
    names.push_back(c.u);
    names.push_back(c.v);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::unordered_map<std::string_view, std::size_t> number;
  number.reserve(names.size());
  // A node's solver number is its rank among the sorted names, so i < j means that name i comes
  // before name j byte-wise. For edges a-c and b-c the numbers are a = 0, b = 1, c = 2.
  for (std::size_t i = 0; i < names.size(); ++i) number.emplace(names[i], i);

  const double scale = integer_scale(cands, names.size());
  std::vector<matching::SolverEdge> edges;
  std::unordered_map<std::uint64_t, double> weights;
  edges.reserve(cands.size());
  for (const auto& c : cands) {
    std::size_t i = number.at(c.u), j = number.at(c.v);
    // Self-loops never reach the solver, though they are included in `out.candidates` and their
    // names count towards the scale.
    if (i == j) continue;
    if (i > j) std::swap(i, j);
    // The unscaled weight is kept beside the integer one, so the reported total carries no
    // rounding from the scaling.
    weights[pair_key(i, j)] = c.weight;
    edges.push_back({i, j, to_int32(c.weight, scale)});
  }
  std::sort(edges.begin(), edges.end(), [](const matching::SolverEdge& x, const matching::SolverEdge& y) {
    if (x.i != y.i) return x.i < y.i;
    if (x.j != y.j) return x.j < y.j;
    return x.w < y.w;
  });
  if (edges.empty()) return out;
  auto solver = matching::BlossomSolver::create(std::move(edges));
  solver->set_max_cardinality(maxcardinality);
  const std::vector<std::size_t> mates = solver->solve();
  for (std::size_t j = 0; j < mates.size(); ++j) {
    const std::size_t m = mates[j];
    // Mates are mutual, so a pair shows up at both of its ends; taking it only from the lower
    // number lists it once, already oriented byte-wise.
    if (m == matching::kUnmatched || j >= m || m >= names.size()) continue;
    out.pairs.emplace_back(std::string(names[j]), std::string(names[m]));
    const auto it = weights.find(pair_key(j, m));
    out.total_weight += it == weights.end() ? 1.0 : it->second;
  }
  std::sort(out.pairs.begin(), out.pairs.end());
  return out;
}

WeightedMatchingResult max_weight_matching(const Graph& g, bool maxcardinality, std::string_view weight,
                                           const MultiGraph* multi) {
  auto sink = vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::weight_then_lex);
  const auto cands = weighted_edge_candidates(g, weight, multi, ParallelWeight::greatest);
  BlossomOutcome solved = blossom_weight_matching(cands, maxcardinality);
  // Publishing reads the pairs, so it has to happen before they are moved into the result.
  publish(vko_cgse::ReferenceAlgorithm::max_weight_matching, g, solved.pairs, sink);
  WeightedMatchingResult out;
  out.matching = std::move(solved.pairs);
  out.total_weight = solved.total_weight;
  out.witness = {maxcardinality ? "blossom_max_weight_matching_maxcardinality" : "blossom_max_weight_matching",
                 "O(|V|^3)", g.node_count(), solved.candidates, 0};
  return out;
}

WeightedMatchingResult min_weight_matching(const Graph& g, std::string_view weight, const MultiGraph* multi) {
  auto sink = vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::weight_then_lex);
  auto cands = weighted_edge_candidates(g, weight, multi, ParallelWeight::least);
  WeightedMatchingResult out;
  // Filled in before the early return, so that a graph without edges still reports its witness.
  out.witness = {"blossom_min_weight_matching", "O(|V|^3)", g.node_count(), cands.size(), 0};
  if (cands.empty()) {
    publish(vko_cgse::ReferenceAlgorithm::min_weight_matching, g, out.matching, sink);
    return out;
  }
  double top = cands.front().weight;
  for (const auto& c : cands) top = std::max(top, c.weight);
  // Turns the minimum into a maximum: weights 2, 5 and 3 become 4, 1 and 3. Matchings of greatest
  // cardinality all have the same number k of pairs, so their flipped total is k * (1 + top) minus
  // the original one, and the largest flipped total belongs to the lightest matching. That is why
  // the solver is called with maxcardinality set; with differing pair counts the two orders would
  // not agree.
  for (auto& c : cands) c.weight = (1.0 + top) - c.weight;
  BlossomOutcome solved = blossom_weight_matching(cands, true);
  // The total in the graph's own weights, read again pair by pair.
  std::unordered_map<std::uint64_t, double> parallel;
  // The candidates now hold flipped weights and `solved.total_weight` sums those, so neither can
  // give the total. The pick must again be `least`, to match the weights the candidates started
  // from.
  if (multi) parallel = parallel_weights(*multi, weight, ParallelWeight::least);
  // Adding to -0.0 leaves the first term unchanged even when it is a negative zero, which a start
  // of 0.0 would turn positive. With no pairs the total stays -0.0.
  double total = -0.0;
  for (const auto& [u, v] : solved.pairs) {
    // The names were taken from g when the candidates were built, so both lookups find a node and
    // can be dereferenced directly.
    const auto i = *g.node_index(u), j = *g.node_index(v);
    const auto it = parallel.find(pair_key(i, j));
    total += it != parallel.end() ? it->second : edge_weight_by_indices(g, i, j, weight);
  }
  publish(vko_cgse::ReferenceAlgorithm::min_weight_matching, g, solved.pairs, sink);
  out.matching = std::move(solved.pairs);
  out.total_weight = total;
  return out;
}

}  // namespace vko_algorithms
