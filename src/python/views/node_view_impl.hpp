// The node view of a simple graph class, written once over the class:
// length, membership and item access by node, iteration with or without data,
// get/keys/items/values/data and the set operators. Included only by the
// file that instantiates it for one graph class.
//
// `K` describes the class and where its node view differs:
//
//   using Graph = ...;                 // the graph class's C++ value type
//   using Iterator = ...;              // snapshot iterator type of its views
//   static constexpr const char* kName;        // dotted class name
//   static constexpr bool kRepr;               // "NodeView((...))" repr, else the default
//   static constexpr bool kMissCache;          // view[n] remembers up to 8 misses
//   static constexpr bool kReflectedOps;       // set operators in reflected form too
//   static constexpr bool kListCalls;          // view(data=bool) and data() give lists
//                                              // (multigraph node views), not data views
//   static const GraphKind& kind();
//   // The node objects in node order: a tuple the graph keeps per nodes_seq.
//   static py::PyResult node_objects(Graph& g);
//   // Membership through the graph's own caches for the argument types it
//   // serves (nothing: form the canonical key).
//   static py::Result<std::optional<bool>> fast_presence(Graph& g, PyObject* n);
//
// and `Graph` has the members of the object model the view reads:
// inner.node_map() or inner.nodes_ordered(), inner.node_index() or
// inner.contains(),
// inner.node_count(), nodes_seq,
// node_py_attrs, node_data_mirror, py_node_key(key),
// materialize_node_py_attrs(key) and node_iter_mirror_or_init().
#pragma once

#include <Python.h>

#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "python/binding/binding.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_caches.hpp"
#include "python/lib/node_key.hpp"
#include "python/views/view_common.hpp"

namespace _vko::views {

template <class K>
struct BasicNodeView {
  using Graph = typename K::Graph;
  using Self = py::Self<BasicNodeView>;

  NodeViewData data;
  py::Owned graph;
  NodeLookupCache cache;

  static py::PyResult make(PyObject* graph, NodeViewData data) {
    VKO_TRY(NodeLookupCache cache, NodeLookupCache::create());
    cache.generation = ~std::uint64_t{0};
    return py::Class<BasicNodeView>::create(BasicNodeView{std::move(data), py::Owned::borrow(graph), std::move(cache)});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    if (int rc = cache.traverse(visit, arg)) return rc;
    return data.traverse(visit, arg);
  }

