#include <algorithm>
#include <cmath>
#include <cstring>
#include <climits>

#include "algorithms/shortest_paths/weight_rows.hpp"
#include "algorithms/spanning/spanning.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

double raw_spanning_weight(const Graph& g, std::size_t i, std::size_t j, std::string_view name) {
  vko_runtime::RoveVazir scratch;
  return general_weight(undirected_edge_value(g, i, j, name, scratch), true);
}

namespace {

IndexPair ordered(std::size_t i, std::size_t j) {
  return i <= j ? IndexPair{static_cast<NodeIndex>(i), static_cast<NodeIndex>(j)}
                : IndexPair{static_cast<NodeIndex>(j), static_cast<NodeIndex>(i)};
}

}  // namespace

DisjointSets::DisjointSets(std::size_t n) : parent_(n), rank_(n, 0) {
  for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::uint32_t>(i);
}

std::uint32_t DisjointSets::find(std::uint32_t x) noexcept {
  std::uint32_t root = x;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[x] != root) {
    const std::uint32_t next = parent_[x];
    parent_[x] = root;
    x = next;
  }
  return root;
}

bool DisjointSets::unite(std::uint32_t a, std::uint32_t b) noexcept {
  const std::uint32_t ra = find(a), rb = find(b);
  if (ra == rb) return false;
  if (rank_[ra] < rank_[rb]) {
    parent_[ra] = rb;
  } else {
    parent_[rb] = ra;
    if (rank_[ra] == rank_[rb]) ++rank_[ra];
  }
  return true;
}

RawRowWeights raw_row_weights(const Graph& g, std::string_view name, const PairWeights* pair_weights) {
  WeightedRows rows = WeightedRows::undirected(g, name, WeightRule::general_raw);
  const WeightedCsrView view = rows.view();
  RawRowWeights out{std::vector<std::uint64_t>(view.offsets.begin(), view.offsets.end()), std::move(rows.weights)};
  if (pair_weights && !pair_weights->empty()) {
    for (std::size_t i = 0; i + 1 < out.offsets.size(); ++i) {
      for (std::uint64_t p = out.offsets[i]; p < out.offsets[i + 1]; ++p) {
        auto it = pair_weights->find(ordered(i, view.targets[p]));
        if (it != pair_weights->end()) out.weights[p] = it->second;
      }
    }
  }
  return out;
}

SpanningTreeResult kruskal_spanning_tree(const Graph& g, const KruskalInput& input, bool maximum) {
  return kruskal_spanning_tree(g, raw_row_weights(g, input.weight, input.pair_weights), input, maximum);
}

SpanningTreeResult kruskal_spanning_tree(const Graph& g, const RawRowWeights& raw, const KruskalInput& input,
                                         bool maximum) {
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  std::vector<KruskalCandidate> cands;
  cands.reserve(g.edge_count());
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = raw.weights.data() + raw.offsets[i];
    for (std::size_t k = 0; k < adj[i].size(); ++k) {
      const NodeIndex j = adj[i][k];
      if (j <= i) continue;
      double w = row[k];
      if (std::isnan(w) && input.drop_nan) continue;
      if (!std::isfinite(w)) w = 1.0;
      cands.push_back({w, static_cast<NodeIndex>(i), j});
    }
  }
  if (maximum) {
    std::stable_sort(cands.begin(), cands.end(),
                     [](const KruskalCandidate& a, const KruskalCandidate& b) { return a.weight > b.weight; });
  } else {
    std::stable_sort(cands.begin(), cands.end(),
                     [](const KruskalCandidate& a, const KruskalCandidate& b) { return a.weight < b.weight; });
  }
  auto sink = maximum ? std::nullopt
                      : vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::lex_min);
  SpanningTreeResult out;
  const std::size_t want = n == 0 ? 0 : n - 1;
  out.edges.reserve(std::min(want, cands.size()));
  DisjointSets sets(n);
  for (const KruskalCandidate& c : cands) {
    if (out.edges.size() >= want) break;
    if (!sets.unite(c.lo, c.hi)) continue;
    const std::string_view left = g.node_name(c.lo), right = g.node_name(c.hi);
    if (sink) sink->record_decision(left, right);
    out.edges.push_back({std::string(left), std::string(right), c.weight, c.lo, c.hi});
    out.total_weight += c.weight;
  }
  out.witness.algorithm = maximum ? "kruskal_max_st" : "kruskal_mst";
  out.witness.complexity_claim = "O(|E| log |E|)";
  out.witness.nodes_touched = std::min<std::uint64_t>(2 * out.edges.size(), n);
  out.witness.edges_scanned = cands.size();
  if (!maximum) cgse_publish(vko_cgse::ReferenceAlgorithm::kruskal, n, g.edge_count(), sink);
  return out;
}

