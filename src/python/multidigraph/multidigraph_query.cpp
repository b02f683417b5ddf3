// MultiDiGraph: counts, membership, text forms, node collections,
// neighbours, edge data with live key dicts, and the nested adjacency forms.
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/edge_data.hpp"
#include "python/bridge/errors.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/object_methods.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"

namespace _vko::digraph {

namespace {

py::Result<std::string> key_of(PyObject* n) {
  std::optional<std::string> k = node_key_to_string(n);
  if (!k) return py::Error::raised();
  return std::move(*k);
}

// ---------------------------------------------------------------------------
// Counts, membership and text forms

bool plain_type(PyObject* o) {
  return PyBool_Check(o) || PyFloat_CheckExact(o) || PyUnicode_CheckExact(o) || PyLong_CheckExact(o);
}

// The node index of an exact int that fits 64 bits, read without building a
// key string; none for another object (or a non-node: `found` false).
std::optional<std::size_t> exact_int_index(PyMultiDiGraph& g, PyObject* o, bool& exact) {
  exact = false;
  if (!PyLong_CheckExact(o)) return std::nullopt;
  // By value from the int table, once it is built.
  py::Result<std::int64_t> by_value = int_node_index(g, o);
  if (!by_value) {
    std::move(by_value).error().restore();
    PyErr_Clear();
  } else if (*by_value != NodeIndexLookupCache::kIntUnknown) {
    exact = true;
    if (*by_value < 0) return std::nullopt;
    return static_cast<std::size_t>(*by_value);
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  exact = true;
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return g.inner.node_index(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

py::PyResult has_edge_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  PyObject* u = a[0].get();
  PyObject* v = a[1].get();
  PyObject* key = a.has(2) && a[2].get() != Py_None ? a[2].get() : nullptr;
  // Exact int endpoints (and an exact int key while every display key is its
  // internal key): answered by node indices.
  if (!key || (!g.has_remapped_int_key && PyLong_CheckExact(key))) {
    bool u_exact = false, v_exact = false;
    const auto ui = exact_int_index(g, u, u_exact);
    if (u_exact && !ui) return py::boolean(false);
    const auto vi = u_exact ? exact_int_index(g, v, v_exact) : std::nullopt;
    if (u_exact && v_exact) {
      if (!vi) return py::boolean(false);
      if (!key) return py::boolean(g.inner.has_edge_by_indices(*ui, *vi));
      const unsigned long long k = PyLong_AsUnsignedLongLong(key);
      if (!(k == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
        return py::boolean(g.inner.has_edge_key_by_indices(*ui, *vi, k));
      PyErr_Clear();
    }
  }
  return has_edge_of(g, u, v, key);
}

py::PyResult number_of_nodes_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.node_count()));
}

// The keys of u->v, or every edge when u or v is missing.
py::PyResult number_of_edges_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  return number_of_edges_of(*self, a);
}

py::PyResult str_slot(py::Self<PyMultiDiGraph> self) {
  return graph_str_text("MultiDiGraph", self->inner.node_count(), self->inner.edge_count());
}

py::PyResult repr_slot(py::Self<PyMultiDiGraph> self) {
  return graph_repr_text("MultiDiGraph", self->attr_dict(), self->inner.node_count(), self->inner.edge_count());
}

// ---------------------------------------------------------------------------
// Node collections

py::PyResult node_keys_method(py::Self<PyMultiDiGraph> self, py::Args&) { return self->cached_node_key_vec(); }

py::PyResult node_key_set_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_TRY(py::Owned nodes, self->cached_node_key_vec());
  return py::take(PySet_New(nodes.get()));
}

py::PyResult node_key_dict_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  return self->node_iter_mirror_or_init();
}

py::PyResult nbunch_present_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  return nbunch_present_items(a[0].get(), [&](PyObject* e) -> py::Result<bool> {
    VKO_TRY(std::string k, key_of(e));
    return g.inner.node_index(k).has_value();
  });
}

// ---------------------------------------------------------------------------
// Neighbours

