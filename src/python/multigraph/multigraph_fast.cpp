// Short routes for the commonest insertions: one keyed edge between integer
// endpoints that have no edge yet, and many exact-int nodes at once.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/insert_node.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/node_batch.hpp"
#include "python/classes/mirror.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

// The value of `o` as operator.index gives it, when it fits 64 signed bits.
std::optional<long long> index_value(PyObject* o) {
  py::Owned i = py::Owned::steal(PyNumber_Index(o));
  if (!i) {
    PyErr_Clear();
    return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
  if (overflow || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// A key usable as its own internal key: not a bool, an index in 0 .. 2^64-1.
std::optional<std::uint64_t> own_internal_key(PyObject* key) {
  if (PyBool_Check(key)) return std::nullopt;
  py::Owned i = py::Owned::steal(PyNumber_Index(key));
  if (!i) {
    PyErr_Clear();
    return std::nullopt;
  }
  const unsigned long long k = PyLong_AsUnsignedLongLong(i.get());
  if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return k;
}

}  // namespace

// Answers the key object when the edge was added, None when declined (nothing changed).
py::PyResult PyMultiGraph::fast_add_explicit_fresh_int_endpoint_edge(PyObject* u, PyObject* v, PyObject* key) {
  PyMultiGraph& g = *this;
  // Row dicts already handed out gain the new neighbour on the general path only.
  if (g.has_neighbor_key_rows()) return py::none();
  const std::optional<long long> iu = index_value(u);
  if (!iu) return py::none();
  const std::optional<long long> iv = index_value(v);
  if (!iv) return py::none();
  const std::string ku = std::to_string(*iu);
  const std::string kv = std::to_string(*iv);
  if (g.inner.has_edge(ku, kv)) return py::none();
  for (auto [k, obj] : {std::pair<const std::string&, PyObject*>(ku, u), {kv, v}}) {
    auto it = g.node_key_map.find(k);
    if (it != g.node_key_map.end() && display_objs_conflict(it->second.get(), obj)) return py::none();
  }
  const std::uint64_t seq_before = g.nodes_seq;
  const std::size_t count_before = g.inner.node_count();
  // An endpoint without a display object has the given one recorded, with
  // its mirror entry, before the store takes the edge (taken back should it
  // not), and the key object has its room: nothing left for after the store
  // can fail for memory.
  InsertionUndo undo;
  const bool u_recorded = g.node_key_map.find(ku) == g.node_key_map.end();
  if (u_recorded) VKO_CHECK(new_node_display(g, undo, ku, u));
  const bool v_recorded = kv != ku && g.node_key_map.find(kv) == g.node_key_map.end();
  if (v_recorded) VKO_CHECK(new_node_display(g, undo, kv, v));
  const std::optional<std::uint64_t> own = own_internal_key(key);
  if (!own) g.edge_py_keys.make_room(static_cast<EdgeKeyObjects::EdgeId>(g.inner.edge_id_bound()));
  g.inner.add_fresh_edge_with_key_unrecorded(ku, kv, own.value_or(0));
  undo.commit();
  if (!own) {
    if (const auto id = g.inner.edge_id(ku, kv, 0)) {
      // A new edge: any object left at its id is dropped for the given one.
      py::Owned old = g.edge_py_keys.put(*id, py::Owned::borrow(key));
    }
    if (!g.has_remapped_int_key) {
      const std::optional<long long> as_int = index_value(key);
      if (!as_int || *as_int != 0) g.has_remapped_int_key = true;
    }
  }
  if (u_recorded || v_recorded) ++g.nodes_seq;
  // The endpoints the store appended join the node-index cache's int table.
  if (g.inner.node_count() != count_before) extend_node_index_cache(g, seq_before, count_before);
  ++g.edges_seq;
  return py::Owned::borrow(key);
}

namespace {

// One body per Python name (the names differ only in the key type callers pass).
template <int Name>
py::PyResult fast_add_edge_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  return self->fast_add_explicit_fresh_int_endpoint_edge(a[0].get(), a[1].get(), a[2].get());
}

py::PyResult fast_add_int_nodes_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_CHECK(node_batch::fast_add_int_nodes(*self, a[0].get()));
  return py::none();
}

void describe_fast_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&fast_add_edge_method<0>, Borrow::Exclusive>(
       "_fast_add_explicit_int_edge($self, u, v, key)",
       "Add the keyed edge (u, v, key) between integer nodes without an edge yet; None when declined.")
      .method<&fast_add_edge_method<1>, Borrow::Exclusive>(
          "_fast_add_explicit_str_edge($self, u, v, key)",
          "Add the keyed edge (u, v, key) between integer nodes without an edge yet; None when declined.")
      .method<&fast_add_edge_method<2>, Borrow::Exclusive>(
          "fast_add_explicit_fresh_int_endpoint_edge($self, u, v, key)",
          "Add the keyed edge (u, v, key) between integer nodes without an edge yet; None when declined.")
      .method<&fast_add_int_nodes_method, Borrow::Exclusive>("_fast_add_int_nodes($self, nodes)",
                                                             "Add an iterable of exact integer nodes.");
}

const bool registered_multigraph_fast = add_multigraph_methods(&describe_fast_methods);

}  // namespace

}  // namespace _vko
