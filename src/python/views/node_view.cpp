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
  static constexpr bool kListCalls = false;
  static const GraphKind& kind() { return kGraphKind; }
  static py::PyResult node_objects(Graph& g) { return g.cached_node_key_vec(); }
  // Serves exact str and int arguments only; a subclass may override hashing or equality, so it
  // gets an empty optional, and contains_slot then checks its hash and forms the canonical key.
  static py::Result<std::optional<bool>> fast_presence(Graph& g, PyObject* n) {
    if (!is_exact_str(n) && !is_exact_int(n)) return std::optional<bool>();
    const std::int64_t known = known_node_index(g, n);
    // kIntUnknown means the lookup has no answer, which is not absence. With an answer, the sign
    // decides, so index 0 still counts as present.
    if (known != NodeIndexLookupCache::kIntUnknown) return std::optional<bool>(known >= 0);
    VKO_TRY(bool present, g.exact_str_node_is_present(n));
    return std::optional<bool>(present);
  }
};

using NodeView = BasicNodeView<GraphNodeViewKind>;

}  // namespace

// NodeView has internal linkage, so other files create one through this function and get its type
// object through node_view_type.
py::PyResult make_node_view(PyObject* graph, NodeViewData data) { return NodeView::make(graph, std::move(data)); }

PyTypeObject* node_view_type() { return py::Class<NodeView>::type(); }

}  // namespace _vko::views
