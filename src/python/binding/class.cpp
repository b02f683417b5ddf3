/*
 * Out-of-line half of the class binding: builds a heap type from a collected description and runs
 * the general paths for calling, constructing and releasing its instances. An instance starts with
 * a fresh header whose `live` is false, gains its C++ value and `live` through `construct` in the
 * header, and loses both in `instance_dealloc`. Member calls that the inline fast paths turn down
 * arrive in `call_method`, which binds arguments, takes the borrow through `MemberGuard` and then
 * runs the thunk. The header at a fixed offset is the shared state: borrow flag, dict, weak
 * references and creator thread.
 */
#include "python/binding/class.hpp"

#include <structmember.h>

#include <stdexcept>

namespace _vko::py::detail {

namespace {

Status check_thread(PyObject* self, const ObjectHeader& h) {
    if (h.thread_bound && h.thread != PyThread_get_thread_ident()) {
        return Error::runtime_error("'" + type_qualname(Py_TYPE(self)) +
                                    "' object is bound to the thread that created it");
    }
    return success;
}

}  // namespace

// Repeats the tests of `try_enter`, this time with an error text for each refusal, and also admits
// a thread-bound receiver on its own thread. Borrow::None takes no borrow but still needs a live
// value and the right thread.
Status MemberGuard::enter_checked(PyObject* self, Borrow mode) {
    ObjectHeader& h = header_of(self);
    if (!h.live) return Error::runtime_error("'" + type_qualname(Py_TYPE(self)) + "' object is not initialised");
    VKO_CHECK(check_thread(self, h));
    if (mode == Borrow::Shared) {
        if (!h.borrow.try_shared()) return Error::already_mutably_borrowed();
    } else if (mode == Borrow::Exclusive) {
        if (!h.borrow.try_exclusive()) return Error::already_borrowed();
    }
    // Stored only once the borrow is held: the destructor releases whatever `header_` points to,
    // so an earlier store would release a borrow that a refused call never took.
    header_ = &h;
    mode_ = mode;
    return success;
}

PyObject* call_method(const FunctionState& st, Borrow mode, MethodThunk thunk, PyObject* self,
                      PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    try {
        Args a(*st.sig, self);
        // A call without arguments to a member without parameters has nothing to bind.
        if (nargs != 0 || kwnames || !st.sig->params.empty()) {
            Status bound = a.bind(args, nargs, kwnames);
            if (!bound) return finish(std::move(bound).error());
        }
        // Declared after `a`, so the borrow is released before the bound arguments are destroyed.
        MemberGuard guard;
        Status entered = guard.enter(self, mode);
        if (!entered) return finish(std::move(entered).error());
        return finish(thunk(self, a));
    } catch (...) {
        return translate_exception();
    }
}

int init_after_constructor(PyObject*, PyObject*, PyObject*) { return 0; }

PyObject* call_constructor(const FunctionState& st, ConstructThunk thunk, PyTypeObject* type,
                           PyObject* args, PyObject* kwargs) noexcept {
    try {
        Args a(*st.sig, reinterpret_cast<PyObject*>(type));
        Status bound = a.bind_tuple(args, kwargs);
        if (!bound) return finish(std::move(bound).error());
        // No guard here, as no instance exists yet. The thunk returns a finished object or null
        // with the error already set, so `finish` is not needed.
        return thunk(type, a);
    } catch (...) {
        return translate_exception();
    }
}

namespace {

void fresh_header(PyObject* self, unsigned class_flags) noexcept {
    ObjectHeader* h = new (&header_of(self)) ObjectHeader();
    if (class_flags & ThreadBound) {
        h->thread_bound = true;
        h->thread = PyThread_get_thread_ident();
    }
}

}  // namespace

PyObject* allocate(PyTypeObject* type, unsigned class_flags) noexcept {
    // The slot is read from the actual type, which may be a Python subclass with a larger instance
    // than the C++ class has.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (!self) return nullptr;
    fresh_header(self, class_flags);
    return self;
}

PyObject* reuse(InstancePool& pool, PyTypeObject* type, unsigned class_flags) noexcept {
    // Last in, first out: with size 3 this takes items[2] and leaves size 2. An empty pool would
    // read items[-1], so callers test the size first.
    PyObject* self = pool.items[--pool.size];
    PyObject_Init(self, type);  // the type reference and a reference count of one
    fresh_header(self, class_flags);
    // A collection that starts before the value is constructed is harmless: traverse and clear
    // skip the value while `live` is false.
    PyObject_GC_Track(self);  // tracked before the value is made, as tp_alloc leaves it
    return self;
}

void instance_dealloc(PyObject* self, void (*destroy)(PyObject*), InstancePool* pool) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    // Untracked first, so that a collection triggered by the code below cannot visit a
    // half-dismantled object.
    PyObject_GC_UnTrack(self);
    ObjectHeader& h = header_of(self);
    // Weak reference callbacks can run Python code, so they go while the dict and value are still
    // intact.
    if (h.weaklist) PyObject_ClearWeakRefs(self);
    Py_CLEAR(h.dict);
    if (h.live) {
        if (h.thread_bound && h.thread != PyThread_get_thread_ident()) {
            // Its value may only be touched on its own thread: it is leaked, not destroyed.
            PyObject *et, *ev, *tb;
            // Deallocation can happen while an exception is propagating; the pending one is set
            // aside here and put back after the report.
            PyErr_Fetch(&et, &ev, &tb);
            PyErr_SetString(PyExc_RuntimeError,
                            "a thread-bound object was released on another thread; its "
                            "contents are leaked");
            PyErr_WriteUnraisable(nullptr);
            PyErr_Restore(et, ev, tb);
        } else {
            destroy(self);
        }
        h.live = false;
    }
    h.~ObjectHeader();
    // With a capacity of 16, a 17th instance freed while the pool is full goes back to the
    // allocator.
    if (pool && pool->size < InstancePool::kCapacity) {
        pool->items[pool->size++] = self;
    } else {
        auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
        free_fn(self);
    }
    // Each instance owns a reference to its heap type. It is dropped last because `type` is still
    // used to find the free function; a pooled instance takes a new one in `reuse`.
    Py_DECREF(type);
}

