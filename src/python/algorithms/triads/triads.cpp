// The triad family's module functions: borrow the graph, refuse the classes
// a function does not serve (before any node argument is read), take the
// simple store in the needed direction, run the kernel with the lock
// released and answer in the caller's node objects.
#include "python/algorithms/triads/triads.hpp"

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "algorithms/triads/triads.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::algorithms::triads {

namespace {

namespace ka = vko_algorithms::triads;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// Argument 0 is the graph in this whole family, so node arguments start at position 1. A failed
// extraction ends the calling function through its VKO_TRY.
py::Result<GraphRef> graph_arg(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  return extract_graph(obj.get());
}

// The directed simple store of a DiGraph or MultiDiGraph; PlexanthError
// `refusal` for the undirected classes.
py::Result<bridge::DirectedRows> directed_store(GraphRef& g, const char* refusal) {
  // The message is passed in by the caller because each Python function words its refusal
  // differently.
  if (!g.is_directed()) return error_to_py(ErrorKind::general, refusal);
  VKO_TRY(std::optional<bridge::DirectedRows> rows, g.digraph());
  // An empty optional is turned into the same refusal, so callers can dereference the returned
  // rows without a test of their own.
  if (!rows) return error_to_py(ErrorKind::general, refusal);
  return std::move(*rows);
}

// Python's C API calls used here take at most 64 bits, so a wider value is put together from two
// halves as (hi << 64) | lo. For v = 2^64 + 5, hi is 1 and lo is 5, and the result is (1 << 64) |
// 5.
py::PyResult u128_to_py(unsigned __int128 v) {
  const auto lo = static_cast<unsigned long long>(v);
  const auto hi = static_cast<unsigned long long>(v >> 64);
  // Values below 2^64 need one int object and skip the shift and the or.
  if (hi == 0) return py::take(PyLong_FromUnsignedLongLong(lo));
  VKO_TRY(py::Owned high, py::take(PyLong_FromUnsignedLongLong(hi)));
  VKO_TRY(py::Owned shift, py::take(PyLong_FromLong(64)));
  VKO_TRY(py::Owned shifted, py::take(PyNumber_Lshift(high.get(), shift.get())));
  VKO_TRY(py::Owned low, py::take(PyLong_FromUnsignedLongLong(lo)));
  return py::take(PyNumber_Or(shifted.get(), low.get()));
}

py::PyResult str_of(std::string_view s) {
  return py::take(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// The per-node dict wrapper of the structural-hole measures: the undirected
// members read any class through its undirected simple store, the directed
// ones a DiGraph's store or a MultiDiGraph's projection.
template <class Store>
using PerNodeKernel = std::vector<double> (*)(const Store&);

// scores[i] must belong to the node with index i, since index_score_dict pairs the two by
// position. A kernel that skipped a node would shift the scores after it onto the wrong keys.
py::PyResult per_node_dict(GraphRef& g, const std::vector<double>& scores) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_score_dict(objs, scores);
}

// The kernel is a template argument, so each measure becomes a plain function with the binding
// signature, and the entry points below are one-line instantiations.
template <PerNodeKernel<vko_classes::Graph> Kernel>
py::PyResult undirected_per_node(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  // The lambda touches C++ data alone, which is what allows it to run without the interpreter
  // lock. Python objects are made after released returns.
  const std::vector<double> scores = released([&] { return Kernel(*rows); });
  return per_node_dict(g, scores);
}

// Directed twin of undirected_per_node: it differs in the store it asks for and in refusing
// undirected graphs before the kernel starts.
template <PerNodeKernel<vko_classes::digraph::DiGraph> Kernel>
py::PyResult directed_per_node(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::DirectedRows rows, directed_store(g, "directed graph expected"));
  const std::vector<double> scores = released([&] { return Kernel(*rows); });
  return per_node_dict(g, scores);
}

}  // namespace

// The graph class is settled first, so an undirected graph is refused even when the node arguments
// are unusable as well.
py::PyResult triad_type_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::DirectedRows rows, directed_store(g, "triad_type requires DiGraph"));
  // Keys are held as C++ strings so that the kernel can compare them without touching a Python
  // object while the lock is released.
  std::string keys[3];
  for (std::size_t i = 0; i < 3; ++i) {
    VKO_TRY(auto node, a.get<py::Object>(i + 1));
    VKO_TRY(keys[i], bridge::node_key_of(node.get()));
  }
  const std::string_view name = released([&] { return ka::triad_type(*rows, keys[0], keys[1], keys[2]); });
  return str_of(name);
}

