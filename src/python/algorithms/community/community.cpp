// The community family's module functions: convert the arguments, borrow the
// graph (weights synced first), take its undirected store, run the kernel
// with the lock released and answer in the caller's node objects.
#include "algorithms/community/community.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/algorithms/community/community.hpp"
#include "python/binding/binding.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/text.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::algorithms::community {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

// A list with one list of node objects per community.
py::PyResult community_lists(const GraphRef& g, const ka::IndexCommunities& parts) {
  VKO_TRY(bridge::NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(parts.size()))));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    VKO_TRY(py::Owned one, py::take(PyList_New(static_cast<Py_ssize_t>(parts[i].size()))));
    for (std::size_t k = 0; k < parts[i].size(); ++k) {
      PyObject* v = objs.at(parts[i][k]);
      if (!v) return py::Error::raised();
      Py_INCREF(v);
      VKO_CHECK(py::check(PyList_SetItem(one.get(), static_cast<Py_ssize_t>(k), v)));
    }
    VKO_CHECK(py::check(PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), one.release())));
  }
  return out;
}

// The caller's communities as node indices of `store` (kNotANode for a
// member that is not a node), each community object appended to `shown`.
// Every community is read first, then the members are looked up: on a
// Graph's own store its lookup tables answer exact ints and strs in one
// batch (built at once for a batch of many), and every other member takes
// the general road, in member order. An error the reading met (a community
// that is no iterable, or whose iteration fails) is raised after the
// members read before it are looked up, as their own errors come first.
py::Result<ka::IndexCommunities> community_indices(PyObject* communities, const GraphRef& g,
                                                   const vko_classes::Graph& store, PyObject* shown) {
  const bool own_store = g.graph_store() == &store;
  std::vector<py::Owned> held;
  std::vector<std::size_t> ends;  // each community's end in `held`
  VKO_TRY(py::Owned outer, py::take(PyObject_GetIter(communities)));
  for (;;) {
    py::Owned item = py::Owned::steal(PyIter_Next(outer.get()));
    if (!item) break;
    if (PyList_Append(shown, item.get()) < 0) break;
    py::Owned inner = py::Owned::steal(PyObject_GetIter(item.get()));
    if (!inner) break;
    for (;;) {
      py::Owned node = py::Owned::steal(PyIter_Next(inner.get()));
      if (!node) break;
      held.push_back(std::move(node));
    }
    ends.push_back(held.size());
    if (PyErr_Occurred()) break;
  }
  const bool stopped = PyErr_Occurred() != nullptr;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  if (stopped) PyErr_Fetch(&type, &value, &tb);
  py::Owned stop_type = py::Owned::steal(type), stop_value = py::Owned::steal(value), stop_tb = py::Owned::steal(tb);

  std::vector<PyObject*> items(held.size());
  for (std::size_t k = 0; k < held.size(); ++k) items[k] = held[k].get();
  std::vector<std::int64_t> found(held.size(), GraphRef::kTableUnknown);
  if (own_store && !items.empty()) g.table_node_indices(items, found);
  ka::IndexCommunities out(ends.size());
  InlineKeyBuffer buf;
  std::size_t k = 0;
  for (std::size_t c = 0; c < ends.size(); ++c) {
    std::vector<std::uint32_t>& members = out[c];
    members.reserve(ends[c] - k);
    for (; k < ends[c]; ++k) {
      if (found[k] != GraphRef::kTableUnknown) {
        members.push_back(found[k] >= 0 ? static_cast<std::uint32_t>(found[k]) : ka::kNotANode);
        continue;
      }
      std::optional<NodeKeyRef> key = canonical_node_key_in(items[k], buf);
      if (!key) return py::Error::raised();
      const std::optional<std::size_t> at = store.node_index(key->view());
      members.push_back(at ? static_cast<std::uint32_t>(*at) : ka::kNotANode);
    }
  }
  if (stopped) {
    PyErr_Restore(stop_type.release(), stop_value.release(), stop_tb.release());
    return py::Error::raised();
  }
  return out;
}

// The graph argument after its pending edge edits reached the store.
py::Result<GraphRef> synced_graph(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  return extract_graph(obj.get());
}

}  // namespace

