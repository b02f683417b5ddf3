// The shared pieces of the seeded models: the CPython set-pop order (slots
// worked by hand from CPython's probe sequence), the pair set and the ring
// lattice; the rewired lattice's store against the one its neighbour lists
// give edge by edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "generators/seeded.hpp"

namespace {

namespace pop = vko_generators::cpython_set_pop_order;

struct PopCase {
  std::vector<std::uint64_t> added;
  std::vector<std::uint64_t> popped;
};

TEST(CpythonSetPopOrder, MatchesTheSlotsOfASetTable) {
  const std::vector<PopCase> cases = {
      {{}, {}},
      {{9, 2}, {9, 2}},           // slots 1 and 2 of 8
      {{17, 1, 9}, {17, 1, 9}},   // 1 and 9 collide at 1, jump to 6 and 7
      {{3, 1, 2}, {1, 2, 3}},
      {{40, 8, 0, 33, 1}, {0, 1, 33, 40, 8}},  // the fifth key grows the table to 32 slots
      {{5, 5, 13}, {13, 5}},      // a repeated key changes nothing; 13 jumps to slot 2
      // Homes apart in the table the keys end in: home order, whatever they
      // met in the smaller tables (1, 9, 17, 25 share a home of 8 slots).
      {{1, 9, 17, 25, 2}, {1, 2, 9, 17, 25}},
      {{17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      // The table the keys end in, not one size short: 8 sits apart from 1..4
      // in 32 slots (home 0 of 8), 32 apart from 1..18 in 128 (home 0 of 32).
      {{8, 1, 2, 3, 4}, {1, 2, 3, 4, 8}},
      {{32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 32}},
      // Homes shared in the last table (63 and 31 of 32; every key of 32;
      // several pairs of 32 among node-sized keys).
      {{8370, 11748, 17368, 950, 15257, 8160, 1699, 5139, 3709, 12182, 15370, 8079, 12476, 17817, 3341, 18806, 8170, 429},
       {8160, 1699, 11748, 15370, 17817, 8170, 3341, 429, 8079, 8370, 5139, 950, 12182, 17368, 15257, 18806, 12476, 3709}},
      {{63, 31, 0, 40, 100, 7}, {0, 100, 7, 40, 63, 31}},
      {{544, 512, 480, 448, 416, 384, 352, 320, 288, 256, 224, 192, 160, 128, 96, 64, 32, 0},
       {544, 512, 416, 480, 448, 384, 352, 320, 288, 256, 224, 192, 160, 128, 32, 0, 64, 96}},
  };
  for (const auto& c : cases) EXPECT_EQ(pop::pop_order(c.added), c.popped);
  // One scratch through all of them, twice, the larger tables of a call left
  // behind for the next (a model pops a set at every step with one scratch).
  pop::Scratch scratch;
  std::vector<std::uint64_t> order = {7, 7, 7};
  std::vector<std::uint64_t> many;
  for (std::uint64_t key = 0; key < 300; ++key) many.push_back(key * 37 % 1000);
  for (int round = 0; round < 2; ++round) {
    pop::pop_order(many, scratch, order);
    EXPECT_EQ(order, pop::pop_order(many));
    for (const auto& c : cases) {
      pop::pop_order(c.added, scratch, order);
      EXPECT_EQ(order, c.popped);
    }
  }
}

// A set's table filled slot by slot through find_slot, grown as CPython
// grows it (fill * 5 >= mask * 3: to the least power of two above 4 * fill),
// read in slot order.
std::vector<std::uint64_t> set_table_order(const std::vector<std::uint64_t>& keys) {
  std::vector<std::uint64_t> slots(8, pop::kEmptySlot);
  std::size_t fill = 0;
  for (std::uint64_t key : keys) {
    const auto [slot, found] = pop::find_slot(slots, slots.size(), slots.size() - 1, key);
    if (found) continue;
    slots[slot] = key;
    if (++fill * 5 < (slots.size() - 1) * 3) continue;
    std::size_t grown = 8;
    while (grown <= fill * 4) grown <<= 1;
    std::vector<std::uint64_t> table(grown, pop::kEmptySlot);
    for (std::uint64_t old : slots)
      if (old != pop::kEmptySlot) table[pop::find_slot(table, grown, grown - 1, old).first] = old;
    slots.swap(table);
  }
  std::vector<std::uint64_t> order;
  for (std::uint64_t key : slots)
    if (key != pop::kEmptySlot) order.push_back(key);
  return order;
}

// A xorshift stream of key material.
struct KeyStream {
  std::uint64_t state;
  std::uint64_t operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::vector<std::uint64_t> keys(std::size_t count, std::uint64_t range) {
    std::vector<std::uint64_t> keys(count);
    for (auto& key : keys) key = (*this)() % range;
    return keys;
  }
};

TEST(CpythonSetPopOrder, SmallAndLargeTablesAgreeWithASlotBySlotTable) {
  // Key lists from narrow ranges (shared homes, repeats, long probe runs)
  // and wide ones, short of and past the 64-slot tables, through one scratch.
  KeyStream next{0x9E3779B97F4A7C15ULL};
  pop::Scratch scratch;
  std::vector<std::uint64_t> order;
  for (int round = 0; round < 4000; ++round) {
    const std::uint64_t range = std::uint64_t{1} << (3 + next() % 38);
    const std::vector<std::uint64_t> keys = next.keys(next() % 40, range);
    pop::pop_order(keys, scratch, order);
    ASSERT_EQ(order, set_table_order(keys)) << "round " << round;
  }
}

TEST(CpythonSetPopOrder, TablesOfManyWordsAndPastThemAgreeWithASlotBySlotTable) {
  // Counts whose last table spans several words of used slots, the most the
  // word tables take (2,048 slots, up to 1,228 keys) and past it (the full
  // table from the start), with narrow and wide ranges.
  KeyStream next{0xD1B54A32D192ED03ULL};
  pop::Scratch scratch;
  std::vector<std::uint64_t> order;
  for (const std::size_t count : {19, 20, 50, 76, 77, 200, 306, 307, 1000, 1228, 1229, 3000}) {
    for (const std::uint64_t range : {std::uint64_t{2} * count, std::uint64_t{20000}, std::uint64_t{1} << 40}) {
      const std::vector<std::uint64_t> keys = next.keys(count, range);
      pop::pop_order(keys, scratch, order);
      ASSERT_EQ(order, set_table_order(keys)) << count << " keys below " << range;
    }
  }
}

TEST(CpythonSetPopOrder, DistinctShortKeysAgreeWithASlotBySlotTable) {
  // Distinct node-sized keys (the highest allowed among them), counts at and
  // past each growth and tables past 2,048 slots, through one scratch; the
  // hand-worked cases first.
  pop::ShortScratch scratch;
  std::vector<std::uint32_t> order = {7};
  const auto check = [&](const std::vector<std::uint64_t>& keys) {
    const std::vector<std::uint32_t> short_keys(keys.begin(), keys.end());
    pop::pop_order_distinct(short_keys, scratch, order);
    const std::vector<std::uint64_t> expected = set_table_order(keys);
    return std::vector<std::uint64_t>(order.begin(), order.end()) == expected;
  };
  for (const std::vector<std::uint64_t>& keys : std::vector<std::vector<std::uint64_t>>{
           {}, {9, 2}, {17, 1, 9}, {3, 1, 2}, {40, 8, 0, 33, 1}, {1, 9, 17, 25, 2}, {63, 31, 0, 40, 100, 7}, {65534}})
    EXPECT_TRUE(check(keys));
  KeyStream next{0x2545F4914F6CDD1DULL};
  for (const std::size_t count : {1, 4, 5, 18, 19, 50, 76, 77, 307, 1229, 3000, 4914, 4915, 19660, 19661, 19999}) {
    for (const std::uint64_t range : {std::uint64_t{2} * count + 1, std::uint64_t{20000}, std::uint64_t{65535}}) {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::uint64_t> keys;
        std::vector<bool> seen(range, false);
        while (keys.size() < count) {
          const std::uint64_t key = next() % range;
          if (!seen[key]) seen[key] = true, keys.push_back(key);
        }
        ASSERT_TRUE(check(keys)) << count << " keys below " << range;
      }
    }
  }
}

TEST(CpythonSetPopOrder, FindSlotProbesLinearlyOnlyWhereNineSlotsFit) {
  std::vector<std::uint64_t> slots(32, pop::kEmptySlot);
  slots[8] = 40;
  EXPECT_EQ(pop::find_slot(slots, 32, 31, 8), (std::pair<std::size_t, bool>{9, false}));  // linear probe past 40
  EXPECT_EQ(pop::find_slot(slots, 32, 31, 40), (std::pair<std::size_t, bool>{8, true}));
  std::vector<std::uint64_t> small(8, pop::kEmptySlot);
  small[1] = 17;
  EXPECT_EQ(pop::find_slot(small, 8, 7, 1), (std::pair<std::size_t, bool>{6, false}));  // no probe fits: jump
}

TEST(PairSet, UnorderedAndOrderedPairsThroughGrowthAndErasure) {
  vko_generators::PairSet undirected(20000, false, 1);
  vko_generators::PairSet directed(20000, true, 1);
  for (std::uint32_t u = 0; u < 3000; ++u) {
    EXPECT_TRUE(undirected.insert(u, 19999 - u));
    EXPECT_TRUE(directed.insert(u, 19999 - u));
  }
  EXPECT_FALSE(undirected.insert(19999, 0));
  EXPECT_TRUE(directed.insert(19999, 0));
  EXPECT_TRUE(undirected.contains(19000, 999));
  EXPECT_FALSE(directed.contains(19000, 999) && directed.contains(999, 19000));
  for (std::uint32_t u = 0; u < 3000; u += 2) undirected.erase(19999 - u, u);
  EXPECT_FALSE(undirected.contains(0, 19999));
  EXPECT_TRUE(undirected.contains(1, 19998));
  EXPECT_TRUE(undirected.insert(0, 19999));  // a tombstone takes the pair again
}

TEST(RingLattice, OffsetMajorPairs) {
  using P = vko_classes::IndexPair;
  EXPECT_EQ(vko_generators::ring_lattice_edges(4, 2),
            (std::vector<P>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}, {2, 0}, {3, 1}}));
  EXPECT_TRUE(vko_generators::ring_lattice_edges(0, 3).empty());
  EXPECT_TRUE(vko_generators::ring_lattice_edges(5, 0).empty());
}

