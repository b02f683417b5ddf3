// DiGraph: single node and edge insertion, the per-item walks of the bulk
// adders, the constructor and the copy taken over from another DiGraph.
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/classes/ctor_walk.hpp"
#include "python/classes/edge_attr_input.hpp"
#include "python/classes/item_walk.hpp"
#include "python/classes/insert_node.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/edge_endpoints.hpp"
#include "python/classes/unpack.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/node_run.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::digraph {

namespace {

bool has_entries(PyObject* attrs) { return attrs && PyDict_Size(attrs) > 0; }

// Sets every item of `source` into `target`, in `source`'s order.
py::Status set_items(PyObject* target, PyObject* source) {
  return py::check(PyDict_Update(target, source));
}

}  // namespace

// ---------------------------------------------------------------------------
// add_node
//
// An unhashable node is refused with the dict lookup's TypeError before any
// change, and the attributes are converted before the first change, so that
// a failure leaves the graph as it was.

py::Status PyDiGraph::add_node(PyObject* node, PyObject* attrs) {
  VKO_CHECK(show_lazy_int_nodes());
  return insert_node(*this, node, attrs);
}

// ---------------------------------------------------------------------------
// add_edge
//
// The attributes are converted before anything of the graph changes. Then
// display objects and mirror entries of new endpoints, row display keys of a
// new arc, the live arc dict and held rows are made, each taken back should a
// later step fail; the store takes the arc last, and the counters move.

py::Status PyDiGraph::add_edge(PyObject* u, PyObject* v, PyObject* attrs) {
  return add_edge_with(u, v, EdgeAttrInput::of_dict(attrs));
}

py::Status PyDiGraph::add_edge_with(PyObject* u, PyObject* v, const EdgeAttrInput& in) {
  VKO_CHECK(show_lazy_int_nodes());
  VKO_CHECK(admit_edge_endpoints(u, v, [&] { return add_node(u, nullptr); }));
  // Exact int and str endpoints that the node-index cache's tables find
  // present need no key text: the keys are formed only where a step below
  // reads them (display objects, row display keys, held rows or dicts). Any
  // other call forms both first, as its errors come before the attributes'.
  EndpointKeys keys(u, v);
  VKO_CHECK(keys.find_or_form(*this));
  const std::string_view& ku = keys.u;
  const std::string_view& kv = keys.v;
  vko_runtime::AttrMap m;
  const bool with_attrs = in.with_attrs();
  if (with_attrs) {
    VKO_TRY(m, in.to_store());
  }
  const std::optional<std::size_t> iu = endpoint_node_index(*this, u, ku, keys.tu);
  const std::optional<std::size_t> iv = endpoint_node_index(*this, v, kv, keys.tv);
  const bool u_known = iu.has_value();
  const bool v_known = iv.has_value();
  const bool rows_held = !succ_row_cache.empty() || !pred_row_cache.empty();
  // Held rows or dicts are reached by key.
  if (with_attrs || rows_held) VKO_CHECK(keys.form());
  // Every Python-side step that can fail runs before the store takes the
  // arc, noted in `undo`, and is taken back should a later step or the store
  // fail; once the store holds the arc nothing left can fail.
  InsertionUndo undo;
  // A new endpoint's display object and mirror entry; an existing one's
  // display object is read by index once the vector of them has paid for
  // itself (a null entry takes the key lookup).
  const std::vector<py::Owned>* stored = (u_known || v_known) ? insert_displays.for_reads(*this, 2) : nullptr;
  auto display_of = [&](const std::string_view& key, const std::optional<std::size_t>& i,
                        PyObject* obj) -> py::Result<PyObject*> {
    if (i && stored) {
      if (PyObject* d = (*stored)[*i].get()) return d;
    }
    VKO_CHECK(keys.form());
    if (!i) return new_node_display(*this, undo, key, obj);
    return keep_display(*this, undo, key, obj);
  };
  VKO_TRY(PyObject* du, display_of(ku, iu, u));
  PyObject* dv = du;
  if (!keys.one_node()) {
    VKO_TRY(dv, display_of(kv, iv, v));
  }
  // Endpoints shown by equal plain objects (known from the by-index vector
  // without reading the objects) record no row display keys.
  auto shown = [&](const std::optional<std::size_t>& i, PyObject* obj, PyObject* d) {
    return d == obj || (stored && i && insert_displays.shows_plain(*i, obj));
  };
  const bool keys_wanted = !(shown(iu, u, du) && shown(iv, v, dv));
  // Whether the arc is there already, asked only where an answer is needed
  // before the store gives it.
  const bool existed = (with_attrs || rows_held || keys_wanted) && u_known && v_known &&
                       inner.edge_map().find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(*iu),
                                                                    static_cast<vko_classes::NodeIndex>(*iv))) !=
                           inner.edge_map().end();
  if (keys_wanted && !existed) {
    VKO_CHECK(keys.form());
    // Alive across comparisons that may run Python code.
    py::Owned hold_u = py::Owned::borrow(du), hold_v = py::Owned::borrow(dv);
    note_row_display_key(undo, succ_py_keys, ku, kv, dv, v);
    note_row_display_key(undo, pred_py_keys, kv, ku, du, u);
  }
  // The live dict, holding the given attributes: the held one or one built
  // from the stored attributes of an existing arc, which takes them all or
  // none; for a new arc a new one, recorded (so too the empty one held rows
  // show). Without attributes or held rows it is left to its first reader,
  // which builds the same dict from the store.
  if (with_attrs || rows_held) {
    const auto held = edge_py_attrs.find(NamePairView(ku, kv));
    if (held != edge_py_attrs.end() || existed) {
      if (with_attrs) {
        VKO_TRY(py::Owned live, held != edge_py_attrs.end() ? py::PyResult(held->second) : materialize_edge_py_attrs(ku, kv));
        VKO_CHECK(in.merge_into(undo, live.get()));
      }
    } else {
      VKO_TRY(py::Owned live, with_attrs ? in.new_live() : py::take(PyDict_New()));
      undo.reserve_note();
      edge_py_attrs.insert_or_assign(edge_key(ku, kv), std::move(live));
      undo.added_pair_entry(edge_py_attrs, ku, kv);
    }
  }
  if (rows_held) {
    // Held rows show the arc: each entry noted.
    auto set_in_row = [&](RecordedRow* r, py::PyResult key) -> py::Status {
      py::Owned d = r->dict;
      VKO_TRY(py::Owned k, std::move(key));
      VKO_TRY(py::Owned live, materialize_edge_py_attrs(ku, kv));
      return undo.set_item(d.get(), k.get(), live.get());
    };
    if (RecordedRow* r = row_of(succ_row_cache, ku)) VKO_CHECK(set_in_row(r, py_succ_key(ku, kv)));
    if (RecordedRow* r = row_of(pred_row_cache, kv)) VKO_CHECK(set_in_row(r, py_pred_key(kv, ku)));
  }
  const std::uint64_t seq_before = nodes_seq;
  const std::size_t count_before = inner.node_count();
  // Nothing has changed the store since the endpoints were looked up; two
  // given indices leave the names unread (not formed when both were found).
  auto added = inner.add_edge_with_attrs_at(ku, iu, kv, iv, std::move(m));
  if (!added) return bridge::store_refused(added.error());
  undo.commit();
  if (!u_known || !v_known) {
    ++nodes_seq;
    insert_displays.extend(*this, seq_before, count_before);
    extend_node_index_cache(*this, seq_before, count_before, u, v);
  }
  bump_edges_seq();
  return py::success;
}

