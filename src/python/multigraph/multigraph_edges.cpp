// MultiGraph: edge lists in the reference edge order, the nbunch edge lists
// and degree pairs of a node subset.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "python/classes/iterate.hpp"
#include "python/classes/multi_edge_items.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/view_common.hpp"

namespace _vko {

namespace {

// The value of attribute `name` of edge u-v-k: the live dict's entry (a
// failing lookup counts as missing), else the stored value for a str name,
// else the default. `stored`, when given, is the edge's stored map as the
// caller found it.
py::PyResult named_value(PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                         const EdgeItems& items, std::optional<const vko_runtime::AttrMap*> stored) {
  if (!g.edge_py_attrs.empty()) {
    auto it = g.edge_py_attrs.find(PyMultiGraph::edge_key(u, v, k));
    if (it != g.edge_py_attrs.end()) {
      PyObject* value = PyDict_GetItemWithError(it->second.get(), items.name);
      if (value) return py::Owned::borrow(value);
      PyErr_Clear();
      return py::Owned::borrow(items.fallback);
    }
  }
  if (!PyUnicode_Check(items.name)) return py::Owned::borrow(items.fallback);
  Py_ssize_t len = 0;
  const char* text = PyUnicode_AsUTF8AndSize(items.name, &len);
  if (!text) return py::Error::raised();
  const std::string_view attr(text, static_cast<std::size_t>(len));
  const vko_runtime::AttrMap* map = stored ? *stored : g.inner.edge_attrs(u, v, k);
  VKO_TRY(py::Owned value, attr_value_of(nullptr, map, attr));
  if (!value) return py::Owned::borrow(items.fallback);
  if (items.live_maps && PyDict_Check(value.get())) {
    VKO_TRY(py::Owned live, g.ensure_edge_py_attrs(u, v, k));
    PyObject* held = PyDict_GetItemWithError(live.get(), items.name);
    if (held) return py::Owned::borrow(held);
    PyErr_Clear();
    return py::Owned::borrow(items.fallback);
  }
  return value;
}

// One edge tuple (first, second[, key][, data]). `key`, when given, is the
// display key already known; `stored`, when given, is the edge's stored map
// as the caller found it.
py::PyResult edge_tuple(PyMultiGraph& g, PyObject* first, PyObject* second, std::string_view u,
                        std::string_view v, std::uint64_t k, const EdgeItems& items, PyObject* key = nullptr,
                        std::optional<const vko_runtime::AttrMap*> stored = std::nullopt) {
  const Py_ssize_t size = 2 + (items.keys ? 1 : 0) + (items.kind == DataKind::none ? 0 : 1);
  VKO_TRY(py::Owned t, py::take(PyTuple_New(size)));
  Py_ssize_t i = 0;
  PyTuple_SetItem(t.get(), i++, py::Owned::borrow(first).release());
  PyTuple_SetItem(t.get(), i++, py::Owned::borrow(second).release());
  if (items.keys) {
    if (key) {
      PyTuple_SetItem(t.get(), i++, py::Owned::borrow(key).release());
    } else {
      VKO_TRY(py::Owned shown, g.py_edge_key(u, v, k));
      PyTuple_SetItem(t.get(), i++, shown.release());
    }
  }
  if (items.kind == DataKind::live_dict) {
    auto find = [&] { return stored ? *stored : g.inner.edge_attrs(u, v, k); };
    VKO_TRY(py::Owned d, multi_keys::ensure_edge_py_attrs(g, u, v, k, find, items.make));
    PyTuple_SetItem(t.get(), i++, d.release());
  } else if (items.kind == DataKind::named) {
    VKO_TRY(py::Owned value, named_value(g, u, v, k, items, stored));
    PyTuple_SetItem(t.get(), i++, value.release());
  }
  return t;
}

// Appends one edge tuple (first, second[, key][, data]).
py::Status append_edge(PyMultiGraph& g, PyObject* out, PyObject* first, PyObject* second, std::string_view u,
                       std::string_view v, std::uint64_t k, const EdgeItems& items) {
  VKO_TRY(py::Owned t, edge_tuple(g, first, second, u, v, k, items));
  return py::check(PyList_Append(out, t.get()));
}

// The int objects of the small internal keys, made once per listing: while
// no edge has a key object of its own, these are the display keys.
class SmallKeyInts {
 public:
  py::PyResult get(std::uint64_t k) {
    if (k >= kCount) return py::take(PyLong_FromUnsignedLongLong(k));
    if (!ints_[k]) {
      VKO_TRY(ints_[k], py::take(PyLong_FromUnsignedLongLong(k)));
    }
    return ints_[k];
  }

