// Argument binding: signature lines, the bound arguments of one call and the typed binders.
//
// A signature line such as `bfs_edges(g, source, reverse=False, depth_limit=None)` is parsed
// once. A call binds its positional and keyword arguments to the parameters with CPython's
// own TypeError texts; a parameter whose default is None and that receives None counts as
// absent. Bodies then convert each argument with a typed binder, in signature order:
//
//     VKO_TRY(bool reverse, a.get_or<py::Bool>(2, false));
//     VKO_TRY(auto depth, a.opt<py::U64>(3));          // std::optional<uint64_t>
//
// A TypeError raised by a conversion becomes TypeError "argument '{name}': {message}" with
// the original as its cause; other conversion errors (OverflowError) pass unchanged.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko::py {

struct Param {
    std::string name;
    bool has_default = false;
    bool default_is_none = false;
};

struct Signature {
    std::string name;     // the function's own name
    std::string display;  // the name in error texts: "f" or "Class.method"
    std::vector<Param> params;
    bool var_keywords = false;  // a trailing `**name` collects unknown keywords
    bool no_arguments = false;  // `name()`: bound as METH_NOARGS
    bool has_self = false;      // a method: counts of positional arguments include the receiver
    std::size_t required = 0;   // parameters without a default (they come first)

    // Parses "name(a, b=1, **kw)"; a leading `$self`, `$module` or `$type` is skipped.
    // `owner` is the class name for methods, empty for module functions. Throws
    // std::invalid_argument for a malformed line (a bug in a registration table).
    static Signature parse(std::string_view line, std::string_view owner = {});
};

// The `name` part of a signature line (up to the parenthesis).
std::string_view signature_name(std::string_view line) noexcept;

// TypeError texts of the binders.
// "'{qualname}' object is not an instance of '{target}'", or "'None' is not an instance of
// '{target}'" for None.
std::string not_an_instance(PyObject* o, std::string_view target);
// "'{qualname}' object cannot be converted to '{target}'".
std::string cannot_convert(PyObject* o, std::string_view target);

class Args {
public:
    Args(const Signature& sig, PyObject* self) noexcept : sig_(&sig), self_(self) {}
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    // Binds a fast call (vector of positional arguments, then the keyword values named by
    // the tuple `kwnames`).
    Status bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
    // Binds a tuple and an optional dict (constructors).
    Status bind_tuple(PyObject* args, PyObject* kwargs);
    // Binds a call that gives only positional arguments, at least every required one and
    // no more than there are parameters: nothing can be missing, repeated or unknown, so
    // no text can be owed. False (nothing bound) for any other call, which `bind` handles.
    bool bind_positional(PyObject* const* args, Py_ssize_t nargs) noexcept {
        const auto& params = sig_->params;
        const auto n = static_cast<size_t>(nargs);
        if (n < sig_->required || n > params.size() || params.size() > kInline) return false;
        for (size_t i = 0; i < n; ++i)
            inline_[i] = args[i] == Py_None && params[i].default_is_none ? nullptr : args[i];
        return true;
    }

    // The module (functions) or the instance (methods).
    PyObject* self() const noexcept { return self_; }
    size_t size() const noexcept { return sig_->params.size(); }
    const char* name(size_t i) const noexcept { return sig_->params[i].name.c_str(); }
    // The argument (borrowed), null when absent.
    Borrowed operator[](size_t i) const noexcept { return slots()[i]; }
    bool has(size_t i) const noexcept { return slots()[i] != nullptr; }
    // The dict of keywords collected by `**name`, null when there were none.
    Borrowed var_keywords() const noexcept { return var_kw_.borrowed(); }

