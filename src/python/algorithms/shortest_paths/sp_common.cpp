/*
 * Prepares the input of the weighted searches and turns their results into Python objects. A call
 * first goes through pair_call, which reads the arguments, pushes pending edits and resolves node
 * keys; weighted_store then picks the store to search, and dijkstra_rows takes the weight rows
 * from that same store. Afterwards typed_distance, display_list and emit_paths_dict_discovery
 * build the numbers, lists and dicts. Failures travel back as results through the VKO_ macros, so
 * each step runs only if the earlier ones succeeded.
 */
#include "python/algorithms/shortest_paths/sp_common.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace _vko::algorithms::shortest_paths {

py::Result<SearchStore> weighted_store(GraphRef& g, std::string_view weight, bool python_values) {
  SearchStore out;
  if (python_values && (g.graph_store() || g.digraph_store())) {
    // The own store: dijkstra_rows reads the weights Python shows.
    VKO_TRY(auto directed, g.digraph());
    // An empty value here means the graph is not directed, which is no error; the undirected store
    // is fetched instead.
    if (directed) {
      out.directed = std::move(*directed);
      return out;
    }
    VKO_TRY(out.undirected, g.undirected());
    return out;
  }
  // Multigraphs always get here, since they have neither simple store; simple graphs do so only
  // without python_values.
  auto directed = python_values ? g.dijkstra_weighted_digraph_projection(weight) : g.weighted_digraph_projection(weight);
  if (!directed) return std::move(directed).error();
  // Two layers are unwrapped: the outer one holds an error, the inner one is empty for an
  // undirected graph.
  if (*directed) {
    out.directed = std::move(**directed);
    return out;
  }
  VKO_TRY(out.undirected, python_values ? g.dijkstra_weighted_undirected_projection(weight)
                                        : g.weighted_undirected_projection(weight));
  return out;
}

// Pass the same python_values as to weighted_store, or the rows would be read by a different rule
// than the store was chosen for.
py::Result<RowsHold> dijkstra_rows(GraphRef& g, const SearchStore& store, std::string_view weight,
                                   vko_algorithms::RowSide side, bool python_values) {
  return g.dijkstra_rows(store.undirected, store.directed, weight, side, python_values);
}

py::Result<PairCall> pair_call(py::Args& a, Sync sync, NodeCheck check, bool weight_required) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  std::string_view weight;
  if (weight_required) {
    VKO_TRY(weight, a.get<py::Str>(3));
  } else {
    VKO_TRY(weight, a.get_or<py::Str>(3, "weight"));
  }
  bool push = sync == Sync::all || sync == Sync::edges;
  // Whether to push depends on the class here, so a throwaway reference is taken just to ask; the
  // one that is kept is extracted after the push.
  if (sync == Sync::multigraphs) {
    VKO_TRY(GraphRef probe, bridge::extract_graph(obj.get()));
    push = probe.is_multigraph();
  }
  // Sync::edges pushes edge attributes alone; Sync::all, and Sync::multigraphs on a multigraph,
  // take the wider push below.
  if (push && sync == Sync::edges) VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  else if (push) VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, bridge::extract_graph(obj.get()));
  if (check == NodeCheck::repr) {
    VKO_TRY(auto ends, bridge::validated_node_keys(g, source.get(), target.get(), "Source", "Target"));
    return PairCall{std::move(g), source, target, std::move(ends.first), std::move(ends.second), weight};
  }
  // Without the repr check, both keys are computed before either node is looked up, so a target
  // that yields no key fails ahead of a missing source.
  VKO_TRY(std::string sk, bridge::node_key_of(source.get()));
  VKO_TRY(std::string tk, bridge::node_key_of(target.get()));
  if (check == NodeCheck::key) {
    VKO_CHECK(bridge::validate_node_str(g, sk, "Source"));
    VKO_CHECK(bridge::validate_node_str(g, tk, "Target"));
  }
  return PairCall{std::move(g), source, target, std::move(sk), std::move(tk), weight};
}

py::PyResult typed_distance(double d, bool integral) {
  static const double limit = std::ldexp(1.0, 127);
  // The finite test matters because PyLong_FromDouble raises on infinity and NaN. With integral
  // set, 4.0 becomes 4 while 4.5 stays a float; without it, 4.0 stays 4.0.
  if (integral && std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= limit)
    return py::take(PyLong_FromDouble(d));
  return float_value(d);
}

py::PyResult display_list(const GraphRef& g, const GraphRef::DiscoveryMap& map,
                          const std::vector<std::string>& names) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(names.size()))));
  for (std::size_t i = 0; i < names.size(); ++i) {
    VKO_TRY(py::Owned o, g.disp_or_node_key(map, names[i]));
    // PyList_SetItem takes over the reference, hence release(); the index is within the size the
    // list was created with.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o.release());
  }
  return list;
}

// PyDict_SetItem takes its own references, so callers keep theirs and an equal key has its value
// replaced.
py::Status dict_set(PyObject* dict, PyObject* key, PyObject* value) {
  return py::check(PyDict_SetItem(dict, key, value));
}

py::PyResult emit_paths_dict_discovery(const GraphRef& g, const std::vector<PathRow>& paths,
                                       std::string_view source, PyObject* source_obj) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(paths.size());
  // Collects the last hop of each path as (predecessor, node); the source's one-node path has no
  // hop and adds no pair.
  for (const auto& [node, path] : paths)
    if (path.size() >= 2) pairs.emplace_back(path[path.size() - 2], path.back());
  VKO_TRY(auto map, g.discovery_map(pairs, std::pair<std::string, PyObject*>(std::string(source), source_obj), false));
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // Paths of a search tree extend the path of their next-to-last node: such
  // a path copies that node's list and appends one object. Each list is held
  // here too: a later node equal to an earlier one in Python (3 and 3+0j are
  // two nodes) replaces the earlier one's list in `out`.
  struct Made {
    const std::vector<std::string>* path;
    py::Owned list;
  };
  std::unordered_map<std::string_view, Made> made;
  made.reserve(paths.size());
  for (const auto& [node, path] : paths) {
    VKO_TRY(py::Owned key, g.disp_or_node_key(map, node));
    py::Owned list;
    if (path.size() >= 2) {
      auto parent = made.find(path[path.size() - 2]);
      // The prefix is compared in full, since the stored path of that node may differ. For [a, b,
      // c], b's list is reused only if b's path is exactly [a, b]; c is then appended to a copy.
      if (parent != made.end() && parent->second.path->size() == path.size() - 1 &&
          std::equal(path.begin(), path.end() - 1, parent->second.path->begin())) {
        VKO_TRY(list, py::take(PyList_GetSlice(parent->second.list.get(), 0, static_cast<Py_ssize_t>(path.size() - 1))));
        VKO_CHECK(py::check(PyList_Append(list.get(), key.get())));
      }
    }
    // No reusable parent was found, or it comes later in `paths`, so the list is built node by
    // node.
    if (!list) {
      VKO_TRY(list, display_list(g, map, path));
    }
    VKO_CHECK(dict_set(out.get(), key.get(), list.get()));
    // The map's key and path pointer refer into `paths`, which must stay unchanged while `made` is
    // in use.
    if (!path.empty()) made.insert_or_assign(std::string_view(path.back()), Made{&path, std::move(list)});
  }
  return out;
}

}  // namespace _vko::algorithms::shortest_paths
