// EdgeView item access (G.edges[u, v]) and membership ((u, v) in G.edges).
// Results and exception classes follow what a dict of dicts does for
// adj[u][v] and v in adj[u]: an unhashable endpoint raises the dict's
// TypeError, a missing first endpoint is a missing edge, and the second
// endpoint's hashability is checked only once the first is a node. Exact str
// and int endpoints are resolved through the graph's node-index cache and the
// index-keyed edge-dict cache, so a repeated lookup forms no canonical key.
#include <string>

#include "python/binding/binding.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/views/graph_views.hpp"

namespace _vko::views {

namespace {

// Callers skip the hash check for these four built-in types. Anything else, subclasses included,
// goes through it, since a class can define a hash that fails.
bool is_basic(PyObject* o) {
  return is_exact_str_or_int(o) || is_exact_bool(o) || is_exact_float(o);
}

py::Status hash_check(PyObject* o) {
  if (!hash_key_as_dict_would(o)) return py::Error::raised();
  return py::success;
}

py::Status require_hashable(PyObject* o) {
  if (!require_hashable_node_key(o)) return py::Error::raised();
  return py::success;
}

// KeyError "The edge {} is not in the graph." with str(e).
py::Error missing_edge_key_error(PyObject* e) {
  // Forming the text can fail too; that exception is then reported in place of the KeyError.
  std::optional<std::string> text = lossy_str_of(e);
  if (!text) return py::Error::raised();
  return error_to_py(ErrorKind::key, "The edge " + *text + " is not in the graph.");
}

// The answer for an endpoint whose canonical key could not be formed.
py::Result<bool> endpoint_not_a_node(PyObject* x) {
  // The failure to form a key is dropped and the hash decides: a hashable object that is no
  // possible node just answers false, an unhashable one raises.
  PyErr_Clear();
  if (PyObject_Hash(x) != -1) return false;
  PyErr_Clear();
  // Hashed again through the helper so that the exception raised is the dict-style one, not the
  // one PyObject_Hash left.
  VKO_CHECK(hash_check(x));
  return false;
}

py::Result<std::string> key_of(PyObject* o) {
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> k = canonical_node_key_in(o, buf);
  if (!k) return py::Error::raised();
  // The result is an owned string because `buf` ends with this call.
  return std::move(*k).into_string();
}

// The graph is held for this single lookup only, so callers run no hashing or key forming under
// it.
py::Result<bool> store_has_edge(PyObject* graph, const std::string& ku, const std::string& kv) {
  VKO_TRY(auto g, share_graph<PyGraph>(graph));
  return g->inner.has_edge(ku, kv);
}

py::Result<bool> is_node(PyObject* graph, const std::string& k) {
  VKO_TRY(auto g, share_graph<PyGraph>(graph));
  return g->inner.node_index(k).has_value();
}

// The membership test of (u, v) once u has passed its hash check.
py::Result<bool> pair_member(PyObject* graph, PyObject* u, PyObject* v) {
  py::Result<std::string> ku = key_of(u);
  if (!ku) return endpoint_not_a_node(u);
  // With 99 not a node, (99, []) stops at the node test and gives false; with 1 a node, (1, [])
  // goes on and raises for the list. A basic v cannot raise here, so its node test is left out.
  if (!is_basic(v)) {
    VKO_TRY(bool present, is_node(graph, *ku));
    if (!present) return false;
    VKO_CHECK(require_hashable(v));
  }
  py::Result<std::string> kv = key_of(v);
  if (!kv) return endpoint_not_a_node(v);
  return store_has_edge(graph, *ku, *kv);
}

// Takes up to `max` items of the iterator `it` into `out`; the count taken.
py::Result<int> take_items(PyObject* it, py::Owned* out, int max) {
  // PyIter_Next returns null both at the end and on an error, so the pending exception is what
  // tells them apart after the loop. `out` must have room for `max` items; no exception may be
  // pending on entry.
  int got = 0;
  for (; got < max; ++got) {
    out[got] = py::Owned::steal(PyIter_Next(it));
    if (!out[got]) break;
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return got;
}

// Unpacks `e` into two items as `u, v = e` does.
py::Status unpack_pair(PyObject* e, py::Owned& u, py::Owned& v) {
  py::Owned it = py::Owned::steal(PyObject_GetIter(e));
  if (!it) {
    // Only a TypeError is reworded as the unpacking message; any other exception from the object's
    // own __iter__ passes through unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return py::Error::raised();
    PyErr_Clear();
    std::optional<std::string> name = type_name_text(e);
    if (!name) {
      PyErr_Clear();
      name = "object";
    }
    return error_to_py(ErrorKind::type, "cannot unpack non-iterable " + *name + " object");
  }
  py::Owned items[2];
  VKO_TRY(int got, take_items(it.get(), items, 2));
  if (got < 2)
    return error_to_py(ErrorKind::value, "not enough values to unpack (expected 2, got " + std::to_string(got) + ")");
  // One item past the pair is enough to know there are too many, so an endless iterator is not
  // drained.
  py::Owned third = py::Owned::steal(PyIter_Next(it.get()));
  if (PyErr_Occurred()) return py::Error::raised();
  if (third) {
    const bool sized = Py_TYPE(e) == &PyDict_Type || Py_TYPE(e) == &PyTuple_Type || Py_TYPE(e) == &PyList_Type;
    // From Python 3.14 the interpreter's own message gives the length for exact dicts, tuples and
    // lists: (1, 2, 3) ends in "got 3". Other iterables, and older interpreters, get the message
    // without a count.
    if (Py_Version >= 0x030E0000 && sized) {
      const Py_ssize_t n = PyObject_Size(e);
      if (n >= 0)
        return error_to_py(ErrorKind::value, "too many values to unpack (expected 2, got " + std::to_string(n) + ")");
      PyErr_Clear();
    }
    return error_to_py(ErrorKind::value, "too many values to unpack (expected 2)");
  }
  // The outputs are written only on success, so a failed unpack leaves the caller's `u` and `v` as
  // they were.
  u = std::move(items[0]);
  v = std::move(items[1]);
  return py::success;
}

// Omitted parts appear as None: G.edges[0:10] suggests list(G.edges)[0:10:None].
py::Error slice_error(PyObject* e) {
  std::string parts[3];
  const char* names[3] = {"start", "stop", "step"};
  for (int i = 0; i < 3; ++i) {
    py::Owned x = py::Owned::steal(PyObject_GetAttrString(e, names[i]));
    if (!x) return py::Error::raised();
    std::optional<std::string> text = lossy_str_of(x.get());
    if (!text) return py::Error::raised();
    parts[i] = std::move(*text);
  }
  return error_to_py(ErrorKind::general, "EdgeView does not support slicing, try list(G.edges)[" + parts[0] + ":" +
                                parts[1] + ":" + parts[2] + "]");
}

// Item access through the adjacency override O: O[u][v].
py::PyResult override_getitem(PyObject* o, PyObject* e, PyObject* u, PyObject* v) {
  // A KeyError from either level becomes the missing-edge KeyError naming the whole of `e`; other
  // exceptions from the override reach the caller untouched.
  py::Owned row = py::Owned::steal(PyObject_GetItem(o, u));
  if (!row) {
    if (PyErr_ExceptionMatches(PyExc_KeyError)) {
      PyErr_Clear();
      return missing_edge_key_error(e);
    }
    return py::Error::raised();
  }
  if (row.get() == Py_None) return missing_edge_key_error(e);
  // Checked only once u's row is found, so a missing u is reported ahead of an unhashable v.
  if (!is_basic(v)) VKO_CHECK(hash_check(v));
  py::Owned value = py::Owned::steal(PyObject_GetItem(row.get(), v));
  if (!value) {
    if (PyErr_ExceptionMatches(PyExc_KeyError)) {
      PyErr_Clear();
      return missing_edge_key_error(e);
    }
    return py::Error::raised();
  }
  if (!PyDict_Check(value.get())) return error_to_py(ErrorKind::type, py::cannot_convert(value.get(), "PyDict"));
  return value;
}

}  // namespace

py::PyResult edge_view_getitem(EdgeView& view, PyObject* e) {
  // Tested before unpacking, which would otherwise reject the slice as a non-iterable.
  if (PySlice_Check(e)) return slice_error(e);
  py::Owned uo, vo;
  VKO_CHECK(unpack_pair(e, uo, vo));
  PyObject* u = uo.get();
  PyObject* v = vo.get();
  if (!is_basic(u)) VKO_CHECK(hash_check(u));
  if (view.adj_override) return override_getitem(view.adj_override.get(), e, u, v);
  PyObject* graph = view.graph.get();
  const bool fast = is_exact_str_or_int(u) && is_exact_str_or_int(v);
  if (fast) {
    // This shared hold must end with the block, before own_graph below asks for the same graph
    // exclusively. An empty result is no verdict on the edge; the lookup by key decides.
    VKO_TRY(auto g, share_graph<PyGraph>(graph));
    VKO_TRY(auto cached, graph_query::cached_exact_edge_dict(*g, u, v));
    if (cached) return std::move(*cached);
  }
  VKO_TRY(std::string ku, key_of(u));
  VKO_TRY(std::string kv, key_of(v));
  VKO_TRY(auto g, own_graph<PyGraph>(graph));
  if (PyObject* d = g->cached_edge_py_attrs(ku, kv)) {
    // A strong reference is taken first because hashing v may run Python code.
    py::Owned dict = py::Owned::borrow(d);
    VKO_CHECK(require_hashable(v));
    g->mark_edge_exposed_by_name(ku, kv);
    return dict;
  }
  if (!g->inner.node_index(ku)) return missing_edge_key_error(e);
  VKO_CHECK(require_hashable(v));
  if (!g->inner.has_edge(ku, kv)) return missing_edge_key_error(e);
  // The caller can write to the returned dict, so the edge is marked exposed here as on the cached
  // path above.
  g->mark_edge_exposed_by_name(ku, kv);
  VKO_TRY(py::Owned d, g->materialize_edge_py_attrs(ku, kv));
  if (fast) {
    VKO_TRY(auto iu, g->cached_exact_string_node_index(u));
    VKO_TRY(auto iv, g->cached_exact_string_node_index(v));
    // Filed under both node indices so that the next lookup with exact str or int endpoints can
    // find the dict without forming keys.
    if (iu && iv) g->remember_edge_py_attrs_by_index(*iu, *iv, d.get());
  }
  return d;
}

py::Result<bool> edge_view_contains_spec(EdgeView& view, PyObject* spec) {
  VKO_TRY(py::Owned two, py::take(PyLong_FromLong(2)));
  VKO_TRY(py::Owned slice, py::take(PySlice_New(Py_None, two.get(), Py_None)));
  // Takes spec[:2], so a list [1, 2, 3] is tested as the edge 1, 2. An object that cannot be
  // sliced raises its own TypeError instead of answering false.
  py::Owned piece = py::Owned::steal(PyObject_GetItem(spec, slice.get()));
  if (!piece) {
    if (PyErr_ExceptionMatches(PyExc_KeyError) || PyErr_ExceptionMatches(PyExc_ValueError)) {
      PyErr_Clear();
      return false;
    }
    return py::Error::raised();
  }
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(piece.get())));
  // Room for three lets a piece longer than two be noticed, as a custom type may ignore the slice
  // bounds.
  py::Owned items[3];
  VKO_TRY(int got, take_items(it.get(), items, 3));
  if (got != 2) return false;
  VKO_CHECK(require_hashable(items[0].get()));
  return pair_member(view.graph.get(), items[0].get(), items[1].get());
}

py::Result<bool> edge_view_contains(EdgeView& view, PyObject* e) {
  if (!PyTuple_Check(e)) return edge_view_contains_spec(view, e);
  // Items after the second are ignored: (1, 2, {"w": 5}) asks only about the edge 1, 2.
  if (PyTuple_Size(e) < 2) return false;
  PyObject* u = PyTuple_GetItem(e, 0);
  PyObject* v = PyTuple_GetItem(e, 1);
  // The tuple lends these references; holding them keeps both endpoints alive while a hash written
  // in Python runs.
  py::Owned hold_u = py::Owned::borrow(u), hold_v = py::Owned::borrow(v);
  if (!is_basic(u)) VKO_CHECK(hash_check(u));
  if (is_exact_str_or_int(u) && is_exact_str_or_int(v)) {
    VKO_TRY(auto g, share_graph<PyGraph>(view.graph.get()));
    VKO_TRY(auto iu, g->cached_exact_string_node_index(u));
    if (!iu) return false;
    VKO_TRY(auto iv, g->cached_exact_string_node_index(v));
    if (!iv) return false;
    return graph_query::has_index_edge(*g, *iu, *iv);
  }
  return pair_member(view.graph.get(), u, v);
}

}  // namespace _vko::views
