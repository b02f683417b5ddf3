// The shape of the edge tuples the two multigraph classes list: what follows
// the endpoints, and how a named attribute's value is read. Each class reads
// the values its own way; this is what their listings share.
#pragma once

#include <Python.h>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/classes/stored_dicts.hpp"

namespace _vko {

// A list of n Nones for a listing to fill by position, its item array
// written through now. PyList_New(n) leaves a large zeroed array unmapped:
// filling it then reads each page before writing it, and the write fault that
// follows must stop every core where a thread of the process runs (the
// filing thread of FreshEdgeDicts) to drop the old mapping. Written before
// that thread starts, each page faults once, on this core alone.
inline py::PyResult written_list(Py_ssize_t n) {
  VKO_TRY(py::Owned one, py::take(PyList_New(1)));
  PyList_SetItem(one.get(), 0, py::none().release());
  return py::take(PySequence_Repeat(one.get(), n));
}

// What the third (or fourth) item of an edge tuple is.
enum class DataKind { none, live_dict, named };

struct EdgeItems {
  DataKind kind = DataKind::none;
  bool keys = false;
  PyObject* name = nullptr;      // DataKind::named
  PyObject* fallback = nullptr;  // DataKind::named
  // DataKind::named: a map value comes from the edge's live dict (made when
  // missing); otherwise values are read from the store, a map as a new dict.
  bool live_maps = false;
  // Makes the live dicts a listing needs (one maker per listing).
  mutable StoredDictMaker make;
};

// The items of _native_selfloop_edges(data, keys=False, default=None): data
// True lists live dicts (`mark()` then marks the edges dirty), another value
// than False names an attribute (its maps read as live dicts).
template <class Mark>
py::Result<EdgeItems> selfloop_items(py::Args& a, Mark&& mark) {
  EdgeItems items;
  PyObject* data = a[0].get();
  VKO_TRY(items.keys, a.get_or<py::Bool>(1, false));
  if (data == Py_True) {
    mark();
    items.kind = DataKind::live_dict;
  } else if (data != Py_False) {
    items.kind = DataKind::named;
    items.name = data;
    items.fallback = a.has(2) ? a[2].get() : Py_None;
    items.live_maps = true;
  }
  return items;
}

}  // namespace _vko
