// Batch insertion of pairs and (u, v, data) triples into a MultiGraph without
// edges: the whole batch is read and checked first, then inserted with one
// store call; a batch it cannot take in full is declined with nothing changed.
#include <Python.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "python/binding/binding.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/key_counter.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/multigraph/multigraph_functions.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

constexpr Py_ssize_t kMinBatchRows = 8;

// How the node collector of a batch sees this graph.
struct GraphLookups {
  std::function<PyObject*(std::string_view)> display;
  std::function<bool(std::string_view)> has;

  explicit GraphLookups(const PyMultiGraph& g)
      : display([&g](std::string_view key) -> PyObject* {
          if (g.node_key_map.empty()) return nullptr;
          auto it = g.node_key_map.find(key);
          return it == g.node_key_map.end() ? nullptr : it->second.get();
        }),
        has([&g](std::string_view key) { return g.inner.contains(key); }) {}
};

// The batch's endpoints against the graph (lookups first: the collector keeps
// references to them).
struct GraphNodes : GraphLookups, BatchNodeCollector {
  GraphNodes(const PyMultiGraph& g, std::size_t expected)
      : GraphLookups(g), BatchNodeCollector(display, has, g.inner.node_count() == 0, expected) {}

  // The canonical keys of the batch's endpoints, by collector slot.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    out.reserve(slots().size());
    for (const BatchNodeSlot& s : slots()) out.push_back(s.key);
    return out;
  }

  // Display objects and the node-key mirror of the nodes new to the graph.
  void commit(PyMultiGraph& g) const {
    const bool mirror = g.node_iter_mirror_active();
    for (const BatchNodeSlot& s : slots()) {
      if (!s.is_new) continue;
      g.keep_display_object(s.key, s.obj.get());
      if (mirror && !g.node_iter_mirror_insert(s.key)) PyErr_Clear();
    }
  }
};

struct BatchEdge {
  std::uint32_t u;
  std::uint32_t v;
  std::uint64_t key;
  vko_runtime::AttrMap attrs;
  py::Owned dict;  // the edge's new live dict, when its data was not empty
};

// Reads the batch; nothing when it must be declined. `attributed` admits
// (u, v, dict) triples and `global_attr` (null or a dict) and turns key
// errors into a decline; the plain batch raises them.
py::Result<bool> add_pair_batch(PyMultiGraph& g, PyObject* ebunch, PyObject* global_attr, bool attributed) {
  if (g.inner.edge_count() != 0 || !g.adj_py_keys.empty()) return false;
  if (!PyList_Check(ebunch) && !PyTuple_Check(ebunch)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(ebunch)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (n < kMinBatchRows) return false;

  const bool has_global = global_attr && PyDict_Size(global_attr) > 0;
  vko_runtime::AttrMap global_map;
  if (has_global) {
    py::Result<vko_runtime::AttrMap> converted = py_dict_to_attr_map(global_attr);
    if (!converted) {
      PyErr_Clear();
      return false;
    }
    global_map = std::move(*converted);
    if (vko_classes::has_incompatible_attr(global_map)) return false;
  }

  GraphNodes nodes(g, 2 * static_cast<std::size_t>(n));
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
      py::Result<vko_runtime::AttrMap> converted = py_dict_to_attr_map(source.get());
      if (!converted) {
        PyErr_Clear();
        return false;
      }
      attrs = std::move(*converted);
      if (vko_classes::has_incompatible_attr(attrs)) return false;
    } else if (has_global) {
      attrs = global_map;
    }
    VKO_TRY(std::optional<std::uint32_t> su, slot(PyTuple_GetItem(item, 0)));
    if (!su) return false;
    const bool u_new = nodes.created_new();
    VKO_TRY(std::optional<std::uint32_t> sv, slot(PyTuple_GetItem(item, 1)));
    if (!sv) return false;
    if (u_new || nodes.created_new()) ++bumps;
    py::Owned dict;
    if (source && PyDict_Size(source.get()) > 0) {
      VKO_TRY(dict, py::take(PyDict_Copy(source.get())));
    }
    rows.push_back({*su, *sv, 0, std::move(attrs), std::move(dict)});
  }

  // Commit: display objects and mirror of the new nodes, store (every row is
  // a new edge; the store chooses its key), live dicts.
  nodes.commit(g);
  std::vector<vko_classes::IndexAutoKeyEdgeAttrs> edges;
  edges.reserve(rows.size());
  for (BatchEdge& row : rows) edges.push_back({row.u, row.v, std::move(row.attrs)});
  const std::vector<std::uint64_t> keys =
      g.inner.extend_index_auto_key_edges_with_attrs_unrecorded(nodes.names(), std::move(edges));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    BatchEdge& row = rows[i];
    if (!row.dict) continue;
    const std::string& u = nodes.slots()[row.u].key;
    const std::string& v = nodes.slots()[row.v].key;
    g.edge_py_attrs.try_emplace(PyMultiGraph::edge_key(u, v, keys[i]), std::move(row.dict));
  }
  g.nodes_seq += bumps;
  g.edges_seq += rows.size();
  return true;
}

