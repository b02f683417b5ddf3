// Optimal branchings and spanning arborescences on Edmonds' kernel, the
// shape tests, arborescences under edge marks and their ordered listing.
#include "algorithms/spanning/branchings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms {

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_classes::digraph::DiGraph;

double branching_weight(const DiGraph& g, std::size_t u, std::size_t v, std::string_view attr, double fallback) {
  const vko_runtime::RoveVazir* value = directed_edge_value(g, u, v, attr);
  if (!value) return fallback;
  const std::optional<double> w = value->as_f64();
  return w && std::isfinite(*w) ? *w : fallback;
}

void sort_branching_edges(std::vector<BranchingEdge>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const BranchingEdge& a, const BranchingEdge& b) {
    if (a.source != b.source) return a.source < b.source;
    if (a.target != b.target) return a.target < b.target;
    return a.weight < b.weight;
  });
}

BranchingResult branching_result(std::string algorithm, std::size_t node_count, std::size_t edge_count,
                                 std::vector<BranchingEdge> edges) {
  BranchingResult out;
  out.total_weight = -0.0;
  for (const BranchingEdge& e : edges) out.total_weight += e.weight;
  out.edges = std::move(edges);
  out.witness.algorithm = std::move(algorithm);
  out.witness.complexity_claim = "O(|V| * |E|)";
  out.witness.nodes_touched = node_count;
  out.witness.edges_scanned = edge_count;
  return out;
}

// ---- shape tests ----

bool is_arborescence(std::size_t node_count, const std::vector<IndexPair>& arcs) {
  if (node_count == 0) return false;
  std::vector<std::uint32_t> in_degree(node_count, 0);
  for (const IndexPair& a : arcs)
    if (++in_degree[a.second] > 1) return false;
  const auto roots = std::count(in_degree.begin(), in_degree.end(), 0u);
  if (roots != 1 || node_count != arcs.size() + 1) return false;
  DisjointSets sets(node_count);
  std::size_t merged = 0;
  for (const IndexPair& a : arcs)
    if (sets.unite(a.first, a.second)) ++merged;
  return merged + 1 == node_count;
}

bool is_arborescence(const DiGraph& g) { return is_arborescence(g.node_count(), g.edges_ordered_indices()); }

bool is_branching(const DiGraph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return true;
  const auto& pred = g.pred_rows();
  for (std::size_t v = 0; v < n; ++v)
    if (pred[v].size() > 1) return false;
  if (g.edge_count() >= n) return false;
  // Every weak component a tree: no arc joins two nodes already joined.
  DisjointSets sets(n);
  for (const IndexPair& a : g.edges_ordered_indices())
    if (!sets.unite(a.first, a.second)) return false;
  return true;
}

// ---- the optimisations ----