// The rewiring on plain neighbour lists, then the store of their edges
// (u, x), u ascending, x > u in list order, every row put in its list's
// order by one apply_row_orders.
vko_classes::Graph rewired_lattice_model(std::uint64_t n, std::uint64_t half_k, std::uint64_t seed, double p) {
  using vko_classes::NodeIndex;
  vko_runtime::PythonRandom rng(seed);
  const std::vector<vko_classes::IndexPair> lattice = vko_generators::ring_lattice_edges(n, half_k);
  std::vector<std::vector<NodeIndex>> adj(n);
  for (const auto& [u, v] : lattice) {
    adj[u].push_back(v);
    adj[v].push_back(u);
  }
  const auto adjacent = [&](NodeIndex u, NodeIndex w) { return std::ranges::find(adj[u], w) != adj[u].end(); };
  for (const auto& [u, v] : lattice) {
    if (!(rng.random() < p)) continue;
    auto w = static_cast<NodeIndex>(rng.randbelow(n));
    bool skip = false;
    while (!skip && (w == u || adjacent(u, w))) {
      w = static_cast<NodeIndex>(rng.randbelow(n));
      skip = adj[u].size() >= n - 1;
    }
    if (skip) continue;
    std::erase(adj[u], v);
    std::erase(adj[v], u);
    adj[u].push_back(w);
    adj[w].push_back(u);
  }
  std::vector<vko_classes::IndexPair> edges;
  std::vector<vko_classes::IndexRowOrder> orders;
  for (NodeIndex u = 0; u < n; ++u) {
    for (NodeIndex x : adj[u])
      if (u < x) edges.emplace_back(u, x);
    orders.push_back({u, std::vector<std::size_t>(adj[u].begin(), adj[u].end())});
  }
  vko_classes::Graph g = vko_classes::Graph::with_int_edges(vko_runtime::CompatibilityMode::strict, n, edges);
  g.apply_row_orders(orders);
  return g;
}

