/*
 * Reads a named edge attribute in two ways: as the weight of one given edge, or in a scan that
 * stops as soon as the answer is known. The single-edge readers resolve names to indices where
 * needed, fetch the value and leave its conversion to general_weight or dijkstra_weight. Most
 * scans hand raw values to small predicates through any_value, whose overloads absorb the
 * differences in how the four stores expose their edges. Nothing here changes a graph or keeps
 * state between calls.
 */
#include "algorithms/rows/weights.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

#include <cmath>

namespace vko_algorithms {

namespace {

using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;
using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

// The returned pointer aims into the map, so it holds only while the map is alive and unchanged. A
// null map and an absent name both give null.
const RoveVazir* find_attr(const AttrMap* attrs, std::string_view name) {
  if (!attrs) return nullptr;
  auto it = attrs->find(name);
  return it == attrs->end() ? nullptr : &it->second;
}

// An empty reading must be ruled out before it is dereferenced. -0.0 fails the last test because
// it compares equal to 0.0.
bool negative_reading(const RoveVazir& v) {
  auto x = v.as_f64();
  return x && std::isfinite(*x) && *x < 0.0;
}

// Maps are answered before as_f64 is called, so the result does not rest on how that call treats
// them.
bool nonfinite_reading(const RoveVazir& v) {
  if (v.is_map()) return true;
  auto x = v.as_f64();
  return !x || !std::isfinite(*x);
}

bool nonnumeric(const RoveVazir& v) { return v.is_string() || v.is_map(); }

// Calls `test` on the attribute value of every edge that carries it; stops
// at the first true answer.
template <class Test>
bool any_value(const Graph& g, std::string_view name, Test&& test) {
  // One scratch value serves the whole scan, so v is tested before the next call receives the
  // scratch again.
  RoveVazir scratch;
  for (std::size_t i = 0; i < g.edge_count(); ++i)
    if (const RoveVazir* v = g.edge_attr_at(i, name, scratch); v && test(*v)) return true;
  return false;
}
template <class Test>
bool any_value(const DiGraph& g, std::string_view name, Test&& test) {
  for (const auto& [pair, attrs] : g.edge_map())
    if (const RoveVazir* v = find_attr(&attrs.get(), name); v && test(*v)) return true;
  return false;
}
template <class Test>
bool any_value(const MultiGraph& g, std::string_view name, Test&& test) {
  for (const auto& e : g.edges_ordered_borrowed())
    if (const RoveVazir* v = find_attr(e.attrs, name); v && test(*v)) return true;
  return false;
}
template <class Test>
bool any_value(const MultiDiGraph& g, std::string_view name, Test&& test) {
  for (const auto& [pair, keys] : g.edges())
    for (const auto& [key, attrs] : keys)
      if (const RoveVazir* v = find_attr(&attrs, name); v && test(*v)) return true;
  return false;
}

}  // namespace

double edge_weight_by_indices(const Graph& g, std::size_t i, std::size_t j,
                              std::optional<std::string_view> name) {
  // Without a name the store is not consulted, so even a pair without an edge weighs 1.0.
  RoveVazir scratch;
  return name ? general_weight(undirected_edge_value(g, i, j, *name, scratch)) : 1.0;
}

double edge_weight_by_indices(const DiGraph& g, std::size_t i, std::size_t j,
                              std::optional<std::string_view> name) {
  return name ? general_weight(directed_edge_attrs(g, i, j), *name) : 1.0;
}

double edge_weight(const Graph& g, std::string_view u, std::string_view v, std::optional<std::string_view> name) {
  if (!name) return 1.0;
  // An unknown name gives an empty index, so both are checked before either is dereferenced.
  auto i = g.node_index(u), j = g.node_index(v);
  return i && j ? edge_weight_by_indices(g, *i, *j, name) : 1.0;
}

double edge_weight(const DiGraph& g, std::string_view u, std::string_view v, std::optional<std::string_view> name) {
  if (!name) return 1.0;
  auto i = g.node_index(u), j = g.node_index(v);
  return i && j ? edge_weight_by_indices(g, *i, *j, name) : 1.0;
}

std::pair<bool, double> graph_edge_weight_or_default_idx_typed(const Graph& g, std::size_t i, std::size_t j,
                                                              std::string_view name) {
  RoveVazir scratch;
  const TypedWeight w = dijkstra_weight(undirected_edge_value(g, i, j, name, scratch));
  return {w.integral, w.weight};
}

bool has_negative_edge_weight(const Graph& g, std::string_view name) { return any_value(g, name, negative_reading); }
bool has_negative_edge_weight(const DiGraph& g, std::string_view name) { return any_value(g, name, negative_reading); }
bool has_negative_edge_weight(const MultiGraph& g, std::string_view name) { return any_value(g, name, negative_reading); }
bool has_negative_edge_weight(const MultiDiGraph& g, std::string_view name) {
  return any_value(g, name, negative_reading);
}
bool has_nonfinite_edge_weight(const Graph& g, std::string_view name) { return any_value(g, name, nonfinite_reading); }
bool has_nonfinite_edge_weight(const DiGraph& g, std::string_view name) { return any_value(g, name, nonfinite_reading); }
bool has_nonfinite_edge_weight(const MultiGraph& g, std::string_view name) {
  return any_value(g, name, nonfinite_reading);
}
bool has_nonfinite_edge_weight(const MultiDiGraph& g, std::string_view name) {
  return any_value(g, name, nonfinite_reading);
}
bool has_nonnumeric_edge_weight(const Graph& g, std::string_view name) { return any_value(g, name, nonnumeric); }
bool has_nonnumeric_edge_weight(const DiGraph& g, std::string_view name) { return any_value(g, name, nonnumeric); }

bool is_negatively_weighted(const Graph& g, std::string_view name) {
  // Unlike negative_reading there is no finiteness test, so -inf passes; NaN fails because
  // comparisons with it are false.
  return any_value(g, name, [](const RoveVazir& v) {
    if (v.is_bool() || v.is_map()) return false;
    auto x = v.as_f64();
    return x && *x < 0.0;
  });
}

bool is_weighted(const Graph& g, std::string_view name) {
  // Without this check an edgeless graph would run no iteration and be reported as weighted.
  if (g.edge_count() == 0) return false;
  RoveVazir scratch;
  for (std::size_t i = 0; i < g.edge_count(); ++i)
    if (!g.edge_attr_at(i, name, scratch)) return false;
  return true;
}

bool is_unit_weight(const RoveVazir& value) noexcept {
  // Each accessor gives null for another kind, so at most one of them decides. A text such as "1"
  // reaches the final false.
  if (const bool* b = value.if_bool()) return *b;
  if (const std::int64_t* n = value.if_int()) return *n == 1;
  if (const double* f = value.if_float()) return *f == 1.0;
  return false;
}

}  // namespace vko_algorithms
