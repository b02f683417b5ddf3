// Error values of the Python layer and the one place where they become Python exceptions.
//
// Bodies of module functions and methods return `Result<T>` (or `Status`). A failure is an
// `Error`: either a Python exception that is already set (`Error::raised()`, after a failed
// C API call), or a lazy exception that touches no Python object until `restore()` raises
// it: a built-in class with a text, one of the fourteen exception classes imported from the
// reference library with a text or an integer, or the module's panic exception. Lazy errors
// may be built without the interpreter lock (inside `AllowThreads`); `restore()` needs it.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "python/binding/ref.hpp"

namespace _vko::py {

// One exception class read at run time from a module of the reference library. The cell is
// filled once per process, at first use, and never released.
struct ImportedException {
    const char* module;
    const char* name;
    std::atomic<PyObject*> cell{nullptr};
};

// The class object of `rec` (borrowed, cached for the life of the process). If it cannot
// be imported the panic exception "failed to import exception {module}.{name}: {cause}"
// is set and null is returned.
PyObject* imported_class(ImportedException& rec);

// The module's panic exception class, derived directly from BaseException. Null (with an
// error set) only if the class itself cannot be created.
PyObject* panic_type();

// "{class name}: {message}" of the pending Python exception, which is cleared.
std::string describe_pending_error();

class [[nodiscard]] Error {
public:
    // A Python exception is set already.
    static Error raised() noexcept { return Error(Kind::Raised); }
    static Error builtin(PyObject* type, std::string text) {
        Error e(Kind::Builtin);
        e.type_ = type;
        e.text_ = std::move(text);
        return e;
    }
    static Error type_error(std::string text) { return builtin(PyExc_TypeError, std::move(text)); }
    static Error value_error(std::string text) { return builtin(PyExc_ValueError, std::move(text)); }
    static Error runtime_error(std::string text) { return builtin(PyExc_RuntimeError, std::move(text)); }
    static Error overflow_error(std::string text) { return builtin(PyExc_OverflowError, std::move(text)); }
    static Error key_error(std::string text) { return builtin(PyExc_KeyError, std::move(text)); }
    static Error index_error(std::string text) { return builtin(PyExc_IndexError, std::move(text)); }
    static Error attribute_error(std::string text) { return builtin(PyExc_AttributeError, std::move(text)); }
    static Error no_memory() noexcept { return Error(Kind::NoMemory); }
    // The module's panic exception, for failures that no ordinary input reaches.
    static Error panic(std::string text) {
        Error e(Kind::Panic);
        e.text_ = std::move(text);
        return e;
    }
    // Borrow refusals: an exclusive borrow while any borrow is held, a shared borrow while
    // an exclusive one is held.
    static Error already_borrowed() { return runtime_error("Already borrowed"); }
    static Error already_mutably_borrowed() { return runtime_error("Already mutably borrowed"); }

    static Error imported(ImportedException& rec, std::string text) {
        Error e(Kind::Imported);
        e.rec_ = &rec;
        e.text_ = std::move(text);
        return e;
    }
    static Error imported(ImportedException& rec, long long value) {
        Error e(Kind::Imported);
        e.rec_ = &rec;
        e.arg_ = Arg::Signed;
        e.int_ = static_cast<unsigned long long>(value);
        return e;
    }
    static Error imported_unsigned(ImportedException& rec, unsigned long long value) {
        Error e(Kind::Imported);
        e.rec_ = &rec;
        e.arg_ = Arg::Unsigned;
        e.int_ = value;
        return e;
    }

    // The same failure as the panic exception, message kept (for borrows asserted inside a
    // body, where a refusal is an internal fault).
    Error into_panic() &&;
    // A TypeError becomes TypeError "argument '{name}': {message}" with the original as its
    // cause; any other error is returned unchanged. Needs the interpreter lock.
    Error for_argument(const char* name) &&;
    // The same for an OverflowError (an integer argument out of its range), where a
    // function names the argument of that error too.
    Error overflow_for_argument(const char* name) &&;
    // Whether this error is (or, for a raised one, the pending exception matches) `type`.
    bool matches(PyObject* type) const;
    // The message of a lazy error (empty for a raised one).
    const std::string& text() const noexcept { return text_; }

    // Raises the error: sets the Python error indicator. Needs the interpreter lock.
    void restore() && noexcept;

    Error() noexcept = default;

private:
    enum class Kind : std::uint8_t { None, Raised, Builtin, Imported, Panic, NoMemory };
    enum class Arg : std::uint8_t { Text, Signed, Unsigned };
    explicit Error(Kind k) noexcept : kind_(k) {}

    Kind kind_ = Kind::None;
    Arg arg_ = Arg::Text;
    PyObject* type_ = nullptr;
    ImportedException* rec_ = nullptr;
    unsigned long long int_ = 0;
    std::string text_;
};

// A value or an error. The error lives in its own allocation, made only on the failure
// road: a successful result is no larger than its value and costs nothing to make, move
// or drop beyond it (every call builds and passes several).
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}  // NOLINT

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    T& operator*() & { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    // The error (an empty one for a successful result).
    Error& error() & { return held_error(); }
    Error&& error() && { return std::move(held_error()); }

private:
    Error& held_error() {
        if (!error_) error_ = std::make_unique<Error>();
        return *error_;
    }

    std::optional<T> value_;
    std::unique_ptr<Error> error_;
};

struct Success {};
inline constexpr Success success{};
using Status = Result<Success>;
using PyResult = Result<Owned>;

// Wraps the result of a C API call that returns a new reference or null with an error set.
// Not noexcept: keeping an error takes a small allocation, and when even that fails the
// std::bad_alloc goes on to the module boundary (MemoryError) rather than ending the process.
inline PyResult take(PyObject* o) {
    if (!o) return Error::raised();
    return Owned::steal(o);
}
// For C API calls that return -1 with an error set.
inline Status check(int rc) {
    if (rc < 0) return Error::raised();
    return success;
}

}  // namespace _vko::py

#define VKO_CONCAT_IMPL_(a, b) a##b
#define VKO_CONCAT_(a, b) VKO_CONCAT_IMPL_(a, b)

// VKO_TRY(auto x, expr): evaluates a Result; on error returns it from the enclosing function,
// else declares x with the value.
#define VKO_TRY(decl, ...)                                                 \
    auto VKO_CONCAT_(vko_try_, __LINE__) = (__VA_ARGS__);                  \
    if (!VKO_CONCAT_(vko_try_, __LINE__))                                  \
        return std::move(VKO_CONCAT_(vko_try_, __LINE__)).error();         \
    decl = std::move(*VKO_CONCAT_(vko_try_, __LINE__))

// VKO_CHECK(expr): returns the error of a failed Result or Status.
#define VKO_CHECK(...)                                                     \
    do {                                                                   \
        auto vko_check_ = (__VA_ARGS__);                                   \
        if (!vko_check_) return std::move(vko_check_).error();             \
    } while (0)
