// Python classes over C++ values: heap types built once per process from a static
// description, instances with a borrow flag, and the entry routines of their members.
//
// A class is a C++ type `T` (movable) with a description function:
//
//     struct PyCounter {
//         std::int64_t value = 0;
//         static Result<PyCounter> create(py::Args& a);
//         static py::PyResult add(py::Self<PyCounter> self, py::Args& a);
//         static py::PyResult get_value(py::Self<PyCounter> self);
//         static void describe(py::ClassBuilder<PyCounter>& c) {
//             c.name("quorbel_plexanth._vko.Counter")
//                 .flags(py::Subclassable | py::InstanceDict | py::WeakRefs)
//                 .constructor<&PyCounter::create>("Counter(start=0)")
//                 .method<&PyCounter::add, py::Borrow::Exclusive>("add($self, n=1)", "Add n.")
//                 .getter<&PyCounter::get_value>("value");
//         }
//         // Optional, when the value holds Python references:
//         int traverse(visitproc visit, void* arg);
//         void clear();
//     };
//
// `py::Class<T>::type()` builds the type at first use. Every instance carries a borrow flag:
// a member takes it for its whole run, shared (reads) or exclusive (mutations); a conflict
// is refused at once with RuntimeError "Already borrowed" (exclusive refused) or "Already
// mutably borrowed" (shared refused). The collector's traverse never waits: it visits the
// value only when a shared borrow can be had; clear needs the exclusive borrow.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/function.hpp"
#include "python/binding/gil.hpp"
#include "python/binding/ref.hpp"
#include "python/binding/text.hpp"

