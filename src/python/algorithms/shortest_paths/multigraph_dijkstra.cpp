// MultiDiGraph Dijkstra fast paths: single pair and single source straight on
// the multigraph (its cached snapshot, or its store), without a simple
// projection. Graphs of other classes and weights Dijkstra cannot use answer
// None, leaving the answer to the Python layer.
#include "algorithms/shortest_paths/multigraph_rows.hpp"
#include "python/algorithms/shortest_paths/shortest_paths.hpp"
#include "python/algorithms/shortest_paths/sp_common.hpp"

namespace _vko::algorithms::shortest_paths {

namespace va = vko_algorithms;
using vko_classes::digraph::MultiDiGraph;

namespace {

// The graph's snapshot for `weight` (cached across calls), or null when it has
// dirty edge dicts, keeps no mutation stamp, or holds a refused weight.
va::SharedMultiDiDijkstraRows snapshot_for(const GraphRef& g, const MultiDiGraph& store, std::string_view weight) {
  auto stamp = g.mutation_stamp();
  if (!stamp) return nullptr;
  const va::MultiDiGraphState state{stamp->instance_id, stamp->nodes_seq, stamp->edges_seq, g.edges_dirty()};
  return va::multidigraph_dijkstra_rows_for_graph(store, state, weight);
}

// Both single-pair functions: None for the other classes and for a refused
// weight, PlexanthNoPath without a path, else `found` of the outcome.
template <class Outcome, class Found>
py::PyResult multidigraph_pair(py::Args& a,
                               Outcome (*on_rows)(const va::MultiDiDijkstraRows&, std::string_view, std::string_view),
                               Outcome (*on_store)(const MultiDiGraph&, std::string_view, std::string_view,
                                                   std::string_view),
                               Found&& found) {
  VKO_TRY(PairCall c, pair_call(a, Sync::edges, NodeCheck::none));
  [[maybe_unused]] auto& [g, source, target, sk, tk, weight] = c;
  const MultiDiGraph* store = g.multidigraph_store();
  if (!store) return py::none();
  VKO_CHECK(g.edge_attrs_current());
  auto rows = snapshot_for(g, *store, weight);
  Outcome outcome = bridge::released([&] { return rows ? on_rows(*rows, sk, tk) : on_store(*store, sk, tk, weight); });
  rows.reset();
  switch (outcome.end) {
    case va::MultiDiDijkstraEnd::Found: return found(g, outcome);
    case va::MultiDiDijkstraEnd::NoPath: return no_path_between(sk, tk);
    case va::MultiDiDijkstraEnd::Refused: break;
  }
  return py::none();
}

}  // namespace

py::PyResult multidigraph_dijkstra_path_target(py::Args& a) {
  return multidigraph_pair(a, &va::multidigraph_dijkstra_path_target_rows, &va::multidigraph_dijkstra_path_target_borrowed,
                           [](const GraphRef& g, const va::MultiDiDijkstraTargetPath& o) { return bridge::key_list(g, o.path); });
}

py::PyResult multidigraph_dijkstra_path_length_target(py::Args& a) {
  return multidigraph_pair(a, &va::multidigraph_dijkstra_path_length_target_rows,
                           &va::multidigraph_dijkstra_path_length_target_borrowed,
                           [](const GraphRef&, const va::MultiDiDijkstraTargetLength& o) {
                             return typed_distance(o.distance, o.integral);
                           });
}

namespace {

// Distances, and with `with_paths` the paths, from one MultiDiGraph source.
py::PyResult multidigraph_single_source(py::Args& a, bool with_paths) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(std::optional<double> cutoff, a.opt<py::Float>(3));
  VKO_CHECK(bridge::sync_accel_edge_attrs_if_available(obj.get()));
  VKO_TRY(GraphRef g, bridge::extract_graph(obj.get()));
  VKO_TRY(std::string sk, bridge::node_key_of(source.get()));
  VKO_CHECK(bridge::validate_node_str(g, sk, "Source"));
  const MultiDiGraph* store = g.multidigraph_store();
  if (!store) return py::none();
  VKO_CHECK(g.edge_attrs_current());
  auto rows = snapshot_for(g, *store, weight);
  auto records = bridge::released([&] {
    return rows ? va::multidigraph_single_source_dijkstra_lengths_rows(*rows, sk, cutoff)
                : va::multidigraph_single_source_dijkstra_lengths_borrowed(*store, sk, weight, cutoff);
  });
  if (!records) return py::none();
  // Records carry snapshot indices or store positions: both in node order.
  auto key = [&](std::size_t i) -> std::string_view {
    if (rows) return rows->names[i];
    return (store->nodes().begin() + static_cast<std::ptrdiff_t>(i))->first;
  };
  // Display objects by record: the caller's source object, else the object
  // under which the node shows in its predecessor's successor row.
  std::vector<py::Owned> shown(records->size());
  std::vector<std::size_t> slot_of_node;  // record slot by node index, for predecessors
  slot_of_node.assign(rows ? rows->names.size() : store->node_count(), static_cast<std::size_t>(-1));
  for (std::size_t r = 0; r < records->size(); ++r) {
    const auto& rec = (*records)[r];
    slot_of_node[rec.node] = r;
    if (r == 0) {
      shown[r] = py::Owned::borrow(source.get());
    } else if (rec.predecessor) {
      VKO_TRY(shown[r], g.py_row_key(key(*rec.predecessor), key(rec.node), false));
    } else {
      VKO_TRY(shown[r], g.py_node_key(key(rec.node)));
    }
  }
  VKO_TRY(py::Owned dist, py::take(PyDict_New()));
  for (std::size_t r = 0; r < records->size(); ++r) {
    const auto& rec = (*records)[r];
    VKO_TRY(py::Owned value, typed_distance(rec.distance, rec.integral));
    VKO_CHECK(dict_set(dist.get(), shown[r].get(), value.get()));
  }
  if (!with_paths) return dist;
  // Each path is its predecessor's list, copied, plus the node's object.
  VKO_TRY(py::Owned paths, py::take(PyDict_New()));
  std::vector<py::Owned> lists(records->size());
  for (std::size_t r = 0; r < records->size(); ++r) {
    const auto& rec = (*records)[r];
    if (r == 0 || !rec.predecessor) {
      VKO_TRY(lists[r], py::take(PyList_New(0)));
    } else {
      PyObject* parent = lists[slot_of_node[*rec.predecessor]].get();
      VKO_TRY(lists[r], py::take(PyList_GetSlice(parent, 0, PyList_Size(parent))));
    }
    VKO_CHECK(py::check(PyList_Append(lists[r].get(), shown[r].get())));
    VKO_CHECK(dict_set(paths.get(), shown[r].get(), lists[r].get()));
  }
  return py::take(PyTuple_Pack(2, dist.get(), paths.get()));
}

}  // namespace

py::PyResult multidigraph_single_source_dijkstra_path_length(py::Args& a) {
  return multidigraph_single_source(a, false);
}

py::PyResult multidigraph_single_source_dijkstra(py::Args& a) { return multidigraph_single_source(a, true); }

}  // namespace _vko::algorithms::shortest_paths
