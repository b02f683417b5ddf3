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

#include <array>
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

// Whether the objects of the tuple `t` are distinct dict keys: at once when
// each is an exact int or str (two such objects are equal only when their
// node keys are), else by a set of them.
py::Result<bool> objects_distinct(const py::Owned& t) {
  const Py_ssize_t n = PyTuple_Size(t.get());
  bool plain = true;
  for (Py_ssize_t i = 0; i < n && plain; ++i) {
    PyTypeObject* type = Py_TYPE(PyTuple_GetItem(t.get(), i));
    plain = type == &PyLong_Type || type == &PyUnicode_Type;
  }
  if (plain) return true;
  VKO_TRY(py::Owned set, py::take(PySet_New(t.get())));
  return PySet_Size(set.get()) == n;
}

// The rows a cache is built over: the adjacency rows of a Graph, the
// successor rows of a DiGraph (both by node index, in row order).
const auto& rows_of(const vko_classes::Graph& s) { return s.adjacency(); }
const auto& rows_of(const vko_classes::digraph::DiGraph& s) { return s.succ_rows(); }
bool undirected(const PyGraph&) { return true; }
bool undirected(const PyDiGraph&) { return false; }

// The live dict of the edge between node indices i and j (i -> j for a
// DiGraph), made and recorded where missing.
py::PyResult live_dict(PyGraph& g, std::size_t i, std::size_t j, StoredDictMaker& make) {
  return g.live_edge_dict_at(i, j, make);
}
py::PyResult live_dict(PyDiGraph& g, std::size_t i, std::size_t j, StoredDictMaker&) {
  return g.materialize_edge_py_attrs(g.inner.node_key(i), g.inner.node_key(j));
}

// On a graph whose edges have few live dicts yet, the missing ones are made
// from the store in one planned walk and filed meanwhile (FreshEdgeDicts):
// a Graph walks each edge once, from the end first in node order (one that
// holds any dict already takes the per-edge road), a DiGraph every arc.
// Whether it did; the walk's dicts then stand in walk order.
py::Result<bool> plan_fresh(PyGraph& g, FreshEdgeDicts& fresh, StoredDictMaker& make) {
  if (!g.no_edge_dicts() || g.inner.edge_count() == 0) return false;
  const auto& adj = g.inner.adjacency();
  std::vector<FreshEdgeDicts::Pair> walk;
  walk.reserve(g.inner.edge_count());
  for (std::size_t i = 0; i < adj.size(); ++i)
    for (const vko_classes::NodeIndex j : adj[i])
      if (j >= i) walk.emplace_back(static_cast<std::uint32_t>(i), j);
  graph_query::plan_fresh_edge_dicts(fresh, g, std::move(walk));
  VKO_CHECK(fresh.make_all(make));
  return true;
}
py::Result<bool> plan_fresh(PyDiGraph& g, FreshEdgeDicts& fresh, StoredDictMaker& make) {
  return make_arc_dicts_if_few_held(fresh, g.edge_py_attrs, g.inner, g.inner.succ_rows(), false, make);
}

