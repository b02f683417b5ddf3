// Katz and eigenvector centrality, dense linear algebra entry points,
// spectra and adjacency coordinate arrays.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::spectral {
py::Status register_spectral(PyObject* module);
}  // namespace _vko::algorithms::spectral
