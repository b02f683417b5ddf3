// The live views of the directed simple graph class, written against the
// class's object model through a kind record `DK`, and included only by the
// file that instantiates them for that class:
//
//   BasicDiEdgeView<DK>       G.edges       (u, v) of every arc in out-edge order
//   BasicDiDegreeView<DK>     G.degree, G.in_degree, G.out_degree
//   BasicDiAdjacencyView<DK>  G.adj, G.succ, G.pred
//   BasicDiAtlasView<DK>      G[u], G.succ[u], G.pred[u]
//   BasicGuardedEdgeStreamIter<DK>, BasicGuardedEdgeListIter<DK>
//                             edge iterators that stop once a counter moved
//   DiNodeViewKind<DK>        the kind record of BasicNodeView (node_view_impl.hpp)
//
// `DK` provides:
//
//   using Graph = ...;                      // the class's C++ value type
//   static const GraphKind& kind();         // its counters (view_common.hpp)
//   static constexpr const char* kNodeView, kEdgeView, kDegreeView,
//                                kAdjacencyView, kAtlasView,
//                                kStreamIter, kListIter;   // dotted names
//                                (a name without a module makes the interpreter warn)
//   // Membership of an exact str or int through the graph's node-index cache.
//   static py::Result<bool> exact_str_node_is_present(Graph& g, PyObject* n);
//
// and `Graph` the members its object model defines for the views: `inner`
// (vko_classes::digraph::DiGraph), `nodes_seq`, `edges_seq`, `node_py_attrs`,
// `node_data_mirror`, `succ_py_keys`, py_node_key(key), py_succ_key(u, v),
// py_pred_key(u, v), materialize_node_py_attrs(key),
// materialize_edge_py_attrs(source, target), held_arc_dict(s, t),
// hand_out_arc_dict_at(s, t, position), mark_edges_dirty(),
// node_iter_mirror_or_init(), cached_node_key_vec() (the tuple of node
// objects kept per nodes_seq), row_keys_dict_by_canonical(key, successors) and
// the caches tagged by both counters: the two edge lists out_edge_pairs_cache and
// out_edges_data_cache, and degree_pairs_cache (one list per degree kind).
//
// The instantiation for DiGraph, its properties and the two guarded-iterator
// natives live in digraph_view_props.cpp.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/views/degree_pairs.hpp"
#include "python/views/view_common.hpp"

namespace _vko::views {

// ---------------------------------------------------------------------------
// Node view kind

template <class DK>
struct DiNodeViewKind {
  using Graph = typename DK::Graph;
  using Iterator = DiViewIterator;
  static constexpr const char* kName = DK::kNodeView;
  static constexpr bool kRepr = false;
  static constexpr bool kMissCache = false;
  static constexpr bool kReflectedOps = false;
  static constexpr bool kListCalls = false;
  static const GraphKind& kind() { return DK::kind(); }
  static py::PyResult node_objects(Graph& g) { return g.cached_node_key_vec(); }
  static py::Result<std::optional<bool>> fast_presence(Graph& g, PyObject* n) {
    if (!is_exact_str(n) && !is_exact_int(n)) return std::optional<bool>();
    VKO_TRY(bool present, DK::exact_str_node_is_present(g, n));
    return std::optional<bool>(present);
  }
};

namespace di_detail {

inline py::Result<std::string> key_of(PyObject* o) {
  std::optional<std::string> k = node_key_to_string(o);
  if (!k) return py::Error::raised();
  return std::move(*k);
}

inline py::Error node_not_found(PyObject* n) {
  std::optional<std::string> text = repr_text(n);
  if (!text) return py::Error::raised();
  return bridge::node_not_in_graph(ErrorKind::node_not_found, *text);
}

// The store's key of the arc s -> t.
inline vko_classes::IndexPair arc_pair(std::size_t s, std::size_t t) {
  return vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(s), static_cast<vko_classes::NodeIndex>(t));
}

// Degree of node index i by kind: 0 total, 1 in, 2 out.
inline std::size_t degree_by_index(const vko_classes::digraph::DiGraph& s, std::uint8_t kind, std::size_t i) {
  const std::size_t in = s.pred_rows()[i].size();
  const std::size_t out = s.succ_rows()[i].size();
  return kind == 1 ? in : kind == 2 ? out : in + out;
}

}  // namespace di_detail

// ---------------------------------------------------------------------------
// DiEdgeView

template <class DK>
struct BasicDiEdgeView {
  using Graph = typename DK::Graph;
  using Self = py::Self<BasicDiEdgeView>;

  NodeViewData data;
  py::Owned graph;

  static py::PyResult make(PyObject* graph, NodeViewData data) {
    return py::Class<BasicDiEdgeView>::create(BasicDiEdgeView{std::move(data), py::Owned::borrow(graph)});
  }

