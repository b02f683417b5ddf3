/*
 * Converts between UTF-8 text and Python strings for places where altered text serves better than
 * an error; the interpreter lock must be held.
 */
#include "python/binding/text.hpp"

namespace _vko::py {

Owned text_to_str(std::string_view text) noexcept {
    return Owned::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

std::string str_to_text(PyObject* s) {
    Py_ssize_t n = 0;
    if (const char* p = PyUnicode_AsUTF8AndSize(s, &n)) return std::string(p, static_cast<size_t>(n));
    PyErr_Clear();
    Owned bytes = Owned::steal(PyUnicode_AsEncodedString(s, "utf-8", "backslashreplace"));
    if (!bytes) {
        PyErr_Clear();
        return {};
    }
    char* data = nullptr;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &n) < 0) {
        PyErr_Clear();
        return {};
    }
    return std::string(data, static_cast<size_t>(n));
}

namespace {
// Takes over the reference in `name`; null gives "?" and clears the error.
std::string name_of(PyObject* name) {
    if (!name) {
        PyErr_Clear();
        return "?";
    }
    std::string out = str_to_text(name);
    Py_DECREF(name);
    return out;
}
}  // namespace

std::string type_name(PyTypeObject* type) { return name_of(PyType_GetName(type)); }
std::string type_qualname(PyTypeObject* type) { return name_of(PyType_GetQualName(type)); }

}  // namespace _vko::py
