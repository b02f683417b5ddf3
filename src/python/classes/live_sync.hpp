// The `_vko_sync_attrs_to_inner` and `_vko_sync_edge_attrs_to_inner` methods
// of the four graph classes: a writer or a kernel calls them before it reads
// attributes from the store. They run under a shared borrow, so callers that
// only read (writers on several threads) never refuse one another; the call
// takes the graph whole only when a live dict may hold what the store does not.
#pragma once

#include <Python.h>

#include "python/binding/binding.hpp"
#include "python/classes/held_dicts.hpp"
#include "python/lib/plain_attr_dict.hpp"
#include "runtime/attr_value.hpp"

namespace _vko::live_sync {

// Whether every live node dict shows exactly its node's stored map, told
// without running Python code; a dict with an entry that is not plain counts
// as differing (the class's own synchronisation then decides).
template <class Store, class NodeDicts>
bool node_dicts_match(const Store& store, const NodeDicts& dicts) {
  for (const auto& [key, d] : dicts) {
    if (!live_dict_shows(d.get(), store.node_attrs(key))) return false;
  }
  return true;
}

// `T::sync_attrs_to_inner(nodes)` under the caller's borrow made exclusive,
// unless nothing can differ: no edge dict handed out since the last write and
// (with `nodes`) every node dict equal to its stored map. When the only edge
// dicts marked are a few watched ones showing what the store holds, only they
// are looked at again (which lets go those Python no longer holds). A write
// refused because another call shares the graph is "Already borrowed".
template <class T>
py::PyResult sync_live_dicts(py::Self<T> self, bool nodes) {
  T& g = *self;
  bool whole = nodes && !node_dicts_match(g.inner, g.node_py_attrs);
  bool edges_only = false;
  if (!whole && g.edges_dirty.load()) {
    whole = edges_may_differ(g);
    edges_only = !whole;
  }
  if (whole || edges_only)
    VKO_CHECK(py::with_sole_borrow(self.object(), [&] { return g.sync_attrs_to_inner(whole && nodes); }));
  return py::none();
}

template <class T>
py::PyResult sync_attrs_method(py::Self<T> self, py::Args&) {
  return sync_live_dicts(self, true);
}

template <class T>
py::PyResult sync_edge_attrs_method(py::Self<T> self, py::Args&) {
  return sync_live_dicts(self, false);
}

}  // namespace _vko::live_sync
