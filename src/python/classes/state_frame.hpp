// The frame of a graph's pickling state shared by the graph classes: reading
// entries of the state dict, replaying "nodes" and "edges" through a class's
// insertion paths, and reading saved row orders and row display keys.
#pragma once

#include <Python.h>

#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classes/graph.hpp"
#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"
#include "runtime/attr_value.hpp"
#include "runtime/policy.hpp"

namespace _vko {

py::Status set_item(PyObject* dict, const char* key, PyObject* value);
// The state's entry under `key` (a new reference), or nothing.
py::Result<std::optional<py::Owned>> entry(PyObject* state, const char* key);
py::Result<py::Owned> tuple_item(PyObject* t, Py_ssize_t i);
py::Status require_tuple(PyObject* o);
py::Result<std::string> owned_text(PyObject* o);

// A store name as a str (invalid UTF-8 replaced).
py::PyResult state_text(std::string_view s);
// "mode" and "runtime_policy" (the policy as JSON text) of a store.
py::Status put_policy_state(PyObject* state, const vko_runtime::RuntimePolicy& policy,
                            vko_runtime::CompatibilityMode mode);
// The attribute dict of a node or edge in a state: its live dict when it has
// one, else a new dict of its stored map.
py::PyResult state_attrs(PyObject* live, const vko_runtime::AttrMap* stored);
// Row display keys as (str, str, object) triples.
py::PyResult row_keys_state(const MirrorMap<NamePair, py::Owned>& keys);
// Puts the row display keys saved under `name` (when present) into `target`.
py::Status restore_row_keys(PyObject* state, const char* name, MirrorMap<NamePair, py::Owned>& target);

// The runtime policy a state restores: its "runtime_policy" read for its
// "mode" (absent: strict). Nothing is changed yet when this fails.
py::Result<vko_runtime::RuntimePolicy> state_policy(PyObject* state);

// Starts the restore of `g` (a graph class with new_empty_with_policy,
// instance_dict_gc and the two counters): `g` becomes an empty graph under
// `policy` that keeps its instance-dict registration and moves its counters
// on (never back); `retire(old)` then empties what the old contents had
// handed out. Last, the state's "graph" dict is copied into `g.*graph_dict`.
template <class T, class Retire>
py::Status restart_from_state(T& g, PyObject* state, vko_runtime::RuntimePolicy policy, py::Owned T::*graph_dict,
                              Retire&& retire) {
  VKO_TRY(T fresh, T::new_empty_with_policy(std::move(policy)));
  fresh.instance_dict_gc = std::move(g.instance_dict_gc);
  fresh.nodes_seq = g.nodes_seq + 1;
  fresh.edges_seq = g.edges_seq + 1;
  {
    T old = std::exchange(g, std::move(fresh));
    retire(old);
  }
  VKO_TRY(auto graph_entry, entry(state, "graph"));
  if (graph_entry) {
    VKO_TRY(py::Borrowed attrs, py::Dict::convert(graph_entry->get()));
    VKO_TRY(g.*graph_dict, py::take(PyDict_Copy(attrs.get())));
  }
  return py::success;
}

// Saved row orders: a sequence of (str, sequence of str) pairs.
py::Result<std::vector<vko_classes::RowOrder>> state_row_orders(PyObject* rows_obj);

// Saved row display keys: a sequence of (str, str, object) triples.
struct StateRowKey {
  std::string u, v;
  py::Owned obj;
};
py::Result<std::vector<StateRowKey>> state_row_keys(PyObject* keys_obj);

// Directed classes: puts every saved row ("succ_rows", "pred_rows") back into
// its order, then the saved row display keys of both sides.
template <class T>
py::Status restore_direction_rows(T& g, PyObject* state) {
  for (int which = 0; which < 2; ++which) {
    VKO_TRY(auto rows, entry(state, which == 0 ? "succ_rows" : "pred_rows"));
    if (!rows) continue;
    VKO_TRY(std::vector<vko_classes::RowOrder> orders, state_row_orders(rows->get()));
    g.inner.apply_row_orders(orders, which == 1);
  }
  VKO_CHECK(restore_row_keys(state, "succ_py_keys", g.succ_py_keys));
  return restore_row_keys(state, "pred_py_keys", g.pred_py_keys);
}

// Multigraph classes: add_edge(u, v, key, attrs) answers the edge's key.
template <class T>
concept keyed_edge_class = requires(T& g, PyObject* o) {
  { g.add_edge(o, o, o, o) } -> std::same_as<py::PyResult>;
};

// Replays "nodes" (arity 2) or "edges" (arity 3; 4 with keys) through the
// insertion paths.
template <class T>
py::Status replay(T& g, PyObject* items, bool edges) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(items)));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(raw);
    VKO_CHECK(require_tuple(item.get()));
    VKO_TRY(py::Owned first, tuple_item(item.get(), 0));
    VKO_TRY(py::Owned second, tuple_item(item.get(), 1));
    if (!edges) {
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(second.get()));
      VKO_CHECK(g.add_node(first.get(), attrs.get()));
      continue;
    }
    VKO_TRY(py::Owned third, tuple_item(item.get(), 2));
    if constexpr (keyed_edge_class<T>) {
      // (u, v, key, attrs); the key add_edge answers is dropped.
      VKO_TRY(py::Owned fourth, tuple_item(item.get(), 3));
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(fourth.get()));
      VKO_TRY(py::Owned key, g.add_edge(first.get(), second.get(), third.get(), attrs.get()));
    } else {
      VKO_TRY(py::Borrowed attrs, py::Dict::convert(third.get()));
      VKO_CHECK(g.add_edge(first.get(), second.get(), attrs.get()));
    }
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return py::success;
}

}  // namespace _vko
