// The matching, edge cover, vertex cover and dominating set functions.
//
// Each call converts its arguments, borrows the graph and picks its
// undirected simple store (the own store, a multigraph's projection, or for
// the functions that take directed graphs their undirected projection), runs
// one kernel with the lock released and answers in the caller's node objects.
// Functions that read weights first bring the store up to the attribute
// dicts Python shows.
#include <optional>
#include <string>
#include <unordered_set>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/bridge/kernel_helpers.hpp"
#include "algorithms/matching/matching.hpp"
#include "python/algorithms/matching/register.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/graph/graph_query_common.hpp"

namespace _vko::algorithms::matching {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using bridge::UndirectedRows;
using va::NamePair;

// The simple undirected store of a graph that must be undirected.
py::Result<UndirectedRows> undirected_only(GraphRef& g) {
  if (g.is_directed()) return bridge::directed_not_implemented();
  return g.undirected();
}

py::Result<std::pair<std::string, std::string>> key_pair(PyObject* a, PyObject* b) {
  VKO_TRY(std::string ka, bridge::node_key_of(a));
  VKO_TRY(std::string kb, bridge::node_key_of(b));
  return std::pair{std::move(ka), std::move(kb)};
}

// The matching argument as key pairs: a mates dict gives each unordered pair
// once, in its first orientation; any other iterable gives (item[0], item[1])
// of every item, repeats kept.
py::Result<std::vector<NamePair>> extract_matching_edges(PyObject* matching) {
  std::vector<NamePair> pairs;
  if (PyDict_Check(matching)) {
    // A snapshot of the items: forming a key runs the nodes' own code, which
    // may change the dict.
    VKO_TRY(py::Owned items, py::take(PyDict_Items(matching)));
    std::unordered_set<NamePair, va::NamePairHash> seen;
    const Py_ssize_t n = PyList_Size(items.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = PyList_GetItem(items.get(), i);
      VKO_TRY(auto keys, key_pair(PyTuple_GetItem(item, 0), PyTuple_GetItem(item, 1)));
      if (seen.insert(va::canonical_undirected_edge(keys.first, keys.second)).second) pairs.push_back(std::move(keys));
    }
    return pairs;
  }
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(matching)));
  VKO_TRY(py::Owned zero, py::take(PyLong_FromLong(0)));
  VKO_TRY(py::Owned one, py::take(PyLong_FromLong(1)));
  for (;;) {
    py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    VKO_TRY(py::Owned a, py::take(PyObject_GetItem(item.get(), zero.get())));
    VKO_TRY(py::Owned b, py::take(PyObject_GetItem(item.get(), one.get())));
    VKO_TRY(auto keys, key_pair(a.get(), b.get()));
    pairs.push_back(std::move(keys));
  }
  return pairs;
}

py::Status ensure_matching_nodes_in_graph(const vko_classes::Graph& store, const std::vector<NamePair>& pairs) {
  for (const auto& [u, v] : pairs)
    if (!store.has_node(u) || !store.has_node(v))
      return PlexanthError::new_err("matching contains edge (" + u + ", " + v + ") with node not in G");
  return py::success;
}

template <bool (*Test)(const vko_classes::Graph&, std::span<const NamePair>)>
py::PyResult matching_test(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto matching, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  VKO_TRY(std::vector<NamePair> pairs, extract_matching_edges(matching.get()));
  VKO_CHECK(ensure_matching_nodes_in_graph(*store, pairs));
  const bool answer = released([&] { return Test(*store, pairs); });
  return py::boolean(answer);
}

py::PyResult is_matching(py::Args& a) { return matching_test<&va::is_matching>(a); }
py::PyResult is_maximal_matching(py::Args& a) { return matching_test<&va::is_maximal_matching>(a); }
py::PyResult is_perfect_matching(py::Args& a) { return matching_test<&va::is_perfect_matching>(a); }

// A set of (object of first, object of second) tuples.
py::PyResult pair_set(const GraphRef& g, const std::vector<NamePair>& pairs) {
  graph_query::CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (const auto& [u, v] : pairs) {
    VKO_TRY(py::Owned a, g.py_node_key(u));
    VKO_TRY(py::Owned b, g.py_node_key(v));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, a.get(), b.get())));
    VKO_CHECK(py::check(PySet_Add(out.get(), t.get())));
  }
  return out;
}

py::PyResult maximal_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, g.undirected());
  auto r = released([&] { return va::maximal_matching(*store); });
  return pair_set(g, r.pairs);
}

// The graph with its edge weights as Python shows them, and its undirected store.
struct WeightedCall {
  GraphRef g;
  UndirectedRows store;
};

py::Result<WeightedCall> weighted_call(PyObject* obj) {
  VKO_TRY(GraphRef g, extract_graph(obj));
  VKO_CHECK(g.edge_attrs_current());
  VKO_TRY(UndirectedRows store, g.undirected());
  return WeightedCall{std::move(g), std::move(store)};
}

py::PyResult max_weight_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(bool maxcardinality, a.get_or<py::Bool>(1, false));
  VKO_TRY(std::string_view weight_arg, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(WeightedCall c, weighted_call(obj.get()));
  const std::string weight(weight_arg);
  const vko_classes::MultiGraph* multi = c.g.multigraph_store();
  auto r = released([&] { return va::max_weight_matching(*c.store, maxcardinality, weight, multi); });
  return pair_set(c.g, r.matching);
}

py::PyResult min_weight_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight_arg, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(WeightedCall c, weighted_call(obj.get()));
  const std::string weight(weight_arg);
  const vko_classes::MultiGraph* multi = c.g.multigraph_store();
  auto r = released([&] { return va::min_weight_matching(*c.store, weight, multi); });
  return pair_set(c.g, r.matching);
}

