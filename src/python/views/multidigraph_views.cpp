// The live views of MultiDiGraph: the multigraph views instantiated for the
// directed class, its view properties (nodes, edges, degree, in_degree,
// out_degree), the edge-view native and the guarded edge-list iterator
// native. Every access makes a new view; a view holds the graph and reads it
// afresh on every call.
#include "python/classes/multi_keys.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/views/digraph_views_impl.hpp"
#include "python/views/multidigraph_views.hpp"
#include "python/views/multigraph_row_views_impl.hpp"
#include "python/views/multigraph_views_impl.hpp"
#include "python/views/node_view_impl.hpp"

namespace _vko::views {

namespace {

using digraph::PyMultiDiGraph;
using py::Borrow;

// Both values are taken inside one read_graph call, so seq and count describe the same state of
// the graph. They are written only by the callback: if read_graph fails before running it, the
// caller's variables keep what they held.
py::Status multidigraph_counters(PyObject* graph, std::uint64_t& seq, std::size_t& count) {
  return read_graph<PyMultiDiGraph>(graph, [&](PyMultiDiGraph& g) -> py::Status {
    seq = g.nodes_seq;
    count = g.inner.node_count();
    return py::success;
  });
}

// MultiDiViews::kind() hands out a reference to this record, so it has static storage and outlives
// the views that use it.
const GraphKind kMultiDiGraphKind{"MultiDiGraph", &multidigraph_counters};

// One record serves the seven view templates instantiated below. It has no state of its own:
// whatever is kept between calls (node keys, degree pairs, edge pairs, edge dicts) sits in the
// graph passed in, so separate views of one graph share it.
struct MultiDiViews {
  using Graph = PyMultiDiGraph;
  static const GraphKind& kind() { return kMultiDiGraphKind; }

  // ---- node view ----
  using Iterator = NodeViewIterator;
  static constexpr const char* kName = "quorbel_plexanth.MultiDiGraphNodeView";
  static constexpr bool kRepr = false;
  static constexpr bool kMissCache = false;
  static constexpr bool kReflectedOps = false;
  static constexpr bool kListCalls = true;
  static py::PyResult node_objects(Graph& g) { return g.cached_node_key_vec(); }
  // The answer has three values. An empty optional means that this shortcut does not cover the
  // object's type and says nothing about membership, so the caller has to decide another way; true
  // and false are final. A failed lookup travels as an error, not as false.
  static py::Result<std::optional<bool>> fast_presence(Graph& g, PyObject* n) {
    if (!is_exact_str(n) && !is_exact_int(n)) return std::optional<bool>();
    VKO_TRY(bool present, cached_exact_node_presence(g, n));
    return std::optional<bool>(present);
  }

  // ---- degree and adjacency-length views ----
  static constexpr const char* kDegreeView = "quorbel_plexanth.MultiDiGraphDegreeView";
  static constexpr const char* kAdjacencyLenView = "quorbel_plexanth.MultiDiAdjacencyLenView";
  static constexpr const char* kAdjacencyLenSignature = "MultiDiAdjacencyLenView(graph)";
  // The store keeps each node's arc counts.
  static std::uint64_t degree_at(const Graph& g, std::size_t pos, std::uint8_t direction) {
    // The direction codes are those the getters below pass: 0 for both, 1 for in, 2 for out. With
    // 2 arcs in and 3 out, a node gives 5, 2 and 3. Parallel edges count one by one, since the
    // counts are of keys and not of neighbours.
    const std::uint64_t in = direction == 2 ? 0 : g.inner.in_key_count_at(pos);
    const std::uint64_t out = direction == 1 ? 0 : g.inner.out_key_count_at(pos);
    return in + out;
  }
  // An absent node gives nullopt, which keeps it apart from a present node of degree 0.
  static std::optional<std::uint64_t> degree_of(const Graph& g, std::string_view key, std::uint8_t direction) {
    auto pos = g.inner.node_index(key);
    if (!pos) return std::nullopt;
    return degree_at(g, *pos, direction);
  }
  static std::optional<TaggedEdgeList>& kept_degree_pairs(Graph& g, std::uint8_t direction) {
    // Codes 0, 1 and 2 map to their own slots, so degree, in_degree and out_degree never overwrite
    // each other's pairs; the remainder keeps the index at 2 or below. The slot is returned by
    // reference so that the caller can refill it in place.
    return g.degree_pairs_cache[direction % 3];
  }

