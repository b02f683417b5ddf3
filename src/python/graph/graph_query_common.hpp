// Small helpers shared by the read-side files of the Graph class (queries,
// degrees, copies, pickling, subgraphs, set operations), and by the views and
// exports that read a Graph. What the four classes share lives in
// python/classes (object_helpers.hpp, collector_hold.hpp). Interpreter lock
// held throughout; callers hold a borrow of the graph.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko {
class FreshEdgeDicts;
}  // namespace _vko

namespace _vko::graph_query {

// Plans `fresh` for a walk over g's edges (node index pairs in walk order)
// and has each dict it makes filed in g's table of live edge dicts.
void plan_fresh_edge_dicts(FreshEdgeDicts& fresh, PyGraph& g,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> walk);

// The store index of the node whose canonical key `obj` has; nothing when
// `obj` is no node. Errors of key formation are returned.
py::Result<std::optional<std::size_t>> index_by_key(const PyGraph& g, PyObject* obj);

// The private node container installed by a Python subclass (a new
// reference), or nothing when no override applies.
py::Result<std::optional<py::Owned>> private_node_container(const PyGraph& g);

// The instance-dict entry under `name` when the graph has a registered
// instance dict (a new reference), else nothing.
py::Result<std::optional<py::Owned>> registered_dict_entry(const PyGraph& g, const char* name);

// The edge slot pair of two node indices, smaller first.
inline vko_classes::IndexPair index_pair(std::size_t i, std::size_t j) noexcept {
  if (i > j) std::swap(i, j);
  return vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i), static_cast<vko_classes::NodeIndex>(j));
}

// Whether the store holds an edge between two valid node indices.
inline bool has_index_edge(const PyGraph& g, std::size_t i, std::size_t j) {
  return g.inner.edge_map().find(index_pair(i, j)) != g.inner.edge_map().end();
}

// has_index_edge by a scan of the shorter of the two adjacency rows (each edge
// stands in both rows, a self-loop once in its own): two row heads and one
// short row read where the edge map reads a bucket and then its entry. Rows
// longer than a few cache lines take the edge map.
inline bool has_index_edge_by_rows(const PyGraph& g, std::size_t i, std::size_t j) {
  const auto& adj = g.inner.adjacency();
  if (i >= adj.size() || j >= adj.size()) return false;
  const auto& ri = adj[i];
  const auto& rj = adj[j];
  const bool i_shorter = ri.size() <= rj.size();
  const auto& row = i_shorter ? ri : rj;
  if (row.size() > 48) return has_index_edge(g, i, j);
  const auto other = static_cast<vko_classes::NodeIndex>(i_shorter ? j : i);
  for (vko_classes::NodeIndex x : row)
    if (x == other) return true;
  return false;
}

// The live edge dict cached for the pair of exact str/int nodes `u`, `v` (a
// new reference), marking the edge exposed; nothing when either node has no
// cached index or no dict is cached for the pair.
py::Result<std::optional<py::Owned>> cached_exact_edge_dict(PyGraph& g, PyObject* u, PyObject* v);

// The adjacency display keys of `src` that survive in a graph built over
// `store`: the entries whose pair is the first-touch orientation of an edge
// of `store` (nodes in store order, rows in row order).
MirrorMap<NamePair, py::Owned> derive_copy_adj_py_keys(const PyGraph& src, const vko_classes::Graph& store);

// The display objects of the nodes by node index, for a walk that hands out
// many of them: the tuple cached per nodes_seq (cached_node_key_vec), read by
// index instead of a key lookup per endpoint. The walk must not change the
// graph's nodes while it holds the value.
class NodeDisplays {
 public:
  static py::Result<NodeDisplays> of(PyGraph& g);
  // The cached tuple when it is current, without building one.
  static std::optional<NodeDisplays> if_current(const PyGraph& g);
  // For a walk that hands out `count` display objects: the tuple when it is
  // current, or built once the walks since the last node change have handed
  // out as many objects as the graph has nodes (so its cost is shared by
  // them); nothing otherwise.
  static py::Result<std::optional<NodeDisplays>> for_reads(PyGraph& g, std::size_t count);
  // Borrowed: node i's display object.
  PyObject* node(std::size_t i) const noexcept {
    return PyTuple_GetItem(tuple_.get(), static_cast<Py_ssize_t>(i));
  }
  // New reference: the object under which node j shows in node i's row.
  py::PyResult adj(const PyGraph& g, std::size_t i, std::size_t j) const;

 private:
  explicit NodeDisplays(py::Owned t) : tuple_(std::move(t)) {}
  py::Owned tuple_;
};

// A new row dict {row key object: live edge dict} of the node at index i,
// in row order, its edges' dicts made from the store where missing; marks
// nothing and records the row nowhere.
py::PyResult new_row_dict(PyGraph& g, std::size_t i);

// Whether `obj` stands for the same node as the display object `shown` (so
// that it needs no adjacency override), told without running Python code;
// false when it cannot be told so.
bool plainly_same_display(PyObject* shown, PyObject* obj);

// copy(): the graph that re-adding every node and adjacency entry builds.
py::Result<PyGraph> walk_copy(const PyGraph& src);
// __copy__: the source as it is, the graph dict shared.
py::Result<PyGraph> plain_copy(const PyGraph& src);

}  // namespace _vko::graph_query
