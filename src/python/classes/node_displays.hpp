// The display objects of every node in node order, as one tuple, with the
// display-object map walked alongside the nodes (DisplayCursor).
#pragma once

#include <Python.h>

#include <cstddef>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/display_map.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/object_helpers.hpp"

namespace _vko {

// Walks a display-object map alongside the nodes in node order. The map is
// filled in node order, so while no node has left out of turn the entry of
// each node that has one is the next entry not yet met: it is checked against
// the node's key and taken in place (one string comparison, no hashing). Any
// other node's entry is found by its key, and the walk goes on after it (a
// removal moves the map's last entry into the freed place: one lookup puts
// the walk back in step).
class DisplayCursor {
 public:
  explicit DisplayCursor(const DisplayMap& keys) noexcept : keys_(keys) {}

  // The display object stored for the node named `name` (borrowed), null when
  // it has none. The nodes are asked for in node order (some may be left out).
  PyObject* take(std::string_view name) {
    const std::size_t size = keys_.size();
    constexpr std::size_t kAhead = 8;  // display objects lie scattered: fetched early
    if (at_ + kAhead < size) __builtin_prefetch(keys_.object_at(at_ + kAhead), 1);
    if (at_ < size && keys_.key_at_is(at_, name)) return keys_.object_at(at_++);
    if (keys_.empty()) return nullptr;
    auto it = keys_.find(name);
    if (it == keys_.end()) return nullptr;
    at_ = it.pos() + 1;
    return it.value().get();
  }

 private:
  const DisplayMap& keys_;
  std::size_t at_ = 0;
};

// `count` nodes named by `name_at(i)`; `keys` the class's node_key_map. A node
// without a stored display object shows as its key text. A tuple of int and
// str nodes leaves the collector's watch (each kind read while the object is
// in hand).
template <class NameAt>
py::PyResult node_display_tuple(const DisplayMap& keys, std::size_t count, NameAt&& name_at) {
  VKO_TRY(py::Owned tuple, py::take(PyTuple_New(static_cast<Py_ssize_t>(count))));
  DisplayCursor cursor(keys);
  bool all_atomic = true;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = name_at(i);
    py::Owned shown;
    if (PyObject* stored = cursor.take(name)) {
      shown = py::Owned::borrow(stored);
    } else {
      VKO_TRY(shown, py::take(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace")));
    }
    all_atomic = all_atomic && is_exact_str_or_int(shown.get());
    PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), shown.release());
  }
  if (all_atomic) PyObject_GC_UnTrack(tuple.get());
  return tuple;
}

// The node-key mirror (node_key_mirror_or_init) of `count` nodes named by
// `name_at(i)`, the stored display objects of `keys` met in turn
// (DisplayCursor), `unstored(name)` shown for a node without one.
template <class NameAt, class Unstored>
py::PyResult node_key_mirror_in_order(Guarded<py::Owned>& mirror, const DisplayMap& keys, std::size_t count,
                                      NameAt&& name_at, Unstored&& unstored) {
  DisplayCursor cursor(keys);
  return node_key_mirror_or_init(mirror, count, [&](std::size_t i) -> py::PyResult {
    const std::string_view name = name_at(i);
    if (PyObject* stored = cursor.take(name)) return py::Owned::borrow(stored);
    return unstored(name);
  });
}

// For a pass over a node display tuple that takes a reference to each item
// in turn: fetches the memory of the item a few places ahead of `i` (the
// display objects lie scattered through the heap).
inline void prefetch_item_ahead(PyObject* tuple, std::size_t i) {
  constexpr std::size_t kAhead = 8;
  const Py_ssize_t at = static_cast<Py_ssize_t>(i + kAhead);
  if (at < PyTuple_Size(tuple)) __builtin_prefetch(PyTuple_GetItem(tuple, at), 1);
}

}  // namespace _vko
