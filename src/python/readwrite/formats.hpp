// The edge-list and adjacency-list functions of the module, and the edge-list
// text of a simple store (one line per edge: the two store names and the
// repr of the edge's attribute dict, "{}" without attributes).
#pragma once

#include <string>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"
#include "readwrite/text_out.hpp"

namespace _vko::readwrite {

py::PyResult read_edgelist(py::Args& a);
py::PyResult write_edgelist(py::Args& a);
py::PyResult read_adjlist(py::Args& a);
py::PyResult write_adjlist(py::Args& a);

// The XML formats (xml_formats.cpp).
py::PyResult read_graphml(py::Args& a);
py::PyResult write_graphml(py::Args& a);
py::PyResult read_gexf(py::Args& a);
py::PyResult write_gexf(py::Args& a);
py::PyResult write_gexf_string_accel(py::Args& a);
// The GraphML string writer with options (graphml_string.cpp).
py::PyResult write_graphml_string_accel(py::Args& a);

// TypeError "{function} does not support MultiGraph or MultiDiGraph without
// losing parallel edges".
py::Error multigraph_refused(std::string_view function);
// The graph argument of a writer: borrowed, multigraphs refused.
py::Result<bridge::GraphRef> simple_graph_for(PyObject* g, std::string_view function);
// The same for a writer of the store's maps and G.graph: pending live dict
// edits reach the store before the borrow, and G.graph comes converted.
struct WrittenGraph {
  bridge::GraphRef ref;
  vko_runtime::AttrMap graph_attrs;
};
py::Result<WrittenGraph> written_graph_for(PyObject* g, std::string_view function);

// Appends the repr of the dict of `attrs` (names in map order, values as
// Python objects); "{}" for an empty map without touching the interpreter.
py::Status append_edge_attr_dict_repr(std::string& out, const vko_runtime::AttrMap& attrs);
// The edge-list text of a Graph (reference order) or DiGraph (out-edge order),
// made with the lock held (attribute dicts are written by their repr). Only
// a failed repr (out of memory) stops it, after the lines before it went out.
template <class Store>
py::Status plexanth_edgelist(const Store& g, vko_readwrite::TextOut& text);

}  // namespace _vko::readwrite
