// Runtime policy: compatibility mode, loss parameters, running posterior and
// the bounded evidence ledger of decision records.
//
// Every graph store embeds one `RuntimePolicy`. A recorded operation calls
// `RuntimePolicy::record_decision`, which picks the action of least expected
// loss among allow / full_validate / fail_closed, updates the posterior and
// appends one `DecisionRecord`. The caller decides what the action means.
//
// A policy has no lock; its holder's exclusive access covers every change.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vko_runtime {

using u128 = unsigned __int128;

enum class CompatibilityMode : std::uint8_t { strict = 0, hardened = 1 };

enum class DecisionAction : std::uint8_t { allow = 0, full_validate = 1, fail_closed = 2 };

// Serialised names: "strict"/"hardened", "allow"/"full_validate"/"fail_closed".
std::string_view compatibility_mode_name(CompatibilityMode mode) noexcept;
std::optional<CompatibilityMode> compatibility_mode_from_name(std::string_view name) noexcept;
std::string_view decision_action_name(DecisionAction action) noexcept;
std::optional<DecisionAction> decision_action_from_name(std::string_view name) noexcept;

// Text of a record field: either a reference to text with static storage
// duration (no allocation, no copy) or an owned copy.
//
// A string literal converts implicitly and is referenced, never copied; pass
// only literals (or other arrays of static storage duration) this way.
// Runtime text is taken as an owned std::string; `from_static` references
// text the caller guarantees to live for the whole program.
//
// Two words: the text's address and its length, whose top bit marks owned
// text (a heap buffer freed with the object). Records are moved around in
// bulk when the ledger trims itself, so a move is two word copies.
class PolicyText {
 public:
  constexpr PolicyText() noexcept = default;
  template <std::size_t N>
  constexpr PolicyText(const char (&literal)[N]) noexcept  // NOLINT(google-explicit-constructor)
      : data_(literal), len_(N - 1) {}
  // A writable buffer is no literal: take it as std::string instead.
  template <std::size_t N>
  PolicyText(char (&buffer)[N]) = delete;
  PolicyText(const std::string& owned) { assign_owned(owned); }  // NOLINT
  PolicyText(std::string&& owned) { assign_owned(owned); }  // NOLINT

  PolicyText(const PolicyText& other) {
    if (other.is_owned()) {
      assign_owned(other.view());
    } else {
      data_ = other.data_;
      len_ = other.len_;
    }
  }
  // A moved-from text is empty: its length is zero (the address it keeps is
  // never read through).
  PolicyText(PolicyText&& other) noexcept : data_(other.data_), len_(other.len_) {
    other.len_ = 0;
  }
  PolicyText& operator=(const PolicyText& other) {
    if (this != &other) *this = PolicyText(other);
    return *this;
  }
  // Emptying `other` before releasing this text makes a self-move keep the
  // text without a test.
  PolicyText& operator=(PolicyText&& other) noexcept {
    const char* data = other.data_;
    const std::size_t len = other.len_;
    other.len_ = 0;
    release();
    data_ = data;
    len_ = len;
    return *this;
  }
  ~PolicyText() { release(); }

  // An owned copy of `text`.
  static PolicyText copy_of(std::string_view text) {
    PolicyText t;
    t.assign_owned(text);
    return t;
  }

  // Takes over `buf` (from new char[]), whose first `len` bytes (at least
  // one) are the text.
  static PolicyText adopt(char* buf, std::size_t len) noexcept {
    PolicyText t;
    t.data_ = buf;
    t.len_ = len | kOwnedBit;
    return t;
  }

  static PolicyText from_static(std::string_view text) noexcept {
    PolicyText t;
    t.data_ = text.data();
    t.len_ = text.size();
    return t;
  }

  std::string_view view() const noexcept { return std::string_view(data_, len_ & ~kOwnedBit); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  bool is_static() const noexcept { return !is_owned(); }
  bool empty() const noexcept { return view().empty(); }

  friend bool operator==(const PolicyText& a, const PolicyText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const PolicyText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const PolicyText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const PolicyText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }

 private:
  static constexpr std::size_t kOwnedBit = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);

