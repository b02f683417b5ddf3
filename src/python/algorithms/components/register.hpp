// Connected, weak, strong and attracting components, biconnectivity,
// articulation points and bridges, chains, condensation, aperiodicity, flow
// hierarchy and semiconnectivity.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::components {
py::Status register_components(PyObject* module);
}  // namespace _vko::algorithms::components
