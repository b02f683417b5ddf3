// Edge betweenness: all sources (source-parallel) and source/target subsets
// (serial), over hop counts or weights, for Graph and DiGraph stores.
//
// Every edge has an id: a directed store's arc is its successor-row entry;
// an undirected edge takes one id for the entries in both ends' rows. The
// passes credit ids, and the rows are named and sorted once at the end.
#include <algorithm>
#include <numeric>
#include <type_traits>
#include <utility>

#include "algorithms/centrality/betweenness.hpp"
#include "algorithms/centrality/brandes_pass.hpp"
#include "algorithms/centrality/source_parallel.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using namespace brandes;

using Ends = std::pair<std::uint32_t, std::uint32_t>;

// The edge id of every row entry, and each id's ends as a row names them.
struct EdgeTable {
  std::vector<std::uint32_t> entry_edge;  // aligned with the rows' targets
  std::vector<Ends> ends;                 // by id
  std::vector<std::uint32_t> rank;        // of every node's key, for the row order
};

// Rank of every node's key in byte order (keys are distinct).
template <class Store>
std::vector<std::uint32_t> key_ranks(const Store& g) {
  const std::size_t n = g.node_count();
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key_of(g, a) < key_of(g, b); });
  std::vector<std::uint32_t> rank(n);
  for (std::size_t r = 0; r < n; ++r) rank[order[r]] = static_cast<std::uint32_t>(r);
  return rank;
}

// Arcs: an id per entry, (tail, head).
EdgeTable edge_table(const DiGraph&, RowView rows, std::span<const std::uint32_t>) {
  EdgeTable t;
  t.entry_edge.resize(rows.entry_count());
  std::iota(t.entry_edge.begin(), t.entry_edge.end(), std::uint32_t{0});
  t.ends.reserve(rows.entry_count());
  for (std::size_t k = 0; k < rows.node_count(); ++k) {
    for (const std::uint32_t p : rows.row(k)) t.ends.emplace_back(static_cast<std::uint32_t>(k), p);
  }
  return t;
}

// Undirected edges: the id is taken in the row of the end with the smaller
// position (a self-loop's one entry); the other end's entry finds it through
// the entries that point back at its node. Ends: the smaller key first.
EdgeTable edge_table(const Graph&, RowView rows, std::span<const std::uint32_t> rank) {
  const std::size_t n = rows.node_count();
  EdgeTable t;
  t.entry_edge.resize(rows.entry_count());
  // Entries (k -> p) with k < p, bucketed by p in increasing k: (k, id).
  std::vector<std::uint64_t> back_off(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    for (const std::uint32_t p : rows.row(k)) {
      if (p > k) ++back_off[p + 1];
    }
  }
  for (std::size_t i = 0; i < n; ++i) back_off[i + 1] += back_off[i];
  std::vector<Ends> back(back_off[n]);
  std::vector<std::uint64_t> cursor(back_off.begin(), back_off.end() - 1);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::uint64_t j = rows.offsets[k]; j < rows.offsets[k + 1]; ++j) {
      const std::uint32_t p = rows.targets[j];
      if (p < k) continue;
      const auto id = static_cast<std::uint32_t>(t.ends.size());
      const auto kk = static_cast<std::uint32_t>(k);
      t.entry_edge[j] = id;
      t.ends.push_back(rank[kk] <= rank[p] ? Ends{kk, p} : Ends{p, kk});
      if (p > k) back[cursor[p]++] = {kk, id};
    }
  }
  std::vector<std::uint32_t> id_from(n, 0);
  for (std::size_t p = 0; p < n; ++p) {
    for (std::uint64_t i = back_off[p]; i < back_off[p + 1]; ++i) id_from[back[i].first] = back[i].second;
    for (std::uint64_t j = rows.offsets[p]; j < rows.offsets[p + 1]; ++j) {
      const std::uint32_t k = rows.targets[j];
      if (k < p) t.entry_edge[j] = id_from[k];
    }
  }
  return t;
}

