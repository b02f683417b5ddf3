// The live views of DiGraph: the directed views instantiated for the class,
// its view properties (nodes, edges, degree, in_degree, out_degree, adj,
// succ, pred), G[n] and the two guarded edge-iterator natives. Every access
// makes a new view; a view holds the graph and reads it afresh on every call.
#include "python/digraph/py_digraph.hpp"
#include "python/views/digraph_views.hpp"
#include "python/views/digraph_views_impl.hpp"
#include "python/views/node_view_impl.hpp"

namespace _vko::views {

namespace {

using digraph::PyDiGraph;
using py::Borrow;

// Reads both values inside one read_graph call, so seq and count describe the same state of the
// graph. They are the two figures that BasicDiEdgeView's iter_slot saves in its IterGuard as
// expected_seq and expected_len; edges_seq is not among them.
py::Status digraph_counters(PyObject* graph, std::uint64_t& seq, std::size_t& count) {
  return read_graph<PyDiGraph>(graph, [&](PyDiGraph& g) -> py::Status {
    seq = g.nodes_seq;
    count = g.inner.node_count();
    return py::success;
  });
}

// Needs static storage: iterator guards keep its address (guard.kind = &DK::kind()), and an
// iterator can live as long as Python holds it.
const GraphKind kDiGraphKind{"DiGraph", &digraph_counters};

// Compile-time record passed as DK to the view templates. It has no instance state, so a view
// reaches the graph class and its counters through static members alone.
struct DiViews {
  using Graph = PyDiGraph;
  static const GraphKind& kind() { return kDiGraphKind; }
  static constexpr const char* kNodeView = "quorbel_plexanth.DiNodeView";
  static constexpr const char* kEdgeView = "quorbel_plexanth.DiEdgeView";
  static constexpr const char* kDegreeView = "quorbel_plexanth.DiDegreeView";
  static constexpr const char* kAdjacencyView = "quorbel_plexanth.DiAdjacencyView";
  static constexpr const char* kAtlasView = "quorbel_plexanth.DiAtlasView";
  static constexpr const char* kStreamIter = "quorbel_plexanth.DiGraphGuardedEdgeStreamIter";
  static constexpr const char* kListIter = "quorbel_plexanth.DiGraphGuardedEdgeListIter";

  // Despite the name, exact ints arrive here too: DiNodeViewKind::fast_presence lets both through
  // and answers other key types with an empty optional before this call.
  static py::Result<bool> exact_str_node_is_present(PyDiGraph& g, PyObject* n) {
    return cached_exact_node_presence(g, n);
  }
};

using DiNodeView = BasicNodeView<DiNodeViewKind<DiViews>>;
using DiEdgeView = BasicDiEdgeView<DiViews>;
using DiDegreeView = BasicDiDegreeView<DiViews>;
using DiAdjacencyView = BasicDiAdjacencyView<DiViews>;
using DiAtlasView = BasicDiAtlasView<DiViews>;
using StreamIter = BasicGuardedEdgeStreamIter<DiViews>;
using ListIter = BasicGuardedEdgeListIter<DiViews>;

py::PyResult nodes_getter(py::Self<PyDiGraph> self) { return DiNodeView::make(self.object(), NodeViewData{}); }
py::PyResult edges_getter(py::Self<PyDiGraph> self) { return DiEdgeView::make(self.object(), NodeViewData{}); }
// The number picks the degree in degree_by_index, and also the graph's cache slot and the repr
// name, so all three must keep the same order. A node with 2 predecessors and 3 successors gives 5
// for kind 0, 2 for kind 1 and 3 for kind 2.
py::PyResult degree_getter(py::Self<PyDiGraph> self) { return DiDegreeView::make(self.object(), 0); }
py::PyResult in_degree_getter(py::Self<PyDiGraph> self) { return DiDegreeView::make(self.object(), 1); }
py::PyResult out_degree_getter(py::Self<PyDiGraph> self) { return DiDegreeView::make(self.object(), 2); }
// The row kind passes on to each row view made from this one. With 1, arc() swaps the endpoints,
// so G.pred[v][u] finds the dict of the arc u -> v.
py::PyResult succ_getter(py::Self<PyDiGraph> self) { return DiAdjacencyView::make(self.object(), 0); }
py::PyResult pred_getter(py::Self<PyDiGraph> self) { return DiAdjacencyView::make(self.object(), 1); }

py::PyResult getitem(PyObject* self, PyObject* n) { return di_graph_row_view<DiViews>(self, n); }

// Gives None instead of an iterator while succ_py_keys is not empty, so the caller needs another
// way to list the edges then.
py::PyResult stream_iter_method(py::Self<PyDiGraph> self, py::Args&) { return StreamIter::make(self.object()); }
// The length of `items` is read once at creation and elements are fetched by index, so it must
// support len() and integer subscripts; a generator raises here. Items appended later are not
// visited.
py::PyResult list_iter_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed items, a.get<py::Object>(0));
  return ListIter::make(self.object(), items.get());
}

void describe_view_properties(py::ClassBuilder<PyDiGraph>& c) {
  c.getter<&nodes_getter>("nodes", "A DiNodeView of the graph's nodes.")
      .getter<&edges_getter>("edges", "A DiEdgeView of the graph's out-edges.")
      .getter<&degree_getter>("degree", "A DiDegreeView of in- plus out-degrees.")
      .getter<&in_degree_getter>("in_degree", "A DiDegreeView of in-degrees.")
      .getter<&out_degree_getter>("out_degree", "A DiDegreeView of out-degrees.")
      .getter<&succ_getter>("adj", "A DiAdjacencyView of the successor rows.")
      .getter<&succ_getter>("succ", "A DiAdjacencyView of the successor rows.")
      .getter<&pred_getter>("pred", "A DiAdjacencyView of the predecessor rows.")
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>))
      .method<&stream_iter_method, Borrow::None>("_native_guarded_edge_stream_iter($self)")
      .method<&list_iter_method, Borrow::None>("_native_guarded_edge_list_iter($self, items)");
}

// The initializer does the work: it hands over the describe function during static initialization,
// and the bool only gives that call a place to run.
const bool registered_digraph_view_props = digraph::add_digraph_methods(&describe_view_properties);

}  // namespace

PyTypeObject* di_node_view_type() { return py::Class<DiNodeView>::type(); }
PyTypeObject* di_edge_view_type() { return py::Class<DiEdgeView>::type(); }
PyTypeObject* di_degree_view_type() { return py::Class<DiDegreeView>::type(); }
PyTypeObject* di_adjacency_view_type() { return py::Class<DiAdjacencyView>::type(); }
PyTypeObject* di_atlas_view_type() { return py::Class<DiAtlasView>::type(); }
// Not a DiViews instantiation: the node, edge and degree views share this one iterator class,
// while the adjacency view iterates through NodeIterator.
PyTypeObject* di_view_iterator_type() { return py::Class<DiViewIterator>::type(); }
PyTypeObject* di_guarded_edge_list_iter_type() { return py::Class<ListIter>::type(); }
PyTypeObject* di_guarded_edge_stream_iter_type() { return py::Class<StreamIter>::type(); }

}  // namespace _vko::views