  // ---- edge view ----
  static constexpr const char* kEdgeView = "quorbel_plexanth.MultiDiGraphEdgeView";
  static constexpr bool kDirected = true;
  static std::optional<std::size_t> node_position(const Graph& g, std::string_view key) {
    return g.inner.node_index(key);
  }

  // The out-edges of the nodes at `positions`, in that order; each node's
  // successors in row order, each pair's keys in key order.
  static py::PyResult out_edges(Graph& g, const std::vector<std::size_t>& positions, const NodeViewData& sel,
                                bool keys) {
    // The tuple of node objects is indexed by store position, as are nodes and succ, so the three
    // must agree in order. No position is range-checked here: the caller must pass positions of
    // the graph as it stands now.
    VKO_TRY(py::Owned shown, g.cached_node_key_vec());
    const auto& nodes = g.inner.nodes().values_container();
    const auto& succ = g.inner.succ().values_container();
    // Must equal the number of slots filled below, or the tuple would keep a null slot. A plain
    // pair has width 2; with keys and a data selection it is 4.
    const Py_ssize_t width = 2 + (keys ? 1 : 0) + (sel.is_none() ? 0 : 1);
    VKO_TRY(py::Owned out, py::take(PyList_New(0)));
    for (std::size_t pos : positions) {
      const std::string_view u = nodes[pos].first;
      // A borrowed reference, valid because `shown` stays alive for the whole walk.
      PyObject* first = PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(pos));
      for (const auto& [w, ks] : succ[pos].second.values_container()) {
        // Built once per neighbour, so all parallel edges of the pair share the same target
        // object.
        VKO_TRY(py::Owned second, g.py_succ_key(u, w));
        for (std::uint64_t k : ks) {
          VKO_TRY(py::Owned t, py::take(PyTuple_New(width)));
          Py_ssize_t i = 0;
          // PyTuple_SetItem takes over the reference it is given. `first` and `second` are needed
          // again for the next key, so each tuple gets a new reference of its own.
          PyTuple_SetItem(t.get(), i++, py::Owned::borrow(first).release());
          PyTuple_SetItem(t.get(), i++, py::Owned::borrow(second.get()).release());
          if (keys) {
            VKO_TRY(py::Owned key, g.py_edge_key(u, w, k));
            PyTuple_SetItem(t.get(), i++, key.release());
          }
          if (!sel.is_none()) {
            VKO_TRY(py::Owned d, g.ensure_edge_py_attrs(u, w, k));
            // Selecting all data puts the edge's dict itself into the tuple, not a copy; otherwise
            // just the value under the selected name goes in.
            if (sel.is_all()) {
              PyTuple_SetItem(t.get(), i++, d.release());
            } else {
              PyObject* x = PyDict_GetItemWithError(d.get(), sel.name.get());
              // A null result means either that the name is absent or that hashing or comparing it
              // raised. Only the first may fall back to sel.missing(); the second must be passed
              // on.
              if (!x && PyErr_Occurred()) return py::Error::raised();
              py::Owned value = x ? py::Owned::borrow(x) : sel.missing();
              PyTuple_SetItem(t.get(), i++, value.release());
            }
          }
          VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
        }
      }
    }
    return out;
  }

