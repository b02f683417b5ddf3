// Closeness, harmonic, reaching, VoteRank, degree, group and dispersion
// centralities: the graph borrowed, the kernel run on its simple store with
// the lock released (degree: written straight from the store with it held),
// the answer keyed by the caller's node objects.
#include "algorithms/centrality/closeness.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "python/algorithms/centrality/centrality.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::centrality {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// {node object: score} in node order.
py::PyResult score_dict(const GraphRef& g, std::span<const double> scores) {
  // scores[i] belongs to the node at position i, so the span may not be longer than the graph's
  // node list. It runs after the kernel has returned and the lock is held again. Callers may pass
  // a vector from a temporary: it lives until the end of the full expression, which is after this
  // call returns.
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // PyDict_SetItem takes its own references, so v drops its share at the end of each pass and
    // the dict keeps the float alive.
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(scores[i])));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs.at(i), v.get())));
  }
  return d;
}

// {node object: score(count(i))} for i < n, in node order; {node: 1.0} for
// one node. A score depends on the node's count alone, so nodes of one count
// share one float object. Written with the lock held.
template <class Count, class Score>
py::PyResult degree_dict(const GraphRef& g, std::size_t n, Count&& count, Score&& score) {
  // `count` maps a node position to an integer and `score` maps that integer to the float. For n
  // == 0 the empty dict goes back before the node objects are asked for.
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  if (n == 0) return d;
  VKO_TRY(NodeObjects objs, g.node_objects());
  // A lone node scores 1.0 whatever its count, even with a self-loop. Returning here also keeps
  // `score` from being called with n - 1 == 0, which the in- and out-degree callers divide by.
  if (n == 1) {
    VKO_TRY(py::Owned one, py::take(PyFloat_FromDouble(1.0)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs.at(0), one.get())));
    return d;
  }
  // The float of each count met so far, by count (counts stay below 2n).
  std::vector<py::Owned> made;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = count(i);
    // Slots are added on demand, by doubling up to 2n, while k + 1 inside the max guarantees that
    // slot k exists whatever the cap says. With n = 10, a first count of 3 grows the size from 0
    // to max(4, 0) = 4, and a later count of 4 grows it to max(5, min(8, 20)) = 8.
    if (k >= made.size()) made.resize(std::max(k + 1, std::min(2 * made.size(), 2 * n)));
    // An empty slot means this count is new. The first node with it pays for the float and later
    // ones reuse it: degrees 2, 3, 2, 2 create two floats for four entries.
    if (!made[k]) {
      VKO_TRY(made[k], py::take(PyFloat_FromDouble(score(k))));
    }
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs.at(i), made[k].get())));
  }
  return d;
}

// Turns the arm's text into the kernel's enum. Text the kernel does not recognise becomes a
// ValueError that carries the kernel's own message.
py::Result<ka::BitParArm> parse_arm(std::string_view text) {
  if (auto arm = ka::parse_bitpar_arm(text)) return *arm;
  return error_to_py(ErrorKind::value, ka::bitpar_arm_error_message(text));
}

// ---- closeness and harmonic ----

}  // namespace

py::PyResult closeness_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Without edges each node scores 0.0, so the answer is written directly and neither a store nor
  // a kernel is needed.
  if (g.edge_count() == 0) return score_dict(g, std::vector<double>(g.node_count(), 0.0));
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    return score_dict(g, released([&] { return ka::closeness_centrality_directed(*store); }).scores);
  }
  VKO_TRY(auto store, g.undirected());
  return score_dict(g, released([&] {
                      // Auto leaves the choice of arm to the kernel, while
                      // _closeness_centrality_arm calls the same kernel with an arm named by the
                      // caller.
                      return ka::closeness_centrality_generic_arm(*store, ka::BitParArm::Auto);
                    }).scores);
}

