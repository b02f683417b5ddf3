// Breadth-first shortest paths for Python callers: the `shortest_path` and
// `shortest_path_length` dispatchers, one-source and one-target paths and
// lengths, all pairs, the packed length matrix, the bidirectional search and
// the predecessor lists.
#include <cstring>
#include <unordered_map>

#include "algorithms/shortest_paths/shortest_paths.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "algorithms/unweighted/unweighted.hpp"
#include "python/algorithms/unweighted/emit.hpp"
#include "python/algorithms/unweighted/shortest.hpp"
#include "python/binding/log.hpp"

// Assigns the value of a Result to an existing variable, or returns its error.
#define ASSIGN_OR_RETURN(var, ...) \
  {                                \
    VKO_TRY(var, __VA_ARGS__);     \
  }

namespace _vko::algorithms::unweighted {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;
using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using KeyPath = std::vector<std::string>;
using KeyEdges = std::vector<std::pair<std::string, std::string>>;

namespace {

// The message is built from the canonical key strings, so callers must already have turned their
// Python nodes into keys.
py::Error no_path(std::string_view source, std::string_view target) {
  return bridge::no_path_between(source, target);
}


py::PyResult int_object(std::uint64_t v) { return py::take(PyLong_FromUnsignedLongLong(v)); }

// Bellman-Ford predecessor walk from the target back to the source.
std::optional<KeyPath> walk_predecessors(const ka::WeightedShortestPathsResult& r, std::string_view source,
                                         std::string_view target) {
  // The map holds views and pointers into `r.predecessors`, so `r` must outlive the walk. If a
  // node is listed twice, the later entry wins.
  std::unordered_map<std::string_view, const std::optional<std::string>*> pred;
  for (const auto& e : r.predecessors) pred.insert_or_assign(e.node, &e.predecessor);
  // A target without an entry has no path. The test comes before the walk because a target equal
  // to the source would otherwise return a one-key path without its entry ever being looked up.
  if (!pred.contains(target)) return std::nullopt;
  KeyPath path{std::string(target)};
  while (path.back() != source) {
    // With entries b<-a and c<-b, source a and target c, the path grows as c, b, a and is reversed
    // on return to a, b, c. A chain that ends at a node with no entry or no predecessor before it
    // meets the source also counts as no path.
    auto it = pred.find(path.back());
    if (it == pred.end() || !*it->second) return std::nullopt;
    path.push_back(**it->second);
  }
  return KeyPath(path.rbegin(), path.rend());
}

template <class KeyEntries>
KeyPath entry_keys(const KeyEntries& entries) {
  // Only the `node` field of each entry is copied, in the order given, so the entries must already
  // run from source to target.
  KeyPath out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.node);
  return out;
}

}  // namespace

// ---- one pair and one source, by method ----

py::Result<std::optional<KeyPath>> compute_single_shortest_path(const Graph& s, std::string_view source,
                                                                std::string_view target,
                                                                std::optional<std::string_view> weight,
                                                                std::string_view method) {
  // The outcome has three forms: a path, an empty optional when the ends are not connected, and an
  // error for a failed search. Callers must keep the last two apart, since `shortest_path` turns
  // the empty optional into its own error.
  if (!weight) {
    auto entries = released([&] { return ka::bidirectional_shortest_path_meta(s, source, target); });
    if (!entries) return std::optional<KeyPath>();
    return std::optional<KeyPath>(entry_keys(*entries));
  }
  if (method == "dijkstra") return released([&] { return ka::shortest_path_weighted(s, source, target, *weight).path; });
  if (method == "bellman-ford") {
    // This search takes no target, so a negative cycle it detects fails the call whatever target
    // was asked for. The flag has to be tested before the walk, because predecessors that form a
    // cycle might never lead back to the source.
    auto r = released([&] { return ka::bellman_ford_shortest_paths(s, source, *weight); });
    if (r.negative_cycle_detected) return bridge::negative_cost_cycle();
    return walk_predecessors(r, source, target);
  }
  return error_to_py(ErrorKind::general, "Unknown method: '" + std::string(method) +
                                "'. Supported: 'dijkstra', 'bellman-ford'.");
}

