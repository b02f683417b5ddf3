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
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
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
// One word, since a ledger holds thousands of records of several texts each:
// static text packs its address (48 bits, shifted up by one) and its length
// (the top 15 bits), bit 0 clear; owned text is the address of a heap block
// that holds the length (8 bytes) and then the characters, with bit 0 set
// (the block is at least 8-aligned, so the address is kept whole, tag bits
// included; an empty owned text keeps no block). Static text that does not
// pack so (an address or length out of range) is taken as an owned copy. Records are moved around in bulk
// when the ledger trims itself, so a move is one word copy.
class PolicyText {
 public:
  constexpr PolicyText() noexcept = default;
  template <std::size_t N>
  PolicyText(const char (&literal)[N]) {  // NOLINT(google-explicit-constructor)
    static_assert(N - 1 <= kMaxPackedLength, "literal too long to reference");
    set_static(literal, N - 1);
  }
  // A writable buffer is no literal: take it as std::string instead.
  template <std::size_t N>
  PolicyText(char (&buffer)[N]) = delete;
  PolicyText(const std::string& owned) { assign_owned(owned); }  // NOLINT
  PolicyText(std::string&& owned) { assign_owned(owned); }  // NOLINT

  PolicyText(const PolicyText& other) {
    if (other.is_owned()) {
      assign_owned(other.view());
    } else {
      bits_ = other.bits_;
    }
  }
  // A moved-from text is empty and static.
  PolicyText(PolicyText&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  PolicyText& operator=(const PolicyText& other) {
    if (this != &other) *this = PolicyText(other);
    return *this;
  }
  // Emptying `other` before releasing this text makes a self-move keep the
  // text without a test.
  PolicyText& operator=(PolicyText&& other) noexcept {
    const std::uint64_t bits = std::exchange(other.bits_, 0);
    release();
    bits_ = bits;
    return *this;
  }
  ~PolicyText() { release(); }

  // An owned copy of `text`.
  static PolicyText copy_of(std::string_view text) {
    PolicyText t;
    t.assign_owned(text);
    return t;
  }

  // Takes over `block` (from new char[]), which holds the text's `len`
  // characters after kBlockHeader bytes; writes the header (the length).
  static PolicyText adopt(char* block, std::size_t len) noexcept {
    const std::uint64_t header = len;
    std::memcpy(block, &header, sizeof header);
    PolicyText t;
    t.bits_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)) | kOwnedBit;
    return t;
  }
  // The bytes before the characters in an owned text's block.
  static constexpr std::size_t kBlockHeader = sizeof(std::uint64_t);

  static PolicyText from_static(std::string_view text) {
    PolicyText t;
    t.set_static(text.data(), text.size());
    return t;
  }

  std::string_view view() const noexcept {
    if (is_owned()) {
      const char* block = owned_block();
      if (block == nullptr) return std::string_view("", 0);
      std::uint64_t len = 0;
      std::memcpy(&len, block, sizeof len);
      return std::string_view(block + sizeof len, static_cast<std::size_t>(len));
    }
    const std::size_t len = static_cast<std::size_t>(bits_ >> kLengthShift);
    if (len == 0) return std::string_view("", 0);
    return std::string_view(
        reinterpret_cast<const char*>(static_cast<std::uintptr_t>((bits_ >> 1) & kAddressMask)), len);
  }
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
  static constexpr std::uint64_t kOwnedBit = 1;
  static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;
  static constexpr unsigned kLengthShift = 49;
  static constexpr std::size_t kMaxPackedLength = (std::size_t{1} << (64 - kLengthShift)) - 1;

  bool is_owned() const noexcept { return (bits_ & kOwnedBit) != 0; }
  char* owned_block() const noexcept {
    return reinterpret_cast<char*>(static_cast<std::uintptr_t>(bits_ & ~kOwnedBit));
  }
  // Only on a fresh (static, empty) object.
  void set_static(const char* data, std::size_t len) {
    const std::uint64_t address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
    if (address <= kAddressMask && len <= kMaxPackedLength) [[likely]] {
      bits_ = (address << 1) | (static_cast<std::uint64_t>(len) << kLengthShift);
    } else {
      bits_ = owned_bits(std::string_view(data, len));
    }
  }
  // Only on a fresh (static, empty) object.
  void assign_owned(std::string_view text) { bits_ = owned_bits(text); }
  // The word of an owned copy of `text` (an empty one keeps no buffer).
  static std::uint64_t owned_bits(std::string_view text);
  void release() noexcept {
    if (is_owned()) delete[] owned_block();
  }

  // The ledger's record slots keep texts by their word.
  friend class LedgerRecords;

  std::uint64_t bits_ = 0;  // see the class comment
};

