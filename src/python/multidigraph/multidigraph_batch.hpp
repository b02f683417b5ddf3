// MultiDiGraph: the batch insertion paths (multidigraph_batch*.cpp), for the
// constructor and the method table.
#pragma once

#include <Python.h>

#include "python/binding/error.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"

namespace _vko::digraph {

class PyMultiDiGraph;

// The attributed-arc batch: (u, v) and (u, v, data) rows, or exact-int
// (u, v, key, data) rows, onto a graph without arcs; false when declined.
py::Result<bool> try_add_attr_edges_from_batch(PyMultiDiGraph& g, PyObject* ebunch, PyObject* global_attr);

// The constructor's bulk stages, in order: the keyed batch staged by the
// iterator walk, the exact int / str keyed list, the attributed-arc batch.
// True when one took the whole input; false with the graph unchanged.
py::Result<bool> ctor_batch_stages(PyMultiDiGraph& g, MaterializedIteratorEdgeList* materialized, PyObject* rows);

// The batch methods, in table order (multidigraph_batch.cpp), and the node
// batches among them (multidigraph_batch_nodes.cpp).
void describe_batch_methods(MultiDiGraphBuilder& c);
void describe_node_batch_methods(MultiDiGraphBuilder& c);

}  // namespace _vko::digraph
