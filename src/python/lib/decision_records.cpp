/*
 * Converts the decision records held in a graph's runtime policy into plain Python dicts and
 * lists. Each record becomes a dict with its evidence terms nested as a list, and one template
 * walks either kind of record container. The two lookups by object try the graph classes in a
 * fixed order through their policy hooks, then fall back on the object's own attribute. Reading
 * leaves the log as it is, while draining takes the records out first and converts them
 * afterwards.
 */
#include "python/lib/decision_records.hpp"

#include <string>

#include "python/binding/text.hpp"
#include "python/lib/graph_classes.hpp"
#include "runtime/number_text.hpp"

namespace _vko {

namespace {

using py::Error;
using py::Owned;
using vko_runtime::DecisionRecord;

// Values up to UINT64_MAX convert directly. Larger ones don't fit the C API call, so they go
// through decimal text: 2^64 is parsed from "18446744073709551616".
py::PyResult u128_to_py(vko_runtime::u128 v) {
  if (v <= static_cast<vko_runtime::u128>(UINT64_MAX)) {
    return py::take(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
  }
  std::string digits;
  vko_runtime::append_decimal_u128(digits, v);
  return py::take(PyLong_FromString(digits.c_str(), nullptr, 10));
}

// Takes the conversion's result unopened so that calls can be nested: a failed conversion passes
// its error on and the dict is not touched.
py::Status set_item(PyObject* dict, const char* key, py::PyResult value) {
  if (!value) return std::move(value).error();
  return py::check(PyDict_SetItemString(dict, key, value->get()));
}

py::PyResult text(std::string_view t) {
  Owned s = py::text_to_str(t);
  if (!s) return Error::raised();
  return s;
}

py::PyResult evidence_term_to_pydict(const vko_runtime::EvidenceTerm& term) {
  Owned d = Owned::steal(PyDict_New());
  if (!d) return Error::raised();
  VKO_CHECK(set_item(d.get(), "signal", text(term.signal.view())));
  VKO_CHECK(set_item(d.get(), "observed_value", text(term.observed_value.view())));
  VKO_CHECK(set_item(d.get(), "log_likelihood_ratio",
                     py::take(PyFloat_FromDouble(term.log_likelihood_ratio))));
  return d;
}

// The object's own attribute of that name: called when callable, returned
// as it is otherwise; an unreadable attribute gives an empty list.
py::PyResult fallback_attribute(PyObject* g, const char* name) {
  Owned attr = Owned::steal(PyObject_GetAttrString(g, name));
  if (!attr) {
    // Clears whatever the lookup raised, not just AttributeError. An exception from the call below
    // is not cleared here.
    PyErr_Clear();
    return py::take(PyList_New(0));
  }
  if (PyCallable_Check(attr.get())) return py::take(PyObject_CallNoArgs(attr.get()));
  return attr;
}

}  // namespace

py::PyResult decision_record_to_pydict(const DecisionRecord& record) {
  Owned d = Owned::steal(PyDict_New());
  if (!d) return Error::raised();
  // A dict keeps insertion order, so the sequence of these calls is what fixes the documented key
  // order.
  VKO_CHECK(set_item(d.get(), "ts_unix_ms", u128_to_py(record.ts_unix_ms)));
  VKO_CHECK(set_item(d.get(), "operation", text(record.operation.view())));
  VKO_CHECK(set_item(d.get(), "mode", text(vko_runtime::compatibility_mode_name(record.mode))));
  VKO_CHECK(set_item(d.get(), "action", text(vko_runtime::decision_action_name(record.action))));
  VKO_CHECK(set_item(d.get(), "incompatibility_probability",
                     py::take(PyFloat_FromDouble(record.incompatibility_probability))));
  VKO_CHECK(set_item(d.get(), "rationale", text(record.rationale.view())));
  Owned evidence = Owned::steal(PyList_New(0));
  if (!evidence) return Error::raised();
  for (const auto& term : record.evidence) {
    VKO_TRY(Owned t, evidence_term_to_pydict(term));
    VKO_CHECK(py::check(PyList_Append(evidence.get(), t.get())));
  }
  VKO_CHECK(py::check(PyDict_SetItemString(d.get(), "evidence", evidence.get())));
  return d;
}

namespace {

// One dict per record, in order, of a vector of records or of a ledger's.
template <class Records>
py::PyResult records_to_pylist(const Records& records) {
  // Starts empty and grows by appending, so a conversion that fails halfway never leaves a list
  // with unset slots.
  Owned list = Owned::steal(PyList_New(0));
  if (!list) return Error::raised();
  for (const auto& rec : records) {
    VKO_TRY(Owned d, decision_record_to_pydict(rec));
    VKO_CHECK(py::check(PyList_Append(list.get(), d.get())));
  }
  return list;
}

}  // namespace

py::PyResult decision_records_to_pylist(const std::vector<DecisionRecord>& records) {
  return records_to_pylist(records);
}

py::PyResult decision_records_to_pylist(const vko_runtime::LedgerRecords& records) {
  return records_to_pylist(records);
}

py::PyResult decision_records_of(PyObject* g) {
  for (GraphClassKind kind : kGraphClassOrder) {
    const GraphClassHooks* h = graph_class_hooks(kind);
    // The type check also accepts subclasses of a graph class.
    if (h == nullptr || h->read_policy == nullptr || !PyObject_TypeCheck(g, h->type)) continue;
    // Carries the result out of the callback. The dicts are built inside it, while the policy
    // reference is at hand; if the hook returns false, the search goes on with the next class.
    std::optional<py::PyResult> out;
    if (h->read_policy(g, [&](const vko_runtime::RuntimePolicy& p) {
          out.emplace(decision_records_to_pylist(p.decision_log.records));
        })) {
      return std::move(*out);
    }
  }
  return fallback_attribute(g, "decision_records");
}

py::PyResult drain_decision_records_of(PyObject* g) {
  for (GraphClassKind kind : kGraphClassOrder) {
    const GraphClassHooks* h = graph_class_hooks(kind);
    if (h == nullptr || h->write_policy == nullptr || !PyObject_TypeCheck(g, h->type)) continue;
    std::vector<DecisionRecord> taken;
    // The callback only moves the records into `taken`; the Python objects are built after the
    // hook has returned.
    if (h->write_policy(g, [&](vko_runtime::RuntimePolicy& p) { taken = p.drain_records(); })) {
      return decision_records_to_pylist(taken);
    }
  }
  return fallback_attribute(g, "drain_decision_records");
}

py::PyResult decision_records(py::Args& a) { return decision_records_of(a[0].get()); }

py::PyResult drain_decision_records(py::Args& a) { return drain_decision_records_of(a[0].get()); }

}  // namespace _vko
