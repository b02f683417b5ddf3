// The community family's module functions: convert the arguments, borrow the
// graph (weights synced first), take its undirected store, run the kernel
// with the lock released and answer in the caller's node objects.
#include "algorithms/community/community.hpp"

#include <optional>
#include <string>
#include <vector>

#include "python/algorithms/community/register.hpp"
#include "python/binding/binding.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/text.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::community {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

// A list with one list of node objects per community.
py::PyResult community_lists(const GraphRef& g, const ka::Communities& parts) {
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(parts.size()))));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    VKO_TRY(py::Owned one, bridge::key_list(g, parts[i]));
    VKO_CHECK(py::check(PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), one.release())));
  }
  return out;
}

// The graph argument after its pending edge edits reached the store.
py::Result<GraphRef> synced_graph(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  return extract_graph(obj.get());
}

py::PyResult modularity(py::Args& a) {
  VKO_TRY(double resolution, a.get_or<py::Float>(2, 1.0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(3, "weight"));
  VKO_TRY(GraphRef g, synced_graph(a));
  VKO_TRY(auto communities, a.get<py::Object>(1));
  // The caller's community objects, kept for the refusal text.
  VKO_TRY(py::Owned shown, py::take(PyList_New(0)));
  std::vector<std::vector<std::string>> keys;
  VKO_TRY(py::Owned outer, py::take(PyObject_GetIter(communities.get())));
  for (;;) {
    py::Owned item = py::Owned::steal(PyIter_Next(outer.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      break;
    }
    VKO_CHECK(py::check(PyList_Append(shown.get(), item.get())));
    VKO_TRY(py::Owned inner, py::take(PyObject_GetIter(item.get())));
    VKO_TRY(std::vector<std::string> members, bridge::collect_node_keys(inner.get()));
    keys.push_back(std::move(members));
  }
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  auto refused = [&]() -> py::Error {
    py::Owned text = py::Owned::steal(PyObject_Str(shown.get()));
    if (!text) return py::Error::raised();
    return NotAPartition::new_err(py::str_to_text(text.get()) + " is not a valid partition of the graph " +
                                  g.graph_description());
  };
  if (!ka::community_partition_is_valid(*store, keys)) return refused();
  const std::optional<double> q = released([&] { return ka::modularity(*store, keys, weight, resolution); });
  if (!q) return refused();
  return py::take(PyFloat_FromDouble(*q));
}

py::PyResult louvain_communities(py::Args& a) {
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(double resolution, a.get_or<py::Float>(2, 1.0));
  VKO_TRY(double threshold, a.get_or<py::Float>(3, 1e-7));
  VKO_TRY(std::optional<std::int64_t> max_level, a.opt<py::Int>(4));
  VKO_TRY(std::optional<std::uint64_t> seed, a.opt<py::U64>(5));
  VKO_TRY(GraphRef g, synced_graph(a));
  if (max_level && *max_level < 1)
    return py::Error::value_error("max_level argument must be a positive integer or None");
  VKO_TRY(bridge::UndirectedRows store, g.weighted_undirected_projection(weight));
  std::optional<std::uint64_t> levels;
  if (max_level) levels = static_cast<std::uint64_t>(*max_level);
  const ka::Communities parts =
      released([&] { return ka::louvain_communities(*store, weight, levels, resolution, threshold, seed); });
  return community_lists(g, parts);
}

py::PyResult greedy_modularity_communities(py::Args& a) {
  VKO_TRY(double resolution, a.get_or<py::Float>(1, 1.0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(GraphRef g, synced_graph(a));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  const ka::Communities parts =
      released([&] { return ka::greedy_modularity_communities_impl(*store, weight, resolution); });
  return community_lists(g, parts);
}

py::PyResult label_propagation_communities(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  const ka::Communities parts = released([&] { return ka::label_propagation_communities(*store); });
  return community_lists(g, parts);
}

}  // namespace

py::Status register_community(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&modularity>("modularity(g, communities, resolution=1.0, weight=\"weight\")",
                          "Modularity of a partition of the nodes into communities."),
      py::fn<&louvain_communities>(
          "louvain_communities(g, weight=\"weight\", resolution=1.0, threshold=1e-07, max_level=None, seed=None)",
          "Communities by multi-level modularity optimisation (Louvain)."),
      py::fn<&greedy_modularity_communities>("greedy_modularity_communities(g, resolution=1.0, weight=\"weight\")",
                                             "Communities by greedy agglomerative modularity maximisation."),
      py::fn<&label_propagation_communities>("label_propagation_communities(g)",
                                             "Communities by semi-synchronous label propagation."),
  });
}

}  // namespace _vko::algorithms::community
