// Function records, their entry routines and the registration of names in a module.
//
// A module function is a body `py::PyResult body(py::Args& a)` plus one line in its
// subsystem's ordered table:
//
//     py::fn<&shortest_path>("shortest_path(g, source=None, target=None)", "Doc body.")
//
// The record's documentation is the signature line, "\n--\n\n" and the body text, so
// `inspect.signature` reports the line; functions without parameters are METH_NOARGS,
// all others METH_FASTCALL | METH_KEYWORDS (not METH_O: every parameter can also be given
// by keyword, and a wrong call must get the texts of a Python function). The entry binds
// the arguments (a positional-only call in place, any other through the general binder
// with CPython's TypeError texts), runs the body with the interpreter lock held and raises its error
// value; std::bad_alloc becomes MemoryError, any other escaping exception the panic
// exception. A body that returns an empty `Owned` returns None.
#pragma once

#include <Python.h>

#include <cstdint>
#include <initializer_list>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko::py {

using Body = PyResult (*)(Args&);
using FastCallFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Process-wide state of one function or method record, filled at its first registration.
struct FunctionState {
    PyMethodDef def{};
    const Signature* sig = nullptr;
    const char* line = nullptr;  // the signature line it was registered with
};

namespace detail {

template <auto B>
struct FunctionSlot {
    static inline FunctionState state{};
};

// Turns a body's result into what CPython expects (None for an empty Owned).
PyObject* finish(PyResult&& r) noexcept;
// Turns the C++ exception being handled into a Python exception; returns null.
PyObject* translate_exception() noexcept;

PyObject* call_function(const FunctionState& st, Body body, PyObject* self, PyObject* const* args,
                        Py_ssize_t nargs, PyObject* kwnames) noexcept;

// Runs a body on bound arguments, with the result or the escaping exception turned into
// what CPython expects.
template <class F>
PyObject* run_body(F&& body) noexcept {
    try {
        return finish(body());
    } catch (...) {
        return translate_exception();
    }
}

// A call with positional arguments only binds in place (`Args::bind_positional`); any
// other goes through the general binder and its texts.
template <Body B>
PyObject* fast_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const FunctionState& st = FunctionSlot<B>::state;
    if (!kwnames) {
        Args a(*st.sig, self);
        if (a.bind_positional(args, nargs)) return run_body([&] { return B(a); });
    }
    return call_function(st, B, self, args, nargs, kwnames);
}
template <Body B>
PyObject* noargs_entry(PyObject* self, PyObject*) {
    Args a(*FunctionSlot<B>::state.sig, self);
    return run_body([&] { return B(a); });
}

// Fills `st` from the signature line and documentation once per process.
Status prepare_record(FunctionState& st, const char* sig, const char* doc, const char* owner,
                      FastCallFn fast, PyCFunction noargs, int extra_flags);

}  // namespace detail

// One line of a registration table: a function or a class.
struct Entry {
    enum class Kind : std::uint8_t { Function, Class };
    Kind kind;
    const char* text;  // function: signature line; class: the Python name it is added under
    const char* doc;
    FastCallFn fast;
    PyCFunction noargs;
    FunctionState* state;
    PyTypeObject* (*type)();  // class: its type object (built at first use), null with an error
};

template <Body B>
constexpr Entry fn(const char* signature, const char* doc = "") {
    return Entry{Entry::Kind::Function, signature, doc, &detail::fast_entry<B>,
                 &detail::noargs_entry<B>, &detail::FunctionSlot<B>::state, nullptr};
}

// Appends `name` to the module's `__all__` (created at the first addition) and sets the
// attribute. Fails with TypeError if `__all__` exists and is not a list.
Status add_name(PyObject* module, PyObject* name, PyObject* value);
Status add_name(PyObject* module, const char* name, PyObject* value);

// Creates the function object of a record with the module as `__self__` and adds it under
// its `__name__`.
Status add_function(PyObject* module, const Entry& e);

// Adds the entries in order; stops at the first failure.
Status add_entries(PyObject* module, std::initializer_list<Entry> entries);

}  // namespace _vko::py
