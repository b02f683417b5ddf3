/*
 * Tests the decision policy and the parts it is built from: the compact text type, the evidence
 * list and the ledger of past decisions. A decision takes a probability and evidence terms, picks
 * an action by expected loss, updates the running posterior and files a record; the ledger trims
 * its older half when it is full. Several tests drive two entry points with the same seeded input
 * and require equal records, counters and floating-point bits. The text and list tests go through
 * copies, moves and self-moves, where ownership of heap memory changes hands.
 */
#include "runtime/policy.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vko_runtime {
namespace {

using A = DecisionAction;
using M = CompatibilityMode;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RuntimePolicy, NewPolicyPerMode) {
  const RuntimePolicy strict = RuntimePolicy::new_policy(M::strict);
  EXPECT_EQ(strict.mode, M::strict);
  EXPECT_TRUE(strict.allowlist.empty());
  EXPECT_EQ(strict.loss_matrix.allow_false_negative, 100.0);
  EXPECT_EQ(strict.loss_matrix.validate_cost, 25.0);
  EXPECT_EQ(strict.loss_matrix.reject_false_positive, 60.0);

  // The strict policy comes from new_policy and this one from the constructor, so both ways of
  // making a policy are covered.
  const RuntimePolicy hardened(M::hardened);
  EXPECT_EQ(hardened.loss_matrix.allow_false_negative, 120.0);
  EXPECT_EQ(hardened.loss_matrix.validate_cost, 30.0);
  EXPECT_EQ(hardened.loss_matrix.reject_false_positive, 70.0);
  ASSERT_EQ(hardened.allowlist.size(), 12u);
  // The allowlist is ordered by bytes, so upper-case names come first and the one lower-case name
  // is last.
  EXPECT_EQ(*hardened.allowlist.begin(), "CGSE-AMB-001");
  EXPECT_EQ(*hardened.allowlist.rbegin(), "bounded_diagnostic_enrichment");

  for (const RuntimePolicy* p : {&strict, &hardened}) {
    EXPECT_TRUE(p->decision_log.records.empty());
    EXPECT_EQ(p->decision_log.retired_records, 0u);
    EXPECT_EQ(p->decision_log.retained_capacity, 8192u);
    EXPECT_EQ(p->posterior.incompatibility_probability, 0.0);
    EXPECT_EQ(p->posterior.confidence, 0.0);
    EXPECT_EQ(p->posterior.observation_count, 0u);
  }
}

// The expected actions agree with three losses: p x allow_false_negative, the flat validate_cost,
// and (1 - p) x reject_false_positive. For strict, 0.25 gives 25 against 25 and the tie goes to
// allow; 0.58 gives 25.2 for refusing, so validation wins; 0.59 gives 24.6 and refusing wins. For
// hardened, 0.57 gives 30.1 against 30, and 0.58 gives 29.4.
TEST(RuntimePolicy, DecisionRuleThresholds) {
  struct Case {
    M mode;
    double p;
    bool unknown;
    A action;
    // The probability as filed: values outside 0 to 1 are clamped and NaN counts as 1.0. An
    // unknown feature forces fail_closed but leaves the probability as it was given.
    double recorded;
  };
  const Case cases[] = {
      {M::strict, 0.25, false, A::allow, 0.25},
      {M::strict, 0.26, false, A::full_validate, 0.26},
      {M::strict, 0.58, false, A::full_validate, 0.58},
      {M::strict, 0.59, false, A::fail_closed, 0.59},
      {M::hardened, 0.25, false, A::allow, 0.25},
      {M::hardened, 0.57, false, A::full_validate, 0.57},
      {M::hardened, 0.58, false, A::fail_closed, 0.58},
      {M::strict, -0.5, false, A::allow, 0.0},
      {M::hardened, 1.5, false, A::fail_closed, 1.0},
      {M::strict, kNaN, false, A::fail_closed, 1.0},
      {M::hardened, kNaN, false, A::fail_closed, 1.0},
      {M::strict, 0.0, true, A::fail_closed, 0.0},
      {M::hardened, 0.1, true, A::fail_closed, 0.1},
      {M::strict, -std::numeric_limits<double>::infinity(), false, A::allow, 0.0},
  };
  for (const Case& c : cases) {
    // Each case gets a new policy, so there is exactly one record to inspect and the posterior
    // mean after one observation equals the recorded probability.
    RuntimePolicy policy(c.mode);
    EXPECT_EQ(policy.evaluate(c.unknown, c.p), c.action) << c.p;
    EXPECT_TRUE(policy.decision_log.records.empty());  // evaluating records nothing
    EXPECT_EQ(policy.record_decision("add_edge", c.unknown, {}, c.p), c.action) << c.p;
    ASSERT_EQ(policy.decision_log.records.size(), 1u);
    const DecisionRecord& r = policy.decision_log.records[0];
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.incompatibility_probability, c.recorded) << c.p;
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.operation, "add_edge");
    // An operation given as a literal must stay a reference to it, without a copy on the heap.
    EXPECT_TRUE(r.operation.is_static());
    EXPECT_EQ(r.rationale, "argmin expected loss over {allow,full_validate,fail_closed}");
    EXPECT_EQ(policy.posterior.observation_count, 1u);
    EXPECT_EQ(policy.posterior.incompatibility_probability, c.recorded);
  }
}

