#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"
#include "python/views/graph_views.hpp"
#include "python/views/multigraph_views.hpp"

namespace _vko::views {

py::Status register_views(PyObject* module) {
    return py::add_entries(module, {
        py::Entry{py::Entry::Kind::Class, "NodeView", nullptr, nullptr, nullptr, nullptr, &node_view_type},
        py::cls<EdgeView>("EdgeView"),
        py::cls<DegreeView>("DegreeView"),
        py::cls<AdjacencyView>("AdjacencyView"),
        py::cls<AtlasView>("AtlasView"),
        py::Entry{py::Entry::Kind::Class, "MultiGraphNodeView", nullptr, nullptr, nullptr, nullptr,
                  &multigraph_node_view_type},
        py::Entry{py::Entry::Kind::Class, "MultiAdjacencyLenView", nullptr, nullptr, nullptr, nullptr,
                  &multi_adjacency_len_view_type},
        py::Entry{py::Entry::Kind::Class, "MultiGraphEdgeView", nullptr, nullptr, nullptr, nullptr,
                  &multigraph_edge_view_type},
        py::Entry{py::Entry::Kind::Class, "MultiGraphDegreeView", nullptr, nullptr, nullptr, nullptr,
                  &multigraph_degree_view_type},
        py::Entry{py::Entry::Kind::Class, "MultiAtlasView", nullptr, nullptr, nullptr, nullptr,
                  &multi_atlas_view_type},
        py::Entry{py::Entry::Kind::Class, "MultiKeyDictView", nullptr, nullptr, nullptr, nullptr,
                  &multi_key_dict_view_type},
    });
}

}  // namespace _vko::views
