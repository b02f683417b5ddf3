// Decision records of the four stores: operation names and evidence signals
// given as literals are referenced without a copy; names built at run time
// are owned by the record and outlive the caller's string.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"
#include "classes/store_common.hpp"
#include "alloc_fault.hpp"

namespace vko_classes::testing {
namespace {

using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionRecord;
using vko_runtime::EvidenceTerm;
using vko_runtime::PolicyText;

template <class Store>
class StoreDecisions : public ::testing::Test {};

using Stores = ::testing::Types<Graph, MultiGraph, digraph::DiGraph, digraph::MultiDiGraph>;
TYPED_TEST_SUITE(StoreDecisions, Stores);

// A name built at run time, long enough to live on the heap.
std::string runtime_name(const char* stem, int n) {
  return std::string(stem) + "_generated_at_run_time_" + std::to_string(n);
}

template <class Store>
DecisionRecord last_record(const Store& g) {
  return g.runtime_policy().decision_log.records.back();
}

TYPED_TEST(StoreDecisions, LiteralNamesAreReferenced) {
  TypeParam g(CompatibilityMode::strict);
  std::vector<EvidenceTerm> evidence;
  evidence.push_back(count_evidence_term("batch_node_count", 3, -1.0));
  evidence.push_back(flag_evidence("self_loop", true, -0.5));
  g.record_decision("complete_graph_bulk", false, std::move(evidence), 0.0);
  const DecisionRecord& r = last_record(g);
  EXPECT_EQ(r.operation, "complete_graph_bulk");
  EXPECT_TRUE(r.operation.is_static());
  ASSERT_EQ(r.evidence.size(), 2u);
  EXPECT_TRUE(r.evidence[0].signal.is_static());
  EXPECT_TRUE(r.evidence[1].signal.is_static());
  EXPECT_EQ(r.evidence[1].observed_value, "true");
  EXPECT_TRUE(r.evidence[1].observed_value.is_static());
}

TYPED_TEST(StoreDecisions, RuntimeNamesOutliveTheCallersString) {
  TypeParam g(CompatibilityMode::hardened);
  for (int i = 0; i < 4; ++i) {
    std::string op = runtime_name("op", i);
    std::string count_signal = runtime_name("count", i);
    std::string flag_signal = runtime_name("flag", i);
    std::vector<EvidenceTerm> evidence;
    evidence.push_back(count_evidence_term(count_signal, 40 + i, -1.0));
    evidence.push_back(flag_evidence(flag_signal, i % 2 == 0, 2.0));
    g.record_decision(op, false, std::move(evidence), 0.1);
    // Overwrite the callers' buffers before they go away.
    op.assign(op.size(), '#');
    count_signal.assign(count_signal.size(), '#');
    flag_signal.assign(flag_signal.size(), '#');
  }
  const auto& records = g.runtime_policy().decision_log.records;
  ASSERT_EQ(records.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const DecisionRecord& r = records[i];
    EXPECT_EQ(r.operation, runtime_name("op", i));
    EXPECT_FALSE(r.operation.is_static());
    ASSERT_EQ(r.evidence.size(), 2u);
    EXPECT_EQ(r.evidence[0].signal, runtime_name("count", i));
    EXPECT_EQ(r.evidence[0].observed_value, std::to_string(40 + i));
    EXPECT_EQ(r.evidence[1].signal, runtime_name("flag", i));
    EXPECT_EQ(r.evidence[1].observed_value, i % 2 == 0 ? "true" : "false");
  }
}

TEST(StoreFrameDecisions, RuntimeNameSurvivesFrameCopy) {
  StoreFrame frame(CompatibilityMode::strict);
  {
    std::string op = runtime_name("frame", 7);
    frame.record_decision(op, false, {}, 0.0);
  }
  const StoreFrame copy = frame;
  frame = StoreFrame(CompatibilityMode::strict);
  ASSERT_EQ(copy.runtime_policy().decision_log.records.size(), 1u);
  EXPECT_EQ(copy.runtime_policy().decision_log.records[0].operation, runtime_name("frame", 7));
}

// The admission step shared by the recorded edge insertions.
TEST(StoreFrameDecisions, EdgeAdmissionTable) {
  struct Case {
    CompatibilityMode mode;
    bool incompatible;
    bool self_loop;
    double p;
    bool refused;
  };
  const Case cases[] = {
      {CompatibilityMode::strict, false, false, kEdgePrior, false},
      {CompatibilityMode::strict, false, true, kSelfLoopPrior, false},
      {CompatibilityMode::strict, true, false, kIncompatiblePrior, true},
      {CompatibilityMode::strict, true, true, kIncompatiblePrior, true},
      {CompatibilityMode::hardened, false, false, kEdgePrior, false},
      {CompatibilityMode::hardened, false, true, kSelfLoopPrior, false},
      {CompatibilityMode::hardened, true, true, kIncompatiblePrior, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.incompatible << c.self_loop);
    StoreFrame frame(c.mode);
    const double p = edge_probability(c.incompatible, c.self_loop);
    EXPECT_EQ(p, c.p);
    const auto refused = frame.refuse_edge(c.incompatible, p);
    const auto& records = frame.runtime_policy().decision_log.records;
    ASSERT_EQ(refused.has_value(), c.refused);
    if (!c.refused) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    EXPECT_EQ(*refused, fail_closed_add_edge());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].operation, "add_edge");
    EXPECT_EQ(records[0].action, vko_runtime::DecisionAction::fail_closed);
    ASSERT_EQ(records[0].evidence.size(), 1u);
    EXPECT_EQ(records[0].evidence[0].signal, "unknown_incompatible_feature");
    EXPECT_EQ(records[0].evidence[0].observed_value, "true");
  }
}

