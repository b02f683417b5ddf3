// MultiGraph: nested adjacency snapshots, neighbour iteration and adjacency
// list lines.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/node_key.hpp"
#include "python/bridge/errors.hpp"
#include "python/lib/py_text.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/view_common.hpp"

namespace _vko {

namespace {

// str(obj) as UTF-8; errors of str() and of the encoding are raised.
std::optional<std::string> str_text(PyObject* obj) {
  py::Owned s = py::Owned::steal(PyObject_Str(obj));
  if (!s) return std::nullopt;
  return str_to_string(s.get());
}

// The row of u, {neighbour: {key: live dict}} in row and key order.
py::PyResult adjacency_row(PyMultiGraph& g, std::string_view u) {
  VKO_TRY(py::Owned row, py::take(PyDict_New()));
  if (auto nbrs = g.inner.neighbors(u)) {
    for (std::string_view v : *nbrs) {
      VKO_TRY(py::Owned nbr, g.py_adj_key(u, v));
      VKO_TRY(py::Owned kd, g.build_keydict(u, v));
      VKO_CHECK(py::check(PyDict_SetItem(row.get(), nbr.get(), kd.get())));
    }
  }
  return row;
}

// (node, {neighbour: {key: live dict}}) in node, row and key order.
py::Result<std::vector<std::pair<py::Owned, py::Owned>>> adjacency_rows(PyMultiGraph& g) {
  std::vector<std::pair<py::Owned, py::Owned>> rows;
  for (std::string_view u : g.inner.nodes_ordered()) {
    VKO_TRY(py::Owned row, adjacency_row(g, u));
    VKO_TRY(py::Owned node, g.py_node_key(u));
    rows.emplace_back(std::move(node), std::move(row));
  }
  return rows;
}

py::Status rebuild_cache(PyMultiGraph& g) {
  CollectorPause pause;
  VKO_TRY(auto rows, adjacency_rows(g));
  auto cache = std::make_unique<DictOfDictsCache>();
  cache->rows = std::move(rows);
  cache->nodes_tag = g.nodes_seq;
  cache->edges_tag = g.edges_seq;
  auto old = std::exchange(g.dict_of_dicts_cache, std::move(cache));
  return py::success;
}

// The cache of nested rows, rebuilt when a counter moved; every edge's live
// dict is handed out through it, so the edges are marked dirty.
py::Result<DictOfDictsCache*> fresh_cache(PyMultiGraph& g) {
  if (g.inner.edge_count() > 0) g.mark_edges_dirty();
  if (!g.dict_of_dicts_cache || !g.dict_of_dicts_cache->valid_for(g.nodes_seq, g.edges_seq))
    VKO_CHECK(rebuild_cache(g));
  return g.dict_of_dicts_cache.get();
}

// A nested dict of the caller's own, new at every level but the live dicts,
// which are handed out for change (SnapshotRows: rows made once per state of
// the graph, copied into it).
py::PyResult adjacency_body(PyMultiGraph& g) {
  if (g.inner.edge_count() > 0) g.mark_edges_dirty();
  CollectorPause pause;
  if (!snapshot_current(g.adj_snapshot, g.nodes_seq, g.edges_seq)) {
    auto old = std::exchange(g.adj_snapshot, std::make_unique<SnapshotRows>(g.nodes_seq, g.edges_seq));
  }
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  return g.adj_snapshot->hand_out(nodes.get(), [&](std::size_t i) { return adjacency_row(g, g.inner.node_name(i)); });
}

py::PyResult rebuild_adjacency_cache_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_CHECK(rebuild_cache(*self));
  return py::none();
}

// The cached nested dict: the same outer, row and key dicts while the
// counters stand still.
py::PyResult adjacency_dict_cached_method(py::Self<PyMultiGraph> self, py::Args&) {
  VKO_TRY(DictOfDictsCache * cache, fresh_cache(*self));
  return cache->share();
}

py::PyResult native_adjacency_dict_method(py::Self<PyMultiGraph> self, py::Args& a) {
  return adjacency_dict_cached_method(self, a);
}

py::PyResult adjacency_method(py::Self<PyMultiGraph> self, py::Args&) { return adjacency_body(*self); }
py::PyResult adj_getter(py::Self<PyMultiGraph> self) { return adjacency_body(*self); }

// The cached row {neighbour object: None} of n, built on a miss; KeyError(n)
// when n is not a node. The caller holds the exclusive borrow.
py::PyResult neighbor_key_row(PyMultiGraph& g, PyObject* n) {
  if (!g.neighbor_key_rows_fresh()) {
    auto old = std::exchange(g.neighbor_key_rows,
                             NeighborKeyRows{g.nodes_seq, g.edges_seq, new_mirror_map<std::string, py::Owned>()});
  }
  VKO_TRY(std::string k, PyMultiGraph::node_key(n));
  auto& rows = g.neighbor_key_rows->rows;
  if (auto it = rows.find(k); it != rows.end()) return it->second;
  auto nbrs = g.inner.neighbors(k);
  if (!nbrs) {
    PyErr_SetObject(PyExc_KeyError, n);
    return py::Error::raised();
  }
  VKO_TRY(py::Owned row, py::take(PyDict_New()));
  for (std::string_view v : *nbrs) {
    VKO_TRY(py::Owned obj, g.py_adj_key(k, v));
    VKO_CHECK(py::check(PyDict_SetItem(row.get(), obj.get(), Py_None)));
  }
  // A key object's own code may have run above: file the row under the tags
  // it was built for only.
  if (g.neighbor_key_rows_fresh()) g.neighbor_key_rows->rows.insert_or_assign(std::move(k), row);
  return row;
}

// iter() over the cached neighbour row of n. Under a private override the
// graph's own `adj` answers, read after the shared borrow is released.
py::PyResult neighbors_lookup(py::Borrowed self, PyObject* n) {
  bool overridden = false;
  {
    auto shared = py::Ref<PyMultiGraph>::take(self);
    if (!shared) return std::move(shared).error();
    const auto& gc = (*shared)->instance_dict_gc;
    overridden = gc && (gc->private_nodes || gc->private_adjacency);
  }
  if (overridden) {
    VKO_TRY(py::Owned adj, py::take(PyObject_GetAttrString(self.get(), "adj")));
    VKO_TRY(py::Owned row, py::take(PyObject_GetItem(adj.get(), n)));
    return py::take(PyObject_GetIter(row.get()));
  }
  py::Owned row;
  {
    auto excl = py::RefMut<PyMultiGraph>::take(self);
    if (!excl) return std::move(excl).error();
    VKO_TRY(row, neighbor_key_row(**excl, n));
  }
  return py::take(PyObject_GetIter(row.get()));
}

py::PyResult neighbors_iter_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyObject* n = a[0].get();
  if (!hash_key_as_dict_would(n)) return py::Error::raised();
  py::PyResult r = neighbors_lookup(self.object(), n);
  if (!r && r.error().matches(PyExc_KeyError)) {
    if (PyErr_Occurred()) PyErr_Clear();
    std::optional<std::string> text = str_text(n);
    if (!text) return py::Error::raised();
    return bridge::node_not_in_graph(ErrorKind::general, *text);
  }
  return r;
}

