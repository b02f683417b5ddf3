// The dict exports of simple graphs: adjacency_dict_shared,
// to_dict_of_dicts_undirected, to_dict_of_lists_undirected, to_edgelist_simple
// and the records of node-link and adjacency data (node_link_data_simple,
// adjacency_data_simple); None for the multigraph classes, which keep their own.
//
// A Graph or DiGraph keeps the nested form in its DictOfDictsCache, tagged by
// its two counters: one row dict per node, holding the edges' live dicts (the
// dicts G[u][v] gives, made through the class's accessor from the weight
// column or the store and recorded as live where missing) under the node
// objects of the class's display tuple. The cache is used while the graph can
// be had exclusively (tried once, not waited for); a graph another call holds
// is answered from a shared borrow without recording anything, its missing
// dicts converted from the store. Handing out live dicts marks the edges
// dirty, so edits made through them reach the store before a kernel reads it.
// The records are shallow copies of the dicts Python shows (the live dict,
// else one converted from the store) with the id fields set.
#include "python/readwrite/fast_paths.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/bridge/graph_ref.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko::readwrite {

namespace {

using digraph::PyDiGraph;

PyObject* tuple_at(const py::Owned& t, std::size_t i) {
  return PyTuple_GetItem(t.get(), static_cast<Py_ssize_t>(i));
}

// Calls row(i, visit) for every node i in order, where row calls visit(j) for
// every neighbour (Graph: adjacency row) or successor (DiGraph) j of i in row
// order. Rows are copied before they are walked: a key's hash or equality
// runs Python code.
template <class F>
void for_each_row(const vko_classes::Graph& s, F&& f) {
  const auto& adj = s.adjacency();
  for (std::size_t i = 0; i < s.node_count(); ++i) f(i, std::vector<vko_classes::NodeIndex>(adj[i].begin(), adj[i].end()));
}
template <class F>
void for_each_row(const vko_classes::digraph::DiGraph& s, F&& f) {
  for (std::size_t p = 0; p < s.node_count(); ++p) f(p, s.succ_rows()[p].to_vector());
}

// The live dict of the edge between node indices i and j (i -> j for a
// DiGraph), made and recorded where missing.
py::PyResult live_dict(PyGraph& g, std::size_t i, std::size_t j, StoredDictMaker& make) {
  return g.live_edge_dict_at(i, j, make);
}
py::PyResult live_dict(PyDiGraph& g, std::size_t i, std::size_t j, StoredDictMaker&) {
  return g.materialize_edge_py_attrs(g.inner.node_key(i), g.inner.node_key(j));
}

// Builds the cache of `g` from its store and mirrors, replacing the one held.
// On an error the previous cache stays (the live dicts made so far stay too).
template <class Py>
py::Status rebuild_cache(Py& g) {
  graph_query::CollectorPause pause;
  const std::uint64_t nodes_seq = g.nodes_seq;
  const std::uint64_t edges_seq = g.edges_seq;
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  auto cache = std::make_unique<DictOfDictsCache>();
  cache->rows.reserve(g.inner.node_count());
  StoredDictMaker make;
  std::optional<py::Error> failed;
  for_each_row(g.inner, [&](std::size_t i, std::vector<vko_classes::NodeIndex> row_nodes) {
    if (failed) return;
    auto step = [&]() -> py::Status {
      VKO_TRY(py::Owned row, py::take(PyDict_New()));
      for (const vko_classes::NodeIndex j : row_nodes) {
        VKO_TRY(py::Owned d, live_dict(g, i, j, make));
        VKO_CHECK(py::check(PyDict_SetItem(row.get(), tuple_at(nodes, j), d.get())));
      }
      cache->rows.emplace_back(py::Owned::borrow(tuple_at(nodes, i)), std::move(row));
      return py::success;
    };
    if (auto done = step(); !done) failed = std::move(done).error();
  });
  if (failed) return std::move(*failed);
  cache->nodes_tag = nodes_seq;
  cache->edges_tag = edges_seq;
  auto old = std::exchange(g.dict_of_dicts_cache, std::move(cache));
  return py::success;
}

// The cache of `g`, rebuilt when absent or when a counter moved.
template <class Py>
py::Result<DictOfDictsCache*> current_cache(Py& g) {
  if (!g.dict_of_dicts_cache || !g.dict_of_dicts_cache->valid_for(g.nodes_seq, g.edges_seq))
    VKO_CHECK(rebuild_cache(g));
  if (!g.dict_of_dicts_cache) return py::Error::runtime_error("dict_of_dicts cache missing after rebuild");
  if (g.inner.edge_count() > 0) g.mark_edges_dirty();
  return g.dict_of_dicts_cache.get();
}

// {node object: shallow copy of its row} over the cache's rows.
py::PyResult copy_rows(const DictOfDictsCache& cache) {
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  for (const auto& [node, row] : cache.rows) {
    VKO_TRY(py::Owned copy, py::take(PyDict_Copy(row.get())));
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), node.get(), copy.get())));
  }
  return outer;
}

