// Breadth-first and depth-first traversals: edges, trees, layers,
// predecessor and successor forms, node orders, edge walks, and the beam,
// labelled and generic breadth-first halves.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::traversal {
py::Status register_traversal(PyObject* module);
}  // namespace _vko::algorithms::traversal
