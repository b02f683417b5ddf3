// MultiDiGraph: edge lists. Out-edges node-major (sources in node order,
// successor rows in row order, keys in key order); in-edges target-major
// (targets in node order, predecessor rows in row order). Whole-graph lists
// keep their tuples while the graph stands still; nbunch lists are built
// per call.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/multi_edge_items.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/views/view_common.hpp"

namespace _vko::digraph {

// ---------------------------------------------------------------------------
// Shared read helpers

void mark_dirty_for_handout(PyMultiDiGraph& g) {
  if (g.inner.edge_count() > 0) g.mark_edges_dirty();
}

PyObject* edge_live_dict(const PyMultiDiGraph& g, std::string_view u, std::string_view v, std::uint64_t k) {
  if (g.edge_py_attrs.empty()) return nullptr;
  auto it = g.edge_py_attrs.find(PyMultiDiGraph::edge_key(u, v, k));
  return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
}

py::PyResult shown_edge_key(const PyMultiDiGraph& g, std::string_view u, std::string_view v, std::uint64_t k) {
  if (g.edge_py_keys.empty()) return py::take(PyLong_FromUnsignedLongLong(k));
  return g.py_edge_key(u, v, k);
}

py::Status walk_rows(const PyMultiDiGraph& g, bool pred, FunctionRef<py::Status(const RowArcs&)> visit) {
  const auto& nodes = g.inner.nodes().values_container();
  const auto side = g.inner.row_side(!pred);
  if (side.error) return error_to_py(ErrorKind::runtime, side.error->message());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string& owner = nodes[i].first;
    const auto* row = g.inner.row_at(i, owner, !pred);
    if (!row || row->empty()) continue;
    const auto others = side.items.subspan(side.offsets[i], side.offsets[i + 1] - side.offsets[i]);
    // The compressed rows list every row entry that names a node, in row
    // order: when none was left out, the two line up entry by entry.
    const bool aligned = others.size() == row->size();
    std::size_t j = 0;
    for (const auto& entry : *row) {
      std::size_t other = j < others.size() ? others[j] : nodes.size();
      ++j;
      if (other >= nodes.size() || (!aligned && nodes[other].first != entry.first)) {
        const auto found = g.inner.node_index(entry.first);
        if (!found) continue;  // a row names only nodes; never taken
        other = *found;
      }
      VKO_CHECK(visit(RowArcs{i, owner, other, entry.first, &entry.second}));
    }
  }
  return py::success;
}

py::PyResult builtins_sum() {
  VKO_TRY(py::Owned builtins, py::take(PyImport_ImportModule("builtins")));
  return py::take(PyObject_GetAttrString(builtins.get(), "sum"));
}

namespace {

// The entry of `name` in a live dict, `fallback` when missing or when the
// lookup raises.
py::Owned dict_entry_or(PyObject* d, PyObject* name, PyObject* fallback) {
  py::Owned hold = py::Owned::borrow(d);
  PyObject* value = PyDict_GetItemWithError(d, name);
  if (value) return py::Owned::borrow(value);
  PyErr_Clear();
  return py::Owned::borrow(fallback);
}

}  // namespace

py::PyResult edge_value_or_default(PyMultiDiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                                   PyObject* name, PyObject* fallback) {
  const bool str_name = PyUnicode_Check(name);
  std::string_view text;
  if (str_name) {
    Py_ssize_t len = 0;
    const char* t = PyUnicode_AsUTF8AndSize(name, &len);
    if (!t) return py::Error::raised();
    text = std::string_view(t, static_cast<std::size_t>(len));
  }
  const vko_runtime::AttrMap* stored = nullptr;
  if (str_name && !g.edges_dirty.load()) {
    stored = g.inner.edge_attrs(u, v, k);
    if (!stored) return py::Owned::borrow(fallback);
    auto it = stored->find(text);
    if (it == stored->end()) return py::Owned::borrow(fallback);
    if (!it->second.is_map()) return cgse_value_to_py(it->second);
  }
  if (PyObject* d = edge_live_dict(g, u, v, k)) return dict_entry_or(d, name, fallback);
  if (!str_name) return py::Owned::borrow(fallback);
  if (!stored) stored = g.inner.edge_attrs(u, v, k);
  if (!stored) return py::Owned::borrow(fallback);
  auto it = stored->find(text);
  if (it == stored->end()) return py::Owned::borrow(fallback);
  if (!it->second.is_map()) return cgse_value_to_py(it->second);
  VKO_TRY(py::Owned live, g.ensure_edge_py_attrs(u, v, k));
  return dict_entry_or(live.get(), name, fallback);
}

