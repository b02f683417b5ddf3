/*
 * Converts attribute values and dicts between Python objects and the runtime's RoveVazir and
 * AttrMap, renders decision records as dicts, and carries lookups and collector hooks for caches
 * kept with a graph. Inwards, dict_at_depth and value_at_depth recurse into each other under a
 * nesting bound; outwards, cgse_value_to_py and attr_map_to_pydict do the same without one. The
 * node index cache holds for one node sequence number at a time and empties itself when asked
 * about another.
 */
#include "python/lib/graph_support.hpp"

#include <string>

#include "python/lib/py_text.hpp"

namespace _vko::graph_support {

namespace {

// Bounds the recursion, so a dict that contains itself ends in a ValueError instead of exhausting
// the stack. The outermost dict is depth 0, so a dict at depth 64 still converts and one at 65
// fails.
constexpr int kMaxNesting = 64;

py::Result<RoveVazir> value_at_depth(PyObject* value, int depth);

py::Result<AttrMap> dict_at_depth(PyObject* dict, int depth) {
  if (depth > kMaxNesting) return py::Error::value_error("attribute value nested too deeply");
  const Py_ssize_t size = PyDict_Size(dict);
  AttrMap out;
  Py_ssize_t pos = 0;
  Py_ssize_t seen = 0;
  PyObject* key = nullptr;
  PyObject* val = nullptr;
  while (PyDict_Next(dict, &pos, &key, &val)) {
    // PyDict_Next lends its references, and the conversions below can run Python code that removes
    // the entry, so both are held for the step.
    py::Owned k = py::Owned::borrow(key);
    py::Owned v = py::Owned::borrow(val);
    std::optional<std::string> text;
    if (PyUnicode_Check(k.get())) {
      text = str_to_string(k.get());
      if (!text) PyErr_Clear();
    }
    if (!text) text = lossy_str_of(k.get());
    if (!text) return py::Error::raised();
    VKO_TRY(RoveVazir rv, value_at_depth(v.get(), depth + 1));
    out.insert_or_assign(std::move(*text), std::move(rv));
    ++seen;
    if (PyDict_Size(dict) != size)
      return py::Error::panic("dictionary changed size during iteration");
    // Swapping one key for another keeps the size, so the check above misses it, yet it can feed
    // the loop extra entries: with size 3, a fourth entry ends the conversion here.
    if (seen > size) return py::Error::panic("dictionary keys changed during iteration");
  }
  return out;
}

py::Result<RoveVazir> value_at_depth(PyObject* value, int depth) {
  PyTypeObject* t = Py_TYPE(value);
  // Must come before the index test, which a bool also passes and which would store True as the
  // integer 1.
  if (t == &PyBool_Type) return RoveVazir(value == Py_True);
  if (t == &PyFloat_Type) return RoveVazir(PyFloat_AsDouble(value));
  if (t == &PyLong_Type) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    // An int beyond 64 bits falls through to the float conversion: 2**63 becomes
    // 9223372036854775808.0, and one too large for a double, such as 10**400, ends as text.
    if (!overflow) return RoveVazir(static_cast<std::int64_t>(v));
  }
  if (t == &PyUnicode_Type) {
    auto s = str_to_string(value);
    if (!s) return py::Error::raised();
    return RoveVazir(std::move(*s));
  }
  if (PyDict_Check(value)) {
    VKO_TRY(AttrMap m, dict_at_depth(value, depth));
    return RoveVazir(std::move(m));
  }
  if (PyUnicode_Check(value)) {
    if (auto s = str_to_string(value)) return RoveVazir(std::move(*s));
    PyErr_Clear();
  }
  // Tried ahead of the float conversion so that integer-like objects stay integers; when __index__
  // fails or overflows, the error is cleared and float is tried next.
  if (PyIndex_Check(value)) {
    int overflow = 0;
    py::Owned idx = py::Owned::steal(PyNumber_Index(value));
    if (idx) {
      long long v = PyLong_AsLongLongAndOverflow(idx.get(), &overflow);
      if (!overflow && !(v == -1 && PyErr_Occurred())) return RoveVazir(static_cast<std::int64_t>(v));
    }
    PyErr_Clear();
  }
  double d = PyFloat_AsDouble(value);
  if (!(d == -1.0 && PyErr_Occurred())) return RoveVazir(d);
  PyErr_Clear();
  auto s = lossy_str_of(value);
  if (!s) return py::Error::raised();
  return RoveVazir(std::move(*s));
}

}  // namespace