// Runs body(graph) on `obj` held exclusively when it is a `Py` (or a subclass)
// whose borrow is free at this moment; nothing when it is not.
template <class Py, class F>
py::Result<std::optional<py::Owned>> with_exclusive(PyObject* obj, F&& body) {
  PyTypeObject* type = py::Class<Py>::type();
  if (Py_TYPE(obj) != type && !PyType_IsSubtype(Py_TYPE(obj), type)) return std::optional<py::Owned>();
  if (!py::header_of(obj).live) return std::optional<py::Owned>();
  auto held = py::RefMut<Py>::take(py::Borrowed(obj));
  if (!held) return std::optional<py::Owned>();  // held by another call: not waited for
  VKO_TRY(py::Owned out, body(**held));
  return std::optional<py::Owned>(std::move(out));
}

// with_exclusive for a Graph, else for a DiGraph.
template <class F>
py::Result<std::optional<py::Owned>> with_simple_exclusive(PyObject* obj, F&& body) {
  VKO_TRY(auto done, with_exclusive<PyGraph>(obj, body));
  if (done) return done;
  return with_exclusive<PyDiGraph>(obj, body);
}

// ---- shared-borrow walks (a graph another call holds) ----

// Calls visit(i, j) for each row entry of the borrowed simple store, rows in
// node order; `edges_once` skips the entries of an undirected edge already
// listed from its other end.
template <class F>
void each_entry(const bridge::GraphRef& ref, bool edges_once, F&& visit) {
  if (const vko_classes::Graph* s = ref.graph_store()) {
    const auto& adj = s->adjacency();
    for (std::size_t i = 0; i < s->node_count(); ++i)
      for (const vko_classes::NodeIndex j : adj[i])
        if (!edges_once || j >= i) visit(i, j);
  } else if (const vko_classes::digraph::DiGraph* s = ref.digraph_store()) {
    for (std::size_t p = 0; p < s->node_count(); ++p)
      for (const vko_classes::NodeIndex q : s->succ_rows()[p].to_vector()) visit(p, q);
  }
}

py::PyResult shared_edge_dict(const bridge::GraphRef& ref, std::size_t i, std::size_t j) {
  if (ref.is_directed()) return ref.edge_attrs_for_directed(ref.own_key(i), ref.own_key(j));
  return ref.edge_attrs_for_undirected(ref.own_key(i), ref.own_key(j));
}

// {node: {neighbour: dict}} of a borrowed Graph or DiGraph.
py::PyResult nested_dicts_shared(bridge::GraphRef& ref) {
  graph_query::CollectorPause pause;
  VKO_TRY(bridge::NodeObjects nodes, ref.node_objects());
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  std::vector<py::Owned> rows(ref.node_count());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    VKO_TRY(rows[i], py::take(PyDict_New()));
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), nodes.at(i), rows[i].get())));
  }
  std::optional<py::Error> failed;
  each_entry(ref, false, [&](std::size_t i, std::size_t j) {
    if (failed) return;
    auto d = shared_edge_dict(ref, i, j);
    if (!d) {
      failed = std::move(d).error();
      return;
    }
    if (PyDict_SetItem(rows[i].get(), nodes.at(j), d->get()) < 0) failed = py::Error::raised();
  });
  if (failed) return std::move(*failed);
  return outer;
}

// ---- the module functions ----

py::PyResult adjacency_dict_shared(py::Args& a) {
  VKO_TRY(auto shared, with_simple_exclusive(a[0].get(), [](auto& g) -> py::PyResult {
    VKO_TRY(DictOfDictsCache * cache, current_cache(g));
    return cache->share();
  }));
  if (!shared) return py::none();
  return std::move(*shared);
}

