// The values of a Graph's compact edge attribute column (a weighted graph's
// maps, each empty or one scalar under one name) read out once by storage
// position, for the writers that walk the edges in another order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classes/graph.hpp"
#include "runtime/attr_value.hpp"

namespace vko_readwrite {

// Every map of the column is empty or {name: value} with a bool, int or
// float value under the one name (empty when no edge has a value).
struct CompactValues {
  struct Cell {
    enum : std::uint8_t { empty, boolean, integer, real } kind = empty;
    union {
      bool b;
      std::int64_t i;
      double f = 0.0;
    };
  };
  std::string name;
  std::vector<Cell> cells;

  std::optional<vko_runtime::RoveVazir> value_at(std::size_t position) const {
    const Cell& c = cells[position];
    switch (c.kind) {
      case Cell::boolean: return vko_runtime::RoveVazir(c.b);
      case Cell::integer: return vko_runtime::RoveVazir(c.i);
      case Cell::real: return vko_runtime::RoveVazir(c.f);
      default: return std::nullopt;
    }
  }
};

// A map of one entry made of a column's name and one value, as the writers
// read a map's entries (`first`, `second`).
struct CompactEntry {
  std::string_view first;
  const vko_runtime::RoveVazir& second;
};

// The column of `g`, which must be compact (Graph::edge_attrs_compact).
CompactValues compact_values(const vko_classes::Graph& g);

// Brings the cell and the endpoint names of the edge 16 places after `k`
// into the cache (the three lie anywhere in memory).
[[gnu::always_inline]] inline void prefetch_column_edge(const CompactValues& column,
                                                        const std::vector<vko_classes::BorrowedAttrEdge>& edges,
                                                        std::size_t k) noexcept {
  constexpr std::size_t kAhead = 16;
  if (k + kAhead >= edges.size()) return;
  const vko_classes::BorrowedAttrEdge& ahead = edges[k + kAhead];
  __builtin_prefetch(column.cells.data() + ahead.position);
  __builtin_prefetch(ahead.left.data());
  __builtin_prefetch(ahead.right.data());
}

}  // namespace vko_readwrite