namespace _vko::py {

template <class T>
struct Class;

enum class Borrow : std::uint8_t { None, Shared, Exclusive };

// The flag is only ever changed with the interpreter lock held (members, slots and the
// collector run under it; a `Held` dropped inside `AllowThreads` takes the lock back for its
// release), and the lock orders every change across threads. So plain loads and stores do:
// no read-modify-write. The atomic type keeps reads from unlocked kernels well defined.
class BorrowFlag {
public:
    bool try_shared() noexcept {
        std::intptr_t n = n_.load(std::memory_order_relaxed);
        if (n < 0) return false;
        n_.store(n + 1, std::memory_order_relaxed);
        return true;
    }
    bool try_exclusive() noexcept {
        if (n_.load(std::memory_order_relaxed) != 0) return false;
        n_.store(-1, std::memory_order_relaxed);
        return true;
    }
    void release_shared() noexcept { n_.store(n_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed); }
    void release_exclusive() noexcept { n_.store(0, std::memory_order_relaxed); }
    // The holder of the only shared borrow takes the exclusive one in its place
    // (false, nothing changed, while others share it); `share_again` hands it back.
    bool try_sole_to_exclusive() noexcept {
        if (n_.load(std::memory_order_relaxed) != 1) return false;
        n_.store(-1, std::memory_order_relaxed);
        return true;
    }
    void share_again() noexcept { n_.store(1, std::memory_order_relaxed); }
    bool exclusively_held() const noexcept { return n_.load(std::memory_order_relaxed) < 0; }
    bool held() const noexcept { return n_.load(std::memory_order_relaxed) != 0; }

private:
    std::atomic<std::intptr_t> n_{0};
};

struct ObjectHeader {
    BorrowFlag borrow;
    PyObject* dict = nullptr;      // instance __dict__ (classes with InstanceDict)
    PyObject* weaklist = nullptr;  // weak references (classes with WeakRefs)
    unsigned long thread = 0;      // creating thread (classes with ThreadBound)
    bool live = false;             // the C++ value is constructed
    bool thread_bound = false;
};

// Every instance: the object head, the header, then the C++ value.
template <class T>
struct Instance {
    PyObject ob_base;
    ObjectHeader header;
    alignas(T) unsigned char storage[sizeof(T)];
};

namespace detail {
struct HeaderProbe {
    PyObject ob_base;
    ObjectHeader header;
};
inline constexpr std::size_t kHeaderOffset = offsetof(HeaderProbe, header);
}  // namespace detail

inline ObjectHeader& header_of(PyObject* o) noexcept {
    return *reinterpret_cast<ObjectHeader*>(reinterpret_cast<char*>(o) + detail::kHeaderOffset);
}
template <class T>
T& value_of(PyObject* o) noexcept {
    static_assert(offsetof(Instance<T>, header) == detail::kHeaderOffset);
    return *std::launder(reinterpret_cast<T*>(reinterpret_cast<Instance<T>*>(o)->storage));
}

// Runs `write` (returning a Status) with the caller's shared borrow of `o` made exclusive for
// it, when no other call shares the borrow; else `write` does not run and the answer is
// Error::already_borrowed(). The shared borrow is back on return, whatever `write` did.
template <class F>
Status with_sole_borrow(PyObject* o, F&& write) {
    BorrowFlag& borrow = header_of(o).borrow;
    if (!borrow.try_sole_to_exclusive()) return Error::already_borrowed();
    struct ShareAgain {
        BorrowFlag& borrow;
        ~ShareAgain() { borrow.share_again(); }
    } back{borrow};
    return std::forward<F>(write)();
}

// The receiver of a member: the Python object and its C++ value.
template <class T>
class Self {
public:
    explicit Self(PyObject* o) noexcept : o_(o) {}
    PyObject* object() const noexcept { return o_; }
    Owned owned() const noexcept { return Owned::borrow(o_); }
    T& operator*() const noexcept { return value_of<T>(o_); }
    T* operator->() const noexcept { return &value_of<T>(o_); }

private:
    PyObject* o_;
};

// A held borrow of an instance plus a strong reference to it (for objects that keep another
// object borrowed beyond one member call, or borrows taken inside a body).
template <class T, Borrow M>
class Held {
    static_assert(M != Borrow::None);

public:
    // `o` must be an instance of T's class.
    static Result<Held> take(Borrowed o) {
        ObjectHeader& h = header_of(o.get());
        if constexpr (M == Borrow::Shared) {
            if (!h.borrow.try_shared()) return Error::already_mutably_borrowed();
        } else {
            if (!h.borrow.try_exclusive()) return Error::already_borrowed();
        }
        return Held(Owned::borrow(o));
    }
    Held(Held&& other) noexcept : obj_(std::move(other.obj_)) {}
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            unhold();
            obj_ = std::move(other.obj_);
        }
        return *this;
    }
    ~Held() { unhold(); }

    PyObject* object() const noexcept { return obj_.get(); }
    T& operator*() const noexcept { return value_of<T>(obj_.get()); }
    T* operator->() const noexcept { return &value_of<T>(obj_.get()); }

private:
    explicit Held(Owned o) noexcept : obj_(std::move(o)) {}
    void unhold() noexcept {
        if (!obj_) return;
        if (detail::t_detached) {
            // The flag changes under the interpreter lock only (see BorrowFlag).
            WithGil gil;
            release();
            return;
        }
        release();
    }
    void release() noexcept {
        ObjectHeader& h = header_of(obj_.get());
        if constexpr (M == Borrow::Shared) h.borrow.release_shared();
        else h.borrow.release_exclusive();
        obj_.reset();
    }
    Owned obj_;
};
template <class T>
using Ref = Held<T, Borrow::Shared>;
template <class T>
using RefMut = Held<T, Borrow::Exclusive>;

enum ClassFlags : unsigned {
    Subclassable = 1u << 0,  // Python classes may derive from it
    InstanceDict = 1u << 1,  // instances have a __dict__
    WeakRefs = 1u << 2,      // instances accept weak references
    ThreadBound = 1u << 3,   // members refuse calls from threads other than the creator's
    // A few freed instances are kept and handed out again by `Class<T>::create`, for
    // classes made often and dropped at once (views); only the class's own, no subclass's.
    ReuseInstances = 1u << 4,
};

