// Current-flow betweenness and closeness, their pseudo-peripheral start node,
// second-order centrality and communicability betweenness: the dense-matrix
// centralities.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::current_flow {
py::Status register_current_flow(PyObject* module);
}  // namespace _vko::algorithms::current_flow
