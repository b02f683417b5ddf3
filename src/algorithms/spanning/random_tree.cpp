// Contracted multigraphs, their spanning-tree totals, and the edge-by-edge
// random spanning-tree draw built on them.
#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/common/table_size.hpp"
#include "algorithms/linalg/dense.hpp"
#include "algorithms/spanning/spanning.hpp"

namespace vko_algorithms {

using vko_classes::Graph;

namespace {

constexpr double kZeroTotal = 1e-12;

void add_entry(std::map<NamePair, ContractedUndirectedEdge>& edges, std::string_view a, std::string_view b,
               double weight, std::size_t multiplicity) {
  ContractedUndirectedEdge& e = edges[canonical_undirected_edge(a, b)];
  e.weight_total += weight;
  e.multiplicity += multiplicity;
}

// Counting weight of the edge u-v of g by names (1.0 when either is no node).
double named_counting_weight(const Graph& g, std::string_view u, std::string_view v,
                             std::optional<std::string_view> weight) {
  const auto i = g.node_index(u), j = g.node_index(v);
  if (!i || !j) return 1.0;
  return counting_weight(g, *i, *j, weight);
}

// Drawing by tree sum without a weight. Every spanning tree then weighs one
// less than the node count, so the sum of the tree weights of a prepared
// multigraph with k nodes is (k - 1) times its tree count a, and after c
// accepted edges the threshold (total_e + (c + 1) b) / (total + a c) is
// b / a, b the tree count with the candidate contracted: the product draw's
// two determinants stand for the per-entry recount. The recount still
// decides (none is returned) when the two could part: a single entry (its
// own rule), a disconnected multigraph, counts that could leave the float
// range anywhere in the recount (a Hadamard bound on every minor it takes),
// or a sample within 1e-6 of b / a, far beyond the determinants' rounding.
std::optional<bool> unit_sum_rejects(const ContractedUndirectedGraph& prepared, std::string_view ru,
                                     std::string_view rv, double z, std::size_t source_nodes) {
  std::size_t multiplicity = 0;
  for (const auto& [key, e] : prepared.edges) multiplicity += e.multiplicity;
  if (multiplicity < 2) return std::nullopt;
  const std::size_t k = prepared.nodes.size();
  std::unordered_map<std::string_view, std::size_t> row;
  for (std::size_t x = 0; x < k; ++x) row.emplace(prepared.nodes[x], x);
  std::vector<double> degree(k, 0.0), squares(k, 0.0);
  for (const auto& [key, e] : prepared.edges) {
    const double m = static_cast<double>(e.multiplicity);
    for (const std::size_t x : {row.at(key.first), row.at(key.second)}) {
      degree[x] += m;
      squares[x] += m * m;
    }
  }
  // log2 of the product of the Laplacian's row norms, each at least 1 when
  // connected: every partial product of pivots in the recount (minors of
  // the multigraph contracted up to twice) is below 4 times that product,
  // and each sum it forms (at most n - 1 edges accepted, n the source's
  // nodes) stays below 4 (entries + n) such products.
  double bits = std::log2(16.0 * static_cast<double>(multiplicity + source_nodes + 1));
  for (std::size_t x = 0; x < k; ++x) bits += 0.5 * std::log2(degree[x] * degree[x] + squares[x]);
  if (!(bits < 1000.0)) return std::nullopt;
  const double a = contracted_graph_spanning_tree_count(prepared, false);
  if (!(a > 0.0)) return std::nullopt;
  const double b = contracted_graph_spanning_tree_count(prepared.contract_edge(ru, rv), false);
  if (!(b > 0.0)) return std::nullopt;
  const double t = b / a;
  if (std::abs(z - t) <= 1e-6 * t) return std::nullopt;
  return z > t;
}

}  // namespace

ContractedUndirectedGraph ContractedUndirectedGraph::contract_edge(std::string_view u, std::string_view v) const {
  const bool has_v = std::find(nodes.begin(), nodes.end(), v) != nodes.end();
  if (u == v || !has_v) return *this;
  ContractedUndirectedGraph out;
  out.nodes.reserve(nodes.size());
  if (std::find(nodes.begin(), nodes.end(), u) == nodes.end()) out.nodes.emplace_back(u);
  for (const std::string& name : nodes)
    if (name != v) out.nodes.push_back(name);
  for (const auto& [key, e] : edges) {
    std::string_view a = key.first == v ? u : std::string_view(key.first);
    std::string_view b = key.second == v ? u : std::string_view(key.second);
    if (a == b) continue;
    add_entry(out.edges, a, b, e.weight_total, e.multiplicity);
  }
  return out;
}

// The end of node's merge chain; every node on the chain then points at it.
// A loop, not recursion: a chain can be as long as the graph.
std::string merged_node_representative(MergedNodes& merged, std::string_view node) {
  std::string rep(node);
  for (auto it = merged.find(rep); it != merged.end(); it = merged.find(rep)) rep = it->second;
  for (auto it = merged.find(std::string(node)); it != merged.end() && it->second != rep;) {
    std::string next = std::exchange(it->second, rep);
    it = merged.find(next);
  }
  return rep;
}

std::pair<MergedNodes, ContractedUndirectedGraph> build_contracted_undirected_graph(
    const Graph& g, std::optional<std::string_view> weight, const std::set<NamePair>& allowed,
    const std::vector<NamePair>& contracted) {
  MergedNodes merged;
  for (const auto& [a, b] : contracted) {
    std::string ra = merged_node_representative(merged, a);
    std::string rb = merged_node_representative(merged, b);
    if (ra != rb) merged.insert_or_assign(std::move(rb), std::move(ra));
  }
  ContractedUndirectedGraph out;
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    std::string rep = merged_node_representative(merged, g.node_name(i));
    if (seen.insert(rep).second) out.nodes.push_back(std::move(rep));
  }
  for (const vko_classes::IndexPair& e : g.edges_ordered_indices()) {
    const std::string_view u = g.node_name(e.first), v = g.node_name(e.second);
    if (!allowed.count(canonical_undirected_edge(u, v))) continue;
    const std::string ru = merged_node_representative(merged, u);
    const std::string rv = merged_node_representative(merged, v);
    if (ru == rv) continue;
    add_entry(out.edges, ru, rv, counting_weight(g, e.first, e.second, weight), 1);
  }
  return {std::move(merged), std::move(out)};
}

