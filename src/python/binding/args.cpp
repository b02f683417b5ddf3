/*
 * Turns signature lines into parameter tables, fits the arguments of a Python call to them, and
 * converts single arguments to C++ values. `Signature::parse` supplies the table that an `Args`
 * reads through a pointer, so the signature must outlive it. `bind` tries the inline positional
 * route first, and otherwise, like `bind_tuple`, sizes the slots, fills them by position, then by
 * keyword, and lets `finish_bind` check the counts. Slots hold borrowed references, so the
 * caller's arguments must stay alive while the `Args` is read. The converters run later, when a
 * body asks for an argument.
 */
#include "python/binding/args.hpp"

#include <stdexcept>

#include "python/binding/text.hpp"

namespace _vko::py {

// ---- signature lines ----

namespace {

// The result is a view into the same text, so it is valid only as long as the signature line.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Only ASCII letters, digits and underscores pass, and a digit may not come first. The empty
// string fails, which is how `parse` rejects an empty parameter, and a bare `*` or `/` fails too.
bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!alpha && !(digit && i > 0)) return false;
    }
    return true;
}

// Splits a parameter list at top-level commas (brackets and quoted literals kept whole).
std::vector<std::string_view> split_params(std::string_view list) {
    // For `a, b=(1, 2), c=','` the parts are `a`, `b=(1, 2)` and `c=','`: the comma in the
    // brackets is seen at depth 1, and the last one lies inside quotes.
    std::vector<std::string_view> out;
    int depth = 0;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (quote) {
            // A backslash skips the character after it, so an escaped quote does not close the
            // literal.
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '(' || c == '[' || c == '{') ++depth;
        else if (c == ')' || c == ']' || c == '}') --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(trim(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    std::string_view last = trim(list.substr(start));
    // An empty list gives no parts, but a trailing comma as in `a,` leaves an empty last part,
    // which `parse` then refuses.
    if (!last.empty() || !out.empty()) out.push_back(last);
    return out;
}

[[noreturn]] void malformed(std::string_view line, const char* why) {
    throw std::invalid_argument("malformed signature line '" + std::string(line) + "': " + why);
}

}  // namespace

std::string_view signature_name(std::string_view line) noexcept {
    // Without a parenthesis the search gives `npos`, and the whole line is returned.
    size_t open = line.find('(');
    return line.substr(0, open);
}

Signature Signature::parse(std::string_view line, std::string_view owner) {
    Signature sig;
    size_t open = line.find('(');
    if (open == std::string_view::npos || line.empty() || line.back() != ')')
        malformed(line, "expected name(...)");
    sig.name = std::string(line.substr(0, open));
    if (!is_identifier(sig.name)) malformed(line, "bad name");
    sig.display = owner.empty() ? sig.name : std::string(owner) + "." + sig.name;
    // The length leaves out the name and both parentheses: for `f(a)`, `open` is 1 and the size 4,
    // so one character is taken from position 2. The check above ensures that both parentheses
    // exist.
    std::vector<std::string_view> parts = split_params(line.substr(open + 1, line.size() - open - 2));
    bool seen_default = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        // A `$` word is accepted only in first place and never becomes a parameter, so slot
        // numbers start after it. Only `$self` makes the receiver count in error texts.
        if (i == 0 && !p.empty() && p.front() == '$') {
            sig.has_self = p == "$self";
            continue;
        }
        if (sig.var_keywords) malformed(line, "parameter after **");
        if (p.substr(0, 2) == "**") {
            if (!is_identifier(p.substr(2))) malformed(line, "bad ** parameter");
            sig.var_keywords = true;
            continue;
        }
        Param param;
        // The split is at the first `=`, so any later one belongs to the default text.
        size_t eq = p.find('=');
        std::string_view name = trim(p.substr(0, eq));
        if (!is_identifier(name)) malformed(line, "unsupported parameter");
        param.name = std::string(name);
        if (eq != std::string_view::npos) {
            std::string_view dflt = trim(p.substr(eq + 1));
            if (dflt.empty()) malformed(line, "empty default");
            param.has_default = true;
            // The default value itself is not stored, only whether there is one and whether it is
            // None. Bodies supply the actual fallback when they read the argument.
            param.default_is_none = dflt == "None";
            seen_default = true;
        } else if (seen_default) {
            // Required parameters must come first, because `bind_positional` takes a call as
            // complete as soon as it has `required` positional arguments.
            malformed(line, "parameter without default after one with a default");
        }
        for (const Param& other : sig.params)
            if (other.name == param.name) malformed(line, "duplicate parameter");
        sig.params.push_back(std::move(param));
    }
    // A function with only `**kw` still accepts arguments, so it does not count as having none.
    sig.no_arguments = sig.params.empty() && !sig.var_keywords;
    for (const Param& p : sig.params) sig.required += !p.has_default;
    return sig;
}

// ---- binder texts ----

