// Cut sizes, volumes, conductance, expansions and boundaries.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::cuts {
py::Status register_cuts(PyObject* module);
}  // namespace _vko::algorithms::cuts
