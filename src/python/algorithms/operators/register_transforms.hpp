// Graph transforms: power, ego graph, quotient graph, node identification,
// SNAP aggregation, dedensification and the double edge swap count.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::operators {
py::Status register_transforms(PyObject* module);
}  // namespace _vko::algorithms::operators
