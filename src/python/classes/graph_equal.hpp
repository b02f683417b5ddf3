// Equality of two graphs of one class, the same rule for every graph class:
// node keys position by position, live node dicts, edges with their live
// dicts or stored attributes, then the graph dicts. Written against any class
// with `inner`, `node_py_attrs`, `edge_py_attrs`, `edge_key_view` and
// `attr_dict()`. Included only by the files that register `__richcmp__`.
#pragma once

#include <Python.h>

#include "classes/graph.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"
#include "python/lib/conversions.hpp"

namespace _vko {

// Python == of two objects, as a bool.
py::Result<bool> py_equal(PyObject* a, PyObject* b);

// One node's or edge's attributes on both sides: the live dict where one
// exists (null otherwise), else the store's map. Where either side has a live
// dict the two are compared as dicts, so the answer depends on the data only,
// not on which side has materialised its dict.
py::Result<bool> attrs_equal(PyObject* g_live, const vko_runtime::AttrMap& g_stored, PyObject* h_live,
                             const vko_runtime::AttrMap& h_stored);

template <class Map, class Key>
PyObject* live_dict_or_null(const Map& m, const Key& k) {
  auto it = m.find(k);
  return it == m.end() ? nullptr : it->second.get();
}

template <class T>
py::Result<bool> graphs_equal(T& g, T& h) {
  const auto& gn = g.inner.node_map().values_container();
  const auto& hn = h.inner.node_map().values_container();
  if (gn.size() != hn.size()) return false;
  for (std::size_t i = 0; i < gn.size(); ++i)
    if (gn[i].first != hn[i].first) return false;
  for (std::size_t i = 0; i < gn.size(); ++i) {
    const std::string& k = gn[i].first;
    VKO_TRY(bool eq, attrs_equal(live_dict_or_null(g.node_py_attrs, k), gn[i].second,
                                 live_dict_or_null(h.node_py_attrs, k), hn[i].second));
    if (!eq) return false;
  }
  if (g.inner.edge_count() != h.inner.edge_count()) return false;
  const vko_runtime::AttrMap empty;
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    if (!h.inner.has_edge(e.left, e.right)) return false;
    NamePairView key = T::edge_key_view(e.left, e.right);
    const vko_runtime::AttrMapRef other = h.inner.edge_attrs(e.left, e.right);
    vko_runtime::AttrMapRef mine;
    if constexpr (requires { e.position; })
      mine = g.inner.edge_attrs_at(e.position);
    else
      mine = e.attrs;
    PyObject* g_live = live_dict_or_null(g.edge_py_attrs, key);
    PyObject* h_live = live_dict_or_null(h.edge_py_attrs, key);
    // A weight column's entry compares as the dict {name: w} it stands for,
    // made for the comparison only.
    py::Owned g_entry, h_entry;
    if constexpr (requires { g.weight_column; }) {
      if (!g_live && g.weight_column.has(e.position)) {
        VKO_TRY(g_entry, g.weight_column.dict_at(e.position));
        g_live = g_entry.get();
      }
      if (!h_live) {
        if (const auto position = h.column_position(e.left, e.right)) {
          VKO_TRY(h_entry, h.weight_column.dict_at(*position));
          h_live = h_entry.get();
        }
      }
    }
    VKO_TRY(bool eq, attrs_equal(g_live, *mine, h_live, other ? *other : empty));
    if (!eq) return false;
  }
  py::Owned ga = py::Owned::borrow(g.attr_dict()), ha = py::Owned::borrow(h.attr_dict());
  return py_equal(ga.get(), ha.get());
}

template <class T>
py::PyResult richcompare_slot(py::Self<T> self, py::Borrowed other, int op) {
  if (op == Py_NE) {
    VKO_TRY(py::Owned eq, py::take(PyObject_RichCompare(self.object(), other.get(), Py_EQ)));
    int truth = PyObject_IsTrue(eq.get());
    if (truth < 0) return py::Error::raised();
    return py::boolean(truth == 0);
  }
  if (op != Py_EQ) return py::Owned::borrow(Py_NotImplemented);
  auto mine = py::Ref<T>::take(self.object());
  if (!mine) return py::Owned::borrow(Py_NotImplemented);
  if (!py::Class<T>::check(other.get())) return py::boolean(false);
  auto theirs = py::Ref<T>::take(other);
  if (!theirs) return py::boolean(false);
  VKO_TRY(bool eq, graphs_equal(**mine, **theirs));
  return py::boolean(eq);
}

}  // namespace _vko