// {node: {neighbour: view}} whose views view_cls(G, node, neighbour) makes
// once per display pair and `cache` keeps for later calls.
py::PyResult to_dict_of_dicts_live_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  PyObject* view_cls = a[0].get();
  VKO_TRY(py::Borrowed cache, a.get<py::Dict>(1));
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  for (std::string_view u : g.inner.nodes_ordered()) {
    VKO_TRY(py::Owned ukey, g.py_node_key(u));
    py::Owned node_cache = py::Owned::borrow(PyDict_GetItemWithError(cache.get(), ukey.get()));
    if (!node_cache) {
      if (PyErr_Occurred()) return py::Error::raised();
      VKO_TRY(node_cache, py::take(PyDict_New()));
      VKO_CHECK(py::check(PyDict_SetItem(cache.get(), ukey.get(), node_cache.get())));
    } else if (!PyDict_Check(node_cache.get())) {
      std::optional<std::string> type_name = type_name_text(node_cache.get());
      if (!type_name) return py::Error::raised();
      return error_to_py(ErrorKind::type, "'" + *type_name + "' object cannot be converted to 'PyDict'");
    }
    VKO_TRY(py::Owned row, py::take(PyDict_New()));
    if (auto nbrs = g.inner.neighbors(u)) {
      for (std::string_view v : *nbrs) {
        VKO_TRY(py::Owned vkey, g.py_adj_key(u, v));
        py::Owned view = py::Owned::borrow(PyDict_GetItemWithError(node_cache.get(), vkey.get()));
        if (!view) {
          if (PyErr_Occurred()) return py::Error::raised();
          VKO_TRY(view, py::take(PyObject_CallFunctionObjArgs(view_cls, a.self(), ukey.get(), vkey.get(), nullptr)));
          VKO_CHECK(py::check(PyDict_SetItem(node_cache.get(), vkey.get(), view.get())));
        }
        VKO_CHECK(py::check(PyDict_SetItem(row.get(), vkey.get(), view.get())));
      }
    }
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), ukey.get(), row.get())));
  }
  return outer;
}