struct EvidenceTerm {
  PolicyText signal;          // what was observed, e.g. "self_loop"
  PolicyText observed_value;  // the observation as text (counts: count_evidence)
  double log_likelihood_ratio = 0.0;  // shown, never computed with

  friend bool operator==(const EvidenceTerm&, const EvidenceTerm&) = default;
};

// The evidence terms of one record, in order: up to four inside the record
// (no store decision has more), so that filing a record allocates nothing;
// more move to one heap array. The part of std::vector's interface that the
// records' writers and readers use.
class EvidenceList {
 public:
  static constexpr std::size_t kInline = 4;
  using value_type = EvidenceTerm;
  using iterator = EvidenceTerm*;
  using const_iterator = const EvidenceTerm*;

  EvidenceList() noexcept = default;
  // These build on the empty list, so that its destructor frees what a
  // failing assign leaves.
  EvidenceList(std::initializer_list<EvidenceTerm> terms) : EvidenceList() {
    assign(terms.begin(), terms.end());
  }
  EvidenceList(std::vector<EvidenceTerm>&& terms) : EvidenceList() {  // NOLINT(google-explicit-constructor)
    assign(std::make_move_iterator(terms.begin()), std::make_move_iterator(terms.end()));
  }
  EvidenceList(const std::vector<EvidenceTerm>& terms) : EvidenceList() {  // NOLINT(google-explicit-constructor)
    assign(terms.begin(), terms.end());
  }
  EvidenceList(const EvidenceList& other) : EvidenceList() { assign(other.begin(), other.end()); }
  EvidenceList(EvidenceList&& other) noexcept { take(other); }
  EvidenceList& operator=(const EvidenceList& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  EvidenceList& operator=(EvidenceList&& other) noexcept {
    if (this == &other) return *this;
    if (heap_ == nullptr && other.heap_ == nullptr) {
      // The common case (a ledger trims by moving its records down): every
      // inline place moves, those past the size being empty on both sides.
      for (std::size_t i = 0; i < kInline; ++i) inline_[i] = std::move(other.inline_[i]);
      size_ = std::exchange(other.size_, 0);
      return *this;
    }
    // Terms on the heap go with their array; inline ones are emptied, as
    // take() expects of this list.
    if (heap_ != nullptr) {
      delete[] std::exchange(heap_, nullptr);
      capacity_ = kInline;
      size_ = 0;
    } else {
      clear();
    }
    take(other);
    return *this;
  }
  ~EvidenceList() { delete[] heap_; }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  EvidenceTerm* data() noexcept { return heap_ != nullptr ? heap_ : inline_; }
  const EvidenceTerm* data() const noexcept { return heap_ != nullptr ? heap_ : inline_; }
  EvidenceTerm* begin() noexcept { return data(); }
  EvidenceTerm* end() noexcept { return data() + size_; }
  const EvidenceTerm* begin() const noexcept { return data(); }
  const EvidenceTerm* end() const noexcept { return data() + size_; }
  EvidenceTerm& operator[](std::size_t i) noexcept { return data()[i]; }
  const EvidenceTerm& operator[](std::size_t i) const noexcept { return data()[i]; }
  const EvidenceTerm& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("EvidenceList::at");
    return data()[i];
  }
  EvidenceTerm& back() noexcept { return data()[size_ - 1]; }
  const EvidenceTerm& back() const noexcept { return data()[size_ - 1]; }