py::Result<std::optional<KeyPath>> compute_single_shortest_path_directed(const DiGraph& s, std::string_view source,
                                                                         std::string_view target,
                                                                         std::optional<std::string_view> weight,
                                                                         std::string_view method) {
  // The directed twin keeps the same order of cases and the same error text as the undirected
  // function, so a change to one normally belongs in the other too.
  if (!weight) {
    auto entries = released([&] { return ka::bidirectional_shortest_path_directed_meta(s, source, target); });
    if (!entries) return std::optional<KeyPath>();
    return std::optional<KeyPath>(entry_keys(*entries));
  }
  if (method == "dijkstra")
    return released([&] { return ka::shortest_path_weighted_directed(s, source, target, *weight).path; });
  if (method == "bellman-ford") {
    auto r = released([&] { return ka::bellman_ford_shortest_paths_directed(s, source, *weight); });
    if (r.negative_cycle_detected) return bridge::negative_cost_cycle();
    return walk_predecessors(r, source, target);
  }
  // Reached only with a weight and a method that is neither of the two names above. The comparison
  // is exact, so "Dijkstra" ends here as well.
  return error_to_py(ErrorKind::general, "Unknown method: '" + std::string(method) +
                                "'. Supported: 'dijkstra', 'bellman-ford'.");
}

namespace {

py::Error method_not_supported(std::string_view method) {
  return error_to_py(ErrorKind::general, "Method " + std::string(method) + " not supported for shortest_path.");
}

// Holds the choice of search once for both graph kinds. The callers supply three callables with
// matching shapes, and only the one selected by `weight` and `method` is run.
template <class Store, class Unweighted, class Dijkstra, class BellmanFord>
py::Result<std::vector<KeyPathRow>> single_source_rows(const Store& s, std::string_view source,
                                                       std::optional<std::string_view> weight,
                                                       std::string_view method, Unweighted unweighted,
                                                       Dijkstra dijkstra, BellmanFord bellman_ford) {
  if (!weight) return released([&] { return unweighted(s, source, ka::HopCutoff{}); });
  // The full Dijkstra result carries more than the rows, and only its `paths` member is kept.
  if (method == "dijkstra") return released([&] { return dijkstra(s, source, *weight).paths; });
  if (method == "bellman-ford") {
    auto rows = released([&] { return bellman_ford(s, source, *weight); });
    // An empty result from this search stands for a negative cycle, not for a source that reaches
    // nothing. The rows are then moved out, which avoids copying every path.
    if (!rows) return bridge::negative_cost_cycle();
    return std::move(*rows);
  }
  return method_not_supported(method);
}

}  // namespace

py::Result<std::vector<KeyPathRow>> compute_single_source_shortest_paths(const Graph& s, std::string_view source,
                                                                        std::optional<std::string_view> weight,
                                                                        std::string_view method) {
  // The lambdas bind the undirected library functions to the call shapes that `single_source_rows`
  // expects, so all branching on weight and method stays in the template.
  return single_source_rows(
      s, source, weight, method,
      [](const Graph& g, std::string_view k, ka::HopCutoff c) { return ka::single_source_shortest_path(g, k, c); },
      [](const Graph& g, std::string_view k, std::string_view w) { return ka::single_source_dijkstra_full(g, k, w); },
      [](const Graph& g, std::string_view k, std::string_view w) {
        return ka::single_source_bellman_ford_path(g, k, w);
      });
}

py::Result<std::vector<KeyPathRow>> compute_single_source_shortest_paths_directed(
    const DiGraph& s, std::string_view source, std::optional<std::string_view> weight, std::string_view method) {
  // Same wiring with the directed functions, which follow edges forwards. `shortest_path` passes a
  // reversed graph here when it needs paths towards a target.
  return single_source_rows(
      s, source, weight, method,
      [](const DiGraph& g, std::string_view k, ka::HopCutoff c) {
        return ka::single_source_shortest_path_directed(g, k, c);
      },
      [](const DiGraph& g, std::string_view k, std::string_view w) {
        return ka::single_source_dijkstra_full_directed(g, k, w);
      },
      [](const DiGraph& g, std::string_view k, std::string_view w) {
        return ka::single_source_bellman_ford_path_directed(g, k, w);
      });
}

