// The row views of the two multigraph classes, written once over a kind
// record `RK` and included only by the files that instantiate them:
//
//   BasicMultiKeyDictView<RK>  G[u][v]: {edge key: live attribute dict} of one
//                              node pair ("AtlasView(...)" as text)
//   BasicMultiAtlasView<RK>    G[u]: {neighbour: key-dict view} of one row, a
//                              successor or a predecessor row for the directed
//                              class ("AdjacencyView(...)" as text)
//
// Both are live: they keep the graph and canonical node keys and read the
// store on every call (a node met as an exact int found by value keeps only
// that value until its key text is needed: ViewNodeKey). Members that hand
// out live attribute dicts mark edges dirty first, so the next sync pushes
// edits into the store; comparisons and text forms build a plain dict that is
// never handed out. A view made by indexing the graph carries an index hint
// (the graph's nodes_seq and store node indices): while nodes_seq stands,
// membership and the common chain G[u][v][k] go through node indices and the
// graph's index-keyed edge dict cache instead of canonical key strings, and a
// pair with a live dict in that cache is known adjacent without the store.
// The chain reads the graph under plain borrows (the views hold it) and its
// two view objects come from the instances their classes keep for reuse.
//
// `RK` provides:
//
//   using Graph = ...;
//   static constexpr const char* kKeyDictView, kAtlasView;   // dotted names
//   static std::vector<std::uint64_t> pair_keys(const Graph&, std::string_view s, std::string_view t);
//   static std::optional<std::size_t> node_index(const Graph&, std::string_view key);
//   static std::string_view node_name(const Graph&, std::size_t index);  // index below the node count
//   // A row's neighbours in row order (none when the node is gone) and its length.
//   static std::optional<std::vector<std::string_view>> row(const Graph&, std::string_view u, bool pred);
//   static std::size_t row_len(const Graph&, std::string_view u, bool pred);
//   // The object under which w shows in u's row.
//   static py::PyResult row_key(const Graph&, std::string_view u, std::string_view w, bool pred);
//   // The live dict of edge (s, t, k) cached under the node indices, marked as
//   // handed out (mark_handed_out), or empty (nothing marked).
//   static py::Owned hand_out_by_index(Graph&, std::size_t s, std::size_t t, std::uint64_t k);
//   static void remember_by_index(Graph&, std::size_t s, std::size_t t, std::uint64_t k, PyObject* d);
//   // Whether hand_out_by_index holds a dict of some edge (s, t, *) (then the edge exists).
//   static bool cached_pair(const Graph&, std::size_t s, std::size_t t);
//   // Dirty marking as one edge's live dict leaves (by name, by node indices).
//   static void mark_handed_out(Graph&, std::string_view s, std::string_view t, std::uint64_t k);
//   static void mark_handed_out_at(Graph&, std::size_t s, std::size_t t, std::uint64_t k);
//   // The live dict of edge (s, t, k), made from `stored` (its stored map) when missing.
//   static py::PyResult ensure_with_stored(Graph&, std::string_view s, std::string_view t, std::uint64_t k,
//                                          const vko_runtime::AttrMap* stored);
//
// and `Graph` has inner (has_edge, edge_attrs, has_edge_by_indices), nodes_seq,
// has_remapped_int_key, node_index_cache, edge_py_attrs, edge_key(s, t, k),
// py_edge_key, resolve_internal_edge_key, ensure_edge_py_attrs and
// mark_edges_dirty.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_caches.hpp"
#include "python/lib/node_key.hpp"
#include "python/views/view_common.hpp"

namespace _vko::views {

// The canonical key of a row view's node: its text, or for an exact int
// node found by value, the value whose decimal text the key is, written out
// at first need. Most views are indexed once by node indices and dropped,
// never reading the text.
class ViewNodeKey {
 public:
  ViewNodeKey() = default;
  explicit ViewNodeKey(std::string text) : text_(std::move(text)) {}
  explicit ViewNodeKey(std::string_view text) : text_(std::in_place, text) {}
  static ViewNodeKey of_int(std::int64_t value) noexcept {
    ViewNodeKey k;
    k.value_ = value;
    return k;
  }

