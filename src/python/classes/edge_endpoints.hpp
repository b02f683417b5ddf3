// The endpoint checks at the start of add_edge, the same for every graph
// class: None and unhashable endpoints, with the partial effect of adding u
// when only v is refused.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"
#include "python/lib/graph_classes.hpp"

namespace _vko {

// Success when both endpoints may be used. u None or unhashable: the error,
// nothing changed. v None or unhashable: `add_u` runs first (u becomes a
// node), then the error.
py::Status admit_edge_endpoints(PyObject* u, PyObject* v, FunctionRef<py::Status()> add_u);

}  // namespace _vko
