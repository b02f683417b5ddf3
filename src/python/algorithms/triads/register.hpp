// Triads, reciprocity, structural holes and bipartite neighbourhood counts.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::triads {
py::Status register_triads(PyObject* module);
}  // namespace _vko::algorithms::triads