  bool is_owned() const noexcept { return (len_ & kOwnedBit) != 0; }
  // Only on a fresh (static, empty) object. An empty owned text keeps no
  // buffer.
  void assign_owned(std::string_view text) {
    if (text.size() >= kOwnedBit) throw std::length_error("PolicyText too long");
    char* buf = nullptr;
    if (!text.empty()) {
      buf = new char[text.size()];
      std::memcpy(buf, text.data(), text.size());
    }
    data_ = buf != nullptr ? buf : "";
    len_ = text.size() | kOwnedBit;
  }
  void release() noexcept {
    if (is_owned() && (len_ & ~kOwnedBit) != 0) delete[] data_;
  }

  const char* data_ = "";
  std::size_t len_ = 0;  // length | kOwnedBit for owned text
};

struct EvidenceTerm {
  PolicyText signal;          // what was observed, e.g. "self_loop"
  PolicyText observed_value;  // the observation as text (counts: count_evidence)
  double log_likelihood_ratio = 0.0;  // shown, never computed with

  friend bool operator==(const EvidenceTerm&, const EvidenceTerm&) = default;
};

struct DecisionRecord {
  u128 ts_unix_ms = 0;  // milliseconds since the Unix epoch
  PolicyText operation;
  CompatibilityMode mode = CompatibilityMode::strict;
  DecisionAction action = DecisionAction::allow;
  double incompatibility_probability = 0.0;  // clamped; 1.0 for NaN input
  PolicyText rationale;
  std::vector<EvidenceTerm> evidence;
};

// Rationale of every store decision.
inline constexpr std::string_view kStoreDecisionRationale =
    "argmin expected loss over {allow,full_validate,fail_closed}";

struct EvidenceLedger {
  static constexpr std::uint64_t kDefaultRetainedCapacity = 8192;
  // Hard ceiling on the record count: the ledger never grows past it.
  static constexpr std::uint64_t kMaxRetainedCapacity = 65536;

  std::vector<DecisionRecord> records;  // oldest first
  std::uint64_t retired_records = 0;    // total removed by trimming (saturating)
  std::uint64_t retained_capacity = kDefaultRetainedCapacity;

  // Evidence buffers of records removed by trimming, emptied and kept for
  // the next records, so a steady stream of decisions allocates nothing.
  // Never more than the records a trim removed: the ledger's peak memory is
  // that of its fullest state. A copy starts with none.
  class SpareEvidence {
   public:
    SpareEvidence() = default;
    SpareEvidence(const SpareEvidence&) noexcept {}
    SpareEvidence& operator=(const SpareEvidence&) noexcept { return *this; }
    SpareEvidence(SpareEvidence&&) noexcept = default;
    SpareEvidence& operator=(SpareEvidence&&) noexcept = default;

    // An empty buffer: the top kept one, else the one made ready when none
    // is kept (make_ready), else one without storage.
    std::vector<EvidenceTerm> take() noexcept {
      if (buffers_.empty()) return std::exchange(ready_, {});
      std::vector<EvidenceTerm> out = std::move(buffers_.back());
      buffers_.pop_back();
      return out;
    }
    // Makes sure the buffer take() hands out next has room for `terms`: the
    // top kept one grows (once: it then stays that large), or with none kept
    // the ready one.
    void make_ready(std::size_t terms) {
      std::vector<EvidenceTerm>& next = buffers_.empty() ? ready_ : buffers_.back();
      if (next.capacity() < terms) next.reserve(terms);
    }
    // Drops the buffers still kept and makes room for `removable` more.
    void start_trim(std::size_t removable) noexcept;
    // Keeps `buffer` (emptied) when there is room; otherwise it is freed.
    // Either way `buffer` is left empty, without storage.
    void keep(std::vector<EvidenceTerm>&& buffer) noexcept {
      if (buffer.capacity() != 0 && buffers_.size() < buffers_.capacity()) {
        buffer.clear();
        buffers_.push_back(std::move(buffer));  // within the reserved room
      } else {
        std::vector<EvidenceTerm>().swap(buffer);
      }
    }
    void reserve(std::size_t n) { buffers_.reserve(n); }
    // The buffer take() hands out next (null when none is kept).
    const EvidenceTerm* next() const noexcept { return buffers_.empty() ? nullptr : buffers_.back().data(); }

