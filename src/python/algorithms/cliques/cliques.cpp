// The clique functions and the independent sets.
//
// Each call borrows the graph, picks its undirected simple store (the own
// store or a multigraph's projection; the functions that take directed
// graphs their undirected projection), runs one kernel over the store's
// compressed rows with the lock released and answers in the caller's node
// objects. Orders by key bytes come from the graph's cached key order.
// maximal_independent_set draws from Python's `random` and so keeps the lock.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "algorithms/cliques/cliques.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "python/algorithms/cliques/cliques.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/collector_hold.hpp"
#include "runtime/debug_text.hpp"

namespace _vko::algorithms::cliques {

namespace {

namespace vc = vko_algorithms::cliques;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using bridge::UndirectedRows;

// The store a call works on, its compressed rows and each node's place in
// the byte order of the keys.
struct CliqueCall {
  // Kept beside the rows because the answer still needs it: the node objects are asked of it after
  // the kernel has run.
  GraphRef g;
  UndirectedRows store;
  // Shared ownership keeps the compressed rows alive for as long as a view of them is in use.
  std::shared_ptr<const vko_algorithms::CompressedRows> rows;
  // Indexed by node, and left empty when the call was made with ranked false, so only kernels that
  // take no order may run on such a call.
  std::vector<std::uint32_t> rank;

  // The view borrows from rows and must not outlive this struct.
  vko_algorithms::RowView view() const noexcept { return rows->view(); }
};

// `directed_too`: a directed graph is seen through its undirected copy, else refused.
py::Result<CliqueCall> clique_call(PyObject* obj, bool directed_too, bool ranked = true) {
  VKO_TRY(GraphRef g, extract_graph(obj));
  // The refusal comes before the projection and the key order are asked for, so a directed graph
  // is turned away without that work.
  if (!directed_too && g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(UndirectedRows store, g.undirected());
  VKO_TRY(auto rows, g.undirected_rows());
  std::vector<std::uint32_t> rank;
  if (ranked) {
    VKO_TRY(auto order, g.canonical_order());
    rank.resize(order->size());
    // Inverts the order: order lists nodes by place, rank gives the place by node. With order {2,
    // 0, 1} the loop sets rank[2]=0, rank[0]=1 and rank[1]=2, so rank is {1, 2, 0}.
    for (std::size_t k = 0; k < order->size(); ++k) rank[(*order)[k]] = static_cast<std::uint32_t>(k);
  }
  return CliqueCall{std::move(g), std::move(store), std::move(rows), std::move(rank)};
}

// The form the module functions use: the graph is argument 0, and any error from reading it passes
// straight through.
py::Result<CliqueCall> clique_call(py::Args& a, bool directed_too, bool ranked = true) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  return clique_call(obj.get(), directed_too, ranked);
}

// Builds a list of the caller's node objects in the order of the given node indices. The list is
// sized up front, so each index fills exactly one slot.
template <class Range>
py::PyResult object_list(const NodeObjects& objs, const Range& nodes) {
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(std::size(nodes)))));
  Py_ssize_t k = 0;
  for (std::uint32_t v : nodes) {
    PyObject* o = objs.at(v);
    // PyList_SetItem takes over a reference, while objs keeps its own, so one is added for the
    // list first.
    Py_INCREF(o);
    PyList_SetItem(out.get(), k++, o);
  }
  return out;
}

// PySet_Add takes its own reference, so unlike object_list nothing is added by hand here. The
// order of the nodes is lost.
template <class Range>
py::PyResult object_set(const NodeObjects& objs, const Range& nodes) {
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (std::uint32_t v : nodes) VKO_CHECK(py::check(PySet_Add(out.get(), objs.at(v))));
  return out;
}

py::PyResult clique_lists(const GraphRef& g, const vc::CliqueList& cliques) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  // Each clique allocates a list, and container allocations are what set off Python's cyclic
  // collector. The pause lasts until the function returns, so it covers the whole build.
  CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(cliques.size()))));
  for (std::size_t k = 0; k < cliques.size(); ++k) {
    VKO_TRY(py::Owned inner, object_list(objs, cliques[k]));
    // release gives the inner list's reference to the outer one. If a later clique fails, the
    // outer list is dropped with its remaining slots still null, which a list allows.
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), inner.release());
  }
  return out;
}

