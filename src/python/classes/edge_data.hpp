// get_edge_data of the multigraph classes: with a key, the edge's live dict;
// without, the pair's key dict {display key: live dict}, the same object while
// nobody changed its size; else the default. Handing out live dicts marks the
// edges dirty. A class `T` provides static node_key(obj) and edge_key(u, v,
// k) (whose (lo, hi) orient the pair as the class records key dicts),
// resolve_internal_edge_key, ensure_edge_py_attrs, live_keydict_rows and
// inner.has_edge(u, v). Included only by the query files.
#pragma once

#include <Python.h>

#include <string>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

// `mark()` marks the edges dirty; `build(lo, hi)` makes a new key dict.
template <class T, class Mark, class Build>
py::PyResult get_edge_data_of(T& g, py::Args& a, Mark&& mark, Build&& build) {
  PyObject* u = a[0].get();
  PyObject* v = a[1].get();
  PyObject* key = a.has(2) && a[2].get() != Py_None ? a[2].get() : nullptr;
  py::Owned fallback = a.has(3) ? py::Owned::borrow(a[3].get()) : py::none();
  if (!hash_key_as_dict_would(u)) return py::Error::raised();
  if (!hash_key_as_dict_would(v)) return py::Error::raised();
  if (key && !hash_key_as_dict_would(key)) return py::Error::raised();
  VKO_TRY(std::string ku, T::node_key(u));
  VKO_TRY(std::string kv, T::node_key(v));
  if (key) {
    VKO_TRY(auto k, g.resolve_internal_edge_key(ku, kv, key));
    if (!k) return fallback;
    mark();
    return g.ensure_edge_py_attrs(ku, kv, *k);
  }
  const auto t = T::edge_key(ku, kv, 0);
  if (py::Owned kd = g.live_keydict_rows.get_if_pristine(t.lo, t.hi)) {
    mark();
    return kd;
  }
  if (!g.inner.has_edge(ku, kv)) return fallback;
  mark();
  VKO_TRY(py::Owned kd, build(t.lo, t.hi));
  g.live_keydict_rows.insert(t.lo, t.hi, kd);
  return kd;
}

}  // namespace _vko