// A neighbour without a row display key of its own shows as its node display
// object, read from the node display tuple by position once that pays, else
// looked up by key.
template <bool Succ>
py::PyResult neighbor_list_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  VKO_TRY(std::string k, key_of(a[0].get()));
  const auto& rows = Succ ? g.inner.succ() : g.inner.pred();
  const auto found = rows.find(k);
  if (found == rows.end()) {
    std::optional<std::string> r = repr_text(a[0].get());
    if (!r) return py::Error::raised();
    return bridge::node_not_in_graph(ErrorKind::node_not_found, *r);
  }
  // Read in place: nothing below changes the store, and no collection (which
  // could run a finalizer that does) starts meanwhile.
  CollectorPause pause;
  const auto& row = found->second.values_container();
  const auto& row_keys = Succ ? g.succ_py_keys : g.pred_py_keys;
  // Neighbours with their own row display keys are looked up by them: the
  // node tuple serves only rows without any.
  py::Owned shown;
  if (row_keys.empty()) {
    VKO_TRY(shown, g.node_displays_for_reads(row.size()));
  }
  const std::size_t shown_size = shown ? static_cast<std::size_t>(PyTuple_Size(shown.get())) : 0;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::string_view w = row[i].first;
    const auto at = shown && row_keys.empty() ? g.inner.node_index(w) : std::nullopt;
    py::Owned obj;
    if (at && *at < shown_size) {
      obj = py::Owned::borrow(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(*at)));
    } else if (Succ) {
      VKO_TRY(obj, g.py_succ_key(k, w));
    } else {
      VKO_TRY(obj, g.py_pred_key(k, w));
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), obj.release());
  }
  return out;
}

py::PyResult neighbors_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  return neighbor_list_method<true>(self, a);
}

// PlexanthError "The node {} is not in the digraph." with str(n).
py::Error missing_in_digraph(PyObject* n) {
  std::optional<std::string> text = lossy_str_of(n);
  if (!text) return py::Error::raised();
  return bridge::node_not_in_digraph(*text);
}

// An iterator over n's cached row dict (successors, or predecessors with
// `pred`), the same dict while the graph stands still; with a private
// override in force, over the Python layer's own succ[n] / pred[n].
py::PyResult direction_iter(PyObject* self_obj, PyObject* n, bool pred) {
  if (!plain_type(n) && !hash_key_as_dict_would(n)) return py::Error::raised();
  bool overridden = false;
  {
    auto shared = py::Ref<PyMultiDiGraph>::take(self_obj);
    if (!shared) return py::Error::panic("Already mutably borrowed");
    overridden = (*shared)->has_private_override();
  }
  if (overridden) {
    VKO_TRY(py::Owned rows, py::take(PyObject_GetAttrString(self_obj, pred ? "pred" : "succ")));
    py::Owned row = py::Owned::steal(PyObject_GetItem(rows.get(), n));
    if (!row) {
      if (!PyErr_ExceptionMatches(PyExc_KeyError)) return py::Error::raised();
      PyErr_Clear();
      return missing_in_digraph(n);
    }
    return py::take(PyObject_GetIter(row.get()));
  }
  auto exclusive = py::RefMut<PyMultiDiGraph>::take(self_obj);
  if (!exclusive) return py::Error::panic("Already borrowed");
  PyMultiDiGraph& g = **exclusive;
  std::optional<std::string> k = node_key_to_string(n);
  if (!k) return py::Error::raised();
  const auto index = g.inner.node_index(*k);
  if (!index) return missing_in_digraph(n);
  VKO_TRY(py::Owned row, g.direction_row(*k, *index, pred));
  return py::take(PyObject_GetIter(row.get()));
}

template <bool Pred>
py::PyResult direction_iter_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  return direction_iter(self.object(), a[0].get(), Pred);
}

// ---------------------------------------------------------------------------
// Edge data

// The key dict of u->v: {display key: live dict} in key order (a new dict).
// Handing out the live dicts marks the edges dirty.
py::PyResult build_keydict(PyMultiDiGraph& g, std::string_view u, std::string_view v) {
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  auto keys = g.inner.edge_keys(u, v);
  if (!keys) return out;
  for (std::uint64_t k : *keys) {
    VKO_TRY(py::Owned d, g.ensure_edge_py_attrs(u, v, k));
    VKO_TRY(py::Owned shown, shown_edge_key(g, u, v, k));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), shown.get(), d.get())));
  }
  return out;
}

