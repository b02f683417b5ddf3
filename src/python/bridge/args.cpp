// Argument helpers shared by the algorithm functions and the result writers.
#include <array>
#include <bit>
#include <cstdint>

#include "algorithms/rows/kernel_helpers.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"

namespace _vko::bridge {

namespace {

// The hooks of the class `obj` belongs to, or null.
const GraphClassHooks* hooks_of(PyObject* obj) {
  // Kinds are tried in the order of `kGraphClassOrder`, and the first whose type is the object's
  // own or a base of it wins. Null hooks and null types are passed over.
  for (GraphClassKind kind : kGraphClassOrder) {
    const GraphClassHooks* h = graph_class_hooks(kind);
    if (h && h->type && (Py_TYPE(obj) == h->type || PyType_IsSubtype(Py_TYPE(obj), h->type))) return h;
  }
  return nullptr;
}

// Whether the store already holds what Python sees (so a refused
// synchronisation loses nothing).
bool store_is_current(PyObject* obj, bool edges_only) {
  // An object of no known graph class has no pending state to lose and counts as current. A
  // missing hook likewise counts as nothing to report.
  const GraphClassHooks* h = hooks_of(obj);
  if (!h) return true;
  if (h->edges_dirty && h->edges_dirty(obj)) return false;
  // Live node attributes matter just for a full synchronisation; one limited to edges passes over
  // them.
  if (!edges_only && h->has_live_node_attrs && h->has_live_node_attrs(obj)) return false;
  return true;
}

// Whether the pending exception is a RuntimeError whose text contains
// "Already borrowed"; the exception stays pending.
bool pending_is_already_borrowed() {
  if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) return false;
  PyObject *type, *value, *tb;
  // The exception is set aside because `PyObject_Str` can run Python code, which must not start
  // with an error pending.
  PyErr_Fetch(&type, &value, &tb);
  // Makes `value` a real exception instance, since a raised error may still be held as a type and
  // a bare argument.
  PyErr_NormalizeException(&type, &value, &tb);
  bool found = false;
  if (value) {
    if (PyObject* text = PyObject_Str(value)) {
      Py_ssize_t size = 0;
      if (const char* s = PyUnicode_AsUTF8AndSize(text, &size))
        found = std::string_view(s, static_cast<std::size_t>(size)).find("Already borrowed") != std::string_view::npos;
      Py_DECREF(text);
    }
    // An error from turning the value into text is dropped before the original goes back; the
    // answer is then false.
    if (PyErr_Occurred()) PyErr_Clear();
  }
  PyErr_Restore(type, value, tb);
  return found;
}

// Failure is not listed because it travels as the error of the `Result`; `missing` lets a caller
// choose another method.
enum class SyncOutcome { done, missing };

// Calls `obj.<name>()` when it exists and is callable.
py::Result<SyncOutcome> call_sync(PyObject* obj, const char* name, bool edges_only) {
  PyObject* method = PyObject_GetAttrString(obj, name);
  if (!method) {
    // Any failed lookup is taken as a missing method, not just an AttributeError.
    PyErr_Clear();
    return SyncOutcome::missing;
  }
  py::Owned held = py::Owned::steal(method);
  if (!PyCallable_Check(method)) return SyncOutcome::missing;
  if (PyObject* r = PyObject_CallNoArgs(method)) {
    Py_DECREF(r);
    return SyncOutcome::done;
  }
  // A refusal with "Already borrowed" is forgiven just when the store holds the current data.
  // Otherwise going on would use old attributes, so the exception, still pending, is passed to the
  // caller.
  if (pending_is_already_borrowed() && store_is_current(obj, edges_only)) {
    PyErr_Clear();
    return SyncOutcome::done;
  }
  return py::Error::raised();
}

}  // namespace

// The outcome is dropped on purpose: an object without the method needs no synchronisation, and
// just a raised error stops the caller.
py::Status sync_accel_attrs_if_available(PyObject* obj) {
  VKO_CHECK(call_sync(obj, "_vko_sync_attrs_to_inner", false));
  return py::success;
}

py::Status sync_accel_edge_attrs_if_available(PyObject* obj) {
  VKO_TRY(SyncOutcome outcome, call_sync(obj, "_vko_sync_edge_attrs_to_inner", true));
  // A class without the edge method gets the full synchronisation instead; if that is missing too,
  // the call still succeeds.
  if (outcome == SyncOutcome::missing) return sync_accel_attrs_if_available(obj);
  return py::success;
}

py::Result<std::string> node_key_of(PyObject* node) {
  std::optional<std::string> key = node_key_to_string(node);
  // An empty optional means that the conversion left a Python exception pending.
  if (!key) return py::Error::raised();
  return std::move(*key);
}

