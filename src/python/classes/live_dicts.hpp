// Bringing a store up to date with the live attribute dicts, the same for
// every graph class: node dicts always, edge dicts when some may differ.
// Included only by the copy paths.
#pragma once

#include <type_traits>

#include "python/binding/error.hpp"
#include "python/classes/edge_store_map.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/plain_attr_dict.hpp"

namespace _vko {

// Converts the live dict `d` and hands the map to `replace`, unless `d`
// plainly equals `stored` (its stored map, or null): then the write would
// change nothing, and telling so builds no map and runs no Python code.
// `replace` may answer a status (an edge's write refusing a reserved name).
template <class Replace>
py::Status push_live_dict(PyObject* d, const vko_runtime::AttrMap* stored, Replace&& replace) {
  if (stored && plain_dict_equals_map(d, *stored)) return py::success;
  VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d));
  if constexpr (std::is_same_v<std::invoke_result_t<Replace&, vko_runtime::AttrMap>, py::Status>) {
    return replace(std::move(m));
  } else {
    replace(std::move(m));
    return py::success;
  }
}

// Converts and writes every node dict, then, when `edges_dirty`, every edge
// dict (keyed by the pair of canonical keys) into `store`.
template <class Store, class NodeDicts, class EdgeDicts>
py::Status push_live_dicts(Store& store, const NodeDicts& node_py_attrs, const EdgeDicts& edge_py_attrs,
                           bool edges_dirty) {
  for (const auto& [key, d] : node_py_attrs) {
    VKO_CHECK(push_live_dict(d.get(), store.node_attrs(key),
                             [&](vko_runtime::AttrMap m) { store.replace_node_attrs(key, std::move(m)); }));
  }
  if (edges_dirty) {
    // An empty dict over an empty stored map changes nothing; while no edge
    // stores attributes at all, empty dicts need no lookup.
    bool any_stored = false;
    for (std::size_t i = 0; i < store.edge_map().size() && !any_stored; ++i)
      any_stored = !vko_runtime::attr_map_address(store.edge_attrs_at(i))->empty();
    for (const auto& [key, d] : edge_py_attrs) {
      if (PyDict_Size(d.get()) == 0) {
        if (!any_stored) continue;
        const vko_runtime::AttrMapRef stored = store.edge_attrs(key.first, key.second);
        if (!stored || stored->empty()) continue;
      }
      VKO_CHECK(push_live_dict(d.get(), vko_runtime::attr_map_address(store.edge_attrs(key.first, key.second)),
                               [&](vko_runtime::AttrMap m) -> py::Status {
                                 VKO_CHECK(refuse_incompatible_edge_map(m));
                                 store.replace_edge_attrs(key.first, key.second, std::move(m));
                                 return py::success;
                               }));
    }
  }
  return py::success;
}

}  // namespace _vko