// (u, v, key, data) rows of exact ints with lossless data, onto a graph
// without edges: either a fresh graph (the batch brings every node) or one
// that holds every endpoint already. Keys are their own internal keys.
py::Result<bool> add_int_keyed_quad_batch(PyMultiGraph& g, PyObject* ebunch) {
  if (g.inner.edge_count() != 0 || !g.adj_py_keys.empty() || !g.edge_py_attrs.empty() ||
      !g.edge_py_keys.empty()) {
    return false;
  }
  const bool fresh = g.inner.node_count() == 0 && g.node_key_map.empty() && g.node_py_attrs.empty();
  if (!PyList_Check(ebunch) && !PyTuple_Check(ebunch)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(ebunch)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (n < kMinBatchRows || n > 2147483647) return false;
  struct NewNode {
    std::string text;
    PyObject* obj;  // held by `seq`
  };
  // Endpoint values -> position in `texts` (their canonical keys).
  std::unordered_map<long long, std::uint32_t> table;
  std::deque<std::string> texts;  // views of them stay valid while it grows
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
    new_nodes.push_back({texts.back(), o});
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
    const std::string& tu = texts[iu];
    const std::string& tv = texts[iv];
    if (created) ++bumps;
    py::Result<vko_runtime::AttrMap> attrs = py_dict_to_attr_map(data);
    if (!attrs) {
      PyErr_Clear();
      return false;
    }
    if (vko_classes::has_incompatible_attr(*attrs)) return false;
    if (!seen.insert(PyMultiGraph::edge_key(tu, tv, k)).second) return false;
    py::Owned dict;
    if (PyDict_Size(data) > 0) {
      VKO_TRY(dict, py::take(PyDict_Copy(data)));
    }
    rows.push_back({iu, iv, k, std::move(*attrs), std::move(dict)});
  }

  // Commit.
  const bool mirror = g.node_iter_mirror_active();
  for (const NewNode& node : new_nodes) {
    g.keep_display_object(node.text, node.obj);
    if (mirror && !g.node_iter_mirror_insert(node.text)) PyErr_Clear();
  }
  std::vector<vko_classes::IndexKeyedEdgeAttrs> edges;
  edges.reserve(rows.size());
  for (BatchEdge& row : rows) {
    if (row.dict) {
      g.edge_py_attrs.try_emplace(PyMultiGraph::edge_key(texts[row.u], texts[row.v], row.key), std::move(row.dict));
    }
    edges.push_back({row.u, row.v, row.key, std::move(row.attrs)});
  }
  const std::vector<std::string_view> names(texts.begin(), texts.end());
  g.inner.extend_index_keyed_edges_with_attrs_unrecorded(names, std::move(edges));
  g.nodes_seq += bumps;
  g.edges_seq += rows.size();
  return true;
}

// Endpoint and key test of a keyed batch row.
enum class KeyedShape { int_str, any };

