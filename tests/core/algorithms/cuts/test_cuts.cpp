// Cut kernels: the node mask, and the edge boundary's judging of each edge
// once (walk ranks) against a literal walk with a set of seen pairs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/cuts/cuts.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_classes::digraph::DiGraph;

// A list written in place keeps exactly the entries counted, across growths;
// room past what any allocation can hold is refused.
TEST(WrittenList, KeepsTheCountedEntriesAcrossGrowths) {
  NodeList list;
  std::vector<NodeIndex> model;
  for (NodeIndex i = 0; i < 1000; ++i) {
    list.push_back(i * 7);
    model.push_back(i * 7);
    if (i % 97 == 0) {
      // A run of written entries of which only the first half is kept.
      NodeIndex* at = list.room(40);
      for (std::size_t k = 0; k < 40; ++k) at[list.size() + k] = static_cast<NodeIndex>(5000 + k);
      for (std::size_t k = 0; k < 20; ++k) model.push_back(static_cast<NodeIndex>(5000 + k));
      list.keep(list.size() + 20);
    }
  }
  EXPECT_EQ(std::vector<NodeIndex>(list.begin(), list.end()), model);
  EXPECT_THROW(list.room(SIZE_MAX / sizeof(NodeIndex)), std::bad_alloc);
  EXPECT_EQ(std::vector<NodeIndex>(list.begin(), list.end()), model);
}

TEST(NodeMask, RepeatsAndAbsentNamesLeaveNoTrace) {
  Graph g(vko_runtime::CompatibilityMode::strict);
  const std::vector<std::string> nodes{"a", "b"};
  g.extend_nodes_unrecorded(std::span<const std::string>(nodes));
  const std::vector<std::string_view> names{"b", "a", "b", "x"};
  const NodeMask m = node_mask_and_indices(g, names);
  EXPECT_EQ(m.mask, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(m.indices, (std::vector<NodeIndex>{1, 0}));
  EXPECT_EQ(resolve_bunch(g, names).items, (std::vector<NodeIndex>{1, 0, 1, kNoNode}));
  EXPECT_EQ(resolve_bunch(g, names).absent_distinct, 1u);
  const NodeMask none = node_mask_and_indices(g, {});
  EXPECT_EQ(none.mask, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_TRUE(none.indices.empty());
}

// The boundary as first described: distinct S in first-named order, each
// undirected pair judged where first met.
std::vector<IndexPair> literal_boundary(const Graph& g, const std::vector<std::string_view>& s,
                                        const std::vector<std::string_view>& t) {
  std::set<NodeIndex> in_s, in_t, handled;
  for (auto n : s) if (auto i = g.node_index(n)) in_s.insert(static_cast<NodeIndex>(*i));
  for (auto n : t) if (auto i = g.node_index(n)) in_t.insert(static_cast<NodeIndex>(*i));
  std::set<IndexPair> seen;
  std::vector<IndexPair> out;
  for (auto n : s) {
    auto i = g.node_index(n);
    if (!i || !handled.insert(static_cast<NodeIndex>(*i)).second) continue;
    const NodeIndex u = static_cast<NodeIndex>(*i);
    for (NodeIndex v : g.adjacency()[u]) {
      if (!seen.insert({std::min(u, v), std::max(u, v)}).second) continue;
      if ((in_s.count(u) && in_t.count(v)) || (in_s.count(v) && in_t.count(u))) out.emplace_back(u, v);
    }
  }
  return out;
}

TEST(EdgeBoundary, EachEdgeJudgedOnceFromTheEndWalkedFirst) {
  for (std::uint32_t seed = 0; seed < 30; ++seed) {
    const Graph g = testing::seeded_store<Graph>(40, 120, seed);
    std::mt19937 rng(seed);
    std::vector<std::string> s_keys, t_keys;
    for (int k = 0; k < 25; ++k) s_keys.push_back(std::to_string(rng() % 45));
    for (int k = 0; k < 25; ++k) t_keys.push_back(std::to_string(rng() % 45));
    const std::vector<std::string_view> s(s_keys.begin(), s_keys.end()), t(t_keys.begin(), t_keys.end());
    const auto want = literal_boundary(g, s, t);
    const Bunch bs = resolve_bunch(g, s), bt = resolve_bunch(g, t);
    const PairList got = edge_boundary(g, bs, &bt);
    EXPECT_EQ(std::vector<IndexPair>(got.begin(), got.end()), want) << seed;
    EXPECT_EQ(cut_size(g, bs, &bt, std::nullopt), static_cast<double>(want.size())) << seed;
  }
}

// Against the complement: every named item in the caller's order, repeats
// again, each entry of its row outside S; one row (a hub of 1,500 entries)
// longer than any buffer a walk might gather rows into.
TEST(EdgeBoundary, AgainstTheComplementListsEveryItemsRowInOrder) {
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    Graph g = testing::seeded_store<Graph>(60, 200, seed);
    if (seed % 4 == 0) {
      std::vector<std::pair<std::string, std::string>> hub;
      for (int k = 0; k < 1500; ++k) hub.emplace_back("0", std::to_string(100 + k));
      g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(hub));
    }
    std::mt19937 rng(seed);
    std::vector<std::string> s_keys{"0"};
    for (int k = 0; k < 30; ++k) s_keys.push_back(std::to_string(rng() % 70));
    s_keys.push_back("0");
    const std::vector<std::string_view> s(s_keys.begin(), s_keys.end());
    std::set<NodeIndex> in_s;
    for (auto n : s) if (auto i = g.node_index(n)) in_s.insert(static_cast<NodeIndex>(*i));
    std::vector<IndexPair> want;
    for (auto n : s) {
      const auto i = g.node_index(n);
      if (!i) continue;
      const NodeIndex u = static_cast<NodeIndex>(*i);
      for (NodeIndex v : g.adjacency()[u]) if (!in_s.count(v)) want.emplace_back(u, v);
    }
    const PairList got = edge_boundary(g, resolve_bunch(g, s), nullptr);
    EXPECT_EQ(std::vector<IndexPair>(got.begin(), got.end()), want) << seed;
  }
}

TEST(CutSize, DirectedComplementCountsEdgesEnteringS) {
  for (std::uint32_t seed = 0; seed < 30; ++seed) {
    const DiGraph g = testing::seeded_store<DiGraph>(30, 90, seed);
    std::mt19937 rng(seed);
    std::vector<std::string> s_keys;
    for (int k = 0; k < 12; ++k) s_keys.push_back(std::to_string(rng() % 33));
    const std::vector<std::string_view> s(s_keys.begin(), s_keys.end());
    std::vector<std::string> rest_keys;
    const NodeMask m = node_mask_and_indices(g, s);
    for (std::size_t i = 0; i < m.mask.size(); ++i)
      if (!m.mask[i]) rest_keys.push_back(std::string(g.node_key(i)));
    const std::vector<std::string_view> rest(rest_keys.begin(), rest_keys.end());
    const Bunch bs = resolve_bunch(g, s), br = resolve_bunch(g, rest);
    EXPECT_EQ(cut_size_directed(g, bs, nullptr, std::nullopt), cut_size_directed(g, bs, &br, std::nullopt)) << seed;
    EXPECT_EQ(cut_size_directed(g, bs, nullptr, "w"), cut_size_directed(g, bs, &br, "w")) << seed;
  }
}

}  // namespace
}  // namespace vko_algorithms
