// DiGraph: counts, membership, node iteration, successor and predecessor
// rows, edge data, degrees and edge lists. Lists are built from the store's
// rows by node index with the cached tuple of display objects, so no key is
// hashed per element while no row display key exists.
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/graph_equal.hpp"
#include "python/bridge/errors.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/object_methods.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/classes/nbunch.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/decision_records.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"

namespace _vko::digraph {

namespace {

// The node index of `n` when it names a node of the store; empty when it
// does not or cannot (errors dropped). An exact int or str the node-index
// tables answer forms no key; keys of other ints and short strs are formed
// without allocating.
std::optional<std::size_t> present_index(PyDiGraph& g, PyObject* n) {
  if (const std::int64_t known = known_node_index(g, n); known != NodeIndexLookupCache::kIntUnknown) {
    if (known < 0) return std::nullopt;
    return static_cast<std::size_t>(known);
  }
  if (PyLong_CheckExact(n)) {
    // By value from the int table, once it is built.
    py::Result<std::int64_t> by_value = int_node_index(g, n);
    if (!by_value) {
      std::move(by_value).error().restore();
      PyErr_Clear();
    } else if (*by_value != NodeIndexLookupCache::kIntUnknown) {
      if (*by_value < 0) return std::nullopt;
      return static_cast<std::size_t>(*by_value);
    }
    // An int that names the node at its own index needs no key.
    const unsigned long long v = PyLong_AsUnsignedLongLong(n);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
    } else if (g.inner.node_index_matches_int(static_cast<std::size_t>(v))) {
      return static_cast<std::size_t>(v);
    }
  }
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> k = canonical_node_key_in(n, buf);
  if (!k) {
    PyErr_Clear();
    return std::nullopt;
  }
  return g.inner.node_index(k->view());
}

std::optional<std::string> present_key(PyDiGraph& g, PyObject* n) {
  auto i = present_index(g, n);
  if (!i) return std::nullopt;
  return std::string(g.inner.node_key(*i));
}

py::Status missing_in_digraph(PyObject* n) {
  std::optional<std::string> s = lossy_str_of(n);
  if (!s) return py::Error::raised();
  return bridge::node_not_in_digraph(*s);
}

py::PyResult row_dict_at(PyDiGraph& g, std::string_view key, std::size_t at, bool succ, bool keys_only);
py::Status fill_keys_only_row(PyDiGraph& g, const std::string& key, std::size_t at, PyObject* d, bool succ);

// The recorded row dict {row key object: live edge dict} of `key`'s successor
// (or predecessor) row, made at first demand. A key that names no node has no
// row to record. `keys_only`: the dict serves an iterator over its keys and
// is handed out no other way, so its values may stay None.
py::PyResult row_dict(PyDiGraph& g, const std::string& key, bool succ, bool keys_only) {
  const auto at = g.inner.node_index(key);
  if (!at) return py::take(PyDict_New());
  if (RecordedRow* held = (succ ? g.succ_row_cache : g.pred_row_cache).find(*at)) {
    py::Owned d = held->dict;
    if (!keys_only && held->keys_only) {
      held->keys_only = false;
      VKO_CHECK(fill_keys_only_row(g, key, *at, d.get(), succ));
    }
    return d;
  }
  return row_dict_at(g, key, *at, succ, keys_only);
}

// Whether hashing and comparing `k` runs no Python code.
bool hashes_quietly(PyObject* k) {
  return is_exact_str_or_int(k) || is_exact_float(k) || is_exact_bool(k);
}

// Puts each neighbour of the node at index `at` into the new row dict `d`
// under its display object with None as value, while those objects hash
// quietly: no Python code runs then, so the stored row is read in place.
// False at the first other object (the keys put so far stay, in order) or when
// the displays no longer match the store.
py::Result<bool> put_quiet_row(PyDiGraph& g, std::size_t at, bool succ, PyObject* d) {
  VKO_TRY(py::Owned shown, g.cached_node_key_vec());
  // Making the tuple may run a collection, and finalizers with it.
  const auto& rows = succ ? g.inner.succ_rows() : g.inner.pred_rows();
  const Py_ssize_t count = PyTuple_Size(shown.get());
  if (count < 0) return py::Error::raised();
  if (at >= rows.size() || static_cast<std::size_t>(count) != g.inner.node_count()) return false;
  const auto& row = rows[at];
  for (const vko_classes::NodeIndex j : row) __builtin_prefetch(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(j)), 1);
  for (const vko_classes::NodeIndex j : row) {
    PyObject* k = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(j));
    if (!hashes_quietly(k)) return false;
    VKO_CHECK(py::check(PyDict_SetItem(d, k, Py_None)));
  }
  return true;
}

