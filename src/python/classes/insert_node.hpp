// The single node insertion of the graph classes and the notes of new
// endpoints in an insertion's take-back, written once over a class with
// `inner`, node_key_map, node_py_attrs, the node-key mirror, py_node_key,
// materialize_node_py_attrs and nodes_seq. Included only by the insertion
// files.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <utility>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/insertion_undo.hpp"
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

// The node-key mirror of a graph class.
template <class T>
Guarded<py::Owned>& node_key_mirror_of(T& g) noexcept {
  if constexpr (requires { g.node_iter_mirror; })
    return g.node_iter_mirror;
  else
    return g.node_key_mirror;
}

// The display object of node `key`: the stored one, else `obj`, recorded and
// noted in `undo` (views that must outlive it). Borrowed.
template <class T>
PyObject* keep_display(T& g, InsertionUndo& undo, std::string_view key, PyObject* obj) {
  if (auto it = g.node_key_map.find(key); it != g.node_key_map.end()) return it->second.get();
  undo.reserve_note();
  g.node_key_map.emplace(std::string(key), py::Owned::borrow(obj));
  undo.added_entry(g.node_key_map, key);
  return obj;
}

// A new node's display object (one already stored stays) and its node-key
// mirror entry, noted in `undo`: a node of the store never goes without the
// object it was given. The object the node shows, borrowed.
template <class T>
py::Result<PyObject*> new_node_display(T& g, InsertionUndo& undo, std::string_view key, PyObject* obj) {
  // One lookup: a new node seldom has an object stored already.
  undo.reserve_note();
  auto [it, recorded] = g.node_key_map.try_emplace(std::string(key), py::Owned::borrow(obj));
  if (recorded) undo.added_entry(g.node_key_map, key);
  PyObject* shown = it->second.get();
  VKO_CHECK(undo.mirror_insert(node_key_mirror_of(g), [&] { return g.py_node_key(key); }));
  return shown;
}

// A new node's live attribute dict, empty as the store starts the node (for
// a graph that keeps one for every node), noted in `undo`.
template <class T>
py::Status new_node_dict(T& g, InsertionUndo& undo, std::string_view key) {
  undo.reserve_note();
  auto [it, added] = g.node_py_attrs.try_emplace(std::string(key));
  if (!added) return py::success;
  undo.added_entry(g.node_py_attrs, key);  // an entry without its dict goes too
  VKO_TRY(it.value(), py::take(PyDict_New()));
  return py::success;
}

// add_node: an unhashable node is refused with the dict lookup's TypeError
// before any change, and the attributes are converted before the first
// change; every Python-side step runs before the store takes the node and is
// taken back when a later one fails (a dict there before takes the
// attributes all or none), so that a failure leaves the graph as it was. The
// node counter moves also for a node that was there. With `always_dict` the
// node gets its live attribute dict even without attributes.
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
  InsertionUndo undo;
  if (is_new) {
    VKO_CHECK(new_node_display(g, undo, k, node));
  } else {
    keep_display(g, undo, k, node);
  }
  if (with_attrs || always_dict) {
    if (is_new) VKO_CHECK(new_node_dict(g, undo, k));
    VKO_TRY(py::Owned live, g.materialize_node_py_attrs(k));
    if (with_attrs) VKO_CHECK(is_new ? py::check(PyDict_Update(live.get(), attrs)) : undo.merge_dict(live.get(), attrs));
  }
  g.inner.add_node_with_attrs(k, std::move(m));
  undo.commit();
  ++g.nodes_seq;
  return py::success;
}

}  // namespace _vko
