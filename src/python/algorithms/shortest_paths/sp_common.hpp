// Shared pieces of the weighted shortest-path functions: the store a search
// runs on, distance values, display maps and path dicts.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/shortest_paths/shortest_paths.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::shortest_paths {

using bridge::directed_not_implemented;
using bridge::no_path_between;
using bridge::undirected_not_implemented;
using bridge::GraphRef;
using bridge::key_list;
using vko_algorithms::PathRow;

// The simple store a weighted search runs on: directed for the directed
// classes, undirected otherwise (exactly one is set).
struct SearchStore {
  bridge::UndirectedRows undirected;
  bridge::DirectedRows directed;
  bool is_directed() const noexcept { return directed != nullptr; }
};

// The graph's own store or its least-weight projection; with `python_values`
// a Graph's or DiGraph's own store as it is (no edits pushed), whose
// dijkstra_rows with `python_values` read the values Python shows, in the
// row order of the class's weight-only copy.
py::Result<SearchStore> weighted_store(GraphRef& g, std::string_view weight, bool python_values = false);

// The Dijkstra-rule rows of `weight` over `store` (as weighted_store gave it,
// with the same `python_values`), shared with every search of the same state.
using RowsHold = std::shared_ptr<const vko_algorithms::WeightedRows>;
py::Result<RowsHold> dijkstra_rows(GraphRef& g, const SearchStore& store, std::string_view weight,
                                   vko_algorithms::RowSide side = vko_algorithms::RowSide::successors,
                                   bool python_values = false);

// A source-target call: its arguments (g, source, target, weight), pending
// edits pushed as `sync` says, the graph borrowed, both node keys, and each
// node checked as `check` says, the source first.
enum class Sync : std::uint8_t { none, edges, all, multigraphs };
enum class NodeCheck : std::uint8_t {
  none,
  repr,  // NodeNotFound "{role} {repr(node)} is not in G"
  key,   // NodeNotFound "{role} '{key}' is not in G"
};
struct PairCall {
  GraphRef g;
  py::Borrowed source;
  py::Borrowed target;
  std::string source_key;
  std::string target_key;
  std::string_view weight;
};
py::Result<PairCall> pair_call(py::Args& a, Sync sync, NodeCheck check, bool weight_required = false);

// A float, or the int equal to it when `integral` holds and the value is
// finite, whole and at most 2^127 in magnitude.
py::PyResult typed_distance(double d, bool integral);
inline py::PyResult float_value(double d) { return py::take(PyFloat_FromDouble(d)); }

// The same through a display map.
py::PyResult display_list(const GraphRef& g, const GraphRef::DiscoveryMap& map,
                          const std::vector<std::string>& names);

// {last node: path} for paths that start at `source`; a node reached through
// p shows as the object in p's row, the source as `source_obj`.
py::PyResult emit_paths_dict_discovery(const GraphRef& g, const std::vector<PathRow>& paths,
                                       std::string_view source, PyObject* source_obj);

// Stores `value` under `key` in `dict`.
py::Status dict_set(PyObject* dict, PyObject* key, PyObject* value);

// The MultiDiGraph fast paths (multigraph_dijkstra.cpp); None for the other classes.
py::PyResult multidigraph_dijkstra_path_target(py::Args& a);
py::PyResult multidigraph_dijkstra_path_length_target(py::Args& a);
py::PyResult multidigraph_single_source_dijkstra_path_length(py::Args& a);
py::PyResult multidigraph_single_source_dijkstra(py::Args& a);

}  // namespace _vko::algorithms::shortest_paths