  std::string_view view() const {
    // An int's decimal text takes at most 20 bytes: no allocation.
    if (!text_) {
      InlineKeyBuffer buf;
      text_.emplace(write_int_decimal(buf, value_));
    }
    return *text_;
  }
  // The same text, an int's written into `buf` when the key has not kept it
  // (the key is left as it is): valid while `buf` and the key are.
  std::string_view view_in(InlineKeyBuffer& buf) const {
    if (text_) return *text_;
    return write_int_decimal(buf, value_);
  }

 private:
  // Empty while only the int value is kept: such a key moves as two words.
  mutable std::optional<std::string> text_;
  std::int64_t value_ = 0;
};

// A node found by index lookup: its store index and view key.
struct FoundNode {
  std::size_t index = 0;
  ViewNodeKey key;
};

namespace row_detail {

// get(x, default=None): the lookup's result, the default on a KeyError.
inline py::PyResult or_default(py::PyResult r, py::Args& a) {
  if (r || !r.error().matches(PyExc_KeyError)) return r;
  if (PyErr_Occurred()) PyErr_Clear();
  if (a.has(1)) return py::Owned::borrow(a[1].get());
  return py::none();
}

// str() of a materialised dict, or its repr wrapped as "<wrapper>(...)".
inline py::PyResult text_of(py::PyResult dict, const char* wrapper) {
  VKO_TRY(py::Owned d, std::move(dict));
  if (!wrapper) return py::take(PyObject_Str(d.get()));
  VKO_TRY(py::Owned text, py::take(PyObject_Repr(d.get())));
  return py::take(PyUnicode_FromFormat("%s(%U)", wrapper, text.get()));
}

// Equality by the materialised dict; the ordering operators are refused.
inline py::PyResult dict_richcompare(py::PyResult materialized, PyObject* other, int op) {
  VKO_TRY(py::Owned d, std::move(materialized));
  const int r = PyObject_RichCompareBool(d.get(), other, Py_EQ);
  if (r < 0) return py::Error::raised();
  return py::boolean(op == Py_EQ ? r == 1 : r != 1);
}

// The store index of an exact str or int node object and the view key of the
// node; none when it is no node. An int found by value in the int table keeps
// its value as the key (its decimal text, written when first needed); any
// other node copies its key from the store.
template <class RK, class G>
py::Result<std::optional<FoundNode>> indexed_node(G& g, PyObject* n) {
  if (PyLong_CheckExact(n) && g.node_index_cache.index_dict) {
    VKO_TRY(const std::int64_t i, int_node_index(g, n));
    if (i == NodeIndexLookupCache::kIntAbsent) return std::optional<FoundNode>();
    if (i >= 0) {
      const long long value = PyLong_AsLongLong(n);
      if (!(value == -1 && PyErr_Occurred()))
        return std::optional<FoundNode>(FoundNode{static_cast<std::size_t>(i), ViewNodeKey::of_int(value)});
      PyErr_Clear();
    }
  }
  VKO_TRY(auto index, cached_exact_node_index(g, n));
  if (!index) return std::optional<FoundNode>();
  return std::optional<FoundNode>(FoundNode{*index, ViewNodeKey(RK::node_name(g, *index))});
}

// The mapping protocol of the two row view classes: len, in, iteration,
// text forms, equality, item access and keys/items/values/get/copy.
template <class V>
void describe_mapping(py::ClassBuilder<V>& c, const char* name, const char* get_signature) {
  using py::Borrow;
  c.name(name)
      .flags(py::ReuseInstances)  // one or two made and dropped per G[u][v][k]
      .template len<&V::len_slot>()
      .template contains<&V::contains_slot>()
      .template iter<&V::iter_slot>()
      .template str<&V::str_slot, Borrow::Shared>()
      .template repr<&V::repr_slot, Borrow::Shared>()
      .template richcompare<&V::richcompare_slot>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&V::getitem, Borrow::Shared>))
      .template method<&V::keys_method>("keys($self)")
      .template method<&V::items_method>("items($self)")
      .template method<&V::values_method>("values($self)")
      .template method<&V::get_method>(get_signature)
      .template method<&V::copy_method>("copy($self)");
}

}  // namespace row_detail

