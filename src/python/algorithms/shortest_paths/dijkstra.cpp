// Dijkstra functions: single pair, one and many sources, towards a target,
// predecessor lists and all pairs.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "algorithms/shortest_paths/multigraph_rows.hpp"
#include "python/algorithms/shortest_paths/shortest_paths.hpp"
#include "python/algorithms/shortest_paths/sp_common.hpp"

namespace _vko::algorithms::shortest_paths {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::NodeObjects;
using DisplayMap = GraphRef::DiscoveryMap;

// The display map entry of a node reached through `pred`, unless the node
// already has one.
py::Status display_through(const GraphRef& g, DisplayMap& map, const std::string& pred,
                           const std::string& node, bool reverse = false) {
  // The first entry for a node wins. Callers rely on this by entering the sources' own objects
  // first, which later predecessor links then cannot replace.
  if (map.find(node) != map.end()) return py::success;
  VKO_TRY(py::Owned o, g.py_row_key(pred, node, reverse));
  map.emplace(node, std::move(o));
  return py::success;
}

// ---- single pair ----

}  // namespace

py::PyResult dijkstra_path(py::Args& a) {
  // Graph and DiGraph: the weight-only copy reads the values Python shows, so
  // only the multigraphs push pending edits first.
  VKO_TRY(PairCall c, pair_call(a, Sync::multigraphs, NodeCheck::repr));
  // These names are references into c, not copies, so c has to outlive every use of them,
  // including those inside the released callback.
  [[maybe_unused]] auto& [g, source, target, sk, tk, weight] = c;
  VKO_TRY(SearchStore store, weighted_store(g, weight, true));
  VKO_TRY(RowsHold rows, dijkstra_rows(g, store, weight, va::RowSide::successors, true));
  auto result = bridge::released([&] {
    return store.is_directed() ? va::shortest_path_weighted_directed(*store.directed, *rows, sk, tk)
                               : va::shortest_path_weighted(*store.undirected, *rows, sk, tk);
  });
  // Store and rows are given up before the Python list is built. The result must therefore stand
  // on its own, which it does as a list of key strings.
  store = {};
  rows = {};
  if (!result.path) return no_path_between(sk, tk);
  return key_list(g, *result.path);
}

py::PyResult dijkstra_path_length(py::Args& a) {
  VKO_TRY(PairCall c, pair_call(a, Sync::edges, NodeCheck::repr));
  [[maybe_unused]] auto& [g, source, target, sk, tk, weight] = c;
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  auto found = bridge::released([&]() -> std::optional<std::pair<double, bool>> {
    // Only the distance and its integer flag leave the callback; the path that the kernel also
    // returns is dropped there, while the lock is still released.
    auto r = store.is_directed() ? va::dijkstra_path_to_target_directed(*store.directed, sk, tk, weight)
                                 : va::dijkstra_path_to_target(*store.undirected, sk, tk, weight);
    if (!r) return std::nullopt;
    return std::pair(r->distance, r->all_integer);
  });
  store = {};
  if (!found) return no_path_between(sk, tk);
  // The flag goes along with the distance because a double alone cannot tell whether the Python
  // result should be an int or a float.
  return typed_distance(found->first, found->second);
}

