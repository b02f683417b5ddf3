// Link predictors (Jaccard, Adamic-Adar, resource allocation, preferential
// attachment, their integer ingredients, the community-aware predictors),
// SimRank and the least-cost node mappings of the graph edit distance.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::link_prediction {
py::Status register_link_prediction(PyObject* module);
}  // namespace _vko::algorithms::link_prediction