TEST(StoreFrameDecisions, AddNodeRecord) {
  StoreFrame frame(CompatibilityMode::strict);
  frame.record_add_node(true, 3);
  const auto& r = frame.runtime_policy().decision_log.records.at(0);
  EXPECT_EQ(r.operation, "add_node");
  EXPECT_EQ(r.incompatibility_probability, kNodePrior);
  ASSERT_EQ(r.evidence.size(), 2u);
  EXPECT_EQ(r.evidence[0].signal, "node_preexisting");
  EXPECT_EQ(r.evidence[0].observed_value, "true");
  EXPECT_EQ(r.evidence[1].signal, "attrs_count");
  EXPECT_EQ(r.evidence[1].observed_value, "3");
}

TEST(StoreFrameDecisions, BatchSummaryRecord) {
  StoreFrame frame(CompatibilityMode::strict);
  frame.record_batch("extend_edges_unrecorded", "batch_edge_count", 1234);
  const auto& r = frame.runtime_policy().decision_log.records.at(0);
  EXPECT_EQ(r.operation, "extend_edges_unrecorded");
  EXPECT_EQ(r.incompatibility_probability, 0.0);
  EXPECT_EQ(r.action, vko_runtime::DecisionAction::allow);
  ASSERT_EQ(r.evidence.size(), 1u);
  EXPECT_EQ(r.evidence[0].signal, "batch_edge_count");
  EXPECT_EQ(r.evidence[0].observed_value, "1234");
  EXPECT_EQ(r.evidence[0].log_likelihood_ratio, -1.0);
}

// A record of more than four terms allocates an array for them: when that
// (or the ledger's growth) fails, the ledger keeps the records it had, a full
// one untrimmed, and neither its counters nor the posterior move.
TEST(DecisionLedger, FailedRecordLeavesTheRecordsAsTheyWere) {
  const struct {
    std::size_t held;  // records before the failing one
    std::uint64_t terms;
  } cases[] = {
      {1, 6},     // the ledger has room (it may grow)
      {8192, 5},  // the ledger is full: filing trims it
  };
  for (const auto& c : cases) {
    auto terms = [&] {
      std::vector<EvidenceTerm> out;
      for (std::uint64_t t = 0; t < c.terms; ++t) out.push_back(count_evidence_term("sig", 40 + t, -1.0));
      return out;
    };
    for (std::int64_t fail_at = 0;; ++fail_at) {
      vko_runtime::RuntimePolicy policy;
      for (std::size_t i = 0; i < c.held; ++i) {
        const double p = 0.1 * static_cast<double>(i % 3);
        policy.record_decision(i == 0 ? PolicyText("first") : PolicyText("held"), false, {}, p);
      }
      const auto before = policy.posterior;
      const auto& log = policy.decision_log;
      const std::uint64_t retired = log.retired_records;
      const std::uint64_t capacity = log.retained_capacity;
      std::vector<EvidenceTerm> given = terms();
      bool completed = false;
      const bool threw = throws_failing_at(
          fail_at, [&] { policy.record_decision_terms("second", false, std::span(given), 0.0); }, completed);
      const auto& records = log.records;
      if (threw) {
        ASSERT_EQ(records.size(), c.held) << fail_at;
        EXPECT_EQ(records[0].operation, "first");
        EXPECT_TRUE(records[0].evidence.empty());
        EXPECT_EQ(log.retired_records, retired);
        EXPECT_EQ(log.retained_capacity, capacity);
        EXPECT_EQ(policy.posterior.observation_count, before.observation_count);
        EXPECT_EQ(policy.posterior.incompatibility_probability, before.incompatibility_probability);
        EXPECT_EQ(policy.posterior.confidence, before.confidence);
        EXPECT_EQ(given, terms());  // the terms are still the caller's
        continue;
      }
      ASSERT_TRUE(completed) << fail_at;
      EXPECT_EQ(records.back().operation, "second");
      EXPECT_EQ(records.back().evidence, terms());
      EXPECT_EQ(policy.posterior.observation_count, before.observation_count + 1);
      break;
    }
  }
}

