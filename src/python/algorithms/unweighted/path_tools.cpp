// Path utilities for Python callers: A*, all shortest paths, simple paths and
// K shortest simple paths, path checks and weights, Voronoi cells and nearest
// sources.
#include <unordered_map>

#include "algorithms/unweighted/unweighted.hpp"
#include "python/algorithms/unweighted/path_tools.hpp"


namespace _vko::algorithms::unweighted {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;
using KeyPath = std::vector<std::string>;

namespace {

// A list of key paths as lists of node objects.
py::PyResult key_paths_list(const GraphRef& g, const std::vector<KeyPath>& paths) {
  // The list is created at full length and filled by slot; an empty input gives an empty list.
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(paths.size()))));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    VKO_TRY(py::Owned p, bridge::key_list(g, paths[i]));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), p.release());
  }
  return out;
}

using bridge::node_keys_of;

}  // namespace

// ---- A* ----

namespace {

// The store travels with the path so that astar_path_length can sum weights on the same projection
// the search used.
struct AstarRun {
  KeyPath path;
  SearchStore store;
};

// Shared by both A* entry points. It reads arguments 1 to 3 itself, while the callers read the
// graph at 0 and the weight at 4. A search that ends without a path becomes an error, so a
// returned run has a found path.
py::Result<AstarRun> run_astar(GraphRef& g, py::Args& a, std::string_view weight) {
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(auto heuristic, a.opt<py::Object>(3));
  // An explicit None counts as no heuristic, which also lets the search run with the lock
  // released.
  if (heuristic && heuristic->get() == Py_None) heuristic.reset();
  VKO_TRY(auto ends, bridge::validated_node_keys(g, source.get(), target.get(), "Source", "Target"));
  const auto& [skey, tkey] = ends;
  VKO_TRY(SearchStore s, search_store(g, weight));
  // One call site for both directions; h is null when there is no heuristic.
  auto search = [&](const ka::AstarHeuristic* h) {
    return s.directed ? ka::astar_path(*s.directed, skey, tkey, weight, h)
                      : ka::astar_path(*s.undirected, skey, tkey, weight, h);
  };
  ka::AstarOutcome outcome;
  if (!heuristic) {
    outcome = released([&] { return search(nullptr); });
  } else {
    // The estimate calls into Python: the whole search keeps the lock.
    std::optional<py::Error> failure;
    // Borrowed pointers: heuristic and target outlive the search, which ends within this block.
    PyObject* fn = heuristic->get();
    PyObject* tobj = target.get();
    // A C++ callback cannot return a Python error through its optional double, so it parks the
    // error in failure and answers nullopt.
    ka::AstarHeuristic h = [&](std::string_view key) -> std::optional<double> {
      auto node = g.py_node_key(key);
      if (!node) {
        failure = std::move(node).error();
        return std::nullopt;
      }
      // The call gives a new reference, or null when the heuristic raised; steal takes ownership
      // without adding a count.
      py::Owned r = py::Owned::steal(PyObject_CallFunctionObjArgs(fn, node->get(), tobj, nullptr));
      if (!r) {
        failure = py::Error::raised();
        return std::nullopt;
      }
      const double v = PyFloat_AsDouble(r.get());
      // -1.0 is both a possible estimate and the error marker of PyFloat_AsDouble, so the error
      // indicator decides. A result that is not a number ends up here with its TypeError.
      if (v == -1.0 && PyErr_Occurred()) {
        failure = py::Error::raised();
        return std::nullopt;
      }
      return v;
    };
    outcome = search(&h);
    // Each nullopt return above fills failure first, so there is an error to move out.
    if (outcome.kind == ka::AstarOutcome::Kind::heuristic_failed) return std::move(*failure);
  }
  if (outcome.kind != ka::AstarOutcome::Kind::found)
    return error_to_py(ErrorKind::value, "No path between " + skey + " and " + tkey + ".");
  return AstarRun{std::move(outcome.path), std::move(s)};
}

}  // namespace

