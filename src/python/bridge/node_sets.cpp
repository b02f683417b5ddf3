#include "python/bridge/node_sets.hpp"

#include <algorithm>
#include <bit>
#include <vector>

namespace _vko::bridge {

namespace {

bool plain(PyObject* o) { return PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyUnicode_CheckExact(o); }

template <class Index>
bool all_plain(const NodeObjects& objs, std::span<const Index> order) {
  for (const Index i : order) {
    PyObject* o = objs.at(i);
    if (!o) {
      PyErr_Clear();
      return false;  // out of range: the set's own build reports it
    }
    if (!plain(o)) return false;
  }
  return true;
}

// Objects this many places ahead in the order of adding are fetched into
// the cache while the set takes the current one (the display objects lie
// anywhere in memory, and a set reads each one it takes).
constexpr std::size_t kFetchAhead = 16;

// Fetches the object of `order[k]` when k is in `order` and the index in the
// tuple; reads nothing else and raises nothing.
template <class Index>
void fetch_object(const NodeObjects& objs, Py_ssize_t count, std::span<const Index> order, std::size_t k) {
  if (k >= order.size() || static_cast<std::size_t>(order[k]) >= static_cast<std::size_t>(count)) return;
  __builtin_prefetch(objs.at(order[k]));
}

template <class Index>
py::PyResult set_in(const NodeObjects& objs, std::span<const Index> order) {
  const Py_ssize_t count = PyTuple_Size(objs.tuple.get());
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (std::size_t k = 0; k < order.size(); ++k) {
    fetch_object(objs, count, order, k + kFetchAhead);
    PyObject* o = objs.at(order[k]);
    if (!o) return py::Error::raised();
    VKO_CHECK(py::check(PySet_Add(out.get(), o)));
  }
  return out;
}

// `order` sorted ascending: through a bitmap over its span when that is
// dense, else by sorting a copy.
template <class Index>
std::vector<Index> ascending(std::span<const Index> order) {
  const auto [lo, hi] = std::minmax_element(order.begin(), order.end());
  const std::size_t base = *lo;
  const std::size_t span = std::size_t{*hi} - base + 1;
  std::vector<Index> out;
  out.reserve(order.size());
  if (span / 8 > order.size()) {
    out.assign(order.begin(), order.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::uint64_t> bits((span + 63) / 64, 0);
  for (const Index i : order) bits[(i - base) >> 6] |= std::uint64_t{1} << ((i - base) & 63);
  for (std::size_t w = 0; w < bits.size(); ++w) {
    for (std::uint64_t word = bits[w]; word; word &= word - 1) {
      out.push_back(static_cast<Index>(base + w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
    }
  }
  return out;
}

template <class Index>
py::PyResult set_in_table_order(const NodeObjects& objs, std::span<const Index> order) {
  if (order.size() < kLargeNodeSet) return set_in(objs, order);
  const std::vector<Index> sorted = ascending(order);
  const std::size_t slots = std::bit_ceil(order.size() + 1);
  std::vector<std::uint64_t> taken(slots / 64, 0);
  const Py_ssize_t count = PyTuple_Size(objs.tuple.get());
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    fetch_object(objs, count, std::span<const Index>(sorted), k + kFetchAhead);
    PyObject* o = objs.at(sorted[k]);
    if (!o) return py::Error::raised();
    // Only a hash the interpreter computes itself may run twice unseen: any
    // other object's __hash__ runs once per node, in the order of adding.
    if (!plain(o)) return set_in(objs, order);
    const Py_hash_t h = PyObject_Hash(o);
    if (h == -1) return py::Error::raised();
    const std::size_t slot = static_cast<std::size_t>(h) & (slots - 1);
    std::uint64_t& word = taken[slot >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (slot & 63);
    if (word & bit) return set_in(objs, order);  // two hashes share a slot: the order of adding matters
    word |= bit;
    VKO_CHECK(py::check(PySet_Add(out.get(), o)));
  }
  return out;
}

}  // namespace

bool plain_node_objects(const NodeObjects& objs, std::span<const std::uint32_t> order) {
  return all_plain(objs, order);
}
bool plain_node_objects(const NodeObjects& objs, std::span<const std::size_t> order) {
  return all_plain(objs, order);
}

py::PyResult node_set_in_order(const NodeObjects& objs, std::span<const std::uint32_t> order) {
  return set_in_table_order(objs, order);
}
py::PyResult node_set_in_order(const NodeObjects& objs, std::span<const std::size_t> order) {
  return set_in_table_order(objs, order);
}

}  // namespace _vko::bridge