namespace {

// (distance, integral flag, path).
py::PyResult length_flag_path(const GraphRef& g, double d, bool integral, const std::vector<std::string>& path) {
  // The distance is handed out as a float whatever the flag says; the flag is a separate tuple
  // item, so the conversion is left to the caller. PyTuple_Pack takes its own references, so the
  // local owners may release theirs.
  VKO_TRY(py::Owned list, key_list(g, path));
  VKO_TRY(py::Owned dist, float_value(d));
  return py::take(PyTuple_Pack(3, dist.get(), integral ? Py_True : Py_False, list.get()));
}

py::PyResult py_str_text(PyObject* o, std::string& out) {
  VKO_TRY(py::Owned s, py::take(PyObject_Str(o)));
  Py_ssize_t len = 0;
  // The UTF-8 buffer belongs to the str object, so the text is copied into `out` to outlive it. A
  // null result, for instance for a lone surrogate that UTF-8 cannot encode, is passed on as the
  // raised error.
  const char* text = PyUnicode_AsUTF8AndSize(s.get(), &len);
  if (!text) return py::Error::raised();
  out.assign(text, static_cast<std::size_t>(len));
  return s;
}

using MultigraphBidiKernel = va::BidirectionalDijkstraOutcome (*)(const vko_classes::MultiGraph&, std::string_view,
                                                                   std::string_view, std::string_view);

// A MultiGraph goes to `multigraph_kernel` on its own store; the other
// classes to the simple-store kernels on their weighted stores.
py::Result<va::BidirectionalDijkstraOutcome> bidirectional_dijkstra_with_multigraph_kernel(
    GraphRef& g, std::string_view sk, std::string_view tk, std::string_view weight,
    MultigraphBidiKernel multigraph_kernel) {
  if (const vko_classes::MultiGraph* m = g.multigraph_store()) {
    // This branch reads the graph's own store instead of a fresh projection, so the edge
    // attributes have to be brought up to date, or fail to be, before the kernel starts.
    VKO_CHECK(g.edge_attrs_current());
    return bridge::released([&] { return multigraph_kernel(*m, sk, tk, weight); });
  }
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  VKO_TRY(RowsHold forward, dijkstra_rows(g, store, weight));
  // In an undirected graph both searches walk the same rows, so they share one hold. A directed
  // graph replaces it, because the search from the target has to follow edges against their
  // direction: for a to b, it steps from b to a.
  RowsHold backward = forward;
  if (store.is_directed()) {
    VKO_TRY(backward, dijkstra_rows(g, store, weight, va::RowSide::predecessors));
  }
  return bridge::released([&] {
    return store.is_directed()
               ? va::bidirectional_dijkstra_directed(*store.directed, *forward, *backward, sk, tk, weight)
               : va::bidirectional_dijkstra_undirected(*store.undirected, *forward, sk, tk, weight);
  });
}

}  // namespace

py::PyResult bidirectional_dijkstra(py::Args& a) {
  // The search reads the weights Python shows: pending edge edits first.
  VKO_TRY(PairCall c, pair_call(a, Sync::edges, NodeCheck::key));
  [[maybe_unused]] auto& [g, source, target, sk, tk, weight] = c;
  VKO_TRY(auto outcome,
          bidirectional_dijkstra_with_multigraph_kernel(g, sk, tk, weight, &va::multigraph_bidirectional_dijkstra));
  using Kind = va::BidirectionalDijkstraOutcome::Kind;
  // Success leaves before the node texts are made, since str() can run Python code and can raise.
  if (outcome.kind == Kind::Found) return length_flag_path(g, outcome.distance, outcome.all_int, outcome.path);
  std::string s, t;
  // The messages show str() of the caller's objects, not the internal keys. If either conversion
  // raises, that exception is returned in place of the path error.
  VKO_CHECK(py_str_text(source.get(), s));
  VKO_CHECK(py_str_text(target.get(), t));
  if (outcome.kind == Kind::NoPath) return no_path_between(s, t);
  // The kernel itself reports a missing endpoint, as the outcome that is neither Found nor NoPath.
  // The message names both nodes because the outcome is not examined for which one is absent.
  return error_to_py(ErrorKind::node_not_found, "Either source " + s + " or target " + t + " is not in G");
}

py::PyResult dijkstra_path_to_target(py::Args& a) {
  // Neither a sync nor a node check is requested from pair_call here. The multigraph branch makes
  // sure of current edge attributes on its own, and an empty result from either branch becomes the
  // same "no path" error.
  VKO_TRY(PairCall c, pair_call(a, Sync::none, NodeCheck::none, true));
  [[maybe_unused]] auto& [g, source, target, sk, tk, weight] = c;
  std::optional<va::PathToTarget> found;
  if (const vko_classes::MultiGraph* m = g.multigraph_store()) {
    // Parallel edges priced by the lenient rule, no projection.
    VKO_CHECK(g.edge_attrs_current());
    found = bridge::released([&] { return va::multigraph_dijkstra_path_to_target(*m, sk, tk, weight); });
  } else {
    VKO_TRY(SearchStore store, weighted_store(g, weight));
    found = bridge::released([&] {
      return store.is_directed() ? va::dijkstra_path_to_target_directed(*store.directed, sk, tk, weight)
                                 : va::dijkstra_path_to_target(*store.undirected, sk, tk, weight);
    });
  }
  if (!found) return error_to_py(ErrorKind::no_path, "No path to " + tk + ".");
  return length_flag_path(g, found->distance, found->all_integer, found->path);
}

