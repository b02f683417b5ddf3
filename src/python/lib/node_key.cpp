// Canonical node keys (see node_key.hpp for the key forms).
#include "python/lib/node_key.hpp"

#include "python/lib/py_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace _vko {

namespace detail {

// A cell stays empty (and is tried again) when interning fails.
PyObject* interned_int_name() {
  // The cell keeps the reference, so callers get a borrowed name and must not release it.
  static PyObject* name = nullptr;
  if (name == nullptr) name = PyUnicode_InternFromString("__int__");
  return name;
}

PyObject* interned_repr_name() {
  static PyObject* name = nullptr;
  if (name == nullptr) name = PyUnicode_InternFromString("__repr__");
  return name;
}

}  // namespace detail

namespace {

// 2^63 is exact as a double, while the largest int64, 2^63 - 1, would round up to it. Range tests
// therefore include -kTwo63 and exclude kTwo63.
constexpr double kTwo63 = 9223372036854775808.0;

// Discards whatever error a probing conversion left behind.
inline void drop_error() { PyErr_Clear(); }

std::string int64_decimal(std::int64_t v) {
  // The longest int64 text, "-9223372036854775808", has 20 characters, so the conversion cannot
  // run out of room and its error code is not looked at.
  char tmp[24];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
  return std::string(tmp, res.ptr);
}

// Counts by dividing by ten, with zero counting as one digit: 128 goes to 12, then 1, giving 3.
// Callers size buffers by it, so it must match what std::to_chars writes.
std::size_t decimal_digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Truth of `obj == x` for a new float x; -1 on error (error left set).
int equals_float_value(PyObject* obj, double x) {
  PyObject* f = PyFloat_FromDouble(x);
  if (f == nullptr) return -1;
  // The comparison may run the object's own Python code and return something other than a bool, so
  // its truth is asked for separately and can fail too.
  PyObject* cmp = PyObject_RichCompare(obj, f, Py_EQ);
  Py_DECREF(f);
  if (cmp == nullptr) return -1;
  int truth = PyObject_IsTrue(cmp);
  Py_DECREF(cmp);
  return truth;
}

std::optional<std::string> float_repr_text(double x) {
  PyObject* f = PyFloat_FromDouble(x);
  if (f == nullptr) return std::nullopt;
  auto text = repr_text(f);
  Py_DECREF(f);
  return text;
}

// `type.__repr__(obj)`: the text of the given type's own __repr__, whatever
// a subclass of it defines.
std::optional<std::string> type_repr_text(PyTypeObject* type, PyObject* obj) {
  PyObject* name = detail::interned_repr_name();
  if (name == nullptr) return std::nullopt;
  PyObject* method = PyObject_GetAttr(reinterpret_cast<PyObject*>(type), name);
  if (method == nullptr) return std::nullopt;
  // The method comes from the type, not the instance, so it is unbound and `obj` is passed as
  // self.
  PyObject* text = PyObject_CallFunctionObjArgs(method, obj, nullptr);
  Py_DECREF(method);
  if (text == nullptr) return std::nullopt;
  auto out = str_to_string(text);
  Py_DECREF(text);
  return out;
}

}  // namespace

std::string owned_canonical_str_key(std::string_view utf8) {
  std::string key;
  // The 5 is "str:" plus the second colon: "abc" needs 5 + 1 + 3 = 9 bytes for "str:3:abc".
  key.reserve(5 + decimal_digits(utf8.size()) + utf8.size());
  append_canonical_str_key(key, utf8);
  return key;
}

// The prefix keeps strings apart from numbers: the str "1" gives "str:1:1", the int 1 gives "1".
// The count is in bytes, not characters.
void append_canonical_str_key(std::string& out, std::string_view utf8) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, utf8.size()).ptr;
  out.append("str:", 4);
  out.append(digits, static_cast<std::size_t>(end - digits));
  out.push_back(':');
  out.append(utf8);
}

PyObject* new_str_holding_utf8(std::string_view utf8) {
  PyObject* s = PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
  if (s == nullptr) return nullptr;
  // A str that is not ASCII makes its UTF-8 form when first asked for it.
  Py_ssize_t n = 0;
  if (PyUnicode_AsUTF8AndSize(s, &n) == nullptr) {
    Py_DECREF(s);
    return nullptr;
  }
  return s;
}