// values[i] must belong to node i. The dict is filled in node order and takes its own references
// to key and value, so v can be dropped after each round.
py::PyResult per_node_dict(const GraphRef& g, const std::vector<std::uint64_t>& values) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    VKO_TRY(py::Owned v, py::take(PyLong_FromUnsignedLongLong(values[i])));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(i), v.get())));
  }
  return out;
}

}  // namespace

py::PyResult find_cliques(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, false));
  auto r = released([&] { return vc::find_cliques(c.view(), c.rank); });
  return clique_lists(c.g, r.cliques);
}

py::PyResult find_cliques_recursive(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, false));
  auto r = released([&] { return vc::find_cliques_recursive(c.view(), c.rank); });
  return clique_lists(c.g, r);
}

// The kernel takes no ranks, so the call skips the key order.
py::PyResult enumerate_all_cliques(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, false, false));
  auto r = released([&] { return vc::enumerate_all_cliques_index(c.view()); });
  return clique_lists(c.g, r);
}

py::PyResult number_of_cliques(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, false, false));
  auto r = released([&] { return vc::number_of_cliques(c.view()); });
  return per_node_dict(c.g, r);
}

py::PyResult node_clique_number(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, false, false));
  auto r = released([&] { return vc::node_clique_number(c.view()); });
  return per_node_dict(c.g, r);
}

// Only the second half of the kernel's pair is used, so no node objects are needed and a directed
// graph is answered through its projection.
py::PyResult graph_clique_number(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, true, false));
  auto r = released([&] { return vc::graph_clique_number(c.view()); });
  return py::take(PyLong_FromUnsignedLongLong(r.second));
}

// Runs the same kernel with the same ranks as max_clique and returns only the size of its result,
// so the two functions agree on a graph.
py::PyResult large_clique_size(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, true));
  auto r = released([&] { return vc::max_clique_approx(c.view(), c.rank); });
  return py::take(PyLong_FromSize_t(r.size()));
}

py::PyResult max_clique(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, true));
  auto r = released([&] { return vc::max_clique_approx(c.view(), c.rank); });
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  return object_set(objs, r);
}

py::PyResult max_weight_clique(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight_arg, a.get_or<py::Str>(1, "weight"));
  // Copied out of the argument so that the kernel, running without the lock, reads a string of its
  // own.
  const std::string weight(weight_arg);
  {
    // An argument that is no graph fails here, before the sync is tried. The block ends this
    // borrow before the sync works on the same object.
    VKO_TRY(GraphRef probe, extract_graph(obj.get()));
  }
  // Has to come before clique_call, since the weights are then read from the store that the call
  // picks.
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(CliqueCall c, clique_call(obj.get(), false, false));
  auto r = released([&] {
    const std::vector<double> w = vc::node_weights(*c.store, weight);
    return vc::max_weight_clique(c.view(), w);
  });
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  VKO_TRY(py::Owned nodes, object_list(objs, r.nodes));
  VKO_TRY(py::Owned total, py::take(PyFloat_FromDouble(r.weight)));
  // PyTuple_Pack takes its own references, so nodes and total release theirs as usual on return.
  return py::take(PyTuple_Pack(2, nodes.get(), total.get()));
}

py::PyResult make_max_clique_graph(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, false));
  auto r = released([&] { return vc::make_max_clique_graph(*c.store, c.view(), c.rank); });
  // The kernel builds a new graph store, which can refuse an insertion; that refusal is turned
  // into a Python error here.
  if (!r) return bridge::store_refused(r.error());
  return bridge::accel_graph_to_py_standalone(r.value());
}

py::PyResult clique_removal(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, true));
  auto r = released([&] { return vc::clique_removal(c.view(), c.rank); });
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  CollectorPause pause;
  VKO_TRY(py::Owned independent, object_set(objs, r.independent));
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(r.cliques.size()))));
  for (std::size_t k = 0; k < r.cliques.size(); ++k) {
    VKO_TRY(py::Owned s, object_set(objs, r.cliques[k]));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), s.release());
  }
  return py::take(PyTuple_Pack(2, independent.get(), list.get()));
}

