// Degree pairs, degree and attribute mixing, assortativity coefficients.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::assortativity {
py::Status register_assortativity(PyObject* module);
}  // namespace _vko::algorithms::assortativity