 private:
  static constexpr std::uint64_t kCount = 64;
  py::Owned ints_[kCount];
};

// For a walk over `pairs` that reads the keys of pairs with more than one: the
// buckets of such pairs a few steps on, and their keys once the bucket is in.
void prefetch_buckets_ahead(const std::vector<vko_classes::MgPairRef>& pairs, std::size_t i) {
  constexpr std::size_t kAhead = 8;
  if (i + 2 * kAhead < pairs.size() && !pairs[i + 2 * kAhead].single) pairs[i + 2 * kAhead].bucket->prefetch_self();
  if (i + kAhead < pairs.size() && !pairs[i + kAhead].single) pairs[i + kAhead].bucket->prefetch_keys();
}

// all_edges' live-dict listing while the graph has handed out no edge dict:
// the walk's edges and stored maps are gathered first, their dicts made in
// walk order and filed on the side (FreshEdgeDicts), then the tuples.
py::PyResult all_edges_fresh_dicts(PyMultiGraph& g, const EdgeItems& items,
                                   const std::vector<std::string_view>& nodes, PyObject* shown,
                                   const std::vector<vko_classes::MgPairRef>& pairs) {
  struct WalkEdge {
    std::uint32_t first, second;
    std::uint64_t key;
    vko_classes::multigraph_storage::EdgeId id;
  };
  std::vector<WalkEdge> walk;
  std::vector<const vko_runtime::AttrMap*> stored;
  walk.reserve(g.inner.edge_count());
  stored.reserve(g.inner.edge_count());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    prefetch_buckets_ahead(pairs, i);
    const vko_classes::MgPairRef& p = pairs[i];
    if (p.single) {
      walk.push_back(WalkEdge{p.first, p.second, p.key, p.id});
      stored.push_back(p.attrs);
      continue;
    }
    for (std::size_t j = 0, n = p.bucket->size(); j < n; ++j) {
      walk.push_back(WalkEdge{p.first, p.second, p.bucket->key_at(j), p.id_at(j)});
      stored.push_back(&p.bucket->attrs_at(j));
    }
  }
  VKO_TRY(py::Owned out, written_list(static_cast<Py_ssize_t>(walk.size())));
  // Declared after what its filing reads, so that it ends first.
  FreshEdgeDicts fresh;
  fresh.plan_stored(std::move(stored));
  fresh.file_each(
      g.edge_py_attrs,
      [&walk, &nodes](std::size_t k) {
        return PyMultiGraph::edge_key(nodes[walk[k].first], nodes[walk[k].second], walk[k].key);
      },
      [&walk, &nodes](std::size_t k) {
        __builtin_prefetch(nodes[walk[k].first].data());
        __builtin_prefetch(nodes[walk[k].second].data());
      });
  VKO_CHECK(fresh.make_all(items.make));
  const bool plain_rows = g.adj_py_keys.empty();
  const bool plain_keys = g.edge_py_keys.empty();
  const Py_ssize_t size = 3 + (items.keys ? 1 : 0);
  SmallKeyInts key_ints;
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < walk.size(); ++k) {
    if (k + kAhead < walk.size()) {
      __builtin_prefetch(PyTuple_GetItem(shown, static_cast<Py_ssize_t>(walk[k + kAhead].second)));
      __builtin_prefetch(fresh.dict(k + kAhead), 1);
    }
    const WalkEdge& e = walk[k];
    const std::string_view u = nodes[e.first], v = nodes[e.second];
    py::Owned second;
    if (plain_rows) {
      second = py::Owned::borrow(PyTuple_GetItem(shown, static_cast<Py_ssize_t>(e.second)));
    } else {
      VKO_TRY(second, g.py_adj_key(u, v));
    }
    py::Owned key;
    if (items.keys) {
      // An edge's key object is found by its id; without one it shows its internal key.
      PyObject* obj = plain_keys ? nullptr : g.edge_py_keys.get(e.id);
      if (obj) {
        key = py::Owned::borrow(obj);
      } else {
        VKO_TRY(key, key_ints.get(e.key));
      }
    }
    VKO_TRY(py::Owned t, py::take(PyTuple_New(size)));
    Py_ssize_t i = 0;
    PyTuple_SetItem(t.get(), i++, py::Owned::borrow(PyTuple_GetItem(shown, static_cast<Py_ssize_t>(e.first))).release());
    PyTuple_SetItem(t.get(), i++, second.release());
    if (key) PyTuple_SetItem(t.get(), i++, key.release());
    PyTuple_SetItem(t.get(), i++, py::Owned::borrow(fresh.dict(k)).release());
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), t.release());
  }
  fresh.finish();
  return out;
}

