// Node betweenness: all sources, sampled sources and source/target subsets.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::centrality {
py::Status register_betweenness(PyObject* module);
}  // namespace _vko::algorithms::centrality