py::Result<RoveVazir> py_value_to_cgse(PyObject* value) { return value_at_depth(value, 0); }

py::Result<AttrMap> py_dict_to_attr_map(PyObject* dict) { return dict_at_depth(dict, 0); }

py::PyResult cgse_value_to_py(const RoveVazir& value) {
  if (const bool* b = value.if_bool()) return py::boolean(*b);
  if (const std::int64_t* i = value.if_int()) return py::take(PyLong_FromLongLong(*i));
  if (const double* f = value.if_float()) return py::take(PyFloat_FromDouble(*f));
  if (const std::string* s = value.if_string())
    return py::take(PyUnicode_DecodeUTF8(s->data(), static_cast<Py_ssize_t>(s->size()), "replace"));
  // The map is dereferenced untested, so a value that is none of the four kinds above has to be a
  // map.
  return attr_map_to_pydict(*value.if_map());
}

py::PyResult attr_map_to_pydict(const AttrMap& map) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const auto& [name, value] : map) {
    VKO_TRY(py::Owned k, py::take(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()),
                                                       "replace")));
    VKO_TRY(py::Owned v, cgse_value_to_py(value));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), k.get(), v.get())));
  }
  return d;
}

vko_runtime::CompatibilityMode resolved_compatibility_mode() noexcept {
  return vko_runtime::CompatibilityMode::strict;
}

py::PyResult decision_record_to_pydict(const vko_runtime::DecisionRecord& rec) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  // Takes over the new reference `v`, since PyDict_SetItemString adds its own; a null `v` means
  // the call that made it failed and left its error set.
  auto set = [&](const char* key, PyObject* v) -> py::Status {
    if (!v) return py::Error::raised();
    py::Owned owned = py::Owned::steal(v);
    return py::check(PyDict_SetItemString(d.get(), key, owned.get()));
  };
  auto text = [](std::string_view s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  };
  const auto ts = rec.ts_unix_ms;
  VKO_CHECK(set("ts_unix_ms", PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(ts))));
  VKO_CHECK(set("operation", text(rec.operation.view())));
  VKO_CHECK(set("mode", text(rec.mode == vko_runtime::CompatibilityMode::strict ? "strict" : "hardened")));
  const char* action = rec.action == vko_runtime::DecisionAction::allow           ? "allow"
                       : rec.action == vko_runtime::DecisionAction::full_validate ? "full_validate"
                                                                                  : "fail_closed";
  VKO_CHECK(set("action", text(action)));
  VKO_CHECK(set("incompatibility_probability", PyFloat_FromDouble(rec.incompatibility_probability)));
  VKO_CHECK(set("rationale", text(rec.rationale.view())));
  VKO_TRY(py::Owned evidence, py::take(PyList_New(0)));
  for (const auto& term : rec.evidence) {
    VKO_TRY(py::Owned e, py::take(PyDict_New()));
    auto put = [&](const char* key, PyObject* v) -> py::Status {
      if (!v) return py::Error::raised();
      py::Owned owned = py::Owned::steal(v);
      return py::check(PyDict_SetItemString(e.get(), key, owned.get()));
    };
    VKO_CHECK(put("signal", text(term.signal.view())));
    VKO_CHECK(put("observed_value", text(term.observed_value.view())));
    VKO_CHECK(put("log_likelihood_ratio", PyFloat_FromDouble(term.log_likelihood_ratio)));
    VKO_CHECK(py::check(PyList_Append(evidence.get(), e.get())));
  }
  VKO_CHECK(py::check(PyDict_SetItemString(d.get(), "evidence", evidence.get())));
  return d;
}

