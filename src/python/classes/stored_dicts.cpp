#include "python/classes/stored_dicts.hpp"

#include "python/binding/text.hpp"
#include "python/lib/conversions.hpp"

namespace _vko {

PyObject* StoredDictMaker::name_str(std::string_view name) {
  for (auto& [text, obj] : names_)
    if (text == name) return obj.get();
  py::Owned s = py::text_to_str(name);
  if (!s) return nullptr;
  PyObject* out = s.get();
  if (names_.size() < kMaxNames) {
    names_.emplace_back(std::string(name), std::move(s));
    return out;
  }
  // Past the few names a listing meets, the newest name takes the last place.
  names_.back() = {std::string(name), std::move(s)};
  return out;
}

py::PyResult StoredDictMaker::operator()(const vko_runtime::AttrMap* stored) {
  using Kind = vko_runtime::RoveVazir::Kind;
  py::Owned d = py::Owned::steal(PyDict_New());
  if (!d) return py::Error::raised();
  if (!stored) return d;
  for (const auto& [name, value] : *stored) {
    // A nested map goes through the general converter (it guards the depth).
    if (value.kind() == Kind::Map) return attr_map_to_pydict(*stored);
  }
  for (const auto& [name, value] : *stored) {
    PyObject* key = name_str(name);
    if (!key) return py::Error::raised();
    VKO_TRY(py::Owned v, cgse_value_to_py(value));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key, v.get())));
  }
  return d;
}

}  // namespace _vko
