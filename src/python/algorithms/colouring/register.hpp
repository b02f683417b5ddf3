// Greedy colourings.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::colouring {
py::Status register_colouring(PyObject* module);
}  // namespace _vko::algorithms::colouring
