// A set of node objects with the layout that adding them one by one in a
// given order produces, built in the cheapest order that gives that layout.
#pragma once

#include <cstdint>
#include <span>

#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::bridge {

// Sets of at least this many nodes count as large (below it the order of
// adding costs nothing worth a second pass).
inline constexpr std::size_t kLargeNodeSet = 1024;

// Whether every object of `order` is an exact int, float or str, whose hashes
// and comparisons the interpreter computes without running any code of the
// caller's.
bool plain_node_objects(const NodeObjects& objs, std::span<const std::uint32_t> order);
bool plain_node_objects(const NodeObjects& objs, std::span<const std::size_t> order);

// A new set of the display objects of the node indices `order`, laid out as
// adding them in that order lays it out. A set places each object at the
// slot its hash picks within a power-of-two table, moving on only when that
// slot is taken; its table ends larger than the count. So when no two hashes
// agree modulo the smallest power of two above the count, every object sits
// at its own slot whatever the order of adding, and large sets are then
// filled in node order (the objects read in the order they were stored,
// ints of a range filling the table front to back). Otherwise, and as soon
// as an object is not an exact int, float or str (whose hashes the
// interpreter computes without running any code of the caller's), the
// objects are added in `order`. An error of hashing or adding propagates.
py::PyResult node_set_in_order(const NodeObjects& objs, std::span<const std::uint32_t> order);
py::PyResult node_set_in_order(const NodeObjects& objs, std::span<const std::size_t> order);

// A list of `count` sets, set c being node_set_in_order(objs, run(c)).
//
// The small sets are made first and the large ones after them, so that the
// collections their allocations set off never walk a large set; the large
// sets run no code of the caller's (their objects are exact ints, floats
// and strs), so every error still comes from the first set that fails in
// list order. From the first large set holding any other object on, the
// sets are made in list order. Only large sets with a small one after them
// are moved, so only they are checked for other objects (one component
// alone is made at once).
template <class Run>
py::PyResult node_sets_in_order(const NodeObjects& objs, std::size_t count, Run&& run) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(count))));
  auto make = [&](std::size_t c) -> py::Status {
    VKO_TRY(py::Owned one, node_set_in_order(objs, run(c)));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(c), one.release());
    return py::success;
  };
  std::size_t small_end = 0;  // one past the last small set: the sets after it are all large
  for (std::size_t c = count; c > 0; --c) {
    if (run(c - 1).size() < kLargeNodeSet) {
      small_end = c;
      break;
    }
  }
  std::size_t plain_end = 0;  // sets before it: small, or large of plain objects only
  while (plain_end < small_end) {
    const auto members = run(plain_end);
    if (members.size() >= kLargeNodeSet && !plain_node_objects(objs, members)) break;
    ++plain_end;
  }
  for (std::size_t c = 0; c < plain_end; ++c) {
    if (run(c).size() < kLargeNodeSet) VKO_CHECK(make(c));
  }
  for (std::size_t c = 0; c < plain_end; ++c) {
    if (run(c).size() >= kLargeNodeSet) VKO_CHECK(make(c));
  }
  for (std::size_t c = plain_end; c < count; ++c) VKO_CHECK(make(c));
  return list;
}

}  // namespace _vko::bridge