namespace detail {

// Takes the borrow of `mode` on `self` (and checks the creator thread); releases it when
// destroyed.
class MemberGuard {
public:
    MemberGuard() noexcept = default;
    MemberGuard(const MemberGuard&) = delete;
    MemberGuard& operator=(const MemberGuard&) = delete;
    ~MemberGuard() {
        if (!header_) return;
        if (mode_ == Borrow::Shared) header_->borrow.release_shared();
        else if (mode_ == Borrow::Exclusive) header_->borrow.release_exclusive();
    }
    Status enter(PyObject* self, Borrow mode) {
        if (try_enter(self, mode)) return success;
        return enter_checked(self, mode);
    }
    // The common case without building a Status: a live instance that is not thread-bound
    // and whose borrow is free. False (nothing taken) otherwise; `enter` then gives the
    // refusal with its text.
    bool try_enter(PyObject* self, Borrow mode) noexcept {
        ObjectHeader& h = header_of(self);
        if (!h.live || h.thread_bound) return false;
        if (mode == Borrow::Shared) {
            if (!h.borrow.try_shared()) return false;
        } else if (mode == Borrow::Exclusive) {
            if (!h.borrow.try_exclusive()) return false;
        }
        header_ = &h;
        mode_ = mode;
        return true;
    }

private:
    Status enter_checked(PyObject* self, Borrow mode);