std::string not_an_instance(PyObject* o, std::string_view target) {
    if (o == Py_None) return "'None' is not an instance of '" + std::string(target) + "'";
    return "'" + type_qualname(Py_TYPE(o)) + "' object is not an instance of '" +
           std::string(target) + "'";
}

std::string cannot_convert(PyObject* o, std::string_view target) {
    return "'" + type_qualname(Py_TYPE(o)) + "' object cannot be converted to '" +
           std::string(target) + "'";
}

// ---- binding (the checks and texts of CPython's own argument binding for Python functions) ----

Status Args::prepare(Py_ssize_t) {
    size_t n = sig_->params.size();
    // Up to `kInline` parameters use the array inside the object; more than that go to the vector.
    // `slots()` chooses by whether the vector is empty, so this has to run before a slot pointer
    // is taken.
    if (n > kInline) more_.assign(n, nullptr);
    return success;
}

Status Args::bind_keyword(PyObject* key, PyObject* value) {
    PyObject** s = slots();
    const auto& params = sig_->params;
    for (size_t i = 0; i < params.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(key, params[i].name.c_str()) != 0) continue;
        // A filled slot means the argument was already given, by position or by keyword, as in
        // `f(1, a=2)`. An explicit None is still non-null at this stage, so it counts as given.
        if (s[i]) {
            return Error::type_error(sig_->display + "() got multiple values for argument '" +
                                     params[i].name + "'");
        }
        s[i] = value;
        return success;
    }
    if (!sig_->var_keywords) {
        return Error::type_error(sig_->display + "() got an unexpected keyword argument '" +
                                 str_to_text(key) + "'");
    }
    // The dict is made at the first unknown keyword, so `var_keywords()` stays null when there
    // were none. Unlike the slots, it holds its own references.
    if (!var_kw_) {
        var_kw_ = Owned::steal(PyDict_New());
        if (!var_kw_) return Error::raised();
    }
    return check(PyDict_SetItem(var_kw_.get(), key, value));
}

Status Args::finish_bind(Py_ssize_t nargs) {
    const auto& params = sig_->params;
    size_t n = params.size();
    PyObject** s = slots();
    if (static_cast<size_t>(nargs) > n) {
        // As for a Python method, the receiver counts as a positional argument.
        size_t self = sig_->has_self ? 1 : 0;
        size_t defaults = 0;
        for (const Param& p : params) defaults += p.has_default;
        // For a method with `a, b=1` called with four arguments, `most` is 3 and `given` is 5, so
        // the text reads "takes from 2 to 3 positional arguments but 5 were given".
        size_t most = n + self, given = static_cast<size_t>(nargs) + self;
        std::string takes;
        bool plural;
        if (defaults) {
            takes = "from " + std::to_string(most - defaults) + " to " + std::to_string(most);
            plural = true;
        } else {
            takes = std::to_string(most);
            plural = most != 1;
        }
        return Error::type_error(sig_->display + "() takes " + takes + " positional argument" +
                                 (plural ? "s" : "") + " but " + std::to_string(given) +
                                 (given == 1 ? " was" : " were") + " given");
    }
    std::vector<const std::string*> missing;
    for (size_t i = 0; i < n; ++i)
        if (!s[i] && !params[i].has_default) missing.push_back(&params[i].name);
    if (!missing.empty()) {
        std::string names;
        // Two names read `'a' and 'b'`; three read `'a', 'b', and 'c'`, with a comma before the
        // "and".
        for (size_t i = 0; i < missing.size(); ++i) {
            if (i > 0) {
                if (missing.size() > 2) names += ",";
                names += i + 1 == missing.size() ? " and " : " ";
            }
            names += "'" + *missing[i] + "'";
        }
        return Error::type_error(sig_->display + "() missing " + std::to_string(missing.size()) +
                                 " required positional argument" +
                                 (missing.size() == 1 ? "" : "s") + ": " + names);
    }
    // None becomes "absent" only after the repeat and missing checks, so a keyword that repeats a
    // positional None is still caught.
    for (size_t i = 0; i < n; ++i)
        if (s[i] == Py_None && params[i].default_is_none) s[i] = nullptr;
    return success;
}

Status Args::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // When the short route declines, it has written no slot, so the general route starts from null
    // slots.
    if (!kwnames && bind_positional(args, nargs)) return success;
    VKO_CHECK(prepare(nargs));
    PyObject** s = slots();
    size_t n = sig_->params.size();
    // Surplus positional arguments are not stored; `finish_bind` finds them from `nargs`.
    for (size_t i = 0; i < n && i < static_cast<size_t>(nargs); ++i) s[i] = args[i];
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_Size(kwnames);
        // Keyword values follow the positional ones in the same array: for `f(x, b=2)`, `nargs` is
        // 1 and the value of `b` is `args[1]`.
        for (Py_ssize_t k = 0; k < nkw; ++k)
            VKO_CHECK(bind_keyword(PyTuple_GetItem(kwnames, k), args[nargs + k]));
    }
    return finish_bind(nargs);
}

