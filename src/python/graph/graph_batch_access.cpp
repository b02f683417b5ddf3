// The batch paths' view of the Graph object, and the private batch methods of
// the class.
#include "python/graph/graph_batch_access.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "python/binding/args.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/graph/graph_batch.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko {

namespace batch {

// The reference is to the graph's own store, so a batch's bulk operations take effect on it at
// once. The display objects, live dicts, mirrors and counters handled below are members of PyGraph
// beside that store, and a commit has to bring them in line itself.
vko_classes::Graph& store(PyGraph& g) { return g.inner; }

bool has_cached_rows(const PyGraph& g) {
  return !g.adj_row_py.empty() || !g.neighbor_key_rows.empty();
}

// The store's counts alone are not enough: the maps are members of their own, so each is tested as
// well. One leftover display object or cached row is enough to answer false.
bool is_pristine(PyGraph& g) {
  return g.inner.node_count() == 0 && g.inner.edge_count() == 0 && g.node_key_map.empty() &&
         g.adj_py_keys.empty() && g.node_py_attrs.empty() && g.no_edge_dicts() &&
         !has_cached_rows(g);
}

bool display_map_empty(const PyGraph& g) { return g.node_key_map.empty(); }
bool adj_keys_empty(const PyGraph& g) { return g.adj_py_keys.empty(); }
bool node_dicts_empty(const PyGraph& g) { return g.node_py_attrs.empty(); }
bool edge_dicts_empty(const PyGraph& g) { return g.no_edge_dicts(); }
std::int64_t lazy_int_node_stop(const PyGraph& g) { return g.lazy_int_node_stop; }

// The stop only ever grows: with 10 held, a stop of 4 leaves 10 and a stop of 25 makes it 25.
void raise_lazy_int_node_stop(PyGraph& g, std::int64_t stop) {
  g.lazy_int_node_stop = std::max(g.lazy_int_node_stop, stop);
}

// The pointer is good only while the map entry stays; take a reference before anything that may
// drop the display. Null says only that this map has no entry, since the store is not asked.
PyObject* stored_display(const PyGraph& g, std::string_view key) {
  auto it = g.node_key_map.find(key);
  return it == g.node_key_map.end() ? nullptr : it->second.get();
}

// The walk runs over the live map, so `visit` must not add or drop display objects. An empty map
// answers true.
bool all_stored_displays(const PyGraph& g, FunctionRef<bool(std::string_view, PyObject*)> visit) {
  for (const auto& [key, obj] : g.node_key_map)
    if (!visit(key, obj.get())) return false;
  return true;
}

// The first object stored for a key stays. Looking up by view first means that the string is
// allocated and a reference taken only for a key that is new.
void keep_display(PyGraph& g, std::string_view key, PyObject* obj) {
  if (g.node_key_map.find(key) != g.node_key_map.end()) return;
  g.node_key_map.emplace(std::string(key), py::Owned::borrow(obj));
}

// `obj` is still used after the erase, which may release the map's reference to it, so the caller
// must hold one of its own. The mirror entry is removed even when the map had no display for the
// key.
void drop_display(PyGraph& g, std::string_view key, PyObject* obj) {
  auto it = g.node_key_map.find(key);
  if (it != g.node_key_map.end()) g.node_key_map.erase(it);
  g.node_iter_mirror_remove_key(obj);
}

// reserve takes a total, not an increment: with 100 objects held, 50 extra asks for room for 150.
void reserve_displays(PyGraph& g, std::size_t extra) {
  g.node_key_map.reserve(g.node_key_map.size() + extra);
}

py::Status node_mirror_insert(PyGraph& g, std::string_view key) {
  return g.node_iter_mirror_insert(key);
}

bool node_mirror_held(const PyGraph& g) { return node_key_mirror_active(g.node_iter_mirror); }

py::PyResult node_live_dict(PyGraph& g, std::string_view key) {
  return g.materialize_node_py_attrs(key);
}

py::PyResult edge_live_dict(PyGraph& g, std::string_view u, std::string_view v) {
  return g.materialize_edge_py_attrs(u, v);
}

// With a weight column kept, the answer is true for whatever pair is asked, before any lookup.
// Only false is definite: no live dict exists for this edge.
bool edge_live_dict_held(const PyGraph& g, std::string_view u, std::string_view v) {
  return !g.weight_column.empty() || g.cached_edge_py_attrs(u, v) != nullptr;
}

void drop_edge_live_dict(PyGraph& g, std::string_view u, std::string_view v) {
  auto it = g.edge_py_attrs.find(PyGraph::edge_key_view(u, v));
  if (it != g.edge_py_attrs.end()) g.edge_py_attrs.erase(it);
}

// The names are not sorted here, so passing them out of edge order files the dict under a key of
// its own. A dict already installed for the pair is replaced, not merged into.
void set_edge_live_dict(PyGraph& g, std::string lo, std::string hi, py::Owned dict) {
  g.edge_py_attrs.insert_or_assign(NamePair(std::move(lo), std::move(hi)), std::move(dict));
}

py::Status cached_adj_set_edge(PyGraph& g, std::string_view u, std::string_view v) {
  return g.cached_adj_set_edge(u, v);
}

// One addition per counter replaces a bump per item; passing 0 leaves that counter unchanged.
void raise_counters(PyGraph& g, std::uint64_t nodes, std::uint64_t edges) {
  g.nodes_seq += nodes;
  g.edges_seq += edges;
}

void bump_nodes_seq(PyGraph& g) { g.bump_nodes_seq(); }
void bump_edges_seq(PyGraph& g) { g.bump_edges_seq(); }

}  // namespace batch