    ObjectHeader* header_ = nullptr;
    Borrow mode_ = Borrow::None;
};

using MethodThunk = PyResult (*)(PyObject* self, Args& a);
PyObject* call_method(const FunctionState& st, Borrow mode, MethodThunk thunk, PyObject* self,
                      PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

// A positional-only call on a free receiver binds in place and takes the borrow in place;
// everything else (keywords, a wrong count, a refused borrow, an uninitialised or
// thread-bound receiver) goes through `call_method`, which gives the same results and
// every text. Binding comes before the borrow on both roads.
template <class T, PyResult (*B)(Self<T>, Args&), Borrow M>
PyObject* method_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    const FunctionState& st = FunctionSlot<B>::state;
    if (!kw) {
        Args a(*st.sig, self);
        MemberGuard guard;
        if (a.bind_positional(args, nargs) && guard.try_enter(self, M))
            return run_body([&] { return B(Self<T>(self), a); });
    }
    return call_method(st, M, [](PyObject* s, Args& a) { return B(Self<T>(s), a); }, self, args, nargs, kw);
}
// A method with a quick body `Q` (see ClassBuilder::quick_method): a positional call with
// one argument per parameter on a receiver whose borrow is free goes to `Q` first; a call it
// leaves (null, no error set), and every other call, take `method_fast`.
template <class T, PyResult (*B)(Self<T>, Args&), PyObject* (*Q)(Self<T>, PyObject* const*), Borrow M>
PyObject* method_quick(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
    if (!kw && static_cast<std::size_t>(nargs) == FunctionSlot<B>::state.sig->params.size()) {
        PyObject* answer = nullptr;
        try {
            MemberGuard guard;
            if (guard.try_enter(self, M)) answer = Q(Self<T>(self), args);
        } catch (...) {
            return translate_exception();
        }
        if (answer) return answer;
    }
    return method_fast<T, B, M>(self, args, nargs, kw);
}
template <class T, PyResult (*B)(Self<T>, Args&), Borrow M>
PyObject* method_noargs(PyObject* self, PyObject*) {
    const FunctionState& st = FunctionSlot<B>::state;
    {
        Args a(*st.sig, self);
        MemberGuard guard;
        if (guard.try_enter(self, M)) return run_body([&] { return B(Self<T>(self), a); });
    }
    return call_method(st, M, [](PyObject* s, Args& a) { return B(Self<T>(s), a); }, self, nullptr, 0, nullptr);
}

// Runs a slot body under the member guard, with exceptions translated.
template <class F>
auto guarded(PyObject* self, Borrow mode, F&& f) noexcept -> decltype(f()) {
    try {
        MemberGuard guard;
        Status entered = guard.enter(self, mode);
        if (!entered) return std::move(entered).error();
        return f();
    } catch (...) {
        translate_exception();
        return Error::raised();
    }
}

using ConstructThunk = PyObject* (*)(PyTypeObject* type, Args& a);
int init_after_constructor(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* call_constructor(const FunctionState& st, ConstructThunk thunk, PyTypeObject* type,
                           PyObject* args, PyObject* kwargs) noexcept;
// Freed instances of one class (ReuseInstances) kept for the next: their memory only, with
// no value, no header, no reference to the type and untracked by the collector.
struct InstancePool {
    static constexpr int kCapacity = 16;
    PyObject* items[kCapacity];
    int size = 0;
};

// Allocates an instance of `type` (or a subclass) with a fresh header; null with an error set.
PyObject* allocate(PyTypeObject* type, unsigned class_flags) noexcept;
// An instance of `type` from `pool` (which must hold one) with a fresh header, as `allocate`
// gives it.
PyObject* reuse(InstancePool& pool, PyTypeObject* type, unsigned class_flags) noexcept;
// Untracks and empties an instance; its memory goes to `pool` when given and not full, else
// back to the allocator.
void instance_dealloc(PyObject* self, void (*destroy)(PyObject*), InstancePool* pool = nullptr) noexcept;

struct MethodItem {
    const char* sig;
    const char* doc;
    FastCallFn fast;
    PyCFunction noargs;
    FunctionState* state;
    int flags;  // METH_STATIC for static methods
};
struct PropertyItem {
    const char* name;
    const char* doc;
    getter get;
    setter set;
};

// What the builder collects; turned into a type object by `build_type`.
struct ClassDesc {
    std::string name;
    std::string doc;
    unsigned flags = 0;
    std::size_t basicsize = 0;
    const char* ctor_sig = nullptr;
    FunctionState* ctor_state = nullptr;
    newfunc ctor = nullptr;
    destructor dealloc = nullptr;
    traverseproc traverse = nullptr;
    inquiry clear = nullptr;
    std::vector<MethodItem> methods;
    std::vector<PropertyItem> properties;
    std::vector<PyType_Slot> slots;
};
PyTypeObject* build_type(ClassDesc& desc);

// Moves the value into a freshly allocated instance (whose owner releases it, without a
// value, if the move throws).
template <class T>
void construct(PyObject* self, T&& value) {
    new (reinterpret_cast<Instance<T>*>(self)->storage) T(std::move(value));
    header_of(self).live = true;
}

template <class T>
int traverse_entry(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    ObjectHeader& h = header_of(self);
    Py_VISIT(h.dict);
    if constexpr (requires(T& t) { t.traverse(visit, arg); }) {
        if (h.live && h.borrow.try_shared()) {
            int rc = value_of<T>(self).traverse(visit, arg);
            h.borrow.release_shared();
            if (rc) return rc;
        }
    }
    return 0;
}

template <class T>
int clear_entry(PyObject* self) {
    ObjectHeader& h = header_of(self);
    Py_CLEAR(h.dict);
    if constexpr (requires(T& t) { t.clear(); }) {
        if (h.live && h.borrow.try_exclusive()) {
            value_of<T>(self).clear();
            h.borrow.release_exclusive();
        }
    }
    return 0;
}

template <class T>
void dealloc_entry(PyObject* self) {
    InstancePool* pool = nullptr;
    if ((Class<T>::flags & ReuseInstances) && Py_TYPE(self) == Class<T>::type()) pool = &Class<T>::pool;
    instance_dealloc(self, [](PyObject* o) { value_of<T>(o).~T(); }, pool);
}

}  // namespace detail

template <class T>
class ClassBuilder {
public:
    using MethodBody = PyResult (*)(Self<T>, Args&);

