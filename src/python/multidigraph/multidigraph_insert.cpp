// MultiDiGraph: single node and arc insertion with key choice, the constructor
// and the per-item bulk adders.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>

#include "python/bridge/errors.hpp"
#include "python/classes/edge_endpoints.hpp"
#include "python/classes/insert_node.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/node_key.hpp"
#include "python/multidigraph/multidigraph_batch.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

// ---------------------------------------------------------------------------
// add_node

py::Status PyMultiDiGraph::add_node(PyObject* node, PyObject* attrs) {
  return insert_node(*this, node, attrs, /*always_dict=*/true);
}

// ---------------------------------------------------------------------------
// add_edge
//
// The attributes are converted and the key resolved before anything changes;
// a new endpoint's display object, node-key mirror entry and live dict are
// recorded before the store decides and taken back when it refuses the arc (or fails),
// so a refused arc leaves no display object, node-key mirror entry, row
// display key or new endpoint's node dict behind (a known endpoint's dict,
// made from its stored attributes, stays). A live dict made for an arc that existed
// starts from its stored attributes as they were before this call; a new
// arc's dict takes the given attributes in their order. A new arc gets no live dict while the
// store gives its attributes back as they were given (it is made from the
// store at first demand), and no key object while it shows its internal key:
// an arc without a recorded key object shows the int of its internal key,
// and an arc's display key never changes once it exists.

