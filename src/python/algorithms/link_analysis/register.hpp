// PageRank, HITS and the Google matrix.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::link_analysis {
py::Status register_link_analysis(PyObject* module);
}  // namespace _vko::algorithms::link_analysis