    // Dotted name: "quorbel_plexanth._vko.Graph" (module and Python class name).
    ClassBuilder& name(const char* dotted) {
        d_.name = dotted;
        return *this;
    }
    ClassBuilder& doc(const char* text) {
        d_.doc = text;
        return *this;
    }
    ClassBuilder& flags(unsigned f) {
        d_.flags = f;
        return *this;
    }
    // The constructor; its signature line becomes the class's text signature.
    template <Result<T> (*Create)(Args&)>
    ClassBuilder& constructor(const char* sig) {
        d_.ctor_sig = sig;
        d_.ctor_state = &detail::FunctionSlot<Create>::state;
        d_.ctor = [](PyTypeObject* type, PyObject* args, PyObject* kwargs) -> PyObject* {
            return detail::call_constructor(
                detail::FunctionSlot<Create>::state,
                [](PyTypeObject* t, Args& a) -> PyObject* {
                    Result<T> made = Create(a);
                    if (!made) {
                        std::move(made).error().restore();
                        return nullptr;
                    }
                    PyObject* self = detail::allocate(t, Class<T>::flags);
                    if (!self) return nullptr;
                    Owned owned = Owned::steal(self);
                    detail::construct<T>(self, std::move(*made));
                    return owned.release();
                },
                type, args, kwargs);
        };
        return *this;
    }
    template <MethodBody B, Borrow M = Borrow::Shared>
    ClassBuilder& method(const char* sig, const char* doc = "") {
        d_.methods.push_back({sig, doc, &detail::method_fast<T, B, M>, &detail::method_noargs<T, B, M>,
                              &detail::FunctionSlot<B>::state, 0});
        return *this;
    }
    // A method whose common calls a quick body answers without the binder: for a positional
    // call with one argument per parameter, `Q` gets the raw arguments (None stays None) under
    // the member's borrow and returns the result (a new reference), or null with no error set
    // to leave the call to `B`, which takes every other call too and owns every error text.
    // `Q` runs no Python code and raises nothing, so a call it leaves starts afresh.
    template <MethodBody B, PyObject* (*Q)(Self<T>, PyObject* const*), Borrow M = Borrow::Shared>
    ClassBuilder& quick_method(const char* sig, const char* doc = "") {
        d_.methods.push_back({sig, doc, &detail::method_quick<T, B, Q, M>, &detail::method_noargs<T, B, M>,
                              &detail::FunctionSlot<B>::state, 0});
        return *this;
    }
    // A static method: a module-style body (its `Args::self()` is null).
    template <Body B>
    ClassBuilder& static_method(const char* sig, const char* doc = "") {
        d_.methods.push_back({sig, doc, &detail::fast_entry<B>, &detail::noargs_entry<B>,
                              &detail::FunctionSlot<B>::state, METH_STATIC});
        return *this;
    }
    // A read-only attribute (shared borrow unless stated).
    template <PyResult (*G)(Self<T>), Borrow M = Borrow::Shared>
    ClassBuilder& getter(const char* attr, const char* doc = nullptr) {
        d_.properties.push_back({attr, doc, &get_entry<G, M>, nullptr});
        return *this;
    }
    // A read-write attribute (shared borrow to read, exclusive to write).
    template <PyResult (*G)(Self<T>), Status (*S)(Self<T>, Borrowed)>
    ClassBuilder& property(const char* attr, const char* doc = nullptr) {
        d_.properties.push_back({attr, doc, &get_entry<G>, &set_entry<S>});
        return *this;
    }