py::PyResult to_dict_of_dicts_undirected(py::Args& a) {
  VKO_TRY(auto copied, with_simple_exclusive(a[0].get(), [](auto& g) -> py::PyResult {
    VKO_TRY(DictOfDictsCache * cache, current_cache(g));
    return copy_rows(*cache);
  }));
  if (copied) return std::move(*copied);
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
  if (ref.is_multigraph()) return py::none();
  return nested_dicts_shared(ref);
}

py::PyResult to_dict_of_lists_undirected(py::Args& a) {
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
  if (ref.is_multigraph()) return py::none();
  graph_query::CollectorPause pause;
  VKO_TRY(bridge::NodeObjects nodes, ref.node_objects());
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  std::vector<py::Owned> lists(ref.node_count());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    VKO_TRY(lists[i], py::take(PyList_New(0)));
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), nodes.at(i), lists[i].get())));
  }
  bool failed = false;
  each_entry(ref, false, [&](std::size_t i, std::size_t j) {
    if (!failed && PyList_Append(lists[i].get(), nodes.at(j)) < 0) failed = true;
  });
  if (failed) return py::Error::raised();
  return outer;
}

// (u, v, dict) per edge in the store's edge order, the dicts from `dict_of`.
template <class DictOf>
py::PyResult edge_triples(const py::Owned& nodes, const std::vector<vko_classes::IndexPair>& edges, DictOf&& dict_of) {
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(edges.size()))));
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto [i, j] = edges[e];
    VKO_TRY(py::Owned d, dict_of(i, j));
    PyObject* t = PyTuple_Pack(3, tuple_at(nodes, i), tuple_at(nodes, j), d.get());
    if (!t) return py::Error::raised();
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(e), t);  // steals t
  }
  return out;
}

py::PyResult to_edgelist_simple(py::Args& a) {
  VKO_TRY(auto listed, with_simple_exclusive(a[0].get(), [](auto& g) -> py::PyResult {
    graph_query::CollectorPause pause;
    VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
    const std::vector<vko_classes::IndexPair> edges = g.inner.edges_ordered_indices();
    StoredDictMaker make;
    VKO_TRY(py::Owned out, edge_triples(nodes, edges, [&](std::size_t i, std::size_t j) {
      return live_dict(g, i, j, make);
    }));
    if (!edges.empty()) g.mark_edges_dirty();
    return out;
  }));
  if (listed) return std::move(*listed);
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
  if (ref.is_multigraph()) return py::none();
  graph_query::CollectorPause pause;
  VKO_TRY(bridge::NodeObjects nodes, ref.node_objects());
  std::vector<vko_classes::IndexPair> edges;
  each_entry(ref, true, [&](std::size_t i, std::size_t j) {
    edges.emplace_back(static_cast<vko_classes::NodeIndex>(i), static_cast<vko_classes::NodeIndex>(j));
  });
  return edge_triples(nodes.tuple, edges, [&](std::size_t i, std::size_t j) { return shared_edge_dict(ref, i, j); });
}

// ---- node-link and adjacency-data records ----

// A record: a shallow copy of `attrs` (the dict Python shows for the node or
// edge: same value objects), then each (key, value) of `ids` set in order.
py::PyResult record(py::PyResult attrs, std::initializer_list<std::pair<PyObject*, PyObject*>> ids) {
  VKO_TRY(py::Owned from, std::move(attrs));
  VKO_TRY(py::Owned out, py::take(from ? PyDict_Copy(from.get()) : PyDict_New()));
  for (const auto& [key, value] : ids) VKO_CHECK(py::check(PyDict_SetItem(out.get(), key, value)));
  return out;
}

// The str argument i itself (its object is the key the records get).
py::Result<PyObject*> str_object(py::Args& a, std::size_t i) {
  VKO_TRY(std::string_view text, a.get<py::Str>(i));
  static_cast<void>(text);
  return a[i].get();
}

py::Status append(PyObject* list, py::PyResult item) {
  VKO_TRY(py::Owned obj, std::move(item));
  return py::check(PyList_Append(list, obj.get()));
}

