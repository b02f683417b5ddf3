// The matching, edge cover, vertex cover and dominating set functions.
//
// Each call converts its arguments, borrows the graph and picks its
// undirected simple store (the own store, a multigraph's projection, or for
// the functions that take directed graphs their undirected projection), runs
// one kernel with the lock released and answers in the caller's node objects.
// Functions that read weights first bring the store up to the attribute
// dicts Python shows.
#include <optional>
#include <string>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/matching/matching.hpp"
#include "python/algorithms/matching/matching.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::algorithms::matching {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using bridge::UndirectedRows;
using va::NamePair;

// The simple undirected store of a graph that must be undirected.
py::Result<UndirectedRows> undirected_only(GraphRef& g) {
  // This test has to come first: g.undirected() also takes directed graphs, as maximal_matching
  // relies on, and would hand the kernel a projection instead of a refusal.
  if (g.is_directed()) return bridge::directed_not_implemented();
  return g.undirected();
}

// Pairs of node arguments resolved against a store: node indices, kAbsentNode
// for a key that is no node, and the keys of the first pair with such an end.
class PairReader {
 public:
  // Keeps a reference only, so the store must outlive the reader; callers hold their
  // UndirectedRows in a local declared before it.
  explicit PairReader(const vko_classes::Graph& store) : store_(store) {}

  // Resolves `a` before `b`, so when neither can be turned into a key the error raised is the one
  // for `a`.
  py::Status add(PyObject* a, PyObject* b) {
    VKO_TRY(vko_classes::NodeIndex u, index_of(a));
    VKO_TRY(vko_classes::NodeIndex v, index_of(b));
    return push(a, b, u, v);
  }
  // The pair (a, b) whose indices are u and v.
  py::Status push(PyObject* a, PyObject* b, vko_classes::NodeIndex u, vko_classes::NodeIndex v) {
    // Only the first bad pair is remembered, and key strings are formed for that one alone. With
    // nodes 1 and 2 and the pairs (1, 2), (1, 9), (8, 2), missing_ holds the keys of 1 and 9.
    if ((u == va::kAbsentNode || v == va::kAbsentNode) && !missing_) {
      VKO_TRY(std::string ka, bridge::node_key_of(a));
      VKO_TRY(std::string kb, bridge::node_key_of(b));
      missing_ = NamePair{std::move(ka), std::move(kb)};
    }
    // A pair with an absent end is stored too, so `pairs` keeps one entry per pushed pair, and
    // kAbsentNode can occur in it unless ensure_nodes_in_graph succeeds.
    pairs.emplace_back(u, v);
    return py::success;
  }
  // PlexanthError for the first pair with an end that is not a node.
  py::Status ensure_nodes_in_graph() const {
    // Meant to be called after the whole argument is read, so an error raised while reading a
    // later item wins over this one.
    if (!missing_) return py::success;
    return error_to_py(ErrorKind::general, "matching contains edge (" + missing_->first + ", " + missing_->second +
                                  ") with node not in G");
  }

  std::vector<vko_classes::IndexPair> pairs;

  py::Result<vko_classes::NodeIndex> index_of(PyObject* node) {
    // Each call reuses buf_, so the key is looked up at once and only the index is kept.
    auto key = canonical_node_key_in(node, buf_);
    // A node that yields no key is a Python error, while a valid key missing from the store is an
    // ordinary result, kAbsentNode.
    if (!key) return py::Error::raised();
    const auto i = store_.node_index(key->view());
    return i ? static_cast<vko_classes::NodeIndex>(*i) : va::kAbsentNode;
  }

 private:
  const vko_classes::Graph& store_;
  InlineKeyBuffer buf_;
  // Empty as long as both ends of each pushed pair were nodes of the store.
  std::optional<NamePair> missing_;
};

