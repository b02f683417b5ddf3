// Graph: the (u, v, w) rows of add_weighted_edges_from as one batch.
//
// Every row still goes through the store's recorded single insertion, so the
// decision records, the node and edge orders and the stored attributes are
// those of the per-item walk, and every edge keeps the live dict add_edge
// would have kept (holding the caller's weight objects). What the batch saves
// is the rest of each call: the endpoints are read once per distinct node
// (exact ints by value, without forming key texts again), each weight is
// converted once, the store is handed node indices, display objects are
// checked once per node, and each edge's live dict is written once, after
// the store has taken every row.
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
#include "python/classes/stored_dicts.hpp"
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
  py::Owned w;                   // the caller's weight object
  vko_runtime::RoveVazir value;  // what the store keeps of it
};

// An edge the batch set a weight on, with the rows that name it first (its
// endpoint keys) and last (the weight its live dict ends with).
struct TouchedEdge {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  // For an edge of the graph before the batch: the dict add_edge makes from
  // its stored data when the first row names it (before the store merges the
  // weight in: the dict keeps its names in that order and, for a name it
  // lacked, the caller's name object).
  py::Owned held;
};

// Records the edge's live dict as add_edge leaves it after the rows naming
// it: the dict made for a held edge, else a new one, with the weight set.
py::Status set_live_weight(PyGraph& g, std::string_view u, std::string_view v, py::Owned held, PyObject* name,
                           PyObject* w) {
  py::Owned live = std::move(held);
  if (!live) {
    live = py::Owned::steal(PyDict_New());
    if (!live) return py::Error::raised();
  }
  VKO_CHECK(py::check(PyDict_SetItem(live.get(), name, w)));
  g.edge_py_attrs.insert_or_assign(PyGraph::edge_key(u, v), std::move(live));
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
  if (!seq || seq->size() >= UINT32_MAX) return false;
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
    if (rows.size() >= UINT32_MAX) return false;
    PyObject* w = PyTuple_GetItem(item.get(), 2);
    std::optional<vko_runtime::RoveVazir> value = kept_weight_value(w);
    if (!value) return false;
    VKO_TRY(std::optional<std::uint32_t> su, nodes.slot(PyTuple_GetItem(item.get(), 0)));
    if (!su) return false;
    VKO_TRY(std::optional<std::uint32_t> sv, nodes.slot(PyTuple_GetItem(item.get(), 1)));
    if (!sv) return false;
    rows.push_back({*su, *sv, py::Owned::borrow(w), std::move(*value)});
  }

  const auto& slots = nodes.slots();
  std::vector<std::optional<std::size_t>> index_of(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (!slots[i].is_new) index_of[i] = inner.node_index(slots[i].key);
  auto pair_of = [&index_of](const WeightedRow& r) {
    const auto a = static_cast<vko_classes::NodeIndex>(*index_of[r.u]);
    const auto b = static_cast<vko_classes::NodeIndex>(*index_of[r.v]);
    return vko_classes::IndexPair(std::min(a, b), std::max(a, b));
  };
  // A name new to an edge's stored data goes after it in the edge's dict
  // (add_edge updates the dict made from the store); the store would sort it
  // in among them: such a batch is left to the per-item walk.
  const std::string name(weight);
  const std::size_t edges_before = inner.edge_count();
  if (edges_before > 0) {
    for (const WeightedRow& r : rows) {
      if (!index_of[r.u] || !index_of[r.v]) continue;
      auto it = inner.edge_map().find(pair_of(r));
      if (it == inner.edge_map().end()) continue;
      if (!weight_name_keeps_order(it->second.get(), name)) return false;
    }
  }

  // Room for the batch once, instead of growing row by row.
  inner.reserve_capacity(new_slot_count(slots), rows.size());
  g.edge_py_attrs.reserve(g.edge_py_attrs.size() + rows.size());

  // One recorded store insertion per row, by node index; a node new to the
  // graph is looked up once, after its first row placed it. The live dicts
  // come after, one per edge in the order the edges were first met (the
  // order single insertions make them in).
  std::vector<TouchedEdge> touched;
  touched.reserve(rows.size());
  std::vector<std::uint32_t> touched_new;  // by store position past edges_before
  touched_new.reserve(rows.size());
  BatchWordMap<std::uint32_t> touched_held;  // by store position below edges_before
  std::size_t done = 0;
  std::uint64_t node_rows = 0;
  std::optional<vko_classes::GraphError> refused;
  std::optional<py::Error> failed;
  const auto& edge_map = inner.edge_map();
  for (; done < rows.size(); ++done) {
    WeightedRow& r = rows[done];
    const auto row = static_cast<std::uint32_t>(done);
    // A row naming an edge the graph held before the batch: the first one
    // makes the edge's dict from the stored data as it is now.
    std::optional<std::size_t> position;
    if (edges_before > 0 && index_of[r.u] && index_of[r.v]) {
      auto it = edge_map.find(pair_of(r));
      if (it != edge_map.end()) position = static_cast<std::size_t>(it - edge_map.begin());
      if (position && *position < edges_before && !touched_held.contains(*position)) {
        StoredDictMaker make;
        py::PyResult held = make(&it->second.get());
        if (!held) {
          failed = std::move(held).error();
          break;
        }
        touched_held.emplace(*position, static_cast<std::uint32_t>(touched.size()));
        touched.push_back({row, row, std::move(*held)});
      }
    }
    const std::size_t edges = inner.edge_count();
    vko_runtime::AttrMap m;
    m.insert_or_assign(name, std::move(r.value));
    auto added = inner.add_edge_with_attrs_at(slots[r.u].key, index_of[r.u], slots[r.v].key, index_of[r.v],
                                              std::move(m));
    if (!added) {
      refused = added.error();
      break;
    }
    if (!index_of[r.u] || !index_of[r.v]) {
      ++node_rows;
      if (!index_of[r.u]) index_of[r.u] = inner.node_index(slots[r.u].key);
      if (!index_of[r.v]) index_of[r.v] = inner.node_index(slots[r.v].key);
    }
    if (inner.edge_count() > edges) {
      touched_new.push_back(static_cast<std::uint32_t>(touched.size()));
      touched.push_back({row, row, py::Owned()});
      continue;
    }
    if (!position) position = static_cast<std::size_t>(edge_map.find(pair_of(r)) - edge_map.begin());
    touched[*position >= edges_before ? touched_new[*position - edges_before] : touched_held.at(*position)].last =
        row;
  }
  for (TouchedEdge& e : touched) {
    const WeightedRow& r = rows[e.first];
    py::Status set = set_live_weight(g, slots[r.u].key, slots[r.v].key, std::move(e.held), weight_name,
                                     rows[e.last].w.get());
    if (!set) {
      if (!failed) failed = std::move(set).error();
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