double contracted_graph_spanning_tree_count(const ContractedUndirectedGraph& g, bool weighted) {
  const std::size_t n = g.nodes.size();
  if (n == 0) return 0.0;
  if (n == 1) return 1.0;
  std::unordered_map<std::string_view, std::size_t> row;
  for (std::size_t i = 0; i < n; ++i) row.emplace(g.nodes[i], i);
  std::vector<std::vector<std::size_t>> nbrs(n);
  for (const auto& [key, e] : g.edges) {
    const std::size_t i = row.at(key.first), j = row.at(key.second);
    nbrs[i].push_back(j);
    nbrs[j].push_back(i);
  }
  std::vector<char> reached(n, 0);
  std::deque<std::size_t> queue{0};
  reached[0] = 1;
  std::size_t count = 1;
  while (!queue.empty()) {
    const std::size_t x = queue.front();
    queue.pop_front();
    for (std::size_t y : nbrs[x])
      if (!reached[y]) {
        reached[y] = 1;
        ++count;
        queue.push_back(y);
      }
  }
  if (count < n) return 0.0;
  checked_table_entries(n, n, 2 * sizeof(double));  // the Laplacian and its minor
  std::vector<std::vector<double>> lap(n, std::vector<double>(n, 0.0));
  for (const auto& [key, e] : g.edges) {
    const std::size_t i = row.at(key.first), j = row.at(key.second);
    const double c = weighted ? e.weight_total : static_cast<double>(e.multiplicity);
    lap[i][i] += c;
    lap[j][j] += c;
    lap[i][j] -= c;
    lap[j][i] -= c;
  }
  std::vector<std::vector<double>> minor(n - 1);
  for (std::size_t r = 1; r < n; ++r) minor[r - 1].assign(lap[r].begin() + 1, lap[r].end());
  return determinant(std::move(minor));
}

