// The bridge hooks of each graph class's table entry (graph_classes.hpp).
// A class registers with them filled in, e.g. in the exec step:
//     register_graph_class(GraphClassKind::Graph,
//                          bridge::with_graph_bridge_hooks(graph_class_hooks_for<PyGraph>()));
#pragma once

#include "python/lib/graph_classes.hpp"

namespace _vko::bridge {

// `hooks` with the bridge hooks of the class Graph added.
GraphClassHooks with_graph_bridge_hooks(GraphClassHooks hooks);

}  // namespace _vko::bridge
