// The weight of one (u, v, w) row of add_weighted_edges_from, as the batch
// paths of the graph classes take it.
#pragma once

#include <Python.h>

#include <optional>

#include "runtime/attr_value.hpp"

namespace _vko {

// The store value of `w` when the store gives it back unchanged in value and
// type (an exact float, an exact int within 64 bits, a bool, an exact str);
// nothing otherwise, with no error left set.
std::optional<vko_runtime::RoveVazir> kept_weight_value(PyObject* w);

}  // namespace _vko
