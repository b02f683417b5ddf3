// Python lists of the coordinate exports' arrays.
#include "python/bridge/array_lists.hpp"

#include <algorithm>
#include <cstring>

namespace _vko::bridge {

// A list of ints; the int of each value is made once. The ints are made
// first, in ascending order, so that near values lie near each other in
// memory: the list's references to them then touch memory mostly in order
// wherever the values mostly rise.
py::PyResult int_list(std::span<const std::uint64_t> values, std::vector<py::Owned>& made) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(values.size()))));
  if (values.empty()) return list;
  const std::uint64_t top = *std::max_element(values.begin(), values.end());
  if (top >= made.size()) {
    std::vector<bool> seen(static_cast<std::size_t>(top + 1));
    for (const std::uint64_t v : values) seen[v] = true;
    made.resize(static_cast<std::size_t>(top + 1));
    for (std::uint64_t v = 0; v <= top; ++v)
      if (seen[v] && !made[v]) {
        VKO_TRY(made[v], py::take(PyLong_FromUnsignedLongLong(v)));
      }
  }
  // Where the values jump about, each reference count is a read from
  // memory far off: the int a few entries on is brought in meanwhile, and
  // the cell of `made` that holds it a few entries before that.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k + 2 * kAhead < values.size()) __builtin_prefetch(&made[values[k + 2 * kAhead]]);
    if (k + kAhead < values.size()) __builtin_prefetch(made[values[k + kAhead]].get(), 1);
    const std::uint64_t v = values[k];
    if (!made[v]) {
      VKO_TRY(made[v], py::take(PyLong_FromUnsignedLongLong(v)));
    }
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), py::Owned::borrow(made[v].get()).release());
  }
  return list;
}

// A list of floats; a run of equal weights shares one object.
py::PyResult float_list(std::span<const double> values) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(values.size()))));
  py::Owned last;
  std::uint64_t last_bits = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[k], sizeof bits);
    if (!last || bits != last_bits) {
      VKO_TRY(last, py::take(PyFloat_FromDouble(values[k])));
      last_bits = bits;
    }
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), py::Owned::borrow(last.get()).release());
  }
  return list;
}

// (rows, cols[, data][, flag]).
py::PyResult coo_tuple(const vko_algorithms::CooArrays& out, bool with_data, bool with_flag) {
  std::vector<py::Owned> ints;
  VKO_TRY(py::Owned rows, int_list(out.rows, ints));
  VKO_TRY(py::Owned cols, int_list(out.cols, ints));
  if (!with_data) return py::take(PyTuple_Pack(2, rows.get(), cols.get()));
  VKO_TRY(py::Owned data, float_list(out.data));
  if (!with_flag) return py::take(PyTuple_Pack(3, rows.get(), cols.get(), data.get()));
  py::Owned flag = py::boolean(out.flag);
  return py::take(PyTuple_Pack(4, rows.get(), cols.get(), data.get(), flag.get()));
}

}  // namespace _vko::bridge
