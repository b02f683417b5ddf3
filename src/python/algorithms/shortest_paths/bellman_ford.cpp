// Bellman-Ford path functions, negative cycles, all-pairs Bellman-Ford,
// Johnson and Floyd-Warshall.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "algorithms/rows/weights.hpp"
#include "python/algorithms/shortest_paths/shortest_paths.hpp"
#include "python/algorithms/shortest_paths/sp_common.hpp"

namespace _vko::algorithms::shortest_paths {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using DisplayMap = GraphRef::DiscoveryMap;


// Picks the directed or undirected kernel by the store's kind and runs it inside bridge::released,
// so the callback must touch no Python object. A negative cycle comes back as a flag on the
// record, not as an error, so callers test negative_cycle_detected before they use the distances.
va::WeightedShortestPathsResult run_bellman_ford(const SearchStore& store, std::string_view source,
                                                 std::string_view weight) {
  return bridge::released([&] {
    return store.is_directed() ? va::bellman_ford_shortest_paths_directed(*store.directed, source, weight)
                               : va::bellman_ford_shortest_paths(*store.undirected, source, weight);
  });
}

// Display map of a record: the source as given, every other reached node as
// the object in its predecessor's row.
py::Result<DisplayMap> record_display_map(const GraphRef& g, const va::WeightedShortestPathsResult& r,
                                          std::optional<std::pair<std::string, PyObject*>> source) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(r.predecessors.size());
  // An entry without a predecessor, such as the source's, adds no pair; the source's object
  // travels separately in `source`. For the path a, b, c the pairs are (a, b) and (b, c).
  for (const auto& e : r.predecessors)
    if (e.predecessor) pairs.emplace_back(*e.predecessor, e.node);
  return g.discovery_map(pairs, std::move(source), false);
}

// {node: distance} of a record, whose distance and predecessor lists are
// parallel: the start node as `start_obj` (its own object when null), every
// other node as the object in its predecessor's row.
py::PyResult distance_dict(const GraphRef& g, const va::WeightedShortestPathsResult& r, PyObject* start_obj) {
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (std::size_t i = 0; i < r.distances.size(); ++i) {
    // Entry i of both lists describes the same node, so the predecessor is found by index without
    // a lookup. If b was reached from a, b's key is taken from row a; only an entry with no
    // predecessor falls through to start_obj or the node's own object.
    const std::optional<std::string>& pred = r.predecessors[i].predecessor;
    const std::string& node = r.distances[i].node;
    py::PyResult key = pred           ? g.py_row_key(*pred, node, false)
                       : start_obj ? py::PyResult(py::Owned::borrow(start_obj))
                                   : g.py_node_key(node);
    if (!key) return std::move(key).error();
    VKO_TRY(py::Owned value, float_value(r.distances[i].distance));
    VKO_CHECK(dict_set(out.get(), key->get(), value.get()));
  }
  return out;
}

// ---- source and target ----

struct PairRun {
  PairCall call;
  va::WeightedShortestPathsResult record;
};

// Common first half of the two source-and-target functions. The search covers what the source
// reaches, not just the target, and a negative cycle is reported before the target is looked up,
// so that error wins over "no path".
py::Result<PairRun> pair_run(py::Args& a) {
  VKO_TRY(PairCall c, pair_call(a, Sync::all, NodeCheck::repr));
  VKO_TRY(SearchStore store, weighted_store(c.g, c.weight));
  auto record = run_bellman_ford(store, c.source_key, c.weight);
  if (record.negative_cycle_detected) return bridge::negative_cost_cycle();
  return PairRun{std::move(c), std::move(record)};
}

py::Error no_path(const PairRun& r) {
  return bridge::no_path_between(r.call.source_key, r.call.target_key);
}

}  // namespace

py::PyResult bellman_ford_path(py::Args& a) {
  VKO_TRY(PairRun c, pair_run(a));
  const std::string& source = c.call.source_key;
  const std::string& target = c.call.target_key;
  // The views and pointers in this map refer into c.record, so c must stay alive and unchanged
  // until the walk is done.
  std::unordered_map<std::string_view, const std::optional<std::string>*> pred;
  for (const auto& e : c.record.predecessors) pred.emplace(e.node, &e.predecessor);
  // A target with no entry in the predecessor list counts as unreached. The test comes before the
  // walk because the walk would not run at all when source and target are equal.
  if (pred.find(target) == pred.end()) return no_path(c);
  // The path is collected backwards and reversed at the end. With source a and links c to b to a,
  // it grows as {c}, {c, b}, {c, b, a} and comes out as a, b, c.
  std::vector<std::string> path{target};
  while (path.back() != source) {
    auto it = pred.find(path.back());
    // A path without repeats holds at most as many nodes as pred has entries. A longer one means
    // the predecessor links form a loop, and the bound ends the walk as "no path" instead of
    // letting it run forever.
    if (it == pred.end() || !*it->second || path.size() > pred.size()) return no_path(c);
    path.push_back(**it->second);
  }
  std::reverse(path.begin(), path.end());
  return key_list(c.call.g, path);
}

