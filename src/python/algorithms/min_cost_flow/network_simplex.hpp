// network_simplex_int(node_demands, src, tgt, cap, wt, cap_inf): minimum-cost
// flows on flat integer arrays, a module function of its own.
#pragma once

#include <Python.h>

#include "python/binding/binding.hpp"

namespace _vko::network_simplex {
py::PyResult network_simplex_int(py::Args& a);
}  // namespace _vko::network_simplex