namespace {

// The value of a named attribute read from the store alone.
py::PyResult stored_value_or(const PyMultiDiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                             std::string_view name, PyObject* fallback) {
  const vko_runtime::AttrMap* stored = g.inner.edge_attrs(u, v, k);
  if (!stored) return py::Owned::borrow(fallback);
  auto it = stored->find(name);
  if (it == stored->end()) return py::Owned::borrow(fallback);
  return cgse_value_to_py(it->second);
}

// An endpoint of a tuple under construction: the object and whether the
// caller hands over a reference to it (else the tuple takes a new one).
struct End {
  PyObject* obj;
  bool owned = false;
  PyObject* take() const {
    if (!owned) Py_INCREF(obj);
    return obj;
  }
  void drop() const {
    if (owned) Py_DECREF(obj);
  }
};

// The tuple (first, second[, key][, data]); `key` and `data` are handed over.
PyObject* pack_arc(End first, End second, py::Owned key, py::Owned data) {
  const Py_ssize_t size = 2 + (key ? 1 : 0) + (data ? 1 : 0);
  PyObject* t = PyTuple_New(size);
  if (!t) {
    first.drop();
    second.drop();
    return nullptr;
  }
  Py_ssize_t i = 0;
  PyTuple_SetItem(t, i++, first.take());
  PyTuple_SetItem(t, i++, second.take());
  if (key) PyTuple_SetItem(t, i++, key.release());
  if (data) PyTuple_SetItem(t, i++, data.release());
  return t;
}

// Builds one tuple (first, second[, key][, data]) of the edge u->v#k; a walk
// that knows the arc's node indices gives them as `at` (source, target).
py::PyResult edge_tuple(PyMultiDiGraph& g, End first, End second, std::string_view u, std::string_view v,
                        std::uint64_t k, const EdgeItems& items, std::string_view name_text,
                        std::optional<std::pair<std::size_t, std::size_t>> at = std::nullopt) {
  // A failure gives back the references handed over with the endpoints.
  auto failed = [&](py::PyResult r) {
    first.drop();
    second.drop();
    return r;
  };
  py::Owned data;
  if (items.kind == DataKind::live_dict) {
    auto stored = [&]() -> const vko_runtime::AttrMap* {
      // A store whose arcs never carried attributes has nothing to look up.
      if (!g.inner.edges_may_carry_attrs()) return nullptr;
      return at ? g.inner.edge_attrs_by_indices(at->first, at->second, k) : g.inner.edge_attrs(u, v, k);
    };
    py::PyResult d = multi_keys::ensure_edge_py_attrs(g, u, v, k, stored, items.make);
    if (!d) return failed(std::move(d));
    data = std::move(*d);
  } else if (items.kind == DataKind::named) {
    py::PyResult d = items.live_maps ? edge_value_or_default(g, u, v, k, items.name, items.fallback)
                                     : stored_value_or(g, u, v, k, name_text, items.fallback);
    if (!d) return failed(std::move(d));
    data = std::move(*d);
  }
  py::Owned key;
  if (items.keys) {
    py::PyResult shown = shown_edge_key(g, u, v, k);
    if (!shown) return failed(std::move(shown));
    key = std::move(*shown);
  }
  return py::take(pack_arc(first, second, std::move(key), std::move(data)));
}

py::PyResult edge_tuple(PyMultiDiGraph& g, PyObject* first, PyObject* second, std::string_view u,
                        std::string_view v, std::uint64_t k, const EdgeItems& items, std::string_view name_text) {
  return edge_tuple(g, End{first}, End{second}, u, v, k, items, name_text);
}

// References to the display objects of the neighbours a walk over the
// compressed rows meets, taken ahead in one pass over the nodes: every row
// entry's first tuple then takes over one of them instead of reaching the
// neighbour's object in memory (those lie scattered through the heap, and
// each arc would fetch one). What the walk leaves unused is given back.
class SpareRefs {
 public:
  SpareRefs(const std::vector<PyObject*>& shown, std::span<const std::uint32_t> others)
      : shown_(shown), spare_(shown.size(), 0) {
    for (std::uint32_t o : others)
      if (o < spare_.size()) ++spare_[o];
    for (std::size_t i = 0; i < spare_.size(); ++i) {
      if (i + kAhead < spare_.size() && spare_[i + kAhead]) __builtin_prefetch(shown_[i + kAhead], 1);
      for (std::uint32_t m = spare_[i]; m > 0; --m) Py_INCREF(shown_[i]);
    }
  }
  ~SpareRefs() {
    for (std::size_t i = 0; i < spare_.size(); ++i)
      for (; spare_[i] > 0; --spare_[i]) Py_DECREF(shown_[i]);
  }
  SpareRefs(const SpareRefs&) = delete;
  SpareRefs& operator=(const SpareRefs&) = delete;

