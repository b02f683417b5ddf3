// edge_disjoint_paths_accel, node_disjoint_paths_accel,
// all_pairs_node_connectivity_accel and
// approx_local_node_connectivity_undirected_accel.
//
// Edge-disjoint paths read the graph's own edges, parallel edges each on
// their own; node-disjoint paths and the pair counts read the simple store.
// A missing or repeated terminal gives no path rather than an error. Every
// kernel runs with the lock released and answers in store indices, which
// agree with the graph's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "algorithms/connectivity/connectivity.hpp"
#include "algorithms/connectivity/disjoint_paths.hpp"
#include "python/algorithms/connectivity/connectivity.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::connectivity {

namespace {

namespace vc = vko_algorithms::connectivity;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// The store indices of source and target, none when they are equal or
// either is not a node.
py::Result<std::optional<std::pair<std::size_t, std::size_t>>> path_ends(const GraphRef& g, PyObject* source,
                                                                          PyObject* target) {
  // Both arguments become keys before any lookup, so an object that cannot be converted is an
  // error, while a key that names no node only leads to the empty result.
  VKO_TRY(std::string s, bridge::node_key_of(source));
  VKO_TRY(std::string t, bridge::node_key_of(target));
  const auto si = g.node_index(s), ti = g.node_index(t);
  // The comparison is on keys, so two distinct objects with the same key count as one terminal.
  // The indices are dereferenced only past this test.
  if (s == t || !si || !ti) return std::optional<std::pair<std::size_t, std::size_t>>();
  return std::optional(std::pair{*si, *ti});
}

// Turns index paths into a list of lists of the caller's node objects. Each list is made at full
// length with empty slots, which the loops fill by position.
py::PyResult path_lists(const GraphRef& g, const vc::IndexPaths& paths) {
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(paths.size()))));
  // With no paths the node objects are not fetched; missing or repeated terminals also end here.
  if (paths.empty()) return out;
  VKO_TRY(NodeObjects objs, g.node_objects());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    VKO_TRY(py::Owned path, py::take(PyList_New(static_cast<Py_ssize_t>(paths[i].size()))));
    for (std::size_t j = 0; j < paths[i].size(); ++j) {
      PyObject* node = objs.at(paths[i][j]);
      // PyList_SetItem takes over a reference while objs.at only lends one, so the count goes up
      // first. Without this the node would be released once too often when the list dies.
      Py_INCREF(node);
      PyList_SetItem(path.get(), static_cast<Py_ssize_t>(j), node);
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), path.release());
  }
  return out;
}

}  // namespace

py::PyResult edge_disjoint_paths_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto ends, path_ends(g, source.get(), target.get()));
  if (!ends) return path_lists(g, {});
  const vc::IndexPaths paths = released([&] {
    const auto [s, t] = *ends;
    // One branch runs, chosen by store class. The flag given to edge_disjoint_paths is true for
    // the undirected classes and false for the directed ones; the multigraph branches build their
    // network with unit_arc_network instead of split_network.
    if (const auto* st = g.graph_store()) {
      auto net = vc::split_network(*st, true);
      return vc::edge_disjoint_paths(net, true, s, t);
    }
    if (const auto* st = g.digraph_store()) {
      auto net = vc::split_network(*st, true);
      return vc::edge_disjoint_paths(net, false, s, t);
    }
    if (const auto* st = g.multigraph_store()) {
      auto net = vc::unit_arc_network(*st);
      return vc::edge_disjoint_paths(net, true, s, t);
    }
    auto net = vc::unit_arc_network(*g.multidigraph_store());
    return vc::edge_disjoint_paths(net, false, s, t);
  });
  return path_lists(g, paths);
}