namespace {

py::PyResult try_add_edges_from_batch_method(py::Self<PyGraph> self, py::Args& a) {
  // False for `dicts_owned`, because the rows come straight from a Python caller who may still
  // hold and change their dicts. A decline becomes False, while an error leaves through VKO_TRY as
  // an exception.
  VKO_TRY(BatchOutcome outcome, try_add_edges_from_batch_impl(*self, a[0].get(), false));
  return py::boolean(outcome == BatchOutcome::done);
}

py::PyResult try_add_nodes_from_batch_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(bool done, try_add_nodes_from_batch(*self, a[0].get()));
  return py::boolean(done);
}

py::PyResult fast_add_int_edges_method(py::Self<PyGraph> self, py::Args& a) {
  // The whole list is converted before the graph is touched, so an item that does not convert ends
  // the call with nothing added.
  VKO_TRY(auto flat, a.get<py::SequenceOf<py::Int>>(0));
  VKO_CHECK(fast_add_int_edges(*self, flat));
  return py::none();
}

py::PyResult fast_add_int_nodes_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_CHECK(fast_add_int_nodes(*self, a[0].get()));
  return py::none();
}

py::PyResult fast_add_int_nodes_range_stop_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::int64_t stop, a.get<py::Int>(0));
  VKO_CHECK(batch::fast_add_int_nodes_range_stop(*self, stop));
  return py::none();
}

py::PyResult native_fill_weighted_int_edges_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::uint64_t node_count, a.get<py::U64>(0));
  // The two scalars are converted ahead of the arrays, so a bad attribute name is reported before
  // any coordinate is read.
  VKO_TRY(std::string_view edge_attr, a.get<py::Str>(4));
  VKO_TRY(bool done, native_fill_weighted_int_edges(*self, node_count, a[1].get(), a[2].get(),
                                                    a[3].get(), edge_attr));
  return py::boolean(done);
}

}  // namespace

// Each method writes to the graph, hence the exclusive borrow throughout. The parameter order in a
// signature text must match the a[0], a[1], ... positions its wrapper reads; change both together.
void describe_batch_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&try_add_edges_from_batch_method, py::Borrow::Exclusive>(
       "_try_add_edges_from_batch($self, ebunch_to_add)",
       "Add a list or tuple of edges in one bulk step; False when the input does not fit.")
      .method<&try_add_nodes_from_batch_method, py::Borrow::Exclusive>(
          "_try_add_nodes_from_batch($self, nodes_to_add)",
          "Add a list or tuple of nodes to an empty graph in one bulk step; False when the input "
          "does not fit.")
      .method<&fast_add_int_edges_method, py::Borrow::Exclusive>(
          "_fast_add_int_edges($self, flat)", "Add the edges of a flat list of integer endpoints.")
      .method<&fast_add_int_nodes_method, py::Borrow::Exclusive>(
          "_fast_add_int_nodes($self, nodes)", "Add an iterable of exact integer nodes.")
      .method<&fast_add_int_nodes_range_stop_method, py::Borrow::Exclusive>(
          "_fast_add_int_nodes_range_stop($self, stop)", "Add the nodes 0 .. stop-1.")
      .method<&native_fill_weighted_int_edges_method, py::Borrow::Exclusive>(
          "_native_fill_weighted_int_edges($self, node_count, rows, cols, values, edge_attr)",
          "Fill an empty graph from sparse matrix coordinates and values; False when not "
          "applicable.");
}

}  // namespace _vko
