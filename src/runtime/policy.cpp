#include "runtime/policy.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "runtime/number_text.hpp"

namespace vko_runtime {

std::string_view compatibility_mode_name(CompatibilityMode mode) noexcept {
  return mode == CompatibilityMode::hardened ? "hardened" : "strict";
}

std::optional<CompatibilityMode> compatibility_mode_from_name(std::string_view name) noexcept {
  if (name == "strict") return CompatibilityMode::strict;
  if (name == "hardened") return CompatibilityMode::hardened;
  return std::nullopt;
}

std::string_view decision_action_name(DecisionAction action) noexcept {
  switch (action) {
    case DecisionAction::allow: return "allow";
    case DecisionAction::full_validate: return "full_validate";
    case DecisionAction::fail_closed: return "fail_closed";
  }
  return "fail_closed";
}

std::optional<DecisionAction> decision_action_from_name(std::string_view name) noexcept {
  if (name == "allow") return DecisionAction::allow;
  if (name == "full_validate") return DecisionAction::full_validate;
  if (name == "fail_closed") return DecisionAction::fail_closed;
  return std::nullopt;
}

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

}  // namespace

void EvidenceLedger::record(DecisionRecord rec) {
  const std::size_t n = records.size();
  const std::uint64_t limit = std::min(retained_capacity, kMaxRetainedCapacity);
  if (n >= limit) {
    const std::size_t h = n / 2;
    // The buffers of this trim's removed records replace any left unused
    // since the previous one.
    spare_evidence.start_trim(h);
    // Remove the allow records of the older half in one stable pass.
    std::size_t write = 0;
    for (std::size_t read = 0; read < h; ++read) {
      // Emptying a kept buffer reads its terms: ask for them some records ahead.
      if (read + 8 < h) __builtin_prefetch(records[read + 8].evidence.data());
      if (records[read].action == DecisionAction::allow) {
        spare_evidence.keep(std::move(records[read].evidence));
        continue;
      }
      if (write != read) records[write] = std::move(records[read]);
      ++write;
    }
    std::size_t kept_old = write;  // surviving older-half records, at [0, kept_old)
    std::size_t removed = h - kept_old;
    // Nothing trimmable: drop the older half rather than growing.
    std::size_t drop = removed == 0 ? kept_old : 0;
    // Never let the capacity pass the ceiling: drop the oldest survivors of
    // the older half until the kept records fit in half of it.
    const std::size_t newer = n - h;
    const std::size_t half_ceiling = static_cast<std::size_t>(kMaxRetainedCapacity / 2);
    if (newer + kept_old - drop > half_ceiling) {
      const std::size_t excess = newer + kept_old - drop - half_ceiling;
      drop = std::min(kept_old, drop + excess);
    }
    // Close the gap: survivors [drop, kept_old) then the newer half.
    for (std::size_t i = 0; i < drop; ++i) spare_evidence.keep(std::move(records[i].evidence));
    const auto first = records.begin();
    const auto survivors_end = first + static_cast<std::ptrdiff_t>(kept_old);
    if (drop > 0) std::move(first + static_cast<std::ptrdiff_t>(drop), survivors_end, first);
    if (kept_old - drop != h) {
      std::move(first + static_cast<std::ptrdiff_t>(h), records.end(),
                first + static_cast<std::ptrdiff_t>(kept_old - drop));
    }
    removed += drop;
    const std::size_t kept = n - removed;
    records.erase(first + static_cast<std::ptrdiff_t>(kept), records.end());
    retired_records = saturating_add(retired_records, removed);
    const std::uint64_t doubled = 2 * static_cast<std::uint64_t>(kept);
    retained_capacity =
        std::max(kDefaultRetainedCapacity, std::min(doubled, kMaxRetainedCapacity));
  }
  records.push_back(std::move(rec));
  // Records come in streams (one per inserted edge): the memory the next one
  // is written to (its slot and the recycled evidence buffer, both last
  // touched a trim ago) is asked for now, so that its cache misses overlap
  // the caller's work in between.
  if (records.size() < records.capacity()) {
    const char* slot = reinterpret_cast<const char*>(records.data() + records.size());
    __builtin_prefetch(slot, 1);
    __builtin_prefetch(slot + 64, 1);
  }
  if (const EvidenceTerm* next = spare_evidence.next()) {
    const char* buf = reinterpret_cast<const char*>(next);
    __builtin_prefetch(buf, 1);
    __builtin_prefetch(buf + 64, 1);
    __builtin_prefetch(buf + 128, 1);
  }
}

void EvidenceLedger::SpareEvidence::start_trim(std::size_t removable) noexcept {
  buffers_.clear();
  try {
    buffers_.reserve(removable);
  } catch (const std::bad_alloc&) {
    // No room to keep buffers: the removed records' buffers are freed.
  }
}

