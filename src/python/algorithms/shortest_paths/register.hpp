// The weighted shortest-path functions: Dijkstra, Bellman-Ford, negative
// cycles, Johnson and Floyd-Warshall.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::shortest_paths {
py::Status register_shortest_paths(PyObject* module);
}  // namespace _vko::algorithms::shortest_paths
