// Eulerian tests, paths and circuits of the four graph classes: each
// function borrows its graph, rejects the null graph and a source that is no
// node, takes the incidence rows of the class (every parallel edge and keyed
// arc an edge of its own) and runs its test or walk with the lock released.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/components/components.hpp"
#include "algorithms/euler/euler.hpp"
#include "python/algorithms/euler/euler.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::euler {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;

using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// Decides whether a graph has an Eulerian path or circuit and lists the edges of one. The
// yes-or-no functions go through is_eulerian_of and has_eulerian_path_of, which test degrees and
// connectivity on the store of each class. The functions that return edges build a Tour first and
// hand its rows to a kernel, whose index pairs pair_list turns into node objects. The null graph
// has to be refused before these steps.
constexpr const char* kNotEulerian = "G is not Eulerian.";
constexpr const char* kNoPaths = "Graph has no Eulerian paths.";


// Gets the compressed rows with the lock released and turns a refusal by the store into a Python
// error. The shared pointer keeps the rows alive for the caller.
py::Result<std::shared_ptr<const vko_classes::digraph::DiCsr>> csr_of(const vko_classes::digraph::DiGraph& d) {
  auto csr = released([&] { return d.csr(); });
  if (!csr) return bridge::store_refused(csr.error());
  return csr.value();
}
py::Result<std::shared_ptr<const vko_classes::digraph::DiCsr>> csr_of(const vko_classes::digraph::MultiDiGraph& d) {
  auto csr = released([&] { return d.csr(); });
  if (!csr) return bridge::store_refused(csr.error());
  return csr.value();
}

// The rows a tour of `g` walks, with what they borrow kept alive: the
// compressed rows of a directed class and the simple directed store whose
// strong components the directed gate counts.
struct Tour {
  ka::TourRows rows;
  std::shared_ptr<const vko_classes::digraph::DiCsr> csr;
  // Filled for the two directed classes only; an undirected tour leaves it at its default.
  bridge::DirectedRows simple;
};

// The store getters are tried in turn, and the last branch relies on the graph being a
// MultiDiGraph once the other three gave null. The directed rows are built from the object behind
// t.csr, so csr has to be set before rows.
py::Result<Tour> tour_of(GraphRef& g) {
  Tour t;
  if (const auto* s = g.graph_store()) {
    t.rows = released([&] { return ka::tour_rows(*s); });
  } else if (const auto* m = g.multigraph_store()) {
    t.rows = released([&] { return ka::tour_rows(*m); });
  } else if (const auto* d = g.digraph_store()) {
    VKO_TRY(t.simple, g.directed_rows());
    VKO_TRY(t.csr, csr_of(*d));
    t.rows = released([&] { return ka::tour_rows(*d, *t.csr); });
  } else {
    const auto* md = g.multidigraph_store();
    VKO_TRY(t.simple, g.directed_rows());
    VKO_TRY(t.csr, csr_of(*md));
    t.rows = released([&] { return ka::tour_rows(*md, *t.csr); });
  }
  return t;
}

// The node index of an optional source, checked against the graph.
py::Result<std::optional<std::uint32_t>> source_index(const GraphRef& g, const std::optional<py::Borrowed>& source) {
  // No source is a success with an empty optional, which leaves the choice of start to the kernel.
  if (!source) return std::optional<std::uint32_t>();
  VKO_TRY(std::string key, bridge::node_key_of(source->get()));
  // This check has to come before the index lookup below, which is dereferenced without a test of
  // its own.
  VKO_CHECK(bridge::validate_node(g, key, source->get(), "Source"));
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*g.node_index(key)));
}

py::PyResult pair_list(const GraphRef& g, const std::vector<vko_classes::IndexPair>& pairs) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_pair_list(objs, pairs);
}

// ---- the tests by class ----

py::Result<bool> graph_is_eulerian(const vko_classes::Graph& s) {
  // A self-loop fills one place in its row but adds 2 to the degree, so the row length must be odd
  // exactly when there is a loop. Two neighbours and a loop give length 3 and degree 4, which
  // passes; one neighbour and a loop give length 2 and degree 3, which fails. Nodes beyond the end
  // of either list count as having no entries.
  const auto& adj = s.adjacency();
  const auto& loops = s.self_loop_flags();
  for (std::size_t i = 0; i < s.node_count(); ++i) {
    const bool loop = i < loops.size() && loops[i];
    const std::size_t len = i < adj.size() ? adj[i].size() : 0;
    if ((len % 2 == 1) != loop) return false;
  }
  return released([&] { return ka::is_connected(s).connected; });
}

