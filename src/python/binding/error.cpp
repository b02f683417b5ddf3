/*
 * Turns Error values into the pending Python exception, and reads a pending exception back as an
 * object or as text. restore() is where a lazy error becomes real: it sets a built-in, imported or
 * panic exception, loading an imported class through imported_class(). The argument wrappers
 * restore a lazy error, fetch it back and raise a new exception with the old one as its cause. Two
 * caches last for the process: the panic class and the cell of each imported record.
 */
#include "python/binding/error.hpp"

#include <mutex>

#include "python/binding/text.hpp"

namespace _vko::py {

namespace {

PyObject* g_panic_type = nullptr;

void set_panic(const std::string& text) {
    PyObject* type = panic_type();
    if (!type) return;
    Owned msg = text_to_str(text);
    if (!msg) return;
    PyErr_SetObject(type, msg.get());
}

// Fetches and normalises the pending exception; returns its value (null if none).
Owned fetch_value() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return {};
    PyErr_NormalizeException(&type, &value, &tb);
    // PyErr_Fetch hands over the traceback separately; without this step an exception later used
    // as a cause would lose it. The setter takes its own reference, so tb is still dropped below.
    if (value && tb) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return Owned::steal(value);
}

}  // namespace

PyObject* panic_type() {
    // Filled on first use with no lock of its own, so callers must hold the interpreter lock. A
    // failed creation leaves null, and the next call tries again.
    if (!g_panic_type) {
        g_panic_type = PyErr_NewExceptionWithDoc(
            "quorbel_plexanth._vko.PanicException",
            "An internal fault of the module; derived from BaseException so that handlers "
            "for Exception do not swallow it.",
            PyExc_BaseException, nullptr);
    }
    return g_panic_type;
}

std::string describe_pending_error() {
    Owned value = fetch_value();
    if (!value) return "unknown error";
    std::string out = type_name(Py_TYPE(value.get()));
    out += ": ";
    Owned s = Owned::steal(PyObject_Str(value.get()));
    if (s) {
        out += str_to_text(s.get());
    } else {
        // str() of the exception raised in turn; that second error is dropped so that it does not
        // stay pending.
        PyErr_Clear();
        out += "<unprintable>";
    }
    return out;
}

PyObject* imported_class(ImportedException& rec) {
    if (PyObject* cls = rec.cell.load(std::memory_order_acquire)) return cls;
    // One import per class and process. A thread that finds another one importing waits
    // for it without holding the interpreter lock.
    static std::mutex mutex;
    if (!mutex.try_lock()) {
        // The importing thread needs the interpreter lock to finish, so blocking on the mutex
        // while keeping it would deadlock both.
        PyThreadState* ts = PyEval_SaveThread();
        mutex.lock();
        PyEval_RestoreThread(ts);
    }
    std::unique_lock lock(mutex, std::adopt_lock);
    if (PyObject* cls = rec.cell.load(std::memory_order_acquire)) return cls;

    std::string failure;
    Owned module = Owned::steal(PyImport_ImportModule(rec.module));
    Owned cls;
    if (module) cls = Owned::steal(PyObject_GetAttrString(module.get(), rec.name));
    if (!module || !cls) {
        // This text is never empty, so `failure` doubles as the flag tested below.
        failure = describe_pending_error();
    } else if (!PyType_Check(cls.get())) {
        failure = "TypeError: '" + type_qualname(Py_TYPE(cls.get())) +
                  "' object cannot be converted to 'PyType'";
    }
    if (!failure.empty()) {
        lock.unlock();
        set_panic(std::string("failed to import exception ") + rec.module + "." + rec.name +
                  ": " + failure);
        // The cell stays null, so a later call tries the import again.
        return nullptr;
    }
    PyObject* raw = cls.release();
    // The cell now owns the reference and callers only borrow it. The release store pairs with the
    // acquire loads above.
    rec.cell.store(raw, std::memory_order_release);
    return raw;
}

Error Error::into_panic() && {
    switch (kind_) {
        case Kind::Raised: return panic(describe_pending_error());
        case Kind::Builtin:
        case Kind::Imported: {
            Error e = panic(std::move(text_));
            return e;
        }
        default: return std::move(*this);
    }
}

bool Error::matches(PyObject* type) const {
    switch (kind_) {
        case Kind::Raised: return PyErr_ExceptionMatches(type) != 0;
        // A subclass counts as a match; a failed check (-1) does not.
        case Kind::Builtin: return PyObject_IsSubclass(type_, type) == 1;
        case Kind::NoMemory: return PyObject_IsSubclass(PyExc_MemoryError, type) == 1;
        default: return false;
    }
}

namespace {

// The pending exception raised again as `type` "argument '{name}': {message}",
// the original as its cause.
Error raise_for_argument(PyObject* type, const char* name) {
    Owned cause = fetch_value();
    if (!cause) return Error::raised();
    Owned inner = Owned::steal(PyObject_Str(cause.get()));
    if (!inner) return Error::raised();
    // With name "k" and message "expected int" the text is "argument 'k': expected int".
    std::string text = std::string("argument '") + name + "': " + str_to_text(inner.get());
    Owned msg = text_to_str(text);
    if (!msg) return Error::raised();
    Owned exc = Owned::steal(PyObject_CallFunctionObjArgs(type, msg.get(), nullptr));
    if (!exc) return Error::raised();
    PyException_SetCause(exc.get(), cause.release());  // steals the cause
    PyErr_SetObject(type, exc.get());
    return Error::raised();
}

}  // namespace

Error Error::for_argument(const char* name) && {
    if (!matches(PyExc_TypeError)) return std::move(*this);
    // A lazy error must become the pending one first, because raise_for_argument() takes its cause
    // from the error indicator.
    if (kind_ != Kind::Raised) {
        std::move(*this).restore();
        if (!PyErr_Occurred()) return Error::raised();
    }
    return raise_for_argument(PyExc_TypeError, name);
}

Error Error::overflow_for_argument(const char* name) && {
    if (!matches(PyExc_OverflowError)) return std::move(*this);
    if (kind_ != Kind::Raised) {
        std::move(*this).restore();
        if (!PyErr_Occurred()) return Error::raised();
    }
    return raise_for_argument(PyExc_OverflowError, name);
}

void Error::restore() && noexcept {
    switch (kind_) {
        case Kind::None:
        case Kind::Raised: return;
        case Kind::NoMemory: PyErr_NoMemory(); return;
        case Kind::Panic: set_panic(text_); return;
        case Kind::Builtin: {
            Owned msg = text_to_str(text_);
            if (msg) PyErr_SetObject(type_, msg.get());
            return;
        }
        case Kind::Imported: {
            PyObject* cls = imported_class(*rec_);
            // The panic exception is already set here and takes the place of the intended one.
            if (!cls) return;
            Owned arg;
            switch (arg_) {
                case Arg::Text: arg = text_to_str(text_); break;
                case Arg::Signed:
                    // Undoes the cast made when the error was built: -1 is held as
                    // 18446744073709551615 and comes back as -1.
                    arg = Owned::steal(PyLong_FromLongLong(static_cast<long long>(int_)));
                    break;
                case Arg::Unsigned: arg = Owned::steal(PyLong_FromUnsignedLongLong(int_)); break;
            }
            if (arg) PyErr_SetObject(cls, arg.get());
            return;
        }
    }
}

}  // namespace _vko::py
