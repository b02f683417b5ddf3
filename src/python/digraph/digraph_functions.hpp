// Module functions that the DiGraph class provides to other registration
// tables.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"

namespace _vko::digraph {

// digraph_absorb_graph_bidirected(dg, g) -> bool: fills a fresh DiGraph dg
// from the Graph g, each edge becoming its two arcs; False (dg unchanged)
// when it declines.
py::PyResult digraph_absorb_graph_bidirected(py::Args& a);

}  // namespace _vko::digraph