py::PyResult node_disjoint_paths_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto ends, path_ends(g, source.get(), target.get()));
  if (!ends) return path_lists(g, {});
  bridge::UndirectedRows undirected;
  bridge::DirectedRows directed;
  // The rows are fetched before the lock is released, and a failure returns from here. Only one of
  // the two handles is filled, and the kernel call picks its network by testing directed.
  if (g.is_directed()) {
    VKO_TRY(directed, g.directed_rows());
  } else {
    VKO_TRY(undirected, g.undirected());
  }
  const vc::IndexPaths paths = released([&] {
    auto net = directed ? vc::split_network(*directed) : vc::split_network(*undirected);
    return vc::node_disjoint_paths(net, ends->first, ends->second);
  });
  return path_lists(g, paths);
}

py::PyResult all_pairs_node_connectivity_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nbunch, a.opt<py::Sequence>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  // Pairs i < j of `nodes` (store indices) and their counts, in that order.
  std::vector<std::size_t> nodes;
  std::vector<std::uint64_t> counts;
  if (!nbunch) {
    // Without nbunch the nodes are the store indices 0 to n-1, and the kernel's counts are taken
    // to be in i < j order, since the loops below read them by position.
    nodes.resize(store->node_count());
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = i;
    counts = released([&] { return vc::all_pairs_node_connectivity(*store); });
  } else {
    VKO_TRY(auto keys, bridge::node_keys_of(*nbunch));
    // All keys are checked before any index is read, so the dereference in the next loop has a
    // value and an absent node is reported before any kernel work.
    for (const auto& key : keys) VKO_CHECK(bridge::validate_node_str(g, key, "Node"));
    for (const auto& key : keys) nodes.push_back(*g.node_index(key));
    counts = released([&] {
      std::vector<std::uint64_t> out;
      for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t j = i + 1; j < nodes.size(); ++j)
          out.push_back(vc::approximate_local_node_connectivity(*store, nodes[i], nodes[j], std::nullopt));
      return out;
    });
  }
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  // k moves through counts in step with the pairs: four nodes give (0,1), (0,2), (0,3), (1,2),
  // (1,3), (2,3), so k ends at 6. Changing the loop order here alone would attach counts to the
  // wrong pairs.
  std::size_t k = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (std::size_t j = i + 1; j < nodes.size(); ++j) {
      VKO_TRY(py::Owned count, py::take(PyLong_FromUnsignedLongLong(counts[k++])));
      PyObject* u = objs.at(nodes[i]);
      PyObject* v = objs.at(nodes[j]);
      // Both orientations share one count object. Four distinct nodes give 12 entries; fewer than
      // two nodes give an empty dict.
      for (auto [x, y] : {std::pair{u, v}, std::pair{v, u}}) {
        VKO_TRY(py::Owned key, py::take(PyTuple_Pack(2, x, y)));
        VKO_CHECK(py::check(PyDict_SetItem(dict.get(), key.get(), count.get())));
      }
    }
  return dict;
}

py::PyResult approx_local_node_connectivity_undirected_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(auto cutoff, a.opt<py::U64>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const auto* store = g.graph_store();
  if (!store) return error_to_py(ErrorKind::not_implemented, "not implemented for directed or multigraph type");
  std::string keys[2];
  PyObject* ends[2] = {source.get(), target.get()};
  // The source is converted and looked up before the target, so when both are absent the error
  // names the source.
  for (int i = 0; i < 2; ++i) {
    VKO_TRY(keys[i], bridge::node_key_of(ends[i]));
    if (!g.has_node(keys[i])) return bridge::node_absent(keys[i]);
  }
  // This test follows the lookups, so an absent node given twice is reported as absent and not as
  // a repeated terminal.
  if (keys[0] == keys[1]) return error_to_py(ErrorKind::general, "source and target have to be different nodes.");
  const std::size_t s = *g.node_index(keys[0]), t = *g.node_index(keys[1]);
  const std::uint64_t count =
      released([&] { return vc::approximate_local_node_connectivity(*store, s, t, cutoff); });
  return py::take(PyLong_FromUnsignedLongLong(count));
}

}  // namespace _vko::algorithms::connectivity
