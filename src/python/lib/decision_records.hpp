// Decision records of a graph's runtime policy as plain Python dicts.
#pragma once

#include <Python.h>

#include <vector>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "runtime/policy.hpp"

namespace _vko {

// {"ts_unix_ms", "operation", "mode", "action", "incompatibility_probability",
//  "rationale", "evidence": [{"signal", "observed_value",
//  "log_likelihood_ratio"}, ...]}, keys in that order.
py::PyResult decision_record_to_pydict(const vko_runtime::DecisionRecord& record);

// A new list with one dict per record, in order.
py::PyResult decision_records_to_pylist(const std::vector<vko_runtime::DecisionRecord>& records);
py::PyResult decision_records_to_pylist(const vko_runtime::LedgerRecords& records);

// The records of `g` when it is one of the four graph classes, else the
// object's own "decision_records" / "drain_decision_records" attribute
// (called when callable), else an empty list.
py::PyResult decision_records_of(PyObject* g);
py::PyResult drain_decision_records_of(PyObject* g);

// The module functions decision_records(g) and drain_decision_records(g).
py::PyResult decision_records(py::Args& a);
py::PyResult drain_decision_records(py::Args& a);

}  // namespace _vko