py::PyResult bellman_ford_path_length(py::Args& a) {
  VKO_TRY(PairRun c, pair_run(a));
  // Only one distance is wanted, so a linear scan replaces the map that the path function builds.
  // A target that is not listed was not reached.
  for (const auto& e : c.record.distances)
    if (e.node == c.call.target_key) return float_value(e.distance);
  return no_path(c);
}

namespace {

// ---- one source ----

struct SourceRun {
  GraphRef g;
  // The caller's own object for the source, held as a borrowed reference; a SourceRun is meant to
  // be used only while the call's arguments are alive.
  py::Borrowed source;
  std::string key;
  va::WeightedShortestPathsResult record;
};

// Common first half of the single-source functions. Pending attributes are synced before the graph
// is extracted, and the source is validated before the store is built, so a bad source costs no
// projection. The store ends with this function; only the record goes on.
py::Result<SourceRun> source_run(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  VKO_CHECK(bridge::validate_node_str(g, key, "Source"));
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  auto record = run_bellman_ford(store, key, weight);
  if (record.negative_cycle_detected) return bridge::negative_cycle();
  return SourceRun{std::move(g), source, std::move(key), std::move(record)};
}

}  // namespace

py::PyResult single_source_bellman_ford(py::Args& a) {
  VKO_TRY(SourceRun r, source_run(a));
  // The map follows the same rule as distance_dict: the caller's object for the source, the
  // predecessor's row for other reached nodes. Both returned dicts therefore show a node as the
  // same object.
  VKO_TRY(DisplayMap map, record_display_map(r.g, r.record, std::pair(r.key, r.source.get())));
  VKO_TRY(py::Owned dist, distance_dict(r.g, r.record, r.source.get()));
  // Paths are rebuilt from the record's predecessors, so distances and paths come from one search
  // and agree with each other.
  const va::DistancesAndPaths dp = va::distances_and_paths_of(r.record);
  VKO_TRY(py::Owned paths, py::take(PyDict_New()));
  for (const auto& [node, path] : dp.paths) {
    VKO_TRY(py::Owned key, r.g.disp_or_node_key(map, node));
    VKO_TRY(py::Owned list, display_list(r.g, map, path));
    VKO_CHECK(dict_set(paths.get(), key.get(), list.get()));
  }
  return py::take(PyTuple_Pack(2, dist.get(), paths.get()));
}

py::PyResult single_source_bellman_ford_path(py::Args& a) {
  VKO_TRY(SourceRun r, source_run(a));
  const va::DistancesAndPaths dp = va::distances_and_paths_of(r.record);
  return emit_paths_dict_discovery(r.g, dp.paths, r.key, r.source.get());
}

py::PyResult single_source_bellman_ford_path_length(py::Args& a) {
  VKO_TRY(SourceRun r, source_run(a));
  return distance_dict(r.g, r.record, r.source.get());
}

namespace {

// ---- negative cycles ----

py::Result<GraphRef> undirected_only(PyObject* obj) {
  VKO_TRY(GraphRef g, extract_graph(obj));
  // The callers take an undirected projection next, so a directed graph has to be turned away
  // here, before any store is built.
  if (g.is_directed()) return directed_not_implemented();
  return g;
}

}  // namespace

py::PyResult negative_edge_cycle(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, undirected_only(obj.get()));
  VKO_TRY(auto store, g.weighted_undirected_projection(weight));
  // In an undirected graph one negative edge is already a negative cycle, since it can be walked
  // back and forth: weight -1 between u and v makes u, v, u cost -2. A scan for a negative weight
  // is enough and no search is needed.
  return py::boolean(bridge::released([&] { return va::has_negative_edge_weight(*store, weight); }));
}