// ---- shortest_path ----

py::PyResult shortest_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.opt<py::Node>(1));
  VKO_TRY(auto target, a.opt<py::Node>(2));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(std::string_view method, a.get_or<py::Str>(4, "dijkstra"));
  // An explicit None means that this end was not given. The binder drops None only for parameters
  // whose declared default is None, so the test here makes the four cases below independent of the
  // signature line.
  if (source && source->get() == Py_None) source.reset();
  if (target && target->get() == Py_None) target.reset();
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(SearchStore s, search_store(g, weight));
  // This flag decides which of the two store pointers is dereferenced from here on, so each later
  // use of `s.directed` or `s.undirected` must sit behind it.
  const bool directed = s.is_directed();
  VKO_LOG(py::log::Level::Info, "quorbel_plexanth", [&] {
    const auto n = directed ? s.directed->node_count() : s.undirected->node_count();
    const auto m = directed ? s.directed->edge_count() : s.undirected->edge_count();
    return std::string(directed ? "shortest_path: directed nodes=" : "shortest_path: nodes=") + std::to_string(n) +
           " edges=" + std::to_string(m);
  }());
  std::string skey, tkey;
  // Both ends are turned into keys before either is looked up in the graph. A target that cannot
  // form a key is therefore reported ahead of a source that is not in the graph.
  if (source) ASSIGN_OR_RETURN(skey, bridge::node_key_of(source->get()));
  if (target) ASSIGN_OR_RETURN(tkey, bridge::node_key_of(target->get()));
  if (source) VKO_CHECK(bridge::validate_node(g, skey, source->get(), "Source"));
  if (target) VKO_CHECK(bridge::validate_node(g, tkey, target->get(), "Target"));

  if (source && target) {
    std::optional<KeyPath> path;
    if (directed) {
      ASSIGN_OR_RETURN(path, compute_single_shortest_path_directed(*s.directed, skey, tkey, weight, method));
    } else {
      ASSIGN_OR_RETURN(path, compute_single_shortest_path(*s.undirected, skey, tkey, weight, method));
    }
    // A pair without a path is an error, whereas the searches from a single end return a dict of
    // the rows they found.
    if (!path) return no_path(skey, tkey);
    return bridge::key_list(g, *path);
  }
  if (source) {
    std::vector<KeyPathRow> rows;
    if (directed) {
      ASSIGN_OR_RETURN(rows, compute_single_source_shortest_paths_directed(*s.directed, skey, weight, method));
    } else {
      ASSIGN_OR_RETURN(rows, compute_single_source_shortest_paths(*s.undirected, skey, weight, method));
    }
    return emit_paths_dict_discovery(g, rows, skey, source->get());
  }
  if (target) {
    if (!weight) {
      KeyEdges edges = released([&] {
        // In a directed graph the search starts at the target and follows edges backwards, which
        // finds the nodes that can reach it. An undirected edge works both ways, so a plain search
        // from the target does the same job.
        return directed ? ka::bfs_edges_directed_reverse(*s.directed, tkey) : ka::bfs_edges(*s.undirected, tkey);
      });
      return emit_single_target_paths_dict(g, edges, tkey, target->get(), directed);
    }
    std::vector<KeyPathRow> rows;
    if (directed) {
      // Paths into the target become paths out of it once every edge is turned round. For a->b->t,
      // the search from t in the reversed graph gives t, b, a, so the rows reach the emitter
      // target first.
      auto reversed = released([&] { return s.directed->reversed(); });
      ASSIGN_OR_RETURN(rows, compute_single_source_shortest_paths_directed(reversed, tkey, weight, method));
    } else {
      ASSIGN_OR_RETURN(rows, compute_single_source_shortest_paths(*s.undirected, tkey, weight, method));
    }
    return emit_reversed_target_paths_dict(g, rows, tkey, target->get());
  }
  // Neither end: one single-source search per node, each converted before the next.
  std::vector<std::string_view> keys =
      directed ? ka::node_keys(*s.directed) : ka::node_keys(*s.undirected);
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // Rows are built and released once per start node, so the key paths of all pairs are never held
  // together; only the Python dicts accumulate. A graph with no nodes gives an empty dict without
  // `method` being looked at.
  for (std::string_view k : keys) {
    std::vector<KeyPathRow> rows;
    if (!weight) {
      // The unweighted search has no error to pass on, so its rows are assigned directly instead
      // of going through the checked macro.
      rows = released([&] {
        return directed ? ka::single_source_shortest_path_directed(*s.directed, k, {})
                        : ka::single_source_shortest_path(*s.undirected, k, {});
      });
    } else if (directed) {
      ASSIGN_OR_RETURN(rows, compute_single_source_shortest_paths_directed(*s.directed, k, weight, method));
    } else {
      ASSIGN_OR_RETURN(rows, compute_single_source_shortest_paths(*s.undirected, k, weight, method));
    }
    // One Python object serves both as the start handed to the emitter and as the key of the outer
    // dict.
    VKO_TRY(py::Owned start, g.py_node_key(k));
    VKO_TRY(py::Owned inner, emit_paths_dict_discovery(g, rows, k, start.get()));
    VKO_CHECK(set_item(out.get(), start.get(), inner.get()));
  }
  return out;
}

