/*
 * Supplies the steps that graph views share whatever their graph class: reading call arguments,
 * turning them into a data selection, guarding iterators and computing set operators. A call runs
 * through parse_call_args and then parse_data_with_default, whose selection attr_or_default later
 * applies to a node's dict. An iterator takes a guard from make_guard when it is created and
 * passes it to check_guard to learn whether the graph's nodes have changed since. The set
 * operators receive the view's side as a callback or a list, so they need no knowledge of the
 * graph.
 */
#include "python/views/view_common.hpp"

#include <vector>

#include "python/bridge/errors.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::views {

namespace {

// Reads both counters under one borrow, so they describe the same state of the graph. Guards call
// it through GraphKind and so need no graph type of their own.
py::Status graph_counters(PyObject* graph, std::uint64_t& seq, std::size_t& count) {
  return read_graph<PyGraph>(graph, [&](PyGraph& g) -> py::Status {
    seq = g.nodes_seq;
    count = g.inner.node_count();
    return py::success;
  });
}

}  // namespace

const GraphKind kGraphKind{"Graph", &graph_counters};

py::Error cleared_error() {
  return error_to_py(ErrorKind::runtime, "view's graph reference was cleared by the garbage collector");
}

// Fills `out` with borrowed pointers into `args` and `kwargs`, null where nothing was given, so
// they must not outlive the call's arguments. With names {"data", "default"}, the call (True,
// default=0) gives out[0] = True and out[1] = 0.
py::Status parse_call_args(PyObject* args, PyObject* kwargs, const char* fname,
                           std::initializer_list<const char*> names, PyObject** out, bool keep_none) {
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) out[i] = nullptr;
  const Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (nargs > static_cast<Py_ssize_t>(n))
    return error_to_py(ErrorKind::type, std::string(fname) + "() takes at most " + std::to_string(n) +
                                 " arguments (" + std::to_string(nargs) + " given)");
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      std::size_t i = 0;
      for (const char* name : names) {
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, name) == 0) break;
        ++i;
      }
      if (i == n) {
        py::Owned r = py::Owned::steal(PyObject_Repr(key));
        // A failed repr and a failed UTF-8 conversion both leave `text` null with the Python error
        // set. `r` owns the buffer, so it must live until the message is built.
        auto text = r ? PyUnicode_AsUTF8AndSize(r.get(), nullptr) : nullptr;
        if (!text) return py::Error::raised();
        return error_to_py(ErrorKind::type, std::string(fname) + "() got an unexpected keyword argument " + text);
      }
      // A positional None is still in its slot here, so (None, data=True) is reported as a
      // duplicate. Dropping None before this loop would let that call through.
      if (out[i])
        return error_to_py(ErrorKind::type, std::string(fname) + "() got multiple values for argument '" +
                                     *(names.begin() + i) + "'");
      out[i] = value;
    }
  }
  if (!keep_none)
    for (std::size_t i = 0; i < n; ++i)
      if (out[i] == Py_None) out[i] = nullptr;
  return py::success;
}

py::Result<bool> bool_argument(PyObject* value, const char* name, bool fallback) {
  // list_call parses with keep_none, so an explicit None reaches the conversion below instead of
  // taking the fallback.
  if (!value) return fallback;
  py::Result<bool> r = py::Bool::convert(value);
  if (!r) return std::move(r).error().for_argument(name);
  return r;
}

// ---------------------------------------------------------------------------
// Data selection

py::Result<NodeViewData> parse_data_param(PyObject* data) {
  NodeViewData out;
  // True, False and None are matched by identity, so 0 and 1 end in the type error although they
  // equal False and True.
  if (!data || data == Py_None || data == Py_False) return out;
  if (data == Py_True) {
    out.kind = NodeViewData::Kind::all;
    return out;
  }
  if (PyUnicode_Check(data)) {
    out.kind = NodeViewData::Kind::attr;
    out.name = py::Owned::borrow(data);
    return out;
  }
  return error_to_py(ErrorKind::type, "data must be True, False, or a string attribute name");
}

py::Result<NodeViewData> parse_data_with_default(PyObject* data, PyObject* fallback) {
  VKO_TRY(NodeViewData sel, parse_data_param(data));
  // A default has meaning for a named attribute alone; with other selections it is dropped, and
  // None counts as not given.
  if (sel.kind == NodeViewData::Kind::attr && fallback && fallback != Py_None)
    sel.fallback = py::Owned::borrow(fallback);
  return sel;
}

py::Owned attr_or_default(PyObject* dict, const NodeViewData& sel) {
  if (dict) {
    PyObject* v = PyDict_GetItemWithError(dict, sel.name.get());
    if (v) return py::Owned::borrow(v);
    if (PyErr_Occurred()) PyErr_Clear();
  }
  return sel.missing();
}

// ---------------------------------------------------------------------------
// Iterator guard

py::Result<IterGuard> make_guard(const GraphKind& kind, PyObject* graph) {
  IterGuard g;
  g.kind = &kind;
  g.graph = py::Owned::borrow(graph);
  // The guard owns a reference to the graph but keeps `kind` by address, so the GraphKind must
  // outlive it, as the namespace-level kGraphKind does.
  VKO_CHECK(kind.counters(graph, g.expected_seq, g.expected_len));
  return g;
}

py::Status check_guard(const IterGuard& g) {
  std::uint64_t seq = 0;
  std::size_t count = 0;
  VKO_CHECK(g.kind->counters(g.graph.get(), seq, count));
  if (seq == g.expected_seq) return py::success;
  // The sequence number detects the change and the count just picks the message. From 3 nodes,
  // removing one and adding another leaves 3 and gives this error; adding one gives 4 and the size
  // error.
  if (count == g.expected_len) return error_to_py(ErrorKind::runtime, "dictionary keys changed during iteration");
  return bridge::dict_changed_size();
}

