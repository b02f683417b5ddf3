// NodeView: G.nodes of a Graph, the node view instantiated for the
// undirected simple graph class.
#include "python/graph/py_graph.hpp"
#include "python/views/graph_views.hpp"
#include "python/views/node_view_impl.hpp"

namespace _vko::views {

namespace {

struct GraphNodeViewKind {
  using Graph = PyGraph;
  using Iterator = NodeViewIterator;
  static constexpr const char* kName = "quorbel_plexanth.NodeView";
  static constexpr bool kRepr = true;
  static constexpr bool kMissCache = true;
  static constexpr bool kReflectedOps = true;
  static const GraphKind& kind() { return kGraphKind; }
};

using NodeView = BasicNodeView<GraphNodeViewKind>;

}  // namespace

py::PyResult make_node_view(PyObject* graph, NodeViewData data) { return NodeView::make(graph, std::move(data)); }

PyTypeObject* node_view_type() { return py::Class<NodeView>::type(); }

}  // namespace _vko::views
