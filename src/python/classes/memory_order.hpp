// Live dicts walked in the order in which they lie in memory. The dicts of a
// map are often made in an order of their own (a listing's, or into memory
// that freed objects left), so a walk over many of them in the map's order
// meets each dict, its table and its values as a cache miss; in memory order
// it reads them almost in sequence. Releases (which free them) of whole maps
// walk them so, and Graph's copy of the dicts it compares with its store.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace _vko {

// A live dict and the index of its map entry.
struct DictAt {
  PyObject* dict;
  std::uint32_t entry;
};

// Puts `dicts` in ascending order of address.
void sort_by_address(std::vector<DictAt>& dicts);

// Whether the dicts of `entries` (a map's entries, each holding a dict)
// nearly ascend in memory in the map's order, told from a sample of
// neighbouring entries.
template <class Entries>
bool dicts_nearly_ascend(const Entries& entries) {
  constexpr std::size_t kSamples = 256;
  const std::size_t n = entries.size();
  const std::size_t step = n > 2 * kSamples ? n / kSamples : 1;
  std::size_t seen = 0;
  std::size_t descents = 0;
  auto address = [&](std::size_t i) { return reinterpret_cast<std::uintptr_t>(entries[i].second.get()); };
  for (std::size_t i = 0; i + 1 < n; i += step, ++seen) descents += address(i + 1) < address(i);
  return descents * 8 <= seen;
}

// The dicts of `entries` in the map's order, each with its entry index (so
// that a walk need not read the entries again).
template <class Entries>
std::vector<DictAt> dicts_by_entry(const Entries& entries) {
  std::vector<DictAt> dicts(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) dicts[i] = {entries[i].second.get(), static_cast<std::uint32_t>(i)};
  return dicts;
}

// The dicts of `entries` in the order in which they lie in memory. Dicts that
// nearly ascend already stay in the map's order.
template <class Entries>
std::vector<DictAt> dicts_in_memory_order(const Entries& entries) {
  std::vector<DictAt> dicts = dicts_by_entry(entries);
  if (!dicts_nearly_ascend(entries)) sort_by_address(dicts);
  return dicts;
}

// Drops the dicts of `map`, a map of live dicts about to be destroyed (its
// values are left empty), in the order in which they lie in memory. A small
// map, or one for whose order no memory is left, keeps its dicts: its own
// destruction drops them in its order.
template <class Map>
void release_dicts_in_memory_order(Map& map) noexcept {
  constexpr std::size_t kSmall = 256;
  if (map.size() < kSmall || dicts_nearly_ascend(map.values_container())) return;
  std::vector<DictAt> dicts;
  try {
    dicts = dicts_by_entry(map.values_container());
    sort_by_address(dicts);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (auto it = map.begin(); it != map.end(); ++it) it.value().release();
  for (const DictAt& d : dicts) Py_XDECREF(d.dict);
}

// A graph object's destruction: its live edge and node dicts dropped in
// memory order (a class `G` provides edge_py_attrs and node_py_attrs).
template <class G>
void release_live_dicts(G& g) noexcept {
  release_dicts_in_memory_order(g.edge_py_attrs);
  release_dicts_in_memory_order(g.node_py_attrs);
}

}  // namespace _vko