// The rows of a new cache of `g`: one dict per node, the edges' live dicts
// under the neighbours' node objects. An undirected edge's dict is found or
// made once; the row of its later end takes it from the earlier end's row.
template <class Py>
py::Result<std::vector<std::pair<py::Owned, py::Owned>>> cache_rows(Py& g, const py::Owned& nodes) {
  const auto& rows = rows_of(g.inner);
  const bool once = undirected(g);
  StoredDictMaker make;
  FreshEdgeDicts fresh;
  std::vector<std::pair<py::Owned, py::Owned>> out;
  out.reserve(rows.size());
  py::Status built = [&]() -> py::Status {
    // Nodes equal in Python (2 and 2+0j are two nodes) make rows that hold
    // two neighbours under one key, whose dicts are then found one by one:
    // no dicts planned ahead, which are filed only when the walk ends.
    VKO_TRY(bool distinct, objects_distinct(nodes));
    bool planned = false;
    if (distinct) {
      VKO_TRY(planned, plan_fresh(g, fresh, make));
    }
    std::size_t k = 0;  // walk position
    for (std::size_t i = 0; i < rows.size(); ++i) {
      VKO_TRY(py::Owned row, py::take(PyDict_New()));
      PyObject* node = tuple_at(nodes, i);
      for (const auto j : rows[i]) {
        py::Owned d;
        if (once && j < i) {
          // (Not from a row that holds two neighbours under one key: the
          // key may be the other's.)
          if (PyDict_Size(out[j].second.get()) == static_cast<Py_ssize_t>(rows[j].size())) {
            d = py::Owned::borrow(PyDict_GetItemWithError(out[j].second.get(), node));
            if (!d && PyErr_Occurred()) return py::Error::raised();
          }
        } else if (planned) {
          d = py::Owned::borrow(fresh.dict(k++));
        }
        if (!d) {
          VKO_TRY(d, live_dict(g, i, j, make));
        }
        VKO_CHECK(py::check(PyDict_SetItem(row.get(), tuple_at(nodes, j), d.get())));
      }
      out.emplace_back(py::Owned::borrow(node), std::move(row));
    }
    return py::success;
  }();
  fresh.finish();
  VKO_CHECK(std::move(built));
  return out;
}

// Builds the cache of `g` from its store and mirrors, replacing the one held.
// On an error the previous cache stays (the live dicts made so far stay too).
template <class Py>
py::Status rebuild_cache(Py& g) {
  CollectorPause pause;
  const std::uint64_t nodes_seq = g.nodes_seq;
  const std::uint64_t edges_seq = g.edges_seq;
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  auto cache = std::make_unique<DictOfDictsCache>();
  VKO_TRY(cache->rows, cache_rows(g, nodes));
  cache->nodes_tag = nodes_seq;
  cache->edges_tag = edges_seq;
  auto old = std::exchange(g.dict_of_dicts_cache, std::move(cache));
  return py::success;
}

// Calls visit(i, j, node i, node j, dict) for each entry (i, j) of the
// cache's rows in row order (with `once`, undirected edges once, from the end
// first in node order), reading the dicts from the rows themselves. Only
// while the rows have never been shared (a caller may change a shared row;
// copies are rows of their own): false, having visited nothing, otherwise,
// and the caller takes its per-edge road; so too when a row holds two
// neighbours under one key (nodes equal in Python, such as 2 and 2+0j, are
// two nodes but one dict key), its entries then fewer than the store row's.
template <class Py, class Visit>
py::Result<bool> walk_cache(Py& g, const DictOfDictsCache& cache, bool once, Visit&& visit) {
  {
    std::lock_guard lock(cache.outer_mutex);
    if (cache.shared_outer) return false;
  }
  const auto& rows = rows_of(g.inner);
  if (cache.rows.size() != rows.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (PyDict_Size(cache.rows[i].second.get()) != static_cast<Py_ssize_t>(rows[i].size())) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* d = nullptr;
    for (const auto j : rows[i]) {
      if (!PyDict_Next(cache.rows[i].second.get(), &pos, &key, &d))
        return py::Error::panic("dict exports: a cached row is shorter than its store row");
      if (!once || !undirected(g) || j >= i)
        VKO_CHECK(visit(i, static_cast<std::size_t>(j), cache.rows[i].first.get(), key, d));
    }
  }
  return true;
}

