// Condensation in both numberings, the aperiodicity test, the flow
// hierarchy and semiconnectivity: everything that reads a finished
// strong-component labelling.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "algorithms/components/component_rows.hpp"
#include "algorithms/components/components.hpp"

namespace vko_algorithms {
namespace {

using components_detail::CsrRows;
using components_detail::nested;

// Ordered pairs of distinct components joined by an edge, in order of first
// occurrence: sources in index order, successors in row order.
template <class Rows, class Comp>
std::vector<std::pair<std::size_t, std::size_t>> condensed_pairs(std::size_t n, Rows succ,
                                                                 const Comp& comp) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t u = 0; u < n; ++u) {
    // Component numbers are widened to 64 bits before the shift below, so a pair packs into one
    // key without losing the high half.
    const std::uint64_t cu = comp[u];
    for (const std::uint32_t v : succ(u)) {
      if (v >= n) continue;
      const std::uint64_t cv = comp[v];
      // Edges inside one component are dropped first, so no self-loop reaches the result. The key
      // puts cu in the high 32 bits and cv in the low ones: (2, 5) becomes 2 * 2^32 + 5, distinct
      // from (5, 2). This needs component numbers below 2^32. A failed insert means the pair was
      // already emitted.
      if (cu == cv || !seen.insert((cu << 32) | cv).second) continue;
      out.emplace_back(cu, cv);
    }
  }
  return out;
}

// A store with the nodes "0".."k-1" added by recorded insertions.
DiGraph numbered_store(vko_runtime::RuntimePolicy policy, std::size_t k) {
  DiGraph out = DiGraph::with_runtime_policy(std::move(policy));
  for (std::size_t c = 0; c < k; ++c) out.add_node_with_attrs(std::to_string(c), {});
  return out;
}

// Inverts the component lists into a node-to-component table, then derives the edges from it. The
// order matters: the store is sized and the table filled while `components` is still intact, and
// the lists are moved into the result last.
template <class Rows>
PzCondensation pz_condensation(vko_runtime::RuntimePolicy policy, std::size_t n, Rows succ,
                               std::vector<PositionList> components) {
  PzCondensation out{numbered_store(std::move(policy), components.size()), {}, {}};
  out.component_of.assign(n, 0);
  for (std::size_t c = 0; c < components.size(); ++c) {
    // With components {0, 2} and {1}, component_of becomes 0, 1, 0.
    for (const std::size_t i : components[c]) out.component_of[i] = c;
  }
  std::vector<std::pair<std::string, std::string>> edges;
  for (const auto& [cu, cv] : condensed_pairs(n, succ, out.component_of)) {
    edges.emplace_back(std::to_string(cu), std::to_string(cv));
  }
  out.graph.extend_edges_unrecorded(edges);
  out.components = std::move(components);
  return out;
}

}  // namespace

using namespace components_detail;

// Unlike the positional form above, edges go in one at a time through the call that can refuse
// them. The first refusal returns an error naming the edge, and the partly built graph is
// discarded.
vko_classes::StoreResult<Condensation> condensation(const DiGraph& g) {
  const std::size_t n = g.node_count();
  const SortedScc scc = sorted_scc(g);
  Condensation out{numbered_store(g.runtime_policy(), scc.components.size()), {}};
  for (const auto& [cu, cv] : condensed_pairs(n, nested(g.succ_rows()), scc.position)) {
    const std::string from = std::to_string(cu);
    const std::string to = std::to_string(cv);
    const auto added = out.graph.add_edge_with_attrs(from, to, {});
    if (!added) {
      return vko_classes::GraphError{vko_classes::GraphErrorKind::FailClosed, "condensation",
                                     "edge " + from + " -> " + to +
                                         " refused: " + added.error().message()};
    }
  }
  out.mapping.reserve(n);
  // The number paired with a key is also the decimal name of its node in the condensed graph:
  // position 3 means node "3".
  for (std::size_t i = 0; i < n; ++i) out.mapping.emplace_back(g.node_key(i), scc.position[i]);
  return out;
}

PzCondensation condensation_pz_ordered(const DiGraph& g) {
  return pz_condensation(g.runtime_policy(), g.node_count(), nested(g.succ_rows()),
                         pz_ordered_scc(g));
}

PzCondensation condensation_pz_ordered(const MultiDiGraph& g, const DiCsr& csr) {
  return pz_condensation(g.runtime_policy(), csr.node_count(), CsrRows{&csr, false},
                         multidigraph_strongly_connected_component_indices_pz_ordered(csr));
}

