// Graph: the container protocol, text forms, equality, membership and counts,
// the mode properties, the decision-record accessors, and the node listing
// natives.
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/decision_records.hpp"
#include "python/classes/graph_equal.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/object_methods.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"

namespace _vko {

namespace {

using namespace graph_query;
using py::Borrow;

// ---------------------------------------------------------------------------
// Container protocol

py::Result<Py_ssize_t> len_slot(py::Self<PyGraph> self) {
  // The override step shared by len, iteration and `in`: private_node_container yields a container
  // only when the private-nodes flag is set and the registered instance dict has the entry. An
  // empty optional means the store answers, and a failed dict lookup leaves through VKO_TRY.
  VKO_TRY(auto container, private_node_container(*self));
  if (container) {
    Py_ssize_t n = PyObject_Size(container->get());
    if (n < 0) return py::Error::raised();
    return n;
  }
  const std::size_t n = self->inner.node_count();
  // Py_ssize_t is signed, so a larger count would turn negative in the cast below, and Python
  // reads a negative length as a raised error.
  if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return error_to_py(ErrorKind::overflow, "graph too large");
  return static_cast<Py_ssize_t>(n);
}

// Registered as a raw nb_bool slot, so it runs its own guard under a shared borrow and turns the
// result into the C convention of 1, 0 or -1. Python asks nb_bool before the length, so truth
// comes from the store's node count even where len_slot answers from a private container.
int bool_slot(PyObject* o) {
  py::Result<bool> r = py::detail::guarded(o, Borrow::Shared, [&]() -> py::Result<bool> {
    return py::Self<PyGraph>(o)->inner.node_count() > 0;
  });
  if (!r) {
    // The exception has to be set again before -1 is returned, since the interpreter reports a
    // SystemError for a failing slot that leaves no exception behind.
    std::move(r).error().restore();
    return -1;
  }
  return *r ? 1 : 0;
}

// With an override, the iterator is the private container's own, so order and behaviour under
// mutation are that container's. node_listing_iter serves the plain case.
py::PyResult iter_slot(py::Self<PyGraph> self) {
  VKO_TRY(auto container, private_node_container(*self));
  if (container) return py::take(PyObject_GetIter(container->get()));
  return node_listing_iter(*self);
}

// Membership without the override step (`has_node`).
py::Result<bool> store_has_node(PyGraph& g, PyObject* n) {
  // Exact ints try two short cuts before the general lookup. An empty `by_value` means undecided,
  // and from node_index_matches_int only a true answer counts: a false one still goes on to
  // exact_str_node_is_present.
  if (is_exact_int(n)) {
    VKO_TRY(const std::optional<bool> by_value, int_node_presence(g, n));
    if (by_value) return *by_value;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
    // -1 is both a valid value and the error return, so only PyErr_Occurred tells them apart. For
    // 2**70 the call gives v = -1 with overflow = 1 and no exception, and the `!overflow` test
    // fails; for a real -1 the `v >= 0` test fails, which also keeps negatives from wrapping in
    // the size_t cast. Both then go on to the lookup below.
    if (v == -1 && PyErr_Occurred()) PyErr_Clear();
    else if (!overflow && v >= 0 && g.inner.node_index_matches_int(static_cast<std::size_t>(v)))
      return true;
  }
  if (is_exact_str_or_int(n)) return g.exact_str_node_is_present(n);
  // Exact bools and floats always hash, so only other types are tested.
  if (!is_exact_bool(n) && !is_exact_float(n)) {
    // An object that fails to hash cannot be a node: the answer is false, and the exception is
    // dropped whatever its type. It must be cleared, because returning a value with an exception
    // still set is an error in the C API.
    if (!hash_key_as_dict_would(n)) {
      PyErr_Clear();
      return false;
    }
  }
  // Unlike a failed hash, a failure while the key is being built is passed on to the caller.
  VKO_TRY(auto index, index_by_key(g, n));
  return index.has_value();
}

// The `in` operator: the private container decides alone when there is one, with no second look in
// the store; otherwise this is the same lookup as has_node.
py::Result<bool> contains_slot(py::Self<PyGraph> self, py::Borrowed n) {
  VKO_TRY(auto container, private_node_container(*self));
  if (container) {
    int r = PySequence_Contains(container->get(), n.get());
    if (r < 0) {
      // A TypeError, such as a dict raises for `[] in G`, means "not a node" and gives false, in
      // line with store_has_node. Other exceptions, for example from a key's own __eq__, still
      // reach the caller.
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        return false;
      }
      return py::Error::raised();
    }
    return r == 1;
  }
  return store_has_node(*self, n.get());
}

// ---------------------------------------------------------------------------
// Text forms
//
// The text forms run without the borrow: a graph may be a node of itself (its
// repr is its canonical key), and adding it happens under the graph's own
// exclusive borrow. They read only counts and the graph dict, which hold a
// consistent value whenever Python code can run.

py::PyResult str_slot(py::Self<PyGraph> self) {
  return graph_str_text("Graph", self->inner.node_count(), self->inner.edge_count());
}

py::PyResult repr_slot(py::Self<PyGraph> self) {
  return graph_repr_text("Graph", self->graph_attrs.get(), self->inner.node_count(), self->inner.edge_count());
}

// ---------------------------------------------------------------------------
// Equality

// ---------------------------------------------------------------------------
// Membership and counts

py::PyResult has_node_method(py::Self<PyGraph> self, py::Args& a) {
  // Goes straight to the store, so with a private node container in place the answer can differ
  // from `n in G`.
  VKO_TRY(py::Borrowed n, a.get<py::Node>(0));
  VKO_TRY(bool found, store_has_node(*self, n.get()));
  return py::boolean(found);
}

py::PyResult has_edge_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed ub, a.get<py::Node>(0));
  VKO_TRY(py::Borrowed vb, a.get<py::Node>(1));
  PyObject* u = ub.get();
  PyObject* v = vb.get();
  PyGraph& g = *self;
  // Exact built-in types whose hash cannot fail, so require_hashable is left out for them.
  const auto plain = [](PyObject* o) {
    return is_exact_bool(o) || is_exact_float(o) || is_exact_str(o) || is_exact_int(o);
  };
  if (!plain(u)) VKO_CHECK(require_hashable(u));
  // When both ends are exact strs or ints, their indices come from the node-index cache and the
  // rows settle the edge. One end of another type, as in (1, 2.0), sends both down the key road
  // below.
  if (is_exact_str_or_int(u) && is_exact_str_or_int(v)) {
    VKO_TRY(auto iu, g.cached_exact_string_node_index(u));
    VKO_TRY(auto iv, g.cached_exact_string_node_index(v));
    if (!iu || !iv) return py::boolean(false);
    return py::boolean(has_index_edge_by_rows(g, *iu, *iv));
  }
  // Each end has its own buffer, because both key views are in use together in the has_edge call
  // at the end.
  InlineKeyBuffer ubuf;
  std::optional<NodeKeyRef> uk = canonical_node_key_in(u, ubuf);
  if (!uk) return py::Error::raised();
  // An absent u settles the answer before v is looked at. So an unhashable v gives False when u is
  // missing, and is refused only when u is a node; moving the check of v up would change that.
  if (!g.inner.node_index(uk->view())) return py::boolean(false);
  if (!plain(v)) VKO_CHECK(require_hashable(v));
  InlineKeyBuffer vbuf;
  std::optional<NodeKeyRef> vk = canonical_node_key_in(v, vbuf);
  if (!vk) return py::Error::raised();
  return py::boolean(g.inner.has_edge(uk->view(), vk->view()));
}