// Every edge once, from the endpoint first in node order, in the store's
// reference walk (pair by pair, each pair's keys in key order), into a list
// sized once. Node names are read only where a display object, key object or
// live dict is found by them. A list of pair or key tuples of exact ints and
// strs leaves the collector's watch: the caller keeps it to itself.
py::PyResult all_edges(PyMultiGraph& g, const EdgeItems& items) {
  const std::vector<std::string_view> nodes = g.inner.nodes_ordered();
  VKO_TRY(py::Owned shown, g.cached_node_key_vec());
  const std::vector<vko_classes::MgPairRef> pairs = g.inner.pairs_in_reference_order();
  const auto m = static_cast<Py_ssize_t>(g.inner.edge_count());
  if (items.kind == DataKind::live_dict && g.edge_py_attrs.empty() && m > 0)
    return all_edges_fresh_dicts(g, items, nodes, shown.get(), pairs);
  if (items.kind == DataKind::live_dict) g.edge_py_attrs.reserve(static_cast<std::size_t>(m));
  VKO_TRY(py::Owned out, py::take(PyList_New(m)));
  Py_ssize_t filled = 0;
  const bool plain_rows = g.adj_py_keys.empty();
  const bool plain_keys = g.edge_py_keys.empty();
  const bool by_name = !plain_rows || items.kind != DataKind::none;
  SmallKeyInts key_ints;
  bool all_atomic = true;
  auto emit = [&](PyObject* first, PyObject* second, std::string_view u, std::string_view v, std::uint64_t k,
                  vko_classes::multigraph_storage::EdgeId id, const vko_runtime::AttrMap* stored) -> py::Status {
    // An edge's key object is found by its id; without one it shows its internal key.
    py::Owned key;
    if (items.keys) {
      if (PyObject* obj = plain_keys ? nullptr : g.edge_py_keys.get(id)) {
        key = py::Owned::borrow(obj);
      } else {
        VKO_TRY(key, key_ints.get(k));
      }
    }
    VKO_TRY(py::Owned t, edge_tuple(g, first, second, u, v, k, items, key.get(), stored));
    // A tuple of exact ints and strs leaves the collector's watch now rather than
    // after the walk of the first collection.
    all_atomic = items.kind == DataKind::none && untrack_if_atomic(t.get()) && all_atomic;
    if (filled < m) {
      PyList_SetItem(out.get(), filled++, t.release());
      return py::success;
    }
    ++filled;
    return py::check(PyList_Append(out.get(), t.get()));
  };
  // The pairs' other endpoints (their display objects and names) and the
  // buckets of pairs with more keys sit anywhere in memory: they are asked
  // for a few pairs ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + kAhead < pairs.size()) {
      const vko_classes::MgPairRef& q = pairs[i + kAhead];
      __builtin_prefetch(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(q.second)));
      if (by_name) __builtin_prefetch(&nodes[q.second]);
    }
    prefetch_buckets_ahead(pairs, i);
    const vko_classes::MgPairRef& p = pairs[i];
    std::string_view u, v;
    if (by_name) {
      u = nodes[p.first];
      v = nodes[p.second];
    }
    PyObject* first = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(p.first));
    py::Owned second;
    if (plain_rows) {
      second = py::Owned::borrow(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(p.second)));
    } else {
      VKO_TRY(second, g.py_adj_key(u, v));
    }
    if (p.single) {
      VKO_CHECK(emit(first, second.get(), u, v, p.key, p.id, p.attrs));
      continue;
    }
    const std::size_t n = p.bucket->size();
    for (std::size_t j = 0; j < n; ++j)
      VKO_CHECK(emit(first, second.get(), u, v, p.bucket->key_at(j), p.id_at(j), &p.bucket->attrs_at(j)));
  }
  // Fewer edges than counted leave no empty places behind.
  if (filled < m) VKO_CHECK(py::check(PyList_SetSlice(out.get(), filled, m, nullptr)));
  untrack_kept_list(out.get(), all_atomic);
  return out;
}