namespace {

// Node keys in the iteration order of a Python set of the node objects.
py::Result<std::vector<std::string>> set_order_keys(const GraphRef& g) {
  // The set is built from the node objects themselves, so the order follows their Python hashes
  // and the set's table, not insertion order. For str nodes it can differ between processes, since
  // Python randomises string hashes by default.
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned set, py::take(PySet_New(objs.tuple.get())));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(set.get())));
  return bridge::collect_node_keys(it.get());
}

}  // namespace

py::PyResult harmonic_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The sources are collected while the lock is still held, because building and iterating a set
  // runs Python code. They set the order of the kernel's sources; the returned dict is still in
  // node order, since score_dict goes by position.
  VKO_TRY(auto sources, set_order_keys(g));
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    return score_dict(g, released([&] {
                        return ka::harmonic_centrality_directed_source_ordered(*store, sources);
                      }).scores);
  }
  VKO_TRY(auto store, g.undirected());
  return score_dict(
      g, released([&] { return ka::harmonic_centrality_source_ordered(*store, sources); }).scores);
}

namespace {

// Runs one kernel with an arm named by the caller and returns how many scores came back, not the
// scores. The kernel is a template argument, so the closeness and harmonic entries share this
// body.
template <ka::NodeScores (*Kernel)(const vko_classes::Graph&, ka::BitParArm)>
py::PyResult arm_count(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto arm_text, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(auto store, g.undirected());
  // The arm is parsed after the directed check, so a directed graph gets the not-implemented error
  // even when the arm text is wrong too. It is also parsed before the lock is released, as a bad
  // arm raises a Python error.
  VKO_TRY(auto arm, parse_arm(arm_text));
  const std::size_t rows = released([&] { return Kernel(*store, arm).scores.size(); });
  return py::take(PyLong_FromSize_t(rows));
}

// ---- degree ----

}  // namespace

// Tries the two native stores first and counts row lengths in place, through degree_dict. If
// neither pointer is set, the graph goes through its simple store and a core kernel with the lock
// released.
py::PyResult degree_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (const vko_classes::Graph* store = g.graph_store()) {
    const std::size_t n = store->node_count();
    const auto& rows = store->adjacency();
    const auto& loops = store->self_loop_flags();
    // The reciprocal is computed once and multiplied in for each distinct count. The guard avoids
    // dividing by zero for n <= 1, where degree_dict returns before it uses the factor. With n =
    // 5, s is 0.25 and a count of 3 scores 0.75.
    const double s = n > 1 ? 1.0 / static_cast<double>(n - 1) : 0.0;
    return degree_dict(
        g, n, [&](std::size_t i) { return rows.row_size(i) + (loops[i] != 0 ? 1 : 0); },
        [&](std::size_t k) { return static_cast<double>(k) * s; });
  }
  if (const vko_classes::digraph::DiGraph* store = g.digraph_store()) {
    const std::size_t n = store->node_count();
    const auto& succ = store->succ_rows();
    const auto& pred = store->pred_rows();
    const double s = n > 1 ? 1.0 / static_cast<double>(n - 1) : 0.0;
    // Out-degree and in-degree are added, so a score can exceed 1: with n = 5, three successors
    // and two predecessors give 5 * 0.25 = 1.25.
    return degree_dict(
        g, n, [&](std::size_t i) { return succ.row_size(i) + pred.row_size(i); },
        [&](std::size_t k) { return static_cast<double>(k) * s; });
  }
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    return score_dict(g, released([&] { return ka::degree_centrality_directed(*store); }));
  }
  VKO_TRY(auto store, g.undirected());
  return score_dict(g, released([&] { return ka::degree_centrality(*store); }));
}