py::PyResult neighbors_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed n, a.get<py::Node>(0));
  PyGraph& g = *self;
  // Exact strs and ints through the node-index cache, anything else by its key.
  std::optional<std::size_t> index;
  if (is_exact_str_or_int(n.get())) {
    VKO_TRY(const auto cached, g.cached_exact_string_node_index(n.get()));
    if (cached) index = static_cast<std::size_t>(*cached);
  } else {
    std::optional<std::string> key = node_key_to_string(n.get());
    if (!key) return py::Error::raised();
    index = g.inner.node_index(*key);
  }
  // Both roads above leave `index` empty for an absent node. The error text needs the node's repr,
  // which can run Python code and fail; that failure is then raised in place of the not-found
  // error.
  if (!index) {
    std::optional<std::string> r = repr_text(n.get());
    if (!r) return py::Error::raised();
    return bridge::node_not_in_graph(ErrorKind::node_not_found, *r);
  }
  const auto& row = g.inner.adjacency()[*index];
  // `displays` is empty when no current tuple exists and building one for a row of this length
  // does not pay. Each neighbour's object is then looked up by its pair of names instead.
  VKO_TRY(const std::optional<NodeDisplays> displays, NodeDisplays::for_reads(g, row.size()));
  const std::string_view key = g.inner.node_name(*index);
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
  for (std::size_t k = 0; k < row.size(); ++k) {
    py::PyResult obj = displays ? displays->adj(g, *index, row[k]) : g.py_adj_key(key, g.inner.node_name(row[k]));
    if (!obj) return std::move(obj).error();
    // PyList_SetItem takes over the reference, hence the release(). The list starts with null
    // slots, so k has to run over the whole row; on an early error return the partly filled list
    // is simply dropped, which Python allows.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), obj->release());
  }
  return list;
}

}  // namespace