  // The view holds its graph strongly; visiting it lets the collector free a
  // cycle that runs through a view.
  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return data.traverse(visit, arg);
  }

  static void describe(py::ClassBuilder<BasicDiEdgeView>& c) {
    using py::Borrow;
    c.name(DK::kEdgeView)
        .template len<&len_slot>()
        .template contains<&contains_slot>()
        .template iter<&iter_slot>()
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>))
        .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, Borrow::Shared>));
  }

 private:
  static BasicDiEdgeView& view_of(PyObject* self) { return py::value_of<BasicDiEdgeView>(self); }

  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.edge_count());
  }

  static py::Result<bool> contains_slot(Self self, py::Borrowed eb) {
    PyObject* e = eb.get();
    if (!PyTuple_Check(e)) return error_to_py(ErrorKind::type, "edge must be a (u, v) tuple");
    if (PyTuple_Size(e) < 2) return false;
    VKO_TRY(std::string u, di_detail::key_of(PyTuple_GetItem(e, 0)));
    VKO_TRY(std::string v, di_detail::key_of(PyTuple_GetItem(e, 1)));
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return g->inner.has_edge(u, v);
  }

  static py::PyResult getitem(PyObject* self, PyObject* e) {
    if (!PyTuple_Check(e)) return error_to_py(ErrorKind::type, "edge key must be a (u, v) tuple");
    VKO_TRY(py::Owned u_obj, py::take(PySequence_GetItem(e, 0)));
    VKO_TRY(py::Owned v_obj, py::take(PySequence_GetItem(e, 1)));
    VKO_TRY(std::string u, di_detail::key_of(u_obj.get()));
    VKO_TRY(std::string v, di_detail::key_of(v_obj.get()));
    PyObject* graph = view_of(self).graph.get();
    {
      VKO_TRY(auto g, share_graph<Graph>(graph));
      if (!g->inner.has_edge(u, v)) return error_to_py(ErrorKind::key, "(" + u + ", " + v + ")");
      g->mark_edges_dirty();
    }
    VKO_TRY(auto g, own_graph<Graph>(graph));
    return g->materialize_edge_py_attrs(u, v);
  }

  // The element of arc (i, j) by the selection; `nodes` is the node tuple.
  // `made`: the arc's dict made for this listing (null: none).
  static py::PyResult element(Graph& g, PyObject* nodes, std::size_t i, std::size_t j, const NodeViewData& sel,
                              StoredDictMaker& make, PyObject* made) {
    PyObject* u = PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(i));
    PyObject* v = PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(j));
    if (sel.is_none()) return py::take(PyTuple_Pack(2, u, v));
    py::Owned d;
    if (made) {
      d = py::Owned::borrow(made);
    } else {
      VKO_TRY(d, live_pair_dict_at(g.edge_py_attrs, NamePairView(g.inner.node_key(i), g.inner.node_key(j)),
                                   g.inner, di_detail::arc_pair(i, j), make));
    }
    if (sel.is_all()) return py::take(PyTuple_Pack(3, u, v, d.get()));
    py::Owned x = attr_or_default(d.get(), sel);
    return py::take(PyTuple_Pack(3, u, v, x.get()));
  }

  // Every arc in out-edge order (nodes in insertion order, each successor
  // row in row order); with `sources` (node indices ascending, each once)
  // only the arcs out of those nodes, read from their own rows.
  static py::PyResult elements(Graph& g, const NodeViewData& sel, const std::vector<std::size_t>* sources) {
    VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
    const auto& succ = g.inner.succ_rows();
    StoredDictMaker make;
    // A listing of every arc's dict on a graph that has handed out none, or
    // few with all data: the missing dicts are made from the store in walk
    // order and filed meanwhile, then the tuples are built (see
    // FreshEdgeDicts). Not for a name of a str subclass: its lookups may run
    // Python code, which must not meet the filing; nor for a name read from
    // dicts handed out before, whose keys may run Python code too.
    const bool no_code = sel.is_all() || (sel.name && PyUnicode_CheckExact(sel.name.get()));
    FreshEdgeDicts fresh;
    bool fresh_road = false;
    if (!sel.is_none() && !sources && no_code && (sel.is_all() || g.edge_py_attrs.empty())) {
      VKO_TRY(fresh_road, make_arc_dicts_if_few_held(fresh, g.edge_py_attrs, g.inner, succ, false, make));
    }
    if (fresh_road) {
      VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(fresh.size()))));
      for (std::size_t k = 0; k < fresh.size(); ++k) {
        fresh.fetch_ahead(k, nodes.get());
        const auto [i, j] = fresh.pair(k);
        VKO_TRY(py::Owned t, element(g, nodes.get(), i, j, sel, make, fresh.dict(k)));
        PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), t.release());
      }
      fresh.finish();
      return out;
    }
    VKO_TRY(py::Owned out, py::take(PyList_New(0)));
    auto row = [&](std::size_t i) -> py::Status {
      for (auto j : succ[i]) {
        VKO_TRY(py::Owned t, element(g, nodes.get(), i, static_cast<std::size_t>(j), sel, make, nullptr));
        VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
      }
      return py::success;
    };
    if (sources) {
      for (std::size_t i : *sources)
        if (i < succ.size()) VKO_CHECK(row(i));
    } else {
      for (std::size_t i = 0; i < succ.size(); ++i) VKO_CHECK(row(i));
    }
    return out;
  }

  // The snapshot of every arc without data or with all data: one list kept by
  // the graph while both counters stand, so repeated iteration over an
  // unchanged graph builds no tuples. All data shares the list of the graph's
  // own edge-data listing, which names v as the view does while no successor
  // shows under a row key of its own. Iterators only read the list.
  static py::PyResult cached_elements(Graph& g, const NodeViewData& sel) {
    auto& cache = sel.is_all() ? g.out_edges_data_cache : g.out_edge_pairs_cache;
    const bool cacheable = !sel.is_all() || g.succ_py_keys.empty();
    if (cacheable && cache && cache->nodes_tag == g.nodes_seq && cache->edges_tag == g.edges_seq)
      return cache->list;
    VKO_TRY(py::Owned list, elements(g, sel, nullptr));
    if (cacheable) {
      auto old = std::exchange(cache, std::remove_reference_t<decltype(*cache)>{g.nodes_seq, g.edges_seq, list});
    }
    return list;
  }

  static py::PyResult iter_slot(Self self) {
    PyObject* graph = self->graph.get();
    // Also over the iterator's own allocation, which would otherwise start
    // a collection over every tuple just built.
    CollectorPause pause;
    py::Owned items;
    IterGuard guard;
    {
      VKO_TRY(auto g, own_graph<Graph>(graph));
      if (self->data.is_all() && g->inner.edge_count() > 0) g->mark_edges_dirty();
      guard.kind = &DK::kind();
      guard.graph = py::Owned::borrow(graph);
      guard.expected_len = g->inner.node_count();
      guard.expected_seq = g->nodes_seq;
      if (self->data.is_none() || self->data.is_all()) {
        VKO_TRY(items, cached_elements(*g, self->data));
      } else {
        VKO_TRY(items, elements(*g, self->data, nullptr));
      }
    }
    return DiViewIterator::make(std::move(items), std::move(guard));
  }

  // view(data=None, nbunch=None, default=None)
  static py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* a[3];
    VKO_CHECK(parse_call_args(args, kwargs, "__call__", {"data", "nbunch", "default"}, a));
    PyObject* graph = view_of(self).graph.get();
    if (!a[1]) {
      VKO_TRY(NodeViewData sel, parse_data_with_default(a[0], a[2]));
      return make(graph, std::move(sel));
    }
    std::vector<std::string> keys;
    {
      // The shared borrow stays while the caller's iterable runs.
      VKO_TRY(auto g, share_graph<Graph>(graph));
      VKO_TRY(keys, nbunch_key_list(a[1]));
    }
    VKO_TRY(NodeViewData sel, parse_data_with_default(a[0], a[2]));
    if (keys.empty()) return py::take(PyList_New(0));
    // Taken once the caller's nbunch has been read: a generator runs with the
    // collector as the caller had it.
    CollectorPause pause;
    VKO_TRY(auto g, own_graph<Graph>(graph));
    if (sel.is_all() && g->inner.edge_count() > 0) g->mark_edges_dirty();
    std::vector<std::size_t> sources;
    for (const std::string& k : keys)
      if (auto i = g->inner.node_index(k)) sources.push_back(*i);
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    return elements(*g, sel, &sources);
  }
};

