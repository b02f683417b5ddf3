// Basic node and edge functions, degree-sequence tests, bipartite tests,
// tournaments and the native greedy tour.
#include "algorithms/basic/basic.hpp"

#include "python/algorithms/basic/basic.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::basic {

namespace {

namespace kb = vko_algorithms::basic;
using bridge::extract_graph;
using bridge::directed_not_implemented;
using bridge::GraphRef;
using bridge::key_list;
using bridge::NodeObjects;
using vko_classes::NodeIndex;

// Maps kernel indices to Python node objects through the graph's own object table, so the indices
// must follow the node numbering of g. It works on Python objects, which is why callers release
// the lock around the kernel alone and call this afterwards.
py::PyResult indices_to_list(const GraphRef& g, const std::vector<NodeIndex>& nodes) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_list(objs, nodes);
}

// ---- basic node and edge functions ----

}  // namespace

// The direction flag selects the formula: 4 nodes and 3 edges give 6/12 = 0.5 when undirected and
// 3/12 = 0.25 when directed.
py::PyResult density(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto counts, g.simple_counts());
  return py::take(PyFloat_FromDouble(kb::density(counts.first, counts.second, g.is_directed())));
}

py::PyResult is_empty(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto counts, g.simple_counts());
  // The second count is the number of edges, so a graph that has nodes but no edges is empty too.
  return py::boolean(counts.second == 0);
}

// Asks for each store in turn; a null pointer means that g is of another class. The simple stores
// yield node indices and the multigraph stores yield node keys, so the two kinds need different
// list builders.
py::PyResult isolates(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (auto* s = g.graph_store()) return indices_to_list(g, bridge::released([&] { return kb::isolates(*s); }));
  if (auto* s = g.digraph_store())
    return indices_to_list(g, bridge::released([&] { return kb::isolates_directed(*s); }));
  if (auto* s = g.multigraph_store())
    return key_list(g, bridge::released([&] { return s->isolates(); }));
  // No null test is made here: after three misses, the MultiDiGraph store is the one class left.
  auto* s = g.multidigraph_store();
  return key_list(g, bridge::released([&] { return s->isolates(); }));
}

// For the multigraph classes the full list of isolates is built just to take its size, while the
// simple classes have counting kernels.
py::PyResult number_of_isolates(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  std::size_t count = 0;
  if (auto* s = g.graph_store()) count = bridge::released([&] { return kb::number_of_isolates(*s); });
  else if (auto* s = g.digraph_store())
    count = bridge::released([&] { return kb::number_of_isolates_directed(*s); });
  else if (auto* s = g.multigraph_store())
    count = bridge::released([&] { return s->isolates().size(); });
  else if (auto* s = g.multidigraph_store())
    count = bridge::released([&] { return s->isolates().size(); });
  return py::take(PyLong_FromSize_t(count));
}

py::PyResult is_isolate(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto node, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(node.get()));
  // Validation must come before the index lookup, because the next line dereferences the lookup
  // result without testing it. A node that is not in the graph leaves here with an error.
  VKO_CHECK(bridge::validate_node(g, key, node.get(), "Node"));
  const std::size_t i = *g.node_index(key);
  // The simple stores are asked by index and the multigraph stores by key, so the lambda needs
  // both. It touches only native data, as the lock is released while it runs.
  return py::boolean(bridge::released([&] {
    if (auto* s = g.graph_store()) return kb::is_isolate(*s, i);
    if (auto* s = g.digraph_store()) return kb::is_isolate_directed(*s, i);
    if (auto* s = g.multigraph_store()) return s->is_isolate(key);
    return g.multidigraph_store()->is_isolate(key);
  }));
}

// Collects index pairs first, from directed or undirected rows, and turns them into Python pairs
// once the kernel is done. Both branches fill the same vector, so the conversion at the end is
// shared.
py::PyResult non_edges(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  std::vector<vko_classes::IndexPair> pairs;
  if (g.is_directed()) {
    VKO_TRY(auto rows, g.directed_rows());
    // This reference points into what rows holds, so rows has to stay in scope until the kernel
    // has returned.
    const auto& d = *rows;
    const std::uint64_t n = d.node_count();
    // n * n is the number of ordered node pairs, 1,000,000 for 1,000 nodes, and is passed to
    // release_for together with the kernel.
    pairs = bridge::release_for(n * n, [&] { return kb::non_edges_directed(d); });
  } else {
    VKO_TRY(auto rows, g.undirected_rows());
    pairs = bridge::released([&] { return kb::non_edges(rows->view()); });
  }
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_pair_list(objs, pairs);
}

py::PyResult non_neighbors(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto node, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  VKO_TRY(std::string key, bridge::node_key_of(node.get()));
  VKO_TRY(auto rows, g.undirected());
  // The lookup result is passed on without being dereferenced, so a node that is not in the graph
  // reaches the kernel as an absent index. There is no validate_node step here, unlike in
  // is_isolate.
  const auto index = rows->node_index(key);
  auto out = bridge::released([&] { return kb::non_neighbors(*rows, index); });
  return indices_to_list(g, out);
}