void EvidenceLedger::SpareEvidence::keep(std::vector<EvidenceTerm>&& buffer) noexcept {
  std::vector<EvidenceTerm> taken = std::move(buffer);
  if (taken.capacity() == 0 || buffers_.size() == buffers_.capacity()) return;
  taken.clear();
  buffers_.push_back(std::move(taken));
}

std::vector<DecisionRecord> EvidenceLedger::drain() {
  std::vector<DecisionRecord> out;
  out.swap(records);
  return out;
}

void RuntimePolicyPosterior::observe(double q, std::size_t evidence_count) noexcept {
  const std::uint64_t n = observation_count;
  if (n == 0) {
    incompatibility_probability = q;
  } else {
    const double nd = static_cast<double>(n);
    incompatibility_probability = (nd * incompatibility_probability + q) / (nd + 1.0);
  }
  const double k = static_cast<double>(std::max<std::size_t>(evidence_count, 1));
  confidence = std::min(1.0, (std::fabs(q - 0.5) + 0.5) * (k / (k + 1.0)));
  if (observation_count != std::numeric_limits<std::uint64_t>::max()) ++observation_count;
}

LossMatrix LossMatrix::for_mode(CompatibilityMode mode) noexcept {
  if (mode == CompatibilityMode::hardened) return LossMatrix{120.0, 30.0, 70.0};
  return LossMatrix{100.0, 25.0, 60.0};
}

double clamp_probability(double p) noexcept {
  if (std::isnan(p)) return 1.0;
  return std::min(1.0, std::max(0.0, p));
}

DecisionAction decide_action(const LossMatrix& loss, bool unknown_feature, double p) noexcept {
  if (unknown_feature || std::isnan(p)) return DecisionAction::fail_closed;
  const double q = std::min(1.0, std::max(0.0, p));
  const double allow_loss = q * loss.allow_false_negative;
  const double validate_loss = loss.validate_cost;
  const double reject_loss = (1.0 - q) * loss.reject_false_positive;
  if (validate_loss >= allow_loss && reject_loss >= allow_loss) return DecisionAction::allow;
  if (reject_loss >= validate_loss) return DecisionAction::full_validate;
  return DecisionAction::fail_closed;
}

u128 now_unix_ms() noexcept {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  if (since.count() < 0 || secs.count() < 0) return 0;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<u128>(secs.count()) * 1000u + static_cast<u128>(nanos.count() / 1'000'000);
}

namespace {

constexpr std::string_view kSmallCounts[33] = {
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21",
    "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"};

}  // namespace

PolicyText count_evidence(std::uint64_t count) {
  if (count <= 32) return PolicyText::from_static(kSmallCounts[count]);
  std::string s;
  append_decimal(s, count);
  return PolicyText(std::move(s));
}

RuntimePolicy::RuntimePolicy(CompatibilityMode m) : mode(m), loss_matrix(LossMatrix::for_mode(m)) {
  if (m == CompatibilityMode::hardened) {
    allowlist = {"CGSE-AMB-001", "CGSE-AMB-002", "CGSE-AMB-003", "CGSE-AMB-004",
                 "CGSE-AMB-005", "CGSE-AMB-006", "CGSE-AMB-007", "CGSE-AMB-008",
                 "CGSE-AMB-009", "CGSE-AMB-010", "CGSE-AMB-011",
                 "bounded_diagnostic_enrichment"};
  }
}

RuntimePolicy RuntimePolicy::new_policy(CompatibilityMode m) { return RuntimePolicy(m); }

DecisionAction RuntimePolicy::record_decision_terms(PolicyText operation, bool unknown_feature,
                                                    std::span<EvidenceTerm> evidence, double p) {
  std::vector<EvidenceTerm> terms = decision_log.spare_evidence.take();
  terms.reserve(evidence.size());
  for (EvidenceTerm& t : evidence) terms.push_back(std::move(t));
  return record_decision(std::move(operation), unknown_feature, std::move(terms), p);
}

DecisionAction RuntimePolicy::record_decision(PolicyText operation, bool unknown_feature,
                                              std::vector<EvidenceTerm> evidence, double p) {
  const DecisionAction action = decide_action(loss_matrix, unknown_feature, p);
  const double q = clamp_probability(p);
  posterior.observe(q, evidence.size());
  DecisionRecord rec;
  rec.ts_unix_ms = now_unix_ms();
  rec.operation = std::move(operation);
  rec.mode = mode;
  rec.action = action;
  rec.incompatibility_probability = q;
  rec.rationale = PolicyText::from_static(kStoreDecisionRationale);
  rec.evidence = std::move(evidence);
  decision_log.record(std::move(rec));
  return action;
}

}  // namespace vko_runtime
