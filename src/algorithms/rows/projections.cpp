#include "algorithms/rows/projections.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::RowOrder;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;
using vko_runtime::AttrMap;

struct PairHash {
  std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(p.first) << 32) ^ p.second ^
                                      (static_cast<std::uint64_t>(p.second) >> 32));
  }
};
using PairMap = std::unordered_map<std::pair<std::size_t, std::size_t>, std::pair<double, std::uint64_t>,
                                   PairHash>;

AttrMap copy_or_empty(const AttrMap* attrs) { return attrs ? *attrs : AttrMap{}; }

// Node order of a multigraph with each node's store attributes.
template <class Target>
void copy_mg_nodes(const MultiGraph& mg, Target& out) {
  for (std::string_view name : mg.nodes_ordered()) out.add_node_with_attrs(name, copy_or_empty(mg.node_attrs(name)));
}

template <class Target>
void copy_mdg_nodes(const MultiDiGraph& mdg, Target& out) {
  for (const auto& [name, attrs] : mdg.nodes()) out.add_node_with_attrs(name, attrs);
}

std::size_t index_of(const MultiGraph& mg, std::string_view name) {
  return mg.node_position(name).value_or(0);
}

// The least weight (and its key) of every pair of the listing, pairs named by
// the endpoints' indices as the listing orients them.
template <class Listing, class IndexOf>
PairMap least_weight_keys(const Listing& edges, std::string_view weight, IndexOf&& index_of) {
  PairMap best;
  best.reserve(edges.size());
  for (const auto& e : edges) {
    const double w = edge_weight_or_default(e.attrs, weight);
    auto [it, fresh] = best.try_emplace(index_of(e), w, e.key);
    if (!fresh && w < it->second.first) it->second = {w, e.key};
  }
  return best;
}

}  // namespace

double edge_weight_or_default(const AttrMap* attrs, std::string_view name) {
  return general_weight(attrs, name);
}

