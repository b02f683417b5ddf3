// The GraphML string writer with options.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::graphml_string {
py::Status register_graphml_string(PyObject* module);
}  // namespace _vko::algorithms::graphml_string