// Gives a list of (i, j, k, code) tuples in the kernel's order, with node indices turned into
// display objects and the three-letter code shared between tuples.
py::PyResult all_triads_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::DirectedRows rows, directed_store(g, "all_triads requires a DiGraph"));
  const std::vector<ka::TriadItem> items = released([&] { return ka::all_triads(*rows); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  // The nine dyad codes, made once.
  std::unordered_map<std::string, py::Owned> codes;
  // The list starts with empty slots that are filled by position. An early return in the loop is
  // fine, as list deallocation accepts slots still null.
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(items.size()))));
  for (std::size_t t = 0; t < items.size(); ++t) {
    const ka::TriadItem& it = items[t];
    // The code is built with an explicit length of 3, so its array needs no terminating zero.
    std::string code(it.code.data(), 3);
    auto found = codes.find(code);
    if (found == codes.end()) {
      VKO_TRY(py::Owned s, str_of(code));
      found = codes.emplace(code, std::move(s)).first;
    }
    // These four pointers are borrowed, from the node objects and from the code cache.
    // PyTuple_Pack takes its own references.
    PyObject* parts[4] = {objs.at(it.i), objs.at(it.j), objs.at(it.k), found->second.get()};
    if (!parts[0] || !parts[1] || !parts[2]) return py::Error::raised();
    PyObject* tuple = PyTuple_Pack(4, parts[0], parts[1], parts[2], parts[3]);
    if (!tuple) return py::Error::raised();
    // PyList_SetItem takes over the tuple's reference even when it fails, so there is no release
    // on the error path.
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(t), tuple)));
  }
  return list;
}

// The dict follows the order of TRIAD_TYPE_NAMES, and counts uses the same index, so the names and
// the counts must stay aligned.
py::PyResult triadic_census_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::DirectedRows rows, directed_store(g, "triadic_census requires a DiGraph"));
  const ka::TriadCensus census = released([&] { return ka::triadic_census(*rows); });
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t t = 0; t < ka::TRIAD_TYPE_NAMES.size(); ++t) {
    VKO_TRY(py::Owned k, str_of(ka::TRIAD_TYPE_NAMES[t]));
    // Slot 0, the null triads, comes from its own 128-bit field because it can outgrow 64 bits:
    // 5,000,000 nodes without edges have about 2.08e19 triples, above the 1.84e19 limit.
    VKO_TRY(py::Owned v, t == 0 ? u128_to_py(census.null_triads)
                                : py::take(PyLong_FromUnsignedLongLong(census.counts[t])));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), k.get(), v.get())));
  }
  return d;
}

// Three forms of answer: without nodes a dict over the graph, for a node of the graph one float,
// otherwise a dict over the iterable. The node test comes before iteration, so the string "ab"
// gives a float if it is a node and is read as "a" and "b" if not.
py::PyResult reciprocity(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::DirectedRows rows, directed_store(g, "reciprocity not defined on undirected graphs."));
  const vko_classes::digraph::DiGraph& store = *rows;
  if (!a.has(1)) {
    std::vector<std::size_t> all(store.node_count());
    // Identity indices make values[i] the score of node i, as per_node_dict requires.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const std::vector<double> values = released([&] { return ka::reciprocity(store, all); });
    return per_node_dict(g, values);
  }
  PyObject* nodes = a[1].get();
  // A node of the graph itself gives one float.
  if (std::optional<std::string> key = node_key_to_string(nodes)) {
    if (std::optional<std::size_t> i = store.node_index(*key)) {
      const std::vector<std::size_t> one{*i};
      const std::vector<double> value = released([&] { return ka::reciprocity(store, one); });
      return py::take(PyFloat_FromDouble(value[0]));
    }
  } else {
    // An object without a key may still be an iterable of nodes. A pending exception has to go
    // first, or the PyErr_Occurred test after the loop would report it as an iteration failure.
    PyErr_Clear();
  }
  // A single value that is neither a node of the graph nor iterable, such as an absent integer,
  // ends here with Python's TypeError.
  VKO_TRY(py::Owned iter, py::take(PyObject_GetIter(nodes)));
  // Distinct keys in the order first given, each with the caller's first
  // object for it: the dict key of a key that is not a node (its key text
  // when the object is unhashable).
  std::vector<std::string> keys;
  // Runs parallel to keys. Holding a reference keeps objects alive that a generator may have
  // created just for this call.
  std::vector<py::Owned> given;
  std::unordered_map<std::string, std::size_t> seen;
  while (PyObject* raw = PyIter_Next(iter.get())) {
    py::Owned item = py::Owned::steal(raw);
    VKO_TRY(std::string key, bridge::node_key_of(item.get()));
    // emplace copies the key, so it can still be moved into keys afterwards. Input a, b, a leaves
    // keys = [a, b].
    if (seen.emplace(key, keys.size()).second) {
      keys.push_back(std::move(key));
      given.push_back(std::move(item));
    }
  }
  // PyIter_Next returns null both at the end and on an error, and the pending exception is what
  // tells them apart.
  if (PyErr_Occurred()) return py::Error::raised();
  std::vector<std::size_t> present;
  // Maps a position in keys to a position in present and values, empty for a key outside the
  // graph. With keys [x, a, b] and x absent, present holds a and b, and where is [none, 0, 1].
  std::vector<std::optional<std::size_t>> where(keys.size());
  for (std::size_t t = 0; t < keys.size(); ++t)
    if (std::optional<std::size_t> i = store.node_index(keys[t])) {
      where[t] = present.size();
      present.push_back(*i);
    }
  const std::vector<double> values = released([&] { return ka::reciprocity(store, present); });
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t t = 0; t < keys.size(); ++t) {
    py::Owned k;
    if (where[t]) {
      // A node of the graph is keyed by the graph's own object rather than by the one the caller
      // passed.
      VKO_TRY(k, g.py_node_key(keys[t]));
    } else if (PyObject_Hash(given[t].get()) != -1) {
      // A hash of -1 is Python's error signal, so reaching this line means the object can serve as
      // a dict key.
      k = py::Owned::borrow(given[t].get());
    } else {  // an object no dict can hold: its key text
      // The failed hash left an exception set, which must not be pending during the calls that
      // follow.
      PyErr_Clear();
      VKO_TRY(k, str_of(keys[t]));
    }
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(where[t] ? values[*where[t]] : 0.0)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), k.get(), v.get())));
  }
  return d;
}

