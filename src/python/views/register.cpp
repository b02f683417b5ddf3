// The registration table of the view and iterator classes, in module order:
// the directed classes' views first, then the undirected ones.
#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"
#include "python/views/digraph_views.hpp"
#include "python/views/graph_views.hpp"
#include "python/views/multidigraph_views.hpp"
#include "python/views/multigraph_views.hpp"

namespace _vko::views {

// Adds the classes to `module` in one call and returns the status of add_entries unchanged, so a
// failure reaches the caller. Some classes cannot be named from here: NodeView is a template
// instance in an unnamed namespace, and node_view_type is the way to its type object.
py::Status register_views(PyObject* module) {
    // `py::cls(name, &function)` is given the function's address, so building the list does not
    // call it; `py::cls<T>(name)` needs T declared in an included header, as EdgeView is. The
    // string is written apart from the class's own dotted name: "NodeView" here,
    // "quorbel_plexanth.NodeView" in GraphNodeViewKind. Renaming that class means changing both.
    return py::add_entries(module, {
        py::cls("DiNodeView", &di_node_view_type),
        py::cls("DiEdgeView", &di_edge_view_type),
        py::cls("DiDegreeView", &di_degree_view_type),
        py::cls("DiAdjacencyView", &di_adjacency_view_type),
        py::cls("MultiDiAdjacencyLenView", &multidi_adjacency_len_view_type),
        py::cls("DiAtlasView", &di_atlas_view_type),
        py::cls("DiViewIterator", &di_view_iterator_type),
        py::cls("DiGraphGuardedEdgeListIter", &di_guarded_edge_list_iter_type),
        py::cls("DiGraphGuardedEdgeStreamIter", &di_guarded_edge_stream_iter_type),
        py::cls("MultiDiGraphNodeView", &multidigraph_node_view_type),
        py::cls("MultiDiGraphEdgeView", &multidigraph_edge_view_type),
        py::cls("MultiDiGraphDegreeView", &multidigraph_degree_view_type),
        py::cls("MultiDiGraphGuardedEdgeListIter", &multidigraph_guarded_edge_list_iter_type),
        py::cls("MultiDiAtlasView", &multidi_atlas_view_type),
        py::cls("MultiDiKeyDictView", &multidi_key_dict_view_type),
        py::cls("NodeView", &node_view_type),
        py::cls<EdgeView>("EdgeView"),
        py::cls<DegreeView>("DegreeView"),
        py::cls<AdjacencyView>("AdjacencyView"),
        py::cls<AtlasView>("AtlasView"),
        py::cls("MultiGraphNodeView", &multigraph_node_view_type),
        py::cls("MultiAdjacencyLenView", &multi_adjacency_len_view_type),
        py::cls("MultiGraphEdgeView", &multigraph_edge_view_type),
        py::cls("MultiGraphDegreeView", &multigraph_degree_view_type),
        py::cls("MultiAtlasView", &multi_atlas_view_type),
        py::cls("MultiKeyDictView", &multi_key_dict_view_type),
    });
}

}  // namespace _vko::views
