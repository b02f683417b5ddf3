// The live views of the undirected simple graph class: G.nodes (NodeView),
// G.edges (EdgeView), G.degree (DegreeView), G.adj (AdjacencyView) and the
// row view G[u] / G.adj[u] (AtlasView). Each holds a strong reference to its
// graph and reads it afresh on every call.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>

#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/node_caches.hpp"
#include "python/views/view_common.hpp"

namespace _vko {
class PyGraph;
}

namespace _vko::views {

// G.nodes: a new NodeView of `graph` (a Graph) with the selection `data`.
py::PyResult make_node_view(PyObject* graph, NodeViewData data);
// The class object of NodeView (built at first use).
PyTypeObject* node_view_type();

struct EdgeView {
  NodeViewData data;
  py::Owned graph;
  py::Owned adj_override;  // the graph's adjacency override when the view was made, or empty

  // A view of `graph` with the selection `data`; captures the override.
  static py::PyResult make(PyObject* graph, NodeViewData data);
  int traverse(visitproc visit, void* arg);
  static void describe(py::ClassBuilder<EdgeView>& c);
};

// The list of (u, v) tuples of every edge, in the store's edge order (shared
// borrow taken and released inside).
py::PyResult collect_edge_tuples(PyObject* graph);

// Bodies of EdgeView item access and membership.
py::PyResult edge_view_getitem(EdgeView& view, PyObject* key);
py::Result<bool> edge_view_contains(EdgeView& view, PyObject* key);
py::Result<bool> edge_view_contains_spec(EdgeView& view, PyObject* spec);

struct DegreeView {
  py::Owned graph;

  static py::PyResult make(PyObject* graph);
  int traverse(visitproc visit, void* arg);
  static void describe(py::ClassBuilder<DegreeView>& c);
};

struct AdjacencyView {
  py::Owned graph;  // empty once the collector has cleared the view

  static py::Result<AdjacencyView> create(py::Args& a);
  int traverse(visitproc visit, void* arg);
  void clear();
  static void describe(py::ClassBuilder<AdjacencyView>& c);
};

struct AtlasView {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> node_index_cache;  // (nodes_seq, index)
  // The row node's canonical key; while `node` is held, not written yet (the
  // decimal of that exact int, written at first need: see row_key).
  mutable std::string node_key;
  py::Owned graph;  // empty once cleared
  py::Owned row;    // the pinned row dict, or empty
  mutable py::Owned node;

  // A view of the row of the node whose canonical key is `key`.
  static py::PyResult make(PyObject* graph, std::string key);
  static py::Result<AtlasView> create(py::Args& a);
  int traverse(visitproc visit, void* arg);
  void clear();
  static void describe(py::ClassBuilder<AtlasView>& c);
};

// G[n]: the AtlasView of node n; KeyError(n) when n is no node.
py::PyResult graph_row_view(PyObject* graph, PyObject* n);

}  // namespace _vko::views
