// Batch insertion paths of the Graph class.
//
// A batch is a list or tuple (subclasses included) of at least 8 edge rows or
// nodes. Each path reads the whole batch first, without touching the graph,
// and only then commits it with bulk store operations (one decision record per
// bulk operation instead of one per item). The answer is done, declined
// (nothing changed, counters included: the caller then runs its per-item
// path, which owns every error text) or a Python error.
//
// Entry points for the rest of the class:
//   - add_edges_from without keyword attributes: try_add_plain_edge_batch,
//     then try_add_attr_edge_batch; with keyword attributes only the latter;
//   - the constructor: try_add_edges_from_batch_impl for a list or tuple
//     (dicts_owned when the rows are its own materialised copies), and
//     into_batch + add_fresh_exact_int_attr_edge_batch for the exact-int
//     stage of an iterator input;
//   - the Python-visible private methods below, for the method table.
// Everything runs with the interpreter lock held, inside the caller's
// exclusive borrow of the graph.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "classes/graph.hpp"
#include "python/classes/mirror.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

class PyGraph;
struct GraphExactIntAttrStage;

enum class BatchOutcome : std::uint8_t { declined, done };

// A batch for a graph without nodes and edges: the nodes in order of first
// appearance (canonical key and the first object seen for it), the rows as
// the store takes them (indices into the node list and the store attributes),
// the live dicts of the rows whose dict had two or more entries (by row
// position, in row order), and the number of rows that introduced a node.
// The rows are handed to the store as they are, so a large batch holds one
// copy of them, not two. Rows pushed with `staged` keep their maps in
// `column` by row position instead (a weight waits in nine bytes there, not in
// a map allocated per row).
struct FreshAttrEdgeBatch {
  std::vector<std::string> node_keys;
  std::vector<py::Owned> node_objects;
  std::vector<vko_classes::IndexEdgeAttrs> rows;
  std::vector<std::pair<std::size_t, py::Owned>> mirrors;
  std::uint64_t node_bumps = 0;
  vko_classes::EdgeAttrColumn column;
  bool staged = false;

  // Appends a row, with its live dict when it has one; its map goes into the
  // row or, with `staged` (the same for every row of the batch), the column.
  void push_row(std::size_t u, std::size_t v, vko_runtime::AttrMap attrs, py::Owned mirror) {
    if (mirror) mirrors.emplace_back(rows.size(), std::move(mirror));
    if (staged) {
      column.reserve(rows.size() + 1, attrs);
      column.assign(rows.size(), std::move(attrs));
      rows.push_back({u, v, {}});
    } else {
      rows.push_back({u, v, std::move(attrs)});
    }
  }
};

// Plain (u, v) rows, also (u, v, {}) on the general strategy.
py::Result<BatchOutcome> try_add_plain_edge_batch(PyGraph& g, PyObject* ebunch);

// (u, v, dict) rows, mixed with (u, v) rows on the general path. `attrs` is
// the keyword-attribute dict of add_edges_from or null. `dicts_owned`: the
// rows' dicts are copies that the caller made and gives away.
py::Result<BatchOutcome> try_add_attr_edge_batch(PyGraph& g, PyObject* ebunch, PyObject* attrs,
                                                 bool dicts_owned);

// The plain batch, then the attributed batch without keyword attributes.
py::Result<BatchOutcome> try_add_edges_from_batch_impl(PyGraph& g, PyObject* ebunch,
                                                       bool dicts_owned);

// The exact-int rows staged by the constructor's input walk as a fresh batch;
// nothing for fewer than 8 rows.
std::optional<FreshAttrEdgeBatch> into_batch(GraphExactIntAttrStage&& stage);

// Commits a fresh batch. Only for a graph whose store has no node and no edge.
py::Status add_fresh_exact_int_attr_edge_batch(PyGraph& g, FreshAttrEdgeBatch batch);

// Every node and edge dropped, the graph dict kept: a graph left as new (the
// store keeps its policy).
void drop_nodes_and_edges(PyGraph& g);

// Bodies of the private Graph methods.

// _try_add_nodes_from_batch: bare nodes and (node, dict) pairs for a graph
// without nodes and edges; false when declined.
py::Result<bool> try_add_nodes_from_batch(PyGraph& g, PyObject* nodes);
// _fast_add_int_edges: the edges (flat[0], flat[1]), (flat[2], flat[3]), ...
py::Status fast_add_int_edges(PyGraph& g, const std::vector<std::int64_t>& flat);
// _fast_add_int_nodes: an iterable of exact ints.
py::Status fast_add_int_nodes(PyGraph& g, PyObject* nodes);
// _native_fill_weighted_int_edges: an empty graph filled from the coordinate
// and value arrays of a sparse matrix; false when not applicable.
py::Result<bool> native_fill_weighted_int_edges(PyGraph& g, std::uint64_t node_count,
                                                PyObject* rows, PyObject* cols,
                                                PyObject* values, std::string_view edge_attr);

// The edges (row, col, {edge_attr: value}) of three parallel iterables, in
// order; coordinates must lie below `node_count`.
py::Result<std::vector<vko_classes::IndexEdgeAttrs>> collect_index_weight_attr_edges(
    PyObject* rows, PyObject* cols, PyObject* values, std::uint64_t node_count,
    std::string_view edge_attr);

// Adds the private batch methods (_try_add_edges_from_batch,
// _try_add_nodes_from_batch, _fast_add_int_edges, _fast_add_int_nodes,
// _fast_add_int_nodes_range_stop, _native_fill_weighted_int_edges) to the
// Graph class's method table.
void describe_batch_methods(py::ClassBuilder<PyGraph>& c);

}  // namespace _vko
