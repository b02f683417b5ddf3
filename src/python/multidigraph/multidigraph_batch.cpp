// MultiDiGraph: the edge batches of add_edges_from and the constructor.
//
// Every batch reads and checks its whole input first, then commits it with
// one bulk store call (one decision record for the call); a batch that meets
// anything it cannot take declines (False) with the graph unchanged, and the
// Python layer's per-edge path, which owns every error text, takes the
// input. The result equals that path's in nodes, arcs, keys, display objects
// and attributes. The pair, attributed, keyed-quad and keyed batches are the
// multigraph classes' shared ones (classes/multi_batch.hpp) over directed
// pairs; the fresh exact-int and exact-str stages and the constructor's keyed
// stage are this class's own.
#include <Python.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/multi_batch.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/ctor_rows.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/multidigraph/multidigraph_batch.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

namespace {

using multi_batch::kMinBatchRows;
using vko_classes::digraph::FreshIndexEdgeItem;
using vko_classes::digraph::KeyedEdgeRef;

struct Traits {
  static constexpr bool directed = true;
  static constexpr bool fresh_index_quads = true;
  static constexpr bool global_dict_for_pairs = true;
  static constexpr bool indexed_store = false;
  using Edge = KeyedEdgeRef;
  using IndexEdge = FreshIndexEdgeItem;
  static bool row_keys_empty(const PyMultiDiGraph& g) { return g.succ_py_keys.empty() && g.pred_py_keys.empty(); }
};

// Whether nothing of the graph exists yet: the fresh stages' condition.
bool completely_fresh(const PyMultiDiGraph& g) {
  return g.inner.node_count() == 0 && g.inner.edge_count() == 0 && g.node_key_map.empty() &&
         g.node_py_attrs.empty() && g.edge_py_attrs.empty() && g.edge_py_keys.empty() && g.succ_py_keys.empty() &&
         g.pred_py_keys.empty();
}

// A list or tuple batch of at least 8 rows, read by position.
struct BatchRows {
  PyObject* seq = nullptr;
  Py_ssize_t n = 0;
  bool is_list = false;

