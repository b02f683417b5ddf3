// NodeView: G.nodes of a Graph. Length, membership and item access by node,
// iteration with or without data, get/keys/items/values/data and the set
// operators.
#include <string>

#include "python/binding/binding.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/views/graph_views.hpp"

namespace _vko::views {

namespace {

using graph_query::is_exact_int;
using graph_query::is_exact_str;
using py::Borrow;

NodeView& view_of(PyObject* self) { return py::value_of<NodeView>(self); }

// The store index of `n` by its canonical key (str and int keys formed
// without allocation); nothing when `n` is no node.
py::Result<std::optional<std::size_t>> node_index_of(const PyGraph& g, PyObject* n) {
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
  if (!key) return py::Error::raised();
  return g.inner.node_index(key->view());
}

py::Result<Py_ssize_t> len_slot(py::Self<NodeView> self) {
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.node_count());
}

// Membership reads only the view's graph field, so it skips the view's own
// borrow and goes straight to the graph.
int contains_slot(PyObject* self, PyObject* n) noexcept {
  py::Result<bool> r = read_graph<PyGraph>(view_of(self).graph.get(), [&](PyGraph& g) -> py::Result<bool> {
    if (is_exact_str(n) || is_exact_int(n)) return g.exact_str_node_is_present(n);
    if (!hash_key_as_dict_would(n)) return py::Error::raised();
    VKO_TRY(auto index, node_index_of(g, n));
    return index.has_value();
  });
  if (!r) {
    std::move(r).error().restore();
    return -1;
  }
  return *r ? 1 : 0;
}

py::PyResult getitem(PyObject* self, PyObject* n) {
  NodeView& v = view_of(self);
  std::uint64_t seq = 0;
  {
    VKO_TRY(auto g, share_graph<PyGraph>(v.graph.get()));
    seq = g->nodes_seq;
  }
  VKO_TRY(auto hit, v.cache.get(seq, n));
  if (hit) return std::move(*hit);
  const int missed = PyDict_Contains(v.cache.missing.get(), n);
  if (missed < 0) return py::Error::raised();
  if (missed) return missing_key_error(n);
  py::Owned display, dict;
  {
    VKO_TRY(auto g, own_graph<PyGraph>(v.graph.get()));
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
    if (!key) return py::Error::raised();
    if (g->inner.node_index(key->view())) {
      VKO_TRY(display, g->py_node_key(key->view()));
      VKO_TRY(dict, g->materialize_node_py_attrs(key->view()));
    }
  }
  if (!dict) {
    VKO_CHECK(v.cache.insert_missing(n));
    return missing_key_error(n);
  }
  VKO_CHECK(py::check(PyDict_SetItem(v.cache.node_dicts.get(), display.get(), dict.get())));
  return dict;
}

py::PyResult get_method(py::Self<NodeView> self, py::Args& a) {
  VKO_TRY(py::Borrowed n, a.get<py::Node>(0));
  VKO_TRY(auto g, own_graph<PyGraph>(self->graph.get()));
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n.get(), buf);
  if (!key) return py::Error::raised();
  if (g->inner.node_index(key->view())) return g->materialize_node_py_attrs(key->view());
  if (a.has(1)) return py::Owned::borrow(a[1].get());
  return py::none();
}

// (node, value) pairs of every node by the selection (not none).
py::PyResult data_pairs(PyGraph& g, const NodeViewData& sel) {
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  const auto& entries = g.inner.node_map().values_container();
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(entries.size()))));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].first;
    py::Owned value;
    if (sel.is_all()) {
      VKO_TRY(value, g.materialize_node_py_attrs(key));
    } else {
      auto it = g.node_py_attrs.find(key);
      value = attr_or_default(it == g.node_py_attrs.end() ? nullptr : it->second.get(), sel);
    }
    PyObject* node = PyTuple_GetItem(nodes.get(), static_cast<Py_ssize_t>(i));
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, node, value.get())));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return out;
}

py::PyResult iter_slot(py::Self<NodeView> self) {
  PyObject* graph = self->graph.get();
  if (self->data.is_none()) {
    py::Owned mirror;
    {
      VKO_TRY(auto g, share_graph<PyGraph>(graph));
      VKO_TRY(mirror, g->node_iter_mirror_or_init());
    }
    return py::take(PyObject_CallMethod(mirror.get(), "__iter__", nullptr));
  }
  py::Owned pairs;
  if (self->data.is_all()) {
    VKO_TRY(auto g, own_graph<PyGraph>(graph));
    VKO_TRY(pairs, data_pairs(*g, self->data));
  } else {
    VKO_TRY(auto g, share_graph<PyGraph>(graph));
    VKO_TRY(pairs, data_pairs(*g, self->data));
  }
  VKO_TRY(IterGuard guard, make_guard(kGraphKind, graph));
  guard.expected_len = static_cast<std::size_t>(PyList_Size(pairs.get()));
  return NodeViewIterator::make(std::move(pairs), std::move(guard));
}

