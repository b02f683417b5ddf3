/*
 * Keeps backends in a fixed preference order and picks the first one that fits a request. A
 * request is first refused for an unknown incompatible feature, a NaN risk or a risk the policy
 * rejects; only then are the backends scanned. Each outcome, success or failure, passes through
 * record_dispatch once before resolve returns, so even a refused request changes the policy's
 * posterior and decision log. Failures come back as values in the result.
 */
#include "runtime/dispatch/backend_registry.hpp"

#include <algorithm>
#include <cmath>

namespace vko_dispatch {

using vko_runtime::EvidenceTerm;
using vko_runtime::PolicyText;

std::string DispatchError::message() const {
  if (kind == Kind::NoCompatibleBackend) {
    return "no compatible backend available for `" + operation + "`";
  }
  return "dispatch for `" + operation + "` failed closed: " + reason;
}

// The mode goes both into the policy and into mode_, which resolve tests backends against.
BackendRegistry::BackendRegistry(CompatibilityMode mode)
    : policy_(vko_runtime::RuntimePolicy::new_policy(mode)), mode_(mode) {}

void BackendRegistry::register_backend(BackendSpec spec) {
  // Higher priority comes first and equal priorities are ordered by name: 10 "b", 10 "a" and 20
  // "c" end up as c, a, b.
  const auto before = [](const BackendSpec& a, const BackendSpec& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.name < b.name;
  };
  // upper_bound places a backend behind those with equal priority and name, so the earlier
  // registration is met first. The position is found before spec is moved from, because the search
  // reads it.
  const auto at = std::upper_bound(backends_.begin(), backends_.end(), spec, before);
  backends_.insert(at, std::move(spec));
}

void BackendRegistry::record_dispatch(const DispatchRequest& request, DecisionAction action,
                                      std::optional<std::string_view> selected_backend,
                                      PolicyText rationale) {
  // A request refused for a NaN risk arrives here too, so the raw value is clamped before it goes
  // to the posterior and the log.
  const double q = vko_runtime::clamp_probability(request.risk_probability);
  std::vector<EvidenceTerm> evidence;
  evidence.reserve(3);
  evidence.push_back(EvidenceTerm{
      "requested_backend",
      request.requested_backend ? PolicyText(*request.requested_backend) : PolicyText("none"),
      -1.0});
  evidence.push_back(EvidenceTerm{
      "required_feature_count", vko_runtime::count_evidence(request.required_features.size()),
      -0.5});
  evidence.push_back(EvidenceTerm{
      "selected_backend",
      selected_backend ? PolicyText(std::string(*selected_backend)) : PolicyText("none"),
      selected_backend ? -2.0 : 4.0});
  // The size, 3 here, must be read before evidence is moved into the record below.
  policy_.posterior.observe(q, evidence.size());

  vko_runtime::DecisionRecord rec;
  rec.ts_unix_ms = vko_runtime::now_unix_ms();
  rec.operation = PolicyText("dispatch::" + request.operation);
  rec.mode = policy_.mode;
  rec.action = action;
  rec.incompatibility_probability = q;
  rec.rationale = std::move(rationale);
  rec.evidence = std::move(evidence);
  policy_.decision_log.record(std::move(rec));
}

DispatchResult BackendRegistry::resolve(const DispatchRequest& request) {
  // Each early refusal logs the short rationale and gives the caller the longer reason.
  const auto fail_closed = [&](PolicyText rationale, const char* reason) -> DispatchResult {
    record_dispatch(request, DecisionAction::fail_closed, std::nullopt, std::move(rationale));
    return DispatchError{DispatchError::Kind::FailClosed, request.operation, reason};
  };
  if (request.unknown_incompatible_feature) {
    return fail_closed("unknown_incompatible_feature",
                       "unknown incompatible feature in dispatch request");
  }
  // Ordered comparisons with NaN are false, so it is caught before decide_action has to weigh it.
  if (std::isnan(request.risk_probability)) {
    return fail_closed("risk_probability_nan", "risk probability is NaN");
  }
  const DecisionAction action =
      vko_runtime::decide_action(policy_.loss_matrix, false, request.risk_probability);
  if (action == DecisionAction::fail_closed) {
    return fail_closed("risk_probability_too_high", "risk probability exceeds allowed threshold");
  }

  const BackendSpec* chosen = nullptr;
  // The list is sorted, so the first backend passing all three tests is the preferred one. If
  // priority 20 lacks a required feature and priority 10 has it, the latter is chosen. With no
  // required features all_of is true, and only name and mode count.
  for (const BackendSpec& spec : backends_) {
    if (request.requested_backend && spec.name != *request.requested_backend) continue;
    if (!spec.supports(mode_)) continue;
    const bool has_all = std::all_of(
        request.required_features.begin(), request.required_features.end(),
        [&](const std::string& f) { return spec.supported_features.count(f) != 0; });
    if (!has_all) continue;
    chosen = &spec;
    break;
  }
  if (chosen != nullptr) {
    record_dispatch(request, action, chosen->name, "dispatch_selected");
    return DispatchDecision{request.operation, "deterministic backend priority selection",
                            chosen->name, mode_, action};
  }
  // A requested backend that is unregistered, does not support the mode or lacks a feature ends
  // here, with no fallback to another. The log keeps the action from decide_action, although the
  // caller gets FailClosed.
  if (request.requested_backend) {
    record_dispatch(request, action, std::nullopt, "requested_backend_unavailable");
    return DispatchError{DispatchError::Kind::FailClosed, request.operation,
                         "requested backend unavailable under current compatibility mode"};
  }
  // Reached only when no backend was named, also with an empty registry. The reason stays empty
  // because message() does not use it for this kind.
  record_dispatch(request, action, std::nullopt, "no_compatible_backend");
  return DispatchError{DispatchError::Kind::NoCompatibleBackend, request.operation, ""};
}

}  // namespace vko_dispatch
