#include "runtime/policy.hpp"

#include <algorithm>
#include <cassert>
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

LedgerRecords::Slot::Slot(const Slot& other)
    : operation(other.operation),
      rationale(other.rationale),
      probability(other.probability),
      mode(other.mode),
      action(other.action) {
  std::memcpy(terms, other.terms, sizeof terms);
  if (other.is_wide()) {
    set_wide(new DecisionRecord(*other.wide()));
  } else {
    word = other.word;
    term_count = other.term_count;
  }
}

LedgerRecords::Slot::Slot(Slot&& other) noexcept
    : word(other.word),
      operation(std::move(other.operation)),
      rationale(std::move(other.rationale)),
      probability(other.probability),
      term_count(std::exchange(other.term_count, 0)),
      mode(other.mode),
      action(other.action) {
  std::memcpy(terms, other.terms, sizeof terms);
}

LedgerRecords::Slot& LedgerRecords::Slot::operator=(const Slot& other) {
  if (this != &other) *this = Slot(other);
  return *this;
}

LedgerRecords::Slot& LedgerRecords::Slot::operator=(Slot&& other) noexcept {
  if (this == &other) return *this;
  delete wide();
  word = other.word;
  operation = std::move(other.operation);
  rationale = std::move(other.rationale);
  probability = other.probability;
  std::memcpy(terms, other.terms, sizeof terms);
  term_count = std::exchange(other.term_count, 0);
  mode = other.mode;
  action = other.action;
  return *this;
}

LedgerRecords::LedgerRecords() noexcept = default;

LedgerRecords::LedgerRecords(const LedgerRecords& other) : slots_(other.slots_) {
  if (!other.table_) return;
  // A copy starts without a spare record.
  table_ = std::make_unique<Table>();
  table_->terms = other.table_->terms;
  std::memcpy(table_->recent, other.table_->recent, sizeof table_->recent);
  std::memcpy(table_->owned, other.table_->owned, sizeof table_->owned);
  table_->owned_count = other.table_->owned_count;
  if (other.table_->index) {
    table_->index = std::make_unique<std::uint8_t[]>(kIndexSize);
    std::memcpy(table_->index.get(), other.table_->index.get(), kIndexSize);
  }
}

LedgerRecords::LedgerRecords(LedgerRecords&& other) noexcept = default;

LedgerRecords& LedgerRecords::operator=(const LedgerRecords& other) {
  if (this != &other) *this = LedgerRecords(other);
  return *this;
}

LedgerRecords& LedgerRecords::operator=(LedgerRecords&& other) noexcept = default;

LedgerRecords::~LedgerRecords() = default;

DecisionRecord LedgerRecords::operator[](std::size_t i) const { return decode(slots_[i]); }

DecisionRecord LedgerRecords::at(std::size_t i) const {
  if (i >= slots_.size()) throw std::out_of_range("LedgerRecords::at");
  return decode(slots_[i]);
}

std::vector<DecisionRecord> LedgerRecords::to_vector() const {
  std::vector<DecisionRecord> out;
  out.reserve(slots_.size());
  for (const Slot& slot : slots_) out.push_back(decode(slot));
  return out;
}

DecisionRecord& LedgerRecords::operator[](std::size_t i) { return widen(slots_[i]); }

DecisionRecord& LedgerRecords::at(std::size_t i) {
  if (i >= slots_.size()) throw std::out_of_range("LedgerRecords::at");
  return widen(slots_[i]);
}

void LedgerRecords::push_back(DecisionRecord rec) { slots_.push_back(make_slot(std::move(rec))); }

std::size_t LedgerRecords::heap_record_count() const noexcept {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.is_wide(); }));
}

namespace {

std::uint64_t static_term_hash(const EvidenceTerm& term, std::uint64_t signal, std::uint64_t observed) noexcept {
  const auto llr = std::bit_cast<std::uint64_t>(term.log_likelihood_ratio);
  return (signal ^ (observed * 0x9E3779B97F4A7C15ULL) ^ (llr * 0xC2B2AE3D27D4EB4FULL)) * 0x165667B19E3779F9ULL;
}

}  // namespace

void LedgerRecords::index_term(std::uint8_t* index, const EvidenceTerm& term, std::size_t k) noexcept {
  // At most kMaxTerms of the kIndexSize places are taken, so a free one is found.
  std::size_t at =
      static_cast<std::size_t>(static_term_hash(term, term.signal.bits_, term.observed_value.bits_) >> 56);
  while (index[at] != 0) at = (at + 1) & (kIndexSize - 1);
  index[at] = static_cast<std::uint8_t>(k + 1);
}