// ---------------------------------------------------------------------------
// collections.abc

py::Result<PyObject*> abc_view_type(std::string_view name) {
  static PyObject* keys_view = nullptr;
  static PyObject* items_view = nullptr;
  static PyObject* values_view = nullptr;
  PyObject** cell = name == "KeysView"    ? &keys_view
                    : name == "ItemsView" ? &items_view
                    : name == "ValuesView" ? &values_view
                                           : nullptr;
  if (!cell) return error_to_py(ErrorKind::attribute, std::string(name));
  // The cell keeps its reference for good and callers get a borrowed pointer. A failed import
  // leaves the cell null, so the next call tries again.
  if (*cell) return *cell;
  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("collections.abc")));
  VKO_TRY(py::Owned cls, py::take(PyObject_GetAttrString(module.get(), std::string(name).c_str())));
  // The import may have let another thread fill the cell: the first one stays.
  if (!*cell) *cell = cls.release();
  return *cell;
}

// ---------------------------------------------------------------------------
// Set operators

namespace {

py::Status add_all(PyObject* set, PyObject* list) {
  const Py_ssize_t n = PyList_Size(list);
  for (Py_ssize_t i = 0; i < n; ++i) VKO_CHECK(py::check(PySet_Add(set, PyList_GetItem(list, i))));
  return py::success;
}

// Adds the items of `list` whose membership in `probe` equals `keep_if_in`.
py::Status add_filtered(PyObject* set, PyObject* list, PyObject* probe, bool keep_if_in) {
  const Py_ssize_t n = PyList_Size(list);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* x = PyList_GetItem(list, i);
    // Hashing and comparing can run Python code, so this reference keeps the item alive until it
    // has been added.
    py::Owned hold = py::Owned::borrow(x);
    const int in = PySet_Contains(probe, x);
    if (in < 0) return py::Error::raised();
    if ((in == 1) == keep_if_in) VKO_CHECK(py::check(PySet_Add(set, x)));
  }
  return py::success;
}

}  // namespace

// Returns a new plain set. `m_first` decides whether And and Sub collect the view's items before
// or after `other` is listed; Or and Xor collect first regardless.
py::PyResult view_set_op(SetOp op, const std::function<py::PyResult()>& collect, PyObject* other,
                         bool m_first) {
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  switch (op) {
    case SetOp::Or: {
      VKO_TRY(py::Owned m, collect());
      VKO_CHECK(add_all(out.get(), m.get()));
      VKO_TRY(py::Owned it, py::take(PyObject_GetIter(other)));
      while (PyObject* x = PyIter_Next(it.get())) {
        py::Owned item = py::Owned::steal(x);
        VKO_CHECK(py::check(PySet_Add(out.get(), x)));
      }
      // PyIter_Next returns null both at the end and on an error, so the error state tells them
      // apart.
      if (PyErr_Occurred()) return py::Error::raised();
      return out;
    }
    case SetOp::Xor: {
      VKO_TRY(py::Owned m, collect());
      VKO_TRY(py::Owned s, py::take(PySet_New(m.get())));
      // `other` may be a one-shot iterator, so it is listed once and the list serves both as probe
      // set and as second pass. With m = [1, 2] and other = [2, 3], the first pass adds 1 and the
      // second 3.
      VKO_TRY(py::Owned l, py::take(PySequence_List(other)));
      VKO_TRY(py::Owned o, py::take(PySet_New(l.get())));
      VKO_CHECK(add_filtered(out.get(), m.get(), o.get(), false));
      VKO_CHECK(add_filtered(out.get(), l.get(), s.get(), false));
      return out;
    }
    case SetOp::And:
    case SetOp::Sub: {
      py::Owned m;
      if (m_first) {
        VKO_TRY(m, collect());
      }
      VKO_TRY(py::Owned l, py::take(PySequence_List(other)));
      VKO_TRY(py::Owned o, py::take(PySet_New(l.get())));
      if (!m_first) {
        VKO_TRY(m, collect());
      }
      // The results are the view's own objects, not their equals from `other`. With m = [1, 2, 3]
      // and other = [2, 3, 4], And gives {2, 3} and Sub gives {1}.
      VKO_CHECK(add_filtered(out.get(), m.get(), o.get(), op == SetOp::And));
      return out;
    }
  }
  return out;
}

// Computes `other` minus the view: m_list = [1, 2] and other = [2, 3] give {3}. The view's items
// are already listed, so number_slot can release its graph borrow before `other` runs Python code.
py::PyResult view_reflected_difference(PyObject* m_list, PyObject* other) {
  VKO_TRY(py::Owned s, py::take(PySet_New(m_list)));
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(other)));
  while (PyObject* x = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(x);
    const int in = PySet_Contains(s.get(), x);
    if (in < 0) return py::Error::raised();
    if (in == 0) VKO_CHECK(py::check(PySet_Add(out.get(), x)));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

// ---------------------------------------------------------------------------
// Node bunches

py::Result<std::vector<std::string>> nbunch_key_list(PyObject* nbunch) {
  // Keys keep the iteration order and duplicates, and nothing here checks that they are nodes of a
  // graph. One item without a key fails the whole call.
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nbunch)));
  std::vector<std::string> keys;
  while (PyObject* x = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(x);
    std::optional<std::string> k = node_key_to_string(x);
    if (!k) return py::Error::raised();
    keys.push_back(std::move(*k));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return keys;
}

}  // namespace _vko::views