// The graph's nodes_seq and the store indices a view was made with.
struct PairHint {
  std::uint64_t nodes_seq = 0;
  std::size_t s_index = 0;
  std::size_t t_index = 0;
};
struct RowHint {
  std::uint64_t nodes_seq = 0;
  std::size_t u_index = 0;
};

// ---------------------------------------------------------------------------
// Key-dict view

template <class RK>
struct BasicMultiKeyDictView {
  using Graph = typename RK::Graph;
  using Self = py::Self<BasicMultiKeyDictView>;

  std::optional<PairHint> index_hint;
  ViewNodeKey s;  // the pair's first node (the source)
  ViewNodeKey t;  // the second node (the target)
  py::Owned graph;

  static py::PyResult make(PyObject* graph, ViewNodeKey s, ViewNodeKey t, std::optional<PairHint> hint) {
    return py::Class<BasicMultiKeyDictView>::create(
        BasicMultiKeyDictView{hint, std::move(s), std::move(t), py::Owned::borrow(graph)});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicMultiKeyDictView>& c) {
    row_detail::describe_mapping(c, RK::kKeyDictView, "get($self, key, default=None)");
  }

  // {display key: live dict} over the pair's keys, the dicts ensured and
  // nothing marked: for comparison and text only.
  static py::PyResult materialize(BasicMultiKeyDictView& v) {
    VKO_TRY(auto g, own_graph<Graph>(v.graph.get()));
    const std::string_view s = v.s.view(), t = v.t.view();
    VKO_TRY(py::Owned out, py::take(PyDict_New()));
    for (std::uint64_t k : RK::pair_keys(*g, s, t)) {
      VKO_TRY(py::Owned key, g->py_edge_key(s, t, k));
      VKO_TRY(py::Owned attrs, g->ensure_edge_py_attrs(s, t, k));
      VKO_CHECK(py::check(PyDict_SetItem(out.get(), key.get(), attrs.get())));
    }
    return out;
  }

  // {display key: one-level copy of the live dict (for an edge without one,
  // a new dict of its stored attributes)}; creates nothing in the graph.
  static py::PyResult copy_of(BasicMultiKeyDictView& v) {
    VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
    const std::string_view s = v.s.view(), t = v.t.view();
    VKO_TRY(py::Owned out, py::take(PyDict_New()));
    for (std::uint64_t k : RK::pair_keys(*g, s, t)) {
      VKO_TRY(py::Owned key, g->py_edge_key(s, t, k));
      py::Owned attrs;
      auto hit = g->edge_py_attrs.find(Graph::edge_key(s, t, k));
      const vko_runtime::AttrMap* stored = nullptr;
      if (hit != g->edge_py_attrs.end()) {
        VKO_TRY(attrs, py::take(PyDict_Copy(hit->second.get())));
      } else if ((stored = g->inner.edge_attrs(s, t, k)) && !stored->empty()) {
        VKO_TRY(attrs, attr_map_to_pydict(*stored));
      } else {
        VKO_TRY(attrs, py::take(PyDict_New()));
      }
      VKO_CHECK(py::check(PyDict_SetItem(out.get(), key.get(), attrs.get())));
    }
    return out;
  }

  // The members below are the slots and methods describe_mapping installs.

  // The hint while the graph's node set stands.
  static const PairHint* live_hint(const BasicMultiKeyDictView& v, const Graph& g) {
    return v.index_hint && v.index_hint->nodes_seq == g.nodes_seq ? &*v.index_hint : nullptr;
  }

