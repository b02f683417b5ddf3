// What one add_edge call of a simple graph class brings for the edge's
// attributes, shared by Graph and DiGraph.
#pragma once

#include <Python.h>

#include <string_view>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/insertion_undo.hpp"
#include "python/lib/conversions.hpp"

namespace _vko {

// The caller's dict, or a single (name, value) pair: add_edge(u, v, **{name:
// value}) without a dict made for the call (add_weighted_edges_from).
struct EdgeAttrInput {
  PyObject* dict = nullptr;   // may be null or empty
  bool adopt = false;         // the dict is the caller's own: a new edge keeps it
  PyObject* name = nullptr;   // the single attribute (an exact str), when `dict` is null
  PyObject* value = nullptr;
  std::string_view name_text;  // the name's UTF-8 text

  static EdgeAttrInput of_dict(PyObject* d, bool adopt_it = false) {
    EdgeAttrInput in;
    in.dict = d;
    in.adopt = adopt_it;
    return in;
  }
  static EdgeAttrInput of_value(PyObject* n, std::string_view text, PyObject* v) {
    EdgeAttrInput in;
    in.name = n;
    in.name_text = text;
    in.value = v;
    return in;
  }

  bool single() const noexcept { return name != nullptr; }
  bool with_attrs() const { return single() || (dict && PyDict_Size(dict) > 0); }
  // The attribute's entries into `live` (a live edge dict).
  py::Status set_into(PyObject* live) const {
    if (single()) return py::check(PyDict_SetItem(live, name, value));
    return py::check(PyDict_Update(live, dict));
  }
  // The same into a live dict others may hold, all or nothing: noted in
  // `undo`, which takes the entries back should the insertion fail.
  py::Status merge_into(InsertionUndo& undo, PyObject* live) const {
    if (single()) return undo.set_item(live, name, value);
    return undo.merge_dict(live, dict);
  }
  // A new live dict for a new edge.
  py::PyResult new_live() const {
    if (!single() && adopt) return py::Owned::borrow(dict);
    VKO_TRY(py::Owned live, py::take(PyDict_New()));
    VKO_CHECK(set_into(live.get()));
    return live;
  }
  // The store's attribute map, as the dict's conversion gives it.
  py::Result<vko_runtime::AttrMap> to_store() const {
    if (single()) return py_single_attr_to_map(name_text, value);
    return py_dict_to_attr_map(dict);
  }
};

}  // namespace _vko
