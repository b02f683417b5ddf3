// The live views of the two multigraph classes, written once over a kind
// record `MK` and included only by the files that instantiate them:
//
//   BasicMultiDegreeView<MK>        G.degree (and G.in_degree, G.out_degree)
//   BasicMultiAdjacencyLenView<MK>  len() of the graph's adjacency
//   BasicMultiEdgeView<MK>          G.edges
//
// `MK` provides:
//
//   using Graph = ...;                   // the class's C++ value type
//   static const GraphKind& kind();      // its counters (iterator guards)
//   static constexpr const char* kEdgeView;
//   // The edge view of the directed class: calls take an nbunch and an
//   // attribute name as data, and `data`/`nbunch`/`default` None is absent.
//   // The undirected one takes bools only.
//   static constexpr bool kDirected;
//   // The directed class only: the out-edges of the nodes at the given store
//   // positions as tuples by the selection (the graph held exclusively).
//   static py::PyResult out_edges(Graph& g, const std::vector<std::size_t>& positions,
//                                 const NodeViewData& sel, bool keys);
//   static std::optional<std::size_t> node_position(const Graph& g, std::string_view key);
//   // Optional: the (u, v) pairs of every edge, when the class's edge-list
//   // native is not the fastest source of them.
//   static py::PyResult pair_list(PyObject* graph);
//   static constexpr const char* kDegreeView, kAdjacencyLenView;  // dotted names
//   static constexpr const char* kAdjacencyLenSignature;  // "Name(graph)"
//   // The degree of the node at store position `pos` (a read of the store's
//   // kept counts), and of the node with canonical key `key` (none when
//   // absent); `direction` 0 total, 1 in, 2 out.
//   static std::uint64_t degree_at(const Graph& g, std::size_t pos, std::uint8_t direction);
//   static std::optional<std::uint64_t> degree_of(const Graph& g, std::string_view key, std::uint8_t direction);
//   // The graph's kept (node, degree) tuples of one direction (see kept_degree_pairs).
//   static std::optional<...>& kept_degree_pairs(Graph& g, std::uint8_t direction);
//
// and `Graph` has `inner.node_count()` and cached_node_key_vec() (the tuple
// of node display objects in node order, kept per nodes_seq).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/node_displays.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/views/degree_pairs.hpp"
#include "python/views/view_common.hpp"

namespace _vko::views {

// ---------------------------------------------------------------------------
// Degree view: every parallel edge counts, a self-loop twice in the total.

template <class MK>
struct BasicMultiDegreeView {
  using Graph = typename MK::Graph;
  using Self = py::Self<BasicMultiDegreeView>;

  py::Owned graph;
  std::uint8_t direction = 0;  // 0 total, 1 in, 2 out

  static py::PyResult make(PyObject* graph, std::uint8_t direction) {
    return py::Class<BasicMultiDegreeView>::create(BasicMultiDegreeView{py::Owned::borrow(graph), direction});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicMultiDegreeView>& c) {
    c.name(MK::kDegreeView)
        .template len<&len_slot>()
        .template iter<&iter_slot>()
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, py::Borrow::Shared>));
  }

 private:
  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.node_count());
  }

  // The degree of node n; KeyError(n) when n is no node. n is not hashed, so
  // an unhashable object is simply no node.
  static py::PyResult getitem(PyObject* self, PyObject* n) {
    BasicMultiDegreeView& v = py::value_of<BasicMultiDegreeView>(self);
    VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
    if (!key) return py::Error::raised();
    std::optional<std::uint64_t> d = MK::degree_of(*g, key->view(), v.direction);
    if (!d) return missing_key_error(n);
    return py::take(PyLong_FromUnsignedLongLong(*d));
  }

  // A snapshot of (node, degree) pairs in node order, with no guard: the tuples the
  // graph keeps for the view's direction while it stands still.
  static py::PyResult iter_slot(Self self) {
    py::Owned list;
    {
      VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
      const std::uint8_t direction = self->direction;
      VKO_TRY(list, kept_degree_pairs(MK::kept_degree_pairs(*g, direction), *g, [&] {
                return [&](std::size_t i) { return MK::degree_at(*g, i, direction); };
              }));
    }
    return NodeIterator::make(std::move(list));
  }
};

