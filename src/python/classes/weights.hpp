// Edge weights as the weighted-degree and size kernels of the graph classes
// read them, and their sums (py_sum.hpp) turned back into Python numbers.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/py_sum.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

// A weight as the fast paths take it: absent counts as the int 1.
struct Weight {
  enum class Kind : std::uint8_t { Int, Float, Other } kind = Kind::Int;
  PySum::Int i = 1;
  double f = 0.0;
};

Weight stored_weight(const vko_runtime::AttrMap& attrs, std::string_view name);
// The same for the stored value itself (null: absent).
Weight stored_weight(const vko_runtime::RoveVazir* value);
// A live weight: exact int (64-bit) or exact float; anything else refuses.
Weight live_weight(PyObject* value);
// Adds a weight to a sum; false when the sum can no longer be served.
bool add_weight(PySum& s, const Weight& w);
PyNumber as_number(const Weight& w);
py::PyResult number_to_py(const PyNumber& n);

// A node's weighted degree as the interpreter computes it over `groups` lists
// of edge weights: sum(list) for each list, the sums added with `+` in order
// (one list: its sum alone). `fast(g, i)` reads weight i of list g for the
// emulated sum; when the values leave the answer to the interpreter (or an
// int total would pass 64 bits), `exact(g, i)` gives the Python values and
// `sum` (builtins.sum) adds them.
py::PyResult weighted_groups_degree(std::size_t groups, FunctionRef<std::size_t(std::size_t)> group_size,
                                    FunctionRef<Weight(std::size_t, std::size_t)> fast,
                                    FunctionRef<py::PyResult(std::size_t, std::size_t)> exact, PyObject* sum);

}  // namespace _vko