namespace {

// ---- one and many sources ----

py::Result<std::optional<double>> cutoff_argument(py::Args& a, std::size_t i) { return a.opt<py::Float>(i); }

// Distances and paths of a multi-source record (float distances).
py::PyResult emit_weighted_record(const GraphRef& g, DisplayMap& map, const va::WeightedShortestPathsResult& r,
                                  bool with_paths) {
  // Views and pointers in this map refer into r, which must stay unchanged until the paths are
  // written. The same loop completes the display map, so distance keys, path keys and path members
  // all resolve through one finished map.
  std::unordered_map<std::string_view, const std::optional<std::string>*> pred;
  pred.reserve(r.predecessors.size());
  for (const auto& e : r.predecessors) {
    pred.emplace(e.node, &e.predecessor);
    if (e.predecessor) VKO_CHECK(display_through(g, map, *e.predecessor, e.node));
  }
  VKO_TRY(py::Owned dist, py::take(PyDict_New()));
  for (const auto& e : r.distances) {
    VKO_TRY(py::Owned key, g.disp_or_node_key(map, e.node));
    VKO_TRY(py::Owned value, float_value(e.distance));
    VKO_CHECK(dict_set(dist.get(), key.get(), value.get()));
  }
  // When only lengths are wanted, the function stops here and no predecessor chain is walked.
  if (!with_paths) return dist;
  VKO_TRY(py::Owned paths, py::take(PyDict_New()));
  std::vector<std::string> walk;
  for (const auto& e : r.distances) {
    walk.clear();
    walk.push_back(e.node);
    // Each chain ends at a node without a predecessor, which is the source that won it. With
    // sources a and d and links c to b to a, the walk c, b, a is reversed to a, b, c. The step
    // limit ends the loop even if the links were to form a cycle.
    for (std::size_t steps = 0; steps <= r.predecessors.size(); ++steps) {
      auto it = pred.find(walk.back());
      if (it == pred.end() || !*it->second) break;
      walk.push_back(**it->second);
    }
    std::reverse(walk.begin(), walk.end());
    VKO_TRY(py::Owned key, g.disp_or_node_key(map, e.node));
    VKO_TRY(py::Owned list, display_list(g, map, walk));
    VKO_CHECK(dict_set(paths.get(), key.get(), list.get()));
  }
  return py::take(PyTuple_Pack(2, dist.get(), paths.get()));
}

py::PyResult multi_source(py::Args& a, bool with_paths) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto sources, a.get<py::Object>(1));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Any Python iterable of sources is accepted, and it is read exactly once, so a generator works
  // too.
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(sources.get())));
  DisplayMap map;
  std::vector<std::string> keys;
  while (PyObject* item = PyIter_Next(it.get())) {
    // PyIter_Next returns a new reference; the owner takes it over at once, so the early returns
    // below do not leak it.
    py::Owned held = py::Owned::steal(item);
    VKO_TRY(std::string key, bridge::node_key_of(held.get()));
    VKO_CHECK(bridge::validate_node_str(g, key, "Source"));
    // For sources that share a key, the first object is the one shown in the results. The key is
    // still added to the list each time it occurs.
    if (map.find(key) == map.end()) map.emplace(key, held);
    keys.push_back(std::move(key));
  }
  // PyIter_Next returns null both at the end and on failure, so the loop alone cannot tell them
  // apart. Without this test a failing iterator would pass for a shorter source list.
  if (PyErr_Occurred()) return py::Error::raised();
  // The projection is made only after all sources have been read and validated, so a bad one is
  // reported before that work is done.
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  auto record = bridge::released([&] {
    return store.is_directed() ? va::multi_source_dijkstra_directed(*store.directed, keys, weight)
                               : va::multi_source_dijkstra(*store.undirected, keys, weight);
  });
  store = {};
  return emit_weighted_record(g, map, record, with_paths);
}

}  // namespace

py::PyResult multi_source_dijkstra(py::Args& a) { return multi_source(a, true); }

py::PyResult multi_source_dijkstra_path_length(py::Args& a) { return multi_source(a, false); }

