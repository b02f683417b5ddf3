// minimum_spanning_tree, maximum_spanning_tree, minimum_spanning_edges,
// maximum_spanning_edges, prim_spanning_edges and number_of_spanning_trees.
//
// Every call pushes pending edits of live edge dicts into the store before
// it borrows the graph, so the kernels read the weights Python shows. A
// MultiGraph's parallel edges weigh as one bundle: its least weight for the
// minimum forests, its greatest for the maximum, their sum for the counts.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/shortest_paths/weight_rows.hpp"
#include "python/algorithms/spanning/spanning.hpp"
#include "python/algorithms/spanning/spanning_common.hpp"
#include "python/bridge/errors.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/registry.hpp"

namespace _vko::algorithms::spanning {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

// ---- the tree functions ----

// Whether an edge whose live dict is `d` may keep only the store's map in
// the tree: no entry, or the weight alone (under the str `name`) as an exact
// int or float.
py::Result<bool> attrs_can_remain_lazy(PyObject* d, PyObject* name) {
  const Py_ssize_t size = PyDict_Size(d);
  if (size == 0) return true;
  if (size != 1) return false;
  PyObject* v = PyDict_GetItemWithError(d, name);
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return false;
  }
  return PyLong_CheckExact(v) || PyFloat_CheckExact(v);
}

// A tree edge of the class Graph as Python shows it, read without making a
// live dict: its live dict (borrowed) when it has one, else its weight-column
// entry's position when it has one (neither: the store's map shows).
struct ShownEdge {
  PyObject* live = nullptr;
  std::optional<std::size_t> column;
};

ShownEdge shown_edge(const PyGraph& pg, const va::MstEdge& e) {
  if (!pg.edge_py_attrs.empty()) {
    if (PyObject* live = pg.cached_edge_py_attrs(pg.inner.node_name(e.lo), pg.inner.node_name(e.hi)))
      return ShownEdge{live, std::nullopt};
  }
  // The kernel read the graph's own store: its position is the column's.
  if (pg.weight_column.has(e.position)) return ShownEdge{nullptr, e.position};
  return ShownEdge{nullptr, std::nullopt};
}

// shown_edge of every tree edge, in order.
std::vector<ShownEdge> shown_edges(const PyGraph& pg, const std::vector<va::MstEdge>& edges) {
  std::vector<ShownEdge> out;
  out.reserve(edges.size());
  for (const va::MstEdge& e : edges) out.push_back(shown_edge(pg, e));
  return out;
}

// Brings the live dict of the edge `ahead` places after edge k into the
// cache while edge k is built (the dicts lie scattered over the heap).
void prefetch_live_dict(const std::vector<ShownEdge>& shown, std::size_t k) {
  constexpr std::size_t kAhead = 8;
  if (k + kAhead < shown.size() && shown[k + kAhead].live) __builtin_prefetch(shown[k + kAhead].live);
}

// The display objects of tree edge k + 8 fetched ahead for writing: their
// reference counts change as the tuples take them, and the objects lie
// anywhere in memory.
void prefetch_end_objects(const bridge::NodeObjects& objs, const std::vector<va::MstEdge>& edges, std::size_t k) {
  constexpr std::size_t kAhead = 8;
  if (k + kAhead >= edges.size()) return;
  __builtin_prefetch(objs.at(edges[k + kAhead].lo), 1);
  __builtin_prefetch(objs.at(edges[k + kAhead].hi), 1);
}

// The stored attribute cell of tree edge k + 8 fetched ahead: the tree's
// edges lie anywhere in storage order.
void prefetch_stored_attrs(const vko_classes::Graph& store, const std::vector<va::MstEdge>& edges, std::size_t k) {
  constexpr std::size_t kAhead = 8;
  if (k + kAhead < edges.size()) store.edge_attr_column().prefetch(edges[k + kAhead].position, false);
}

