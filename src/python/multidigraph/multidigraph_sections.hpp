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

}  // namespace _vko::digraph