namespace {

// Source argument, validated, and the store.
struct SourceCall {
  GraphRef g;
  py::Borrowed source;
  std::string key;
  // The store travels with the call so that each function can decide when to drop it: some do so
  // right after the search, others still need key views into it.
  SearchStore store;
};

py::Result<SourceCall> source_call(py::Args& a, std::string_view weight, const char* role) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  // The role is the word used for the node in the error, which lets target searches share this
  // function.
  VKO_CHECK(bridge::validate_node_str(g, key, role));
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  return SourceCall{std::move(g), source, std::move(key), std::move(store)};
}

}  // namespace

py::PyResult single_source_dijkstra(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(SourceCall c, source_call(a, weight, "Source"));
  // These are views into c.store, used below to look up row objects, so the store is not dropped
  // early here as it is in the path-only function.
  std::vector<std::string_view> names =
      c.store.is_directed() ? va::node_keys(*c.store.directed) : va::node_keys(*c.store.undirected);
  VKO_TRY(RowsHold weights, dijkstra_rows(c.g, c.store, weight));
  // The kernel works on node indices, not keys. Without an index no search runs, and the result is
  // two empty dicts.
  const std::optional<std::size_t> start =
      c.store.is_directed() ? c.store.directed->node_index(c.key) : c.store.undirected->node_index(c.key);
  std::optional<va::IndexedDijkstraFull> full;
  if (start) full = bridge::released([&] { return va::single_source_dijkstra_indexed_csr(*start, weights->view()); });
  weights = {};
  VKO_TRY(py::Owned dist, py::take(PyDict_New()));
  VKO_TRY(py::Owned paths, py::take(PyDict_New()));
  if (full) {
    const std::size_t n = full->distance.size();
    VKO_TRY(NodeObjects objs, c.g.node_objects());
    // A slot holds the object to show for a node when it differs in origin from the plain node
    // object; an empty slot makes object_of fall back to objs. The slots own their references, so
    // they must outlive both loops that follow.
    std::vector<py::Owned> slot(n);
    // The caller's object stands for the source, and the loop skips the source so that nothing
    // overwrites it.
    slot[full->source] = py::Owned::borrow(c.source.get());
    for (std::uint32_t v : full->settled_order) {
      if (v == full->source) continue;
      const std::uint32_t t = full->predecessor[v];
      if (t == va::kNoNode) continue;
      VKO_TRY(py::Owned o, c.g.py_row_key(names[t], names[v], false));
      slot[v] = std::move(o);
    }
    auto object_of = [&](std::uint32_t v) -> PyObject* { return slot[v] ? slot[v].get() : objs.at(v); };
    // Writing in settled order makes both dicts list their nodes in the order in which the search
    // finished them, not in index order.
    for (std::uint32_t v : full->settled_order) {
      VKO_TRY(py::Owned value, typed_distance(full->distance[v], full->integral[v] != 0));
      VKO_CHECK(dict_set(dist.get(), object_of(v), value.get()));
    }
    std::vector<std::uint32_t> walk;
    for (std::uint32_t v : full->settled_order) {
      walk.clear();
      for (std::uint32_t x = v;;) {
        walk.push_back(x);
        // The walk stops at the source or at a node without a predecessor. The size test is a
        // backstop that ends it after n + 1 nodes should the links ever loop.
        if (x == full->source || full->predecessor[x] == va::kNoNode || walk.size() > n) break;
        x = full->predecessor[x];
      }
      VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(walk.size()))));
      for (std::size_t i = 0; i < walk.size(); ++i) {
        // The walk runs from v back to the source, so it is read from its end. For the walk c, b,
        // a, position 0 takes index 3 - 1 - 0 = 2, which is a.
        PyObject* o = object_of(walk[walk.size() - 1 - i]);
        // PyList_SetItem consumes a reference, while the slot or objs keeps its own, so one has to
        // be added for the list.
        Py_INCREF(o);
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o);
      }
      VKO_CHECK(dict_set(paths.get(), object_of(v), list.get()));
    }
  }
  return py::take(PyTuple_Pack(2, dist.get(), paths.get()));
}

py::PyResult single_source_dijkstra_path(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(SourceCall c, source_call(a, weight, "Source"));
  auto paths = bridge::released([&] {
    // The directed side uses the kernel that yields distances and paths together and keeps only
    // the paths; the undirected side has a kernel for paths alone.
    return c.store.is_directed() ? va::single_source_dijkstra_full_directed(*c.store.directed, c.key, weight).paths
                                 : va::single_source_dijkstra_path(*c.store.undirected, c.key, weight);
  });
  c.store = {};
  return emit_paths_dict_discovery(c.g, paths, c.key, c.source.get());
}