py::PyResult astar_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(4, "weight"));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(AstarRun run, run_astar(g, a, weight));
  return bridge::key_list(g, run.path);
}

// Returns a pair whose second item depends on the graph class: the node path for a multigraph,
// otherwise a bool telling whether the weights along the path are integral. The length itself is a
// float in both cases.
py::PyResult astar_path_length(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(4, "weight"));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(AstarRun run, run_astar(g, a, weight));
  const auto& s = run.store;
  // Summed on the store the search ran on, so for a multigraph the parallel edges count with the
  // same projected weight as in the search.
  const double length = (s.directed ? ka::path_weight_directed(*s.directed, run.path, weight)
                                    : ka::path_weight(*s.undirected, run.path, weight))
                            .value_or(0.0);
  VKO_TRY(py::Owned first, py::take(PyFloat_FromDouble(length)));
  py::Owned second;
  if (g.is_multigraph()) {
    VKO_TRY(py::Owned list, bridge::key_list(g, run.path));
    second = std::move(list);
  } else {
    // Multigraphs took the other branch, so a graph without a digraph store has a graph store and
    // the dereference holds. The graph's own store is asked here, not the projection.
    const bool integral = g.digraph_store() ? ka::path_weights_integral_directed(*g.digraph_store(), run.path, weight)
                                            : ka::path_weights_integral(*g.graph_store(), run.path, weight);
    second = py::boolean(integral);
  }
  return py::take(PyTuple_Pack(2, first.get(), second.get()));
}

// ---- all shortest paths ----

py::PyResult all_shortest_paths(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(auto method_arg, a.opt<py::Str>(4));
  // An explicit method wins; otherwise a weight selects "dijkstra" and no weight selects
  // "unweighted".
  const std::string_view method = method_arg ? *method_arg : weight ? "dijkstra" : "unweighted";
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string skey, bridge::node_key_of(source.get()));
  VKO_TRY(std::string tkey, bridge::node_key_of(target.get()));
  // Renders the caller's object with str() for messages. PyObject_Str may run user code and raise,
  // and that error then replaces the intended one.
  auto str_of = [](PyObject* o) -> py::Result<std::string> {
    VKO_TRY(py::Owned s, py::take(PyObject_Str(o)));
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(s.get(), &n);
    if (!text) return py::Error::raised();
    return std::string(text, static_cast<std::size_t>(n));
  };
  // Used both for a target that is not in the graph and for one the search did not reach, so the
  // two cases read the same to the caller.
  auto unreachable = [&]() -> py::Error {
    auto text = str_of(target.get());
    if (!text) return std::move(text).error();
    return error_to_py(ErrorKind::no_path, "Target " + *text + " cannot be reached from given sources");
  };
  // The source is tested before the target: when both are missing, the error names the source. The
  // wording differs between unweighted and weighted calls.
  if (!g.has_node(skey)) {
    VKO_TRY(std::string text, str_of(source.get()));
    if (!weight || method == "unweighted") return error_to_py(ErrorKind::node_not_found, "Source " + text + " not in G");
    return error_to_py(ErrorKind::node_not_found, "Node " + text + " is not found in the graph");
  }
  if (!g.has_node(tkey)) return unreachable();
  std::optional<std::vector<KeyPath>> paths;
  // The weight, not the method, decides the branch: without a weight the plain search runs even if
  // a method was named.
  if (!weight) {
    VKO_TRY(SearchStore s, search_store(g));
    paths = released([&] {
      return s.directed ? ka::all_shortest_paths_directed(*s.directed, skey, tkey)
                        : ka::all_shortest_paths(*s.undirected, skey, tkey);
    });
  } else {
    // Parallel edges weigh as their lightest member.
    VKO_TRY(SearchStore s, search_store(g, weight));
    // Any other method name, known or not, takes the branch below.
    if (method == "bellman-ford") {
      paths = released([&] {
        return s.directed ? ka::all_shortest_paths_weighted_directed_bellman_ford(*s.directed, skey, tkey, *weight)
                          : ka::all_shortest_paths_weighted_bellman_ford(*s.undirected, skey, tkey, *weight);
      });
      // An empty optional reports a negative cycle, which differs from an empty list of paths,
      // handled after both branches.
      if (!paths) return bridge::negative_cycle();
    } else {
      paths = released([&] {
        return s.directed ? ka::all_shortest_paths_weighted_directed(*s.directed, skey, tkey, *weight)
                          : ka::all_shortest_paths_weighted(*s.undirected, skey, tkey, *weight);
      });
    }
  }
  // Both branches have set paths by now, so the dereference holds.
  if (paths->empty()) return unreachable();
  return key_paths_list(g, *paths);
}

