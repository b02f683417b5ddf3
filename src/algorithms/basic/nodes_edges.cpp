// Density, isolates, non-edges, neighbour sets and self-loops.
#include <algorithm>
#include <unordered_set>

#include "algorithms/basic/basic.hpp"
#include "algorithms/rows/kernel_helpers.hpp"

namespace vko_algorithms::basic {

double density(std::uint64_t n, std::uint64_t m, bool directed) noexcept {
  // Also keeps the division below from meeting zero pairs.
  if (n < 2) return 0.0;
  // Counts ordered pairs, which is why the undirected case doubles the edges. With n = 4 and m = 3
  // there are 12 pairs, giving 3 / 12 = 0.25 directed and 6 / 12 = 0.5 undirected.
  const double pairs = static_cast<double>(n * (n - 1));
  const double edges = static_cast<double>(m);
  return directed ? edges / pairs : (edges * 2.0) / pairs;
}

std::vector<NodeIndex> isolates(const Graph& g) {
  std::vector<NodeIndex> out;
  const auto& adj = g.adjacency();
  // The adjacency may hold fewer rows than there are nodes; a node without a row counts as
  // isolated. A row that lists only the node itself is not empty, so that node is left out.
  for (std::size_t i = 0; i < g.node_count(); ++i)
    if (i >= adj.size() || adj[i].empty()) out.push_back(static_cast<NodeIndex>(i));
  return out;
}

std::vector<NodeIndex> isolates_directed(const DiGraph& g) {
  std::vector<NodeIndex> out;
  for (std::size_t i = 0; i < g.node_count(); ++i)
    if (is_isolate_directed(g, i)) out.push_back(static_cast<NodeIndex>(i));
  return out;
}

std::size_t number_of_isolates(const Graph& g) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < g.node_count(); ++i) count += is_isolate(g, i);
  return count;
}

std::size_t number_of_isolates_directed(const DiGraph& g) noexcept {
  std::size_t count = 0;
  for (std::size_t i = 0; i < g.node_count(); ++i) count += is_isolate_directed(g, i);
  return count;
}

// Answers true for an index past the rows as well, so it does not tell an isolated node from one
// that does not exist.
bool is_isolate(const Graph& g, std::size_t node) noexcept {
  const auto& adj = g.adjacency();
  return node >= adj.size() || adj[node].empty();
}

// Both directions have to be empty: a node with only incoming arcs has no successors but is still
// not isolated. The two row tables are bounds-checked separately.
bool is_isolate_directed(const DiGraph& g, std::size_t node) noexcept {
  const bool no_succ = node >= g.succ_rows().size() || g.succ_rows()[node].empty();
  const bool no_pred = node >= g.pred_rows().size() || g.pred_rows()[node].empty();
  return no_succ && no_pred;
}

namespace {

// Marks the entries of one row, runs `visit`, clears them again.
template <class Row, class Visit>
void with_marks(std::vector<std::uint8_t>& marks, const Row& row, Visit&& visit) {
  // The marks must be all zero on entry. Clearing just this row's entries restores that, so one
  // array serves every row without an n-long wipe each time.
  for (NodeIndex v : row) marks[v] = 1;
  visit();
  for (NodeIndex v : row) marks[v] = 0;
}

}  // namespace

// The compressed rows are a temporary that lives until the end of this full expression, so the
// view stays valid for the whole call.
std::vector<IndexPair> non_edges(const Graph& g) { return non_edges(vko_algorithms::compress_rows(g).view()); }

std::vector<IndexPair> non_edges(RowView rows) {
  const std::size_t n = rows.node_count();
  std::vector<IndexPair> out;
  // The exact count, reserved at once: a result too large for memory fails
  // here with bad_alloc instead of part way through the growth.
  std::uint64_t joined = 0;  // row entries between distinct nodes (each edge twice)
  for (std::size_t i = 0; i < n; ++i)
    for (NodeIndex v : rows.row(i)) joined += v != i;
  // All unordered pairs less the joined ones. For 4 nodes with edges 0-1 and 1-2, joined is 4 and
  // the count is 6 - 2 = 4. The (n > 0) term keeps n - 1 from wrapping at zero.
  out.reserve(static_cast<std::size_t>(std::uint64_t{n} * (n - (n > 0)) / 2 - joined / 2));
  std::vector<std::uint8_t> marks(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    with_marks(marks, rows.row(i), [&] {
      // Starting past i yields each pair once, smaller index first, and means a self-loop mark is
      // never looked at.
      for (std::size_t j = i + 1; j < n; ++j)
        if (!marks[j]) out.emplace_back(static_cast<NodeIndex>(i), static_cast<NodeIndex>(j));
    });
  }
  return out;
}

