// The stub-pairing and growth models and the native builders on the int
// nodes 0 .. count-1: random_regular_graph and its CPython-set-order forms,
// scale_free_graph, stochastic_block_model, the random lobster, caveman
// graphs and full r-ary trees.
#pragma once

#include <Python.h>

#include "python/binding/binding.hpp"

namespace _vko::generators {

py::Status register_random_models(PyObject* module);

}  // namespace _vko::generators
