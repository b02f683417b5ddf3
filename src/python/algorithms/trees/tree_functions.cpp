// Tree and forest tests, Pruefer codes, lowest common ancestors, tree
// broadcast and spanners: each function borrows its graph, makes its checks
// with the lock held, runs its kernel with the lock released and answers in
// the caller's node objects.
#include <string>
#include <utility>
#include <vector>

#include "algorithms/trees/trees.hpp"
#include "python/algorithms/trees/tree_functions.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko::algorithms::trees {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;


// A 2-tuple of any two objects.
struct ObjectPair {
  using type = std::pair<py::Owned, py::Owned>;
  static py::Result<type> convert(PyObject* o) {
    if (!PyTuple_Check(o) || PyTuple_Size(o) != 2)
      return error_to_py(ErrorKind::type, py::not_an_instance(o, "tuple[object, object]"));
    return type(py::Owned::borrow(PyTuple_GetItem(o, 0)), py::Owned::borrow(PyTuple_GetItem(o, 1)));
  }
};
using Pairs = py::SequenceOf<ObjectPair>;

// The undirected simple store and its rows: the tree tests read any class
// through its undirected simple projection.
struct UndirectedStore {
  bridge::UndirectedRows store;
  std::shared_ptr<const ka::CompressedRows> rows;
};
py::Result<UndirectedStore> undirected_store(GraphRef& g) {
  VKO_TRY(auto store, g.undirected());
  VKO_TRY(auto rows, g.undirected_rows());
  return UndirectedStore{std::move(store), std::move(rows)};
}

// The broadcast functions take undirected classes only.
py::Result<UndirectedStore> broadcast_store(GraphRef& g) {
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(UndirectedStore s, undirected_store(g));
  if (s.store->node_count() == 0) return bridge::no_nodes();
  const bool tree = released([&] { return ka::is_tree(*s.store, s.rows->view()).answer; });
  if (!tree) return error_to_py(ErrorKind::not_a_tree, "G is not a tree");
  return s;
}

py::PyResult u64(std::uint64_t v) { return py::take(PyLong_FromUnsignedLongLong(v)); }

py::PyResult tree_test(py::Args& a, ka::TreeTestResult (*kernel)(const vko_classes::Graph&, ka::RowView)) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedStore s, undirected_store(g));
  if (s.store->node_count() == 0) return bridge::no_nodes();
  return py::boolean(released([&] { return kernel(*s.store, s.rows->view()).answer; }));
}

// The directed simple store of an LCA call; `refusal` for an undirected class.
py::Result<bridge::DirectedRows> lca_store(GraphRef& g, const char* refusal) {
  if (!g.is_directed()) return error_to_py(ErrorKind::general, refusal);
  return g.directed_rows();
}

py::Result<std::shared_ptr<const vko_classes::digraph::DiCsr>> csr_of(const bridge::DirectedRows& d) {
  auto csr = released([&] { return d->csr(); });
  if (!csr) return bridge::store_refused(csr.error());
  return csr.value();
}

// The node index of a node argument, none when it is no node of the graph.
py::Result<std::optional<std::uint32_t>> index_of(const GraphRef& g, PyObject* node) {
  VKO_TRY(std::string key, bridge::node_key_of(node));
  auto i = g.node_index(key);
  if (!i) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*i));
}

py::PyResult lca_entries(const GraphRef& g, const std::vector<ka::LcaEntry>& entries) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  // Only tuples of objects the graph holds are made: no caller code runs.
  CollectorHold hold;
  hold.pause();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(entries.size()))));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ka::LcaEntry& e = entries[i];
    VKO_TRY(py::Owned uv, py::take(PyTuple_Pack(2, objs.at(e.u), objs.at(e.v))));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, uv.get(), objs.at(e.w))));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

}  // namespace

// ===========================================================================
// Tree and forest tests

py::PyResult is_tree(py::Args& a) { return tree_test(a, &ka::is_tree); }
py::PyResult is_forest(py::Args& a) { return tree_test(a, &ka::is_forest); }

// ===========================================================================
// Pruefer codes

py::PyResult to_prufer_sequence_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedStore s, undirected_store(g));
  if (s.store->node_count() < 2) return error_to_py(ErrorKind::pointless_concept, ka::kPruferTooSmall);
  if (!released([&] { return ka::is_tree(*s.store, s.rows->view()).answer; }))
    return error_to_py(ErrorKind::not_a_tree, ka::kPruferNotATree);
  auto seq = released([&] { return ka::to_prufer_sequence(*s.store, s.rows->view()); });
  if (auto* error = std::get_if<vko_runtime::Error>(&seq)) return error_to_py(*error);
  const auto& labels = std::get<0>(seq);
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(labels.size()))));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    VKO_TRY(py::Owned v, u64(labels[i]));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v.release());
  }
  return list;
}

py::PyResult from_prufer_sequence_accel(py::Args& a) {
  VKO_TRY(auto sequence, a.get<py::SequenceOf<py::U64>>(0));
  auto edges = released([&] { return ka::from_prufer_sequence(sequence); });
  if (auto* error = std::get_if<vko_runtime::Error>(&edges)) return error_to_py(*error);
  const auto& pairs = std::get<0>(edges);
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    VKO_TRY(py::Owned u, u64(pairs[i].first));
    VKO_TRY(py::Owned v, u64(pairs[i].second));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, u.get(), v.get())));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

// ===========================================================================
// Lowest common ancestors