// The node names of tree edge k + 8 fetched ahead (read in place of the
// display objects of plain int nodes).
template <class Names>
void prefetch_end_names(const Names& names, const std::vector<va::MstEdge>& edges, std::size_t k) {
  constexpr std::size_t kAhead = 8;
  if (k + kAhead >= edges.size()) return;
  __builtin_prefetch(&names[edges[k + kAhead].lo]);
  __builtin_prefetch(&names[edges[k + kAhead].hi]);
}

// A new dict equal to the one Python shows for the tree edge `e` of the
// class Graph (a shallow copy of it), made without making its live dict.
// A dict made from the store comes from `make` (one str per attribute name).
py::PyResult shown_edge_dict_copy(const PyGraph& pg, const va::MstEdge& e, const ShownEdge& shown,
                                  StoredDictMaker& make) {
  if (shown.live) return py::take(PyDict_Copy(shown.live));
  if (shown.column) return pg.weight_column.dict_at(*shown.column);
  const vko_runtime::AttrMapRef stored =
      e.position != ~std::uint64_t{0} ? pg.inner.edge_attrs_at(e.position) : pg.inner.edge_attrs_between(e.lo, e.hi);
  return make(stored.get());
}

py::PyResult spanning_tree(py::Args& a, bool maximum) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  auto bundles = multigraph_pair_weights(g, weight, maximum ? Bundle::greatest_as_one : Bundle::least_as_one);
  const PairBundles* pb = bundles ? &*bundles : nullptr;
  // The tree reads its endpoints' names from the store by index.
  const va::KruskalInput input{weight, pb ? &pb->weights : nullptr, false, false};
  va::SpanningTreeResult tree = released([&] { return va::kruskal_spanning_tree(*store, input, maximum); });

  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(store->mode())));
  const bool own_graph = g.kind() == GraphClassKind::Graph;
  if (own_graph) {
    // Every node of the Graph: its display objects carry over whole, as a copy takes them.
    const PyGraph& source = py::value_of<PyGraph>(g.object());
    out.lazy_int_node_stop = source.lazy_int_node_stop;
    out.node_key_map = source.node_key_map;
  }
  // Every node of the store is new to the tree, in the store's order: their
  // add_node records are filed as one run.
  const std::size_t n = store->node_count();
  out.inner.reserve_capacity(n, tree.edges.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = store->node_name(i);
    out.inner.add_new_node_unrecorded(key);
    if (own_graph) continue;
    if (PyObject* shown = g.node_key(key)) {
      out.node_key_map.emplace(std::string(key), py::Owned::borrow(shown));
    } else {
      // No stored object (a DiGraph's lazy int, say): shown as the graph shows it.
      VKO_TRY(py::Owned made, g.py_node_key(key));
      out.node_key_map.emplace(std::string(key), std::move(made));
    }
  }
  if (n) out.inner.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp, vko_classes::NewNodeRecords(n));
  const bool lazy = own_graph && !g.edges_dirty();
  const PyGraph* pg = own_graph ? &py::value_of<PyGraph>(g.object()) : nullptr;
  py::Owned weight_name;
  if (lazy) {
    VKO_TRY(weight_name,
            py::take(PyUnicode_FromStringAndSize(weight.data(), static_cast<Py_ssize_t>(weight.size()))));
  }
  const std::vector<ShownEdge> shown_all = lazy ? shown_edges(*pg, tree.edges) : std::vector<ShownEdge>{};
  // Whether tree edge k keeps the store's map (else it gets an empty one and
  // a copy of the dict Python shows): no live dict, or one that is the weight
  // alone as an exact int or float; a column entry {name: w} likewise.
  std::vector<std::uint8_t> keeps(tree.edges.size(), 0);
  if (lazy) {
    for (std::size_t k = 0; k < tree.edges.size(); ++k) {
      prefetch_live_dict(shown_all, k);
      const ShownEdge& shown = shown_all[k];
      bool keep_store_map = !shown.live && !shown.column;
      if (shown.live) {
        VKO_TRY(keep_store_map, attrs_can_remain_lazy(shown.live, weight_name.get()));
      } else if (shown.column) {
        PyObject* w = pg->weight_column.value_for(*shown.column, weight);
        keep_store_map = w && (PyLong_CheckExact(w) || PyFloat_CheckExact(w));
      }
      keeps[k] = keep_store_map ? 1 : 0;
    }
  }
  std::vector<vko_classes::IndexPair> pairs;
  pairs.reserve(tree.edges.size());
  for (const va::MstEdge& e : tree.edges) pairs.emplace_back(e.lo, e.hi);
  // When every tree edge keeps its store map at a known place, the maps go
  // across by storage position, cell by cell (no map made per edge).
  std::vector<std::uint32_t> positions;
  if (lazy) {
    positions.reserve(tree.edges.size());
    for (std::size_t k = 0; k < tree.edges.size(); ++k) {
      const std::uint64_t p = tree.edges[k].position;
      if (!keeps[k] || p >= std::uint64_t{UINT32_MAX}) break;
      positions.push_back(static_cast<std::uint32_t>(p));
    }
  }
  if (lazy && positions.size() == tree.edges.size()) {
    const vko_classes::EdgeAttrColumn& column = store->edge_attr_column();
    const std::span<const vko_classes::IndexPair> all_pairs(pairs);
    const std::span<const std::uint32_t> all_positions(positions);
    for (std::size_t at = 0; at < pairs.size();) {
      at += out.inner.add_new_index_edges(all_pairs.subspan(at), column, all_positions.subspan(at));
      if (at == pairs.size()) break;
      // An edge the run would not take: the single insertion refuses it (and
      // files the refusal) or takes it.
      const auto [u, v] = pairs[at];
      vko_runtime::AttrMap map;
      if (!column.empty_at(positions[at])) map = vko_runtime::AttrMap(*column.at(positions[at]));
      auto added = out.inner.add_edge_with_attrs_at(store->node_name(u), u, store->node_name(v), v, std::move(map));
      if (!added) return bridge::store_refused(added.error());
      ++at;
    }
    return py::Class<PyGraph>::create(std::move(out));
  }
  // Each edge's store map (a copy of the source's where it may stay lazy,
  // else empty with a copy of the dict Python shows), then the edges in
  // acceptance order by index: the tree's nodes take the store's indices.
  std::vector<vko_runtime::AttrMap> maps(tree.edges.size());
  std::vector<std::pair<std::size_t, py::Owned>> dicts;
  for (std::size_t k = 0; k < tree.edges.size(); ++k) {
    const va::MstEdge& e = tree.edges[k];
    if (keeps[k]) {
      const vko_runtime::AttrMapRef attrs = e.position != ~std::uint64_t{0} ? store->edge_attrs_at(e.position)
                                                                            : store->edge_attrs_between(e.lo, e.hi);
      if (attrs.get()) maps[k] = *attrs.get();
      continue;
    }
    VKO_TRY(py::Owned dict, edge_dict_copy(g, store->node_name(e.lo), store->node_name(e.hi), pb, &*store));
    dicts.emplace_back(k, std::move(dict));
  }
  for (std::size_t at = 0; at < pairs.size();) {
    at += out.inner.add_new_index_edges(std::span<const vko_classes::IndexPair>(pairs).subspan(at),
                                        std::span<vko_runtime::AttrMap>(maps).subspan(at));
    if (at == pairs.size()) break;
    // An edge the run would not take: the single insertion refuses it (and
    // files the refusal) or takes it.
    const auto [u, v] = pairs[at];
    auto added = out.inner.add_edge_with_attrs_at(store->node_name(u), u, store->node_name(v), v, std::move(maps[at]));
    if (!added) return bridge::store_refused(added.error());
    ++at;
  }
  for (auto& [k, dict] : dicts) {
    const va::MstEdge& e = tree.edges[k];
    out.edge_py_attrs.insert_or_assign(PyGraph::edge_key(store->node_name(e.lo), store->node_name(e.hi)),
                                       std::move(dict));
  }
  return py::Class<PyGraph>::create(std::move(out));
}

}  // namespace