// Confidence is min(1, (|q - 0.5| + 0.5) * (k / (k + 1))) with k the number
// of evidence terms, at least 1. This reading reproduces the worked values
// 0.736, 2/3, 0.25 and 0.75; the other grouping, |q - 0.5| + 0.5 * k/(k+1),
// would give 0.82, 5/6, 0.25 and 0.875.
TEST(RuntimePolicy, ConfidenceReading) {
  struct Case {
    double q;
    int terms;
    double confidence;
  };
  // Traced for the first row: |0.08 - 0.5| + 0.5 is 0.92, and four terms give 4/5, so 0.736. The
  // third row has no terms but counts as one: 0.5 x 1/2 is 0.25.
  const Case cases[] = {{0.08, 4, 0.736}, {0.0, 2, 2.0 / 3.0}, {0.5, 0, 0.25}, {1.0, 3, 0.75}};
  for (const Case& c : cases) {
    RuntimePolicy policy(M::strict);
    std::vector<EvidenceTerm> evidence(static_cast<std::size_t>(c.terms),
                                       EvidenceTerm{"signal", "true", 1.0});
    policy.record_decision("op", false, evidence, c.q);
    EXPECT_DOUBLE_EQ(policy.posterior.confidence, c.confidence) << c.q;
    // The check above tolerates a few units in the last place, this one none. If only this one
    // fails, the formula still holds but its rounding has changed.
    EXPECT_EQ(policy.posterior.confidence, c.confidence) << c.q;
    EXPECT_EQ(policy.decision_log.records[0].evidence, evidence);
  }
}

// The mean of 0.25 and 0.75 is 0.5. The NaN then counts as 1.0, which makes it (0.5 x 2 + 1) / 3 =
// 2/3.
TEST(RuntimePolicy, PosteriorRunningMean) {
  RuntimePolicy policy(M::strict);
  policy.record_decision("op", false, {}, 0.25);
  policy.record_decision("op", false, {}, 0.75);
  EXPECT_EQ(policy.posterior.incompatibility_probability, 0.5);
  EXPECT_EQ(policy.posterior.observation_count, 2u);
  // NaN records 1.0 and pulls the mean towards it.
  policy.record_decision("op", false, {}, kNaN);
  EXPECT_DOUBLE_EQ(policy.posterior.incompatibility_probability, 2.0 / 3.0);
  EXPECT_EQ(policy.posterior.observation_count, 3u);
}

TEST(RuntimePolicy, TimestampsComeFromTheRealTimeClock) {
  RuntimePolicy policy(M::strict);
  // The record's time has to fall between two readings of the same clock. This holds as long as
  // the system clock is not set back during the test.
  const u128 before = now_unix_ms();
  policy.record_decision("op", false, {}, 0.0);
  const u128 after = now_unix_ms();
  const u128 ts = policy.decision_log.records[0].ts_unix_ms;
  EXPECT_LE(before, ts);
  EXPECT_LE(ts, after);
  EXPECT_GT(ts, static_cast<u128>(1'500'000'000'000ULL));  // after 2017
}

TEST(RuntimePolicy, CopiesAreIndependent) {
  RuntimePolicy a(M::hardened);
  // A count of 1000 is an owned text, so the copy must still read it correctly after both policies
  // have gone separate ways.
  a.record_decision("one", false, {{"sig", count_evidence(1000), 0.5}}, 0.1);
  RuntimePolicy b = a;
  b.record_decision("two", false, {}, 0.9);
  b.allowlist.insert("extra");
  EXPECT_EQ(a.decision_log.records.size(), 1u);
  EXPECT_EQ(b.decision_log.records.size(), 2u);
  EXPECT_EQ(a.posterior.observation_count, 1u);
  EXPECT_EQ(a.allowlist.size(), 12u);
  EXPECT_EQ(b.decision_log.records[0].evidence[0].observed_value, "1000");
}

