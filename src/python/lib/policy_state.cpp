/*
 * Turns a runtime policy into JSON text and reads it back from a graph's state. Reading looks up
 * "runtime_policy" in a dict or other mapping, parses its text and accepts the policy only when
 * its mode equals the graph's. An absent entry, unparsable text and a mode mismatch each give a
 * value error.
 */
#include "python/lib/policy_state.hpp"

#include "python/binding/args.hpp"
#include "python/binding/exceptions.hpp"
#include "runtime/policy_json.hpp"

namespace _vko {

using py::Error;

py::Result<std::string> runtime_policy_json(const vko_runtime::RuntimePolicy& policy) {
  try {
    return vko_runtime::runtime_policy_to_json(policy);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it is caught first to keep it from becoming a value
    // error.
    throw;
  } catch (const std::exception& e) {
    return error_to_py(ErrorKind::value, std::string("failed to serialize runtime policy: ") + e.what());
  }
}

py::Result<vko_runtime::RuntimePolicy> runtime_policy_from_state(
    PyObject* state, vko_runtime::CompatibilityMode graph_mode) {
  PyObject* entry = nullptr;
  py::Owned held;
  if (PyDict_Check(state)) {
    py::Owned key = py::Owned::steal(PyUnicode_FromString("runtime_policy"));
    if (!key) return Error::raised();
    entry = PyDict_GetItemWithError(state, key.get());
    if (entry == nullptr && PyErr_Occurred()) return Error::raised();
  } else {
    held = py::Owned::steal(PyMapping_GetItemString(state, "runtime_policy"));
    if (!held) {
      // Only a KeyError means the entry is absent; other lookup errors reach the caller unchanged.
      if (!PyErr_ExceptionMatches(PyExc_KeyError)) return Error::raised();
      PyErr_Clear();
    }
    entry = held.get();
  }
  if (entry == nullptr) return error_to_py(ErrorKind::value, "missing runtime_policy in graph state");
  // The dict only lends its entry, so a reference is held while the text is parsed.
  py::Owned keep = py::Owned::borrow(entry);
  VKO_TRY(std::string_view text, py::Str::convert(entry));
  std::string reason;
  std::optional<vko_runtime::RuntimePolicy> policy =
      vko_runtime::runtime_policy_from_json(text, &reason);
  if (!policy) return error_to_py(ErrorKind::value, "failed to deserialize runtime policy: " + reason);
  if (policy->mode != graph_mode) {
    return error_to_py(ErrorKind::value, 
        "runtime policy mode `" + std::string(vko_runtime::compatibility_mode_name(policy->mode)) +
        "` does not match graph mode `" +
        std::string(vko_runtime::compatibility_mode_name(graph_mode)) + "`");
  }
  return std::move(*policy);
}

}  // namespace _vko
