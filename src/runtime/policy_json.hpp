// The serialised form of a RuntimePolicy: one compact JSON object whose
// members follow the declaration order of the policy's fields.
//
// Reading accepts members in any order (unknown names skipped), every object
// also as an array of its fields in declaration order, a mode or action as
// its name or as a one-member object {"name":null}. A missing
// `retired_records` reads as 0 and a missing `retained_capacity` as 8192.
// Errors read "<message> at line L column C" and nothing is applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/policy.hpp"

namespace vko_runtime {

void append_runtime_policy_json(std::string& out, const RuntimePolicy& policy);
std::string runtime_policy_to_json(const RuntimePolicy& policy);

// One record object as it appears inside the ledger's "records" array.
void append_decision_record_json(std::string& out, const DecisionRecord& record);

// Returns the policy, or nullopt with the message in `*error` (when given).
std::optional<RuntimePolicy> runtime_policy_from_json(std::string_view text,
                                                      std::string* error = nullptr);

}  // namespace vko_runtime
