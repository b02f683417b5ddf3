// One Float value written under one name into each of a run of edge maps,
// all or nothing, for the directed stores' normalisation writes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/attr_value.hpp"

namespace vko_classes::digraph::detail {

// Writes values[j] under `name` into map_at(j) (the map to write, made the
// store's own) for each j in order, ahead(j) called first; a value already
// identical is left as it is. What each write replaces is kept (none: the
// name was added), and a failure part way puts every map written back, last
// write first (a map met twice ends as it began), then passes the failure on.
template <class MapAt, class Ahead>
void write_floats_or_none(std::string_view name, std::span<const double> values, MapAt&& map_at, Ahead&& ahead) {
  std::vector<std::optional<vko_runtime::RoveVazir>> before;
  before.reserve(values.size());
  try {
    for (std::size_t j = 0; j < values.size(); ++j) {
      ahead(j);
      vko_runtime::AttrMap& a = map_at(j);
      const vko_runtime::RoveVazir v(values[j]);
      if (const auto it = a.find(name); it == a.end()) {
        before.emplace_back(std::nullopt);
        a.insert_or_assign(std::string(name), v);
      } else {
        before.emplace_back(it->second);
        if (!vko_runtime::attr_values_identical(it->second, v)) it->second = v;
      }
    }
  } catch (...) {
    // The maps written are the store's own by now: map_at makes no copy here.
    for (std::size_t j = before.size(); j-- > 0;) {
      vko_runtime::AttrMap& a = map_at(j);
      const auto it = a.find(name);
      if (it == a.end()) continue;
      if (before[j]) it->second = std::move(*before[j]);
      else a.erase(it);
    }
    throw;
  }
}

}  // namespace vko_classes::digraph::detail
