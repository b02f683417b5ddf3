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

// A non-finite reading is treated like a missing value. The fallback itself is not checked, so an
// infinite or NaN default goes straight into the weights.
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

// Sums the edges in the order given, so callers sort them first: floating-point addition in
// another order may round to another total. The sum has to come before the move that empties the
// parameter.
BranchingResult branching_result(std::string algorithm, std::size_t node_count, std::size_t edge_count,
                                 std::vector<BranchingEdge> edges) {
  BranchingResult out;
  // Starting at -0.0 keeps the sign of zero: -0.0 + -0.0 stays -0.0, while 0.0 + -0.0 gives 0.0.
  // With no edges the total remains -0.0.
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
  // Arc targets index the table directly, so each must be below node_count. The second arc into a
  // node ends the test early.
  for (const IndexPair& a : arcs)
    if (++in_degree[a.second] > 1) return false;
  const auto roots = std::count(in_degree.begin(), in_degree.end(), 0u);
  if (roots != 1 || node_count != arcs.size() + 1) return false;
  // The counts alone let a cycle beside a lone root through: 3 nodes with arcs 1->2 and 2->1 have
  // one root and n = m + 1. Only one of those arcs merges two sets, so merged + 1 is 2, not 3, and
  // the test fails.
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
  // A forest on n nodes has at most n - 1 edges, so this rejects larger stores before the
  // union-find is built.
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
  // Reached only for a value outside the enumerators; the switch returns for each of the four
  // goals.
  return "";
}

// An optimum with the store edge positions of its edges (ascending).
struct Optimum {
  std::optional<BranchingResult> result;
  std::vector<std::uint64_t> positions;
  std::optional<std::string> error;
};

// The store's arcs in edge order with their weights as read, and the least
// and greatest of them (NaN passed over).
struct Prepared {
  // Both vectors share one index, the edge position, which also serves as the key in Edmonds'
  // input. With no arcs, lo stays +infinity and hi -infinity.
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

// Runs Edmonds for one goal over one store, again and again under changing
// edge marks (by edge position; the caller's marks are never changed). The
// kernel's edges, with the weights Edmonds sees, are built once.
class EdmondsRuns {
 public:
  // Turns each goal into a maximisation, because the kernel only maximises and skips edges
  // weighing 0 or less. The weights as read stay in the Prepared object for the results.
  EdmondsRuns(std::size_t node_count, const Prepared& in, Goal goal)
      : n_(node_count),
        in_(in),
        arborescence_(goal == Goal::max_arborescence || goal == Goal::min_arborescence),
        edges_(in.arcs.size()) {
    const double lo = in.lo, hi = in.hi;
    for (std::size_t p = 0; p < in.arcs.size(); ++p) {
      const double w = in.weights[p];
      double seen = w;
      switch (goal) {
        case Goal::max_branching: break;
        // After negation only edges below zero can gain anything, so weights 3 and 5 become -3 and
        // -5 and the minimum branching is empty.
        case Goal::min_branching: seen = -w; break;
        // Lifts the weights into the range from 1 + (hi - lo) to 1 + 2(hi - lo), so none is
        // skipped as non-positive. With lo 2 and hi 5, weight 2 is seen as 4 and weight 5 as 7.
        // The shift is the same for each edge, and spanning arborescences all have n - 1 edges, so
        // their ranking is kept. Regrouping the terms may change the rounding and with it the
        // ties.
        case Goal::max_arborescence: seen = ((w - lo) + 1.0) + (hi - lo); break;
        // The same range turned round, so the lightest edge is seen as the heaviest: with lo 2 and
        // hi 5, weight 2 becomes 7 and weight 5 becomes 4.
        case Goal::min_arborescence: seen = ((hi - lo) + (1.0 + hi)) - w; break;
      }
      // The key is the edge position, so the keys Edmonds returns can index arcs and weights
      // directly.
      edges_[p] = {in.arcs[p].first, in.arcs[p].second, p, seen, PartitionState::open};
    }
  }