// ---- shortest_path_length ----

py::PyResult shortest_path_length(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto ends, bridge::validated_node_keys(g, source.get(), target.get(), "Source", "Target"));
  const auto& [skey, tkey] = ends;
  if (!weight) {
    // The optional keeps "not reachable" apart from a distance of 0, so the test below must ask
    // whether it holds a value, not whether the value is nonzero.
    std::optional<ka::HopCount> hops;
    if (auto* m = g.multidigraph_store()) {
      hops = released([&] { return ka::multidigraph_target_bfs_distance(*m, skey, tkey); });
    } else if (auto* d = g.digraph_store()) {
      auto r = released([&] { return ka::shortest_path_unweighted_directed(*d, skey, tkey); });
      // Hops are one fewer than the nodes on the path: a, b, c gives 2 and a lone node gives 0.
      // The empty case is split off because 0 - 1 would wrap round in the unsigned type.
      if (r.path) hops = r.path->empty() ? 0 : r.path->size() - 1;
    } else if (auto* m = g.multigraph_store()) {
      hops = released([&] { return ka::multigraph_target_bfs_distance(*m, skey, tkey); });
    } else {
      VKO_TRY(auto u, g.undirected());
      hops = released([&] { return ka::shortest_path_length(*u, skey, tkey).length; });
    }
    if (!hops) return no_path(skey, tkey);
    return int_object(*hops);
  }
  VKO_TRY(auto d, g.weighted_digraph_projection(*weight));
  // An empty projection sends the call on to the undirected branch below. Weighted results are
  // floats, while the hop count above is an int.
  if (d) {
    auto r = released([&] { return ka::dijkstra_path_length_typed_directed(**d, skey, tkey, *weight); });
    if (!r) return no_path(skey, tkey);
    return py::take(PyFloat_FromDouble(r->first));
  }
  VKO_TRY(auto u, g.weighted_undirected_projection(*weight));
  auto r = released([&] { return ka::shortest_path_weighted(*u, skey, tkey, *weight); });
  if (!r.path) return no_path(skey, tkey);
  const auto& path = *r.path;
  // The cost is added up again from the edge attributes along the path. An edge whose weight is
  // absent or not numeric counts as 1.0, so weights 2.5 and missing give 3.5. A path of one node
  // never enters the loop and costs 0.0.
  double total = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    double term = 1.0;
    auto iu = u->node_index(path[i - 1]);
    auto iv = u->node_index(path[i]);
    // Both keys must resolve to nodes before the attributes are asked for; otherwise the term
    // keeps its default of 1.0.
    if (iu && iv) {
      if (const vko_runtime::AttrMapRef attrs = u->edge_attrs(path[i - 1], path[i])) {
        if (auto it = attrs->find(*weight); it != attrs->end())
          if (auto f = it->second.as_f64()) term = *f;
      }
    }
    total += term;
  }
  return py::take(PyFloat_FromDouble(total));
}

}  // namespace _vko::algorithms::unweighted