  // The display object of node i, with a reference handed over when one is left.
  End take(std::size_t i) {
    if (spare_[i] == 0) return End{shown_[i]};
    --spare_[i];
    return End{shown_[i], true};
  }

 private:
  static constexpr std::size_t kAhead = 8;
  const std::vector<PyObject*>& shown_;
  std::vector<std::uint32_t> spare_;
};

py::Result<std::string_view> name_text_of(const EdgeItems& items) {
  if (items.kind != DataKind::named || items.live_maps) return std::string_view();
  Py_ssize_t len = 0;
  const char* t = PyUnicode_AsUTF8AndSize(items.name, &len);
  if (!t) return py::Error::raised();
  return std::string_view(t, static_cast<std::size_t>(len));
}

// The arcs of every row of one side (`in_edges`: predecessor rows, target
// first in node order), in walk order, as tuples: out-edges show the target
// as the source's row does, in-edges both endpoints as their nodes. The
// neighbours' node positions come from the compressed rows, so each arc
// costs its tuple and, by request, its key object and value.
py::PyResult arc_list(PyMultiDiGraph& g, bool in_edges, const EdgeItems& items) {
  VKO_TRY(std::string_view name_text, name_text_of(items));
  VKO_TRY(py::Owned shown_tuple, g.cached_node_key_vec());
  // Only the side walked: neighbours by node position.
  const auto side = g.inner.row_side(!in_edges);
  if (side.error) return error_to_py(ErrorKind::runtime, side.error->message());
  const auto& nodes = g.inner.nodes().values_container();
  const std::size_t n = nodes.size();
  std::vector<PyObject*> shown(n);
  for (std::size_t i = 0; i < n; ++i) shown[i] = PyTuple_GetItem(shown_tuple.get(), static_cast<Py_ssize_t>(i));
  const std::span<const std::uint64_t> offsets = side.offsets;
  const std::span<const std::uint32_t> others = side.items;

  const bool plain_rows = in_edges || g.succ_py_keys.empty();
  const bool plain_pairs = items.kind == DataKind::none && !items.keys;
  const bool may_store = g.inner.edges_may_carry_attrs();

  // Each row entry that names a node, in walk order: visit(i, other, entry)
  // with the row's node position, the neighbour's, and the entry.
  auto walk_entries = [&](auto&& visit) -> py::Status {
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& owner = nodes[i].first;
      const auto* row = g.inner.row_at(i, owner, !in_edges);
      if (!row || row->empty()) continue;
      const std::size_t lo = offsets[i], hi = offsets[i + 1];
      // The compressed rows list every row entry that names a node, in row
      // order: when none was left out, the two line up entry by entry.
      const bool aligned = hi - lo == row->size();
      std::size_t j = lo;
      for (const auto& entry : row->values_container()) {
        std::size_t other = n;
        if (aligned) {
          other = others[j++];
        } else {
          const auto found = g.inner.node_index(entry.first);
          if (!found) continue;  // a row names only nodes; never taken
          other = *found;
        }
        VKO_CHECK(visit(i, other, entry));
      }
    }
    return py::success;
  };

