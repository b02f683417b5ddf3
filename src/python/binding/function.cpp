/*
 * Fills function records, builds Python function objects from them and runs the calls that need
 * the general argument binder. Registration goes from add_entries through add_function, which
 * fills the record, to add_name, which publishes the object. A call then binds its arguments by
 * the record's signature, runs the body and ends in finish or translate_exception, so CPython gets
 * either a new reference or null with an exception set. Registration has to come first, because
 * the call path dereferences the signature without a test.
 */
#include "python/binding/function.hpp"

#include <new>
#include <stdexcept>
#include <string>

#include "python/binding/args.hpp"

namespace _vko::py {

namespace detail {

// Consumes the result. An error value becomes the thread's pending exception and is paired with a
// null return, so the interpreter lock must be held here.
PyObject* finish(PyResult&& r) noexcept {
    if (!r) {
        std::move(r).error().restore();
        return nullptr;
    }
    Owned o = std::move(*r);
    if (!o) return none().release();
    return o.release();
}

// Call it from inside a catch handler: the bare rethrow picks up the exception being handled, and
// with none in flight it would end the process.
PyObject* translate_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // A container asked to grow past what it can hold: out of memory too.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        // Building the panic error can itself throw, and nothing may leave a noexcept function, so
        // a second failure falls back to MemoryError.
        try {
            Error::panic(e.what()).restore();
        } catch (...) {
            PyErr_NoMemory();
        }
    } catch (...) {
        try {
            Error::panic("unknown C++ exception").restore();
        } catch (...) {
            PyErr_NoMemory();
        }
    }
    return nullptr;
}

PyObject* call_function(const FunctionState& st, Body body, PyObject* self, PyObject* const* args,
                        Py_ssize_t nargs, PyObject* kwnames) noexcept {
    try {
        Args a(*st.sig, self);
        Status bound = a.bind(args, nargs, kwnames);
        // A binding failure takes the same way out as a failed body, which leaves finish as the
        // one place that raises error values.
        if (!bound) return finish(std::move(bound).error());
        return finish(body(a));
    } catch (...) {
        return translate_exception();
    }
}

Status prepare_record(FunctionState& st, const char* sig, const char* doc, const char* owner,
                      FastCallFn fast, PyCFunction noargs, int extra_flags) {
    // The signature pointer doubles as the mark that the record is filled. Registering the same
    // line again succeeds and keeps the first documentation and flags.
    if (st.sig) {
        // A body serves one record: a second line would silently get the first one's name.
        if (std::string_view(st.line) != sig)
            return Error::panic(std::string("one body registered as both '") + st.line + "' and '" + sig + "'");
        return success;
    }
    const Signature* parsed = nullptr;
    try {
        // A malformed line is caught before `st` is touched, so the record stays unfilled.
        parsed = new Signature(Signature::parse(sig, owner ? owner : ""));
    } catch (const std::invalid_argument& e) {
        return Error::panic(e.what());
    }
    // Records live as long as the process: the function objects point into them.
    auto* text = new std::string(sig);
    *text += "\n--\n\n";
    // For the line "f(a, b=None)" and the body "Adds." the text is "f(a, b=None)\n--\n\nAdds.";
    // CPython splits it at the "--" marker into the signature and `__doc__`.
    if (doc) *text += doc;
    st.def.ml_name = parsed->name.c_str();
    if (parsed->no_arguments) {
        st.def.ml_meth = noargs;
        st.def.ml_flags = METH_NOARGS | extra_flags;
    } else {
        // The flags tell CPython the real parameter list behind the cast pointer, so pointer and
        // flags must change together.
        st.def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fast));
        st.def.ml_flags = METH_FASTCALL | METH_KEYWORDS | extra_flags;
    }
    st.def.ml_doc = text->c_str();
    st.sig = parsed;
    st.line = (new std::string(sig))->c_str();
    return success;
}

}  // namespace detail

Status add_name(PyObject* module, PyObject* name, PyObject* value) {
    Owned all = Owned::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Just a missing attribute leads to a new list; another lookup error is passed on
        // unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Error::raised();
        PyErr_Clear();
        all = Owned::steal(PyList_New(0));
        if (!all) return Error::raised();
        VKO_CHECK(check(PyObject_SetAttrString(module, "__all__", all.get())));
    } else if (!PyList_Check(all.get())) {
        return Error::type_error(cannot_convert(all.get(), "PyList"));
    }
    // Nothing looks for the name first, so adding a name twice lists it twice while the attribute
    // holds the later value.
    VKO_CHECK(check(PyList_Append(all.get(), name)));
    return check(PyObject_SetAttr(module, name, value));
}

Status add_name(PyObject* module, const char* name, PyObject* value) {
    Owned key = Owned::steal(PyUnicode_FromString(name));
    if (!key) return Error::raised();
    return add_name(module, key.get(), value);
}

Status add_function(PyObject* module, const Entry& e) {
    VKO_CHECK(detail::prepare_record(*e.state, e.text, e.doc, nullptr, e.fast, e.noargs, 0));
    Owned modname = Owned::steal(PyModule_GetNameObject(module));
    if (!modname) return Error::raised();
    // The function object keeps a pointer to `def` instead of a copy, which is why the record must
    // have static lifetime.
    Owned func = Owned::steal(PyCMethod_New(&e.state->def, module, modname.get(), nullptr));
    if (!func) return Error::raised();
    Owned name = Owned::steal(PyObject_GetAttrString(func.get(), "__name__"));
    if (!name) return Error::raised();
    if (!PyUnicode_Check(name.get())) return Error::type_error(cannot_convert(name.get(), "PyString"));
    return add_name(module, name.get(), func.get());
}

Status add_entries(PyObject* module, std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) {
        if (e.kind == Entry::Kind::Function) {
            VKO_CHECK(add_function(module, e));
        } else {
            PyTypeObject* type = e.type();
            // A null type arrives with its Python exception already pending, so it is passed on as
            // it is.
            if (!type) return Error::raised();
            VKO_CHECK(add_name(module, e.text, reinterpret_cast<PyObject*>(type)));
        }
    }
    return success;
}

}  // namespace _vko::py
