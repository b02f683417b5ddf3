// The all-or-nothing edge batches of the multigraph classes (MultiGraph,
// MultiDiGraph), written once over the class: pairs and (u, v, data)
// triples, exact-int keyed (u, v, key, data) rows, and explicitly keyed
// (u, v, key[, data]) rows. Each reads and checks the whole batch first and
// then commits it with one bulk store call; a batch it cannot take in full
// is declined (false) with nothing changed, and the caller's per-edge path
// takes it.
//
// A class plugs in through `Traits`:
//   static constexpr bool directed;          // u -> v and v -> u are different pairs
//   static bool row_keys_empty(const T&);    // no row display-key override is held
//   using Edge;                              // the store's bulk row, aggregate
//                                            // {source, target, key, attrs} of views
//   static constexpr bool fresh_index_quads; // fresh keyed quads go through the
//                                            // store's fresh-index fill (IndexEdge rows)
//   static constexpr bool global_dict_for_pairs; // a plain pair of an attributed
//                                            // batch gets a live dict copied from
//                                            // the global attributes (always;
//                                            // otherwise only when their order
//                                            // is not the store's)
//   static constexpr bool indexed_store;     // the store takes rows by position in
//                                            // a name list: IndexKeyedEdge
//                                            // {left, right, key, attrs} and
//                                            // AutoKeyEdge {left, right, attrs},
//                                            // whose keys the store chooses
// Included only by the classes' batch files.
#pragma once

#include <Python.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/key_counter.hpp"
#include "python/classes/mirror.hpp"
#include "python/classes/multi_mirror.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"

namespace _vko::multi_batch {

inline constexpr Py_ssize_t kMinBatchRows = 8;

// How the node collector of a batch sees a graph.
template <class T>
struct GraphLookups {
  std::function<PyObject*(std::string_view)> display;
  std::function<bool(std::string_view)> has;

  explicit GraphLookups(const T& g)
      : display([&g](std::string_view key) -> PyObject* {
          if (g.node_key_map.empty()) return nullptr;
          auto it = g.node_key_map.find(key);
          return it == g.node_key_map.end() ? nullptr : it->second.get();
        }),
        has([&g](std::string_view key) { return g.inner.contains(key); }) {}
};

// The batch's endpoints against the graph (lookups first: the collector keeps
// references to them).
template <class T>
struct GraphNodes : GraphLookups<T>, BatchNodeCollector {
  GraphNodes(const T& g, std::size_t expected)
      : GraphLookups<T>(g),
        BatchNodeCollector(this->display, this->has, g.inner.node_count() == 0, expected) {}

  // The canonical keys of the batch's endpoints, by collector slot.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    out.reserve(slots().size());
    for (const BatchNodeSlot& s : slots()) out.push_back(s.key);
    return out;
  }

  // Display objects and the node-key mirror of the nodes new to the graph.
  void commit(T& g) const {
    const bool mirror = g.node_iter_mirror_active();
    for (const BatchNodeSlot& s : slots()) {
      if (!s.is_new) continue;
      g.keep_display_object(s.key, s.obj.get());
      if (mirror && !g.node_iter_mirror_insert(s.key)) PyErr_Clear();
    }
  }
};

// The key counter of a pair of slots: the pair as it stands for a directed
// class, the smaller slot first for an undirected one.
template <class Traits>
std::uint64_t pair_id(std::uint32_t u, std::uint32_t v) {
  if constexpr (!Traits::directed) {
    if (v < u) std::swap(u, v);
  }
  return (std::uint64_t{u} << 32) | v;
}

// Batch rows {u slot, v slot, key, attrs, ...} to the store by their
// endpoints' keys (a class without an indexed store); the attributes move.
template <class Traits, class T, class Row>
void store_by_name(T& g, const GraphNodes<T>& nodes, std::vector<Row>& rows) {
  std::vector<typename Traits::Edge> edges;
  edges.reserve(rows.size());
  for (Row& row : rows) {
    edges.push_back({nodes.slots()[row.u].key, nodes.slots()[row.v].key, row.key, std::move(row.attrs)});
  }
  g.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
}

