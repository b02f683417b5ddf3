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

// A live dict that has no counterpart on the other side must be empty.
inline bool dict_is_empty(PyObject* d) { return PyDict_Size(d) == 0; }

template <class T>
py::Result<bool> graphs_equal(T& g, T& h) {
  const auto& gn = g.inner.node_map().values_container();
  const auto& hn = h.inner.node_map().values_container();
  if (gn.size() != hn.size()) return false;
  for (std::size_t i = 0; i < gn.size(); ++i)
    if (gn[i].first != hn[i].first) return false;
  for (std::size_t i = 0; i < gn.size(); ++i) {
    const std::string& k = gn[i].first;
    auto gi = g.node_py_attrs.find(k);
    auto hi = h.node_py_attrs.find(k);
    const bool gp = gi != g.node_py_attrs.end();
    const bool hp = hi != h.node_py_attrs.end();
    if (gp && hp) {
      py::Owned a = gi->second, b = hi->second;
      VKO_TRY(bool eq, py_equal(a.get(), b.get()));
      if (!eq) return false;
    } else if (gp) {
      if (!dict_is_empty(gi->second.get())) return false;
    } else if (hp) {
      if (!dict_is_empty(hi->second.get())) return false;
    }
  }
  if (g.inner.edge_count() != h.inner.edge_count()) return false;
  for (const vko_classes::BorrowedEdge& e : g.inner.edges_ordered_borrowed()) {
    if (!h.inner.has_edge(e.left, e.right)) return false;
    NamePairView key = T::edge_key_view(e.left, e.right);
    auto gi = g.edge_py_attrs.find(key);
    auto hi = h.edge_py_attrs.find(key);
    const bool gp = gi != g.edge_py_attrs.end();
    const bool hp = hi != h.edge_py_attrs.end();
    if (gp || hp) {
      py::Owned a, b;
      if (gp) {
        a = gi->second;
      } else {
        VKO_TRY(a, attr_map_to_pydict(*e.attrs));
      }
      if (hp) {
        b = hi->second;
      } else {
        const vko_runtime::AttrMap* other = h.inner.edge_attrs(e.left, e.right);
        VKO_TRY(b, attr_map_to_pydict(other ? *other : vko_runtime::AttrMap{}));
      }
      VKO_TRY(bool eq, py_equal(a.get(), b.get()));
      if (!eq) return false;
    } else {
      const vko_runtime::AttrMap* other = h.inner.edge_attrs(e.left, e.right);
      const vko_runtime::AttrMap empty;
      const vko_runtime::AttrMap& hm = other ? *other : empty;
      if (e.attrs->size() != hm.size()) return false;
      auto a = e.attrs->begin();
      auto b = hm.begin();
      for (; a != e.attrs->end(); ++a, ++b)
        if (a->first != b->first || !(a->second == b->second)) return false;
    }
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
