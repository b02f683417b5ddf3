// One Float value written under one name into each of a run of edge maps,
// all or nothing, for the directed stores' normalisation writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/attr_value.hpp"
#include "runtime/table_allocator.hpp"

namespace vko_classes::digraph::detail {

// Whether two names are the same; short ones (a weight's name) byte by
// byte, without a library call per map.
inline bool same_name(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The value of `name` in `a`, or null; a map of one entry (the common
// weighted edge) is read without the search.
inline vko_runtime::RoveVazir* float_entry(vko_runtime::AttrMap& a, std::string_view name) noexcept {
  if (a.size() == 1) {
    auto& entry = *a.begin();
    return same_name(entry.first, name) ? &entry.second : nullptr;
  }
  const auto it = a.find(name);
  return it == a.end() ? nullptr : &it->second;
}

// A Bool, Int or Float value kept as it was, to be put back.
struct Replaced {
  union {
    double f;
    std::int64_t i;
    bool b;
  };
  vko_runtime::RoveVazir::Kind kind;
  // Keeps `v` in `out`; false for a String or a Map.
  static bool keep(const vko_runtime::RoveVazir& v, Replaced& out) noexcept {
    out.kind = v.kind();
    if (const double* x = v.if_float()) out.f = *x;
    else if (const std::int64_t* x = v.if_int()) out.i = *x;
    else if (const bool* x = v.if_bool()) out.b = *x;
    else return false;
    return true;
  }
  vko_runtime::RoveVazir value() const noexcept {
    switch (kind) {
      case vko_runtime::RoveVazir::Kind::Float: return vko_runtime::RoveVazir(f);
      case vko_runtime::RoveVazir::Kind::Int: return vko_runtime::RoveVazir(i);
      default: return vko_runtime::RoveVazir(b);
    }
  }
};

// Writes values[j] under `name` into map_at(j) (the map to write, made the
// store's own) for each j in order, ahead(j) called first (map_at(j) may be
// asked for twice). What each write replaces is kept (none: the
// name was added), and a failure part way puts every map written back, last
// write first (a map met twice ends as it began), then passes the failure on.
template <class MapAt, class Ahead>
void write_floats_or_none(std::string_view name, std::span<const double> values, MapAt&& map_at, Ahead&& ahead) {
  // Most writes replace a number every map holds already: such a write
  // allocates nothing and cannot fail, so the maps are written in one pass
  // keeping only the numbers replaced. A map without a number under `name`
  // stops the pass: what it wrote is put back, last write first (a map met
  // twice ends as it began), and the general writes below run.
  {
    std::vector<Replaced, vko_runtime::TableAllocator<Replaced>> replaced;
    replaced.reserve(values.size());
    std::size_t j = 0;
    for (; j < values.size(); ++j) {
      ahead(j);
      vko_runtime::RoveVazir* x = float_entry(map_at(j), name);
      Replaced kept;
      if (!x || !Replaced::keep(*x, kept)) break;
      replaced.push_back(kept);
      *x = vko_runtime::RoveVazir(values[j]);
    }
    if (j == values.size()) return;
    while (j-- > 0) *float_entry(map_at(j), name) = replaced[j].value();
  }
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