  // No arc has a live dict yet: every dict is made ahead of the tuples, in
  // walk order, and filed on the side (FreshEdgeDicts); `walk` holds each
  // walk position's arc (source, target, key). Declared before `fresh`,
  // whose filing reads it.
  struct WalkArc {
    std::uint32_t source, target;
    std::uint64_t key;
  };
  const Py_ssize_t size = static_cast<Py_ssize_t>(g.inner.edge_count());
  // Only a listing that files fresh dicts runs a filing thread beside this one.
  const bool filing = items.kind == DataKind::live_dict && g.edge_py_attrs.empty();
  VKO_TRY(py::Owned out, filing ? written_list(size) : py::take(PyList_New(size)));
  std::vector<WalkArc> walk;
  FreshEdgeDicts fresh;
  if (items.kind == DataKind::live_dict) {
    if (filing) {
      std::vector<const vko_runtime::AttrMap*> stored;
      walk.reserve(g.inner.edge_count());
      stored.reserve(g.inner.edge_count());
      VKO_CHECK(walk_entries([&](std::size_t i, std::size_t other, const auto& entry) -> py::Status {
        const auto su = static_cast<std::uint32_t>(in_edges ? other : i);
        const auto sv = static_cast<std::uint32_t>(in_edges ? i : other);
        for (std::uint64_t k : entry.second) {
          walk.push_back(WalkArc{su, sv, k});
          stored.push_back(may_store ? g.inner.edge_attrs_by_indices(su, sv, k) : nullptr);
        }
        return py::success;
      }));
      fresh.plan_stored(std::move(stored));
      fresh.file_each(
          g.edge_py_attrs,
          [&walk, &nodes](std::size_t k) {
            return PyMultiDiGraph::edge_key(nodes[walk[k].source].first, nodes[walk[k].target].first, walk[k].key);
          },
          [&walk, &nodes](std::size_t k) {
            __builtin_prefetch(nodes[walk[k].source].first.data());
            __builtin_prefetch(nodes[walk[k].target].first.data());
          });
      VKO_CHECK(fresh.make_all(items.make));
    } else if (g.edge_py_attrs.size() < g.inner.edge_count()) {
      // The missing dicts are made and filed one by one: room for all at once.
      g.edge_py_attrs.reserve(g.inner.edge_count());
    }
  }

  Py_ssize_t at = 0;
  auto put = [&](PyObject* t) -> py::Status {
    if (!t) return py::Error::raised();
    // A tuple of exact ints and strs leaves the collector's watch now rather than
    // after the walk of the first collection.
    if (items.kind == DataKind::none) untrack_if_atomic(t);
    if (at < size) {
      PyList_SetItem(out.get(), at++, t);
      return py::success;
    }
    py::Owned hold = py::Owned::steal(t);
    ++at;
    return py::check(PyList_Append(out.get(), t));
  };

  // Row display objects other than the nodes' own take no spare references.
  std::optional<SpareRefs> spare;
  if (plain_rows) spare.emplace(shown, others);

  std::size_t made_at = 0;  // the next walk position of `fresh`
  py::Status walked = walk_entries([&](std::size_t i, std::size_t other, const auto& entry) -> py::Status {
    const std::string& owner = nodes[i].first;
    const std::string_view u = in_edges ? std::string_view(entry.first) : std::string_view(owner);
    const std::string_view v = in_edges ? std::string_view(owner) : std::string_view(entry.first);
    const std::size_t su = in_edges ? other : i;
    const std::size_t sv = in_edges ? i : other;
    py::Owned row_shown;
    if (!plain_rows) {
      VKO_TRY(row_shown, g.py_succ_key(u, v));
    }
    const auto arc = std::pair(su, sv);
    bool first_key = true;
    for (std::uint64_t k : entry.second) {
      // The neighbour's spare reference goes to the entry's first tuple;
      // its object is in reach from then on.
      End near{shown[i]};
      End far = first_key && spare ? spare->take(other) : End{shown[other]};
      if (row_shown) far = End{row_shown.get()};
      first_key = false;
      const End a = in_edges ? far : near;
      const End b = in_edges ? near : far;
      if (plain_pairs) {
        VKO_CHECK(put(pack_arc(a, b, py::Owned(), py::Owned())));
      } else if (fresh.planned()) {
        // The same walk as the plan's: its positions come in the same order.
        PyObject* d = made_at < fresh.size() ? fresh.dict(made_at++) : nullptr;
        py::PyResult key = d && items.keys ? shown_edge_key(g, u, v, k) : py::PyResult(py::Owned());
        if (!d || !key) {
          a.drop();
          b.drop();
          return d ? std::move(key).error() : error_to_py(ErrorKind::runtime, "arc walk changed while listed");
        }
        VKO_CHECK(put(pack_arc(a, b, std::move(*key), py::Owned::borrow(d))));
      } else {
        VKO_TRY(py::Owned t, edge_tuple(g, a, b, u, v, k, items, name_text, arc));
        VKO_CHECK(put(t.release()));
      }
    }
    return py::success;
  });
  fresh.finish();
  VKO_CHECK(std::move(walked));
  if (at < size) return py::take(PyList_GetSlice(out.get(), 0, at));
  return out;
}

