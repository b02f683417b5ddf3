// The geometric pair search (see geometric_pairs.hpp).
#include "python/lib/geometric_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace _vko {

namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The distance test of two points: the coordinates' differences summed (or
// maximised, p = inf) left to right against the radius' power, computed once.
class DistanceTest {
 public:
  DistanceTest(std::size_t d, double radius, double p) : d_(d), radius_(radius), p_(p) {
    if (std::isinf(p) && p > 0) {
      kind_ = Kind::max;
      bound_ = radius;
    } else if (p == 2.0) {
      kind_ = Kind::squares;
      bound_ = radius * radius;
    } else {
      kind_ = Kind::powers;
      bound_ = std::pow(radius, p);
    }
  }
  // Whether the power the sums are compared with overflowed for a positive
  // finite radius (every sum would pass).
  bool bound_overflows() const { return kind_ != Kind::max && std::isfinite(radius_) && radius_ > 0 && std::isinf(bound_); }

  bool operator()(const double* a, const double* b) const {
    double s = 0.0;
    switch (kind_) {
      case Kind::max:
        for (std::size_t k = 0; k < d_; ++k) s = std::max(s, std::fabs(a[k] - b[k]));
        break;
      case Kind::squares:
        for (std::size_t k = 0; k < d_; ++k) {
          const double x = a[k] - b[k];
          s += x * x;
        }
        break;
      case Kind::powers:
        for (std::size_t k = 0; k < d_; ++k) s += std::pow(std::fabs(a[k] - b[k]), p_);
        break;
    }
    return s <= bound_;
  }

 private:
  enum class Kind { max, squares, powers };
  std::size_t d_;
  double radius_, p_, bound_ = 0.0;
  Kind kind_ = Kind::powers;
};

Pairs all_pairs(std::span<const double> coords, std::size_t d, const DistanceTest& near) {
  Pairs out;
  const std::size_t n = coords.size() / d;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (near(&coords[i * d], &coords[j * d])) out.emplace_back(i, j);
  return out;
}

