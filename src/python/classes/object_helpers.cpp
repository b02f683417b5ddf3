// Small helpers over Python objects shared by the graph classes.
#include "python/classes/object_helpers.hpp"

#include <optional>
#include <utility>

#include "python/lib/node_key.hpp"

namespace _vko {

py::PyResult new_str(std::string_view text) {
  // The explicit length lets `text` hold NUL bytes or lack a terminator.
  return py::take(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

py::Result<std::string> canonical_key(PyObject* obj) {
  std::optional<std::string> k = node_key_to_string(obj);
  // An empty optional means the Python error is already set, so it is passed on, not replaced.
  if (!k) return py::Error::raised();
  return std::move(*k);
}

py::Status require_hashable(PyObject* obj) {
  // Only success matters here; no hash value is returned.
  if (!hash_key_as_dict_would(obj)) return py::Error::raised();
  return py::success;
}

}  // namespace _vko
