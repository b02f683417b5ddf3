/*
 * Converts attribute values and dicts between Python objects and the store's types, and copies or
 * checks attribute dicts. Both directions are mutual recursions: py_dict_to_attr_map converts its
 * values with py_value_to_cgse, which calls it again for a nested dict, and attr_map_to_pydict
 * pairs with cgse_value_to_py in the same way. The two directions share one depth counter per
 * thread. Error::raised() stands for an exception already set in the interpreter, so a branch that
 * carries on after a failed attempt has to clear that exception first.
 */
#include "python/lib/conversions.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "python/binding/exceptions.hpp"
#include "python/binding/text.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/py_text.hpp"

namespace _vko {

namespace {

using py::Error;
using py::Owned;

constexpr const char kRecursionWhere[] = " while converting an attribute value";

// Stop of a walk over a dict that Python code changed meanwhile.
Error dict_changed(const char* what) { return Error::panic(what); }

// The walk over a dict's own storage, guarded against changes made by the
// Python code that the conversion of an entry runs.
class GuardedDictWalk {
 public:
  explicit GuardedDictWalk(PyObject* dict) : dict_(dict), size_(PyDict_Size(dict)) {}

  // Next entry as new references; false at the end.
  py::Result<bool> next(Owned& key, Owned& value) {
    PyObject* k = nullptr;
    PyObject* v = nullptr;
    if (!PyDict_Next(dict_, &pos_, &k, &v)) return false;
    // Replacing one key by another keeps the size equal, so check() would not notice it and the
    // walk could meet new entries without end. With size_ = 3, a fourth entry stops it here.
    if (++seen_ > size_) return dict_changed("dictionary keys changed during iteration");
    // PyDict_Next lends its references. Converting the value can run Python code that removes the
    // entry, so both objects are held until the next step.
    key = Owned::borrow(k);
    value = Owned::borrow(v);
    return true;
  }

  // After an entry has been processed.
  py::Status check() const {
    if (PyDict_Size(dict_) != size_) return dict_changed("dictionary changed size during iteration");
    return py::success;
  }

 private:
  PyObject* dict_;
  Py_ssize_t size_;
  Py_ssize_t pos_ = 0;
  Py_ssize_t seen_ = 0;
};

// Bounds the nesting of dicts in one conversion by a fixed depth of our own,
// so that the C stack is safe whatever the interpreter's recursion limit is
// (each level costs native frames). The interpreter's own counter is entered
// too, so that a lower recursion limit still applies.
constexpr int kMaxAttrValueDepth = 128;
// Counts guarded levels of both directions on this thread. A RecursionGuard that entered gives its
// level back in its destructor.
thread_local int attr_value_depth = 0;

class RecursionGuard {
 public:
  RecursionGuard() {
    // The 128th nested guard still enters, with the counter at 127. The next one fails with
    // RecursionError set and nothing to undo.
    if (attr_value_depth >= kMaxAttrValueDepth) {
      PyErr_SetString(PyExc_RecursionError,
                      (std::string("maximum recursion depth exceeded") + kRecursionWhere).c_str());
      return;
    }
    // A refusal by the interpreter sets its own exception and takes no level, so entered_ stays
    // false and the destructor must not leave.
    if (Py_EnterRecursiveCall(kRecursionWhere) != 0) return;
    ++attr_value_depth;
    entered_ = true;
  }
  ~RecursionGuard() {
    if (!entered_) return;
    --attr_value_depth;
    Py_LeaveRecursiveCall();
  }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
  bool ok() const { return entered_; }