// ---- NodeIndexLookupCache ----

py::Result<NodeIndexLookupCache> NodeIndexLookupCache::create() {
  NodeIndexLookupCache c;
  VKO_TRY(c.index_dict, py::take(PyDict_New()));
  VKO_TRY(c.present, py::take(PySet_New(nullptr)));
  VKO_TRY(c.absent_ints, py::take(PySet_New(nullptr)));
  return c;
}

py::Status NodeIndexLookupCache::sync(std::uint64_t nodes_seq) {
  if (tag == nodes_seq) return py::success;
  if (index_dict) PyDict_Clear(index_dict.get());
  if (present) VKO_CHECK(py::check(PySet_Clear(present.get())));
  if (absent_ints) VKO_CHECK(py::check(PySet_Clear(absent_ints.get())));
  // Adopted last, so that a failed clear leaves the old tag and the next call starts over.
  tag = nodes_seq;
  return py::success;
}

py::Result<std::optional<std::uint64_t>> NodeIndexLookupCache::get(std::uint64_t nodes_seq,
                                                                   PyObject* node) {
  VKO_CHECK(sync(nodes_seq));
  if (!index_dict) return std::optional<std::uint64_t>();
  // Null means a miss or a failed lookup, such as an unhashable node, and the error state tells
  // them apart. An empty result says only that no index is cached.
  PyObject* v = PyDict_GetItemWithError(index_dict.get(), node);
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return std::optional<std::uint64_t>();
  }
  unsigned long long i = PyLong_AsUnsignedLongLong(v);
  if (i == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return py::Error::raised();
  return std::optional<std::uint64_t>(i);
}

// Py_VISIT skips null and returns from this function at once when `visit` answers nonzero; it
// needs the parameters to be named `visit` and `arg`.
int NodeIndexLookupCache::traverse(visitproc visit, void* arg) const {
  Py_VISIT(index_dict.get());
  Py_VISIT(present.get());
  Py_VISIT(absent_ints.get());
  return 0;
}

// Errors are dropped because this method has no way to report them. The emptied containers stay in
// place for reuse after the next sync.
void NodeIndexLookupCache::clear() {
  if (index_dict) PyDict_Clear(index_dict.get());
  if (present) {
    if (PySet_Clear(present.get()) < 0) PyErr_Clear();
  }
  if (absent_ints) {
    if (PySet_Clear(absent_ints.get()) < 0) PyErr_Clear();
  }
  tag = kNoTag;
}

// ---- DictOfDictsCache ----

int DictOfDictsCache::traverse(visitproc visit, void* arg) const {
  for (const auto& [node, row] : rows) {
    Py_VISIT(node.get());
    Py_VISIT(row.get());
  }
  std::lock_guard lock(outer_mutex);
  Py_VISIT(shared_outer.get());
  return 0;
}

// ---- InstanceDictGc ----

void InstanceDictGc::clear() {
  // Detached first, so Python code run by finalisers during the clearing finds `registered`
  // already empty.
  py::Owned dict = std::move(registered);
  if (dict) PyDict_Clear(dict.get());
  dict.reset();
  py::Owned held;
  {
    std::lock_guard lock(guard_mutex);
    // `held` outlives the lock: its reference is dropped at the end of the function, so a
    // finaliser that comes back here does not block on guard_mutex.
    held = std::move(guarded);
  }
}

int InstanceDictGc::traverse(visitproc visit, void* arg) const {
  Py_VISIT(registered.get());
  std::lock_guard lock(guard_mutex);
  Py_VISIT(guarded.get());
  return 0;
}

}  // namespace _vko::graph_support
