// MultiGraphEdgeView: G.edges of a MultiGraph, the multigraph edge view
// instantiated for the undirected class. A call lists the edges as the
// graph's own edge-list native does (the walk over nodes and rows, each edge
// once) and hands out an iterator guarded against node changes.
#include "python/binding/exceptions.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/multigraph_views.hpp"
#include "python/views/multigraph_views_impl.hpp"

namespace _vko::views {

namespace {

struct MultiGraphEdgeKind {
  using Graph = PyMultiGraph;
  static constexpr const char* kEdgeView = "quorbel_plexanth.MultiGraphEdgeView";
  static constexpr bool kDirected = false;
  static const GraphKind& kind() { return kMultiGraphKind; }
  static std::optional<std::size_t> node_position(const Graph& g, std::string_view key) {
    return g.inner.node_position(key);
  }
  static py::PyResult out_edges(Graph&, const std::vector<std::size_t>&, const NodeViewData&, bool) {
    return error_to_py(ErrorKind::attribute, "nbunch");
  }
};

using EdgeView = BasicMultiEdgeView<MultiGraphEdgeKind>;

py::PyResult edges_getter(py::Self<PyMultiGraph> self) { return EdgeView::make(self.object()); }

void describe_edge_view_hook(py::ClassBuilder<PyMultiGraph>& c) {
  c.getter<&edges_getter>("edges", "A MultiGraphEdgeView of the graph's edges.");
}

const bool registered_multigraph_edge_view = add_multigraph_methods(&describe_edge_view_hook);

}  // namespace

PyTypeObject* multigraph_edge_view_type() { return py::Class<EdgeView>::type(); }

}  // namespace _vko::views