py::PyResult maximum_independent_set(py::Args& a) {
  VKO_TRY(CliqueCall c, clique_call(a, true));
  auto r = released([&] { return vc::maximum_independent_set(c.view(), c.rank); });
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  return object_set(objs, r);
}

namespace {

// ["k1", "k2"]: the keys quoted as string literals (NUL as \u{0}).
std::string key_list_text(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k) out += ", ";
    out += vko_runtime::debug_quoted(keys[k], vko_runtime::NulEscape::code_point);
  }
  return out + "]";
}

// One `_randbelow(n)` of the random source, refused unless below n.
py::Result<std::size_t> draw_below(PyObject* source, std::size_t n) {
  VKO_TRY(py::Owned k, py::take(PyObject_CallMethod(source, "_randbelow", "(n)", static_cast<Py_ssize_t>(n))));
  const unsigned long long v = PyLong_AsUnsignedLongLong(k.get());
  // The value of -1 cast to unsigned is also a possible number, so only a pending exception tells
  // a failed conversion, such as of a negative int, from a result.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return py::Error::raised();
  // The caller uses the draw as a position among n nodes, so for n = 3 a draw of 3 must stop here.
  if (v >= n) return error_to_py(ErrorKind::index, "list index out of range");
  return static_cast<std::size_t>(v);
}

}  // namespace

