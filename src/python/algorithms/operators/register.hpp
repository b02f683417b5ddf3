// Graph operators: set operations, products, the full join, complements and
// line graphs, row normalisation of edge weights; graph transforms: power,
// ego graph, quotient graph, node identification, SNAP aggregation,
// dedensification and the double edge swap count.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::operators {
py::Status register_operators(PyObject* module);
}  // namespace _vko::algorithms::operators
