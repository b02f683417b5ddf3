// Unweighted shortest paths and the path utilities beside them.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::unweighted {
py::Status register_unweighted(PyObject* module);
}  // namespace _vko::algorithms::unweighted