// The edges at the nodes of nbunch, each once, from the item met first; the
// first item of each tuple is the caller's own object.
py::PyResult nbunch_edges(PyMultiGraph& g, PyObject* nbunch, const EdgeItems& items) {
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  std::unordered_set<std::string> done;
  VKO_CHECK(for_each_item(nbunch, [&](PyObject* n) -> py::Status {
    VKO_CHECK(require_valid_nbunch_node(n));
    VKO_TRY(std::string c, PyMultiGraph::node_key(n));
    if (!g.inner.contains(c) || done.count(c)) return py::success;
    auto nbrs = g.inner.neighbors(c);
    for (std::string_view v : *nbrs) {
      if (done.count(std::string(v))) continue;
      VKO_TRY(py::Owned second, g.py_node_key(v));
      for (std::uint64_t k : g.inner.edge_keys_vec(c, v))
        VKO_CHECK(append_edge(g, out.get(), n, second.get(), c, v, k, items));
    }
    done.insert(std::move(c));
    return py::success;
  }));
  return out;
}

// The named-value edge list, kept while the graph stands still. A live edge
// dict changes from Python without moving a counter, so the list is kept only
// while none has been handed out and no new one has been made since.
py::PyResult named_edge_list(PyMultiGraph& g, const EdgeItems& items) {
  const bool cacheable = !g.edges_dirty.load() && !g.edge_dicts_exposed && PyUnicode_Check(items.name);
  if (!cacheable) return all_edges(g, items);
  std::optional<std::string> name = str_to_string(items.name);
  if (!name) return py::Error::raised();
  auto& cache = g.edge_data_list_cache;
  if (cache && cache->nodes_tag == g.nodes_seq && cache->edges_tag == g.edges_seq && cache->keys == items.keys &&
      cache->live_dicts == g.edge_py_attrs.size() && cache->name == *name) {
    py::Owned stored = cache->fallback;
    py::Owned list = cache->list;
    const int same = PyObject_RichCompareBool(stored.get(), items.fallback, Py_EQ);
    if (same < 0) return py::Error::raised();
    if (same) return py::take(PyList_GetSlice(list.get(), 0, PyList_Size(list.get())));
  }
  VKO_TRY(py::Owned list, all_edges(g, items));
  g.edge_data_list_cache =
      NamedEdgeList{g.nodes_seq, g.edges_seq, items.keys, g.edge_py_attrs.size(), std::move(*name), py::Owned::borrow(items.fallback), list};
  return py::take(PyList_GetSlice(list.get(), 0, PyList_Size(list.get())));
}

py::PyResult edge_view_list_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  PyObject* data = a[0].get();
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  CollectorPause pause;
  EdgeItems items;
  items.keys = keys;
  // The key tuples, and the tuples holding live dicts, are kept while the
  // graph stands still; each call hands out a new list of the same tuples.
  std::optional<TaggedEdgeList>* cache = nullptr;
  if (data == Py_True) {
    if (g.inner.edge_count() > 0) g.mark_edges_dirty();
    items.kind = DataKind::live_dict;
    cache = &g.edge_list_cache;
  } else if (data != Py_False) {
    items.kind = DataKind::named;
    items.name = data;
    items.fallback = a.has(2) ? a[2].get() : Py_None;
  } else {
    // The pairs or the key triples (the flag tells which one is kept).
    cache = &g.edge_key_tuple_cache;
  }
  if (cache && *cache && (*cache)->nodes_tag == g.nodes_seq && (*cache)->edges_tag == g.edges_seq &&
      (*cache)->keys == keys) {
    PyObject* list = (*cache)->list.get();
    return py::take(PyList_GetSlice(list, 0, PyList_Size(list)));
  }
  if (items.kind == DataKind::named) return named_edge_list(g, items);
  VKO_TRY(py::Owned list, all_edges(g, items));
  if (!cache) return list;
  *cache = TaggedEdgeList{g.nodes_seq, g.edges_seq, keys, list};
  return py::take(PyList_GetSlice(list.get(), 0, PyList_Size(list.get())));
}