// The view points into `buf` and goes stale once the buffer is written again or dies.
std::string_view write_int_decimal(InlineKeyBuffer& buf, std::int64_t v) {
  auto res = std::to_chars(buf.bytes, buf.bytes + InlineKeyBuffer::kCapacity, v);
  buf.len = static_cast<std::uint32_t>(res.ptr - buf.bytes);
  return buf.view();
}

std::optional<std::string> exact_int_decimal(PyObject* obj) {
  // Going through int's own __repr__ makes True read "1" and ignores a subclass's __repr__.
  return type_repr_text(&PyLong_Type, obj);
}

std::optional<std::string> float_key_canonical(PyObject* obj, double x) {
  // isfinite is needed because infinity equals its own trunc. Both 2.0 and an int 2 end up as "2",
  // and -0.0 casts to 0 and gives "0".
  if (std::isfinite(x) && std::trunc(x) == x) {
    if (x >= -kTwo63 && x < kTwo63) return int64_decimal(static_cast<std::int64_t>(x));
    PyObject* int_name = detail::interned_int_name();
    if (int_name == nullptr) return std::nullopt;
    // Beyond int64 the object's __int__ supplies the exact integer, so 1e20 gives
    // "100000000000000000000", the key of the equal int.
    PyObject* as_int = PyObject_CallMethodObjArgs(obj, int_name, nullptr);
    if (as_int != nullptr) {
      auto text = exact_int_decimal(as_int);
      Py_DECREF(as_int);
      return text;
    }
    // Without a working __int__ the object is still given one of the text forms below.
    drop_error();
  }
  PyTypeObject* tp = Py_TYPE(obj);
  if (tp == &PyFloat_Type) return repr_text(obj);
  if (PyFloat_Check(obj)) {
    // float's own text, whatever __repr__ a subclass defines.
    return type_repr_text(&PyFloat_Type, obj);
  }
  // An object that is no float but equals its float value takes that float's text, so both share a
  // key; an unequal one keeps its own repr.
  int eq = equals_float_value(obj, x);
  if (eq < 0) return std::nullopt;
  if (eq) return float_repr_text(x);
  return repr_text(obj);
}

std::optional<std::int64_t> int_item_value(PyObject* item, bool bools) noexcept {
  // With `bools` off, a bool fails the exact int test below, since its type is a subclass of int.
  if (bools && Py_IS_TYPE(item, &PyBool_Type)) return item == Py_True ? 1 : 0;
  if (!Py_IS_TYPE(item, &PyLong_Type)) return std::nullopt;
  // An exact int reports a value out of range through `overflow` alone and
  // raises nothing, so -1 is a value and a pending error is not ours.
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
  if (overflow != 0) return std::nullopt;
  return v;
}

// On failure `out` may already hold part of the text. On success no terminating null is written,
// so the returned length alone marks the end.
std::optional<std::size_t> write_int_tuple_key(PyObject* tuple, bool bools, char* out, std::size_t room) noexcept {
  const Py_ssize_t n = PyTuple_Size(tuple);
  if (n < 0) {
    drop_error();
    return std::nullopt;
  }
  char* p = out;
  char* const end = out + room;
  if (p == end) return std::nullopt;
  *p++ = '(';
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(tuple, i);
    if (item == nullptr) {
      drop_error();
      return std::nullopt;
    }
    const std::optional<std::int64_t> v = int_item_value(item, bools);
    if (!v) return std::nullopt;
    if (i > 0) {
      if (end - p < 2) return std::nullopt;
      *p++ = ',';
      *p++ = ' ';
    }
    const auto r = std::to_chars(p, end, *v);
    if (r.ec != std::errc()) return std::nullopt;
    p = r.ptr;
  }
  // A single item needs a trailing comma, as in "(5,)", so two characters must be left instead of
  // one.
  if (end - p < (n == 1 ? 2 : 1)) return std::nullopt;
  if (n == 1) *p++ = ',';
  *p++ = ')';
  return static_cast<std::size_t>(p - out);
}