// Puts each neighbour of the node `key` at index `at` into the row dict `d`
// under its row key object (its display object unless the row holds an
// override), with the arc's live edge dict as value, or None when
// `keys_only`. `fill`: `d` holds the row already, and only its None values
// are replaced. The arcs' dicts come from one maker, their stored maps found
// by node indices.
// Only keys whose hash runs no Python code (exact str, int, float, bool) are put
// with None: such a key is hashed again unseen when its value is filled in. At the
// first other key the row is made whole at once (`keys_only` turns false), so each
// such key is hashed once, when it is put, as in a row made whole from the start;
// a fill passes over such keys (they hold their live dicts from the start).
py::Status put_row(PyDiGraph& g, std::string_view key, std::size_t at, bool succ, PyObject* d, bool& keys_only,
                   bool fill) {
  const bool plain = succ ? g.succ_py_keys.empty() : g.pred_py_keys.empty();
  if (keys_only && plain && !fill) {
    VKO_TRY(bool done, put_quiet_row(g, at, succ, d));
    if (done) return py::success;
    // Otherwise the keys put so far are put again, in place, below.
  }
  const auto& stored_row = (succ ? g.inner.succ_rows() : g.inner.pred_rows())[at];
  // The row is copied first: a key's hash or equality runs Python code.
  const std::vector<vko_classes::NodeIndex> row(stored_row.begin(), stored_row.end());
  VKO_TRY(py::Owned shown, g.cached_node_key_vec());
  StoredDictMaker make;
  // The neighbours' names and display objects are fetched for the whole row
  // at once, so their scattered reads overlap.
  for (const vko_classes::NodeIndex j : row) {
    if (!keys_only || !plain) __builtin_prefetch(g.inner.node_key(j).data());
    if (plain) __builtin_prefetch(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(j)), 1);
  }
  bool made_whole = false;
  for (const vko_classes::NodeIndex j : row) {
    py::Owned k;
    if (plain) {
      k = py::Owned::borrow(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(j)));
    } else {
      const std::string_view x = g.inner.node_key(j);
      VKO_TRY(k, succ ? g.py_succ_key(key, x) : g.py_pred_key(key, x));
    }
    const bool quiet_hash = hashes_quietly(k.get());
    if (keys_only && !quiet_hash) {
      keys_only = false;
      made_whole = true;
    }
    if (keys_only) {
      VKO_CHECK(py::check(PyDict_SetItem(d, k.get(), Py_None)));
      continue;
    }
    if (fill && !quiet_hash) continue;
    if (fill) {
      PyObject* held = PyDict_GetItemWithError(d, k.get());
      if (!held && PyErr_Occurred()) return py::Error::raised();
      if (held != Py_None) continue;
    }
    const std::string_view x = g.inner.node_key(j);
    const auto self_index = static_cast<vko_classes::NodeIndex>(at);
    const vko_classes::IndexPair arc = succ ? vko_classes::IndexPair{self_index, j} : vko_classes::IndexPair{j, self_index};
    auto stored = [&]() -> const vko_runtime::AttrMap* {
      auto it = g.inner.edge_map().find(arc);
      return it == g.inner.edge_map().end() ? nullptr : &it->second.get();
    };
    const NamePairView names = succ ? NamePairView(key, x) : NamePairView(x, key);
    VKO_TRY(py::Owned live, live_pair_dict(g.edge_py_attrs, names, stored, make));
    VKO_CHECK(py::check(PyDict_SetItem(d, k.get(), live.get())));
  }
  // The keys put with None before the row was made whole get their live dicts.
  bool whole = false;
  if (made_whole) return put_row(g, key, at, succ, d, whole, true);
  return py::success;
}

// Makes and records the row dict of the node `key` at index `at`, which has
// none recorded yet. `keys_only`: for an iterator over its keys; the values
// stay None until the dict is handed out (fill_keys_only_row).
py::PyResult row_dict_at(PyDiGraph& g, std::string_view key, std::size_t at, bool succ, bool keys_only) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  VKO_CHECK(put_row(g, key, at, succ, d.get(), keys_only, false));
  const bool empty = (succ ? g.inner.succ_rows() : g.inner.pred_rows())[at].empty();
  if (!empty) g.mark_edges_dirty();
  auto& cache = succ ? g.succ_row_cache : g.pred_row_cache;
  if (!cache.put(at, g.inner.node_count(), RecordedRow{d, keys_only && !empty})) return py::Error::no_memory();
  return d;
}

// Before a recorded row dict made for its keys alone is handed out (its mark
// already taken off): the live edge dicts in place of its None values. Values
// are replaced in place, so iterators over the dict go on.
py::Status fill_keys_only_row(PyDiGraph& g, const std::string& key, std::size_t at, PyObject* d, bool succ) {
  if ((succ ? g.inner.succ_rows() : g.inner.pred_rows())[at].empty()) return py::success;
  bool keys_only = false;
  py::Status done = put_row(g, key, at, succ, d, keys_only, true);
  if (!done) {
    // Not yet filled: asked again next time.
    RecordedRow* held = (succ ? g.succ_row_cache : g.pred_row_cache).find(at);
    if (held && held->dict.get() == d) held->keys_only = true;
  }
  g.mark_edges_dirty();
  return done;
}

// The row dict behind successors(n) (predecessors when !succ), for an
// iterator over its keys: a row made here is recorded with None values.
py::PyResult row_dict_of(PyDiGraph& g, PyObject* n, bool succ, std::size_t* index = nullptr) {
  if (!hash_key_as_dict_would(n)) return py::Error::raised();
  // An exact int or str is found by value in the node-index cache's tables
  // once they are built: no key text is formed and the store is not asked.
  // Tables already built answer first.
  std::int64_t by_value = known_node_index(g, n);
  const bool unknown = by_value == NodeIndexLookupCache::kIntUnknown;
  if (unknown && PyLong_CheckExact(n)) {
    VKO_TRY(by_value, int_node_index(g, n));
  } else if (unknown && PyUnicode_CheckExact(n)) {
    VKO_TRY(by_value, str_node_index(g, n));
  }
  if (by_value == NodeIndexLookupCache::kIntAbsent) return missing_in_digraph(n).error();
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> k;
  std::optional<std::size_t> at;
  if (by_value >= 0) {
    at = static_cast<std::size_t>(by_value);
  } else {
    k = canonical_node_key_in(n, buf);
    if (!k) return py::Error::raised();
    at = g.inner.node_index(k->view());
    if (!at) return missing_in_digraph(n).error();
  }
  if (index) *index = *at;
  if (RecordedRow* held = (succ ? g.succ_row_cache : g.pred_row_cache).find(*at)) return held->dict;
  return row_dict_at(g, k ? k->view() : g.inner.node_key(*at), *at, succ, true);
}

// ---------------------------------------------------------------------------
// Counts and membership

py::PyResult has_node_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(bool in, object_methods::store_has_node(*self, a[0].get()));
  return py::boolean(in);
}

// Whether the store holds the arc between the nodes at indices u and v.
bool has_arc_at(const PyDiGraph& g, std::size_t u, std::size_t v) {
  return g.arc_position(u, v) != kNoEdge;
}

// The node index of an endpoint of has_edge: an object of no exact str, int, bool or
// float type must hash (the dict lookup's TypeError otherwise); exact strs and ints go
// through the node-index cache. Errors of forming the key propagate.
py::Result<std::optional<std::size_t>> edge_end_index(PyDiGraph& g, PyObject* n) {
  if (is_exact_str_or_int(n)) return cached_exact_node_index(g, n);
  if (!hashes_quietly(n) && !hash_key_as_dict_would(n)) return py::Error::raised();
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> k = canonical_node_key_in(n, buf);
  if (!k) return py::Error::raised();
  return g.inner.node_index(k->view());
}

