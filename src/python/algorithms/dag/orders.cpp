// Topological orders and generations, all topological sorts, longest paths,
// antichains and dominators.
#include <new>

#include "algorithms/dag/dag.hpp"
#include "python/algorithms/dag/dag_functions.hpp"

namespace _vko::algorithms::dag {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using vko_classes::digraph::DiCsr;

// Answers ordering questions about directed graphs for Python. The entry points unpack their
// arguments and extract the graph with the interpreter lock held, run the computation inside
// bridge::released, and build Python objects once the lock is back. Sorting, the acyclicity test
// and the weighted longest paths treat the DiGraph and MultiDiGraph stores separately, while the
// others work on the simple directed rows. Where a kernel returns an empty optional, the graph has
// a cycle and the caller gets a has_a_cycle error.
constexpr const char* kSortCycle = "Graph contains a cycle, topological sort is not possible.";

// The compressed rows of a MultiDiGraph store (they build for every store
// whose node count fits the 32-bit indices).
std::shared_ptr<const DiCsr> csr_of(const vko_classes::digraph::MultiDiGraph& s) {
  auto csr = s.csr();
  // This helper is also called with the lock released, so it throws a C++ exception instead of
  // setting a Python one.
  if (!csr) throw std::bad_alloc();
  return csr.value();
}

// A list of lists of the graph's objects, one per name list.
template <class Lists>
py::PyResult key_lists(const GraphRef& g, const Lists& lists) {
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(lists.size()))));
  Py_ssize_t i = 0;
  for (const auto& names : lists) {
    VKO_TRY(py::Owned list, key_list(g, names));
    // PyList_SetItem takes over the reference, hence the release(). Each slot of the presized list
    // starts out null and is filled exactly once.
    PyList_SetItem(out.get(), i++, list.release());
  }
  return out;
}

// The simple directed store of a directed graph; `error` raised for the
// undirected classes.
template <class MakeError>
py::Result<bridge::DirectedRows> directed_or(GraphRef& g, MakeError&& error) {
  // The error comes as a callable so that the Python exception is set only when the graph really
  // is undirected.
  if (!g.is_directed()) return error();
  return g.directed_rows();
}

}  // namespace

// ---- topological orders ----

py::PyResult topological_sort(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (const auto* s = g.digraph_store()) {
    auto order = bridge::released([&] { return va::topological_sort_indices(*s); });
    if (!order) return error_to_py(ErrorKind::has_a_cycle, kSortCycle);
    // This kernel returns node indices, so the display objects are fetched once and picked by
    // position. The MultiDiGraph branch gets names instead and converts them through key_list.
    VKO_TRY(NodeObjects objs, g.node_objects());
    return bridge::index_list(objs, *order);
  }
  if (const auto* s = g.multidigraph_store()) {
    auto order = bridge::released([&] { return va::multidigraph_topological_sort(*s, *csr_of(*s)); });
    if (!order) return error_to_py(ErrorKind::has_a_cycle, kSortCycle);
    return key_list(g, *order);
  }
  return error_to_py(ErrorKind::general, "Topological sort not defined on undirected graphs.");
}

py::PyResult is_directed_acyclic_graph(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (const auto* s = g.digraph_store())
    return py::boolean(bridge::released([&] { return va::is_directed_acyclic_graph(*s); }));
  if (const auto* s = g.multidigraph_store())
    return py::boolean(bridge::released([&] { return va::multidigraph_is_directed_acyclic_graph(*csr_of(*s)); }));
  // An undirected graph is answered with False here, where the sorting functions raise an error.
  return py::boolean(false);
}

py::PyResult lexicographic_topological_sort(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, directed_or(g, [] {
            return error_to_py(ErrorKind::general, "Lexicographic topological sort not defined on undirected graphs.");
          }));
  auto order = bridge::released([&] { return va::lexicographic_topological_sort(*rows); });
  if (!order) return error_to_py(ErrorKind::has_a_cycle, kSortCycle);
  return key_list(g, *order);
}

