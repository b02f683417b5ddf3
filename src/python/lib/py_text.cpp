/*
 * Turns Python objects into UTF-8 text through two routes. The strict route borrows the str's own
 * UTF-8 buffer and copies it; the lossy one tries that first and rewrites the text only when
 * encoding fails. The object helpers obtain a str, convert it and then drop their reference, which
 * is possible because the result is an owned copy.
 */
#include "python/lib/py_text.hpp"

namespace _vko {

std::optional<std::string_view> str_utf8(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (p == nullptr) return std::nullopt;
  return std::string_view(p, static_cast<std::size_t>(n));
}

std::optional<std::string> str_to_string(PyObject* s) {
  auto v = str_utf8(s);
  if (!v) return std::nullopt;
  return std::string(*v);
}

std::optional<std::string> lossy_text(PyObject* s) {
  if (auto fast = str_utf8(s)) return std::string(*fast);
  // Only an encoding failure can be repaired; another error, such as running out of memory, stays
  // set for the caller.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::nullopt;
  PyErr_Clear();
  PyObject* raw = PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass");
  if (raw == nullptr) return std::nullopt;
  char* data = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_AsStringAndSize(raw, &data, &n) < 0) {
    Py_DECREF(raw);
    return std::nullopt;
  }
  // Decoding reads the buffer inside raw, so raw is released only afterwards. For example, a lone
  // U+D800 arrives as the bytes ED A0 80, none of which decodes.
  PyObject* repaired = PyUnicode_DecodeUTF8(data, n, "replace");
  Py_DECREF(raw);
  if (repaired == nullptr) return std::nullopt;
  auto out = str_to_string(repaired);
  Py_DECREF(repaired);
  return out;
}

std::optional<std::string> lossy_str_of(PyObject* obj) {
  PyObject* s = PyObject_Str(obj);
  if (s == nullptr) return std::nullopt;
  auto out = lossy_text(s);
  Py_DECREF(s);
  return out;
}

std::optional<std::string> repr_text(PyObject* obj) {
  PyObject* r = PyObject_Repr(obj);
  if (r == nullptr) return std::nullopt;
  auto text = str_to_string(r);
  Py_DECREF(r);
  return text;
}

std::optional<std::string> type_name_text(PyObject* obj) {
  PyObject* name =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__name__");
  if (name == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // A metaclass can make __name__ something other than a str, and such a value goes through str()
  // first.
  if (PyUnicode_Check(name)) {
    out = lossy_text(name);
  } else {
    out = lossy_str_of(name);
  }
  Py_DECREF(name);
  return out;
}

}  // namespace _vko
