// MultiGraph: counts, membership, text forms, node lists, neighbours and
// edge data with live key dicts.
#include <string>
#include <utility>

#include "python/bridge/errors.hpp"
#include "python/classes/edge_data.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/object_methods.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/classes/nbunch.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {


// ---------------------------------------------------------------------------
// Counts and membership

// has_edge answered from node indices, when the endpoints (exact strs or ints) and the
// key (none, or an exact int while every display key is its internal key) allow it.
py::Result<std::optional<bool>> has_edge_by_index(PyMultiGraph& g, PyObject* u, PyObject* v, PyObject* key) {
  // An empty result means no answer from here, which is not the same as false: the caller then
  // takes the general path. Objects of other types go that way too, since their own equality may
  // match a node. For example, True and 1.0 both equal 1 but are not exact ints.
  if (!is_exact_str_or_int(u) || !is_exact_str_or_int(v)) return std::optional<bool>();
  unsigned long long k = 0;
  if (key) {
    // Once an int key has been remapped, the number a caller passes may be the display key of an
    // edge whose internal key differs, so using it directly could test the wrong edge.
    if (g.has_remapped_int_key || !is_exact_int(key)) return std::optional<bool>();
    k = PyLong_AsUnsignedLongLong(key);
    // The failure value is also a valid key, 2^64 - 1, so only the pending exception tells the two
    // apart. A negative int or one of 2^64 and above raises OverflowError here.
    if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      // The exception must not stay pending while a normal result is returned, so it is cleared
      // and the general path judges the key.
      PyErr_Clear();
      return std::optional<bool>();
    }
  }
  VKO_TRY(auto iu, g.cached_exact_string_node_index(u));
  // An endpoint that is not a node settles the question: the answer is False, not an error.
  if (!iu) return std::optional<bool>(false);
  VKO_TRY(auto iv, g.cached_exact_string_node_index(v));
  if (!iv) return std::optional<bool>(false);
  if (!key) return std::optional<bool>(g.inner.has_edge_by_indices(*iu, *iv));
  // Only the presence of the attributes counts: a null pointer means the pair has no edge with key
  // k, while an edge without attributes still gives true.
  return std::optional<bool>(g.inner.edge_attrs_by_indices(*iu, *iv, k) != nullptr);
}

py::PyResult has_edge_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  // Passing None for the key is the same as leaving it out: both become null and ask for an edge
  // with whatever key.
  PyObject* key = a.has(2) && a[2].get() != Py_None ? a[2].get() : nullptr;
  {
    // A failed lookup returns its error at once; only an empty answer falls through to
    // has_edge_of.
    VKO_TRY(std::optional<bool> quick, has_edge_by_index(g, a[0].get(), a[1].get(), key));
    if (quick) return py::boolean(*quick);
  }
  return has_edge_of(g, a[0].get(), a[1].get(), key);
}

py::PyResult number_of_nodes_method(py::Self<PyMultiGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.node_count()));
}

py::PyResult number_of_edges_method(py::Self<PyMultiGraph> self, py::Args& a) {
  return number_of_edges_of(*self, a);
}

py::PyResult order_method(py::Self<PyMultiGraph> self, py::Args& a) { return number_of_nodes_method(self, a); }

// Goes through number_of_edges with the arguments untouched, so both names give the same count,
// with or without u and v.
py::PyResult number_of_edges_between_method(py::Self<PyMultiGraph> self, py::Args& a) {
  return number_of_edges_method(self, a);
}

py::PyResult str_slot(py::Self<PyMultiGraph> self) {
  return graph_str_text("MultiGraph", self->inner.node_count(), self->inner.edge_count());
}

py::PyResult repr_slot(py::Self<PyMultiGraph> self) {
  return graph_repr_text("MultiGraph", self->graph.get(), self->inner.node_count(), self->inner.edge_count());
}

py::PyResult mode_getter(py::Self<PyMultiGraph> self) {
  // Two texts cover the modes: whatever is not strict reads as hardened.
  return py::take(PyUnicode_FromString(self->inner.mode() == vko_runtime::CompatibilityMode::strict ? "strict"
                                                                                                    : "hardened"));
}

py::PyResult compatibility_mode_getter(py::Self<PyMultiGraph> self) { return mode_getter(self); }

py::PyResult has_adj_py_keys_method(py::Self<PyMultiGraph> self, py::Args&) {
  // The answer can go back to False: remove_edge takes a pair's overrides out with its last edge,
  // and clear_all and clear_edges drop them all.
  return py::boolean(!self->adj_py_keys.empty());
}

