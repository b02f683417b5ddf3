// Operations on the Python-side mirrors shared by the graph classes.
#include "python/classes/mirror_ops.hpp"

#include "python/binding/args.hpp"

#include <string_view>
#include <utility>

namespace _vko {

py::PyResult node_key_mirror_or_init(Guarded<py::Owned>& mirror, std::size_t n, DisplayAt display_at) {
  {
    std::lock_guard lock(mirror.mutex);
    if (mirror.value) return mirror.value;
  }
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned key, display_at(i));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), Py_None)));
  }
  py::Owned old;
  {
    std::lock_guard lock(mirror.mutex);
    old = std::exchange(mirror.value, d);
  }
  return d;
}

bool node_key_mirror_active(const Guarded<py::Owned>& mirror) {
  std::lock_guard lock(mirror.mutex);
  return static_cast<bool>(mirror.value);
}

py::Status node_key_mirror_insert(Guarded<py::Owned>& mirror, FunctionRef<py::PyResult()> display) {
  py::Owned held;
  {
    std::lock_guard lock(mirror.mutex);
    if (!mirror.value) return py::success;
    held = mirror.value;
  }
  VKO_TRY(py::Owned obj, display());
  return py::check(PyDict_SetItem(held.get(), obj.get(), Py_None));
}

void node_key_mirror_remove(Guarded<py::Owned>& mirror, PyObject* obj) {
  py::Owned held;
  {
    std::lock_guard lock(mirror.mutex);
    if (!mirror.value) return;
    held = mirror.value;
  }
  discard_dict_key(held.get(), obj);
}

py::PyResult cached_display_tuple(Guarded<std::optional<TaggedDict>>& cache, std::uint64_t tag,
                                  std::size_t n, DisplayAt display_at) {
  {
    std::lock_guard lock(cache.mutex);
    if (cache.value && cache.value->tag == tag) return cache.value->dict;
  }
  VKO_TRY(py::Owned t, py::take(PyTuple_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned obj, display_at(i));
    if (PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), obj.release()) < 0) return py::Error::raised();
  }
  std::optional<TaggedDict> old;
  {
    std::lock_guard lock(cache.mutex);
    old = std::exchange(cache.value, TaggedDict{tag, t});
  }
  return t;
}

void discard_dict_key(PyObject* dict, PyObject* key) {
  if (PyDict_DelItem(dict, key) < 0) PyErr_Clear();
}

py::PyResult graph_dict_name(PyObject* graph_dict) {
  py::Owned attrs = py::Owned::borrow(graph_dict);
  PyObject* v = PyDict_GetItemString(attrs.get(), "name");
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return py::take(PyUnicode_FromString(""));
  }
  py::Owned hold = py::Owned::borrow(v);
  VKO_TRY(std::string_view text, py::Str::convert(hold.get()));
  return py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

py::Status set_graph_dict_name(PyObject* graph_dict, PyObject* value) {
  auto text = py::Str::convert(value);
  if (!text) return std::move(text).error().for_argument("value");
  VKO_TRY(py::Owned s, py::take(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()))));
  py::Owned attrs = py::Owned::borrow(graph_dict);
  return py::check(PyDict_SetItemString(attrs.get(), "name", s.get()));
}

}  // namespace _vko