   private:
    std::vector<std::vector<EvidenceTerm>> buffers_;
    std::vector<EvidenceTerm> ready_;  // made ready while none is kept
  };
  SpareEvidence spare_evidence;

  // Room for the decimal texts of the counts of the next record, made before
  // the change it tells of (make_ready) and taken by text(). A copy starts
  // with none.
  class CountTextRoom {
   public:
    CountTextRoom() = default;
    CountTextRoom(const CountTextRoom&) noexcept {}
    CountTextRoom& operator=(const CountTextRoom&) noexcept { return *this; }
    CountTextRoom(CountTextRoom&& other) noexcept : bufs_(std::exchange(other.bufs_, {})) {}
    CountTextRoom& operator=(CountTextRoom&& other) noexcept {
      if (this != &other) {
        release();
        bufs_ = std::exchange(other.bufs_, {});
      }
      return *this;
    }
    ~CountTextRoom() { release(); }

    // Room for every count a record holds (two at most).
    void make_ready();
    // count_evidence(count), in the room made ready when it has some.
    PolicyText text(std::uint64_t count);

   private:
    static constexpr std::size_t kDigits = 20;  // of the largest count
    void release() noexcept {
      for (char* b : bufs_) delete[] b;
    }
    std::array<char*, 2> bufs_{};
  };
  CountTextRoom count_texts;

  // Appends one finished record, trimming first when the ledger is full.
  // Trimming removes the `allow` records of the older half; when none can be
  // removed it drops the older half instead, and it never lets the capacity
  // pass kMaxRetainedCapacity, so the ledger stays bounded.
  void record(DecisionRecord rec);
  // The same for a record given by its fields, built in its slot.
  void record(u128 ts_unix_ms, PolicyText&& operation, CompatibilityMode mode,
              DecisionAction action, double incompatibility_probability, PolicyText rationale,
              std::vector<EvidenceTerm>&& evidence);

  // Makes the next record, of at most `terms` evidence terms whose counts
  // are written by count_texts, file without allocating: its slot (or the
  // trim that makes one), its evidence buffer and its count texts. Files
  // nothing: a record is then filed after a change that must not be left
  // without it.
  void make_ready(std::size_t terms);

  // Takes all records out, oldest first; counters stay as they are.
  std::vector<DecisionRecord> drain();

  // The ledger after `count` more allow records: for each of its records in
  // order, the position of a record held now, or kAddedRecord | k for the
  // k-th added one; `retired` and `capacity` become the counters it would
  // have. Changes nothing.
  static constexpr std::uint64_t kAddedRecord = std::uint64_t{1} << 63;
  std::vector<std::uint64_t> plan_allow_records(std::size_t count, std::uint64_t& retired,
                                                std::uint64_t& capacity) const;

 private:
  // Trims when the ledger is full (see record).
  void make_room();
  // Asks for the memory the next record is written to.
  void prefetch_next() const noexcept;
};

// A run of decisions filed at once (RuntimePolicy::record_decision_run):
// decision i has probability probability(i) and the evidence terms that
// evidence(i, out) appends to an empty `out`, evidence_count(i) of them.
class DecisionRun {
 public:
  virtual std::size_t size() const noexcept = 0;
  virtual double probability(std::size_t i) const noexcept = 0;
  virtual std::size_t evidence_count(std::size_t i) const noexcept = 0;
  virtual void evidence(std::size_t i, std::vector<EvidenceTerm>& out) const = 0;

 protected:
  ~DecisionRun() = default;
};

struct RuntimePolicyPosterior {
  double incompatibility_probability = 0.0;  // running mean of decided probabilities
  double confidence = 0.0;                   // confidence of the latest decision
  std::uint64_t observation_count = 0;

  // Folds one decided probability q in; `evidence_count` is the number of
  // evidence terms of the decision (at least 1 is used).
  void observe(double q, std::size_t evidence_count) noexcept;
};

struct LossMatrix {
  double allow_false_negative = 100.0;
  double validate_cost = 25.0;
  double reject_false_positive = 60.0;

