// Closeness, harmonic, reaching, VoteRank, degree, group and dispersion
// centralities.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::centrality {
py::Status register_closeness(PyObject* module);
}  // namespace _vko::algorithms::centrality