  // Empties the list, keeping its room.
  void clear() noexcept {
    for (EvidenceTerm& t : *this) t = EvidenceTerm{};
    size_ = 0;
  }
  // Room for `n` terms; throws std::bad_alloc with the list as it was.
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  void push_back(EvidenceTerm term) {
    if (size_ == capacity_) grow(std::max<std::size_t>(2 * capacity_, size_ + 1));
    data()[size_++] = std::move(term);
  }
  EvidenceTerm& emplace_back() {
    push_back(EvidenceTerm{});
    return back();
  }
  // The terms of [first, last) (copied or moved as the iterators give them).
  template <class It>
  void assign(It first, It last) {
    clear();
    reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) data()[size_++] = *first;
  }

  friend bool operator==(const EvidenceList& a, const EvidenceList& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const EvidenceList& a, const std::vector<EvidenceTerm>& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Moves the terms into a heap array of room for `n`.
  void grow(std::size_t n) {
    if (n > UINT32_MAX) throw std::length_error("too many evidence terms");
    auto* fresh = new EvidenceTerm[n];
    std::move(begin(), end(), fresh);
    for (EvidenceTerm& t : *this) t = EvidenceTerm{};
    delete[] heap_;
    heap_ = fresh;
    capacity_ = static_cast<std::uint32_t>(n);
  }
  // Takes the terms of `other` (this list empty, inline), leaving it empty.
  void take(EvidenceList& other) noexcept {
    if (other.heap_ != nullptr) {
      heap_ = std::exchange(other.heap_, nullptr);
      capacity_ = std::exchange(other.capacity_, static_cast<std::uint32_t>(kInline));
    } else {
      for (std::size_t i = 0; i < kInline; ++i) inline_[i] = std::move(other.inline_[i]);
    }
    size_ = std::exchange(other.size_, 0);
  }

  // The places of inline_ past the size (all of them once the terms moved to
  // the heap) hold empty terms.
  EvidenceTerm inline_[kInline];
  EvidenceTerm* heap_ = nullptr;  // all the terms once they outgrow inline_
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
};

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

struct DecisionRecord {
  u128 ts_unix_ms = 0;  // milliseconds since the Unix epoch
  PolicyText operation;
  CompatibilityMode mode = CompatibilityMode::strict;
  DecisionAction action = DecisionAction::allow;
  double incompatibility_probability = 0.0;  // clamped; 1.0 for NaN input
  PolicyText rationale;
  EvidenceList evidence;
};

// Rationale of every store decision.
inline constexpr std::string_view kStoreDecisionRationale =
    "argmin expected loss over {allow,full_validate,fail_closed}";

class DecisionRun;

// The records of a ledger, oldest first. The part of std::vector's interface
// that the ledger's writers and readers use; reading gives DecisionRecord
// values, converted from how the record is kept.
//
// A record is kept in one 40-byte slot when its timestamp fits 64 bits and it
// has at most four evidence terms: its terms are then the indices of their
// entries in a table of the distinct terms this list has seen (static texts
// compared by their word, owned ones by their characters, the ratio by its
// bits). Any other record, and one whose new terms no longer fit the table,
// keeps a whole DecisionRecord on the heap, which its slot points to. Terms
// of owned text (read back, large counts) take at most kMaxOwnedTerms
// entries, so that one-off counts never take the places the static terms of
// later records need. The table and what goes with it live behind one
// pointer, made when the first record is filed, so that the list itself is a
// vector and one pointer and a small ledger stays small.
class LedgerRecords {
 public:
  class const_iterator {
   public:
    // Reading gives a value, made on each dereference.
    using iterator_category = std::input_iterator_tag;
    using value_type = DecisionRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = DecisionRecord;

    const_iterator() noexcept = default;
    DecisionRecord operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.i_ == b.i_; }