// A keyed edge's live dict handed out before, found again by node indices: the dicts
// G[u][v][k] and get_edge_data remember (see IndexedEdgeData).
struct EdgeDataHooks {
  static py::Result<std::optional<std::uint64_t>> index(PyMultiDiGraph& g, PyObject* node) {
    VKO_TRY(auto i, cached_exact_node_index(g, node));
    return i ? std::optional<std::uint64_t>(*i) : std::nullopt;
  }
  static py::Owned keyed(const PyMultiDiGraph& g, std::uint64_t u, std::uint64_t v, std::uint64_t k) {
    return g.cached_edge_py_attrs_by_index(u, v, k);
  }
  static void remember_keyed(PyMultiDiGraph& g, std::uint64_t u, std::uint64_t v, std::uint64_t k,
                             const py::Owned& live) {
    g.remember_edge_py_attrs_by_index(u, v, k, live.get());
  }
  // The arc's live dict by node indices (the pair table, no names hashed): the store's
  // attributes when it has no dict yet; empty when there is no such arc.
  template <class Mark>
  static py::PyResult make_keyed(PyMultiDiGraph& g, std::uint64_t u, std::uint64_t v, std::uint64_t k, Mark& mark) {
    const vko_runtime::AttrMap* stored = g.inner.edge_attrs_by_indices(u, v, k);
    if (!stored) return py::Owned();
    mark();
    const auto& nodes = g.inner.nodes().values_container();
    StoredDictMaker make;
    VKO_TRY(py::Owned d, multi_keys::ensure_edge_py_attrs(g, nodes[u].first, nodes[v].first, k,
                                                          [stored] { return stored; }, make));
    g.remember_edge_py_attrs_by_index(u, v, k, d.get());
    return d;
  }
};

py::PyResult get_edge_data_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  return get_edge_data_of(
      g, a, [&] { mark_dirty_for_handout(g); },
      [&](std::string_view u, std::string_view v) { return build_keydict(g, u, v); },
      IndexedEdgeData<PyMultiDiGraph, EdgeDataHooks>{g});
}

// The display keys of u->v as a new set; no live dict is made.
py::PyResult edge_key_set_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(std::string ku, key_of(a[0].get()));
  VKO_TRY(std::string kv, key_of(a[1].get()));
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  if (auto keys = g.inner.edge_keys_iter(ku, kv)) {
    for (std::uint64_t k : *keys) {
      VKO_TRY(py::Owned shown, shown_edge_key(g, ku, kv, k));
      VKO_CHECK(py::check(PySet_Add(out.get(), shown.get())));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Nested adjacency: {node: {neighbour: {key: live dict}}}

// One row of x: successors (or predecessors) as their row display keys, each
// with the key dict of the edge in its own direction.
py::PyResult row_of(PyMultiDiGraph& g, std::string_view x, bool succ) {
  VKO_TRY(py::Owned row, py::take(PyDict_New()));
  const auto& rows = succ ? g.inner.succ() : g.inner.pred();
  auto it = rows.find(x);
  if (it == rows.end()) return row;
  std::vector<std::string> names;
  names.reserve(it->second.size());
  for (const auto& entry : it->second) names.emplace_back(entry.first);
  for (const std::string& m : names) {
    py::Owned shown;
    if (succ) {
      VKO_TRY(shown, g.py_succ_key(x, m));
    } else {
      VKO_TRY(shown, g.py_pred_key(x, m));
    }
    VKO_TRY(py::Owned kd, succ ? build_keydict(g, x, m) : build_keydict(g, m, x));
    VKO_CHECK(py::check(PyDict_SetItem(row.get(), shown.get(), kd.get())));
  }
  return row;
}

py::Status rebuild_adjacency(PyMultiDiGraph& g);

// The shared cache of nested successor rows, rebuilt when a counter moved;
// every arc's live dict is handed out through it, so the arcs are marked
// dirty.
py::Result<DictOfDictsCache*> fresh_cache(PyMultiDiGraph& g) {
  mark_dirty_for_handout(g);
  if (!g.dict_of_dicts_cache || !g.dict_of_dicts_cache->valid_for(g.nodes_seq, g.edges_seq))
    VKO_CHECK(rebuild_adjacency(g));
  if (!g.dict_of_dicts_cache) return error_to_py(ErrorKind::runtime, "dict_of_dicts cache missing after rebuild");
  return g.dict_of_dicts_cache.get();
}

// A nested dict of the caller's own, new at every level but the live dicts
// (SnapshotRows: rows made once per state of the graph, copied into it).
py::PyResult snapshot(PyMultiDiGraph& g, bool succ) {
  mark_dirty_for_handout(g);
  CollectorPause pause;
  std::unique_ptr<SnapshotRows>& rows = succ ? g.succ_snapshot : g.pred_snapshot;
  if (!snapshot_current(rows, g.nodes_seq, g.edges_seq)) {
    auto old = std::exchange(rows, std::make_unique<SnapshotRows>(g.nodes_seq, g.edges_seq));
  }
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  const auto& names = g.inner.nodes().values_container();
  return rows->hand_out(nodes.get(), [&](std::size_t i) { return row_of(g, names[i].first, succ); });
}

py::PyResult adjacency_method(py::Self<PyMultiDiGraph> self, py::Args&) { return snapshot(*self, true); }
py::PyResult adj_getter(py::Self<PyMultiDiGraph> self) { return snapshot(*self, true); }
py::PyResult succ_getter(py::Self<PyMultiDiGraph> self) { return snapshot(*self, true); }
py::PyResult pred_getter(py::Self<PyMultiDiGraph> self) { return snapshot(*self, false); }

template <bool Succ>
py::PyResult row_dict_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  VKO_TRY(std::string k, key_of(a[0].get()));
  if (!g.inner.node_index(k)) {
    PyErr_SetObject(PyExc_KeyError, a[0].get());
    return py::Error::raised();
  }
  mark_dirty_for_handout(g);
  return row_of(g, k, Succ);
}

py::PyResult predecessor_keys_bulk_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    VKO_TRY(py::Owned preds, py::take(PyList_New(0)));
    if (auto row = g.inner.predecessors_iter(node.first)) {
      for (std::string_view p : *row) {
        VKO_TRY(py::Owned obj, g.py_pred_key(node.first, p));
        VKO_CHECK(py::check(PyList_Append(preds.get(), obj.get())));
      }
    }
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, shown.get(), preds.get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
  }
  return out;
}

