// The class objects of the DiGraph views (built at first use), for the
// directed classes' registration list.
#pragma once

#include <Python.h>

namespace _vko::views {

PyTypeObject* di_node_view_type();
PyTypeObject* di_edge_view_type();
PyTypeObject* di_degree_view_type();
PyTypeObject* di_adjacency_view_type();
PyTypeObject* di_atlas_view_type();
PyTypeObject* di_view_iterator_type();
PyTypeObject* di_guarded_edge_list_iter_type();
PyTypeObject* di_guarded_edge_stream_iter_type();

}  // namespace _vko::views