// Finds the period of a strong component as the gcd of level[u] + 1 - level[w] over its internal
// edges, with levels from a breadth-first search; one period other than 1 settles the answer.
// Single-node components are skipped, so an acyclic graph gives true. For the cycle 0, 1, 2 the
// closing edge gives 2 + 1 - 0 = 3, hence false; adding the edge 1 to 0 contributes 2, and gcd(2,
// 3) = 1 gives true.
bool is_aperiodic(const DiGraph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return true;
  const SortedScc scc = sorted_scc(g);
  const auto succ = nested(g.succ_rows());
  std::vector<std::uint8_t> member(n, 0);
  std::vector<std::uint8_t> reached(n, 0);
  std::vector<std::uint64_t> level(n, 0);
  std::vector<std::uint32_t> queue;
  for (const auto& component : scc.components) {
    if (component.size() < 2) continue;
    for (const std::uint32_t i : component) member[i] = 1;
    const std::uint32_t root = component.front();  // the smallest key
    reached[root] = 1;
    level[root] = 0;
    queue.assign(1, root);
    // gcd(0, d) is d, so the first nonzero difference becomes the divisor.
    std::uint64_t divisor = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t u = queue[head];
      const std::uint64_t l = level[u];
      for (const std::uint32_t w : succ(u)) {
        // Edges leaving the component lie on no cycle and must not affect the gcd.
        if (w >= n || !member[w]) continue;
        if (!reached[w]) {
          reached[w] = 1;
          level[w] = l + 1;
          queue.push_back(w);
        } else {
          // Breadth-first levels never pass l + 1, so d is never negative.
          const std::uint64_t d = l + 1 - level[w];
          if (d != 0) divisor = std::gcd(divisor, d);
        }
      }
    }
    // The arrays are shared by all components, so the marks are cleared here; a stale member mark
    // would let a later component count edges into this one. Levels need no reset because they are
    // written again before being read.
    for (const std::uint32_t i : component) member[i] = reached[i] = 0;
    if (divisor != 1) return false;
  }
  return true;
}

// One minus the share of edges whose ends lie in the same strong component. A 3-cycle with one
// extra edge leading out has 3 of 4 edges inside, giving 0.25. Without edges the result is 1.0,
// which also avoids dividing by zero.
double flow_hierarchy_directed(const DiGraph& g) {
  const std::size_t m = g.edge_count();
  if (m == 0) return 1.0;
  const std::size_t n = g.node_count();
  const SccLabels labels = tarjan_scc_labels(g, nullptr);
  const auto succ = nested(g.succ_rows());
  std::uint64_t inside = 0;
  for (std::size_t u = 0; u < n; ++u) {
    for (const std::uint32_t v : succ(u)) {
      if (v < n && labels.label[v] == labels.label[u]) ++inside;
    }
  }
  return 1.0 - static_cast<double>(inside) / static_cast<double>(m);
}

bool is_semiconnected(const DiGraph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return true;
  const SortedScc scc = sorted_scc(g);
  const std::size_t k = scc.components.size();
  if (k == 1) return true;
  // Successor sets of the condensation (each pair once), then in-degrees.
  std::vector<std::vector<std::uint32_t>> next(k);
  std::vector<std::uint32_t> in_degree(k, 0);
  for (const auto& [cu, cv] : condensed_pairs(n, nested(g.succ_rows()), scc.position)) {
    next[cu].push_back(static_cast<std::uint32_t>(cv));
    // Counts one per distinct pair, matching the single decrement in the ordering loop, so a
    // component enters `order` once, after all its predecessors.
    ++in_degree[cv];
  }
  // A condensation has a path through every component exactly when its
  // topological order is unique: every consecutive pair must be linked.
  std::vector<std::uint32_t> order;
  order.reserve(k);
  for (std::uint32_t c = 0; c < k; ++c)
    if (in_degree[c] == 0) order.push_back(c);
  // `order` serves as both queue and result. It grows during the walk, so it is indexed rather
  // than iterated, since push_back may reallocate.
  for (std::size_t head = 0; head < order.size(); ++head) {
    for (const std::uint32_t d : next[order[head]])
      if (--in_degree[d] == 0) order.push_back(d);
  }
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    const auto& row = next[order[i]];
    // With pairs (0, 1) and (0, 2) the order is 0, 1, 2; component 1 has no edge to 2, so neither
    // reaches the other and the answer is false. Adding (1, 2) links both consecutive pairs and
    // gives true.
    if (std::find(row.begin(), row.end(), order[i + 1]) == row.end()) return false;
  }
  return true;
}

}  // namespace vko_algorithms