bool keyed_row_fits(KeyedShape shape, PyObject* u, PyObject* v, PyObject* key) {
  if (shape == KeyedShape::any) {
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

// (u, v, key) triples without data into a graph without edges. With
// `prefix`, only a graph without nodes whose batch introduces the integers
// 0, 1, 2, ... in that order is served, through the store's integer fill.
py::Result<bool> add_keyed_batch(PyMultiGraph& g, PyObject* ebunch, KeyedShape shape, bool prefix) {
  if (prefix && g.inner.node_count() != 0) return false;
  if (g.inner.edge_count() != 0 || !g.adj_py_keys.empty() || !PyList_Check(ebunch)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(ebunch)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (shape == KeyedShape::int_str && n < kMinBatchRows) return false;

  GraphNodes nodes(g, 2 * static_cast<std::size_t>(n));

  struct KeyedRow {
    std::uint32_t u;
    std::uint32_t v;
    std::uint64_t key;
    PyObject* shown;  // the key object to remember (held by `seq`), null when none
  };
  std::vector<KeyedRow> rows;
  rows.reserve(static_cast<std::size_t>(n));
  PairKeyCounter next_key(static_cast<std::size_t>(n));
  std::unordered_set<std::string> seen_keys;  // pair and key lookup text
  std::uint64_t bumps = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(seq.get(), i);
    if (!PyTuple_Check(item) || PyTuple_Size(item) != 3) return false;
    PyObject* u = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    PyObject* key = PyTuple_GetItem(item, 2);
    if (!keyed_row_fits(shape, u, v, key)) return false;
    VKO_TRY(std::optional<std::uint32_t> su, nodes.slot(u));
    if (!su) return false;
    const bool u_new = nodes.created_new();
    VKO_TRY(std::optional<std::uint32_t> sv, nodes.slot(v));
    if (!sv) return false;
    const bool v_new = nodes.created_new();
    const std::uint64_t pair = *su < *sv ? (std::uint64_t{*su} << 32) | *sv : (std::uint64_t{*sv} << 32) | *su;
    std::optional<std::string> text = edge_key_lookup_string(key);
    if (!text) return py::Error::raised();
    std::string id(reinterpret_cast<const char*>(&pair), sizeof pair);
    id += *text;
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
    rows.push_back({*su, *sv, k, shown});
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
  if (prefix) {
    std::vector<vko_classes::IntPrefixKeyedEdge> edges;
    edges.reserve(rows.size());
    for (const KeyedRow& row : rows) edges.emplace_back(row.u, row.v, row.key);
    g.inner.extend_fresh_int_prefix_keyed_edges_unrecorded(nodes.slots().size(), edges);
  } else {
    std::vector<vko_classes::IndexKeyedEdgeAttrs> edges;
    edges.reserve(rows.size());
    for (const KeyedRow& row : rows) edges.push_back({row.u, row.v, row.key, vko_runtime::AttrMap()});
    g.inner.extend_index_keyed_edges_with_attrs_unrecorded(nodes.names(), std::move(edges));
  }
  for (const KeyedRow& row : rows) {
    if (row.shown) {
      g.remember_edge_key_object(nodes.slots()[row.u].key, nodes.slots()[row.v].key, row.key, row.shown);
    }
  }
  g.nodes_seq += prefix ? nodes.slots().size() : bumps;
  g.edges_seq += rows.size();
  return true;
}

py::PyResult str_keyed_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_keyed_batch(*self, a[0].get(), KeyedShape::int_str, true));
  if (done) return py::boolean(true);
  VKO_TRY(bool own, add_keyed_batch(*self, a[0].get(), KeyedShape::int_str, false));
  return py::boolean(own);
}

py::PyResult prefix_keyed_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_keyed_batch(*self, a[0].get(), KeyedShape::int_str, true));
  return py::boolean(done);
}

py::PyResult keyed_no_data_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_keyed_batch(*self, a[0].get(), KeyedShape::any, false));
  return py::boolean(done);
}