// Returns null with a Python error set on failure. `in` is moved from and must not be used
// afterwards.
PyTypeObject* build_type(ClassDesc& in) {
    // Everything handed to CPython lives as long as the process.
    auto* d = new ClassDesc(std::move(in));
    std::string_view dotted = d->name;
    size_t dot = dotted.rfind('.');
    // "quorbel_plexanth._vko.Graph" gives the owner "Graph"; a name without a dot is used whole.
    auto* owner = new std::string(dot == std::string_view::npos ? dotted : dotted.substr(dot + 1));

    auto* methods = new std::vector<PyMethodDef>();
    for (const MethodItem& m : d->methods) {
        Status ok = prepare_record(*m.state, m.sig, m.doc, owner->c_str(), m.fast, m.noargs, m.flags);
        if (!ok) {
            std::move(ok).error().restore();
            return nullptr;
        }
        // The definition is copied, so this has to follow a successful `prepare_record`.
        methods->push_back(m.state->def);
    }
    // A zeroed entry ends this table and the ones below. Their data() pointers are taken only
    // after the last push_back, since growth would move the storage.
    methods->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});

    auto* getsets = new std::vector<PyGetSetDef>();
    for (const PropertyItem& p : d->properties)
        getsets->push_back(PyGetSetDef{p.name, p.get, p.set, p.doc, nullptr});
    if (d->flags & InstanceDict)
        getsets->push_back(PyGetSetDef{"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict,
                                       nullptr, nullptr});
    getsets->push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});

    auto* members = new std::vector<PyMemberDef>();
    // Offsets count from the start of the object. On a common 64-bit build with a 16-byte object
    // head and an 8-byte borrow flag, `dict` lies at 16 + 8 = 24 and `weaklist` at 32.
    const Py_ssize_t header = static_cast<Py_ssize_t>(kHeaderOffset);
    if (d->flags & InstanceDict)
        members->push_back(PyMemberDef{"__dictoffset__", T_PYSSIZET,
                                       header + static_cast<Py_ssize_t>(offsetof(ObjectHeader, dict)),
                                       READONLY, nullptr});
    if (d->flags & WeakRefs)
        members->push_back(PyMemberDef{"__weaklistoffset__", T_PYSSIZET,
                                       header + static_cast<Py_ssize_t>(offsetof(ObjectHeader, weaklist)),
                                       READONLY, nullptr});
    members->push_back(PyMemberDef{nullptr, 0, 0, 0, nullptr});

    // The signature line, then "--" and a blank line, is the form from which CPython derives
    // `__text_signature__`: "Counter(start=0)" yields "(start=0)" for a class named Counter.
    auto* doc = new std::string();
    if (d->ctor) {
        if (!d->ctor_state->sig) {
            try {
                auto* sig = new Signature(Signature::parse(d->ctor_sig));
                sig->display = sig->name + ".__new__";
                sig->has_self = true;  // the class counts, as for a Python __new__
                // Published only when fully set up, so a signature that fails to parse leaves the
                // state without one.
                d->ctor_state->sig = sig;
            } catch (const std::invalid_argument& e) {
                Error::panic(e.what()).restore();
                return nullptr;
            }
        }
        *doc = std::string(d->ctor_sig) + "\n--\n\n";
    }
    *doc += d->doc;

    auto* slots = new std::vector<PyType_Slot>(d->slots);
    slots->push_back({Py_tp_dealloc, reinterpret_cast<void*>(d->dealloc)});
    slots->push_back({Py_tp_traverse, reinterpret_cast<void*>(d->traverse)});
    slots->push_back({Py_tp_clear, reinterpret_cast<void*>(d->clear)});
    slots->push_back({Py_tp_methods, methods->data()});
    slots->push_back({Py_tp_getset, getsets->data()});
    slots->push_back({Py_tp_members, members->data()});
    if (!doc->empty()) slots->push_back({Py_tp_doc, const_cast<char*>(doc->c_str())});
    if (d->ctor) slots->push_back({Py_tp_new, reinterpret_cast<void*>(d->ctor)});
    slots->push_back({0, nullptr});

    // Unconditional, because instances refer to their heap type and `reuse` and `instance_dealloc`
    // track and untrack every instance.
    unsigned flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    if (d->flags & Subclassable) flags |= Py_TPFLAGS_BASETYPE;
    // Without a constructor, calling the class from Python raises TypeError; C++ code can still
    // make instances with `Class<T>::create`.
    if (!d->ctor) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    auto* spec = new PyType_Spec{d->name.c_str(), static_cast<int>(d->basicsize), 0, flags, slots->data()};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
}

}  // namespace _vko::py::detail