py::PyResult common_neighbors(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto u, a.get<py::Node>(1));
  VKO_TRY(auto v, a.get<py::Node>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Directed graphs are refused before the nodes are validated, so an unknown node on such a graph
  // still gets the not-implemented error.
  if (g.is_directed()) return directed_not_implemented();
  VKO_TRY(auto keys, bridge::validated_node_keys(g, u.get(), v.get(), "Node", "Node"));
  const auto& [ku, kv] = keys;
  VKO_TRY(auto rows, g.undirected());
  // Both keys were validated above, which is what permits dereferencing these lookups directly.
  // The indices come from the undirected rows while the result is converted through g, so the two
  // must number nodes alike.
  const std::size_t iu = *rows->node_index(ku);
  const std::size_t iv = *rows->node_index(kv);
  auto out = bridge::released([&] { return kb::common_neighbors(*rows, iu, iv); });
  return indices_to_list(g, out);
}

py::PyResult all_neighbors_directed_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto node, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The guard precedes directed_rows, so an undirected graph fails with this message before any
  // rows are requested.
  if (!g.is_directed()) return error_to_py(ErrorKind::general, "requires DiGraph");
  VKO_TRY(auto rows, g.directed_rows());
  VKO_TRY(std::string key, bridge::node_key_of(node.get()));
  const auto& d = *rows;
  const auto index = d.node_index(key);
  auto out = bridge::released([&] { return kb::all_neighbors_directed(d, index); });
  return indices_to_list(g, out);
}

py::PyResult nodes_with_selfloops_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Only a DiGraph takes this path, and its kernel runs with the lock held. The other classes,
  // MultiDiGraph included, go through the undirected rows with the lock released.
  if (auto* s = g.digraph_store()) return indices_to_list(g, kb::nodes_with_selfloops_directed(*s));
  VKO_TRY(auto rows, g.undirected());
  return indices_to_list(g, bridge::released([&] { return kb::nodes_with_selfloops(*rows); }));
}

py::PyResult selfloop_edges_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, g.undirected());
  auto loops = bridge::released([&] { return kb::nodes_with_selfloops(*rows); });
  std::vector<vko_classes::IndexPair> pairs;
  pairs.reserve(loops.size());
  // A self-loop starts and ends at the same node, so the index alone describes the edge: loops at
  // nodes 2 and 5 become the pairs (2, 2) and (5, 5).
  for (NodeIndex i : loops) pairs.emplace_back(i, i);
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_pair_list(objs, pairs);
}

py::PyResult number_of_selfloops_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The count is taken on the undirected rows rather than on edge keys;
  // multigraph_number_of_selfloops_accel is the function that counts parallel loops by key.
  VKO_TRY(auto rows, g.undirected());
  return py::take(PyLong_FromSize_t(bridge::released([&] { return kb::number_of_selfloops(*rows); })));
}

py::PyResult multigraph_number_of_selfloops_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (auto* s = g.multigraph_store()) return py::take(PyLong_FromUnsignedLongLong(s->number_of_selfloops()));
  if (auto* s = g.multidigraph_store()) {
    std::uint64_t count = 0;
    // Edges are grouped by node pair, with the keys of parallel edges together. Adding keys.size()
    // counts each parallel loop: three keys on one node and one key on another give 4.
    for (const auto& [pair, keys] : s->edges())
      if (pair.source == pair.target) count += keys.size();
    return py::take(PyLong_FromUnsignedLongLong(count));
  }
  return error_to_py(ErrorKind::not_implemented, "not implemented for non-multigraph type");
}

namespace {

// ---- degree sequences ----

py::Result<std::vector<std::uint64_t>> degree_argument(py::Args& a) {
  // The degrees are copied into a plain vector, so that degree_test can run its kernel with the
  // lock released and without touching a Python object.
  VKO_TRY(auto values, a.get<py::SequenceOf<py::U64>>(0));
  return std::vector<std::uint64_t>(values.begin(), values.end());
}

// The kernel is a compile-time function pointer, so each test becomes its own instance with the
// same argument reading and result conversion.
template <bool (*Test)(std::span<const std::uint64_t>)>
py::PyResult degree_test(py::Args& a) {
  VKO_TRY(auto degrees, degree_argument(a));
  return py::boolean(bridge::released([&] { return Test(degrees); }));
}

// These wrappers give the kernels the exact signature that the Test parameter demands, since a
// template argument has to be a pointer of that type.
bool graphical(std::span<const std::uint64_t> d) { return kb::is_graphical(d); }
bool multigraphical(std::span<const std::uint64_t> d) { return kb::is_multigraphical(d); }
bool pseudographical(std::span<const std::uint64_t> d) { return kb::is_pseudographical(d); }

}  // namespace

