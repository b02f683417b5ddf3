// The walk over an nbunch argument shared by the graph classes: every item
// must be hashable ("Node {} in sequence nbunch is not a valid node."), items
// that name no node are passed over, and with `dedupe` a node is yielded once
// (the first item naming it stands for it).
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <string>

#include "python/binding/error.hpp"
#include "python/lib/graph_classes.hpp"

namespace _vko {

// The str() of an nbunch item for the error text, "?" when str() raises.
std::string element_text(PyObject* e);
// Success for a hashable item, else the nbunch TypeError.
py::Status require_valid_nbunch_node(PyObject* e);

// `resolve` gives the node index an item names (nothing: no node); `visit`
// runs for each yielded (item, node index) before the next item is read.
py::Status walk_nbunch(PyObject* nbunch, std::size_t node_count, bool dedupe,
                       FunctionRef<py::Result<std::optional<std::size_t>>(PyObject*)> resolve,
                       FunctionRef<py::Status(PyObject*, std::size_t)> visit);

// `_nbunch_present`: the items of nbunch that `is_node` accepts, in order, as
// a new list; None as soon as an item cannot be hashed.
py::PyResult nbunch_present_items(PyObject* nbunch, FunctionRef<py::Result<bool>(PyObject*)> is_node);

}  // namespace _vko