 private:
  bool entered_ = false;
};

// Recognises the type by its name and its __module__, so numpy need not be imported. The module
// test keeps out Python's own bool and unrelated classes of the same name.
bool is_numpy_bool(PyObject* value) {
  PyTypeObject* tp = Py_TYPE(value);
  std::string name = py::type_name(tp);
  if (name != "bool_" && name != "bool") return false;
  PyObject* mod = PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__module__");
  if (mod == nullptr) {
    PyErr_Clear();
    return false;
  }
  bool numpy = false;
  if (PyUnicode_Check(mod)) {
    auto text = str_utf8(mod);
    numpy = text && *text == "numpy";
    if (!text) PyErr_Clear();
  }
  Py_DECREF(mod);
  return numpy;
}

// Fallback chain for values of no directly stored type.
py::Result<RoveVazir> fallback_value(PyObject* value) {
  if (PyUnicode_Check(value)) {
    if (auto text = str_utf8(value)) return RoveVazir(std::string(*text));
    PyErr_Clear();
  }
  // Comes before the numeric steps, which could otherwise store the truth value as a number.
  if (is_numpy_bool(value)) {
    int truth = PyObject_IsTrue(value);
    if (truth >= 0) return RoveVazir(truth != 0);
    PyErr_Clear();
  }
  {
    // -1 is a valid result as well as the error mark, so a pending exception decides. An exact int
    // gets here from py_value_to_cgse only when it exceeds 64 bits: 2**64 fails this step and is
    // stored as a float by the next, while 10**400 overflows there too and is stored as text.
    long long v = PyLong_AsLongLong(value);
    if (!(v == -1 && PyErr_Occurred())) return RoveVazir(static_cast<std::int64_t>(v));
    PyErr_Clear();
  }
  {
    double x = PyFloat_AsDouble(value);
    if (!(x == -1.0 && PyErr_Occurred())) return RoveVazir(x);
    PyErr_Clear();
  }
  auto text = lossy_str_of(value);
  if (!text) return Error::raised();
  return RoveVazir(std::move(*text));
}

template <class OnEntry>
py::Status walk_dict(PyObject* dict, OnEntry&& on_entry) {
  GuardedDictWalk walk(dict);
  Owned key, value;
  for (;;) {
    VKO_TRY(bool more, walk.next(key, value));
    if (!more) break;
    VKO_CHECK(on_entry(key.get(), value.get()));
    VKO_CHECK(walk.check());
  }
  return py::success;
}

// None, bool, int, float, str, and (unless `exact`) their subclasses.
bool is_plain_copy_value(PyObject* v, bool exact) {
  if (v == Py_None) return true;
  PyTypeObject* tp = Py_TYPE(v);
  if (tp == &PyBool_Type || tp == &PyLong_Type || tp == &PyFloat_Type || tp == &PyUnicode_Type) {
    return true;
  }
  // An instance of a subclass can carry state of its own, which a shallow copy would share.
  if (exact) return false;
  return PyLong_Check(v) || PyFloat_Check(v) || PyUnicode_Check(v);
}

// Looks at types alone, so no Python code runs and the borrowed references stay good. Keys are not
// looked at, and an empty dict counts as plain.
bool all_values_plain(PyObject* dict, bool exact) {
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (!is_plain_copy_value(v, exact)) return false;
  }
  return true;
}

// Takes over the reference; null means that the call has raised. The type is checked because a
// __deepcopy__ method may return any object.
py::PyResult require_dict_result(PyObject* result) {
  Owned owned = Owned::steal(result);
  if (!owned) return Error::raised();
  if (!PyDict_Check(owned.get())) {
    return error_to_py(ErrorKind::type, "'" + py::type_qualname(Py_TYPE(owned.get())) +
                             "' object cannot be converted to 'PyDict'");
  }
  return owned;
}

}  // namespace

// Different keys can give the same text: 1 and "1" both become "1", and since the dict conversions
// use insert_or_assign, the later entry wins in the map.
py::Result<std::string> attr_key_text(PyObject* key) {
  if (PyUnicode_Check(key)) {
    if (auto text = str_utf8(key)) return std::string(*text);
    PyErr_Clear();
  }
  auto text = lossy_str_of(key);
  if (!text) return Error::raised();
  return std::move(*text);
}

// An exact str that str_utf8 cannot read is an error here, whereas a str subclass goes on through
// fallback_value to the lossy text. A graph is stored as its type name, without its contents.
py::Result<RoveVazir> py_value_to_cgse(PyObject* value) {
  if (auto number = exact_number_to_cgse(value)) return std::move(*number);
  PyTypeObject* tp = Py_TYPE(value);
  if (tp == &PyUnicode_Type) {
    auto text = str_utf8(value);
    if (!text) return Error::raised();
    return RoveVazir(std::string(*text));
  }
  if (is_graph_instance(value)) return RoveVazir("<" + py::type_name(tp) + ">");
  if (PyDict_Check(value)) {
    VKO_TRY(AttrMap map, py_dict_to_attr_map(value));
    return RoveVazir(std::move(map));
  }
  return fallback_value(value);
}

