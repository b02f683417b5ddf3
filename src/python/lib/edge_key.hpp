// Edge-key lookup strings: two multigraph edge-key objects name the same key
// exactly when their lookup strings are equal. 1, 1.0 and True share "int:1";
// "1" is "str:1"; other objects are "<type name>:<repr>". Interpreter lock
// held; failures leave the Python error set and return an empty optional.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "python/binding/error.hpp"

namespace _vko {

std::optional<std::string> edge_key_lookup_string(PyObject* key);

// `tag` (4 bytes, "int:" or "str:") followed by `bytes`, allocated once.
std::string prefixed_edge_key(std::string_view tag, std::string_view bytes);

// Float text of lookup strings: shortest round-trip digits, plain decimal for
// 1e-4 <= |x| < 1e16 ("0.5", "-2.25"), otherwise "1e-5", "1.5e-7", "1e20";
// "NaN", "inf", "-inf" for the non-finite.
std::string lookup_float_text(double x);

// The KeyError of item access for a missing node: its only argument is
// `key` itself, also when it is a tuple. The error is set at once and
// returned as raised.
py::Error missing_key_error(PyObject* key);

}  // namespace _vko
