// Graph: the (u, v, w) rows of add_weighted_edges_from as one batch.
//
// Every row still goes through the store's recorded single insertion, so the
// decision records, the node and edge orders and the stored attributes are
// those of the per-item walk, and every edge keeps the live dict add_edge
// would have kept (holding the caller's weight objects). What the batch saves
// is the rest of each call: the endpoints are read once per distinct node
// (exact ints by value, without forming key texts again), the store is handed
// node indices, and display objects are checked once per node.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/binding/log.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/classes/weight_rows.hpp"
#include "python/graph/graph_batch_weighted.hpp"
#include "python/graph/graph_batch_access.hpp"
#include "python/graph/graph_batch_rows.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko {

namespace {

// A node of the lazy int range is displayed by the plain int its key spells.
// For the display test any exact int stands in for it: two exact ints of one
// key never differ, and an object of another type always does.
PyObject* lazy_int_stand_in() {
  static PyObject* const zero = PyLong_FromLong(0);
  return zero;
}

struct WeightedRow {
  std::uint32_t u = 0;  // slots
  std::uint32_t v = 0;
  py::Owned w;  // the weight object, converted for the store when its row goes in
};

// Sets `w` under the weight name into the edge's live dict `live`, or into a
// new live dict of the edge (u, v) when `live` is empty.
py::Status set_live_weight(PyGraph& g, std::string_view u, std::string_view v, py::Owned live,
                           PyObject* name, PyObject* w) {
  if (live) return py::check(PyDict_SetItem(live.get(), name, w));
  VKO_TRY(py::Owned made, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_SetItem(made.get(), name, w)));
  g.edge_py_attrs.insert_or_assign(PyGraph::edge_key(u, v), std::move(made));
  return py::success;
}

}  // namespace