void LedgerRecords::grow_terms(std::size_t records) {
  if (!table_) table_ = std::make_unique<Table>();
  Table& t = *table_;
  const std::size_t next = t.terms.size() + records * EvidenceList::kInline;
  if (t.terms.capacity() < std::min(next, kMaxTerms))
    t.terms.reserve(std::min(std::max(next, 2 * t.terms.capacity()), kMaxTerms));
  if (next > kLinearTerms && !t.index) {
    auto index = std::make_unique<std::uint8_t[]>(kIndexSize);  // zeroed: all places free
    for (std::size_t k = 0; k < t.terms.size(); ++k)
      if (!is_owned_term(t.terms[k])) index_term(index.get(), t.terms[k], k);
    t.index = std::move(index);
  }
  if (may_not_fit(t, records))
    for (std::size_t i = 0; i < records && i < t.spares.size(); ++i)
      if (!t.spares[i]) t.spares[i] = std::make_unique<DecisionRecord>();
}

bool LedgerRecords::same_term(const EvidenceTerm& a, const EvidenceTerm& b) noexcept {
  if (std::bit_cast<std::uint64_t>(a.log_likelihood_ratio) != std::bit_cast<std::uint64_t>(b.log_likelihood_ratio))
    return false;
  const auto same_text = [](const PolicyText& x, const PolicyText& y) noexcept {
    return x.bits_ == y.bits_ || (((x.bits_ | y.bits_) & PolicyText::kOwnedBit) != 0 && x.view() == y.view());
  };
  return same_text(a.signal, b.signal) && same_text(a.observed_value, b.observed_value);
}

int LedgerRecords::find_term(const EvidenceTerm& term) const noexcept {
  const Table& t = *table_;
  const std::uint64_t signal = term.signal.bits_;
  const std::uint64_t observed = term.observed_value.bits_;
  if (((signal | observed) & PolicyText::kOwnedBit) != 0) {
    // An owned text (read back, or a large count): among the owned entries,
    // by characters (a static entry of the same characters is not looked
    // for: the term then gets an entry of its own).
    for (std::size_t j = 0; j < t.owned_count; ++j)
      if (same_term(t.terms[t.owned[j]], term)) return t.owned[j];
    return -1;
  }
  // A static term is matched by its words (an owned entry of the same
  // characters is not looked for either).
  const auto llr = std::bit_cast<std::uint64_t>(term.log_likelihood_ratio);
  const auto same_words = [&](const EvidenceTerm& e) noexcept {
    return e.signal.bits_ == signal && e.observed_value.bits_ == observed &&
           std::bit_cast<std::uint64_t>(e.log_likelihood_ratio) == llr;
  };
  if (!t.index) {
    for (std::size_t k = 0; k < t.terms.size(); ++k)
      if (same_words(t.terms[k])) return static_cast<int>(k);
    return -1;
  }
  // At most kMaxTerms of the kIndexSize places are taken, so the probe ends.
  for (std::size_t at = static_cast<std::size_t>(static_term_hash(term, signal, observed) >> 56);;
       at = (at + 1) & (kIndexSize - 1)) {
    const std::uint8_t place = t.index[at];
    if (place == 0) return -1;
    if (same_words(t.terms[place - 1u])) return place - 1;
  }
}

std::uint8_t LedgerRecords::add_term(EvidenceTerm&& term) noexcept {
  Table& t = *table_;
  const auto k = static_cast<std::uint8_t>(t.terms.size());
  if (is_owned_term(term)) {
    t.owned[t.owned_count++] = k;  // within the cap compact_terms checked
  } else if (t.index) {
    index_term(t.index.get(), term, k);
  }
  t.terms.push_back(std::move(term));  // within the room
  return k;
}

bool LedgerRecords::compact_terms(u128 ts_unix_ms, std::span<EvidenceTerm> evidence, TermPlaces& out) noexcept {
  if (ts_unix_ms > std::numeric_limits<std::uint64_t>::max() || evidence.size() > EvidenceList::kInline)
    return false;
  Table& t = *table_;
  // Found terms first, so that a record whose new terms do not fit moves
  // none. The places found become the recent ones (a hint only).
  std::size_t missing = 0;
  std::size_t missing_owned = 0;
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    const std::uint8_t recent = t.recent[i];
    if (recent < t.terms.size() && same_term(t.terms[recent], evidence[i])) {
      out[i] = recent;
      continue;
    }
    const int k = find_term(evidence[i]);
    if (k < 0) {
      out[i] = kWide;
      ++missing;
      missing_owned += is_owned_term(evidence[i]) ? 1 : 0;
    } else {
      out[i] = t.recent[i] = static_cast<std::uint8_t>(k);
    }
  }
  if (missing == 0) return true;
  if (missing > std::min(t.terms.capacity(), kMaxTerms) - t.terms.size() ||
      missing_owned > kMaxOwnedTerms - t.owned_count)
    return false;
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    if (out[i] != kWide) continue;
    // A term repeated within the record is added once.
    const int k = find_term(evidence[i]);
    out[i] = t.recent[i] = k < 0 ? add_term(std::move(evidence[i])) : static_cast<std::uint8_t>(k);
  }
  return true;
}

