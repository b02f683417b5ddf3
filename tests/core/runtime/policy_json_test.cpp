/*
 * Checks the JSON form of a runtime policy from both ends: the exact text the writer gives, and
 * what the reader makes of good, unusual and broken text. Most tests build a policy, write it,
 * read the text back and compare the two. Others feed the reader hand-made text and compare the
 * fields or the full error message, position included. A pair of helpers turns a read policy or
 * its error into one string, so two ways of reading can be compared with a single equality.
 */
#include "runtime/policy_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace vko_runtime {
namespace {

using M = CompatibilityMode;
using A = DecisionAction;

// The whole strict text is pinned, so a change in member order, spacing or number form shows up
// here. Doubles keep a fraction even when whole, as in 100.0, while counters are written as plain
// integers.
TEST(PolicyJson, FreshPoliciesWriteCompactInDeclarationOrder) {
  EXPECT_EQ(runtime_policy_to_json(RuntimePolicy(M::strict)),
            R"({"mode":"strict","allowlist":[],"decision_log":{"records":[],"retired_records":0,)"
            R"("retained_capacity":8192},"posterior":{"incompatibility_probability":0.0,)"
            R"("confidence":0.0,"observation_count":0},"loss_matrix":{"allow_false_negative":100.0,)"
            R"("validate_cost":25.0,"reject_false_positive":60.0}})");
  // For the hardened policy only the two ends of the allowlist are pinned. Entries come out in
  // byte order, which puts the upper-case CGSE names before bounded_diagnostic_enrichment.
  const std::string hardened = runtime_policy_to_json(RuntimePolicy(M::hardened));
  EXPECT_NE(hardened.find(R"("mode":"hardened","allowlist":["CGSE-AMB-001","CGSE-AMB-002",)"),
            std::string::npos);
  EXPECT_NE(hardened.find(R"("CGSE-AMB-011","bounded_diagnostic_enrichment"])"), std::string::npos);
}

TEST(PolicyJson, RecordForm) {
  DecisionRecord r;
  // 2^100 + 7 does not fit in 64 bits, so the expected 1267650600228229401496703205383 appears
  // only if all 128 bits of the time are written.
  r.ts_unix_ms = (static_cast<u128>(1) << 100) + 7;
  r.operation = "add_edge";
  r.mode = M::hardened;
  r.action = A::full_validate;
  r.incompatibility_probability = 0.3;
  r.rationale = "why \"so\"";
  // JSON has no NaN, so the second term's ratio must be written as null, while the finite -1.5
  // keeps its digits.
  r.evidence = {{"self_loop", "true", -1.5}, {"nan", "x", std::nan("")}};
  std::string out;
  append_decision_record_json(out, r);
  EXPECT_EQ(out,
            R"({"ts_unix_ms":1267650600228229401496703205383,"operation":"add_edge",)"
            R"("mode":"hardened","action":"full_validate","incompatibility_probability":0.3,)"
            R"("rationale":"why \"so\"","evidence":[{"signal":"self_loop","observed_value":"true",)"
            R"("log_likelihood_ratio":-1.5},{"signal":"nan","observed_value":"x",)"
            R"("log_likelihood_ratio":null}]})");
}

// The text comparison comes first and covers every written member, evidence contents included; the
// member checks after it say which part differs. A failed size check leaves this helper before the
// loop can index past the shorter list.
void expect_same(const RuntimePolicy& a, const RuntimePolicy& b) {
  EXPECT_EQ(runtime_policy_to_json(a), runtime_policy_to_json(b));
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.allowlist, b.allowlist);
  ASSERT_EQ(a.decision_log.records.size(), b.decision_log.records.size());
  for (std::size_t i = 0; i < a.decision_log.records.size(); ++i) {
    const DecisionRecord& x = a.decision_log.records[i];
    const DecisionRecord& y = b.decision_log.records[i];
    EXPECT_TRUE(x.ts_unix_ms == y.ts_unix_ms);
    EXPECT_EQ(x.operation, y.operation);
    EXPECT_EQ(x.action, y.action);
    EXPECT_EQ(x.evidence.size(), y.evidence.size());
  }
}

TEST(PolicyJson, RoundTrip) {
  // The decisions are picked for what is hard to write: a count past 32, which is an owned text, a
  // NaN probability, which is recorded as 1.0, and an operation with a non-ASCII letter, quotes
  // and a newline.
  RuntimePolicy p(M::hardened);
  p.record_decision("add_edge", false, {{"self_loop", "true", 0.25}, {"n", count_evidence(77), 1}},
                    0.1);
  p.record_decision("add_edge", true, {}, std::nan(""));
  p.record_decision("weird \u00e9 \"op\"\n", false, {}, 0.4);
  // This count is larger than 32 bits can hold, so a reader that narrowed it would be caught.
  p.decision_log.retired_records = 12345678901234ULL;
  p.allowlist.insert("zzz");
  std::string err;
  auto back = runtime_policy_from_json(runtime_policy_to_json(p), &err);
  ASSERT_TRUE(back) << err;
  expect_same(p, *back);
  // Plain equality on purpose: the written digits must lead back to exactly the same double, not
  // to a near one.
  EXPECT_EQ(back->posterior.incompatibility_probability, p.posterior.incompatibility_probability);
  EXPECT_EQ(back->posterior.observation_count, 3u);
  // The read copy keeps deciding on its own.
  back->record_decision("x", false, {}, 0.0);
  // The fourth record must land in the read copy alone, which shows that the copy shares no ledger
  // with the policy it was written from.
  EXPECT_EQ(back->decision_log.records.size(), 4u);
  EXPECT_EQ(p.decision_log.records.size(), 3u);
}

TEST(PolicyJson, NonFiniteEvidenceSurvivesTheRoundTrip) {
  // The term itself is kept, but its ratio comes back as NaN, since JSON has no number for
  // infinity. The sign is lost as well.
  RuntimePolicy p(M::strict);
  p.record_decision("op", false, {{"s", "v", std::numeric_limits<double>::infinity()}}, 0.1);
  auto back = runtime_policy_from_json(runtime_policy_to_json(p));
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(back->decision_log.records[0].evidence[0].log_likelihood_ratio));
}