// {u: {v: cell}}: cells made by view_cls(G, u, v) once per pair and kept in
// the caller's cache dict.
py::PyResult dict_of_dicts_live_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  PyObject* view_cls = a[0].get();
  VKO_TRY(py::Borrowed cache, a.get<py::Dict>(1));
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned du, g.py_node_key(node.first));
    PyObject* found = PyDict_GetItemWithError(cache.get(), du.get());
    py::Owned cells;
    if (found) {
      VKO_TRY(py::Borrowed d, py::Dict::convert(found));
      cells = py::Owned::borrow(d.get());
    } else {
      if (PyErr_Occurred()) return py::Error::raised();
      VKO_TRY(cells, py::take(PyDict_New()));
      VKO_CHECK(py::check(PyDict_SetItem(cache.get(), du.get(), cells.get())));
    }
    VKO_TRY(py::Owned row, py::take(PyDict_New()));
    if (auto nbrs = g.inner.successors(node.first)) {
      for (std::string_view v : *nbrs) {
        VKO_TRY(py::Owned dv, g.py_succ_key(node.first, v));
        PyObject* cell = PyDict_GetItemWithError(cells.get(), dv.get());
        py::Owned held;
        if (cell) {
          held = py::Owned::borrow(cell);
        } else {
          if (PyErr_Occurred()) return py::Error::raised();
          VKO_TRY(held, py::take(PyObject_CallFunctionObjArgs(view_cls, self.object(), du.get(), dv.get(), nullptr)));
          VKO_CHECK(py::check(PyDict_SetItem(cells.get(), dv.get(), held.get())));
        }
        VKO_CHECK(py::check(PyDict_SetItem(row.get(), dv.get(), held.get())));
      }
    }
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), du.get(), row.get())));
  }
  return out;
}

py::Status rebuild_adjacency(PyMultiDiGraph& g) {
  CollectorPause pause;
  auto fresh = std::make_unique<DictOfDictsCache>();
  fresh->rows.reserve(g.inner.node_count());
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    VKO_TRY(py::Owned row, row_of(g, node.first, true));
    fresh->rows.emplace_back(std::move(shown), std::move(row));
  }
  fresh->nodes_tag = g.nodes_seq;
  fresh->edges_tag = g.edges_seq;
  auto old = std::exchange(g.dict_of_dicts_cache, std::move(fresh));
  return py::success;
}

// The nested adjacency shared by every caller while the graph stands still.
py::PyResult adjacency_dict_cached_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_TRY(DictOfDictsCache * cache, fresh_cache(*self));
  return cache->share();
}

py::PyResult native_adjacency_dict_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  return adjacency_dict_cached_method(self, a);
}

py::PyResult rebuild_adjacency_cache_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_CHECK(rebuild_adjacency(*self));
  return py::none();
}

py::PyResult has_succ_py_keys_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  return py::boolean(!self->succ_py_keys.empty());
}

// str(obj) as UTF-8; errors of str() and of the encoding pass through.
py::Result<std::string> str_of(PyObject* obj) {
  VKO_TRY(py::Owned s, py::take(PyObject_Str(obj)));
  std::optional<std::string> text = str_to_string(s.get());
  if (!text) return py::Error::raised();
  return std::move(*text);
}

