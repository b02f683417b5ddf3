// Topological orders, longest paths, antichains, dominators, reachability
// and the graphs derived from reachability.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::dag {
py::Status register_dag(PyObject* module);
}  // namespace _vko::algorithms::dag