// Whether the arc u -> v exists. Two exact strs are both resolved; otherwise v is not
// looked at when u is no node.
py::PyResult has_edge_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  PyObject* u = a[0].get();
  PyObject* v = a[1].get();
  VKO_TRY(const std::optional<std::size_t> iu, edge_end_index(g, u));
  const bool both_strs = is_exact_str(u) && is_exact_str(v);
  if (!iu && !both_strs) return py::boolean(false);
  VKO_TRY(const std::optional<std::size_t> iv, edge_end_index(g, v));
  return py::boolean(iu && iv && has_arc_at(g, *iu, *iv));
}

py::PyResult number_of_nodes_method(py::Self<PyDiGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.node_count()));
}

py::PyResult order_method(py::Self<PyDiGraph> self, py::Args& a) { return number_of_nodes_method(self, a); }

py::PyResult number_of_edges_method(py::Self<PyDiGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.edge_count()));
}

py::PyResult number_of_edges_between_method(py::Self<PyDiGraph> self, py::Args& a) {
  if (a.has(0) && a.has(1)) {
    VKO_TRY(std::string u, PyDiGraph::node_key(a[0].get()));
    VKO_TRY(std::string v, PyDiGraph::node_key(a[1].get()));
    return py::take(PyLong_FromLong(self->inner.has_edge(u, v) ? 1 : 0));
  }
  return py::take(PyLong_FromSize_t(self->inner.edge_count()));
}

py::PyResult str_slot(py::Self<PyDiGraph> self) {
  return graph_str_text("DiGraph", self->inner.node_count(), self->inner.edge_count());
}

py::PyResult repr_slot(py::Self<PyDiGraph> self) {
  return graph_repr_text("DiGraph", self->graph_dict.get(), self->inner.node_count(), self->inner.edge_count());
}

py::PyResult mode_getter(py::Self<PyDiGraph> self) {
  return py::take(PyUnicode_FromString(self->inner.mode() == vko_runtime::CompatibilityMode::strict ? "strict"
                                                                                                    : "hardened"));
}

py::PyResult is_directed_method(py::Self<PyDiGraph>, py::Args&) { return py::boolean(true); }
py::PyResult is_multigraph_method(py::Self<PyDiGraph>, py::Args&) { return py::boolean(false); }

// The items of nbunch that are nodes, in order; None when an item cannot be hashed.
py::PyResult nbunch_present_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  return nbunch_present_items(a[0].get(), [&](PyObject* e) -> py::Result<bool> {
    return present_index(g, e).has_value();
  });
}

// ---------------------------------------------------------------------------
// Nodes

py::PyResult node_keys_method(py::Self<PyDiGraph> self, py::Args&) {
  return self->cached_node_key_vec();
}

// (display object, [row keys]) per node in node order, of successor (or
// predecessor) rows.
py::PyResult key_lists(PyDiGraph& g, bool succ) {
  CollectorPause pause;
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  const auto& rows = succ ? g.inner.succ_rows() : g.inner.pred_rows();
  const bool plain = (succ ? g.succ_py_keys : g.pred_py_keys).empty();
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(rows.size()))));
  for (std::size_t p = 0; p < rows.size(); ++p) {
    VKO_TRY(py::Owned row, py::take(PyList_New(static_cast<Py_ssize_t>(rows[p].size()))));
    for (std::size_t j = 0; j < rows[p].size(); ++j) {
      const auto q = rows[p][j];
      py::Owned k;
      if (plain) {
        k = py::Owned::borrow(PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(q)));
      } else {
        VKO_TRY(k, succ ? g.py_succ_key(g.inner.node_key(p), g.inner.node_key(q))
                        : g.py_pred_key(g.inner.node_key(p), g.inner.node_key(q)));
      }
      PyList_SetItem(row.get(), static_cast<Py_ssize_t>(j), k.release());
    }
    PyObject* t = PyTuple_Pack(2, PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(p)), row.get());
    if (!t) return py::Error::raised();
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(p), t);
  }
  return out;
}

py::PyResult adjacency_method(py::Self<PyDiGraph> self, py::Args&) { return key_lists(*self, true); }
py::PyResult adjacency_keys_method(py::Self<PyDiGraph> self, py::Args&) { return key_lists(*self, true); }
py::PyResult predecessor_keys_bulk_method(py::Self<PyDiGraph> self, py::Args&) { return key_lists(*self, false); }

// {node: {successor row key: live edge dict}} in node and row order.
py::PyResult adjacency_dict_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  CollectorPause pause;
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  const std::size_t n = g.inner.node_count();
  bool handed_out = false;
  for (std::size_t p = 0; p < n; ++p) {
    const std::string u(g.inner.node_key(p));
    const std::vector<vko_classes::NodeIndex> row = g.inner.succ_rows()[p].to_vector();
    VKO_TRY(py::Owned inner_dict, py::take(PyDict_New()));
    for (auto q : row) {
      const std::string v(g.inner.node_key(q));
      VKO_TRY(py::Owned k, g.py_succ_key(u, v));
      VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(u, v));
      VKO_CHECK(py::check(PyDict_SetItem(inner_dict.get(), k.get(), d.get())));
      handed_out = true;
    }
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(p)),
                                       inner_dict.get())));
  }
  if (handed_out) g.mark_edges_dirty();
  return out;
}

py::PyResult has_succ_py_keys_method(py::Self<PyDiGraph> self, py::Args&) {
  return py::boolean(!self->succ_py_keys.empty());
}
py::PyResult has_pred_py_keys_method(py::Self<PyDiGraph> self, py::Args&) {
  return py::boolean(!self->pred_py_keys.empty());
}

py::PyResult node_key_dict_method(py::Self<PyDiGraph> self, py::Args&) { return self->node_iter_mirror_or_init(); }

// ---------------------------------------------------------------------------
// Rows