// Nodes, each alone or as (node, data dict), into an empty graph; every
// node once per batch.
py::Result<bool> add_node_batch(PyMultiGraph& g, PyObject* items) {
  if (g.inner.node_count() != 0 || g.inner.edge_count() != 0 || !g.adj_py_keys.empty()) return false;
  if (!PyList_Check(items) && !PyTuple_Check(items)) return false;
  VKO_TRY(py::Owned seq, py::take(PySequence_Tuple(items)));
  const Py_ssize_t n = PyTuple_Size(seq.get());
  if (n < kMinBatchRows) return false;
  GraphNodes nodes(g, static_cast<std::size_t>(n));
  std::vector<std::pair<vko_runtime::AttrMap, PyObject*>> rows;  // map, data dict (held by `seq`)
  rows.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(seq.get(), i);
    PyObject* node = item;
    PyObject* data = nullptr;
    if (PyTuple_Check(item) && PyTuple_Size(item) == 2 && PyDict_Check(PyTuple_GetItem(item, 1))) {
      node = PyTuple_GetItem(item, 0);
      data = PyTuple_GetItem(item, 1);
    }
    vko_runtime::AttrMap attrs;
    if (data) {
      if (!attr_dict_is_batch_lossless(data)) return false;
      py::Result<vko_runtime::AttrMap> converted = py_dict_to_attr_map(data);
      if (!converted) {
        PyErr_Clear();
        return false;
      }
      attrs = std::move(*converted);
      if (vko_classes::has_incompatible_attr(attrs)) return false;
    }
    const std::size_t before = nodes.slots().size();
    py::Result<std::optional<std::uint32_t>> slot = nodes.slot(node);
    if (!slot) {
      PyErr_Clear();
      return false;
    }
    if (!*slot || **slot < before) return false;  // not plain, conflicting, or repeated
    rows.emplace_back(std::move(attrs), data);
  }

  // Commit.
  nodes.commit(g);
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> store_rows;
  store_rows.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& key = nodes.slots()[i].key;
    PyObject* data = rows[i].second;
    if (data && PyDict_Size(data) >= 2) {
      VKO_TRY(py::Owned copy, py::take(PyDict_Copy(data)));
      g.node_py_attrs.insert_or_assign(key, std::move(copy));
    }
    store_rows.emplace_back(key, std::move(rows[i].first));
  }
  g.inner.extend_nodes_with_attrs_unrecorded(std::move(store_rows));
  g.nodes_seq += rows.size();
  return true;
}

py::PyResult try_add_nodes_from_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(bool done, add_node_batch(*self, a[0].get()));
  return py::boolean(done);
}

py::PyResult try_add_edges_from_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, add_pair_batch(*self, a[0].get(), nullptr, false));
  return py::boolean(done);
}

py::PyResult try_add_attr_edges_from_batch_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyObject* global_attr = a.has(1) && a[1].get() != Py_None ? a[1].get() : nullptr;
  if (global_attr && !PyDict_Check(global_attr)) {
    return py::Error::type_error("argument 'global_attr' must be a dict or None");
  }
  self->settle_stale_edge_mirrors();
  VKO_TRY(bool done, try_add_attr_edges_from_batch(*self, a[0].get(), global_attr));
  return py::boolean(done);
}

void describe_batch_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&try_add_edges_from_batch_method, Borrow::Exclusive>(
       "_try_add_edges_from_batch($self, ebunch_to_add)",
       "Add a list of (u, v) pairs in one step to a graph without edges; False when declined.")
      .method<&try_add_attr_edges_from_batch_method, Borrow::Exclusive>(
          "_try_add_attr_edges_from_batch($self, ebunch_to_add, global_attr=None)",
          "Add a list of (u, v) and (u, v, data) rows in one step to a graph without edges; "
          "False when declined.")
      .method<&try_add_nodes_from_batch_method, Borrow::Exclusive>(
          "_try_add_nodes_from_batch($self, nodes_to_add)",
          "Add a list of nodes or (node, data) pairs in one step to an empty graph; False when declined.")
      .method<&str_keyed_batch_method, Borrow::Exclusive>(
          "_try_add_str_keyed_edges_from_batch($self, ebunch_to_add)",
          "Add a list of (int, int, str key) triples in one step to a graph without edges; False when declined.")
      .method<&prefix_keyed_batch_method, Borrow::Exclusive>(
          "try_add_fresh_int_prefix_str_keyed_edges_from_batch($self, ebunch_to_add)",
          "Add (int, int, str key) triples over the nodes 0, 1, 2, ... to an empty graph; False when declined.")
      .method<&keyed_no_data_batch_method, Borrow::Exclusive>(
          "_native_add_keyed_edges_no_data($self, ebunch_to_add)",
          "Add a list of (u, v, key) triples in one step to a graph without edges; False when declined.");
}

const bool registered = add_multigraph_methods(&describe_batch_methods);

}  // namespace

py::Result<bool> try_add_attr_edges_from_batch(PyMultiGraph& g, PyObject* ebunch, PyObject* global_attr) {
  if (global_attr && PyDict_Size(global_attr) > 0 && !attr_dict_is_batch_lossless(global_attr)) return false;
  VKO_TRY(bool lossless, ebunch_batch_lossless(ebunch));
  if (!lossless) return false;
  if (!global_attr || PyDict_Size(global_attr) == 0) {
    VKO_TRY(bool quads, add_int_keyed_quad_batch(g, ebunch));
    if (quads) return true;
  }
  return add_pair_batch(g, ebunch, global_attr, true);
}

}  // namespace _vko