  // The (u, v) pairs of every out-edge, kept with the graph while both
  // counters stand (each call hands out a new list of the same tuples).
  static py::PyResult pair_list(PyObject* graph) {
    // Taken through own_graph because the cache may be rewritten; the guard also covers the slice,
    // so the list cannot be replaced while it is being copied.
    VKO_TRY(auto g, own_graph<Graph>(graph));
    auto& cache = g->edge_pair_tuples_cache;
    // The empty test comes first, since the tags can be read only from a filled cache. Either
    // counter moving on makes the list stale.
    if (!cache || cache->nodes_tag != g->nodes_seq || cache->edges_tag != g->edges_seq) {
      VKO_TRY(py::Owned list, digraph::out_arc_pairs(*g));
      // The new list is complete before the assignment, so a failed build leaves the former cache
      // entry as it was, still marked stale by its tags.
      cache = TaggedEdgeList{g->nodes_seq, g->edges_seq, false, std::move(list)};
    }
    PyObject* list = cache->list.get();
    // A slice over the full length is a new list, so a caller that sorts or empties it leaves the
    // kept one intact.
    return py::take(PyList_GetSlice(list, 0, PyList_Size(list)));
  }

  // ---- guarded edge-list iterator ----
  static constexpr const char* kListIter = "quorbel_plexanth.MultiDiGraphGuardedEdgeListIter";

  // ---- row and key-dict views ----
  static constexpr const char* kKeyDictView = "quorbel_plexanth.MultiDiKeyDictView";
  static constexpr const char* kAtlasView = "quorbel_plexanth.MultiDiAtlasView";
  static std::vector<std::uint64_t> pair_keys(const Graph& g, std::string_view s, std::string_view t) {
    return g.pair_keys(s, t);
  }
  static std::optional<std::size_t> node_index(const Graph& g, std::string_view key) {
    return g.inner.node_index(key);
  }
  // Unchecked: the index must be below the node count. The view points into the node table and
  // must not be used after that table changes.
  static std::string_view node_name(const Graph& g, std::size_t index) {
    return g.inner.nodes().values_container()[index].first;
  }
  static std::optional<std::vector<std::string_view>> row(const Graph& g, std::string_view u, bool pred) {
    return pred ? g.inner.predecessors(u) : g.inner.successors(u);
  }
  // Counts neighbours, not edges: three parallel edges to one node add 1. A node no longer in the
  // graph has length 0.
  static std::size_t row_len(const Graph& g, std::string_view u, bool pred) {
    auto i = g.inner.node_index(u);
    if (!i) return 0;
    return (pred ? g.inner.pred() : g.inner.succ()).values_container()[*i].second.size();
  }
  // `u` is the row's own node in both cases, even for a predecessor row, where the edge itself
  // runs from w to u.
  static py::PyResult row_key(const Graph& g, std::string_view u, std::string_view w, bool pred) {
    return pred ? g.py_pred_key(u, w) : g.py_succ_key(u, w);
  }
  static py::Owned hand_out_by_index(Graph& g, std::size_t s, std::size_t t, std::uint64_t k) {
    return g.hand_out_edge_py_attrs_by_index(s, t, k);
  }
  static bool cached_pair(const Graph& g, std::size_t s, std::size_t t) { return g.cached_pair_by_index(s, t); }
  static void remember_by_index(Graph& g, std::size_t s, std::size_t t, std::uint64_t k, PyObject* d) {
    g.remember_edge_py_attrs_by_index(s, t, k, d);
  }
  // Marks one edge, named by source, target and key, so the order of s and t matters.
  static void mark_handed_out(Graph& g, std::string_view s, std::string_view t, std::uint64_t k) {
    g.mark_edge_dirty(s, t, k);
  }
  static void mark_handed_out_at(Graph& g, std::size_t s, std::size_t t, std::uint64_t k) {
    g.mark_edge_dirty_by_index(s, t, k);
  }
  static py::PyResult ensure_with_stored(Graph& g, std::string_view s, std::string_view t, std::uint64_t k,
                                         const vko_runtime::AttrMap* stored) {
    StoredDictMaker make;
    // The lambda returns the map the caller has already found, which spares a second store lookup.
    // The pointer must still be valid, so nothing may change the edge between that lookup and this
    // call.
    return multi_keys::ensure_edge_py_attrs(g, s, t, k, [stored] { return stored; }, make);
  }
};

using NodeView = BasicNodeView<MultiDiViews>;
using DegreeView = BasicMultiDegreeView<MultiDiViews>;
using AdjacencyLenView = BasicMultiAdjacencyLenView<MultiDiViews>;
using EdgeView = BasicMultiEdgeView<MultiDiViews>;
using ListIter = BasicGuardedEdgeListIter<MultiDiViews>;
using KeyDictView = BasicMultiKeyDictView<MultiDiViews>;
using AtlasView = BasicMultiAtlasView<MultiDiViews>;

// Subscripting gives the successor row, the same as _native_successor_row.
py::PyResult graph_getitem(PyObject* self, PyObject* n) { return AtlasView::of_node(self, n, false); }
py::PyResult successor_row_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  return AtlasView::of_node(self.object(), a[0].get(), false);
}
// For an edge a to b, the row of b lists a, and the cell found there is still the pair (a, b).
py::PyResult predecessor_row_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  return AtlasView::of_node(self.object(), a[0].get(), true);
}