py::PyResult successors_method(py::Self<PyDiGraph> self, py::Args& a) {
  std::size_t at = 0;
  VKO_TRY(py::Owned d, row_dict_of(*self, a[0].get(), true, &at));
  if (!self->row_dict_whole(d.get(), at, true)) {
    // Two successors under one key: each is listed, as out_degree counts it.
    VKO_TRY(py::Owned list, self->row_key_list(at, true));
    return py::take(PyObject_GetIter(list.get()));
  }
  return py::take(PyObject_GetIter(d.get()));
}

py::PyResult neighbors_method(py::Self<PyDiGraph> self, py::Args& a) { return successors_method(self, a); }

// The row dict of a node; KeyError(node) for a node the store lacks.
py::PyResult row_dict_or_key_error(PyDiGraph& g, PyObject* n, bool succ) {
  VKO_TRY(std::string k, PyDiGraph::node_key(n));
  if (!g.inner.has_node(k)) {
    PyErr_SetObject(PyExc_KeyError, n);
    return py::Error::raised();
  }
  return row_dict(g, k, succ, false);
}

py::PyResult successor_row_dict_method(py::Self<PyDiGraph> self, py::Args& a) {
  return row_dict_or_key_error(*self, a[0].get(), true);
}

py::PyResult adjacency_row_dict_method(py::Self<PyDiGraph> self, py::Args& a) {
  return row_dict_or_key_error(*self, a[0].get(), true);
}

py::PyResult predecessor_row_dict_method(py::Self<PyDiGraph> self, py::Args& a) {
  return row_dict_or_key_error(*self, a[0].get(), false);
}

// With a private override installed, the predecessor container the Python
// layer put in place answers: iter(self.pred[n]).
py::PyResult predecessors_iter_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyObject* n = a[0].get();
  if (!hash_key_as_dict_would(n)) return py::Error::raised();
  bool overridden = false;
  {
    auto shared = py::Ref<PyDiGraph>::take(self.object());
    if (!shared) return py::Error::panic("Already mutably borrowed");
    const InstanceDictGc& gc = *(*shared)->instance_dict_gc;
    overridden = gc.private_nodes || gc.private_adjacency || gc.private_direction;
  }
  if (overridden) {
    VKO_TRY(py::Owned pred, py::take(PyObject_GetAttrString(self.object(), "pred")));
    py::Owned row = py::Owned::steal(PyObject_GetItem(pred.get(), n));
    if (!row) {
      if (!PyErr_ExceptionMatches(PyExc_KeyError)) return py::Error::raised();
      PyErr_Clear();
      return missing_in_digraph(n).error();
    }
    return py::take(PyObject_GetIter(row.get()));
  }
  auto exclusive = py::RefMut<PyDiGraph>::take(self.object());
  if (!exclusive) return py::Error::panic("Already borrowed");
  std::size_t at = 0;
  VKO_TRY(py::Owned d, row_dict_of(**exclusive, n, false, &at));
  if (!(*exclusive)->row_dict_whole(d.get(), at, false)) {
    VKO_TRY(py::Owned list, (*exclusive)->row_key_list(at, false));
    return py::take(PyObject_GetIter(list.get()));
  }
  return py::take(PyObject_GetIter(d.get()));
}

py::PyResult predecessors_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyObject* n = a[0].get();
  VKO_TRY(std::string k, PyDiGraph::node_key(n));
  auto preds = self->inner.predecessors(k);
  if (!preds) {
    std::optional<std::string> r = repr_text(n);
    if (!r) return py::Error::raised();
    return bridge::node_not_in_graph(ErrorKind::node_not_found, *r);
  }
  std::vector<std::string> names(preds->begin(), preds->end());
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(names.size()))));
  for (std::size_t i = 0; i < names.size(); ++i) {
    VKO_TRY(py::Owned obj, self->py_pred_key(k, names[i]));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), obj.release());
  }
  return list;
}

// The arc's live dict by node indices: from the index-keyed cache G[u][v]
// fills too, else found or made by the arc's storage position.
py::PyResult get_edge_data_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  PyObject* dflt = a.has(2) ? a[2].get() : Py_None;
  if (!hash_key_as_dict_would(a[0].get()) || !hash_key_as_dict_would(a[1].get())) return py::Error::raised();
  const std::optional<std::size_t> s = present_index(g, a[0].get());
  const std::optional<std::size_t> t = s ? present_index(g, a[1].get()) : std::nullopt;
  if (!s || !t) return py::Owned::borrow(dflt);
  // No Python code runs from here on: the indices and the position stand.
  const PyDiGraph::HeldArcDict held = g.held_arc_dict(*s, *t);
  if (held.dict) return py::Owned::borrow(held.dict);
  if (held.position == kNoEdge) return py::Owned::borrow(dflt);
  return g.hand_out_arc_dict_at(*s, *t, held.position);
}

// ---------------------------------------------------------------------------
// Degrees

py::PyResult one_degree(PyDiGraph& g, PyObject* n, bool out) {
  std::optional<std::string> k = present_key(g, n);
  if (!k) return py::take(PyLong_FromLong(0));
  return py::take(PyLong_FromSize_t(out ? g.inner.out_degree(*k) : g.inner.in_degree(*k)));
}

py::PyResult out_degree_method(py::Self<PyDiGraph> self, py::Args& a) { return one_degree(*self, a[0].get(), true); }
py::PyResult in_degree_method(py::Self<PyDiGraph> self, py::Args& a) { return one_degree(*self, a[0].get(), false); }

enum class DegreeKind { out, in };

std::size_t degree_at(const PyDiGraph& g, std::size_t i, DegreeKind kind) {
  return kind == DegreeKind::out ? g.inner.succ_rows()[i].size() : g.inner.pred_rows()[i].size();
}

template <DegreeKind Kind>
py::PyResult degree_counts_method(py::Self<PyDiGraph> self, py::Args&) {
  const std::size_t n = self->inner.node_count();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned v, py::take(PyLong_FromSize_t(degree_at(*self, i, Kind))));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v.release());
  }
  return list;
}