namespace {

py::PyResult source_path_length(py::Args& a, const char* role) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(auto cutoff, cutoff_argument(a, 3));
  VKO_TRY(SourceCall c, source_call(a, weight, role));
  // A directed target search runs over the predecessor rows.
  const bool reverse = c.store.is_directed() && std::string_view(role) == "Target";
  VKO_TRY(RowsHold weights,
          dijkstra_rows(c.g, c.store, weight, reverse ? va::RowSide::predecessors : va::RowSide::successors));
  const std::optional<std::size_t> start =
      c.store.is_directed() ? c.store.directed->node_index(c.key) : c.store.undirected->node_index(c.key);
  std::vector<va::TypedIndexRow> rows;
  // If the node has no index, `rows` stays empty. The loop below may therefore dereference
  // `start`, since it only runs when a search has filled the rows.
  if (start) {
    rows = bridge::released([&] {
      return va::single_source_dijkstra_typed_csr_indexed(*start, weights->node_count(), weights->view(), cutoff);
    });
  }
  weights = {};
  // Each node as the object in its predecessor's row: the node object itself
  // unless some row shows another one.
  const bool own_objects = c.g.rows_show_node_objects();
  std::vector<std::string_view> names;
  // The names are needed only for row lookups, so they are collected only when some row shows a
  // different object. They are views into c.store, which is why the store is kept until the loop
  // has ended.
  if (!own_objects) names = c.store.is_directed() ? va::node_keys(*c.store.directed) : va::node_keys(*c.store.undirected);
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& row : rows) {
    py::Owned key;
    // The start node is tested first, so the caller's own object is its key even when the other
    // nodes take theirs from objs.
    if (row.node == *start) {
      key = py::Owned::borrow(c.source.get());
    } else if (own_objects || row.predecessor == va::kNoNode) {
      key = py::Owned::borrow(objs.at(row.node));
    } else {
      // `reverse` has to match the rows that were searched: in a directed target search the
      // predecessor link runs against the edge, and the row lookup must follow it the same way.
      VKO_TRY(key, c.g.py_row_key(names[row.predecessor], names[row.node], reverse));
    }
    VKO_TRY(py::Owned value, typed_distance(row.distance, row.integral));
    VKO_CHECK(dict_set(out.get(), key.get(), value.get()));
  }
  c.store = {};
  return out;
}

}  // namespace

py::PyResult single_source_dijkstra_path_length(py::Args& a) { return source_path_length(a, "Source"); }

py::PyResult single_target_dijkstra_path_length(py::Args& a) { return source_path_length(a, "Target"); }

py::PyResult dijkstra_predecessor_and_distance(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(auto cutoff, cutoff_argument(a, 3));
  VKO_TRY(SourceCall c, source_call(a, weight, "Source"));
  auto r = bridge::released([&] {
    return c.store.is_directed() ? va::dijkstra_predecessor_and_distance_directed(*c.store.directed, c.key, weight, cutoff)
                                 : va::dijkstra_predecessor_and_distance(*c.store.undirected, c.key, weight, cutoff);
  });
  c.store = {};
  DisplayMap map;
  // The source is entered before the loop, so display_through leaves it alone even if a cycle
  // leads back to it.
  map.emplace(c.key, py::Owned::borrow(c.source.get()));
  // A node may have several predecessors; the first one decides which object is shown. The map is
  // completed before any dict is built, because a predecessor list can name a node that comes
  // later in r.
  for (const auto& [node, preds] : r.predecessors)
    if (node != c.key && !preds.empty()) VKO_CHECK(display_through(c.g, map, preds.front(), node));
  VKO_TRY(py::Owned pred, py::take(PyDict_New()));
  // A node with an empty predecessor list, which the loop above passed over, still gets its own
  // entry here.
  for (const auto& [node, preds] : r.predecessors) {
    VKO_TRY(py::Owned key, c.g.disp_or_node_key(map, node));
    VKO_TRY(py::Owned list, display_list(c.g, map, preds));
    VKO_CHECK(dict_set(pred.get(), key.get(), list.get()));
  }
  VKO_TRY(py::Owned dist, py::take(PyDict_New()));
  for (const auto& row : r.distances) {
    VKO_TRY(py::Owned key, c.g.disp_or_node_key(map, row.node));
    VKO_TRY(py::Owned value, typed_distance(row.distance, row.integral));
    VKO_CHECK(dict_set(dist.get(), key.get(), value.get()));
  }
  return py::take(PyTuple_Pack(2, pred.get(), dist.get()));
}

