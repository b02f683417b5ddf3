// MultiGraphDegreeView (G.degree of a MultiGraph) and MultiAdjacencyLenView,
// the multigraph degree and adjacency-length views instantiated for the
// undirected class. Degrees are read from the store; the (node, degree) tuples
// are kept while the graph stands still.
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
  static std::uint64_t degree_at(const Graph& g, std::size_t pos, std::uint8_t) {
    return g.inner.degree_at_position(pos);
  }
  static std::optional<std::uint64_t> degree_of(const Graph& g, std::string_view key, std::uint8_t) {
    return g.inner.degree(key);
  }
  static std::optional<TaggedEdgeList>& kept_degree_pairs(Graph& g, std::uint8_t) { return g.degree_pairs_cache; }
};

using DegreeView = BasicMultiDegreeView<MultiGraphDegreeKind>;
using AdjacencyLenView = BasicMultiAdjacencyLenView<MultiGraphDegreeKind>;

py::PyResult degree_getter(py::Self<PyMultiGraph> self) { return DegreeView::make(self.object(), 0); }

void describe_degree_hook(py::ClassBuilder<PyMultiGraph>& c) {
  c.getter<&degree_getter>("degree", "A MultiGraphDegreeView of the graph's node degrees.");
}

const bool registered_multigraph_degree_view = add_multigraph_methods(&describe_degree_hook);

}  // namespace

PyTypeObject* multigraph_degree_view_type() { return py::Class<DegreeView>::type(); }
PyTypeObject* multi_adjacency_len_view_type() { return py::Class<AdjacencyLenView>::type(); }

}  // namespace _vko::views