// The degrees the undirected view shows, in node order: the distinct
// neighbours over both rows (a reciprocal pair counts once) plus 2 for a
// self-loop. `seen[j]` holds the last node (plus one) whose rows listed j.
py::PyResult undirected_degree_counts_method(py::Self<PyDiGraph> self, py::Args&) {
  const std::size_t n = self->inner.node_count();
  const auto& succ = self->inner.succ_rows();
  const auto& pred = self->inner.pred_rows();
  std::vector<std::size_t> seen(n, 0);
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t degree = 0;
    bool self_loop = false;
    auto count = [&](const auto& row) {
      for (auto j : row) {
        const auto at = static_cast<std::size_t>(j);
        if (at == i) {
          self_loop = true;
        } else if (seen[at] != i + 1) {
          seen[at] = i + 1;
          ++degree;
        }
      }
    };
    count(succ[i]);
    count(pred[i]);
    VKO_TRY(py::Owned v, py::take(PyLong_FromSize_t(degree + (self_loop ? 2 : 0))));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v.release());
  }
  return list;
}

template <DegreeKind Kind>
py::PyResult degree_pairs_method(py::Self<PyDiGraph> self, py::Args&) {
  VKO_TRY(py::Owned keys, self->cached_node_key_vec());
  const std::size_t n = self->inner.node_count();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* node = PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(i));
    VKO_TRY(py::Owned v, py::take(PyLong_FromSize_t(degree_at(*self, i, Kind))));
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, node, v.get())));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

// ---------------------------------------------------------------------------
// Edge lists

// Out-edge order (reversed: in-edge order) as pairs of display objects.
template <bool In, bool Swap>
py::PyResult edge_pairs(PyDiGraph& g) {
  CollectorPause pause;
  const std::size_t m = g.inner.edge_count();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(m))));
  const auto& rows = In ? g.inner.pred_rows() : g.inner.succ_rows();
  auto& overrides = In ? g.pred_py_keys : g.succ_py_keys;
  Py_ssize_t pos = 0;
  if (overrides.empty()) {
    VKO_TRY(py::Owned keys, g.cached_node_key_vec());
    for (std::size_t p = 0; p < rows.size(); ++p) {
      PyObject* owner = PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(p));
      for (auto q : rows[p]) {
        PyObject* other = PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(q));
        // Out rows give (owner, other); in rows (other, owner); Swap turns them round.
        PyObject* a = (In != Swap) ? other : owner;
        PyObject* b = (In != Swap) ? owner : other;
        PyObject* t = PyTuple_Pack(2, a, b);
        if (!t) return py::Error::raised();
        PyList_SetItem(list.get(), pos++, t);
      }
    }
    return list;
  }
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const std::string owner_key(g.inner.node_key(p));
    VKO_TRY(py::Owned owner, g.py_node_key(owner_key));
    for (auto q : rows[p]) {
      const std::string other_key(g.inner.node_key(q));
      VKO_TRY(py::Owned other, In ? g.py_pred_key(owner_key, other_key) : g.py_succ_key(owner_key, other_key));
      PyObject* a = (In != Swap) ? other.get() : owner.get();
      PyObject* b = (In != Swap) ? owner.get() : other.get();
      PyObject* t = PyTuple_Pack(2, a, b);
      if (!t) return py::Error::raised();
      PyList_SetItem(list.get(), pos++, t);
    }
  }
  return list;
}

py::PyResult edges_no_data_method(py::Self<PyDiGraph> self, py::Args&) { return edge_pairs<false, false>(*self); }
py::PyResult in_edges_no_data_method(py::Self<PyDiGraph> self, py::Args&) { return edge_pairs<true, false>(*self); }
py::PyResult reverse_edges_no_data_method(py::Self<PyDiGraph> self, py::Args&) {
  return edge_pairs<true, true>(*self);
}

// (u, v, live dict) triples, cached while both counters stand.
template <bool In>
py::PyResult edges_with_data(PyDiGraph& g) {
  CollectorPause pause;
  std::optional<TaggedList>& cache = In ? g.in_edges_data_cache : g.out_edges_data_cache;
  if (!(cache && cache->nodes_tag == g.nodes_seq && cache->edges_tag == g.edges_seq)) {
    const std::size_t m = g.inner.edge_count();
    VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(m))));
    // Rows by index: live dicts are made below, which does not change the store.
    const auto& rows = In ? g.inner.pred_rows() : g.inner.succ_rows();
    VKO_TRY(py::Owned keys, g.cached_node_key_vec());
    const bool plain = (In ? g.pred_py_keys : g.succ_py_keys).empty();
    // On a graph that has handed out no arc dict yet, or few, the missing
    // dicts are made from the store in walk order and filed meanwhile, then
    // the tuples are built (see FreshEdgeDicts).
    StoredDictMaker make;
    FreshEdgeDicts fresh;
    py::Status walked = [&]() -> py::Status {
      VKO_CHECK(make_arc_dicts_if_few_held(fresh, g.edge_py_attrs, g.inner, rows, In, make));
      Py_ssize_t pos = 0;
      for (std::size_t p = 0; p < rows.size(); ++p) {
        PyObject* owner = PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(p));
        for (auto q : rows[p]) {
          // The arc from `source` to `target`.
          const std::size_t source = In ? q : p;
          const std::size_t target = In ? p : q;
          py::Owned other;
          if (plain) {
            other = py::Owned::borrow(PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(q)));
          } else {
            const std::string owner_key(g.inner.node_key(p));
            const std::string other_key(g.inner.node_key(q));
            VKO_TRY(other, In ? g.py_pred_key(owner_key, other_key) : g.py_succ_key(owner_key, other_key));
          }
          py::Owned d;
          if (fresh.planned()) {
            fresh.fetch_ahead(static_cast<std::size_t>(pos), keys.get());
            d = py::Owned::borrow(fresh.dict(static_cast<std::size_t>(pos)));
          } else {
            const std::string u(g.inner.node_key(source));
            const std::string v(g.inner.node_key(target));
            VKO_TRY(d, g.materialize_edge_py_attrs(u, v));
          }
          PyObject* t = In ? PyTuple_Pack(3, other.get(), owner, d.get()) : PyTuple_Pack(3, owner, other.get(), d.get());
          if (!t) return py::Error::raised();
          PyList_SetItem(list.get(), pos++, t);
        }
      }
      return py::success;
    }();
    fresh.finish();
    VKO_CHECK(std::move(walked));
    if (m > 0) g.mark_edges_dirty();
    cache = TaggedList{g.nodes_seq, g.edges_seq, list};
  }
  return py::take(PyList_GetSlice(cache->list.get(), 0, PyList_Size(cache->list.get())));
}

