// DiGraph: the attributed node batch of an empty graph, the exact-int node
// path and the fill from sparse matrix coordinates.
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "python/classes/batch_nodes.hpp"
#include "python/classes/iterate.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/graph_batch.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::digraph {

namespace {

constexpr Py_ssize_t kMinBatchItems = 8;

// _try_add_nodes_from_batch: bare nodes and (node, dict) pairs for a graph
// without nodes, edges and held rows; false (nothing changed) when declined.
py::Result<bool> try_add_nodes_from_batch(PyDiGraph& g, PyObject* nodes) {
  if (g.inner.node_count() != 0 || g.inner.edge_count() != 0 || !g.succ_row_cache.empty() ||
      !g.pred_row_cache.empty())
    return false;
  const bool is_list = PyList_Check(nodes);
  if (!is_list && !PyTuple_Check(nodes)) return false;
  const Py_ssize_t n = is_list ? PyList_Size(nodes) : PyTuple_Size(nodes);
  if (n < kMinBatchItems) return false;
  std::function<PyObject*(std::string_view)> display = [&g](std::string_view key) -> PyObject* {
    auto it = g.node_key_map.find(key);
    return it == g.node_key_map.end() ? nullptr : it->second.get();
  };
  std::function<bool(std::string_view)> has = [](std::string_view) { return false; };
  BatchNodeCollector collector(display, has, true, static_cast<std::size_t>(n));
  struct Entry {
    std::uint32_t slot;
    vko_runtime::AttrMap attrs;
    py::Owned dict;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (is_list && i >= PyList_Size(nodes)) break;
    PyObject* e = is_list ? PyList_GetItem(nodes, i) : PyTuple_GetItem(nodes, i);
    PyObject* node = e;
    PyObject* d = nullptr;
    if (PyTuple_Check(e) && PyTuple_Size(e) == 2 && PyDict_Check(PyTuple_GetItem(e, 1))) {
      node = PyTuple_GetItem(e, 0);
      d = PyTuple_GetItem(e, 1);
    }
    vko_runtime::AttrMap m;
    if (d) {
      py::Result<vko_runtime::AttrMap> converted = py_dict_to_attr_map(d);
      if (!converted) {
        PyErr_Clear();
        return false;
      }
      for (const auto& [name, value] : *converted)
        if (std::string_view(name).starts_with(vko_classes::kIncompatiblePrefix)) return false;
      m = std::move(*converted);
    }
    py::Result<std::optional<std::uint32_t>> s = collector.slot(node);
    if (!s) {
      PyErr_Clear();
      return false;
    }
    if (!*s) return false;
    entries.push_back({**s, std::move(m), d ? py::Owned::borrow(d) : py::Owned()});
  }
  // Commit: display objects, live dicts and the mirror, then one store call.
  const bool mirror = g.node_iter_mirror_active();
  for (const BatchNodeSlot& s : collector.slots()) {
    if (g.node_key_map.find(s.key) == g.node_key_map.end()) g.node_key_map.emplace(s.key, s.obj);
    if (g.node_py_attrs.find(s.key) == g.node_py_attrs.end()) {
      VKO_TRY(py::Owned d, py::take(PyDict_New()));
      g.node_py_attrs.emplace(s.key, std::move(d));
    }
    if (mirror) VKO_CHECK(g.node_iter_mirror_insert(s.key));
  }
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> staged;
  staged.reserve(entries.size());
  for (Entry& e : entries) {
    const std::string& key = collector.slots()[e.slot].key;
    if (e.dict && PyDict_Size(e.dict.get()) > 0) {
      py::Owned live = g.node_py_attrs.find(key)->second;
      VKO_CHECK(py::check(PyDict_Update(live.get(), e.dict.get())));
    }
    staged.emplace_back(key, std::move(e.attrs));
  }
  g.inner.extend_nodes_with_attrs_unrecorded(std::move(staged));
  g.nodes_seq += collector.slots().size();
  return true;
}

// _fast_add_int_nodes: exact ints only, all checked before any change.
py::Status fast_add_int_nodes(PyDiGraph& g, PyObject* nodes) {
  std::vector<std::int64_t> values;
  {
    VKO_CHECK(for_each_item(nodes, [&](PyObject* item) -> py::Status {
      if (!PyLong_CheckExact(item)) return py::Error::type_error("fast int-node path requires exact int elements");
      const long long v = PyLong_AsLongLong(item);
      if (v == -1 && PyErr_Occurred()) return py::Error::raised();
      values.push_back(v);
      return py::success;
    }));
  }
  std::vector<std::string> fresh;
  for (std::int64_t v : values) {
    InlineKeyBuffer buf;
    const std::string_view key = write_int_decimal(buf, v);
    const bool known = g.node_key_map.find(key) != g.node_key_map.end();
    const bool exists = known || g.inner.has_node(key);
    if (!known) {
      VKO_TRY(py::Owned obj, py::take(PyLong_FromLongLong(v)));
      g.node_key_map.emplace(std::string(key), std::move(obj));
    }
    if (!exists) {
      VKO_CHECK(g.node_iter_mirror_insert(key));
      fresh.emplace_back(key);
    }
    ++g.nodes_seq;
  }
  g.inner.extend_nodes_unrecorded(std::span<const std::string>(fresh));
  return py::success;
}

py::Result<bool> native_fill_weighted_int_edges(PyDiGraph& g, std::uint64_t node_count, PyObject* rows,
                                                PyObject* cols, PyObject* values, std::string_view edge_attr) {
  if (edge_attr.starts_with(vko_classes::kIncompatiblePrefix)) return false;
  if (g.inner.node_count() != 0 || g.inner.edge_count() != 0 || !g.node_key_map.empty() ||
      !g.node_py_attrs.empty() || !g.edge_py_attrs.empty() || !g.succ_py_keys.empty() ||
      !g.pred_py_keys.empty() || !g.succ_row_cache.empty() || !g.pred_row_cache.empty())
    return false;
  // Node indices are 32-bit: a larger count cannot be stored (checked before allocating).
  if (node_count > vko_classes::digraph::kDiCsrMaxNodes - 1) return py::Error::no_memory();
  VKO_TRY(auto edges, collect_index_weight_attr_edges(rows, cols, values, node_count, edge_attr));
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(node_count));
  for (std::uint64_t v = 0; v < node_count; ++v) {
    InlineKeyBuffer buf;
    keys.emplace_back(write_int_decimal(buf, static_cast<std::int64_t>(v)));
  }
  const bool mirror = g.node_iter_mirror_active();
  for (std::uint64_t v = 0; v < node_count; ++v) {
    VKO_TRY(py::Owned obj, py::take(PyLong_FromUnsignedLongLong(v)));
    g.node_key_map.insert_or_assign(keys[v], std::move(obj));
    if (mirror) VKO_CHECK(g.node_iter_mirror_insert(keys[v]));
  }
  const std::uint64_t count = edges.size();
  g.inner.extend_fresh_index_edges_with_attrs_unrecorded(std::move(keys), std::move(edges));
  g.nodes_seq += node_count;
  g.bump_edges_seq(count + 1);
  return true;
}