// ---- simple paths ----

py::PyResult all_simple_paths(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  // An omitted cutoff stays an empty optional and is passed on as such.
  VKO_TRY(auto cutoff, a.opt<py::U64>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string skey, bridge::node_key_of(source.get()));
  VKO_TRY(std::string tkey, bridge::node_key_of(target.get()));
  VKO_TRY(SearchStore s, search_store(g));
  // The search gets the keys without a membership test here. When it finds nothing the caller
  // receives an empty list, not the error all_shortest_paths raises.
  auto result = released([&] {
    return s.directed ? ka::all_simple_paths_directed(*s.directed, skey, tkey, cutoff)
                      : ka::all_simple_paths(*s.undirected, skey, tkey, cutoff);
  });
  return key_paths_list(g, result.paths);
}

py::PyResult is_simple_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto items, a.get<py::Sequence>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Keys are extracted from the Python items before the lock is released; the search then works on
  // C++ strings alone.
  VKO_TRY(auto keys, node_keys_of(items));
  VKO_TRY(SearchStore s, search_store(g));
  return py::boolean(released([&] {
    return s.directed ? ka::is_simple_path_directed(*s.directed, keys) : ka::is_simple_path(*s.undirected, keys);
  }));
}

py::PyResult is_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Directed graphs are refused before any undirected rows are requested.
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(auto u, g.undirected());
  return py::boolean(released([&] { return ka::is_path_graph(*u); }));
}

py::PyResult shortest_simple_paths(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Both ends are validated before a store is built, so a bad node is reported without paying for
  // a projection.
  VKO_TRY(auto ends, bridge::validated_node_keys(g, source.get(), target.get(), "Source", "Target"));
  const auto& [skey, tkey] = ends;
  // Directed classes follow edge directions; with a weight, parallel edges
  // weigh as their lightest member.
  VKO_TRY(SearchStore s, search_store(g, weight));
  // The paths are all computed before the list is built; nothing is produced lazily.
  auto paths = released([&] {
    return s.directed ? ka::shortest_simple_paths_directed(*s.directed, skey, tkey, weight)
                      : ka::shortest_simple_paths(*s.undirected, skey, tkey, weight);
  });
  return key_paths_list(g, paths);
}

// ---- path weights and path existence ----

py::PyResult path_weight(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto items, a.get<py::Sequence>(1));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  // Comes before extract_graph, and a failure here ends the call before the graph is read.
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto keys, node_keys_of(items));
  VKO_TRY(SearchStore s, search_store(g, weight));
  auto sum = released([&] {
    return s.directed ? ka::path_weight_directed(*s.directed, keys, weight) : ka::path_weight(*s.undirected, keys, weight);
  });
  // No sum means the path uses a step that is no edge; it is raised as an error instead of being
  // returned as a weight.
  if (!sum) return error_to_py(ErrorKind::no_path, "path contains edges not in graph");
  return py::take(PyFloat_FromDouble(*sum));
}

