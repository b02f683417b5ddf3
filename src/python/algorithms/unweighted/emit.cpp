/*
 * Turns search answers in string keys into Python dicts of node lists, and picks the store a
 * search runs on. The emitters share one scheme: a map from key to display object is seeded with
 * the caller's own start or target object, then gains the object each reached node has in its
 * predecessor's row. Path lists are read through that map, falling back to the graph's node
 * object. A failing Python call leaves through VKO_TRY or VKO_CHECK, so no partly built dict is
 * returned.
 */
#include "python/algorithms/unweighted/emit.hpp"

#include <unordered_map>

namespace _vko::algorithms::unweighted {

namespace {

// Looked up by borrowed key text, without building a string per lookup.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};
using DisplayMap = std::unordered_map<std::string, py::Owned, KeyHash, std::equal_to<>>;

// The map's object wins over the graph's own; the returned reference is a new one, so the map
// keeps its entry for later paths.
py::PyResult object_of(const bridge::GraphRef& g, const DisplayMap& map, std::string_view key) {
  if (!map.empty())
    if (auto it = map.find(key); it != map.end()) return it->second;
  return g.py_node_key(key);
}

// A new list of the objects of `path`, read forwards or backwards.
py::PyResult path_list(const bridge::GraphRef& g, const DisplayMap& map, const std::vector<std::string>& path,
                       bool backwards) {
  const auto n = static_cast<Py_ssize_t>(path.size());
  VKO_TRY(py::Owned list, py::take(PyList_New(n)));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // With n = 3, backwards reads indices 2, 1, 0 while i still fills slots 0, 1, 2.
    const std::string& key = path[static_cast<std::size_t>(backwards ? n - 1 - i : i)];
    VKO_TRY(py::Owned o, object_of(g, map, key));
    // PyList_SetItem takes over the reference, hence release().
    PyList_SetItem(list.get(), i, o.release());
  }
  return list;
}

py::Status set_item(PyObject* dict, const py::Owned& key, const py::Owned& value) {
  // The qualification is needed: an unqualified name here would find this overload and stop.
  return unweighted::set_item(dict, key.get(), value.get());
}

py::PyResult emit_rows(const bridge::GraphRef& g, const std::vector<KeyPathRow>& rows, std::string_view start,
                       PyObject* start_obj, bool reverse) {
  DisplayMap map;
  map.emplace(std::string(start), py::Owned::borrow(start_obj));
  // A separate first pass, because a path may run through a node whose row comes later. For key c
  // with path a, b, c the predecessor is b.
  for (const auto& [key, path] : rows) {
    // The start's one-node path has no predecessor, so it keeps the caller's object.
    if (path.size() < 2) continue;
    VKO_TRY(py::Owned o, g.py_row_key(path[path.size() - 2], key, reverse));
    map.insert_or_assign(key, std::move(o));
  }
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  for (const auto& [key, path] : rows) {
    VKO_TRY(py::Owned list, path_list(g, map, path, reverse));
    VKO_TRY(py::Owned k, object_of(g, map, key));
    VKO_CHECK(set_item(dict.get(), k, list));
  }
  return dict;
}

}  // namespace

py::PyResult emit_paths_dict_discovery(const bridge::GraphRef& g, const std::vector<KeyPathRow>& rows,
                                       std::string_view start, PyObject* start_obj) {
  return emit_rows(g, rows, start, start_obj, false);
}

py::PyResult emit_reversed_target_paths_dict(const bridge::GraphRef& g, const std::vector<KeyPathRow>& rows,
                                             std::string_view target, PyObject* target_obj) {
  return emit_rows(g, rows, target, target_obj, true);
}

py::PyResult emit_single_target_paths_dict(const bridge::GraphRef& g,
                                           const std::vector<std::pair<std::string, std::string>>& edges,
                                           std::string_view target, PyObject* target_obj, bool directed) {
  std::unordered_map<std::string, std::vector<std::string>> paths;
  paths.emplace(std::string(target), std::vector<std::string>{std::string(target)});
  DisplayMap map;
  map.emplace(std::string(target), py::Owned::borrow(target_obj));
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  {
    VKO_TRY(py::Owned list, path_list(g, map, paths.begin()->second, false));
    VKO_CHECK(set_item(dict.get(), map.begin()->second, list));
  }
  // A parent's edge must precede its children's, since the child's path is copied from the
  // parent's. With target t, edges (t, a), (a, b) give a: [a, t] and b: [b, a, t].
  for (const auto& [u, v] : edges) {
    std::vector<std::string> path{v};
    if (auto it = paths.find(u); it != paths.end()) path.insert(path.end(), it->second.begin(), it->second.end());
    VKO_TRY(py::Owned o, g.py_row_key(u, v, directed));
    map.insert_or_assign(v, std::move(o));
    VKO_TRY(py::Owned list, path_list(g, map, path, false));
    VKO_TRY(py::Owned k, object_of(g, map, v));
    VKO_CHECK(set_item(dict.get(), k, list));
    paths.insert_or_assign(v, std::move(path));
  }
  return dict;
}

py::Status set_item(PyObject* dict, PyObject* key, PyObject* value) {
  if (PyDict_SetItem(dict, key, value) < 0) return py::Error::raised();
  return py::success;
}

// Fills one of the two stores and leaves the other null; callers branch on that.
py::Result<SearchStore> search_store(bridge::GraphRef& g, std::optional<std::string_view> weight) {
  SearchStore s;
  if (g.is_directed()) {
    if (weight) {
      VKO_TRY(auto d, g.weighted_digraph_projection(*weight));
      s.directed = *d;
    } else {
      VKO_TRY(s.directed, g.directed_rows());
    }
  } else if (weight) {
    VKO_TRY(s.undirected, g.weighted_undirected_projection(*weight));
  } else {
    VKO_TRY(s.undirected, g.undirected());
  }
  return s;
}

}  // namespace _vko::algorithms::unweighted
