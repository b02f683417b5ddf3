// The degree-structure module functions: borrow the graph, refuse the
// classes a function does not take (before any work), pick the simple store
// (the Graph's own or the call's undirected projection), run the kernel with
// the lock released and write the answer in the caller's objects.
#include "python/algorithms/clustering/degree_structure.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algorithms/clustering/clustering.hpp"
#include "algorithms/clustering/degree_structure.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::clustering {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using vko_classes::NodeIndex;

// The graph is argument 0 throughout these functions. A missing argument or an object that is no
// graph ends the call with the error from here.
py::Result<GraphRef> graph_arg(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  return extract_graph(obj.get());
}

// The undirected simple store of an undirected graph: a Graph's own, a
// MultiGraph's projection; directed classes refused.
py::Result<bridge::UndirectedRows> undirected_only(GraphRef& g) {
  // Tested first, so a directed graph is refused without building its projection.
  if (g.is_directed()) return bridge::directed_not_implemented();
  return g.undirected();
}

// Py_True and Py_False are shared objects, so the result holds a reference of its own to one of
// them.
py::PyResult py_bool(bool b) { return py::Owned::borrow(b ? Py_True : Py_False); }

// dict int -> float from (key, value) rows, in row order.
py::PyResult int_float_dict(std::span<const std::pair<std::uint64_t, double>> rows) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const auto& [k, v] : rows) {
    VKO_TRY(py::Owned key, py::take(PyLong_FromUnsignedLongLong(k)));
    VKO_TRY(py::Owned value, py::take(PyFloat_FromDouble(v)));
    // The dict takes its own references, and a key that came twice would keep its first place with
    // the last value.
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), value.get())));
  }
  return d;
}

// Element k of the result is values[k]; an empty span gives an empty list.
py::PyResult int_list(std::span<const std::uint64_t> values) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(values.size()))));
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Left as a raw pointer because PyList_SetItem takes over the reference even when it fails, so
    // there is nothing to release on either path.
    PyObject* v = PyLong_FromUnsignedLongLong(values[k]);
    if (!v) return py::Error::raised();
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), v)));
  }
  return list;
}

// The fast functions' value: the int 0 when the potential is not positive.
py::PyResult square_value(const ka::SquarePair& p) {
  // Returning here also keeps the division from a zero divisor. A pair with 1 square and potential
  // 4 gives the float 0.25, while potential 0 gives the int 0 and not 0.0.
  if (p.potential <= 0) return py::take(PyLong_FromLong(0));
  return py::take(PyFloat_FromDouble(static_cast<double>(p.squares) / static_cast<double>(p.potential)));
}

// The items of an iterable with their canonical keys, each key formed as
// its item is drawn.
struct KeyedItems {
  // Owns the items, so pointers into it stay valid while the struct lives, even if the iterable
  // made them on the fly. objects[k] and keys[k] describe the same item.
  std::vector<py::Owned> objects;
  std::vector<std::string> keys;
};
// Draws the iterable once, to its end, so a generator works too. An item that cannot be turned
// into a key stops the drawing there and its error is returned.
py::Result<KeyedItems> keyed_items(PyObject* iterable) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(iterable)));
  KeyedItems out;
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(raw);
    VKO_TRY(std::string key, bridge::node_key_of(item.get()));
    out.keys.push_back(std::move(key));
    out.objects.push_back(std::move(item));
  }
  // PyIter_Next returns null both at the end and when the iterator raises; only the pending
  // exception tells the two apart.
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

// dict {t: count} of one node's generalized degree.
py::PyResult triangle_count_dict(const ka::TriangleCounts& counts) {
  // An empty row of counts gives an empty dict, so the node still appears in the outer answer.
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const auto& [t, c] : counts) {
    VKO_TRY(py::Owned key, py::take(PyLong_FromUnsignedLongLong(t)));
    VKO_TRY(py::Owned value, py::take(PyLong_FromUnsignedLongLong(c)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), value.get())));
  }
  return d;
}