// The key decides whether the node is present; the object serves just the message, through its
// `repr`. Role "Source" and the str 'a' give "Source 'a' is not in G".
py::Status validate_node(const GraphRef& g, std::string_view key, PyObject* node, std::string_view role) {
  if (g.has_node(key)) return py::success;
  VKO_TRY(py::Owned repr, py::take(PyObject_Repr(node)));
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(repr.get(), &size);
  if (!text) return py::Error::raised();
  return error_to_py(ErrorKind::node_not_found, std::string(role) + " " + std::string(text, static_cast<std::size_t>(size)) +
                               " is not in G");
}

py::Result<std::pair<std::string, std::string>> validated_node_keys(const GraphRef& g, PyObject* first,
                                                                    PyObject* second, std::string_view first_role,
                                                                    std::string_view second_role) {
  // Both keys are made before either is looked up, so a second node that cannot be converted is
  // reported ahead of a first that is absent.
  VKO_TRY(std::string first_key, node_key_of(first));
  VKO_TRY(std::string second_key, node_key_of(second));
  VKO_CHECK(validate_node(g, first_key, first, first_role));
  VKO_CHECK(validate_node(g, second_key, second, second_role));
  return std::pair{std::move(first_key), std::move(second_key)};
}

py::Status validate_node_str(const GraphRef& g, std::string_view key, std::string_view role) {
  if (g.has_node(key)) return py::success;
  // Without the Python object the key itself is quoted: key 5 gives "Source '5' is not in G",
  // where `validate_node` with the int 5 gives "Source 5 is not in G".
  return error_to_py(ErrorKind::node_not_found, std::string(role) + " '" + std::string(key) + "' is not in G");
}

py::Result<std::string> node_not_in_graph_text(PyObject* node) {
  std::optional<std::string> text = lossy_str_of(node);
  if (!text) return py::Error::raised();
  return "The node " + *text + " is not in the graph.";
}

py::Status require_graph_node(const GraphRef& g, std::string_view key, PyObject* node) {
  if (g.has_node(key)) return py::success;
  // The text is made after the lookup has failed, so a node that is present costs no conversion;
  // an error raised while making it replaces the not-found error.
  VKO_TRY(std::string text, node_not_in_graph_text(node));
  return error_to_py(ErrorKind::node_not_found, text);
}

// Gives the node pairs to score as keys. Null or None stands for the non-adjacent pairs of the
// undirected rows; given pairs keep their order and duplicates and are not looked up in the graph
// here.
py::Result<std::vector<std::pair<std::string, std::string>>> extract_ebunch(GraphRef& g, PyObject* ebunch) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!ebunch || ebunch == Py_None) {
    VKO_TRY(UndirectedRows rows, g.undirected());
    const std::vector<vko_classes::IndexPair> pairs = vko_algorithms::non_adjacent_pairs(*rows);
    out.reserve(pairs.size());
    for (auto [i, j] : pairs) out.emplace_back(rows->node_name(i), rows->node_name(j));
    return out;
  }
  // The size is asked just of exact lists and tuples, where it cannot fail or run Python code; for
  // others the vector grows as needed.
  if (PyList_CheckExact(ebunch) || PyTuple_CheckExact(ebunch)) out.reserve(static_cast<std::size_t>(PyObject_Size(ebunch)));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(ebunch)));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(raw);
    // A plain tuple is read in place; any other item through its iteration.
    py::Owned seq;
    if (!PyTuple_CheckExact(item.get())) {
      // Any iterable of two items passes, so the str "ab" is read as the pair "a" and "b".
      VKO_TRY(seq, py::take(PySequence_Tuple(item.get())));
    }
    // The items read from `pair` are borrowed, and `seq` or `item` keeps them alive until both
    // keys are made.
    PyObject* pair = seq ? seq.get() : item.get();
    if (PyTuple_Size(pair) != 2) return error_to_py(ErrorKind::value, "ebunch must contain 2-tuples");
    VKO_TRY(std::string a, node_key_of(PyTuple_GetItem(pair, 0)));
    VKO_TRY(std::string b, node_key_of(PyTuple_GetItem(pair, 1)));
    out.emplace_back(std::move(a), std::move(b));
  }
  // `PyIter_Next` returns null both at the end and on an error, so just the pending exception
  // tells a complete list from one cut short.
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

// Needs an iterator, not merely an iterable, and uses it up; on an error the keys gathered so far
// are dropped.
py::Result<std::vector<std::string>> collect_node_keys(PyObject* iterator) {
  std::vector<std::string> out;
  while (PyObject* raw = PyIter_Next(iterator)) {
    py::Owned item = py::Owned::steal(raw);
    VKO_TRY(std::string key, node_key_of(item.get()));
    out.push_back(std::move(key));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

py::Result<std::vector<std::string>> node_keys_of(const std::vector<py::Owned>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const py::Owned& item : items) {
    VKO_TRY(std::string key, node_key_of(item.get()));
    out.push_back(std::move(key));
  }
  return out;
}

// The dict takes its own references to key and value. Rows whose keys give equal Python objects
// end as one entry that holds the last score.
py::PyResult centrality_to_dict(const GraphRef& g, const std::vector<std::pair<std::string, double>>& rows) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const auto& [key, score] : rows) {
    VKO_TRY(py::Owned k, g.py_node_key(key));
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(score)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), k.get(), v.get())));
  }
  return d;
}