py::PyResult minimum_spanning_tree(py::Args& a) { return spanning_tree(a, false); }

py::PyResult maximum_spanning_tree(py::Args& a) { return spanning_tree(a, true); }

namespace {

// ---- the edge functions ----

py::PyResult spanning_edges(py::Args& a, bool maximum) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view algorithm, a.get_or<py::Str>(1, "kruskal"));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(bool keys, a.get_or<py::Bool>(3, true));
  VKO_TRY(bool data, a.get_or<py::Bool>(4, true));
  VKO_TRY(bool ignore_nan, a.get_or<py::Bool>(5, false));
  (void)keys;  // no tuple carries an edge key
  if (algorithm != "kruskal")
    return error_to_py(ErrorKind::value, "Only 'kruskal' is currently supported for spanning edge generation; got '" +
                                  std::string(algorithm) + "'.");
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  Bundle bundle = maximum ? (ignore_nan ? Bundle::greatest_skip_nan : Bundle::greatest_keep_nan)
                          : (ignore_nan ? Bundle::least_skip_nan : Bundle::least_keep_nan);
  auto bundles = multigraph_pair_weights(g, weight, bundle);
  const PairBundles* pb = bundles ? &*bundles : nullptr;
  const va::PairWeights* pw = pb ? &pb->weights : nullptr;
  // The class Graph answers by node index: no names are taken.
  const bool by_index = g.kind() == GraphClassKind::Graph;
  const va::KruskalInput input{weight, pw, ignore_nan, !by_index};
  struct Outcome {
    std::optional<vko_classes::IndexPair> nan_edge;
    va::SpanningTreeResult tree;
  };
  Outcome r = released([&] {
    Outcome out;
    const va::LowerEdges edges = va::lower_edges(*store, weight, pw);
    if (!ignore_nan) out.nan_edge = va::first_nan_edge(edges);
    if (!out.nan_edge) out.tree = va::kruskal_spanning_tree(*store, edges, input, maximum);
    return out;
  });
  if (r.nan_edge)
    return nan_edge_error(g, store->node_name(r.nan_edge->first), store->node_name(r.nan_edge->second), pb, &*store);

  // The class Graph answers by node index: display objects from one tuple,
  // edge dicts without a lookup by name.
  const PyGraph* pg = by_index ? &py::value_of<PyGraph>(g.object()) : nullptr;
  std::optional<bridge::NodeObjects> objs;
  std::vector<ShownEdge> shown;
  CollectorHold hold;
  if (pg) {
    VKO_TRY(objs, g.node_objects());
    if (data) shown = shown_edges(*pg, r.tree.edges);
    // Only tuples and copies of the graph's dicts are made below: no caller code runs.
    hold.pause();
  }
  // A node of the lazy int range without a stored display object shows as a
  // new int of its value: made from its key, it costs no visit to the node
  // objects, which lie anywhere in memory.
  const bool fresh_ints = pg && pg->node_key_map.empty() && pg->lazy_int_node_stop > 0;
  const auto& names = store->node_map().values_container();
  auto end_object = [&](std::size_t i) -> py::PyResult {
    if (fresh_ints) {
      const std::string_view key = names[i].first;
      if (lazy_int_of(key, pg->lazy_int_node_stop)) return pg->unstored_display(key);
    }
    return py::Owned::borrow(objs->at(i));
  };
  StoredDictMaker make;
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(r.tree.edges.size()))));
  for (std::size_t k = 0; k < r.tree.edges.size(); ++k) {
    const va::MstEdge& e = r.tree.edges[k];
    prefetch_live_dict(shown, k);
    if (pg && data) prefetch_stored_attrs(pg->inner, r.tree.edges, k);
    py::Owned u, v;
    if (objs) {
      if (fresh_ints) {
        prefetch_end_names(names, r.tree.edges, k);
      } else {
        prefetch_end_objects(*objs, r.tree.edges, k);
      }
      VKO_TRY(u, end_object(e.lo));
      VKO_TRY(v, end_object(e.hi));
    } else {
      VKO_TRY(u, g.py_node_key(e.left));
      VKO_TRY(v, g.py_node_key(e.right));
    }
    py::Owned item;
    if (data) {
      py::Owned d;
      if (pg) {
        VKO_TRY(d, shown_edge_dict_copy(*pg, e, shown[k], make));
      } else {
        VKO_TRY(d, edge_dict_copy(g, e.left, e.right, pb, &*store));
      }
      VKO_TRY(item, py::take(PyTuple_Pack(3, u.get(), v.get(), d.get())));
    } else {
      VKO_TRY(item, py::take(PyTuple_Pack(2, u.get(), v.get())));
    }
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item.release())));
  }
  return list;
}

}  // namespace

