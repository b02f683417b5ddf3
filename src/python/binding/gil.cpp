#include "python/binding/gil.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace _vko::py::detail {

constinit thread_local bool t_detached [[gnu::tls_model("initial-exec")]] = false;

namespace {
std::mutex g_pool_mutex;
std::vector<PyObject*>* g_pool = nullptr;  // never freed: may be used until process exit
std::atomic<bool> g_pool_dirty{false};
}  // namespace

void defer_decref(PyObject* o) noexcept {
    std::lock_guard lock(g_pool_mutex);
    if (!g_pool) g_pool = new (std::nothrow) std::vector<PyObject*>();
    if (!g_pool) return;  // out of memory: the reference leaks rather than racing
    try {
        g_pool->push_back(o);
    } catch (...) {
        return;
    }
    g_pool_dirty.store(true, std::memory_order_release);
}

void drain_deferred() noexcept {
    if (!g_pool_dirty.load(std::memory_order_acquire)) return;
    std::vector<PyObject*> pending;
    {
        std::lock_guard lock(g_pool_mutex);
        if (g_pool) pending.swap(*g_pool);
        g_pool_dirty.store(false, std::memory_order_release);
    }
    for (PyObject* o : pending) Py_DECREF(o);
}

}  // namespace _vko::py::detail