py::PyResult PyMultiDiGraph::add_edge(PyObject* u, PyObject* v, PyObject* key, PyObject* attrs) {
  multi_keys::EdgeRequest req;
  std::optional<std::size_t> iu;
  std::optional<std::size_t> iv;
  VKO_TRY(const bool located, multi_keys::admit_or_locate_edge(*this, req, u, v, key, attrs, iu, iv));
  key = req.key;
  const std::string_view ku = req.ku, kv = req.kv;
  const std::size_t nodes_before = inner.node_count();
  const std::uint64_t seq_before = nodes_seq;
  // Whether every node has its live dict (then only new endpoints need one)
  // and its display object (then only new endpoints need recording, and an
  // existing endpoint's is read only for the row keys of a new pair).
  const bool all_node_dicts = node_py_attrs.size() == nodes_before;
  const bool all_displays = node_key_map.size() == nodes_before;
  const bool warm = direction_rows_warm();
  const bool succ_current = row_cache_current(succ_row_cache);
  const bool pred_current = row_cache_current(pred_row_cache);
  const bool succ_rows_current = snapshot_current(succ_snapshot, nodes_seq, edges_seq);
  const bool pred_rows_current = snapshot_current(pred_snapshot, nodes_seq, edges_seq);
  VKO_TRY(py::Owned before, multi_keys::live_dict_before_merge(*this, req));
  multi_keys::locate_endpoints(*this, req, u, v, located, iu, iv);
  // Every Python-side step that can fail runs before the store takes the
  // arc, noted in `undo`, and is taken back should a later step or the store
  // fail; once the store holds the arc nothing left can fail. First a new
  // endpoint's display object (the stored one, should there be one, stays)
  // and mirror entry, a known one's display object when not every node has
  // one; a self-loop's endpoint is new once.
  InsertionUndo undo;
  PyObject* du = nullptr;
  PyObject* dv = nullptr;
  if (!iu) {
    VKO_TRY(du, new_node_display(*this, undo, ku, u));
  } else if (!all_displays) {
    du = keep_display(*this, undo, ku, u);
  }
  if (kv == ku) {
    dv = du;
  } else if (!iv) {
    VKO_TRY(dv, new_node_display(*this, undo, kv, v));
  } else if (!all_displays) {
    dv = keep_display(*this, undo, kv, v);
  }
  // The endpoints' live dicts: a new endpoint's, taken back with its display
  // object; a known one's, from its stored attributes, when not every node
  // has one.
  auto node_dict = [&](std::string_view k, bool known) -> py::Status {
    if (!known) return new_node_dict(*this, undo, k);
    if (!all_node_dicts) {
      VKO_TRY(py::Owned d, materialize_node_py_attrs(k));
    }
    return py::success;
  };
  VKO_CHECK(node_dict(ku, iu.has_value()));
  if (kv != ku) VKO_CHECK(node_dict(kv, iv.has_value()));
  // Row display keys of a new pair (one whose only key is the new one). The
  // display objects mostly stand at their nodes' positions (both are filled
  // in node order): the entry there is taken when it names the node. Whether
  // the pair is new is asked only when an endpoint shows another object.
  if (!req.existing) {
    auto display_at = [&](std::size_t at, std::string_view key, PyObject* obj) -> PyObject* {
      if (at < node_key_map.size() && node_key_map.key_at_is(at, key)) return node_key_map.object_at(at);
      return keep_display(*this, undo, key, obj);
    };
    if (!du) du = display_at(*iu, ku, u);
    if (!dv) dv = display_at(*iv, kv, v);
    if ((same_key_objs_conflict(du, u) || same_key_objs_conflict(dv, v)) &&
        (!iu || !iv || inner.edge_key_count_by_indices(*iu, *iv) == 0)) {
      // Alive across comparisons that may run Python code.
      py::Owned hold_u = py::Owned::borrow(du), hold_v = py::Owned::borrow(dv);
      note_row_display_key(undo, succ_py_keys, ku, kv, dv, v);
      note_row_display_key(undo, pred_py_keys, kv, ku, du, u);
    }
  }
  // The arc's internal key, where it is needed before the store gives it:
  // for its dict or key object record, or for a held key dict; a keyless
  // arc's key object is made here unless it is one of the cached small ints.
  PyObject* given_key = key ? key : req.candidate.get();
  py::Owned keydict;
  if (!live_keydict_rows.empty()) keydict = live_keydict_rows.get(ku, kv);
  const bool key_made_here = !given_key && iu && !multi_keys::automatic_key_is_small(inner.out_key_count_at(*iu));
  const bool key_recorded = req.candidate || (key && !req.existing);
  const bool key_ahead = keydict || key_made_here || key_recorded || (!req.existing && req.with_attrs);
  const std::uint64_t k_ahead = key_ahead ? multi_keys::new_edge_key(*this, req, iu, iv) : 0;
  py::Owned key_obj;
  if (key_made_here || (keydict && !given_key)) {
    VKO_TRY(key_obj, py::take(PyLong_FromUnsignedLongLong(k_ahead)));
  }
  VKO_TRY(py::Owned live,
          multi_keys::prepared_edge_dict(*this, undo, req, k_ahead, std::move(before), attrs, true, bool(keydict)));
  if (warm) {
    auto set_in_row = [&](const std::optional<DirectionRowCache>& cache, std::string_view row, bool pred) -> py::Status {
      if (!cache || cache->by_key.empty()) return py::success;
      auto it = cache->by_key.find(row);
      if (it == cache->by_key.end()) return py::success;
      py::Owned r = it->second;
      VKO_TRY(py::Owned shown, pred ? py_pred_key(kv, ku) : py_succ_key(ku, kv));
      return undo.set_item(r.get(), shown.get(), Py_None);
    };
    VKO_CHECK(set_in_row(succ_row_cache, ku, false));
    VKO_CHECK(set_in_row(pred_row_cache, kv, true));
  }
  // The key object of a new arc given one (or a chosen display key), and a
  // held key dict's entry.
  if (key_recorded) {
    // Grown by doubling: room for exactly one more would move every entry on
    // each keyed insertion.
    const std::size_t want = edge_py_keys.size() + 1;
    if (want > edge_py_keys.values_container().capacity() ||
        static_cast<float>(want) > edge_py_keys.max_load_factor() * static_cast<float>(edge_py_keys.bucket_count()))
      edge_py_keys.reserve(std::max<std::size_t>(16, 2 * edge_py_keys.size()));
    multi_keys::record_triple(undo, edge_py_keys, edge_key(ku, kv, k_ahead), py::Owned::borrow(given_key));
  }
  if (keydict) VKO_CHECK(undo.set_item(keydict.get(), given_key ? given_key : key_obj.get(), live.get()));
  auto added = inner.add_edge_placed_at(ku, iu, kv, iv, req.existing, std::move(req.attrs));
  if (!added) return bridge::store_refused(added.error());
  undo.commit();
  const Store::EdgePlacement& placed = added.value();
  const std::uint64_t k = placed.key;
  assert(!key_ahead || k == k_ahead);  // the key the notes were made for
  if (placed.source_created || placed.target_created) {
    ++nodes_seq;
    extend_node_index_cache(*this, seq_before, nodes_before, u, v);
  }
  after_edge_change();
  if (warm) direction_rows_settle(succ_current, pred_current);
  // The snapshots' rows: the source's successor row, the target's predecessor row.
  if (succ_rows_current) settle_snapshot(succ_snapshot, true, nodes_seq, edges_seq, {inner.node_index(ku)});
  if (pred_rows_current) settle_snapshot(pred_snapshot, true, nodes_seq, edges_seq, {inner.node_index(kv)});
  if (keydict) live_keydict_rows.refresh_len(ku, kv);
  if (given_key) {
    // An arc that shows its internal key keeps showing it.
    if (!has_remapped_int_key && !multi_keys::key_is_int(given_key, k)) has_remapped_int_key = true;
    return py::Owned::borrow(given_key);
  }
  // Made ahead unless it is a cached small int.
  if (!key_obj) key_obj = py::Owned::steal(PyLong_FromUnsignedLongLong(k));
  return key_obj;
}

py::Status PyMultiDiGraph::show_appended_edge_keys(std::string_view u, std::string_view v, std::size_t kept) {
  return multi_keys::show_appended_keys(*this, u, v, kept);
}

// ---------------------------------------------------------------------------
// Constructor

namespace {

// The constructor's bulk stages, tried in order before the per-row walk: the
// staged keyed batch that came back from the iterator walk, the exact
// int/str keyed list route and the attributed-arc batch. Each either takes
// the whole input (true) or declines with the graph unchanged (false).
py::Result<bool> ctor_fast_stages(PyMultiDiGraph& g, MaterializedIteratorEdgeList* materialized, PyObject* rows) {
  return ctor_batch_stages(g, materialized, rows);
}

}  // namespace

py::Result<PyMultiDiGraph> PyMultiDiGraph::create(py::Args& a) {
  return multi_keys::create_multigraph<PyMultiDiGraph>(a, true, &ctor_fast_stages);
}

// ---------------------------------------------------------------------------
// Methods

void describe_insert_methods(MultiDiGraphBuilder& c) { multi_keys::describe_insert_methods(c); }

}  // namespace _vko::digraph
