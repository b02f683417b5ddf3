// Graph: the single edge insertion for callers that bring one attribute.
#pragma once

#include <Python.h>

#include <string_view>

#include "python/binding/error.hpp"

namespace _vko {

class PyGraph;

// The debug log line of a node add_node (or add_nodes_from) put in.
void log_added_node(std::string_view key);
// Whether log_added_node writes anything: the answer holds for the session.
bool added_nodes_logged() noexcept;

// add_edge(u, v, **{name: value}) for an exact str `name` whose attribute
// text is `name_text`: the same graph, records, counters and live dict, with
// no dict made for the call itself.
py::Status add_edge_with_value(PyGraph& g, PyObject* u, PyObject* v, PyObject* name,
                               std::string_view name_text, PyObject* value);

}  // namespace _vko
