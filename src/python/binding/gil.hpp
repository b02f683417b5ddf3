// Releasing the interpreter lock around core work.
//
//     auto result = py::without_gil([&] { return vko_algorithms::kernel(rows, options); });
//
// No Python API may be touched inside: build every Python object before and after. Owned
// references dropped inside are released once the lock is back. A C++ exception leaving
// the scope re-takes the lock first, so the entry routine can turn it into an exception.
#pragma once

#include <Python.h>

#include <utility>

#include "python/binding/ref.hpp"

namespace _vko::py {

namespace detail {
// Releases the references queued while threads ran without the lock.
void drain_deferred() noexcept;
}  // namespace detail

class AllowThreads {
public:
    AllowThreads() noexcept : was_detached_(detail::t_detached) {
        state_ = PyEval_SaveThread();
        detail::t_detached = true;
    }
    ~AllowThreads() {
        PyEval_RestoreThread(state_);
        detail::t_detached = was_detached_;
        detail::drain_deferred();
    }
    AllowThreads(const AllowThreads&) = delete;
    AllowThreads& operator=(const AllowThreads&) = delete;

private:
    PyThreadState* state_;
    bool was_detached_;
};

// Takes the interpreter lock on any thread (one that holds it already, one inside
// `AllowThreads`, or a thread Python has never seen) for the scope.
class WithGil {
public:
    WithGil() noexcept : state_(PyGILState_Ensure()), was_detached_(detail::t_detached) {
        detail::t_detached = false;
    }
    ~WithGil() {
        detail::t_detached = was_detached_;
        PyGILState_Release(state_);
    }
    WithGil(const WithGil&) = delete;
    WithGil& operator=(const WithGil&) = delete;

private:
    PyGILState_STATE state_;
    bool was_detached_;
};

template <class F>
decltype(auto) without_gil(F&& f) {
    AllowThreads released;
    return std::forward<F>(f)();
}

}  // namespace _vko::py
