// How a ledger keeps its records: every record reads back exactly as it was
// filed, whichever way it is kept (a compact slot or a whole heap record),
// through trims, copies, moves, in-place changes, drains and failed
// allocations.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../classes/alloc_fault.hpp"
#include "runtime/policy.hpp"
#include "runtime/policy_json.hpp"

namespace vko_runtime {
namespace {

using A = DecisionAction;
using M = CompatibilityMode;
using vko_classes::testing::throws_failing_at;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A quiet NaN with extra low bits set. It shows whether a record keeps the exact bit pattern or
// merely some NaN.
const double kPayloadNaN = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'0123});

// Field by field, texts by content, doubles by their bits.
void expect_same(const DecisionRecord& got, const DecisionRecord& want, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_TRUE(got.ts_unix_ms == want.ts_unix_ms);
  EXPECT_EQ(got.operation.view(), want.operation.view());
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.action, want.action);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got.incompatibility_probability),
            std::bit_cast<std::uint64_t>(want.incompatibility_probability));
  EXPECT_EQ(got.rationale.view(), want.rationale.view());
  ASSERT_EQ(got.evidence.size(), want.evidence.size());
  for (std::size_t i = 0; i < want.evidence.size(); ++i) {
    EXPECT_EQ(got.evidence[i].signal.view(), want.evidence[i].signal.view()) << i;
    EXPECT_EQ(got.evidence[i].observed_value.view(), want.evidence[i].observed_value.view()) << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.evidence[i].log_likelihood_ratio),
              std::bit_cast<std::uint64_t>(want.evidence[i].log_likelihood_ratio))
        << i;
  }
}

// Taking the records by const reference selects the const accessor, so a comparison reads them
// without asking for the mutable reference that changes in place use. The tests call std::as_const
// for the same effect.
void expect_same(const LedgerRecords& got, const std::vector<DecisionRecord>& want, const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) expect_same(got[i], want[i], where + " #" + std::to_string(i));
}

// An add_edge-like record: four terms of static texts.
DecisionRecord store_like(u128 ts, A action = A::allow, M mode = M::strict) {
  DecisionRecord r;
  r.ts_unix_ms = ts;
  r.operation = "add_edge";
  r.mode = mode;
  r.action = action;
  r.incompatibility_probability = 0.0;
  r.rationale = PolicyText::from_static(kStoreDecisionRationale);
  r.evidence = {{"self_loop", "false", -0.5},
                {"edge_attr_count", count_evidence(3), -2.0},
                {"left_autocreated", "true", -1.25},
                {"right_autocreated", "false", -1.25}};
  return r;
}

struct Shape {
  const char* name;
  DecisionRecord rec;
};

// Each entry departs from the base record in a way a compact form could lose.
// FailedAllocationsChangeNothing picks entries by position, where 0 is the plain store decision
// and 1 to 6 are the mode and action pairs, so a new shape belongs at the end.
std::vector<Shape> shapes() {
  std::vector<Shape> out;
  out.push_back({"store decision", store_like(1'700'000'000'000)});
  for (const M mode : {M::strict, M::hardened})
    for (const A action : {A::allow, A::full_validate, A::fail_closed})
      out.push_back({"mode and action", store_like(5, action, mode)});
  {
    DecisionRecord r = store_like(0);
    r.evidence.clear();
    out.push_back({"no terms, zero timestamp", std::move(r)});
  }
  {
    DecisionRecord r = store_like(std::numeric_limits<std::uint64_t>::max());
    out.push_back({"largest 64-bit timestamp", std::move(r)});
  }
  {
    // The low 64 bits hold just 3, so a timestamp cut to 64 bits would read back as 3.
    DecisionRecord r = store_like((static_cast<u128>(1) << 100) + 3);
    out.push_back({"timestamp past 64 bits", std::move(r)});
  }
  {
    DecisionRecord r = store_like(7);
    r.operation = std::string(5000, 'o');
    r.rationale = std::string(3000, 'r');
    out.push_back({"long owned operation and rationale", std::move(r)});
  }
  {
    DecisionRecord r = store_like(8);
    r.evidence[1].observed_value = count_evidence(std::numeric_limits<std::uint64_t>::max());
    r.evidence[2].signal = std::string("runtime_signal");
    out.push_back({"owned term texts", std::move(r)});
  }
  {
    DecisionRecord r = store_like(9);
    // Adds the counts 100, 101 and 102 with ratios 0.0, 0.5 and 1.0 to the four base terms.
    for (int i = 0; i < 3; ++i) r.evidence.push_back({"extra", count_evidence(100 + i), 0.5 * i});
    out.push_back({"seven terms", std::move(r)});
  }
  {
    DecisionRecord r = store_like(10);
    r.incompatibility_probability = kNaN;
    r.evidence[0].log_likelihood_ratio = kPayloadNaN;
    r.evidence[1].log_likelihood_ratio = kInf;
    r.evidence[2].log_likelihood_ratio = -kInf;
    r.evidence[3].log_likelihood_ratio = -0.0;
    out.push_back({"NaN probability, odd ratios", std::move(r)});
  }
  {
    // Its last term equals that of the previous shape in both texts and differs solely in the sign
    // of zero. Both are filed in the same ledger, so a lookup that compared ratios with == could
    // give one the other's term.
    DecisionRecord r = store_like(11);
    r.incompatibility_probability = -kInf;
    r.evidence[3].log_likelihood_ratio = 0.0;  // not the -0.0 above
    out.push_back({"infinite probability", std::move(r)});
  }
  {
    // A default-constructed text and a copy of an empty one: however they are held, both must read
    // back as an empty view.
    DecisionRecord r = store_like(12);
    r.evidence[0].signal = PolicyText();
    r.evidence[0].observed_value = PolicyText::copy_of("");
    out.push_back({"empty texts", std::move(r)});
  }
  return out;
}