  // The live dict of the edge `key` names on the pair; KeyError(key) when none.
  static py::PyResult lookup(BasicMultiKeyDictView& v, PyObject* key) {
    // An exact int key names the internal key of the same value while no display key
    // is remapped: with the hint standing, the edge goes by node indices, and a dict
    // handed out before comes from the graph's index-keyed cache under a plain read.
    std::optional<std::uint64_t> by_index;
    if (v.index_hint && is_exact_int(key)) {
      VKO_TRY(py::Owned d, read_graph<Graph>(v.graph.get(), [&](Graph& g) -> py::PyResult {
        const PairHint* hint = live_hint(v, g);
        if (!hint || g.has_remapped_int_key) return py::Owned();
        const unsigned long long k = PyLong_AsUnsignedLongLong(key);
        if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
          PyErr_Clear();
          return py::Owned();
        }
        by_index = k;
        return RK::hand_out_by_index(g, hint->s_index, hint->t_index, k);
      }));
      if (d) return d;
    }
    VKO_TRY(auto g, own_graph<Graph>(v.graph.get()));
    if (const PairHint* hint = live_hint(v, *g); by_index && hint && !g->has_remapped_int_key) {
      // While the hint stands the view's keys name the nodes at its indices: their
      // texts are the view's own (an int node's written on the stack), not read
      // from the store's node table, which a large graph keeps far away.
      InlineKeyBuffer s_text, t_text;
      const std::string_view s = v.s.view_in(s_text), t = v.t.view_in(t_text);
      const std::uint64_t k = *by_index;
      const vko_runtime::AttrMap* stored = g->inner.edge_attrs_by_indices(hint->s_index, hint->t_index, k);
      if (!stored) return missing_key_error(key);
      RK::mark_handed_out_at(*g, hint->s_index, hint->t_index, k);
      VKO_TRY(py::Owned d, RK::ensure_with_stored(*g, s, t, k, stored));
      RK::remember_by_index(*g, hint->s_index, hint->t_index, k, d.get());
      return d;
    }
    const std::string_view s = v.s.view(), t = v.t.view();
    VKO_TRY(auto k, g->resolve_internal_edge_key(s, t, key));
    if (!k || g->inner.edge_attrs(s, t, *k) == nullptr) return missing_key_error(key);
    RK::mark_handed_out(*g, s, t, *k);
    VKO_TRY(py::Owned d, g->ensure_edge_py_attrs(s, t, *k));
    if (const PairHint* hint = live_hint(v, *g)) RK::remember_by_index(*g, hint->s_index, hint->t_index, *k, d.get());
    return d;
  }

  static py::PyResult getitem(PyObject* self, PyObject* key) {
    return lookup(py::value_of<BasicMultiKeyDictView>(self), key);
  }

  static py::PyResult get_method(Self self, py::Args& a) {
    VKO_TRY(py::Borrowed key, a.get<py::Object>(0));
    return row_detail::or_default(lookup(*self, key.get()), a);
  }

  static py::Result<bool> contains_slot(Self self, py::Borrowed key) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    // An exact int key names the internal key of its value while no display key is
    // remapped: with the hint standing, the edge goes by node indices.
    if (const PairHint* hint = live_hint(*self, *g);
        hint && !g->has_remapped_int_key && is_exact_int(key.get())) {
      const unsigned long long k = PyLong_AsUnsignedLongLong(key.get());
      if (!(k == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
        return g->inner.edge_attrs_by_indices(hint->s_index, hint->t_index, k) != nullptr;
      PyErr_Clear();
    }
    const std::string_view s = self->s.view(), t = self->t.view();
    VKO_TRY(auto k, g->resolve_internal_edge_key(s, t, key.get()));
    return k && g->inner.edge_attrs(s, t, *k) != nullptr;
  }

  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(RK::pair_keys(*g, self->s.view(), self->t.view()).size());
  }

  static py::PyResult iter_slot(Self self) {
    py::Owned list;
    {
      VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
      const std::string_view s = self->s.view(), t = self->t.view();
      VKO_TRY(list, py::take(PyList_New(0)));
      for (std::uint64_t k : RK::pair_keys(*g, s, t)) {
        VKO_TRY(py::Owned key, g->py_edge_key(s, t, k));
        VKO_CHECK(py::check(PyList_Append(list.get(), key.get())));
      }
    }
    return NodeIterator::make(std::move(list));
  }

  static py::PyResult keys_method(Self self, py::Args&) { return iter_slot(self); }

  // (display key, live dict) pairs in key order, or the dicts alone; the
  // dicts are handed out, so the edges count as dirty.
  static py::PyResult pairs(BasicMultiKeyDictView& v, bool values_only) {
    VKO_TRY(auto g, own_graph<Graph>(v.graph.get()));
    const std::string_view s = v.s.view(), t = v.t.view();
    const std::vector<std::uint64_t> keys = RK::pair_keys(*g, s, t);
    if (!keys.empty()) g->mark_edges_dirty();
    VKO_TRY(py::Owned list, py::take(PyList_New(0)));
    for (std::uint64_t k : keys) {
      VKO_TRY(py::Owned attrs, g->ensure_edge_py_attrs(s, t, k));
      py::Owned item = attrs;
      if (!values_only) {
        VKO_TRY(py::Owned key, g->py_edge_key(s, t, k));
        VKO_TRY(item, py::take(PyTuple_Pack(2, key.get(), attrs.get())));
      }
      VKO_CHECK(py::check(PyList_Append(list.get(), item.get())));
    }
    return list;
  }

  static py::PyResult items_method(Self self, py::Args&) { return pairs(*self, false); }
  static py::PyResult values_method(Self self, py::Args&) { return pairs(*self, true); }
  static py::PyResult copy_method(Self self, py::Args&) { return copy_of(*self); }

  static py::PyResult str_slot(Self self) { return row_detail::text_of(materialize(*self), nullptr); }
  static py::PyResult repr_slot(Self self) { return row_detail::text_of(materialize(*self), "AtlasView"); }

  static py::PyResult richcompare_slot(Self self, py::Borrowed other, int op) {
    if (op != Py_EQ && op != Py_NE) return py::Owned::borrow(Py_NotImplemented);
    return row_detail::dict_richcompare(materialize(*self), other.get(), op);
  }
};