    // Converts a required argument.
    template <class C>
    Result<typename C::type> get(size_t i) const {
        PyObject* o = slots()[i];
        if (!o) return unbound(i);
        return finish<C>(i, C::convert(o));
    }
    // Converts an argument, `fallback` when absent.
    template <class C>
    Result<typename C::type> get_or(size_t i, typename C::type fallback) const {
        PyObject* o = slots()[i];
        if (!o) return fallback;
        return finish<C>(i, C::convert(o));
    }
    // Converts an argument, nothing when absent (or None where the default is None).
    template <class C>
    Result<std::optional<typename C::type>> opt(size_t i) const {
        PyObject* o = slots()[i];
        if (!o) return std::optional<typename C::type>();
        auto r = finish<C>(i, C::convert(o));
        if (!r) return std::move(r).error();
        return std::optional<typename C::type>(std::move(*r));
    }

private:
    static constexpr size_t kInline = 8;
    PyObject* const* slots() const noexcept { return more_.empty() ? inline_ : more_.data(); }
    PyObject** slots() noexcept { return more_.empty() ? inline_ : more_.data(); }
    Status prepare(Py_ssize_t nargs);
    Status finish_bind(Py_ssize_t nargs);
    Status bind_keyword(PyObject* key, PyObject* value);
    Error unbound(size_t i) const;

    template <class C, class R>
    R finish(size_t i, R r) const {
        if (!r) return std::move(r).error().for_argument(name(i));
        return r;
    }

    const Signature* sig_;
    PyObject* self_;
    PyObject* inline_[kInline] = {};
    std::vector<PyObject*> more_;
    Owned var_kw_;
};

// ---- typed binders: each has `type` and `static Result<type> convert(PyObject*)` ----

// Any object.
struct Object {
    using type = Borrowed;
    static Result<type> convert(PyObject* o) { return Borrowed(o); }
};
// A node object: any object (its canonical key is formed by the body).
struct Node : Object {};
// A Python bool (or NumPy's bool scalar); an int is refused.
struct Bool {
    using type = bool;
    static Result<type> convert(PyObject* o);
};
// A signed 64-bit integer through the index protocol (int, bool, __index__).
struct Int {
    using type = std::int64_t;
    static Result<type> convert(PyObject* o);
};
// An unsigned 64-bit integer; negative or too large values raise OverflowError.
struct U64 {
    using type = std::uint64_t;
    static Result<type> convert(PyObject* o);
};
// A float through the interpreter's float conversion.
struct Float {
    using type = double;
    static Result<type> convert(PyObject* o);
};
// A str, as UTF-8 text that lives as long as the argument.
struct Str {
    using type = std::string_view;
    static Result<type> convert(PyObject* o);
};
// A dict or dict subclass.
struct Dict {
    using type = Borrowed;
    static Result<type> convert(PyObject* o);
};
// Anything that passes the sequence check except str: its items, iterated once.
struct Sequence {
    using type = std::vector<Owned>;
    static Result<type> convert(PyObject* o);
    // Refuses what Sequence refuses (a str, an object that fails the sequence check) and
    // otherwise gives the object's iterator.
    static Result<Owned> iterate(PyObject* o);
};
// A sequence whose items are converted by `Item` (an owning binder: not `Str`).
template <class Item>
struct SequenceOf {
    static_assert(!std::is_same_v<Item, Str>, "item texts would outlive their objects");
    using type = std::vector<typename Item::type>;
    static Result<type> convert(PyObject* o) {
        VKO_TRY(auto items, Sequence::convert(o));
        type out;
        out.reserve(items.size());
        for (auto& item : items) {
            VKO_TRY(auto v, Item::convert(item.get()));
            out.push_back(std::move(v));
        }
        return out;
    }
};
// The same, each item converted as the iteration gives it: a failed item ends the
// iteration there.
template <class Item>
struct SequenceEach {
    static_assert(!std::is_same_v<Item, Str>, "item texts would outlive their objects");
    using type = std::vector<typename Item::type>;
    static Result<type> convert(PyObject* o) {
        VKO_TRY(Owned it, Sequence::iterate(o));
        type out;
        while (PyObject* raw = PyIter_Next(it.get())) {
            Owned item = Owned::steal(raw);
            VKO_TRY(auto v, Item::convert(item.get()));
            out.push_back(std::move(v));
        }
        if (PyErr_Occurred()) return Error::raised();
        return out;
    }
};

}  // namespace _vko::py