// Every out-edge, node-major; the target shows as in the source's row.
py::PyResult all_out_edges(PyMultiDiGraph& g, const EdgeItems& items) {
  return arc_list(g, false, items);
}

// Every in-edge, target-major; both endpoints show as their nodes.
py::PyResult all_in_edges(PyMultiDiGraph& g, const EdgeItems& items) {
  return arc_list(g, true, items);
}

}  // namespace

py::PyResult out_arc_pairs(PyMultiDiGraph& g) { return all_out_edges(g, EdgeItems{}); }

namespace {

// A new list holding the tuples of a cached list.
py::PyResult copy_list(PyObject* list) { return py::take(PyList_GetSlice(list, 0, PyList_Size(list))); }

template <class List>
bool fresh(const PyMultiDiGraph& g, const std::optional<List>& c) {
  return c && c->nodes_tag == g.nodes_seq && c->edges_tag == g.edges_seq;
}

// The (u, v, key) tuples, kept while the graph stands still; the slot also
// keeps the (u, v) tuples of the plain list, whichever was asked last.
template <class Build>
py::PyResult cached_key_tuples(PyMultiDiGraph& g, bool keys, Build&& build) {
  auto& slot = g.edge_key_tuples_cache;
  if (!fresh(g, slot) || slot->keys != keys) {
    VKO_TRY(py::Owned list, build());
    slot = TaggedEdgeList{g.nodes_seq, g.edges_seq, keys, std::move(list)};
  }
  if (!slot) return error_to_py(ErrorKind::runtime, "edge key tuple cache missing");
  return copy_list(slot->list.get());
}

// The live-dict tuples (keyed or not), kept while the graph stands still.
template <class Build>
py::PyResult cached_data_tuples(PyMultiDiGraph& g, std::optional<FlaggedEdgeList>& slot, bool keys, Build&& build) {
  if (!fresh(g, slot) || slot->flag != keys) {
    VKO_TRY(py::Owned list, build());
    slot = FlaggedEdgeList{g.nodes_seq, g.edges_seq, keys, std::move(list)};
  }
  return copy_list(slot->list.get());
}

// The attribute-value list, kept while no live dict may differ from the
// store; a hit needs the same name text and an equal default.
template <class Build>
py::PyResult cached_named(PyMultiDiGraph& g, Guarded<std::optional<NamedEdgeList>>& slot, const EdgeItems& items,
                          Build&& build) {
  if (g.edges_dirty.load() || !PyUnicode_Check(items.name)) return build();
  std::optional<std::string> name = str_to_string(items.name);
  if (!name) return py::Error::raised();
  {
    py::Owned stored, list;
    {
      std::lock_guard lock(slot.mutex);
      const auto& c = slot.value;
      if (fresh(g, c) && c->keys == items.keys && c->name == *name) {
        stored = c->fallback;
        list = c->list;
      }
    }
    if (list) {
      const int same = PyObject_RichCompareBool(stored.get(), items.fallback, Py_EQ);
      if (same < 0) return py::Error::raised();
      if (same) return copy_list(list.get());
    }
  }
  VKO_TRY(py::Owned list, build());
  if (g.edges_dirty.load()) return list;
  std::optional<NamedEdgeList> old;
  {
    std::lock_guard lock(slot.mutex);
    old = std::exchange(slot.value, NamedEdgeList{g.nodes_seq, g.edges_seq, items.keys, g.edge_py_attrs.size(),
                                                  std::move(*name), py::Owned::borrow(items.fallback), list});
  }
  return copy_list(list.get());
}

py::PyResult edge_view_list_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  PyObject* data = a[0].get();
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  CollectorPause pause;
  EdgeItems items;
  items.keys = keys;
  if (PyBool_Check(data)) {
    if (data == Py_True) {
      mark_dirty_for_handout(g);
      items.kind = DataKind::live_dict;
      return cached_data_tuples(g, g.edge_alldata_tuples_cache, keys, [&] { return all_out_edges(g, items); });
    }
    return cached_key_tuples(g, keys, [&] { return all_out_edges(g, items); });
  }
  items.kind = DataKind::named;
  items.name = data;
  items.fallback = a[2].get();
  items.live_maps = true;
  return cached_named(g, g.edge_view_list_cache, items, [&] { return all_out_edges(g, items); });
}