  // The chosen positions (ascending) in `positions`; false when no result
  // (no arborescence, or Edmonds' failure in `error`). `marks` empty: all open.
  bool run(const std::vector<PartitionState>& marks, std::vector<std::uint64_t>& positions,
           std::optional<std::string>& error) {
    positions.clear();
    // On no nodes the empty branching counts as a result, but there is no arborescence, which
    // needs a root.
    if (n_ == 0) return !arborescence_;
    const std::size_t m = edges_.size();
    if (!marks.empty()) {
      normalised_ = marks;
      normalise();
      // Stops before Edmonds, where a circuit made only of included edges has no edge to give up
      // and could end in the error text. Here it simply means no result. The kernel's edges are
      // still untouched at this point, so `marked_` keeps describing them correctly.
      if (included_cycle()) return false;
      for (std::size_t p = 0; p < m; ++p) edges_[p].mark = normalised_[p];
    } else if (marked_) {
      // An unmarked run after a marked one must clear the old marks, or they would still steer the
      // choice.
      for (DirectedWeightedKeyEdge& e : edges_) e.mark = PartitionState::open;
    }
    marked_ = !marks.empty();
    if (arborescence_ && m == 0 && n_ >= 2) return false;
    EdmondsKeys keys = edmonds_exact_maximum_branching_keys(n_, edges_);
    if (keys.error) {
      error = std::move(keys.error);
      return false;
    }
    positions = std::move(keys.keys);
    // Edmonds maximises weight and may leave several roots, for example when no node reaches all
    // the others. The shape test turns such a branching into no result; `positions` then still
    // holds it, so callers must not read it after false.
    if (arborescence_) {
      picked_.clear();
      for (std::uint64_t p : positions) picked_.push_back(in_.arcs[p]);
      if (!is_arborescence(n_, picked_)) return false;
    }
    return true;
  }

 private:
  // A node with exactly one included in-edge, and some in-edge neither
  // included nor excluded, has its other in-edges excluded.
  void normalise() {
    // Built on the first marked run and kept, since the arcs never change. The positions of the
    // edges into v lie in in_pos_ from in_start_[v] up to in_start_[v + 1]. For arcs with targets
    // 1, 0, 1 on two nodes, in_start_ is 0, 1, 3 and in_pos_ is 1, 0, 2.
    if (in_start_.empty()) {
      // In-edge positions per node.
      in_start_.assign(n_ + 1, 0);
      for (const IndexPair& a : in_.arcs) ++in_start_[a.second + 1];
      for (std::size_t v = 0; v < n_; ++v) in_start_[v + 1] += in_start_[v];
      in_pos_.resize(in_.arcs.size());
      std::vector<std::uint32_t> fill(in_start_.begin(), in_start_.end() - 1);
      for (std::size_t p = 0; p < in_.arcs.size(); ++p) in_pos_[fill[in_.arcs[p].second]++] = static_cast<std::uint32_t>(p);
    }
    for (std::size_t v = 0; v < n_; ++v) {
      std::size_t included = 0, excluded = 0;
      const std::uint32_t b = in_start_[v], e = in_start_[v + 1];
      for (std::uint32_t i = b; i < e; ++i) {
        const PartitionState state = normalised_[in_pos_[i]];
        if (state == PartitionState::included) ++included;
        if (state == PartitionState::excluded) ++excluded;
      }
      // The subtraction is evaluated only when one edge is included, so e - b is at least 1 and
      // cannot wrap. In-edges marked included, open, excluded become included, excluded, excluded.
      if (included != 1 || excluded == e - b - 1) continue;
      for (std::uint32_t i = b; i < e; ++i) {
        PartitionState& state = normalised_[in_pos_[i]];
        if (state != PartitionState::included) state = PartitionState::excluded;
      }
    }
  }

