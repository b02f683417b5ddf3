// The generator frame: limits, probability checks, records, error texts and
// the stores the deterministic methods build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "generators/generator.hpp"

namespace {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_generators::GenerationError;
using vko_generators::GraphGenerator;
using vko_generators::GraphReport;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;

// Exercises GraphGenerator's checks, the decision records they leave and the graphs its methods
// return. A check or method yields a variant with the value or report first and a GenerationError
// second, which is what std::get<0> and std::get<1> rely on. The generator's policy is shared by
// its calls, so records gather in the log and posterior from one call to the next, and tests that
// count them begin with a fresh generator. Strict mode refuses bad input; hardened mode clamps it
// and warns, provided the loss matrix favours that.
const auto kStrict = CompatibilityMode::strict;
const auto kHardened = CompatibilityMode::hardened;

TEST(GeneratorFrame, ProbabilityChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    CompatibilityMode mode;
    double p;
    // For strict refusals the 0.0 is a filler that no check reads.
    double want;            // hardened result (or passing value)
    std::string text;       // the warning, or the strict reason; empty when it passes
  };
  // Negative zero is not below 0.0, so it passes and keeps its sign. The texts also pin the number
  // format: -1e-7 is written out in decimals, without an exponent.
  const std::vector<Case> cases = {
      {kStrict, -0.0, -0.0, ""},
      {kStrict, 1.0, 1.0, ""},
      {kHardened, 1.5, 1.0, "gnp_random_graph received out-of-range probability p=1.5; clamped to p=1"},
      {kHardened, -1e-7, 0.0,
       "gnp_random_graph received out-of-range probability p=-0.0000001; clamped to p=0"},
      {kHardened, nan, 0.0, "gnp_random_graph received NaN probability; clamped to p=0.0"},
      {kStrict, inf, 0.0, "p=inf is outside [0.0, 1.0]"},
      {kStrict, 2.0, 0.0, "p=2 is outside [0.0, 1.0]"},
      {kStrict, nan, 0.0, "p is NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new generator per case, so the log sizes below count this one call.
    GraphGenerator gen(c.mode);
    auto r = gen.validate_probability("gnp_random_graph", c.p);
    const auto& log = gen.policy.decision_log.records;
    if (c.text.empty()) {
      ASSERT_TRUE(std::holds_alternative<vko_generators::CheckedProbability>(r));
      // -0.0 == 0.0 holds, so comparing values would miss a lost sign; the sign bit shows it.
      EXPECT_EQ(std::signbit(std::get<0>(r).p), std::signbit(c.want));
      EXPECT_FALSE(std::get<0>(r).warning);
      EXPECT_EQ(log.size(), 0u);
    } else if (c.mode == kHardened) {
      ASSERT_TRUE(std::holds_alternative<vko_generators::CheckedProbability>(r));
      EXPECT_EQ(std::get<0>(r).p, c.want);
      EXPECT_EQ(*std::get<0>(r).warning, c.text);
      // ASSERT stops the test here, since front() on an empty log is undefined.
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log.front().action, DecisionAction::full_validate);
      EXPECT_EQ(log.front().incompatibility_probability, 0.7);
    } else {
      ASSERT_TRUE(std::holds_alternative<GenerationError>(r));
      EXPECT_EQ(std::get<1>(r).reason, c.text);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log.front().action, DecisionAction::fail_closed);
      EXPECT_EQ(log.front().incompatibility_probability, 1.0);
    }
  }
}