// One line per node: its text, then per parallel edge the delimiter and the
// successor's text.
py::PyResult adjlist_lines_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(std::string_view delimiter, a.get<py::Str>(0));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    VKO_TRY(std::string line, str_of(shown.get()));
    auto row = g.inner.succ().find(node.first);
    if (row != g.inner.succ().end()) {
      for (const auto& entry : row->second) {
        VKO_TRY(py::Owned nbr, g.py_succ_key(node.first, entry.first));
        VKO_TRY(std::string text, str_of(nbr.get()));
        for (std::size_t i = 0; i < entry.second.size(); ++i) {
          line.append(delimiter);
          line.append(text);
        }
      }
    }
    VKO_TRY(py::Owned s, py::take(PyUnicode_FromStringAndSize(line.data(), static_cast<Py_ssize_t>(line.size()))));
    VKO_CHECK(py::check(PyList_Append(out.get(), s.get())));
  }
  return out;
}

}  // namespace

void describe_query_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.len<&object_methods::len_slot<PyMultiDiGraph>>()
      .contains<&object_methods::contains_slot<PyMultiDiGraph>>()
      .iter<&object_methods::iter_slot<PyMultiDiGraph>>()
      .slot(Py_nb_bool, reinterpret_cast<void*>(&object_methods::bool_slot<PyMultiDiGraph>))
      .str<&str_slot, Borrow::None>()
      .repr<&repr_slot, Borrow::None>()
      .method<&number_of_nodes_method>("order($self)", "Number of nodes.")
      .method<&number_of_edges_method>("number_of_edges_between($self, u=None, v=None)",
                                       "Number of edges from u to v, or of all edges.")
      .method<&object_methods::has_node<PyMultiDiGraph>>("has_node($self, n)", "Whether n is a node.")
      .method<&has_edge_method>("has_edge($self, u, v, key=None)", "Whether an edge (with that key) goes from u to v.")
      .method<&node_keys_method>("_native_node_keys($self)")
      .method<&node_key_set_method>("_native_node_key_set($self)")
      .method<&node_key_dict_method>("_vko_node_key_dict($self)")
      .method<&object_methods::native_node_iter<PyMultiDiGraph>>("_vko_native_node_iter($self)")
      .method<&nbunch_present_method>("_nbunch_present($self, nbunch)")
      .method<&neighbor_list_method<true>>("successors($self, n)", "The successors of n.")
      .method<&neighbors_method>("neighbors($self, n)", "The successors of n.")
      .method<&neighbor_list_method<false>>("predecessors($self, n)", "The predecessors of n.")
      .method<&direction_iter_method<false>, Borrow::None>("_native_neighbors_iter($self, n)")
      .method<&direction_iter_method<true>, Borrow::None>("_native_predecessors_iter($self, n)")
      .method<&get_edge_data_method, Borrow::Exclusive>("get_edge_data($self, u, v, key=None, default=None)",
                                                        "An edge's live attribute dict, or the pair's key dict.")
      .method<&edge_key_set_method>("_native_edge_key_set($self, u, v)")
      .method<&adjacency_method, Borrow::Exclusive>("adjacency($self)", "The nested successor adjacency.")
      .getter<&adj_getter, Borrow::Exclusive>("adj", "The nested successor adjacency.")
      .getter<&succ_getter, Borrow::Exclusive>("succ", "The nested successor adjacency.")
      .getter<&pred_getter, Borrow::Exclusive>("pred", "The nested predecessor adjacency.")
      .method<&row_dict_method<true>, Borrow::Exclusive>("_native_successor_row_dict($self, n)")
      .method<&row_dict_method<false>, Borrow::Exclusive>("_native_predecessor_row_dict($self, n)")
      .method<&predecessor_keys_bulk_method>("_native_predecessor_keys_bulk($self)")
      .method<&dict_of_dicts_live_method>("_native_to_dict_of_dicts_live($self, view_cls, cache)")
      .method<&adjacency_dict_cached_method, Borrow::Exclusive>("adjacency_dict_cached($self)")
      .method<&native_adjacency_dict_method, Borrow::Exclusive>("_native_adjacency_dict($self)")
      .method<&rebuild_adjacency_cache_method, Borrow::Exclusive>("rebuild_adjacency_cache($self)")
      .method<&has_succ_py_keys_method>("_native_has_succ_py_keys($self)")
      .method<&adjlist_lines_method>("_native_generate_adjlist_lines($self, delimiter)");
}

}  // namespace _vko::digraph