// The items of nbunch that are nodes, in order; None when an item cannot be hashed.
py::PyResult nbunch_present_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  return nbunch_present_items(a[0].get(), [&](PyObject* e) -> py::Result<bool> {
    // A failure to build the key is passed to the helper as an error, so it is not mistaken for an
    // item that is absent.
    VKO_TRY(std::string k, PyMultiGraph::node_key(e));
    return g.inner.contains(k);
  });
}

// ---------------------------------------------------------------------------
// Nodes and neighbours

py::PyResult node_key_dict_method(py::Self<PyMultiGraph> self, py::Args&) { return self->node_iter_mirror_or_init(); }

py::PyResult node_keys_method(py::Self<PyMultiGraph> self, py::Args&) { return self->cached_node_key_vec(); }

// Each neighbour's display object is read from the node display tuple by
// position once that pays (a row's slots are positions until a node leaves,
// else the position is found by name), else looked up by key.
py::PyResult neighbors_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  VKO_TRY(std::string k, PyMultiGraph::node_key(a[0].get()));
  const vko_classes::MgSlabStorage& store = g.inner.storage();
  const auto slot = store.find_slot(k);
  if (!slot) {
    // Making the text runs the object's own __repr__, which may raise; that exception then reaches
    // the caller in place of the node-not-found one.
    std::optional<std::string> r = repr_text(a[0].get());
    if (!r) return py::Error::raised();
    return bridge::node_not_in_graph(ErrorKind::node_not_found, *r);
  }
  // The row is read in place: no collection (which could run a finalizer that
  // changes the graph) starts meanwhile.
  CollectorPause pause;
  const vko_classes::RowView row = store.row(*slot);
  // The row's length is passed so the cost of the display tuple can be weighed against the number
  // of reads. A null result is no failure: each neighbour is then looked up by key.
  VKO_TRY(py::Owned shown, g.node_displays_for_reads(row.size()));
  // Example: a, b and c hold slots 0, 1 and 2. Once b leaves, c can stand at position 1 while its
  // slot is still 2, so indexing the tuple by slot would show the wrong node.
  const bool by_slot = store.slots_are_positions();
  const std::size_t shown_size = shown ? static_cast<std::size_t>(PyTuple_Size(shown.get())) : 0;
  // The list starts with null slots, so each pass of the loop must fill its own slot or leave the
  // function.
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
  for (std::size_t i = 0; i < row.size(); ++i) {
    const auto& name = store.slot_name(row[i]);
    if (!name) return py::Error::panic("neighbour row names a removed node");
    std::optional<std::size_t> at;
    if (shown) at = by_slot ? std::optional<std::size_t>(row[i]) : store.position_of(*name);
    py::Owned obj;
    // The bound check keeps PyTuple_GetItem from failing with IndexError; a position that is
    // absent or beyond the tuple falls back to the lookup by key.
    if (at && *at < shown_size) {
      // The tuple keeps its own reference, so a new one is taken here: PyList_SetItem below steals
      // the one it is given.
      obj = py::Owned::borrow(PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(*at)));
    } else {
      VKO_TRY(obj, g.py_node_key(*name));
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), obj.release());
  }
  return out;
}

// ---------------------------------------------------------------------------
// Edge data

// get_edge_data's dicts found again by node indices (see IndexedEdgeData).
struct EdgeDataHooks {
  static py::Result<std::optional<std::uint64_t>> index(PyMultiGraph& g, PyObject* node) {
    return g.cached_exact_string_node_index(node);
  }
  static py::Owned keyed(const PyMultiGraph& g, std::uint64_t u, std::uint64_t v, std::uint64_t k) {
    return g.cached_keyed_edge_attrs_by_index(u, v, k);
  }
  // Takes the same indices and key as the lookup above, so a later call with that triple can find
  // this dict.
  static void remember_keyed(PyMultiGraph& g, std::uint64_t u, std::uint64_t v, std::uint64_t k,
                             const py::Owned& live) {
    g.remember_keyed_edge_attrs_by_index(u, v, k, live);
  }
  static py::Owned keydict(const PyMultiGraph& g, std::uint64_t u, std::uint64_t v) {
    return g.cached_keydict_by_index(u, v);
  }
  static void remember_keydict(PyMultiGraph& g, std::uint64_t u, std::uint64_t v, const py::Owned& kd) {
    g.remember_keydict_by_index(u, v, kd);
  }
};