// The cheap degree tests come first and connectivity runs only if they pass.
py::Result<bool> is_eulerian_of(GraphRef& g) {
  if (g.node_count() == 0) return bridge::null_graph_connectivity();
  if (const auto* s = g.graph_store()) return graph_is_eulerian(*s);
  if (const auto* m = g.multigraph_store()) {
    VKO_TRY(bridge::UndirectedRows p, g.undirected());
    // A lone node without edges passes, while in a larger graph one node without edges is enough
    // for false.
    if (p->node_count() > 1)
      for (std::size_t i = 0; i < p->node_count(); ++i)
        if (p->degree_by_index(i) == 0) return false;
    // Parity is read from the multigraph itself so that parallel edges count. Two nodes joined by
    // two edges have degree 2 each and pass.
    for (std::size_t i = 0; i < m->node_count(); ++i)
      if (m->degree_at_position(i) % 2 == 1) return false;
    return released([&] { return ka::is_connected(*p).connected; });
  }
  // Every node needs as many arcs in as out, and the whole graph must be one strong component. An
  // isolated node is balanced at 0 and 0, but in a larger graph it forms a second component.
  if (const auto* d = g.digraph_store()) {
    VKO_TRY(auto csr, csr_of(*d));
    for (std::size_t i = 0; i < csr->node_count(); ++i)
      if (csr->successors(i).size() != csr->predecessors(i).size()) return false;
    return released([&] { return ka::number_strongly_connected_components(*d) == 1; });
  }
  const auto* md = g.multidigraph_store();
  for (std::size_t i = 0; i < md->node_count(); ++i)
    if (md->out_key_count_at(i) != md->in_key_count_at(i)) return false;
  // Parallel arcs do not change what can be reached, so the simple store is enough for counting
  // components.
  VKO_TRY(bridge::DirectedRows p, g.directed_rows());
  return released([&] { return ka::number_strongly_connected_components(*p) == 1; });
}

// Degrees of a MultiGraph as Python shows them: g.nodes() in order, each
// g.degree[node] as an unsigned integer; how many are odd.
py::Result<std::size_t> python_odd_degrees(PyObject* obj) {
  VKO_TRY(py::Owned nodes, py::take(PyObject_CallMethod(obj, "nodes", nullptr)));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nodes.get())));
  std::vector<py::Owned> items;
  while (PyObject* item = PyIter_Next(it.get())) items.push_back(py::Owned::steal(item));
  // PyIter_Next returns null both at the end and on an error, so the error state has to be checked
  // after the loop.
  if (PyErr_Occurred()) return py::Error::raised();
  VKO_TRY(py::Owned degree, py::take(PyObject_GetAttrString(obj, "degree")));
  std::size_t odd = 0;
  for (const auto& node : items) {
    VKO_TRY(py::Owned d, py::take(PyObject_GetItem(degree.get(), node.get())));
    const unsigned long long v = PyLong_AsUnsignedLongLong(d.get());
    // The all-ones value may be a real result or the failure mark, and only the error state tells
    // them apart. A negative degree or one that is not an int ends here.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return py::Error::raised();
    odd += v % 2;
  }
  return odd;
}

py::Result<bool> has_eulerian_path_of(GraphRef& g) {
  if (g.node_count() == 0) return bridge::null_graph_connectivity();
  // With this class refused, the last branch below can take the graph to be a DiGraph.
  if (g.kind() == GraphClassKind::MultiDiGraph)
    return error_to_py(ErrorKind::not_implemented, "not implemented for multidigraph type");
  if (const auto* s = g.graph_store()) {
    const std::size_t n = s->node_count();
    if (n >= 2)
      for (std::size_t i = 0; i < n; ++i)
        if (s->degree_by_index(i) == 0) return false;
    return released([&] { return ka::has_eulerian_path(ka::tour_rows(*s)).answer; });
  }
  if (g.multigraph_store()) {
    VKO_TRY(bridge::UndirectedRows p, g.undirected());
    if (p->node_count() > 1)
      for (std::size_t i = 0; i < p->node_count(); ++i)
        if (p->degree_by_index(i) == 0) return false;
    // This runs Python code and so needs the lock held. An open walk leaves its two end nodes with
    // odd degree and a closed one leaves none, so other counts rule a path out.
    VKO_TRY(std::size_t odd, python_odd_degrees(g.object()));
    if (odd != 0 && odd != 2) return false;
    return released([&] { return ka::is_connected(*p).connected; });
  }
  const auto* d = g.digraph_store();
  VKO_TRY(auto csr, csr_of(*d));
  const std::size_t n = csr->node_count();
  bool balanced = true;
  for (std::size_t i = 0; i < n && balanced; ++i)
    balanced = csr->successors(i).size() == csr->predecessors(i).size();
  // A circuit is also a path, so a balanced, strongly connected graph needs no further test.
  if (balanced && released([&] { return ka::number_strongly_connected_components(*d) == 1; })) return true;
  // For the arcs a->b and b->c, node a has one more arc out and counts as a start, c has one more
  // in and counts as an end, and b is balanced. A difference above 1 at some node returns false at
  // once. One start and one end at most may remain, and weak connectivity then decides.
  std::size_t ends = 0, starts = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto out = static_cast<std::int64_t>(csr->successors(i).size());
    const auto in = static_cast<std::int64_t>(csr->predecessors(i).size());
    if (in == out + 1) ++ends;
    else if (out == in + 1) ++starts;
    else if (in != out) return false;
  }
  if (ends > 1 || starts > 1) return false;
  return released([&] { return ka::is_weakly_connected(*d); });
}

}  // namespace

