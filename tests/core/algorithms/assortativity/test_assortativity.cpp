// The mixing family's kernels on stores built here: the edge walk against the
// store's reference edge order, the two forms of the pair counts against each
// other, and the degree kernels' witness records.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "algorithms/assortativity/assortativity.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms {
namespace {

using testing::seeded_store;

TEST(MixingTests, EdgeWalkIsTheReferenceOrder) {
  for (std::uint32_t seed : {1U, 2U, 3U}) {
    // Repeats and self-loops as they fall.
    const auto g = seeded_store<vko_classes::Graph>(40, 120, seed);
    std::vector<vko_classes::IndexPair> walked;
    for_each_reference_edge(g, [&](vko_classes::NodeIndex u, vko_classes::NodeIndex v) { walked.emplace_back(u, v); });
    EXPECT_EQ(walked, g.edges_ordered_indices()) << seed;
  }
}

TEST(MixingTests, DenseAndListedCountsAgree) {
  // 8 values: a dense table; 300: the pairs listed. The same pairs, counted
  // by a map, must come back as the same rows with ascending columns.
  for (std::size_t k : {std::size_t{8}, std::size_t{300}}) {
    std::mt19937 rng(static_cast<std::uint32_t>(k));
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(k - 1));
    PairCounts counts(k);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> want;
    for (int n = 0; n < 5000; ++n) {
      const std::uint32_t i = pick(rng), j = pick(rng) % (1 + i % 7);  // some rows short, some empty
      counts.add(i, j);
      ++want[{i, j}];
    }
    EXPECT_EQ(counts.total(), 5000U);
    const PairCounts::Rows rows = counts.rows();
    ASSERT_EQ(rows.offsets.size(), k + 1);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> got;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t e = rows.offsets[i]; e < rows.offsets[i + 1]; ++e) {
        if (e > rows.offsets[i]) {
          EXPECT_LT(rows.entries[e - 1].first, rows.entries[e].first);
        }
        got[{static_cast<std::uint32_t>(i), rows.entries[e].first}] = rows.entries[e].second;
      }
    EXPECT_EQ(got, want) << k;
  }
}

TEST(MixingTests, DegreeWitnesses) {
  const auto g = seeded_store<vko_classes::Graph>(30, 70, 7);
  const DegreeAssortativityResult u = degree_assortativity_coefficient(g);
  EXPECT_EQ(u.witness, (ComplexityWitness{"degree_assortativity", "O(|E|)", 30, g.edge_count(), 0}));
  const auto d = seeded_store<vko_classes::digraph::DiGraph>(30, 70, 7);
  const DegreeAssortativityResult r = degree_assortativity_coefficient_directed(d);
  EXPECT_EQ(r.witness, (ComplexityWitness{"degree_assortativity_directed", "O(|E|)", 30, d.edge_count(), 0}));
  const vko_classes::Graph empty(vko_runtime::CompatibilityMode::strict);
  EXPECT_EQ(degree_assortativity_coefficient(empty).coefficient, 0.0);
  EXPECT_EQ(degree_assortativity_coefficient(empty).witness.nodes_touched, 0U);
  EXPECT_TRUE(std::isnan(degree_assortativity_coefficient_directed(vko_classes::digraph::DiGraph(
                                                                        vko_runtime::CompatibilityMode::strict))
                             .coefficient));
}

}  // namespace
}  // namespace vko_algorithms
