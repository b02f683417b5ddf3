/*
 * Maps an edge-key object to a tagged string by trying a fixed sequence of forms: text, integer,
 * float, tuple holding bools, and finally type name with repr. The first form that fits decides,
 * so the order is part of the result. A probe that fails has its Python error cleared before the
 * next one runs, whereas an empty return leaves the error set for the caller.
 */
#include "python/lib/edge_key.hpp"

#include <cmath>

#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "runtime/number_text.hpp"

namespace _vko {

namespace {

// 2^63 is exact as a double but INT64_MAX is not, hence the strict upper bound where this is used.
constexpr double kTwo63 = 9223372036854775808.0;

// The type name comes from `key` and the repr from `shown`. They differ just for tuples with
// bools: (True, 2) is shown as (1, 2).
std::optional<std::string> typed_repr_key(PyObject* key, PyObject* shown) {
  auto name = type_name_text(key);
  if (!name) return std::nullopt;
  auto text = repr_text(shown);
  if (!text) return std::nullopt;
  std::string out;
  out.reserve(name->size() + 1 + text->size());
  out.append(*name);
  out.push_back(':');
  out.append(*text);
  return out;
}

// Lookup string of a key that equals the float `x`.
std::optional<std::string> float_equal_key(PyObject* key, double x) {
  if (std::isfinite(x) && std::trunc(x) == x) {
    // In this range the cast is exact: 2.0 gives "int:2", and -0.0 gives "int:0" like 0.
    if (x >= -kTwo63 && x < kTwo63) {
      InlineKeyBuffer buf;
      return prefixed_edge_key("int:", write_int_decimal(buf, static_cast<std::int64_t>(x)));
    }
    // Beyond 64 bits the key itself is asked for its integer, so that 1e20 gets the same digits as
    // the int 10**20.
    PyObject* int_name = detail::interned_int_name();
    if (int_name == nullptr) return std::nullopt;
    PyObject* as_int = PyObject_CallMethodObjArgs(key, int_name, nullptr);
    if (as_int != nullptr) {
      auto digits = exact_int_decimal(as_int);
      Py_DECREF(as_int);
      if (!digits) return std::nullopt;
      return prefixed_edge_key("int:", *digits);
    }
    PyErr_Clear();
  }
  return "float:" + lookup_float_text(x);
}

}  // namespace

std::string prefixed_edge_key(std::string_view tag, std::string_view bytes) {
  std::string out;
  out.reserve(tag.size() + bytes.size());
  out.append(tag);
  out.append(bytes);
  return out;
}

std::string lookup_float_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  vko_runtime::ShortestDigits sd = vko_runtime::shortest_digits(x);
  std::string_view d = sd.view();
  std::string out;
  if (sd.negative) out.push_back('-');
  double ax = std::fabs(x);
  if (ax == 0.0 || (ax >= 1e-4 && ax < 1e16)) {
    int e = sd.exponent;
    if (ax == 0.0) {
      out.append("0.0");
    } else if (e >= 0) {
      // The exponent belongs to the first digit, so e + 1 digits stand before the point. Digits
      // "15" with e = 3 give "1500.0"; "1225" with e = 1 gives "12.25".
      std::size_t int_len = static_cast<std::size_t>(e) + 1;
      if (d.size() <= int_len) {
        out.append(d);
        out.append(int_len - d.size(), '0');
        out.append(".0");
      } else {
        out.append(d.substr(0, int_len));
        out.push_back('.');
        out.append(d.substr(int_len));
      }
    } else {
      out.append("0.");
      // Digits "5" with e = -2 take one zero here, giving "0.05".
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(d);
    }
    return out;
  }
  out.push_back(d[0]);
  if (d.size() > 1) {
    out.push_back('.');
    out.append(d.substr(1));
  }
  out.push_back('e');
  // The exponent has no padding or plus sign, unlike Python's repr, which writes 1e-05 and 1e+20.
  out.append(std::to_string(sd.exponent));
  return out;
}

std::optional<std::string> edge_key_lookup_string(PyObject* key) {
  // 1. Text.
  if (PyUnicode_Check(key)) {
    if (auto utf8 = str_utf8(key)) return prefixed_edge_key("str:", *utf8);
    PyErr_Clear();
  }
  // 2. Integers, also through __index__.
  {
    long long v = PyLong_AsLongLong(key);
    // -1 is also a valid value, so only a pending error marks failure.
    if (!(v == -1 && PyErr_Occurred())) {
      InlineKeyBuffer buf;
      return prefixed_edge_key("int:", write_int_decimal(buf, v));
    }
    PyErr_Clear();
    // An int that gets here overflowed 64 bits. Other objects go on to the float step.
    if (PyLong_Check(key)) {
      auto digits = exact_int_decimal(key);
      if (!digits) return std::nullopt;
      return prefixed_edge_key("int:", *digits);
    }
  }
  // 3-4. Keys that read as a float and equal it.
  {
    double x = PyFloat_AsDouble(key);
    if (x == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
    } else {
      int eq = 1;
      // An exact float skips the comparison, which NaN would fail, and so becomes "float:NaN".
      // Other types must equal their float value: Decimal("0.5") does, Decimal("0.1") does not. A
      // comparison that raises counts as unequal.
      if (!Py_IS_TYPE(key, &PyFloat_Type)) {
        PyObject* f = PyFloat_FromDouble(x);
        if (f == nullptr) return std::nullopt;
        PyObject* cmp = PyObject_RichCompare(key, f, Py_EQ);
        Py_DECREF(f);
        eq = cmp == nullptr ? -1 : PyObject_IsTrue(cmp);
        Py_XDECREF(cmp);
        if (eq < 0) PyErr_Clear();
      }
      if (eq > 0) return float_equal_key(key, x);
    }
  }
  // 5. Tuples with bools inside compare as their 0/1 form.
  if (PyTuple_Check(key)) {
    PyObject* rebuilt = nullptr;
    int rc = tuple_with_bools_as_ints(key, &rebuilt);
    if (rc < 0) return std::nullopt;
    if (rc > 0) {
      auto out = typed_repr_key(key, rebuilt);
      Py_DECREF(rebuilt);
      return out;
    }
  }
  // 6. Everything else.
  return typed_repr_key(key, key);
}

py::Error missing_key_error(PyObject* key) {
  // PyErr_SetObject would spread a bare tuple over the exception's arguments, turning key (1, 2)
  // into KeyError(1, 2); the outer tuple prevents that.
  PyObject* args = PyTuple_Pack(1, key);
  if (args == nullptr) return py::Error::raised();
  PyErr_SetObject(PyExc_KeyError, args);
  Py_DECREF(args);
  return py::Error::raised();
}

}  // namespace _vko