  // strict: 100/25/60, hardened: 120/30/70.
  static LossMatrix for_mode(CompatibilityMode mode) noexcept;
};

// min(1, max(0, p)); 1.0 for NaN.
inline double clamp_probability(double p) noexcept {
  if (std::isnan(p)) return 1.0;
  return std::min(1.0, std::max(0.0, p));
}

// The decision rule alone: fail_closed for an unknown feature or NaN p;
// otherwise least expected loss with ties to the earlier action.
inline DecisionAction decide_action(const LossMatrix& loss, bool unknown_feature,
                                    double p) noexcept {
  if (unknown_feature || std::isnan(p)) return DecisionAction::fail_closed;
  const double q = std::min(1.0, std::max(0.0, p));
  const double allow_loss = q * loss.allow_false_negative;
  const double validate_loss = loss.validate_cost;
  const double reject_loss = (1.0 - q) * loss.reject_false_positive;
  if (validate_loss >= allow_loss && reject_loss >= allow_loss) return DecisionAction::allow;
  if (reject_loss >= validate_loss) return DecisionAction::full_validate;
  return DecisionAction::fail_closed;
}

// Milliseconds since the Unix epoch by the real-time clock; 0 before 1970.
u128 now_unix_ms() noexcept;

// Static decimal texts of the counts 0..32.
inline constexpr std::string_view kSmallCountTexts[33] = {
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21",
    "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32"};

// Owned decimal text of any count.
PolicyText owned_count_text(std::uint64_t count);

// Decimal text of a count for an evidence term. Counts 0..32 are static
// texts; larger counts are formatted into owned text.
inline PolicyText count_evidence(std::uint64_t count) {
  if (count <= 32) return PolicyText::from_static(kSmallCountTexts[count]);
  return owned_count_text(count);
}

class RuntimePolicy {
 public:
  using Allowlist = std::set<std::string, std::less<>>;

  CompatibilityMode mode = CompatibilityMode::strict;
  Allowlist allowlist;  // carried and serialised; consulted by nothing
  EvidenceLedger decision_log;
  RuntimePolicyPosterior posterior;
  LossMatrix loss_matrix;

  // A fresh policy for `mode` (the constructor below does the same).
  // strict: empty allowlist; hardened: the twelve default allowlist entries.
  static RuntimePolicy new_policy(CompatibilityMode mode);
  explicit RuntimePolicy(CompatibilityMode mode);
  // A fresh strict policy.
  RuntimePolicy() : RuntimePolicy(CompatibilityMode::strict) {}

  // Copies are deep (copy constructor / assignment); the copy's ledger then
  // continues independently.
  RuntimePolicy(const RuntimePolicy&) = default;
  RuntimePolicy(RuntimePolicy&&) noexcept = default;
  RuntimePolicy& operator=(const RuntimePolicy&) = default;
  RuntimePolicy& operator=(RuntimePolicy&&) noexcept = default;

  // The decision rule with this policy's loss matrix; changes nothing.
  DecisionAction evaluate(bool unknown_feature, double p) const noexcept {
    return decide_action(loss_matrix, unknown_feature, p);
  }

  // The decision step: decide, update the posterior, append one record with
  // the store rationale. Never fails.
  DecisionAction record_decision(PolicyText operation, bool unknown_feature,
                                 std::vector<EvidenceTerm> evidence, double p);
  // The same with the terms moved out of `evidence` into the record (the
  // record's buffer is a recycled one when the ledger has one spare).
  DecisionAction record_decision_terms(PolicyText operation, bool unknown_feature,
                                       std::span<EvidenceTerm> evidence, double p);

  // Files the decisions of `run` (operation `operation`, no unknown feature)
  // as one record_decision_terms call per decision, in order, files them:
  // the same posterior, records, trims and counters. When every decision of
  // the run is allow, the records that a trim within the run would take out
  // again are never built, and each kept one reads the clock when it is.
  void record_decision_run(PolicyText operation, const DecisionRun& run);

  // Takes all records out of the ledger (see EvidenceLedger::drain).
  std::vector<DecisionRecord> drain_records() { return decision_log.drain(); }
};

}  // namespace vko_runtime