// Building a list of terms copies their owned texts: when a copy fails, the
// list throws and frees what it had taken (leak checkers see the rest); the
// source stays whole.
TEST(DecisionLedger, FailedTermListCopyLeavesTheSource) {
  for (const std::size_t n : {std::size_t{3}, std::size_t{6}}) {  // inline, spilled
    std::vector<EvidenceTerm> source;
    for (std::uint64_t t = 0; t < n; ++t) source.push_back(count_evidence_term("sig", 40 + t, -1.0));
    const vko_runtime::EvidenceList list(source);
    for (std::int64_t fail_at = 0;; ++fail_at) {
      bool completed = false;
      const bool threw = throws_failing_at(
          fail_at,
          [&] {
            const vko_runtime::EvidenceList copies[] = {vko_runtime::EvidenceList(list),
                                                        vko_runtime::EvidenceList(source)};
            EXPECT_EQ(copies[0], source);
            EXPECT_EQ(copies[1], source);
          },
          completed);
      EXPECT_EQ(list, source);
      if (!threw) {
        ASSERT_TRUE(completed) << fail_at;
        break;
      }
    }
  }
}

// Once make_ready has made room for a record (its slot, or the trim of a
// full ledger; the texts of two counts), filing it allocates nothing, and
// the record is what it would be without. A record of more than four terms
// (no store decision has them) takes their array as it is filed: when that
// fails, the ledger is left as it was.
TEST(DecisionLedger, ReadyRecordFilesWithoutAllocating) {
  const struct {
    std::size_t held;  // records before the ready one
    std::size_t terms;
  } cases[] = {
      {0, 2},     // no storage yet
      {2048, 4},  // storage full: it grows
      {8192, 4},  // the ledger full: it trims
      {1, 6},     // terms past four
      {8192, 6},
  };
  const std::uint64_t counts[][2] = {{7, 32}, {33, 1000}, {std::numeric_limits<std::uint64_t>::max(), 40}};
  for (const auto& c : cases) {
    for (const auto& [first, second] : counts) {
      SCOPED_TRACE(std::to_string(c.held) + " records, " + std::to_string(c.terms) + " terms, counts " +
                   std::to_string(first) + " " + std::to_string(second));
      vko_runtime::RuntimePolicy policy;
      for (std::size_t i = 0; i < c.held; ++i) policy.record_decision("held", false, {}, 0.1 * static_cast<double>(i % 3));
      auto& log = policy.decision_log;
      std::vector<EvidenceTerm> given(c.terms, EvidenceTerm{"sig", "x", -1.0});
      log.make_ready();
      const std::size_t held = log.records.size();
      const std::uint64_t retired = log.retired_records;
      bool completed = false;
      const bool threw = throws_failing_at(
          0,
          [&] {
            given[0].observed_value = log.count_texts.text(first);
            given[1].observed_value = log.count_texts.text(second);
            policy.record_decision_terms("ready", false, std::span(given), 0.0);
          },
          completed);
      if (c.terms > vko_runtime::EvidenceList::kInline) {
        EXPECT_TRUE(threw);
        EXPECT_EQ(log.records.size(), held);
        EXPECT_EQ(log.retired_records, retired);
        EXPECT_EQ(log.records.back().operation, "held");
        // The count texts taken from the ready room stay with the terms, and
        // the retry files them.
        EXPECT_EQ(given[1].observed_value, vko_runtime::count_evidence(second));
        policy.record_decision_terms("ready", false, std::span(given), 0.0);
      } else {
        EXPECT_FALSE(threw);
        EXPECT_TRUE(completed);
      }
      ASSERT_EQ(log.records.back().operation, "ready");
      const auto& evidence = log.records.back().evidence;
      ASSERT_EQ(evidence.size(), c.terms);
      EXPECT_EQ(evidence[0].observed_value, vko_runtime::count_evidence(first));
      EXPECT_EQ(evidence[1].observed_value, vko_runtime::count_evidence(second));
      EXPECT_EQ(evidence[1].observed_value.is_static(), second <= 32);
      if (c.terms > 2) { EXPECT_EQ(evidence.back().observed_value, "x"); }
    }
  }
}

}  // namespace
}  // namespace vko_classes::testing