py::PyResult nodes_getter(py::Self<PyMultiDiGraph> self) { return NodeView::make(self.object(), NodeViewData{}); }
py::PyResult edges_getter(py::Self<PyMultiDiGraph> self) { return EdgeView::make(self.object()); }
py::PyResult edge_view_method(py::Self<PyMultiDiGraph> self, py::Args&) { return EdgeView::make(self.object()); }
// The numbers in these three getters are the direction codes that degree_at and kept_degree_pairs
// read; change them together.
py::PyResult degree_getter(py::Self<PyMultiDiGraph> self) { return DegreeView::make(self.object(), 0); }
py::PyResult in_degree_getter(py::Self<PyMultiDiGraph> self) { return DegreeView::make(self.object(), 1); }
py::PyResult out_degree_getter(py::Self<PyMultiDiGraph> self) { return DegreeView::make(self.object(), 2); }
py::PyResult list_iter_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed items, a.get<py::Object>(0));
  return ListIter::make(self.object(), items.get());
}

}  // namespace

}  // namespace _vko::views

namespace _vko::digraph {

// Borrow::None leaves borrowing to the functions themselves: AtlasView::of_node opens and ends its
// own borrow before it makes the view. The using directive also reaches the functions in the
// unnamed namespace above.
void describe_view_methods(MultiDiGraphBuilder& c) {
  using namespace views;
  c.getter<&nodes_getter>("nodes", "A MultiDiGraphNodeView of the graph's nodes.")
      .getter<&edges_getter>("edges", "A MultiDiGraphEdgeView of the graph's out-edges.")
      .getter<&degree_getter>("degree", "A MultiDiGraphDegreeView of in- plus out-degrees.")
      .getter<&in_degree_getter>("in_degree", "A MultiDiGraphDegreeView of in-degrees.")
      .getter<&out_degree_getter>("out_degree", "A MultiDiGraphDegreeView of out-degrees.")
      .method<&edge_view_method, Borrow::None>("_native_edge_view($self)")
      .method<&list_iter_method, Borrow::None>("_native_guarded_edge_list_iter($self, items)")
      .method<&successor_row_method, Borrow::None>("_native_successor_row($self, n)")
      .method<&predecessor_row_method, Borrow::None>("_native_predecessor_row($self, n)")
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&graph_getitem, Borrow::None>));
}

}  // namespace _vko::digraph

namespace _vko::views {

// The view aliases are local to this file, so other files get the class objects through these
// functions.
PyTypeObject* multidi_adjacency_len_view_type() { return py::Class<AdjacencyLenView>::type(); }
PyTypeObject* multidigraph_node_view_type() { return py::Class<NodeView>::type(); }
PyTypeObject* multidigraph_edge_view_type() { return py::Class<EdgeView>::type(); }
PyTypeObject* multidigraph_degree_view_type() { return py::Class<DegreeView>::type(); }
PyTypeObject* multidigraph_guarded_edge_list_iter_type() { return py::Class<ListIter>::type(); }
PyTypeObject* multidi_atlas_view_type() { return py::Class<AtlasView>::type(); }
PyTypeObject* multidi_key_dict_view_type() { return py::Class<KeyDictView>::type(); }

}  // namespace _vko::views