// ---------------------------------------------------------------------------
// DiDegreeView

template <class DK>
struct BasicDiDegreeView {
  using Graph = typename DK::Graph;
  using Self = py::Self<BasicDiDegreeView>;

  py::Owned graph;
  std::uint8_t kind = 0;  // 0 degree, 1 in_degree, 2 out_degree

  static py::PyResult make(PyObject* graph, std::uint8_t kind) {
    return py::Class<BasicDiDegreeView>::create(BasicDiDegreeView{py::Owned::borrow(graph), kind});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicDiDegreeView>& c) {
    using py::Borrow;
    c.name(DK::kDegreeView)
        .template len<&len_slot>()
        .template iter<&iter_slot>()
        .template repr<&repr_slot>()
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>))
        .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, Borrow::Shared>));
  }

 private:
  static BasicDiDegreeView& view_of(PyObject* self) { return py::value_of<BasicDiDegreeView>(self); }

  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.node_count());
  }

  static py::PyResult getitem(PyObject* self, PyObject* n) {
    BasicDiDegreeView& v = view_of(self);
    VKO_TRY(std::string key, di_detail::key_of(n));
    VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
    auto i = g->inner.node_index(key);
    if (!i) return di_detail::node_not_found(n);
    return py::take(PyLong_FromSize_t(di_detail::degree_by_index(g->inner, v.kind, *i)));
  }

  // The (node, degree) tuples of every node of the view's kind, in node order: one list
  // kept by the graph while both counters stand, so iterating an unchanged graph again
  // builds no tuples. Iterators and the text only read it.
  static py::PyResult pairs(Graph& g, std::uint8_t kind) {
    return kept_degree_pairs(g.degree_pairs_cache[kind % 3], g, [&] {
      return [&](std::size_t i) { return di_detail::degree_by_index(g.inner, kind, i); };
    });
  }

  static py::PyResult iter_slot(Self self) {
    py::Owned list;
    {
      VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
      VKO_TRY(list, pairs(*g, self->kind));
    }
    return DiViewIterator::make(std::move(list));
  }

  static py::PyResult repr_slot(Self self) {
    py::Owned dict;
    {
      VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
      VKO_TRY(py::Owned list, pairs(*g, self->kind));
      VKO_TRY(dict, py::take(PyDict_New()));
      for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
        PyObject* t = PyList_GetItem(list.get(), i);
        VKO_CHECK(py::check(PyDict_SetItem(dict.get(), PyTuple_GetItem(t, 0), PyTuple_GetItem(t, 1))));
      }
    }
    static constexpr const char* kNames[3] = {"DiDegreeView", "InDegreeView", "OutDegreeView"};
    VKO_TRY(py::Owned text, py::take(PyObject_Repr(dict.get())));
    return py::take(PyUnicode_FromFormat("%s(%U)", kNames[self->kind % 3], text.get()));
  }

  // view(nbunch=None, weight=None); `weight` is accepted and never read.
  static py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* a[2];
    VKO_CHECK(parse_call_args(args, kwargs, "__call__", {"nbunch", "weight"}, a));
    if (!a[0]) return py::Owned::borrow(self);
    BasicDiDegreeView& v = view_of(self);
    VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
    if (std::optional<std::string> key = node_key_to_string(a[0])) {
      if (auto i = g->inner.node_index(*key))
        return py::take(PyLong_FromSize_t(di_detail::degree_by_index(g->inner, v.kind, *i)));
    } else {
      PyErr_Clear();
    }
    py::Owned it = py::Owned::steal(PyObject_GetIter(a[0]));
    if (!it) {
      PyErr_Clear();
      return di_detail::node_not_found(a[0]);
    }
    VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
    VKO_TRY(py::Owned out, py::take(PyList_New(0)));
    while (PyObject* x = PyIter_Next(it.get())) {
      py::Owned item = py::Owned::steal(x);
      VKO_TRY(std::string key, di_detail::key_of(x));
      auto i = g->inner.node_index(key);
      if (!i) return di_detail::node_not_found(x);
      VKO_TRY(py::Owned d, py::take(PyLong_FromSize_t(di_detail::degree_by_index(g->inner, v.kind, *i))));
      VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, PyTuple_GetItem(nodes.get(), static_cast<Py_ssize_t>(*i)), d.get())));
      VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
    }
    if (PyErr_Occurred()) return py::Error::raised();
    return out;
  }
};

