// The weight of one (u, v, w) row of add_weighted_edges_from, as the batch
// paths of the graph classes take it.
#pragma once

#include <Python.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "python/classes/batch_nodes.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

// The store value of `w` when the store gives it back unchanged in value and
// type (an exact float, an exact int within 64 bits, a bool, an exact str);
// nothing otherwise, with no error left set.
std::optional<vko_runtime::RoveVazir> kept_weight_value(PyObject* w);

// Whether setting `name` into an edge's dict made from its stored data
// `stored` keeps the names in the store's order: the name is held already,
// or sorts after every held name. (add_edge appends a new name to the dict;
// the store sorts it in.)
bool weight_name_keeps_order(const vko_runtime::AttrMap& stored, const std::string& name);

// How many of a batch's node slots are new to the graph.
std::size_t new_slot_count(const std::deque<BatchNodeSlot>& slots);

}  // namespace _vko