TEST(GeneratorFrame, RecordsFoldIntoThePosterior) {
  GraphGenerator gen(kStrict);
  gen.record("x", DecisionAction::allow, "a", 0.05);
  EXPECT_EQ(gen.policy.posterior.incompatibility_probability, 0.05);
  EXPECT_EQ(gen.policy.posterior.confidence, 0.475);
  gen.record("x", DecisionAction::fail_closed, "b", 0.95);
  // The posterior is the mean of the recorded probabilities, here 0.5. These comparisons of
  // doubles are exact, so a change in the order of the arithmetic could break them.
  EXPECT_EQ(gen.policy.posterior.incompatibility_probability, (0.05 + 0.95) / 2);
  EXPECT_EQ(gen.policy.posterior.observation_count, 2u);
  // NaN would poison the mean, so it is stored as 1.0, the highest probability.
  gen.record("x", DecisionAction::allow, "c", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(gen.policy.decision_log.records.back().incompatibility_probability, 1.0);
}

TEST(GeneratorFrame, HardenedClampNeedsTheLossMatrix) {
  GraphGenerator gen(kHardened);
  gen.policy.loss_matrix.validate_cost = 1000.0;  // fail_closed is now the cheaper choice
  // One past the limit. With the default costs a hardened generator clamps such a value, as the
  // star_graph test below shows; here it gives the strict refusal instead.
  auto r = gen.validate_n("path_graph", 100001, 100000);
  ASSERT_TRUE(std::holds_alternative<GenerationError>(r));
  EXPECT_EQ(std::get<1>(r).reason, "n=100001 exceeds max_allowed=100000");
}

TEST(GeneratorFrame, DebugTextEscapes) {
  // Quotes, backslashes, newline, tab and carriage return each become a two-character escape, so
  // the text stays on one line.
  EXPECT_EQ(vko_generators::debug_text({"path_graph", "n=1 \"q\" a\\b\nc\td\r"}),
            "FailClosed { operation: \"path_graph\", reason: \"n=1 \\\"q\\\" a\\\\b\\nc\\td\\r\" }");
}

std::vector<IndexPair> pairs(const Graph& g) { return g.endpoint_pairs(); }

TEST(GeneratorMethods, PairOrdersOfTheTwoFills) {
  // The complete fill puts the lower index first; the bulk path orders the
  // pair by the names' bytes ("10" < "9").
  const Graph k = Graph::complete_graph(kStrict, 12);
  // Twelve nodes are enough for the two orders to differ, because the names 10 and 11 sort before
  // 2 to 9 as bytes.
  const auto kp = pairs(k);
  EXPECT_NE(std::find(kp.begin(), kp.end(), IndexPair{9, 10}), kp.end());
  // 12 * 11 / 2 = 66 pairs; the revision then counts one step per node and one per edge, 78 in
  // all.
  EXPECT_EQ(k.edge_count(), 66u);
  EXPECT_EQ(k.revision(), 12u + 66u);
  ASSERT_EQ(k.runtime_policy().decision_log.records.size(), 1u);
  EXPECT_EQ(k.runtime_policy().decision_log.records.front().operation.view(), "complete_graph_bulk");

  GraphGenerator gen(kStrict);
  auto r = gen.path_graph(12);
  const auto pp = pairs(std::get<GraphReport>(r).graph);
  // Edge i of the path joins i and i + 1, so entry 9 is the 9-10 edge, with 10 first because '1'
  // sorts before '9'.
  EXPECT_EQ(pp[9], (IndexPair{10, 9}));
}

TEST(GeneratorMethods, ReportsCarryOnlyTheGeneratorsRecords) {
  for (auto mode : {kStrict, kHardened}) {
    GraphGenerator gen(mode);
    // A cycle of one node is a single self-loop, which adds 2 to the degree.
    auto r = gen.cycle_graph(1);
    const Graph& g = std::get<GraphReport>(r).graph;
    EXPECT_EQ(g.edge_count(), 1u);
    EXPECT_EQ(g.degree("0"), 2u);
    EXPECT_EQ(g.mode(), mode);
    ASSERT_EQ(g.runtime_policy().decision_log.records.size(), 1u);
    EXPECT_EQ(g.runtime_policy().decision_log.records.front().rationale.view(),
              "generated cycle graph with n=1");
  }
  GraphGenerator gen(kHardened);
  auto r = gen.star_graph(100000);
  const GraphReport& rep = std::get<GraphReport>(r);
  // n counts the leaves. With the hub the clamped 99999 makes exactly 100000 nodes, which is why
  // the cap sits one lower than in path_graph's check.
  EXPECT_EQ(rep.graph.node_count(), 100000u);
  EXPECT_EQ(rep.warnings, std::vector<std::string>{"star_graph received n=100000; clamped to 99999 in hardened mode"});
  // The clamp leaves a record of its own beside the one for the generated graph.
  EXPECT_EQ(rep.graph.runtime_policy().decision_log.records.size(), 2u);
}

TEST(GeneratorMethods, CircularLadderEdgeOrder) {
  GraphGenerator gen(kStrict);
  auto r = gen.circular_ladder_graph(3);
  const auto order = std::get<GraphReport>(r).graph.edges_ordered_indices();
  // Two rings of three edges and three rungs. The size must hold before entries 7 and 8 are read.
  ASSERT_EQ(order.size(), 9u);
  const auto& keys = std::get<GraphReport>(r).graph.edge_map().values_container();
  // The edges that close the rings, 0-2 and 3-5, come after all rungs and ring steps.
  EXPECT_EQ(keys[7].first, (IndexPair{0, 2}));
  EXPECT_EQ(keys[8].first, (IndexPair{3, 5}));
  auto bad = gen.circular_ladder_graph(1);
  ASSERT_TRUE(std::holds_alternative<GenerationError>(bad));
  EXPECT_EQ(gen.policy.decision_log.records.size(), 2u);  // the ladder's own record, then the refusal
}

TEST(GeneratorMethods, PowerlawStoreIsTheOneItsEdgeListLaysOut) {
  // A large model joining 20 nodes a step or more hands the store the rows
  // it kept while growing; others leave them to the store. Either way the
  // store is the one its edge list lays out: the same rows, pairs in
  // storage order and revision.
  struct Case {
    std::uint64_t n, m;
    double p;
  };
  // Handed over: (20000, 40), (20000, 20); laid out by the store: the rest
  // (m = 19 and 12 large, n = 3000 small).
  for (const Case c : {Case{20000, 12, 0.5}, Case{20000, 40, 0.9}, Case{3000, 5, 0.5}, Case{20000, 20, 0.5},
                       Case{20000, 19, 0.5}}) {
    GraphGenerator gen(kStrict);
    auto r = gen.powerlaw_cluster_graph(c.n, c.m, c.p, 7);
    const Graph& g = std::get<GraphReport>(r).graph;
    // Rebuilding from g's own pairs makes the store lay out the rows itself, which gives a
    // reference for rows that were handed over.
    const Graph laid = Graph::with_int_edges(kStrict, c.n, pairs(g));
    EXPECT_TRUE(g.adjacency() == laid.adjacency()) << c.n << " nodes, m=" << c.m;
    EXPECT_EQ(pairs(g), pairs(laid));
    EXPECT_EQ(g.revision(), laid.revision());
    // Keeps the comparison from passing on a nearly empty graph. For n = 20000 and m = 40 the
    // bound is 19960 * 40 * 9 / 10 = 718560 edges.
    EXPECT_GT(g.edge_count(), (c.n - c.m) * c.m * 9 / 10);
  }
}

TEST(GeneratorMethods, DigraphNodeSet) {
  const auto g = vko_generators::digraph_with_n_nodes(kStrict, 11);
  // Eleven nodes make the last key, at index 10, the first with two digits.
  ASSERT_EQ(g.node_count(), 11u);
  EXPECT_EQ(g.node_key(10), "10");
}

}  // namespace