// ---------------------------------------------------------------------------
// DiAtlasView

template <class DK>
struct BasicDiAtlasView {
  using Graph = typename DK::Graph;
  using Self = py::Self<BasicDiAtlasView>;

  // The row node's canonical key (read through row_key); for a view made from
  // an exact str or int `node`, made from it at first need.
  mutable std::string node_key;
  py::Owned graph;             // empty once cleared
  std::uint8_t row_kind = 0;   // 0 successor row, 1 predecessor row
  // The row node's index while the graph's nodes_seq is `index_seq` (none at first).
  std::uint64_t index_seq = ~std::uint64_t{0};
  std::size_t node_index = 0;
  py::Owned node;  // the exact str or int the view was made from, or empty

  static py::PyResult make(PyObject* graph, std::string key, std::uint8_t row_kind) {
    return py::Class<BasicDiAtlasView>::create(
        BasicDiAtlasView{std::move(key), py::Owned::borrow(graph), row_kind, ~std::uint64_t{0}, 0, py::Owned()});
  }
  // The view of the row of the exact str or int `node`, found at `index` while nodes_seq
  // is `seq`: G[u][v] by indices needs no key.
  static py::PyResult make_at(PyObject* graph, PyObject* node, std::uint8_t row_kind, std::uint64_t seq,
                             std::size_t index) {
    return py::Class<BasicDiAtlasView>::create(
        BasicDiAtlasView{std::string(), py::Owned::borrow(graph), row_kind, seq, index, py::Owned::borrow(node)});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }
  void clear() { py::Owned dropped = std::move(graph); }