// The answer is one float for the whole graph, so neither node objects nor a dict are needed.
py::PyResult overall_reciprocity(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::DirectedRows rows, directed_store(g, "overall_reciprocity not defined on undirected graphs."));
  const double r = released([&] { return ka::overall_reciprocity(*rows); });
  return py::take(PyFloat_FromDouble(r));
}

py::PyResult robins_alexander_counts(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  // None is an answer here, not an error: it tells the caller that this class was not counted.
  // Past this line graph_store can be dereferenced, since the kind is Graph.
  if (g.kind() != GraphClassKind::Graph) return py::none();
  const vko_classes::Graph* store = g.graph_store();
  const auto counts = released([&] { return ka::robins_alexander_counts(*store); });
  // Both counts go through u128_to_py and so stay exact beyond 64 bits.
  VKO_TRY(py::Owned c, u128_to_py(counts.first));
  VKO_TRY(py::Owned l, u128_to_py(counts.second));
  return py::take(PyTuple_Pack(2, c.get(), l.get()));
}

py::PyResult constraint_accel(py::Args& a) { return undirected_per_node<&ka::constraint>(a); }
py::PyResult constraint_directed_accel(py::Args& a) { return directed_per_node<&ka::constraint_directed>(a); }
py::PyResult effective_size_accel(py::Args& a) { return undirected_per_node<&ka::effective_size>(a); }
py::PyResult effective_size_directed_accel(py::Args& a) {
  return directed_per_node<&ka::effective_size_directed>(a);
}

// u is read and keyed before v, so when both are unusable the error concerns u. The order also
// matters for the result, which is the constraint of u with respect to v.
py::PyResult local_constraint_accel(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  VKO_TRY(bridge::UndirectedRows rows, g.undirected());
  VKO_TRY(auto u_obj, a.get<py::Object>(1));
  VKO_TRY(std::string u, bridge::node_key_of(u_obj.get()));
  VKO_TRY(auto v_obj, a.get<py::Object>(2));
  VKO_TRY(std::string v, bridge::node_key_of(v_obj.get()));
  const double c = released([&] { return ka::local_constraint(*rows, u, v); });
  return py::take(PyFloat_FromDouble(c));
}

// Returns one pair of ints per kernel entry, in the kernel's order and without node keys, so the
// caller has to match them to nodes by position.
py::PyResult node_redundancy_overlaps(py::Args& a) {
  VKO_TRY(GraphRef g, graph_arg(a));
  if (g.kind() != GraphClassKind::Graph) return py::none();
  const vko_classes::Graph* store = g.graph_store();
  const auto pairs = released([&] { return ka::node_redundancy_overlaps(*store); });
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    VKO_TRY(py::Owned o, py::take(PyLong_FromUnsignedLongLong(pairs[i].first)));
    VKO_TRY(py::Owned d, py::take(PyLong_FromUnsignedLongLong(pairs[i].second)));
    PyObject* t = PyTuple_Pack(2, o.get(), d.get());
    if (!t) return py::Error::raised();
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t)));
  }
  return list;
}

}  // namespace _vko::algorithms::triads
