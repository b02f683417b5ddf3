// The runtime policy inside a pickled graph's state: the entry
// "runtime_policy" holds the whole policy as one compact JSON text.
#pragma once

#include <Python.h>

#include <string>

#include "python/binding/error.hpp"
#include "runtime/policy.hpp"

namespace _vko {

// The policy state document; ValueError "failed to serialize runtime
// policy: {}" should the writer fail. Non-finite floats are written as null,
// which the reader takes back as NaN.
py::Result<std::string> runtime_policy_json(const vko_runtime::RuntimePolicy& policy);

// The policy stored under "runtime_policy" in `state` (a dict), checked
// against the graph mode read from the state's "mode" entry.
py::Result<vko_runtime::RuntimePolicy> runtime_policy_from_state(
    PyObject* state, vko_runtime::CompatibilityMode graph_mode);

}  // namespace _vko