// ---------------------------------------------------------------------------
// Row view

template <class RK>
struct BasicMultiAtlasView {
  using Graph = typename RK::Graph;
  using Self = py::Self<BasicMultiAtlasView>;
  using Cell = BasicMultiKeyDictView<RK>;

  std::optional<RowHint> index_hint;
  ViewNodeKey u;  // the row node
  py::Owned graph;
  bool is_pred = false;  // a predecessor row (directed class)

  static py::PyResult make(PyObject* graph, ViewNodeKey u, std::optional<RowHint> hint, bool is_pred) {
    return py::Class<BasicMultiAtlasView>::create(
        BasicMultiAtlasView{hint, std::move(u), py::Owned::borrow(graph), is_pred});
  }

  // G[n] and the row natives: the row view of n with an index hint;
  // KeyError(n) when n is no node.
  static py::PyResult of_node(PyObject* graph, PyObject* n, bool is_pred) {
    if (is_exact_str_or_int(n)) {
      // The node's index through the graph's node-index cache; the graph is
      // read under a plain borrow that ends before the view is made.
      std::uint64_t nodes_seq = 0;
      VKO_TRY(std::optional<FoundNode> found,
              read_graph<Graph>(graph, [&](Graph& g) -> py::Result<std::optional<FoundNode>> {
                nodes_seq = g.nodes_seq;
                return row_detail::indexed_node<RK>(g, n);
              }));
      if (!found) return missing_key_error(n);
      return make(graph, std::move(found->key), RowHint{nodes_seq, found->index}, is_pred);
    }
    std::optional<std::string> key = node_key_to_string(n);
    if (!key) return py::Error::raised();
    RowHint hint;
    {
      VKO_TRY(auto g, share_graph<Graph>(graph));
      auto index = RK::node_index(*g, *key);
      if (!index) return missing_key_error(n);
      hint = RowHint{g->nodes_seq, *index};
    }
    return make(graph, ViewNodeKey(std::move(*key)), hint, is_pred);
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicMultiAtlasView>& c) {
    row_detail::describe_mapping(c, RK::kAtlasView, "get($self, v, default=None)");
  }