  static void describe(py::ClassBuilder<BasicDiAtlasView>& c) {
    using py::Borrow;
    c.name(DK::kAtlasView)
        .flags(py::ReuseInstances)  // one made and dropped per G[u][v]
        .template len<&len_slot>()
        .template contains<&contains_slot>()
        .template iter<&iter_slot>()
        .template str<&str_slot>()
        .template repr<&repr_slot>()
        .template richcompare<&richcompare_slot>()
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>))
        .template method<&keys_method>("keys($self)")
        .template method<&items_method>("items($self)")
        .template method<&values_method>("values($self)")
        .template method<&get_method>("get($self, v, default=None)")
        .template method<&copy_method>("copy($self)");
  }

 private:
  static BasicDiAtlasView& view_of(PyObject* self) { return py::value_of<BasicDiAtlasView>(self); }

  // The row node's canonical key.
  static py::Result<std::string_view> row_key(const BasicDiAtlasView& v) {
    if (v.node_key.empty() && v.node) {
      std::optional<std::string> k = node_key_to_string(v.node.get());
      if (!k) return py::Error::raised();
      v.node_key = std::move(*k);
    }
    return std::string_view(v.node_key);
  }

  // (source, target) of the arc between the row node (key `row`) and `other`.
  static std::pair<std::string_view, std::string_view> arc(const BasicDiAtlasView& v, std::string_view row,
                                                           std::string_view other) {
    if (v.row_kind == 0) return {row, other};
    return {other, row};
  }

  static py::Result<Py_ssize_t> len_slot(Self self) {
    if (!self->graph) return 0;
    VKO_TRY(std::string_view row, row_key(*self));
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    auto i = g->inner.node_index(row);
    if (!i) return 0;
    const auto& rows = self->row_kind == 0 ? g->inner.succ_rows() : g->inner.pred_rows();
    return static_cast<Py_ssize_t>(rows[*i].size());
  }

  // The graph's live row dict of the row node, for iteration over its keys
  // (exclusive borrow).
  static py::PyResult row_keys_dict(const BasicDiAtlasView& v) {
    if (!v.graph) return cleared_error();
    VKO_TRY(std::string_view row, row_key(v));
    VKO_TRY(auto g, own_graph<Graph>(v.graph.get()));
    return g->row_keys_dict_by_canonical(row, v.row_kind == 0);
  }

  static py::PyResult iter_slot(Self self) {
    VKO_TRY(py::Owned row, row_keys_dict(*self));
    if constexpr (requires(const Graph& gr) { gr.row_dict_whole(nullptr, std::size_t{0}, true); }) {
      // A row dict holding two neighbours under one key (nodes equal in
      // Python, such as 3 and 3+0j): each neighbour listed, as len counts it.
      VKO_TRY(auto g, own_graph<Graph>(self->graph.get()));
      std::optional<std::size_t> i;
      if (self->index_seq == g->nodes_seq) {
        i = self->node_index;
      } else {
        VKO_TRY(std::string_view u, row_key(*self));
        i = g->inner.node_index(u);
      }
      if (i && !g->row_dict_whole(row.get(), *i, self->row_kind == 0)) {
        VKO_TRY(py::Owned list, g->row_key_list(*i, self->row_kind == 0));
        return py::take(PyObject_GetIter(list.get()));
      }
    }
    return py::take(PyObject_CallMethod(row.get(), "__iter__", nullptr));
  }
  static py::PyResult keys_method(Self self, py::Args&) { return iter_slot(self); }

  // Calls f(key object, live edge dict) for each neighbour in row order.
  // `hand_out`: the dicts reach Python, so the edges count as dirty.
  template <class F>
  static py::Status walk_row(const BasicDiAtlasView& v, bool hand_out, F&& f) {
    if (!v.graph) return cleared_error();
    VKO_TRY(std::string_view row, row_key(v));
    VKO_TRY(auto g, own_graph<Graph>(v.graph.get()));
    auto names = v.row_kind == 0 ? g->inner.successors(row) : g->inner.predecessors(row);
    if (!names) return py::success;
    if (hand_out && !names->empty()) g->mark_edges_dirty();
    for (std::string_view nb : *names) {
      VKO_TRY(py::Owned k, v.row_kind == 0 ? g->py_succ_key(row, nb) : g->py_pred_key(row, nb));
      auto [s, t] = arc(v, row, nb);
      VKO_TRY(py::Owned d, g->materialize_edge_py_attrs(s, t));
      VKO_CHECK(f(k.get(), d.get()));
    }
    return py::success;
  }

  static py::PyResult items_method(Self self, py::Args&) {
    VKO_TRY(py::Owned out, py::take(PyList_New(0)));
    VKO_CHECK(walk_row(*self, true, [&](PyObject* k, PyObject* d) -> py::Status {
      VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, k, d)));
      return py::check(PyList_Append(out.get(), t.get()));
    }));
    return out;
  }

  static py::PyResult values_method(Self self, py::Args&) {
    VKO_TRY(py::Owned out, py::take(PyList_New(0)));
    VKO_CHECK(walk_row(*self, true, [&](PyObject*, PyObject* d) { return py::check(PyList_Append(out.get(), d)); }));
    return out;
  }

  static py::PyResult copy_method(Self self, py::Args&) {
    VKO_TRY(py::Owned out, py::take(PyDict_New()));
    VKO_CHECK(walk_row(*self, false, [&](PyObject* k, PyObject* d) -> py::Status {
      VKO_TRY(py::Owned c, py::take(PyDict_Copy(d)));
      return py::check(PyDict_SetItem(out.get(), k, c.get()));
    }));
    return out;
  }

  // A new dict {row key: live edge dict}, kept nowhere.
  static py::PyResult materialize(const BasicDiAtlasView& v) {
    VKO_TRY(py::Owned out, py::take(PyDict_New()));
    VKO_CHECK(walk_row(v, true, [&](PyObject* k, PyObject* d) { return py::check(PyDict_SetItem(out.get(), k, d)); }));
    return out;
  }

  static py::PyResult str_slot(Self self) {
    VKO_TRY(py::Owned row, materialize(*self));
    return py::take(PyObject_Str(row.get()));
  }

  static py::PyResult repr_slot(Self self) {
    VKO_TRY(py::Owned row, materialize(*self));
    VKO_TRY(py::Owned text, py::take(PyObject_Repr(row.get())));
    return py::take(PyUnicode_FromFormat("AtlasView(%U)", text.get()));
  }

  static py::PyResult richcompare_slot(Self self, py::Borrowed other, int op) {
    if (op != Py_EQ && op != Py_NE) return py::Owned::borrow(Py_NotImplemented);
    VKO_TRY(py::Owned row, materialize(*self));
    const int r = PyObject_RichCompareBool(row.get(), other.get(), Py_EQ);
    if (r < 0) return py::Error::raised();
    return py::boolean(op == Py_EQ ? r == 1 : r != 1);
  }

  // `lookup` for an exact str or int key in a view that knows its row node's index: the
  // arc by node indices (the key's by exact_node_index_by_value). The live
  // dict comes from the graph's index-keyed arc-dict cache (tagged by nodes_seq, emptied
  // by every edge change); else the arc's live dict is found or made by the endpoints'
  // keys and remembered there. Nothing when it does not apply.
  static std::optional<py::PyResult> lookup_by_index(const BasicDiAtlasView& v, PyObject* key) {
    if (!PyLong_CheckExact(key) && !PyUnicode_CheckExact(key)) return std::nullopt;
    std::size_t s = 0, t = 0, position = kNoEdge;
    // Answered under the shared borrow unless the arc's dict must be found or
    // made (a position is then set).
    std::optional<py::PyResult> found = read_graph<Graph>(v.graph.get(), [&](Graph& g) -> std::optional<py::PyResult> {
      if (v.index_seq != g.nodes_seq) return std::nullopt;
      py::Result<std::optional<std::size_t>> other = exact_node_index_by_value(g, key);
      if (!other) return py::PyResult(std::move(other).error());
      if (!*other) return py::PyResult(missing_key_error(key));
      s = v.row_kind == 0 ? v.node_index : **other;
      t = v.row_kind == 0 ? **other : v.node_index;
      const auto held = g.held_arc_dict(s, t);
      if (held.dict) return py::PyResult(py::Owned::borrow(held.dict));
      if (held.position == kNoEdge) return py::PyResult(missing_key_error(key));
      position = held.position;
      return std::nullopt;
    });
    if (position == kNoEdge) return found;
    auto g = own_graph<Graph>(v.graph.get());
    if (!g) return py::PyResult(std::move(g).error());
    // No Python code ran since the arc was found: its position stands.
    return (*g)->hand_out_arc_dict_at(s, t, position);
  }

  static py::PyResult lookup(const BasicDiAtlasView& v, PyObject* key) {
    if (!v.graph) return cleared_error();
    if (std::optional<py::PyResult> by_index = lookup_by_index(v, key)) return std::move(*by_index);
    // The key's canonical text without allocating (ints and short strs).
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> other;
    std::string_view row;
    {
      VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
      other = canonical_node_key_in(key, buf);
      if (!other) return py::Error::raised();
      VKO_TRY(row, row_key(v));
      auto [s, t] = arc(v, row, other->view());
      if (!g->inner.has_edge(s, t)) return missing_key_error(key);
      g->mark_edges_dirty();
    }
    VKO_TRY(auto g, own_graph<Graph>(v.graph.get()));
    auto [s, t] = arc(v, row, other->view());
    return g->materialize_edge_py_attrs(s, t);
  }

  static py::PyResult getitem(PyObject* self, PyObject* key) { return lookup(view_of(self), key); }

  static py::PyResult get_method(Self self, py::Args& a) {
    VKO_TRY(py::Borrowed key, a.get<py::Object>(0));
    py::PyResult r = lookup(*self, key.get());
    if (r || !r.error().matches(PyExc_KeyError)) return r;
    if (PyErr_Occurred()) PyErr_Clear();
    if (a.has(1)) return py::Owned::borrow(a[1].get());
    return py::none();
  }

  static py::Result<bool> contains_slot(Self self, py::Borrowed key) {
    if (!self->graph) return cleared_error();
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> other = canonical_node_key_in(key.get(), buf);
    if (!other) return py::Error::raised();
    VKO_TRY(std::string_view row, row_key(*self));
    auto [s, t] = arc(*self, row, other->view());
    return g->inner.has_edge(s, t);
  }
};