// The fields of `rec` filed as the store does: make_ready, then record.
void file_by_fields(EvidenceLedger& ledger, DecisionRecord rec) {
  ledger.make_ready();
  ledger.record(rec.ts_unix_ms, std::move(rec.operation), rec.mode, rec.action, rec.incompatibility_probability,
                std::move(rec.rationale), std::span(rec.evidence.data(), rec.evidence.size()));
}

TEST(LedgerRecords, EveryShapeReadsBackAsFiled) {
  const std::vector<Shape> all = shapes();
  std::vector<DecisionRecord> want;
  for (const Shape& s : all) want.push_back(s.rec);
  // The three ways in: by fields after make_ready, as a whole record, and by push_back directly on
  // the records. All of them must read back the same.
  for (int road = 0; road < 3; ++road) {
    EvidenceLedger ledger;
    for (const Shape& s : all) {
      if (road == 0) file_by_fields(ledger, s.rec);
      if (road == 1) ledger.record(s.rec);
      if (road == 2) ledger.records.push_back(s.rec);
    }
    const std::string where = "road " + std::to_string(road);
    expect_same(std::as_const(ledger).records, want, where);
    // Iteration, front, back and to_vector agree with indexing.
    std::size_t i = 0;
    for (const DecisionRecord& r : std::as_const(ledger).records) expect_same(r, want[i++], where + " iterated");
    expect_same(std::as_const(ledger).records.front(), want.front(), where + " front");
    expect_same(std::as_const(ledger).records.back(), want.back(), where + " back");
    const std::vector<DecisionRecord> all_of = ledger.records.to_vector();
    for (std::size_t k = 0; k < want.size(); ++k) expect_same(all_of[k], want[k], where + " to_vector");
    EXPECT_THROW(std::as_const(ledger).records.at(want.size()), std::out_of_range);
  }
}

// More distinct terms than the table holds: the later records are kept
// whole and still read back.
TEST(LedgerRecords, TermsPastTheTable) {
  EvidenceLedger ledger;
  std::vector<DecisionRecord> want;
  for (int i = 0; i < 600; ++i) {
    DecisionRecord r = store_like(static_cast<u128>(i));
    r.evidence[0].log_likelihood_ratio = i;
    r.evidence[3].log_likelihood_ratio = -i;
    want.push_back(r);
    file_by_fields(ledger, std::move(r));
  }
  expect_same(std::as_const(ledger).records, want, "past the table");
}

