// The row helpers every batch path shares (graph_batch_rows.hpp): int keys
// read from their text, and the display test of a batch's node objects.
#include "python/graph/graph_batch_rows.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "python/classes/mirror_ops.hpp"

namespace _vko::batch {

std::optional<std::int64_t> parse_int_key(std::string_view key) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (!key.empty() && (key[0] == '+' || key[0] == '-')) {
    negative = key[0] == '-';
    i = 1;
  }
  if (i == key.size()) return std::nullopt;
  // Accumulate negatively so that the most negative value fits.
  std::int64_t acc = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < key.size(); ++i) {
    const char c = key[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (acc < (kMin + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  if (acc == kMin) return std::nullopt;
  return -acc;
}

bool display_objs_conflict(PyObject* a, PyObject* b) noexcept {
  if (a == b) return false;
  if (Py_TYPE(a) != Py_TYPE(b)) return true;
  const int eq = PyObject_RichCompareBool(a, b, Py_EQ);
  if (eq < 0) {
    PyErr_Clear();
    return true;
  }
  return eq == 0;
}

bool plain_batch_display_conflict(const DisplayView& g, std::string_view key, PyObject* x,
                                  BatchDisplayMap& batch) {
  if (Py_TYPE(x) == &PyUnicode_Type) return false;
  if (PyObject* stored = g.stored(key)) return display_objs_conflict(stored, x);
  if (auto it = batch.find(key); it != batch.end()) {
    // Keep the recorded object alive across Python code run by the comparison.
    py::Owned first = it->second;
    return display_objs_conflict(first.get(), x);
  }
  if (Py_TYPE(x) != &PyLong_Type) {
    if (lazy_int_of(key, g.lazy_int_node_stop)) return true;
  }
  batch.emplace(std::string(key), py::Owned::borrow(x));
  return false;
}

}  // namespace _vko::batch