// ---------------------------------------------------------------------------
// Per-item walks of add_nodes_from and add_edges_from

py::Status PyDiGraph::add_nodes_from_body(PyObject* nodes, PyObject* attrs) {
  VKO_CHECK(show_lazy_int_nodes());
  const bool plain = !attrs || PyDict_Size(attrs) == 0;
  VKO_CHECK(add_nodes_walk(
      *this, nodes, plain,
      [&](PyObject* n) -> py::Status {
        if (PyTuple_Check(n) && PyTuple_Size(n) == 2) {
          VKO_TRY(py::Owned data, py::take(PyDict_New()));
          if (attrs) VKO_CHECK(set_items(data.get(), attrs));
          PyObject* d = PyTuple_GetItem(n, 1);
          if (PyDict_Check(d)) VKO_CHECK(set_items(data.get(), d));
          return add_node(PyTuple_GetItem(n, 0), data.get());
        }
        return add_node(n, attrs);
      },
      [](std::string_view) {}));
  ++nodes_seq;
  return py::success;
}

py::Status PyDiGraph::add_edges_from_body(PyObject* ebunch, PyObject* attrs) {
  VKO_CHECK(show_lazy_int_nodes());
  VKO_CHECK(for_each_item(ebunch, [&](PyObject* e) -> py::Status {
    if (!PyTuple_Check(e))
      return error_to_py(ErrorKind::type, "each edge must be a tuple (u, v) or (u, v, attr_dict)");
    const Py_ssize_t n = PyTuple_Size(e);
    if (n != 2 && n != 3) return error_to_py(ErrorKind::value, "edge tuple must have 2 or 3 elements");
    PyObject* u = PyTuple_GetItem(e, 0);
    PyObject* v = PyTuple_GetItem(e, 1);
    VKO_TRY(py::Owned data, py::take(PyDict_New()));
    if (attrs) VKO_CHECK(set_items(data.get(), attrs));
    if (n == 3) {
      PyObject* d = PyTuple_GetItem(e, 2);
      if (PyDict_Check(d)) {
        VKO_CHECK(set_items(data.get(), d));
      } else {
        VKO_CHECK(add_node(u, nullptr));
        VKO_CHECK(add_node(v, nullptr));
        VKO_TRY(py::Owned converted, py::take(PyDict_New()));
        VKO_TRY(py::Owned update, py::take(PyObject_GetAttrString(converted.get(), "update")));
        VKO_TRY(py::Owned r, py::take(PyObject_CallFunctionObjArgs(update.get(), d, nullptr)));
        VKO_CHECK(set_items(data.get(), converted.get()));
      }
    }
    VKO_CHECK(add_edge(u, v, data.get()));
    return py::success;
  }));
  bump_edges_seq();
  return py::success;
}