// The quick test for paths usable as plain indices. Each refusal clears the Python error it
// caused, so callers can go on to a slower route or return None.
std::optional<std::vector<std::uint64_t>> exact_usize_path_sequence(PyObject* path) {
  const bool is_list = PyList_Check(path);
  if (!is_list && !PyTuple_Check(path)) return std::nullopt;
  std::vector<std::uint64_t> out;
  for (Py_ssize_t i = 0;; ++i) {
    // The size is read again on each round, so a list that changes length meanwhile is not indexed
    // by an outdated count.
    const Py_ssize_t n = is_list ? PyList_Size(path) : PyTuple_Size(path);
    if (i >= n) break;
    PyObject* item = is_list ? PyList_GetItem(path, i) : PyTuple_GetItem(path, i);
    // The exact check turns away int subclasses, bool among them: [True, 2] gives none instead of
    // [1, 2].
    if (!item || !PyLong_CheckExact(item)) {
      PyErr_Clear();
      return std::nullopt;
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(item);
    // The marker equals 2**64 - 1, which is also a valid value, so the error indicator is checked
    // too. A negative int such as -1 raises OverflowError and gives none.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    out.push_back(v);
  }
  return out;
}

// None is an answer here, not a failure: it tells the caller that this route does not apply. That
// covers multigraphs, graphs with dirty edges, paths that are not exact ints, paths of fewer than
// two nodes, and a sum the store could not give.
py::PyResult path_weight_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto path, a.get<py::Object>(1));
  VKO_TRY(std::string_view weight, a.get<py::Str>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph() || g.edges_dirty()) return py::none();
  auto indices = exact_usize_path_sequence(path.get());
  if (!indices || indices->size() < 2) return py::none();
  // Multigraphs have returned already, so one of the two simple stores is present.
  auto sum = g.graph_store() ? ka::sum_path_weight_by_indices(*g.graph_store(), *indices, weight)
                             : ka::sum_path_weight_by_indices_directed(*g.digraph_store(), *indices, weight);
  if (!sum) return py::none();
  // The number type is kept: an integer sum returns as a Python int, a real one as a float.
  if (sum->is_float) return py::take(PyFloat_FromDouble(sum->real));
  return py::take(PyLong_FromLongLong(sum->integer));
}

namespace {

// Whether the graph's own store has the edge u -> v (u - v undirected).
bool own_has_edge(const GraphRef& g, std::string_view u, std::string_view v) {
  // The stores are tried in turn and the last is dereferenced unchecked, which relies on a graph
  // having one of these four.
  if (auto* s = g.graph_store()) return s->has_edge(u, v);
  if (auto* s = g.digraph_store()) return s->has_edge(u, v);
  if (auto* s = g.multigraph_store()) return s->has_edge(u, v);
  return g.multidigraph_store()->has_edge(u, v);
}

// The general walk: false at the first pair that is no edge.
py::Result<bool> path_scan(const GraphRef& g, PyObject* path) {
  // Accepts any iterable and holds one previous key at a time, so a generator is consumed only as
  // far as needed.
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(path)));
  py::Owned first = py::Owned::steal(PyIter_Next(it.get()));
  // PyIter_Next gives null both at the end and on an error; only the error indicator tells them
  // apart. An empty path counts as existing.
  if (!first) {
    if (PyErr_Occurred()) return py::Error::raised();
    return true;
  }
  py::Owned second = py::Owned::steal(PyIter_Next(it.get()));
  // A lone item is accepted without being hashed or looked up.
  if (!second) {
    if (PyErr_Occurred()) return py::Error::raised();
    return true;
  }
  auto key_of = [](PyObject* o) -> py::Result<std::string> {
    // Hashing first makes an unhashable item raise TypeError, which path_exists_accel turns into
    // False.
    if (PyObject_Hash(o) == -1) return py::Error::raised();
    return bridge::node_key_of(o);
  };
  VKO_TRY(std::string prev, key_of(first.get()));
  py::Owned item = std::move(second);
  while (item) {
    VKO_TRY(std::string next, key_of(item.get()));
    // Leaves at the first missing edge, so later items are never read and cannot raise.
    if (!own_has_edge(g, prev, next)) return false;
    prev = std::move(next);
    item = py::Owned::steal(PyIter_Next(it.get()));
  }
  // The loop also ends when the iterator fails, and that must not pass for a complete path.
  if (PyErr_Occurred()) return py::Error::raised();
  return true;
}

}  // namespace

