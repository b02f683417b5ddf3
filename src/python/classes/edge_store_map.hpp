// A live edge dict on its way into a store. Python code may set any key in
// a handed-out edge dict (G[u][v][name] = value), but a store takes an edge
// attribute whose name carries the reserved prefix from no insertion: the
// store refuses such an edge, and every reader refuses a document holding
// one. The live dicts' writes into a store therefore refuse it the same way,
// with the store's own error, before anything is written.
#pragma once

#include <Python.h>

#include "classes/store_common.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/lib/conversions.hpp"

namespace _vko {

// PlexanthError "operation `add_edge` failed closed: incompatible edge
// metadata" when an attribute name of `m` begins with the reserved prefix.
inline py::Status refuse_incompatible_edge_map(const vko_runtime::AttrMap& m) {
  if (!vko_classes::has_incompatible_attr(m)) return py::success;
  return bridge::store_refused(vko_classes::fail_closed_add_edge());
}

// py_dict_to_attr_map of a live edge dict bound for a store, refused as above.
inline py::Result<vko_runtime::AttrMap> edge_dict_to_store_map(PyObject* d) {
  VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d));
  VKO_CHECK(refuse_incompatible_edge_map(m));
  return m;
}

}  // namespace _vko