// The new live dicts of stored batch rows, filed under their edges.
template <class T, class Row>
void file_live_dicts(T& g, const GraphNodes<T>& nodes, std::vector<Row>& rows) {
  for (Row& row : rows) {
    if (!row.dict) continue;
    g.edge_py_attrs.try_emplace(T::edge_key(nodes.slots()[row.u].key, nodes.slots()[row.v].key, row.key),
                                std::move(row.dict));
  }
}

struct BatchEdge {
  std::uint32_t u;
  std::uint32_t v;
  std::uint64_t key;
  vko_runtime::AttrMap attrs;
  py::Owned dict;  // the edge's new live dict, when its data was not empty
};

// Reads the batch; false when it must be declined. `attributed` admits
// (u, v, dict) triples and `global_attr` (null or a dict) and turns key
// errors into a decline; the plain batch raises them.
template <class T, class Traits>
py::Result<bool> add_pair_batch(T& g, PyObject* ebunch, PyObject* global_attr, bool attributed) {
  if (g.inner.edge_count() != 0 || !Traits::row_keys_empty(g)) return false;
  if (!PyList_Check(ebunch) && !PyTuple_Check(ebunch)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(ebunch)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (n < kMinBatchRows) return false;

  const bool has_global = global_attr && PyDict_Size(global_attr) > 0;
  vko_runtime::AttrMap global_map;
  if (has_global) {
    std::optional<vko_runtime::AttrMap> converted = batch_attr_map(global_attr);
    if (!converted) return false;
    global_map = std::move(*converted);
  }
  // A plain pair without a live dict reads its attributes back from the
  // store in byte order: it gets a copy of the global attributes unless that
  // is their given order.
  const bool pairs_take_global_dict =
      has_global && (Traits::global_dict_for_pairs || !dict_rebuilds_from_store(global_attr));

  GraphNodes<T> nodes(g, 2 * static_cast<std::size_t>(n));
  auto slot = [&](PyObject* o) -> py::Result<std::optional<std::uint32_t>> {
    py::Result<std::optional<std::uint32_t>> s = nodes.slot(o);
    if (!s && attributed) {
      PyErr_Clear();
      return std::optional<std::uint32_t>();
    }
    return s;
  };

  std::vector<BatchEdge> rows;
  rows.reserve(static_cast<std::size_t>(n));
  // Every row is a new edge: an indexed store chooses the keys itself.
  PairKeyCounter next_key(Traits::indexed_store ? 0 : static_cast<std::size_t>(n));
  std::uint64_t bumps = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(seq.get(), i);
    if (!PyTuple_Check(item)) return false;
    const Py_ssize_t len = PyTuple_Size(item);
    if (len != 2 && (len != 3 || !attributed)) return false;
    vko_runtime::AttrMap attrs;
    py::Owned source;  // the data the edge's live dict is filled from
    if (len == 3) {
      PyObject* data = PyTuple_GetItem(item, 2);
      if (!PyDict_Check(data)) return false;
      if (has_global) {
        VKO_TRY(source, py::take(PyDict_Copy(global_attr)));
        VKO_CHECK(py::check(PyDict_Update(source.get(), data)));
      } else {
        source = py::Owned::borrow(data);
      }
      std::optional<vko_runtime::AttrMap> converted = batch_attr_map(source.get());
      if (!converted) return false;
      attrs = std::move(*converted);
    } else if (has_global) {
      attrs = global_map;
      if (pairs_take_global_dict) source = py::Owned::borrow(global_attr);
    }
    VKO_TRY(std::optional<std::uint32_t> su, slot(PyTuple_GetItem(item, 0)));
    if (!su) return false;
    const bool u_new = nodes.created_new();
    VKO_TRY(std::optional<std::uint32_t> sv, slot(PyTuple_GetItem(item, 1)));
    if (!sv) return false;
    if (u_new || nodes.created_new()) ++bumps;
    std::uint64_t key = 0;
    if constexpr (!Traits::indexed_store) key = next_key.next(pair_id<Traits>(*su, *sv));
    py::Owned dict;
    if (source && PyDict_Size(source.get()) > 0) {
      VKO_TRY(dict, py::take(PyDict_Copy(source.get())));
    }
    rows.push_back({*su, *sv, key, std::move(attrs), std::move(dict)});
  }

  // Commit: display objects and mirror of the new nodes, store, live dicts.
  nodes.commit(g);
  if constexpr (Traits::indexed_store) {
    std::vector<typename Traits::AutoKeyEdge> edges;
    edges.reserve(rows.size());
    for (BatchEdge& row : rows) edges.push_back({row.u, row.v, std::move(row.attrs)});
    const auto keys = g.inner.extend_index_auto_key_edges_with_attrs_unrecorded(nodes.names(), std::move(edges));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].key = keys[i];
  } else {
    store_by_name<Traits>(g, nodes, rows);
  }
  g.edge_py_attrs.reserve(g.edge_py_attrs.size() + rows.size());
  file_live_dicts(g, nodes, rows);
  g.nodes_seq += bumps;
  g.edges_seq += rows.size();
  return true;
}

