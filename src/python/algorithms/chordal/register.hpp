// Chordality, the cliques and treewidth of chordal graphs, and asteroidal
// triples.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::chordal {
py::Status register_chordal(PyObject* module);
}  // namespace _vko::algorithms::chordal
