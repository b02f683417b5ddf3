// Row collectors of the attributed edge batch: each walks a list or tuple of
// rows once, checks that every row fits one shape, converts the attribute
// dicts and gathers what a commit needs, without changing the graph.
//
// Each returns a batch, nothing (declined: a row did not fit; every Python
// error met on the way was dropped) or an error (a dict copy or update that
// failed), which the caller raises.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "classes/graph.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/graph/graph_batch.hpp"
#include "python/graph/graph_batch_rows.hpp"
#include "runtime/attr_value.hpp"

namespace _vko::batch {

template <class T>
using Collected = py::Result<std::optional<T>>;

// The general batch: rows by canonical keys, the nodes new to the graph in
// order of first appearance (key -> first object), and the number of rows
// that introduced a node.
struct AttrEdgeRow {
  std::string u_key;
  std::string v_key;
  vko_runtime::AttrMap attrs;
  py::Owned dict;  // entries that go into the edge's live dict, or empty
};
struct AttrEdgeBatch {
  std::vector<AttrEdgeRow> rows;
  vko_classes::NameMap<py::Owned> new_nodes;
  std::uint64_t node_bumps = 0;
};

// A row between existing nodes, by node index; `lo`/`hi` is the edge key of
// its live dict when it carries one.
struct ExistingEdgeRow {
  std::size_t u = 0;
  std::size_t v = 0;
  vko_runtime::AttrMap attrs;
  std::string lo;
  std::string hi;
  py::Owned mirror;
};

// (u, v) and (u, v, dict) rows of plain batch nodes, with the keyword
// attributes `shared` (null or empty: none) under every row.
Collected<AttrEdgeBatch> collect_attr_edge_batch(const vko_classes::Graph& inner,
                                                 const DisplayView& display, const Seq& seq,
                                                 PyObject* shared);

// (int, int, dict) rows for a graph without nodes; a repeated edge declines.
Collected<FreshAttrEdgeBatch> collect_fresh_exact_int_attr_edge_batch(const Seq& seq,
                                                                      bool dicts_owned);

// The same with repeated edges merged into the first row of their pair;
// `items` receives the number of rows read (merged ones included).
Collected<FreshAttrEdgeBatch> collect_fresh_exact_int_attr_edge_batch_merged(const Seq& seq,
                                                                             std::size_t& items);

// (int, int, dict) rows over a store whose nodes are exactly "0" .. "n-1".
Collected<std::vector<ExistingEdgeRow>> collect_existing_exact_int_attr_edge_indices(
    const vko_classes::Graph& inner, const Seq& seq);

// (int, int, dict) rows over a store whose every node is an int.
Collected<std::vector<ExistingEdgeRow>> collect_existing_int_label_attr_edge_indices(
    const vko_classes::Graph& inner, const Seq& seq);

}  // namespace _vko::batch
