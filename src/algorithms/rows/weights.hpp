// Reading edge weights by one rule, and the weight probes: one pass over the
// edges answering a yes-or-no question about a weight attribute.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "algorithms/rows/projections.hpp"

namespace vko_algorithms {

// ---- neighbours and the edge weight rule over a simple store ----
// Neighbour names of `name` in row order (a DiGraph: its successors); none
// when it is not a node.
inline auto neighbors_iter(const vko_classes::Graph& g, std::string_view name) { return g.neighbors_iter(name); }
inline auto neighbors_iter(const vko_classes::digraph::DiGraph& g, std::string_view name) {
  return g.successors_iter(name);
}

// 1.0 without an attribute name, for a missing node or edge, a missing
// attribute, a map, an unparsable text, NaN or an infinity; else the value.
// A Graph finds the edge in either orientation, a DiGraph only u -> v.
double edge_weight(const vko_classes::Graph& g, std::string_view u, std::string_view v,
                   std::optional<std::string_view> name);
double edge_weight(const vko_classes::digraph::DiGraph& g, std::string_view u, std::string_view v,
                   std::optional<std::string_view> name);
double edge_weight_by_indices(const vko_classes::Graph& g, std::size_t i, std::size_t j,
                              std::optional<std::string_view> name);
double edge_weight_by_indices(const vko_classes::digraph::DiGraph& g, std::size_t i, std::size_t j,
                              std::optional<std::string_view> name);

// (integer, value) of the undirected edge i-j: missing edge or attribute,
// Bool and non-negative Int are integer; anything else is not, its value
// the finite non-negative reading or 1.0.
std::pair<bool, double> graph_edge_weight_or_default_idx_typed(const vko_classes::Graph& g,
                                                              std::size_t i, std::size_t j,
                                                              std::string_view name);

// ---- probes (every parallel edge on its own; edges without the attribute are passed over) ----
// Some numeric reading below zero and finite (-0.0, -inf, NaN, texts that do
// not parse and maps do not count).
bool has_negative_edge_weight(const vko_classes::Graph& g, std::string_view name);
bool has_negative_edge_weight(const vko_classes::digraph::DiGraph& g, std::string_view name);
bool has_negative_edge_weight(const vko_classes::MultiGraph& g, std::string_view name);
bool has_negative_edge_weight(const vko_classes::digraph::MultiDiGraph& g, std::string_view name);
// Some value without a reading (a map, an unparsable text) or with a NaN or infinite one.
bool has_nonfinite_edge_weight(const vko_classes::Graph& g, std::string_view name);
bool has_nonfinite_edge_weight(const vko_classes::digraph::DiGraph& g, std::string_view name);
bool has_nonfinite_edge_weight(const vko_classes::MultiGraph& g, std::string_view name);
bool has_nonfinite_edge_weight(const vko_classes::digraph::MultiDiGraph& g, std::string_view name);
// Some String or Map value.
bool has_nonnumeric_edge_weight(const vko_classes::Graph& g, std::string_view name);
bool has_nonnumeric_edge_weight(const vko_classes::digraph::DiGraph& g, std::string_view name);
// Some Int, Float or parsable String below zero (-inf counts; NaN, -0.0, Bool and Map do not).
bool is_negatively_weighted(const vko_classes::Graph& g, std::string_view name);
// At least one edge, and every edge carries the attribute.
bool is_weighted(const vko_classes::Graph& g, std::string_view name);

// Whether a stored value counts as the unit weight (Int 1, Float 1.0, true).
bool is_unit_weight(const vko_runtime::RoveVazir& value) noexcept;

}  // namespace vko_algorithms