std::optional<std::string> exact_int_tuple_canonical(PyObject* tuple) {
  const Py_ssize_t n = PyTuple_Size(tuple);
  // The empty tuple is left to the caller's general path.
  if (n <= 0) {
    if (n < 0) drop_error();
    return std::nullopt;
  }
  // Each item at most 20 characters and its ", ".
  std::string out(static_cast<std::size_t>(n) * 22 + 2, '\0');
  // The buffer covers the longest possible text, even one item's 1 + 20 + 2 = 23 characters
  // against 24, so failure here means an item did not qualify.
  const std::optional<std::size_t> size = write_int_tuple_key(tuple, true, out.data(), out.size());
  if (!size) return std::nullopt;
  out.resize(*size);
  return out;
}

int tuple_with_bools_as_ints(PyObject* tuple, PyObject** out) {
  *out = nullptr;
  Py_ssize_t n = PyTuple_Size(tuple);
  if (n < 0) return -1;
  // Stays null until the first replacement, so a tuple without bools is never copied.
  PyObject* result = nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(tuple, i);
    if (item == nullptr) {
      Py_XDECREF(result);
      return -1;
    }
    PyObject* repl = nullptr;
    if (Py_IS_TYPE(item, &PyBool_Type)) {
      int truth = PyObject_IsTrue(item);
      if (truth < 0 || (repl = PyLong_FromLong(truth)) == nullptr) {
        Py_XDECREF(result);
        return -1;
      }
    } else if (PyTuple_Check(item)) {
      // Nested tuples recurse on the C stack; the guard turns excessive depth into a Python error.
      if (Py_EnterRecursiveCall(" while building a node key")) {
        Py_XDECREF(result);
        return -1;
      }
      int rc = tuple_with_bools_as_ints(item, &repl);
      Py_LeaveRecursiveCall();
      if (rc < 0) {
        Py_XDECREF(result);
        return -1;
      }
    }
    // The first replacement creates the copy and fills in the items already passed. For (1, (True,
    // 2), 3) this happens at index 1: the 1 is copied, (1, 2) goes in, and the 3 follows
    // unchanged.
    if (repl != nullptr && result == nullptr) {
      result = PyTuple_New(n);
      if (result == nullptr) {
        Py_DECREF(repl);
        return -1;
      }
      for (Py_ssize_t j = 0; j < i; ++j) {
        PyObject* prev = PyTuple_GetItem(tuple, j);
        // PyTuple_GetItem lends its reference but PyTuple_SetItem takes one over, so an extra one
        // is needed.
        Py_INCREF(prev);
        PyTuple_SetItem(result, j, prev);
      }
    }
    if (result != nullptr) {
      if (repl == nullptr) {
        Py_INCREF(item);
        repl = item;
      }
      PyTuple_SetItem(result, i, repl);  // steals repl
    }
  }
  if (result == nullptr) return 0;
  *out = result;
  return 1;
}

// The first matching step decides, so the order is part of the key format. Probing steps clear
// their errors before the next one runs.
std::optional<std::string> node_key_to_string(PyObject* obj) {
  // 1. Strings, keyed by their raw UTF-8 bytes.
  if (PyUnicode_Check(obj)) {
    auto utf8 = str_utf8(obj);
    if (!utf8) return std::nullopt;
    return owned_canonical_str_key(*utf8);
  }
  // 2. Ints of any size and subclass (bool included).
  if (PyLong_Check(obj)) {
    long long v = PyLong_AsLongLong(obj);
    // -1 is also a real value; only a pending error tells it from a failure, so none may be
    // pending on entry.
    if (!(v == -1 && PyErr_Occurred())) return int64_decimal(v);
    drop_error();
    return exact_int_decimal(obj);
  }
  // 3. Floats and float subclasses.
  if (PyFloat_Check(obj)) {
    double x = PyFloat_AsDouble(obj);
    if (x == -1.0 && PyErr_Occurred()) return std::nullopt;
    return float_key_canonical(obj, x);
  }
  // 4. Exact tuples: repr with bools as 0/1.
  if (Py_IS_TYPE(obj, &PyTuple_Type)) {
    // An empty result here leaves no error set, so the general path can start directly.
    if (auto fast = exact_int_tuple_canonical(obj)) return fast;
    PyObject* rebuilt = nullptr;
    int rc = tuple_with_bools_as_ints(obj, &rebuilt);
    if (rc < 0) return std::nullopt;
    if (rc == 0) return repr_text(obj);
    auto text = repr_text(rebuilt);
    Py_DECREF(rebuilt);
    return text;
  }
  // 5. Objects with __index__.
  {
    long long v = PyLong_AsLongLong(obj);
    if (!(v == -1 && PyErr_Occurred())) return int64_decimal(v);
    // Both a missing __index__ and a value beyond int64 end here, and the object goes on to the
    // float test.
    drop_error();
  }
  // 6. Objects that read as a float and equal that float.
  {
    double x = PyFloat_AsDouble(obj);
    if (x == -1.0 && PyErr_Occurred()) {
      drop_error();
    } else {
      // Decimal("0.5") equals 0.5 and gets "0.5"; Decimal("0.1") differs from the float 0.1 and
      // falls through to its repr.
      int eq = equals_float_value(obj, x);
      if (eq < 0) drop_error();
      if (eq > 0) return float_key_canonical(obj, x);
    }
  }
  // 7. Tuple subclasses of small ints and bools print as plain tuples.
  if (PyTuple_Check(obj)) {
    if (auto fast = exact_int_tuple_canonical(obj)) return fast;
  }
  // 8. Everything else.
  return repr_text(obj);
}

