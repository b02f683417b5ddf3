// Isomorphism test, pre-checks and mappings.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::isomorphism {
py::Status register_isomorphism(PyObject* module);
}  // namespace _vko::algorithms::isomorphism
