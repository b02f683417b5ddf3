// Link predictors and the edit-distance mapping count: a repeated-pair memo
// that never changes a score, and the mapping counts the search is sized by.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "algorithms/link_prediction/link_prediction.hpp"
#include "algorithms/similarity/similarity.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::Graph;
using vko_runtime::CompatibilityMode;
using Edge = std::pair<std::string, std::string>;

// A seeded graph on n nodes with self-loops, and pairs that repeat in both
// orientations, with a few unresolved pairs among them.
struct Fixture {
  Graph g{CompatibilityMode::strict};
  std::vector<LinkPredictionPair> pairs;
};
// The same seed always seeds the same generator, so a failing seed can be replayed. Draws feed
// edges first and pairs after, so an added or removed draw shifts everything that follows it.
Fixture fixture(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t n = 40;
  std::vector<std::string> nodes;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(std::to_string(i));
  std::vector<Edge> edges;
  for (int k = 0; k < 120; ++k) edges.emplace_back(nodes[rng() % n], nodes[rng() % n]);
  // Forces self-loops on nodes 0, 7, 14, 21 and 28, whatever the random edges above gave; k * 7
  // must stay below n.
  for (int k = 0; k < 5; ++k) edges.emplace_back(nodes[k * 7], nodes[k * 7]);
  Fixture f;
  f.g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  f.g.extend_edges_unrecorded(std::span<const Edge>(edges));
  // Endpoints come from 12 nodes, so there are only 144 ordered pairs and 300 draws must repeat
  // some.
  for (int k = 0; k < 300; ++k) {
    const auto u = static_cast<vko_classes::NodeIndex>(rng() % 12), v = static_cast<vko_classes::NodeIndex>(rng() % 12);
    f.pairs.push_back({u, v, rng() % 17 != 0});
  }
  return f;
}

TEST(LinkPrediction, MemoNeverChangesAScore) {
  const LinkPredictor all[] = {LinkPredictor::jaccard, LinkPredictor::adamic_adar,
                               LinkPredictor::resource_allocation, LinkPredictor::preferential_attachment};
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    Fixture f = fixture(seed);
    // Compares each batch score with the score of a call holding that pair alone, where nothing
    // can repeat. The size assertion comes first because the loop indexes memo by pair position.
    const auto check = [&](const std::vector<double>& memo, auto&& one) {
      ASSERT_EQ(memo.size(), f.pairs.size());
      for (std::size_t p = 0; p < f.pairs.size(); ++p) {
        const double alone = one(f.pairs[p]);
        // Comparing bits also tells -0.0 from 0.0, which == treats as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(memo[p]), std::bit_cast<std::uint64_t>(alone)) << "pair " << p;
      }
    };
    for (LinkPredictor kind : all) {
      check(link_prediction_scores(f.g, kind, f.pairs),
            [&](const LinkPredictionPair& p) { return link_prediction_scores(f.g, kind, {&p, 1})[0]; });
    }
    check(cn_soundarajan_hopcroft(f.g, f.pairs, "community"),
          [&](const LinkPredictionPair& p) { return cn_soundarajan_hopcroft(f.g, {&p, 1}, "community")[0]; });
  }
}

TEST(LinkPrediction, UnresolvedPairsScoreAsEmptyRows) {
  Fixture f = fixture(9);
  const std::vector<LinkPredictionPair> none(9);
  EXPECT_EQ(link_prediction_scores(f.g, LinkPredictor::jaccard, none), std::vector<double>(9, 0.0));
  // The expected zero is negative here, and equality with 0.0 would accept either sign, so the
  // sign bit is read.
  for (double s : link_prediction_scores(f.g, LinkPredictor::adamic_adar, none)) EXPECT_TRUE(std::signbit(s));
  EXPECT_EQ(ra_index_soundarajan_hopcroft(f.g, none, "community"), std::vector<double>(9, 0.0));
}

TEST(EditDistance, MappingCounts) {
  struct Case {
    std::size_t n1, n2;
    std::uint64_t count;
  };
  // A count sums C(n1,k) * C(n2,k) * k! over k pairs mapped: {2, 2} gives 1 + 4 + 2 = 7. Above the
  // limit the answer is limit + 1, whatever the true size.
  const Case cases[] = {
      {0, 0, 1}, {0, 5, 1}, {2, 2, 7}, {3, 1, 4}, {1, 1'000'000, 1'000'001},
      {8, 9, 4'596'553},  // within 10^7, though 9! of its mappings may tie
      {9, 9, 10'000'001},  // past the cap: about 1.8 * 10^7
      {2'000'000, 2, 10'000'001},
  };
  for (const Case& c : cases) EXPECT_EQ(partial_mapping_count(c.n1, c.n2, 10'000'000), c.count) << c.n1 << " " << c.n2;
}

}  // namespace
}  // namespace vko_algorithms