py::PyResult repr_slot(py::Self<NodeView> self) {
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  std::string text = "NodeView((";
  bool first = true;
  for (const auto& entry : g->inner.node_map().values_container()) {
    if (!first) text += ", ";
    first = false;
    text += '\'';
    text += entry.first;
    text += '\'';
  }
  text += "))";
  return graph_query::new_str(text);
}

py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* v[2];
  VKO_CHECK(parse_call_args(args, kwargs, "NodeView.__call__", {"data", "default"}, v));
  VKO_TRY(NodeViewData sel, parse_data_with_default(v[0], v[1]));
  return NodeView::make(view_of(self).graph.get(), std::move(sel));
}

py::PyResult data_method(py::Self<NodeView> self, py::Args& a) {
  NodeViewData sel;
  sel.kind = NodeViewData::Kind::all;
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
  return NodeView::make(self->graph.get(), std::move(sel));
}

py::PyResult keys_method(py::Self<NodeView> self, py::Args&) {
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
  return py::take(PySequence_List(nodes.get()));
}

py::PyResult values_method(py::Self<NodeView> self, py::Args&) {
  VKO_TRY(auto g, own_graph<PyGraph>(self->graph.get()));
  const auto& entries = g->inner.node_map().values_container();
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(entries.size()))));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    VKO_TRY(py::Owned d, g->materialize_node_py_attrs(entries[i].first));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), d.release());
  }
  return out;
}

py::PyResult items_method(py::Self<NodeView> self, py::Args&) {
  VKO_TRY(auto g, own_graph<PyGraph>(self->graph.get()));
  const std::uint64_t seq = g->nodes_seq;
  py::Owned dict;
  {
    std::lock_guard lock(g->node_data_mirror.mutex);
    if (g->node_data_mirror.value && g->node_data_mirror.value->tag == seq) dict = g->node_data_mirror.value->dict;
  }
  if (!dict) {
    VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
    VKO_TRY(dict, py::take(PyDict_New()));
    const auto& entries = g->inner.node_map().values_container();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      VKO_TRY(py::Owned d, g->materialize_node_py_attrs(entries[i].first));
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

// ---- set operators

// The node objects in node order (a new list); the caller holds a borrow.
py::PyResult node_list(PyGraph& g) {
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  return py::take(PySequence_List(nodes.get()));
}

template <SetOp Op>
PyObject* number_slot(PyObject* a, PyObject* b) noexcept {
  const bool forward = py::Class<NodeView>::check(a);
  if (!forward && !py::Class<NodeView>::check(b)) Py_RETURN_NOTIMPLEMENTED;
  PyObject* self = forward ? a : b;
  PyObject* other = forward ? b : a;
  return py::detail::finish(py::detail::guarded(self, Borrow::Shared, [&]() -> py::PyResult {
    PyObject* graph = view_of(self).graph.get();
    if (!forward && Op == SetOp::Sub) {
      py::Owned m;
      {
        VKO_TRY(auto g, share_graph<PyGraph>(graph));
        VKO_TRY(m, node_list(*g));
      }
      return view_reflected_difference(m.get(), other);
    }
    // The borrow stays while `other` is iterated, so Python code run by it
    // cannot change the graph under the operator.
    VKO_TRY(auto g, share_graph<PyGraph>(graph));
    return view_set_op(Op, [&] { return node_list(*g); }, other, false);
  }));
}

}  // namespace

py::PyResult NodeView::make(PyObject* graph, NodeViewData data) {
  VKO_TRY(NodeLookupCache cache, NodeLookupCache::create());
  cache.generation = ~std::uint64_t{0};
  return py::Class<NodeView>::create(NodeView{std::move(data), py::Owned::borrow(graph), std::move(cache)});
}

int NodeView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  if (int rc = cache.traverse(visit, arg)) return rc;
  return data.traverse(visit, arg);
}

void NodeView::describe(py::ClassBuilder<NodeView>& c) {
  c.name("quorbel_plexanth.NodeView")
      .len<&len_slot>()
      .slot(Py_sq_contains, reinterpret_cast<void*>(&contains_slot))
      .iter<&iter_slot>()
      .repr<&repr_slot>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Exclusive>))
      .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, Borrow::Shared>))
      .slot(Py_nb_or, reinterpret_cast<void*>(&number_slot<SetOp::Or>))
      .slot(Py_nb_and, reinterpret_cast<void*>(&number_slot<SetOp::And>))
      .slot(Py_nb_xor, reinterpret_cast<void*>(&number_slot<SetOp::Xor>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&number_slot<SetOp::Sub>))
      .method<&get_method>("get($self, n, default=None)")
      .method<&keys_method>("keys($self)")
      .method<&items_method>("items($self)")
      .method<&values_method>("values($self)")
      .method<&data_method>("data($self, data=None, default=None)");
}

}  // namespace _vko::views
