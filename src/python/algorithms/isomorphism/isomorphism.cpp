// The isomorphism functions borrow both graphs (the first is given back when
// the second is refused), make their count tests on the graphs, hand the
// kernels node counts and edge lists (or the simple undirected stores'
// rows) and run them with the lock released.
#include "python/algorithms/isomorphism/isomorphism.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "algorithms/isomorphism/isomorphism.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::isomorphism {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// Both objects are fetched before either graph is borrowed, so a bad second argument is reported
// with nothing borrowed yet. The returned pair owns both borrows, and callers keep it alive for
// their whole body.
py::Result<std::pair<GraphRef, GraphRef>> graph_pair(py::Args& a) {
  VKO_TRY(auto o1, a.get<py::Object>(0));
  VKO_TRY(auto o2, a.get<py::Object>(1));
  VKO_TRY(GraphRef g1, extract_graph(o1.get()));
  VKO_TRY(GraphRef g2, extract_graph(o2.get()));
  return std::pair<GraphRef, GraphRef>(std::move(g1), std::move(g2));
}

// The edge list of a graph's simple store in its own direction (a
// multigraph's projection).
py::Result<va::IsoEdges> simple_edges(GraphRef& g) {
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows rows, g.directed_rows());
    return va::iso_edges(*rows);
  }
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  return va::iso_edges(*rows);
}

// The edge list with every parallel edge of a multigraph listed.
py::Result<va::IsoEdges> counted_edges(GraphRef& g) {
  // The count and direction are set here because the two multigraph branches fill the list
  // themselves. A simple graph falls through to simple_edges, which returns a list of its own in
  // place of this one.
  va::IsoEdges e;
  e.nodes = g.node_count();
  e.directed = g.is_directed();
  if (const auto* m = g.multigraph_store()) {
    const auto refs = m->edges_ordered_indices_borrowed();
    e.edges.reserve(refs.size());
    // Three parallel edges between nodes 0 and 1 become three equal pairs (0, 1); that repetition
    // is how multiplicity reaches the kernel.
    for (const auto& r : refs) e.edges.emplace_back(static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.right));
    return e;
  }
  if (const auto* m = g.multidigraph_store()) {
    const auto refs = m->edges_ordered_borrowed();
    e.edges.reserve(refs.size());
    for (const auto& r : refs) {
      // Edges of this store name their ends by key, so each end is looked up as an index. A miss
      // fails the call, since leaving the edge out would compare a different graph.
      const auto s = g.node_index(r.source);
      const auto t = g.node_index(r.target);
      if (!s || !t) return error_to_py(ErrorKind::general, "edge endpoint missing from the node map");
      e.edges.emplace_back(static_cast<std::uint32_t>(*s), static_cast<std::uint32_t>(*t));
    }
    return e;
  }
  return simple_edges(g);
}

// Count tests and degree sequences of the graphs themselves: false when
// they part.
bool invariants_agree(const GraphRef& g1, const GraphRef& g2) {
  // The counts come first, so degree sequences are built only for graphs that already agree in
  // size. Agreement is necessary but not sufficient: a six-cycle and two separate triangles both
  // have six nodes, six edges and degree 2 throughout, and pass.
  if (g1.node_count() != g2.node_count() || g1.edge_count() != g2.edge_count()) return false;
  return g1.total_degree_sequence() == g2.total_degree_sequence();
}

using RowCheck = bool (*)(const va::RowView&, std::uint64_t, const va::RowView&, std::uint64_t);

// The order of the tests is visible to callers: graphs whose invariants differ answer False even
// when directed, and the directed refusal is raised only for pairs that agree. Two directed graphs
// of 3 and 4 nodes therefore give False, not an exception.
template <RowCheck Check>
py::PyResult undirected_precheck(py::Args& a) {
  VKO_TRY(auto graphs, graph_pair(a));
  auto& [g1, g2] = graphs;
  if (!invariants_agree(g1, g2)) return py::boolean(false);
  if (g1.is_directed() || g2.is_directed()) return bridge::directed_not_implemented();
  // The edge counts given to Check come from these simple stores, not from g1.edge_count(), so
  // that they go with the simple rows. Stores and rows stay in this frame because the kernel reads
  // them while the lock is released.
  VKO_TRY(bridge::UndirectedRows s1, g1.undirected());
  VKO_TRY(bridge::UndirectedRows s2, g2.undirected());
  VKO_TRY(auto r1, g1.undirected_rows());
  VKO_TRY(auto r2, g2.undirected_rows());
  return py::boolean(released([&] { return Check(r1->view(), s1->edge_count(), r2->view(), s2->edge_count()); }));
}