// Shared with the adjacency natives: [(node, [neighbour key objects])].
py::PyResult graph_adjacency_key_lists(PyGraph& g) {
  const auto& nodes = g.inner.node_map().values_container();
  const auto& adj = g.inner.adjacency();
  // Held until the function returns, error returns included: each node adds a list and a tuple
  // that the cyclic collector tracks.
  CollectorPause pause;
  VKO_TRY(NodeDisplays displays, NodeDisplays::of(g));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    py::Owned node = py::Owned::borrow(displays.node(i));
    VKO_TRY(py::Owned row, py::take(PyList_New(0)));
    for (vko_classes::NodeIndex j : adj[i]) {
      // Asked per pair (i, j), not per node, since an override may show the same neighbour as a
      // different object in different rows.
      VKO_TRY(py::Owned obj, displays.adj(g, i, j));
      VKO_CHECK(py::check(PyList_Append(row.get(), obj.get())));
    }
    // PyTuple_Pack and PyList_Append take references of their own, so `node`, `row` and `pair`
    // keep and drop theirs. This is unlike PyList_SetItem in neighbors_method, and a release()
    // here would leak.
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, node.get(), row.get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), pair.get())));
  }
  return out;
}

namespace {

py::PyResult adjacency_method(py::Self<PyGraph> self, py::Args&) { return graph_adjacency_key_lists(*self); }

py::PyResult number_of_edges_method(py::Self<PyGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.edge_count()));
}

py::PyResult number_of_edges_between_method(py::Self<PyGraph> self, py::Args& a) {
  // Both ends are needed for the pair question; with just one given, the call falls through to the
  // total edge count.
  if (a.has(0) && a.has(1)) {
    std::optional<std::string> uk = node_key_to_string(a[0].get());
    if (!uk) return py::Error::raised();
    std::optional<std::string> vk = node_key_to_string(a[1].get());
    if (!vk) return py::Error::raised();
    return py::take(PyLong_FromLong(self->inner.has_edge(*uk, *vk) ? 1 : 0));
  }
  return py::take(PyLong_FromSize_t(self->inner.edge_count()));
}

py::PyResult order_method(py::Self<PyGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.node_count()));
}

py::PyResult number_of_nodes_method(py::Self<PyGraph> self, py::Args&) {
  return py::take(PyLong_FromSize_t(self->inner.node_count()));
}

py::PyResult is_directed_method(py::Self<PyGraph>, py::Args&) { return py::boolean(false); }
py::PyResult is_multigraph_method(py::Self<PyGraph>, py::Args&) { return py::boolean(false); }

// Any mode other than hardened reads as "strict". The same getter serves both `mode` and
// `compatibility_mode`.
py::PyResult mode_getter(py::Self<PyGraph> self) {
  return new_str(self->inner.mode() == vko_runtime::CompatibilityMode::hardened ? "hardened" : "strict");
}

// Reads the log in place and leaves it as it is, so a shared borrow is enough; the draining form
// changes the store's policy and is registered with an exclusive one.
py::PyResult decision_records_method(py::Self<PyGraph> self, py::Args&) {
  return decision_records_to_pylist(self->inner.runtime_policy().decision_log.records);
}

py::PyResult drain_decision_records_method(py::Self<PyGraph> self, py::Args&) {
  return self->drain_decision_records();
}

// ---------------------------------------------------------------------------
// Node listing natives

py::PyResult native_node_keys(py::Self<PyGraph> self, py::Args&) { return self->cached_node_key_vec(); }

