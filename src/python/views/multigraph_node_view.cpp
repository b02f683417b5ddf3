// MultiGraphNodeView: G.nodes of a MultiGraph, the node view instantiated for
// the undirected multigraph class.
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/multigraph_views.hpp"
#include "python/views/node_view_impl.hpp"

namespace _vko::views {

namespace {

// Sequence number and node count are read in one callback, so they belong to the same state of the
// graph.
py::Status multigraph_counters(PyObject* graph, std::uint64_t& seq, std::size_t& count) {
  return read_graph<PyMultiGraph>(graph, [&](PyMultiGraph& g) -> py::Status {
    seq = g.nodes_seq;
    count = g.inner.node_count();
    return py::success;
  });
}

}  // namespace

// A const object at namespace scope is local to its file unless declared extern. This line gives
// it external linkage and lets the record below name it before its definition.
extern const GraphKind kMultiGraphKind;

namespace {

struct MultiGraphNodeViewKind {
  using Graph = PyMultiGraph;
  using Iterator = NodeViewIterator;
  static constexpr const char* kName = "quorbel_plexanth.MultiGraphNodeView";
  static constexpr bool kRepr = false;
  static constexpr bool kMissCache = false;
  static constexpr bool kReflectedOps = false;
  static constexpr bool kListCalls = true;
  static const GraphKind& kind() { return kMultiGraphKind; }
  static py::PyResult node_objects(Graph& g) { return g.cached_node_key_vec(); }
  // cached_has_node already gives the three-valued answer, so no type test is needed here; an
  // empty optional leaves the question open.
  static py::Result<std::optional<bool>> fast_presence(Graph& g, PyObject* n) { return g.cached_has_node(n); }
};

using MultiGraphNodeView = BasicNodeView<MultiGraphNodeViewKind>;

py::PyResult nodes_getter(py::Self<PyMultiGraph> self) {
  return MultiGraphNodeView::make(self.object(), NodeViewData{});
}

void describe_node_view_hook(py::ClassBuilder<PyMultiGraph>& c) {
  c.getter<&nodes_getter>("nodes", "A MultiGraphNodeView of the graph's nodes.");
}

// The flag's value is not used in this file: its initialiser is what hands the hook to
// add_multigraph_methods, and so adds the `nodes` getter.
const bool registered_multigraph_node_view = add_multigraph_methods(&describe_node_view_hook);

}  // namespace

const GraphKind kMultiGraphKind{"MultiGraph", &multigraph_counters};

PyTypeObject* multigraph_node_view_type() { return py::Class<MultiGraphNodeView>::type(); }

}  // namespace _vko::views
