// The weight of one (u, v, w) row of add_weighted_edges_from.
#include "python/classes/weight_rows.hpp"

#include <cstdint>

#include "python/lib/conversions.hpp"

namespace _vko {

std::optional<vko_runtime::RoveVazir> kept_weight_value(PyObject* w) {
  if (PyFloat_CheckExact(w)) return vko_runtime::RoveVazir(PyFloat_AsDouble(w));
  // The exact check leaves True and False to the branch below, as bool is a subclass of int.
  if (PyLong_CheckExact(w)) {
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(w, &overflow);
    // A value of -1 is an error only when an exception is set as well. 2**63 sets `overflow` and
    // yields nothing.
    if (overflow || (x == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return std::nullopt;
    }
    return vko_runtime::RoveVazir(static_cast<std::int64_t>(x));
  }
  if (PyBool_Check(w) || PyUnicode_CheckExact(w)) {
    py::Result<vko_runtime::RoveVazir> converted = py_value_to_cgse(w);
    if (!converted) {
      PyErr_Clear();
      return std::nullopt;
    }
    return std::move(*converted);
  }
  return std::nullopt;
}

// With "color" and "weight" stored, "weight" passes as held and "width" as last, while "age" fails
// because "color" sorts after it. An empty map accepts any name.
bool weight_name_keeps_order(const vko_runtime::AttrMap& stored, const std::string& name) {
  return stored.contains(name) || stored.upper_bound(name) == stored.end();
}

std::size_t new_slot_count(const std::deque<BatchNodeSlot>& slots) {
  std::size_t count = 0;
  for (const BatchNodeSlot& slot : slots) count += slot.is_new ? 1 : 0;
  return count;
}

}  // namespace _vko