// Hop rows with edge ids: forward rows for the search, and reverse rows
// (who lists w, with the edge) for the accumulation. An undirected store's
// rows are their own reverse; a directed store's are transposed here.
class EdgeHopRows {
 public:
  template <class Store>
  explicit EdgeHopRows(const Store& g) : hop_(g) {
    auto rank = key_ranks(g);
    table_ = edge_table(g, hop_.fwd(), rank);
    table_.rank = std::move(rank);
    if constexpr (std::is_same_v<Store, Graph>) {
      rev_ = hop_.fwd();
      rev_edge_ = table_.entry_edge;
    } else {
      transpose();
    }
  }

  RowView fwd() const noexcept { return hop_.fwd(); }
  RowView rev() const noexcept { return rev_; }
  std::span<const std::uint32_t> rev_edge() const noexcept { return rev_edge_; }
  const EdgeTable& table() const noexcept { return table_; }

 private:
  // Reverse rows: for each node t the nodes k whose row lists t, in
  // increasing k, each with the entry's edge id.
  void transpose() {
    const RowView f = hop_.fwd();
    const std::size_t n = f.node_count();
    own_offsets_.assign(n + 1, 0);
    for (const std::uint32_t t : f.targets) ++own_offsets_[t + 1];
    for (std::size_t i = 0; i < n; ++i) own_offsets_[i + 1] += own_offsets_[i];
    own_sources_.resize(f.entry_count());
    own_edges_.resize(f.entry_count());
    std::vector<std::uint64_t> cursor(own_offsets_.begin(), own_offsets_.end() - 1);
    for (std::size_t k = 0; k < n; ++k) {
      for (std::uint64_t l = f.offsets[k]; l < f.offsets[k + 1]; ++l) {
        const std::uint64_t p = cursor[f.targets[l]]++;
        own_sources_[p] = static_cast<std::uint32_t>(k);
        own_edges_[p] = table_.entry_edge[l];
      }
    }
    rev_ = RowView{own_offsets_, own_sources_};
    rev_edge_ = own_edges_;
  }

  HopRows hop_;
  EdgeTable table_;
  std::vector<std::uint64_t> own_offsets_;
  std::vector<std::uint32_t> own_sources_, own_edges_;
  RowView rev_;
  std::span<const std::uint32_t> rev_edge_;
};

// Weighted rows with the edge id of every entry.
struct EdgeWeightedRows {
  template <class Store>
  EdgeWeightedRows(const Store& g, std::optional<std::string_view> weight) : rows(weighted_rows(g, weight)) {
    const WeightedCsrView v = rows.view();
    auto rank = key_ranks(g);
    table = edge_table(g, RowView{v.offsets, v.targets}, rank);
    table.rank = std::move(rank);
  }
  WeightedRows rows;
  EdgeTable table;
};

// Edge accumulation after bfs_count: nodes w in reverse visit order; for each
// v one level nearer whose row lists w, c = (sigma[v] / sigma[w]) *
// (delta[w] + 1.0) goes to the edge v-w and to delta[v]. An edge is credited at
// most once per pass (only its farther end finds the other one level nearer).
void edge_accumulate(BrandesScratch& sc, RowView rev, std::span<const std::uint32_t> rev_edge,
                     std::span<double> out) {
  const double* sigma = sc.sigma.data();
  const std::int64_t* dist = sc.dist.data();
  double* delta = sc.delta.data();
  const auto& order = sc.queue;
  for (std::size_t k = order.size(); k-- > 0;) {
    const std::uint32_t w = order[k];
    const double sw = sigma[w];
    const std::int64_t hw = dist[w];
    if (!(sw > 0.0) || hw <= 0) continue;
    const double b = delta[w] + 1.0;
    for (std::uint64_t i = rev.offsets[w]; i < rev.offsets[w + 1]; ++i) {
      const std::uint32_t v = rev.targets[i];
      if (dist[v] != hw - 1) continue;
      const double c = (sigma[v] / sw) * b;
      out[rev_edge[i]] += c;
      delta[v] = c + delta[v];
    }
  }
}