// Unpacks the (a, b) tuples by hand into native pairs before the kernel runs. The first bad item
// ends the call with an error, so the kernel never sees a partly converted sequence.
py::PyResult is_digraphical(py::Args& a) {
  VKO_TRY(auto items, a.get<py::Sequence>(0));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  pairs.reserve(items.size());
  for (const py::Owned& item : items) {
    // Only tuples and their subclasses pass; a list such as [1, 2] is a type error even though it
    // has two items.
    if (!PyTuple_Check(item.get()))
      return error_to_py(ErrorKind::type, py::not_an_instance(item.get(), "PyTuple")).for_argument("sequence");
    const Py_ssize_t len = PyTuple_Size(item.get());
    // A tuple of the wrong size is a value error rather than a type error: (1, 2, 3) is reported
    // as having length 3.
    if (len != 2)
      return error_to_py(ErrorKind::value, "expected tuple of length 2, but got tuple of length " + std::to_string(len));
    std::uint64_t v[2];
    for (int k = 0; k < 2; ++k) {
      // PyTuple_GetItem returns a borrowed reference, kept alive by the tuple that item owns. The
      // length check above keeps both positions in range.
      auto converted = py::U64::convert(PyTuple_GetItem(item.get(), k));
      if (!converted) return std::move(converted).error().for_argument("sequence");
      v[k] = *converted;
    }
    pairs.emplace_back(v[0], v[1]);
  }
  return py::boolean(bridge::released([&] { return kb::is_digraphical(pairs); }));
}

// ---- bipartite tests and tournaments ----

py::PyResult is_bipartite(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Directed graphs are not refused: they are tested on their undirected rows, so the direction of
  // an edge plays no part.
  VKO_TRY(auto rows, g.undirected_rows());
  return py::boolean(bridge::released([&] { return kb::is_bipartite(rows->view()).bipartite; }));
}

py::PyResult bipartite_sets(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, g.undirected_rows());
  // The order is passed to the kernel along with the rows, and the returned sets hold indices that
  // are converted below.
  VKO_TRY(auto order, g.canonical_order());
  auto sets = bridge::released([&] { return kb::bipartite_sets(rows->view(), *order); });
  // This check comes before any conversion, so a graph that is not bipartite gives an error and
  // never a pair of partial sets.
  if (!sets.bipartite) return bridge::not_bipartite();
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned first, bridge::index_list(objs, sets.first));
  VKO_TRY(py::Owned second, bridge::index_list(objs, sets.second));
  // PyTuple_Pack takes its own references to both lists, so first and second may drop theirs on
  // return.
  return py::take(PyTuple_Pack(2, first.get(), second.get()));
}

py::PyResult is_tournament(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // A MultiDiGraph is directed and would pass the next check, so it has to be caught here first. A
  // MultiGraph gets the message about undirected graphs instead.
  if (g.kind() == GraphClassKind::MultiDiGraph)
    return error_to_py(ErrorKind::not_implemented, "is_tournament is not defined for multigraphs.");
  if (!g.is_directed())
    return error_to_py(ErrorKind::not_implemented, "is_tournament is not defined for undirected graphs.");
  // Both checks above leave DiGraph as the only class, which is why the store pointer is
  // dereferenced without a test.
  const auto& d = *g.digraph_store();
  return py::boolean(bridge::released([&] { return kb::is_tournament(d); }));
}

// ---- greedy tour ----

py::PyResult greedy_tsp_native(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(auto source, a.opt<py::Node>(2));
  // This sync works on the Python object and is done before the graph reference is taken from it.
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // None is an ordinary result of this function: it stands for a multigraph, an empty graph, an
  // unknown source or a kernel that finds no tour. The caller cannot tell these apart.
  if (g.is_multigraph()) return py::none();
  const std::size_t n = g.node_count();
  if (n == 0) return py::none();
  // Without a source the tour starts at index 0, which exists because the empty graph has already
  // returned.
  std::size_t start = 0;
  if (source) {
    VKO_TRY(std::string key, bridge::node_key_of(source->get()));
    auto index = g.node_index(key);
    if (!index) return py::none();
    start = *index;
  }
  // The kernels read edge weights from the store, so pending edge attribute edits must be written
  // there before either one runs.
  VKO_CHECK(g.edge_attrs_current());
  std::optional<std::vector<NodeIndex>> tour;
  // Neither kernel is wrapped in released, so the lock stays held for the whole tour.
  if (auto* s = g.graph_store()) tour = kb::greedy_tsp(*s, weight, start);
  else tour = kb::greedy_tsp_directed(*g.digraph_store(), weight, start);
  if (!tour) return py::none();
  return indices_to_list(g, *tour);
}

// The template instances the module table names.
py::PyResult is_graphical(py::Args& a) { return degree_test<&graphical>(a); }
py::PyResult is_multigraphical(py::Args& a) { return degree_test<&multigraphical>(a); }
py::PyResult is_pseudographical(py::Args& a) { return degree_test<&pseudographical>(a); }

}  // namespace _vko::algorithms::basic
