// Row views of a MultiGraph: G[u] (MultiAtlasView), a mapping from each
// neighbour to the MultiKeyDictView of the edges joining u and it, and
// G[u][v] (MultiKeyDictView), a mapping from each edge key to the graph's own
// live attribute dict of that edge; the row views instantiated for the
// undirected class.
#include "python/classes/multi_keys.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/views/multigraph_row_views_impl.hpp"
#include "python/views/multigraph_views.hpp"

namespace _vko::views {

namespace {

using py::Borrow;

// Edges have no direction here, so the `pred` flag of the row functions goes unnamed and unused.
struct MultiGraphRows {
  using Graph = PyMultiGraph;
  static constexpr const char* kKeyDictView = "quorbel_plexanth.MultiKeyDictView";
  static constexpr const char* kAtlasView = "quorbel_plexanth.MultiAtlasView";

  static std::vector<std::uint64_t> pair_keys(const Graph& g, std::string_view s, std::string_view t) {
    return g.inner.edge_keys_vec(s, t);
  }
  static std::optional<std::size_t> node_index(const Graph& g, std::string_view key) {
    return g.inner.node_position(key);
  }
  static std::string_view node_name(const Graph& g, std::size_t index) {
    // An index without a name gives an empty view instead of failing, so callers must keep it
    // below the node count to get a real key.
    return g.inner.storage().name_at(index).value_or(std::string_view());
  }
  static std::optional<std::vector<std::string_view>> row(const Graph& g, std::string_view u, bool) {
    return g.inner.neighbors(u);
  }
  static std::size_t row_len(const Graph& g, std::string_view u, bool) {
    // The slot is looked up first, since a row can be read only through a valid slot; a node that
    // is gone has length 0.
    auto slot = g.inner.storage().find_slot(u);
    return slot ? g.inner.storage().row(*slot).size() : 0;
  }
  static py::PyResult row_key(const Graph& g, std::string_view u, std::string_view w, bool) {
    return g.py_adj_key(u, w);
  }
  static py::Owned hand_out_by_index(Graph& g, std::size_t s, std::size_t t, std::uint64_t k) {
    py::Owned d = g.cached_keyed_edge_attrs_by_index(s, t, k);
    // Marked only on a hit, because only then does a dict leave. On a miss the key-dict view's
    // lookup first checks that the edge exists and then marks it itself.
    if (d) g.mark_edges_dirty();
    return d;
  }
  static bool cached_pair(const Graph& g, std::size_t s, std::size_t t) { return g.cached_pair_by_index(s, t); }
  static void remember_by_index(Graph& g, std::size_t s, std::size_t t, std::uint64_t k, PyObject* d) {
    // The cache gets a reference of its own, so the caller can still return `d`.
    g.remember_keyed_edge_attrs_by_index(s, t, k, py::Owned::borrow(d));
  }
  // Dirtiness is kept for the edges as a whole in this class, so both forms ignore which edge was
  // handed out.
  static void mark_handed_out(Graph& g, std::string_view, std::string_view, std::uint64_t) { g.mark_edges_dirty(); }
  static void mark_handed_out_at(Graph& g, std::size_t, std::size_t, std::uint64_t) { g.mark_edges_dirty(); }
  static py::PyResult ensure_with_stored(Graph& g, std::string_view s, std::string_view t, std::uint64_t k,
                                         const vko_runtime::AttrMap* stored) {
    StoredDictMaker make;
    // `stored` is the map the caller has just found; it is passed on through the lambda instead of
    // being looked up again, so the edge must not change in between.
    return multi_keys::ensure_edge_py_attrs(g, s, t, k, [stored] { return stored; }, make);
  }
};

using KeyDictView = BasicMultiKeyDictView<MultiGraphRows>;
using AtlasView = BasicMultiAtlasView<MultiGraphRows>;

// The false is the predecessor flag, which this record ignores but the shared view template
// requires.
py::PyResult graph_getitem(PyObject* self, PyObject* n) { return AtlasView::of_node(self, n, false); }

py::PyResult native_adjacency_row(py::Self<PyMultiGraph> self, py::Args& a) {
  return AtlasView::of_node(self.object(), a[0].get(), false);
}

void describe_row_view_hooks(py::ClassBuilder<PyMultiGraph>& c) {
  // Both entries use Borrow::None, since of_node borrows the graph itself and releases it before
  // making the view.
  c.method<&native_adjacency_row, Borrow::None>("_native_adjacency_row($self, n)")
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&graph_getitem, Borrow::None>));
}

// Initialising this flag registers the hook; without it the class would lack both subscripting and
// the native row method.
const bool registered_multigraph_row_views = add_multigraph_methods(&describe_row_view_hooks);

}  // namespace

PyTypeObject* multi_key_dict_view_type() { return py::Class<KeyDictView>::type(); }
PyTypeObject* multi_atlas_view_type() { return py::Class<AtlasView>::type(); }

}  // namespace _vko::views
