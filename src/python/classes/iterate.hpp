// Walking a Python iterable from native code, shared by the graph classes.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

// Calls fn(item) -> py::Status for each item of `iterable`, in order; the
// first error ends the walk (an error of iter() or of the iterator too).
template <class F>
py::Status for_each_item(PyObject* iterable, F&& fn) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(iterable)));
  while (true) {
    py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      return py::success;
    }
    VKO_CHECK(fn(item.get()));
  }
}

}  // namespace _vko