// floor(x) as a signed 64-bit integer, saturated at its ends.
std::int64_t floor_saturated(double x) {
  const double f = std::floor(x);
  if (!(f > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  if (f >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(f);
}

// Cells of side r keyed by their coordinate vectors, which the map reads in
// place (a point's own cell, or the scratch vector of a lookup).
struct CellKey {
  const std::int64_t* at;
};
struct CellHash {
  std::size_t d;
  std::size_t operator()(CellKey k) const noexcept {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < d; ++i) {
      h ^= static_cast<std::uint64_t>(k.at[i]) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdull;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};
struct CellEq {
  std::size_t d;
  bool operator()(CellKey a, CellKey b) const noexcept { return std::memcmp(a.at, b.at, d * sizeof(std::int64_t)) == 0; }
};

Pairs grid_pairs(std::span<const double> coords, std::size_t d, double r, const DistanceTest& near) {
  const std::size_t n = coords.size() / d;
  std::vector<std::int64_t> cell(n * d);
  for (std::size_t x = 0; x < n * d; ++x) cell[x] = floor_saturated(coords[x] / r);
  // Cell -> its points in increasing index order.
  std::unordered_map<CellKey, std::uint32_t, CellHash, CellEq> cells(n, CellHash{d}, CellEq{d});
  std::vector<std::vector<std::uint32_t>> members;
  std::vector<const std::int64_t*> occupied;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [it, added] = cells.try_emplace(CellKey{&cell[i * d]}, static_cast<std::uint32_t>(members.size()));
    if (added) {
      members.emplace_back();
      occupied.push_back(&cell[i * d]);
    }
    members[it->second].push_back(static_cast<std::uint32_t>(i));
  }

  Pairs out;
  std::vector<std::int64_t> lo(d), hi(d), c(d);
  std::vector<std::uint32_t> candidates;
  const auto take = [&](std::uint32_t group) {
    candidates.insert(candidates.end(), members[group].begin(), members[group].end());
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double* xi = &coords[i * d];
    // The range's cell count, counted only up to the number of occupied
    // cells: past it, walking the occupied cells is the shorter way to the
    // same candidates.
    double span_cells = 1.0;
    for (std::size_t k = 0; k < d; ++k) {
      lo[k] = floor_saturated((xi[k] - r) / r);
      hi[k] = floor_saturated((xi[k] + r) / r);
      span_cells *= static_cast<double>(hi[k]) - static_cast<double>(lo[k]) + 1.0;
    }
    candidates.clear();
    if (span_cells > static_cast<double>(occupied.size())) {
      for (std::uint32_t g = 0; g < occupied.size(); ++g) {
        const std::int64_t* at = occupied[g];
        bool inside = true;
        for (std::size_t k = 0; k < d && inside; ++k) inside = lo[k] <= at[k] && at[k] <= hi[k];
        if (inside) take(g);
      }
    } else {
      // The range in lexicographic order, the last coordinate fastest.
      c = lo;
      for (;;) {
        const auto it = cells.find(CellKey{c.data()});
        if (it != cells.end()) take(it->second);
        std::size_t k = d;
        while (k-- > 0) {
          if (c[k] < hi[k]) {
            ++c[k];
            break;
          }
          c[k] = lo[k];
        }
        if (k == static_cast<std::size_t>(-1)) break;
      }
    }
    for (std::uint32_t j : candidates)
      if (j > i && near(xi, &coords[static_cast<std::size_t>(j) * d])) out.emplace_back(i, j);
  }
  std::sort(out.begin(), out.end());
  return out;
}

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
    VKO_TRY(py::Owned items, py::take(PyObject_GetIter(row.get())));
    std::size_t width = 0;
    for (;;) {
      py::Owned item = py::Owned::steal(PyIter_Next(items.get()));
      if (!item) {
        if (PyErr_Occurred()) return py::Error::raised();
        break;
      }
      const double x = PyFloat_AsDouble(item.get());
      if (x == -1.0 && PyErr_Occurred()) return py::Error::raised();
      if (!std::isfinite(x)) return false;
      coords.push_back(x);
      ++width;
    }
    if (width == 0 || (n > 0 && width != d)) return false;
    d = width;
    ++n;
  }
  return true;
}

}  // namespace

std::optional<Pairs> geometric_pairs(std::span<const double> coords, std::size_t d, double radius, double p) {
  const DistanceTest near(d, radius, p);
  if (near.bound_overflows()) return std::nullopt;
  const std::size_t n = d == 0 ? 0 : coords.size() / d;
  if (n >= 2 && std::isfinite(radius) && radius > 0 && p >= 1) return grid_pairs(coords, d, radius, near);
  if (n < 2) return Pairs{};
  return all_pairs(coords, d, near);
}

py::PyResult geometric_pairs_grid(py::Args& a) {
  VKO_TRY(double radius, a.get<py::Float>(1));
  VKO_TRY(double p, a.get<py::Float>(2));
  std::vector<double> coords;
  std::size_t d = 0;
  VKO_TRY(bool readable, read_points(a[0].get(), coords, d));
  if (!readable) return py::none();
  if (coords.size() / std::max<std::size_t>(d, 1) > UINT32_MAX) throw std::bad_alloc();
  const auto pairs = geometric_pairs(coords, d, radius, p);
  if (!pairs) return py::none();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs->size()))));
  for (std::size_t x = 0; x < pairs->size(); ++x) {
    const auto [i, j] = (*pairs)[x];
    VKO_TRY(py::Owned t, py::take(PyTuple_New(2)));
    for (const std::uint32_t at : {0u, 1u}) {
      VKO_TRY(py::Owned v, py::take(PyLong_FromUnsignedLong(at == 0 ? i : j)));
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