namespace {

// The directed simple store, or PlexanthNotImplemented `text` for the
// undirected classes.
py::Result<bridge::DirectedRows> directed_only(GraphRef& g, const char* text) {
  // Callers supply the message so that each error names the function the user called. On success
  // the caller holds the simple store that its rows are read from.
  if (!g.is_directed()) return error_to_py(ErrorKind::not_implemented, text);
  return g.directed_rows();
}

// kOut selects the rows and the error text: true reads successors, false predecessors. The lengths
// are read under the lock, with no kernel involved.
template <bool kOut>
py::PyResult in_out_degree_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, directed_only(g, kOut ? "out_degree_centrality is not defined for undirected graphs."
                                            : "in_degree_centrality is not defined for undirected graphs."));
  const std::size_t n = store->node_count();
  const auto& rows = kOut ? store->succ_rows() : store->pred_rows();
  return degree_dict(
      g, n, [&](std::size_t i) { return rows.row_size(i); },
      [&](std::size_t k) { return static_cast<double>(k) / static_cast<double>(n - 1); });
}

}  // namespace

// Gets its scores from the core kernel with the lock released, where in_degree_centrality reads
// row lengths under the lock. The special case for a single node in degree_dict therefore does not
// apply on this path.
py::PyResult in_degree_centrality_kernel_ab(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, directed_only(g, "in_degree_centrality is not defined for undirected graphs."));
  return score_dict(g, released([&] { return ka::in_degree_centrality(*store); }));
}

// Sends directed graphs to the kernel even when they have a native store, which degree_centrality
// would read directly.
py::PyResult degree_centrality_directed_kernel_ab(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, directed_only(g, "degree_centrality_directed_kernel_ab requires a directed graph."));
  return score_dict(g, released([&] { return ka::degree_centrality_directed(*store); }));
}

// ---- reaching ----

py::PyResult local_reaching_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto v, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(v.get()));
  // The node is checked before a store is taken, so a bad node ends the call with a Python error
  // and the kernel is not run for it. The original object is passed along with its key.
  VKO_CHECK(bridge::validate_node(g, key, v.get(), "Node"));
  double value = 0.0;
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    value = released([&] { return ka::local_reaching_centrality_directed(*store, key); });
  } else {
    VKO_TRY(auto store, g.undirected());
    value = released([&] { return ka::local_reaching_centrality(*store, key); });
  }
  return py::take(PyFloat_FromDouble(value));
}

// Yields a single float for the whole graph, so no node objects are fetched.
py::PyResult global_reaching_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  double value = 0.0;
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    value = released([&] { return ka::global_reaching_centrality_directed(*store); });
  } else {
    VKO_TRY(auto store, g.undirected());
    value = released([&] { return ka::global_reaching_centrality(*store); });
  }
  return py::take(PyFloat_FromDouble(value));
}

// ---- VoteRank ----

py::PyResult voterank(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  // An omitted number_of_nodes reaches the kernel as an empty optional; this function sets no
  // default of its own.
  VKO_TRY(auto count, a.opt<py::U64>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  ka::VoterankResult result;
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    result = released([&] { return ka::voterank_directed(*store, count); });
  } else {
    VKO_TRY(auto store, g.undirected());
    result = released([&] { return ka::voterank(*store, count); });
  }
  VKO_TRY(NodeObjects objs, g.node_objects());
  // The kernel elects node positions. They are mapped to the caller's objects in the order of
  // election, so the list must not be sorted or put into node order.
  return bridge::index_list(objs, {result.elected.begin(), result.elected.end()});
}

namespace {

// ---- group centralities ----

// The keys of the items of an iterable, in order.
py::Result<std::vector<std::string>> iterable_keys(PyObject* items) {
  // Accepts whatever Python can iterate, including a generator, which is used up by the call. An
  // object that cannot be iterated raises from PyObject_GetIter.
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(items)));
  return bridge::collect_node_keys(it.get());
}

}  // namespace

py::PyResult group_degree_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto s, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(auto store, g.undirected());
  // Iterating s can run arbitrary Python code, so the keys are copied into C++ strings before the
  // lock is released and the kernel works from those alone.
  VKO_TRY(auto keys, iterable_keys(s.get()));
  return py::take(PyFloat_FromDouble(released([&] { return ka::group_degree_centrality(*store, keys); })));
}