// Everything a read policy holds, as text (NaN-safe, exact doubles).
std::string describe(const RuntimePolicy& p) {
  std::string out = runtime_policy_to_json(p);
  auto num = [&](double d) {
    char buf[64];
    // Hexadecimal form shows a finite double exactly, so neighbouring values and -0.0 against 0.0
    // give different text. NaN becomes a word, which compares equal to itself where the number
    // would not.
    std::snprintf(buf, sizeof buf, "|%a", d);
    out += buf;
  };
  for (const DecisionRecord& r : p.decision_log.records) {
    // Two readings must also agree on whether the operation refers to static text or owns its
    // bytes, not just on the characters.
    out += r.operation.is_static() ? "|static" : "|owned";
    num(r.incompatibility_probability);
    for (const EvidenceTerm& t : r.evidence) num(t.log_likelihood_ratio);
  }
  num(p.posterior.incompatibility_probability);
  num(p.posterior.confidence);
  num(p.loss_matrix.allow_false_negative);
  num(p.loss_matrix.validate_cost);
  num(p.loss_matrix.reject_false_positive);
  return out;
}

// What reading `text` gives: the policy described, or the error.
std::string outcome(const std::string& text) {
  std::string err;
  auto p = runtime_policy_from_json(text, &err);
  return p ? describe(*p) : "error: " + err;
}