// A borrowed result points at `buf`, which must outlive it and stay unwritten meanwhile.
std::optional<NodeKeyRef> canonical_node_key_in(PyObject* obj, InlineKeyBuffer& buf) {
  if (PyUnicode_Check(obj)) {
    auto utf8 = str_utf8(obj);
    if (!utf8) return std::nullopt;
    std::size_t n = utf8->size();
    std::size_t nd = decimal_digits(n);
    // With 120 bytes of text the key takes 4 + 3 + 1 + 120 = 128 and just fits; 121 bytes go to an
    // owned string.
    if (4 + nd + 1 + n > InlineKeyBuffer::kCapacity) {
      return NodeKeyRef::owned(owned_canonical_str_key(*utf8));
    }
    char* p = buf.bytes;
    std::memcpy(p, "str:", 4);
    p += 4;
    p = std::to_chars(p, p + nd, n).ptr;
    *p++ = ':';
    if (n > 0) std::memcpy(p, utf8->data(), n);
    p += n;
    buf.len = static_cast<std::uint32_t>(p - buf.bytes);
    return NodeKeyRef::borrowed(buf);
  }
  if (PyLong_Check(obj)) {
    long long v = PyLong_AsLongLong(obj);
    if (!(v == -1 && PyErr_Occurred())) {
      write_int_decimal(buf, v);
      return NodeKeyRef::borrowed(buf);
    }
    drop_error();
    auto text = exact_int_decimal(obj);
    if (!text) return std::nullopt;
    return NodeKeyRef::owned(std::move(*text));
  }
  auto text = node_key_to_string(obj);
  if (!text) return std::nullopt;
  return NodeKeyRef::owned(std::move(*text));
}

std::optional<std::int64_t> hash_key_as_dict_would(PyObject* obj) {
  Py_hash_t h = PyObject_Hash(obj);
  if (!(h == -1 && PyErr_Occurred())) return static_cast<std::int64_t>(h);
  PyObject *type, *value, *tb;
  // Fetching also clears the error, so the lookup below starts with none pending.
  PyErr_Fetch(&type, &value, &tb);
  PyObject* probe = PyDict_New();
  if (probe == nullptr) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return std::nullopt;
  }
  // Even an empty dict hashes the key first, so the lookup raises the dict's own error.
  PyObject* found = PyDict_GetItemWithError(probe, obj);
  (void)found;
  Py_DECREF(probe);
  if (PyErr_Occurred()) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
  } else {
    // The second hash attempt succeeded, so the first error is put back; a failure must leave one
    // set.
    PyErr_Restore(type, value, tb);
  }
  return std::nullopt;
}

bool require_hashable_node_key(PyObject* obj) {
  PyTypeObject* tp = Py_TYPE(obj);
  // Exact instances of these types hash without raising. Subclasses may define their own __hash__
  // and take the full test.
  if (tp == &PyBool_Type || tp == &PyFloat_Type || tp == &PyUnicode_Type || tp == &PyLong_Type) {
    return true;
  }
  return hash_key_as_dict_would(obj).has_value();
}

}  // namespace _vko
