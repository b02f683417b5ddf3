/*
 * Forwards C++ log records to Python's `logging` and remembers which logger takes which level. A
 * query goes through stages of rising cost: the calling thread's recent target, the shared cache
 * under a mutex, and last a call to `isEnabledFor` under the interpreter lock. `install` has to
 * run first; until its atomic flag is set, `enabled` and `record` return at once. The mutex is let
 * go before the interpreter lock is requested or `logging` is called, so two threads cannot hold
 * one lock each and wait for the other.
 */
#include "python/binding/log.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "python/binding/gil.hpp"
#include "python/binding/text.hpp"

namespace _vko::py::log {

namespace {

// Two masks are needed to tell a refusal from a question not yet asked: after Debug was refused,
// `asked` is 4 and `enabled` is 0.
struct LoggerEntry {
    PyObject* logger = nullptr;  // strong reference, never released
    unsigned asked = 0;          // bit per level: whether it was asked
    unsigned enabled = 0;        // bit per level: the answer
};

// Set with release order after the pointers below are filled and read with acquire order, so a
// thread that sees true also sees `g_get_logger` and `g_cache`.
std::atomic<bool> g_installed{false};
PyObject* g_get_logger = nullptr;  // logging.getLogger
// Guards the contents of the cache; the entries' loggers are used outside it, which works because
// their references are kept.
std::mutex g_mutex;
std::unordered_map<std::string, LoggerEntry>* g_cache = nullptr;

// Levels are distinct multiples of five, so each gets its own bit: Debug 10 gives 1 << 2 = 4, Info
// 20 gives 16, Error 40 gives 256.
unsigned bit(Level level) { return 1u << (static_cast<int>(level) / 5); }

// The answers this thread last read for one target. An answer never changes
// once asked, so a caller that asks again for the same target (one record
// per inserted edge) skips forming the logger name and taking the lock.
struct RecentTarget {
    static constexpr std::size_t kMaxLen = 64;
    char text[kMaxLen];
    // The start value 65 fails the `len <= kMaxLen` test in `holds`, so even a target of 65
    // characters cannot match and `memcmp` stays within the buffer.
    std::size_t len = kMaxLen + 1;  // matches no target until set
    unsigned asked = 0;
    unsigned enabled = 0;

    bool holds(std::string_view target) const noexcept {
        return len <= kMaxLen && target.size() == len && std::memcmp(text, target.data(), len) == 0;
    }
    // Adds an answer for the same target, or starts over for another one. Debug refused and then
    // Info accepted leaves `asked` at 20 and `enabled` at 16. A target over 64 characters is not
    // kept and goes to the shared cache at each query.
    void note(std::string_view target, Level level, bool on) noexcept {
        if (target.size() > kMaxLen) return;
        if (!holds(target)) {
            std::memcpy(text, target.data(), target.size());
            len = target.size();
            asked = enabled = 0;
        }
        asked |= bit(level);
        if (on) enabled |= bit(level);
    }
};
thread_local RecentTarget t_recent;

// "a::b:c" becomes "a.b:c": a pair of colons turns into one dot and a single colon stays. The
// result is no longer than the target, so the reserve covers it.
std::string logger_name(std::string_view target) {
    std::string out;
    out.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == ':' && i + 1 < target.size() && target[i + 1] == ':') {
            out += '.';
            ++i;
        } else {
            out += target[i];
        }
    }
    return out;
}

// The cached logger of `name` after asking about `level` (with the interpreter lock held).
// Null when the logger cannot be had.
PyObject* lookup(const std::string& name, Level level, bool* is_enabled) {
    PyObject* logger = nullptr;
    bool known = false;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_cache->find(name);
        if (it != g_cache->end()) {
            logger = it->second.logger;
            // The logger may be cached from a question about another level; then just the new
            // level is asked below.
            if (it->second.asked & bit(level)) {
                known = true;
                *is_enabled = (it->second.enabled & bit(level)) != 0;
            }
        }
    }
    if (known) return logger;
    if (!logger) {
        Owned py_name = text_to_str(name);
        Owned got;
        if (py_name) got = Owned::steal(PyObject_CallFunctionObjArgs(g_get_logger, py_name.get(), nullptr));
        if (!got) {
            // Reports the error through Python's unraisable hook and clears it, so callers find no
            // pending exception, just a null logger and an untouched `*is_enabled`.
            PyErr_WriteUnraisable(nullptr);
            return nullptr;
        }
        logger = got.release();
    }
    Owned lvl = Owned::steal(PyLong_FromLong(static_cast<long>(level)));
    Owned answer;
    if (lvl) answer = Owned::steal(PyObject_CallMethod(logger, "isEnabledFor", "O", lvl.get()));
    // A missing answer and a failed truth test both give -1. They are reported once, and the level
    // is then cached as disabled.
    int truth = answer ? PyObject_IsTrue(answer.get()) : -1;
    if (truth < 0) {
        PyErr_WriteUnraisable(logger);
        truth = 0;
    }
    // The interpreter may have switched threads during the calls above, so the entry is looked up
    // afresh, and an answer recorded meanwhile wins over this one.
    std::lock_guard lock(g_mutex);
    LoggerEntry& e = (*g_cache)[name];
    if (!e.logger) e.logger = logger;
    else if (e.logger != logger) Py_DECREF(logger);  // another thread cached it meanwhile
    if (!(e.asked & bit(level))) {
        e.asked |= bit(level);
        if (truth) e.enabled |= bit(level);
    }
    *is_enabled = (e.enabled & bit(level)) != 0;
    return e.logger;
}

}  // namespace