py::PyResult in_edges_no_data_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(0));
  if (!self->pred_py_keys.empty()) return py::none();
  CollectorPause pause;
  EdgeItems items;
  items.keys = keys;
  return all_in_edges(*self, items);
}

py::PyResult in_edges_with_data_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  VKO_TRY(bool keys, a.get<py::Bool>(0));
  if (!g.pred_py_keys.empty()) return py::none();
  CollectorPause pause;
  mark_dirty_for_handout(g);
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::live_dict;
  return cached_data_tuples(g, g.in_edge_data_tuples_cache, keys, [&] { return all_in_edges(g, items); });
}

// The package's list class of in-edge attribute values, read once.
py::PyResult in_edge_data_view_class() {
  static PyObject* cls = nullptr;
  if (cls) return py::Owned::borrow(cls);
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("quorbel_plexanth")));
  VKO_TRY(py::Owned found, py::take(PyObject_GetAttrString(module.get(), "_InMultiEdgeDataView")));
  cls = py::Owned(found).release();
  return found;
}

py::PyResult in_edges_data_key_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  VKO_TRY(bool keys, a.get<py::Bool>(2));
  if (!g.pred_py_keys.empty()) return py::none();
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::named;
  items.name = a[0].get();
  items.fallback = a[1].get();
  items.live_maps = true;
  if (g.edge_py_attrs.empty() && PyUnicode_Check(items.name)) {
    // No live dict anywhere: every value comes from the store, in the
    // package's own list class.
    items.live_maps = false;
    VKO_TRY(py::Owned cls, in_edge_data_view_class());
    VKO_TRY(py::Owned view, py::take(PyObject_CallNoArgs(cls.get())));
    if (!PyList_Check(view.get())) return error_to_py(ErrorKind::type, py::cannot_convert(view.get(), "PyList"));
    VKO_TRY(py::Owned list, all_in_edges(g, items));
    for (Py_ssize_t i = 0, n = PyList_Size(list.get()); i < n; ++i)
      VKO_CHECK(py::check(PyList_Append(view.get(), PyList_GetItem(list.get(), i))));
    return view;
  }
  return cached_named(g, g.in_edge_data_key_cache, items, [&] { return all_in_edges(g, items); });
}

// ---------------------------------------------------------------------------
// Nbunch lists: each node once, under the first item naming it; the item
// itself stands in the tuples.

py::PyResult nbunch_edges(PyMultiDiGraph& g, PyObject* nbunch, bool out_side, const EdgeItems& items) {
  VKO_TRY(std::string_view name_text, name_text_of(items));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  std::unordered_set<std::string> taken;
  const auto& rows = out_side ? g.inner.succ() : g.inner.pred();
  VKO_CHECK(for_each_item(nbunch, [&](PyObject* n) -> py::Status {
    VKO_CHECK(require_valid_nbunch_node(n));
    std::optional<std::string> c = node_key_to_string(n);
    if (!c) return py::Error::raised();
    auto row = rows.find(*c);
    if (row == rows.end() || !taken.insert(*c).second) return py::success;
    // The row is copied first: live dicts may be made while it is walked.
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> entries;
    entries.reserve(row->second.size());
    for (const auto& entry : row->second)
      entries.emplace_back(entry.first, std::vector<std::uint64_t>(entry.second.begin(), entry.second.end()));
    for (const auto& [m, ks] : entries) {
      VKO_TRY(py::Owned other, g.py_node_key(m));
      const std::string_view u = out_side ? std::string_view(*c) : std::string_view(m);
      const std::string_view v = out_side ? std::string_view(m) : std::string_view(*c);
      PyObject* first = out_side ? n : other.get();
      PyObject* second = out_side ? other.get() : n;
      for (std::uint64_t k : ks) {
        VKO_TRY(py::Owned t, edge_tuple(g, first, second, u, v, k, items, name_text));
        VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
      }
    }
    return py::success;
  }));
  return out;
}

