// Eulerian tests, paths and circuits.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::euler {
py::Status register_euler(PyObject* module);
}  // namespace _vko::algorithms::euler
