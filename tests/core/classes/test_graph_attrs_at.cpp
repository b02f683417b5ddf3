// Graph: attribute writes by edge storage position give exactly what the
// named writes give (maps, revision).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

// A random store with self-loops and attributes on some edges, with a node
// removal still pending when `remove` is set.
Graph random_store(unsigned seed, bool remove) {
  // A fixed seed gives the same draws on every run, so a failing seed reported by the trace can be
  // replayed.
  std::mt19937 rng(seed);
  Graph g = strict_graph();
  for (int i = 0; i < 60; ++i) {
    const std::string l = std::to_string(rng() % 15);
    const std::string r = std::to_string(rng() % 15);
    AttrMap a;
    if (rng() % 2) a = attrs({{"w", RoveVazir(static_cast<std::int64_t>(rng() % 4))}});
    (void)g.add_edge_with_attrs(l, r, std::move(a));
  }
  if (remove) g.remove_node(std::to_string(rng() % 15));
  return g;
}

// Copies names and maps out of the store in storage order, so two stores can be compared element
// by element without holding views into either.
std::vector<std::pair<NamePair, AttrMap>> edge_maps(const Graph& g) {
  std::vector<std::pair<NamePair, AttrMap>> out;
  for (const auto& e : g.edges_storage_order_borrowed()) out.push_back({{std::string(e.left), std::string(e.right)}, *g.edge_attrs(e.left, e.right)});
  return out;
}

TEST(GraphAttrsAt, PositionWritesMatchNamedWrites) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const Graph base = random_store(seed, seed % 2 == 0);
    Graph by_name = base.clone();
    // Both clones start from one base, so they share node numbering, edge positions and starting
    // revision; the comparisons after the loop depend on that.
    Graph by_position = base.clone();
    std::mt19937 rng(seed * 7919u);
    const auto& edges = by_position.edge_map().values_container();
    for (std::size_t p = 0; p < edges.size(); ++p) {
      // Unchanged, emptied, or a new value: only a change moves the revision.
      AttrMap next;
      switch (rng() % 3) {
        case 0: next = *by_position.edge_attrs_at(p); break;
        case 1: break;
        default: next = attrs({{"w", RoveVazir(static_cast<std::int64_t>(rng() % 4))}, {"k", RoveVazir(1.5)}});
      }
      // The indices come from by_position but are turned into names through by_name, which works
      // because no write in this loop adds or removes a node.
      const auto [li, ri] = edges[p].first;
      // The named write takes a copy and must come first, since the next line moves the map away.
      EXPECT_TRUE(by_name.replace_edge_attrs(by_name.node_name(li), by_name.node_name(ri), next));
      EXPECT_TRUE(by_position.replace_edge_attrs_at(p, std::move(next)));
    }
    EXPECT_EQ(by_position.revision(), by_name.revision());
    const auto want = edge_maps(by_name);
    const auto got = edge_maps(by_position);
    // Fatal on mismatch, because the loop below indexes both vectors by the size of one.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first);
      EXPECT_TRUE(vko_runtime::attr_maps_equal(got[i].second, want[i].second));
    }
  }
}

TEST(GraphAttrsAt, PositionPastTheLastEdgeChangesNothing) {
  Graph g = graph_of({{"a", "b"}});
  const std::uint64_t before = g.revision();
  // With a single edge, position 1 is the first one out of range.
  EXPECT_FALSE(g.replace_edge_attrs_at(1, attrs({{"w", RoveVazir(1.0)}})));
  EXPECT_EQ(g.revision(), before);
  EXPECT_TRUE(g.replace_edge_attrs_at(0, attrs({{"w", RoveVazir(1.0)}})));
  EXPECT_EQ(g.revision(), before + 1);
}

}  // namespace
}  // namespace vko_classes::testing
