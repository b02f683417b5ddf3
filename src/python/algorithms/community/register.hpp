// Partition quality and community detection: modularity, Louvain, greedy
// modularity and label propagation.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::community {
py::Status register_community(PyObject* module);
}  // namespace _vko::algorithms::community
