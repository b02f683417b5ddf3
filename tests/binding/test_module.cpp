// A test-only module built with the binding layer: functions with assorted signatures and
// binders, error raisers, the log bridge and a class with borrow flags.
#include "test_module.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "python/binding/binding.hpp"

namespace vko_test {

using namespace _vko;
using py::Args;
using py::Error;
using py::Owned;
using py::PyResult;

namespace {

PyResult tuple_of(Args& a) {
    Owned t = Owned::steal(PyTuple_New(static_cast<Py_ssize_t>(a.size())));
    if (!t) return Error::raised();
    for (size_t i = 0; i < a.size(); ++i) {
        PyObject* v = a.has(i) ? a[i].get() : Py_None;
        Py_INCREF(v);
        PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), v);
    }
    return t;
}

// Bound arguments as a tuple (None for absent ones); one instance per record.
template <int N>
PyResult echo(Args& a) {
    return tuple_of(a);
}

// (a, the dict of surplus keywords or None)
PyResult echo_kw(Args& a) {
    PyObject* kw = a.var_keywords().get();
    return py::take(Py_BuildValue("(OO)", a[0].get(), kw ? kw : Py_None));
}

PyResult answer(Args&) { return py::take(PyLong_FromLong(42)); }

PyResult conv_bool(Args& a) {
    VKO_TRY(bool v, a.get<py::Bool>(0));
    return py::boolean(v);
}
PyResult conv_int(Args& a) {
    VKO_TRY(auto v, a.get<py::Int>(0));
    return py::take(PyLong_FromLongLong(v));
}
PyResult conv_u64(Args& a) {
    VKO_TRY(auto v, a.get<py::U64>(0));
    return py::take(PyLong_FromUnsignedLongLong(v));
}
PyResult conv_float(Args& a) {
    VKO_TRY(double v, a.get<py::Float>(0));
    return py::take(PyFloat_FromDouble(v));
}
PyResult conv_str(Args& a) {
    VKO_TRY(auto v, a.get<py::Str>(0));
    return py::take(PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size())));
}
PyResult conv_dict(Args& a) {
    VKO_TRY(auto v, a.get<py::Dict>(0));
    return Owned::borrow(v);
}
PyResult conv_seq(Args& a) {
    VKO_TRY(auto items, a.get<py::Sequence>(0));
    Owned out = Owned::steal(PyList_New(0));
    if (!out) return Error::raised();
    for (auto& item : items) VKO_CHECK(py::check(PyList_Append(out.get(), item.get())));
    return out;
}
PyResult conv_seq_u64(Args& a) {
    VKO_TRY(auto items, a.get<py::SequenceOf<py::U64>>(0));
    std::uint64_t sum = 0;
    for (auto v : items) sum += v;
    return py::take(PyLong_FromUnsignedLongLong(sum));
}
// opt_u64(x=None): the value, or -1 when absent
PyResult opt_u64(Args& a) {
    VKO_TRY(auto v, a.opt<py::U64>(0));
    if (!v) return py::take(PyLong_FromLong(-1));
    return py::take(PyLong_FromUnsignedLongLong(*v));
}
// flag(x=False): an explicit None is a conversion error
PyResult flag(Args& a) {
    VKO_TRY(bool v, a.get_or<py::Bool>(0, false));
    return py::boolean(v);
}
// two(a, b): converts both in order: an int, then a str
PyResult two(Args& a) {
    VKO_TRY(auto x, a.get<py::Int>(0));
    VKO_TRY(auto s, a.get<py::Str>(1));
    return py::take(Py_BuildValue("(Ls#)", static_cast<long long>(x), s.data(), static_cast<Py_ssize_t>(s.size())));
}

