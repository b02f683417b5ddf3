// Small text helpers shared by the binding layer.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "python/binding/ref.hpp"

namespace _vko::py {

// A new `str` from UTF-8 text (invalid bytes become U+FFFD); empty with an error set on failure.
Owned text_to_str(std::string_view text) noexcept;
// The UTF-8 text of a `str` (lone surrogates escaped); empty text and no error on failure.
std::string str_to_text(PyObject* s);
// `__name__` and `__qualname__` of a type.
std::string type_name(PyTypeObject* type);
std::string type_qualname(PyTypeObject* type);

}  // namespace _vko::py