namespace {

enum class Goal : std::uint8_t { max_branching, min_branching, max_arborescence, min_arborescence };

const char* algorithm_name(Goal goal) {
  switch (goal) {
    case Goal::max_branching: return "chu_liu_edmonds_maximum_branching";
    case Goal::min_branching: return "chu_liu_edmonds_minimum_branching";
    case Goal::max_arborescence: return "chu_liu_edmonds_maximum_spanning_arborescence";
    case Goal::min_arborescence: return "chu_liu_edmonds_minimum_spanning_arborescence";
  }
  return "";
}

// An optimum with the store edge positions of its edges (ascending).
struct Optimum {
  std::optional<BranchingResult> result;
  std::vector<std::uint64_t> positions;
  std::optional<std::string> error;
};

// Whether the included arcs of `marks` hold a directed cycle.
bool included_cycle(std::size_t n, const PartitionMap& marks) {
  std::vector<std::vector<NodeIndex>> out(n);
  for (const auto& [pair, state] : marks)
    if (state == PartitionState::included) out[pair.first].push_back(pair.second);
  // 0 unseen, 1 on the current walk, 2 settled.
  std::vector<std::uint8_t> state(n, 0);
  std::vector<std::pair<NodeIndex, std::size_t>> stack;
  for (std::size_t s = 0; s < n; ++s) {
    if (state[s] != 0) continue;
    stack.emplace_back(static_cast<NodeIndex>(s), 0);
    state[s] = 1;
    while (!stack.empty()) {
      auto& [x, next] = stack.back();
      if (next < out[x].size()) {
        const NodeIndex y = out[x][next++];
        if (state[y] == 1) return true;
        if (state[y] == 0) {
          state[y] = 1;
          stack.emplace_back(y, 0);
        }
      } else {
        state[x] = 2;
        stack.pop_back();
      }
    }
  }
  return false;
}

// A node with exactly one included in-edge, and some in-edge neither
// included nor excluded, has its other in-edges excluded.
void normalise_marks(const DiGraph& g, PartitionMap& marks) {
  std::vector<NodeIndex> heads;
  for (const auto& [pair, state] : marks)
    if (state == PartitionState::included) heads.push_back(pair.second);
  std::sort(heads.begin(), heads.end());
  heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
  const auto& pred = g.pred_rows();
  for (const NodeIndex v : heads) {
    const auto row = pred[v];
    std::size_t included = 0, excluded = 0;
    for (const auto s : row) {
      auto it = marks.find(IndexPair{static_cast<NodeIndex>(s), v});
      if (it == marks.end()) continue;
      if (it->second == PartitionState::included) ++included;
      if (it->second == PartitionState::excluded) ++excluded;
    }
    if (included != 1 || excluded == row.size() - 1) continue;
    for (const auto s : row) {
      PartitionState& state = marks[IndexPair{static_cast<NodeIndex>(s), v}];
      if (state != PartitionState::included) state = PartitionState::excluded;
    }
  }
}

// The store's arcs in edge order with their weights as read, and the least
// and greatest of them (NaN passed over).
struct Prepared {
  std::vector<IndexPair> arcs;
  std::vector<double> weights;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
};

Prepared prepare(const DiGraph& g, std::string_view attr, double fallback) {
  Prepared out;
  out.arcs = g.edges_ordered_indices();
  out.weights.reserve(out.arcs.size());
  for (const IndexPair& a : out.arcs) {
    const double w = branching_weight(g, a.first, a.second, attr, fallback);
    out.weights.push_back(w);
    if (w < out.lo) out.lo = w;
    if (w > out.hi) out.hi = w;
  }
  return out;
}

Optimum optimise(const DiGraph& g, const Prepared& in, Goal goal, const PartitionMap* marks) {
  Optimum out;
  const std::size_t n = g.node_count();
  const bool arborescence = goal == Goal::max_arborescence || goal == Goal::min_arborescence;
  if (n == 0) {
    if (!arborescence) out.result = branching_result(algorithm_name(goal), 0, 0, {});
    return out;
  }
  PartitionMap normalised;
  if (marks && !marks->empty()) {
    normalised = *marks;
    normalise_marks(g, normalised);
    if (included_cycle(n, normalised)) return out;
  }
  const std::vector<IndexPair>& arcs = in.arcs;
  if (arborescence && arcs.empty() && n >= 2) return out;
  // Edmonds sees transformed weights; the results carry the read ones.
  const double lo = in.lo, hi = in.hi;
  std::vector<DirectedWeightedKeyEdge> edges(arcs.size());
  for (std::size_t p = 0; p < arcs.size(); ++p) {
    const double w = in.weights[p];
    double seen = w;
    switch (goal) {
      case Goal::max_branching: break;
      case Goal::min_branching: seen = -w; break;
      case Goal::max_arborescence: seen = ((w - lo) + 1.0) + (hi - lo); break;
      case Goal::min_arborescence: seen = ((hi - lo) + (1.0 + hi)) - w; break;
    }
    auto it = normalised.find(arcs[p]);
    edges[p] = {arcs[p].first, arcs[p].second, p, seen, it == normalised.end() ? PartitionState::open : it->second};
  }
  EdmondsKeys keys = edmonds_exact_maximum_branching_keys(n, edges);
  if (keys.error) {
    out.error = std::move(keys.error);
    return out;
  }
  std::vector<BranchingEdge> chosen;
  chosen.reserve(keys.keys.size());
  for (std::uint64_t p : keys.keys)
    chosen.push_back(
        {std::string(g.node_key(arcs[p].first)), std::string(g.node_key(arcs[p].second)), in.weights[p]});
  sort_branching_edges(chosen);
  BranchingResult result = branching_result(algorithm_name(goal), n, g.edge_count(), std::move(chosen));
  if (arborescence) {
    std::vector<IndexPair> picked;
    picked.reserve(keys.keys.size());
    for (std::uint64_t p : keys.keys) picked.push_back(arcs[p]);
    if (!is_arborescence(n, picked)) return out;
  }
  out.result = std::move(result);
  out.positions = std::move(keys.keys);
  return out;
}

Optimum optimise(const DiGraph& g, std::string_view attr, double fallback, Goal goal, const PartitionMap* marks) {
  return optimise(g, prepare(g, attr, fallback), goal, marks);
}

}  // namespace

namespace {
BranchingOutcome outcome(Optimum o) { return {std::move(o.result), std::move(o.error)}; }
}  // namespace