PassCounters edge_brandes_source(BrandesScratch& sc, const EdgeHopRows& rows, std::uint32_t s,
                                 std::span<double> out) {
  const PassCounters c = bfs_count(sc, rows.fwd(), s);
  edge_accumulate(sc, rows.rev(), rows.rev_edge(), out);
  return c;
}

// The weighted pass's scratch: the search's, and one edge row that gathers
// a pass's credits (a zero-weight edge may be credited from both ends)
// before they are added to the caller's row, each edge once.
struct WeightedEdgeScratch {
  WeightedEdgeScratch(std::size_t n, std::size_t m) : search(n), row(m, 0.0), seen(m, 0) {}
  WeightedScratch search;
  std::vector<double> row;
  std::vector<std::uint8_t> seen;
  std::vector<std::uint32_t> touched;
};

PassCounters weighted_edge_brandes_source(WeightedEdgeScratch& ws, const WeightedCsrView& rows,
                                          std::span<const std::uint32_t> entry_edge, std::uint32_t s,
                                          std::span<double> out) {
  WeightedScratch& sc = ws.search;
  weighted_search(sc, rows, entry_edge, s);
  double* delta = sc.delta.data();
  const double* sigma = sc.sigma.data();
  for (std::size_t k = sc.stack.size(); k-- > 0;) {
    const std::uint32_t w = sc.stack[k];
    const auto& preds = sc.preds[w];
    if (preds.empty()) continue;
    const auto& edges = sc.pred_edges[w];
    const double coeff = (delta[w] + 1.0) / sigma[w];
    for (std::size_t i = 0; i < preds.size(); ++i) {
      const std::uint32_t p = preds[i], e = edges[i];
      const double c = sigma[p] * coeff;
      if (!ws.seen[e]) {
        ws.seen[e] = 1;
        ws.touched.push_back(e);
      }
      ws.row[e] = ws.row[e] + c;
      delta[p] = c + delta[p];
    }
  }
  for (const std::uint32_t e : ws.touched) {
    out[e] = ws.row[e] + out[e];
    ws.row[e] = 0.0;
    ws.seen[e] = 0;
  }
  ws.touched.clear();
  return {};
}

// Rows named by the ends' keys, sorted by first key then second key.
template <class Store>
void emit_edges(const Store& g, const EdgeTable& t, std::span<const double> totals, double scale,
                EdgeBetweennessCentralityResult& out) {
  const auto& rank = t.rank;
  std::vector<std::uint32_t> ids(t.ends.size());
  std::iota(ids.begin(), ids.end(), std::uint32_t{0});
  std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Ends& x = t.ends[a];
    const Ends& y = t.ends[b];
    if (rank[x.first] != rank[y.first]) return rank[x.first] < rank[y.first];
    return rank[x.second] < rank[y.second];
  });
  out.scores.reserve(ids.size());
  for (const std::uint32_t e : ids) {
    const Ends& ends = t.ends[e];
    out.scores.push_back({std::string(key_of(g, ends.first)), std::string(key_of(g, ends.second)), totals[e] * scale});
  }
}

// Rows of m edge credits: from kReduceParallelMinNodes entries on they are
// folded in parallel chunks (each entry still sums its sources in order).
// A row is as long as the graph has edges, so a serial fold would cost as
// much as the passes themselves.
RunPlan edge_plan(std::size_t m, bool parallel) {
  return RunPlan{m, parallel, parallel && m >= kReduceParallelMinNodes ? Fold::chunked : Fold::serial};
}

// 1 / (n (n - 1)), 0.0 below two nodes.
double all_pairs_scale(std::size_t n) { return n < 2 ? 0.0 : pair_factor(n); }

