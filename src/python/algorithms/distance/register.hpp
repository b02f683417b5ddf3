// Distance measures: eccentricity and its measures, barycenter, Wiener-type
// indices, closeness vitality, average shortest path length and efficiency.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::distance {
py::Status register_distance(PyObject* module);
}  // namespace _vko::algorithms::distance
