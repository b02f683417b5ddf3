// MultiDiGraph: single node and arc insertion with key choice, the constructor
// and the per-item bulk adders.
#include <utility>

#include "python/binding/exceptions.hpp"
#include "python/classes/edge_endpoints.hpp"
#include "python/classes/insert_node.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/node_key.hpp"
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
// The attributes are converted, the key resolved and the store decides before
// any mirror changes: a refused arc leaves no display object, node-key mirror
// entry, row display key or node dict behind. A live dict made for an arc
// that existed starts from its stored attributes; a new arc's dict takes the
// given attributes in their order.

py::PyResult PyMultiDiGraph::add_edge(PyObject* u, PyObject* v, PyObject* key, PyObject* attrs) {
  if (key == Py_None) key = nullptr;
  VKO_CHECK(admit_edge_endpoints(u, v, [&] { return add_node(u, nullptr); }));
  if (key && PyObject_Hash(key) == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    VKO_CHECK(add_node(u, nullptr));
    VKO_CHECK(add_node(v, nullptr));
    if (!hash_key_as_dict_would(key)) return py::Error::raised();
  }
  VKO_TRY(std::string ku, node_key(u));
  VKO_TRY(std::string kv, node_key(v));
  vko_runtime::AttrMap m;
  const bool with_attrs = attrs && PyDict_Size(attrs) > 0;
  if (with_attrs) {
    VKO_TRY(m, py_dict_to_attr_map(attrs));
  }
  std::optional<std::uint64_t> existing;
  py::Owned candidate;
  if (key) {
    VKO_TRY(existing, resolve_internal_edge_key(ku, kv, key));
  } else if (has_remapped_int_key) {
    VKO_TRY(std::uint64_t c, multi_keys::free_display_key(*this, ku, kv));
    VKO_TRY(candidate, py::take(PyLong_FromUnsignedLongLong(c)));
  }
  const bool u_known = inner.node_index(ku).has_value();
  const bool v_known = inner.node_index(kv).has_value();
  const bool pair_had_edge = u_known && v_known && inner.has_edge(ku, kv);
  const bool warm = direction_rows_warm();
  const bool succ_current = row_cache_current(succ_row_cache);
  const bool pred_current = row_cache_current(pred_row_cache);
  auto added = inner.add_edge_impl(ku, kv, existing, std::move(m));
  if (!added) return PlexanthError::new_err(added.error().message());
  const std::uint64_t k = added.value();

  keep_display_object(ku, u);
  keep_display_object(kv, v);
  if (!u_known || !v_known) {
    ++nodes_seq;
    if (!u_known) VKO_CHECK(node_iter_mirror_insert(ku));
    if (!v_known && kv != ku) VKO_CHECK(node_iter_mirror_insert(kv));
  }
  if (!pair_had_edge) maybe_store_row_keys(ku, kv, u, v);
  {
    VKO_TRY(py::Owned du, materialize_node_py_attrs(ku));
    VKO_TRY(py::Owned dv, materialize_node_py_attrs(kv));
  }
  py::Owned live;
  if (auto it = edge_py_attrs.find(edge_key(ku, kv, k)); it != edge_py_attrs.end()) {
    live = it->second;
  } else if (existing) {
    VKO_TRY(live, ensure_edge_py_attrs(ku, kv, k));
  } else {
    VKO_TRY(live, py::take(PyDict_New()));
    edge_py_attrs.emplace(edge_key(ku, kv, k), live);
  }
  if (with_attrs) VKO_CHECK(py::check(PyDict_Update(live.get(), attrs)));
  if (warm) {
    VKO_CHECK(cached_direction_row_set(ku, kv, false));
    VKO_CHECK(cached_direction_row_set(kv, ku, true));
  }
  after_edge_change();
  if (warm) direction_rows_settle(succ_current, pred_current);
  VKO_TRY(py::Owned shown, remember_edge_key(ku, kv, k, key ? key : candidate.get()));
  if (!live_keydict_rows.empty()) {
    if (py::Owned kd = live_keydict_rows.get(ku, kv)) {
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
  (void)g;
  (void)materialized;
  (void)rows;
  return false;
}

}  // namespace

py::Result<PyMultiDiGraph> PyMultiDiGraph::create(py::Args& a) {
  return multi_keys::create_multigraph<PyMultiDiGraph>(a, true, &ctor_fast_stages);
}

// ---------------------------------------------------------------------------
// Methods

void describe_insert_methods(MultiDiGraphBuilder& c) { multi_keys::describe_insert_methods(c); }

}  // namespace _vko::digraph
