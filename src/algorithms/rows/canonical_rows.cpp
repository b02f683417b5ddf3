/*
 * Renumbers a store's rows by the sorted order of its node keys. The store overloads collect the
 * keys, sort the node indices by them and pass a row view on to the general `canonical_rows`,
 * which writes each row at its node's new position and maps its entries through the inverse
 * permutation. Results computed in that numbering go back to node order through `by_node`.
 */
#include "algorithms/rows/canonical_rows.hpp"

#include <algorithm>
#include <numeric>

#include "algorithms/rows/kernel_helpers.hpp"

namespace vko_algorithms {

using vko_classes::NodeIndex;

std::vector<NodeIndex> canonical_order(std::span<const std::string_view> names) {
  std::vector<NodeIndex> order(names.size());
  std::iota(order.begin(), order.end(), NodeIndex{0});
  sort_by_canonical_key(order, [&](NodeIndex i) { return names[i]; });
  return order;
}

// Each index below the size must occur exactly once, or slots stay 0 or are written out of range.
// Order {2, 0, 1} gives positions {1, 2, 0}.
std::vector<std::uint32_t> positions_of(std::span<const NodeIndex> order) {
  std::vector<std::uint32_t> position(order.size());
  for (std::size_t c = 0; c < order.size(); ++c) position[order[c]] = static_cast<std::uint32_t>(c);
  return position;
}

std::vector<double> by_node(std::span<const std::uint32_t> position, const std::vector<double>& x) {
  std::vector<double> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = x[position[i]];
  return out;
}

CanonicalRows canonical_rows(RowView rows, std::span<const NodeIndex> order, bool sorted) {
  const std::size_t n = order.size();
  CanonicalRows out;
  out.order.assign(order.begin(), order.end());
  out.position = positions_of(order);
  out.offsets.resize(n + 1);
  out.targets.reserve(rows.entry_count());
  out.offsets[0] = 0;
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t begin = out.targets.size();
    // The view may have fewer rows than there are nodes; a node beyond it gets an empty row but
    // keeps its position.
    if (order[c] < rows.node_count()) {
      for (const std::uint32_t v : rows.row(order[c])) {
        if (v < n) out.targets.push_back(out.position[v]);
      }
    }
    // Sorts only the part added for this row, after mapping, so the order is by position and not
    // by node index.
    if (sorted) std::sort(out.targets.begin() + static_cast<std::ptrdiff_t>(begin), out.targets.end());
    out.offsets[c + 1] = out.targets.size();
  }
  return out;
}

std::vector<std::string_view> node_names(const vko_classes::Graph& g) {
  std::vector<std::string_view> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.push_back(g.node_name(i));
  return out;
}

std::vector<std::string_view> node_names(const vko_classes::digraph::DiGraph& g) {
  std::vector<std::string_view> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.push_back(g.node_key(i));
  return out;
}

CanonicalRows canonical_rows(const vko_classes::Graph& g, bool sorted) {
  const auto names = node_names(g);
  const CompressedRows rows = compress_rows(g);
  return canonical_rows(rows.view(), canonical_order(names), sorted);
}

CanonicalRows canonical_rows(const vko_classes::digraph::DiGraph& g, bool sorted) {
  const auto names = node_names(g);
  const auto csr = g.csr();
  // Without compressed rows the empty view still yields a full numbering, with no targets.
  if (!csr) return canonical_rows(RowView{}, canonical_order(names), sorted);
  return canonical_rows(successor_view(*csr), canonical_order(names), sorted);
}

}  // namespace vko_algorithms
