// Batch insertion of pairs and (u, v, data) triples into a MultiGraph without
// edges: the whole batch is read and checked first, then inserted with one
// store call; a batch it cannot take in full is declined with nothing changed.
#include <Python.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "python/binding/binding.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/multi_batch.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/multigraph/multigraph_functions.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

using multi_batch::KeyedShape;
using multi_batch::kMinBatchRows;

// Compile-time choices for the loaders in multi_batch, which the wrappers below instantiate for
// PyMultiGraph. The constants select branches for an undirected graph, and the edge aliases name
// the row types handed to the store.
struct Traits {
  static constexpr bool directed = false;
  static constexpr bool fresh_index_quads = false;
  static constexpr bool global_dict_for_pairs = false;
  using Edge = vko_classes::KeyedEdgeAttrs<std::string_view>;
  static constexpr bool indexed_store = true;
  using IndexKeyedEdge = vko_classes::IndexKeyedEdgeAttrs;
  using AutoKeyEdge = vko_classes::IndexAutoKeyEdgeAttrs;
  static bool row_keys_empty(const PyMultiGraph& g) { return g.adj_py_keys.empty(); }
};

using GraphNodes = multi_batch::GraphNodes<PyMultiGraph>;

// Both edge entry points end here: the plain one passes no global dict and `attributed` false, the
// attribute one passes true.
py::Result<bool> add_pair_batch(PyMultiGraph& g, PyObject* ebunch, PyObject* global_attr, bool attributed) {
  return multi_batch::add_pair_batch<PyMultiGraph, Traits>(g, ebunch, global_attr, attributed);
}

py::Result<bool> add_int_keyed_quad_batch(PyMultiGraph& g, PyObject* ebunch) {
  return multi_batch::add_int_keyed_quad_batch<PyMultiGraph, Traits>(g, ebunch);
}

// (u, v, key) triples without data into a graph without edges. With
// `prefix`, only a graph without nodes whose batch introduces the integers
// 0, 1, 2, ... in that order is served, through the store's integer fill.
py::Result<bool> add_keyed_batch(PyMultiGraph& g, PyObject* ebunch, KeyedShape shape, bool prefix) {
  // Receives the node count and the index triples, and converts them to the store's own row type
  // through the vector's range constructor. It captures `g` by reference, so it must not outlive
  // this call.
  auto fill = [&g](std::size_t n, const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>& rows) {
    std::vector<vko_classes::IntPrefixKeyedEdge> edges(rows.begin(), rows.end());
    g.inner.extend_fresh_int_prefix_keyed_edges_unrecorded(n, edges);
  };
  return multi_batch::add_keyed_batch<PyMultiGraph, Traits>(g, ebunch, shape, false, prefix, fill);
}

// Tries the integer fill first and falls back to the general keyed path, which relies on a
// declined attempt leaving the graph as it was. An error, unlike a decline, returns at once
// without the second attempt.
py::PyResult str_keyed_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  // Mirror entries left by clear_edges can name edges the store no longer has, so they are settled
  // before new edges can reuse the same endpoints and key.
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_keyed_batch(*self, a[0].get(), KeyedShape::int_str, true));
  if (done) return py::boolean(true);
  VKO_TRY(bool own, add_keyed_batch(*self, a[0].get(), KeyedShape::int_str, false));
  return py::boolean(own);
}

// Has no fallback: a batch starting with (0, 2, "a") introduces 2 before 1 and gives False.
py::PyResult prefix_keyed_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_keyed_batch(*self, a[0].get(), KeyedShape::int_str, true));
  return py::boolean(done);
}

py::PyResult keyed_no_data_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_keyed_batch(*self, a[0].get(), KeyedShape::any, false));
  return py::boolean(done);
}

