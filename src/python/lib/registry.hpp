// The registration routines of the module's folders, called by the exec step
// (module.cpp) in the order that gives the module's dict its order. Each adds
// its functions and classes from its own ordered table.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko {
namespace views {
// The view and iterator classes of the four graph classes.
py::Status register_views(PyObject* module);
}  // namespace views
namespace algorithms {
// The algorithm families' functions and the two spanning-iterator classes.
py::Status register_all(PyObject* module);
}  // namespace algorithms
namespace generators {
// The seeded and random models, the small classic builders and the lattices
// (the named and classic graphs register first: generators/classic.hpp).
py::Status register_all(PyObject* module);
}  // namespace generators
namespace readwrite {
// The GraphML string writer with options.
py::Status register_graphml_string(PyObject* module);
// The reader, writer and export functions.
py::Status register_all(PyObject* module);
}  // namespace readwrite
// The module functions of the graph classes (each folder's register.cpp).
py::Status register_graph_functions(PyObject* module);
py::Status register_multigraph_functions(PyObject* module);
namespace digraph {
py::Status register_digraph_functions(PyObject* module);
}  // namespace digraph
namespace cgse {
// Creates the submodule `cgse` and adds it to `parent`.
py::Status register_module(PyObject* parent);
}  // namespace cgse
}  // namespace _vko
