// Coordinate (COO) entries of a Graph's or DiGraph's adjacency matrix for
// the Python layer's array exports: one walker per entry order, with the
// positions and the weight rule as parameters. Weights are read from the
// store, which the caller brings up to date first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

enum class CooOrder {
  rows,       // node indices ascending, each row in row order: one entry per row entry
  reference,  // the reference edge order (Graph: each edge once, visited node first)
  storage,    // Graph: storage-slot order, the byte-smaller key first; DiGraph: edge-map order
};

enum class CooWeights {
  none,     // no data
  numeric,  // the value's numeric reading; default_weight when it has none or is missing
  typed,    // Int within +-2^53 or Float (which sets the flag); default when missing;
            // any other value declines the call
};

struct CooRequest {
  CooOrder order = CooOrder::rows;
  CooWeights weights = CooWeights::none;
  std::optional<std::string_view> name;  // no name: every weight is default_weight
  double default_weight = 1.0;
  // Position of each node index, -1 for a node left out; empty: the node index.
  std::span<const std::int64_t> positions;
};

struct CooArrays {
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> cols;
  std::vector<double> data;  // empty for CooWeights::none
  bool flag = false;         // typed: some weight needs a float type
};

// Edge-by-edge orders of a Graph emit (p, q) then (q, p) unless p == q.
// Nothing when a typed weight declines.
std::optional<CooArrays> coo_entries(const vko_classes::Graph& g, const CooRequest& req);
std::optional<CooArrays> coo_entries(const vko_classes::digraph::DiGraph& g, const CooRequest& req);

// The rectangular block of a Graph between the row and column positions
// (by node index, -1 for none): per edge in reference order (row(u), col(v)),
// else (row(v), col(u)), else nothing; weights by the numeric reading (1.0
// without a name or when missing), declining on a value without one;
// `flag` (all_int) stays true while every weight read is an Int.
std::optional<CooArrays> biadjacency_entries(const vko_classes::Graph& g, std::span<const std::int64_t> row_positions,
                                             std::span<const std::int64_t> col_positions,
                                             std::optional<std::string_view> name);

}  // namespace vko_algorithms
