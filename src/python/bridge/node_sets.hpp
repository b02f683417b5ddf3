// A set of node objects with the layout that adding them one by one in a
// given order produces, built in the cheapest order that gives that layout.
#pragma once

#include <cstdint>
#include <span>

#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::bridge {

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

}  // namespace _vko::bridge
