// Cliques and independent sets.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::cliques {
py::Status register_cliques(PyObject* module);
}  // namespace _vko::algorithms::cliques
