// Graph: single node and edge insertion, and the constructor.
#include "python/bridge/errors.hpp"
#include "python/classes/ctor_walk.hpp"
#include "python/classes/edge_attr_input.hpp"
#include "python/classes/edge_endpoints.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/binding/log.hpp"
#include "python/lib/node_key.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/modes.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/graph/graph_insert.hpp"

namespace _vko {

namespace {

constexpr const char* kLogTarget = "quorbel_plexanth";

bool has_entries(PyObject* attrs) { return attrs && PyDict_Size(attrs) > 0; }

py::Status dict_update(PyObject* target, PyObject* source) {
  return py::check(PyDict_Update(target, source));
}

}  // namespace

// ---------------------------------------------------------------------------
// add_node

void log_added_node(std::string_view key) {
  VKO_LOG(py::log::Level::Debug, kLogTarget, std::string("add_node: ").append(key));
}

bool added_nodes_logged() noexcept { return py::log::enabled(py::log::Level::Debug, kLogTarget); }

py::Status PyGraph::add_node(PyObject* node, PyObject* attrs) {
  // A node a dict cannot hold is refused with the dict's own error.
  if (!require_hashable_node_key(node)) return py::Error::raised();
  VKO_TRY(std::string k, canonical_key(node));
  // The attributes are converted before anything changes, so that a value the
  // store cannot take leaves no display object behind for a node it never held.
  vko_runtime::AttrMap m;
  const bool with_attrs = has_entries(attrs);
  if (with_attrs) {
    VKO_TRY(m, py_dict_to_attr_map(attrs));
  }
  const bool is_new = !inner.node_index(k).has_value();
  // Every Python-side step that can fail runs before the store takes the
  // node, and is taken back when one fails.
  GraphInsertionUndo undo(*this);
  undo.keep_display(k, node, is_new);
  if (is_new) VKO_CHECK(undo.mirror_insert(k));
  if (with_attrs) {
    // A dict made here goes again on failure; one there before takes the
    // attributes all or none.
    const bool made = node_py_attrs.find(k) == node_py_attrs.end();
    if (made) undo.new_node_dict(k);
    VKO_TRY(py::Owned live, materialize_node_py_attrs(k));
    VKO_CHECK(made ? dict_update(live.get(), attrs) : undo.merge_dict(live.get(), attrs));
  }
  inner.add_node_with_attrs(k, std::move(m));
  undo.commit();
  log_added_node(k);
  bump_nodes_seq();
  return py::success;
}

// ---------------------------------------------------------------------------
// add_edge
//
// The attribute conversion and the store's refusal test run before anything of
// the graph changes, so a refused edge (a reserved attribute name) or a failed
// conversion leaves the graph exactly as it was. From there on the order of
// effects is: display objects and the node-key mirror for new endpoints,
// adjacency overrides for a new edge, the live edge dict, held rows, the
// store, the counters. Every step before the store can fail and is taken back
// when one does, so a failed call changes nothing.

namespace {

py::Status add_edge_impl(PyGraph& g, PyObject* u, PyObject* v, const EdgeAttrInput& in);

}  // namespace

py::Status PyGraph::add_edge(PyObject* u, PyObject* v, PyObject* attrs, bool adopt_attrs) {
  return add_edge_impl(*this, u, v, EdgeAttrInput::of_dict(attrs, adopt_attrs));
}

py::Status add_edge_with_value(PyGraph& g, PyObject* u, PyObject* v, PyObject* name,
                                      std::string_view name_text, PyObject* value) {
  return add_edge_impl(g, u, v, EdgeAttrInput::of_value(name, name_text, value));
}

namespace {

// cached_adj_set_edge for an edge on its way in: each held row's new entry
// noted in `undo`.
py::Status set_edge_in_held_rows(PyGraph& g, InsertionUndo& undo, std::string_view u, std::string_view v) {
  if (auto it = g.neighbor_key_rows.find(u); it != g.neighbor_key_rows.end()) {
    py::Owned row = it->second;
    VKO_TRY(py::Owned key, g.py_adj_key(u, v));
    VKO_CHECK(undo.set_item(row.get(), key.get(), Py_None));
  }
  if (auto it = g.adj_row_py.find(u); it != g.adj_row_py.end()) {
    py::Owned row = it->second;
    VKO_TRY(py::Owned key, g.py_adj_key(u, v));
    VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(u, v));
    VKO_CHECK(undo.set_item(row.get(), key.get(), d.get()));
  }
  return py::success;
}

py::Status add_edge_impl(PyGraph& g, PyObject* u, PyObject* v, const EdgeAttrInput& in) {
  VKO_CHECK(admit_edge_endpoints(u, v, [&] { return g.add_node(u, nullptr); }));
  // Exact int and str endpoints that the node-index cache's tables find
  // present need no key text: the keys are formed only where a step below
  // reads them (held rows or dicts, an adjacency override, the log). Any
  // other call forms both first, as its errors come before the attributes'.
  EndpointKeys keys(u, v);
  VKO_CHECK(keys.find_or_form(g));
  const std::string_view& ku = keys.u;
  const std::string_view& kv = keys.v;

  vko_runtime::AttrMap m;
  const bool with_attrs = in.with_attrs();
  if (with_attrs) {
    VKO_TRY(m, in.to_store());
  }
  auto& inner = g.inner;
  if (inner.refuses_edge(keys.one_node(), m)) {
    // The store files the refusal as a decision and changes nothing else.
    VKO_CHECK(keys.form());
    auto refused = inner.add_edge_with_attrs(ku, kv, std::move(m));
    if (refused) return py::Error::panic("add_edge: the store accepted an edge it was expected to refuse");
    return bridge::store_refused(refused.error());
  }

  const std::optional<std::size_t> iu = endpoint_node_index(g, u, ku, keys.tu);
  const std::optional<std::size_t> iv = endpoint_node_index(g, v, kv, keys.tv);
  const bool u_new = !iu.has_value();
  const bool v_new = !iv.has_value();
  // Held rows or dicts are reached by key.
  const bool rows_held = !g.neighbor_key_rows.empty() || !g.adj_row_py.empty();
  if (with_attrs || rows_held) VKO_CHECK(keys.form());
  // The edge's live dict and its stored entry are looked up one right after
  // the other, before anything waits on either answer, so that the memory
  // reads of the two hash lookups overlap. Nothing below changes either map
  // before the answers are used.
  const bool dict_held = (with_attrs || rows_held) &&
                         g.edge_py_attrs.find(PyGraph::edge_key_view(ku, kv)) != g.edge_py_attrs.end();
  const std::size_t existing_at = iu && iv ? g.edge_position_between(*iu, *iv) : kNoEdge;
  const bool existed = existing_at != kNoEdge;
  // An edge whose whole live dict would be {name: w} (add_weighted_edges_from
  // on a new edge, or on one with neither stored attributes nor a live dict)
  // keeps w in the weight column instead; room is made before anything
  // changes, and the entry is written once the store took the edge.
  std::optional<std::size_t> column_at;
  if (in.single() && !rows_held && !dict_held) {
    if (!existed) {
      column_at = inner.edge_count();
    } else if (g.weight_column.has(existing_at) || inner.edge_attrs_empty_at(existing_at)) {
      column_at = existing_at;
    }
    if (column_at) {
      VKO_TRY(bool room, g.weight_column.make_room(*column_at, in.name));
      if (!room) column_at.reset();
    }
  }
  GraphInsertionUndo undo(g);
  // A node the store holds has its display object already (or is a plain int
  // of the lazy range), so only new endpoints can record one.
  const bool u_shown = u_new && undo.keep_display(ku, u, true);
  const bool v_shown = v_new && undo.keep_display(kv, v, true);
  if (u_new) VKO_CHECK(undo.mirror_insert(ku));
  if (v_new && !(u_new && ku == kv)) VKO_CHECK(undo.mirror_insert(kv));
  if (!existed) {
    // An endpoint displayed by the object given for it needs no override; for
    // nodes the store holds, the stored display objects are read by index
    // once the vector of them has paid for itself.
    const std::vector<py::Owned>* stored = nullptr;
    if ((iv && !v_shown) || (iu && !u_shown)) stored = g.insert_displays.for_reads(g, 2);
    auto check = [&](const std::string_view& a, const std::string_view& b, const std::optional<std::size_t>& ib,
                     PyObject* obj) __attribute__((always_inline)) -> py::Status {
      if (stored && ib && g.insert_displays.shows_plain(*ib, obj)) return py::success;  // equal to its display: nothing to record
      VKO_CHECK(keys.form());
      if (stored && ib) {
        undo.adj_key_against(a, b, (*stored)[*ib].get(), obj);
      } else {
        undo.adj_key(a, b, obj);
      }
      return py::success;
    };
    if (!v_shown) VKO_CHECK(check(ku, kv, iv, v));
    if (!keys.one_node() && !u_shown) VKO_CHECK(check(kv, ku, iu, u));
  }
  // A dict made here for an edge the store does not hold, and held rows
  // patched for a new edge, are taken back when a later step fails; a dict
  // there before takes the attributes all or none.
  const bool patch_rows = !existed && rows_held;
  const bool new_dict = (with_attrs || patch_rows) && !existed && !dict_held && !column_at;
  if (column_at) {
    // Written below, once the store holds the edge.
  } else if (with_attrs && new_dict) {
    // A new edge: its live dict starts empty (the store holds nothing for it),
    // and no row cache needs it before the edge counter moves.
    VKO_TRY(py::Owned live, in.new_live());
    const NamePairView at = PyGraph::edge_key_view(ku, kv);
    undo.reserve_note();
    g.edge_py_attrs.insert_or_assign(NamePair(std::string(at.first), std::string(at.second)), std::move(live));
    undo.added_pair_entry(g.edge_py_attrs, at.first, at.second);
  } else if (with_attrs) {
    VKO_TRY(py::Owned live, g.materialize_edge_py_attrs(ku, kv));
    VKO_CHECK(in.merge_into(undo, live.get()));
  }
  if (patch_rows) {
    if (new_dict && !with_attrs) {
      // The rows' entry for the edge is its live dict, made by the patch.
      const NamePairView at = PyGraph::edge_key_view(ku, kv);
      undo.reserve_note();
      undo.added_pair_entry(g.edge_py_attrs, at.first, at.second);
    }
    VKO_CHECK(set_edge_in_held_rows(g, undo, ku, kv));
    if (ku != kv) VKO_CHECK(set_edge_in_held_rows(g, undo, kv, ku));
  }
  if (py::log::enabled(py::log::Level::Debug, kLogTarget)) {
    VKO_CHECK(keys.form());
    py::log::record(py::log::Level::Debug, kLogTarget, std::string("add_edge: ").append(ku).append(" -- ").append(kv),
                    __FILE__, __LINE__);
  }
  // Nothing has changed the store since the endpoints were looked up; two
  // given indices leave the names unread (not formed when both were found).
  const std::uint64_t seq_before = g.nodes_seq;
  const std::size_t count_before = inner.node_count();
  auto added = inner.add_edge_with_attrs_at(ku, iu, kv, iv, std::move(m));
  if (!added) return bridge::store_refused(added.error());
  undo.commit();
  // The weight it replaces is released once the counters moved.
  py::Owned replaced;
  if (column_at) replaced = g.weight_column.put(*column_at, in.name, in.value);
  if (u_new || v_new) {
    g.bump_nodes_seq();
    g.insert_displays.extend(g, seq_before, count_before);
    extend_node_index_cache(g, seq_before, count_before, u, v);
  }
  g.bump_edges_seq();
  return py::success;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructor

namespace {

using PendingPairs = vko_classes::OrderedSet<NamePair, SeededHash, MirrorEqual>;

struct CtorWalk : CtorWalkSteps<CtorWalk> {
  PyGraph& g;
  std::vector<vko_classes::NamedEdgeAttrs<std::string>> rows;
  PendingPairs pairs{0, SeededHash{draw_map_seed()}};

  void flush() {
    if (rows.empty()) return;
    g.inner.extend_edges_with_attrs_unrecorded(std::move(rows));
    rows.clear();
    pairs.clear();
    g.bump_nodes_seq();
    g.bump_edges_seq();
  }


  // Accumulates one row; false when the row must take the single path.
  py::Result<bool> accumulate(PyObject* item) {
    std::optional<StagedRow> row = staged_row(item);
    if (!row) return false;
    PyObject* u = row->u;
    PyObject* v = row->v;
    std::string& ku = row->ku;
    std::string& kv = row->kv;
    const bool u_new = !g.inner.node_index(ku) && g.node_key_map.find(ku) == g.node_key_map.end();
    const bool v_new = !g.inner.node_index(kv) && g.node_key_map.find(kv) == g.node_key_map.end();
    g.keep_display_object(ku, u, u_new);
    g.keep_display_object(kv, v, v_new);
    NamePairView pv = PyGraph::edge_key_view(ku, kv);
    if (!g.inner.has_edge(ku, kv) && pairs.find(pv) == pairs.end()) {
      g.maybe_store_adj_key(ku, kv, v);
      if (ku != kv) g.maybe_store_adj_key(kv, ku, u);
      pairs.insert(NamePair(std::string(pv.first), std::string(pv.second)));
    }
    vko_runtime::AttrMap m;
    if (PyObject* d = row->data) {
      py::Owned hold = py::Owned::borrow(d);
      if (PyDict_Size(d) > 0) {
        VKO_TRY(m, py_dict_to_attr_map(d));
        VKO_TRY(py::Owned live, g.materialize_edge_py_attrs(ku, kv));
        VKO_CHECK(py::check(PyDict_Update(live.get(), d)));
      }
    }
    rows.push_back({std::move(ku), std::move(kv), std::move(m)});
    return true;
  }

};

}  // namespace

py::Result<PyGraph> PyGraph::create(py::Args& a) {
  VKO_TRY(py::Owned attrs, py::take(PyDict_New()));
  if (a.var_keywords()) VKO_CHECK(py::check(PyDict_Update(attrs.get(), a.var_keywords().get())));
  VKO_TRY(PyGraph g, PyGraph::new_empty_with_mode(resolved_compatibility_mode()));
  g.graph_attrs = std::move(attrs);
  if (!a.has(0)) return g;
  PyObject* data = a[0].get();
  if (auto mode = vko_graph_instance_mode(data)) {
    g.inner = vko_classes::Graph(*mode);
    return g;
  }
  VKO_TRY(auto materialized, materialize_iterator_edge_list(data, false, false, true));
  if (materialized && materialized->exact_int_stage) {
    if (auto batch = into_batch(std::move(*materialized->exact_int_stage))) {
      VKO_CHECK(add_fresh_exact_int_attr_edge_batch(g, std::move(*batch)));
      return g;
    }
  }
  PyObject* source = materialized ? materialized->rows.get() : data;
  VKO_TRY(BatchOutcome outcome, try_add_edges_from_batch_impl(g, source, materialized.has_value()));
  if (outcome == BatchOutcome::done) return g;
  CtorWalk walk{{}, g, {}};
  VKO_CHECK(walk.run(source));
  return g;
}

namespace {

// ---------------------------------------------------------------------------
// Methods

py::PyResult add_node_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_CHECK(self->add_node(a[0].get(), a.var_keywords().get()));
  return py::none();
}

py::PyResult add_edge_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_CHECK(self->add_edge(a[0].get(), a[1].get(), a.var_keywords().get()));
  return py::none();
}

py::PyResult nodes_seq_getter(py::Self<PyGraph> self) {
  return py::take(PyLong_FromUnsignedLongLong(self->nodes_seq));
}

py::PyResult edges_seq_getter(py::Self<PyGraph> self) {
  return py::take(PyLong_FromUnsignedLongLong(self->edges_seq));
}

void describe_insert_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&add_node_method, py::Borrow::Exclusive>("add_node($self, node_for_adding, **attr)",
                                                    "Add a node, updating its attributes.")
      .method<&add_edge_method, py::Borrow::Exclusive>("add_edge($self, u_of_edge, v_of_edge, **attr)",
                                                       "Add an edge, updating its attributes.")
      .getter<&nodes_seq_getter>("nodes_seq", "Node-mutation counter.")
      .getter<&edges_seq_getter>("edges_seq", "Edge-mutation counter.");
}

const bool registered_graph_insert = add_graph_methods(&describe_insert_methods);

}  // namespace

}  // namespace _vko