// dict {objects[k]: value_of(k)} in the order of `objects`.
template <class ObjectAt, class ValueOf>
py::PyResult keyed_dict(std::size_t count, ObjectAt&& object_at, ValueOf&& value_of) {
  // object_at lends its pointer and value_of hands over a new object; the dict adds its own
  // references to both. Values are made one at a time, and the first failure drops the dict built
  // so far. If an object comes twice, it keeps its first place and gets the last value.
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t k = 0; k < count; ++k) {
    PyObject* key = object_at(k);
    if (!key) return py::Error::raised();
    VKO_TRY(py::Owned value, value_of(k));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key, value.get())));
  }
  return d;
}

}  // namespace

// Takes every graph class, a directed one through its undirected projection, and answers in node
// order.
py::PyResult average_neighbor_degree(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  const std::vector<double> scores = released([&] { return ka::average_neighbor_degree(*rows); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_score_dict(objs, scores);
}

py::PyResult average_degree_connectivity(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  const auto found = released([&] { return ka::average_degree_connectivity(*rows); });
  return int_float_dict(found);
}

// `square_clustering` and `square_clustering_accel`: every node, in
// canonical key order.
py::PyResult square_clustering(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  const std::vector<double> scores = released([&] { return ka::square_clustering(*rows); });
  // The kernel's scores are indexed by node, and the canonical order only decides the order of
  // insertion. With order {2, 0, 1} the first entry is node 2 with scores[2].
  VKO_TRY(auto order, g.canonical_order());
  VKO_TRY(NodeObjects objs, g.node_objects());
  return keyed_dict(
      order->size(), [&](std::size_t k) { return objs.at((*order)[k]); },
      [&](std::size_t k) { return py::take(PyFloat_FromDouble(scores[(*order)[k]])); });
}

py::PyResult square_clustering_accel(py::Args& a) { return square_clustering(a); }

// Differs from square_clustering in the answer's form: entries stand in node order, not canonical
// order, and a node without potential gets the int 0 from square_value.
py::PyResult square_clustering_fast(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  const std::vector<ka::SquarePair> pairs = released([&] { return ka::square_clustering_pairs(*rows); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return keyed_dict(
      pairs.size(), [&](std::size_t k) { return objs.at(k); }, [&](std::size_t k) { return square_value(pairs[k]); });
}

// Answers for the given nodes only, in the order they were given, with the caller's own objects as
// keys and not the graph's.
py::PyResult square_clustering_fast_subset(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(auto nodes, a.get<py::Object>(1));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  VKO_TRY(KeyedItems items, keyed_items(nodes.get()));
  std::vector<NodeIndex> targets;
  std::vector<PyObject*> kept;
  for (std::size_t k = 0; k < items.keys.size(); ++k) {
    const std::optional<std::size_t> i = g.node_index(items.keys[k]);
    // Unknown items are left out of both lists, which keeps pairs[k] and kept[k] on the same node.
    // For a, x, b with x not in the graph, both lists hold two entries, for a and b.
    if (!i) continue;
    targets.push_back(static_cast<NodeIndex>(*i));
    // Borrowed from items.objects, which has to live until the dict is built.
    kept.push_back(items.objects[k].get());
  }
  const std::vector<ka::SquarePair> pairs = released([&] { return ka::square_clustering_pairs_for(*rows, targets); });
  return keyed_dict(
      pairs.size(), [&](std::size_t k) { return kept[k]; }, [&](std::size_t k) { return square_value(pairs[k]); });
}

py::PyResult generalized_degree_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  const auto counts = released([&] {
    // The kernel takes optional targets because the subset call can have gaps. Here each slot is
    // filled with its own index, so counts[k] belongs to node k.
    std::vector<std::optional<NodeIndex>> all(rows->node_map().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<NodeIndex>(i);
    return ka::generalized_degree_for(*rows, all);
  });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return keyed_dict(
      counts.size(), [&](std::size_t k) { return objs.at(k); },
      [&](std::size_t k) { return triangle_count_dict(counts[k]); });
}

py::PyResult generalized_degree_accel_subset(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(auto nodes, a.get<py::Object>(1));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  VKO_TRY(KeyedItems items, keyed_items(nodes.get()));
  std::vector<std::optional<NodeIndex>> targets;
  targets.reserve(items.keys.size());
  for (const std::string& key : items.keys) {
    const std::optional<std::size_t> i = g.node_index(key);
    // An unknown item keeps its place as an empty target, unlike in square_clustering_fast_subset,
    // where it is dropped. The final loop pairs counts[k] with items.objects[k], so leaving one
    // out here would shift the later answers onto the wrong objects.
    targets.push_back(i ? std::optional<NodeIndex>(static_cast<NodeIndex>(*i)) : std::nullopt);
  }
  const auto counts = released([&] { return ka::generalized_degree_for(*rows, targets); });
  return keyed_dict(
      counts.size(), [&](std::size_t k) { return items.objects[k].get(); },
      [&](std::size_t k) { return triangle_count_dict(counts[k]); });
}

py::PyResult is_regular(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  // An empty graph is an error here, while is_k_regular answers it for negative k with True.
  if (g.node_count() == 0) return error_to_py(ErrorKind::pointless_concept, "Graph has no nodes.");
  // Only a DiGraph goes to the kernel with its directions; a directed multigraph is seen through
  // its undirected projection like the remaining classes.
  if (g.kind() == GraphClassKind::DiGraph) {
    const auto* store = g.digraph_store();
    return py_bool(released([&] { return ka::is_regular(*store); }));
  }
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  return py_bool(released([&] { return ka::is_regular(*rows); }));
}

py::PyResult is_k_regular(py::Args& a) {
  VKO_TRY(std::int64_t k, a.get<py::Int>(1));
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  // Settled before the cast, which would turn -1 into 18446744073709551615. No node has a negative
  // degree, so the answer is true only when there are no nodes.
  if (k < 0) return py_bool(rows->node_map().size() == 0);
  return py_bool(released([&] { return ka::is_k_regular(*rows, static_cast<std::uint64_t>(k)); }));
}

py::PyResult is_distance_regular(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  return py_bool(released([&] { return ka::is_distance_regular(*rows); }));
}

// Takes directed graphs through their projection, where is_distance_regular refuses them.
py::PyResult is_strongly_regular_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  return py_bool(released([&] { return ka::is_strongly_regular(*rows); }));
}

py::PyResult global_parameters_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  const auto found = released([&] { return ka::global_parameters(*rows); });
  // The kernel can come back without parameters; that is answered with None and not with an
  // exception.
  if (!found) return py::none();
  VKO_TRY(py::Owned b, int_list(found->b));
  VKO_TRY(py::Owned c, int_list(found->c));
  // The order of the pair is b, then c. The tuple takes its own references to both lists.
  return py::take(PyTuple_Pack(2, b.get(), c.get()));
}

py::PyResult rich_club_coefficient(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  const auto found = released([&] { return ka::rich_club_coefficient(*rows); });
  return int_float_dict(found);
}

py::PyResult s_metric(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, undirected_only(g));
  const double s = released([&] { return ka::s_metric(*rows); });
  return py::take(PyFloat_FromDouble(s));
}

// None for anything but a Graph, and for a Graph being mutated.
py::PyResult degree_histogram(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  const GraphClassHooks* hooks = graph_class_hooks(GraphClassKind::Graph);
  // The type test comes before the borrow, so an object of another type gives None at once and
  // raises nothing. Instances of Python subclasses of Graph pass it.
  if (!hooks || !hooks->type || !PyObject_TypeCheck(obj.get(), hooks->type)) return py::none();
  py::Result<GraphRef> g = extract_graph(obj.get());
  if (!g || g->kind() != GraphClassKind::Graph) {
    // A failed borrow leaves an exception pending, and returning None with one still set would
    // make Python raise a SystemError.
    PyErr_Clear();
    return py::none();
  }
  const auto* store = g->graph_store();
  const std::vector<std::uint64_t> hist = released([&] { return ka::degree_histogram(*store); });
  return int_list(hist);
}

}  // namespace _vko::algorithms::clustering
