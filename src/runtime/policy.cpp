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
                            PolicyText rationale, std::span<EvidenceTerm> evidence) {
  // More than four terms need an array, taken before the ledger changes, so
  // that a failure leaves it untrimmed.
  EvidenceList spill;
  if (evidence.size() > EvidenceList::kInline) spill.reserve(evidence.size());
  make_room();
  DecisionRecord& rec = records.emplace_back();
  // Within the room there is: nothing fails from here on.
  EvidenceList& terms = spill.capacity() > EvidenceList::kInline ? spill : rec.evidence;
  terms.assign(std::make_move_iterator(evidence.begin()), std::make_move_iterator(evidence.end()));
  if (&terms == &spill) rec.evidence = std::move(spill);
  rec.ts_unix_ms = ts_unix_ms;
  rec.operation = std::move(operation);
  rec.mode = mode;
  rec.action = action;
  rec.incompatibility_probability = incompatibility_probability;
  rec.rationale = std::move(rationale);
  prefetch_next();
}

namespace {

// The trim of a full ledger (see EvidenceLedger::record) over a list of
// entries that stand for records: `allow(e)` tells whether entry e is an
// allow record. The ledger runs it over its records, plan_allow_records over
// record positions.
template <class Entry, class Allow>
void trim_when_full(std::vector<Entry>& records, std::uint64_t& retired_records,
                    std::uint64_t& retained_capacity, const Allow& allow) {
  using Ledger = EvidenceLedger;
  const std::size_t n = records.size();
  const std::uint64_t limit = std::min(retained_capacity, Ledger::kMaxRetainedCapacity);
  if (n < limit) return;
  const std::size_t h = n / 2;
  // Remove the allow records of the older half in one stable pass.
  std::size_t write = 0;
  for (std::size_t read = 0; read < h; ++read) {
    if (allow(records[read])) continue;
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
  trim_when_full(records, retired_records, retained_capacity,
                 [](const DecisionRecord& r) noexcept { return r.action == DecisionAction::allow; });
}

std::vector<std::uint64_t> EvidenceLedger::plan_allow_records(std::size_t count, std::uint64_t& retired,
                                                              std::uint64_t& capacity) const {
  const auto allow = [this](std::uint64_t e) noexcept {
    return (e & kAddedRecord) != 0 || records[e].action == DecisionAction::allow;
  };
  retired = retired_records;
  capacity = retained_capacity;
  std::vector<std::uint64_t> plan(records.size());
  for (std::size_t i = 0; i < plan.size(); ++i) plan[i] = i;
  plan.reserve(std::max<std::size_t>(plan.size(), std::min<std::uint64_t>(capacity, kMaxRetainedCapacity)) + 1);
  for (std::size_t k = 0; k < count; ++k) {
    trim_when_full(plan, retired, capacity, allow);
    plan.push_back(kAddedRecord | k);
  }
  return plan;
}

void EvidenceLedger::prefetch_next() const noexcept {
  // Records come in streams (one per inserted edge): the slot the next one is
  // written to, last touched a trim ago, is asked for now, so that its cache
  // misses overlap the caller's work in between.
  if (records.size() < records.capacity()) {
    // Every cache line the slot touches, from the one it starts in.
    const std::uintptr_t slot = reinterpret_cast<std::uintptr_t>(records.data() + records.size());
    for (std::uintptr_t line = slot & ~std::uintptr_t{63}; line < slot + sizeof(DecisionRecord); line += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
  }
}

void EvidenceLedger::make_ready() {
  // A full ledger trims before the record goes in, which leaves room.
  if (records.size() == records.capacity() && records.size() < std::min(retained_capacity, kMaxRetainedCapacity))
    records.reserve(records.size() + std::max<std::size_t>(records.size(), 1));
  count_texts.make_ready();
}

void EvidenceLedger::CountTextRoom::make_ready() {
  for (char*& b : bufs_)
    if (!b) b = new char[kBlockSize];
}

PolicyText EvidenceLedger::CountTextRoom::large_text(std::uint64_t count) {
  for (char*& b : bufs_) {
    if (!b) continue;
    char* const digits = b + PolicyText::kBlockHeader;
    const auto end = std::to_chars(digits, b + kBlockSize, count).ptr;
    return PolicyText::adopt(std::exchange(b, nullptr), static_cast<std::size_t>(end - digits));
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

std::uint64_t PolicyText::owned_bits(std::string_view text) {
  if (text.empty()) return kOwnedBit;
  if (text.size() > (std::size_t{1} << 62)) throw std::length_error("PolicyText too long");
  char* block = new char[sizeof(std::uint64_t) + text.size()];
  const std::uint64_t len = text.size();
  std::memcpy(block, &len, sizeof len);
  std::memcpy(block + sizeof len, text.data(), text.size());
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)) | kOwnedBit;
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

// The decision step shared by both entries: decide, append the record, fold
// the probability into the posterior (only once the record is filed).
DecisionAction decide_and_record(RuntimePolicy& policy, PolicyText& operation,
                                 bool unknown_feature, std::span<EvidenceTerm> evidence,
                                 double p) {
  const DecisionAction action = decide_action(policy.loss_matrix, unknown_feature, p);
  const double q = clamp_probability(p);
  policy.decision_log.record(now_unix_ms(), std::move(operation), policy.mode, action, q,
                             PolicyText::from_static(kStoreDecisionRationale), evidence);
  policy.posterior.observe(q, evidence.size());
  return action;
}

}  // namespace

DecisionAction RuntimePolicy::record_decision_terms(PolicyText operation, bool unknown_feature,
                                                    std::span<EvidenceTerm> evidence, double p) {
  return decide_and_record(*this, operation, unknown_feature, evidence, p);
}

void RuntimePolicy::record_decision_run(PolicyText operation, const DecisionRun& run) {
  const std::size_t count = run.size();
  if (count == 0) return;
  bool all_allow = true;
  for (std::size_t i = 0; i < count && all_allow; ++i)
    all_allow = evaluate(false, run.probability(i)) == DecisionAction::allow;
  if (!all_allow) {
    EvidenceList terms;
    for (std::size_t i = 0; i < count; ++i) {
      terms.clear();
      run.evidence(i, terms);
      record_decision_terms(operation, false, std::span(terms.data(), terms.size()), run.probability(i));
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
  return decide_and_record(*this, operation, unknown_feature, std::span(evidence), p);
}

}  // namespace vko_runtime