  // The members below are the slots and methods describe_mapping installs.
  static BasicMultiAtlasView& view_of(PyObject* self) { return py::value_of<BasicMultiAtlasView>(self); }

  // (source, target) of the cell of neighbour w.
  static std::pair<std::string_view, std::string_view> cell_pair(const BasicMultiAtlasView& v, std::string_view w) {
    if (v.is_pred) return {w, v.u.view()};
    return {v.u.view(), w};
  }

  static const RowHint* live_hint(const BasicMultiAtlasView& v, const Graph& g) {
    return v.index_hint && v.index_hint->nodes_seq == g.nodes_seq ? &*v.index_hint : nullptr;
  }

  static py::PyResult make_cell(const BasicMultiAtlasView& v, std::string_view w, std::optional<PairHint> hint) {
    auto [s, t] = cell_pair(v, w);
    return Cell::make(v.graph.get(), ViewNodeKey(s), ViewNodeKey(t), hint);
  }

  // What an index lookup of a neighbour found: nothing to say when the row's
  // hint no longer stands, else the cell's node indices and whether the pair
  // has an edge.
  struct IndexedCell {
    PairHint pair;
    bool adjacent = false;
    ViewNodeKey w;
  };

  static py::PyResult lookup(BasicMultiAtlasView& v, PyObject* n) {
    if (v.index_hint && is_exact_str_or_int(n)) {
      // While the hint stands: the neighbour by its node index, the edge by
      // the two indices, and the cell keeps both for its own lookups.
      VKO_TRY(std::optional<IndexedCell> cell,
              read_graph<Graph>(v.graph.get(), [&](Graph& g) -> py::Result<std::optional<IndexedCell>> {
                const RowHint* row = live_hint(v, g);
                if (!row) return std::optional<IndexedCell>();
                VKO_TRY(std::optional<FoundNode> w, row_detail::indexed_node<RK>(g, n));
                IndexedCell out;
                if (w) {
                  const std::size_t s = v.is_pred ? w->index : row->u_index;
                  const std::size_t t = v.is_pred ? row->u_index : w->index;
                  out.pair = PairHint{row->nodes_seq, s, t};
                  // A live dict of the pair handed out since the last change of the
                  // edges answers without the store (its entry is read again by G[u][v][k]).
                  out.adjacent = RK::cached_pair(g, s, t) || g.inner.has_edge_by_indices(s, t);
                  out.w = std::move(w->key);
                }
                return std::optional<IndexedCell>(std::move(out));
              }));
      if (cell) {
        if (!cell->adjacent) return missing_key_error(n);
        if (v.is_pred) return Cell::make(v.graph.get(), std::move(cell->w), v.u, cell->pair);
        return Cell::make(v.graph.get(), v.u, std::move(cell->w), cell->pair);
      }
    }
    std::optional<std::string> key = node_key_to_string(n);
    if (!key) return py::Error::raised();
    {
      VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
      auto [s, t] = cell_pair(v, *key);
      if (!g->inner.has_edge(s, t)) return missing_key_error(n);
    }
    return make_cell(v, *key, std::nullopt);
  }

  static py::PyResult getitem(PyObject* self, PyObject* n) { return lookup(view_of(self), n); }

  static py::PyResult get_method(Self self, py::Args& a) {
    VKO_TRY(py::Borrowed n, a.get<py::Object>(0));
    return row_detail::or_default(lookup(*self, n.get()), a);
  }

