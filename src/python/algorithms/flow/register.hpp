// Maximum flow, minimum cut and Gomory-Hu trees.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::flow {
py::Status register_flow(PyObject* module);
}  // namespace _vko::algorithms::flow
