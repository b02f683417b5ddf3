#include "runtime/policy.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <time.h>
#include <utility>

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
  make_room();
  records.push_back(std::move(rec));
  prefetch_next();
}

void EvidenceLedger::record(u128 ts_unix_ms, PolicyText&& operation, CompatibilityMode mode,
                            DecisionAction action, double incompatibility_probability,
                            PolicyText rationale, std::vector<EvidenceTerm>&& evidence) {
  make_room();
  records.emplace_back(ts_unix_ms, std::move(operation), mode, action,
                       incompatibility_probability, std::move(rationale), std::move(evidence));
  prefetch_next();
}

namespace {

// The trim of a full ledger (see EvidenceLedger::record) over a list of
// entries that stand for records: `hooks.allow(e)` tells whether entry e is
// an allow record, `hooks.drop(e)` takes a removed entry's leftovers,
// `hooks.start(h)` and `hooks.ahead(e)` are told the size of the older half
// and the entry to be read some steps ahead. The ledger runs it over its
// records, plan_allow_records over record positions.
template <class Entry, class Hooks>
void trim_when_full(std::vector<Entry>& records, std::uint64_t& retired_records,
                    std::uint64_t& retained_capacity, Hooks& hooks) {
  using Ledger = EvidenceLedger;
  const std::size_t n = records.size();
  const std::uint64_t limit = std::min(retained_capacity, Ledger::kMaxRetainedCapacity);
  if (n < limit) return;
  const std::size_t h = n / 2;
  hooks.start(h);
  // Remove the allow records of the older half in one stable pass.
  std::size_t write = 0;
  for (std::size_t read = 0; read < h; ++read) {
    if (read + 8 < h) hooks.ahead(records[read + 8]);
    if (hooks.allow(records[read])) {
      hooks.drop(records[read]);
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
  const std::size_t half_ceiling = static_cast<std::size_t>(Ledger::kMaxRetainedCapacity / 2);
  if (newer + kept_old - drop > half_ceiling) {
    const std::size_t excess = newer + kept_old - drop - half_ceiling;
    drop = std::min(kept_old, drop + excess);
  }
  // Close the gap: survivors [drop, kept_old) then the newer half.
  for (std::size_t i = 0; i < drop; ++i) hooks.drop(records[i]);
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
      std::max(Ledger::kDefaultRetainedCapacity, std::min(doubled, Ledger::kMaxRetainedCapacity));
}

}  // namespace

void EvidenceLedger::make_room() {
  // The removed records' evidence buffers are kept for the next records.
  struct Hooks {
    SpareEvidence& spare;
    void start(std::size_t h) { spare.start_trim(h); }
    // Emptying a kept buffer reads its terms: ask for them some records ahead.
    void ahead(const DecisionRecord& r) const noexcept { __builtin_prefetch(r.evidence.data()); }
    bool allow(const DecisionRecord& r) const noexcept { return r.action == DecisionAction::allow; }
    void drop(DecisionRecord& r) noexcept { spare.keep(std::move(r.evidence)); }
  } hooks{spare_evidence};
  trim_when_full(records, retired_records, retained_capacity, hooks);
}

std::vector<std::uint64_t> EvidenceLedger::plan_allow_records(std::size_t count, std::uint64_t& retired,
                                                              std::uint64_t& capacity) const {
  struct Hooks {
    const std::vector<DecisionRecord>& held;
    void start(std::size_t) const noexcept {}
    void ahead(std::uint64_t) const noexcept {}
    bool allow(std::uint64_t e) const noexcept {
      return (e & kAddedRecord) != 0 || held[e].action == DecisionAction::allow;
    }
    void drop(std::uint64_t) const noexcept {}
  } hooks{records};
  retired = retired_records;
  capacity = retained_capacity;
  std::vector<std::uint64_t> plan(records.size());
  for (std::size_t i = 0; i < plan.size(); ++i) plan[i] = i;
  plan.reserve(std::max<std::size_t>(plan.size(), std::min<std::uint64_t>(capacity, kMaxRetainedCapacity)) + 1);
  for (std::size_t k = 0; k < count; ++k) {
    trim_when_full(plan, retired, capacity, hooks);
    plan.push_back(kAddedRecord | k);
  }
  return plan;
}

void EvidenceLedger::prefetch_next() const noexcept {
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

void EvidenceLedger::make_ready(std::size_t terms) {
  // A full ledger trims before the record goes in, which leaves room.
  if (records.size() == records.capacity() && records.size() < std::min(retained_capacity, kMaxRetainedCapacity))
    records.reserve(records.size() + std::max<std::size_t>(records.size(), 1));
  spare_evidence.make_ready(terms);
  count_texts.make_ready();
}

void EvidenceLedger::CountTextRoom::make_ready() {
  for (char*& b : bufs_)
    if (!b) b = new char[kDigits];
}

PolicyText EvidenceLedger::CountTextRoom::text(std::uint64_t count) {
  if (count <= 32) return count_evidence(count);
  for (char*& b : bufs_) {
    if (!b) continue;
    const auto end = std::to_chars(b, b + kDigits, count).ptr;
    return PolicyText::adopt(std::exchange(b, nullptr), static_cast<std::size_t>(end - b));
  }
  return owned_count_text(count);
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

u128 now_unix_ms() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<u128>(ts.tv_sec) * 1000u + static_cast<u128>(ts.tv_nsec / 1'000'000);
}

PolicyText owned_count_text(std::uint64_t count) {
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

namespace {

// The decision step shared by both entries: decide, fold the probability
// into the posterior, append the record.
DecisionAction decide_and_record(RuntimePolicy& policy, PolicyText& operation,
                                 bool unknown_feature, std::vector<EvidenceTerm>& evidence,
                                 double p) {
  const DecisionAction action = decide_action(policy.loss_matrix, unknown_feature, p);
  const double q = clamp_probability(p);
  const std::size_t terms = evidence.size();
  // The record first: when it cannot be filed, the posterior stays too.
  policy.decision_log.record(now_unix_ms(), std::move(operation), policy.mode, action, q,
                             PolicyText::from_static(kStoreDecisionRationale),
                             std::move(evidence));
  policy.posterior.observe(q, terms);
  return action;
}

}  // namespace

DecisionAction RuntimePolicy::record_decision_terms(PolicyText operation, bool unknown_feature,
                                                    std::span<EvidenceTerm> evidence, double p) {
  std::vector<EvidenceTerm> terms = decision_log.spare_evidence.take();
  terms.assign(std::make_move_iterator(evidence.begin()), std::make_move_iterator(evidence.end()));
  return decide_and_record(*this, operation, unknown_feature, terms, p);
}

void RuntimePolicy::record_decision_run(PolicyText operation, const DecisionRun& run) {
  const std::size_t count = run.size();
  if (count == 0) return;
  bool all_allow = true;
  for (std::size_t i = 0; i < count && all_allow; ++i)
    all_allow = evaluate(false, run.probability(i)) == DecisionAction::allow;
  if (!all_allow) {
    std::vector<EvidenceTerm> terms;
    for (std::size_t i = 0; i < count; ++i) {
      terms.clear();
      run.evidence(i, terms);
      record_decision_terms(operation, false, std::span(terms), run.probability(i));
    }
    return;
  }
  // Which records the ledger holds after the run, built before anything
  // changes: a failed allocation leaves the policy as it was.
  std::uint64_t retired = 0;
  std::uint64_t capacity = 0;
  const std::vector<std::uint64_t> plan = decision_log.plan_allow_records(count, retired, capacity);
  std::vector<DecisionRecord> kept(plan.size());
  for (std::size_t j = 0; j < plan.size(); ++j) {
    if ((plan[j] & EvidenceLedger::kAddedRecord) == 0) continue;
    const std::size_t k = static_cast<std::size_t>(plan[j] & ~EvidenceLedger::kAddedRecord);
    DecisionRecord& rec = kept[j];
    run.evidence(k, rec.evidence);
    rec.operation = operation;
    rec.ts_unix_ms = now_unix_ms();
    rec.mode = mode;
    rec.action = DecisionAction::allow;
    rec.incompatibility_probability = clamp_probability(run.probability(k));
    rec.rationale = PolicyText::from_static(kStoreDecisionRationale);
  }
  // Nothing below fails.
  for (std::size_t j = 0; j < plan.size(); ++j)
    if ((plan[j] & EvidenceLedger::kAddedRecord) == 0) kept[j] = std::move(decision_log.records[plan[j]]);
  for (std::size_t k = 0; k < count; ++k)
    posterior.observe(clamp_probability(run.probability(k)), run.evidence_count(k));
  decision_log.records.swap(kept);
  decision_log.retired_records = retired;
  decision_log.retained_capacity = capacity;
}

DecisionAction RuntimePolicy::record_decision(PolicyText operation, bool unknown_feature,
                                              std::vector<EvidenceTerm> evidence, double p) {
  return decide_and_record(*this, operation, unknown_feature, evidence, p);
}

}  // namespace vko_runtime
