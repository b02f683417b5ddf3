// Node and edge connectivity, minimum node cuts.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::connectivity {
py::Status register_connectivity(PyObject* module);
// Disjoint paths and pair counts (disjoint_paths.cpp); Stoer-Wagner cuts (stoer_wagner.cpp).
py::Status register_disjoint_paths(PyObject* module);
py::Status register_stoer_wagner(PyObject* module);
}  // namespace _vko::algorithms::connectivity
