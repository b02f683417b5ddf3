// DiGraph: the batch paths of the constructor and add_edges_from.
//
// A batch is a list or tuple (subclasses included) of at least 8 rows of
// plain batch nodes. It is read whole first, without touching the graph, and
// then committed with one bulk store call (one summary decision record). A
// batch that meets anything it cannot take refuses: nothing has changed and
// the caller's per-item walk, which owns every error text, takes the input.
// The result equals that walk's in node order, edge order, display objects,
// attributes and counters.
#include <functional>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/classes/pair_groups.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/plain_attr_dict.hpp"

namespace _vko::digraph {

namespace {

constexpr Py_ssize_t kMinBatchRows = 8;

// The rows of a list or tuple batch; empty when the input is no batch.
struct Rows {
  PyObject* seq = nullptr;
  Py_ssize_t n = 0;
  bool is_list = false;

  static std::optional<Rows> of(PyObject* o) {
    if (PyList_Check(o)) {
      const Py_ssize_t n = PyList_Size(o);
      if (n < kMinBatchRows) return std::nullopt;
      return Rows{o, n, true};
    }
    if (PyTuple_Check(o)) {
      const Py_ssize_t n = PyTuple_Size(o);
      if (n < kMinBatchRows) return std::nullopt;
      return Rows{o, n, false};
    }
    return std::nullopt;
  }
  // A new reference (Python code run while the row is read may drop it from
  // the list); empty past the current end of a list that shrank.
  py::Owned at(Py_ssize_t i) const {
    if (!is_list) return py::Owned::borrow(PyTuple_GetItem(seq, i));
    if (i >= PyList_Size(seq)) return py::Owned();
    return py::Owned::borrow(PyList_GetItem(seq, i));
  }
};

// A node new to the graph: its display object and node-key mirror entry.
void keep_new_node(PyDiGraph& g, bool mirror, std::string_view key, const py::Owned& obj) {
  if (g.node_key_map.find(key) == g.node_key_map.end()) g.node_key_map.emplace(std::string(key), obj);
  if (mirror && !g.node_iter_mirror_insert(key)) PyErr_Clear();
}

// Lets go of the display object and mirror entry kept for `key`, a node
// that the store did not take after all.
void drop_new_node(PyDiGraph& g, std::string_view key) {
  auto it = g.node_key_map.find(key);
  if (it == g.node_key_map.end()) return;
  g.node_iter_mirror_remove_key(it->second.get());
  g.node_key_map.erase(it);
}

// Keeps the new nodes' display objects and mirror entries (`keep`), then
// runs the store's batch (`place`), which goes in whole or not at all and
// files its record last. Running out of memory on the way lets go of what
// `keep` kept for the nodes the store does not hold, so that the graph is
// as it was.
template <class Keep, class Place, class Keys>
void keep_then_place(PyDiGraph& g, const Keys& new_keys, Keep&& keep, Place&& place) {
  try {
    keep();
    place();
  } catch (...) {
    for (const auto& key : new_keys)
      if (!g.inner.has_node(key)) drop_new_node(g, key);
    throw;
  }
}

// The batch's nodes against this graph, and the count of rows that
// introduced a node new to the graph.
struct Nodes {
  std::function<PyObject*(std::string_view)> display;
  std::function<bool(std::string_view)> has;
  BatchNodeCollector collector;
  std::uint64_t bumps = 0;

  Nodes(const PyDiGraph& g, std::size_t rows)
      : display([&g](std::string_view key) -> PyObject* {
          if (g.node_key_map.empty()) return nullptr;
          auto it = g.node_key_map.find(key);
          return it == g.node_key_map.end() ? nullptr : it->second.get();
        }),
        has([&g](std::string_view key) { return g.inner.has_node(key); }),
        collector(display, has, g.inner.node_count() == 0, 2 * rows) {}

  // Slots of one row's endpoints; nothing when the batch must refuse.
  py::Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> row(PyObject* u, PyObject* v) {
    using Out = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    VKO_TRY(std::optional<std::uint32_t> su, collector.slot(u));
    if (!su) return Out();
    const bool u_new = collector.created_new();
    VKO_TRY(std::optional<std::uint32_t> sv, collector.slot(v));
    if (!sv) return Out();
    const bool fresh = u_new || collector.created_new();
    if (fresh) ++bumps;
    return Out(std::pair(*su, *sv));
  }