TEST(PolicyJson, TheWritersFormReadsAsAnyOtherForm) {
  // A saved policy in the writer's own form reads the same as the same text
  // with a trailing space, which only the general reader takes.
  std::vector<std::string> texts;
  texts.push_back(runtime_policy_to_json(RuntimePolicy(M::strict)));
  texts.push_back(runtime_policy_to_json(RuntimePolicy(M::hardened)));
  RuntimePolicy p(M::strict);
  // The numbers lie at the edges of a double: 1e300 here, then infinity, -0.0 and 5e-324, the
  // smallest positive one, in the third record.
  p.record_decision("add_edge", false, {{"self_loop", "false", -0.5}, {"n", count_evidence(99), 1e300}}, 0.08);
  p.record_decision("add_node", true, {}, std::nan(""));
  p.record_decision("op", false, {{"s", "v", std::numeric_limits<double>::infinity()}, {"z", "w", -0.0}}, 5e-324);
  p.decision_log.records[1].ts_unix_ms = (static_cast<u128>(1) << 100) + 3;
  // The zero time gives the swaps below a text to find: the other two times do not begin with 0,
  // so the first match is this record.
  p.decision_log.records[2].ts_unix_ms = 0;
  // This is the largest 64-bit count, 18446744073709551615. One of the swaps below raises it by
  // one to step just outside the range.
  p.decision_log.retired_records = ~std::uint64_t{0};
  p.decision_log.retained_capacity = 17;
  // Inserted as b, a but written as a, b, since the allowlist is kept sorted. The allowlist swaps
  // search for the sorted form.
  p.allowlist.insert("b");
  p.allowlist.insert("a");
  const std::string full = runtime_policy_to_json(p);
  texts.push_back(full);
  // Texts the writer escapes or writes as raw UTF-8.
  RuntimePolicy q(M::hardened);
  q.record_decision("weird \u00e9 \"op\"\n", false, {{"tab\t", "\\", 2}}, 0.4);
  texts.push_back(runtime_policy_to_json(q));
  // Near the writer's form, each off in one place: read or refused by the
  // general reader alone.
  auto swap = [&](std::string_view from, std::string_view to) {
    std::string t = full;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    texts.push_back(t);
  };
  swap(R"("ts_unix_ms":0)", R"("ts_unix_ms":00)");
  swap(R"("ts_unix_ms":0)", R"("ts_unix_ms":0.0)");
  swap(R"("ts_unix_ms":0)", R"("ts_unix_ms":-0)");
  swap(R"("ts_unix_ms":0)", R"("ts_unix_ms":1e3)");
  // This is 2^128, one more than a 128-bit time can hold.
  swap(R"("ts_unix_ms":0)", R"("ts_unix_ms":340282366920938463463374607431768211456)");
  swap(R"("retired_records":18446744073709551615)", R"("retired_records":18446744073709551616)");
  swap(R"("retained_capacity":17)", R"("retained_capacity":17.0)");
  // Including the action member in the pattern makes the match fall on a record's mode and not on
  // the policy's own, which is followed by the allowlist.
  swap(R"("mode":"strict","action")", R"("mode":"lenient","action")");
  swap(R"("action":"allow")", R"("action":{"allow":null})");
  swap(R"("confidence":)", R"("confidence": )");
  swap(R"("validate_cost":25.0)", R"("validate_cost":1e400)");
  swap(R"("validate_cost":25.0)", R"("validate_cost":2.5E1)");
  swap(R"("validate_cost":25.0)", R"("validate_cost":-0)");
  swap(R"("validate_cost":25.0)", R"("validate_cost":null)");
  swap(R"("validate_cost":25.0)", R"("validate_cost":"x")");
  swap(R"("signal":"self_loop")", R"("signal":"self\u005floop")");
  swap(R"("evidence":[])", R"("evidence":[] )");
  swap(R"("allowlist":["a","b"])", R"("allowlist":["b","a","b"])");
  swap(R"("allowlist":["a","b"])", R"("allowlist":[])");
  swap(R"(,"loss_matrix")", R"(,"extra":1,"loss_matrix")");
  // The real records become an unknown member x, and the list that counts holds one record with
  // nothing but a time.
  swap(R"("records":[)", R"("records":[{"ts_unix_ms":1}],"x":[)");
  texts.push_back(full + "}");
  for (const std::string& t : texts) EXPECT_EQ(outcome(t), outcome(t + " ")) << t;
  // Without this check the comparison above would also pass if every text were refused. A search
  // limited to position 0 tests for the prefix.
  EXPECT_EQ(outcome(full).rfind("error", 0), std::string::npos);
  // With the closing brace cut off, the column in the message equals the number of bytes that are
  // left.
  EXPECT_EQ(outcome(full.substr(0, full.size() - 1)),
            "error: EOF while parsing an object at line 1 column " + std::to_string(full.size() - 1));
}