// One-off large counts (owned texts) take only part of the table: past
// their share, records of a new large count are kept whole, while records
// of new static terms still get places.
TEST(LedgerRecords, LargeCountsLeaveRoomForStaticTerms) {
  EvidenceLedger ledger;
  std::vector<DecisionRecord> want;
  constexpr std::size_t kCounts = 300;
  // Files the counts 33 to 332, each of them once, so every record brings a count term not seen
  // before.
  for (std::size_t k = 0; k < kCounts; ++k) {
    DecisionRecord r = store_like(k);
    r.evidence[1].observed_value = count_evidence(33 + k);
    want.push_back(r);
    file_by_fields(ledger, std::move(r));
  }
  const std::size_t over_the_cap = ledger.records.heap_record_count();
  EXPECT_GT(over_the_cap, 0u);
  // At most 267 of the 300 records may be kept whole, so at least 33 large counts did find a place
  // in the table.
  EXPECT_LT(over_the_cap, kCounts - 32);
  // A count filed before is found again.
  DecisionRecord again = store_like(kCounts);
  // 33 was the first count filed, so its term can be reused. Were it treated as new, this record
  // would be kept whole and the heap count checked below would rise.
  again.evidence[1].observed_value = count_evidence(33);
  want.push_back(again);
  file_by_fields(ledger, std::move(again));
  for (std::size_t k = 0; k < 1000; ++k) {
    DecisionRecord r = store_like(kCounts + 1 + k);  // its count term "3" is new to the table
    // Ten records, at k = 0, 100 and so on to 900, bring a new ratio for `self_loop`.
    if (k % 100 == 0) r.evidence[0].log_likelihood_ratio = static_cast<double>(k);  // new static terms
    want.push_back(r);
    file_by_fields(ledger, std::move(r));
  }
  // Neither the repeated count nor the thousand records after it added a heap record, although the
  // share for large counts was already used up.
  EXPECT_EQ(ledger.records.heap_record_count(), over_the_cap);
  expect_same(std::as_const(ledger).records, want, "large counts, then store records");
  // The copy stays alive while the original files a term that is new to the table. The original
  // must still keep that record compact and read everything back unchanged.
  const EvidenceLedger copy = ledger;
  DecisionRecord after_copy = store_like(5000);
  after_copy.evidence[2].log_likelihood_ratio = 9.0;
  want.push_back(after_copy);
  file_by_fields(ledger, after_copy);
  EXPECT_EQ(ledger.records.heap_record_count(), over_the_cap);
  expect_same(std::as_const(ledger).records, want, "after a copy");
}

// Store records (four terms of static texts, or owned count texts the
// ledger's count room wrote) stay in compact slots through trims, copies and
// a round trip through both JSON readers.
TEST(LedgerRecords, StoreStreamsStayCompact) {
  RuntimePolicy policy(M::strict);
  EvidenceLedger& ledger = policy.decision_log;
  std::vector<DecisionRecord> filed;
  for (std::size_t k = 0; k < 20000; ++k) {
    ledger.make_ready();
    DecisionRecord r = store_like(1'700'000'000'000 + k);
    if (k % 7 == 0) r.evidence[0].observed_value = PolicyText("true");
    // Every eleventh record takes one of five large counts, 40 to 44, from the ledger's own count
    // room; the others use 0, 1 or 2. The large counts therefore repeat and need few table
    // entries.
    r.evidence[1].observed_value = k % 11 == 0 ? ledger.count_texts.text(40 + k % 5) : count_evidence(k % 3);
    if (k % 2 == 0) r.evidence[2].observed_value = PolicyText("false");
    // The copy is taken before the call below moves the operation and the rationale out of `r`.
    filed.push_back(r);
    ledger.record(r.ts_unix_ms, std::move(r.operation), r.mode, r.action, r.incompatibility_probability,
                  std::move(r.rationale), std::span(r.evidence.data(), r.evidence.size()));
  }
  // Without a trim the comparisons below would not cover moved records, so the test stops here if
  // none took place.
  ASSERT_GT(ledger.retired_records, 0u);
  EXPECT_EQ(ledger.records.heap_record_count(), 0u);
  // Trimming drops the oldest records, so what the ledger still holds is the tail of `filed` with
  // the same length.
  const std::vector<DecisionRecord> want(filed.end() - static_cast<std::ptrdiff_t>(ledger.records.size()), filed.end());
  expect_same(std::as_const(ledger).records, want, "filed");

  const EvidenceLedger copy = ledger;
  EXPECT_EQ(copy.records.heap_record_count(), 0u);
  expect_same(copy.records, want, "copy");

  const std::string json = runtime_policy_to_json(policy);
  // The second form is not the writer's own, so the general reader reads it.
  for (const std::string& text : {json, " " + json}) {
    std::string error;
    const std::optional<RuntimePolicy> back = runtime_policy_from_json(text, &error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->decision_log.records.heap_record_count(), 0u);
    expect_same(back->decision_log.records, want, "read back");
    // Writing the policy that was read back gives the same bytes, also for the text with the
    // leading space.
    EXPECT_EQ(runtime_policy_to_json(*back), json);
  }
}

