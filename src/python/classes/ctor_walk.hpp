// The general walk of a graph constructor, shared by the graph classes: rows
// that a class can stage go to its `accumulate` (true: staged), every other
// item takes the single operations, which own the errors, after the staged
// rows are flushed. `Walk` provides `g` (with add_node and add_edge),
// `accumulate(item)` and `flush()`. Included only by the constructors.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

template <class Walk>
struct CtorWalkSteps {
  Walk& self() { return static_cast<Walk&>(*this); }

  // One item through add_edge (a 2-tuple, or a 3-tuple with a dict) or
  // add_node (anything else).
  py::Status single(PyObject* item) {
    self().flush();
    if (!PyTuple_Check(item)) return self().g.add_node(item, nullptr);
    const Py_ssize_t n = PyTuple_Size(item);
    if (n == 2) {
      VKO_TRY(py::Owned d, py::take(PyDict_New()));
      return self().g.add_edge(PyTuple_GetItem(item, 0), PyTuple_GetItem(item, 1), d.get());
    }
    if (n == 3 && PyDict_Check(PyTuple_GetItem(item, 2))) {
      VKO_TRY(py::Owned d, py::take(PyDict_New()));
      VKO_CHECK(py::check(PyDict_Update(d.get(), PyTuple_GetItem(item, 2))));
      return self().g.add_edge(PyTuple_GetItem(item, 0), PyTuple_GetItem(item, 1), d.get());
    }
    return self().g.add_node(item, nullptr);
  }

  py::Status run(PyObject* source) {
    py::Owned it = py::Owned::steal(PyObject_GetIter(source));
    if (!it) {
      PyErr_Clear();
      return py::success;
    }
    while (true) {
      py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred()) return py::Error::raised();
        break;
      }
      VKO_TRY(bool taken, self().accumulate(item.get()));
      if (!taken) VKO_CHECK(single(item.get()));
    }
    self().flush();
    return py::success;
  }
};

}  // namespace _vko