py::Result<bool> try_add_weighted_edge_batch(PyGraph& g, PyObject* ebunch, PyObject* weight_name,
                                             std::string_view weight) {
  if (!g.adj_row_py.empty() || !g.neighbor_key_rows.empty() || !g.edge_py_attrs.empty()) return false;
  if (weight.starts_with(vko_classes::kIncompatiblePrefix)) return false;
  // The per-item walk writes one debug record per edge.
  if (py::log::enabled(py::log::Level::Debug, "quorbel_plexanth")) return false;
  auto seq = batch::Seq::of(ebunch);
  if (!seq) return false;
  PyObject* stand_in = lazy_int_stand_in();
  if (!stand_in) return py::Error::raised();

  const std::int64_t lazy_stop = g.lazy_int_node_stop;
  auto display = [&g, lazy_stop, stand_in](std::string_view key) -> PyObject* {
    if (!g.node_key_map.empty()) {
      auto it = g.node_key_map.find(key);
      if (it != g.node_key_map.end()) return it->second.get();
    }
    return lazy_stop > 0 && PyGraph::lazy_int_node_value(lazy_stop, key) ? stand_in : nullptr;
  };
  auto has = [&g](std::string_view key) { return g.inner.node_index(key).has_value(); };
  vko_classes::Graph& inner = g.inner;
  BatchNodeCollector nodes(display, has, inner.node_count() == 0, 2 * seq->size());

  std::vector<WeightedRow> rows;
  rows.reserve(seq->size());
  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq->object(), seq->is_list(), seq->size(), i, 3);
    py::Owned item = seq->at(i, false);
    if (!item) break;
    if (!PyTuple_CheckExact(item.get()) || PyTuple_Size(item.get()) != 3) return false;
    PyObject* w = PyTuple_GetItem(item.get(), 2);
    if (!kept_weight_value(w)) return false;  // converted again when its row goes in
    VKO_TRY(std::optional<std::uint32_t> su, nodes.slot(PyTuple_GetItem(item.get(), 0)));
    if (!su) return false;
    VKO_TRY(std::optional<std::uint32_t> sv, nodes.slot(PyTuple_GetItem(item.get(), 1)));
    if (!sv) return false;
    rows.push_back({*su, *sv, py::Owned::borrow(w)});
  }

  const auto& slots = nodes.slots();
  std::vector<std::optional<std::size_t>> index_of(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (!slots[i].is_new) index_of[i] = inner.node_index(slots[i].key);
  // A name new to an edge's stored data goes after it in the edge's dict
  // (add_edge updates the dict made from the store); the store would sort it
  // in among them: such a batch is left to the per-item walk.
  const std::string name(weight);
  if (inner.edge_count() > 0) {
    for (const WeightedRow& r : rows) {
      if (!index_of[r.u] || !index_of[r.v]) continue;
      const auto a = static_cast<vko_classes::NodeIndex>(*index_of[r.u]);
      const auto b = static_cast<vko_classes::NodeIndex>(*index_of[r.v]);
      auto it = inner.edge_map().find(vko_classes::IndexPair(std::min(a, b), std::max(a, b)));
      if (it == inner.edge_map().end()) continue;
      if (!weight_name_keeps_order(it->second.get(), name)) return false;
    }
  }

  // Room for the batch once, instead of growing row by row.
  inner.reserve_capacity(new_slot_count(slots), rows.size());
  g.edge_py_attrs.reserve(g.edge_py_attrs.size() + rows.size());

  // One recorded store insertion per row, by node index; a node new to the
  // graph is looked up once, after its first row placed it.
  std::size_t done = 0;
  std::uint64_t node_rows = 0;
  std::optional<vko_classes::GraphError> refused;
  std::optional<py::Error> failed;
  const bool held_edges = inner.edge_count() > 0;
  for (WeightedRow& r : rows) {
    const std::string& ku = slots[r.u].key;
    const std::string& kv = slots[r.v].key;
    // The edge's live dict as add_edge finds it before the store merges the
    // weight: for an edge the store holds, the one held (made by this batch)
    // or one made from its stored data; a new edge gets a new dict after.
    // While the graph held no edge before the batch, every edge the store
    // holds has its dict from this batch, found after the store call.
    py::Owned live;
    if (held_edges && index_of[r.u] && index_of[r.v]) {
      const auto a = static_cast<vko_classes::NodeIndex>(*index_of[r.u]);
      const auto b = static_cast<vko_classes::NodeIndex>(*index_of[r.v]);
      if (inner.edge_map().find(vko_classes::IndexPair(std::min(a, b), std::max(a, b))) != inner.edge_map().end()) {
        py::PyResult made = g.materialize_edge_py_attrs(ku, kv);
        if (!made) {
          failed = std::move(made).error();
          break;
        }
        live = std::move(*made);
      }
    }
    const std::size_t edges_before = inner.edge_count();
    std::optional<vko_runtime::RoveVazir> value = kept_weight_value(r.w.get());
    if (!value) {
      failed = py::Error::panic("add_weighted_edges_from: a weight of the batch changed while it was read");
      break;
    }
    vko_runtime::AttrMap m;
    m.insert_or_assign(name, std::move(*value));
    auto added = inner.add_edge_with_attrs_at(ku, index_of[r.u], kv, index_of[r.v], std::move(m));
    if (!added) {
      refused = added.error();
      break;
    }
    if (!index_of[r.u] || !index_of[r.v]) {
      ++node_rows;
      if (!index_of[r.u]) index_of[r.u] = inner.node_index(ku);
      if (!index_of[r.v]) index_of[r.v] = inner.node_index(kv);
    }
    ++done;
    if (!live && inner.edge_count() == edges_before) {
      auto it = g.edge_py_attrs.find(PyGraph::edge_key_view(ku, kv));
      if (it == g.edge_py_attrs.end()) {
        failed = py::Error::panic("add_weighted_edges_from: an edge of the batch lost its live dict");
        break;
      }
      live = it->second;
    }
    py::Status set = set_live_weight(g, ku, kv, std::move(live), weight_name, r.w.get());
    if (!set) {
      failed = std::move(set).error();
      break;
    }
  }

  // The counters end where the single insertions leave them: one node step
  // per row that placed a node, one edge step per row and one for the call.
  const std::uint64_t edge_steps = done + (refused ? 0 : 1);
  if (node_rows > 0) {
    g.nodes_seq += node_rows - 1;
    g.bump_nodes_seq();
  }
  if (edge_steps > 0) {
    g.edges_seq += edge_steps - 1;
    g.bump_edges_seq();
  }
  // Display objects and the node-key mirror of the nodes the store took, in
  // the order the single insertions would have kept them.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const BatchNodeSlot& s = slots[i];
    if (!s.is_new || !index_of[i]) continue;
    g.keep_display_object(s.key, s.obj.get(), true);
    VKO_CHECK(g.node_iter_mirror_insert(s.key));
  }
  if (failed) return std::move(*failed);
  if (refused) return PlexanthError::new_err(refused->message());
  return true;
}

}  // namespace _vko
