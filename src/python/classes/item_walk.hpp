// The item-by-item walk of add_weighted_edges_from, shared by Graph and
// DiGraph: the items in the order their iterator gives them, the cyclic
// collector paused only while this module's own code runs, and room for the
// rows made once.
#pragma once

#include <Python.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/classes/unpack.hpp"

namespace _vko {

// Whether adding the edge (u, v) with the attribute value w runs no Python
// code: endpoints hashed, compared and keyed by the interpreter itself, and a
// value the store takes as it is.
inline bool plain_weighted_item(PyObject* u, PyObject* v, PyObject* w) noexcept {
  auto plain_node = [](PyObject* o) {
    return PyLong_CheckExact(o) || PyUnicode_CheckExact(o) || PyFloat_CheckExact(o);
  };
  return plain_node(u) && plain_node(v) &&
         (PyFloat_CheckExact(w) || PyLong_CheckExact(w) || PyBool_Check(w) || PyUnicode_CheckExact(w));
}

// The items of an iterable in order. An exact list or tuple is read by
// position exactly as its own iterator reads it (a list's length is read
// again at every step, so that items Python code removes or appends meanwhile
// count as they would), which tells the walk its length up front and lets it
// ask for the memory of later items early; anything else goes through its
// iterator, run with the collector as the caller had it.
class ItemWalk {
 public:
  static py::Result<ItemWalk> of(PyObject* obj) {
    ItemWalk walk;
    if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) {
      walk.seq_ = py::Owned::borrow(obj);
      walk.is_list_ = PyList_CheckExact(obj);
      return walk;
    }
    VKO_TRY(walk.it_, py::take(PyObject_GetIter(obj)));
    return walk;
  }

  // The item count of a list or tuple when the walk starts.
  std::optional<std::size_t> known_size() const {
    if (!seq_) return std::nullopt;
    return static_cast<std::size_t>(size());
  }

  // The next item (empty at the end), or the iterator's error.
  py::Result<py::Owned> next() {
    if (!seq_) {
      hold_.resume();
      py::Owned item = py::Owned::steal(PyIter_Next(it_.get()));
      if (!item && PyErr_Occurred()) return py::Error::raised();
      return item;
    }
    if (pos_ >= size()) return py::Owned();
    const Py_ssize_t at = pos_++;
    prefetch_rows_ahead(seq_.get(), is_list_, static_cast<std::size_t>(size()), static_cast<std::size_t>(at), 3);
    return py::Owned::borrow(is_list_ ? PyList_GetItem(seq_.get(), at) : PyTuple_GetItem(seq_.get(), at));
  }

  // The next item unpacked into (u, v, w) with the interpreter's texts; false
  // at the end. The collector stays paused for the item's insertion when it
  // runs only this module's code (plain_weighted_item of an exact tuple or
  // list), and is the caller's otherwise.
  py::Result<bool> next_triplet(py::Owned (&parts)[3]) {
    VKO_TRY(py::Owned item, next());
    if (!item) return false;
    const bool exact = PyTuple_CheckExact(item.get()) || PyList_CheckExact(item.get());
    if (!exact) hold_.resume();  // its own iteration is caller code
    VKO_CHECK(weighted_edge_triplet(item.get(), parts));
    if (exact && plain_weighted_item(parts[0].get(), parts[1].get(), parts[2].get())) {
      hold_.pause();
    } else {
      hold_.resume();
    }
    return true;
  }

 private:
  Py_ssize_t size() const { return is_list_ ? PyList_Size(seq_.get()) : PyTuple_Size(seq_.get()); }

  py::Owned seq_;  // an exact list or tuple, else null
  bool is_list_ = false;
  Py_ssize_t pos_ = 0;
  py::Owned it_;  // the iterator of anything else
  CollectorHold hold_;
};

// Room for the edges of `items` more rows and their live dicts, when they
// outnumber the graph's edges (fewer may be new: the room is at most what
// growing by doubling would take). Only a head start: room that cannot be had
// is left to growing as the rows go in, so the rows still meet their own
// errors first.
template <class G>
void reserve_for_edge_rows(G& g, std::size_t items) {
  if (items <= g.inner.edge_count()) return;
  // No room asked for: only what the store keeps pending is settled, as the
  // first row's insertion would settle it (its errors are raised).
  g.inner.reserve_capacity(0, 0);
  try {
    g.inner.reserve_capacity(0, items);
    // A class with a weight column keeps the new edges' weights there.
    if constexpr (requires { g.weight_column; })
      g.weight_column.reserve(g.inner.edge_count() + items);
    else
      g.edge_py_attrs.reserve(g.edge_py_attrs.size() + items);
  } catch (const std::exception&) {
    // Growing as the rows go in.
  }
}

// add_weighted_edges_from's walk over `ebunch`: each item unpacked into
// (u, v, w) and handed to add(u, v, w) in order; the first error ends it.
template <class G, class Add>
py::Status for_each_weighted_item(G& g, PyObject* ebunch, Add&& add) {
  VKO_TRY(ItemWalk walk, ItemWalk::of(ebunch));
  if (std::optional<std::size_t> n = walk.known_size()) reserve_for_edge_rows(g, *n);
  py::Owned parts[3];
  while (true) {
    VKO_TRY(bool more, walk.next_triplet(parts));
    if (!more) return py::success;
    VKO_CHECK(add(parts[0].get(), parts[1].get(), parts[2].get()));
  }
}

}  // namespace _vko
