// Triangle counts, clustering coefficients, transitivity and triangle listing.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::clustering {
py::Status register_clustering(PyObject* module);
}  // namespace _vko::algorithms::clustering
