// Shared mirror machinery of the graph classes: the display-object rule.
#include "python/classes/mirror.hpp"

#include <string_view>

#include "python/lib/conversions.hpp"

namespace _vko {

bool display_objs_conflict(PyObject* a, PyObject* b) noexcept {
  if (a == b) return false;
  if (Py_TYPE(a) != Py_TYPE(b)) return true;
  int eq = PyObject_RichCompareBool(a, b, Py_EQ);
  if (eq < 0) {
    PyErr_Clear();
    return true;
  }
  return eq == 0;
}

bool is_plain_batch_node(PyObject* o) {
  auto scalar = [](PyObject* x) {
    const unsigned long flags = PyType_GetFlags(Py_TYPE(x));
    return (flags & (Py_TPFLAGS_LONG_SUBCLASS | Py_TPFLAGS_UNICODE_SUBCLASS)) != 0 ||
           PyFloat_Check(x);
  };
  if (scalar(o)) return true;
  if (!PyTuple_Check(o)) return false;
  const Py_ssize_t n = PyTuple_Size(o);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(o, i);
    if (!item || !scalar(item)) {
      if (!item) PyErr_Clear();
      return false;
    }
  }
  return true;
}

bool same_key_objs_conflict(PyObject* a, PyObject* b) noexcept {
  if (a == b) return false;
  if (Py_TYPE(a) != Py_TYPE(b)) return true;
  if (PyLong_CheckExact(a) || PyUnicode_CheckExact(a)) return false;
  return display_objs_conflict(a, b);
}

bool dict_rebuilds_from_store(PyObject* dict) noexcept {
  // The store keeps names in byte order: the dict comes back in its own order
  // only when its keys already stand in that order.
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  std::string_view previous;
  bool first = true;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (!PyUnicode_CheckExact(k)) return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(k, &size);
    if (!data) {
      PyErr_Clear();
      return false;
    }
    const std::string_view name(data, static_cast<std::size_t>(size));
    if (!first && !(previous < name)) return false;
    previous = name;
    first = false;
  }
  return attr_dict_is_batch_lossless(dict);
}

}  // namespace _vko
