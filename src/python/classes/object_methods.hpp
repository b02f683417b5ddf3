// Python methods that the graph classes with an instance-dict registration,
// a graph dict and a node-key mirror define the same way: the graph dict and
// its "name", the counters, the decision records, the collector registration and private
// overrides, len() and node iteration, membership and the quick bodies of `in`,
// has_node and has_edge (these three also serve Graph). A class `T` provides attr_dict(),
// nodes_seq, edges_seq, instance_dict_gc, inner.node_count() and
// node_iter_mirror_or_init(), and its store runtime_policy(). Included only by the files that register them.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

#include "python/binding/args.hpp"
#include "python/binding/class.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/lib/decision_records.hpp"
#include "python/lib/node_caches.hpp"

namespace _vko::object_methods {

template <class T>
py::PyResult name_getter(py::Self<T> self) {
  return graph_dict_name(self->attr_dict());
}

template <class T>
py::Status name_setter(py::Self<T> self, py::Borrowed value) {
  return set_graph_dict_name(self->attr_dict(), value.get());
}

template <class T>
py::PyResult graph_getter(py::Self<T> self) {
  return py::Owned::borrow(self->attr_dict());
}

template <class T>
py::PyResult nodes_seq_getter(py::Self<T> self) {
  return py::take(PyLong_FromUnsignedLongLong(self->nodes_seq));
}

template <class T>
py::PyResult edges_seq_getter(py::Self<T> self) {
  return py::take(PyLong_FromUnsignedLongLong(self->edges_seq));
}

template <class T>
py::PyResult register_gc_dict(py::Self<T> self, py::Args& a) {
  VKO_TRY(py::Borrowed dict, a.get<py::Dict>(0));
  InstanceDictGc& gc = *self->instance_dict_gc;
  if (!gc.registered) gc.registered = py::Owned::borrow(dict);
  return py::none();
}

template <class T>
py::PyResult set_private_node_override(py::Self<T> self, py::Args&) {
  self->instance_dict_gc->private_nodes = true;
  return py::none();
}

template <class T>
py::PyResult set_private_adj_override(py::Self<T> self, py::Args&) {
  self->instance_dict_gc->private_adjacency = true;
  return py::none();
}

// len(G): the private node container's length when one is in force.
template <class T>
py::Result<Py_ssize_t> len_slot(py::Self<T> self) {
  const InstanceDictGc& gc = *self->instance_dict_gc;
  if (gc.private_nodes) {
    VKO_TRY(auto n, gc.private_node_len());
    if (n) return *n;
  }
  return static_cast<Py_ssize_t>(self->inner.node_count());
}

// Whether `n` is a node of the store; an unhashable object is none. A class
// with a node index cache offers `cached_has_node(n)`, which answers exact
// ints and strs through it (none: ask the store).
template <class T>
py::Result<bool> store_has_node(T& g, PyObject* n) {
  if constexpr (requires { g.cached_has_node(n); }) {
    VKO_TRY(std::optional<bool> quick, g.cached_has_node(n));
    if (quick) return *quick;
  } else if constexpr (requires { g.node_index_cache; }) {
    if (PyLong_CheckExact(n) || PyUnicode_CheckExact(n)) return cached_exact_node_presence(g, n);
  }
  if (PyObject_Hash(n) == -1) {
    PyErr_Clear();
    return false;
  }
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
  if (!key) return py::Error::raised();
  if constexpr (requires { g.inner.contains(key->view()); }) return g.inner.contains(key->view());
  else return g.inner.has_node(key->view());
}

// Whether a private node container is in force (its answers replace the store's).
template <class T>
bool private_nodes_in_force(const T& g) noexcept {
  if constexpr (requires { g.instance_dict_gc; }) return g.instance_dict_gc && g.instance_dict_gc->private_nodes;
  else return g.instance_dict && g.instance_dict->private_nodes;
}

// The quick bodies of `in` and has_node (ClassBuilder::quick_contains, quick_method):
// exact int and str nodes answered from the node-index cache's tables while they are
// built and current (known_node_index). Anything they cannot tell takes the general
// road, which builds the tables once enough lookups have gone through it.
template <class T>
int contains_quick(py::Self<T> self, PyObject* n) {
  if (private_nodes_in_force(*self)) return -1;
  const std::int64_t i = known_node_index(*self, n);
  if (i == NodeIndexLookupCache::kIntUnknown) return -1;
  return i >= 0 ? 1 : 0;
}

template <class T>
PyObject* has_node_quick(py::Self<T> self, PyObject* const* args) {
  const std::int64_t i = known_node_index(*self, args[0]);
  if (i == NodeIndexLookupCache::kIntUnknown) return nullptr;
  return py::boolean(i >= 0).release();
}

// The quick body of has_edge: both endpoints from the node-index cache's tables (as
// has_node_quick), the edge by `HasEdge(g, u index, v index)`.
template <class T, bool (*HasEdge)(const T&, std::size_t, std::size_t)>
PyObject* has_edge_quick(py::Self<T> self, PyObject* const* args) {
  const T& g = *self;
  const std::int64_t iu = known_node_index(g, args[0]);
  if (iu == NodeIndexLookupCache::kIntUnknown) return nullptr;
  const std::int64_t iv = known_node_index(g, args[1]);
  if (iv == NodeIndexLookupCache::kIntUnknown) return nullptr;
  const bool found = iu >= 0 && iv >= 0 && HasEdge(g, static_cast<std::size_t>(iu), static_cast<std::size_t>(iv));
  return py::boolean(found).release();
}

// n in G: the private node container's answer when one is in force.
template <class T>
py::Result<bool> contains_slot(py::Self<T> self, py::Borrowed n) {
  const InstanceDictGc& gc = *self->instance_dict_gc;
  if (gc.private_nodes) {
    VKO_TRY(auto in, gc.private_node_contains(n.get()));
    if (in) return *in;
  }
  return store_has_node(*self, n.get());
}

template <class T>
py::PyResult has_node(py::Self<T> self, py::Args& a) {
  VKO_TRY(bool in, store_has_node(*self, a[0].get()));
  return py::boolean(in);
}

// bool(G): whether the store has a node (the private container is not asked).
template <class T>
int bool_slot(PyObject* o) {
  py::Result<bool> r = py::detail::guarded(o, py::Borrow::Shared, [&]() -> py::Result<bool> {
    return py::Self<T>(o)->inner.node_count() > 0;
  });
  if (!r) {
    std::move(r).error().restore();
    return -1;
  }
  return *r ? 1 : 0;
}

// iter(G): the private node container's iterator when one is in force, else
// the node-key mirror's.
template <class T>
py::PyResult iter_slot(py::Self<T> self) {
  const InstanceDictGc& gc = *self->instance_dict_gc;
  if (gc.private_nodes) {
    VKO_TRY(auto it, gc.private_node_iter());
    if (it) return std::move(*it);
  }
  return node_listing_iter(*self);
}

template <class T>
py::PyResult native_node_iter(py::Self<T> self, py::Args&) {
  return node_listing_iter(*self);
}

// The store's decision records as dicts; the draining form empties the log.
template <class T>
py::PyResult decision_records(py::Self<T> self, py::Args&) {
  return decision_records_to_pylist(self->inner.runtime_policy().decision_log.records);
}

template <class T>
py::PyResult drain_decision_records(py::Self<T> self, py::Args&) {
  std::vector<vko_runtime::DecisionRecord> records = self->inner.runtime_policy_mut().drain_records();
  return decision_records_to_pylist(records);
}

// The methods above under their Python names (the name property, graph,
// the counters and the collector and override hooks).
template <class T>
void describe(py::ClassBuilder<T>& c) {
  using py::Borrow;
  c.template property<&name_getter<T>, &name_setter<T>>("name", "The graph's name (graph attribute \"name\").")
      .template getter<&graph_getter<T>>("graph", "The graph attribute dict.")
      .template getter<&nodes_seq_getter<T>>("nodes_seq", "Node-mutation counter.")
      .template getter<&edges_seq_getter<T>>("edges_seq", "Edge-mutation counter.")
      .template method<&register_gc_dict<T>, Borrow::Exclusive>("_vko_register_gc_dict($self, dict)",
                                                                 "Register the instance __dict__ with the collector.")
      .template method<&set_private_node_override<T>, Borrow::Exclusive>("_vko_set_private_node_override($self)")
      .template method<&set_private_adj_override<T>, Borrow::Exclusive>("_vko_set_private_adj_override($self)")
      .template method<&decision_records<T>>("decision_records($self)")
      .template method<&drain_decision_records<T>, Borrow::Exclusive>("drain_decision_records($self)");
}

}  // namespace _vko::object_methods