  // Whether the included arcs hold a directed cycle.
  bool included_cycle() {
    const std::vector<IndexPair>& arcs = in_.arcs;
    out_start_.assign(n_ + 1, 0);
    std::size_t included = 0;
    for (std::size_t p = 0; p < arcs.size(); ++p) {
      if (normalised_[p] != PartitionState::included) continue;
      ++out_start_[arcs[p].first + 1];
      ++included;
    }
    if (included == 0) return false;
    for (std::size_t v = 0; v < n_; ++v) out_start_[v + 1] += out_start_[v];
    out_next_.resize(out_start_[n_]);
    {
      std::vector<std::uint32_t> fill(out_start_.begin(), out_start_.end() - 1);
      for (std::size_t p = 0; p < arcs.size(); ++p)
        if (normalised_[p] == PartitionState::included) out_next_[fill[arcs[p].first]++] = arcs[p].second;
    }
    // 0 unseen, 1 on the current walk, 2 settled.
    std::vector<std::uint8_t> state(n_, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    for (std::size_t s = 0; s < n_; ++s) {
      if (state[s] != 0) continue;
      stack.emplace_back(static_cast<std::uint32_t>(s), out_start_[s]);
      state[s] = 1;
      while (!stack.empty()) {
        // These are references into the top stack entry. `next` is advanced before the push below,
        // which may reallocate the stack and leave both dangling; neither is used after it.
        auto& [x, next] = stack.back();
        if (next < out_start_[x + 1]) {
          const std::uint32_t y = out_next_[next++];
          // Meeting a node that is still on the walk closes a cycle; a self-loop is caught here
          // too.
          if (state[y] == 1) return true;
          if (state[y] == 0) {
            state[y] = 1;
            stack.emplace_back(y, out_start_[y]);
          }
        } else {
          // Must come before the pop, because `x` lives in the entry being removed.
          state[x] = 2;
          stack.pop_back();
        }
      }
    }
    return false;
  }

  std::size_t n_;
  // Held by reference, so the Prepared object must outlive this one.
  const Prepared& in_;
  bool arborescence_;
  // Whether the last run that reached Edmonds wrote marks into edges_; while false, all of them
  // are open and need no reset.
  bool marked_ = false;
  std::vector<DirectedWeightedKeyEdge> edges_;
  std::vector<PartitionState> normalised_;
  std::vector<std::uint32_t> in_start_, in_pos_, out_start_, out_next_;
  std::vector<IndexPair> picked_;
};

// Marks by edge position from marks by (source, target).
std::vector<PartitionState> position_marks(const Prepared& in, const PartitionMap& marks) {
  std::vector<PartitionState> out;
  // An empty vector is what run() takes as all open, so the unmarked case skips normalising and
  // the cycle search.
  if (marks.empty()) return out;
  out.reserve(in.arcs.size());
  for (const IndexPair& a : in.arcs) {
    auto it = marks.find(a);
    out.push_back(it == marks.end() ? PartitionState::open : it->second);
  }
  return out;
}

Optimum optimise(const DiGraph& g, const Prepared& in, Goal goal, const PartitionMap* marks) {
  Optimum out;
  const std::size_t n = g.node_count();
  EdmondsRuns runs(n, in, goal);
  // A null `marks` and an empty map both lead to an unmarked run.
  if (!runs.run(marks ? position_marks(in, *marks) : std::vector<PartitionState>{}, out.positions, out.error)) {
    out.positions.clear();
    return out;
  }
  const std::vector<IndexPair>& arcs = in.arcs;
  // The results carry the weights as read.
  std::vector<BranchingEdge> chosen;
  chosen.reserve(out.positions.size());
  for (std::uint64_t p : out.positions)
    chosen.push_back(
        {std::string(g.node_key(arcs[p].first)), std::string(g.node_key(arcs[p].second)), in.weights[p]});
  // Sorted before the total is taken, since the sum follows this order. `positions` stays in store
  // order and so no longer lines up with the edges.
  sort_branching_edges(chosen);
  out.result = branching_result(algorithm_name(goal), n, g.edge_count(), std::move(chosen));
  return out;
}

Optimum optimise(const DiGraph& g, std::string_view attr, double fallback, Goal goal, const PartitionMap* marks) {
  // The temporary Prepared lives until the full expression ends, which covers the EdmondsRuns
  // object that refers to it.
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
  // Exclusions go in first and try_emplace never overwrites, which is what lets an exclusion win
  // over an inclusion of the same pair. Swapping the loops would need the two insertions swapped
  // as well.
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

namespace {

// A partition waiting in the listing's heap, kept as the arborescence it
// split off from: that arborescence's open edges before `index` included,
// the one at `index` excluded, over the partition the arborescence was
// listed under (`split` kNoSplit: the initial marks alone).
constexpr std::uint32_t kNoSplit = std::numeric_limits<std::uint32_t>::max();

struct SplitEntry {
  std::uint32_t split = kNoSplit;
  std::uint32_t index = 0;
  // Total weight of the best arborescence in this partition, negated when maximising, so the
  // smaller key is the better one in both directions.
  double key = 0.0;
};

// A listed arborescence: the partition it was listed under and its edges
// (positions, ascending) that partition left open.
struct Split {
  std::uint32_t from_split = kNoSplit;
  std::uint32_t from_index = 0;
  std::vector<std::uint32_t> open;
};

}  // namespace

// Best-first search over disjoint sets of arborescences. Each heap entry stands for one set and is
// keyed by its best member. Popping an entry lists that member and splits the rest of the set by
// its open edges, pushing one entry for each part that still has an arborescence.
ArborescenceListing arborescence_iterator_ordered_with_partition(
    const DiGraph& g, std::string_view weight, bool minimum, std::uint64_t max_count,
    const std::vector<std::pair<std::string, std::string>>& included,
    const std::vector<std::pair<std::string, std::string>>& excluded) {
  ArborescenceListing out;
  if (max_count == 0) return out;
  const std::size_t n = g.node_count();
  out.names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.names.emplace_back(g.node_key(i));
  // Answered before any marks are read. The shape test would refuse zero nodes, so the empty store
  // needs this path to give its one empty listing.
  if (n < 2) {
    out.arborescences.emplace_back();
    return out;
  }
  const Prepared prepared = prepare(g, weight, 1.0);
  const std::vector<IndexPair>& arcs = prepared.arcs;
  EdmondsRuns runs(n, prepared, minimum ? Goal::min_arborescence : Goal::max_arborescence);

  // A total is summed as the sorted result edges would sum it: in
  // sort_branching_edges order, from -0.0.
  std::vector<std::uint32_t> rank(arcs.size());
  std::vector<double> sorted_weight;
  {
    std::vector<std::uint32_t> by_name(arcs.size());
    for (std::size_t p = 0; p < arcs.size(); ++p) by_name[p] = static_cast<std::uint32_t>(p);
    std::stable_sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::string_view sa = g.node_key(arcs[a].first), sb = g.node_key(arcs[b].first);
      if (sa != sb) return sa < sb;
      const std::string_view ta = g.node_key(arcs[a].second), tb = g.node_key(arcs[b].second);
      if (ta != tb) return ta < tb;
      return prepared.weights[a] < prepared.weights[b];
    });
    for (std::size_t r = 0; r < by_name.size(); ++r) rank[by_name[r]] = static_cast<std::uint32_t>(r);
    sorted_weight.reserve(arcs.size());
    for (std::uint32_t p : by_name) sorted_weight.push_back(prepared.weights[p]);
  }
  std::vector<std::uint32_t> ranked;
  // With rank 2, 0, 1, the positions 0 and 2 give ranks 2 and 1, which are summed as 1, then 2.
  auto keyed_total = [&](const std::vector<std::uint64_t>& positions) {
    ranked.clear();
    for (std::uint64_t p : positions) ranked.push_back(rank[p]);
    std::sort(ranked.begin(), ranked.end());
    double total = -0.0;
    for (std::uint32_t r : ranked) total += sorted_weight[r];
    return minimum ? total : -total;
  };