// raise_imported(index, text): raises the index-th bound exception class with a text
PyResult raise_imported(Args& a) {
    VKO_TRY(auto i, a.get<py::U64>(0));
    VKO_TRY(auto text, a.get<py::Str>(1));
    auto table = imported_exceptions();
    if (i >= table.size()) return Error::index_error("no such class");
    return Error::imported(*table[i].record, std::string(text));
}
PyResult raise_no_path(Args& a) {
    VKO_TRY(auto text, a.get<py::Str>(0));
    return error_to_py(ErrorKind::no_path, text);
}
// raise_kind(kind, text): the error of the kind-th error kind with a text
PyResult raise_kind(Args& a) {
    VKO_TRY(auto i, a.get<py::U64>(0));
    VKO_TRY(auto text, a.get<py::Str>(1));
    if (i > static_cast<std::uint64_t>(ErrorKind::memory)) return Error::index_error("no such kind");
    return error_to_py(static_cast<ErrorKind>(i), text);
}
// raise_power(n, unsigned=False)
PyResult raise_power(Args& a) {
    VKO_TRY(bool is_unsigned, a.get_or<py::Bool>(1, false));
    if (is_unsigned) {
        VKO_TRY(auto n, a.get<py::U64>(0));
        return error_to_py(ErrorKind::not_converged, n);
    }
    VKO_TRY(auto n, a.get<py::Int>(0));
    return error_to_py(ErrorKind::not_converged, n);
}
PyResult raise_bad_alloc(Args&) { throw std::bad_alloc(); }
PyResult raise_cpp(Args& a) {
    VKO_TRY(auto text, a.get<py::Str>(0));
    throw std::runtime_error(std::string(text));
}
PyResult raise_panic(Args& a) {
    VKO_TRY(auto text, a.get<py::Str>(0));
    return Error::panic(std::string(text));
}
// A lazy error built without the interpreter lock.
PyResult raise_from_kernel(Args& a) {
    VKO_TRY(auto text, a.get<py::Str>(0));
    Error e = py::without_gil([&] { return error_to_py(ErrorKind::node_not_found, "kernel: " + std::string(text)); });
    return e;
}

// log_record(level, target, message)
PyResult log_record(Args& a) {
    VKO_TRY(auto level, a.get<py::Int>(0));
    VKO_TRY(auto target, a.get<py::Str>(1));
    VKO_TRY(auto message, a.get<py::Str>(2));
    auto lvl = static_cast<py::log::Level>(level);
    VKO_LOG(lvl, target, std::string(message));
    return py::none();
}
// log_without_gil(target, message): a debug record sent while the lock is released
PyResult log_without_gil(Args& a) {
    VKO_TRY(auto target, a.get<py::Str>(0));
    VKO_TRY(auto message, a.get<py::Str>(1));
    std::string t(target), m(message);
    py::without_gil([&] { VKO_LOG(py::log::Level::Debug, t, m); });
    return py::none();
}

// drop_without_gil(obj): releases a reference while the lock is released
PyResult drop_without_gil(Args& a) {
    Owned held = Owned::borrow(a[0]);
    py::without_gil([&] { held.reset(); });
    return py::none();
}

// block_without_gil() and unblock(): the first waits without the lock until the second, run on
// another thread, has taken the lock back after seeing it wait; both give up after 10 s.
std::mutex g_mutex;
std::condition_variable g_cv;
bool g_waiting = false, g_released = false;

PyResult block_without_gil(Args&) {
    bool released = py::without_gil([] {
        std::unique_lock lock(g_mutex);
        g_waiting = true;
        g_cv.notify_all();
        return g_cv.wait_for(lock, std::chrono::seconds(10), [] { return g_released; });
    });
    return py::boolean(released);
}
PyResult unblock(Args&) {
    py::without_gil([] {
        std::unique_lock lock(g_mutex);
        g_cv.wait_for(lock, std::chrono::seconds(10), [] { return g_waiting; });
    });
    // The lock is held again here: possible only while the waiting thread runs without it.
    std::lock_guard lock(g_mutex);
    g_released = true;
    g_cv.notify_all();
    return py::none();
}

// ---- a class with borrow flags ----

struct Counter {
    std::int64_t value = 0;
    Owned payload;  // any object; may form a reference cycle through the instance

