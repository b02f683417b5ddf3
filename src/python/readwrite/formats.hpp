// The edge-list and adjacency-list functions of the module, and the edge-list
// text of a simple store (one line per edge: the two store names and the
// repr of the edge's attribute dict, "{}" without attributes).
#pragma once

#include <string>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::readwrite {

py::PyResult read_edgelist(py::Args& a);
py::PyResult write_edgelist(py::Args& a);
py::PyResult read_adjlist(py::Args& a);
py::PyResult write_adjlist(py::Args& a);

// The graph argument of a writer: borrowed; a MultiGraph or MultiDiGraph
// refused with TypeError "{function} does not support MultiGraph or
// MultiDiGraph without losing parallel edges".
py::Result<bridge::GraphRef> simple_graph_for(PyObject* g, std::string_view function);

// Appends the repr of the dict of `attrs` (names in map order, values as
// Python objects); "{}" for an empty map without touching the interpreter.
py::Status append_edge_attr_dict_repr(std::string& out, const vko_runtime::AttrMap& attrs);
// The edge-list text of a Graph (reference order) or DiGraph (out-edge order).
template <class Store>
py::Result<std::string> plexanth_edgelist(const Store& g);

}  // namespace _vko::readwrite