std::vector<RowOrder> mg_row_orders(const MultiGraph& mg) {
  std::vector<RowOrder> out;
  const auto names = mg.nodes_ordered();
  out.reserve(names.size());
  for (std::string_view name : names) {
    RowOrder row{std::string(name), {}};
    if (auto nbrs = mg.neighbors(name)) {
      row.order.reserve(nbrs->size());
      for (std::string_view v : *nbrs) row.order.emplace_back(v);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::pair<std::vector<RowOrder>, std::vector<RowOrder>> mdg_row_orders(const MultiDiGraph& mdg) {
  auto rows_of = [&](const MultiDiGraph::RowMap& rows) {
    std::vector<RowOrder> out;
    out.reserve(mdg.node_count());
    for (const auto& node : mdg.nodes()) {
      RowOrder row{node.first, {}};
      if (auto it = rows.find(node.first); it != rows.end()) {
        row.order.reserve(it->second.size());
        for (const auto& nbr : it->second) row.order.push_back(nbr.first);
      }
      out.push_back(std::move(row));
    }
    return out;
  };
  return {rows_of(mdg.succ()), rows_of(mdg.pred())};
}

Built<Graph> multigraph_to_simple_graph(const MultiGraph& mg) {
  vko_runtime::RuntimePolicy kept = mg.runtime_policy();
  Graph out = Graph::with_runtime_policy(mg.runtime_policy());
  copy_mg_nodes(mg, out);
  for (const auto& e : mg.edges_ordered_borrowed()) {
    if (out.has_edge(e.left, e.right)) continue;
    auto added = out.add_edge_with_attrs(e.left, e.right, copy_or_empty(e.attrs));
    if (!added) return {added.error().message()};
  }
  out.apply_row_orders(mg_row_orders(mg));
  out.set_runtime_policy(std::move(kept));
  return {std::move(out)};
}

Built<Graph> multigraph_to_weighted_simple_graph(const MultiGraph& mg, std::string_view weight) {
  vko_runtime::RuntimePolicy kept = mg.runtime_policy();
  Graph out = Graph::with_runtime_policy(mg.runtime_policy());
  copy_mg_nodes(mg, out);
  const auto edges = mg.edges_ordered_borrowed();
  auto pair_of = [&](const auto& e) {
    return std::pair<std::size_t, std::size_t>(index_of(mg, e.left), index_of(mg, e.right));
  };
  const PairMap best = least_weight_keys(edges, weight, pair_of);
  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> kept_edges;
  kept_edges.reserve(best.size());
  for (const auto& e : edges) {
    if (best.at(pair_of(e)).second != e.key) continue;
    kept_edges.push_back({e.left, e.right, copy_or_empty(e.attrs)});
  }
  out.extend_edges_with_attrs_unrecorded(std::move(kept_edges));
  out.apply_row_orders(mg_row_orders(mg));
  out.set_runtime_policy(std::move(kept));
  return {std::move(out)};
}

namespace {

// Shared frame of the two directed builders; `keep` decides per listed edge.
template <class Keep>
Built<DiGraph> build_directed(const MultiDiGraph& mdg, Keep&& keep) {
  vko_runtime::RuntimePolicy kept = mdg.runtime_policy();
  DiGraph out = DiGraph::with_runtime_policy(mdg.runtime_policy());
  copy_mdg_nodes(mdg, out);
  for (const auto& e : mdg.edges_ordered_borrowed()) {
    if (!keep(out, e)) continue;
    auto added = out.add_edge_with_attrs(e.source, e.target, copy_or_empty(e.attrs));
    if (!added) return {added.error().message()};
  }
  auto [succ, pred] = mdg_row_orders(mdg);
  out.apply_row_orders(succ, false);
  out.apply_row_orders(pred, true);
  out.set_runtime_policy(std::move(kept));
  return {std::move(out)};
}

}  // namespace

namespace {

// One listed edge by node index with its weight.
struct IndexedWeight {
  std::uint32_t first;
  std::uint32_t second;
  double w;
};

// The refusal text of a `Simple` store under `policy` for a pair (and for a
// self-loop when `loops`); the decision depends on the policy alone, so an
// empty store answers for the collapse.
template <class Simple>
std::optional<std::string> refused_pair(const vko_runtime::RuntimePolicy& policy, bool pairs, bool loops) {
  Simple probe = Simple::with_runtime_policy(policy);
  if (loops) {
    auto added = probe.add_edge_with_attrs("a", "a", {});
    if (!added) return added.error().message();
  }
  if (pairs) {
    auto added = probe.add_edge_with_attrs("a", "b", {});
    if (!added) return added.error().message();
  }
  return std::nullopt;
}

// Rows of pairs met once each (n nodes): each pair in its first end's row
// and, with `both_ways`, in its second end's row unless it is a loop; a row
// keeps the pairs' order. A sum that is not finite weighs 1.
PairSumRows place_pairs(std::size_t n, const std::vector<IndexedWeight>& pairs, bool both_ways) {
  PairSumRows out;
  out.offsets.assign(n + 1, 0);
  for (const auto& p : pairs) {
    ++out.offsets[p.first + 1];
    if (both_ways && p.first != p.second) ++out.offsets[p.second + 1];
    (p.first == p.second ? out.loops : out.pairs) = true;
  }
  for (std::size_t i = 0; i < n; ++i) out.offsets[i + 1] += out.offsets[i];
  out.targets.resize(out.offsets[n]);
  out.weights.resize(out.offsets[n]);
  std::vector<std::uint64_t> cursor(out.offsets.begin(), out.offsets.end() - 1);
  auto place = [&](std::uint32_t u, std::uint32_t v, double w) {
    const std::uint64_t at = cursor[u]++;
    out.targets[at] = v;
    out.weights[at] = w;
  };
  for (const auto& p : pairs) {
    const double w = std::isfinite(p.w) ? p.w : 1.0;
    place(p.first, p.second, w);
    if (both_ways && p.first != p.second) place(p.second, p.first, w);
  }
  return out;
}

// Pair sums of `edges` (n nodes) as rows: edges grouped by their first end
// (stable, so each pair adds in edge order), equal pairs merged through a
// per-target stamp, then placed as place_pairs places them.
PairSumRows pair_sum_rows(std::size_t n, const std::vector<IndexedWeight>& edges, bool both_ways) {
  std::vector<std::uint64_t> start(n + 1, 0);
  for (const auto& e : edges) ++start[e.first + 1];
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> order(edges.size());
  {
    std::vector<std::uint64_t> cursor(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < edges.size(); ++k) order[cursor[edges[k].first]++] = static_cast<std::uint32_t>(k);
  }
  constexpr std::uint32_t kNone = 0xffffffffU;
  std::vector<std::uint32_t> stamp(n, kNone);
  std::vector<std::uint64_t> slot(n);
  std::vector<IndexedWeight> pairs;
  pairs.reserve(edges.size());
  for (std::size_t u = 0; u < n; ++u) {
    for (std::uint64_t k = start[u]; k < start[u + 1]; ++k) {
      const IndexedWeight& e = edges[order[k]];
      if (stamp[e.second] != u) {
        stamp[e.second] = static_cast<std::uint32_t>(u);
        slot[e.second] = pairs.size();
        pairs.push_back({e.first, e.second, 0.0});
      }
      pairs[slot[e.second]].w += e.w;
    }
  }
  return place_pairs(n, pairs, both_ways);
}

// `rows` under the refusal of a `Simple` store on `policy` for the pairs and
// self-loops they hold.
template <class Simple>
Built<PairSumRows> checked_rows(const vko_runtime::RuntimePolicy& policy, PairSumRows rows) {
  if (auto refused = refused_pair<Simple>(policy, rows.pairs, rows.loops)) return {*refused};
  return {std::move(rows)};
}

// The pair rows of `mdg` weighing each pair by its number of keys, on the
// store's compressed successor rows (an entry weighing 0.0, a pair without
// keys, holds no pair); none when they cannot be had or a row does not line
// up with them.
std::optional<PairSumRows> counted_pair_rows(const MultiDiGraph& mdg) {
  const vko_classes::digraph::DiCsrResult csr = mdg.csr();
  if (!csr.ok()) return std::nullopt;
  const vko_classes::digraph::DiCsr& c = *csr.value();
  const auto& nodes = mdg.nodes().values_container();
  if (c.node_count() != nodes.size()) return std::nullopt;
  PairSumRows out;
  out.offsets = c.succ_offsets;
  out.targets = c.succ_targets;
  out.weights.assign(c.succ_targets.size(), 0.0);
  for (std::size_t at = 0; at < nodes.size(); ++at) {
    const MultiDiGraph::NeighbourRow* row = mdg.row_at(at, nodes[at].first, true);
    const std::uint64_t begin = c.succ_offsets[at], size = c.succ_offsets[at + 1] - begin;
    if ((row ? row->size() : 0) != size) return std::nullopt;
    if (!row) continue;
    std::uint64_t k = begin;
    for (const auto& entry : row->values_container()) {
      if (!entry.second.empty()) (c.succ_targets[k] == at ? out.loops : out.pairs) = true;
      out.weights[k++] = static_cast<double>(entry.second.size());
    }
  }
  return out;
}

double listed_weight(const AttrMap* attrs, std::optional<std::string_view> weight) {
  return weight ? edge_weight_or_default(attrs, *weight) : 1.0;
}

}  // namespace

Built<PairSumRows> multigraph_pair_sum_rows(const MultiGraph& mg, std::optional<std::string_view> weight) {
  std::vector<IndexedWeight> edges;
  edges.reserve(mg.edge_count());
  for (const auto& e : mg.edges_ordered_indices_borrowed()) {
    // One pair whichever way the listing turns it.
    const auto a = static_cast<std::uint32_t>(e.left), b = static_cast<std::uint32_t>(e.right);
    edges.push_back({std::min(a, b), std::max(a, b), listed_weight(e.attrs, weight)});
  }
  return checked_rows<Graph>(mg.runtime_policy(), pair_sum_rows(mg.node_count(), edges, true));
}

Built<PairSumRows> multidigraph_pair_sum_rows(const MultiDiGraph& mdg, std::optional<std::string_view> weight) {
  return checked_rows<DiGraph>(mdg.runtime_policy(), multidigraph_pair_rows(mdg, weight));
}

std::optional<std::string> directed_pair_refusal(const vko_runtime::RuntimePolicy& policy, const PairSumRows& rows) {
  return refused_pair<DiGraph>(policy, rows.pairs, rows.loops);
}

namespace {

std::atomic<std::uint64_t> pair_rows_built{0};

using PairRowsCache = OneSlotCache<MultiDiDijkstraRowsCacheKey, PairSumRows>;

PairRowsCache& pair_rows_cache() {
  // Never destroyed: a call on another thread may still reach it while the
  // process shuts down.
  static PairRowsCache* const PAIR_ROWS_CACHE = new PairRowsCache();
  return *PAIR_ROWS_CACHE;
}

}  // namespace

std::shared_ptr<const PairSumRows> multidigraph_pair_rows_for_graph(const MultiDiGraph& mdg,
                                                                   const MultiDiGraphState& state,
                                                                   std::optional<std::string_view> weight) {
  auto build = [&] {
    pair_rows_built.fetch_add(1, std::memory_order_relaxed);
    return std::make_shared<const PairSumRows>(multidigraph_pair_rows(mdg, weight));
  };
  if (state.edges_dirty) return build();
  // Rows counted without reading weights serve every weight; '\0' names no
  // rows read by weight (a weight name may be empty, never that).
  const bool counted = !weight || !mdg.edges_may_carry_attrs();
  MultiDiDijkstraRowsCacheKey key{state.graph_id,   mdg.revision(),    state.nodes_seq,
                                  state.edges_seq,  mdg.node_count(),  mdg.edge_count(),
                                  counted ? std::string(1, '\0') : std::string(*weight)};
  PairRowsCache& cache = pair_rows_cache();
  if (auto held = cache.find(key)) return held;
  std::shared_ptr<const PairSumRows> shared = build();
  cache.put(std::move(key), shared);
  return shared;
}

std::uint64_t multidigraph_pair_rows_builds() noexcept { return pair_rows_built.load(std::memory_order_relaxed); }

PairSumRows multidigraph_pair_rows(const MultiDiGraph& mdg, std::optional<std::string_view> weight) {
  // The pair map holds each arc pair once with its keys in listing order:
  // one pass over it sums each pair (its keys in that order), each pair's
  // ends by position from the store's pair index, or two name lookups per
  // pair when the index cannot tell.
  // Edges without attributes weigh 1.0 each: a pair's sum is then its
  // number of keys, read off the successor rows, which stand in the store's
  // compressed rows (built once per revision) position for position.
  const bool counted = !weight || !mdg.edges_may_carry_attrs();
  if (counted) {
    if (auto rows = counted_pair_rows(mdg)) return std::move(*rows);
  }
  const auto ends = mdg.pair_ends_by_position();
  std::vector<IndexedWeight> pairs;
  pairs.reserve(mdg.pair_count());
  std::size_t at = 0;
  for (const auto& entry : mdg.edges()) {
    const auto [u, v] = ends ? (*ends)[at++]
                             : std::pair{static_cast<std::uint32_t>(mdg.node_index(entry.first.source).value_or(0)),
                                         static_cast<std::uint32_t>(mdg.node_index(entry.first.target).value_or(0))};
    if (entry.second.empty()) continue;
    double sum = 0.0;
    if (counted) {
      sum = static_cast<double>(entry.second.size());
    } else {
      for (const auto& keyed : entry.second) sum += listed_weight(&keyed.second, weight);
    }
    pairs.push_back({u, v, sum});
  }
  return place_pairs(mdg.node_count(), pairs, false);
}

Built<DiGraph> multidigraph_to_simple_digraph(const MultiDiGraph& mdg) {
  return build_directed(mdg, [](const DiGraph& out, const vko_classes::digraph::MultiDiEdgeRef& e) {
    return !out.has_edge(e.source, e.target);
  });
}

Built<DiGraph> multidigraph_to_weighted_simple_digraph(const MultiDiGraph& mdg, std::string_view weight) {
  const auto edges = mdg.edges_ordered_borrowed();
  auto pair_of = [&](const auto& e) {
    return std::pair<std::size_t, std::size_t>(mdg.node_index(e.source).value_or(0),
                                               mdg.node_index(e.target).value_or(0));
  };
  const PairMap best = least_weight_keys(edges, weight, pair_of);
  return build_directed(mdg, [&](const DiGraph&, const vko_classes::digraph::MultiDiEdgeRef& e) {
    return best.at(pair_of(e)).second == e.key;
  });
}

std::vector<std::vector<std::uint32_t>> graph_shortest_path_adjacency_indices(const Graph& g,
                                                                              std::size_t n) {
  std::vector<std::vector<std::uint32_t>> rows(n);
  const auto& adj = g.adjacency();
  for (std::size_t i = 0; i < n && i < adj.size(); ++i) rows[i].assign(adj[i].begin(), adj[i].end());
  return rows;
}

std::vector<std::uint64_t> total_degree_sequence(const Graph& g) {
  std::vector<std::uint64_t> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.push_back(g.degree_by_index(i));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint64_t> total_degree_sequence(const DiGraph& g) {
  std::vector<std::uint64_t> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i)
    out.push_back(g.succ_rows()[i].size() + g.pred_rows()[i].size());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint64_t> total_degree_sequence(const MultiGraph& g) {
  std::vector<std::uint64_t> out;
  for (std::string_view u : g.nodes_ordered()) {
    std::uint64_t d = 0;
    if (auto nbrs = g.neighbors(u)) {
      for (std::string_view v : *nbrs) {
        const std::uint64_t keys = g.edge_keys_vec(u, v).size();
        d += u == v ? 2 * keys : keys;
      }
    }
    out.push_back(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint64_t> total_degree_sequence(const MultiDiGraph& g) {
  std::vector<std::uint64_t> out;
  out.reserve(g.node_count());
  for (const auto& node : g.nodes()) out.push_back(g.degree(node.first));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vko_algorithms
