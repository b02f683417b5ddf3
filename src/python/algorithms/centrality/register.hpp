// Betweenness (nodes, edges, sampled sources, subsets), load, percolation and
// group betweenness; closeness, harmonic, reaching, VoteRank, degree, group
// and dispersion centralities.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::centrality {
py::Status register_centrality(PyObject* module);
}  // namespace _vko::algorithms::centrality
