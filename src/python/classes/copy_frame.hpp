// The one-level copy of a map of live dicts, and what a copy of a multigraph
// carries over from its source, the same for both multigraph classes: display
// objects and edge key objects shared, live node and edge dicts copied one
// level (but for empty node dicts of nodes without stored attributes), the
// remapped-key flag. A class `T`
// provides node_key_map, node_py_attrs, edge_py_attrs, edge_py_keys,
// has_remapped_int_key, inner.node_attrs(key) and inner.replace_node_attrs(key, map).
// Included only by the copy paths.
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/live_dicts.hpp"
#include "python/lib/conversions.hpp"

namespace _vko {

// `out` (empty) gets a one-level copy of each dict of `src` that `skip`
// passes over not, under the same key and in `src`'s order. No Python code
// runs meanwhile (`skip` runs none either). The dicts are taken in the map's
// order, each asked for some dicts ahead: sorting many dicts into memory
// order first costs more than the reads it saves. When every dict is copied
// the map is copied whole (entries and hash slots, no key hashed again) and
// each dict is copied where the whole copy holds it, so a dict is read twice
// rather than three times (the copied map's reference, then the dict copy
// and the reference's release together); else the copies go into a map
// reserved for them. On an error `out` is left part copied: the caller drops
// it.
template <class Map, class Skip>
py::Status copy_dict_map_except(const Map& src, Map& out, Skip skip) {
  constexpr std::size_t kAhead = 64;
  const auto& entries = src.values_container();
  const std::size_t n = entries.size();
  std::vector<std::size_t> kept;  // entries of the dicts to copy, while some are passed over
  std::size_t first_skipped = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(entries[i + kAhead].second.get());
    if (!skip(entries[i].second.get())) {
      if (first_skipped != n) kept.push_back(i);
    } else if (first_skipped == n) {
      first_skipped = i;
      // At most every other dict is kept; none asked for while none is.
      if (i > 0) kept.reserve(n - 1);
      for (std::size_t j = 0; j < i; ++j) kept.push_back(j);
    }
  }
  // Paused while the copies are made: a finaliser the collector runs could
  // file dicts in `src` and move the entries read here.
  CollectorHold collector;
  collector.pause();
  if (first_skipped == n) {
    if (n == 0) return py::success;
    out = src;
    std::size_t i = 0;
    for (auto it = out.begin(); it != out.end(); ++it, ++i) {
      if (i + kAhead < n) __builtin_prefetch(entries[i + kAhead].second.get());
      VKO_TRY(py::Owned c, py::take(PyDict_Copy(it->second.get())));
      it.value() = std::move(c);
    }
    return py::success;
  }
  if (kept.empty()) return py::success;
  std::vector<py::Owned> copies(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k + kAhead < kept.size()) __builtin_prefetch(entries[kept[k + kAhead]].second.get());
    VKO_TRY(copies[k], py::take(PyDict_Copy(entries[kept[k]].second.get())));
  }
  out.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) out.emplace(entries[kept[k]].first, std::move(copies[k]));
  return py::success;
}

// With `write_nodes`, each node dict is also written into `out`'s store, so
// that the store's node attributes equal the live dicts. With
// `skip_empty_edge_dicts` (the caller knows every stored edge map is empty),
// empty edge dicts are not copied: the copy makes equal ones on demand.
// With `no_stored_node_attrs` (the caller knows every stored node map is
// empty), empty node dicts are passed over without a lookup.
template <class T>
py::Status copy_multi_mirrors(const T& g, T& out, bool write_nodes, bool skip_empty_edge_dicts = false,
                              bool no_stored_node_attrs = false) {
  out.has_remapped_int_key = g.has_remapped_int_key;
  // The map is copied whole: entries and hash slots, no key hashed again.
  out.node_key_map = g.node_key_map;
  for (const auto& [key, d] : g.node_py_attrs) {
    // An empty dict over an empty stored map is what the copy makes from its
    // store on demand: neither the dict nor a store write is needed.
    if (PyDict_Size(d.get()) == 0) {
      if (no_stored_node_attrs) continue;
      const vko_runtime::AttrMap* stored = g.inner.node_attrs(key);
      if (stored && stored->empty()) continue;
    }
    if (write_nodes) {
      VKO_CHECK(push_live_dict(d.get(), out.inner.node_attrs(key),
                               [&](vko_runtime::AttrMap m) { out.inner.replace_node_attrs(key, std::move(m)); }));
    }
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.insert_or_assign(key, std::move(c));
  }
  VKO_CHECK(copy_dict_map_except(g.edge_py_attrs, out.edge_py_attrs, [&](PyObject* d) {
    return skip_empty_edge_dicts && PyDict_Size(d) == 0;
  }));
  out.edge_py_keys = g.edge_py_keys;  // whole: no key hashed again
  return py::success;
}

// Replaces every live dict of `out` by its deep copy (one memo for all).
template <class T>
py::Status deepcopy_multi_dicts(T& out, PyObject* memo) {
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("copy")));
  VKO_TRY(py::Owned deepcopy, py::take(PyObject_GetAttrString(module.get(), "deepcopy")));
  for (auto it = out.node_py_attrs.begin(); it != out.node_py_attrs.end(); ++it) {
    VKO_TRY(py::Owned c, deepcopy_py_dict_memo(deepcopy.get(), it->second.get(), memo));
    it.value() = std::move(c);
  }
  for (auto it = out.edge_py_attrs.begin(); it != out.edge_py_attrs.end(); ++it) {
    VKO_TRY(py::Owned c, deepcopy_py_dict_memo(deepcopy.get(), it->second.get(), memo));
    it.value() = std::move(c);
  }
  return py::success;
}

}  // namespace _vko