// Each nested dict takes a guard level, so a dict that contains itself ends in RecursionError and
// not in a stack overflow.
py::Result<AttrMap> py_dict_to_attr_map(PyObject* dict) {
  RecursionGuard depth;
  if (!depth.ok()) return Error::raised();
  AttrMap map;
  VKO_CHECK(walk_dict(dict, [&](PyObject* k, PyObject* v) -> py::Status {
    VKO_TRY(std::string name, attr_key_text(k));
    VKO_TRY(RoveVazir val, py_value_to_cgse(v));
    map.insert_or_assign(std::move(name), std::move(val));
    return py::success;
  }));
  return map;
}

py::Result<AttrMap> py_single_attr_to_map(std::string_view name_text, PyObject* value) {
  RecursionGuard depth;
  if (!depth.ok()) return Error::raised();
  VKO_TRY(RoveVazir val, py_value_to_cgse(value));
  AttrMap map;
  map.insert_or_assign(std::string(name_text), std::move(val));
  return map;
}

// The mirror is shallow: a nested dict is converted into the map but enters the mirror as the
// caller's own object. Keys 1 and "1" stay two entries in the mirror though they share one in the
// map.
py::Result<AttrMapWithMirror> py_dict_to_attr_map_with_mirror(PyObject* dict) {
  RecursionGuard depth;
  if (!depth.ok()) return Error::raised();
  AttrMapWithMirror out{AttrMap{}, Owned::steal(PyDict_New())};
  if (!out.mirror) return Error::raised();
  VKO_CHECK(walk_dict(dict, [&](PyObject* k, PyObject* v) -> py::Status {
    VKO_TRY(std::string name, attr_key_text(k));
    VKO_TRY(RoveVazir val, py_value_to_cgse(v));
    out.map.insert_or_assign(std::move(name), std::move(val));
    return py::check(PyDict_SetItem(out.mirror.get(), k, v));
  }));
  return out;
}

// An empty optional means that this shortcut does not apply. It leaves no exception set, so the
// caller can go on to the general conversion.
py::Result<std::optional<AttrMapWithMirror>> single_weight_float_attr_map_with_mirror(
    PyObject* dict) {
  if (PyDict_Size(dict) != 1) return std::optional<AttrMapWithMirror>();
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  if (!PyDict_Next(dict, &pos, &k, &v)) return std::optional<AttrMapWithMirror>();
  if (!Py_IS_TYPE(k, &PyUnicode_Type) || !Py_IS_TYPE(v, &PyFloat_Type)) {
    return std::optional<AttrMapWithMirror>();
  }
  auto name = str_utf8(k);
  if (!name) {
    PyErr_Clear();
    return std::optional<AttrMapWithMirror>();
  }
  if (*name != "weight") return std::optional<AttrMapWithMirror>();
  AttrMapWithMirror out{AttrMap{}, Owned::steal(PyDict_New())};
  if (!out.mirror) return Error::raised();
  out.map.emplace("weight", RoveVazir(PyFloat_AsDouble(v)));
  VKO_CHECK(py::check(PyDict_SetItem(out.mirror.get(), k, v)));
  return std::optional<AttrMapWithMirror>(std::move(out));
}

py::PyResult cgse_value_to_py(const RoveVazir& value) {
  switch (value.kind()) {
    case RoveVazir::Kind::Bool: return py::boolean(*value.if_bool());
    case RoveVazir::Kind::Int: return py::take(PyLong_FromLongLong(*value.if_int()));
    case RoveVazir::Kind::Float: return py::take(PyFloat_FromDouble(*value.if_float()));
    case RoveVazir::Kind::String: {
      Owned s = py::text_to_str(*value.if_string());
      if (!s) return Error::raised();
      return s;
    }
    case RoveVazir::Kind::Map: return attr_map_to_pydict(*value.if_map());
  }
  return Error::panic("unknown attribute value variant");
}