// One line per node: its text, then each neighbour not written yet, once
// per parallel edge.
py::PyResult adjlist_lines_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(std::string_view delimiter, a.get<py::Str>(0));
  VKO_TRY(py::Owned lines, py::take(PyList_New(0)));
  std::unordered_set<std::string_view> finished;
  for (std::string_view u : g.inner.nodes_ordered()) {
    VKO_TRY(py::Owned node, g.py_node_key(u));
    std::optional<std::string> line = str_text(node.get());
    if (!line) return py::Error::raised();
    if (auto nbrs = g.inner.neighbors(u)) {
      for (std::string_view v : *nbrs) {
        if (finished.count(v)) continue;
        VKO_TRY(py::Owned nbr, g.py_adj_key(u, v));
        std::optional<std::string> t = str_text(nbr.get());
        if (!t) return py::Error::raised();
        const std::size_t m = g.inner.edge_keys_vec(u, v).size();
        for (std::size_t i = 0; i < m; ++i) {
          line->append(delimiter);
          line->append(*t);
        }
      }
    }
    finished.insert(u);
    VKO_TRY(py::Owned text, py::take(PyUnicode_FromStringAndSize(line->data(), static_cast<Py_ssize_t>(line->size()))));
    VKO_CHECK(py::check(PyList_Append(lines.get(), text.get())));
  }
  return lines;
}

void describe_row_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&adjacency_method, Borrow::Exclusive>("adjacency($self)",
                                                 "A new {node: {neighbour: {key: attribute dict}}} dict.")
      .getter<&adj_getter, Borrow::Exclusive>("adj", "The nested dict adjacency() gives.")
      .method<&adjacency_dict_cached_method, Borrow::Exclusive>("adjacency_dict_cached($self)")
      .method<&native_adjacency_dict_method, Borrow::Exclusive>("_native_adjacency_dict($self)")
      .method<&rebuild_adjacency_cache_method, Borrow::Exclusive>("rebuild_adjacency_cache($self)")
      .method<&neighbors_iter_method, Borrow::None>("_native_neighbors_iter($self, n)")
      .method<&to_dict_of_dicts_live_method>("_native_to_dict_of_dicts_live($self, view_cls, cache)")
      .method<&adjlist_lines_method>("_native_generate_adjlist_lines($self, delimiter)");
}

const bool registered_multigraph_rows = add_multigraph_methods(&describe_row_methods);

}  // namespace

}  // namespace _vko