  static void describe(py::ClassBuilder<BasicNodeView>& c) {
    using py::Borrow;
    c.name(K::kName)
        .template len<&len_slot>()
        .slot(Py_sq_contains, reinterpret_cast<void*>(&contains_slot))
        .template iter<&iter_slot>()
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Exclusive>))
        .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, Borrow::Shared>))
        .slot(Py_nb_or, reinterpret_cast<void*>(&number_slot<SetOp::Or>))
        .slot(Py_nb_and, reinterpret_cast<void*>(&number_slot<SetOp::And>))
        .slot(Py_nb_xor, reinterpret_cast<void*>(&number_slot<SetOp::Xor>))
        .slot(Py_nb_subtract, reinterpret_cast<void*>(&number_slot<SetOp::Sub>))
        .template method<&get_method>("get($self, n, default=None)")
        .template method<&keys_method>("keys($self)", K::kListCalls ? kKeysDoc : "")
        .template method<&items_method>("items($self)", K::kListCalls ? kItemsDoc : "")
        .template method<&values_method>("values($self)", K::kListCalls ? kValuesDoc : "")
        .template method<&data_method>("data($self, data=None, default=None)", K::kListCalls ? kDataDoc : "");
    if constexpr (K::kRepr) c.template repr<&repr_slot>();
  }

 private:
  static constexpr const char* kKeysDoc = "Return a list of node keys (like dict.keys()).";
  static constexpr const char* kItemsDoc =
      "Return (node, attrs) pairs (like dict.items()).\n\n"
      "Served from a dict kept with the graph per node sequence number, so repeated calls on an "
      "unchanged graph reuse it.";
  static constexpr const char* kValuesDoc = "Return a list of attr dicts (like dict.values()).";
  static constexpr const char* kDataDoc = "Return a view iterating over (node, data) pairs.";

  static BasicNodeView& view_of(PyObject* self) { return py::value_of<BasicNodeView>(self); }

  // The canonical node keys in node order, indexable by position: the keys
  // of the store's node map, or the store's ordered key list.
  template <class C>
  struct MapKeys {
    const C& entries;
    std::size_t size() const { return entries.size(); }
    std::string_view operator[](std::size_t i) const { return entries[i].first; }
  };
  static auto node_keys(const Graph& g) {
    if constexpr (requires { g.inner.node_map(); }) {
      const auto& entries = g.inner.node_map().values_container();
      return MapKeys<std::remove_cvref_t<decltype(entries)>>{entries};
    } else if constexpr (requires { g.inner.nodes(); }) {
      const auto& entries = g.inner.nodes().values_container();
      return MapKeys<std::remove_cvref_t<decltype(entries)>>{entries};
    } else {
      return g.inner.nodes_ordered();
    }
  }

  // The node's attribute map in the store (null when absent).
  static const vko_runtime::AttrMap* stored_node_attrs(const Graph& g, std::string_view key) {
    if constexpr (requires { g.inner.node_attrs(key); }) {
      return g.inner.node_attrs(key);
    } else {
      auto it = g.inner.nodes().find(key);
      return it == g.inner.nodes().end() ? nullptr : &it->second;
    }
  }

  static bool has_node(const Graph& g, std::string_view key) {
    if constexpr (requires { g.inner.node_index(key); }) {
      return g.inner.node_index(key).has_value();
    } else {
      return g.inner.contains(key);
    }
  }

  // Whether `n` is a node, by its canonical key (str and int keys formed
  // without allocation).
  static py::Result<bool> node_present(const Graph& g, PyObject* n) {
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
    if (!key) return py::Error::raised();
    return has_node(g, key->view());
  }

  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.node_count());
  }

  // Membership reads only the view's graph field, so it skips the view's own
  // borrow and goes straight to the graph.
  static int contains_slot(PyObject* self, PyObject* n) noexcept {
    py::Result<bool> r = read_graph<Graph>(view_of(self).graph.get(), [&](Graph& g) -> py::Result<bool> {
      VKO_TRY(std::optional<bool> fast, K::fast_presence(g, n));
      if (fast) return *fast;
      if (!hash_key_as_dict_would(n)) return py::Error::raised();
      return node_present(g, n);
    });
    if (!r) {
      std::move(r).error().restore();
      return -1;
    }
    return *r ? 1 : 0;
  }

  static py::PyResult getitem(PyObject* self, PyObject* n) {
    BasicNodeView& v = view_of(self);
    std::uint64_t seq = 0;
    {
      VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
      seq = g->nodes_seq;
    }
    VKO_TRY(auto hit, v.cache.get(seq, n));
    if (hit) return std::move(*hit);
    if constexpr (K::kMissCache) {
      const int missed = PyDict_Contains(v.cache.missing.get(), n);
      if (missed < 0) return py::Error::raised();
      if (missed) return missing_key_error(n);
    }
    py::Owned display, dict;
    {
      VKO_TRY(auto g, own_graph<Graph>(v.graph.get()));
      InlineKeyBuffer buf;
      std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
      if (!key) return py::Error::raised();
      if (has_node(*g, key->view())) {
        VKO_TRY(display, g->py_node_key(key->view()));
        VKO_TRY(dict, g->materialize_node_py_attrs(key->view()));
      }
    }
    if (!dict) {
      if constexpr (K::kMissCache) VKO_CHECK(v.cache.insert_missing(n));
      return missing_key_error(n);
    }
    VKO_CHECK(py::check(PyDict_SetItem(v.cache.node_dicts.get(), display.get(), dict.get())));
    return dict;
  }

  static py::PyResult get_method(Self self, py::Args& a) {
    VKO_TRY(py::Borrowed n, a.get<py::Node>(0));
    VKO_TRY(auto g, own_graph<Graph>(self->graph.get()));
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(n.get(), buf);
    if (!key) return py::Error::raised();
    if (has_node(*g, key->view())) return g->materialize_node_py_attrs(key->view());
    if (a.has(1)) return py::Owned::borrow(a[1].get());
    return py::none();
  }

  // (node, value) pairs of every node by the selection (not none).
  static py::PyResult data_pairs(Graph& g, const NodeViewData& sel) {
    VKO_TRY(py::Owned nodes, K::node_objects(g));
    const auto entries = node_keys(g);
    VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(entries.size()))));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string_view key = entries[i];
      py::Owned value;
      if (sel.is_all()) {
        VKO_TRY(value, g.materialize_node_py_attrs(key));
      } else if (auto it = g.node_py_attrs.find(key); it != g.node_py_attrs.end()) {
        value = attr_or_default(it->second.get(), sel);
      } else {
        // No live dict yet: the stored attributes answer, so none is hidden.
        Py_ssize_t len = 0;
        const char* text = PyUnicode_AsUTF8AndSize(sel.name.get(), &len);
        if (!text) return py::Error::raised();
        VKO_TRY(value, attr_value_of(nullptr, stored_node_attrs(g, key),
                                     std::string_view(text, static_cast<std::size_t>(len))));
        if (!value) value = sel.missing();
      }
      PyObject* node = PyTuple_GetItem(nodes.get(), static_cast<Py_ssize_t>(i));
      VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, node, value.get())));
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), pair.release());
    }
    return out;
  }

  static py::PyResult iter_slot(Self self) {
    PyObject* graph = self->graph.get();
    if (self->data.is_none()) {
      VKO_TRY(auto g, share_graph<Graph>(graph));
      return node_listing_iter(*g);
    }
    py::Owned pairs;
    if (self->data.is_all()) {
      VKO_TRY(auto g, own_graph<Graph>(graph));
      VKO_TRY(pairs, data_pairs(*g, self->data));
    } else {
      VKO_TRY(auto g, share_graph<Graph>(graph));
      VKO_TRY(pairs, data_pairs(*g, self->data));
    }
    VKO_TRY(IterGuard guard, make_guard(K::kind(), graph));
    guard.expected_len = static_cast<std::size_t>(PyList_Size(pairs.get()));
    return K::Iterator::make(std::move(pairs), std::move(guard));
  }

  // "NodeView((" + the canonical keys in single quotes + "))".
  static py::PyResult repr_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    std::string text = "NodeView((";
    bool first = true;
    const auto entries = node_keys(*g);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!first) text += ", ";
      first = false;
      text += '\'';
      text += entries[i];
      text += '\'';
    }
    text += "))";
    return new_str(text);
  }

  static py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
    if constexpr (K::kListCalls) return list_call(self, args, kwargs);
    PyObject* v[2];
    VKO_CHECK(parse_call_args(args, kwargs, "__call__", {"data", "default"}, v));
    VKO_TRY(NodeViewData sel, parse_data_with_default(v[0], v[1]));
    return make(view_of(self).graph.get(), std::move(sel));
  }

  // data(data=None, default=None): a true str selects that attribute, every
  // other value all data.
  static py::PyResult data_method(Self self, py::Args& a) {
    NodeViewData sel;
    sel.kind = NodeViewData::Kind::all;
    if constexpr (K::kListCalls) {
      // A list: any str names an attribute, every other value asks all data.
      if (a.has(0) && PyUnicode_Check(a[0].get())) {
        sel.kind = NodeViewData::Kind::attr;
        sel.name = py::Owned::borrow(a[0].get());
        if (a.has(1)) sel.fallback = py::Owned::borrow(a[1].get());
      }
      return pairs_now(self->graph.get(), sel);
    }
    if (a.has(0)) {
      PyObject* d = a[0].get();
      const int truth = PyObject_IsTrue(d);
      if (truth < 0) return py::Error::raised();
      if (truth && PyUnicode_Check(d)) {
        sel.kind = NodeViewData::Kind::attr;
        sel.name = py::Owned::borrow(d);
        if (a.has(1)) sel.fallback = py::Owned::borrow(a[1].get());
      }
    }
    return make(self->graph.get(), std::move(sel));
  }

  // view(data=False, default=None) of a multigraph node view: `data` must be
  // a bool; False gives the node objects, True (node, live dict) pairs, both
  // as new lists. `default` is accepted and never read.
  static py::PyResult list_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* v[2];
    VKO_CHECK(parse_call_args(args, kwargs, "__call__", {"data", "default"}, v, true));
    VKO_TRY(bool all, bool_argument(v[0], "data", false));
    PyObject* graph = view_of(self).graph.get();
    if (!all) {
      VKO_TRY(auto g, share_graph<Graph>(graph));
      return node_list(*g);
    }
    NodeViewData sel;
    sel.kind = NodeViewData::Kind::all;
    return pairs_now(graph, sel);
  }

  // data_pairs as a list now; all data creates live dicts (exclusive borrow).
  static py::PyResult pairs_now(PyObject* graph, const NodeViewData& sel) {
    if (sel.is_all()) {
      VKO_TRY(auto g, own_graph<Graph>(graph));
      return data_pairs(*g, sel);
    }
    VKO_TRY(auto g, share_graph<Graph>(graph));
    return data_pairs(*g, sel);
  }

  static py::PyResult keys_method(Self self, py::Args&) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    VKO_TRY(py::Owned nodes, K::node_objects(*g));
    return py::take(PySequence_List(nodes.get()));
  }

  static py::PyResult values_method(Self self, py::Args&) {
    VKO_TRY(auto g, own_graph<Graph>(self->graph.get()));
    const auto entries = node_keys(*g);
    VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(entries.size()))));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      VKO_TRY(py::Owned d, g->materialize_node_py_attrs(entries[i]));
      PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), d.release());
    }
    return out;
  }

  // The items() of one dict {node: live dict} kept by the graph per nodes_seq.
  static py::PyResult items_method(Self self, py::Args&) {
    VKO_TRY(auto g, own_graph<Graph>(self->graph.get()));
    const std::uint64_t seq = g->nodes_seq;
    py::Owned dict;
    {
      std::lock_guard lock(g->node_data_mirror.mutex);
      if (g->node_data_mirror.value && g->node_data_mirror.value->tag == seq) dict = g->node_data_mirror.value->dict;
    }
    if (!dict) {
      VKO_TRY(py::Owned nodes, K::node_objects(*g));
      VKO_TRY(dict, py::take(PyDict_New()));
      const auto entries = node_keys(*g);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        VKO_TRY(py::Owned d, g->materialize_node_py_attrs(entries[i]));
        PyObject* node = PyTuple_GetItem(nodes.get(), static_cast<Py_ssize_t>(i));
        VKO_CHECK(py::check(PyDict_SetItem(dict.get(), node, d.get())));
      }
      std::optional<TaggedDict> old;
      {
        std::lock_guard lock(g->node_data_mirror.mutex);
        old = std::exchange(g->node_data_mirror.value, TaggedDict{seq, dict});
      }
    }
    return py::take(PyObject_CallMethod(dict.get(), "items", nullptr));
  }

  // The node objects in node order (a new list); the caller holds a borrow.
  static py::PyResult node_list(Graph& g) {
    VKO_TRY(py::Owned nodes, K::node_objects(g));
    return py::take(PySequence_List(nodes.get()));
  }

  template <SetOp Op>
  static PyObject* number_slot(PyObject* a, PyObject* b) noexcept {
    const bool forward = py::Class<BasicNodeView>::check(a);
    if (!forward && (!K::kReflectedOps || !py::Class<BasicNodeView>::check(b))) Py_RETURN_NOTIMPLEMENTED;
    PyObject* self = forward ? a : b;
    PyObject* other = forward ? b : a;
    return py::detail::finish(py::detail::guarded(self, py::Borrow::Shared, [&]() -> py::PyResult {
      PyObject* graph = view_of(self).graph.get();
      if (!forward && Op == SetOp::Sub) {
        py::Owned m;
        {
          VKO_TRY(auto g, share_graph<Graph>(graph));
          VKO_TRY(m, node_list(*g));
        }
        return view_reflected_difference(m.get(), other);
      }
      // The borrow stays while `other` is iterated, so Python code run by it
      // cannot change the graph under the operator.
      VKO_TRY(auto g, share_graph<Graph>(graph));
      return view_set_op(Op, [&] { return node_list(*g); }, other, false);
    }));
  }
};

}  // namespace _vko::views