Status Args::bind_tuple(PyObject* args, PyObject* kwargs) {
    Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
    VKO_CHECK(prepare(nargs));
    PyObject** s = slots();
    size_t n = sig_->params.size();
    for (size_t i = 0; i < n && i < static_cast<size_t>(nargs); ++i)
        s[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
    if (kwargs) {
        PyObject *key = nullptr, *value = nullptr;
        // `PyDict_Next` lends its references and needs the dict unchanged during the loop;
        // `bind_keyword` writes only to the slots and to its own dict.
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) VKO_CHECK(bind_keyword(key, value));
    }
    return finish_bind(nargs);
}

// Reached when a body calls `get` on an empty slot, which includes a None dropped by binding.
// Optional parameters have to be read with `opt` or `get_or`.
Error Args::unbound(size_t i) const {
    return Error::panic("argument '" + sig_->params[i].name + "' of " + sig_->display +
                        "() read as required but not bound");
}

// ---- typed binders ----

Result<bool> Bool::convert(PyObject* o) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    // NumPy's bool scalar, recognised by its type without importing NumPy.
    PyTypeObject* t = Py_TYPE(o);
    std::string name = type_name(t);
    // The type name is a cheap first filter; the module name then decides, so another library's
    // `bool_` is refused.
    if (name == "bool_" || name == "bool") {
        Owned module = Owned::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__module__"));
        // A failed lookup is cleared so that the ordinary conversion error below is the one
        // reported.
        if (!module) PyErr_Clear();
        else if (PyUnicode_Check(module.get()) &&
                 PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0) {
            int truth = PyObject_IsTrue(o);
            if (truth < 0) return Error::raised();
            return truth != 0;
        }
    }
    return Error::type_error(cannot_convert(o, "PyBool"));
}

Result<std::int64_t> Int::convert(PyObject* o) {
    // The index protocol refuses floats, so 1.0 is an error and is not truncated.
    Owned index = Owned::steal(PyNumber_Index(o));
    if (!index) return Error::raised();
    long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred()) return Error::raised();
    return static_cast<std::int64_t>(v);
}

Result<std::uint64_t> U64::convert(PyObject* o) {
    Owned index = Owned::steal(PyNumber_Index(o));
    if (!index) return Error::raised();
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    // The largest 64-bit value is both a valid result and the error mark, so only the pending
    // exception tells them apart. The signed and float converters do the same with -1.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return Error::raised();
    return static_cast<std::uint64_t>(v);
}

Result<double> Float::convert(PyObject* o) {
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) return Error::raised();
    return v;
}

Result<std::string_view> Str::convert(PyObject* o) {
    if (!PyUnicode_Check(o)) return Error::type_error(not_an_instance(o, "str"));
    Py_ssize_t n = 0;
    // The text belongs to the str object, so the view must not outlive it. The explicit length
    // keeps embedded null characters, and a str with lone surrogates fails here.
    const char* p = PyUnicode_AsUTF8AndSize(o, &n);
    if (!p) return Error::raised();
    return std::string_view(p, static_cast<size_t>(n));
}

Result<Borrowed> Dict::convert(PyObject* o) {
    if (!PyDict_Check(o)) return Error::type_error(cannot_convert(o, "PyDict"));
    return Borrowed(o);
}

Result<Owned> Sequence::iterate(PyObject* o) {
    // A str passes the sequence check, so without this test "ab" would be taken as the items "a"
    // and "b".
    if (PyUnicode_Check(o)) return Error::type_error("Can't extract `str` to `Vec`");
    if (!PySequence_Check(o)) return Error::type_error(not_an_instance(o, "Sequence"));
    Owned it = Owned::steal(PyObject_GetIter(o));
    if (!it) return Error::raised();
    return it;
}

Result<std::vector<Owned>> Sequence::convert(PyObject* o) {
    if (PyUnicode_Check(o)) return Error::type_error("Can't extract `str` to `Vec`");
    if (!PySequence_Check(o)) return Error::type_error(not_an_instance(o, "Sequence"));
    std::vector<Owned> items;
    // The length is only a hint (a huge range must not reserve its whole length up front).
    Py_ssize_t hint = PySequence_Size(o);
    // The error from a failed length query must be cleared, or the check after the loop would take
    // it for a failed iteration.
    if (hint < 0) PyErr_Clear();
    else items.reserve(static_cast<size_t>(hint < (1 << 16) ? hint : (1 << 16)));
    Owned it = Owned::steal(PyObject_GetIter(o));
    if (!it) return Error::raised();
    while (PyObject* item = PyIter_Next(it.get())) items.push_back(Owned::steal(item));
    // `PyIter_Next` returns null both at the end and on an error, so only the pending exception
    // shows whether the list is complete.
    if (PyErr_Occurred()) return Error::raised();
    return items;
}

}  // namespace _vko::py