   private:
    friend class LedgerRecords;
    const_iterator(const LedgerRecords* list, std::size_t i) noexcept : list_(list), i_(i) {}
    const LedgerRecords* list_ = nullptr;
    std::size_t i_ = 0;
  };

  LedgerRecords() noexcept;
  LedgerRecords(const LedgerRecords& other);
  LedgerRecords(LedgerRecords&& other) noexcept;
  LedgerRecords& operator=(const LedgerRecords& other);
  LedgerRecords& operator=(LedgerRecords&& other) noexcept;
  ~LedgerRecords();

  std::size_t size() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return slots_.empty(); }
  std::size_t capacity() const noexcept { return slots_.capacity(); }

  // Copies of the records.
  DecisionRecord operator[](std::size_t i) const;
  DecisionRecord at(std::size_t i) const;
  DecisionRecord front() const { return (*this)[0]; }
  DecisionRecord back() const { return (*this)[size() - 1]; }
  const_iterator begin() const noexcept { return const_iterator(this, 0); }
  const_iterator end() const noexcept { return const_iterator(this, size()); }
  // All records, oldest first.
  std::vector<DecisionRecord> to_vector() const;

  // The records themselves, for changing one in place. Costly: the slot
  // reached is turned into a heap record (a DecisionRecord of its own, some
  // 160 bytes and an allocation besides the slot) and stays one until the
  // record leaves the list; the reference stays valid until the record leaves
  // the list (trim, drain, clear). Only checks use these; the library reads
  // through the const accessors above.
  DecisionRecord& operator[](std::size_t i);
  DecisionRecord& at(std::size_t i);
  DecisionRecord& front() { return (*this)[0]; }
  DecisionRecord& back() { return (*this)[size() - 1]; }

  // Appends `rec`; throws std::bad_alloc with the list as it was.
  void push_back(DecisionRecord rec);
  void reserve(std::size_t n) { slots_.reserve(n); }
  void clear() noexcept { slots_.clear(); }

  // How many records are kept as heap records, for checks: store records
  // never should be.
  std::size_t heap_record_count() const noexcept;

 private:
  friend struct EvidenceLedger;
  static constexpr std::uint8_t kWide = 0xFF;  // Slot::term_count of a heap record
  static constexpr std::size_t kMaxReadyRecords = 2;  // records made ready at once, at most
  static constexpr std::size_t kMaxTerms = 192;  // table entries; records of later new terms go to the heap
  static constexpr std::size_t kMaxOwnedTerms = 64;  // of them, entries with an owned text
  static constexpr std::size_t kLinearTerms = 16;  // a table up to this size is searched without an index
  static constexpr std::size_t kIndexSize = 256;  // open-addressing index over the table's static terms
  using TermPlaces = std::uint8_t[EvidenceList::kInline];

  struct Slot {
    Slot() noexcept = default;
    Slot(const Slot& other);
    Slot(Slot&& other) noexcept;
    Slot& operator=(const Slot& other);
    Slot& operator=(Slot&& other) noexcept;
    ~Slot() { delete wide(); }

    bool is_wide() const noexcept { return term_count == kWide; }
    // The heap record of a wide slot, else null.
    DecisionRecord* wide() const noexcept {
      return is_wide() ? reinterpret_cast<DecisionRecord*>(static_cast<std::uintptr_t>(word)) : nullptr;
    }
    // Makes this (fresh) slot own `rec`.
    void set_wide(DecisionRecord* rec) noexcept {
      word = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(rec));
      term_count = kWide;
    }
    // Makes this (fresh) slot the compact record of these fields, its
    // `count` terms at the table places `at`.
    void set_compact(u128 ts_unix_ms, PolicyText&& op, CompatibilityMode m, DecisionAction a, double p,
                     PolicyText&& why, const TermPlaces& at, std::size_t count) noexcept {
      word = static_cast<std::uint64_t>(ts_unix_ms);
      operation = std::move(op);
      rationale = std::move(why);
      probability = p;
      std::memcpy(terms, at, sizeof terms);
      term_count = static_cast<std::uint8_t>(count);
      mode = m;
      action = a;
    }
    DecisionAction record_action() const noexcept { return is_wide() ? wide()->action : action; }

    std::uint64_t word = 0;  // the timestamp; the heap record's address when wide
    PolicyText operation;    // these two empty when wide
    PolicyText rationale;
    double probability = 0.0;
    std::uint8_t terms[EvidenceList::kInline] = {};  // table indices
    std::uint8_t term_count = 0;                     // kWide: the record is on the heap
    CompatibilityMode mode = CompatibilityMode::strict;
    DecisionAction action = DecisionAction::allow;
  };
  static_assert(sizeof(Slot) == 40, "a full ledger's size is that of its slots");

  // The distinct terms of the compact records, and the filing aids.
  struct Table {
    std::vector<EvidenceTerm> terms;         // never shrinks
    std::unique_ptr<std::uint8_t[]> index;   // kIndexSize places, 1 + term index, 0 free; past kLinearTerms
    // Heap records made ready once the table is nearly full, one for each
    // record made ready at once (see EvidenceLedger::make_ready).
    std::array<std::unique_ptr<DecisionRecord>, kMaxReadyRecords> spares;
    // The entries with an owned text, searched by characters among
    // themselves only.
    std::uint8_t owned[kMaxOwnedTerms] = {};
    std::uint8_t owned_count = 0;
    // The table index the term at each place of the latest compact record
    // had: records of one kind repeat most of their terms place by place.
    std::uint8_t recent[EvidenceList::kInline] = {};
  };

  // Whether the next `records` records of at most four terms each file
  // without allocating: room in the table for their terms (or the table as
  // large as it gets), the index once the table may pass kLinearTerms, and a
  // spare heap record for each once the terms may not fit (the table or its
  // owned entries nearly full).
  bool terms_ready(std::size_t records = 1) const noexcept {
    const Table* t = table_.get();
    if (t == nullptr) return false;
    const std::size_t next = t->terms.size() + records * EvidenceList::kInline;
    return (next <= t->terms.capacity() || t->terms.capacity() >= kMaxTerms) &&
           (next <= kLinearTerms || t->index != nullptr) && (!may_not_fit(*t, records) || spares_held(*t) >= records);
  }
  // Whether the new terms of the next `records` records may not fit the table.
  static bool may_not_fit(const Table& t, std::size_t records = 1) noexcept {
    return t.terms.size() + records * EvidenceList::kInline > kMaxTerms ||
           t.owned_count + records * EvidenceList::kInline > kMaxOwnedTerms;
  }
  static std::size_t spares_held(const Table& t) noexcept {
    return static_cast<std::size_t>(std::count_if(t.spares.begin(), t.spares.end(), [](const auto& r) { return r != nullptr; }));
  }
  // Makes terms_ready(records) true (records <= kMaxReadyRecords).
  void reserve_terms(std::size_t records = 1) {
    if (!terms_ready(records)) grow_terms(records);
  }
  void grow_terms(std::size_t records);
  static bool same_term(const EvidenceTerm& a, const EvidenceTerm& b) noexcept;
  static bool is_owned_term(const EvidenceTerm& term) noexcept {
    return ((term.signal.bits_ | term.observed_value.bits_) & PolicyText::kOwnedBit) != 0;
  }
  // Enters table entry `k`, a static term, into `index`.
  static void index_term(std::uint8_t* index, const EvidenceTerm& term, std::size_t k) noexcept;
  // The table index of `term`, or -1 when it is not in the table.
  int find_term(const EvidenceTerm& term) const noexcept;
  // Adds `term` (moved), known to be missing, within the room reserve_terms made.
  std::uint8_t add_term(EvidenceTerm&& term) noexcept;
  // The table indices of `evidence` into `out`, the new terms moved into the
  // table, when a record of it and of that timestamp can be kept compact;
  // else false with nothing moved. Only adds to the table.
  bool compact_terms(u128 ts_unix_ms, std::span<EvidenceTerm> evidence, TermPlaces& out) noexcept;
  // A fresh heap record with room for `terms` evidence terms: the spare
  // one when there is one.
  std::unique_ptr<DecisionRecord> heap_record(std::size_t terms);
  // The slot of `rec`; throws std::bad_alloc with only the table changed.
  Slot make_slot(DecisionRecord&& rec);
  DecisionRecord decode(const Slot& slot) const;
  DecisionRecord& widen(Slot& slot);

  std::vector<Slot> slots_;
  std::unique_ptr<Table> table_;  // made when the first record is filed
};
static_assert(sizeof(LedgerRecords) == 32, "the records sit in every graph's frame");

