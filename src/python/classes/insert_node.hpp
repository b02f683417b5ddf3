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

// The display objects and node-key mirror entries (and, where asked, live
// dicts) of an edge's new endpoints, recorded before the store takes the edge and taken back unless
// the insertion keeps them: a node of the store never goes without the object
// it was given. At most two endpoints; their keys must outlive this object.
template <class T>
class NewEndpointDisplays {
 public:
  explicit NewEndpointDisplays(T& g) noexcept : g_(g) {}
  NewEndpointDisplays(const NewEndpointDisplays&) = delete;
  NewEndpointDisplays& operator=(const NewEndpointDisplays&) = delete;
  ~NewEndpointDisplays() {
    if (n_ == 0 && n_dicts_ == 0) return;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    while (n_ > 0) {
      const Entry& e = entries_[--n_];
      if (e.mirrored) {
        if (auto it = g_.node_key_map.find(e.key); it != g_.node_key_map.end()) g_.node_iter_mirror_remove_key(it->second.get());
        PyErr_Clear();
      }
      if (e.recorded) g_.node_key_map.unordered_erase(e.key);
    }
    // Taken back in reverse (a known endpoint's dict made after them may move
    // into a freed place: nothing reads this map's order).
    while (n_dicts_ > 0) {
      if (auto it = g_.node_py_attrs.find(dict_keys_[--n_dicts_]); it != g_.node_py_attrs.end())
        g_.node_py_attrs.unordered_erase(it);
    }
    PyErr_Restore(type, value, tb);
  }
  // Records `obj` as the display object of the new node `key` (one already
  // there stays) and its mirror entry. The object the node shows, borrowed.
  py::Result<PyObject*> add(std::string_view key, PyObject* obj) {
    auto [it, recorded] = g_.node_key_map.try_emplace(std::string(key), py::Owned::borrow(obj));
    PyObject* shown = it->second.get();
    entries_[n_++] = Entry{key, recorded, false};
    VKO_CHECK(g_.node_iter_mirror_insert(key));
    entries_[n_ - 1].mirrored = true;
    return shown;
  }
  // Gives the new node `key` its live attribute dict, empty as the store
  // starts the node, taken back with the rest; for a graph that keeps one
  // for every node.
  py::Status add_dict(std::string_view key) {
    auto [it, added] = g_.node_py_attrs.try_emplace(std::string(key));
    if (!added) return py::success;
    py::PyResult d = py::take(PyDict_New());
    if (!d) {
      g_.node_py_attrs.unordered_erase(it);  // the last entry: nothing moves
      return std::move(d).error();
    }
    it.value() = std::move(*d);
    dict_keys_[n_dicts_++] = key;
    return py::success;
  }
  // The edge is in: what was recorded stays.
  void keep() noexcept { n_ = n_dicts_ = 0; }

 private:
  struct Entry {
    std::string_view key;
    bool recorded = false;
    bool mirrored = false;
  };
  T& g_;
  Entry entries_[2];
  std::size_t n_ = 0;
  std::string_view dict_keys_[2];
  std::size_t n_dicts_ = 0;
};

}  // namespace _vko