  // The marks of a heap entry: the initial ones, then each split on the way
  // back to them (a split's open edges had no mark above it, so the order
  // of writing does not matter).
  const PartitionMap initial_map = build_initial_arborescence_partition(g, included, excluded);
  std::vector<PartitionState> initial = position_marks(prepared, initial_map);
  // marks_of writes by edge position and so needs one mark per arc, even when there are no initial
  // marks.
  if (initial.empty()) initial.assign(arcs.size(), PartitionState::open);
  // Entries are only appended: heap entries and later splits refer to earlier ones by index.
  std::vector<Split> splits;
  std::vector<PartitionState> marks;
  auto marks_of = [&](std::uint32_t split, std::uint32_t index) {
    marks = initial;
    // The index must be read before `split` moves on, as both come from the same record. From
    // split 1, reached through split 0 at index 2, the walk applies split 1 with the entry's own
    // index, then split 0 with index 2, and stops at kNoSplit.
    for (; split != kNoSplit; index = splits[split].from_index, split = splits[split].from_split) {
      const std::vector<std::uint32_t>& open = splits[split].open;
      for (std::uint32_t i = 0; i < index; ++i) marks[open[i]] = PartitionState::included;
      marks[open[index]] = PartitionState::excluded;
    }
  };

  std::vector<SplitEntry> heap;
  std::vector<std::uint64_t> positions, child;
  std::optional<std::string> error;
  if (!runs.run(initial, positions, error)) {
    out.error = std::move(error);
    return out;
  }
  keyed_heap_push(heap, SplitEntry{kNoSplit, 0, keyed_total(positions)});