    // Type slots. Each takes the borrow shown; `next` returns an empty Owned to stop.
    template <PyResult (*F)(Self<T>), Borrow M = Borrow::Shared>
    ClassBuilder& repr() {
        return slot(Py_tp_repr, reinterpret_cast<void*>(&unary_entry<F, M>));
    }
    template <PyResult (*F)(Self<T>), Borrow M = Borrow::Shared>
    ClassBuilder& str() {
        return slot(Py_tp_str, reinterpret_cast<void*>(&unary_entry<F, M>));
    }
    template <PyResult (*F)(Self<T>), Borrow M = Borrow::Shared>
    ClassBuilder& iter() {
        return slot(Py_tp_iter, reinterpret_cast<void*>(&unary_entry<F, M>));
    }
    template <PyResult (*F)(Self<T>), Borrow M = Borrow::Exclusive>
    ClassBuilder& next() {
        return slot(Py_tp_iternext, reinterpret_cast<void*>(&next_entry<F, M>));
    }
    template <Result<Py_hash_t> (*F)(Self<T>), Borrow M = Borrow::Shared>
    ClassBuilder& hash() {
        return slot(Py_tp_hash, reinterpret_cast<void*>(&hash_entry<F, M>));
    }
    template <PyResult (*F)(Self<T>, Borrowed, int), Borrow M = Borrow::Shared>
    ClassBuilder& richcompare() {
        return slot(Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_entry<F, M>));
    }
    template <Result<Py_ssize_t> (*F)(Self<T>), Borrow M = Borrow::Shared>
    ClassBuilder& len() {
        slot(Py_sq_length, reinterpret_cast<void*>(&len_entry<F, M>));
        return slot(Py_mp_length, reinterpret_cast<void*>(&len_entry<F, M>));
    }
    template <Result<bool> (*F)(Self<T>, Borrowed), Borrow M = Borrow::Shared>
    ClassBuilder& contains() {
        return slot(Py_sq_contains, reinterpret_cast<void*>(&contains_entry<F, M>));
    }
    // `in` with a quick body as for quick_method: `Q` answers 1 or 0, or -1 (no error set)
    // to leave the test to `F`.
    template <Result<bool> (*F)(Self<T>, Borrowed), int (*Q)(Self<T>, PyObject*), Borrow M = Borrow::Shared>
    ClassBuilder& quick_contains() {
        return slot(Py_sq_contains, reinterpret_cast<void*>(&quick_contains_entry<F, Q, M>));
    }
    // `__init__` takes whatever the constructor took and does nothing: the object was
    // built by the constructor (`__new__`), and a subclass's `__init__` may still hand its
    // arguments on with `super().__init__(...)`.
    ClassBuilder& init_after_constructor() {
        return slot(Py_tp_init, reinterpret_cast<void*>(&detail::init_after_constructor));
    }
    // Any other slot, as CPython defines it (the function handles errors itself).
    ClassBuilder& slot(int id, void* fn) {
        d_.slots.push_back({id, fn});
        return *this;
    }

    detail::ClassDesc& desc() { return d_; }

private:
    template <PyResult (*G)(Self<T>), Borrow M = Borrow::Shared>
    static PyObject* get_entry(PyObject* self, void*) {
        return detail::finish(detail::guarded(self, M, [&] { return G(Self<T>(self)); }));
    }
    template <Status (*S)(Self<T>, Borrowed)>
    static int set_entry(PyObject* self, PyObject* value, void*) {
        if (!value) {
            PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
            return -1;
        }
        Status r = detail::guarded(self, Borrow::Exclusive, [&] { return S(Self<T>(self), Borrowed(value)); });
        if (r) return 0;
        std::move(r).error().restore();
        return -1;
    }
    template <PyResult (*F)(Self<T>), Borrow M>
    static PyObject* unary_entry(PyObject* self) {
        return detail::finish(detail::guarded(self, M, [&] { return F(Self<T>(self)); }));
    }
    template <PyResult (*F)(Self<T>), Borrow M>
    static PyObject* next_entry(PyObject* self) {
        PyResult r = detail::guarded(self, M, [&] { return F(Self<T>(self)); });
        if (!r) {
            std::move(r).error().restore();
            return nullptr;
        }
        return (*r).release();  // null without an error: iteration stops
    }
    template <Result<Py_hash_t> (*F)(Self<T>), Borrow M>
    static Py_hash_t hash_entry(PyObject* self) {
        Result<Py_hash_t> r = detail::guarded(self, M, [&] { return F(Self<T>(self)); });
        if (!r) {
            std::move(r).error().restore();
            return -1;
        }
        return *r == -1 ? -2 : *r;
    }
    template <PyResult (*F)(Self<T>, Borrowed, int), Borrow M>
    static PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) {
        return detail::finish(detail::guarded(self, M, [&] { return F(Self<T>(self), Borrowed(other), op); }));
    }
    template <Result<Py_ssize_t> (*F)(Self<T>), Borrow M>
    static Py_ssize_t len_entry(PyObject* self) {
        Result<Py_ssize_t> r = detail::guarded(self, M, [&] { return F(Self<T>(self)); });
        if (!r) {
            std::move(r).error().restore();
            return -1;
        }
        return *r;
    }
    template <Result<bool> (*F)(Self<T>, Borrowed), Borrow M>
    static int contains_entry(PyObject* self, PyObject* item) {
        Result<bool> r = detail::guarded(self, M, [&] { return F(Self<T>(self), Borrowed(item)); });
        if (!r) {
            std::move(r).error().restore();
            return -1;
        }
        return *r ? 1 : 0;
    }
    template <Result<bool> (*F)(Self<T>, Borrowed), int (*Q)(Self<T>, PyObject*), Borrow M>
    static int quick_contains_entry(PyObject* self, PyObject* item) {
        int answer = -1;
        try {
            detail::MemberGuard guard;
            if (guard.try_enter(self, M)) answer = Q(Self<T>(self), item);
        } catch (...) {
            detail::translate_exception();
            return -1;
        }
        if (answer >= 0) return answer;
        return contains_entry<F, M>(self, item);
    }

    detail::ClassDesc d_;
};

