// Node and edge connectivity, minimum node cuts, disjoint paths and pair
// counts, Stoer-Wagner cuts.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::connectivity {
py::Status register_connectivity(PyObject* module);
}  // namespace _vko::algorithms::connectivity