TEST(RuntimePolicy, DrainKeepsCountersAndPosterior) {
  RuntimePolicy policy(M::strict);
  policy.record_decision("a", false, {}, 0.2);
  policy.record_decision("b", false, {}, 0.9);
  // Draining hands the records over oldest first and empties the ledger. What was learned from
  // them stays: the posterior still counts two observations.
  const auto drained = policy.drain_records();
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(drained[0].operation, "a");
  EXPECT_EQ(drained[1].action, A::fail_closed);
  EXPECT_TRUE(policy.decision_log.records.empty());
  EXPECT_EQ(policy.posterior.observation_count, 2u);
  EXPECT_EQ(policy.decision_log.retained_capacity, 8192u);
}

// Counts up to 32 refer to ready-made static texts; from 33 on each count is formatted into a text
// of its own. The checks sit on both sides of that border and at the largest 64-bit value.
TEST(RuntimePolicy, CountEvidence) {
  EXPECT_EQ(count_evidence(0), "0");
  EXPECT_TRUE(count_evidence(0).is_static());
  EXPECT_EQ(count_evidence(32), "32");
  EXPECT_TRUE(count_evidence(32).is_static());
  EXPECT_EQ(count_evidence(33), "33");
  EXPECT_FALSE(count_evidence(33).is_static());
  EXPECT_EQ(count_evidence(1000000), "1000000");
  EXPECT_EQ(count_evidence(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(PolicyText, StaticAndOwned) {
  PolicyText lit = "self_loop";
  EXPECT_TRUE(lit.is_static());
  PolicyText owned = std::string("dynamic");
  EXPECT_FALSE(owned.is_static());
  PolicyText copy = owned;
  EXPECT_EQ(copy, "dynamic");
  EXPECT_EQ(PolicyText(), "");
}

// Texts keep every byte whatever their form: empty, embedded NULs, long
// owned texts, static texts referenced through from_static, and copies.
TEST(PolicyText, KeepsEveryByte) {
  // The array has static storage, so texts may refer to it without a copy. It holds three
  // characters and a terminator; the NUL in the middle must not end the text early. Starting at
  // offsets 1 and 2 gives one odd and one even address, however the array is placed.
  static constexpr char kWithNul[] = "a\0b";
  const std::string long_text(70000, 'x');
  const struct {
    PolicyText text;
    std::string_view expected;
    bool is_static;
  } cases[] = {
      {PolicyText(), "", true},
      {PolicyText(std::string()), "", false},
      {PolicyText(kWithNul), std::string_view(kWithNul, 3), true},
      {PolicyText(std::string("a\0b\0", 4)), std::string_view("a\0b\0", 4), false},
      {PolicyText(long_text), long_text, false},
      {PolicyText::from_static(kSmallCountTexts[17]), "17", true},
      {PolicyText::from_static(long_text), long_text, false},  // too long to reference
      // Static texts at both parities of address.
      {PolicyText::from_static(std::string_view(kWithNul + 1, 2)), std::string_view("\0b", 2), true},
      {PolicyText::from_static(std::string_view(kWithNul + 2, 1)), "b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.view(), c.expected);
    EXPECT_EQ(c.text.is_static(), c.is_static);
    const PolicyText copy = c.text;
    EXPECT_EQ(copy.view(), c.expected);
    EXPECT_EQ(copy.is_static(), c.is_static);
    // Even an empty text must give a real pointer, so callers can pass it on together with a
    // length of zero.
    EXPECT_NE(c.text.view().data(), nullptr);
  }
  // Eight bytes leave no room for a full 64-bit pointer with a separate length beside it. Adding a
  // member to the type breaks this check.
  EXPECT_EQ(sizeof(PolicyText), 8u);
}

// The evidence list holds four terms in place and moves to the heap past
// them; copies, moves, clear and assign keep the terms in order.
TEST(EvidenceList, InlineAndSpilled) {
  // Odd numbers give a static count text and even ones an owned text such as 108, so a list mixes
  // terms that own memory with terms that do not.
  auto term = [](std::size_t i) {
    return EvidenceTerm{PolicyText("sig"), i % 2 ? count_evidence(i) : PolicyText(std::to_string(100 + i)),
                        static_cast<double>(i)};
  };
  // Four is the last size that fits in place, five the first on the heap, and nine lies well past
  // the border.
  for (std::size_t n : {0u, 1u, 4u, 5u, 9u}) {
    std::vector<EvidenceTerm> want;
    EvidenceList list;
    for (std::size_t i = 0; i < n; ++i) {
      want.push_back(term(i));
      list.push_back(term(i));
    }
    EXPECT_EQ(list, want) << n;
    // The capacity tells where the terms are: it equals kInline exactly while they are held in
    // place.
    EXPECT_EQ(list.capacity() == EvidenceList::kInline, n <= EvidenceList::kInline) << n;
    EvidenceList copy = list;
    EXPECT_EQ(copy, want) << n;
    EvidenceList moved = std::move(copy);
    EXPECT_EQ(moved, want) << n;
    EXPECT_TRUE(copy.empty()) << n;  // NOLINT(bugprone-use-after-move)
    // The target already holds a term, which the assignment has to release. The next assignment
    // goes the other way and puts two terms over a list that may be on the heap.
    EvidenceList assigned{term(7)};
    assigned = moved;
    EXPECT_EQ(assigned, want) << n;
    assigned = EvidenceList{term(8), term(9)};
    EXPECT_EQ(assigned, (std::vector<EvidenceTerm>{term(8), term(9)})) << n;
    // A cleared list must be usable again, whether or not it had spilled before.
    moved.clear();
    EXPECT_TRUE(moved.empty()) << n;
    moved.assign(want.begin(), want.end());
    EXPECT_EQ(moved, want) << n;
    EvidenceList from_vector = std::vector<EvidenceTerm>(want);
    EXPECT_EQ(from_vector, want) << n;
  }
}

// A move-assignment takes the other list's terms whichever of the two holds
// its terms in place or on the heap; the source is left empty and takes new
// terms again (leak checkers see what the target held before).
TEST(EvidenceList, MoveAssignAcrossInlineAndSpilled) {
  // Both texts of a term are owned here: the first is built from a string, and the counts start at
  // 40, past the static ones. A lost or doubly freed term therefore shows up under a leak or
  // memory checker.
  auto list_of = [](std::size_t n, std::size_t from) {
    std::vector<EvidenceTerm> terms;
    for (std::size_t i = 0; i < n; ++i)
      terms.push_back(EvidenceTerm{PolicyText(std::to_string(from + i) + " owned"), count_evidence(40 + i), -1.0});
    return terms;
  };
  // Targets of 0 and 3 are in place and 6 is on the heap; sources of 0, 2 and 4 are in place, 5
  // and 9 on the heap. All four combinations of the two storages come up.
  for (std::size_t target : {0u, 3u, 6u}) {
    for (std::size_t source : {0u, 2u, 4u, 5u, 9u}) {
      SCOPED_TRACE(std::to_string(target) + " <- " + std::to_string(source));
      EvidenceList to(list_of(target, 0));
      EvidenceList from(list_of(source, 100));
      to = std::move(from);
      EXPECT_EQ(to, list_of(source, 100));
      EXPECT_EQ(to.capacity() == EvidenceList::kInline, source <= EvidenceList::kInline);
      EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move)
      // The source is back to its in-place storage. Had it kept the heap block that it gave away,
      // two lists would own the same memory.
      EXPECT_EQ(from.capacity(), EvidenceList::kInline);
      // Five new terms make the emptied source spill again, which proves that it is in a working
      // state and not merely empty.
      for (const EvidenceTerm& t : list_of(5, 200)) from.push_back(t);
      EXPECT_EQ(from, list_of(5, 200));
      EvidenceList& self = to;
      // Moving a list onto itself must keep its terms. A move that first frees the target's
      // contents would lose them here.
      to = std::move(self);
      EXPECT_EQ(to, list_of(source, 100));
    }
  }
}

// Moves leave the source empty; a self-move keeps the text; assigning over
// an owned text frees it (leak checkers see the rest).
TEST(PolicyText, MovesLeaveTheSourceEmpty) {
  // The unary plus turns each lambda into a plain function pointer, which gives both the same type
  // for the loop. The steps thus run once with a static text and once with an owned one.
  for (PolicyText (*make)() : {+[] { return PolicyText("literal"); },
                               +[] { return PolicyText(std::string("owned text")); }}) {
    PolicyText a = make();
    // Taken as an independent string before the move, since afterwards the source no longer holds
    // the characters.
    const std::string text = a.str();
    PolicyText b = std::move(a);
    EXPECT_EQ(a, "");  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b, text);
    // This text owns memory when it is assigned over, so the move has to free it before taking the
    // new one.
    PolicyText c = std::string("replaced");
    c = std::move(b);
    EXPECT_EQ(c, text);
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
    PolicyText& self = c;
    c = std::move(self);
    EXPECT_EQ(c, text);
    a = std::move(c);  // into a moved-from text
    EXPECT_EQ(a, text);
  }
}

// A stream of random decisions: the span entry and the vector entry give
// the same records, posterior bits and counters, trims included.
TEST(RuntimePolicy, BothEntriesRecordAlike) {
  RuntimePolicy by_span(M::hardened);
  RuntimePolicy by_vector(M::hardened);
  // With room for 16 records the seventeenth decision already trims. That trim raises the capacity
  // to 8192 or more, and 20000 decisions are enough to fill it again.
  by_span.decision_log.retained_capacity = by_vector.decision_log.retained_capacity = 16;
  // The generator must not start at zero, because shifts and exclusive-ors turn zero into zero
  // forever. The fixed start makes each run of the test see the same stream.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Besides ordinary values the list has one below 0, one above 1 and NaN, so the clamping is
  // compared as well. The index below is taken modulo 10, the length of this list.
  const double probabilities[] = {0.0, 0.08, 0.22, 0.25, 0.3, 0.5, 1.0, -2.0, 7.0, kNaN};
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t r = next();
    const double p = probabilities[r % 10];
    const bool unknown = (r >> 8) % 7 == 0;
    // Static and owned signals; counts past 32 are owned texts.
    const auto terms = [r] {
      std::vector<EvidenceTerm> out;
      for (std::size_t t = 0; t < (r >> 16) % 5; ++t) {
        // Counts run from 0 to 39 and so fall on both sides of 32, where static texts end and
        // owned ones begin.
        out.push_back({t % 2 == 0 ? PolicyText("flag") : PolicyText(std::string("sig")),
                       count_evidence((r >> (24 + t)) % 40), -0.5 * double(t)});
      }
      return out;
    };
    std::vector<EvidenceTerm> evidence = terms();
    PolicyText op = (r >> 40) % 3 == 0 ? PolicyText(std::to_string(i)) : PolicyText("add_edge");
    // The span entry goes first and gets a copy of the operation, because the call after it moves
    // the operation away.
    const A a = by_span.record_decision_terms(op, unknown, std::span(evidence), p);
    EXPECT_EQ(by_vector.record_decision(std::move(op), unknown, terms(), p), a);
    const DecisionRecord& x = by_span.decision_log.records.back();
    const DecisionRecord& y = by_vector.decision_log.records.back();
    ASSERT_EQ(x.operation, y.operation);
    ASSERT_EQ(x.action, a);
    ASSERT_EQ(x.mode, y.mode);
    // Comparing bits is stricter than comparing values: 0.0 and -0.0 would differ. Both entries
    // must therefore do the same arithmetic in the same order.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(x.incompatibility_probability),
              std::bit_cast<std::uint64_t>(y.incompatibility_probability));
    ASSERT_EQ(x.rationale, kStoreDecisionRationale);
    ASSERT_EQ(x.evidence, y.evidence);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(by_span.posterior.incompatibility_probability),
              std::bit_cast<std::uint64_t>(by_vector.posterior.incompatibility_probability));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(by_span.posterior.confidence),
              std::bit_cast<std::uint64_t>(by_vector.posterior.confidence));
  }
  EXPECT_EQ(by_span.posterior.observation_count, by_vector.posterior.observation_count);
  const EvidenceLedger& x = by_span.decision_log;
  const EvidenceLedger& y = by_vector.decision_log;
  // Makes sure the stream did cause trims; without them the comparison of the ledgers would prove
  // much less.
  EXPECT_GT(x.retired_records, 0u);
  EXPECT_EQ(x.retired_records, y.retired_records);
  EXPECT_EQ(x.retained_capacity, y.retained_capacity);
  ASSERT_EQ(x.records.size(), y.records.size());
  for (std::size_t i = 0; i < x.records.size(); ++i) {
    EXPECT_EQ(x.records[i].operation, y.records[i].operation);
    EXPECT_EQ(x.records[i].action, y.records[i].action);
    EXPECT_EQ(x.records[i].evidence, y.records[i].evidence);
  }
}

