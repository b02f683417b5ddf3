// MultiGraphDegreeView (G.degree of a MultiGraph) and MultiAdjacencyLenView,
// the multigraph degree and adjacency-length views instantiated for the
// undirected class. Degrees are read from the store.
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/multigraph_views.hpp"
#include "python/views/multigraph_views_impl.hpp"

namespace _vko::views {

namespace {

struct MultiGraphDegreeKind {
  using Graph = PyMultiGraph;
  static constexpr const char* kDegreeView = "quorbel_plexanth.MultiGraphDegreeView";
  static constexpr const char* kAdjacencyLenView = "quorbel_plexanth.MultiAdjacencyLenView";
  static constexpr const char* kAdjacencyLenSignature = "MultiAdjacencyLenView(graph)";
  static std::vector<std::uint64_t> degrees(const Graph& g, std::uint8_t) { return g.inner.degrees_in_node_order(); }
  static std::optional<std::uint64_t> degree_of(const Graph& g, std::string_view key, std::uint8_t) {
    return g.inner.degree(key);
  }
  // list(G.degree): an iterator over the (node, degree) tuples in node
  // order. The tuples are kept while the graph stands still; each call
  // iterates a new list of them.
  static py::PyResult degree_pair_iter(PyObject* graph, std::uint8_t) {
    VKO_TRY(auto g, share_graph<Graph>(graph));
    auto& cache = g->degree_pairs_cache;
    if (!cache || cache->nodes_tag != g->nodes_seq || cache->edges_tag != g->edges_seq) {
      VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
      const std::vector<std::uint64_t> degrees = g->inner.degrees_in_node_order();
      const auto n = static_cast<Py_ssize_t>(degrees.size());
      VKO_TRY(py::Owned list, py::take(PyList_New(n)));
      for (Py_ssize_t i = 0; i < n; ++i) {
        VKO_TRY(py::Owned d, py::take(PyLong_FromUnsignedLongLong(degrees[static_cast<std::size_t>(i)])));
        VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, PyTuple_GetItem(nodes.get(), i), d.get())));
        PyList_SetItem(list.get(), i, t.release());
      }
      cache = TaggedEdgeList{g->nodes_seq, g->edges_seq, false, std::move(list)};
    }
    PyObject* kept = cache->list.get();
    VKO_TRY(py::Owned list, py::take(PyList_GetSlice(kept, 0, PyList_Size(kept))));
    return NodeIterator::make(std::move(list));
  }
};

using DegreeView = BasicMultiDegreeView<MultiGraphDegreeKind>;
using AdjacencyLenView = BasicMultiAdjacencyLenView<MultiGraphDegreeKind>;

py::PyResult degree_getter(py::Self<PyMultiGraph> self) { return DegreeView::make(self.object(), 0); }

void describe_degree_hook(py::ClassBuilder<PyMultiGraph>& c) {
  c.getter<&degree_getter>("degree", "A MultiGraphDegreeView of the graph's node degrees.");
}

const bool registered = add_multigraph_methods(&describe_degree_hook);

}  // namespace

PyTypeObject* multigraph_degree_view_type() { return py::Class<DegreeView>::type(); }
PyTypeObject* multi_adjacency_len_view_type() { return py::Class<AdjacencyLenView>::type(); }

}  // namespace _vko::views