  static py::Result<bool> contains_slot(Self self, py::Borrowed nb) {
    PyObject* n = nb.get();
    const bool exact = is_exact_str_or_int(n);
    if (!exact && !is_exact_bool(n) && !is_exact_float(n) && !hash_key_as_dict_would(n))
      return py::Error::raised();
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    if (const RowHint* row = live_hint(*self, *g); row && exact) {
      VKO_TRY(auto w, cached_exact_node_index(*g, n));
      if (w) return self->is_pred ? g->inner.has_edge_by_indices(*w, row->u_index)
                                  : g->inner.has_edge_by_indices(row->u_index, *w);
    }
    std::optional<std::string> key = node_key_to_string(n);
    if (!key) return py::Error::raised();
    auto [s, t] = cell_pair(*self, *key);
    return g->inner.has_edge(s, t);
  }

  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(RK::row_len(*g, self->u.view(), self->is_pred));
  }

  // (display object, neighbour key) of the row, in row order.
  static py::Result<std::vector<std::pair<py::Owned, std::string>>> row_entries(BasicMultiAtlasView& v) {
    VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
    const std::string_view u = v.u.view();
    std::vector<std::pair<py::Owned, std::string>> out;
    if (auto nbrs = RK::row(*g, u, v.is_pred)) {
      out.reserve(nbrs->size());
      for (std::string_view w : *nbrs) {
        VKO_TRY(py::Owned obj, RK::row_key(*g, u, w, v.is_pred));
        out.emplace_back(std::move(obj), std::string(w));
      }
    }
    return out;
  }

  static py::PyResult iter_slot(Self self) {
    VKO_TRY(auto entries, row_entries(*self));
    VKO_TRY(py::Owned list, py::take(PyList_New(0)));
    for (auto& [obj, w] : entries) VKO_CHECK(py::check(PyList_Append(list.get(), obj.get())));
    return NodeIterator::make(std::move(list));
  }

  static py::PyResult keys_method(Self self, py::Args&) { return iter_slot(self); }

  static py::PyResult pairs(BasicMultiAtlasView& v, bool values_only) {
    VKO_TRY(auto entries, row_entries(v));
    VKO_TRY(py::Owned list, py::take(PyList_New(0)));
    for (auto& [obj, w] : entries) {
      VKO_TRY(py::Owned cell, make_cell(v, w, std::nullopt));
      py::Owned item = cell;
      if (!values_only) {
        VKO_TRY(item, py::take(PyTuple_Pack(2, obj.get(), cell.get())));
      }
      VKO_CHECK(py::check(PyList_Append(list.get(), item.get())));
    }
    return list;
  }

  static py::PyResult items_method(Self self, py::Args&) { return pairs(*self, false); }
  static py::PyResult values_method(Self self, py::Args&) { return pairs(*self, true); }

  // {display object: f(cell view)} in row order. The row's borrow is
  // released before the cells run, since they may take the graph exclusively.
  template <py::PyResult (*F)(Cell&)>
  static py::PyResult build(BasicMultiAtlasView& v) {
    VKO_TRY(auto entries, row_entries(v));
    VKO_TRY(py::Owned out, py::take(PyDict_New()));
    for (auto& [obj, w] : entries) {
      auto [s, t] = cell_pair(v, w);
      Cell cell{std::nullopt, ViewNodeKey(s), ViewNodeKey(t), v.graph};
      VKO_TRY(py::Owned d, F(cell));
      VKO_CHECK(py::check(PyDict_SetItem(out.get(), obj.get(), d.get())));
    }
    return out;
  }

  static py::PyResult materialize(BasicMultiAtlasView& v) { return build<&Cell::materialize>(v); }
  static py::PyResult copy_method(Self self, py::Args&) { return build<&Cell::copy_of>(*self); }

  static py::PyResult str_slot(Self self) { return row_detail::text_of(materialize(*self), nullptr); }
  static py::PyResult repr_slot(Self self) { return row_detail::text_of(materialize(*self), "AdjacencyView"); }

  static py::PyResult richcompare_slot(Self self, py::Borrowed other, int op) {
    if (op != Py_EQ && op != Py_NE) return py::Owned::borrow(Py_NotImplemented);
    return row_detail::dict_richcompare(materialize(*self), other.get(), op);
  }
};

}  // namespace _vko::views