// ------------------------------------------------------------------ ledger

DecisionRecord make_record(A action, int tag) {
  DecisionRecord r;
  r.action = action;
  r.operation = PolicyText(std::to_string(tag));
  return r;
}

void fill(EvidenceLedger& ledger, std::size_t count, A action, int first_tag = 0) {
  for (std::size_t i = 0; i < count; ++i) {
    ledger.record(make_record(action, first_tag + static_cast<int>(i)));
  }
}

// A full ledger is trimmed before the new record goes in. Here 8192 records fit; the next one
// removes the older 4096, all of them allow, and is then added, which leaves 4097. The new
// capacity is max(8192, 2 x 4096), still 8192.
TEST(EvidenceLedger, TrimsTheAllowRecordsOfTheOlderHalf) {
  EvidenceLedger ledger;
  fill(ledger, 8192, A::allow);
  EXPECT_EQ(ledger.records.size(), 8192u);
  EXPECT_EQ(ledger.retired_records, 0u);
  fill(ledger, 1, A::allow, 8192);
  EXPECT_EQ(ledger.records.size(), 4097u);
  EXPECT_EQ(ledger.retired_records, 4096u);
  EXPECT_EQ(ledger.retained_capacity, 8192u);
  EXPECT_EQ(ledger.records.front().operation, "4096");
  EXPECT_EQ(ledger.records.back().operation, "8192");
}