// The cache of `g`, rebuilt when absent or when a counter moved.
template <class Py>
py::Result<DictOfDictsCache*> current_cache(Py& g) {
  if (!g.dict_of_dicts_cache || !g.dict_of_dicts_cache->valid_for(g.nodes_seq, g.edges_seq))
    VKO_CHECK(rebuild_cache(g));
  if (!g.dict_of_dicts_cache) return error_to_py(ErrorKind::runtime, "dict_of_dicts cache missing after rebuild");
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

// Calls visit(i, j, node i, node j, dict) for each entry (i, j) of the rows
// of a Graph or DiGraph held exclusively, rows in node order, each in row
// order (with `once`, undirected edges once, from the end first in node
// order): the dicts are the edges' live dicts, read from the cache's rows
// (built when stale) while they were never shared, else found or made one by
// one.
template <class Py, class Visit>
py::Status each_live_entry(Py& g, bool once, Visit&& visit) {
  VKO_TRY(DictOfDictsCache * cache, current_cache(g));
  VKO_TRY(bool walked, walk_cache(g, *cache, once, visit));
  if (walked) return py::success;
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  const auto& rows = rows_of(g.inner);
  StoredDictMaker make;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const auto j : rows[i]) {
      if (once && undirected(g) && j < i) continue;
      VKO_TRY(py::Owned d, live_dict(g, i, j, make));
      VKO_CHECK(visit(i, static_cast<std::size_t>(j), tuple_at(nodes, i), tuple_at(nodes, j), d.get()));
    }
  }
  return py::success;
}

// The same for a graph another call holds (a shared borrow): the live dict
// where the graph has one, else one converted from the store and recorded
// nowhere (the graph cannot take it while it is shared).
template <class Visit>
py::Status each_shared_entry(bridge::GraphRef& ref, const bridge::NodeObjects& nodes, bool once, Visit&& visit) {
  auto entry = [&](std::size_t i, std::size_t j) -> py::Status {
    VKO_TRY(py::Owned d, ref.is_directed() ? ref.edge_attrs_for_directed(ref.own_key(i), ref.own_key(j))
                                           : ref.edge_attrs_for_undirected(ref.own_key(i), ref.own_key(j)));
    return visit(i, j, nodes.at(i), nodes.at(j), d.get());
  };
  if (const vko_classes::Graph* s = ref.graph_store()) {
    const auto& adj = s->adjacency();
    for (std::size_t i = 0; i < s->node_count(); ++i)
      for (const vko_classes::NodeIndex j : adj[i])
        if (!once || j >= i) VKO_CHECK(entry(i, j));
  } else if (const vko_classes::digraph::DiGraph* s = ref.digraph_store()) {
    for (std::size_t p = 0; p < s->node_count(); ++p)
      for (const vko_classes::NodeIndex q : s->succ_rows()[p].to_vector()) VKO_CHECK(entry(p, q));
  }
  return py::success;
}

std::string_view node_name(const PyGraph& g, std::size_t i) { return g.inner.node_name(i); }
std::string_view node_name(const PyDiGraph& g, std::size_t i) { return g.inner.node_key(i); }

// Calls node(i, node object, attribute dict) for every node in node order
// when `with_nodes`, then entry(i, j, node i, node j, edge dict) for the row
// entries as each_live_entry does, on `obj` held exclusively when it is a
// Graph or DiGraph whose borrow is free; else through the bridge's shared
// borrow (its TypeError propagates). None for a multigraph, else nothing.
template <class NodeVisit, class EntryVisit>
py::Result<std::optional<py::Owned>> each_dict(PyObject* obj, bool with_nodes, bool once, NodeVisit&& node,
                                               EntryVisit&& entry) {
  CollectorPause pause;
  VKO_TRY(auto done, with_simple_exclusive(obj, [&](auto& g) -> py::PyResult {
    VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
    for (std::size_t i = 0; with_nodes && i < g.inner.node_count(); ++i) {
      VKO_TRY(py::Owned d, g.materialize_node_py_attrs(node_name(g, i)));
      VKO_CHECK(node(i, tuple_at(nodes, i), d.get()));
    }
    VKO_CHECK(each_live_entry(g, once, entry));
    return py::none();
  }));
  if (done) return std::optional<py::Owned>();
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(obj));
  if (ref.is_multigraph()) return std::optional<py::Owned>(py::none());
  VKO_TRY(bridge::NodeObjects nodes, ref.node_objects());
  for (std::size_t i = 0; with_nodes && i < ref.node_count(); ++i) {
    VKO_TRY(py::Owned d, ref.node_attrs_for(ref.own_key(i)));
    VKO_CHECK(node(i, nodes.at(i), d.get()));
  }
  VKO_CHECK(each_shared_entry(ref, nodes, once, entry));
  return std::optional<py::Owned>();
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