SpanningTreeResult minimum_spanning_tree(const Graph& g, std::string_view weight) {
  return kruskal_spanning_tree(g, KruskalInput{weight, nullptr, false}, false);
}

SpanningTreeResult maximum_spanning_tree(const Graph& g, std::string_view weight) {
  return kruskal_spanning_tree(g, KruskalInput{weight, nullptr, false}, true);
}

std::optional<IndexPair> first_nan_edge(const Graph& g, std::string_view weight, const PairWeights* pair_weights) {
  return first_nan_edge(g, raw_row_weights(g, weight, pair_weights));
}

std::optional<IndexPair> first_nan_edge(const Graph& g, const RawRowWeights& raw) {
  const auto& adj = g.adjacency();
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    const double* row = raw.weights.data() + raw.offsets[i];
    for (std::size_t k = 0; k < adj[i].size(); ++k)
      if (adj[i][k] >= i && std::isnan(row[k])) return IndexPair{static_cast<NodeIndex>(i), adj[i][k]};
  }
  return std::nullopt;
}

// ---- Prim ----

namespace {

struct FrontierEntry {
  std::int64_t key;  // the weight's IEEE total-order image
  std::uint64_t counter;
  NodeIndex u, v;
};

std::int64_t total_order_key(double x) noexcept {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

// std::push_heap keeps a max-heap: "later" entries compare less.
bool comes_later(const FrontierEntry& a, const FrontierEntry& b) noexcept {
  return a.key != b.key ? a.key > b.key : a.counter > b.counter;
}

}  // namespace

std::optional<std::vector<IndexPair>> prim_spanning_edges_indexed(const Graph& g, std::string_view weight,
                                                                  bool minimum,
                                                                  const std::vector<std::size_t>& start_order,
                                                                  bool ignore_nan, const PairWeights* pair_weights) {
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  const double sign = minimum ? 1.0 : -1.0;
  std::vector<std::uint8_t> visited(n, 0);
  std::size_t remaining = n;
  std::uint64_t counter = 0;
  std::vector<IndexPair> out;
  std::vector<FrontierEntry> heap;
  const RawRowWeights raw = raw_row_weights(g, weight, pair_weights);
  auto push_row = [&](NodeIndex u) -> bool {
    const double* row = raw.weights.data() + raw.offsets[u];
    for (std::size_t k = 0; k < adj[u].size(); ++k) {
      const NodeIndex w = adj[u][k];
      if (visited[w]) continue;
      const double key = row[k] * sign;
      if (std::isnan(key)) {
        if (ignore_nan) continue;
        return false;
      }
      heap.push_back({total_order_key(key), counter++, u, w});
      std::push_heap(heap.begin(), heap.end(), comes_later);
    }
    return true;
  };
  for (std::size_t s : start_order) {
    if (remaining == 0) break;
    if (s >= n || visited[s]) continue;
    heap.clear();
    visited[s] = 1;
    if (!push_row(static_cast<NodeIndex>(s))) return std::nullopt;
    if (--remaining == 0) continue;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), comes_later);
      const FrontierEntry e = heap.back();
      heap.pop_back();
      if (visited[e.v]) continue;
      visited[e.v] = 1;
      out.emplace_back(e.u, e.v);
      if (!push_row(e.v)) return std::nullopt;
      if (--remaining == 0) break;
    }
  }
  return out;
}

}  // namespace vko_algorithms