Status install() {
    if (g_installed.load(std::memory_order_acquire))
        return Error::panic("Failed to initialize python logging: the log bridge is already installed");
    Owned logging = Owned::steal(PyImport_ImportModule("logging"));
    Owned get_logger;
    if (logging) get_logger = Owned::steal(PyObject_GetAttrString(logging.get(), "getLogger"));
    // One test covers both a failed import and a missing `getLogger`, since the second step is
    // skipped after the first fails.
    if (!get_logger)
        return Error::panic("Failed to initialize python logging: " + describe_pending_error());
    {
        std::lock_guard lock(g_mutex);
        if (!g_cache) g_cache = new std::unordered_map<std::string, LoggerEntry>();
    }
    g_get_logger = get_logger.release();
    // Must stay last: once the flag is up, other threads use the cache and `g_get_logger` without
    // a further check.
    g_installed.store(true, std::memory_order_release);
    return success;
}

bool installed() noexcept { return g_installed.load(std::memory_order_acquire); }

bool enabled(Level level, std::string_view target) noexcept {
    if (level < Level::Debug || !installed()) return false;
    RecentTarget& recent = t_recent;
    if (recent.holds(target) && (recent.asked & bit(level))) return (recent.enabled & bit(level)) != 0;
    try {
        std::string name = logger_name(target);
        bool on = false;
        bool known = false;
        {
            std::lock_guard lock(g_mutex);
            auto it = g_cache->find(name);
            if (it != g_cache->end() && (it->second.asked & bit(level))) {
                known = true;
                on = (it->second.enabled & bit(level)) != 0;
            }
        }
        if (!known) {
            WithGil gil;
            // Without a logger (an error already reported) the answer is not kept.
            if (!lookup(name, level, &on)) return on;
        }
        recent.note(target, level, on);
        return on;
    } catch (...) {
        // Running out of memory here counts as disabled, so logging cannot make its caller fail.
        return false;
    }
}

void record(Level level, std::string_view target, std::string_view message, const char* file,
            int line) noexcept {
    if (level < Level::Debug || !installed()) return;
    try {
        std::string name = logger_name(target);
        WithGil gil;
        PyObject *et, *ev, *tb;
        PyErr_Fetch(&et, &ev, &tb);  // a record never disturbs a pending exception
        bool on = false;
        PyObject* logger = lookup(name, level, &on);
        // The level is tested again here, so a direct call without `enabled` still drops refused
        // records.
        if (logger && on) {
            Owned py_name = text_to_str(name);
            Owned lvl = Owned::steal(PyLong_FromLong(static_cast<long>(level)));
            Owned fn = file ? text_to_str(file) : none();
            Owned lno = Owned::steal(PyLong_FromLong(line));
            Owned msg = text_to_str(message);
            // With an empty argument tuple `logging` does not apply % formatting, so a percent
            // sign in the message stays as it is.
            Owned args = Owned::steal(PyTuple_New(0));
            Owned rec;
            if (py_name && lvl && fn && lno && msg && args) {
                // Building the record directly lets it carry the C++ file and line; the logger's
                // usual methods would take them from the calling Python frame.
                rec = Owned::steal(PyObject_CallMethod(logger, "makeRecord", "OOOOOOOOOO", py_name.get(),
                                                       lvl.get(), fn.get(), lno.get(), msg.get(),
                                                       args.get(), Py_None, Py_None, Py_None, Py_None));
            }
            Owned done;
            if (rec) done = Owned::steal(PyObject_CallMethod(logger, "handle", "O", rec.get()));
            // An argument that could not be made leaves `rec` and then `done` empty, so this one
            // test reports a failure of any step.
            if (!done) PyErr_WriteUnraisable(logger);
        }
        PyErr_Restore(et, ev, tb);
    } catch (...) {
    }
}

}  // namespace _vko::py::log
