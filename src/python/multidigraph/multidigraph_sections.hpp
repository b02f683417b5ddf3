// The sections of the MultiDiGraph method table, one describer per file,
// called in this order by PyMultiDiGraph::describe (register.cpp).
#pragma once

#include "python/binding/class.hpp"

namespace _vko::digraph {

class PyMultiDiGraph;
using MultiDiGraphBuilder = py::ClassBuilder<PyMultiDiGraph>;

// The object: graph dict and name, mode, counters, direction flags, the
// collector registration and private overrides (multidigraph_object.cpp).
void describe_object_methods(MultiDiGraphBuilder& c);
// add_node, add_edge and the per-item bulk adders (multidigraph_insert.cpp).
void describe_insert_methods(MultiDiGraphBuilder& c);
// Removal and clearing (multidigraph_remove.cpp).
void describe_remove_methods(MultiDiGraphBuilder& c);
// Copy-constructor absorbs (multidigraph_absorb.cpp).
void describe_absorb_methods(MultiDiGraphBuilder& c);
// Synchronisation with the store and the bulk attribute setters (multidigraph_attrs.cpp).
void describe_attr_methods(MultiDiGraphBuilder& c);

// Counts, membership, text forms, node collections, neighbours, edge data and the nested adjacency (multidigraph_query.cpp).
void describe_query_methods(MultiDiGraphBuilder& c);
// Whole-graph, in-edge, nbunch and self-loop edge lists (multidigraph_edges.cpp).
void describe_edge_methods(MultiDiGraphBuilder& c);
// Degrees, weighted degrees and size (multidigraph_degree.cpp).
void describe_degree_methods(MultiDiGraphBuilder& c);
// Copies, to_directed and reverse (multidigraph_copy.cpp).
void describe_copy_methods(MultiDiGraphBuilder& c);
// Pickling state (multidigraph_pickle.cpp).
void describe_pickle_methods(MultiDiGraphBuilder& c);
// subgraph and edge_subgraph (multidigraph_subgraph.cpp).
void describe_subgraph_methods(MultiDiGraphBuilder& c);
// Difference, symmetric difference and disjoint union (multidigraph_setops.cpp).
void describe_setop_methods(MultiDiGraphBuilder& c);
// to_undirected and the deep conversions (multidigraph_convert.cpp).
void describe_convert_methods(MultiDiGraphBuilder& c);

}  // namespace _vko::digraph
