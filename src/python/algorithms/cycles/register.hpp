// Cycle finding, cycle bases, girth and elementary circuits.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::cycles {
py::Status register_cycles(PyObject* module);
}  // namespace _vko::algorithms::cycles