// Tries the index route for lists and tuples of exact ints, then the general walk, and last sorts
// the walk's errors into False or a raised exception.
py::PyResult path_exists_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto path, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (auto indices = exact_usize_path_sequence(path.get())) {
    if (indices->size() < 2) return py::boolean(true);
    std::optional<bool> fast;
    // Multigraphs have no index route and leave fast empty; an empty answer from the simple stores
    // also falls through to the walk.
    if (auto* s = g.graph_store()) fast = ka::path_exists_by_indices(*s, *indices);
    else if (auto* s = g.digraph_store()) fast = ka::path_exists_by_indices_directed(*s, *indices);
    if (fast) return py::boolean(*fast);
  }
  auto scanned = path_scan(g, path.get());
  if (scanned) return py::boolean(*scanned);
  // KeyError and TypeError (an unhashable item, a path that is not
  // iterable) answer False; anything else propagates.
  py::Error error = std::move(scanned).error();
  // The error goes back into Python's indicator because PyErr_ExceptionMatches reads it from
  // there.
  std::move(error).restore();
  if (PyErr_ExceptionMatches(PyExc_KeyError) || PyErr_ExceptionMatches(PyExc_TypeError)) {
    PyErr_Clear();
    return py::boolean(false);
  }
  // The indicator is still set from the restore above, so the original exception propagates.
  return py::Error::raised();
}

// ---- Voronoi cells and nearest sources ----

py::PyResult voronoi_cells_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto items, a.get<py::Sequence>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Directions are dropped: cells are computed on the undirected rows, also for a directed graph.
  VKO_TRY(auto u, g.undirected());
  VKO_TRY(auto centers, node_keys_of(items));
  auto cells = released([&] { return ka::voronoi_cells(*u, centers); });
  std::unordered_map<std::string_view, std::size_t> first_item;
  // emplace keeps the first of repeated centers, so for keys x, y, x the key x maps to item 0. The
  // views borrow from centers, which must stay unchanged while the map is used.
  for (std::size_t i = 0; i < centers.size(); ++i) first_item.emplace(centers[i], i);
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  for (const auto& [center, members] : cells) {
    VKO_TRY(py::Owned list, bridge::key_list(g, members));
    py::Owned key;
    // Nodes that no center reaches are grouped under a plain string label instead of a node
    // object.
    if (center == ka::kUnreachableCell) {
      VKO_TRY(py::Owned k, py::take(PyUnicode_FromStringAndSize(center.data(), static_cast<Py_ssize_t>(center.size()))));
      key = std::move(k);
    } else {
      // The caller's own center object (also for a center that is no node).
      if (auto it = first_item.find(center); it != first_item.end()) {
        key = items[it->second];
      } else {
        VKO_TRY(py::Owned k, g.py_node_key(center));
        key = std::move(k);
      }
    }
    // Centers become dict keys and so must be hashable; a failure ends the call.
    VKO_CHECK(set_item(dict.get(), key.get(), list.get()));
  }
  return dict;
}

py::PyResult multi_source_nearest_source(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto sources, a.get<py::Object>(1));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Sources may be any iterable; it is drained into keys before the lock is released.
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(sources.get())));
  VKO_TRY(std::vector<std::string> keys, bridge::collect_node_keys(it.get()));
  // The search runs on an undirected projection even when the graph is directed.
  VKO_TRY(auto u, g.dijkstra_weighted_undirected_projection(weight));
  auto pairs = released([&] { return ka::multi_source_dijkstra_nearest_source(*u, keys, weight); });
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  // The list keeps the order of the search's pairs. Both objects come from the graph, so a source
  // appears as the graph's node object and not as the one the caller passed.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    VKO_TRY(py::Owned n, g.py_node_key(pairs[i].first));
    VKO_TRY(py::Owned s, g.py_node_key(pairs[i].second));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, n.get(), s.get())));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return out;
}

}  // namespace _vko::algorithms::unweighted