py::PyResult modularity(py::Args& a) {
  VKO_TRY(double resolution, a.get_or<py::Float>(2, 1.0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(3, "weight"));
  VKO_TRY(GraphRef g, synced_graph(a));
  VKO_TRY(auto communities, a.get<py::Object>(1));
  // The caller's community objects, kept for the refusal text.
  VKO_TRY(py::Owned shown, py::take(PyList_New(0)));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  // No edge attribute at all: every weight is 1.0, read from the store's
  // own rows. Else the weighted rows when the graph keeps them already (an
  // earlier weighted call on the unchanged graph made them); else the
  // weights are read from the store's edges in storage order, the degrees
  // (summed while the communities are read) kept with a Graph for later
  // calls. A store whose rows are in another order goes by its weighted
  // rows: a Graph's are kept with it; a projection's are built for the
  // call, as its cache entry would be the rows of another projection under
  // the same name.
  const bool unit_weights = !store->any_edge_attrs();
  const bool own_store = g.graph_store() == store.get();
  std::shared_ptr<const ka::WeightedRows> rows;
  std::shared_ptr<const std::vector<double>> degrees;
  if (!unit_weights && own_store) rows = g.kept_dijkstra_rows(store, weight);
  ka::IndexCommunities parts;
  auto read = [&]() -> py::Status {
    VKO_TRY(parts, community_indices(communities.get(), g, *store, shown.get()));
    return py::success;
  };
  if (!unit_weights && !rows) {
    VKO_TRY(degrees, g.modularity_degrees(store, weight, read));
  } else {
    VKO_CHECK(read());
  }
  auto refused = [&]() -> py::Error {
    py::Owned text = py::Owned::steal(PyObject_Str(shown.get()));
    if (!text) return py::Error::raised();
    return error_to_py(ErrorKind::not_a_partition, py::str_to_text(text.get()) + " is not a valid partition of the graph " +
                                  g.graph_description());
  };
  if (!ka::community_partition_is_valid(*store, parts)) return refused();
  if (!unit_weights && !rows && !degrees && own_store) {
    VKO_TRY(rows, g.dijkstra_rows(store, nullptr, weight, ka::RowSide::successors, false));
  }
  const std::optional<double> q = released([&] {
    if (unit_weights) return ka::modularity_unit_weights(*store, parts, resolution);
    if (degrees) return ka::modularity_in_storage_order(*store, parts, weight, *degrees, resolution);
    if (!rows) rows = std::make_shared<const ka::WeightedRows>(
        ka::WeightedRows::undirected(*store, weight, ka::WeightRule::dijkstra));
    return ka::modularity(*store, parts, rows->view(), resolution);
  });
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
    return error_to_py(ErrorKind::value, "max_level argument must be a positive integer or None");
  VKO_TRY(bridge::UndirectedRows store, g.weighted_undirected_projection(weight));
  std::optional<std::uint64_t> levels;
  if (max_level) levels = static_cast<std::uint64_t>(*max_level);
  // A Graph's own store: its weighted rows are kept with it (as for modularity).
  std::shared_ptr<const ka::WeightedRows> rows;
  if (g.graph_store() == store.get()) {
    VKO_TRY(rows, g.dijkstra_rows(store, nullptr, weight, ka::RowSide::successors, false));
  }
  const ka::WeightedCsrView view = rows ? rows->view() : ka::WeightedCsrView{};
  const ka::IndexCommunities parts = released([&] {
    return ka::louvain_communities(*store, weight, levels, resolution, threshold, seed, rows ? &view : nullptr);
  });
  return community_lists(g, parts);
}

py::PyResult greedy_modularity_communities(py::Args& a) {
  VKO_TRY(double resolution, a.get_or<py::Float>(1, 1.0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(GraphRef g, synced_graph(a));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  const ka::IndexCommunities parts =
      released([&] { return ka::greedy_modularity_communities_impl(*store, weight, resolution); });
  return community_lists(g, parts);
}

py::PyResult label_propagation_communities(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  const ka::IndexCommunities parts = released([&] { return ka::label_propagation_communities(*store); });
  return community_lists(g, parts);
}

}  // namespace _vko::algorithms::community