template <class T>
struct Class {
    static inline unsigned flags = 0;
    static inline detail::InstancePool pool;  // freed instances (ReuseInstances)

    // The type object, built from `T::describe` at first use; null with an error set.
    static PyTypeObject* type() {
        static PyTypeObject* cached = nullptr;
        if (cached) return cached;
        ClassBuilder<T> b;
        T::describe(b);
        detail::ClassDesc& d = b.desc();
        d.basicsize = sizeof(Instance<T>);
        d.dealloc = &detail::dealloc_entry<T>;
        d.traverse = &detail::traverse_entry<T>;
        d.clear = &detail::clear_entry<T>;
        flags = d.flags;
        cached = detail::build_type(d);
        return cached;
    }
    // Whether `o` is an instance of the class or of a subclass (false if the type cannot be
    // built; the error is then cleared).
    static bool check(PyObject* o) {
        PyTypeObject* t = type();
        if (!t) {
            PyErr_Clear();
            return false;
        }
        return PyObject_TypeCheck(o, t);
    }
    // A new instance holding `value`.
    static PyResult create(T value) {
        PyTypeObject* t = type();
        if (!t) return Error::raised();
        PyObject* self = (flags & ReuseInstances) && pool.size ? detail::reuse(pool, t, flags) : detail::allocate(t, flags);
        if (!self) return Error::raised();
        Owned owned = Owned::steal(self);  // released (without the value) if the move throws
        detail::construct<T>(self, std::move(value));
        return owned;
    }
};

// A class line of a registration table, added under `python_name`.
template <class T>
constexpr Entry cls(const char* python_name) {
    return Entry{Entry::Kind::Class, python_name, nullptr, nullptr, nullptr, nullptr, &Class<T>::type};
}

// The same line for a class whose record is private to another unit: `type` is that
// unit's getter of the type object (Class<T>::type there).
constexpr Entry cls(const char* python_name, PyTypeObject* (*type)()) {
    return Entry{Entry::Kind::Class, python_name, nullptr, nullptr, nullptr, nullptr, type};
}

// Binder of an instance of T's class (or a subclass): "'{type}' object is not an instance
// of '{target}'". The value is the borrowed object; borrow it with `Ref<T>::take`.
template <class T>
struct InstanceOf {
    using type = Borrowed;
    static Result<type> convert(PyObject* o) {
        if (Class<T>::check(o)) return Borrowed(o);
        PyTypeObject* t = Class<T>::type();
        return Error::type_error(not_an_instance(o, t ? type_name(t) : "?"));
    }
};

}  // namespace _vko::py