// Score i belongs to node i, so `scores` may not be longer than the node objects. With
// `share_equal`, repeated scores can use one float object, which saves allocations when many nodes
// score the same.
py::PyResult index_score_dict(const NodeObjects& objs, std::span<const double> scores, bool share_equal) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  // Shared floats: the float last made for a score, kept in a small table
  // keyed by the score's bits.
  constexpr int kSlotBits = 8;
  struct Made {
    std::uint64_t bits = 0;
    py::Owned value;
  };
  // The table has 1 << 8 = 256 slots, a fixed cost whatever the number of scores.
  std::array<Made, std::size_t{1} << kSlotBits> made{};
  for (std::size_t i = 0; i < scores.size(); ++i) {
    PyObject* k = objs.at(i);
    if (!k) return py::Error::raised();
    if (!share_equal) {
      VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(scores[i])));
      VKO_CHECK(py::check(PyDict_SetItem(d.get(), k, v.get())));
      continue;
    }
    // Comparing bits instead of values keeps 0.0 and -0.0 apart and lets a NaN match itself.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(scores[i]);
    // The multiplication mixes the bits upward and the shift by 64 - 8 = 56 keeps the top eight,
    // so the index lies in 0 to 255.
    Made& slot = made[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    // Both tests are needed: the score 0.0 has bits 0, the same as an unused slot, and just the
    // empty `value` shows that no float was made yet.
    if (!slot.value || slot.bits != bits) {
      // A colliding score replaces the slot's float. The dict still holds the old one, so sharing
      // is lost for it but no result changes.
      VKO_TRY(slot.value, py::take(PyFloat_FromDouble(scores[i])));
      slot.bits = bits;
    }
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), k, slot.value.get())));
  }
  return d;
}

namespace {

// The display objects of the tuple as plain pointers (the tuple keeps them alive).
py::Result<std::vector<PyObject*>> objects_of(const NodeObjects& objs) {
  const Py_ssize_t n = PyTuple_Size(objs.tuple.get());
  if (n < 0) return py::Error::raised();
  std::vector<PyObject*> out(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = PyTuple_GetItem(objs.tuple.get(), i);
  return out;
}

template <class Name>
py::PyResult key_list_of(const GraphRef& g, std::span<const Name> names) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(names.size()))));
  for (std::size_t i = 0; i < names.size(); ++i) {
    VKO_TRY(py::Owned o, g.py_node_key(names[i]));
    // `PyList_SetItem` takes over the reference, hence the release. If a later key fails, the
    // unfilled slots are null, which the list's destructor accepts.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o.release());
  }
  return list;
}

}  // namespace

py::PyResult key_list(const GraphRef& g, std::span<const std::string> names) { return key_list_of(g, names); }

py::PyResult key_list(const GraphRef& g, std::span<const std::string_view> names) { return key_list_of(g, names); }

py::PyResult index_list(const NodeObjects& objs, std::span<const vko_classes::NodeIndex> nodes) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(nodes.size()))));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    PyObject* o = objs.at(nodes[i]);
    if (!o) return py::Error::raised();
    // `at` lends its object while the list takes over a reference, so one has to be added first.
    Py_INCREF(o);
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o);
  }
  return list;
}

py::PyResult index_pair_list(const NodeObjects& objs, std::span<const vko_classes::IndexPair> pairs) {
  // Reads the tuple once into plain pointers, so each pair below costs two array reads instead of
  // two checked calls.
  VKO_TRY(std::vector<PyObject*> nodes, objects_of(objs));
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  // Many tuples at once: no collection walks the graph's objects meanwhile,
  // and a pair of ints or strs leaves the collector's watch.
  CollectorPause pause;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto [u, v] = pairs[i];
    // The plain array has no check of its own. With three nodes the pair (1, 3) stops here, and
    // the partly built list is dropped.
    if (u >= nodes.size() || v >= nodes.size()) return error_to_py(ErrorKind::index, "node index out of range");
    PyObject* t = PyTuple_New(2);
    if (!t) return py::Error::raised();
    // The pair takes over one reference to each node, so both are added before the slots are
    // filled; a pair (u, u) adds two to the same object.
    Py_INCREF(nodes[u]);
    Py_INCREF(nodes[v]);
    PyTuple_SetItem(t, 0, nodes[u]);
    PyTuple_SetItem(t, 1, nodes[v]);
    // Has to follow the filling of both slots, because the decision depends on what the tuple
    // holds.
    untrack_if_atomic(t);
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list;
}

}  // namespace _vko::bridge