struct EvidenceLedger {
  static constexpr std::uint64_t kDefaultRetainedCapacity = 8192;
  // Hard ceiling on the record count: the ledger never grows past it.
  static constexpr std::uint64_t kMaxRetainedCapacity = 65536;

  LedgerRecords records;              // oldest first
  std::uint64_t retired_records = 0;    // total removed by trimming (saturating)
  std::uint64_t retained_capacity = kDefaultRetainedCapacity;

  // Room for the decimal texts of the counts of the next record, made before
  // the change it tells of (make_ready) and taken by text(): blocks of owned
  // texts (PolicyText::adopt) with room for the longest count. A copy starts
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
    // count_evidence(count), in the room made ready when it has some; the
    // small counts take their static text without a call.
    PolicyText text(std::uint64_t count) {
      if (count <= 32) return count_evidence(count);
      return large_text(count);
    }

   private:
    static constexpr std::size_t kDigits = 20;  // of the largest count
    static constexpr std::size_t kBlockSize = PolicyText::kBlockHeader + kDigits;
    // text() of a count past 32.
    PolicyText large_text(std::uint64_t count);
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
  // The same for a record given by its fields, built in its slot, the terms
  // moved out of `evidence`.
  void record(u128 ts_unix_ms, PolicyText&& operation, CompatibilityMode mode,
              DecisionAction action, double incompatibility_probability, PolicyText rationale,
              std::span<EvidenceTerm> evidence);

