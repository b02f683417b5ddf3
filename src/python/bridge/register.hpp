// The module functions of the bridge itself: weight probes, exporters and
// attribute extractors.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::bridge {
py::Status register_bridge(PyObject* module);
}  // namespace _vko::bridge