py::PyResult minimum_spanning_edges(py::Args& a) { return spanning_edges(a, false); }

py::PyResult maximum_spanning_edges(py::Args& a) { return spanning_edges(a, true); }

// ---- Prim ----

py::PyResult prim_spanning_edges(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get<py::Str>(1));
  VKO_TRY(bool minimum, a.get<py::Bool>(2));
  VKO_TRY(std::vector<std::uint64_t> starts, a.get<py::SequenceOf<py::U64>>(3));
  VKO_TRY(bool ignore_nan, a.get<py::Bool>(4));
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  Bundle bundle = minimum ? (ignore_nan ? Bundle::least_skip_nan : Bundle::least_keep_nan)
                          : (ignore_nan ? Bundle::greatest_skip_nan : Bundle::greatest_keep_nan);
  auto bundles = multigraph_pair_weights(g, weight, bundle);
  const std::vector<std::size_t> order(starts.begin(), starts.end());
  auto edges = released([&] {
    return va::prim_spanning_edges_indexed(*store, weight, minimum, order, ignore_nan,
                                           bundles ? &bundles->weights : nullptr);
  });
  if (!edges) return py::Owned::borrow(Py_None);
  VKO_TRY(bridge::NodeObjects objs, g.node_objects());
  return bridge::index_pair_list(objs, *edges);
}