py::PyResult topological_generations(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, directed_or(g, [] {
            return error_to_py(ErrorKind::general, "Topological generations not defined on undirected graphs.");
          }));
  auto result = bridge::released([&] { return va::topological_generations(*rows); });
  if (!result) return error_to_py(ErrorKind::has_a_cycle, "Graph contains a cycle, topological generations is not possible.");
  const auto& generations = result->generations;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(generations.size()))));
  for (std::size_t k = 0; k < generations.size(); ++k) {
    const auto& generation = generations[k];
    VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(generation.size()))));
    for (std::size_t i = 0; i < generation.size(); ++i) {
      const va::GenerationEntry& e = generation[i];
      // A freed node shows as it stands in the successor row of the node
      // that freed it.
      py::Owned o;
      // An entry without a parent was not freed by another node, so it has no row to be shown from
      // and uses the node's own object.
      if (e.parent) {
        VKO_TRY(o, g.py_row_key(*e.parent, e.key, false));
      } else {
        VKO_TRY(o, g.py_node_key(e.key));
      }
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o.release());
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), list.release());
  }
  return out;
}

// The result may hold every ordering of the graph: it stops with MemoryError
// while half the available memory is still free for the Python lists.
py::PyResult all_topological_sorts_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, directed_or(g, [] { return error_to_py(ErrorKind::general, "all_topological_sorts requires a DiGraph"); }));
  auto orders = bridge::released([&] {
    // The number of orders can grow factorially: 10 nodes without edges already have 10! =
    // 3,628,800 of them.
    return va::all_topological_sorts(*rows, va::EnumerationLimit{va::available_memory() / 2});
  });
  return key_lists(g, orders);
}

// ---- longest paths ----

namespace {

// Length picks the result at compile time: the nodes of the path when false, its length when true.
// Both public functions share this body, so argument handling and error cases stay the same for
// them.
template <bool Length>
py::PyResult longest_path(py::Args& a, const char* undirected_text) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight, a.opt<py::Str>(1));
  VKO_TRY(double default_weight, a.get_or<py::Float>(2, 1.0));
  // Only the weighted form reads edge attributes, so the sync is skipped when no weight name is
  // given.
  if (weight) VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed()) return error_to_py(ErrorKind::general, undirected_text);
  const auto cycle = [] { return error_to_py(ErrorKind::has_a_cycle, "Graph contains a cycle."); };
  if (!weight) {
    VKO_TRY(auto rows, g.directed_rows());
    auto path = bridge::released([&] { return va::dag_longest_path(*rows); });
    if (!path) return cycle();
    // The unweighted length counts edges: a path of 4 nodes gives 3. The empty test keeps size() -
    // 1 from wrapping around on a graph without nodes. This result is a Python int, while the
    // weighted one is a float, and default_weight plays no part in it.
    if constexpr (Length) return py::take(PyLong_FromSize_t(path->empty() ? 0 : path->size() - 1));
    else return key_list(g, *path);
  }
  VKO_CHECK(g.edge_attrs_current());
  // A MultiDiGraph weighs each ordered pair by its heaviest parallel edge.
  if (const auto* s = g.multidigraph_store()) {
    // The shared pointer is held in a local so that the rows stay alive while the kernel runs
    // without the lock.
    const auto csr = csr_of(*s);
    if constexpr (Length) {
      auto length = bridge::released(
          [&] { return va::multidigraph_dag_longest_path_length_weighted(*s, *csr, *weight, default_weight); });
      if (!length) return cycle();
      return py::take(PyFloat_FromDouble(*length));
    } else {
      auto path = bridge::released(
          [&] { return va::multidigraph_dag_longest_path_weighted(*s, *csr, *weight, default_weight); });
      if (!path) return cycle();
      return key_list(g, *path);
    }
  }
  // The graph is known to be directed and the MultiDiGraph case has returned, so the simple
  // directed store is the one left to read.
  const auto* s = g.digraph_store();
  if constexpr (Length) {
    auto length = bridge::released([&] { return va::dag_longest_path_length_weighted(*s, *weight, default_weight); });
    if (!length) return cycle();
    return py::take(PyFloat_FromDouble(*length));
  } else {
    auto path = bridge::released([&] { return va::dag_longest_path_weighted(*s, *weight, default_weight); });
    if (!path) return cycle();
    return key_list(g, *path);
  }
}

}  // namespace

