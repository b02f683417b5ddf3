// Helpers of the bulk attribute setters shared by the graph classes.
#include "python/classes/attr_setters.hpp"

namespace _vko::attr_setters {

// Small steps behind the setter templates: an edge's dict key becomes two canonical node keys, and
// a value or a whole mapping is written into an attribute dict, with a Python exception handed
// back as an error result.
py::Status set_in(PyObject* d, PyObject* name, PyObject* value) {
  return py::check(PyDict_SetItem(d, name, value));
}

py::Status update_with(PyObject* d, PyObject* source) {
  py::Owned r = py::Owned::steal(PyObject_CallMethod(d, "update", "O", source));
  if (!r) return py::Error::raised();
  return py::success;
}

py::Result<py::Owned> name_arg(py::Args& a, std::size_t i) {
  VKO_TRY(std::string_view text, a.get<py::Str>(i));
  py::Owned s = py::Owned::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!s) return py::Error::raised();
  return s;
}

py::Result<std::optional<std::pair<std::string, std::string>>> edge_entry_keys(PyObject* key,
                                                                              bool raise_len_error) {
  const Py_ssize_t n = PyObject_Size(key);
  if (n < 0) {
    if (raise_len_error) return py::Error::raised();
    // The walk goes on after a skipped entry, so the exception from len() must not stay set.
    PyErr_Clear();
    return std::optional<std::pair<std::string, std::string>>();
  }
  // Length is the one test made here, not the type: the string "ab" passes and gives the endpoints
  // "a" and "b".
  if (n != 2) return std::optional<std::pair<std::string, std::string>>();
  VKO_TRY(py::Owned u, py::take(PySequence_GetItem(key, 0)));
  VKO_TRY(py::Owned v, py::take(PySequence_GetItem(key, 1)));
  VKO_TRY(std::string ku, canonical_key(u.get()));
  VKO_TRY(std::string kv, canonical_key(v.get()));
  return std::optional<std::pair<std::string, std::string>>(std::pair(std::move(ku), std::move(kv)));
}

}  // namespace _vko::attr_setters
