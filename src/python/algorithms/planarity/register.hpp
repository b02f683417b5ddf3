// Planarity: the left-right test, planar embeddings, Euler's bound and
// Kuratowski subgraphs.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::planarity {
py::Status register_planarity(PyObject* module);
}  // namespace _vko::algorithms::planarity