py::PyResult node_key_dict(py::Self<PyGraph> self, py::Args&) { return self->node_iter_mirror_or_init(); }

// The listing iter_slot falls back to, without the override step.
py::PyResult native_node_iter(py::Self<PyGraph> self, py::Args&) { return node_listing_iter(*self); }

py::PyResult nbunch_present(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed nbunch, a.get<py::Object>(0));
  // Taken as const: the test reads the store alone, without the node-index cache that
  // store_has_node uses.
  const PyGraph& g = *self;
  return nbunch_present_items(nbunch.get(), [&](PyObject* e) -> py::Result<bool> {
    if (is_exact_int(e)) {
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow(e, &overflow);
      // A failed conversion is handed back as an error here, where store_has_node clears it and
      // goes on.
      if (v == -1 && PyErr_Occurred()) return py::Error::raised();
      if (!overflow && v >= 0 && g.inner.node_index_matches_int(static_cast<std::size_t>(v))) return true;
    }
    std::optional<std::string> key = node_key_to_string(e);
    if (!key) return py::Error::raised();
    return g.inner.node_index(*key).has_value();
  });
}

// While this is false, every row shows a neighbour by its node's own display object (see
// NodeDisplays::adj).
py::PyResult has_adj_py_keys(py::Self<PyGraph> self, py::Args&) { return py::boolean(!self->adj_py_keys.empty()); }

void describe_query_methods(py::ClassBuilder<PyGraph>& c) {
  // The Borrow arguments matter: the text forms and the comparison run without a borrow because
  // they can be entered while the graph is already borrowed, and a method that changes the graph
  // must ask for Borrow::Exclusive, as drain_decision_records does.
  c.len<&len_slot>()
      .slot(Py_nb_bool, reinterpret_cast<void*>(&bool_slot))
      .iter<&iter_slot>()
      .quick_contains<&contains_slot, &object_methods::contains_quick<PyGraph>>()
      .str<&str_slot, Borrow::None>()
      .repr<&repr_slot, Borrow::None>()
      .richcompare<&richcompare_slot<PyGraph>, Borrow::None>()
      .quick_method<&has_node_method, &object_methods::has_node_quick<PyGraph>>("has_node($self, n)",
                                                                                "Whether n is a node of the graph.")
      .quick_method<&has_edge_method, &object_methods::has_edge_quick<PyGraph, &has_index_edge_by_rows>>(
          "has_edge($self, u, v)", "Whether the edge u-v is in the graph.")
      .method<&neighbors_method>("neighbors($self, n)", "The neighbours of n, in row order.")
      .method<&adjacency_method>("adjacency($self)", "(node, [neighbours]) for every node.")
      .method<&number_of_edges_method>("number_of_edges($self)", "The number of edges.")
      .method<&number_of_edges_between_method>("number_of_edges_between($self, u=None, v=None)",
                                               "1 when the edge u-v exists, 0 otherwise; without both "
                                               "endpoints the number of edges.")
      .method<&order_method>("order($self)", "The number of nodes.")
      .method<&number_of_nodes_method>("number_of_nodes($self)", "The number of nodes.")
      .method<&is_directed_method>("is_directed($self)", "False.")
      .method<&is_multigraph_method>("is_multigraph($self)", "False.")
      .getter<&mode_getter>("mode", "The compatibility mode, \"strict\" or \"hardened\".")
      .getter<&mode_getter>("compatibility_mode", "The compatibility mode, \"strict\" or \"hardened\".")
      .method<&decision_records_method>("decision_records($self)", "The store's decision records.")
      .method<&drain_decision_records_method, Borrow::Exclusive>("drain_decision_records($self)",
                                                                 "The store's decision records, emptying the log.")
      .method<&native_node_keys>("_native_node_keys($self)")
      .method<&node_key_dict>("_vko_node_key_dict($self)")
      .method<&native_node_iter>("_vko_native_node_iter($self)")
      .method<&nbunch_present>("_nbunch_present($self, nbunch)")
      .method<&has_adj_py_keys>("_native_has_adj_py_keys($self)");
}

// The initialiser makes the add_graph_methods call at load time; the constant only gives that call
// a place at namespace scope.
const bool registered_graph_query = add_graph_methods(&describe_query_methods);

}  // namespace

}  // namespace _vko