// The value of `key` on the edge u->v as its live dict shows it (built from
// the store when needed), `dflt` when absent or when the lookup raises.
// Edges without a live dict are read from the store for a str key; a nested
// map is handed out through the live dict, so it is the same object each time.
py::PyResult edge_value_or_default(PyDiGraph& g, std::string_view u, std::string_view v, PyObject* key,
                                   PyObject* dflt) {
  auto dict_read = [&](PyObject* d) -> py::PyResult {
    py::Owned hold = py::Owned::borrow(d);
    PyObject* x = PyDict_GetItemWithError(hold.get(), key);
    if (x) return py::Owned::borrow(x);
    PyErr_Clear();
    return py::Owned::borrow(dflt);
  };
  if (!g.edge_py_attrs.empty()) {
    auto it = g.edge_py_attrs.find(NamePairView(u, v));
    if (it != g.edge_py_attrs.end()) return dict_read(it->second.get());
  }
  if (!PyUnicode_Check(key)) return py::Owned::borrow(dflt);
  std::optional<std::string_view> text = str_utf8(key);
  if (!text) return py::Error::raised();
  const vko_runtime::AttrMap* attrs = g.inner.edge_attrs(u, v);
  if (!attrs) return py::Owned::borrow(dflt);
  auto found = attrs->find(*text);
  if (found == attrs->end()) return py::Owned::borrow(dflt);
  if (found->second.is_map()) {
    VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(u, v));
    return dict_read(d.get());
  }
  return cgse_value_to_py(found->second);
}

// (u, v, value) triples in out-edge order (In: in-edge order).
template <bool In>
py::PyResult edges_data_key(PyDiGraph& g, PyObject* key, PyObject* dflt) {
  CollectorPause pause;
  const auto& rows = In ? g.inner.pred_rows() : g.inner.succ_rows();
  const bool plain = (In ? g.pred_py_keys : g.succ_py_keys).empty();
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(g.inner.edge_count()))));
  Py_ssize_t pos = 0;
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const std::string owner_key(g.inner.node_key(p));
    PyObject* owner = PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(p));
    const std::vector<vko_classes::NodeIndex> row = rows[p].to_vector();  // Python code may run below
    for (auto q : row) {
      const std::string other_key(g.inner.node_key(q));
      py::Owned other;
      if (plain) {
        other = py::Owned::borrow(PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(q)));
      } else {
        VKO_TRY(other, In ? g.py_pred_key(owner_key, other_key) : g.py_succ_key(owner_key, other_key));
      }
      VKO_TRY(py::Owned value, In ? edge_value_or_default(g, other_key, owner_key, key, dflt)
                                  : edge_value_or_default(g, owner_key, other_key, key, dflt));
      PyObject* t = In ? PyTuple_Pack(3, other.get(), owner, value.get()) : PyTuple_Pack(3, owner, other.get(), value.get());
      if (!t) return py::Error::raised();
      if (pos < PyList_Size(list.get())) PyList_SetItem(list.get(), pos++, t);
      else Py_DECREF(t);
    }
  }
  return list;
}

py::PyResult edges_data_key_method(py::Self<PyDiGraph> self, py::Args& a) {
  return edges_data_key<false>(*self, a[0].get(), a[1].get());
}

py::PyResult in_edges_data_key_method(py::Self<PyDiGraph> self, py::Args& a) {
  return edges_data_key<true>(*self, a[0].get(), a[1].get());
}

py::PyResult edges_with_data_method(py::Self<PyDiGraph> self, py::Args&) { return edges_with_data<false>(*self); }
py::PyResult in_edges_with_data_method(py::Self<PyDiGraph> self, py::Args&) { return edges_with_data<true>(*self); }

// ---------------------------------------------------------------------------
// Adjacency-list lines

py::Result<std::string> str_text(PyObject* o) {
  VKO_TRY(py::Owned s, py::take(PyObject_Str(o)));
  std::optional<std::string_view> t = str_utf8(s.get());
  if (!t) return py::Error::raised();
  return std::string(*t);
}

py::PyResult adjlist_lines_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  VKO_TRY(std::string_view delimiter, a.get<py::Str>(0));
  const std::size_t n = g.inner.node_count();
  std::vector<std::string> lines;
  lines.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    const std::string u(g.inner.node_key(p));
    VKO_TRY(py::Owned obj, g.py_node_key(u));
    VKO_TRY(std::string line, str_text(obj.get()));
    const std::vector<vko_classes::NodeIndex> row = g.inner.succ_rows()[p].to_vector();
    for (auto q : row) {
      VKO_TRY(py::Owned k, g.py_succ_key(u, g.inner.node_key(q)));
      VKO_TRY(std::string t, str_text(k.get()));
      line.append(delimiter);
      line.append(t);
    }
    lines.push_back(std::move(line));
  }
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(lines.size()))));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    VKO_TRY(py::Owned s, py::take(PyUnicode_FromStringAndSize(lines[i].data(), static_cast<Py_ssize_t>(lines[i].size()))));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), s.release());
  }
  return out;
}

py::PyResult adjlist_canonical_body_safe_method(py::Self<PyDiGraph> self, py::Args&) {
  return py::boolean(self->node_key_map.empty() && self->succ_py_keys.empty());
}

py::PyResult index_rows_consistent_method(py::Self<PyDiGraph> self, py::Args&) {
  const auto& g = self->inner;
  return py::boolean(g.succ_rows().size() == g.node_count() && g.pred_rows().size() == g.succ_rows().size());
}

// ---------------------------------------------------------------------------
// Topological order with the weights into each node