// Calls add(first, second) for each item of an iterable.
template <class Add>
py::Status each_item(PyObject* iterable, Add&& add) {
  // Raises Python's own TypeError when the argument is not iterable.
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(iterable)));
  for (;;) {
    py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      // PyIter_Next returns null both at the end and on failure; only the pending exception tells
      // them apart. Without this test an iterator that raises halfway would pass as a shorter
      // input.
      if (PyErr_Occurred()) return py::Error::raised();
      return py::success;
    }
    // The item is released after this call, so `add` must copy or reference whatever it wants to
    // keep.
    VKO_CHECK(add(item.get()));
  }
}

// The matching argument read into `out`: a mates dict gives each unordered
// pair of keys once, in its first orientation; any other iterable gives
// (item[0], item[1]) of every item, repeats kept.
py::Status extract_matching_edges(PyObject* matching, PairReader& out) {
  if (PyDict_Check(matching)) {
    // A snapshot of the items: forming a key runs the nodes' own code, which
    // may change the dict.
    VKO_TRY(py::Owned items, py::take(PyDict_Items(matching)));
    // Holds canonical pairs, so both directions of a mates dict meet in one entry: {1: 2, 2: 1}
    // inserts the pair for 1: 2, finds it again for 2: 1, and adds (1, 2) once.
    std::unordered_set<NamePair, va::NamePairHash> seen;
    const Py_ssize_t n = PyList_Size(items.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
      // Borrowed references: the snapshot list owns the item tuples, and these own the key and
      // value, so they stay alive through the key calls below.
      PyObject* item = PyList_GetItem(items.get(), i);
      PyObject* key = PyTuple_GetItem(item, 0);
      PyObject* value = PyTuple_GetItem(item, 1);
      VKO_TRY(std::string ka, bridge::node_key_of(key));
      VKO_TRY(std::string kb, bridge::node_key_of(value));
      if (seen.insert(va::canonical_undirected_edge(ka, kb)).second) VKO_CHECK(out.add(key, value));
    }
    return py::success;
  }
  // The index objects are built once for the whole loop. PyObject_GetItem accepts anything that
  // supports item[0] and item[1], so lists work as well as tuples.
  VKO_TRY(py::Owned zero, py::take(PyLong_FromLong(0)));
  VKO_TRY(py::Owned one, py::take(PyLong_FromLong(1)));
  return each_item(matching, [&](PyObject* item) -> py::Status {
    VKO_TRY(py::Owned a, py::take(PyObject_GetItem(item, zero.get())));
    VKO_TRY(py::Owned b, py::take(PyObject_GetItem(item, one.get())));
    return out.add(a.get(), b.get());
  });
}

// Shared body of the three matching tests. Directed graphs are refused before the matching is
// read, and absent nodes before Test runs, so Test sees only indices found in the store.
template <bool (*Test)(const vko_classes::Graph&, va::NodePairs)>
py::PyResult matching_test(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto matching, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  PairReader reader(*store);
  VKO_CHECK(extract_matching_edges(matching.get(), reader));
  VKO_CHECK(reader.ensure_nodes_in_graph());
  const bool answer = released([&] { return Test(*store, reader.pairs); });
  return py::boolean(answer);
}

}  // namespace

py::PyResult is_matching(py::Args& a) { return matching_test<&va::is_matching>(a); }

py::PyResult is_maximal_matching(py::Args& a) { return matching_test<&va::is_maximal_matching>(a); }

py::PyResult is_perfect_matching(py::Args& a) { return matching_test<&va::is_perfect_matching>(a); }

namespace {

// A set of (object of first, object of second) tuples.
py::PyResult pair_set(const GraphRef& g, const std::vector<NamePair>& pairs) {
  // Stays in scope until the function returns, so it covers the whole build of the set.
  CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (const auto& [u, v] : pairs) {
    // The pairs carry node keys rather than indices, so each end is mapped back through the graph
    // instead of through NodeObjects.
    VKO_TRY(py::Owned a, g.py_node_key(u));
    VKO_TRY(py::Owned b, g.py_node_key(v));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, a.get(), b.get())));
    // Hashing the tuple hashes the caller's node objects, which can run Python code and fail, so
    // the result is checked. The set takes its own reference to the tuple.
    VKO_CHECK(py::check(PySet_Add(out.get(), t.get())));
  }
  return out;
}

}  // namespace

