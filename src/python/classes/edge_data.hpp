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
#include <optional>
#include <string>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/object_helpers.hpp"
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

// get_edge_data's dicts for exact str and int endpoints, found again and remembered by
// node indices (in the class's pair order) through the class's hooks `H`:
//   static py::Result<std::optional<std::uint64_t>> index(T&, PyObject* node);
//   static py::Owned keyed(const T&, std::uint64_t u, std::uint64_t v, std::uint64_t k);
//   static void remember_keyed(T&, std::uint64_t u, std::uint64_t v, std::uint64_t k, const py::Owned&);
// and optionally keydict(const T&, u, v) and remember_keydict(T&, u, v, const py::Owned&),
// and make_keyed(T&, u, v, k, mark): the live dict of an edge not handed out before, found
// by node indices (marking with `mark` before it is made, and remembered), or an empty
// Owned when there is no such edge.
// An exact int key names the internal key of its value only while no display key is
// remapped (`has_remapped_int_key` clear).
template <class T, class H>
struct IndexedEdgeData {
  T& g;

  struct Indices {
    std::uint64_t u, v;
  };
  // What keyed() looked up, for make_keyed and remember_keyed of the same call.
  std::optional<Indices> at_;
  std::uint64_t key_ = 0;
  std::uint64_t nodes_seq_ = 0;

  // The lookup keyed() made, while the node set is as it was then.
  std::optional<Indices> looked_up() const {
    return at_ && nodes_seq_ == g.nodes_seq ? at_ : std::nullopt;
  }
  py::Result<std::optional<Indices>> indices(PyObject* u, PyObject* v) {
    if (!is_exact_str_or_int(u) || !is_exact_str_or_int(v)) return std::optional<Indices>();
    VKO_TRY(auto iu, H::index(g, u));
    VKO_TRY(auto iv, H::index(g, v));
    if (!iu || !iv) return std::optional<Indices>();
    return std::optional<Indices>(Indices{*iu, *iv});
  }
  py::Result<py::Owned> keyed(PyObject* u, PyObject* v, PyObject* key) {
    if (g.has_remapped_int_key || !is_exact_int(key)) return py::Owned();
    if (!is_exact_str_or_int(u) || !is_exact_str_or_int(v)) return py::Owned();
    const unsigned long long k = PyLong_AsUnsignedLongLong(key);
    if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return py::Owned();
    }
    VKO_TRY(auto at, indices(u, v));
    if (!at) return py::Owned();
    at_ = at;
    key_ = k;
    nodes_seq_ = g.nodes_seq;
    return H::keyed(g, at->u, at->v, k);
  }
  // After keyed() found nothing: none when the class has no such lookup or keyed() could
  // not look; else what H::make_keyed gives.
  template <class Mark>
  py::Result<std::optional<py::Owned>> make_keyed(Mark& mark) {
    using Made = std::optional<py::Owned>;
    if constexpr (requires { H::make_keyed(g, 0, 0, 0, mark); }) {
      const std::optional<Indices> at = looked_up();
      if (!at) return Made();
      VKO_TRY(py::Owned d, H::make_keyed(g, at->u, at->v, key_, mark));
      return Made(std::move(d));
    } else {
      return Made();
    }
  }
  py::Status remember_keyed(PyObject* u, PyObject* v, std::uint64_t k, const py::Owned& live) {
    std::optional<Indices> at = looked_up();
    if (!at || key_ != k) {
      VKO_TRY(at, indices(u, v));
    }
    if (at) H::remember_keyed(g, at->u, at->v, k, live);
    return py::success;
  }
  py::Result<py::Owned> keydict(PyObject* u, PyObject* v) {
    if constexpr (requires { H::keydict(g, 0, 0); }) {
      VKO_TRY(auto at, indices(u, v));
      if (!at) return py::Owned();
      return H::keydict(g, at->u, at->v);
    } else {
      return py::Owned();
    }
  }
  py::Status remember_keydict(PyObject* u, PyObject* v, const py::Owned& kd) {
    if constexpr (requires { H::remember_keydict(g, 0, 0, kd); }) {
      VKO_TRY(auto at, indices(u, v));
      if (at) H::remember_keydict(g, at->u, at->v, kd);
    }
    return py::success;
  }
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
    if constexpr (requires { cache.make_keyed(mark); }) {
      VKO_TRY(std::optional<py::Owned> made, cache.make_keyed(mark));
      if (made) return *made ? std::move(*made) : std::move(fallback);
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