  static std::optional<BatchRows> of(PyObject* o) {
    const bool list = PyList_Check(o);
    if (!list && !PyTuple_Check(o)) return std::nullopt;
    const Py_ssize_t n = list ? PyList_Size(o) : PyTuple_Size(o);
    if (n < kMinBatchRows) return std::nullopt;
    return BatchRows{o, n, list};
  }
  // Borrowed; null past the end of a list that shrank.
  PyObject* at(Py_ssize_t i) const {
    if (!is_list) return PyTuple_GetItem(seq, i);
    return i < PyList_Size(seq) ? PyList_GetItem(seq, i) : nullptr;
  }
};

// The attribute map of a row's data and a new dict with the caller's key and
// value objects; nothing (no error set) when the batch must decline.
std::optional<AttrMapWithMirror> convert_row_data(PyObject* data) {
  py::Result<std::optional<AttrMapWithMirror>> weight = single_weight_float_attr_map_with_mirror(data);
  if (!weight) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::optional<AttrMapWithMirror> out = std::move(*weight);
  if (!out) {
    py::Result<AttrMapWithMirror> general = py_dict_to_attr_map_with_mirror(data);
    if (!general) {
      PyErr_Clear();
      return std::nullopt;
    }
    out = std::move(*general);
  }
  if (vko_classes::has_incompatible_attr(out->map)) return std::nullopt;
  return out;
}

// What a fresh stage hands to its commit: nodes by index and the rows over them.
struct FreshBatch {
  std::vector<std::string> keys;
  std::vector<PyObject*> objects;  // borrowed from the batch's rows
  std::vector<FreshIndexEdgeItem> rows;
  std::vector<py::Owned> dicts;  // per row, null for empty data
  std::uint64_t bumps = 0;       // rows that brought a new node
};

// Records display objects, live arc dicts and the node-key mirror, then
// fills the store by index in one call.
py::Status add_fresh_exact_int_attr_edge_batch(PyMultiDiGraph& g, FreshBatch& b) {
  const bool mirror = g.node_iter_mirror_active();
  for (std::size_t i = 0; i < b.keys.size(); ++i) {
    g.keep_display_object(b.keys[i], b.objects[i]);
    if (mirror) VKO_CHECK(g.node_iter_mirror_insert(b.keys[i]));
  }
  g.edge_py_attrs.reserve(g.edge_py_attrs.size() + b.rows.size());
  for (std::size_t i = 0; i < b.rows.size(); ++i) {
    if (!b.dicts[i] || PyDict_Size(b.dicts[i].get()) == 0) continue;
    const FreshIndexEdgeItem& row = b.rows[i];
    g.edge_py_attrs.try_emplace(PyMultiDiGraph::edge_key(b.keys[row.source], b.keys[row.target], row.key),
                                std::move(b.dicts[i]));
  }
  const std::uint64_t count = b.rows.size();
  g.inner.extend_fresh_index_keyed_edges_with_attrs_unrecorded(std::move(b.keys), std::move(b.rows));
  g.nodes_seq += b.bumps;
  g.edges_seq += count;
  return py::success;
}

enum class FreshNodes { exact_int, exact_str };

// Stages 1 and 2 of the attributed batch: (u, v, data) rows whose nodes are
// all exact ints, or all exact strs, on a graph where nothing exists yet.
py::Result<bool> add_fresh_exact_triple_batch(PyMultiDiGraph& g, const BatchRows& batch, FreshNodes kind) {
  FreshBatch b;
  b.rows.reserve(static_cast<std::size_t>(batch.n));
  b.dicts.reserve(static_cast<std::size_t>(batch.n));
  IntIndex by_int(kind == FreshNodes::exact_int ? 2 * static_cast<std::size_t>(batch.n) : 0);
  std::unordered_map<std::string, std::uint32_t> by_text;
  // The node index of `o`, appended when new; nothing when the stage declines.
  auto node = [&](PyObject* o, bool& created) -> py::Result<std::optional<std::uint32_t>> {
    using Out = std::optional<std::uint32_t>;
    const auto next = static_cast<std::uint32_t>(b.keys.size());
    if (kind == FreshNodes::exact_int) {
      if (!PyLong_CheckExact(o)) return Out();
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
      if (overflow || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return Out();
      }
      const auto [held, fresh] = by_int.try_emplace(v, next);
      const auto number = static_cast<std::uint32_t>(held);
      if (fresh) {
        InlineKeyBuffer buf;
        b.keys.emplace_back(write_int_decimal(buf, v));
        b.objects.push_back(o);
        created = true;
      }
      return Out(number);
    }
    if (!PyUnicode_CheckExact(o)) return Out();
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(o, &size);
    if (!text) return py::Error::raised();
    auto [it, fresh] = by_text.try_emplace(std::string(text, static_cast<std::size_t>(size)), next);
    if (fresh) {
      VKO_TRY(std::string key, PyMultiDiGraph::node_key(o));
      b.keys.push_back(std::move(key));
      b.objects.push_back(o);
      created = true;
    }
    return Out(it->second);
  };
  std::vector<PairGroupRow> pairs;  // parallel to the rows: their keys are numbered once all are read
  pairs.reserve(static_cast<std::size_t>(batch.n));
  for (Py_ssize_t i = 0; i < batch.n; ++i) {
    prefetch_rows_ahead(batch.seq, batch.is_list, static_cast<std::size_t>(batch.n), static_cast<std::size_t>(i), 3);
    PyObject* item = batch.at(i);
    if (!item || !PyTuple_Check(item) || PyTuple_Size(item) != 3) return false;
    bool created = false;
    VKO_TRY(std::optional<std::uint32_t> su, node(PyTuple_GetItem(item, 0), created));
    if (!su) return false;
    VKO_TRY(std::optional<std::uint32_t> sv, node(PyTuple_GetItem(item, 1), created));
    if (!sv) return false;
    PyObject* data = PyTuple_GetItem(item, 2);
    if (!PyDict_Check(data) || !attr_dict_is_batch_lossless(data)) return false;
    std::optional<AttrMapWithMirror> converted = convert_row_data(data);
    if (!converted) return false;
    if (created) ++b.bumps;
    pairs.push_back({*su, *sv});
    b.rows.push_back({*su, *sv, 0, std::move(converted->map)});
    b.dicts.push_back(std::move(converted->mirror));
  }
  // Every row is a new arc: its key is the number of its pair's rows before it.
  const PairGroups groups = group_pair_rows(pairs, b.keys.size());
  for (std::size_t i = 0; i < b.rows.size(); ++i) b.rows[i].key = groups.ordinal[i];
  VKO_CHECK(add_fresh_exact_int_attr_edge_batch(g, b));
  return true;
}

}  // namespace