  std::string_view key(std::uint32_t s) const { return collector.slots()[s].key; }

  // Display objects and the node-key mirror of the new nodes.
  void commit(PyDiGraph& g) {
    const bool mirror = g.node_iter_mirror_active();
    for (const BatchNodeSlot& s : collector.slots())
      if (s.is_new) keep_new_node(g, mirror, s.key, s.obj);
  }
};

// Rows of exactly two exact ints into a graph without nodes: one walk that
// numbers the nodes by value (no key text per endpoint), then the nodes'
// keys and the arcs by node number in one store call. False when some row
// is of another shape (nothing changed).
bool try_add_fresh_int_pairs(PyDiGraph& g, const Rows& rows, bool bump) {
  if (g.inner.node_count() != 0 || !g.node_key_map.empty() || !g.succ_py_keys.empty() || !g.pred_py_keys.empty())
    return false;
  std::optional<FreshIntPairs> b = walk_fresh_int_pairs(rows.seq, rows.is_list, static_cast<std::size_t>(rows.n));
  if (!b) return false;
  const std::vector<std::string> keys = decimal_keys(b->values);
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  const bool mirror = g.node_iter_mirror_active();
  keep_then_place(
      g, keys,
      [&] {
        g.node_key_map.reserve(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) keep_new_node(g, mirror, keys[i], b->objects[i]);
        std::vector<py::Owned>().swap(b->objects);
      },
      [&] { g.inner.extend_index_edges_unrecorded(views, std::span<const vko_classes::IndexPair>(b->pairs)); });
  g.nodes_seq += b->node_bumps;
  g.bump_edges_seq(b->pairs.size() + (bump ? 1 : 0));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain (u, v) rows

py::Result<bool> PyDiGraph::try_add_plain_edge_batch(PyObject* ebunch, bool bump) {
  VKO_CHECK(show_lazy_int_nodes());
  if (!succ_row_cache.empty() || !pred_row_cache.empty()) return false;
  std::optional<Rows> rows = Rows::of(ebunch);
  if (!rows) return false;
  if (try_add_fresh_int_pairs(*this, *rows, bump)) return true;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(static_cast<std::size_t>(rows->n));
  Nodes nodes(*this, static_cast<std::size_t>(rows->n));
  for (Py_ssize_t i = 0; i < rows->n; ++i) {
    prefetch_rows_ahead(rows->seq, rows->is_list, static_cast<std::size_t>(rows->n), static_cast<std::size_t>(i), 3);
    const py::Owned row = rows->at(i);
    if (!row) break;
    PyObject* item = row.get();
    if (!PyTuple_Check(item) || PyTuple_Size(item) != 2) return false;
    VKO_TRY(auto slots, nodes.row(PyTuple_GetItem(item, 0), PyTuple_GetItem(item, 1)));
    if (!slots) return false;
    pairs.push_back(*slots);
  }
  // Slots stand in order of first appearance, as the store would create the
  // new nodes: number them once, then place the edges by index.
  const auto& slots = nodes.collector.slots();
  std::vector<std::size_t> index_of(slots.size());
  std::vector<std::string_view> new_keys;
  std::size_t next = inner.node_count();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].is_new) {
      index_of[i] = next++;
      new_keys.push_back(slots[i].key);
    } else if (auto at = inner.node_index(slots[i].key)) {
      index_of[i] = *at;
    } else {
      return py::Error::panic("add_edges_from: a batch node the graph held went missing");
    }
  }
  std::vector<vko_classes::IndexEdge> indexed;
  indexed.reserve(pairs.size());
  for (auto [u, v] : pairs) indexed.emplace_back(index_of[u], index_of[v]);
  keep_then_place(
      *this, new_keys, [&] { nodes.commit(*this); }, [&] { inner.extend_index_edges_unrecorded(new_keys, indexed); });
  nodes_seq += nodes.bumps;
  bump_edges_seq(pairs.size() + (bump ? 1 : 0));
  return true;
}

// ---------------------------------------------------------------------------
// (u, v) and (u, v, dict) rows

