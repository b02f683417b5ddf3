// Spanning trees: Kruskal and Prim forests, partitions, random trees,
// branchings and arborescences, spanning-tree counts.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::spanning {
py::Status register_spanning(PyObject* module);
}  // namespace _vko::algorithms::spanning