py::PyResult attr_map_to_pydict(const AttrMap& map) {
  // Only a map holding maps goes deeper.
  bool nested = false;
  for (const auto& entry : map) nested = nested || entry.second.kind() == RoveVazir::Kind::Map;
  // The optional lets a flat map go without a level, yet keeps a taken level until the function
  // returns. For {a: {b: 1}} the outer map takes one and the inner map none.
  std::optional<RecursionGuard> depth;
  if (nested) {
    depth.emplace();
    if (!depth->ok()) return Error::raised();
  }
  Owned dict = Owned::steal(PyDict_New());
  if (!dict) return Error::raised();
  for (const auto& [name, val] : map) {
    Owned key = py::text_to_str(name);
    if (!key) return Error::raised();
    VKO_TRY(Owned v, cgse_value_to_py(val));
    VKO_CHECK(py::check(PyDict_SetItem(dict.get(), key.get(), v.get())));
  }
  return dict;
}

// Judges the values, not the keys. None fails because fallback_value would store it as text, and
// 2**63 fails because it is one above the range.
bool attr_dict_is_batch_lossless(PyObject* dict) {
  // Only exact types are inspected, so no Python code runs and the dict
  // cannot change under the walk.
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    PyTypeObject* tp = Py_TYPE(v);
    if (tp == &PyUnicode_Type || tp == &PyBool_Type || tp == &PyFloat_Type) continue;
    if (tp == &PyLong_Type) {
      long long i = PyLong_AsLongLong(v);
      if (i == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

// Stops at the first failing row. Rows that are not tuples of three, or whose third item is no
// dict, do not affect the answer.
py::Result<bool> ebunch_batch_lossless(PyObject* ebunch) {
  if (!PyList_Check(ebunch) && !PyTuple_Check(ebunch)) return true;
  Owned it = Owned::steal(PyObject_GetIter(ebunch));
  if (!it) return Error::raised();
  for (;;) {
    Owned item = Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return Error::raised();
      return true;
    }
    PyObject* row = item.get();
    if (!PyTuple_Check(row) || PyTuple_Size(row) != 3) continue;
    PyObject* d = PyTuple_GetItem(row, 2);
    if (d == nullptr) return Error::raised();
    if (PyDict_Check(d) && !attr_dict_is_batch_lossless(d)) return false;
  }
}

// With immutable values a shallow copy does the work of a deep one. Subclass instances count as
// plain here and are shared by both dicts.
py::PyResult deepcopy_py_dict(PyObject* deepcopy, PyObject* dict) {
  if (PyDict_Size(dict) == 0) return py::take(PyDict_New());
  if (all_values_plain(dict, false)) return py::take(PyDict_Copy(dict));
  return require_dict_result(PyObject_CallFunctionObjArgs(deepcopy, dict, nullptr));
}

// Unlike deepcopy_py_dict, this sends subclass instances through deepcopy, where the memo lets
// objects already copied be reused. The two shortcuts leave memo untouched.
py::PyResult deepcopy_py_dict_memo(PyObject* deepcopy, PyObject* dict, PyObject* memo) {
  if (PyDict_Size(dict) == 0) return py::take(PyDict_New());
  if (all_values_plain(dict, true)) return py::take(PyDict_Copy(dict));
  return require_dict_result(PyObject_CallFunctionObjArgs(deepcopy, dict, memo, nullptr));
}

py::Result<AttrMapWithMirror> deepcopy_py_dict_with_attr_map(PyObject* deepcopy, PyObject* dict) {
  if (PyDict_Size(dict) == 0) {
    AttrMapWithMirror out{AttrMap{}, Owned::steal(PyDict_New())};
    if (!out.mirror) return Error::raised();
    return out;
  }
  // A plain dict is copied and converted in one walk. Otherwise the deep copy is made first and
  // the map is built from it, so that map and mirror come from the same objects.
  if (all_values_plain(dict, false)) return py_dict_to_attr_map_with_mirror(dict);
  VKO_TRY(Owned copy, require_dict_result(PyObject_CallFunctionObjArgs(deepcopy, dict, nullptr)));
  VKO_TRY(AttrMap map, py_dict_to_attr_map(copy.get()));
  return AttrMapWithMirror{std::move(map), std::move(copy)};
}

}  // namespace _vko