// The row view of node n (`row_kind` 0 its successors, 1 its predecessors);
// KeyError(n) when n is no node. The view of an exact str or int starts knowing
// its row node's index (exact_node_index_by_value).
template <class DK>
py::PyResult di_row_view(PyObject* graph, PyObject* n, std::uint8_t row_kind) {
  using Atlas = BasicDiAtlasView<DK>;
  if (PyLong_CheckExact(n) || PyUnicode_CheckExact(n)) {
    std::uint64_t seq = 0;
    VKO_TRY(std::optional<std::size_t> index,
            read_graph<typename DK::Graph>(graph, [&](typename DK::Graph& g) {
              seq = g.nodes_seq;
              return exact_node_index_by_value(g, n);
            }));
    if (!index) return missing_key_error(n);
    return Atlas::make_at(graph, n, row_kind, seq, *index);
  }
  VKO_TRY(std::string key, di_detail::key_of(n));
  {
    VKO_TRY(auto g, share_graph<typename DK::Graph>(graph));
    if (!g->inner.node_index(key)) return missing_key_error(n);
  }
  return Atlas::make(graph, std::move(key), row_kind);
}

// ---------------------------------------------------------------------------
// DiAdjacencyView

template <class DK>
struct BasicDiAdjacencyView {
  using Graph = typename DK::Graph;
  using Self = py::Self<BasicDiAdjacencyView>;
  using Atlas = BasicDiAtlasView<DK>;

