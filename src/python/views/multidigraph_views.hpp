// The class objects of the MultiDiGraph views (built at first use), for the
// directed classes' registration list.
#pragma once

#include <Python.h>

namespace _vko::views {

PyTypeObject* multidi_adjacency_len_view_type();
PyTypeObject* multidigraph_node_view_type();
PyTypeObject* multidigraph_edge_view_type();
PyTypeObject* multidigraph_degree_view_type();
PyTypeObject* multidigraph_guarded_edge_list_iter_type();
PyTypeObject* multidi_atlas_view_type();
PyTypeObject* multidi_key_dict_view_type();

}  // namespace _vko::views
