// Plain attribute dicts read in one walk.
#include "python/lib/plain_attr_dict.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace _vko {

namespace {

// The UTF-8 text of an exact str; nothing (error dropped) without one.
std::optional<std::string_view> utf8_of(PyObject* s) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s, &size);
  if (!data) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

// Whether the plain value `v` converts to a value that writing over `stored`
// would leave as it is (the stores' test: a NaN equals nothing, 0.0 and -0.0
// differ).
bool plain_value_equals(PyObject* v, const vko_runtime::RoveVazir& stored) {
  PyTypeObject* tp = Py_TYPE(v);
  if (tp == &PyFloat_Type) {
    const double* f = stored.if_float();
    return f && vko_runtime::floats_identical(*f, PyFloat_AsDouble(v));
  }
  if (tp == &PyBool_Type) {
    const bool* b = stored.if_bool();
    return b && *b == (v == Py_True);
  }
  if (tp == &PyLong_Type) {
    const std::int64_t* i = stored.if_int();
    if (!i) return false;
    const long long n = PyLong_AsLongLong(v);
    if (n == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return *i == static_cast<std::int64_t>(n);
  }
  if (tp == &PyUnicode_Type) {
    const std::string* t = stored.if_string();
    if (!t) return false;
    const std::optional<std::string_view> text = utf8_of(v);
    return text && *text == *t;
  }
  return false;
}

}  // namespace

bool live_dict_shows(PyObject* dict, const vko_runtime::AttrMap* stored) {
  return stored ? plain_dict_equals_map(dict, *stored) : PyDict_Size(dict) == 0;
}

bool plain_dict_equals_map(PyObject* dict, const vko_runtime::AttrMap& stored) {
  // Exact str names are distinct texts: with as many entries as the map and
  // each found equal in it, the two maps are equal.
  if (PyDict_Size(dict) != static_cast<Py_ssize_t>(stored.size())) return false;
  // A dict made from the map lists the names in the map's order: the entry
  // at the same place is tried before the map is searched.
  const auto* const first = stored.begin();
  const std::size_t size = stored.size();
  std::size_t place = 0;
  Py_ssize_t pos = 0;
  PyObject* k = nullptr;
  PyObject* v = nullptr;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (!PyUnicode_CheckExact(k)) return false;
    const std::optional<std::string_view> name = utf8_of(k);
    if (!name) return false;
    const auto* entry = place < size && first[place].first == *name ? first + place : stored.find(*name);
    ++place;
    if (entry == stored.end() || !plain_value_equals(v, entry->second)) return false;
  }
  return true;
}

std::optional<PlainAttrDict> plain_attr_dict(PyObject* dict) {
  PlainAttrDict out;
  const Py_ssize_t n = PyDict_Size(dict);
  if (n > 1) out.map.reserve(static_cast<std::size_t>(n));
  bool ordered = true;
  bool first = true;
  std::string_view previous;
  Py_ssize_t pos = 0;
  PyObject* k = nullptr;
  PyObject* v = nullptr;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (!PyUnicode_CheckExact(k)) return std::nullopt;
    const std::optional<std::string_view> name = utf8_of(k);
    if (!name) return std::nullopt;
    vko_runtime::RoveVazir value;
    PyTypeObject* tp = Py_TYPE(v);
    if (tp == &PyFloat_Type) {
      value = vko_runtime::RoveVazir(PyFloat_AsDouble(v));
    } else if (tp == &PyBool_Type) {
      value = vko_runtime::RoveVazir(v == Py_True);
    } else if (tp == &PyLong_Type) {
      const long long i = PyLong_AsLongLong(v);
      if (i == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
      }
      value = vko_runtime::RoveVazir(static_cast<std::int64_t>(i));
    } else if (tp == &PyUnicode_Type) {
      const std::optional<std::string_view> text = utf8_of(v);
      if (!text) return std::nullopt;
      value = vko_runtime::RoveVazir(std::string(*text));
    } else {
      return std::nullopt;
    }
    if (!first && !(previous < *name)) ordered = false;
    first = false;
    previous = *name;
    out.map.insert_or_assign(std::string(*name), std::move(value));
  }
  out.in_store_order = ordered;
  return out;
}

}  // namespace _vko
