// The single node insertion of the graph classes, written once over a class
// with `inner`, keep_display_object, materialize_node_py_attrs,
// node_iter_mirror_insert and nodes_seq. Included only by the insertion files.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <utility>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

// Whether the store holds node `k` (the simple stores by index, the multigraph
// store by name).
template <class Store>
bool store_has_node(const Store& s, std::string_view k) {
  if constexpr (requires { s.node_index(k); })
    return s.node_index(k).has_value();
  else
    return s.contains(k);
}

// add_node: an unhashable node is refused with the dict lookup's TypeError
// before any change, and the attributes are converted before the first
// change, so that a failure leaves the graph as it was. The node counter
// moves also for a node that was there. With `always_dict` the node gets its
// live attribute dict even without attributes.
template <class T>
py::Status insert_node(T& g, PyObject* node, PyObject* attrs, bool always_dict = false) {
  if (!hash_key_as_dict_would(node)) return py::Error::raised();
  VKO_TRY(std::string k, T::node_key(node));
  vko_runtime::AttrMap m;
  const bool with_attrs = attrs && PyDict_Size(attrs) > 0;
  if (with_attrs) {
    VKO_TRY(m, py_dict_to_attr_map(attrs));
  }
  const bool is_new = !store_has_node(g.inner, k);
  g.keep_display_object(k, node);
  if (with_attrs || always_dict) {
    VKO_TRY(py::Owned live, g.materialize_node_py_attrs(k));
    if (with_attrs) VKO_CHECK(py::check(PyDict_Update(live.get(), attrs)));
  }
  if (is_new) VKO_CHECK(g.node_iter_mirror_insert(k));
  g.inner.add_node_with_attrs(k, std::move(m));
  ++g.nodes_seq;
  return py::success;
}

}  // namespace _vko