py::PyResult find_negative_cycle(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, undirected_only(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  VKO_TRY(auto store, g.weighted_undirected_projection(weight));
  auto cycle = bridge::released([&] { return va::find_negative_cycle(*store, key, weight); });
  // An empty result is an ordinary outcome of the kernel, and it is turned into a Python error
  // rather than into None or an empty list.
  if (!cycle) return error_to_py(ErrorKind::general, "No negative cycle found.");
  return key_list(g, *cycle);
}

namespace {

// ---- all pairs ----

py::Result<std::pair<GraphRef, SearchStore>> all_pairs_store(py::Args& a, std::string_view weight) {
  // The weight is parsed by the caller, which needs it again for the kernel; only the graph at
  // argument 0 is read here.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  return std::pair<GraphRef, SearchStore>(std::move(g), std::move(store));
}

std::vector<std::string> store_names(const SearchStore& store) {
  // The views are copied into strings, so the names do not depend on how long the store lives.
  // Their order also sets the order of the outer dict in the length function.
  auto views = store.is_directed() ? va::node_keys(*store.directed) : va::node_keys(*store.undirected);
  return {views.begin(), views.end()};
}

// {source: {target: path}} in source order.
py::PyResult paths_by_source(const GraphRef& g, const std::vector<va::AllPairsPathsEntry>& all) {
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [s, paths] : all) {
    VKO_TRY(py::Owned source, g.py_node_key(s));
    // The source's object is passed in as the start of its own paths, because a start node has no
    // predecessor row to take an object from.
    VKO_TRY(py::Owned inner, emit_paths_dict_discovery(g, paths, s, source.get()));
    VKO_TRY(py::Owned outer_key, g.py_node_key(s));
    VKO_CHECK(dict_set(out.get(), outer_key.get(), inner.get()));
  }
  return out;
}

}  // namespace

py::PyResult all_pairs_bellman_ford_path(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(auto call, all_pairs_store(a, weight));
  auto& [g, store] = call;
  std::optional<std::vector<va::AllPairsPathsEntry>> all;
  if (!store.is_directed()) {
    all = bridge::released([&] { return va::all_pairs_bellman_ford_path(*store.undirected, weight); });
  } else {
    all.emplace();
    // Directed graphs run one source at a time. A single source without a result discards the rows
    // gathered so far and fails the whole call, even if the other sources cannot reach the cycle.
    for (const std::string& s : store_names(store)) {
      auto rows = bridge::released([&] { return va::single_source_bellman_ford_path_directed(*store.directed, s, weight); });
      if (!rows) {
        all.reset();
        break;
      }
      all->emplace_back(s, std::move(*rows));
    }
  }
  // The store is dropped before the Python dicts are built, so the two do not occupy memory
  // together. From here on only `all` and the graph may be used.
  store = {};
  if (!all) return bridge::negative_cycle();
  return paths_by_source(g, *all);
}

py::PyResult all_pairs_bellman_ford_path_length(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(auto call, all_pairs_store(a, weight));
  auto& [g, store] = call;
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const std::string& s : store_names(store)) {
    auto record = run_bellman_ford(store, s, weight);
    // Checked for each source; an error here abandons the partly filled dict, so a caller gets the
    // distances for all sources or none.
    if (record.negative_cycle_detected) return bridge::negative_cycle();
    // No caller object exists for the start node in an all-pairs call, so null makes distance_dict
    // use the graph's own node object.
    VKO_TRY(py::Owned inner, distance_dict(g, record, nullptr));
    VKO_TRY(py::Owned source, g.py_node_key(s));
    VKO_CHECK(dict_set(out.get(), source.get(), inner.get()));
  }
  return out;
}

py::PyResult johnson_path_directed(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // This test must precede the search, which dereferences store.directed without looking at the
  // kind of the store.
  if (!g.is_directed()) return undirected_not_implemented();
  // A MultiDiGraph runs on its least-weight projection, as the other
  // weighted searches do.
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  auto all = bridge::released([&] { return va::johnson_path_directed(*store.directed, weight); });
  store = {};
  if (!all) return bridge::negative_cycle();
  return paths_by_source(g, *all);
}

namespace {

// ---- Floyd-Warshall ----

py::PyResult distances_dict(const GraphRef& g, const va::FloydWarshallDistances& d) {
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // Keys are the nodes' own objects, not those of a predecessor's row, and each entry of the
  // kernel's table is copied as it stands, with no filtering by value.
  for (const auto& [u, row] : d) {
    VKO_TRY(py::Owned inner, py::take(PyDict_New()));
    for (const auto& [v, dist] : row) {
      VKO_TRY(py::Owned key, g.py_node_key(v));
      VKO_TRY(py::Owned value, float_value(dist));
      VKO_CHECK(dict_set(inner.get(), key.get(), value.get()));
    }
    VKO_TRY(py::Owned key, g.py_node_key(u));
    VKO_CHECK(dict_set(out.get(), key.get(), inner.get()));
  }
  return out;
}

py::Result<std::pair<GraphRef, bridge::UndirectedRows>> floyd_warshall_store(py::Args& a, std::string_view weight) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  // Floyd-Warshall is offered here for undirected graphs only; the directed case leaves with an
  // error before the projection is made.
  VKO_TRY(GraphRef g, undirected_only(obj.get()));
  VKO_TRY(auto store, g.weighted_undirected_projection(weight));
  return std::pair<GraphRef, bridge::UndirectedRows>(std::move(g), std::move(store));
}

}  // namespace

