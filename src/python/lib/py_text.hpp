// Text out of Python objects, shared by the key builders and the conversions.
// All functions need the interpreter lock; on failure the Python error is set
// and the optional is empty.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

namespace _vko {

// UTF-8 bytes of a str, borrowed from the str object itself (lives as long
// as the object). A str holding a lone surrogate fails with
// UnicodeEncodeError.
std::optional<std::string_view> str_utf8(PyObject* s);
std::optional<std::string> str_to_string(PyObject* s);

// UTF-8 text of a str that never fails on content: the text is encoded with
// "surrogatepass" and every invalid byte sequence then becomes U+FFFD, so a
// lone surrogate turns into three U+FFFD characters.
std::optional<std::string> lossy_text(PyObject* s);

// str(obj) taken lossily; the error of str() passes through.
std::optional<std::string> lossy_str_of(PyObject* obj);

// repr(obj) as UTF-8 (repr texts of well-behaved objects are always
// encodable; a repr holding a lone surrogate fails like str_utf8).
std::optional<std::string> repr_text(PyObject* obj);

// The __name__ of the object's type, taken lossily.
std::optional<std::string> type_name_text(PyObject* obj);

}  // namespace _vko