py::PyResult try_add_nodes_from_batch_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(bool done, try_add_nodes_from_batch(*self, a[0].get()));
  return py::boolean(done);
}

py::PyResult fast_add_int_nodes_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_CHECK(fast_add_int_nodes(*self, a[0].get()));
  return py::none();
}

py::PyResult native_fill_weighted_int_edges_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(std::uint64_t node_count, a.get<py::U64>(0));
  VKO_TRY(std::string_view edge_attr, a.get<py::Str>(4));
  VKO_TRY(bool done, native_fill_weighted_int_edges(*self, node_count, a[1].get(), a[2].get(), a[3].get(),
                                                    edge_attr));
  return py::boolean(done);
}

void describe_node_batch_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  c.method<&try_add_nodes_from_batch_method, Borrow::Exclusive>(
       "_try_add_nodes_from_batch($self, nodes_to_add)",
       "Add a list or tuple of nodes to an empty graph in one bulk step; False when the input does not fit.")
      .method<&fast_add_int_nodes_method, Borrow::Exclusive>("_fast_add_int_nodes($self, nodes)",
                                                             "Add an iterable of exact integer nodes.")
      .method<&native_fill_weighted_int_edges_method, Borrow::Exclusive>(
          "_native_fill_weighted_int_edges($self, node_count, rows, cols, values, edge_attr)",
          "Fill an empty graph from sparse matrix coordinates and values; False when not applicable.");
}

const bool registered = add_digraph_methods(&describe_node_batch_methods);

}  // namespace

}  // namespace _vko::digraph
