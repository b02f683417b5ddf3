// Edge queries of the multigraph classes. get_edge_data: with a key, the edge's live dict;
// without, the pair's key dict {display key: live dict}, the same object while
// nobody changed its size; else the default. Handing out live dicts marks the
// edges dirty. A class `T` provides static node_key(obj) and edge_key(u, v,
// k) (whose (lo, hi) orient the pair as the class records key dicts),
// resolve_internal_edge_key, ensure_edge_py_attrs, live_keydict_rows and
// inner.has_edge(u, v). Included only by the query files.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

// What get_edge_data asks before and tells after its general lookup: a class
// with caches of the dicts it handed out finds them again here (an empty
// Owned: not known) and remembers what it hands out. This one knows nothing.
struct NoEdgeDataCache {
  py::Result<py::Owned> keyed(PyObject*, PyObject*, PyObject*) { return py::Owned(); }
  py::Status remember_keyed(PyObject*, PyObject*, std::uint64_t, const py::Owned&) { return py::success; }
  py::Result<py::Owned> keydict(PyObject*, PyObject*) { return py::Owned(); }
  py::Status remember_keydict(PyObject*, PyObject*, const py::Owned&) { return py::success; }
};

// `mark()` marks the edges dirty; `build(lo, hi)` makes a new key dict.
template <class T, class Mark, class Build, class Cache = NoEdgeDataCache>
py::PyResult get_edge_data_of(T& g, py::Args& a, Mark&& mark, Build&& build, Cache cache = {}) {
  PyObject* u = a[0].get();
  PyObject* v = a[1].get();
  PyObject* key = a.has(2) && a[2].get() != Py_None ? a[2].get() : nullptr;
  py::Owned fallback = a.has(3) ? py::Owned::borrow(a[3].get()) : py::none();
  if (!hash_key_as_dict_would(u)) return py::Error::raised();
  if (!hash_key_as_dict_would(v)) return py::Error::raised();
  if (key) {
    VKO_TRY(py::Owned known, cache.keyed(u, v, key));
    if (known) {
      mark();
      return known;
    }
    if (!hash_key_as_dict_would(key)) return py::Error::raised();
    VKO_TRY(std::string ku, T::node_key(u));
    VKO_TRY(std::string kv, T::node_key(v));
    VKO_TRY(auto k, g.resolve_internal_edge_key(ku, kv, key));
    if (!k) return fallback;
    mark();
    VKO_TRY(py::Owned live, g.ensure_edge_py_attrs(ku, kv, *k));
    VKO_CHECK(cache.remember_keyed(u, v, *k, live));
    return live;
  }
  {
    VKO_TRY(py::Owned known, cache.keydict(u, v));
    if (known) {
      mark();
      return known;
    }
  }
  VKO_TRY(std::string ku, T::node_key(u));
  VKO_TRY(std::string kv, T::node_key(v));
  const auto t = T::edge_key(ku, kv, 0);
  // A pair's key dict found by name: live_keydict_rows holds every key dict
  // handed out, kept in step with the pair's edges.
  if (py::Owned kd = g.live_keydict_rows.get_if_pristine(t.lo, t.hi)) {
    mark();
    return kd;
  }
  if (!g.inner.has_edge(ku, kv)) return fallback;
  mark();
  VKO_TRY(py::Owned kd, build(t.lo, t.hi));
  g.live_keydict_rows.insert(t.lo, t.hi, kd);
  VKO_CHECK(cache.remember_keydict(u, v, kd));
  return kd;
}

// has_edge(u, v, key=None) read from the store: an unhashable u raises; v
// and the key are looked at only when u is a node.
template <class T>
py::PyResult has_edge_of(const T& g, PyObject* u, PyObject* v, PyObject* key) {
  if (!hash_key_as_dict_would(u)) return py::Error::raised();
  VKO_TRY(std::string ku, T::node_key(u));
  if (!g.inner.contains(ku)) return py::boolean(false);
  if (!hash_key_as_dict_would(v)) return py::Error::raised();
  if (key && !hash_key_as_dict_would(key)) return py::Error::raised();
  VKO_TRY(std::string kv, T::node_key(v));
  if (!key) return py::boolean(g.inner.has_edge(ku, kv));
  VKO_TRY(auto k, g.resolve_internal_edge_key(ku, kv, key));
  return py::boolean(k && g.inner.edge_attrs(ku, kv, *k) != nullptr);
}

// number_of_edges(u=None, v=None): the edges of the pair, or of the graph
// when u or v is missing.
template <class T>
py::PyResult number_of_edges_of(const T& g, py::Args& a) {
  const bool pair = a.has(0) && a[0].get() != Py_None && a.has(1) && a[1].get() != Py_None;
  if (!pair) return py::take(PyLong_FromUnsignedLongLong(g.inner.edge_count()));
  VKO_TRY(std::string u, T::node_key(a[0].get()));
  VKO_TRY(std::string v, T::node_key(a[1].get()));
  return py::take(PyLong_FromSize_t(g.pair_keys(u, v).size()));
}

}  // namespace _vko
