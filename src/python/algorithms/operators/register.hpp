// Graph operators: set operations, the full join, complements and line graphs.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::operators {
py::Status register_operators(PyObject* module);
// Row normalisation of edge weights (stochastic.cpp).
py::Status register_stochastic(PyObject* module);
}  // namespace _vko::algorithms::operators
