// partition_spanning_tree and the class spanning_tree_iterator_accel.
//
// Both read the weights (and marks) after pending edits of live edge dicts
// reached the store, and return their trees with the dicts Python shows for
// the source's nodes and edges, shallowly copied.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "python/algorithms/spanning/spanning.hpp"
#include "python/algorithms/spanning/spanning_common.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko::algorithms::spanning {

namespace va = vko_algorithms;
using bridge::GraphRef;
using bridge::released;

// The kernel reads weights and marks straight from the store, so synced_graph has to come first.
// Its edges are then passed on as key pairs, from which the result graph is built.
py::PyResult partition_spanning_tree(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(bool minimum, a.get_or<py::Bool>(1, true));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(std::string_view partition, a.get_or<py::Str>(3, "partition"));
  VKO_TRY(bool ignore_nan, a.get_or<py::Bool>(4, false));
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  VKO_CHECK(require_graph(g));
  const vko_classes::Graph& store = *g.graph_store();
  va::PartitionTreeResult r =
      released([&] { return va::partition_spanning_tree(store, minimum, weight, partition, ignore_nan); });
  // The NaN edge comes back as two node positions and is turned into names for the error. It is
  // checked before r.tree is used.
  if (r.nan_edge) return nan_edge_error(g, store.node_name(r.nan_edge->first), store.node_name(r.nan_edge->second));
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(r.tree.edges.size());
  // The names are moved out of r.tree, which must not be read after this loop.
  for (va::MstEdge& e : r.tree.edges) pairs.emplace_back(std::move(e.left), std::move(e.right));
  return undirected_spanning_edges_to_pygraph(g, pairs);
}

// ---- spanning_tree_iterator_accel ----

struct SpanningTreeIteratorAccel {
  // Filled completely by create, with max_count passed to the kernel as the limit, so a large
  // limit costs its time and memory before the first tree is returned.
  std::vector<vko_classes::Graph> trees;
  py::Owned source_graph;
  std::size_t next_index = 0;

  static py::Result<SpanningTreeIteratorAccel> create(py::Args& a) {
    VKO_TRY(auto obj, a.get<py::Object>(0));
    VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
    VKO_TRY(bool minimum, a.get_or<py::Bool>(2, true));
    VKO_TRY(std::uint64_t max_count, a.get_or<py::U64>(3, 100));
    VKO_TRY(GraphRef g, synced_graph(obj.get()));
    // Direction is tested first, so a directed multigraph gets the directed error. Only a plain
    // undirected graph reaches graph_store().
    if (g.is_directed()) return bridge::directed_not_implemented();
    if (g.is_multigraph()) return bridge::multigraph_not_implemented();
    const vko_classes::Graph& store = *g.graph_store();
    SpanningTreeIteratorAccel out;
    // An empty list is accepted here, unlike in the arborescence iterator: no error is raised and
    // the first next call simply ends the iteration.
    out.trees = released([&] { return va::spanning_tree_iterator_ordered(store, weight, minimum, max_count); });
    out.source_graph = py::Owned::borrow(obj.get());
    return out;
  }

  static py::PyResult iter_slot(py::Self<SpanningTreeIteratorAccel> self) { return self.owned(); }

  static py::PyResult next_slot(py::Self<SpanningTreeIteratorAccel> self) {
    if (self->next_index >= self->trees.size()) return py::Owned();
    // The local clone must outlive the call at the end, because names holds views into its node
    // names. The index is advanced before anything can fail, so a tree whose conversion raises is
    // not tried again.
    const vko_classes::Graph tree = self->trees[self->next_index].clone();
    ++self->next_index;
    VKO_TRY(GraphRef g, bridge::extract_graph(self->source_graph.get()));
    std::vector<std::string_view> names;
    names.reserve(tree.node_count());
    // Names are gathered by position and not from the edges, so a node without any edge, as in a
    // one-node tree, still reaches the result.
    for (std::size_t i = 0; i < tree.node_count(); ++i) names.push_back(tree.node_name(i));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& e : tree.edges_ordered_borrowed()) pairs.emplace_back(std::string(e.left), std::string(e.right));
    return tree_to_pygraph(g, names, pairs, false);
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(source_graph.get());
    return 0;
  }
  // Only the graph reference is dropped; the trees stay until the iterator itself is destroyed.
  void clear() { source_graph = py::Owned(); }

  static void describe(py::ClassBuilder<SpanningTreeIteratorAccel>& c) {
    c.name("quorbel_plexanth._vko.spanning_tree_iterator_accel")
        .flags(py::ThreadBound)
        .constructor<&SpanningTreeIteratorAccel::create>(
            "spanning_tree_iterator_accel(g, weight=\"weight\", minimum=True, max_count=100)")
        .iter<&SpanningTreeIteratorAccel::iter_slot>()
        .next<&SpanningTreeIteratorAccel::next_slot>();
  }
};

PyTypeObject* spanning_tree_iterator_type() { return py::Class<SpanningTreeIteratorAccel>::type(); }

}  // namespace _vko::algorithms::spanning