// ---------------------------------------------------------------------------
// Constructor

namespace {

// The general walk: rows of usable endpoints are staged for one bulk store
// insertion; every other item takes the single operations, which own the
// errors.
struct CtorWalk : CtorWalkSteps<CtorWalk> {
  PyDiGraph& g;
  std::vector<vko_classes::NamedEdgeAttrs<std::string>> rows;
  vko_classes::OrderedSet<NamePair, SeededHash, MirrorEqual> pairs{0, SeededHash{draw_map_seed()}};
  bool seen_on = false;

  void flush() {
    if (rows.empty()) return;
    g.inner.extend_edges_with_attrs_unrecorded(std::move(rows));
    rows.clear();
    pairs.clear();
    ++g.nodes_seq;
    g.bump_edges_seq();
  }

  static bool exact_int_or_str(PyObject* o) { return PyLong_CheckExact(o) || PyUnicode_CheckExact(o); }

  py::Result<bool> accumulate(PyObject* item) {
    std::optional<StagedRow> row = staged_row(item);
    if (!row) return false;
    PyObject* u = row->u;
    PyObject* v = row->v;
    std::string& ku = row->ku;
    std::string& kv = row->kv;
    if (!seen_on && !(exact_int_or_str(u) && exact_int_or_str(v))) {
      seen_on = true;
      for (const auto& r : rows) pairs.insert(NamePair(r.left, r.right));
    }
    g.keep_display_object(ku, u);
    g.keep_display_object(kv, v);
    if (seen_on && !g.inner.has_edge(ku, kv) && pairs.find(NamePairView(ku, kv)) == pairs.end()) {
      g.maybe_store_row_keys(ku, kv, u, v);
      pairs.insert(NamePair(ku, kv));
    }
    vko_runtime::AttrMap m;
    if (PyObject* d = row->data) {
      py::Owned hold = py::Owned::borrow(d);
      if (PyDict_Size(d) > 0) {
        VKO_TRY(m, py_dict_to_attr_map(d));
        VKO_TRY(py::Owned live, g.materialize_edge_py_attrs(ku, kv));
        VKO_CHECK(set_items(live.get(), d));
      }
    }
    rows.push_back({std::move(ku), std::move(kv), std::move(m)});
    return true;
  }

};

}  // namespace

py::Result<PyDiGraph> PyDiGraph::create(py::Args& a) {
  VKO_TRY(py::Owned attrs, py::take(PyDict_New()));
  PyObject* kw = a.var_keywords().get();
  if (kw) VKO_CHECK(set_items(attrs.get(), kw));
  VKO_TRY(PyDiGraph g, PyDiGraph::new_empty_with_mode(resolved_compatibility_mode()));
  g.graph_dict = std::move(attrs);
  if (!a.has(0)) {
    if (kw) VKO_CHECK(set_items(g.graph_dict.get(), kw));
    return g;
  }
  PyObject* data = a[0].get();
  if (auto mode = vko_graph_instance_mode(data)) {
    g.inner = Store(*mode);
    return g;
  }
  VKO_TRY(auto materialized, materialize_iterator_edge_list(data, false, false, false));
  PyObject* source = materialized ? materialized->rows.get() : data;
  VKO_TRY(bool taken, g.try_add_plain_edge_batch(source, false));
  if (!taken) {
    VKO_TRY(taken, g.try_add_attr_edge_batch(source, false));
  }
  if (!taken) {
    CtorWalk walk{{}, g, {}};
    VKO_CHECK(walk.run(source));
  }
  if (kw) VKO_CHECK(set_items(g.graph_dict.get(), kw));
  return g;
}

// ---------------------------------------------------------------------------
// Methods

namespace {

py::PyResult add_node_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_CHECK(self->add_node(a[0].get(), a.var_keywords().get()));
  return py::none();
}

py::PyResult add_edge_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_CHECK(self->add_edge(a[0].get(), a[1].get(), a.var_keywords().get()));
  return py::none();
}