// The mappings as dicts from g1's nodes to g2's, keys in g1's node order.
py::PyResult mapping_dict(const NodeObjects& o1, const NodeObjects& o2, const std::vector<std::uint32_t>& img) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  // Position in img is a g1 index and the value there a g2 index: {2, 0, 1} sends g1's node 0 to
  // g2's node 2, node 1 to 0 and node 2 to 1.
  for (std::size_t i = 0; i < img.size(); ++i) {
    PyObject* k = o1.at(i);
    PyObject* v = o2.at(img[i]);
    if (!k || !v) return py::Error::raised();
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), k, v)));
  }
  return d;
}

// Graphs of different direction give an empty result here, where is_isomorphic raises. Edges come
// from simple_edges, so multiplicity is ignored: a double edge and a single edge between two nodes
// map onto each other. With first_only the callers need just one mapping.
py::Result<std::vector<std::vector<std::uint32_t>>> mappings(GraphRef& g1, GraphRef& g2, bool first_only) {
  if (g1.is_directed() != g2.is_directed()) return std::vector<std::vector<std::uint32_t>>{};
  VKO_TRY(va::IsoEdges e1, simple_edges(g1));
  VKO_TRY(va::IsoEdges e2, simple_edges(g2));
  return released([&] { return va::isomorphism_mappings(e1, e2, first_only, va::IsoOrder::node_order); });
}

}  // namespace

py::PyResult is_isomorphic(py::Args& a) {
  VKO_TRY(auto graphs, graph_pair(a));
  auto& [g1, g2] = graphs;
  // Mixed directions raise before any count is compared; unequal counts then answer False without
  // building edge lists.
  if (g1.is_directed() != g2.is_directed()) return error_to_py(ErrorKind::general, "Graphs G1 and G2 are not of the same type.");
  if (g1.node_count() != g2.node_count() || g1.edge_count() != g2.edge_count()) return py::boolean(false);
  // Multigraphs are compared with their edge multiplicities.
  VKO_TRY(va::IsoEdges e1, counted_edges(g1));
  VKO_TRY(va::IsoEdges e2, counted_edges(g2));
  return py::boolean(released([&] { return va::is_isomorphic(e1, e2); }));
}

py::PyResult could_be_isomorphic(py::Args& a) { return undirected_precheck<&va::could_be_isomorphic>(a); }

py::PyResult fast_could_be_isomorphic(py::Args& a) { return undirected_precheck<&va::fast_could_be_isomorphic>(a); }

// Answers from the invariants alone: no kernel runs, and directed graphs are accepted, unlike in
// the two checks above. True means only that nothing ruled the pair out.
py::PyResult faster_could_be_isomorphic(py::Args& a) {
  VKO_TRY(auto graphs, graph_pair(a));
  return py::boolean(invariants_agree(graphs.first, graphs.second));
}

py::PyResult vf2pp_isomorphism_accel(py::Args& a) {
  VKO_TRY(auto graphs, graph_pair(a));
  auto& [g1, g2] = graphs;
  VKO_TRY(auto found, mappings(g1, g2, true));
  // This test must stay ahead of front(), which is undefined on an empty vector. It also saves
  // fetching node objects when there is nothing to translate.
  if (found.empty()) return py::none();
  VKO_TRY(NodeObjects o1, g1.node_objects());
  VKO_TRY(NodeObjects o2, g2.node_objects());
  return mapping_dict(o1, o2, found.front());
}

py::PyResult vf2pp_all_isomorphisms_accel(py::Args& a) {
  VKO_TRY(auto graphs, graph_pair(a));
  auto& [g1, g2] = graphs;
  VKO_TRY(auto found, mappings(g1, g2, false));
  // PyList_New leaves the slots null, so the list is made at its exact final length and the loop
  // fills each slot before the list is returned.
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(found.size()))));
  if (found.empty()) return list;
  VKO_TRY(NodeObjects o1, g1.node_objects());
  VKO_TRY(NodeObjects o2, g2.node_objects());
  for (std::size_t i = 0; i < found.size(); ++i) {
    VKO_TRY(py::Owned d, mapping_dict(o1, o2, found[i]));
    // PyList_SetItem takes over the reference even when it fails, hence release(); keeping
    // ownership in d would drop the dict twice.
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), d.release())));
  }
  return list;
}

}  // namespace _vko::algorithms::isomorphism