// (nodes, edges) of node-link data: a record per node with `name` set, and
// a record per edge (each undirected edge once, from the end that comes
// first in node order) with `source` and `target` set.
py::PyResult node_link_data_simple(py::Args& a) {
  VKO_TRY(PyObject * name, str_object(a, 1));
  VKO_TRY(PyObject * source, str_object(a, 2));
  VKO_TRY(PyObject * target, str_object(a, 3));
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
  if (ref.is_multigraph()) return py::none();
  graph_query::CollectorPause pause;
  VKO_TRY(bridge::NodeObjects nodes, ref.node_objects());
  VKO_TRY(py::Owned node_list, py::take(PyList_New(0)));
  VKO_TRY(py::Owned edge_list, py::take(PyList_New(0)));
  for (std::size_t i = 0; i < ref.node_count(); ++i)
    VKO_CHECK(append(node_list.get(), record(ref.node_attrs_for(ref.own_key(i)), {{name, nodes.at(i)}})));
  std::optional<py::Error> failed;
  each_entry(ref, true, [&](std::size_t i, std::size_t j) {
    if (failed) return;
    auto added = append(edge_list.get(),
                        record(shared_edge_dict(ref, i, j), {{source, nodes.at(i)}, {target, nodes.at(j)}}));
    if (!added) failed = std::move(added).error();
  });
  if (failed) return std::move(*failed);
  return py::take(PyTuple_Pack(2, node_list.get(), edge_list.get()));
}

// (nodes, adjacency) of adjacency data: a record per node with `id_` set,
// and per node a list of a record per row entry with `id_` set to the
// neighbour (an undirected edge in both rows, as two copies).
py::PyResult adjacency_data_simple(py::Args& a) {
  VKO_TRY(PyObject * id, str_object(a, 1));
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
  if (ref.is_multigraph()) return py::none();
  graph_query::CollectorPause pause;
  VKO_TRY(bridge::NodeObjects nodes, ref.node_objects());
  const std::size_t n = ref.node_count();
  VKO_TRY(py::Owned node_list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  VKO_TRY(py::Owned rows, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned rec, record(ref.node_attrs_for(ref.own_key(i)), {{id, nodes.at(i)}}));
    PyList_SetItem(node_list.get(), static_cast<Py_ssize_t>(i), rec.release());  // steals
    VKO_TRY(py::Owned row, py::take(PyList_New(0)));
    PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(i), row.release());
  }
  std::optional<py::Error> failed;
  each_entry(ref, false, [&](std::size_t i, std::size_t j) {
    if (failed) return;
    auto added = append(PyList_GetItem(rows.get(), static_cast<Py_ssize_t>(i)),
                        record(shared_edge_dict(ref, i, j), {{id, nodes.at(j)}}));
    if (!added) failed = std::move(added).error();
  });
  if (failed) return std::move(*failed);
  return py::take(PyTuple_Pack(2, node_list.get(), rows.get()));
}

}  // namespace

py::Status register_dict_exports(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&adjacency_dict_shared>("adjacency_dict_shared(g)",
                                     "The cached {node: {neighbour: edge dict}} of a Graph or DiGraph, shared "
                                     "between callers; None otherwise."),
      py::fn<&to_dict_of_dicts_undirected>("to_dict_of_dicts_undirected(g)",
                                           "A new {node: {neighbour: edge dict}} of a Graph or DiGraph; None for "
                                           "a multigraph."),
      py::fn<&to_dict_of_lists_undirected>("to_dict_of_lists_undirected(g)",
                                           "A new {node: [neighbour, ...]} of a Graph or DiGraph; None for a "
                                           "multigraph."),
      py::fn<&to_edgelist_simple>("to_edgelist_simple(g)",
                                  "The (u, v, edge dict) of every edge of a Graph or DiGraph; None for a "
                                  "multigraph."),
      py::fn<&node_link_data_simple>("node_link_data_simple(g, name, source, target)",
                                     "The node and edge records of node-link data of a Graph or DiGraph; None "
                                     "for a multigraph."),
      py::fn<&adjacency_data_simple>("adjacency_data_simple(g, id_)",
                                     "The node records and adjacency rows of adjacency data of a Graph or "
                                     "DiGraph; None for a multigraph."),
  });
}

}  // namespace _vko::readwrite