namespace {

// ---- counts ----

// A MultiDiGraph's parallel arcs counted together: their counting weights
// added up by (source, target) index.
std::optional<va::PairWeights> multidigraph_arc_sums(const GraphRef& g, std::optional<std::string_view> weight) {
  const vko_classes::digraph::MultiDiGraph* m = g.multidigraph_store();
  if (!m) return std::nullopt;
  va::PairWeights out;
  for (const auto& [pair, keys] : m->edges()) {
    const auto s = m->node_index(pair.source), t = m->node_index(pair.target);
    if (!s || !t) continue;
    double& sum = out[vko_classes::IndexPair{static_cast<vko_classes::NodeIndex>(*s), static_cast<vko_classes::NodeIndex>(*t)}];
    for (const auto& [k, attrs] : keys) {
      const double w = weight ? va::general_weight(&attrs, *weight, true) : 1.0;
      sum += std::isfinite(w) ? w : 1.0;
    }
  }
  return out;
}

}  // namespace

py::PyResult number_of_spanning_trees(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  PyObject* root = a[1].get();
  VKO_TRY(auto weight, a.opt<py::Str>(2));
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  if (g.node_count() == 0) return error_to_py(ErrorKind::pointless_concept, "Graph G must contain at least one node.");
  if (g.is_directed()) {
    if (!root) return error_to_py(ErrorKind::general, "Input `root` must be provided when G is directed");
    VKO_TRY(std::string key, bridge::node_key_of(root));
    if (!g.has_node(key)) return bridge::root_not_in_graph();
    VKO_TRY(bridge::DirectedRows arcs, g.directed_rows());
    auto sums = multidigraph_arc_sums(g, weight);
    const double count = released([&] {
      return va::number_of_spanning_arborescences(*arcs, key, weight, sums ? &*sums : nullptr);
    });
    return py::take(PyFloat_FromDouble(count));
  }
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  auto bundles = multigraph_pair_weights(g, weight, Bundle::count_sum);
  const double count = released([&] {
    return va::number_of_spanning_trees_arm(*store, weight, false, bundles ? &bundles->weights : nullptr);
  });
  return py::take(PyFloat_FromDouble(count));
}

}  // namespace _vko::algorithms::spanning