py::PyResult nbunch_no_data_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  if (!self->adj_py_keys.empty()) return py::none();
  EdgeItems items;
  items.keys = keys;
  return nbunch_edges(*self, a[0].get(), items);
}

py::PyResult nbunch_data_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(1));
  if (!self->adj_py_keys.empty()) return py::none();
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::live_dict;
  // The live dicts are handed out for change.
  if (self->inner.edge_count() > 0) self->mark_edges_dirty();
  return nbunch_edges(*self, a[0].get(), items);
}

py::PyResult nbunch_data_key_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool keys, a.get<py::Bool>(3));
  if (!self->adj_py_keys.empty()) return py::none();
  EdgeItems items;
  items.keys = keys;
  items.kind = DataKind::named;
  items.name = a[1].get();
  items.fallback = a[2].get();
  items.live_maps = !(self->edge_py_attrs.empty() && PyUnicode_Check(items.name));
  return nbunch_edges(*self, a[0].get(), items);
}

// (node, degree) for each item of nbunch that is a node; a self-loop counts twice.
py::PyResult degree_pairs_subset_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    VKO_CHECK(require_valid_nbunch_node(n));
    VKO_TRY(std::string c, PyMultiGraph::node_key(n));
    std::optional<std::uint64_t> degree = g.inner.degree(c);
    if (!degree) return py::success;
    VKO_TRY(py::Owned d, py::take(PyLong_FromUnsignedLongLong(*degree)));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, n, d.get())));
    return py::check(PyList_Append(out.get(), t.get()));
  }));
  return out;
}

// ---------------------------------------------------------------------------
// Self-loops

py::PyResult selfloop_nodes_method(py::Self<PyMultiGraph> self, py::Args&) {
  const PyMultiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  if (g.inner.number_of_selfloops() == 0) return out;
  for (std::string_view n : g.inner.nodes_ordered()) {
    if (!g.inner.has_edge(n, n)) continue;
    VKO_TRY(py::Owned obj, g.py_node_key(n));
    VKO_CHECK(py::check(PyList_Append(out.get(), obj.get())));
  }
  return out;
}

// An iterator over (n, n[, key][, data]) tuples of every self-loop, nodes in
// node order, keys in key order.
py::PyResult selfloop_edges_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  VKO_TRY(EdgeItems items, selfloop_items(a, [&] {
            if (g.inner.edge_count() > 0) g.mark_edges_dirty();
          }));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  if (g.inner.number_of_selfloops() > 0) {
    for (std::string_view n : g.inner.nodes_ordered()) {
      if (!g.inner.has_edge(n, n)) continue;
      VKO_TRY(py::Owned obj, g.py_node_key(n));
      for (std::uint64_t k : g.inner.edge_keys_vec(n, n))
        VKO_CHECK(append_edge(g, out.get(), obj.get(), obj.get(), n, n, k, items));
    }
  }
  return views::NodeIterator::make(std::move(out));
}

void describe_edge_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&edge_view_list_method, Borrow::Exclusive>("_native_edge_view_list($self, data, keys, default)")
      .method<&nbunch_no_data_method>("_native_mg_edges_nbunch_no_data($self, nbunch, keys)")
      .method<&nbunch_data_method, Borrow::Exclusive>("_native_mg_edges_nbunch_data($self, nbunch, keys)")
      .method<&nbunch_data_key_method, Borrow::Exclusive>(
          "_native_mg_edges_nbunch_data_key($self, nbunch, data, default, keys)")
      .method<&degree_pairs_subset_method>("_native_degree_pairs_subset($self, nbunch)")
      .method<&selfloop_nodes_method>("_native_selfloop_nodes($self)")
      .method<&selfloop_edges_method, Borrow::Exclusive>(
          "_native_selfloop_edges($self, data, keys=False, default=None)");
}

const bool registered_multigraph_edges = add_multigraph_methods(&describe_edge_methods);

}  // namespace

}  // namespace _vko