py::PyResult maximal_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Directed graphs are accepted here and matched on their undirected projection, unlike in the
  // three tests above.
  VKO_TRY(UndirectedRows store, g.undirected());
  auto r = released([&] { return va::maximal_matching(*store); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (const auto& [u, v] : r.pairs) {
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, objs.at(u), objs.at(v))));
    VKO_CHECK(py::check(PySet_Add(out.get(), t.get())));
  }
  return out;
}

namespace {

// The graph with its edge weights as Python shows them, and its undirected store.
struct WeightedCall {
  GraphRef g;
  UndirectedRows store;
};

// Shared start of the functions whose kernels are given edge weights or a multigraph's store.
py::Result<WeightedCall> weighted_call(PyObject* obj) {
  VKO_TRY(GraphRef g, extract_graph(obj));
  // Must precede g.undirected(), so that the store handed to the kernel is taken after the edge
  // attributes are brought up to date.
  VKO_CHECK(g.edge_attrs_current());
  VKO_TRY(UndirectedRows store, g.undirected());
  return WeightedCall{std::move(g), std::move(store)};
}

}  // namespace

py::PyResult max_weight_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(bool maxcardinality, a.get_or<py::Bool>(1, false));
  VKO_TRY(std::string_view weight_arg, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(WeightedCall c, weighted_call(obj.get()));
  // An owned copy, so the kernel does not depend on the Python string's memory while the lock is
  // released.
  const std::string weight(weight_arg);
  const vko_classes::MultiGraph* multi = c.g.multigraph_store();
  auto r = released([&] { return va::max_weight_matching(*c.store, maxcardinality, weight, multi); });
  return pair_set(c.g, r.matching);
}

// Takes no maxcardinality argument, so the weight name is argument 1 here and argument 2 in
// max_weight_matching.
py::PyResult min_weight_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight_arg, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(WeightedCall c, weighted_call(obj.get()));
  const std::string weight(weight_arg);
  const vko_classes::MultiGraph* multi = c.g.multigraph_store();
  auto r = released([&] { return va::min_weight_matching(*c.store, weight, multi); });
  return pair_set(c.g, r.matching);
}

namespace {

// Reads argument `i` as node indices, that is, positions in the graph's node order, not as node
// objects.
py::Result<std::vector<std::size_t>> node_indices(py::Args& a, std::size_t i) {
  VKO_TRY(auto raw, a.get<py::SequenceOf<py::U64>>(i));
  return std::vector<std::size_t>(raw.begin(), raw.end());
}

}  // namespace

py::PyResult bipartite_hopcroft_karp_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::vector<std::size_t> left, node_indices(a, 1));
  VKO_TRY(std::vector<std::size_t> right, node_indices(a, 2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  const std::size_t n = store->node_count();
  // The kernel must get only indices below n: with n = 4, index 3 passes and 4 is refused. All of
  // `left` is checked before `right`, so a bad left index is the one reported.
  for (const auto* side : {&left, &right})
    for (std::size_t i : *side)
      if (i >= n) return error_to_py(ErrorKind::index, "node index " + std::to_string(i) + " out of range");
  auto pairs = released([&] { return va::bipartite_hopcroft_karp(*store, left, right); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // Each pair is entered in one direction only, first to second: the pair (0, 3) gives the object
  // of node 0 as key and that of node 3 as value, with no reverse entry.
  for (const auto& [u, v] : pairs) VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(u), objs.at(v))));
  return out;
}

