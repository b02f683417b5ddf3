// Small helpers over Python objects that the four graph classes, their views
// and the bridge share: exact built-in type tests, new strs, canonical node
// keys and the hashability check of a node. Interpreter lock held throughout.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "python/binding/error.hpp"

namespace _vko {

// True for objects of exactly one of the listed built-in types.
inline bool is_exact_int(PyObject* o) noexcept { return Py_TYPE(o) == &PyLong_Type; }
inline bool is_exact_str(PyObject* o) noexcept { return Py_TYPE(o) == &PyUnicode_Type; }
inline bool is_exact_bool(PyObject* o) noexcept { return Py_TYPE(o) == &PyBool_Type; }
inline bool is_exact_float(PyObject* o) noexcept { return Py_TYPE(o) == &PyFloat_Type; }
inline bool is_exact_str_or_int(PyObject* o) noexcept { return is_exact_str(o) || is_exact_int(o); }

// A new str from UTF-8 text (invalid bytes replaced).
py::PyResult new_str(std::string_view text);

// The canonical key of `obj`; the Python error of key formation on failure.
py::Result<std::string> canonical_key(PyObject* obj);

// Hashes `obj` as a dict lookup would; the dict's own TypeError on failure.
py::Status require_hashable(PyObject* obj);

}  // namespace _vko