namespace {

template <bool kOut>
py::PyResult group_in_out_degree_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto s, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, directed_only(g, kOut ? "group_out_degree_centrality is not defined for undirected graphs."
                                            : "group_in_degree_centrality is not defined for undirected graphs."));
  VKO_TRY(auto keys, iterable_keys(s.get()));
  // Both kernels take the same store and keys; kOut is fixed at compile time and decides which one
  // runs.
  const double value = released([&] {
    return kOut ? ka::group_out_degree_centrality(*store, keys) : ka::group_in_degree_centrality(*store, keys);
  });
  return py::take(PyFloat_FromDouble(value));
}

}  // namespace

py::PyResult group_closeness_centrality_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto items, a.get<py::Sequence>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  std::vector<std::string> keys;
  // The keys keep the order of the sequence, and repeated items are passed on to the kernel as
  // they are.
  keys.reserve(items.size());
  for (const py::Owned& item : items) {
    VKO_TRY(std::string key, bridge::node_key_of(item.get()));
    keys.push_back(std::move(key));
  }
  const auto value = released([&] { return ka::group_closeness_centrality(*store, keys); });
  // The kernel may give no value; that becomes None rather than an exception, so the Python caller
  // has to test for it.
  if (!value) return py::none();
  return py::take(PyFloat_FromDouble(*value));
}

namespace {

// ---- dispersion ----

// {v object: value} in row order.
py::PyResult dispersion_dict(const NodeObjects& objs, const ka::DispersionRow& row) {
  // Each row entry pairs a node position with a value, and the position is looked up in objs. An
  // empty row gives an empty dict.
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const auto& [v, value] : row) {
    VKO_TRY(py::Owned x, py::take(PyFloat_FromDouble(value)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs.at(v), x.get())));
  }
  return d;
}

}  // namespace

py::PyResult dispersion_full_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(double alpha, a.get<py::Float>(1));
  VKO_TRY(double b, a.get<py::Float>(2));
  VKO_TRY(double c, a.get<py::Float>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  const auto rows = released([&] { return ka::dispersion_full(*store, alpha, b, c); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // rows is indexed by node position, so u finds both the row and its key. The result is a dict of
  // dicts, read as out[u][v], and the inner dict stays alive through the reference the outer one
  // takes.
  for (std::size_t u = 0; u < rows.size(); ++u) {
    VKO_TRY(py::Owned inner, dispersion_dict(objs, rows[u]));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(u), inner.get())));
  }
  return out;
}

py::PyResult dispersion_node_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto u, a.get<py::Node>(1));
  VKO_TRY(double alpha, a.get<py::Float>(2));
  VKO_TRY(double b, a.get<py::Float>(3));
  VKO_TRY(double c, a.get<py::Float>(4));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  VKO_TRY(std::string key, bridge::node_key_of(u.get()));
  const auto row = released([&] { return ka::dispersion_node(*store, key, alpha, b, c); });
  // An empty result from the kernel becomes None. The node is not validated beforehand, unlike in
  // local_reaching_centrality.
  if (!row) return py::none();
  VKO_TRY(NodeObjects objs, g.node_objects());
  return dispersion_dict(objs, *row);
}

// The template instances the module table names.
py::PyResult _closeness_centrality_arm(py::Args& a) { return arm_count<&ka::closeness_centrality_generic_arm>(a); }
py::PyResult _harmonic_centrality_arm(py::Args& a) { return arm_count<&ka::harmonic_centrality_generic_arm>(a); }
// The flag is kOut: false reads the predecessor rows, true in the next function the successor
// rows.
py::PyResult in_degree_centrality(py::Args& a) { return in_out_degree_centrality<false>(a); }
py::PyResult out_degree_centrality(py::Args& a) { return in_out_degree_centrality<true>(a); }
py::PyResult group_in_degree_centrality(py::Args& a) { return group_in_out_degree_centrality<false>(a); }
py::PyResult group_out_degree_centrality(py::Args& a) { return group_in_out_degree_centrality<true>(a); }

}  // namespace _vko::algorithms::centrality