// ---------------------------------------------------------------------------
// Adjacency-length view: constructed from Python with the graph; answers
// len() and truth (the node count), 0 once the collector cleared it.

template <class MK>
struct BasicMultiAdjacencyLenView {
  using Graph = typename MK::Graph;
  using Self = py::Self<BasicMultiAdjacencyLenView>;

  py::Owned graph;  // empty once the collector has cleared the view

  static py::Result<BasicMultiAdjacencyLenView> create(py::Args& a) {
    VKO_TRY(py::Borrowed graph, a.get<py::InstanceOf<Graph>>(0));
    return BasicMultiAdjacencyLenView{py::Owned::borrow(graph)};
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }
  void clear() { py::Owned dropped = std::move(graph); }

  static void describe(py::ClassBuilder<BasicMultiAdjacencyLenView>& c) {
    c.name(MK::kAdjacencyLenView)
        .template constructor<&create>(MK::kAdjacencyLenSignature)
        .template len<&len_slot>();
  }

 private:
  static py::Result<Py_ssize_t> len_slot(Self self) {
    if (!self->graph) return 0;
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.node_count());
  }
};

// ---------------------------------------------------------------------------
// Edge view: a call snapshots the edges into a list and hands out an
// iterator over it, guarded against changes of the graph's node set.

template <class MK>
struct BasicMultiEdgeView {
  using Graph = typename MK::Graph;
  using Self = py::Self<BasicMultiEdgeView>;

  py::Owned graph;