std::unique_ptr<DecisionRecord> LedgerRecords::heap_record(std::size_t terms) {
  std::unique_ptr<DecisionRecord> rec;
  if (table_)
    for (auto& spare : table_->spares)
      if (spare) {
        rec = std::move(spare);
        break;
      }
  if (!rec) rec = std::make_unique<DecisionRecord>();
  if (terms > EvidenceList::kInline) rec->evidence.reserve(terms);
  return rec;
}

LedgerRecords::Slot LedgerRecords::make_slot(DecisionRecord&& rec) {
  reserve_terms();
  Slot slot;
  TermPlaces at = {};
  if (!compact_terms(rec.ts_unix_ms, std::span<EvidenceTerm>(rec.evidence.data(), rec.evidence.size()), at)) {
    slot.set_wide(new DecisionRecord(std::move(rec)));
    return slot;
  }
  slot.set_compact(rec.ts_unix_ms, std::move(rec.operation), rec.mode, rec.action, rec.incompatibility_probability,
                   std::move(rec.rationale), at, rec.evidence.size());
  return slot;
}

DecisionRecord LedgerRecords::decode(const Slot& slot) const {
  if (slot.is_wide()) return *slot.wide();
  DecisionRecord rec;
  rec.ts_unix_ms = slot.word;
  rec.operation = slot.operation;
  rec.mode = slot.mode;
  rec.action = slot.action;
  rec.incompatibility_probability = slot.probability;
  rec.rationale = slot.rationale;
  for (std::size_t i = 0; i < slot.term_count; ++i) rec.evidence.push_back(table_->terms[slot.terms[i]]);
  return rec;
}

DecisionRecord& LedgerRecords::widen(Slot& slot) {
  if (!slot.is_wide()) {
    auto rec = std::make_unique<DecisionRecord>(decode(slot));
    slot.operation = PolicyText();
    slot.rationale = PolicyText();
    slot.set_wide(rec.release());
  }
  return *slot.wide();
}

void EvidenceLedger::record(DecisionRecord rec) {
  // Room for the slot first: a trim is then the last change, and nothing
  // after it fails.
  reserve_slot();
  LedgerRecords::Slot slot = records.make_slot(std::move(rec));
  make_room();
  records.slots_.push_back(std::move(slot));
  prefetch_next();
}

void EvidenceLedger::record(u128 ts_unix_ms, PolicyText&& operation, CompatibilityMode mode,
                            DecisionAction action, double incompatibility_probability,
                            PolicyText rationale, std::span<EvidenceTerm> evidence) {
  // A record that cannot be kept compact takes its heap record (and the
  // array of more than four terms) before the ledger changes, so that a
  // failure leaves it untrimmed. Its slot is made first: once new terms
  // moved into the table nothing may fail.
  reserve_slot();
  records.reserve_terms();
  LedgerRecords::TermPlaces at = {};
  std::unique_ptr<DecisionRecord> whole;
  if (!records.compact_terms(ts_unix_ms, evidence, at)) whole = records.heap_record(evidence.size());
  make_room();
  LedgerRecords::Slot& slot = records.slots_.emplace_back();
  // Within the room there is: nothing fails from here on.
  if (!whole) {
    slot.set_compact(ts_unix_ms, std::move(operation), mode, action, incompatibility_probability,
                     std::move(rationale), at, evidence.size());
    prefetch_next();
    return;
  }
  DecisionRecord& rec = *whole;
  rec.evidence.assign(std::make_move_iterator(evidence.begin()), std::make_move_iterator(evidence.end()));
  rec.ts_unix_ms = ts_unix_ms;
  rec.operation = std::move(operation);
  rec.mode = mode;
  rec.action = action;
  rec.incompatibility_probability = incompatibility_probability;
  rec.rationale = std::move(rationale);
  slot.set_wide(whole.release());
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
  trim_when_full(records.slots_, retired_records, retained_capacity,
                 [](const LedgerRecords::Slot& s) noexcept { return s.record_action() == DecisionAction::allow; });
}