// Rows, edge order and revision (the row orders' step included): the ring
// lattice as it is (p = 0), a saturated node's skip, rewirings on scanned
// rows and on the pair set (half_k past 64).
TEST(WattsStrogatzCore, StoreOfTheNeighbourListsEdgeByEdge) {
  struct Case {
    std::uint64_t n, half_k, seed;
    double p;
  };
  for (const Case& c : {Case{6, 1, 0, 0.5}, Case{10, 2, 1, 0.0}, Case{3, 1, 0, 1.0}, Case{4, 1, 7, 1.0},
                        Case{50, 3, 12345, 0.3}, Case{200, 70, 4, 0.5}}) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " half_k " << c.half_k << " p " << c.p);
    const vko_classes::Graph want = rewired_lattice_model(c.n, c.half_k, c.seed, c.p);
    vko_runtime::PythonRandom rng(c.seed);
    const vko_classes::Graph got = vko_generators::watts_strogatz_graph_core(vko_runtime::CompatibilityMode::strict,
                                                                             c.n, c.half_k, rng, c.p);
    ASSERT_EQ(got.node_count(), want.node_count());
    for (std::size_t u = 0; u < c.n; ++u) {
      const auto a = got.adjacency()[u], b = want.adjacency()[u];
      EXPECT_TRUE(std::ranges::equal(a, b)) << "row " << u;
    }
    EXPECT_EQ(got.edges_ordered(), want.edges_ordered());
    EXPECT_EQ(got.revision(), want.revision());
  }
}

}  // namespace