  // Makes the next record, of at most four evidence terms whose counts are
  // written by count_texts, file without allocating: its slot (or the trim
  // that makes one) and its count texts. Files nothing: a record is then
  // filed after a change that must not be left without it. Only up to four
  // terms are held in the record (no store decision has more); a record of
  // more takes their array when it is filed, before the ledger changes, and
  // so may fail for memory. With `records` (at most two), the same for that
  // many records filed one after the other, each with at most one count text
  // when there are two: a change told by two records files both.
  void make_ready(std::size_t records = 1);

  // Takes all records out, oldest first; counters stay as they are. Throws
  // std::bad_alloc with the ledger as it was.
  std::vector<DecisionRecord> drain();

  // The ledger after `count` more allow records: for each of its records in
  // order, the position of a record held now, or kAddedRecord | k for the
  // k-th added one; `retired` and `capacity` become the counters it would
  // have. Changes nothing.
  static constexpr std::uint64_t kAddedRecord = std::uint64_t{1} << 63;
  std::vector<std::uint64_t> plan_allow_records(std::size_t count, std::uint64_t& retired,
                                                std::uint64_t& capacity) const;
  // Makes the ledger the one `plan` (from plan_allow_records) describes, its
  // k-th added record the allow record of decision k of `run`, with the
  // counters `retired` and `capacity`. Builds everything before changing
  // anything: a failure leaves the records as they were.
  void file_allow_plan(const std::vector<std::uint64_t>& plan, const PolicyText& operation,
                       CompatibilityMode mode, const DecisionRun& run, std::uint64_t retired,
                       std::uint64_t capacity);

 private:
  // Trims when the ledger is full (see record).
  void make_room();
  // Grows the slot array when it has room for fewer than `records` more
  // below the limit (no trim): the next records then take slots without
  // allocating (a full ledger trims, which leaves room).
  void reserve_slot(std::size_t records = 1);
  // Asks for the memory the next record is written to.
  void prefetch_next() const noexcept;
};

// A run of decisions filed at once (RuntimePolicy::record_decision_run):
// decision i has probability probability(i) and the evidence terms that
// evidence(i, out) appends to an empty `out`, evidence_count(i) of them.
// The run's records share one timestamp, read as the run is filed.
class DecisionRun {
 public:
  virtual std::size_t size() const noexcept = 0;
  virtual double probability(std::size_t i) const noexcept = 0;
  virtual std::size_t evidence_count(std::size_t i) const noexcept = 0;
  virtual void evidence(std::size_t i, EvidenceList& out) const = 0;
  // Whether decision i (> 0) has the probability and the evidence of
  // decision i - 1: its record is then a copy of that one's.
  virtual bool repeats_previous(std::size_t) const noexcept { return false; }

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
  // The same with the terms moved out of `evidence` into the record.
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
