// Edge betweenness (all sources and subsets), load, percolation and group
// betweenness.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::centrality {
py::Status register_edge_betweenness(PyObject* module);
}  // namespace _vko::algorithms::centrality
