// Planarity: the left-right test, planar embeddings, Euler's bound and
// Kuratowski subgraphs.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::cycles {
py::Status register_cycles_planarity(PyObject* module);
}  // namespace _vko::algorithms::cycles
