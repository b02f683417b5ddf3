// The display objects of every node in node order, as one tuple. The
// display-object map is filled in node order too, so while no node has left
// out of turn its entries stand at their nodes' positions: each entry is
// checked against its node's key and taken in place, and only a node whose
// entry stands elsewhere (or that has none) is looked up.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror_ops.hpp"

namespace _vko {

// `count` nodes named by `name_at(i)`; `keys` the class's node_key_map.
template <class NameAt>
py::PyResult node_display_tuple(const vko_classes::NameMap<py::Owned>& keys, std::size_t count, NameAt&& name_at) {
  VKO_TRY(py::Owned tuple, py::take(PyTuple_New(static_cast<Py_ssize_t>(count))));
  const auto& entries = keys.values_container();
  constexpr std::size_t kAhead = 8;  // display objects lie scattered: fetched early
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < entries.size()) __builtin_prefetch(entries[i + kAhead].second.get(), 1);
    const std::string_view name = name_at(i);
    py::Owned shown;
    if (i < entries.size() && entries[i].first == name) {
      shown = entries[i].second;
    } else {
      VKO_TRY(shown, display_object_or_text(keys, name));
    }
    PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), shown.release());
  }
  return tuple;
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