std::vector<std::uint64_t> EvidenceLedger::plan_allow_records(std::size_t count, std::uint64_t& retired,
                                                              std::uint64_t& capacity) const {
  const auto allow = [this](std::uint64_t e) noexcept {
    return (e & kAddedRecord) != 0 || records.slots_[e].record_action() == DecisionAction::allow;
  };
  retired = retired_records;
  capacity = retained_capacity;
  std::vector<std::uint64_t> plan(records.size());
  for (std::size_t i = 0; i < plan.size(); ++i) plan[i] = i;
  plan.reserve(std::max<std::size_t>(plan.size(), std::min<std::uint64_t>(capacity, kMaxRetainedCapacity)) + 1);
  // Each record is preceded by the trim a full ledger makes; between trims
  // the records go in as one stretch (no trim is due while the ledger stays
  // below its limit, and only a trim changes the limit).
  for (std::size_t k = 0; k < count;) {
    trim_when_full(plan, retired, capacity, allow);
    const std::size_t limit = static_cast<std::size_t>(std::min(capacity, kMaxRetainedCapacity));
    const std::size_t room = plan.size() < limit ? limit - plan.size() : 1;
    const std::size_t end = k + std::min(room, count - k);
    for (; k < end; ++k) plan.push_back(kAddedRecord | k);
  }
  return plan;
}

void EvidenceLedger::prefetch_next() const noexcept {
  // Records come in streams (one per inserted edge): the slot the next one is
  // written to, last touched a trim ago, is asked for now, so that its cache
  // misses overlap the caller's work in between.
  const std::vector<LedgerRecords::Slot>& slots = records.slots_;
  if (slots.size() < slots.capacity()) {
    // Every cache line the slot touches, from the one it starts in.
    const std::uintptr_t slot = reinterpret_cast<std::uintptr_t>(slots.data() + slots.size());
    for (std::uintptr_t line = slot & ~std::uintptr_t{63}; line < slot + sizeof(LedgerRecords::Slot); line += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
  }
}

void EvidenceLedger::make_ready(std::size_t count) {
  reserve_slot(count);
  records.reserve_terms(count);
  count_texts.make_ready();
}

void EvidenceLedger::reserve_slot(std::size_t count) {
  // A full ledger trims before the record goes in, which leaves room.
  std::vector<LedgerRecords::Slot>& slots = records.slots_;
  const std::size_t limit = static_cast<std::size_t>(std::min(retained_capacity, kMaxRetainedCapacity));
  if (slots.capacity() - slots.size() < count && slots.capacity() < limit) {
    // Doubling while small; past a quarter of the limit straight to it, so
    // that a growing ledger's largest arrays are not alive at once.
    const std::size_t doubled = std::max(slots.size() + std::max<std::size_t>(slots.size(), 1), slots.size() + count);
    slots.reserve(doubled > limit / 4 ? limit : doubled);
  }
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
  std::vector<DecisionRecord> out = records.to_vector();
  std::vector<LedgerRecords::Slot>().swap(records.slots_);  // the slot array goes with the records
  return out;
}

void EvidenceLedger::file_allow_plan(const std::vector<std::uint64_t>& plan, const PolicyText& operation,
                                     CompatibilityMode mode, const DecisionRun& run, std::uint64_t retired,
                                     std::uint64_t capacity) {
  // The plan keeps some of the records held now, in their order, then some
  // of the added ones (a trim never puts an added record before a held one).
  // The added ones are made after the held ones, in the room past them (and
  // taken out again should one fail); then the kept held ones close up and
  // the added ones follow them. Without a trim nothing moves: a run costs
  // its own records, not the ledger's.
  std::vector<LedgerRecords::Slot>& slots = records.slots_;
  const std::size_t before = slots.size();
  std::size_t held = 0;
  while (held < plan.size() && (plan[held] & kAddedRecord) == 0) ++held;
  const std::size_t adding = plan.size() - held;
  if (slots.capacity() - before < adding) {
    // Growing as reserve_slot grows, up to the limit (or what the run needs).
    const std::size_t limit = static_cast<std::size_t>(std::min(capacity, kMaxRetainedCapacity));
    slots.reserve(std::max(before + adding, std::min(limit, 2 * before)));
  }
  const u128 ts = now_unix_ms();
  try {
    // The decision of the latest record made.
    std::size_t last_k = 0;
    for (std::size_t j = 0; j < adding; ++j) {
      assert((plan[held + j] & kAddedRecord) != 0);
      const std::size_t k = static_cast<std::size_t>(plan[held + j] & ~kAddedRecord);
      // A compact record that repeats the one before it files as its copy
      // (its terms are in the table already, at the same places).
      const bool repeat = j > 0 && last_k + 1 == k && !slots.back().is_wide() && run.repeats_previous(k);
      last_k = k;
      if (repeat) {
        slots.push_back(slots.back());
        continue;
      }
      DecisionRecord rec;
      run.evidence(k, rec.evidence);
      rec.operation = operation;
      rec.ts_unix_ms = ts;
      rec.mode = mode;
      rec.action = DecisionAction::allow;
      rec.incompatibility_probability = clamp_probability(run.probability(k));
      rec.rationale = PolicyText::from_static(kStoreDecisionRationale);
      slots.push_back(records.make_slot(std::move(rec)));
    }
  } catch (...) {
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(before), slots.end());
    throw;
  }
  // Nothing below fails: every slot moves towards the front (plan[j] >= j,
  // and held <= before).
  for (std::size_t j = 0; j < held; ++j)
    if (plan[j] != j) slots[j] = std::move(slots[plan[j]]);
  if (held != before) {
    const auto from = slots.begin() + static_cast<std::ptrdiff_t>(before);
    std::move(from, slots.end(), slots.begin() + static_cast<std::ptrdiff_t>(held));
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(held + adding), slots.end());
  }
  retired_records = retired;
  retained_capacity = capacity;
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

