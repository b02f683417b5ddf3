// Matchings, edge and vertex covers and dominating sets.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::matching {
py::Status register_matching(PyObject* module);
}  // namespace _vko::algorithms::matching