template <class Store>
EdgeBetweennessCentralityResult hop_edges(const Store& g) {
  EdgeBetweennessCentralityResult out;
  out.witness.algorithm = "brandes_edge_betweenness_centrality";
  out.witness.complexity_claim = "O(|V| * |E|)";
  const std::size_t n = g.node_count();
  if (g.edge_count() == 0) {
    out.witness.nodes_touched = n;
    out.witness.queue_peak = n > 0 ? 1 : 0;
    return out;
  }
  const EdgeHopRows rows(g);
  const std::size_t m = rows.table().ends.size();
  const RunPlan plan = edge_plan(m, n >= kParallelMinNodes);
  const auto totals = run_sources(
      all_sources(n), plan, [n] { return BrandesScratch(n); },
      [&](BrandesScratch& sc, std::uint32_t s, std::span<double> row) {
        return edge_brandes_source(sc, rows, s, row);
      });
  take_counters(totals, out.witness);
  emit_edges(g, rows.table(), totals.scores, all_pairs_scale(n), out);
  return out;
}

template <class Store>
EdgeBetweennessCentralityResult weighted_edges(const Store& g, std::optional<std::string_view> weight) {
  EdgeBetweennessCentralityResult out;
  out.witness.algorithm = "brandes_edge_betweenness_centrality_weighted";
  out.witness.complexity_claim = "O(|V| * (|E| + |V| log |V|))";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const EdgeWeightedRows rows(g, weight);
  const WeightedCsrView view = rows.rows.view();
  const std::size_t m = rows.table.ends.size();
  const RunPlan plan = edge_plan(m, n >= kWeightedParallelMinNodes);
  const auto totals = run_sources(
      all_sources(n), plan, [n, m] { return WeightedEdgeScratch(n, m); },
      [&](WeightedEdgeScratch& sc, std::uint32_t s, std::span<double> row) {
        return weighted_edge_brandes_source(sc, view, rows.table.entry_edge, s, row);
      });
  emit_edges(g, rows.table, totals.scores, all_pairs_scale(n), out);
  return out;
}

// ---- source and target subsets ----

// normalized: 1 / (n (n - 1)), nothing for n = 1; otherwise undirected 0.5.
double subset_edge_scale(std::size_t n, bool normalized, bool halve) {
  if (normalized) return n == 1 ? 1.0 : pair_factor(n);
  return halve ? 0.5 : 1.0;
}

// The credit of the edge from predecessor v into w: a target's paths split
// by path counts, anything else's dependency in equal shares.
inline double subset_credit(bool target, double dw, double sv, double sw, double preds) {
  return target ? (dw + 1.0) * (sv / sw) : dw / preds;
}

template <class Store>
EdgeBetweennessCentralityResult hop_edges_subset(const Store& g, std::span<const std::string> source_keys,
                                                 std::span<const std::string> target_keys, bool normalized) {
  EdgeBetweennessCentralityResult out;
  out.witness.algorithm = "brandes_edge_betweenness_centrality_subset";
  out.witness.complexity_claim = "O(|S| * |E|)";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const EdgeHopRows rows(g);
  const RowView rev = rows.rev();
  const auto rev_edge = rows.rev_edge();
  const auto sources = resolve(g, source_keys);
  const auto target = target_mask(g, target_keys);
  std::vector<double> totals(rows.table().ends.size(), 0.0);
  BrandesScratch sc(n);
  for (const std::uint32_t s : sources) {
    const PassCounters c = bfs_count(sc, rows.fwd(), s);
    out.witness.nodes_touched += c.reached;
    out.witness.edges_scanned += c.edges_scanned;
    out.witness.queue_peak = std::max(out.witness.queue_peak, c.queue_peak);
    const double* sigma = sc.sigma.data();
    const std::int64_t* dist = sc.dist.data();
    double* delta = sc.delta.data();
    for (std::size_t k = sc.queue.size(); k-- > 0;) {
      const std::uint32_t w = sc.queue[k];
      const std::int64_t hw = dist[w];
      if (hw <= 0) continue;
      const std::uint64_t lo = rev.offsets[w], hi = rev.offsets[w + 1];
      std::uint64_t preds = 0;
      if (!target[w]) {
        for (std::uint64_t i = lo; i < hi; ++i) preds += dist[rev.targets[i]] == hw - 1;
      }
      for (std::uint64_t i = lo; i < hi; ++i) {
        const std::uint32_t v = rev.targets[i];
        if (dist[v] != hw - 1) continue;
        const double c = subset_credit(target[w], delta[w], sigma[v], sigma[w], static_cast<double>(preds));
        totals[rev_edge[i]] += c;
        delta[v] = c + delta[v];
      }
    }
  }
  emit_edges(g, rows.table(), totals, subset_edge_scale(n, normalized, halves(g)), out);
  return out;
}

