// geometric_pairs_grid: the points read from Python, the pairs found by the
// generators' search, the list of tuples made here.
#include "python/generators/geometric_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "generators/geometric_pairs.hpp"
#include "python/generators/int_objects.hpp"

namespace _vko {

namespace {

// Reads `positions` as rows of d floats into `coords`; false (nothing
// raised) for a non-finite coordinate or an empty or ragged point.
py::Result<bool> read_points(PyObject* positions, std::vector<double>& coords, std::size_t& d) {
  VKO_TRY(py::Owned rows, py::take(PyObject_GetIter(positions)));
  d = 0;
  std::size_t n = 0;
  for (;;) {
    py::Owned row = py::Owned::steal(PyIter_Next(rows.get()));
    if (!row) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    std::size_t width = 0;
    // One coordinate: false for a non-finite one.
    const auto take = [&](PyObject* item) -> py::Result<bool> {
      const double x = PyFloat_AsDouble(item);
      if (x == -1.0 && PyErr_Occurred()) return py::Error::raised();
      if (!std::isfinite(x)) return false;
      coords.push_back(x);
      ++width;
      return true;
    };
    if (PyList_CheckExact(row.get()) || PyTuple_CheckExact(row.get())) {
      // As the iterator walks them, without making one: the length read
      // again at every step (a conversion may run code that changes a list).
      const bool list = PyList_CheckExact(row.get());
      for (Py_ssize_t at = 0; at < (list ? PyList_Size(row.get()) : PyTuple_Size(row.get())); ++at) {
        const py::Owned item = py::Owned::borrow(list ? PyList_GetItem(row.get(), at) : PyTuple_GetItem(row.get(), at));
        VKO_TRY(bool finite, take(item.get()));
        if (!finite) return false;
      }
    } else {
      VKO_TRY(py::Owned items, py::take(PyObject_GetIter(row.get())));
      for (;;) {
        py::Owned item = py::Owned::steal(PyIter_Next(items.get()));
        if (!item) {
          if (PyErr_Occurred()) return py::Error::raised();
          break;
        }
        VKO_TRY(bool finite, take(item.get()));
        if (!finite) return false;
      }
    }
    if (width == 0 || (n > 0 && width != d)) return false;
    d = width;
    ++n;
  }
  return true;
}

}  // namespace

py::PyResult geometric_pairs_grid(py::Args& a) {
  VKO_TRY(double radius, a.get<py::Float>(1));
  VKO_TRY(double p, a.get<py::Float>(2));
  std::vector<double> coords;
  std::size_t d = 0;
  VKO_TRY(bool readable, read_points(a[0].get(), coords, d));
  if (!readable) return py::none();
  if (coords.size() / std::max<std::size_t>(d, 1) > UINT32_MAX) throw std::bad_alloc();
  const auto pairs = vko_generators::geometric_pairs(coords, d, radius, p);
  if (!pairs) return py::none();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs->size()))));
  generators::IntObjects ints;  // a point's index is shared by its pairs
  for (std::size_t x = 0; x < pairs->size(); ++x) {
    const auto [i, j] = (*pairs)[x];
    VKO_TRY(py::Owned t, py::take(PyTuple_New(2)));
    for (const std::uint32_t at : {0u, 1u}) {
      VKO_TRY(py::Owned v, ints(at == 0 ? i : j));
      if (PyTuple_SetItem(t.get(), at, v.release()) != 0) return py::Error::raised();
    }
    // Two ints make no cycle: kept from the collector, which would walk
    // every pair made so far at each collection the list's growth triggers.
    PyObject_GC_UnTrack(t.get());
    if (PyList_SetItem(list.get(), static_cast<Py_ssize_t>(x), t.release()) != 0) return py::Error::raised();
  }
  return list;
}

}  // namespace _vko