  while (out.arborescences.size() < max_count) {
    std::optional<SplitEntry> popped = keyed_heap_pop(heap);
    if (!popped) break;
    // The heap keeps neither marks nor edges, only where the partition came from, so the
    // arborescence is computed again here. That trades a second run for small entries.
    marks_of(popped->split, popped->index);
    if (!runs.run(marks, positions, error)) {
      if (error) {
        out.error = std::move(error);
        return out;
      }
      continue;
    }
    // Edmonds hands its edges over by ascending store position: the store's
    // own edge order.
    std::vector<IndexPair> listed;
    listed.reserve(positions.size());
    for (std::uint64_t p : positions) listed.push_back(arcs[p]);
    Split split{popped->split, popped->index, {}};
    for (std::uint64_t p : positions)
      if (marks[p] == PartitionState::open) split.open.push_back(static_cast<std::uint32_t>(p));
    // The index this split will have once it is pushed below. The children carry it already, but
    // none is popped before the push.
    const auto at = static_cast<std::uint32_t>(splits.size());
    // The children: each open edge excluded in turn, those before it included.
    for (std::uint32_t i = 0; i < split.open.size(); ++i) {
      const std::uint32_t p = split.open[i];
      marks[p] = PartitionState::excluded;
      // False without an error means no arborescence fits this part, so it is dropped while the
      // loop goes on to the next edge.
      if (runs.run(marks, child, error)) {
        keyed_heap_push(heap, SplitEntry{at, i, keyed_total(child)});
      } else if (error) {
        out.error = std::move(error);
        return out;
      }
      // Moves on to the next part: with open edges 3 and 7, the first child excludes 3, the second
      // includes 3 and excludes 7. The parts cannot overlap, so no arborescence is listed twice.
      marks[p] = PartitionState::included;
    }
    // The move has to wait until the loop is done reading split.open.
    splits.push_back(std::move(split));
    out.arborescences.push_back(std::move(listed));
  }
  return out;
}

}  // namespace vko_algorithms