namespace {

// A run whose repeats are read off once, by decision (repeats[i]: decision
// i > 0 repeats decision i - 1); the rest is asked of the run itself.
class RepeatsKnown final : public DecisionRun {
 public:
  RepeatsKnown(const DecisionRun& run, const std::vector<std::uint8_t>& repeats) noexcept
      : run_(run), repeats_(repeats) {}
  std::size_t size() const noexcept override { return run_.size(); }
  double probability(std::size_t i) const noexcept override { return run_.probability(i); }
  std::size_t evidence_count(std::size_t i) const noexcept override { return run_.evidence_count(i); }
  void evidence(std::size_t i, EvidenceList& out) const override { run_.evidence(i, out); }
  bool repeats_previous(std::size_t i) const noexcept override { return repeats_[i] != 0; }

 private:
  const DecisionRun& run_;
  const std::vector<std::uint8_t>& repeats_;
};

// observe(q, evidence_count) `times` times over.
void observe_repeated(RuntimePolicyPosterior& posterior, double q, std::size_t evidence_count,
                      std::size_t times) noexcept {
  if (times == 0) return;
  posterior.observe(q, evidence_count);
  // The same steps as observe: the mean moves one decision at a time (each
  // step rounds), the confidence is that of the first.
  double mean = posterior.incompatibility_probability;
  std::uint64_t n = posterior.observation_count;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 1; i < times; ++i) {
    const double nd = static_cast<double>(n);
    mean = (nd * mean + q) / (nd + 1.0);
    if (n != kMax) ++n;
  }
  posterior.incompatibility_probability = mean;
  posterior.observation_count = n;
}

}  // namespace

void RuntimePolicy::record_decision_run(PolicyText operation, const DecisionRun& run) {
  const std::size_t count = run.size();
  if (count == 0) return;
  // Which decisions repeat the one before, asked once each: a repeat has its
  // predecessor's probability and evidence, so only the first decision of
  // each stretch of repeats is evaluated, and the posterior folds a stretch
  // in without asking again.
  std::vector<std::uint8_t> repeats(count, 0);
  for (std::size_t i = 1; i < count; ++i) repeats[i] = run.repeats_previous(i) ? 1 : 0;
  bool all_allow = true;
  for (std::size_t i = 0; i < count && all_allow; ++i)
    if (!repeats[i]) all_allow = evaluate(false, run.probability(i)) == DecisionAction::allow;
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
  decision_log.file_allow_plan(plan, operation, mode, RepeatsKnown(run, repeats), retired, capacity);
  for (std::size_t k = 0; k < count;) {
    const double q = clamp_probability(run.probability(k));
    const std::size_t terms = run.evidence_count(k);
    std::size_t end = k + 1;
    while (end < count && repeats[end]) ++end;
    observe_repeated(posterior, q, terms, end - k);
    k = end;
  }
}

DecisionAction RuntimePolicy::record_decision(PolicyText operation, bool unknown_feature,
                                              std::vector<EvidenceTerm> evidence, double p) {
  return decide_and_record(*this, operation, unknown_feature, std::span(evidence), p);
}

}  // namespace vko_runtime
