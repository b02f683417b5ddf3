// Python int objects for small non-negative values, made once per value and
// shared by every tuple that holds them.
#pragma once

#include <cstdint>
#include <vector>

#include "python/binding/binding.hpp"

namespace _vko::generators {

// The int objects of the values met so far, one per value below kShared
// shared by every holder (a lattice's coordinates repeat once per row or
// column, a node's number once per edge end), the others made per use.
class IntObjects {
 public:
  static constexpr std::uint64_t kShared = std::uint64_t{1} << 20;

  py::PyResult operator()(std::uint64_t v) {
    if (v >= kShared) return py::take(PyLong_FromUnsignedLongLong(v));
    if (v >= made_.size()) made_.resize(v + 1);
    if (!made_[v]) {
      VKO_TRY(made_[v], py::take(PyLong_FromUnsignedLongLong(v)));
    }
    return made_[v];
  }
  // The shared object of `v` (below kShared), borrowed: null with the error
  // raised, or throws std::bad_alloc where the cache cannot grow.
  PyObject* shared(std::uint64_t v) {
    if (v < made_.size() && made_[v]) return made_[v].get();
    return make_shared(v);
  }
  // The same as a new reference: null with the error raised, or throws
  // std::bad_alloc where the cache cannot grow.
  PyObject* new_ref(std::uint64_t v) {
    if (v < made_.size() && made_[v]) {
      PyObject* o = made_[v].get();
      Py_INCREF(o);
      return o;
    }
    py::PyResult made = (*this)(v);
    return made ? (*std::move(made)).release() : nullptr;
  }

 private:
  // shared() of a value met for the first time.
  [[gnu::noinline]] PyObject* make_shared(std::uint64_t v) {
    if (v >= made_.size()) made_.resize(v + 1);
    made_[v] = py::Owned::steal(PyLong_FromUnsignedLongLong(v));
    return made_[v].get();
  }

  std::vector<py::Owned> made_;
};

}  // namespace _vko::generators