// These fragments are members without outer braces, to be spliced into a larger object. Their
// lengths are part of the expected error columns: this one has 87 characters, so changing it moves
// the 150 in the missing loss_matrix case.
constexpr const char* kPosterior =
    R"("posterior":{"incompatibility_probability":0.5,"confidence":0.25,"observation_count":2})";
constexpr const char* kLoss =
    R"("loss_matrix":{"allow_false_negative":1,"validate_cost":2.5,"reject_false_positive":3})";

// The ledger text goes in unchanged after 58 characters, so it starts at column 59. That is where
// the case with a bare 7 expects its error; the 1 in {"records":[1]} comes 12 characters later, at
// 71.
std::string policy_with(const std::string& log) {
  return std::string(R"({"mode":"strict","allowlist":["b","a","b"],"decision_log":)") + log + "," +
         kPosterior + "," + kLoss + "}";
}

TEST(PolicyJson, ReaderAcceptsTheAlternativeForms) {
  std::string err;
  // Ledger counters default; members in any order; unknown members skipped;
  // repeated allowlist entries collapse.
  auto a = runtime_policy_from_json(
      R"({"extra":[1,{"x":null}],"loss_matrix":[1,2,3],"posterior":[0.5,0.25,2],)"
      R"("decision_log":{"records":[]},"allowlist":["b","a","b"],"mode":{"hardened":null}})",
      &err);
  ASSERT_TRUE(a) << err;
  EXPECT_EQ(a->mode, M::hardened);
  EXPECT_EQ(a->allowlist, (RuntimePolicy::Allowlist{"a", "b"}));
  EXPECT_EQ(a->decision_log.retired_records, 0u);
  EXPECT_EQ(a->decision_log.retained_capacity, 8192u);
  // Given as an array, the costs are taken in declaration order, so the middle one of 1, 2, 3 is
  // validate_cost.
  EXPECT_EQ(a->loss_matrix.validate_cost, 2.0);
  EXPECT_EQ(a->posterior.observation_count, 2u);

  // Array forms, including a ledger without its two counters and a record
  // whose action is given as a one-member object.
  auto b = runtime_policy_from_json(
      R"(["strict",[],[[[5,"op","strict",{"fail_closed":null},1.0,"r",[["s","v",2]]]]],)"
      R"([0.5,0.25,2],[1,2,3]])",
      &err);
  ASSERT_TRUE(b) << err;
  ASSERT_EQ(b->decision_log.records.size(), 1u);
  const DecisionRecord& r = b->decision_log.records[0];
  EXPECT_TRUE(r.ts_unix_ms == 5);
  EXPECT_EQ(r.action, A::fail_closed);
  EXPECT_EQ(r.evidence[0].log_likelihood_ratio, 2.0);
  EXPECT_EQ(b->decision_log.retained_capacity, 8192u);

  // The two ledger counters default separately: giving the retired count leaves the capacity at
  // 8192.
  auto c = runtime_policy_from_json(policy_with(R"({"records":[],"retired_records":3})"), &err);
  ASSERT_TRUE(c) << err;
  EXPECT_EQ(c->decision_log.retired_records, 3u);
  EXPECT_EQ(c->decision_log.retained_capacity, 8192u);
}