std::vector<IndexPair> non_edges_directed(const DiGraph& g) {
  const std::size_t n = g.node_count();
  std::vector<IndexPair> out;
  std::uint64_t arcs = 0;  // arcs between distinct nodes
  for (std::size_t u = 0; u < n; ++u)
    for (NodeIndex v : g.succ_rows()[u]) arcs += v != u;
  // Ordered pairs here, so nothing is halved: 3 nodes with arcs 0->1 and 1->0 leave 6 - 2 = 4
  // non-edges.
  out.reserve(static_cast<std::size_t>(std::uint64_t{n} * (n - (n > 0)) - arcs));
  std::vector<std::uint8_t> marks(n, 0);
  for (std::size_t u = 0; u < n; ++u) {
    with_marks(marks, g.succ_rows()[u], [&] {
      // Scans from 0, since (u, v) and (v, u) are separate results; the node itself has to be
      // skipped by hand.
      for (std::size_t v = 0; v < n; ++v)
        if (v != u && !marks[v]) out.emplace_back(static_cast<NodeIndex>(u), static_cast<NodeIndex>(v));
    });
  }
  return out;
}

template <class Store>
void sort_canonical(const Store& g, std::vector<NodeIndex>& nodes) {
  auto name = [&](NodeIndex i) {
    // The two stores name their nodes through different accessors, so the choice is made at
    // compile time and the call that a store lacks is never instantiated.
    if constexpr (std::is_same_v<Store, Graph>) return g.node_name(i);
    else return g.node_key(i);
  };
  vko_algorithms::sort_by_canonical_key(nodes, name);
}
// The template body sits in a source file, so these instantiations are what other source files can
// link against.
template void sort_canonical<Graph>(const Graph&, std::vector<NodeIndex>&);
template void sort_canonical<DiGraph>(const DiGraph&, std::vector<NodeIndex>&);

std::vector<NodeIndex> non_neighbors(const Graph& g, std::optional<std::size_t> node) {
  const std::size_t n = g.node_count();
  std::vector<std::uint8_t> marks(n, 0);
  // With no node, or one out of range, nothing is marked and every node is returned.
  if (node && *node < n) {
    for (NodeIndex v : g.adjacency()[*node]) marks[v] = 1;
    marks[*node] = 1;
  }
  std::vector<NodeIndex> out;
  for (std::size_t i = 0; i < n; ++i)
    if (!marks[i]) out.push_back(static_cast<NodeIndex>(i));
  sort_canonical(g, out);
  return out;
}

std::vector<NodeIndex> common_neighbors(const Graph& g, std::size_t u, std::size_t v) {
  // Stands in for the row of an index past the adjacency, so such a u or v has no common
  // neighbours.
  static const vko_classes::AdjRow kEmpty;
  const auto& adj = g.adjacency();
  const auto& ru = u < adj.size() ? adj[u] : kEmpty;
  const auto& rv = v < adj.size() ? adj[v] : kEmpty;
  // Hashes the shorter row and walks the longer one, keeping the set small. Both lines use the
  // same test, so they cannot pick the same row; the final sort makes the choice invisible in the
  // result.
  const auto& small = rv.size() < ru.size() ? rv : ru;
  const auto& large = rv.size() < ru.size() ? ru : rv;
  std::unordered_set<NodeIndex> set(small.begin(), small.end());
  std::vector<NodeIndex> out;
  for (NodeIndex w : large)
    if (set.count(w)) out.push_back(w);
  sort_canonical(g, out);
  return out;
}

std::vector<NodeIndex> all_neighbors_directed(const DiGraph& g, std::optional<std::size_t> node) {
  std::vector<NodeIndex> out;
  if (!node || *node >= g.node_count()) return out;
  // A node that is both successor and predecessor is kept once.
  std::unordered_set<NodeIndex> seen;
  for (const auto* rows : {&g.succ_rows(), &g.pred_rows()})
    for (NodeIndex w : (*rows)[*node])
      if (seen.insert(w).second) out.push_back(w);
  sort_canonical(g, out);
  return out;
}

namespace {

// Node positions i whose edge map holds (i, i), in node order.
template <class Store>
std::vector<NodeIndex> loop_nodes(const Store& g) {
  std::vector<NodeIndex> out;
  const auto& edges = g.edge_map();
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    const auto k = static_cast<NodeIndex>(i);
    if (edges.find(IndexPair{k, k}) != edges.end()) out.push_back(k);
  }
  return out;
}

}  // namespace

std::vector<NodeIndex> nodes_with_selfloops(const Graph& g) { return loop_nodes(g); }
std::vector<NodeIndex> nodes_with_selfloops_directed(const DiGraph& g) { return loop_nodes(g); }

// Counts what loop_nodes would list, without building the vector: this function is noexcept, and a
// failed allocation inside it would end the program.
std::size_t number_of_selfloops(const Graph& g) noexcept {
  std::size_t count = 0;
  const auto& edges = g.edge_map();
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    const auto k = static_cast<NodeIndex>(i);
    count += edges.find(IndexPair{k, k}) != edges.end();
  }
  return count;
}

}  // namespace vko_algorithms::basic