py::PyResult is_eulerian(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bool answer, is_eulerian_of(g));
  return py::boolean(answer);
}

py::PyResult has_eulerian_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bool answer, has_eulerian_path_of(g));
  return py::boolean(answer);
}

// True when there is a path but no circuit, as in a-b-c. The path test runs first, so its errors
// for the null graph and for MultiDiGraph apply here too.
py::PyResult is_semieulerian(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bool path, has_eulerian_path_of(g));
  if (!path) return py::boolean(false);
  VKO_TRY(bool circuit, is_eulerian_of(g));
  return py::boolean(!circuit);
}

py::PyResult eulerian_circuit(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.opt<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.node_count() == 0) return bridge::null_graph_connectivity();
  // The source is checked before the tour is built, so an unknown source is reported even if the
  // graph has no circuit.
  VKO_TRY(auto start, source_index(g, source));
  VKO_TRY(Tour t, tour_of(g));
  if (t.rows.any_isolated()) return error_to_py(ErrorKind::general, kNotEulerian);
  // The simple store is passed as a pointer because only directed tours have one. An empty result
  // gives the same error as an isolated node.
  auto circuit = released([&] { return ka::eulerian_circuit(t.rows, start, t.simple.get()); });
  if (!circuit) return error_to_py(ErrorKind::general, kNotEulerian);
  return pair_list(g, circuit->pairs);
}

py::PyResult eulerian_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.opt<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.node_count() == 0) return bridge::null_graph_connectivity();
  VKO_TRY(auto start, source_index(g, source));
  // This comes after the source check, so an unknown source in a MultiDiGraph is reported as such.
  if (g.kind() == GraphClassKind::MultiDiGraph) return bridge::multigraph_not_implemented();
  VKO_TRY(Tour t, tour_of(g));
  std::optional<ka::EulerianPathResult> path;
  if (g.is_directed()) {
    // Dereferencing t.simple is valid because tour_of fills it for a directed graph. The kernel
    // alone judges degrees and connectivity here, while the undirected branch tests degrees first.
    path = released([&] { return ka::eulerian_path_directed(t.rows, *t.simple, start); });
  } else {
    const ka::TourRows& r = t.rows;
    const std::size_t n = r.node_count();
    if (r.any_isolated()) return error_to_py(ErrorKind::general, kNoPaths);
    std::vector<std::size_t> odd;
    for (std::size_t i = 0; i < n; ++i)
      if (r.degree(i) % 2 == 1) odd.push_back(i);
    if (odd.size() != 0 && odd.size() != 2) return error_to_py(ErrorKind::general, kNoPaths);
    if (start) {
      if (n >= 2 && r.isolated(*start)) return error_to_py(ErrorKind::general, kNoPaths);
      // With two odd nodes, a path has to start at one of them. In a-b-c the odd nodes are 0 and
      // 2, so the source b, index 1, is refused.
      if (odd.size() == 2 && odd[0] != *start && odd[1] != *start) return error_to_py(ErrorKind::general, kNoPaths);
    }
    path = released([&] { return ka::eulerian_path(r, start); });
  }
  if (!path) return error_to_py(ErrorKind::general, kNoPaths);
  return pair_list(g, path->pairs);
}

}  // namespace _vko::algorithms::euler
