// The bridge hooks of each graph class's table entry (graph_classes.hpp).
// A class registers with them filled in, e.g. in the exec step:
//     register_graph_class(GraphClassKind::Graph,
//                          bridge::with_graph_bridge_hooks(graph_class_hooks_for<PyGraph>()));
//
// What a further class (DiGraph, MultiGraph, MultiDiGraph) fills, following
// graph_hooks.cpp:
//   store               required: &value.inner (the kind's core store);
//   projection_cache    a `std::shared_ptr<ProjectionCache>` field of the
//                       object model (projections are rebuilt per call without);
//   py_node_key, node_key, node_objects   the class's display objects;
//   py_row_key          successor row, predecessor row when `pred`;
//   live_node_attrs, live_edge_attrs      the mirrors, never creating a dict (but
//                                        for the one a Graph's weight column stands for)
//   live_node_attrs_of  the node dicts of many nodes at once (dicts_by_name);
//                       (multigraphs: `key` picks the parallel edge);
//   edges_dirty, has_live_node_attrs      for the synchronisation tolerance;
//   sync_edge_attrs     the edge dicts written into the store before a
//                       weighted projection is read;
//   edge_attr_py_value  simple classes: the weight-only copies for Dijkstra.
// Every algorithm function then answers for the class with no further work.
#pragma once

#include "python/lib/graph_classes.hpp"

namespace _vko::bridge {

// `hooks` with the bridge hooks of the class Graph added.
GraphClassHooks with_graph_bridge_hooks(GraphClassHooks hooks);
// `hooks` with the bridge hooks of the class DiGraph added.
GraphClassHooks with_digraph_bridge_hooks(GraphClassHooks hooks);
// `hooks` with the bridge hooks of the class MultiGraph added.
GraphClassHooks with_multigraph_bridge_hooks(GraphClassHooks hooks);
// `hooks` with the bridge hooks of the class MultiDiGraph added.
GraphClassHooks with_multidigraph_bridge_hooks(GraphClassHooks hooks);

}  // namespace _vko::bridge