    int traverse(visitproc visit, void* arg) {
        Py_VISIT(payload.get());
        return 0;
    }
    void clear() { payload.reset(); }

    static py::Result<Counter> create(Args& a) {
        VKO_TRY(auto start, a.get_or<py::Int>(0, 0));
        return Counter{start, {}};
    }
    static PyResult add(py::Self<Counter> self, Args& a) {
        VKO_TRY(auto n, a.get_or<py::Int>(0, 1));
        self->value += n;
        return py::take(PyLong_FromLongLong(self->value));
    }
    static PyResult get(py::Self<Counter> self, Args&) {
        return py::take(PyLong_FromLongLong(self->value));
    }
    // call_shared / call_exclusive(f): calls f() while holding the borrow
    static PyResult call(py::Self<Counter>, Args& a) {
        return py::take(PyObject_CallNoArgs(a[0].get()));
    }
    // A borrow taken inside a body: a refusal is an internal fault.
    static PyResult assert_exclusive(py::Self<Counter> self, Args& a) {
        auto held = py::RefMut<Counter>::take(self.object());
        if (!held) return std::move(held).error().into_panic();
        return py::take(PyObject_CallNoArgs(a[0].get()));
    }
    // pair(a, b=None): (a, whether b was bound), under an exclusive borrow
    static PyResult pair(py::Self<Counter>, Args& a) {
        return py::take(Py_BuildValue("(OO)", a[0].get(), a.has(1) ? Py_True : Py_False));
    }
    // peek(n): value + n. The quick body serves a non-negative exact int; the general body
    // counts its calls (general_calls()) and converts anything else.
    static inline std::int64_t general_calls = 0;
    static PyResult peek(py::Self<Counter> self, Args& a) {
        ++general_calls;
        VKO_TRY(auto n, a.get<py::Int>(0));
        return py::take(PyLong_FromLongLong(self->value + n));
    }
    static PyObject* peek_quick(py::Self<Counter> self, PyObject* const* args) {
        if (!PyLong_CheckExact(args[0])) return nullptr;
        const long long n = PyLong_AsLongLong(args[0]);
        if (n < 0) {
            PyErr_Clear();
            return nullptr;
        }
        return PyLong_FromLongLong(self->value + n);
    }
    // k in c: 0 <= k <= value, for ints; anything else is a TypeError.
    static py::Result<bool> contains(py::Self<Counter> self, py::Borrowed k) {
        ++general_calls;
        VKO_TRY(auto n, py::Int::convert(k.get()));
        return n >= 0 && n <= self->value;
    }
    static int contains_quick(py::Self<Counter> self, PyObject* k) {
        if (!PyLong_CheckExact(k)) return -1;
        const long long n = PyLong_AsLongLong(k);
        if (n < 0) {
            PyErr_Clear();
            return -1;
        }
        return n <= self->value ? 1 : 0;
    }
    static PyResult zero(Args&) { return py::Class<Counter>::create(Counter{}); }
    static PyResult get_value(py::Self<Counter> self) { return py::take(PyLong_FromLongLong(self->value)); }
    static py::Status set_value(py::Self<Counter> self, py::Borrowed v) {
        VKO_TRY(auto n, py::Int::convert(v.get()));
        self->value = n;
        return py::success;
    }
    static PyResult get_payload(py::Self<Counter> self) {
        return self->payload ? self->payload : py::none();
    }
    static py::Status set_payload(py::Self<Counter> self, py::Borrowed v) {
        self->payload = Owned::borrow(v);
        return py::success;
    }
    static PyResult repr(py::Self<Counter> self) {
        return py::take(PyUnicode_FromFormat("Counter(%lld)", static_cast<long long>(self->value)));
    }

