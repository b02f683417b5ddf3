// Floyd-Warshall over an undirected store (distances, and distances with
// predecessor sets), and the dense in-place kernel over a plain matrix.
#include <algorithm>
#include <cmath>

#include "algorithms/shortest_paths/sp_internal.hpp"

namespace vko_algorithms {

using namespace sp_detail;

namespace {

// n x n row-major matrix: +inf, 0 on the diagonal, then every edge of the
// adjacency rows (node order, row order) through `place(r, c, w)`.
template <class Place>
std::vector<double> initial_matrix(const Graph& g, std::string_view weight, Place&& place) {
  const std::size_t n = g.node_count();
  std::vector<double> d(n * n, kInf);
  for (std::size_t i = 0; i < n; ++i) d[i * n + i] = 0.0;
  vko_runtime::RoveVazir scratch;
  const auto& adj = g.adjacency();
  for (std::size_t r = 0; r < n && r < adj.size(); ++r) {
    for (std::uint32_t c : adj[r]) {
      place(d, r, c, general_weight(undirected_edge_value(g, r, c, weight, scratch)));
    }
  }
  return d;
}

// The in-place recurrence: k outermost, then i, then j, in node order. Rows
// whose (i, k) entry is +inf and columns whose (k, j) entry is +inf are
// skipped; `update(i, j, k, cand)` sees cand = d[k][j] + d[i][k].
template <class Update>
void recurrence(std::vector<double>& d, std::size_t n, Update&& update) {
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      const double dik = d[i * n + k];
      if (dik == kInf) continue;
      for (std::size_t j = 0; j < n; ++j) {
        const double dkj = d[k * n + j];
        if (dkj == kInf) continue;
        update(i, j, k, dkj + dik);
      }
    }
  }
}

FloydWarshallDistances distance_rows(const Graph& g, const std::vector<double>& d) {
  const std::size_t n = g.node_count();
  auto names = node_keys(g);
  FloydWarshallDistances out;
  out.reserve(n);
  for (std::size_t u = 0; u < n; ++u) {
    std::vector<std::pair<std::string, double>> row;
    row.reserve(n);
    for (std::size_t v = 0; v < n; ++v) row.emplace_back(std::string(names[v]), d[u * n + v]);
    out.emplace_back(std::string(names[u]), std::move(row));
  }
  return out;
}

}  // namespace

FloydWarshallDistances floyd_warshall(const Graph& g, std::string_view weight) {
  const std::size_t n = g.node_count();
  auto place = [n](std::vector<double>& m, std::size_t r, std::size_t c, double w) {
    if (w < m[r * n + c]) m[r * n + c] = w;
  };
  std::vector<double> d = initial_matrix(g, weight, place);
  recurrence(d, n, [&](std::size_t i, std::size_t j, std::size_t, double cand) {
    if (d[i * n + j] > cand) d[i * n + j] = cand;
  });
  return distance_rows(g, d);
}

std::pair<FloydWarshallPredecessors, FloydWarshallDistances>
floyd_warshall_predecessor_and_distance(const Graph& g, std::string_view weight) {
  const std::size_t n = g.node_count();
  // Predecessor sets per pair, without repeats, in the order added.
  std::vector<std::vector<std::uint32_t>> sets(n * n);
  auto add_missing = [](std::vector<std::uint32_t>& set, std::uint32_t x) {
    if (std::find(set.begin(), set.end(), x) == set.end()) set.push_back(x);
  };
  std::vector<double> d = initial_matrix(
      g, weight, [&](std::vector<double>& m, std::size_t r, std::size_t c, double w) {
        double& cell = m[r * n + c];
        if (w < cell) {
          cell = w;
          sets[r * n + c].assign(1, static_cast<std::uint32_t>(r));
        } else if (std::fabs(w - cell) < kTolerance) {
          add_missing(sets[r * n + c], static_cast<std::uint32_t>(r));
        }
      });
  // With i == k the set (i, j) is the set (k, j) itself: nothing to copy or add.
  recurrence(d, n, [&](std::size_t i, std::size_t j, std::size_t k, double cand) {
    double& cell = d[i * n + j];
    if (cell > cand + kTolerance) {
      cell = cand;
      if (i != k) sets[i * n + j] = sets[k * n + j];
    } else if (std::fabs(cand - cell) < kTolerance && i != k) {
      for (std::uint32_t x : sets[k * n + j]) add_missing(sets[i * n + j], x);
    }
  });
  auto names = node_keys(g);
  FloydWarshallPredecessors preds;
  preds.reserve(n);
  for (std::size_t u = 0; u < n; ++u) {
    std::vector<std::pair<std::string, std::vector<std::string>>> row;
    row.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
      std::vector<std::string> members;
      for (std::uint32_t x : sets[u * n + v]) members.emplace_back(names[x]);
      row.emplace_back(std::string(names[v]), std::move(members));
    }
    preds.emplace_back(std::string(names[u]), std::move(row));
  }
  return {std::move(preds), distance_rows(g, d)};
}

void floyd_warshall_dense_inplace(std::span<double> matrix, std::size_t n) {
  std::vector<double> row_k(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::copy_n(matrix.begin() + static_cast<std::ptrdiff_t>(k * n), n, row_k.begin());
    for (std::size_t i = 0; i < n; ++i) {
      double* row = matrix.data() + i * n;
      const double dik = row[k];
      if (dik >= kInf) continue;
      for (std::size_t j = 0; j < n; ++j) {
        const double cand = row_k[j] + dik;
        if (row[j] > cand) row[j] = cand;
      }
    }
  }
}

}  // namespace vko_algorithms
