// Edge weights of the weighted path kernels, and the weighted compressed rows
// built from a store.
//
// Two weight rules read an edge's attribute map under the weight name:
//
//   Dijkstra rule (weight, integral flag): never negative, never non-finite
//     no edge / no attribute          1, integral
//     Bool                            1 or 0, integral
//     Int >= 0                        the value, integral
//     Int < 0                         1, not integral
//     Float finite and not below 0    the value (-0.0 included), not integral
//     other Float                     1, not integral
//     String                          parsed value when finite and >= 0,
//                                     else 1 (also unparsable); not integral
//     Map                             1, not integral
//
//   General rule (Bellman-Ford, Johnson, Floyd-Warshall): negatives kept
//     no edge / no attribute 1; Bool 1 or 0; Int converted; Float itself;
//     String parsed (1 when it does not parse); Map 1; then, unless the raw
//     reading is asked for, a non-finite result becomes 1.
//
//   Raw general rule: the general rule with non-finite results kept.
//
// `WeightedRows` is one weight (and integral flag) per position of compressed
// rows: for an undirected `Graph` the rows are built from the adjacency rows
// (node-index order, row order, each edge read under (smaller, larger)
// index); for a `DiGraph` they are the store's cached `DiCsr` rows, shared
// for the life of the `WeightedRows`, and read from the edge (row node,
// target) - or, for the predecessor rows, (source, row node).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/attr_value.hpp"

namespace vko_algorithms {

// 32-bit node index meaning "no node".
inline constexpr std::uint32_t kNoNode = 4294967295U;

struct TypedWeight {
  double weight = 1.0;
  bool integral = true;
};

// The Dijkstra rule over an attribute map (null: no edge).
TypedWeight dijkstra_weight(const vko_runtime::AttrMap* attrs, std::string_view weight);
// The general rule; `keep_non_finite` returns the raw reading of a value.
double general_weight(const vko_runtime::AttrMap* attrs, std::string_view weight,
                      bool keep_non_finite = false);
// The same rules over the value itself (null: none).
TypedWeight dijkstra_weight(const vko_runtime::RoveVazir* value);
double general_weight(const vko_runtime::RoveVazir* value, bool keep_non_finite = false);
// The same over a store's view of a map.
inline TypedWeight dijkstra_weight(const vko_runtime::AttrMapRef& attrs, std::string_view weight) {
  return dijkstra_weight(attrs.get(), weight);
}
inline double general_weight(const vko_runtime::AttrMapRef& attrs, std::string_view weight,
                             bool keep_non_finite = false) {
  return general_weight(attrs.get(), weight, keep_non_finite);
}

// Attribute map of an edge, or null when there is no such edge.
vko_runtime::AttrMapRef undirected_edge_attrs(const vko_classes::Graph& g, std::size_t a,
                                                  std::size_t b);
const vko_runtime::AttrMap* directed_edge_attrs(const vko_classes::digraph::DiGraph& g,
                                                std::size_t u, std::size_t v);
// The value `weight` of the edge between a and b, or null when there is no
// such edge or value (Graph::edge_attr_between: no map is made for it).
inline const vko_runtime::RoveVazir* undirected_edge_value(const vko_classes::Graph& g, std::size_t a, std::size_t b,
                                                           std::string_view weight, vko_runtime::RoveVazir& scratch) {
  return g.edge_attr_between(static_cast<vko_classes::NodeIndex>(a), static_cast<vko_classes::NodeIndex>(b), weight,
                             scratch);
}
// The value `weight` of the arc u -> v, or null when there is no such arc or
// value.
const vko_runtime::RoveVazir* directed_edge_value(const vko_classes::digraph::DiGraph& g, std::size_t u,
                                                  std::size_t v, std::string_view weight);

// A read-only view of weighted compressed rows: row i is the positions
// offsets[i] up to offsets[i + 1]. `integral` may be empty when the rows were
// built by the general rule.
struct WeightedCsrView {
  std::span<const std::uint64_t> offsets;
  std::span<const std::uint32_t> targets;
  std::span<const double> weights;
  std::span<const std::uint8_t> integral;

  std::size_t node_count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
};

enum class WeightRule : std::uint8_t { dijkstra, general, general_raw };
enum class RowSide : std::uint8_t { successors, predecessors };

class WeightedRows {
 public:
  // Move-only: the views point into the rows' own buffers.
  WeightedRows(WeightedRows&&) noexcept = default;
  WeightedRows& operator=(WeightedRows&&) noexcept = default;
  WeightedRows(const WeightedRows&) = delete;
  WeightedRows& operator=(const WeightedRows&) = delete;

  // Undirected rows from the adjacency of `g`.
  static WeightedRows undirected(const vko_classes::Graph& g, std::string_view weight,
                                 WeightRule rule);
  // Directed rows over the store's cached compressed rows.
  static WeightedRows directed(const vko_classes::digraph::DiGraph& g, std::string_view weight,
                               WeightRule rule, RowSide side = RowSide::successors);

  // Dijkstra-rule rows of n nodes holding exactly the edges `edges`, each
  // with its weight and flag `typed[k]`, in the order a store built from that
  // edge list shows them: every edge appended to its first end's row, and
  // with `both_ways` (an undirected store) to its second end's row too unless
  // it is a loop.
  static WeightedRows from_edges(std::size_t n, std::span<const vko_classes::IndexPair> edges,
                                 std::span<const TypedWeight> typed, bool both_ways);

  WeightedCsrView view() const noexcept {
    return WeightedCsrView{offsets_, targets_, weights, integral};
  }
  std::size_t node_count() const noexcept { return view().node_count(); }

  std::vector<double> weights;
  std::vector<std::uint8_t> integral;  // Dijkstra rule only

 private:
  WeightedRows() = default;

  std::shared_ptr<const vko_classes::digraph::DiCsr> shared_;  // directed rows, held
  std::vector<std::uint64_t> own_offsets_;
  std::vector<std::uint32_t> own_targets_;
  std::span<const std::uint64_t> offsets_;
  std::span<const std::uint32_t> targets_;
};

// The store's cached compressed rows. The store caps its node count below the
// 32-bit limit, so this never fails on a store that exists; std::length_error
// otherwise.
std::shared_ptr<const vko_classes::digraph::DiCsr> digraph_rows(
    const vko_classes::digraph::DiGraph& g);

}  // namespace vko_algorithms