// The column depends on the kind of error. A value of the wrong type is reported at its first
// character, a wrong length or missing field at the closing bracket or brace, and an unknown
// variant or duplicate key at the closing quote. Reading stops at the first problem, so
// {"mode":"lenient"} complains about the variant and not about the members it lacks.
TEST(PolicyJson, ReaderErrors) {
  struct Case {
    std::string json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"mode":"strict","allowlist":[],"decision_log":{"records":[]},)" + std::string(kPosterior) +
           "}",
       "missing field `loss_matrix` at line 1 column 150"},
      {R"({"mode":"strict","mode":"strict"})", "duplicate field `mode` at line 1 column 23"},
      {R"({"mode":"lenient"})",
       "unknown variant `lenient`, expected `strict` or `hardened` at line 1 column 17"},
      {R"({"mode":{"lenient":null}})",
       "unknown variant `lenient`, expected `strict` or `hardened` at line 1 column 18"},
      {R"({"mode":7})", "invalid type: integer `7`, expected variant identifier at line 1 column 9"},
      {"\"policy\"",
       "invalid type: string \"policy\", expected struct RuntimePolicy at line 1 column 1"},
      {"[1,2]", "invalid length 2, expected struct RuntimePolicy with 5 elements at line 1 column 5"},
      {policy_with("[]"),
       "invalid length 0, expected struct EvidenceLedger with 3 elements at line 1 column 60"},
      {policy_with("7"), "invalid type: integer `7`, expected struct EvidenceLedger at line 1 column 59"},
      {policy_with(R"({"records":[1]})"),
       "invalid type: integer `1`, expected struct DecisionRecord at line 1 column 71"},
      {policy_with(R"({"records":[[1]]})"),
       "invalid length 1, expected struct DecisionRecord with 7 elements at line 1 column 73"},
      {policy_with(R"({"records":[[1,"o","strict","deny",0.5,"r",[]]]})"),
       "unknown variant `deny`, expected one of `allow`, `full_validate`, `fail_closed` "
       "at line 1 column 92"},
      {policy_with(R"({"records":[[1,"o","strict","allow",0.5,"r",[7]]]})"),
       "invalid type: integer `7`, expected struct EvidenceTerm at line 1 column 104"},
      {policy_with(R"({"records":[[1,"o","strict","allow",0.5,"r",[[]]]]})"),
       "invalid length 0, expected struct EvidenceTerm with 3 elements at line 1 column 105"},
      {policy_with(R"({"records":[],"retired_records":-1})"),
       "invalid value: integer `-1`, expected u64 at line 1 column 92"},
      {R"({"mode":"strict","allowlist":[],"decision_log":{"records":[]},"posterior":"p"})",
       "invalid type: string \"p\", expected struct RuntimePolicyPosterior at line 1 column 75"},
      {R"({"mode":"strict","allowlist":[],"decision_log":{"records":[]},"posterior":[1]})",
       "invalid length 1, expected struct RuntimePolicyPosterior with 3 elements "
       "at line 1 column 77"},
      {R"({"mode":"strict","allowlist":[],"decision_log":{"records":[]},"loss_matrix":{}})",
       "missing field `allow_false_negative` at line 1 column 78"},
      {R"({"mode":"strict","allowlist":[],"decision_log":{"records":[]},"loss_matrix":true})",
       "invalid type: boolean `true`, expected struct LossMatrix at line 1 column 77"},
      {R"({"mode":"strict","allowlist":[],"decision_log":{"records":[]},"loss_matrix":[1,2]})",
       "invalid length 2, expected struct LossMatrix with 3 elements at line 1 column 81"},
      {"{\"mode\":\n\"strict\",\n\"mode\":1}", "duplicate field `mode` at line 3 column 6"},
      {R"({"mode":{"strict":1}})", "invalid type: integer `1`, expected unit variant at line 1 column 19"},
      {R"({"mode":{}})", "invalid value: map, expected map with a single key at line 1 column 9"},
      {R"({"mode":"strict","allowlist":["a",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 35"},
      {R"({"mode":"strict","allowlist":{}})", "invalid type: map, expected a sequence at line 1 column 30"},
      {policy_with(R"({"records":[[1.5,"o","strict","allow",0.5,"r",[]]]})"),
       "invalid type: floating point `1.5`, expected u128 at line 1 column 72"},
      {policy_with(R"({"records":[[1,"o","strict","allow","x","r",[]]]})"),
       "invalid type: string \"x\", expected f64 at line 1 column 95"},
      {"{\"mode\":", "EOF while parsing a value at line 1 column 8"},
  };
  for (const Case& c : cases) {
    // A fresh error string for each case keeps an earlier message from standing in for one that
    // was not set. The checks do not stop the loop, so one run lists all the failing cases.
    std::string err;
    EXPECT_FALSE(runtime_policy_from_json(c.json, &err)) << c.json;
    EXPECT_EQ(err, c.error) << c.json;
  }
}

}  // namespace
}  // namespace vko_runtime