py::Result<bool> try_add_attr_edges_from_batch(PyMultiDiGraph& g, PyObject* ebunch, PyObject* global_attr) {
  const bool has_global = global_attr && PyDict_Size(global_attr) > 0;
  if (has_global && !attr_dict_is_batch_lossless(global_attr)) return false;
  // The fresh exact-int stage checks each row's data as it reads it, so it
  // runs before the walk that checks every row's data for the later stages.
  std::optional<BatchRows> fresh_batch;
  if (!has_global && completely_fresh(g)) fresh_batch = BatchRows::of(ebunch);
  if (fresh_batch) {
    VKO_TRY(bool ints, add_fresh_exact_triple_batch(g, *fresh_batch, FreshNodes::exact_int));
    if (ints) return true;
  }
  VKO_TRY(bool lossless, ebunch_batch_lossless(ebunch));
  if (!lossless) return false;
  if (!has_global) {
    if (fresh_batch) {
      VKO_TRY(bool strs, add_fresh_exact_triple_batch(g, *fresh_batch, FreshNodes::exact_str));
      if (strs) return true;
    }
    VKO_TRY(bool quads, (multi_batch::add_int_keyed_quad_batch<PyMultiDiGraph, Traits>(g, ebunch)));
    if (quads) return true;
  }
  return multi_batch::add_pair_batch<PyMultiDiGraph, Traits>(g, ebunch, global_attr, true);
}

// ---------------------------------------------------------------------------
// The constructor's exact int / str keyed stage

namespace {

// Display objects, new empty node dicts and the node-key mirror of the
// nodes of a constructor stage (exact ints in the signed 64-bit range under
// their decimals), in index order. Each object's hold moves into the display
// map (a key held already keeps its object).
py::Status commit_ctor_nodes(PyMultiDiGraph& g, const std::vector<std::string>& keys,
                             std::vector<py::Owned>& objects) {
  const bool mirror = g.node_iter_mirror_active();
  g.node_key_map.emplace_all_reading_back(keys, objects);
  // Room for every dict at once (sizes only): the map would otherwise grow
  // and rehash step by step.
  g.node_py_attrs.reserve(g.node_py_attrs.size() + keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The nodes are new here: the dict is made first and filed by one
    // insert-or-find (a node that had one keeps it, the new dict goes).
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    g.node_py_attrs.try_emplace(keys[i], std::move(d));
    if (mirror) VKO_CHECK(g.node_iter_mirror_insert(keys[i]));
  }
  return py::success;
}

// Live arc dicts and key objects of a constructor stage, then the counters.
struct CtorArc {
  EdgeTriple triple;
  py::Owned dict;   // null: none staged
  PyObject* key;    // borrowed, null for an unkeyed arc
};

void commit_ctor_arcs(PyMultiDiGraph& g, std::vector<CtorArc>& arcs, bool any_node, std::uint64_t created) {
  // An arc whose rows brought no data gets its live dict on first request:
  // an empty dict made then reads the same as one made now.
  std::size_t dicts = 0;
  for (const CtorArc& arc : arcs) dicts += arc.dict && PyDict_Size(arc.dict.get()) > 0 ? 1 : 0;
  g.edge_py_attrs.reserve(g.edge_py_attrs.size() + dicts);
  g.edge_py_keys.reserve(g.edge_py_keys.size() + arcs.size());
  for (CtorArc& arc : arcs) {
    if (arc.dict && PyDict_Size(arc.dict.get()) > 0) g.edge_py_attrs.try_emplace(arc.triple, std::move(arc.dict));
  }
  // The triples are not read again: each moves into the display-key map.
  for (CtorArc& arc : arcs) {
    if (arc.key) multi_keys::remember_edge_key_object(g, std::move(arc.triple), arc.key);
  }
  if (any_node) ++g.nodes_seq;
  if (created > 0) {
    ++g.edges_seq;
    g.edge_py_attrs_by_index.clear();
  }
}

}  // namespace