// A new {node: container} with a container per node from `fresh()`, each
// filled by add(container, node j, dict) with its row's entries.
template <class Fresh, class Add>
py::PyResult outer_of_rows(PyObject* obj, Fresh&& fresh, Add&& add) {
  std::vector<py::Owned> rows;
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  auto node = [&](std::size_t, PyObject* u, PyObject*) -> py::Status {
    VKO_TRY(py::Owned row, fresh());
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), u, row.get())));
    rows.push_back(std::move(row));
    return py::success;
  };
  auto entry = [&](std::size_t i, std::size_t, PyObject*, PyObject* v, PyObject* d) -> py::Status {
    return add(rows[i].get(), v, d);
  };
  VKO_TRY(auto multigraph, each_dict(obj, true, false, node, entry));
  if (multigraph) return py::none();
  return outer;
}

py::PyResult to_dict_of_dicts_undirected(py::Args& a) {
  VKO_TRY(auto copied, with_simple_exclusive(a[0].get(), [](auto& g) -> py::PyResult {
    VKO_TRY(DictOfDictsCache * cache, current_cache(g));
    return copy_rows(*cache);
  }));
  if (copied) return std::move(*copied);
  // Held by another call: the uncached road (each_dict finds it shared too).
  return outer_of_rows(
      a[0].get(), [] { return py::take(PyDict_New()); },
      [](PyObject* row, PyObject* v, PyObject* d) -> py::Status { return py::check(PyDict_SetItem(row, v, d)); });
}

py::PyResult to_dict_of_lists_undirected(py::Args& a) {
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
  if (ref.is_multigraph()) return py::none();
  CollectorPause pause;
  VKO_TRY(bridge::NodeObjects nodes, ref.node_objects());
  VKO_TRY(py::Owned outer, py::take(PyDict_New()));
  auto fill = [&](std::size_t i, auto&& row) -> py::Status {
    VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
    Py_ssize_t k = 0;
    for (const auto j : row) PyList_SetItem(list.get(), k++, Py_NewRef(nodes.at(j)));  // steals
    return py::check(PyDict_SetItem(outer.get(), nodes.at(i), list.get()));
  };
  if (const vko_classes::Graph* s = ref.graph_store()) {
    for (std::size_t i = 0; i < s->node_count(); ++i) VKO_CHECK(fill(i, s->adjacency()[i]));
  } else if (const vko_classes::digraph::DiGraph* s = ref.digraph_store()) {
    for (std::size_t p = 0; p < s->node_count(); ++p) VKO_CHECK(fill(p, s->succ_rows()[p]));
  }
  return outer;
}

// The (u, v, dict) tuples of the cache's walk of a graph held exclusively, or
// nothing when the cache's rows cannot be walked (they were shared). The
// first walk of a cache keeps its objects in the cache, uncounted: each is
// also held by the graph's own maps (the node's key object, the pair's live
// dict) for as long as the cache stands, and any edit that drops one
// rebuilds the cache. Later calls read them from there while the rows stay
// unshared. The tuples
// are made from that list, the objects of a tuple a few tuples ahead fetched
// meanwhile (each tuple takes a reference to three objects scattered over
// the heap).
template <class Py>
py::Result<std::optional<py::Owned>> edgelist_of_cache(Py& g) {
  CollectorPause pause;
  VKO_TRY(DictOfDictsCache * cache, current_cache(g));
  if (cache->edge_walk_filled) {
    std::lock_guard lock(cache->outer_mutex);
    if (cache->shared_outer) return std::optional<py::Owned>();
  } else {
    std::vector<PyObject*> walk;
    walk.reserve(3 * g.inner.edge_count());
    VKO_TRY(bool walked, walk_cache(g, *cache, true,
                                    [&](std::size_t, std::size_t, PyObject* u, PyObject* v, PyObject* d) -> py::Status {
                                      walk.insert(walk.end(), {u, v, d});
                                      return py::success;
                                    }));
    if (!walked) return std::optional<py::Owned>();
    cache->edge_walk = std::move(walk);
    cache->edge_walk_filled = true;
  }
  const std::vector<PyObject*>& walk = cache->edge_walk;
  const std::size_t count = walk.size() / 3;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(count))));
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kAhead < count)
      for (std::size_t x = 0; x < 3; ++x) __builtin_prefetch(walk[3 * (k + kAhead) + x], 1);
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(3, walk[3 * k], walk[3 * k + 1], walk[3 * k + 2])));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), t.release());  // steals
  }
  return std::optional(std::move(out));
}

