// Module functions of the MultiGraph class's subsystem.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"

namespace _vko {

class PyMultiGraph;

// Pairs and (u, v, data) triples added in one step to a graph without edges;
// false, with nothing changed, when the batch cannot be taken in full.
py::Result<bool> try_add_attr_edges_from_batch(PyMultiGraph& g, PyObject* ebunch, PyObject* global_attr);

// multigraph_absorb_graph(mg, g) -> bool
py::PyResult multigraph_absorb_graph(py::Args& a);

}  // namespace _vko