py::PyResult floyd_warshall(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(auto call, floyd_warshall_store(a, weight));
  auto& [g, store] = call;
  auto d = bridge::released([&] { return va::floyd_warshall(*store, weight); });
  store = {};
  return distances_dict(g, d);
}

py::PyResult floyd_warshall_predecessor_and_distance(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(auto call, floyd_warshall_store(a, weight));
  auto& [g, store] = call;
  auto pd = bridge::released([&] { return va::floyd_warshall_predecessor_and_distance(*store, weight); });
  store = {};
  VKO_TRY(py::Owned dist, distances_dict(g, pd.second));
  VKO_TRY(py::Owned pred, py::take(PyDict_New()));
  for (const auto& [u, row] : pd.first) {
    VKO_TRY(py::Owned inner, py::take(PyDict_New()));
    for (const auto& [v, preds] : row) {
      // Pairs without a predecessor get no key, while u itself still gets an inner dict, possibly
      // an empty one. When several predecessors are listed, only the first is shown.
      if (preds.empty()) continue;
      VKO_TRY(py::Owned key, g.py_node_key(v));
      VKO_TRY(py::Owned value, g.py_node_key(preds.front()));
      VKO_CHECK(dict_set(inner.get(), key.get(), value.get()));
    }
    VKO_TRY(py::Owned key, g.py_node_key(u));
    VKO_CHECK(dict_set(pred.get(), key.get(), inner.get()));
  }
  // The predecessors come first in the tuple although the distances were built first; callers
  // unpack by position.
  return py::take(PyTuple_Pack(2, pred.get(), dist.get()));
}

namespace {

// The weight of an edge as Python sees it: its dict's value converted by
// float(), 1.0 when the attribute is absent.
template <class Store>
py::Status fill_dense(const GraphRef& g, const Store& s, std::string_view name, std::vector<double>& m) {
  // m is an n by n table stored row by row, which the caller has already set to infinity with
  // zeros on the diagonal. This function only lowers cells.
  const std::size_t n = s.node_count();
  for (std::size_t r = 0; r < n; ++r) {
    std::string_view u;
    if constexpr (std::is_same_v<Store, vko_classes::Graph>) u = s.node_name(r);
    else u = s.node_key(r);
    auto row = va::neighbors_iter(s, u);
    if (!row) continue;
    while (auto next = row->next()) {
      const std::string_view v = *next;
      const std::size_t c = *s.node_index(v);
      // Self-loops are skipped, so the diagonal keeps its 0 even when a loop has a negative
      // weight.
      if (c == r) continue;
      // The value Python sees (1 when the edge has none).
      VKO_TRY(py::Owned value, g.edge_attr_value(u, v, name));
      double w = 1.0;
      if (value) {
        w = PyFloat_AsDouble(value.get());
        // PyFloat_AsDouble returns -1.0 on failure, which is also a valid weight, so only a
        // pending Python error tells the two apart.
        if (w == -1.0 && PyErr_Occurred()) return py::Error::raised();
      }
      // With n = 3 the edge from node 1 to node 2 lands in cell 1 * 3 + 2 = 5. The cell starts at
      // infinity, so a first finite weight replaces it, and later ones do so only if smaller.
      double& cell = m[r * n + c];
      if (cell > w) cell = w;
    }
  }
  return py::success;
}

}  // namespace

py::PyResult floyd_warshall_dense(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // None tells the caller that this routine does not handle multigraphs; it is a return value, not
  // an error.
  if (g.is_multigraph()) return py::none();
  const std::size_t n = g.node_count();
  std::vector<double> m(n * n, std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < n; ++i) m[i * n + i] = 0.0;
  // A null graph_store means the graph is directed here, as multigraphs have already left. Both
  // branches fill the same table from the weights in the Python edge dicts.
  if (auto* s = g.graph_store()) VKO_CHECK(fill_dense(g, *s, weight, m));
  else VKO_CHECK(fill_dense(g, *g.digraph_store(), weight, m));
  bridge::release_for(static_cast<std::uint64_t>(n) * n, [&] { va::floyd_warshall_dense_inplace(m, n); });
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(m.size()))));
  for (std::size_t i = 0; i < m.size(); ++i) {
    VKO_TRY(py::Owned v, float_value(m[i]));
    // PyList_SetItem takes over the reference, so the owner must release it; otherwise it would be
    // dropped twice.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v.release());
  }
  VKO_TRY(py::Owned count, py::take(PyLong_FromSize_t(n)));
  // The count goes with the flat list so that the caller can find the distance from r to c at r *
  // n + c. An empty graph gives 0 and an empty list.
  return py::take(PyTuple_Pack(2, count.get(), list.get()));
}

}  // namespace _vko::algorithms::shortest_paths