// Mixed shapes through many trims: each kept record is the one filed with
// its timestamp, in order, and no record is lost from the count.
TEST(LedgerRecords, TrimsMoveEveryShape) {
  const std::vector<Shape> all = shapes();
  // Rebuilds record k from its number alone. As k is also the timestamp, a record found after any
  // number of trims tells which one it should be. There are 16 shapes and 16 shares no factor with
  // 5, so each shape occurs both with its own action and with fail_closed.
  const auto filed = [&](std::size_t k) {
    DecisionRecord r = all[k % all.size()].rec;
    r.ts_unix_ms = k;
    if (k % 5 == 0) r.action = A::fail_closed;
    return r;
  };
  EvidenceLedger ledger;
  constexpr std::size_t kCount = 30000;
  for (std::size_t k = 0; k < kCount; ++k) file_by_fields(ledger, filed(k));
  EXPECT_EQ(ledger.records.size() + ledger.retired_records, kCount);
  EXPECT_GT(ledger.retired_records, 0u);
  u128 last = 0;
  for (std::size_t i = 0; i < ledger.records.size(); ++i) {
    const DecisionRecord r = std::as_const(ledger).records[i];
    // The first kept record has no predecessor, and its timestamp could equal the initial 0, so
    // the strict order is checked from the second one on.
    if (i > 0) {
      ASSERT_TRUE(r.ts_unix_ms > last);
    }
    last = r.ts_unix_ms;
    expect_same(r, filed(static_cast<std::size_t>(r.ts_unix_ms)), "kept #" + std::to_string(i));
  }
  expect_same(std::as_const(ledger).records.back(), filed(kCount - 1), "newest");
}

TEST(LedgerRecords, CopiesAndMovesAreIndependent) {
  const std::vector<Shape> all = shapes();
  std::vector<DecisionRecord> want;
  EvidenceLedger original;
  for (const Shape& s : all) {
    want.push_back(s.rec);
    file_by_fields(original, s.rec);
  }
  EvidenceLedger copy = original;
  expect_same(std::as_const(copy).records, want, "copy");
  // Changing the copy, in place and by filing, leaves the original.
  copy.records[0].ts_unix_ms = 99;
  // Changes a term inside a record, not just a field of it. If the copy shared that text with the
  // original, the comparison below would show it.
  copy.records[1].evidence[0].observed_value = std::string("changed");
  file_by_fields(copy, store_like(100));
  expect_same(std::as_const(original).records, want, "original after the copy changed");
  EXPECT_TRUE(std::as_const(copy).records[0].ts_unix_ms == 99);
  EXPECT_EQ(std::as_const(copy).records[1].evidence[0].observed_value, "changed");

  EvidenceLedger assigned;
  file_by_fields(assigned, store_like(1));
  assigned = original;
  expect_same(std::as_const(assigned).records, want, "copy-assigned");
  const EvidenceLedger& self = assigned;
  // Assigning through a reference to itself: the assignment must not release its own records
  // before it has read them.
  assigned = self;
  expect_same(std::as_const(assigned).records, want, "self-assigned");

  EvidenceLedger moved = std::move(assigned);
  expect_same(std::as_const(moved).records, want, "moved");
  EvidenceLedger target;
  // The target already holds a record, so the move has to replace contents and not merely fill an
  // empty ledger.
  file_by_fields(target, store_like(2));
  target = std::move(moved);
  expect_same(std::as_const(target).records, want, "move-assigned");
  // Filing into the moved-to ledger shows that it took over working state for new records along
  // with the old ones.
  file_by_fields(target, store_like(3));
  want.push_back(store_like(3));
  expect_same(std::as_const(target).records, want, "filed after the move");
}