double random_spanning_tree_total_weight(const ContractedUndirectedGraph& g, bool multiplicative) {
  if (multiplicative) return contracted_graph_spanning_tree_count(g, true);
  if (g.edges.empty()) return 0.0;
  std::size_t multiplicity = 0;
  for (const auto& [key, e] : g.edges) multiplicity += e.multiplicity;
  if (multiplicity == 1) return g.edges.begin()->second.weight_total;
  double total = 0.0;
  for (const auto& [key, e] : g.edges)
    total += e.weight_total * contracted_graph_spanning_tree_count(g.contract_edge(key.first, key.second), false);
  return total;
}

RandomSpanningTreeResult random_spanning_tree_from_samples(const Graph& g, std::optional<std::string_view> weight,
                                                           bool multiplicative, const std::vector<NamePair>& candidates,
                                                           const std::vector<double>& samples) {
  using Error = RandomSpanningTreeError;
  auto fail = [](Error e) { return RandomSpanningTreeResult{std::nullopt, e}; };
  const std::size_t n = g.node_count();
  Graph tree = Graph::with_runtime_policy(g.runtime_policy());
  for (std::size_t i = 0; i < n; ++i) tree.add_node_with_attrs(g.node_name(i), {});
  if (n < 2) return {std::move(tree), Error::assembly_failed};

  std::set<NamePair> available;
  for (const vko_classes::IndexPair& e : g.edges_ordered_indices())
    available.insert(canonical_undirected_edge(g.node_name(e.first), g.node_name(e.second)));
  std::vector<NamePair> chosen;
  double chosen_weight = 0.0;
  if (candidates.empty()) return fail(Error::assembly_failed);
  const bool unit_sum = !multiplicative && !weight;

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& [u, v] = candidates[i];
    if (i == samples.size()) return fail(Error::missing_sample);
    const double z = samples[i];
    auto [merged, prepared] = build_contracted_undirected_graph(g, weight, available, chosen);
    const double w = named_counting_weight(g, u, v, weight);
    const std::string ru = merged_node_representative(merged, u);
    const std::string rv = merged_node_representative(merged, v);
    double threshold = 0.0;
    std::optional<bool> rejected;
    if (ru != rv && prepared.edges.count(canonical_undirected_edge(ru, rv)) &&
        !(unit_sum && (rejected = unit_sum_rejects(prepared, ru, rv, z, n)))) {
      const double total = random_spanning_tree_total_weight(prepared, multiplicative);
      if (std::abs(total) <= kZeroTotal) return fail(Error::division_by_zero);
      const ContractedUndirectedGraph contracted = prepared.contract_edge(ru, rv);
      const double total_e = random_spanning_tree_total_weight(contracted, multiplicative);
      if (multiplicative) {
        threshold = (total_e * w) / total;
      } else {
        const double a = contracted_graph_spanning_tree_count(prepared, false);
        const double b = contracted_graph_spanning_tree_count(contracted, false);
        const double denominator = total + a * chosen_weight;
        if (std::abs(denominator) <= kZeroTotal) return fail(Error::division_by_zero);
        threshold = (total_e + (chosen_weight + w) * b) / denominator;
      }
    }
    NamePair key = canonical_undirected_edge(u, v);
    if (rejected ? *rejected : z > threshold) {
      available.erase(key);
      continue;
    }
    vko_runtime::AttrMap attrs;
    if (g.has_edge(u, v)) {
      const vko_runtime::AttrMapRef stored = g.edge_attrs(u, v);
      if (stored.get()) attrs = *stored.get();
    }
    if (!tree.add_edge_with_attrs(key.first, key.second, std::move(attrs))) return fail(Error::assembly_failed);
    chosen.push_back(std::move(key));
    if (chosen.size() == n - 1) return {std::move(tree), Error::assembly_failed};
    chosen_weight += w;
  }
  return fail(Error::assembly_failed);
}

}  // namespace vko_algorithms
