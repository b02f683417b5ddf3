// The bulk attribute setters of the graph classes (a dict of values for one
// name, or a dict of attribute dicts), written against any class with
// `inner`, live dict materialisation and `mark_edges_dirty`. Included only by
// the files that register these methods.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <utility>

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/insert_node.hpp"
#include "python/classes/object_helpers.hpp"

namespace _vko::attr_setters {

py::Status set_in(PyObject* d, PyObject* name, PyObject* value);
// dict.update(source) through the method (any mapping or iterable of pairs).
py::Status update_with(PyObject* d, PyObject* source);
// The str argument i as a new plain str.
py::Result<py::Owned> name_arg(py::Args& a, std::size_t i);
// The canonical keys of an edge key of length 2, or nothing (passed over).
// An error of len(key) passes the entry over, or is raised with `raise_len_error`.
py::Result<std::optional<std::pair<std::string, std::string>>> edge_entry_keys(PyObject* key,
                                                                              bool raise_len_error = false);

// Whether a class raises the error of len() of an edge key (else passes it over).
template <class T>
inline constexpr bool raises_edge_key_len_error = false;

// Walks a dict's entries in order with the changed-size guard.
template <class F>
py::Status for_each_entry(PyObject* dict, F&& f) {
  const Py_ssize_t size = PyDict_Size(dict);
  Py_ssize_t pos = 0, seen = 0;
  PyObject *key = nullptr, *val = nullptr;
  while (PyDict_Next(dict, &pos, &key, &val)) {
    py::Owned k = py::Owned::borrow(key);
    py::Owned v = py::Owned::borrow(val);
    VKO_CHECK(f(k.get(), v.get()));
    ++seen;
    if (PyDict_Size(dict) != size) return py::Error::panic("dictionary changed size during iteration");
    if (seen > size) return py::Error::panic("dictionary keys changed during iteration");
  }
  return py::success;
}

template <class T, class Apply>
py::Status edge_setter(T& g, PyObject* values, Apply&& apply) {
  py::Status walked = for_each_entry(values, [&](PyObject* key, PyObject* x) -> py::Status {
    VKO_TRY(auto keys, edge_entry_keys(key, raises_edge_key_len_error<T>));
    if (!keys || !g.inner.has_edge(keys->first, keys->second)) return py::success;
    VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(keys->first, keys->second));
    return apply(d.get(), x);
  });
  g.mark_edges_dirty();
  return walked;
}

template <class T, class Apply>
py::Status node_setter(T& g, PyObject* values, Apply&& apply) {
  return for_each_entry(values, [&](PyObject* node, PyObject* x) -> py::Status {
    VKO_TRY(std::string k, canonical_key(node));
    if (!store_has_node(g.inner, k)) return py::success;
    VKO_TRY(py::Owned d, g.materialize_node_py_attrs(k));
    return apply(d.get(), x);
  });
}

template <class T>
py::PyResult set_edge_attribute_scalar(py::Self<T> self, py::Args& a) {
  VKO_TRY(py::Borrowed values, a.get<py::Dict>(0));
  VKO_TRY(py::Owned name, name_arg(a, 1));
  VKO_CHECK(edge_setter(*self, values.get(), [&](PyObject* d, PyObject* x) { return set_in(d, name.get(), x); }));
  return py::none();
}

template <class T>
py::PyResult set_edge_attributes_dict(py::Self<T> self, py::Args& a) {
  VKO_TRY(py::Borrowed values, a.get<py::Dict>(0));
  VKO_CHECK(edge_setter(*self, values.get(), update_with));
  return py::none();
}

template <class T>
py::PyResult set_node_attribute_scalar(py::Self<T> self, py::Args& a) {
  VKO_TRY(py::Borrowed values, a.get<py::Dict>(0));
  VKO_TRY(py::Owned name, name_arg(a, 1));
  VKO_CHECK(node_setter(*self, values.get(), [&](PyObject* d, PyObject* x) { return set_in(d, name.get(), x); }));
  return py::none();
}

template <class T>
py::PyResult set_node_attributes_dict(py::Self<T> self, py::Args& a) {
  VKO_TRY(py::Borrowed values, a.get<py::Dict>(0));
  VKO_CHECK(node_setter(*self, values.get(), update_with));
  return py::none();
}

}  // namespace _vko::attr_setters
