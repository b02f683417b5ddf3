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
#include <cstdint>

namespace _vko {

// Asks for the line 8 lines (512 bytes) past `at` to be brought in for
// writing, for a walk that writes an array in order (at its next place, with
// room reserved behind it) or reads and writes it back. While the walk's
// other misses keep the memory busy (the caller's rows; a large table), a
// write whose line is not at hand stalls the elements behind it; asked for
// some lines ahead, the line is there when the write comes. (The address is
// formed as a number: past the room it names no object, and a prefetch
// never faults.)
inline void prefetch_for_write(const void* at) noexcept {
  constexpr std::uintptr_t kAheadBytes = 512;
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + kAheadBytes), 1);
}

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

// The two items of each row of a list or tuple of `n` rows (and the third of
// a row of three, when asked for), read ahead, for a walk that runs no Python
// code meanwhile (so the container and its rows stay as they are and
// borrowed items stay valid): each row is fetched kFar rows before it is
// asked for, its items kNear rows before, and every item is read from the
// container once. Rows must be asked for in order 0, 1, ...
class PairRowsAhead {
 public:
  // Borrowed from the row; all null when the row is not a tuple of exactly
  // two items (or of three, with `with_third`); `third` is null for two.
  // `subclass`: the row is a tuple subclass, whose own iteration may yield
  // other items than its slots.
  struct Pair {
    PyObject* u = nullptr;
    PyObject* v = nullptr;
    PyObject* third = nullptr;
    bool subclass = false;
  };

  PairRowsAhead(PyObject* seq, bool is_list, std::size_t n, bool with_third = false) noexcept
      : seq_(seq), n_(n), list_(is_list), with_third_(with_third) {
    for (std::size_t j = 0; j < kFar && j < n; ++j) fetch(j);
    for (std::size_t j = 0; j < kNear && j < n; ++j) split(j);
  }

  Pair at(std::size_t i) noexcept {
    if (i + kFar < n_) fetch(i + kFar);
    if (i + kNear < n_) split(i + kNear);
    return pairs_[i & kMask];
  }

 private:
  static constexpr std::size_t kFar = 16;
  static constexpr std::size_t kNear = 8;
  static constexpr std::size_t kMask = 31;  // ring of 32 > kFar rows

  void fetch(std::size_t j) noexcept {
    const auto ij = static_cast<Py_ssize_t>(j);
    PyObject* row = list_ ? PyList_GetItem(seq_, ij) : PyTuple_GetItem(seq_, ij);
    if (row) {
      __builtin_prefetch(row);
    } else {
      PyErr_Clear();
    }
    rows_[j & kMask] = row;
  }

  void split(std::size_t j) noexcept {
    PyObject* row = rows_[j & kMask];
    Pair p;
    if (row && (Py_TYPE(row) == &PyTuple_Type || PyTuple_Check(row))) {
      const Py_ssize_t len = PyTuple_Size(row);
      if (len == 2 || (len == 3 && with_third_)) {
        p.subclass = Py_TYPE(row) != &PyTuple_Type;
        p.u = PyTuple_GetItem(row, 0);
        p.v = PyTuple_GetItem(row, 1);
        fetch_object(p.u);
        fetch_object(p.v);
        if (len == 3) {
          p.third = PyTuple_GetItem(row, 2);
          fetch_object(p.third);
        }
      }
    }
    pairs_[j & kMask] = p;
  }

  // An object's head and what follows it: the allocator's blocks need not
  // start on a cache line, so an int's value or a short str's text often
  // lies on the line after its head.
  static void fetch_object(PyObject* o) noexcept {
    __builtin_prefetch(o);
    __builtin_prefetch(reinterpret_cast<const char*>(o) + 48);
  }

  PyObject* seq_;
  std::size_t n_;
  bool list_;
  bool with_third_;
  PyObject* rows_[kMask + 1] = {};
  Pair pairs_[kMask + 1] = {};
};

}  // namespace _vko
