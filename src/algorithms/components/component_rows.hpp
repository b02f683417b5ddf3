// Internal to the components family: uniform row views over the stores' row
// layouts, and the strong-component searches the .cpp files share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algorithms/components/components.hpp"
#include "classes/flat_rows.hpp"

namespace vko_algorithms::components_detail {

// Rows kept as one vector per node. A node past the last row has none.
template <class T>
struct NestedRows {
  const std::vector<std::vector<T>>* rows;
  std::span<const T> operator()(std::size_t i) const noexcept {
    return i < rows->size() ? std::span<const T>((*rows)[i]) : std::span<const T>{};
  }
};

template <class T>
NestedRows<T> nested(const std::vector<std::vector<T>>& rows) noexcept {
  return NestedRows<T>{&rows};
}

// Rows kept in one array (Graph adjacency, DiGraph successor and predecessor
// rows).
using FlatRowSource = vko_classes::FlatRows::Source;
inline FlatRowSource nested(const vko_classes::FlatRows& rows) noexcept { return rows.source(); }

// Compressed successor (or predecessor) rows.
using vko_classes::digraph::CsrRows;

inline constexpr std::uint32_t kUnset = static_cast<std::uint32_t>(-1);

// Stack search from `start` over `rows` (row entries not below marked.size()
// skipped): a node is marked when pushed, and only neighbours that `enter`
// admits are pushed. `on_mark(v)` sees every marked node in marking order,
// the start first; returning false ends the search at once.
template <class Rows, class Enter, class OnMark>
void stack_search(std::uint32_t start, Rows rows, std::vector<std::uint8_t>& marked, Enter&& enter,
                  OnMark&& on_mark) {
  const std::size_t n = marked.size();
  marked[start] = 1;
  if (!on_mark(start)) return;
  std::vector<std::uint32_t> stack{start};
  while (!stack.empty()) {
    const std::uint32_t u = stack.back();
    stack.pop_back();
    for (const auto v : rows(u)) {
      if (v >= n || marked[v] || !enter(v)) continue;
      marked[v] = 1;
      if (!on_mark(static_cast<std::uint32_t>(v))) return;
      stack.push_back(static_cast<std::uint32_t>(v));
    }
  }
}

inline constexpr auto kEnterAny = [](auto) { return true; };

// Strong components labelled in the order Tarjan's search closes them.
struct SccLabels {
  std::vector<std::uint32_t> label;  // per node index
  std::size_t count = 0;
};

// The iterative Tarjan search of the family (roots in index order,
// successors in row order, one discovery counter, lowlink lowered by the
// index of an on-stack successor and by a finished child's lowlink). With a
// sink it records (key reached, key of parent) for every tree edge.
SccLabels tarjan_scc_labels(const DiGraph& g, vko_cgse::WitnessSink* sink);
SccLabels tarjan_scc_labels(const DiCsr& csr);

// The sorted strong components as index lists (members sorted by key, lists
// by first key) plus the closing-order labels; publishes the
// strongly_connected_components witness.
struct SortedScc {
  std::vector<std::vector<std::uint32_t>> components;
  std::vector<std::uint32_t> position;  // per node index: its component's place in `components`
};
SortedScc sorted_scc(const DiGraph& g);

// Components of the reference-ordered search, as index lists.
std::vector<PositionList> pz_ordered_scc(const DiGraph& g);

}  // namespace vko_algorithms::components_detail
