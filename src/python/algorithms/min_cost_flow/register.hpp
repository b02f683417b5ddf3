// Minimum-cost flows on directed graphs.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::min_cost_flow {
py::Status register_min_cost_flow(PyObject* module);
}  // namespace _vko::algorithms::min_cost_flow
