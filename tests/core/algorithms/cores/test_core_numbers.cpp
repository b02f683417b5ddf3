// Core numbers read from a store's own adjacency rows against the same peel
// over their compressed copy, on seeded stores whose rows were edited
// (edges and nodes removed, edges added again) so that they hold holes and
// moved rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "algorithms/cores/cores.hpp"
#include "algorithms/rows/rows.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// seeded_store without its self-loops, then a third of its edges removed,
// a quarter of its nodes removed and n random edges (no self-loop) added.
vko_classes::Graph edited_store(std::size_t n, std::size_t m, std::uint32_t seed) {
  vko_classes::Graph g = seeded_store<vko_classes::Graph>(n, m, seed);
  std::mt19937 rng(seed + 1);
  std::vector<std::pair<std::string, std::string>> edges;
  for (std::size_t i = 0; i < g.node_count(); ++i)
    for (const std::uint32_t j : g.adjacency()[i])
      if (j >= i) edges.emplace_back(std::string(g.node_name(i)), std::string(g.node_name(j)));
  for (std::size_t k = 0; k < edges.size(); ++k)
    if (edges[k].first == edges[k].second || rng() % 3 == 0) g.remove_edge(edges[k].first, edges[k].second);
  for (std::size_t i = 0; i < n; ++i)
    if (rng() % 4 == 0) g.remove_node(std::to_string(i));
  std::vector<std::pair<std::string, std::string>> more;
  for (std::size_t k = 0; g.node_count() > 1 && k < n; ++k) {
    const std::size_t u = rng() % g.node_count(), v = rng() % g.node_count();
    if (u != v) more.emplace_back(std::string(g.node_name(u)), std::string(g.node_name(v)));
  }
  g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(more));
  return g;
}

TEST(CoreNumbers, StoreRowsGiveTheCompressedRowsAnswer) {
  struct Shape {
    std::size_t n, m;
  };
  bool holes = false;  // the edits left rooms in some store's rows
  for (const Shape s : {Shape{2, 1}, Shape{12, 30}, Shape{60, 240}, Shape{400, 3000}}) {
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
      const vko_classes::Graph g = edited_store(s.n, s.m, seed);
      const CompressedRows rows = compress_rows(g);
      holes = holes || g.adjacency().waste() > 0;
      ASSERT_FALSE(cores::first_self_loop(rows.view()).has_value());
      EXPECT_EQ(cores::core_numbers_without_loops(g.adjacency()), cores::core_numbers(rows.view()))
          << "n " << s.n << " m " << s.m << " seed " << seed;
    }
  }
  EXPECT_TRUE(holes);
}

}  // namespace
}  // namespace vko_algorithms::testing