// Starts from the given nodes, or from one drawn at random, then keeps drawing among the nodes
// neither chosen nor next to a chosen one until none is left. That makes the set maximal: each
// node outside it has a neighbour in it. The answer lists the start nodes first and then the picks
// in drawing order.
py::PyResult maximal_independent_set(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto seed, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(UndirectedRows store, g.undirected());
  VKO_TRY(auto rows_ptr, g.undirected_rows());
  const vko_algorithms::RowView rows = rows_ptr->view();
  std::vector<std::string> given;
  VKO_TRY(auto nodes, a.get_or<py::Object>(1, py::Borrowed(Py_None)));
  if (nodes.get() != Py_None) {
    VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nodes.get())));
    VKO_TRY(given, bridge::collect_node_keys(it.get()));
  }
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("random")));
  py::Owned source;
  // A seed gets a Random object of its own, so the same seed repeats the same draws and the
  // module's shared state is untouched. Without a seed the shared instance is used, so random.seed
  // governs the result and each draw advances that state.
  if (seed) {
    VKO_TRY(py::Owned cls, py::take(PyObject_GetAttrString(module.get(), "Random")));
    VKO_TRY(py::Owned s, py::take(PyLong_FromUnsignedLongLong(*seed)));
    VKO_TRY(source, py::take(PyObject_CallFunctionObjArgs(cls.get(), s.get(), nullptr)));
  } else {
    VKO_TRY(source, py::take(PyObject_GetAttrString(module.get(), "_inst")));
  }
  const std::size_t n = store->node_count();
  std::vector<std::uint32_t> result;  // start nodes, then picks
  std::vector<char> blocked(n, 0);
  // An empty iterable is treated like None and leads to a random start node.
  if (!given.empty()) {
    // Each key is looked up before the first one is added, so the dereference in the second loop
    // cannot meet a missing node.
    for (const std::string& key : given)
      if (!store->node_index(key)) return error_to_py(ErrorKind::unfeasible, key_list_text(given) + " is not a subset of the nodes of G");
    for (const std::string& key : given) {
      const auto i = static_cast<std::uint32_t>(*store->node_index(key));
      // The mark doubles as a test for repeats: a key given twice enters the result once.
      if (!blocked[i]) result.push_back(i);
      blocked[i] = 1;
    }
  } else {
    if (n == 0) return error_to_py(ErrorKind::index, "Cannot choose from an empty sequence");
    VKO_TRY(std::size_t k, draw_below(source.get(), n));
    result.push_back(static_cast<std::uint32_t>(k));
    // The drawn node passes through the same check as given ones, so its key is recorded for the
    // message there.
    given.emplace_back(store->node_name(k));
    blocked[k] = 1;
  }
  // `blocked` holds the start nodes now: a start node next to one is refused.
  for (std::uint32_t v : result)
    for (std::uint32_t t : rows.row(v))
      if (blocked[t]) return error_to_py(ErrorKind::unfeasible, key_list_text(given) + " is not an independent set of G");
  // Neighbours are marked only after the check has finished. On a path a-b-c with starts a and c,
  // marking b while still checking would make c look adjacent to a start node and refuse a valid
  // set.
  for (std::uint32_t v : result)
    for (std::uint32_t t : rows.row(v)) blocked[t] = 1;
  // The available nodes are the unblocked ones in node order; a Fenwick
  // tree over them finds the k-th by descent and drops a blocked one in
  // O(log n), where a list would be compacted after every pick.
  std::vector<std::uint32_t> tree(n + 1, 0);
  std::size_t available = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (!blocked[i - 1]) ++tree[i], ++available;
    // Builds the tree in O(n) by passing each finished slot's sum to its parent. The term i & (~i
    // + 1) is the lowest set bit of i, so slot 6 adds to slot 6 + 2 = 8.
    if (const std::size_t up = i + (i & (~i + 1)); up <= n) tree[up] += tree[i];
  }
  // The largest power of two not above n, the first step of the descent; for n = 5 it is 4. An
  // empty graph has returned by now, so n is at least 1.
  std::size_t top = 1;
  while (top * 2 <= n) top *= 2;
  // Returning early on a blocked node keeps available and the tree right when a node is a
  // neighbour of several picks: it is counted out once.
  auto block = [&](std::uint32_t v) {
    if (blocked[v]) return;
    blocked[v] = 1;
    --available;
    for (std::size_t i = v + 1; i <= n; i += i & (~i + 1)) --tree[i];
  };
  while (available > 0) {
    VKO_TRY(std::size_t k, draw_below(source.get(), available));
    // Walks to the longest prefix with at most k available nodes; the node after it is the k-th,
    // counted from 0. With nodes 0, 2 and 3 of four available the slots hold 1, 1, 1, 3. For k =
    // 1, slot 4 is too large, slot 2 is taken and leaves k = 0, and slot 3 is too large, so at =
    // 2, which is node 2.
    std::size_t at = 0;
    for (std::size_t step = top; step > 0; step /= 2)
      if (at + step <= n && tree[at + step] <= k) {
        at += step;
        k -= tree[at];
      }
    const auto v = static_cast<std::uint32_t>(at);
    result.push_back(v);
    // Blocking the pick itself lowers available in each round, so the loop ends.
    block(v);
    for (std::uint32_t t : rows.row(v)) block(t);
  }
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(result.size()))));
  for (std::size_t k = 0; k < result.size(); ++k) {
    VKO_TRY(py::Owned o, g.py_node_key(store->node_name(result[k])));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), o.release());
  }
  return out;
}

py::PyResult find_cliques_adjacency_sets(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Multigraphs are refused here too, not just directed graphs; the unchecked dereference of
  // graph_store below relies on this test.
  if (g.kind() != GraphClassKind::Graph) return bridge::directed_not_implemented();
  const vko_classes::Graph& store = *g.graph_store();
  VKO_TRY(auto rows_ptr, g.undirected_rows());
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // Runs with the lock held, since each step makes or changes Python objects. A node without
  // neighbours still gets an entry, with an empty set.
  for (std::size_t u = 0; u < store.node_count(); ++u) {
    VKO_TRY(py::Owned s, py::take(PySet_New(nullptr)));
    // A self-loop puts a node in its own row; it is left out so that no node counts as its own
    // neighbour.
    for (std::uint32_t t : rows_ptr->view().row(u))
      if (t != u) VKO_CHECK(py::check(PySet_Add(s.get(), objs.at(t))));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(u), s.get())));
  }
  return out;
}

}  // namespace _vko::algorithms::cliques
