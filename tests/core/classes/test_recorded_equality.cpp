// Recorded insertions on seeded random sequences: every decision record
// (operation, mode, action, probability to the bit, rationale, every evidence
// term in order), the posterior and the ledger's bounding counters must be
// those of a plain reference: a model of the store that says what each
// insertion observes, and a straightforward ledger that appends owned copies
// of the records and trims them the way the ledger is meant to. Small ledger
// capacities make the trimming (and the reuse of trimmed records' buffers)
// happen many times per sequence.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "classes/store_common.hpp"

namespace vko_classes::testing {
namespace {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::DecisionRecord;
using vko_runtime::EvidenceLedger;
using vko_runtime::EvidenceTerm;
using vko_runtime::PolicyText;
using vko_runtime::RuntimePolicy;

// ---------------------------------------------------------------------------
// Reference ledger: records as plain owned values.

struct RefTerm {
  std::string signal;
  std::string observed;
  double llr;
};

struct RefRecord {
  std::string operation;
  CompatibilityMode mode;
  DecisionAction action;
  double q;
  std::vector<RefTerm> evidence;
};

// The reference counterpart of RuntimePolicy: decide computes the action, posterior and
// confidence, then hands the record to append, which trims before it adds. Draining is not
// modelled here; the test clears records itself and leaves the counters alone.
struct RefPolicy {
  CompatibilityMode mode;
  vko_runtime::LossMatrix loss;
  std::vector<RefRecord> records;
  std::uint64_t retired = 0;
  std::uint64_t capacity = EvidenceLedger::kDefaultRetainedCapacity;
  double posterior_p = 0.0;
  double confidence = 0.0;
  std::uint64_t observations = 0;

  explicit RefPolicy(CompatibilityMode m)
      : mode(m), loss(vko_runtime::LossMatrix::for_mode(m)) {}

  // Full ledger: the allow records of the older half go; with none to
  // remove, the older half goes; the kept records never pass half the
  // ceiling; the capacity becomes twice the kept count within the bounds.
  void append(RefRecord rec) {
    const std::size_t n = records.size();
    // Trimming happens before the new record goes in, so that record is never a candidate for
    // removal.
    if (n >= std::min(capacity, EvidenceLedger::kMaxRetainedCapacity)) {
      // With n = 16 and three allow records among the first eight, five older records survive, 13
      // are kept and retired grows by 3. If none of the eight is an allow, all eight go. With n =
      // 1 the older half is empty, so nothing is removed.
      const std::size_t h = n / 2;
      std::vector<RefRecord> older;
      for (std::size_t i = 0; i < h; ++i)
        if (records[i].action != DecisionAction::allow) older.push_back(records[i]);
      std::size_t removed = h - older.size();
      std::size_t drop = removed == 0 ? older.size() : 0;
      const std::size_t half_ceiling = EvidenceLedger::kMaxRetainedCapacity / 2;
      // Removing allow records alone may not be enough at the ceiling. If the ceiling were 100 and
      // 40 of the 50 older records were not allows, 50 + 40 exceeds 50 by 40, so those 40 are
      // dropped too and only the newer half stays.
      if ((n - h) + older.size() - drop > half_ceiling)
        drop = std::min(older.size(), drop + ((n - h) + older.size() - drop - half_ceiling));
      std::vector<RefRecord> kept(older.begin() + static_cast<std::ptrdiff_t>(drop), older.end());
      kept.insert(kept.end(), records.begin() + static_cast<std::ptrdiff_t>(h), records.end());
      removed += drop;
      records = std::move(kept);
      retired += removed;
      // The new capacity never falls below the default, even when the ledger was started with a
      // smaller one.
      capacity = std::max<std::uint64_t>(
          EvidenceLedger::kDefaultRetainedCapacity,
          std::min<std::uint64_t>(2 * records.size(), EvidenceLedger::kMaxRetainedCapacity));
    }
    records.push_back(std::move(rec));
  }

