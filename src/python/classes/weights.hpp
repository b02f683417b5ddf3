// Edge weights as the weighted-degree and size kernels of the graph classes
// read them, and their sums (py_sum.hpp) turned back into Python numbers.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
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
// A live weight: exact int (64-bit) or exact float; anything else refuses.
Weight live_weight(PyObject* value);
// Adds a weight to a sum; false when the sum can no longer be served.
bool add_weight(PySum& s, const Weight& w);
PyNumber as_number(const Weight& w);
py::PyResult number_to_py(const PyNumber& n);

}  // namespace _vko