bool row_overrides(const PyMultiDiGraph& g, bool out_side) {
  return out_side ? !g.succ_py_keys.empty() : !g.pred_py_keys.empty();
}

template <bool Out>
py::PyResult nbunch_no_data_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  if (row_overrides(*self, Out)) return py::none();
  EdgeItems items;
  items.keys = keys;
  return nbunch_edges(*self, a[0].get(), Out, items);
}

template <bool Out>
py::PyResult nbunch_data_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  if (row_overrides(*self, Out)) return py::none();
  mark_dirty_for_handout(*self);
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::live_dict;
  return nbunch_edges(*self, a[0].get(), Out, items);
}

template <bool Out>
py::PyResult nbunch_data_key_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(3));
  if (row_overrides(*self, Out)) return py::none();
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::named;
  items.name = a[1].get();
  items.fallback = a[2].get();
  items.live_maps = !(self->edge_py_attrs.empty() && PyUnicode_Check(items.name));
  return nbunch_edges(*self, a[0].get(), Out, items);
}

// ---------------------------------------------------------------------------
// Self-loops

py::PyResult selfloop_nodes_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::string_view n : g.inner.selfloop_nodes()) {
    VKO_TRY(py::Owned obj, g.py_node_key(n));
    VKO_CHECK(py::check(PyList_Append(out.get(), obj.get())));
  }
  return out;
}

py::PyResult selfloop_edges_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  VKO_TRY(EdgeItems items, selfloop_items(a, [&] { mark_dirty_for_handout(g); }));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::string_view n : g.inner.selfloop_nodes()) {
    VKO_TRY(py::Owned obj, g.py_node_key(n));
    auto ks = g.inner.edge_keys(n, n);
    if (!ks) continue;
    for (std::uint64_t k : *ks) {
      VKO_TRY(py::Owned t, edge_tuple(g, obj.get(), obj.get(), n, n, k, items, {}));
      VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
    }
  }
  return views::NodeIterator::make(std::move(out));
}

}  // namespace

void describe_edge_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&edge_view_list_method, Borrow::Exclusive>("_native_edge_view_list($self, data, keys, default)")
      .method<&in_edges_no_data_method>("_native_mdg_in_edges_no_data($self, keys)")
      .method<&in_edges_with_data_method, Borrow::Exclusive>("_native_mdg_in_edges_with_data($self, keys)")
      .method<&in_edges_data_key_method, Borrow::Exclusive>(
          "_native_mdg_in_edges_data_key($self, data, default, keys)")
      .method<&nbunch_no_data_method<false>>("_native_mdg_in_edges_nbunch_no_data($self, nbunch, keys)")
      .method<&nbunch_no_data_method<true>>("_native_mdg_out_edges_nbunch_no_data($self, nbunch, keys)")
      .method<&nbunch_data_method<false>, Borrow::Exclusive>("_native_mdg_in_edges_nbunch_data($self, nbunch, keys)")
      .method<&nbunch_data_method<true>, Borrow::Exclusive>("_native_mdg_out_edges_nbunch_data($self, nbunch, keys)")
      .method<&nbunch_data_key_method<false>, Borrow::Exclusive>(
          "_native_mdg_in_edges_nbunch_data_key($self, nbunch, data, default, keys)")
      .method<&nbunch_data_key_method<true>, Borrow::Exclusive>(
          "_native_mdg_out_edges_nbunch_data_key($self, nbunch, data, default, keys)")
      .method<&selfloop_nodes_method>("_native_selfloop_nodes($self)")
      .method<&selfloop_edges_method, Borrow::Exclusive>(
          "_native_selfloop_edges($self, data, keys=False, default=None)");
}

}  // namespace _vko::digraph