  void decide(std::string op, bool unknown, std::vector<RefTerm> evidence, double p) {
    DecisionAction action;
    // NaN is tested before any clamping, because comparisons with it are false and could not
    // choose an action by cost.
    if (unknown || std::isnan(p)) {
      action = DecisionAction::fail_closed;
    } else {
      const double q = std::min(1.0, std::max(0.0, p));
      // Expected costs: a is the cost of allowing something incompatible, v the fixed cost of
      // validating, r the cost of rejecting something compatible. Ties go to the milder action,
      // since allow wins when it merely equals the others and full_validate wins over fail_closed
      // in the same way.
      const double a = q * loss.allow_false_negative, v = loss.validate_cost,
                   r = (1.0 - q) * loss.reject_false_positive;
      action = (v >= a && r >= a) ? DecisionAction::allow
               : r >= v          ? DecisionAction::full_validate
                                 : DecisionAction::fail_closed;
    }
    // NaN enters the record and the posterior as 1.0. An unknown feature with an ordinary p still
    // contributes that p, although its action is fail_closed.
    const double q = std::isnan(p) ? 1.0 : std::min(1.0, std::max(0.0, p));
    // Running mean over the decisions, using the count from before this one: 0.0 followed by 0.5
    // gives (1 * 0.0 + 0.5) / 2 = 0.25. Results are compared bit for bit, so even an algebraically
    // equal rearrangement of this formula could fail the test.
    posterior_p = observations == 0
                      ? q
                      : (static_cast<double>(observations) * posterior_p + q) /
                            (static_cast<double>(observations) + 1.0);
    // Empty evidence counts as one term. With q = 0.08 and four terms the confidence is (0.42 +
    // 0.5) * 4 / 5 = 0.736; with a single term it is 0.92 / 2 = 0.46.
    const double k = static_cast<double>(std::max<std::size_t>(evidence.size(), 1));
    confidence = std::min(1.0, (std::fabs(q - 0.5) + 0.5) * (k / (k + 1.0)));
    ++observations;
    append(RefRecord{std::move(op), mode, action, q, std::move(evidence)});
  }
};

// Stricter than ==, which treats 0.0 and -0.0 as equal and a NaN as unequal to itself.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every field of every record, the posterior and the counters.
void expect_same(const RuntimePolicy& got, const RefPolicy& want, vko_runtime::u128 t0,
                 const std::string& where) {
  SCOPED_TRACE(where);
  const auto& log = got.decision_log;
  // Fatal on mismatch, because the loop below indexes the log by the reference's record count.
  ASSERT_EQ(log.records.size(), want.records.size());
  EXPECT_EQ(log.retired_records, want.retired);
  EXPECT_EQ(log.retained_capacity, want.capacity);
  EXPECT_TRUE(same_bits(got.posterior.incompatibility_probability, want.posterior_p));
  EXPECT_TRUE(same_bits(got.posterior.confidence, want.confidence));
  EXPECT_EQ(got.posterior.observation_count, want.observations);
  // Read only now, after the records were made, so t0 and t1 bracket their timestamps. The
  // reference keeps no times; the records are checked against this range and for never going
  // backwards.
  const vko_runtime::u128 t1 = vko_runtime::now_unix_ms();
  for (std::size_t i = 0; i < want.records.size(); ++i) {
    const DecisionRecord& r = log.records[i];
    const RefRecord& w = want.records[i];
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(r.operation, w.operation);
    EXPECT_EQ(r.mode, w.mode);
    EXPECT_EQ(r.action, w.action);
    EXPECT_TRUE(same_bits(r.incompatibility_probability, w.q));
    EXPECT_EQ(r.rationale, vko_runtime::kStoreDecisionRationale);
    EXPECT_TRUE(r.ts_unix_ms >= t0 && r.ts_unix_ms <= t1);
    if (i > 0) { EXPECT_LE(log.records[i - 1].ts_unix_ms, r.ts_unix_ms); }
    ASSERT_EQ(r.evidence.size(), w.evidence.size());
    for (std::size_t j = 0; j < w.evidence.size(); ++j) {
      EXPECT_EQ(r.evidence[j].signal, w.evidence[j].signal);
      EXPECT_EQ(r.evidence[j].observed_value, w.evidence[j].observed);
      EXPECT_TRUE(same_bits(r.evidence[j].log_likelihood_ratio, w.evidence[j].llr));
    }
  }
}

// Sets the capacity directly on the ledger; the matching RefPolicy must be given the same number
// by the caller or the two trim at different points.
RuntimePolicy small_ledger_policy(CompatibilityMode mode, std::uint64_t capacity) {
  RuntimePolicy p(mode);
  p.decision_log.retained_capacity = capacity;
  return p;
}

// ---------------------------------------------------------------------------
// The decision step alone: terms passed as a vector or as an array.

struct StepCase {
  const char* name;
  CompatibilityMode mode;
  std::uint64_t capacity;
  unsigned seed;
};

class DecisionStepEquality : public ::testing::TestWithParam<StepCase> {};

TEST_P(DecisionStepEquality, MatchesReference) {
  const StepCase& c = GetParam();
  std::mt19937 rng(c.seed);
  RuntimePolicy by_vector = small_ledger_policy(c.mode, c.capacity);
  RuntimePolicy by_array = small_ledger_policy(c.mode, c.capacity);
  RefPolicy ref(c.mode);
  ref.capacity = c.capacity;
  const vko_runtime::u128 t0 = vko_runtime::now_unix_ms();
  // Covers values clamped from both sides, NaN, and a value just above 0.25 that is a distinct
  // double, so the bit comparison tells it from 0.25 itself.
  const double probabilities[] = {0.0,  0.08, 0.22, 0.25, 0.3, 0.5,  0.9, 1.0,
                                  -0.5, 1.5,  std::nan(""), 0.2500000000000001};
  const char* static_ops[] = {"add_edge", "add_node", "extend_edges_unrecorded"};
  for (int step = 0; step < 600; ++step) {
    const bool owned_op = rng() % 4 == 0;
    const char* static_op = static_ops[rng() % 3];
    std::string op = owned_op ? "runtime_operation_name_" + std::to_string(rng() % 50) : static_op;
    const bool unknown = rng() % 10 == 0;
    const double p = probabilities[rng() % std::size(probabilities)];
    const std::size_t n_terms = rng() % 7;
    std::vector<EvidenceTerm> a, b;
    std::vector<RefTerm> want;
    for (std::size_t j = 0; j < n_terms; ++j) {
      // The cast to int comes before the subtraction, since unsigned arithmetic would wrap below
      // zero. The result is a multiple of 1/8 from -2.5 to 2.5, which a double holds exactly.
      const double llr = static_cast<double>(static_cast<int>(rng() % 41) - 20) / 8.0;
      // One count in three is a full 32-bit draw, giving long decimal texts beside the short ones
      // below 40.
      const std::uint64_t count = rng() % 3 == 0 ? rng() : rng() % 40;
      EvidenceTerm t;
      if (rng() % 2 == 0) {
        t = count_evidence_term("edge_attr_count", count, llr);
      } else if (rng() % 2 == 0) {
        t = flag_evidence("self_loop", rng() % 2 == 0, llr);
      } else {
        t = EvidenceTerm{PolicyText("owned_signal_" + std::to_string(j) + "_with_a_long_tail"),
                         PolicyText(std::string()), llr};
      }
      // The expected texts are copied out before t is moved into b. Vectors a and b hold equal
      // terms, one for each way of passing them.
      want.push_back(RefTerm{t.signal.str(), t.observed_value.str(), llr});
      a.push_back(t);
      b.push_back(std::move(t));
    }
    const PolicyText op_text = owned_op ? PolicyText(op) : PolicyText::from_static(static_op);
    // The reference needs its own copy of the name, as op is overwritten before ref.decide runs.
    const std::string op_copy = op;
    EXPECT_EQ(by_vector.record_decision(op_text, unknown, std::move(a), p),
              by_array.record_decision_terms(op_text, unknown, std::span(b), p));
    op.assign(op.size(), '#');  // a runtime name must not be referenced
    ref.decide(op_copy, unknown, std::move(want), p);
    // Happens six times in 600 steps, first at step 96. Both policies and the reference must be
    // emptied at the same step, while retired, capacity, posterior and observation count carry on.
    if (step % 97 == 96) {
      // Drained records leave the ledger; the counters stay.
      auto drained = by_array.drain_records();
      ASSERT_EQ(drained.size(), ref.records.size());
      by_vector.drain_records();
      ref.records.clear();
    }
    // Step 0 is included because the first observation takes its own branch of the posterior; the
    // last step, 599, satisfies the other condition.
    if (step % 50 == 49 || step == 0) {
      expect_same(by_vector, ref, t0, "vector, step " + std::to_string(step));
      expect_same(by_array, ref, t0, "array, step " + std::to_string(step));
    }
  }
  // A copy carries the same records and goes on the same way.
  RuntimePolicy copy = by_array;
  expect_same(copy, ref, t0, "copy");
  // Only the copy and the reference go on from here; by_array stays at its 600 decisions. The term
  // array is built anew each pass because it is handed over as a mutable span.
  for (int i = 0; i < 40; ++i) {
    EvidenceTerm t[] = {flag_evidence("self_loop", i % 3 == 0, -0.5)};
    copy.record_decision_terms("add_edge", false, std::span(t), 0.08);
    ref.decide("add_edge", false, {RefTerm{"self_loop", i % 3 == 0 ? "true" : "false", -0.5}}, 0.08);
  }
  expect_same(copy, ref, t0, "copy continued");
}

// Capacity 5 splits unevenly into two older and three newer records, and capacity 1 has an empty
// older half. With 8192 the 600 steps never fill the ledger, so that case runs without trimming.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecisionStepEquality,
    ::testing::Values(StepCase{"strict_cap16", CompatibilityMode::strict, 16, 1},
                      StepCase{"hardened_cap16", CompatibilityMode::hardened, 16, 2},
                      StepCase{"strict_cap5", CompatibilityMode::strict, 5, 3},
                      StepCase{"strict_cap1", CompatibilityMode::strict, 1, 4},
                      StepCase{"strict_default", CompatibilityMode::strict, 8192, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// The ceiling: a large backlog of records that cannot be trimmed is cut to
// half the ceiling; buffers of dropped records are reused afterwards.
TEST(DecisionStepEquality, CeilingOfUntrimmableRecords) {
  RuntimePolicy policy = small_ledger_policy(CompatibilityMode::strict,
                                             EvidenceLedger::kMaxRetainedCapacity);
  RefPolicy ref(CompatibilityMode::strict);
  ref.capacity = EvidenceLedger::kMaxRetainedCapacity;
  const vko_runtime::u128 t0 = vko_runtime::now_unix_ms();
  // The ledger first fills to the ceiling, the next append cuts it to half, and the remaining
  // passes add to what was kept.
  for (std::uint64_t i = 0; i < EvidenceLedger::kMaxRetainedCapacity + 300; ++i) {
    // Four records in five are refused and so are not allows; the fifth goes through the cost
    // comparison with 0.08.
    const bool refuse = i % 5 != 0;
    EvidenceTerm t[] = {count_evidence_term("batch_edge_count", i, -1.0)};
    policy.record_decision_terms("add_edge", refuse, std::span(t), 0.08);
    std::string observed = std::to_string(i);
    ref.decide("add_edge", refuse, {RefTerm{"batch_edge_count", observed, -1.0}}, 0.08);
  }
  expect_same(policy, ref, t0, "ceiling");
}

// ---------------------------------------------------------------------------
// Stores: random insertion sequences against a model of what each insertion
// observes (node existence, merged attribute counts, endpoint creation).

const char* const kNames[] = {"0", "1", "2", "3", "10", "a", "b",
                              "a node name long enough for the heap", "another long node name"};
const char* const kKeys[] = {"w", "color", "x", "__vko_incompatible_tag"};

// Draws up to two attributes; a repeated key overwrites the earlier value, so the map may hold
// fewer than n. The incompatible tag is last in kKeys and is left out by drawing from the first
// three.
AttrMap random_attrs(std::mt19937& rng, bool allow_incompatible) {
  AttrMap m;
  const std::size_t n = rng() % 3;
  for (std::size_t i = 0; i < n; ++i) {
    const char* key = kKeys[rng() % (allow_incompatible ? 4 : 3)];
    m.insert_or_assign(key, vko_runtime::RoveVazir(static_cast<std::int64_t>(rng() % 3)));
  }
  return m;
}

std::vector<std::string> keys_of(const AttrMap& m) {
  std::vector<std::string> out;
  for (const auto& e : m) out.push_back(std::string(e.first));
  return out;
}

struct StoreCase {
  const char* name;
  bool directed;
  std::uint64_t capacity;
  unsigned seed;
};

class StoreRecordEquality : public ::testing::TestWithParam<StoreCase> {};

template <class Store>
void run_store_sequence(const StoreCase& c) {
  std::mt19937 rng(c.seed);
  Store g = Store::with_runtime_policy(small_ledger_policy(CompatibilityMode::strict, c.capacity));
  RefPolicy ref(CompatibilityMode::strict);
  ref.capacity = c.capacity;
  // Only key sets are modelled, not values, because the evidence reports how many attributes a
  // node or edge holds after merging.
  std::map<std::string, std::set<std::string>> nodes;  // name -> attribute keys
  std::map<std::pair<std::string, std::string>, std::set<std::string>> edges;
  const char* const left_flag = c.directed ? "source_autocreated" : "left_autocreated";
  const char* const right_flag = c.directed ? "target_autocreated" : "right_autocreated";
  const vko_runtime::u128 t0 = vko_runtime::now_unix_ms();
  const auto tf = [](bool b) { return std::string(b ? "true" : "false"); };
  for (int step = 0; step < 400; ++step) {
    if (rng() % 4 == 0) {
      const std::string name = kNames[rng() % std::size(kNames)];
      AttrMap attrs = random_attrs(rng, true);
      // Must be read before nodes[name], which creates the entry and would make every node look as
      // if it had existed.
      const bool existed = nodes.count(name) != 0;
      auto& keys = nodes[name];
      for (const auto& k : keys_of(attrs)) keys.insert(k);
      g.add_node_with_attrs(name, std::move(attrs));
      // The count is that of the merged node: one that holds w and is given color reports 2, not
      // 1. An incompatible tag does not cause a refusal here, so unknown is false.
      ref.decide("add_node", false,
                 {RefTerm{"node_preexisting", tf(existed), -3.0},
                  RefTerm{"attrs_count", std::to_string(keys.size()), -1.0}},
                 0.0);
    } else {
      std::string l = kNames[rng() % std::size(kNames)];
      std::string r = rng() % 6 == 0 ? l : kNames[rng() % std::size(kNames)];
      AttrMap attrs = random_attrs(rng, rng() % 5 == 0);
      // Keys, incompatibility and probability are all taken from attrs before it is moved into the
      // store below.
      const std::vector<std::string> given = keys_of(attrs);
      const bool incompatible = has_incompatible_attr(attrs);
      const bool self_loop = l == r;
      const double p = edge_probability(incompatible, self_loop);
      const bool ok = g.add_edge_with_attrs(l, r, std::move(attrs)).ok();
      EXPECT_EQ(ok, !incompatible);
      // A refused edge leaves the model's nodes and edges untouched, so the count checks at the
      // end also show that the store created no endpoints for it.
      if (incompatible) {
        ref.decide("add_edge", true, {RefTerm{"unknown_incompatible_feature", "true", 12.0}}, p);
      } else {
        const bool l_new = nodes.count(l) == 0;
        nodes[l];
        // For a self-loop nodes[l] has just created the very name being looked up, so the earlier
        // answer is reused; a loop on a new node reports true for both flags.
        const bool r_new = self_loop ? l_new : nodes.count(r) == 0;
        nodes[r];
        // An undirected edge is filed under its names in string order, so (b, a) and (a, b) share
        // one key set; a directed pair keeps the order given.
        auto key = c.directed || l <= r ? std::pair(l, r) : std::pair(r, l);
        auto& keys = edges[key];
        for (const auto& k : given) keys.insert(k);
        ref.decide("add_edge", false,
                   {RefTerm{"self_loop", tf(self_loop), -0.5},
                    RefTerm{"edge_attr_count", std::to_string(keys.size()), -2.0},
                    RefTerm{left_flag, tf(l_new), -1.25}, RefTerm{right_flag, tf(r_new), -1.25}},
                   p);
      }
    }
    if (step % 40 == 39) expect_same(g.runtime_policy(), ref, t0, "step " + std::to_string(step));
  }
  expect_same(g.runtime_policy(), ref, t0, "end");
  // The store holds what the model holds.
  EXPECT_EQ(g.node_count(), nodes.size());
  EXPECT_EQ(g.edge_count(), edges.size());
  // For the undirected store the lookup uses the model's sorted pair, which may be the reverse of
  // how the edge was added. The found keys are sorted first, as the model's set does not remember
  // insertion order.
  for (const auto& [pair, keys] : edges) {
    const vko_runtime::AttrMapRef m = g.edge_attrs(pair.first, pair.second);
    ASSERT_TRUE(m);
    std::vector<std::string> got = keys_of(*m);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<std::string>(keys.begin(), keys.end()));
  }
}

TEST_P(StoreRecordEquality, MatchesModel) {
  if (GetParam().directed)
    run_store_sequence<digraph::DiGraph>(GetParam());
  else
    run_store_sequence<Graph>(GetParam());
}

// Each of the 400 steps makes one record, so capacities 8 and 64 reach a trim while the 8192 cases
// keep the full history.
INSTANTIATE_TEST_SUITE_P(Sequences, StoreRecordEquality,
                         ::testing::Values(StoreCase{"graph_cap8", false, 8, 11},
                                           StoreCase{"graph_cap64", false, 64, 12},
                                           StoreCase{"graph_default", false, 8192, 13},
                                           StoreCase{"digraph_cap8", true, 8, 14},
                                           StoreCase{"digraph_default", true, 8192, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vko_classes::testing