// With a key: the edge's live dict; without: the pair's key dict, the same
// object while nobody changed its size; else the default.
py::PyResult get_edge_data_method(py::Self<PyMultiGraph> self, py::Args& a) {
  PyMultiGraph& g = *self;
  // The first hook marks the edges dirty, as a caller can write to a live dict without going
  // through the graph. The second builds a pair's key dict from its ordered names. Both change the
  // graph, which is why this method is registered with an exclusive borrow.
  return get_edge_data_of(
      g, a, [&] { g.mark_edges_dirty(); },
      [&](std::string_view lo, std::string_view hi) { return g.build_keydict(lo, hi); },
      IndexedEdgeData<PyMultiGraph, EdgeDataHooks>{g});
}

// Whether an edge joins u and v, read from the store alone.
py::PyResult has_edge_uncached_method(py::Self<PyMultiGraph> self, py::Args& a) {
  // Both arguments are hashed before either key is built, so an unhashable v raises even when u is
  // not a node.
  if (!hash_key_as_dict_would(a[0].get())) return py::Error::raised();
  if (!hash_key_as_dict_would(a[1].get())) return py::Error::raised();
  VKO_TRY(std::string ku, PyMultiGraph::node_key(a[0].get()));
  VKO_TRY(std::string kv, PyMultiGraph::node_key(a[1].get()));
  return py::boolean(self->inner.has_edge(ku, kv));
}

// The display keys of the edges between u and v, as a new set.
py::PyResult edge_key_set_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(std::string ku, PyMultiGraph::node_key(a[0].get()));
  VKO_TRY(std::string kv, PyMultiGraph::node_key(a[1].get()));
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (std::uint64_t k : g.inner.edge_keys_vec(ku, kv)) {
    // The set holds what users see, not the internal numbers: internal keys 0 and 1 shown as "a"
    // and "b" give {"a", "b"}.
    VKO_TRY(py::Owned shown, g.py_edge_key(ku, kv, k));
    // Adding hashes the display key and may compare it with others, which can run user code and
    // raise; the partly filled set is then dropped.
    VKO_CHECK(py::check(PySet_Add(out.get(), shown.get())));
  }
  return out;
}

void describe_query_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.len<&object_methods::len_slot<PyMultiGraph>>()
      .contains<&object_methods::contains_slot<PyMultiGraph>>()
      .iter<&object_methods::iter_slot<PyMultiGraph>>()
      .slot(Py_nb_bool, reinterpret_cast<void*>(&object_methods::bool_slot<PyMultiGraph>))
      .str<&str_slot, Borrow::None>()
      .repr<&repr_slot, Borrow::None>()
      .getter<&mode_getter>("mode", "\"strict\" or \"hardened\".")
      .getter<&compatibility_mode_getter>("compatibility_mode", "\"strict\" or \"hardened\".")
      .method<&order_method>("order($self)", "Number of nodes.")
      .method<&number_of_nodes_method>("number_of_nodes($self)", "Number of nodes.")
      .method<&number_of_edges_method>("number_of_edges($self, u=None, v=None)",
                                       "Number of edges between u and v, or of all edges.")
      .method<&number_of_edges_between_method>("number_of_edges_between($self, u=None, v=None)",
                                       "Number of edges between u and v, or of all edges.")
      .method<&object_methods::has_node<PyMultiGraph>>("has_node($self, n)", "Whether n is a node.")
      .method<&has_edge_method>("has_edge($self, u, v, key=None)", "Whether an edge (with that key) joins u and v.")
      .method<&has_adj_py_keys_method>("_native_has_adj_py_keys($self)")
      .method<&nbunch_present_method>("_nbunch_present($self, nbunch)")
      .method<&object_methods::native_node_iter<PyMultiGraph>>("_vko_native_node_iter($self)")
      .method<&node_key_dict_method>("_vko_node_key_dict($self)")
      .method<&node_keys_method>("_native_node_keys($self)")
      .method<&neighbors_method>("neighbors($self, n)", "The neighbours of n.")
      .method<&get_edge_data_method, Borrow::Exclusive>("get_edge_data($self, u, v, key=None, default=None)",
                                                        "An edge's live attribute dict, or the pair's key dict.")
      .method<&edge_key_set_method>("_native_edge_key_set($self, u, v)")
      .method<&has_edge_uncached_method>("_native_has_edge_uncached_string_control($self, u, v)");
}

// The value matters less than its initialiser, which runs at load time and hands the function
// over. C++ fixes no order between such initialisers in different source files, so the function
// must not count on other methods being registered first.
const bool registered_multigraph_query = add_multigraph_methods(&describe_query_methods);

}  // namespace

}  // namespace _vko