// A reference from a non-const accessor changes the record in place and
// stays valid while later records are filed.
TEST(LedgerRecords, ChangesInPlaceHold) {
  EvidenceLedger ledger;
  for (int i = 0; i < 3; ++i) file_by_fields(ledger, store_like(static_cast<u128>(i)));
  // The reference is held while 97 more records are filed. Growing the storage must not move the
  // record it points to, or the reads through `first` below would be invalid.
  DecisionRecord& first = ledger.records[0];
  // Both changes go beyond what was filed: a timestamp above 64 bits and a fifth term.
  first.ts_unix_ms = (static_cast<u128>(1) << 90) + 1;
  first.evidence.push_back({"added", "1", 4.0});
  for (int i = 3; i < 100; ++i) file_by_fields(ledger, store_like(static_cast<u128>(i)));
  EXPECT_TRUE(first.ts_unix_ms == (static_cast<u128>(1) << 90) + 1);
  DecisionRecord want = store_like((static_cast<u128>(1) << 90) + 1);
  want.evidence.push_back({"added", "1", 4.0});
  expect_same(std::as_const(ledger).records[0], want, "changed");
  expect_same(std::as_const(ledger).records[1], store_like(1), "untouched");
  ledger.records.back().action = A::fail_closed;
  EXPECT_EQ(std::as_const(ledger).records.back().action, A::fail_closed);
}

TEST(LedgerRecords, DrainTakesAllAndFilingGoesOn) {
  const std::vector<Shape> all = shapes();
  EvidenceLedger ledger;
  std::vector<DecisionRecord> want;
  for (const Shape& s : all) {
    want.push_back(s.rec);
    file_by_fields(ledger, s.rec);
  }
  // A value set by hand, to show that draining leaves the count of retired records alone: drained
  // records are handed over, not retired.
  ledger.retired_records = 7;
  const std::vector<DecisionRecord> drained = ledger.drain();
  ASSERT_EQ(drained.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) expect_same(drained[i], want[i], "drained");
  EXPECT_TRUE(ledger.records.empty());
  EXPECT_EQ(ledger.records.capacity(), 0u);  // the slot array goes with them
  EXPECT_EQ(ledger.retired_records, 7u);
  // Filing goes on from the state with no slot array and must build what it needs again.
  file_by_fields(ledger, store_like(42));
  expect_same(std::as_const(ledger).records, {store_like(42)}, "after the drain");
}

// After make_ready a record files without allocating, owned count texts
// (from count_texts) included, before and after the owned entries of the
// table run out, and with new static terms among them.
TEST(LedgerRecords, ReadyRecordsFileWithoutAllocating) {
  EvidenceLedger ledger;
  for (int i = 0; i < 9000; ++i) {
    ledger.make_ready();
    DecisionRecord r = store_like(static_cast<u128>(i));
    // Every third record has a count not used before, 1000 for i = 0 up to 9997 for i = 8997,
    // which makes 3000 owned texts in all.
    const std::uint64_t count = i % 3 == 0 ? 1000 + i : 3;
    r.evidence[1].observed_value = ledger.count_texts.text(count);
    // Adds 36 new static terms over the run, at i = 1, 251 and so on to 8751.
    if (i % 250 == 1) r.evidence[3].log_likelihood_ratio = i;
    bool completed = false;
    // The fault is set to the first allocation and covers the record call alone. make_ready and
    // the count text come before it, since both may allocate; a single allocation while filing
    // would fail the test.
    const bool threw = throws_failing_at(0, [&] {
      ledger.record(r.ts_unix_ms, std::move(r.operation), r.mode, r.action, r.incompatibility_probability,
                    std::move(r.rationale), std::span(r.evidence.data(), r.evidence.size()));
    }, completed);
    ASSERT_FALSE(threw) << i;
    ASSERT_TRUE(completed) << i;
    DecisionRecord want = store_like(static_cast<u128>(i));
    want.evidence[1].observed_value = count_evidence(count);
    if (i % 250 == 1) want.evidence[3].log_likelihood_ratio = i;
    expect_same(std::as_const(ledger).records.back(), want, "record " + std::to_string(i));
  }
}