namespace {

// ---- all pairs ----

struct AllPairsCall {
  GraphRef g;
  SearchStore store;
  // Copied strings, not views, so that row_object can still look up names after the store has been
  // dropped.
  std::vector<std::string> names;  // node keys by index
};

py::Result<AllPairsCall> all_pairs_call(py::Args& a, std::string_view weight) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(SearchStore store, weighted_store(g, weight));
  auto views = store.is_directed() ? va::node_keys(*store.directed) : va::node_keys(*store.undirected);
  std::vector<std::string> names(views.begin(), views.end());
  return AllPairsCall{std::move(g), std::move(store), std::move(names)};
}

using IndexRows = std::vector<std::vector<va::TypedIndexRow>>;

IndexRows all_pairs_rows(const AllPairsCall& c, std::string_view weight) {
  // Element s of the result holds the rows found from the node with index s. Each row also carries
  // the predecessor's index, which all_pairs_dijkstra needs to rebuild its paths.
  return bridge::released([&] {
    return c.store.is_directed() ? va::all_pairs_dijkstra_path_length_indexed_with_pred_directed(*c.store.directed, weight)
                                 : va::all_pairs_dijkstra_path_length_indexed_with_pred(*c.store.undirected, weight);
  });
}

// Object of a row's node: the object in its predecessor's row, else its own.
py::PyResult row_object(const AllPairsCall& c, const NodeObjects& objs, const va::TypedIndexRow& row) {
  // The start node of a search has no predecessor and so is shown as its own object. Only c.names
  // and the graph are used, not the store, so this may be called after the store is gone.
  if (row.predecessor == va::kNoNode) return py::Owned::borrow(objs.at(row.node));
  return c.g.py_row_key(c.names[row.predecessor], c.names[row.node], false);
}

}  // namespace

py::PyResult all_pairs_dijkstra_path_length(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(AllPairsCall c, all_pairs_call(a, weight));
  // The weight rows kept with the graph, as the single-source searches read them.
  VKO_TRY(RowsHold weights, dijkstra_rows(c.g, c.store, weight));
  // One call computes the rows for all sources before any Python object is made; afterwards
  // neither the weights nor the store is needed, and both are dropped.
  IndexRows rows = bridge::released([&] { return va::all_pairs_typed_rows(weights->view()); });
  weights = {};
  c.store = {};
  // Each node as the object in its predecessor's row: the node object itself
  // unless some row shows another one.
  const bool own_objects = c.g.rows_show_node_objects();
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (std::size_t s = 0; s < rows.size(); ++s) {
    VKO_TRY(py::Owned inner, py::take(PyDict_New()));
    for (const auto& row : rows[s]) {
      py::Owned key;
      if (own_objects) {
        // If no row shows a different object, the predecessor lookup could only return the node
        // object again, so the cheaper access by index is used.
        key = py::Owned::borrow(objs.at(row.node));
      } else {
        VKO_TRY(key, row_object(c, objs, row));
      }
      VKO_TRY(py::Owned value, typed_distance(row.distance, row.integral));
      VKO_CHECK(dict_set(inner.get(), key.get(), value.get()));
    }
    // Position s in `rows` is the index of the source node, which makes objs.at(s) its key.
    VKO_CHECK(dict_set(out.get(), objs.at(s), inner.get()));
  }
  return out;
}

py::PyResult all_pairs_dijkstra_path(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(AllPairsCall c, all_pairs_call(a, weight));
  auto all = bridge::released([&] {
    if (!c.store.is_directed()) return va::all_pairs_dijkstra_path(*c.store.undirected, weight);
    std::vector<va::AllPairsPathsEntry> out;
    // The directed kernel returns distances as well. Its temporary result lives until the loop
    // ends, so the names and paths can be moved out instead of copied, and the distances are
    // discarded.
    for (auto& [s, dp] : va::all_pairs_dijkstra_directed(*c.store.directed, weight))
      out.emplace_back(std::move(s), std::move(dp.paths));
    return out;
  });
  c.store = {};
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [s, paths] : all) {
    VKO_TRY(py::Owned source, c.g.py_node_key(s));
    // The same source object serves as the outer key and as the first node of the inner paths.
    VKO_TRY(py::Owned inner, emit_paths_dict_discovery(c.g, paths, s, source.get()));
    VKO_CHECK(dict_set(out.get(), source.get(), inner.get()));
  }
  return out;
}