// (u, v, key, data) rows of exact ints with lossless data, onto a graph
// without edges: either a fresh graph (the batch brings every node) or one
// that holds every endpoint already. Keys are their own internal keys.
template <class T, class Traits>
py::Result<bool> add_int_keyed_quad_batch(T& g, PyObject* ebunch) {
  if (g.inner.edge_count() != 0 || !Traits::row_keys_empty(g) || !g.edge_py_attrs.empty() ||
      !g.edge_py_keys.empty()) {
    return false;
  }
  const bool fresh = g.inner.node_count() == 0 && g.node_key_map.empty() && g.node_py_attrs.empty();
  if (!PyList_Check(ebunch) && !PyTuple_Check(ebunch)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(ebunch)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (n < kMinBatchRows || n > 2147483647) return false;
  struct NewNode {
    std::uint32_t text;  // position in `texts`
    PyObject* obj;       // held by `seq`
  };
  // Endpoint values -> position in `texts` (their canonical keys); on a fresh
  // graph that is also the node's index.
  std::unordered_map<long long, std::uint32_t> table;
  std::vector<std::string> texts;
  std::vector<NewNode> new_nodes;
  std::vector<BatchEdge> rows;
  rows.reserve(static_cast<std::size_t>(n));
  std::unordered_set<EdgeTriple, EdgeTripleHash> seen;
  std::uint64_t bumps = 0;
  auto endpoint = [&](PyObject* o, std::uint32_t& at, bool& created) -> bool {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || (value == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    auto [it, added] = table.try_emplace(value, static_cast<std::uint32_t>(texts.size()));
    at = it->second;
    if (!added) return true;
    texts.push_back(std::to_string(value));
    if (!fresh) return g.node_key_map.find(texts.back()) != g.node_key_map.end();
    new_nodes.push_back({at, o});
    created = true;
    return true;
  };
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(seq.get(), i);
    if (!PyTuple_Check(item) || PyTuple_Size(item) != 4) return false;
    PyObject* u = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    PyObject* key = PyTuple_GetItem(item, 2);
    PyObject* data = PyTuple_GetItem(item, 3);
    if (!PyLong_CheckExact(u) || !PyLong_CheckExact(v) || !PyLong_CheckExact(key)) return false;
    if (!PyDict_Check(data) || !attr_dict_is_batch_lossless(data)) return false;
    const unsigned long long k = PyLong_AsUnsignedLongLong(key);
    if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    std::uint32_t iu = 0, iv = 0;
    bool created = false;
    if (!endpoint(u, iu, created) || !endpoint(v, iv, created)) return false;
    if (created) ++bumps;
    std::optional<vko_runtime::AttrMap> attrs = batch_attr_map(data);
    if (!attrs) return false;
    if (!seen.insert(T::edge_key(texts[iu], texts[iv], k)).second) return false;
    py::Owned dict;
    if (PyDict_Size(data) > 0) {
      VKO_TRY(dict, py::take(PyDict_Copy(data)));
    }
    rows.push_back({iu, iv, k, std::move(*attrs), std::move(dict)});
  }

  // Commit.
  const bool mirror = g.node_iter_mirror_active();
  for (const NewNode& node : new_nodes) {
    const std::string& text = texts[node.text];
    g.keep_display_object(text, node.obj);
    if (mirror && !g.node_iter_mirror_insert(text)) PyErr_Clear();
  }
  for (BatchEdge& row : rows) {
    if (row.dict) g.edge_py_attrs.try_emplace(T::edge_key(texts[row.u], texts[row.v], row.key), std::move(row.dict));
  }
  if constexpr (Traits::fresh_index_quads) {
    if (fresh) {
      std::vector<typename Traits::IndexEdge> edges;
      edges.reserve(rows.size());
      for (BatchEdge& row : rows) edges.push_back({row.u, row.v, row.key, std::move(row.attrs)});
      g.inner.extend_fresh_index_keyed_edges_with_attrs_unrecorded(std::move(texts), std::move(edges));
      g.nodes_seq += bumps;
      g.edges_seq += rows.size();
      return true;
    }
  }
  if constexpr (Traits::indexed_store) {
    std::vector<typename Traits::IndexKeyedEdge> edges;
    edges.reserve(rows.size());
    for (BatchEdge& row : rows) edges.push_back({row.u, row.v, row.key, std::move(row.attrs)});
    const std::vector<std::string_view> names(texts.begin(), texts.end());
    g.inner.extend_index_keyed_edges_with_attrs_unrecorded(names, std::move(edges));
  } else {
    std::vector<typename Traits::Edge> edges;
    edges.reserve(rows.size());
    for (BatchEdge& row : rows) edges.push_back({texts[row.u], texts[row.v], row.key, std::move(row.attrs)});
    g.inner.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
  }
  g.nodes_seq += bumps;
  g.edges_seq += rows.size();
  return true;
}

// Endpoint and key test of a keyed batch row.
enum class KeyedShape { int_str, any };

inline bool keyed_row_fits(KeyedShape shape, PyObject* u, PyObject* v, PyObject* key) {
  if (shape == KeyedShape::any) {
    // None means "no key": the per-edge path picks one, so no edge shows None.
    if (key == Py_None) return false;
    if (PyObject_Hash(key) == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return true;  // the node collector checks the endpoints
  }
  if (!PyLong_CheckExact(u) || !PyLong_CheckExact(v) || !PyUnicode_CheckExact(key)) return false;
  Py_ssize_t size = 0;
  if (!PyUnicode_AsUTF8AndSize(key, &size)) {
    PyErr_Clear();
    return false;
  }
  return size > 0;
}

// (u, v, key) triples, or with `with_data` (u, v, key, data) rows, into a
// graph without edges; the key objects become the edges' display keys and
// each pair numbers its internal keys 0, 1, 2, ... in row order. With
// `prefix`, only a graph without nodes whose batch introduces the integers
// 0, 1, 2, ... in that order is served, through `prefix_fill(node count,
// rows as (u slot, v slot, key))`.
template <class T, class Traits, class PrefixFill = std::nullptr_t>
py::Result<bool> add_keyed_batch(T& g, PyObject* ebunch, KeyedShape shape, bool with_data, bool prefix = false,
                                 PrefixFill prefix_fill = nullptr) {
  if (prefix && g.inner.node_count() != 0) return false;
  if (g.inner.edge_count() != 0 || !Traits::row_keys_empty(g) || !PyList_Check(ebunch)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(ebunch)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (shape == KeyedShape::int_str && n < kMinBatchRows) return false;

  GraphNodes<T> nodes(g, 2 * static_cast<std::size_t>(n));

  struct KeyedRow {
    std::uint32_t u;
    std::uint32_t v;
    std::uint64_t key;
    PyObject* shown;  // the key object to remember (held by `seq`), null when none
    vko_runtime::AttrMap attrs;
    py::Owned dict;  // the edge's new live dict, when its data was not empty
  };
  std::vector<KeyedRow> rows;
  rows.reserve(static_cast<std::size_t>(n));
  PairKeyCounter next_key(static_cast<std::size_t>(n));
  std::unordered_set<std::string> seen_keys;  // pair and key lookup text
  std::uint64_t bumps = 0;
  const Py_ssize_t width = with_data ? 4 : 3;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(seq.get(), i);
    if (!PyTuple_Check(item) || PyTuple_Size(item) != width) return false;
    PyObject* u = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    PyObject* key = PyTuple_GetItem(item, 2);
    if (!keyed_row_fits(shape, u, v, key)) return false;
    vko_runtime::AttrMap attrs;
    PyObject* data = with_data ? PyTuple_GetItem(item, 3) : nullptr;
    if (data) {
      if (!PyDict_Check(data)) return false;
      std::optional<vko_runtime::AttrMap> converted = batch_attr_map(data);
      if (!converted) return false;
      attrs = std::move(*converted);
    }
    VKO_TRY(std::optional<std::uint32_t> su, nodes.slot(u));
    if (!su) return false;
    const bool u_new = nodes.created_new();
    VKO_TRY(std::optional<std::uint32_t> sv, nodes.slot(v));
    if (!sv) return false;
    const bool v_new = nodes.created_new();
    const std::uint64_t pair = pair_id<Traits>(*su, *sv);
    VKO_TRY(std::string id, pair_key_id(pair, key));
    if (!seen_keys.insert(std::move(id)).second) return false;
    if (u_new || v_new) ++bumps;
    const std::uint64_t k = next_key.next(pair);
    PyObject* shown = key;
    if (PyLong_CheckExact(key)) {
      const unsigned long long as_int = PyLong_AsUnsignedLongLong(key);
      if (as_int == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
      } else if (as_int == k) {
        shown = nullptr;
      }
    }
    py::Owned dict;
    if (data && PyDict_Size(data) > 0) {
      VKO_TRY(dict, py::take(PyDict_New()));
      VKO_CHECK(py::check(PyDict_Update(dict.get(), data)));
    }
    rows.push_back({*su, *sv, k, shown, std::move(attrs), std::move(dict)});
  }
  if (prefix) {
    // The nodes must be 0, 1, 2, ... in order of first appearance.
    std::uint32_t i = 0;
    for (const BatchNodeSlot& s : nodes.slots()) {
      if (s.key != std::to_string(i++)) return false;
    }
  }

  // Commit.
  nodes.commit(g);
  if constexpr (!std::is_same_v<PrefixFill, std::nullptr_t>) {
    if (prefix) {
      std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> edges;
      edges.reserve(rows.size());
      for (const KeyedRow& row : rows) edges.emplace_back(row.u, row.v, row.key);
      prefix_fill(nodes.slots().size(), edges);
    }
  }
  if (!prefix) {
    if constexpr (Traits::indexed_store) {
      std::vector<typename Traits::IndexKeyedEdge> edges;
      edges.reserve(rows.size());
      for (KeyedRow& row : rows) edges.push_back({row.u, row.v, row.key, std::move(row.attrs)});
      g.inner.extend_index_keyed_edges_with_attrs_unrecorded(nodes.names(), std::move(edges));
    } else {
      store_by_name<Traits>(g, nodes, rows);
    }
  }
  file_live_dicts(g, nodes, rows);
  for (const KeyedRow& row : rows) {
    if (row.shown) {
      g.remember_edge_key_object(nodes.slots()[row.u].key, nodes.slots()[row.v].key, row.key, row.shown);
    }
  }
  g.nodes_seq += prefix ? nodes.slots().size() : bumps;
  g.edges_seq += rows.size();
  return true;
}

}  // namespace _vko::multi_batch