py::Result<std::vector<std::size_t>> node_indices(py::Args& a, std::size_t i) {
  VKO_TRY(auto raw, a.get<py::SequenceOf<py::U64>>(i));
  return std::vector<std::size_t>(raw.begin(), raw.end());
}

py::PyResult bipartite_hopcroft_karp_matching(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::vector<std::size_t> left, node_indices(a, 1));
  VKO_TRY(std::vector<std::size_t> right, node_indices(a, 2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  const std::size_t n = store->node_count();
  for (const auto* side : {&left, &right})
    for (std::size_t i : *side)
      if (i >= n) return py::Error::index_error("node index " + std::to_string(i) + " out of range");
  auto pairs = released([&] { return va::bipartite_hopcroft_karp(*store, left, right); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  graph_query::CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [u, v] : pairs) VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(u), objs.at(v))));
  return out;
}

py::PyResult is_edge_cover(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto edges, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  std::vector<NamePair> pairs;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(edges.get())));
  for (;;) {
    py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    if (!PyTuple_Check(item.get()))
      return py::Error::type_error("each edge of an edge cover must be a tuple");
    VKO_TRY(py::Owned x, py::take(PySequence_GetItem(item.get(), 0)));
    VKO_TRY(std::string kx, bridge::node_key_of(x.get()));
    VKO_TRY(py::Owned y, py::take(PySequence_GetItem(item.get(), 1)));
    VKO_TRY(std::string ky, bridge::node_key_of(y.get()));
    pairs.emplace_back(std::move(kx), std::move(ky));
  }
  const bool answer = released([&] { return va::is_edge_cover(*store, pairs); });
  return py::boolean(answer);
}

py::PyResult min_edge_cover(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(WeightedCall c, weighted_call(obj.get()));
  const vko_classes::MultiGraph* multi = c.g.multigraph_store();
  auto r = released([&] { return va::min_edge_cover(*c.store, multi); });
  if (!r) return PlexanthError::new_err("Graph has a node with no edge incident on it, so no edge cover exists.");
  return pair_set(c.g, r->pairs);
}

py::PyResult min_weighted_vertex_cover(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight_arg, a.opt<py::Str>(1));
  {
    VKO_TRY(GraphRef probe, extract_graph(obj.get()));
  }
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, g.undirected());
  std::optional<std::string> weight;
  if (weight_arg) weight = std::string(*weight_arg);
  auto cover = released([&] {
    return va::min_weighted_vertex_cover(*store, weight ? std::optional<std::string_view>(*weight) : std::nullopt);
  });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (const auto& entry : cover) VKO_CHECK(py::check(PySet_Add(out.get(), objs.at(entry.first))));
  return out;
}

template <std::vector<vko_classes::NodeIndex> (*Kernel)(const vko_classes::Graph&), bool Directed>
py::PyResult dominating(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  UndirectedRows store;
  if constexpr (Directed) {
    VKO_TRY(store, g.undirected());
  } else {
    VKO_TRY(store, undirected_only(g));
  }
  auto nodes = released([&] { return Kernel(*store); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_list(objs, nodes);
}

py::PyResult dominating_set(py::Args& a) { return dominating<&va::dominating_set, false>(a); }
py::PyResult connected_dominating_set_accel(py::Args& a) { return dominating<&va::connected_dominating_set, true>(a); }

py::PyResult is_dominating_set(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nbunch, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows store, undirected_only(g));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nbunch.get())));
  VKO_TRY(std::vector<std::string> keys, bridge::collect_node_keys(it.get()));
  const bool answer = released([&] { return va::is_dominating_set(*store, keys); });
  return py::boolean(answer);
}

}  // namespace

py::Status register_matching(PyObject* module) {
  return py::add_entries(
      module,
      {
          py::fn<&is_matching>("is_matching(g, matching)", "Return True if `matching` is a valid matching of `G`."),
          py::fn<&is_maximal_matching>("is_maximal_matching(g, matching)",
                                       "Return True if `matching` is a maximal matching of `G`."),
          py::fn<&is_perfect_matching>("is_perfect_matching(g, matching)",
                                       "Return True if `matching` is a perfect matching of `G`."),
          py::fn<&maximal_matching>("maximal_matching(g)", "Return a maximal matching as a set of edge tuples."),
          py::fn<&max_weight_matching>("max_weight_matching(g, maxcardinality=False, weight=\"weight\")",
                                       "Return a max-weight matching as a set of edge tuples."),
          py::fn<&min_weight_matching>("min_weight_matching(g, weight=\"weight\")",
                                       "Return a min-weight matching as a set of edge tuples."),
          py::fn<&bipartite_hopcroft_karp_matching>(
              "bipartite_hopcroft_karp_matching(g, left, right)",
              "Return a maximum bipartite matching as a dict node -> partner.\n\n"
              "`left` and `right` are the two sides as node indices in the graph's node order. The dict "
              "lists the matched nodes of `left` in `left` order, then those of `right` in `right` order."),
          py::fn<&is_edge_cover>("is_edge_cover(g, edges)", ""),
          py::fn<&min_edge_cover>("min_edge_cover(g)", "Return a minimum edge cover as a set of edge tuples."),
          py::fn<&min_weighted_vertex_cover>("min_weighted_vertex_cover(g, weight=None)",
                                             "2-approximation for minimum weighted vertex cover."),
          py::fn<&dominating_set>("dominating_set(g)", "Return a greedy dominating set."),
          py::fn<&is_dominating_set>("is_dominating_set(g, nbunch)",
                                     "Return whether the given nodes form a dominating set."),
          py::fn<&connected_dominating_set_accel>("connected_dominating_set_accel(g)",
                                                  "Return a greedy connected dominating set."),
      });
}

}  // namespace _vko::algorithms::matching