py::Status absorb_exact_int_str_keyed_ctor_batch(PyMultiDiGraph& g, MultiDiGraphExactIntStrKeyedBatch& batch) {
  VKO_CHECK(commit_ctor_nodes(g, batch.node_texts, batch.node_objects));
  std::vector<CtorArc> arcs;
  arcs.reserve(batch.mirrors.size());
  for (KeyedMirrorRecord& m : batch.mirrors) {
    arcs.push_back({PyMultiDiGraph::edge_key(batch.node_texts[m.source], batch.node_texts[m.target], m.internal_key),
                    std::move(m.attrs), m.key.get()});
  }
  std::vector<FreshIndexEdgeItem> rows;
  rows.reserve(batch.edges.size());
  for (KeyedStagedEdge& e : batch.edges) rows.push_back({e.source, e.target, e.internal_key, std::move(e.attrs)});
  const bool any_node = !batch.node_texts.empty();
  const std::uint64_t created =
      g.inner.extend_fresh_index_keyed_edges_with_attrs_unrecorded(std::move(batch.node_texts), std::move(rows));
  commit_ctor_arcs(g, arcs, any_node, created);
  return py::success;
}

// A list or tuple of (int, int), (int, int, str key) and (int, int, str key,
// dict) rows: staged in one pass, then committed with one store call; false
// (nothing changed) for any other row.
py::Result<bool> try_absorb_exact_int_str_keyed_ctor_edges(PyMultiDiGraph& g, PyObject* data) {
  CtorRows in;
  VKO_TRY(bool readable, read_ctor_rows(data, true, true, in));
  if (!readable) return false;
  PairGroups groups;
  if (in.any_key) groups = group_pair_rows(in.pairs, in.node_texts.size());
  // Every row without a key, and the first row of each (pair, key), is a new
  // arc; its internal key is the number of new arcs of its pair before it.
  std::vector<CtorArc> arcs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> arc_ends;  // node numbers, parallel to arcs
  std::vector<std::uint32_t> arc_of_row(in.any_key ? in.rows.size() : 0);
  arcs.reserve(arc_of_row.size());
  arc_ends.reserve(arc_of_row.size());
  std::vector<py::Owned> arc_keys;  // parallel to arcs
  arc_keys.reserve(arc_of_row.size());
  std::vector<FreshIndexEdgeItem> staged;  // rows by node number
  staged.reserve(in.rows.size());
  std::size_t data_cursor = 0;
  for (std::size_t i = 0; i < in.rows.size(); ++i) {
    CtorRow& row = in.rows[i];
    CtorRowData* data = in.data_of(i, data_cursor);
    if (!row.key) {  // an unkeyed arc: a new key, no key object, no live dict yet
      // Without keyed rows the store numbers each pair's arcs itself.
      staged.push_back({row.u, row.v, in.any_key ? groups.ordinal[i] : 0, AttrMap()});
      continue;
    }
    if (groups.first[i] == i) {
      // The first row of a key brings its display object.
      arc_of_row[i] = static_cast<std::uint32_t>(arcs.size());
      arcs.push_back({EdgeTriple{{}, {}, groups.ordinal[i]}, py::Owned(), row.key.get()});
      arc_ends.emplace_back(row.u, row.v);
      // The arc keeps its key object until the commit files it: the commit
      // allocates, and a collection may then run a finalizer that empties
      // the list, the key's only other holder.
      arc_keys.push_back(std::move(row.key));
    } else {
      arc_of_row[i] = arc_of_row[groups.first[i]];
    }
    CtorArc& arc = arcs[arc_of_row[i]];
    if (data) {
      if (!arc.dict) {
        arc.dict = std::move(data->data);
      } else {
        VKO_CHECK(py::check(PyDict_Update(arc.dict.get(), data->data.get())));
      }
    }
    staged.push_back({row.u, row.v, arc.triple.key, data ? std::move(data->attrs) : AttrMap()});
  }
  const std::vector<std::string>& keys = in.node_texts;
  // Commit.
  VKO_CHECK(commit_ctor_nodes(g, keys, in.node_objects));
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    arcs[i].triple.lo = keys[arc_ends[i].first];
    arcs[i].triple.hi = keys[arc_ends[i].second];
  }
  // Every arc of an unkeyed list is new: its key is the number of arcs of
  // its pair before it, as the store chooses one given none on a new graph.
  const std::uint64_t created =
      in.any_key ? g.inner.extend_listed_keyed_edges_with_attrs_unrecorded(keys, std::move(staged))
                 : g.inner.extend_listed_auto_key_edges_with_attrs_unrecorded(keys, std::move(staged));
  commit_ctor_arcs(g, arcs, !keys.empty(), created);
  return true;
}

