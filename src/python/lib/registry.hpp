// The registration routines of the module's subsystems, called by the exec step in order.
// Each adds its functions and classes from its own ordered table.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko {
namespace digraph {
// The directed graph classes and their views and iterators.
py::Status register_digraph_classes(PyObject* module);
}  // namespace digraph
namespace views {
// The views over undirected graphs.
py::Status register_views(PyObject* module);
}  // namespace views
namespace algorithms {
// The algorithm functions and the two spanning-iterator classes.
py::Status register_all(PyObject* module);
}  // namespace algorithms
namespace generators {
py::Status register_all(PyObject* module);
}  // namespace generators
namespace readwrite {
// The reader, writer and export functions.
py::Status register_all(PyObject* module);
}  // namespace readwrite
namespace cgse {
// Creates the submodule `cgse` and adds it to `parent`.
py::Status register_module(PyObject* parent);
}  // namespace cgse
}  // namespace _vko