py::PyResult dag_topo_pred_data_key_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  PyObject* key = a[0].get();
  PyObject* dflt = a[1].get();
  const std::size_t n = g.inner.node_count();
  const auto& succ = g.inner.succ_rows();
  std::vector<std::size_t> count(n, 0);
  for (std::size_t u = 0; u < n; ++u)
    for (auto v : succ[u]) ++count[v];
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t p = 0; p < n; ++p)
    if (count[p] == 0) order.push_back(p);
  for (std::size_t head = 0; head < order.size(); ++head)
    for (auto w : succ[order[head]])
      if (--count[w] == 0) order.push_back(w);
  if (order.size() < n) return error_to_py(ErrorKind::unfeasible, "Graph contains a cycle or graph changed during iteration");
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  VKO_TRY(py::Owned nodes, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  VKO_TRY(py::Owned groups, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t v = order[k];
    PyList_SetItem(nodes.get(), static_cast<Py_ssize_t>(k),
                   py::Owned::borrow(PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(v))).release());
    const std::string vk(g.inner.node_key(v));
    const std::vector<vko_classes::NodeIndex> preds = g.inner.pred_rows()[v].to_vector();
    VKO_TRY(py::Owned group, py::take(PyList_New(static_cast<Py_ssize_t>(preds.size()))));
    for (std::size_t j = 0; j < preds.size(); ++j) {
      const std::string uk(g.inner.node_key(preds[j]));
      VKO_TRY(py::Owned obj, g.py_pred_key(vk, uk));
      VKO_TRY(py::Owned w, edge_value_or_default(g, uk, vk, key, dflt));
      VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, obj.get(), w.get())));
      PyList_SetItem(group.get(), static_cast<Py_ssize_t>(j), t.release());
    }
    PyList_SetItem(groups.get(), static_cast<Py_ssize_t>(k), group.release());
  }
  return py::take(PyTuple_Pack(2, nodes.get(), groups.get()));
}

// ---------------------------------------------------------------------------
// Node subsets

enum class DataForm { none, dict, key };

// Edges at the nodes an nbunch names (each node once), out- or in-edges, in
// the three data forms; None while row display keys exist on that side.
template <bool In, DataForm Form>
py::PyResult nbunch_edges(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  if (!(In ? g.pred_py_keys : g.succ_py_keys).empty()) return py::none();
  VKO_TRY(py::Owned keys, g.cached_node_key_vec());
  PyObject* key = Form == DataForm::key ? a[1].get() : nullptr;
  PyObject* dflt = Form == DataForm::key ? a[2].get() : nullptr;
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  VKO_CHECK(walk_nbunch(
      a[0].get(), g.inner.node_count(), true,
      [&](PyObject* x) -> py::Result<std::optional<std::size_t>> {
        std::optional<std::string> k = node_key_to_string(x);
        if (!k) return py::Error::raised();
        return g.inner.node_index(*k);
      },
      [&](PyObject* x, std::size_t i) -> py::Status {
        const std::vector<vko_classes::NodeIndex> row = (In ? g.inner.pred_rows() : g.inner.succ_rows())[i].to_vector();
        const std::string own(g.inner.node_key(i));
        for (auto j : row) {
          PyObject* other = PyTuple_GetItem(keys.get(), static_cast<Py_ssize_t>(j));
          PyObject* a0 = In ? other : x;
          PyObject* a1 = In ? x : other;
          PyObject* t = nullptr;
          if constexpr (Form == DataForm::none) {
            t = PyTuple_Pack(2, a0, a1);
          } else {
            const std::string nb(g.inner.node_key(j));
            const std::string& u = In ? nb : own;
            const std::string& v = In ? own : nb;
            py::Owned third;
            if constexpr (Form == DataForm::dict) {
              VKO_TRY(third, g.materialize_edge_py_attrs(u, v));
            } else {
              VKO_TRY(third, edge_value_or_default(g, u, v, key, dflt));
            }
            t = PyTuple_Pack(3, a0, a1, third.get());
          }
          if (!t) return py::Error::raised();
          const int rc = PyList_Append(list.get(), t);
          Py_DECREF(t);
          if (rc < 0) return py::Error::raised();
        }
        return py::success;
      }));
  if (Form == DataForm::dict && PyList_Size(list.get()) > 0) g.mark_edges_dirty();
  return list;
}

enum class DegreeSide { total, in, out };

template <DegreeSide Side>
py::PyResult degree_pairs_subset_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  VKO_CHECK(walk_nbunch(
      a[0].get(), g.inner.node_count(), false,
      [&](PyObject* x) -> py::Result<std::optional<std::size_t>> {
        std::optional<std::string> k = node_key_to_string(x);
        if (!k) return py::Error::raised();
        return g.inner.node_index(*k);
      },
      [&](PyObject* x, std::size_t i) -> py::Status {
        const std::size_t o = g.inner.succ_rows()[i].size(), in = g.inner.pred_rows()[i].size();
        const std::size_t d = Side == DegreeSide::total ? o + in : Side == DegreeSide::in ? in : o;
        VKO_TRY(py::Owned v, py::take(PyLong_FromSize_t(d)));
        VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, x, v.get())));
        return py::check(PyList_Append(list.get(), t.get()));
      }));
  return list;
}