py::Result<bool> PyDiGraph::try_add_attr_edge_batch(PyObject* ebunch, bool bump) {
  VKO_CHECK(show_lazy_int_nodes());
  if (!succ_row_cache.empty() || !pred_row_cache.empty()) return false;
  std::optional<Rows> rows = Rows::of(ebunch);
  if (!rows) return false;
  // Each row's endpoint slots and store attributes; the slots' keys are read
  // only where needed (a fresh int batch places edges by slot alone).
  std::vector<vko_runtime::AttrMap> attrs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slot_pairs;
  std::vector<py::Owned> dicts;  // each row's own non-empty dict, or empty
  // Exact-int endpoints on a graph without nodes: the store is filled by
  // node index in one fresh-store call.
  bool fresh_ints = inner.node_count() == 0 && inner.edge_count() == 0;
  // Edges whose attributes go into a live dict: those that have one, and
  // those named by a row whose values the store cannot keep exactly.
  vko_classes::OrderedSet<NamePair, SeededHash, MirrorEqual> live{0, SeededHash{draw_map_seed()}};
  // Rows with data, and whether each needs its arc's live dict by itself.
  std::vector<std::size_t> data_rows;
  std::vector<bool> data_live;
  const bool held_arcs = inner.edge_count() > 0;
  std::vector<std::size_t> between_held;  // rows with data between nodes the graph holds
  attrs.reserve(static_cast<std::size_t>(rows->n));
  slot_pairs.reserve(static_cast<std::size_t>(rows->n));
  dicts.reserve(static_cast<std::size_t>(rows->n));
  Nodes nodes(*this, static_cast<std::size_t>(rows->n));
  auto keys_of = [&](std::size_t k) {
    return NamePairView(nodes.key(slot_pairs[k].first), nodes.key(slot_pairs[k].second));
  };
  for (Py_ssize_t i = 0; i < rows->n; ++i) {
    prefetch_rows_ahead(rows->seq, rows->is_list, static_cast<std::size_t>(rows->n), static_cast<std::size_t>(i), 3);
    const py::Owned row = rows->at(i);
    if (!row) break;
    PyObject* item = row.get();
    if (!PyTuple_Check(item)) return false;
    const Py_ssize_t n = PyTuple_Size(item);
    if (n != 2 && !(n == 3 && PyDict_Check(PyTuple_GetItem(item, 2)))) return false;
    PyObject* u = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    if (fresh_ints && !(PyLong_CheckExact(u) && PyLong_CheckExact(v))) fresh_ints = false;
    VKO_TRY(auto slots, nodes.row(u, v));
    if (!slots) return false;
    vko_runtime::AttrMap m;
    py::Owned own;
    if (n == 3) {
      PyObject* d = PyTuple_GetItem(item, 2);
      if (PyDict_Size(d) > 0) {
        // Plain dicts are converted and checked in one walk.
        bool rebuilds = false;
        if (std::optional<PlainAttrDict> plain = plain_attr_dict(d)) {
          m = std::move(plain->map);
          rebuilds = plain->in_store_order;
        } else {
          py::Result<vko_runtime::AttrMap> converted = py_dict_to_attr_map(d);
          if (!converted) {
            // The per-item walk raises this error itself.
            PyErr_Clear();
            return false;
          }
          m = std::move(*converted);
          rebuilds = dict_rebuilds_from_store(d);
        }
        // A reserved name makes add_edge refuse the row (the constructor
        // takes it): add_edges_from leaves such a batch to the per-item walk.
        if (bump && vko_classes::has_incompatible_attr(m)) return false;
        own = py::Owned::borrow(d);
        data_rows.push_back(attrs.size());
        data_live.push_back(!rebuilds || (!edge_py_attrs.empty() &&
                                          edge_py_attrs.find(NamePairView(nodes.key(slots->first),
                                                                          nodes.key(slots->second))) !=
                                              edge_py_attrs.end()));
      }
    }
    attrs.push_back(std::move(m));
    slot_pairs.push_back(*slots);
    dicts.push_back(std::move(own));
  }
  // Names merged into data the arc already has (from an earlier row of this
  // batch) follow that data, as a dict update places them; the store would
  // sort them in. In row order, as the walk met them.
  {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs;
    arcs.reserve(data_rows.size());
    for (const std::size_t k : data_rows) arcs.push_back(slot_pairs[k]);
    const std::vector<bool> merges = pairs_met_before(arcs, nodes.collector.slots().size());
    for (std::size_t j = 0; j < data_rows.size(); ++j) {
      const std::size_t k = data_rows[j];
      const auto [su, sv] = slot_pairs[k];
      if (!merges[j] && held_arcs && !nodes.collector.slots()[su].is_new && !nodes.collector.slots()[sv].is_new)
        between_held.push_back(k);
      if (merges[j] || data_live[j]) live.insert(NamePair(keys_of(k).first, keys_of(k).second));
    }
  }
  // Rows bringing data to an arc that holds some: each node looked up once.
  if (!between_held.empty()) {
    const auto& slots = nodes.collector.slots();
    std::vector<std::optional<std::size_t>> index_of(slots.size());
    auto index = [&](std::uint32_t s) {
      if (!index_of[s]) index_of[s] = inner.node_index(slots[s].key);
      return static_cast<vko_classes::NodeIndex>(index_of[s].value_or(0));
    };
    for (const std::size_t k : between_held) {
      const auto [su, sv] = slot_pairs[k];
      auto it = inner.edge_map().find(vko_classes::IndexPair{index(su), index(sv)});
      if (it != inner.edge_map().end() && !it->second.get().empty())
        live.insert(NamePair(keys_of(k).first, keys_of(k).second));
    }
  }
  // A dict that Python may hold already cannot be put back should the batch
  // fail part way: such a batch goes item by item. Every live dict below is
  // then made here, and goes again on failure.
  for (const NamePair& k : live)
    if (edge_py_attrs.find(NamePairView(k.first, k.second)) != edge_py_attrs.end()) return false;
  auto drop_live = [&] {
    for (const NamePair& k : live)
      if (auto it = edge_py_attrs.find(NamePairView(k.first, k.second)); it != edge_py_attrs.end())
        edge_py_attrs.erase(it);
  };
  // Live dicts start from the store as it stands before the batch, then take
  // the rows' dicts in row order, as the per-item walk would; before the
  // store changes, so that the store's batch is the last step that can fail.
  auto write_live = [&]() -> py::Status {
    for (const NamePair& k : live) {
      VKO_TRY(py::Owned d, materialize_edge_py_attrs(k.first, k.second));
    }
    if (live.empty()) return py::success;
    for (std::size_t i = 0; i < attrs.size(); ++i) {
      if (!dicts[i]) continue;
      auto it = edge_py_attrs.find(keys_of(i));
      if (it == edge_py_attrs.end()) continue;
      const py::Owned target = it->second;
      VKO_CHECK(py::check(PyDict_Update(target.get(), dicts[i].get())));
    }
    return py::success;
  };
  py::Status written = py::success;
  try {
    written = write_live();
  } catch (...) {
    drop_live();
    throw;
  }
  if (!written) {
    drop_live();
    return std::move(written).error();
  }
  const std::uint64_t count = attrs.size();
  std::vector<std::string_view> new_keys;
  try {
    for (const BatchNodeSlot& slot : nodes.collector.slots())
      if (slot.is_new) new_keys.push_back(slot.key);
    keep_then_place(*this, new_keys, [&] { nodes.commit(*this); }, [&] {
      if (fresh_ints) {
        std::vector<std::string> names;
        names.reserve(nodes.collector.slots().size());
        for (const BatchNodeSlot& slot : nodes.collector.slots()) names.push_back(slot.key);
        std::vector<vko_classes::IndexEdgeAttrs> indexed;
        indexed.reserve(attrs.size());
        for (std::size_t i = 0; i < attrs.size(); ++i)
          indexed.push_back({slot_pairs[i].first, slot_pairs[i].second, std::move(attrs[i])});
        inner.extend_fresh_index_edges_with_attrs_unrecorded(std::move(names), std::move(indexed));
      } else {
        std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> staged;
        staged.reserve(attrs.size());
        for (std::size_t i = 0; i < attrs.size(); ++i) {
          const NamePairView k = keys_of(i);
          staged.push_back({k.first, k.second, std::move(attrs[i])});
        }
        inner.extend_edges_with_attrs_unrecorded(std::move(staged));
      }
    });
  } catch (...) {
    drop_live();
    throw;
  }
  nodes_seq += nodes.bumps;
  bump_edges_seq(count + (bump ? 1 : 0));
  return true;
}

}  // namespace _vko::digraph
