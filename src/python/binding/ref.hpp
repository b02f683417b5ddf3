// Owned and borrowed references to Python objects.
//
// `Owned` holds one strong reference and gives it back exactly once (destructor, `reset`
// or `release`). `Borrowed` holds none; it is valid while some owner keeps the object
// alive. Neither touches Python while merely moved.
//
// Dropping an `Owned` on a thread that has released the interpreter lock (inside an
// `AllowThreads` scope) does not decrement at once: the reference is queued and released
// when a thread takes the lock back through `AllowThreads`. Taking a new reference
// (copying an `Owned`) needs the lock.
#pragma once

#include <Python.h>

#include <utility>

namespace _vko::py {

namespace detail {
// True while the current thread runs inside an `AllowThreads` scope. Read on every
// release of a reference: the initial-exec model makes that one load at a fixed
// offset from the thread pointer instead of a call that looks the variable up.
extern thread_local constinit bool t_detached [[gnu::tls_model("initial-exec")]];
// Queue one reference for release once a thread holds the lock again.
void defer_decref(PyObject* o) noexcept;
}  // namespace detail

class Borrowed {
public:
    Borrowed() noexcept = default;
    Borrowed(PyObject* o) noexcept : p_(o) {}  // NOLINT: implicit by design

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool is_none() const noexcept { return p_ == Py_None; }

private:
    PyObject* p_ = nullptr;
};

class Owned {
public:
    Owned() noexcept = default;
    // Takes over a new reference (a null pointer gives an empty `Owned`).
    static Owned steal(PyObject* o) noexcept { return Owned(o); }
    // Adds a reference to a borrowed object.
    static Owned borrow(PyObject* o) noexcept {
        Py_XINCREF(o);
        return Owned(o);
    }
    static Owned borrow(Borrowed b) noexcept { return borrow(b.get()); }

    Owned(const Owned& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Owned& operator=(const Owned& other) noexcept {
        Owned tmp(other);
        std::swap(p_, tmp.p_);
        return *this;
    }
    Owned& operator=(Owned&& other) noexcept {
        Owned tmp(std::move(other));
        std::swap(p_, tmp.p_);
        return *this;
    }
    ~Owned() { reset(); }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    operator Borrowed() const noexcept { return Borrowed(p_); }  // NOLINT
    Borrowed borrowed() const noexcept { return Borrowed(p_); }

    // Hands the reference to the caller (for returning to CPython).
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }

    void reset() noexcept {
        if (PyObject* o = std::exchange(p_, nullptr)) {
            if (detail::t_detached)
                detail::defer_decref(o);
            else
                Py_DECREF(o);
        }
    }

private:
    explicit Owned(PyObject* o) noexcept : p_(o) {}
    PyObject* p_ = nullptr;
};

// A new reference to None.
inline Owned none() noexcept { return Owned::borrow(Py_None); }
inline Owned boolean(bool v) noexcept { return Owned::borrow(v ? Py_True : Py_False); }

}  // namespace _vko::py
