// Directed clustering, sampled average clustering, triangle listing and the
// s-metric: serial kernels on the calling thread.
#include <algorithm>
#include <limits>
#include <new>
#include <string_view>

#include "algorithms/clustering/clustering.hpp"
#include "algorithms/clustering/degree_structure.hpp"
#include "algorithms/common/table_size.hpp"
#include "algorithms/trees/trees.hpp"
#include "runtime/python_random.hpp"

namespace vko_algorithms {

using vko_classes::FlatRows;
using Row = vko_classes::RowView;

namespace {
Row row_or_empty(const FlatRows& rows, std::size_t i) { return i < rows.size() ? rows[i] : Row{}; }

// Starts loading the rows that the first kPrefetchRows entries of `row`
// name: all their records first, then their first entries, so the cache
// misses of one node's neighbour rows overlap instead of queueing.
constexpr std::size_t kPrefetchRows = 32;
// Prefetches are only hints and change no result. Entries past the row table are skipped, and so
// are those beyond the limit, which simply load on demand.
void prefetch_rows(const FlatRows& rows, Row row) noexcept {
  const std::size_t k = std::min(row.size(), kPrefetchRows);
  for (std::size_t i = 0; i < k; ++i)
    if (row[i] < rows.size()) __builtin_prefetch(rows.slot_address(row[i]));
  for (std::size_t i = 0; i < k; ++i)
    if (row[i] < rows.size()) __builtin_prefetch(rows[row[i]].data());
}
}  // namespace

// Marks u's predecessors and successors, then counts the marks met in both rows of each neighbour.
// For the cycle 0 to 1 to 2 to 0, node 0 has p = {2}, s = {1}, d = 2, denom = 2; each neighbour
// meets one mark, so t = 2 and c = 2 / (2 * 2) = 0.5.
ClusteringCoefficientResult clustering_coefficient_directed(const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = g.node_map().size();
  ClusteringCoefficientResult out;
  out.witness = {"clustering_coefficient_directed", "O(|V| * d_max^2)", 0, 0, 0};
  if (n == 0) return out;
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  std::vector<std::uint8_t> in_p(n, 0), in_s(n, 0);
  std::vector<std::uint32_t> p, s;
  out.scores.resize(n);
  std::uint64_t scanned = 0;
  double sum = 0.0;
  // A node x that is both predecessor and successor of u counts twice, once per edge. w is itself
  // marked, so its self-loop must be excluded here; u is never marked, so edges back to u add
  // nothing.
  const auto marks_in = [&](Row row, std::uint32_t w) {
    std::uint64_t t = 0;
    for (const std::uint32_t x : row)
      if (x != w) t += std::uint64_t{in_p[x]} + in_s[x];
    return t;
  };
  for (std::size_t u = 0; u < n; ++u) {
    p.clear();
    s.clear();
    for (const std::uint32_t x : row_or_empty(pred, u))
      if (x != u) p.push_back(x);
    for (const std::uint32_t x : row_or_empty(succ, u))
      if (x != u) s.push_back(x);
    for (const std::uint32_t x : p) in_p[x] = 1;
    for (const std::uint32_t x : s) in_s[x] = 1;
    std::uint64_t both = 0;
    for (const std::uint32_t x : p) both += in_s[x];
    const std::uint64_t d = p.size() + s.size();
    // Cannot wrap below zero, because d is at least 2 * both. A single reciprocated neighbour
    // gives d = 2, both = 1 and denom = 0, and the score stays 0.0.
    const std::uint64_t denom = (d == 0 ? 0 : d * (d - 1)) - 2 * both;
    double c = 0.0;
    if (denom != 0) {
      std::uint64_t t = 0;
      // A neighbour in both lists is visited twice on purpose, once for each of its edges with u.
      for (const auto* list : {&p, &s}) {
        for (const std::uint32_t w : *list) {
          t += marks_in(row_or_empty(pred, w), w);
          // Counts visits to neighbours, not the row entries read; nodes with a zero denominator
          // add none.
          ++scanned;
          t += marks_in(row_or_empty(succ, w), w);
        }
      }
      c = static_cast<double>(t) / (2.0 * static_cast<double>(denom));
    }
    out.scores[u] = c;
    sum += c;
    // Clearing just the entries set costs the degree of u instead of n, and the arrays must be all
    // zero before the next node.
    for (const std::uint32_t x : p) in_p[x] = 0;
    for (const std::uint32_t x : s) in_s[x] = 0;
  }
  out.average_clustering = sum / static_cast<double>(n);
  out.witness.nodes_touched = n;
  out.witness.edges_scanned = scanned;
  return out;
}

double approx_average_clustering(const vko_classes::Graph& g, std::uint64_t trials, std::uint64_t seed) {
  const std::size_t n = g.node_map().size();
  const FlatRows& rows = g.adjacency();
  vko_runtime::PythonRandom rng(seed);
  std::vector<std::uint64_t> picks(checked_table_entries(trials, 1, sizeof(std::uint64_t)));
  const double nd = static_cast<double>(n);
  // All node draws finish before the first position draw below; interleaving them would consume
  // the generator in another order and change the result for a given seed.
  for (std::uint64_t& x : picks) x = static_cast<std::uint64_t>(rng.random() * nd);
  std::uint64_t closed = 0;
  for (const std::uint64_t x : picks) {
    // A pick without two row entries uses no further draws but still counts in the divisor as not
    // closed.
    if (x >= rows.size()) continue;
    const Row row = rows[x];
    const auto len = static_cast<std::uint32_t>(row.size());
    if (len <= 1) continue;
    const std::uint32_t p = rng.randbelow(len);
    std::uint32_t q;
    // Up to this length the second position comes from one draw over len - 1 values, with the last
    // position standing in for the one taken. With len = 5 and p = 2, q is drawn from 0 to 3 and a
    // 2 becomes 4, so the other four positions are equally likely. The branch decides how many
    // draws are used, so the limit affects results.
    if (len <= 21) {
      q = rng.randbelow(len - 1);
      if (q == p) q = len - 1;
    } else {
      // Longer rows redraw until the positions differ; len exceeds 21 here, so another position
      // exists.
      do q = rng.randbelow(len);
      while (q == p);
    }
    const std::uint32_t u = row[p];
    const Row row_v = row_or_empty(rows, row[q]);
    closed += std::find(row_v.begin(), row_v.end(), u) != row_v.end();
  }
  return static_cast<double>(closed) / static_cast<double>(trials);
}

std::vector<IndexTriple> all_triangles(const vko_classes::Graph& g) {
  const auto& nodes = g.node_map().values_container();
  const std::size_t n = nodes.size();
  std::vector<IndexTriple> out;
  if (n == 0) return out;
  const FlatRows& rows = g.adjacency();
  // rank[i]: position of node i's name in unsigned byte order. The sort
  // compares the names' first eight bytes as one integer (zero-padded, so a
  // proper prefix never sorts after its extension) and reads the whole names
  // only on a tie.
  struct Keyed {
    std::uint64_t head;
    std::uint32_t node;
  };
  std::vector<Keyed> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = nodes[i].first;
    std::uint64_t head = 0;
    // The name "ab" becomes bytes 0x61, 0x62 and six zeros. The cast to unsigned char keeps bytes
    // from 0x80 up from being sign-extended over the bytes already shifted in.
    for (std::size_t b = 0; b < 8; ++b)
      head = (head << 8) | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0U);
    order[i] = {head, static_cast<std::uint32_t>(i)};
  }
  std::sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    return key_bytes_less(nodes[a.node].first, nodes[b.node].first);
  });
  // Inverts the sorted order: order maps a position to a node, rank maps a node to its position.
  std::vector<std::uint32_t> rank(n);
  for (std::size_t k = 0; k < n; ++k) rank[order[k].node] = static_cast<std::uint32_t>(k);
  std::vector<std::uint8_t> mark(n, 0);
  // Requiring rank u < rank v < rank w finds a triangle only from its smallest name and drops
  // self-loops. If nodes 0, 1, 2 are named c, a, b, the ranks are 2, 0, 1 and their triangle
  // appears once, as (1, 2, 0).
  for (std::size_t u = 0; u < n && u < rows.size(); ++u) {
    const Row row = rows[u];
    for (const std::uint32_t x : row) mark[x] = 1;
    prefetch_rows(rows, row);
    const std::uint32_t rank_u = rank[u];
    for (const std::uint32_t v : row) {
      const std::uint32_t rank_v = rank[v];
      if (rank_v <= rank_u) continue;
      // Most row entries are unmarked: the mark (n bytes) is read before the rank.
      for (const std::uint32_t w : row_or_empty(rows, v))
        if (mark[w] && rank[w] > rank_v) out.push_back({static_cast<std::uint32_t>(u), v, w});
    }
    // Marks left behind would make later nodes report triangles they are not part of.
    for (const std::uint32_t x : row) mark[x] = 0;
  }
  return out;
}

double s_metric(const vko_classes::Graph& g) {
  const std::vector<std::uint64_t> degree = node_degrees(g, DegreeRule::kLoopTwice);
  const std::size_t n = degree.size();
  const FlatRows& rows = g.adjacency();
  unsigned __int128 total = 0;
  // Taking i >= j uses an edge from one end only and keeps self-loops. A plain triangle gives 3 *
  // (2 * 2) = 12; a lone node with a self-loop has degree 2 and gives 4.
  for (std::size_t j = 0; j < n; ++j)
    for (const std::uint32_t i : row_or_empty(rows, j))
      if (i >= j) total += static_cast<unsigned __int128>(degree[j]) * degree[i];
  return static_cast<double>(total);
}

}  // namespace vko_algorithms