    static void describe(py::ClassBuilder<Counter>& c) {
        c.name("_vko_binding_test.Counter")
            .doc("A counter.")
            .flags(py::Subclassable | py::InstanceDict | py::WeakRefs)
            .constructor<&Counter::create>("Counter(start=0)")
            .method<&Counter::add, py::Borrow::Exclusive>("add($self, n=1)", "Add n.")
            .method<&Counter::get>("get($self)")
            .method<&Counter::pair, py::Borrow::Exclusive>("pair($self, a, b=None)")
            .quick_method<&Counter::peek, &Counter::peek_quick>("peek($self, n)")
            .quick_contains<&Counter::contains, &Counter::contains_quick>()
            .method<&Counter::call, py::Borrow::Shared>("call_shared($self, f)")
            .method<&Counter::assert_exclusive, py::Borrow::None>("assert_exclusive($self, f)")
            .static_method<&Counter::zero>("zero()")
            .property<&Counter::get_value, &Counter::set_value>("value", "The count.")
            .property<&Counter::get_payload, &Counter::set_payload>("payload")
            .repr<&Counter::repr>();
    }
};

// Members refuse calls from threads other than the creating one.
struct Pinned {
    static py::Result<Pinned> create(Args&) { return Pinned{}; }
    static PyResult touch(py::Self<Pinned>, Args&) { return py::none(); }
    static void describe(py::ClassBuilder<Pinned>& c) {
        c.name("_vko_binding_test.Pinned")
            .flags(py::ThreadBound)
            .constructor<&Pinned::create>("Pinned()")
            .method<&Pinned::touch>("touch($self)");
    }
};

struct Exclusive {
    static PyResult call(py::Self<Exclusive>, Args& a) { return py::take(PyObject_CallNoArgs(a[0].get())); }
    static PyResult read(py::Self<Exclusive>, Args&) { return py::none(); }
    static py::Result<Exclusive> create(Args&) { return Exclusive{}; }
    static void describe(py::ClassBuilder<Exclusive>& c) {
        c.name("_vko_binding_test.Exclusive")
            .constructor<&Exclusive::create>("Exclusive()")
            .method<&Exclusive::call, py::Borrow::Exclusive>("call_exclusive($self, f)")
            .method<&Exclusive::read>("read($self)");
    }
};

// No constructor: instances come only from C++.
struct Sealed {
    static PyResult make(Args&) { return py::Class<Sealed>::create(Sealed{}); }
    static void describe(py::ClassBuilder<Sealed>& c) { c.name("_vko_binding_test.Sealed"); }
};
PyResult make_sealed(Args& a) { return Sealed::make(a); }

// Made only from C++ and kept for reuse once freed: a value and an object it holds.
struct Recycled {
    std::int64_t value = 0;
    Owned payload;

    int traverse(visitproc visit, void* arg) {
        Py_VISIT(payload.get());
        return 0;
    }
    void clear() { payload.reset(); }

    static PyResult get(py::Self<Recycled> self, Args&) {
        return py::take(Py_BuildValue("(LO)", static_cast<long long>(self->value),
                                      self->payload ? self->payload.get() : Py_None));
    }
    static void describe(py::ClassBuilder<Recycled>& c) {
        c.name("_vko_binding_test.Recycled")
            .flags(py::ReuseInstances)
            .method<&Recycled::get>("get($self)");
    }
};
// make_recycled(value, payload=None)
PyResult make_recycled(Args& a) {
    VKO_TRY(auto value, a.get<py::Int>(0));
    Owned payload = a.has(1) && a[1].get() != Py_None ? Owned::borrow(a[1].get()) : Owned();
    return py::Class<Recycled>::create(Recycled{value, std::move(payload)});
}

// A shared borrow of a Counter argument held across a call of f.
PyResult general_calls(Args&) { return py::take(PyLong_FromLongLong(Counter::general_calls)); }

PyResult hold_counter(Args& a) {
    VKO_TRY(auto obj, a.get<py::InstanceOf<Counter>>(0));
    VKO_TRY(auto held, py::Ref<Counter>::take(obj));
    return py::take(PyObject_CallNoArgs(a[1].get()));
}