py::PyResult is_edge_cover(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto edges, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  PairReader reader(*store);
  VKO_CHECK(each_item(edges.get(), [&](PyObject* item) -> py::Status {
    // Stricter than the matching tests, which take any indexable item.
    if (!PyTuple_Check(item)) return error_to_py(ErrorKind::type, "each edge of an edge cover must be a tuple");
    // Each end is fetched and resolved before the next is touched. For the tuple (1,) the first
    // end resolves, then fetching item 1 raises IndexError.
    VKO_TRY(py::Owned x, py::take(PySequence_GetItem(item, 0)));
    VKO_TRY(vko_classes::NodeIndex u, reader.index_of(x.get()));
    VKO_TRY(py::Owned y, py::take(PySequence_GetItem(item, 1)));
    VKO_TRY(vko_classes::NodeIndex v, reader.index_of(y.get()));
    return reader.push(x.get(), y.get(), u, v);
  }));
  // ensure_nodes_in_graph is not called here, so an edge with an unknown end raises nothing and
  // reaches the kernel with kAbsentNode in it.
  const bool answer = released([&] { return va::is_edge_cover(*store, reader.pairs); });
  return py::boolean(answer);
}

py::PyResult min_edge_cover(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(WeightedCall c, weighted_call(obj.get()));
  const vko_classes::MultiGraph* multi = c.g.multigraph_store();
  auto r = released([&] { return va::min_edge_cover(*c.store, multi); });
  // An empty result means that no cover exists, which is reported as an error rather than as an
  // empty set.
  if (!r) return error_to_py(ErrorKind::general, "Graph has a node with no edge incident on it, so no edge cover exists.");
  return pair_set(c.g, r->pairs);
}

py::PyResult min_weighted_vertex_cover(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight_arg, a.opt<py::Str>(1));
  {
    // Lets extract_graph refuse a bad argument before the sync below touches it. The braces end
    // this borrow, so the probe is gone when the sync runs.
    VKO_TRY(GraphRef probe, extract_graph(obj.get()));
  }
  // Has to run before the graph is extracted again, so that the kernel reads the synced
  // attributes.
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, g.undirected());
  // Without a weight argument this stays empty and the kernel gets nullopt; there is no fallback
  // to the name "weight" as in the matching functions.
  std::optional<std::string> weight;
  if (weight_arg) weight = std::string(*weight_arg);
  auto cover = released([&] {
    return va::min_weighted_vertex_cover(*store, weight ? std::optional<std::string_view>(*weight) : std::nullopt);
  });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  // Only the node index of each cover entry is used; its second member is dropped.
  for (const auto& entry : cover) VKO_CHECK(py::check(PySet_Add(out.get(), objs.at(entry.first))));
  return out;
}

namespace {

// Directed = true accepts directed graphs through their undirected projection, and false refuses
// them. The choice is made at compile time, and the answer lists the nodes in the order the kernel
// returns them.
template <std::vector<vko_classes::NodeIndex> (*Kernel)(const vko_classes::Graph&), bool Directed>
py::PyResult dominating(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  UndirectedRows store;
  if constexpr (Directed) {
    VKO_TRY(store, g.undirected());
  } else {
    VKO_TRY(store, undirected_only(g));
  }
  auto nodes = released([&] { return Kernel(*store); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_list(objs, nodes);
}

}  // namespace

py::PyResult dominating_set(py::Args& a) { return dominating<&va::dominating_set, false>(a); }

py::PyResult connected_dominating_set_accel(py::Args& a) { return dominating<&va::connected_dominating_set, true>(a); }

py::PyResult is_dominating_set(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nbunch, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nbunch.get())));
  // The kernel gets key strings, not indices, so no lookup against the store happens here and an
  // unknown node raises no error at this step.
  VKO_TRY(std::vector<std::string> keys, bridge::collect_node_keys(it.get()));
  const bool answer = released([&] { return va::is_dominating_set(*store, keys); });
  return py::boolean(answer);
}

}  // namespace _vko::algorithms::matching
