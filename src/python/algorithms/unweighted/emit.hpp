// Python dicts and lists of paths built from search answers in canonical node
// keys. A node shows as the caller's own object where a search started and,
// elsewhere, as the object under which it stands in the row of the node it
// was reached from.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/unweighted/unweighted.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::unweighted {

using KeyPathRow = vko_algorithms::PathRow;  // (node key, path of keys from the start)

// dict node -> path from the start, in row order.
py::PyResult emit_paths_dict_discovery(const bridge::GraphRef& g, const std::vector<KeyPathRow>& rows,
                                       std::string_view start, PyObject* start_obj);
// dict node -> path to the target, from breadth-first tree edges (parent, child)
// of a search rooted at the target; the target's own entry first.
py::PyResult emit_single_target_paths_dict(const bridge::GraphRef& g,
                                           const std::vector<std::pair<std::string, std::string>>& edges,
                                           std::string_view target, PyObject* target_obj, bool directed);
// dict node -> path to the target, from rows of a search that started at the
// target (each path read backwards).
py::PyResult emit_reversed_target_paths_dict(const bridge::GraphRef& g, const std::vector<KeyPathRow>& rows,
                                             std::string_view target, PyObject* target_obj);

// The simple store a search runs on, in the argument's own direction: a
// DiGraph's store or a MultiDiGraph's projection, else the undirected store.
// With a weight, multigraphs give their least-weight projections.
struct SearchStore {
  bridge::UndirectedRows undirected;
  bridge::DirectedRows directed;
  bool is_directed() const { return directed != nullptr; }
};
py::Result<SearchStore> search_store(bridge::GraphRef& g, std::optional<std::string_view> weight = std::nullopt);

py::Status set_item(PyObject* dict, PyObject* key, PyObject* value);

}  // namespace _vko::algorithms::unweighted