py::Result<bool> ctor_batch_stages(PyMultiDiGraph& g, MaterializedIteratorEdgeList* materialized, PyObject* rows) {
  if (materialized && materialized->keyed_batch) {
    VKO_CHECK(absorb_exact_int_str_keyed_ctor_batch(g, *materialized->keyed_batch));
    return true;
  }
  VKO_TRY(bool listed, try_absorb_exact_int_str_keyed_ctor_edges(g, rows));
  if (listed) return true;
  return try_add_attr_edges_from_batch(g, rows, nullptr);
}

// ---------------------------------------------------------------------------
// Methods

namespace {

py::PyResult try_add_edges_from_batch_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(bool done, (multi_batch::add_pair_batch<PyMultiDiGraph, Traits>(*self, a[0].get(), nullptr, false)));
  return py::boolean(done);
}

py::PyResult try_add_attr_edges_from_batch_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyObject* global_attr = a.has(1) && a[1].get() != Py_None ? a[1].get() : nullptr;
  if (global_attr && !PyDict_Check(global_attr)) {
    return error_to_py(ErrorKind::type, "argument 'global_attr' must be a dict or None");
  }
  VKO_TRY(bool done, try_add_attr_edges_from_batch(*self, a[0].get(), global_attr));
  return py::boolean(done);
}

py::PyResult keyed_no_data_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(bool done, (multi_batch::add_keyed_batch<PyMultiDiGraph, Traits>(*self, a[0].get(),
                                                                           multi_batch::KeyedShape::any, false)));
  return py::boolean(done);
}

py::PyResult keyed_with_data_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(bool done, (multi_batch::add_keyed_batch<PyMultiDiGraph, Traits>(*self, a[0].get(),
                                                                           multi_batch::KeyedShape::any, true)));
  return py::boolean(done);
}

}  // namespace

void describe_batch_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&try_add_edges_from_batch_method, Borrow::Exclusive>(
      "_try_add_edges_from_batch($self, ebunch_to_add)",
      "Add a list or tuple of (u, v) pairs in one step to a graph without arcs; False when declined.");
  describe_node_batch_methods(c);
  c.method<&try_add_attr_edges_from_batch_method, Borrow::Exclusive>(
          "_try_add_attr_edges_from_batch($self, ebunch_to_add, global_attr=None)",
          "Add a list or tuple of (u, v) and (u, v, data) rows, or of exact-int (u, v, key, data) rows, in "
          "one step to a graph without arcs; False when declined.")
      .method<&keyed_no_data_method, Borrow::Exclusive>(
          "_native_add_keyed_edges_no_data($self, ebunch_to_add)",
          "Add a list of (u, v, key) rows in one step to a graph without arcs; False when declined.")
      .method<&keyed_with_data_method, Borrow::Exclusive>(
          "_native_add_keyed_edges_with_data($self, ebunch_to_add)",
          "Add a list of (u, v, key, data) rows in one step to a graph without arcs; False when declined.");
}

}  // namespace _vko::digraph