template <class Store>
EdgeBetweennessCentralityResult weighted_edges_subset(const Store& g, std::span<const std::string> source_keys,
                                                      std::span<const std::string> target_keys,
                                                      std::optional<std::string_view> weight, bool normalized) {
  EdgeBetweennessCentralityResult out;
  out.witness.algorithm = "brandes_edge_betweenness_centrality_subset_weighted";
  out.witness.complexity_claim = "O(|S| * (|E| + |V| log |V|))";
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const EdgeWeightedRows rows(g, weight);
  const WeightedCsrView view = rows.rows.view();
  const auto sources = resolve(g, source_keys);
  const auto target = target_mask(g, target_keys);
  std::vector<double> totals(rows.table.ends.size(), 0.0);
  WeightedScratch sc(n);
  for (const std::uint32_t s : sources) {
    weighted_search(sc, view, rows.table.entry_edge, s);
    double* delta = sc.delta.data();
    const double* sigma = sc.sigma.data();
    for (std::size_t k = sc.stack.size(); k-- > 0;) {
      const std::uint32_t w = sc.stack[k];
      const auto& preds = sc.preds[w];
      const auto& edges = sc.pred_edges[w];
      const double count = static_cast<double>(preds.size());
      // delta[w] is read afresh: a zero-weight self-loop makes w its own predecessor.
      for (std::size_t i = 0; i < preds.size(); ++i) {
        const std::uint32_t v = preds[i];
        const double c = subset_credit(target[w], delta[w], sigma[v], sigma[w], count);
        totals[edges[i]] += c;
        delta[v] = c + delta[v];
      }
    }
  }
  emit_edges(g, rows.table, totals, subset_edge_scale(n, normalized, halves(g)), out);
  return out;
}

}  // namespace

EdgeBetweennessCentralityResult edge_betweenness_centrality(const Graph& g) { return hop_edges(g); }
EdgeBetweennessCentralityResult edge_betweenness_centrality_directed(const DiGraph& g) { return hop_edges(g); }
EdgeBetweennessCentralityResult edge_betweenness_centrality_weighted(const Graph& g,
                                                                     std::optional<std::string_view> weight) {
  return weighted_edges(g, weight);
}
EdgeBetweennessCentralityResult edge_betweenness_centrality_weighted_directed(const DiGraph& g,
                                                                              std::optional<std::string_view> weight) {
  return weighted_edges(g, weight);
}

EdgeBetweennessCentralityResult edge_betweenness_centrality_subset(const Graph& g,
                                                                   std::span<const std::string> sources,
                                                                   std::span<const std::string> targets,
                                                                   bool normalized) {
  return hop_edges_subset(g, sources, targets, normalized);
}
EdgeBetweennessCentralityResult edge_betweenness_centrality_subset_directed(const DiGraph& g,
                                                                            std::span<const std::string> sources,
                                                                            std::span<const std::string> targets,
                                                                            bool normalized) {
  return hop_edges_subset(g, sources, targets, normalized);
}
EdgeBetweennessCentralityResult edge_betweenness_centrality_subset_weighted(const Graph& g,
                                                                            std::span<const std::string> sources,
                                                                            std::span<const std::string> targets,
                                                                            std::optional<std::string_view> weight,
                                                                            bool normalized) {
  return weighted_edges_subset(g, sources, targets, weight, normalized);
}
EdgeBetweennessCentralityResult edge_betweenness_centrality_subset_weighted_directed(
    const DiGraph& g, std::span<const std::string> sources, std::span<const std::string> targets,
    std::optional<std::string_view> weight, bool normalized) {
  return weighted_edges_subset(g, sources, targets, weight, normalized);
}

}  // namespace vko_algorithms