py::PyResult tree_all_pairs_lca_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto root_obj, a.get<py::Node>(1));
  VKO_TRY(auto pair_objs, a.opt<Pairs>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::DirectedRows d, lca_store(g, "Tree LCA requires DiGraph"));
  VKO_TRY(auto root, index_of(g, root_obj.get()));
  std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> pairs;
  if (pair_objs) {
    pairs.emplace();
    for (const auto& [x, y] : *pair_objs) {
      VKO_TRY(auto i, index_of(g, x.get()));
      VKO_TRY(auto j, index_of(g, y.get()));
      if (i && j) pairs->emplace_back(*i, *j);
    }
  }
  VKO_TRY(auto csr, csr_of(d));
  auto entries = released([&] { return ka::tree_all_pairs_lowest_common_ancestor(*csr, root, pairs); });
  return lca_entries(g, entries);
}

py::PyResult all_pairs_lca_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto pair_objs, a.get<Pairs>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::DirectedRows d, lca_store(g, "LCA requires DiGraph"));
  std::vector<std::optional<std::pair<std::uint32_t, std::uint32_t>>> pairs;
  pairs.reserve(pair_objs.size());
  for (const auto& [x, y] : pair_objs) {
    VKO_TRY(auto i, index_of(g, x.get()));
    VKO_TRY(auto j, index_of(g, y.get()));
    pairs.push_back(i && j ? std::optional(std::pair(*i, *j)) : std::nullopt);
  }
  VKO_TRY(auto csr, csr_of(d));
  auto entries = released([&] { return ka::all_pairs_lowest_common_ancestor(*csr, pairs); });
  return lca_entries(g, entries);
}

// ===========================================================================
// Tree broadcast

py::PyResult tree_broadcast_center(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedStore s, broadcast_store(g));
  auto centre = released([&] { return ka::tree_broadcast_center(*s.store, s.rows->view()); });
  if (!centre) return py::Error::panic("non-empty tree should have a broadcast center");
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned set, py::take(PySet_New(nullptr)));
  for (std::uint32_t i : centre->centre) VKO_CHECK(py::check(PySet_Add(set.get(), objs.at(i))));
  VKO_TRY(py::Owned time, u64(centre->time));
  return py::take(PyTuple_Pack(2, time.get(), set.get()));
}

py::PyResult tree_broadcast_time(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto node, a.opt<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedStore s, broadcast_store(g));
  std::optional<std::uint32_t> at;
  if (node) {
    VKO_TRY(std::string key, bridge::node_key_of(node->get()));
    auto i = g.node_index(key);
    if (!i) return error_to_py(ErrorKind::node_not_found, "node " + key + " not in G");
    at = static_cast<std::uint32_t>(*i);
  }
  auto time = released([&] { return ka::tree_broadcast_time(*s.store, s.rows->view(), at); });
  if (!time) return error_to_py(ErrorKind::general, "G is not a tree");
  return u64(*time);
}

// ===========================================================================
// Spanners

py::PyResult spanner(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(double stretch, a.get<py::Float>(1));
  VKO_TRY(auto weight_arg, a.opt<py::Str>(2));
  VKO_TRY(auto seed, a.opt<py::U64>(3));
  // The kernel reads weights from the store: edits of live dicts first.
  if (weight_arg) VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  std::optional<std::string_view> weight;
  if (weight_arg) weight = *weight_arg;
  auto kept = released([&] { return ka::spanner_edges(*store, stretch, weight, seed); });
  if (auto* error = std::get_if<vko_runtime::Error>(&kept)) return error_to_py(*error);
  const auto& edges = std::get<0>(kept);

  // The policy of the own store as it stands (a cached projection may carry
  // an older copy).
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(g.runtime_policy()));
  // Dict copies and the graph's own objects only below: no caller code runs.
  CollectorHold hold;
  hold.pause();
  for (std::size_t i = 0; i < store->node_count(); ++i) {
    const std::string_view key = store->node_name(i);
    VKO_TRY(py::Owned shown, g.py_node_key(key));
    out.node_key_map.emplace(std::string(key), std::move(shown));
    out.inner.add_node_with_attrs(key, {});
    VKO_CHECK(out.materialize_node_py_attrs(key));
  }
  for (const auto& [u, v] : edges) {
    const std::string_view a_key = store->node_name(u);
    const std::string_view b_key = store->node_name(v);
    vko_runtime::AttrMap attrs;
    if (const vko_runtime::AttrMapRef stored = store->edge_attrs_between(std::min(u, v), std::max(u, v)))
      attrs = *stored;
    // The caller's dict, shallow-copied: a live one (a Graph's, or any
    // multigraph edge's). Without one the new graph makes its dict from the
    // copied attributes on first access, as the input would have.
    py::Owned dict;
    if (g.is_multigraph()) {
      VKO_TRY(py::Owned input_dict, g.edge_attrs_for_undirected(a_key, b_key));
      VKO_TRY(dict, py::take(input_dict ? PyDict_Copy(input_dict.get()) : PyDict_New()));
    } else if (PyObject* live = g.live_edge_dict(a_key, b_key)) {
      VKO_TRY(dict, py::take(PyDict_Copy(live)));
    } else if (PyErr_Occurred()) {
      return py::Error::raised();
    }
    // A missing spanner edge would break the stretch guarantee: a refusal is raised.
    auto added = out.inner.add_edge_with_attrs_at(a_key, u, b_key, v, std::move(attrs));
    if (!added) return bridge::store_refused(added.error());
    if (dict) out.edge_py_attrs.insert_or_assign(PyGraph::edge_key(a_key, b_key), std::move(dict));
  }
  return py::Class<PyGraph>::create(std::move(out));
}

}  // namespace _vko::algorithms::trees