  py::Owned graph;            // empty once cleared
  std::uint8_t row_kind = 0;  // 0 successor rows, 1 predecessor rows

  static py::PyResult make(PyObject* graph, std::uint8_t row_kind) {
    return py::Class<BasicDiAdjacencyView>::create(BasicDiAdjacencyView{py::Owned::borrow(graph), row_kind});
  }
  static py::Result<BasicDiAdjacencyView> create(py::Args& a) {
    VKO_TRY(py::Borrowed graph, a.get<py::InstanceOf<Graph>>(0));
    return BasicDiAdjacencyView{py::Owned::borrow(graph), 0};
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }
  void clear() { py::Owned dropped = std::move(graph); }

  static void describe(py::ClassBuilder<BasicDiAdjacencyView>& c) {
    using py::Borrow;
    c.name(DK::kAdjacencyView)
        .flags(py::Subclassable)
        .template constructor<&create>("DiAdjacencyView(graph)")
        .template len<&len_slot>()
        .template contains<&contains_slot>()
        .template iter<&iter_slot>()
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>));
  }

 private:
  static py::Result<Py_ssize_t> len_slot(Self self) {
    if (!self->graph) return 0;
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.node_count());
  }

  static py::PyResult iter_slot(Self self) {
    if (!self->graph) return cleared_error();
    py::Owned list;
    {
      VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
      VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
      VKO_TRY(list, py::take(PySequence_List(nodes.get())));
    }
    return NodeIterator::make(std::move(list));
  }

  static py::Result<bool> contains_slot(Self self, py::Borrowed n) {
    if (!self->graph) return cleared_error();
    VKO_TRY(std::string key, di_detail::key_of(n.get()));
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return g->inner.node_index(key).has_value();
  }

  static py::PyResult getitem(PyObject* self, PyObject* n) {
    BasicDiAdjacencyView& v = py::value_of<BasicDiAdjacencyView>(self);
    if (!v.graph) return cleared_error();
    return di_row_view<DK>(v.graph.get(), n, v.row_kind);
  }
};