// Nodes, each alone or as (node, data dict), into an empty graph; every
// node once per batch.
py::Result<bool> add_node_batch(PyMultiGraph& g, PyObject* items) {
  if (g.inner.node_count() != 0 || g.inner.edge_count() != 0 || !g.adj_py_keys.empty()) return false;
  // Only lists and tuples are read, so a one-shot iterator is declined before anything has been
  // consumed from it.
  if (!PyList_Check(items) && !PyTuple_Check(items)) return false;
  // The tuple holds a reference to each item, which keeps the borrowed node and dict pointers
  // below valid even if the caller's list changes meanwhile.
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(items)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (n < kMinBatchRows) return false;
  GraphNodes nodes(g, static_cast<std::size_t>(n));
  std::vector<std::pair<vko_runtime::AttrMap, PyObject*>> rows;  // map, data dict (held by `seq`)
  rows.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(seq.get(), i);
    PyObject* node = item;
    PyObject* data = nullptr;
    // A two-tuple counts as (node, data) only when its second item is a dict: (1, {}) is node 1
    // with data, while (1, 2) is itself a node. A tuple holding a dict is unhashable, so no valid
    // node is misread.
    if (PyTuple_Check(item) && PyTuple_Size(item) == 2 && PyDict_Check(PyTuple_GetItem(item, 1))) {
      node = PyTuple_GetItem(item, 0);
      data = PyTuple_GetItem(item, 1);
    }
    vko_runtime::AttrMap attrs;
    if (data) {
      if (!attr_dict_is_batch_lossless(data)) return false;
      std::optional<vko_runtime::AttrMap> converted = batch_attr_map(data);
      if (!converted) return false;
      attrs = std::move(*converted);
    }
    // A new node takes a slot at or past the old size. After "a" and "b" the size is 2, so a
    // second "a" comes back as slot 0 and the batch is declined. This keeps slot i and row i
    // describing the same node, which the commit loop relies on.
    const std::size_t before = nodes.slots().size();
    py::Result<std::optional<std::uint32_t>> slot = nodes.slot(node);
    if (!slot) {
      // A failure to read a node becomes a decline, so the Python exception must not stay pending
      // behind the False result.
      PyErr_Clear();
      return false;
    }
    if (!*slot || **slot < before) return false;  // not plain, conflicting, or repeated
    rows.emplace_back(std::move(attrs), data);
  }

  // Commit.
  nodes.commit(g);
  // The views point into the strings held by `nodes`, which must therefore stay alive until the
  // store call has finished.
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> store_rows;
  store_rows.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& key = nodes.slots()[i].key;
    PyObject* data = rows[i].second;
    // Only dicts with two or more entries get a Python mirror: {"w": 1} lives in the store alone,
    // {"b": 1, "a": 2} is also copied. The copy is one level deep, so later changes to the
    // caller's dict stay out of the graph while the values are shared.
    if (data && PyDict_Size(data) >= 2) {
      VKO_TRY(py::Owned copy, py::take(PyDict_Copy(data)));
      g.node_py_attrs.insert_or_assign(key, std::move(copy));
    }
    store_rows.emplace_back(key, std::move(rows[i].first));
  }
  g.inner.extend_nodes_with_attrs_unrecorded(std::move(store_rows));
  // Repeats were declined, so the row count equals the number of nodes added.
  g.nodes_seq += rows.size();
  return true;
}

py::PyResult try_add_nodes_from_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool done, add_node_batch(*self, a[0].get()));
  return py::boolean(done);
}

py::PyResult try_add_edges_from_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_pair_batch(*self, a[0].get(), nullptr, false));
  return py::boolean(done);
}

py::PyResult try_add_attr_edges_from_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  // A missing argument and None both become null; any other non-dict raises TypeError instead of
  // returning False.
  PyObject* global_attr = a.has(1) && a[1].get() != Py_None ? a[1].get() : nullptr;
  if (global_attr && !PyDict_Check(global_attr)) {
    return error_to_py(ErrorKind::type, "argument 'global_attr' must be a dict or None");
  }
  // try_add_attr_edges_from_batch does not settle the mirrors itself, so it is done before the
  // call.
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, try_add_attr_edges_from_batch(*self, a[0].get(), global_attr));
  return py::boolean(done);
}

// Each method borrows the graph exclusively because a batch that is taken changes it.
void describe_batch_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&try_add_edges_from_batch_method, Borrow::Exclusive>(
       "_try_add_edges_from_batch($self, ebunch_to_add)",
       "Add a list of (u, v) pairs in one step to a graph without edges; False when declined.")
      .method<&try_add_attr_edges_from_batch_method, Borrow::Exclusive>(
          "_try_add_attr_edges_from_batch($self, ebunch_to_add, global_attr=None)",
          "Add a list of (u, v) and (u, v, data) rows in one step to a graph without edges; "
          "False when declined.")
      .method<&try_add_nodes_from_batch_method, Borrow::Exclusive>(
          "_try_add_nodes_from_batch($self, nodes_to_add)",
          "Add a list of nodes or (node, data) pairs in one step to an empty graph; False when declined.")
      .method<&str_keyed_batch_method, Borrow::Exclusive>(
          "_try_add_str_keyed_edges_from_batch($self, ebunch_to_add)",
          "Add a list of (int, int, str key) triples in one step to a graph without edges; False when declined.")
      .method<&prefix_keyed_batch_method, Borrow::Exclusive>(
          "try_add_fresh_int_prefix_str_keyed_edges_from_batch($self, ebunch_to_add)",
          "Add (int, int, str key) triples over the nodes 0, 1, 2, ... to an empty graph; False when declined.")
      .method<&keyed_no_data_batch_method, Borrow::Exclusive>(
          "_native_add_keyed_edges_no_data($self, ebunch_to_add)",
          "Add a list of (u, v, key) triples in one step to a graph without edges; False when declined.");
}

const bool registered_multigraph_batch = add_multigraph_methods(&describe_batch_methods);

}  // namespace

py::Result<bool> try_add_attr_edges_from_batch(PyMultiGraph& g, PyObject* ebunch, PyObject* global_attr) {
  // Both the shared dict and the rows must convert without loss before a loader runs; an empty
  // shared dict counts as none.
  if (global_attr && PyDict_Size(global_attr) > 0 && !attr_dict_is_batch_lossless(global_attr)) return false;
  VKO_TRY(bool lossless, ebunch_batch_lossless(ebunch));
  if (!lossless) return false;
  // The integer-keyed quad loader takes no shared attributes, so it is tried only without them. If
  // it declines, the same rows go on to the pair loader.
  if (!global_attr || PyDict_Size(global_attr) == 0) {
    VKO_TRY(bool quads, add_int_keyed_quad_batch(g, ebunch));
    if (quads) return true;
  }
  return add_pair_batch(g, ebunch, global_attr, true);
}

}  // namespace _vko