py::PyResult to_edgelist_simple(py::Args& a) {
  VKO_TRY(auto walked, with_simple_exclusive(a[0].get(), [](auto& g) -> py::PyResult {
    VKO_TRY(auto out, edgelist_of_cache(g));
    if (out) return std::move(*out);
    return py::Owned();  // the rows were shared: the per-edge road below
  }));
  if (walked && *walked) return std::move(*walked);
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  auto entry = [&](std::size_t, std::size_t, PyObject* u, PyObject* v, PyObject* d) -> py::Status {
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(3, u, v, d)));
    return py::check(PyList_Append(out.get(), t.get()));
  };
  auto no_nodes = [](std::size_t, PyObject*, PyObject*) -> py::Status { return py::success; };
  VKO_TRY(auto multigraph, each_dict(a[0].get(), false, true, no_nodes, entry));
  if (multigraph) return py::none();
  return out;
}

// ---- node-link and adjacency-data records ----

// A record: a shallow copy of `attrs` (the dict Python shows for the node or
// edge: same value objects), then each (key, value) of `ids` set in order.
py::PyResult record(PyObject* attrs, std::initializer_list<std::pair<PyObject*, PyObject*>> ids) {
  VKO_TRY(py::Owned out, py::take(PyDict_Copy(attrs)));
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
  VKO_TRY(py::Owned node_list, py::take(PyList_New(0)));
  VKO_TRY(py::Owned edge_list, py::take(PyList_New(0)));
  auto node = [&](std::size_t, PyObject* u, PyObject* d) -> py::Status {
    return append(node_list.get(), record(d, {{name, u}}));
  };
  auto entry = [&](std::size_t, std::size_t, PyObject* u, PyObject* v, PyObject* d) -> py::Status {
    return append(edge_list.get(), record(d, {{source, u}, {target, v}}));
  };
  VKO_TRY(auto multigraph, each_dict(a[0].get(), true, true, node, entry));
  if (multigraph) return py::none();
  return py::take(PyTuple_Pack(2, node_list.get(), edge_list.get()));
}

// (nodes, adjacency) of adjacency data: a record per node with `id_` set,
// and per node a list of a record per row entry with `id_` set to the
// neighbour (an undirected edge in both rows, as two copies).
py::PyResult adjacency_data_simple(py::Args& a) {
  VKO_TRY(PyObject * id, str_object(a, 1));
  VKO_TRY(py::Owned node_list, py::take(PyList_New(0)));
  VKO_TRY(py::Owned rows, py::take(PyList_New(0)));
  auto node = [&](std::size_t, PyObject* u, PyObject* d) -> py::Status {
    VKO_CHECK(append(node_list.get(), record(d, {{id, u}})));
    return append(rows.get(), py::take(PyList_New(0)));
  };
  auto entry = [&](std::size_t i, std::size_t, PyObject*, PyObject* v, PyObject* d) -> py::Status {
    return append(PyList_GetItem(rows.get(), static_cast<Py_ssize_t>(i)), record(d, {{id, v}}));
  };
  VKO_TRY(auto multigraph, each_dict(a[0].get(), true, false, node, entry));
  if (multigraph) return py::none();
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
