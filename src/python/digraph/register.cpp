#include "python/binding/binding.hpp"
#include "python/bridge/class_hooks.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/lib/graph_class_hooks.hpp"
#include "python/lib/registry.hpp"
#include "python/views/digraph_views.hpp"

namespace _vko::digraph {

namespace {

constexpr py::Entry view_class(const char* name, PyTypeObject* (*type)()) {
    return py::Entry{py::Entry::Kind::Class, name, nullptr, nullptr, nullptr, nullptr, type};
}

}  // namespace

py::Status register_digraph_classes(PyObject* module) {
    VKO_CHECK(py::add_entries(module, {
        py::cls<PyDiGraph>("DiGraph"),
        py::cls<PyMultiDiGraph>("MultiDiGraph"),
        view_class("DiNodeView", &views::di_node_view_type),
        view_class("DiEdgeView", &views::di_edge_view_type),
        view_class("DiDegreeView", &views::di_degree_view_type),
        view_class("DiAdjacencyView", &views::di_adjacency_view_type),
        view_class("DiAtlasView", &views::di_atlas_view_type),
        view_class("DiViewIterator", &views::di_view_iterator_type),
        view_class("DiGraphGuardedEdgeListIter", &views::di_guarded_edge_list_iter_type),
        view_class("DiGraphGuardedEdgeStreamIter", &views::di_guarded_edge_stream_iter_type),
    }));
    register_graph_class(GraphClassKind::DiGraph,
                         bridge::with_digraph_bridge_hooks(graph_class_hooks_for<PyDiGraph>()));
    register_graph_class(GraphClassKind::MultiDiGraph,
                         bridge::with_multidigraph_bridge_hooks(graph_class_hooks_for<PyMultiDiGraph>()));
    return py::success;
}

}  // namespace _vko::digraph
