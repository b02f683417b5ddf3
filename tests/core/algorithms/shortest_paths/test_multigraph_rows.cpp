// Parallel-edge weight rules, the MultiDiGraph snapshot and the epoch scratch.
#include <cmath>

#include "algorithms/shortest_paths/multigraph_rows.hpp"
#include "sp_test_util.hpp"

namespace vko_algorithms::testing {
namespace {

using vko_classes::MultiGraph;
using vko_classes::digraph::MultiDiGraph;
using Values = std::vector<std::optional<RoveVazir>>;

// u -> v (or u - v) once per value, in order.
MultiDiGraph multidi(const Values& values) {
  MultiDiGraph g(CompatibilityMode::strict);
  for (const auto& w : values) {
    // ASSERT_* needs a function returning void, so a helper that hands back the graph uses
    // EXPECT_*: a refused edge is reported and the build goes on.
    EXPECT_TRUE(g.add_edge_impl("u", "v", std::nullopt, weight_attrs(w)).ok());
  }
  return g;
}

// Undirected twin of multidi, so one list of values drives both rules.
MultiGraph multi(const Values& values) {
  MultiGraph g(CompatibilityMode::strict);
  for (const auto& w : values) {
    EXPECT_TRUE(g.add_edge_impl("u", "v", std::nullopt, weight_attrs(w)).ok());
  }
  return g;
}

// The strict rule gives no result for the pair as soon as one parallel edge has an unusable
// weight. The lenient rule keeps going: text "3" reads as 3.0, and -1, "abc", NaN or a map count
// as a non-integral 1.0, so "5 and -2" gives min(5, 1) = 1. On equal weights the first edge
// supplies the integral flag, which is why "2 then 2.0" and "2.0 then 2" differ.
TEST(ParallelEdgeWeights, StrictAndLenientRules) {
  AttrMap nested{{"x", RoveVazir(1)}};
  struct Case {
    const char* name;
    Values values;
    // nullopt means the strict rule refuses the pair.
    std::optional<std::pair<double, bool>> strict;
    std::pair<double, bool> lenient;
  };
  const Case cases[] = {
      {"3, 1, 1", {RoveVazir(3), RoveVazir(1), RoveVazir(1)}, std::pair{1.0, true}, {1.0, true}},
      {"2 then 2.0", {RoveVazir(2), RoveVazir(2.0)}, std::pair{2.0, true}, {2.0, true}},
      {"2.0 then 2", {RoveVazir(2.0), RoveVazir(2)}, std::pair{2.0, false}, {2.0, false}},
      {"-1 and 5", {RoveVazir(-1), RoveVazir(5)}, std::nullopt, {1.0, false}},
      {"5 and -2", {RoveVazir(5), RoveVazir(-2)}, std::nullopt, {1.0, false}},
      {"text 3", {RoveVazir("3")}, std::nullopt, {3.0, false}},
      {"5 and text abc", {RoveVazir(5), RoveVazir("abc")}, std::nullopt, {1.0, false}},
      {"true", {RoveVazir(true)}, std::pair{1.0, true}, {1.0, true}},
      {"missing", {std::nullopt}, std::pair{1.0, true}, {1.0, true}},
      {"nan", {RoveVazir(std::nan(""))}, std::nullopt, {1.0, false}},
      {"map", {RoveVazir(nested)}, std::nullopt, {1.0, false}},
      {"-0.0", {RoveVazir(-0.0)}, std::pair{-0.0, false}, {-0.0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = multidigraph_min_parallel_dijkstra_weight(multidi(c.values), "u", "v", "weight");
    EXPECT_EQ(s.has_value(), c.strict.has_value());
    // A mismatch is already reported above; this guard keeps an empty optional from being
    // dereferenced.
    if (s && c.strict) {
      EXPECT_EQ(s->weight, c.strict->first);
      EXPECT_EQ(s->integral, c.strict->second);
    }
    auto l = multigraph_min_parallel_dijkstra_weight(multi(c.values), "u", "v", "weight");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->weight, c.lenient.first);
    EXPECT_EQ(l->integral, c.lenient.second);
    // The lenient rule reads the pair from either end.
    EXPECT_TRUE(multigraph_min_parallel_dijkstra_weight(multi(c.values), "v", "u", "weight"));
  }
  // The arc runs u -> v only, and the strict rule does not look at it from v.
  EXPECT_FALSE(multidigraph_min_parallel_dijkstra_weight(multidi({1}), "v", "u", "weight"));
  EXPECT_FALSE(multigraph_min_parallel_dijkstra_weight(multi({1}), "u", "zz", "weight"));
}

TEST(MultiDiDijkstraRows, SnapshotRowsAndRefusal) {
  // a -> b (4, 2), a -> c (1), c -> b (1.5); x isolated
  MultiDiGraph g(CompatibilityMode::strict);
  // Added first, so x takes index 0 and a, b, c follow as the edges introduce them.
  g.add_node_with_attrs("x", {});
  for (auto [u, v, w] : std::vector<std::tuple<const char*, const char*, RoveVazir>>{
           {"a", "b", 4}, {"a", "c", 1}, {"a", "b", 2}, {"c", "b", 1.5}}) {
    ASSERT_TRUE(g.add_edge_impl(u, v, std::nullopt, weight_attrs(w)).ok());
  }
  auto rows = build_multidigraph_dijkstra_rows(g, "weight");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->names, (Strings{"x", "a", "b", "c"}));
  EXPECT_EQ(rows->index.at("c"), 3u);
  using Entry = MultiDiDijkstraRows::Entry;
  // Entries are target, weight, integral. The arcs 4 and 2 from a to b collapse to one entry of
  // weight 2, which keeps b's place ahead of c.
  EXPECT_EQ(rows->rows[1], (std::vector<Entry>{{2, 2.0, true}, {3, 1.0, true}}));
  EXPECT_EQ(rows->rows[3], (std::vector<Entry>{{2, 1.5, false}}));
  EXPECT_TRUE(rows->rows[0].empty());

  // One text weight beside the valid 1.5 is enough to refuse the whole snapshot.
  ASSERT_TRUE(g.add_edge_impl("c", "b", std::nullopt, weight_attrs(RoveVazir("3"))).ok());
  EXPECT_FALSE(build_multidigraph_dijkstra_rows(g, "weight"));
  // No edge has this attribute, so the text weight is not read and each edge takes the default.
  EXPECT_TRUE(build_multidigraph_dijkstra_rows(g, "other"));
}

TEST(MultiDiDijkstraScratch, EpochsGrowAndWrap) {
  MultiDiDijkstraTargetScratch s;
  EXPECT_EQ(s.prepare(3), 1u);
  EXPECT_EQ(s.dist.size(), 3u);
  EXPECT_EQ(s.pred[2], MultiDiDijkstraTargetScratch::kNoPred);
  // A stamp equal to the current epoch marks an entry as live; the next prepare must outdate it by
  // raising the epoch.
  s.seen_stamp[1] = s.epoch;
  s.heap.push(1.0, 1, 1);
  s.records.push_back({1, 1.0, true, std::nullopt});
  EXPECT_EQ(s.prepare(2), 2u);
  EXPECT_EQ(s.dist.size(), 3u);  // never shrinks
  EXPECT_TRUE(s.heap.empty());
  EXPECT_TRUE(s.records.empty());
  // Forces the wrap: the next epoch is 1 again, and the old stamp of 1 set below would pass for
  // current if the stamps were not cleared.
  s.epoch = std::numeric_limits<std::uint32_t>::max();
  s.seen_stamp[1] = 1;
  EXPECT_EQ(s.prepare(3), 1u);
  EXPECT_EQ(s.seen_stamp[1], 0u);  // cleared, so nothing is current
}

}  // namespace
}  // namespace vko_algorithms::testing