BranchingOutcome maximum_branching(const DiGraph& g, std::string_view attr, double fallback) {
  return outcome(optimise(g, attr, fallback, Goal::max_branching, nullptr));
}
BranchingOutcome minimum_branching(const DiGraph& g, std::string_view attr, double fallback) {
  return outcome(optimise(g, attr, fallback, Goal::min_branching, nullptr));
}
BranchingOutcome maximum_spanning_arborescence(const DiGraph& g, std::string_view attr, double fallback) {
  return outcome(optimise(g, attr, fallback, Goal::max_arborescence, nullptr));
}
BranchingOutcome minimum_spanning_arborescence(const DiGraph& g, std::string_view attr, double fallback) {
  return outcome(optimise(g, attr, fallback, Goal::min_arborescence, nullptr));
}

// ---- edge marks ----

PartitionMap build_initial_arborescence_partition(const DiGraph& g,
                                                  const std::vector<std::pair<std::string, std::string>>& included,
                                                  const std::vector<std::pair<std::string, std::string>>& excluded) {
  PartitionMap marks;
  auto arc = [&](const std::pair<std::string, std::string>& p) -> std::optional<IndexPair> {
    const auto s = g.node_index(p.first), t = g.node_index(p.second);
    if (!s || !t || !g.has_edge(p.first, p.second)) return std::nullopt;
    return IndexPair{static_cast<NodeIndex>(*s), static_cast<NodeIndex>(*t)};
  };
  for (const auto& p : excluded)
    if (auto a = arc(p)) marks[*a] = PartitionState::excluded;
  for (const auto& p : included)
    if (auto a = arc(p)) marks.try_emplace(*a, PartitionState::included);
  return marks;
}

BranchingOutcome spanning_arborescence_with_partition(const DiGraph& g, std::string_view attr,
                                                      const PartitionMap& partition, bool minimum, double fallback) {
  return outcome(optimise(g, attr, fallback, minimum ? Goal::min_arborescence : Goal::max_arborescence, &partition));
}

// ---- ordered listing ----

ArborescenceListing arborescence_iterator_ordered_with_partition(
    const DiGraph& g, std::string_view weight, bool minimum, std::uint64_t max_count,
    const std::vector<std::pair<std::string, std::string>>& included,
    const std::vector<std::pair<std::string, std::string>>& excluded) {
  ArborescenceListing out;
  if (max_count == 0) return out;
  const std::size_t n = g.node_count();
  const vko_runtime::RuntimePolicy policy = g.runtime_policy();
  auto fresh = [&] {
    DiGraph d = DiGraph::with_runtime_policy(policy);
    for (std::size_t i = 0; i < n; ++i) d.add_node_with_attrs(g.node_key(i), {});
    return d;
  };
  if (n < 2) {
    out.arborescences.push_back(fresh());
    return out;
  }
  const Goal goal = minimum ? Goal::min_arborescence : Goal::max_arborescence;
  auto keyed = [minimum](double total) { return minimum ? total : -total; };
  const Prepared prepared = prepare(g, weight, 1.0);
  const std::vector<IndexPair>& arcs = prepared.arcs;

  std::vector<QueueEntry> heap;
  PartitionMap initial = build_initial_arborescence_partition(g, included, excluded);
  Optimum first = optimise(g, prepared, goal, &initial);
  if (first.error) {
    out.error = std::move(first.error);
    return out;
  }
  if (!first.result) return out;
  partition_heap_push(heap, QueueEntry{std::move(initial), keyed(first.result->total_weight)});

  while (out.arborescences.size() < max_count) {
    std::optional<QueueEntry> popped = partition_heap_pop(heap);
    if (!popped) break;
    Optimum best = optimise(g, prepared, goal, &popped->partition);
    if (best.error) {
      out.error = std::move(best.error);
      return out;
    }
    if (!best.result) continue;
    // Edmonds hands its edges over by ascending store position: the store's
    // own edge order.
    DiGraph d = fresh();
    for (std::uint64_t p : best.positions)
      (void)d.add_edge_with_attrs(g.node_key(arcs[p].first), g.node_key(arcs[p].second), {});
    PartitionMap excluding = popped->partition, including = popped->partition;
    for (std::uint64_t p : best.positions) {
      if (popped->partition.count(arcs[p])) continue;
      excluding[arcs[p]] = PartitionState::excluded;
      including[arcs[p]] = PartitionState::included;
      Optimum child = optimise(g, prepared, goal, &excluding);
      if (child.error) {
        out.error = std::move(child.error);
        return out;
      }
      if (child.result) partition_heap_push(heap, QueueEntry{excluding, keyed(child.result->total_weight)});
      excluding = including;
    }
    out.arborescences.push_back(std::move(d));
  }
  return out;
}

}  // namespace vko_algorithms