// A compact record with new terms filed by its fields, without make_ready,
// into a full slot array: when the slot cannot be had, the caller keeps its
// terms and the ledger is as it was.
TEST(LedgerRecords, FullSlotArrayFailureKeepsTheTerms) {
  EvidenceLedger base;
  for (std::size_t k = 0; k < 20; ++k) base.record(store_like(k));
  const std::vector<DecisionRecord> base_records = base.records.to_vector();
  DecisionRecord fresh = store_like(99);
  fresh.evidence[0] = {"fresh_signal", std::string("owned"), 1.0};
  fresh.evidence[2].log_likelihood_ratio = 7.0;
  // Fails the first allocation, then the second and so on, each time on a new copy of the base,
  // until the call gets through without meeting the fault. The loop thus covers every allocation
  // of the call without knowing their number.
  for (std::int64_t fail_at = 0;; ++fail_at) {
    SCOPED_TRACE("failing at " + std::to_string(fail_at));
    // Ends the loop if the call never completes, since the `for` has no condition of its own.
    ASSERT_LT(fail_at, 100);
    EvidenceLedger l = base;
    // The case depends on a copy having no spare slot, so that filing one more record has to
    // obtain a larger array.
    ASSERT_EQ(l.records.size(), l.records.capacity());
    DecisionRecord r = fresh;
    bool completed = false;
    const bool threw = throws_failing_at(fail_at, [&] {
      l.record(r.ts_unix_ms, std::move(r.operation), r.mode, r.action, r.incompatibility_probability,
               std::move(r.rationale), std::span(r.evidence.data(), r.evidence.size()));
    }, completed);
    if (completed) {
      EXPECT_FALSE(threw);
      // The new record ended up in a compact slot, so the failures before it were on the compact
      // path and not on that of a whole heap record.
      EXPECT_EQ(l.records.heap_record_count(), 0u);
      expect_same(std::as_const(l).records.back(), fresh, "filed");
      break;
    }
    EXPECT_TRUE(threw);
    expect_same(std::as_const(l).records, base_records, "after the failure");
    ASSERT_EQ(r.evidence.size(), fresh.evidence.size());
    // The terms must still be in the caller's record, so they may be moved out only once the slot
    // has been obtained.
    for (std::size_t i = 0; i < fresh.evidence.size(); ++i) EXPECT_EQ(r.evidence[i], fresh.evidence[i]) << i;
  }
}

// A run of allow decisions whose records repeat in threes (a large count,
// an owned text, among them).
class RepeatingRun final : public DecisionRun {
 public:
  explicit RepeatingRun(std::size_t count) : count_(count) {}
  std::size_t size() const noexcept override { return count_; }
  double probability(std::size_t i) const noexcept override { return i / 3 % 2 == 0 ? 0.08 : 0.0; }
  std::size_t evidence_count(std::size_t) const noexcept override { return 2; }
  void evidence(std::size_t i, EvidenceList& out) const override {
    out.push_back({"node_preexisting", PolicyText(i / 3 % 2 == 0 ? "true" : "false"), -3.0});
    out.push_back({"attrs_count", owned_count_text(1000 + i / 3), -1.0});
  }
  bool repeats_previous(std::size_t i) const noexcept override { return i % 3 != 0; }

 private:
  std::size_t count_;
};

// A run filed whole: as it was planned.
void file_run(EvidenceLedger& l, std::size_t count) {
  const RepeatingRun run(count);
  std::uint64_t retired = 0, capacity = 0;
  const std::vector<std::uint64_t> plan = l.plan_allow_records(count, retired, capacity);
  l.file_allow_plan(plan, PolicyText("add_edge"), M::strict, run, retired, capacity);
}

