// Unpacking of edge items shared by the graph classes.
#include "python/classes/unpack.hpp"

#include "python/binding/exceptions.hpp"

#include <string>

namespace _vko {

// Exact three-tuples are copied straight across. Anything else goes through its iterator, which is
// pulled a fourth time to prove that it has ended. On failure `out` may already hold the first
// values.
py::Status weighted_edge_triplet(PyObject* item, py::Owned out[3]) {
  if (PyTuple_CheckExact(item) && PyTuple_Size(item) == 3) {
    for (Py_ssize_t i = 0; i < 3; ++i) out[i] = py::Owned::borrow(PyTuple_GetItem(item, i));
    return py::success;
  }
  py::Owned it = py::Owned::steal(PyObject_GetIter(item));
  if (!it) {
    PyErr_Clear();
    std::string name = "object";
    py::Owned n = py::Owned::steal(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(item)), "__name__"));
    if (n && PyUnicode_Check(n.get())) {
      if (const char* s = PyUnicode_AsUTF8AndSize(n.get(), nullptr)) name = s;
    }
    // Drops an error left by the name lookup or the UTF-8 conversion; the message then says
    // "object".
    PyErr_Clear();
    return error_to_py(ErrorKind::type, "cannot unpack non-iterable " + name + " object");
  }
  for (int i = 0; i < 3; ++i) {
    out[i] = py::Owned::steal(PyIter_Next(it.get()));
    if (!out[i]) {
      // A null from PyIter_Next means either a raised error, which is passed on, or the end. At
      // the end `i` equals the values received, so a two-item list reports "got 2".
      if (PyErr_Occurred()) return py::Error::raised();
      return error_to_py(ErrorKind::value, "not enough values to unpack (expected 3, got " + std::to_string(i) + ")");
    }
  }
  py::Owned extra = py::Owned::steal(PyIter_Next(it.get()));
  if (!extra) {
    if (PyErr_Occurred()) return py::Error::raised();
    return py::success;
  }
  // From Python 3.14 on, exact dicts, tuples and lists report their length, so a five-item list
  // ends in "got 5". Subclasses and other iterables get the text without a count.
  const bool modern = Py_Version >= 0x030E0000;
  PyTypeObject* t = Py_TYPE(item);
  if (modern && (t == &PyDict_Type || t == &PyTuple_Type || t == &PyList_Type)) {
    const Py_ssize_t n = PyObject_Size(item);
    if (n >= 0)
      return error_to_py(ErrorKind::value, "too many values to unpack (expected 3, got " + std::to_string(n) + ")");
    PyErr_Clear();
  }
  return error_to_py(ErrorKind::value, "too many values to unpack (expected 3)");
}

}  // namespace _vko
