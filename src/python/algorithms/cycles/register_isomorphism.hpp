// Isomorphism test, pre-checks and mappings.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::cycles {
py::Status register_cycles_isomorphism(PyObject* module);
}  // namespace _vko::algorithms::cycles