  static py::PyResult make(PyObject* graph) {
    return py::Class<BasicMultiEdgeView>::create(BasicMultiEdgeView{py::Owned::borrow(graph)});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicMultiEdgeView>& c) {
    c.name(MK::kEdgeView)
        .template len<&len_slot>()
        .template contains<&contains_slot>()
        .template iter<&iter_slot>()
        .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, py::Borrow::Shared>));
  }

 private:
  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.edge_count());
  }

  // The node index of an exact int or str endpoint by the graph's node-index tables (the
  // answers of int_node_index); kIntUnknown for any other object.
  static py::Result<std::int64_t> exact_endpoint_index(Graph& g, PyObject* x) {
    if (PyLong_CheckExact(x)) return int_node_index(g, x);
    if (PyUnicode_CheckExact(x)) return str_node_index(g, x);
    return NodeIndexLookupCache::kIntUnknown;
  }

  // `contains_slot` by node indices, for exact int and str endpoints found by the graph's
  // node-index tables (and an exact int key while every display key is its internal key);
  // nothing when it does not apply. The node tables are small next to the pairs: the
  // pair's own lookup is what reaches far memory, once (the directed store's pair table
  // holds each pair's first key, so key 0 of a pair is answered there).
  static py::Result<std::optional<bool>> contains_by_index(Graph& g, PyObject* e, Py_ssize_t n) {
    PyObject* pu = PyTuple_GetItem(e, 0);
    PyObject* pv = PyTuple_GetItem(e, 1);
    PyObject* pk = n == 2 ? nullptr : PyTuple_GetItem(e, 2);
    // Exact ints and strs only: forming their keys cannot fail, so an absent endpoint
    // answers as the lookup by names would.
    if (!is_exact_str_or_int(pu) || !is_exact_str_or_int(pv)) return std::optional<bool>();
    if (pk && (!PyLong_CheckExact(pk) || g.has_remapped_int_key)) return std::optional<bool>();
    VKO_TRY(const std::int64_t iu, exact_endpoint_index(g, pu));
    if (iu == NodeIndexLookupCache::kIntUnknown) return std::optional<bool>();
    VKO_TRY(const std::int64_t iv, exact_endpoint_index(g, pv));
    if (iu == NodeIndexLookupCache::kIntAbsent || iv == NodeIndexLookupCache::kIntAbsent)
      return std::optional<bool>(false);
    if (iu < 0 || iv < 0) return std::optional<bool>();
    const auto u = static_cast<std::size_t>(iu), v = static_cast<std::size_t>(iv);
    if (!pk) return std::optional<bool>(g.inner.has_edge_by_indices(u, v));
    const unsigned long long k = PyLong_AsUnsignedLongLong(pk);
    if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return std::optional<bool>();
    }
    if constexpr (requires { g.inner.has_edge_key_by_indices(u, v, k); }) {
      return std::optional<bool>(g.inner.has_edge_key_by_indices(u, v, k));
    } else {
      return std::optional<bool>(g.inner.edge_attrs_by_indices(u, v, k) != nullptr);
    }
  }

  // (u, v) and (u, v, k) by a pair lookup; k names an edge as G[u][v][k]
  // does, so 1, 1.0 and True agree and a key object such as "x" is found.
  // The graph is read under plain borrows, without a reference of its own
  // (the view holds one); the endpoint keys are formed between them.
  static py::Result<bool> contains_slot(Self self, py::Borrowed edge) {
    PyObject* e = edge.get();
    if (!PyTuple_Check(e)) return error_to_py(ErrorKind::type, "edge must be a tuple");
    const Py_ssize_t n = PyTuple_Size(e);
    if (n < 2) return false;
    PyObject* graph = self->graph.get();
    VKO_TRY(const std::optional<bool> by_index,
            read_graph<Graph>(graph, [&](Graph& g) { return contains_by_index(g, e, n); }));
    if (by_index) return *by_index;
    InlineKeyBuffer ubuf, vbuf;
    std::optional<NodeKeyRef> uk = canonical_node_key_in(PyTuple_GetItem(e, 0), ubuf);
    if (!uk) return py::Error::raised();
    std::optional<NodeKeyRef> vk = canonical_node_key_in(PyTuple_GetItem(e, 1), vbuf);
    if (!vk) return py::Error::raised();
    const std::string_view u = uk->view(), v = vk->view();
    PyObject* key = n == 2 ? nullptr : PyTuple_GetItem(e, 2);
    return read_graph<Graph>(graph, [&](Graph& g) -> py::Result<bool> {
      if (key && PyLong_CheckExact(key) && !g.has_remapped_int_key) {
        // The int names the internal key of its value: one lookup of the keyed edge
        // answers for the pair as well.
        const unsigned long long k = PyLong_AsUnsignedLongLong(key);
        if (!(k == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return g.inner.edge_attrs(u, v, k) != nullptr;
        PyErr_Clear();
      }
      if (!g.inner.has_edge(u, v)) return false;
      if (!key) return true;
      VKO_TRY(auto k, g.resolve_internal_edge_key(u, v, key));
      return k && g.inner.edge_attrs(u, v, *k) != nullptr;
    });
  }

  static py::PyResult iter_slot(Self self) { return listing(self->graph.get(), nullptr, nullptr, false, nullptr); }

  // Directed: view(nbunch=None, data=None, keys=False, default=None).
  // Undirected: view(data=False, keys=False, default=None) with bools only;
  // `default` is accepted and never read.
  static py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* graph = py::value_of<BasicMultiEdgeView>(self).graph.get();
    if constexpr (MK::kDirected) {
      PyObject* a[4];
      VKO_CHECK(parse_call_args(args, kwargs, "__call__", {"nbunch", "data", "keys", "default"}, a, true));
      VKO_TRY(bool keys, bool_argument(a[2], "keys", false));
      for (int i : {0, 1, 3})
        if (a[i] == Py_None) a[i] = nullptr;
      return listing(graph, a[0], a[1], keys, a[3]);
    } else {
      PyObject* a[3];
      VKO_CHECK(parse_call_args(args, kwargs, "__call__", {"data", "keys", "default"}, a, true));
      VKO_TRY(bool data, bool_argument(a[0], "data", false));
      VKO_TRY(bool keys, bool_argument(a[1], "keys", false));
      return listing(graph, nullptr, data ? Py_True : nullptr, keys, nullptr);
    }
  }

  // The store positions of the nodes nbunch names, each once, in the order
  // of first mention; a node itself stands for itself.
  static py::Result<std::vector<std::size_t>> nbunch_positions(const Graph& g, PyObject* nbunch) {
    std::vector<std::size_t> out;
    if (std::optional<std::string> key = node_key_to_string(nbunch)) {
      if (auto pos = MK::node_position(g, *key)) {
        out.push_back(*pos);
        return out;
      }
    } else {
      PyErr_Clear();
    }
    py::Owned it = py::Owned::steal(PyObject_GetIter(nbunch));
    if (!it) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        return error_to_py(ErrorKind::general, "nbunch is not a node or a sequence of nodes.");
      }
      PyErr_Clear();
      std::optional<std::string> text = lossy_str_of(nbunch);
      if (!text) return py::Error::raised();
      return bridge::node_absent(*text);
    }
    std::vector<char> seen(g.inner.node_count(), 0);
    while (PyObject* raw = PyIter_Next(it.get())) {
      py::Owned x = py::Owned::steal(raw);
      if (PyObject_Hash(x.get()) == -1) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return py::Error::raised();
        PyErr_Clear();
        std::optional<std::string> text = lossy_str_of(x.get());
        if (!text) return py::Error::raised();
        return error_to_py(ErrorKind::general, "Node " + *text + " in sequence nbunch is not a valid node.");
      }
      std::optional<std::string> key = node_key_to_string(x.get());
      if (!key) return py::Error::raised();
      auto pos = MK::node_position(g, *key);
      if (!pos || *pos >= seen.size() || seen[*pos]) continue;
      seen[*pos] = 1;
      out.push_back(*pos);
    }
    if (PyErr_Occurred()) return py::Error::raised();
    return out;
  }

  static py::PyResult listing(PyObject* graph, PyObject* nbunch, PyObject* data, bool keys, PyObject* fallback) {
    py::Owned list;
    if (!nbunch) {
      VKO_TRY(NodeViewData sel, parse_data_with_default(data, fallback));
      CollectorPause pause;
      VKO_TRY(list, whole_list(graph, sel, keys));
    } else {
      VKO_TRY(auto g, own_graph<Graph>(graph));
      VKO_TRY(std::vector<std::size_t> positions, nbunch_positions(*g, nbunch));
      VKO_TRY(NodeViewData sel, parse_data_with_default(data, fallback));
      // Only once the caller's nbunch has run: a generator's own objects are
      // collected as usual.
      CollectorPause pause;
      if (sel.is_all() && g->inner.edge_count() > 0) g->mark_edges_dirty();
      VKO_TRY(list, MK::out_edges(*g, positions, sel, keys));
    }
    VKO_TRY(IterGuard guard, make_guard(MK::kind(), graph));
    return NodeIterator::make(std::move(list), std::move(guard));
  }

  // Every edge: the class's own edge-list native (an instance attribute
  // cannot replace it), which keeps repeated listings; the general walk when
  // the class has none.
  static py::PyResult whole_list(PyObject* graph, const NodeViewData& sel, bool keys) {
    if constexpr (requires { MK::pair_list(graph); }) {
      if (sel.is_none() && !keys) return MK::pair_list(graph);
    }
    PyObject* cls = reinterpret_cast<PyObject*>(py::Class<Graph>::type());
    py::Owned fn = py::Owned::steal(PyObject_GetAttrString(cls, "_native_edge_view_list"));
    if (fn) {
      PyObject* data = sel.is_none() ? Py_False : sel.is_all() ? Py_True : sel.name.get();
      py::Owned fallback = sel.missing();
      return py::take(PyObject_CallFunctionObjArgs(fn.get(), graph, data, keys ? Py_True : Py_False,
                                                   fallback.get(), nullptr));
    }
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return py::Error::raised();
    PyErr_Clear();
    if constexpr (MK::kDirected) {
      VKO_TRY(auto g, own_graph<Graph>(graph));
      if (sel.is_all() && g->inner.edge_count() > 0) g->mark_edges_dirty();
      std::vector<std::size_t> all(g->inner.node_count());
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
      return MK::out_edges(*g, all, sel, keys);
    } else {
      return error_to_py(ErrorKind::attribute, "_native_edge_view_list");
    }
  }
};

}  // namespace _vko::views
