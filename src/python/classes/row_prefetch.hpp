// Software prefetch for the batch walks over a list or tuple of row tuples.
//
// A batch walk does enough work per row (hash maps, the store) that the
// processor no longer overlaps the cache misses of reading the caller's rows:
// every row tuple and every endpoint object is a separate allocation met in
// an order of the caller's choosing. Asking for them some rows ahead lets
// those misses overlap with the work on the current row.
#pragma once

#include <Python.h>

#include <cstddef>

namespace _vko {

// Before handling row `i` of `seq` (a list or tuple of `n` items): fetch the
// row tuple kFar rows ahead, and the first items of the row kNear rows ahead
// (whose tuple the previous calls fetched). Reads only the container and
// tuples; never raises.
inline void prefetch_rows_ahead(PyObject* seq, bool is_list, std::size_t n, std::size_t i,
                                Py_ssize_t items = 2) noexcept {
  constexpr std::size_t kFar = 16;
  constexpr std::size_t kNear = 8;
  auto at = [&](std::size_t k) -> PyObject* {
    const auto ik = static_cast<Py_ssize_t>(k);
    if (!is_list) return PyTuple_GetItem(seq, ik);
    // A list may have shrunk while Python code ran during the walk.
    return ik < PyList_Size(seq) ? PyList_GetItem(seq, ik) : nullptr;
  };
  if (i + kFar < n) {
    if (PyObject* far = at(i + kFar)) __builtin_prefetch(far);
  }
  if (i + kNear < n) {
    PyObject* row = at(i + kNear);
    if (row && PyTuple_Check(row)) {
      const Py_ssize_t len = PyTuple_Size(row);
      for (Py_ssize_t j = 0; j < items && j < len; ++j) __builtin_prefetch(PyTuple_GetItem(row, j));
    }
  }
}

}  // namespace _vko
