// Tree and forest tests, Pruefer codes, lowest common ancestors, tree
// broadcast and spanners.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"

namespace _vko::algorithms::trees {
py::Status register_trees(PyObject* module);
}  // namespace _vko::algorithms::trees