py::PyResult dag_longest_path(py::Args& a) {
  return longest_path<false>(a, "dag_longest_path not defined on undirected graphs.");
}

py::PyResult dag_longest_path_length(py::Args& a) {
  return longest_path<true>(a, "dag_longest_path_length not defined on undirected graphs.");
}

// ---- antichains ----

py::PyResult antichains(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, directed_or(g, [] {
            return error_to_py(ErrorKind::not_implemented, "antichains is not defined for undirected graphs.");
          }));
  auto chains = bridge::released(
      [&] { return va::antichains(*rows, va::EnumerationLimit{va::available_memory() / 2}); });
  return key_lists(g, chains);
}

// ---- dominators ----

namespace {

// The simple directed store and the start key, the class tested before the
// start node is looked at.
struct DominatorInput {
  bridge::DirectedRows rows;
  // Kept as an owned string, so the kernel can read it without the lock and without touching the
  // Python object it came from.
  std::string start;
};

// The caller extracts the graph first and passes it in, because it needs the same GraphRef
// afterwards to turn the resulting names back into Python objects.
py::Result<DominatorInput> dominator_input(py::Args& a, GraphRef& g, const char* undirected_text) {
  VKO_TRY(auto start, a.get<py::Node>(1));
  if (!g.is_directed()) return error_to_py(ErrorKind::not_implemented, undirected_text);
  VKO_TRY(std::string key, bridge::node_key_of(start.get()));
  VKO_TRY(auto rows, g.directed_rows());
  return DominatorInput{std::move(rows), std::move(key)};
}

}  // namespace

py::PyResult immediate_dominators(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(DominatorInput in, dominator_input(a, g, "immediate_dominators is not defined for undirected graphs."));
  // With edges a-b, a-c, b-d and c-d directed away from start a, node d has a as its immediate
  // dominator, since neither b nor c lies on every path to it.
  auto idom = bridge::released([&] { return va::immediate_dominators(*in.rows, in.start); });
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [node, dominator] : idom) {
    VKO_TRY(py::Owned k, g.py_node_key(node));
    VKO_TRY(py::Owned v, g.py_node_key(dominator));
    // Unlike PyList_SetItem, PyDict_SetItem takes its own references, so k and v keep theirs and
    // drop them at the end of the round.
    if (PyDict_SetItem(out.get(), k.get(), v.get()) < 0) return py::Error::raised();
  }
  return out;
}

py::PyResult dominance_frontiers(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(DominatorInput in, dominator_input(a, g, "dominance_frontiers is not defined for undirected graphs."));
  auto frontiers = bridge::released([&] { return va::dominance_frontiers(*in.rows, in.start); });
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [node, frontier] : frontiers) {
    VKO_TRY(py::Owned k, g.py_node_key(node));
    // A node listed with an empty frontier still gets an entry, holding an empty set. In a graph
    // with edges a-b, a-c, b-d and c-d directed away from start a, the frontiers of b and c are
    // both {d}, where the two branches meet.
    VKO_TRY(py::Owned set, py::take(PySet_New(nullptr)));
    for (const std::string& member : frontier) {
      VKO_TRY(py::Owned m, g.py_node_key(member));
      if (PySet_Add(set.get(), m.get()) < 0) return py::Error::raised();
    }
    if (PyDict_SetItem(out.get(), k.get(), set.get()) < 0) return py::Error::raised();
  }
  return out;
}

}  // namespace _vko::algorithms::dag
