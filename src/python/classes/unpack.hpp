// Unpacking of edge items shared by the graph classes.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

// Unpacks one item into exactly three values, with the interpreter's texts.
py::Status weighted_edge_triplet(PyObject* item, py::Owned out[3]);

}  // namespace _vko
