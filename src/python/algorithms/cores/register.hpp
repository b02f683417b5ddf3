// Core numbers, the k-core family, k-trusses, onion layers and k-clique
// communities.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::cores {
py::Status register_cores(PyObject* module);
}  // namespace _vko::algorithms::cores