// A run with repeated records filed whole keeps what filing its records one
// by one keeps, through trims of held and of added records alike.
TEST(LedgerRecords, RepeatingRunsFileAsSingleRecords) {
  // On top of the 20 records filed first, 8192 leaves room for every run. 64 is exceeded by the
  // run of 100 alone, since 20 + 30 = 50 still fits, and 24 by all runs but the one of a single
  // record.
  for (const std::uint64_t capacity : {8192u, 64u, 24u}) {
    for (const std::size_t count : {1u, 5u, 30u, 100u}) {
      SCOPED_TRACE(std::to_string(capacity) + ", " + std::to_string(count));
      EvidenceLedger whole;
      whole.retained_capacity = capacity;
      for (std::size_t k = 0; k < 20; ++k) {
        DecisionRecord r;
        r.operation = PolicyText("add_node");
        r.action = k % 4 == 0 ? A::full_validate : A::allow;
        r.ts_unix_ms = k;
        whole.record(std::move(r));
      }
      // Copied before the run, so both ledgers start with the same records, capacity and retired
      // count.
      EvidenceLedger single = whole;
      file_run(whole, count);
      const RepeatingRun run(count);
      for (std::size_t i = 0; i < count; ++i) {
        DecisionRecord r;
        run.evidence(i, r.evidence);
        r.operation = PolicyText("add_edge");
        r.rationale = PolicyText::from_static(kStoreDecisionRationale);
        r.incompatibility_probability = run.probability(i);
        single.record(std::move(r));
      }
      EXPECT_EQ(whole.retired_records, single.retired_records);
      EXPECT_EQ(whole.retained_capacity, single.retained_capacity);
      const std::vector<DecisionRecord> got = whole.records.to_vector();
      std::vector<DecisionRecord> want = single.records.to_vector();
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        // The two ways of filing need not give a run's records equal timestamps, so those are
        // taken over before comparing. The `add_node` records keep the times 0 to 19 they were
        // given, and these are compared.
        if (want[i].operation.view() == "add_edge") want[i].ts_unix_ms = got[i].ts_unix_ms;
        expect_same(got[i], want[i], "record " + std::to_string(i));
      }
    }
  }
}

// Every allocation of filing, copying and draining fails in turn: the
// ledger is then as it was, or the step completes whole.
TEST(LedgerRecords, FailedAllocationsChangeNothing) {
  const std::vector<Shape> all = shapes();
  EvidenceLedger base;
  // Forty records take in the 16 shapes twice and the first eight once more, so compact and whole
  // records are both present when a step fails.
  for (std::size_t k = 0; k < 40; ++k) {
    DecisionRecord r = all[k % all.size()].rec;
    r.ts_unix_ms = k;
    base.record(std::move(r));
  }
  const std::vector<DecisionRecord> base_records = base.records.to_vector();
  struct Step {
    const char* name;
    std::function<void(EvidenceLedger&)> run;
  };
  const Step steps[] = {
      {"record whole", [&](EvidenceLedger& l) { l.record(all[5].rec); }},
      {"record by fields", [&](EvidenceLedger& l) {
         DecisionRecord r = all[9].rec;  // seven terms, owned texts
         l.record(r.ts_unix_ms, std::move(r.operation), r.mode, r.action, r.incompatibility_probability,
                  std::move(r.rationale), std::span(r.evidence.data(), r.evidence.size()));
       }},
      {"push_back", [&](EvidenceLedger& l) { l.records.push_back(all[8].rec); }},
      {"make_ready", [&](EvidenceLedger& l) { l.make_ready(); }},
      {"drain", [&](EvidenceLedger& l) { (void)l.drain(); }},
      {"run", [&](EvidenceLedger& l) { file_run(l, 30); }},
      {"run past a trim", [&](EvidenceLedger& l) {
         // 40 held and 30 added records exceed 48, so this run has to trim while its allocations
         // are failing.
         l.retained_capacity = 48;
         file_run(l, 30);
       }},
      {"widen", [&](EvidenceLedger& l) { l.records[3].ts_unix_ms = 1; }},
      {"copy-assign", [&](EvidenceLedger& l) {
         // `other` is built inside the step, so its allocations fail in turn too; `l` must be
         // unchanged then as well as when the assignment itself fails.
         EvidenceLedger other;
         other.record(all[0].rec);
         l = other;
       }},
  };
  for (const Step& step : steps) {
    for (std::int64_t fail_at = 0;; ++fail_at) {
      SCOPED_TRACE(std::string(step.name) + ", failing at " + std::to_string(fail_at));
      ASSERT_LT(fail_at, 1000);
      // Copied before the fault is set, so the failure falls in the step and not in its
      // preparation.
      EvidenceLedger l = base;
      bool completed = false;
      const bool threw = throws_failing_at(fail_at, [&] { step.run(l); }, completed);
      if (completed) {
        EXPECT_FALSE(threw);
        break;
      }
      EXPECT_TRUE(threw);
      // Compared with records taken out of the base beforehand, so the check does not rely on
      // storage that the failed step may have touched.
      expect_same(std::as_const(l).records, base_records, "after the failure");
      EXPECT_EQ(l.retired_records, base.retired_records);
    }
  }
}

}  // namespace
}  // namespace vko_runtime
