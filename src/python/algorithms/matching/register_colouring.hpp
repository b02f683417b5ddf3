// Greedy colourings.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::matching {
py::Status register_colouring(PyObject* module);
}  // namespace _vko::algorithms::matching