namespace {

// The distance of all_pairs_dijkstra: 0 as the int 0; with every weight of the
// graph an integer, whole values up to 2^63 as ints; floats otherwise.
py::PyResult all_pairs_distance(double d, bool all_int, bool multigraph) {
  // This comes before the zero test, so a multigraph gets 0.0 as a float where the other graphs
  // get the int 0.
  if (multigraph) return float_value(d);
  static const double limit = std::ldexp(1.0, 63);
  if (d == 0.0) return py::take(PyLong_FromLong(0));
  // With all_int set, 3.0 becomes 3 and 2.5 stays a float; without it, 3.0 stays a float too.
  // Infinity equals its own truncation, so isfinite keeps it away from PyLong_FromDouble, which
  // would raise.
  if (all_int && std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= limit)
    return py::take(PyLong_FromDouble(d));
  return float_value(d);
}

}  // namespace

py::PyResult all_pairs_dijkstra(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(AllPairsCall c, all_pairs_call(a, weight));
  const bool multigraph = c.g.is_multigraph();
  // For a multigraph the && stops early, so its weights are not scanned; the flag would have no
  // effect there. The scan needs the store and must come before the store is dropped.
  const bool all_int = !multigraph && bridge::released([&] {
    return c.store.is_directed() ? c.store.directed->edge_weights_all_int(weight)
                                 : c.store.undirected->edge_weights_all_int(weight);
  });
  // The search runs first with the lock released; the dicts follow.
  IndexRows rows = all_pairs_rows(c, weight);
  c.store = {};
  const std::size_t n = c.names.size();
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // `slot` and `pred` are scratch tables indexed by node and reused for each source, which saves
  // allocating n entries per source. They must be clean again when the next source starts.
  std::vector<py::Owned> slot(n);
  std::vector<std::uint32_t> pred(n, va::kNoNode);
  std::vector<std::uint32_t> walk;
  for (std::size_t s = 0; s < rows.size(); ++s) {
    // A first pass fills both tables for the whole source, because the paths in the second pass
    // refer to the objects and links of other nodes.
    for (const auto& row : rows[s]) {
      pred[row.node] = row.predecessor;
      VKO_TRY(py::Owned o, row_object(c, objs, row));
      slot[row.node] = std::move(o);
    }
    VKO_TRY(py::Owned dist, py::take(PyDict_New()));
    VKO_TRY(py::Owned paths, py::take(PyDict_New()));
    for (const auto& row : rows[s]) {
      VKO_TRY(py::Owned value, all_pairs_distance(row.distance, all_int, multigraph));
      VKO_CHECK(dict_set(dist.get(), slot[row.node].get(), value.get()));
      walk.clear();
      // The source's missing predecessor ends the chain. With pred[c] = b, pred[b] = a and none
      // for a, the walk is c, b, a. The size test bounds it in case the links loop.
      for (std::uint32_t x = row.node; x != va::kNoNode && walk.size() <= n; x = pred[x]) walk.push_back(x);
      VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(walk.size()))));
      for (std::size_t i = 0; i < walk.size(); ++i) {
        PyObject* o = slot[walk[walk.size() - 1 - i]].get();
        // The slot keeps its reference for the other paths of this source, so the list needs one
        // of its own to consume.
        Py_INCREF(o);
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o);
      }
      VKO_CHECK(dict_set(paths.get(), slot[row.node].get(), list.get()));
    }
    // Only the entries this source touched are reset, so the cost follows the nodes reached and
    // not n. This also lets go of the objects held in the slots; the dicts and lists have their
    // own references by now.
    for (const auto& row : rows[s]) {
      pred[row.node] = va::kNoNode;
      slot[row.node] = py::Owned();
    }
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, dist.get(), paths.get())));
    VKO_CHECK(dict_set(out.get(), objs.at(s), pair.get()));
  }
  return out;
}

}  // namespace _vko::algorithms::shortest_paths