// G[n] of the directed class: the successor row view; KeyError(n) when n is no node.
template <class DK>
py::PyResult di_graph_row_view(PyObject* graph, PyObject* n) {
  return di_row_view<DK>(graph, n, 0);
}

// ---------------------------------------------------------------------------
// Guarded edge iterators

// Raises "dictionary changed size during iteration" once either counter moved.
template <class Graph>
py::Status check_both_counters(PyObject* graph, std::uint64_t nodes_seq, std::uint64_t edges_seq) {
  return read_graph<Graph>(graph, [&](Graph& g) -> py::Status {
    if (g.nodes_seq != nodes_seq || g.edges_seq != edges_seq)
      return bridge::dict_changed_size();
    return py::success;
  });
}

// The arcs (u, v) of the live successor rows, endpoints from the node-object
// tuple taken at creation.
template <class DK>
struct BasicGuardedEdgeStreamIter {
  using Graph = typename DK::Graph;
  py::Owned graph;
  py::Owned nodes;  // tuple
  std::size_t row = 0;
  std::size_t pos = 0;
  std::size_t end = 0;
  std::uint64_t nodes_seq = 0;
  std::uint64_t edges_seq = 0;

  // None when the graph shows some successor under a key of its own.
  static py::PyResult make(PyObject* graph) {
    VKO_TRY(auto g, share_graph<Graph>(graph));
    if (!g->succ_py_keys.empty()) return py::none();
    VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
    return py::Class<BasicGuardedEdgeStreamIter>::create(BasicGuardedEdgeStreamIter{
        py::Owned::borrow(graph), std::move(nodes), 0, 0, g->inner.node_count(), g->nodes_seq, g->edges_seq});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    Py_VISIT(nodes.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicGuardedEdgeStreamIter>& c) {
    c.name(DK::kStreamIter).template iter<&self_iter, py::Borrow::None>().template next<&next>();
  }

 private:
  static py::PyResult self_iter(py::Self<BasicGuardedEdgeStreamIter> s) { return s.owned(); }
  static py::PyResult next(py::Self<BasicGuardedEdgeStreamIter> s) {
    BasicGuardedEdgeStreamIter& it = *s;
    if (it.row >= it.end) return py::Owned();
    VKO_CHECK(check_both_counters<Graph>(it.graph.get(), it.nodes_seq, it.edges_seq));
    VKO_TRY(auto g, share_graph<Graph>(it.graph.get()));
    const auto& succ = g->inner.succ_rows();
    while (it.row < it.end && (it.row >= succ.size() || it.pos >= succ[it.row].size())) {
      ++it.row;
      it.pos = 0;
    }
    if (it.row >= it.end) return py::Owned();
    const std::size_t j = succ[it.row][it.pos++];
    return py::take(PyTuple_Pack(2, PyTuple_GetItem(it.nodes.get(), static_cast<Py_ssize_t>(it.row)),
                                 PyTuple_GetItem(it.nodes.get(), static_cast<Py_ssize_t>(j))));
  }
};

// items[0], items[1], ... of a sequence given by the Python layer.
template <class DK>
struct BasicGuardedEdgeListIter {
  using Graph = typename DK::Graph;
  py::Owned graph;
  py::Owned items;
  Py_ssize_t index = 0;
  Py_ssize_t length = 0;
  std::uint64_t nodes_seq = 0;
  std::uint64_t edges_seq = 0;

  static py::PyResult make(PyObject* graph, PyObject* items) {
    VKO_TRY(auto g, share_graph<Graph>(graph));
    const Py_ssize_t n = PyObject_Size(items);
    if (n < 0) return py::Error::raised();
    return py::Class<BasicGuardedEdgeListIter>::create(
        BasicGuardedEdgeListIter{py::Owned::borrow(graph), py::Owned::borrow(items), 0, n, g->nodes_seq, g->edges_seq});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    Py_VISIT(items.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicGuardedEdgeListIter>& c) {
    c.name(DK::kListIter).template iter<&self_iter, py::Borrow::None>().template next<&next>();
  }

 private:
  static py::PyResult self_iter(py::Self<BasicGuardedEdgeListIter> s) { return s.owned(); }
  static py::PyResult next(py::Self<BasicGuardedEdgeListIter> s) {
    BasicGuardedEdgeListIter& it = *s;
    if (it.index >= it.length) return py::Owned();
    VKO_CHECK(check_both_counters<Graph>(it.graph.get(), it.nodes_seq, it.edges_seq));
    VKO_TRY(py::Owned i, py::take(PyLong_FromSsize_t(it.index)));
    VKO_TRY(py::Owned item, py::take(PyObject_GetItem(it.items.get(), i.get())));
    ++it.index;
    return item;
  }
};

}  // namespace _vko::views