TEST(EvidenceLedger, OlderHalfMixedKeepsOrder) {
  EvidenceLedger ledger;
  ledger.retained_capacity = 8;  // small ledger read from a serialised policy
  // These four are the older half when the ninth record arrives. Allow records 0 and 2 go, 1 and 3
  // stay, and the newer half keeps its records 4 to 7 although they are allow too. Six are left,
  // then record 8 is added.
  const A older[] = {A::allow, A::fail_closed, A::allow, A::full_validate};
  for (int i = 0; i < 4; ++i) ledger.record(make_record(older[i], i));
  fill(ledger, 4, A::allow, 4);
  ledger.record(make_record(A::fail_closed, 8));
  std::vector<std::string> ops;
  for (const auto& r : ledger.records) ops.push_back(r.operation.str());
  EXPECT_EQ(ops, (std::vector<std::string>{"1", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(ledger.retired_records, 2u);
  EXPECT_EQ(ledger.retained_capacity, 8192u);  // max(8192, 2 * 6)
}

// A run of refusals cannot be trimmed by removing allow records. Rather than
// doubling the capacity (which would let the ledger grow without bound), the
// older half is dropped.
TEST(EvidenceLedger, RefusalsDoNotGrowTheLedger) {
  EvidenceLedger ledger;
  // No allow record can be removed here, so the older 4096 refusals go as a block and the record
  // tagged 4096 becomes the oldest.
  fill(ledger, 8193, A::fail_closed);
  EXPECT_EQ(ledger.records.size(), 4097u);
  EXPECT_EQ(ledger.retired_records, 4096u);
  EXPECT_EQ(ledger.retained_capacity, 8192u);
  EXPECT_EQ(ledger.records.front().operation, "4096");

  EvidenceLedger many;
  fill(many, 100000, A::fail_closed);
  EXPECT_LE(many.records.size(), 8192u);
  // Each record is either still held or counted as retired, however many trims there were.
  EXPECT_EQ(many.records.size() + many.retired_records, 100000u);
  EXPECT_EQ(many.records.back().operation, "99999");
}

// One allow per cycle would let 2 x kept double the capacity each trim; the
// ceiling holds it.
TEST(EvidenceLedger, MixedRunsStayUnderTheCeiling) {
  EvidenceLedger ledger;
  std::size_t peak = 0;
  for (int i = 0; i < 400000; ++i) {
    // Record 0 is the only allow among the first 4096, so the first trim removes one record, keeps
    // 8191 and asks for a capacity of 16382. Such steps would go on growing without a limit.
    ledger.record(make_record(i % 5000 == 0 ? A::allow : A::fail_closed, i));
    // The size is taken after every record, since the largest size occurs between trims and the
    // final one says nothing about it.
    peak = std::max(peak, ledger.records.size());
  }
  EXPECT_LE(peak, EvidenceLedger::kMaxRetainedCapacity);
  EXPECT_LE(ledger.retained_capacity, EvidenceLedger::kMaxRetainedCapacity);
  EXPECT_EQ(ledger.records.size() + ledger.retired_records, 400000u);
  EXPECT_EQ(ledger.records.back().operation, "399999");
}

// A capacity of zero makes the very first record trigger a trim of an empty ledger. Nothing is
// retired, the capacity rises to the floor of 8192 and the record is still filed.
TEST(EvidenceLedger, EmptyLedgerWithZeroCapacity) {
  EvidenceLedger ledger;
  ledger.retained_capacity = 0;
  ledger.record(make_record(A::allow, 0));
  EXPECT_EQ(ledger.records.size(), 1u);
  EXPECT_EQ(ledger.retired_records, 0u);
  EXPECT_EQ(ledger.retained_capacity, 8192u);
}

// A record given by its fields and the same record given whole: the same
// ledger over a seeded stream that trims often (mixed actions, owned texts).
TEST(EvidenceLedger, FieldsAndWholeRecordsAlike) {
  EvidenceLedger by_fields;
  EvidenceLedger whole;
  // Starting with a capacity of 8 makes the ninth record trim both ledgers.
  by_fields.retained_capacity = whole.retained_capacity = 8;
  std::uint64_t state = 12345;
  for (int i = 0; i < 5000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The cast relies on the three actions having the values 0, 1 and 2. High bits are used
    // because the low bits of this kind of generator repeat after short periods.
    const A action = static_cast<A>((state >> 33) % 3);
    const std::size_t terms = (state >> 40) % 4;
    std::vector<EvidenceTerm> evidence;
    for (std::size_t t = 0; t < terms; ++t) {
      // These counts lie between 30 and 39, so static and owned texts both occur.
      evidence.push_back({"sig", count_evidence(30 + t + (state >> 50) % 8), 0.25});
    }
    // The whole record takes its own copy of the terms before the span call is handed the
    // originals, so neither ledger depends on what the other does with them.
    DecisionRecord rec{static_cast<u128>(i),
                       PolicyText(std::to_string(i)),
                       M::strict,
                       action,
                       0.125,
                       PolicyText("why"),
                       evidence};
    whole.record(std::move(rec));
    by_fields.record(static_cast<u128>(i), PolicyText(std::to_string(i)), M::strict, action,
                     0.125, PolicyText("why"), std::span(evidence));
    // Sizes are compared after every step, so a trim that happens in only one ledger is caught at
    // the record that caused it.
    ASSERT_EQ(by_fields.records.size(), whole.records.size());
  }
  EXPECT_GT(whole.retired_records, 0u);
  EXPECT_EQ(by_fields.retired_records, whole.retired_records);
  EXPECT_EQ(by_fields.retained_capacity, whole.retained_capacity);
  for (std::size_t i = 0; i < whole.records.size(); ++i) {
    const DecisionRecord& x = by_fields.records[i];
    const DecisionRecord& y = whole.records[i];
    EXPECT_TRUE(x.ts_unix_ms == y.ts_unix_ms);
    EXPECT_EQ(x.operation, y.operation);
    EXPECT_EQ(x.action, y.action);
    EXPECT_EQ(x.rationale, y.rationale);
    EXPECT_EQ(x.evidence, y.evidence);
  }
}

// A run of decisions for record_decision_run: decision i has probability
// probs[i % probs.size()] and two terms that depend on i. With `stretch`,
// decisions come in stretches of that many equal ones (told as repeats),
// stretch j as decision j of the run without stretches.
class TestRun final : public DecisionRun {
 public:
  // The list of probabilities must not be empty and the stretch must be at least 1, because both
  // are used as divisors.
  TestRun(std::size_t count, std::vector<double> probs, std::size_t stretch = 1)
      : count_(count), probs_(std::move(probs)), stretch_(stretch) {}
  std::size_t size() const noexcept override { return count_; }
  double probability(std::size_t i) const noexcept override { return probs_[(i / stretch_) % probs_.size()]; }
  // Must match the number of terms that evidence appends, which is two for each decision.
  std::size_t evidence_count(std::size_t) const noexcept override { return 2; }
  void evidence(std::size_t i, EvidenceList& out) const override {
    // From here on i is the number of the stretch, so all decisions of one stretch get equal
    // terms. With a stretch of 7, decisions 14 to 20 all become 2.
    i /= stretch_;
    out.push_back({"flag", PolicyText(i % 3 == 0 ? "true" : "false"), -0.5});
    out.push_back({"count", count_evidence(i % 40), -1.0});
  }
  // With a stretch of 7, decision 6 repeats decision 5, but 7 starts anew. For decision 0 the
  // unsigned i - 1 wraps to the largest value, whose quotient is not 0, so the first decision is
  // never a repeat. A stretch of 1 has no repeats.
  bool repeats_previous(std::size_t i) const noexcept override { return i / stretch_ == (i - 1) / stretch_; }

 private:
  std::size_t count_;
  std::vector<double> probs_;
  std::size_t stretch_;
};

// record_decision_run against one record_decision_terms call per decision:
// the same records (their times apart), trims, counters and posterior bits,
// from ledgers that hold records of every action, near the ceiling too.
TEST(RuntimePolicy, DecisionRunFilesWhatSingleDecisionsFile) {
  struct Start {
    const char* name;
    std::uint64_t capacity;
    std::size_t held;
    int non_allow_every;  // every n-th held record is not allow (0: none)
    std::uint64_t retired;
  };
  const Start starts[] = {
      {"empty", 8192, 0, 0, 0},
      {"small capacity, mixed", 8, 7, 2, 3},
      {"full of allow", 8192, 8192, 0, 0},
      {"mostly refusals near the ceiling", 65536, 60000, 1, 0},
      {"mixed, large", 40000, 30000, 3, 5},
      {"retired near saturation", 16, 10, 4, std::numeric_limits<std::uint64_t>::max() - 2},
      {"capacity of one", 1, 0, 0, 0},
  };
  // Under the strict costs all of these stay below 0.25 and lead to allow, with -1.0 clamped to 0.
  // The mixed list below adds 0.5 for full_validate and NaN for fail_closed.
  const std::vector<double> allow_only[] = {{0.08}, {0.08, 0.22, 0.0, -1.0}};
  const std::vector<double> mixed = {0.08, 0.5, 0.22, kNaN};
  // The counts go from an empty run through one that exceeds half of 8192 to one larger than the
  // biggest starting capacity, 65536, so a single run may contain no trim or several.
  const std::size_t counts[] = {0, 1, 7, 4097, 20000, 70001};
  for (const Start& st : starts) {
    for (const std::size_t count : counts) {
      // Kinds 3 and 4: kinds 1 and 2 in stretches of repeats.
      for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(std::string(st.name) + ", " + std::to_string(count) + " decisions, kind " + std::to_string(kind));
        RuntimePolicy single(M::strict);
        single.decision_log.retained_capacity = st.capacity;
        single.decision_log.retired_records = st.retired;
        for (std::size_t i = 0; i < st.held; ++i) {
          const bool refused = st.non_allow_every != 0 && i % static_cast<std::size_t>(st.non_allow_every) == 0;
          // Pushed straight into the list and not through record, so the setup itself never trims
          // and the ledger starts exactly as the row describes.
          single.decision_log.records.push_back(make_record(refused ? A::fail_closed : A::allow, static_cast<int>(i)));
        }
        // Gives the posterior an earlier observation, so the run has to continue a mean and cannot
        // start from zero.
        single.posterior.observe(0.3, 2);
        // Copied before any decision is filed, so both policies start from the same ledger and
        // posterior.
        RuntimePolicy run = single;
        // Kind 0 repeats 0.08, kinds 1 and 3 use the four allow probabilities, and kinds 2 and 4
        // the mixed ones. The stretch is 1 for the first three, then 7 and 8.
        const TestRun decisions(count, kind % 2 == 0 && kind > 0 ? mixed : allow_only[kind == 0 ? 0 : 1],
                                kind < 3 ? 1 : 4 + kind);
        run.record_decision_run("add_edge", decisions);
        for (std::size_t i = 0; i < count; ++i) {
          EvidenceList terms;
          decisions.evidence(i, terms);
          single.record_decision_terms("add_edge", false, std::span(terms.data(), terms.size()),
                                       decisions.probability(i));
        }
        const EvidenceLedger& x = run.decision_log;
        const EvidenceLedger& y = single.decision_log;
        EXPECT_EQ(x.retired_records, y.retired_records);
        EXPECT_EQ(x.retained_capacity, y.retained_capacity);
        EXPECT_EQ(run.posterior.observation_count, single.posterior.observation_count);
        // A run may not take a shortcut that rounds differently: its mean must have the same bits
        // as one updated decision by decision.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(run.posterior.incompatibility_probability),
                  std::bit_cast<std::uint64_t>(single.posterior.incompatibility_probability));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(run.posterior.confidence),
                  std::bit_cast<std::uint64_t>(single.posterior.confidence));
        ASSERT_EQ(x.records.size(), y.records.size());
        for (std::size_t i = 0; i < x.records.size(); ++i) {
          const DecisionRecord& a = x.records[i];
          const DecisionRecord& b = y.records[i];
          ASSERT_EQ(a.operation, b.operation) << i;
          ASSERT_EQ(a.mode, b.mode);
          ASSERT_EQ(a.action, b.action);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(a.incompatibility_probability),
                    std::bit_cast<std::uint64_t>(b.incompatibility_probability));
          ASSERT_EQ(a.rationale, b.rationale);
          ASSERT_EQ(a.evidence, b.evidence) << i;
          // Times are not compared between the two policies, as they were filed at different
          // moments. Within the run they only must not go backwards.
          if (i > 0) ASSERT_TRUE(x.records[i - 1].ts_unix_ms <= a.ts_unix_ms);
        }
      }
    }
  }
}

// The count starts one below its maximum, and the fifth record retires two. A plain addition would
// wrap around to 0, so the count has to stop at the maximum.
TEST(EvidenceLedger, RetiredCountSaturates) {
  EvidenceLedger ledger;
  ledger.retired_records = std::numeric_limits<std::uint64_t>::max() - 1;
  ledger.retained_capacity = 4;
  fill(ledger, 5, A::allow);
  EXPECT_EQ(ledger.retired_records, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace vko_runtime
