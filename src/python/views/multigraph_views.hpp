// The live views of the undirected multigraph class: the row view G[u]
// (MultiAtlasView) and the key-dict view G[u][v] (MultiKeyDictView). Each
// holds a strong reference to its graph and reads it afresh on every call.
#pragma once

#include <Python.h>

#include <string>

#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/views/view_common.hpp"

namespace _vko::views {

// The class objects of MultiKeyDictView (G[u][v]) and MultiAtlasView (G[u]).
PyTypeObject* multi_key_dict_view_type();
PyTypeObject* multi_atlas_view_type();

// The class objects of MultiGraphDegreeView and MultiAdjacencyLenView.
PyTypeObject* multigraph_degree_view_type();
PyTypeObject* multi_adjacency_len_view_type();

// The kind of the undirected multigraph class (iterator guards).
extern const GraphKind kMultiGraphKind;

// The class object of MultiGraphEdgeView (G.edges of a MultiGraph).
PyTypeObject* multigraph_edge_view_type();

// The class object of MultiGraphNodeView (built at first use).
PyTypeObject* multigraph_node_view_type();

}  // namespace _vko::views
