// Attribute values between Python objects and the store's RoveVazir/AttrMap.
//
// Python -> store: exact bool/float/int(64-bit)/str first, then graph
// objects ("<Graph>"), dicts (nested maps), and a fallback chain (str
// subclass, NumPy bool, __index__, __float__, lossy str()). Store -> Python:
// bool, int, float, str, dict with str keys in byte order. All functions need
// the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

struct AttrMapWithMirror {
  AttrMap map;
  py::Owned mirror;  // a new dict with the caller's own key and value objects
};

py::Result<RoveVazir> py_value_to_cgse(PyObject* value);
// py_value_to_cgse of an exact bool, float or int of 64 bits, which runs no
// Python code and sets no error; nothing for any other value.
inline std::optional<RoveVazir> exact_number_to_cgse(PyObject* value) noexcept {
  PyTypeObject* tp = Py_TYPE(value);
  if (tp == &PyBool_Type) return RoveVazir(value == Py_True);
  if (tp == &PyFloat_Type) return RoveVazir(PyFloat_AsDouble(value));
  if (tp == &PyLong_Type) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (!overflow) return RoveVazir(static_cast<std::int64_t>(v));
  }
  return std::nullopt;
}
// exact_number_to_cgse(value)->as_f64() without the value between: false
// (and `out` untouched) where exact_number_to_cgse gives nothing.
inline bool exact_number_as_f64(PyObject* value, double& out) noexcept {
  PyTypeObject* tp = Py_TYPE(value);
  if (tp == &PyFloat_Type) {
    out = PyFloat_AsDouble(value);
    return true;
  }
  if (tp == &PyLong_Type) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow) return false;
    out = static_cast<double>(static_cast<std::int64_t>(v));
    return true;
  }
  if (tp == &PyBool_Type) {
    out = value == Py_True ? 1.0 : 0.0;
    return true;
  }
  return false;
}
py::Result<AttrMap> py_dict_to_attr_map(PyObject* dict);
// py_dict_to_attr_map of the one-entry dict {name: value}, without the dict:
// `name_text` is the UTF-8 text of an exact str name. The value is converted
// one nesting level down, as inside that dict.
py::Result<AttrMap> py_single_attr_to_map(std::string_view name_text, PyObject* value);
py::Result<AttrMapWithMirror> py_dict_to_attr_map_with_mirror(PyObject* dict);

// Only the dict {'weight': <exact float>} (exact str key) is served; any
// other dict gives an empty optional.
py::Result<std::optional<AttrMapWithMirror>> single_weight_float_attr_map_with_mirror(
    PyObject* dict);

py::PyResult cgse_value_to_py(const RoveVazir& value);
py::PyResult attr_map_to_pydict(const AttrMap& map);

// True when every value survives the store unchanged in value and type:
// exact str, bool, float, or int in the signed 64-bit range.
bool attr_dict_is_batch_lossless(PyObject* dict);

// False when a list/tuple batch holds a (u, v, dict) row whose dict is not
// batch-lossless; anything that is no list or tuple is not iterated (true).
py::Result<bool> ebunch_batch_lossless(PyObject* ebunch);

// Deep copies of attribute dicts; copy.deepcopy is called only when some
// value could be mutated.
py::PyResult deepcopy_py_dict(PyObject* deepcopy, PyObject* dict);
py::PyResult deepcopy_py_dict_memo(PyObject* deepcopy, PyObject* dict, PyObject* memo);
py::Result<AttrMapWithMirror> deepcopy_py_dict_with_attr_map(PyObject* deepcopy, PyObject* dict);

// The text under which a dict key is stored.
py::Result<std::string> attr_key_text(PyObject* key);

}  // namespace _vko
