/*
 * These helpers tell edge keys from edge data for the multigraph templates and turn Python
 * failures into plain answers or errors to return. A row's third item goes through
 * dict_from_update, a non-dict fourth through update_through_dict. Where a failure is itself an
 * answer, the pending exception is cleared first, since later PyErr_Occurred tests would otherwise
 * see it.
 */
#include "python/classes/multi_keys.hpp"

#include "python/bridge/errors.hpp"
#include "python/lib/py_text.hpp"

namespace _vko::multi_keys {

bool key_is_int(PyObject* key, std::uint64_t k) {
  const long value = PyLong_AsLong(key);
  // -1 is also a real value, so only a pending exception marks failure: 2**70 overflows and "1" is
  // a TypeError, both answering no.
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  // The sign is tested before the cast, which would turn -1 into 2^64-1.
  return value >= 0 && static_cast<std::uint64_t>(value) == k;
}

py::Result<py::Owned> dict_from_update(PyObject* data) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  py::Owned update = py::Owned::steal(PyObject_GetAttrString(d.get(), "update"));
  if (!update) return py::Error::raised();
  py::Owned r = py::Owned::steal(PyObject_CallFunctionObjArgs(update.get(), data, nullptr));
  if (r) return d;
  // Data such as 7 or "ab" ends here; entries copied before the failure are dropped with d.
  if (PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError)) {
    PyErr_Clear();
    return py::Owned();
  }
  return py::Error::raised();
}

py::Status update_through_dict(PyObject* d, PyObject* x) {
  VKO_TRY(py::Owned e, py::take(PyDict_New()));
  py::Owned update = py::Owned::steal(PyObject_GetAttrString(e.get(), "update"));
  if (!update) return py::Error::raised();
  VKO_TRY(py::Owned r, py::take(PyObject_CallFunctionObjArgs(update.get(), x, nullptr)));
  // d changes only once x has been read whole, so a bad pair midway leaves it untouched.
  return py::check(PyDict_Update(d, e.get()));
}

py::Error edge_list_error() { return error_to_py(ErrorKind::general, "Input is not a valid edge list"); }

py::Error not_an_edge_list(py::Error e) {
  if (e.matches(PyExc_TypeError)) return edge_list_error();
  return e;
}

py::Error edge_missing(PyObject* u, PyObject* v) {
  std::optional<std::string> ru = repr_text(u);
  if (!ru) return py::Error::raised();
  std::optional<std::string> rv = repr_text(v);
  if (!rv) return py::Error::raised();
  return bridge::edge_not_in_graph(*ru, *rv);
}

py::Error node_missing(PyObject* n) {
  std::optional<std::string> r = repr_text(n);
  if (!r) return py::Error::raised();
  return bridge::node_not_in_graph(ErrorKind::general, *r);
}

py::Result<bool> has_attribute(PyObject* obj, const char* name) {
  py::Owned value = py::Owned::steal(PyObject_GetAttrString(obj, name));
  if (value) return true;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return py::Error::raised();
  PyErr_Clear();
  return false;
}

bool exact_int_str_keyed_ctor_tuple(PyObject* item) {
  if (!PyTuple_Check(item)) return false;
  const Py_ssize_t n = PyTuple_Size(item);
  if (n != 3 && n != 4) return false;
  // Exact checks turn away subclasses, bool included: (True, 2, 0) goes through
  // normalize_ctor_edge_item instead.
  auto exact = [](PyObject* o) { return PyLong_CheckExact(o) || PyUnicode_CheckExact(o); };
  if (!exact(PyTuple_GetItem(item, 0)) || !exact(PyTuple_GetItem(item, 1)) || !exact(PyTuple_GetItem(item, 2)))
    return false;
  return n == 3 || PyDict_CheckExact(PyTuple_GetItem(item, 3));
}

}  // namespace _vko::multi_keys
