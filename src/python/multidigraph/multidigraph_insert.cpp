// MultiDiGraph: single node and arc insertion with key choice, the constructor
// and the per-item bulk adders.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "python/binding/exceptions.hpp"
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
  VKO_TRY(py::Owned before, multi_keys::live_dict_before_merge(*this, req));
  multi_keys::locate_endpoints(*this, req, u, v, located, iu, iv);
  // A new endpoint's display object (the stored one, should there be one,
  // stays) and mirror entry are recorded before the store takes the arc, and
  // taken back should it not. A self-loop's endpoint is new once.
  NewEndpointDisplays displays(*this);
  PyObject* du = nullptr;
  PyObject* dv = nullptr;
  if (!iu) {
    VKO_TRY(du, displays.add(ku, u));
  }
  if (!iv && kv != ku) {
    VKO_TRY(dv, displays.add(kv, v));
  }
  // The endpoints' live dicts too (nothing that fails for memory is left for
  // after the store): a new endpoint's, taken back with its display object;
  // a known one's, from its stored attributes, when not every node has one.
  auto node_dict = [&](std::string_view k, bool known) -> py::Status {
    if (!known) return displays.add_dict(k);
    if (!all_node_dicts) {
      VKO_TRY(py::Owned d, materialize_node_py_attrs(k));
    }
    return py::success;
  };
  VKO_CHECK(node_dict(ku, iu.has_value()));
  if (kv != ku) VKO_CHECK(node_dict(kv, iv.has_value()));
  // And room for the arc's key object, should one be filed.
  // Grown by doubling: room for exactly one more would move every entry on
  // each keyed insertion.
  if (req.candidate || key) {
    const std::size_t want = edge_py_keys.size() + 1;
    if (want > edge_py_keys.values_container().capacity() ||
        static_cast<float>(want) > edge_py_keys.max_load_factor() * static_cast<float>(edge_py_keys.bucket_count()))
      edge_py_keys.reserve(std::max<std::size_t>(16, 2 * edge_py_keys.size()));
  }
  auto added = inner.add_edge_placed_at(ku, iu, kv, iv, req.existing, std::move(req.attrs));
  if (!added) return PlexanthError::new_err(added.error().message());
  displays.keep();
  const Store::EdgePlacement& placed = added.value();
  const std::uint64_t k = placed.key;

  const bool u_new = placed.source_created;
  const bool v_new = placed.target_created && !(ku == kv);
  if (!u_new && !all_displays) du = keep_display_object(ku, u);
  if (!v_new && !all_displays) dv = keep_display_object(kv, v);
  if (u_new || v_new) {
    ++nodes_seq;
    extend_node_index_cache(*this, seq_before, nodes_before);
  }
  // Row display keys of a new pair (one whose only key is the new one). The
  // display objects mostly stand at their nodes' positions (both are filled
  // in node order): the entry there is taken when it names the node.
  auto display_at = [&](std::size_t at, std::string_view key, PyObject* obj) -> PyObject* {
    if (at < node_key_map.size() && node_key_map.key_at_is(at, key)) return node_key_map.object_at(at);
    return keep_display_object(key, obj);
  };
  if (placed.pair_new) {
    if (!du) du = display_at(placed.source_at, ku, u);
    if (!dv) dv = display_at(placed.target_at, kv, v);
    if (same_key_objs_conflict(du, u) || same_key_objs_conflict(dv, v)) store_row_keys_against(ku, kv, u, v, du, dv);
  }
  VKO_TRY(py::Owned live, multi_keys::placed_edge_dict(*this, req, k, std::move(before), attrs, true));
  if (warm) {
    VKO_CHECK(cached_direction_row_set(ku, kv, false));
    VKO_CHECK(cached_direction_row_set(kv, ku, true));
  }
  after_edge_change();
  if (warm) direction_rows_settle(succ_current, pred_current);
  py::Owned shown;
  if (req.candidate || (key && (!req.existing || edge_py_keys.count(edge_key(ku, kv, k))))) {
    VKO_TRY(shown, remember_edge_key(ku, kv, k, key ? key : req.candidate.get()));
  } else if (key) {
    // An arc that shows its internal key keeps showing it.
    shown = py::Owned::borrow(key);
    if (!has_remapped_int_key && !multi_keys::key_is_int(key, k)) has_remapped_int_key = true;
  } else {
    VKO_TRY(shown, py::take(PyLong_FromUnsignedLongLong(k)));
  }
  if (!live_keydict_rows.empty()) {
    if (py::Owned kd = live_keydict_rows.get(ku, kv)) {
      if (!live) {
        VKO_TRY(live, ensure_edge_py_attrs(ku, kv, k));
      }
      VKO_CHECK(py::check(PyDict_SetItem(kd.get(), shown.get(), live.get())));
      live_keydict_rows.refresh_len(ku, kv);
    }
  }
  return shown;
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