// drop_borrow_without_gil(counter): takes a shared borrow and gives it back while the
// lock is released.
PyResult drop_borrow_without_gil(Args& a) {
    VKO_TRY(auto obj, a.get<py::InstanceOf<Counter>>(0));
    VKO_TRY(auto held, py::Ref<Counter>::take(obj));
    std::optional<py::Ref<Counter>> slot(std::move(held));
    py::without_gil([&] { slot.reset(); });
    return py::none();
}

py::Status exec_steps(PyObject* m) {
    return py::add_entries(m, {
        py::fn<&echo<1>>("sig_abc(a, b, c=1)", "Three parameters."),
        py::fn<&echo<2>>("sig_none(x, y=None)"),
        py::fn<&echo_kw>("sig_kw(a, **attr)"),
        py::fn<&echo<3>>("sig_one(a)"),
        py::fn<&answer>("noargs()", "The answer."),
        py::fn<&conv_bool>("conv_bool(x)"),
        py::fn<&conv_int>("conv_int(x)"),
        py::fn<&conv_u64>("conv_u64(x)"),
        py::fn<&conv_float>("conv_float(x)"),
        py::fn<&conv_str>("conv_str(x)"),
        py::fn<&conv_dict>("conv_dict(x)"),
        py::fn<&conv_seq>("conv_seq(x)"),
        py::fn<&conv_seq_u64>("conv_seq_u64(x)"),
        py::fn<&opt_u64>("opt_u64(x=None)"),
        py::fn<&flag>("flag(x=False)"),
        py::fn<&two>("two(a, b)"),
        py::fn<&raise_imported>("raise_imported(index, text)"),
        py::fn<&raise_no_path>("raise_no_path(text)"),
        py::fn<&raise_kind>("raise_kind(kind, text)"),
        py::fn<&raise_power>("raise_power(n, unsigned=False)"),
        py::fn<&raise_bad_alloc>("raise_bad_alloc()"),
        py::fn<&raise_cpp>("raise_cpp(text)"),
        py::fn<&raise_panic>("raise_panic(text)"),
        py::fn<&raise_from_kernel>("raise_from_kernel(text)"),
        py::fn<&log_record>("log_record(level, target, message)"),
        py::fn<&log_without_gil>("log_without_gil(target, message)"),
        py::fn<&drop_without_gil>("drop_without_gil(obj)"),
        py::fn<&block_without_gil>("block_without_gil()"),
        py::fn<&unblock>("unblock()"),
        py::fn<&drop_borrow_without_gil>("drop_borrow_without_gil(counter)"),
        py::cls<Recycled>("Recycled"),
        py::fn<&make_recycled>("make_recycled(value, payload=None)"),
        py::fn<&general_calls>("general_calls()"),
        py::cls<Counter>("Counter"),
        py::fn<&hold_counter>("hold_counter(counter, f)"),
        py::cls<Pinned>("Pinned"),
        py::cls<Exclusive>("Exclusive"),
        py::cls<Sealed>("Sealed"),
        py::fn<&make_sealed>("make_sealed()"),
    });
}

// The same body under a second signature line is refused.
py::Status register_twice(PyObject* m) {
    return py::add_entries(m, {
        py::fn<&echo<9>>("twice_a(a)"),
        py::fn<&echo<9>>("twice_b(a)"),
    });
}

int exec_module(PyObject* m) noexcept {
    try {
        py::Status s = exec_steps(m);
        if (s) return 0;
        std::move(s).error().restore();
    } catch (...) {
        py::detail::translate_exception();
    }
    return -1;
}

PyModuleDef_Slot g_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module)}, {0, nullptr}};
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_vko_binding_test", nullptr, 0, nullptr, g_slots,
                     nullptr, nullptr, nullptr};

}  // namespace

PyObject* init_test_module() { return PyModuleDef_Init(&g_def); }

py::Status register_same_body_twice(PyObject* module) { return register_twice(module); }

}  // namespace vko_test