void describe_query_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  c.len<&object_methods::len_slot<PyDiGraph>>()
      .quick_contains<&object_methods::contains_slot<PyDiGraph>, &object_methods::contains_quick<PyDiGraph>>()
      .iter<&object_methods::iter_slot<PyDiGraph>>()
      .slot(Py_nb_bool, reinterpret_cast<void*>(&object_methods::bool_slot<PyDiGraph>))
      .quick_method<&has_node_method, &object_methods::has_node_quick<PyDiGraph>>("has_node($self, n)",
                                                                                  "Whether n is a node.")
      .quick_method<&has_edge_method, &object_methods::has_edge_quick<PyDiGraph, &has_arc_at>>(
          "has_edge($self, u, v)", "Whether the edge u->v exists.")
      .method<&number_of_nodes_method>("number_of_nodes($self)")
      .method<&order_method>("order($self)")
      .str<&str_slot, Borrow::None>()
      .repr<&repr_slot, Borrow::None>()
      .richcompare<&richcompare_slot<PyDiGraph>, Borrow::None>()
      .getter<&mode_getter>("mode", "The compatibility mode of the store.")
      .method<&number_of_edges_method>("number_of_edges($self)")
      .method<&number_of_edges_between_method>("number_of_edges_between($self, u=None, v=None)")
      .method<&is_directed_method>("is_directed($self)")
      .method<&is_multigraph_method>("is_multigraph($self)")
      .method<&node_keys_method>("_native_node_keys($self)")
      .method<&object_methods::native_node_iter<PyDiGraph>>("_vko_native_node_iter($self)")
      .method<&nbunch_present_method>("_nbunch_present($self, nbunch)")
      .method<&adjacency_method>("adjacency($self)")
      .method<&adjacency_keys_method>("_native_adjacency_keys($self)")
      .method<&predecessor_keys_bulk_method>("_native_predecessor_keys_bulk($self)")
      .method<&adjacency_dict_method, Borrow::Exclusive>("_native_adjacency_dict($self)")
      .method<&has_succ_py_keys_method>("_native_has_succ_py_keys($self)")
      .method<&has_pred_py_keys_method>("_native_has_pred_py_keys($self)")
      .method<&node_key_dict_method, Borrow::Exclusive>("_vko_node_key_dict($self)")
      .method<&successors_method, Borrow::Exclusive>("successors($self, n)", "Iterator over the successors of n.")
      .method<&neighbors_method, Borrow::Exclusive>("neighbors($self, n)", "Iterator over the successors of n.")
      .method<&successor_row_dict_method, Borrow::Exclusive>("_native_successor_row_dict($self, node)")
      .method<&adjacency_row_dict_method, Borrow::Exclusive>("_native_adjacency_row_dict($self, node)")
      .method<&predecessor_row_dict_method, Borrow::Exclusive>("_native_predecessor_row_dict($self, node)")
      .method<&predecessors_iter_method, Borrow::None>("_native_predecessors_iter($self, n)")
      .method<&predecessors_method>("predecessors($self, n)", "The predecessors of n, in row order.")
      .method<&get_edge_data_method, Borrow::Exclusive>("get_edge_data($self, u, v, default=None)")
      .method<&out_degree_method>("_native_out_degree($self, n)")
      .method<&in_degree_method>("_native_in_degree($self, n)")
      .method<&degree_pairs_method<DegreeKind::out>>("_native_out_degree_pairs($self)")
      .method<&degree_pairs_method<DegreeKind::in>>("_native_in_degree_pairs($self)")
      .method<&degree_counts_method<DegreeKind::out>>("_native_out_degree_counts($self)")
      .method<&degree_counts_method<DegreeKind::in>>("_native_in_degree_counts($self)")
      .method<&undirected_degree_counts_method>("_native_undirected_degree_counts($self)")
      .method<&edges_no_data_method>("_native_edges_no_data($self)")
      .method<&in_edges_no_data_method>("_native_in_edges_no_data($self)")
      .method<&reverse_edges_no_data_method>("_native_reverse_edges_no_data($self)")
      .method<&edges_with_data_method, Borrow::Exclusive>("_native_edges_with_data($self)")
      .method<&in_edges_with_data_method, Borrow::Exclusive>("_native_in_edges_with_data($self)")
      .method<&edges_data_key_method, Borrow::Exclusive>("_native_edges_data_key($self, key, default)")
      .method<&in_edges_data_key_method>("_native_in_edges_data_key($self, key, default)")
      .method<&nbunch_edges<false, DataForm::none>>("_native_out_edges_nbunch_no_data($self, nbunch)")
      .method<&nbunch_edges<true, DataForm::none>>("_native_in_edges_nbunch_no_data($self, nbunch)")
      .method<&nbunch_edges<false, DataForm::dict>, Borrow::Exclusive>("_native_out_edges_nbunch_data($self, nbunch)")
      .method<&nbunch_edges<true, DataForm::dict>, Borrow::Exclusive>("_native_in_edges_nbunch_data($self, nbunch)")
      .method<&nbunch_edges<false, DataForm::key>, Borrow::Exclusive>(
          "_native_out_edges_nbunch_data_key($self, nbunch, data, default)")
      .method<&nbunch_edges<true, DataForm::key>, Borrow::Exclusive>(
          "_native_in_edges_nbunch_data_key($self, nbunch, data, default)")
      .method<&degree_pairs_subset_method<DegreeSide::total>>("_native_degree_pairs_subset($self, nbunch)")
      .method<&degree_pairs_subset_method<DegreeSide::in>>("_native_in_degree_pairs_subset($self, nbunch)")
      .method<&degree_pairs_subset_method<DegreeSide::out>>("_native_out_degree_pairs_subset($self, nbunch)")
      .method<&adjlist_lines_method>("_native_generate_adjlist_lines($self, delimiter)")
      .method<&adjlist_canonical_body_safe_method>("_native_adjlist_canonical_body_safe($self)")
      .method<&index_rows_consistent_method>("_debug_index_rows_consistent($self)")
      .method<&dag_topo_pred_data_key_method>("_native_dag_topo_pred_data_key($self, key, default)");
}

const bool registered_digraph_query = add_digraph_methods(&describe_query_methods);

}  // namespace

py::PyResult PyDiGraph::row_keys_dict_by_canonical(std::string_view key, bool successors) {
  return row_dict(*this, std::string(key), successors, true);
}

bool PyDiGraph::row_dict_whole(PyObject* d, std::size_t at, bool successors) const {
  const auto& rows = successors ? inner.succ_rows() : inner.pred_rows();
  return at >= rows.size() || PyDict_Size(d) == static_cast<Py_ssize_t>(rows[at].size());
}

py::PyResult PyDiGraph::row_key_list(std::size_t at, bool successors) const {
  const auto& rows = successors ? inner.succ_rows() : inner.pred_rows();
  if (at >= rows.size()) return py::take(PyList_New(0));
  // Copied first: making a key object may run Python code.
  const std::vector<vko_classes::NodeIndex> row = rows[at].to_vector();
  const std::string u(inner.node_key(at));
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (row[k] >= inner.node_count()) return bridge::graph_changed_size();
    const std::string v(inner.node_key(row[k]));
    VKO_TRY(py::Owned obj, successors ? py_succ_key(u, v) : py_pred_key(u, v));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), obj.release());
  }
  return list;
}

}  // namespace _vko::digraph