py::PyResult add_nodes_from_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_CHECK(self->add_nodes_from_body(a[0].get(), a.var_keywords().get()));
  return py::none();
}

py::PyResult add_edges_from_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyObject* attrs = a.var_keywords().get();
  if (!has_entries(attrs)) {
    VKO_TRY(bool taken, self->try_add_plain_edge_batch(a[0].get(), true));
    if (!taken) {
      VKO_TRY(taken, self->try_add_attr_edge_batch(a[0].get(), true));
    }
    if (taken) return py::none();
  }
  VKO_CHECK(self->add_edges_from_body(a[0].get(), attrs));
  return py::none();
}

py::PyResult add_weighted_edges_from_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight_text, a.get_or<py::Str>(1, "weight"));
  py::Owned weight = a.has(1) ? py::Owned::borrow(a[1]) : py::Owned::steal(PyUnicode_FromString("weight"));
  if (!weight) return py::Error::raised();
  PyObject* attrs = a.var_keywords().get();
  // Each item goes in as add_edge(u, v, **{weight: w}). An exact str name
  // (and no further attributes) goes in as one (name, value) pair, without a
  // dict of its own; its text is the one a dict's conversion reads.
  const bool single = !has_entries(attrs) && PyUnicode_CheckExact(weight.get());
  if (single) {
    VKO_TRY(bool taken, self->try_add_weighted_edge_batch(a[0].get(), weight.get(), weight_text));
    if (taken) return py::none();
  }
  VKO_CHECK(for_each_weighted_item(*self, a[0].get(), [&](PyObject* u, PyObject* v, PyObject* w) -> py::Status {
    if (single) return self->add_edge_with(u, v, EdgeAttrInput::of_value(weight.get(), weight_text, w));
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    if (attrs) VKO_CHECK(set_items(d.get(), attrs));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), weight.get(), w)));
    return self->add_edge(u, v, d.get());
  }));
  self->bump_edges_seq();
  return py::none();
}

py::PyResult try_add_edges_from_batch_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(bool taken, self->try_add_plain_edge_batch(a[0].get(), true));
  if (!taken) {
    VKO_TRY(taken, self->try_add_attr_edge_batch(a[0].get(), true));
  }
  return py::boolean(taken);
}

py::PyResult update_method(py::Self<PyDiGraph> self, py::Args& a) {
  if (a.has(0)) {
    VKO_TRY(bool taken, self->try_add_plain_edge_batch(a[0].get(), true));
    if (!taken) {
      VKO_TRY(taken, self->try_add_attr_edge_batch(a[0].get(), true));
    }
    if (!taken) VKO_CHECK(self->add_edges_from_body(a[0].get(), nullptr));
  }
  if (a.has(1)) VKO_CHECK(self->add_nodes_from_body(a[1].get(), nullptr));
  return py::none();
}

py::PyResult absorb_copy_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed other, a.get<py::InstanceOf<PyDiGraph>>(0));
  auto held = py::Ref<PyDiGraph>::take(other);
  if (!held) return py::Error::already_mutably_borrowed();
  VKO_TRY(PyDiGraph copied, PyDiGraph::copy(**held));
  PyDiGraph old = std::exchange(*self, std::move(copied));
  return py::none();
}

void describe_insert_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  c.method<&add_node_method, Borrow::Exclusive>("add_node($self, node_for_adding, **attr)",
                                                "Add a node, updating its attributes.")
      .method<&add_edge_method, Borrow::Exclusive>("add_edge($self, u_of_edge, v_of_edge, **attr)",
                                                   "Add the edge u->v, updating its attributes.")
      .method<&add_nodes_from_method, Borrow::Exclusive>("add_nodes_from($self, nodes_for_adding, **attr)",
                                                         "Add nodes, updating their attributes.")
      .method<&add_edges_from_method, Borrow::Exclusive>("add_edges_from($self, ebunch_to_add, **attr)",
                                                         "Add edges, updating their attributes.")
      .method<&add_weighted_edges_from_method, Borrow::Exclusive>(
          "add_weighted_edges_from($self, ebunch_to_add, weight=\"weight\", **attr)",
          "Add (u, v, w) edges with w under the attribute weight.")
      .method<&try_add_edges_from_batch_method, Borrow::Exclusive>(
          "_try_add_edges_from_batch($self, ebunch_to_add)")
      .method<&update_method, Borrow::Exclusive>("update($self, edges=None, nodes=None)",
                                                 "Add edges, then nodes.")
      .method<&absorb_copy_method, Borrow::Exclusive>("_vko_absorb_copy($self, other)",
                                                      "Take over a copy of another DiGraph.");
}

const bool registered_digraph_insert = add_digraph_methods(&describe_insert_methods);

}  // namespace

}  // namespace _vko::digraph
