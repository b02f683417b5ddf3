// Backend registry: chooses which registered backend serves an operation
// under the registry's compatibility mode and the caller's risk probability,
// and records every choice (refusals included) in its own evidence ledger.
//
// A registry has no lock; it changes only inside calls that have exclusive
// use of its owner.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/policy.hpp"

namespace vko_dispatch {

using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;

using FeatureSet = std::set<std::string, std::less<>>;

struct BackendSpec {
  std::string name;
  FeatureSet supported_features;
  std::uint32_t priority = 0;  // larger is preferred
  // One flag per compatibility mode, indexed by the mode's value
  // (strict, hardened): true when the backend may serve in that mode.
  std::array<bool, 2> mode_support{false, false};

  bool supports(CompatibilityMode mode) const noexcept {
    return mode_support[static_cast<std::size_t>(mode)];
  }
};

struct DispatchRequest {
  std::string operation;
  std::optional<std::string> requested_backend;  // a backend the caller insists on
  FeatureSet required_features;
  double risk_probability = 0.0;
  bool unknown_incompatible_feature = false;
};

struct DispatchDecision {
  std::string operation;
  std::string rationale;  // always "deterministic backend priority selection"
  std::string selected_backend;
  CompatibilityMode mode = CompatibilityMode::strict;
  DecisionAction action = DecisionAction::allow;  // allow or full_validate
};

struct DispatchError {
  enum class Kind : std::uint8_t { FailClosed, NoCompatibleBackend };
  Kind kind = Kind::FailClosed;
  std::string operation;
  std::string reason;  // FailClosed only

  // "dispatch for `{operation}` failed closed: {reason}" or
  // "no compatible backend available for `{operation}`".
  std::string message() const;
};

// Exactly one of the two.
using DispatchResult = std::variant<DispatchDecision, DispatchError>;

class BackendRegistry {
 public:
  // An empty registry serving `mode`, with a fresh policy of that mode.
  explicit BackendRegistry(CompatibilityMode mode);

  // Inserts at the sorted place: priority descending, then name ascending in
  // byte order; after any equal entries already present. Nothing is rejected.
  void register_backend(BackendSpec spec);

  // Resolves one request and appends exactly one record to the ledger.
  DispatchResult resolve(const DispatchRequest& request);

  // The recording step of `resolve`: one record with operation
  // "dispatch::{operation}", three evidence terms (requested_backend,
  // required_feature_count, selected_backend) and the clamped risk.
  void record_dispatch(const DispatchRequest& request, DecisionAction action,
                       std::optional<std::string_view> selected_backend,
                       vko_runtime::PolicyText rationale);

  const std::vector<BackendSpec>& backends() const noexcept { return backends_; }
  const vko_runtime::RuntimePolicy& policy() const noexcept { return policy_; }
  vko_runtime::RuntimePolicy& policy() noexcept { return policy_; }
  CompatibilityMode mode() const noexcept { return mode_; }

 private:
  std::vector<BackendSpec> backends_;
  vko_runtime::RuntimePolicy policy_;
  CompatibilityMode mode_;
};

}  // namespace vko_dispatch
