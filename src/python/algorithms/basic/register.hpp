// The basic node and edge functions, degree-sequence, bipartite and
// tournament tests and the native greedy tour.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::basic {
py::Status register_basic(PyObject* module);
}  // namespace _vko::algorithms::basic
