// Directed multigraph store: the fresh fill with int-named nodes against the
// same nodes and arcs added one by one, before and after later changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_fault.hpp"
#include "classes/digraph/fresh_arc_feed.hpp"
#include "multidigraph_test_util.hpp"
#include "runtime/kept_blocks.hpp"
#include "runtime/worker_threads.hpp"

namespace {

using namespace mdg_test;
using Arc = std::pair<std::uint32_t, std::uint32_t>;

// Everything a reader sees of the maps, counts and pair lookups (not the
// records and the revision, which the fill files as one batch); without
// `positions`, what the pair table answers is left out.
std::string dump(const MultiDiGraph& g, bool positions = true) {
  std::string out;
  for (const auto& node : g.nodes()) out += "node " + node.first + "\n";
  for (const auto* rows : {&g.succ(), &g.pred()}) {
    out += rows == &g.succ() ? "succ\n" : "pred\n";
    for (const auto& row : *rows) out += " " + row.first + ": " + row_text(*rows, row.first) + "\n";
  }
  for (const auto& pair : g.edges()) {
    out += "pair " + pair.first.source + ">" + pair.first.target;
    for (const auto& entry : pair.second) out += " #" + std::to_string(entry.first) + "/" + std::to_string(entry.second.size());
    out += "\n";
  }
  for (const std::string& e : edge_list(g)) out += e + " ";
  out += "\nedges " + std::to_string(g.edge_count()) + " pairs " + std::to_string(g.pair_count()) + " attrs_seen " +
         std::to_string(g.edges_may_carry_attrs()) + "\n";
  const std::size_t n = g.node_count();
  for (std::size_t i = 0; i < n; ++i) {
    out += std::to_string(g.out_key_count_at(i)) + "/" + std::to_string(g.in_key_count_at(i)) + " ";
    for (std::size_t j = 0; j < n && j < 12; ++j) {
      const auto at = g.edge_pair_position(i, j, 0);
      if (positions) {
        using Outcome = vko_classes::digraph::EdgePairPosition::Outcome;
        out += at.outcome == Outcome::Found    ? "f" + std::to_string(at.position)
               : at.outcome == Outcome::Absent ? std::string("a")
                                               : std::string("?");
      }
      out += std::to_string(g.edge_key_count_by_indices(i, j)) + (g.has_edge_key_by_indices(i, j, 1) ? "+" : "-");
    }
    out += "\n";
  }
  return out;
}

MultiDiGraph one_by_one(std::size_t n, const std::vector<Arc>& arcs) {
  MultiDiGraph g = strict_store();
  for (std::size_t i = 0; i < n; ++i) g.add_node_with_attrs(std::to_string(i), {});
  for (const auto& [s, t] : arcs) add(g, std::to_string(s), std::to_string(t));
  return g;
}

MultiDiGraph filled(std::size_t n, const std::vector<Arc>& arcs) {
  MultiDiGraph g = strict_store();
  EXPECT_TRUE(g.fill_fresh_int_arcs(n, arcs));
  return g;
}

// Arcs drawn with a hub: parallel arcs, self-loops, pairs of many keys
// (past the key sets' inline room and their linear search).
std::vector<Arc> random_arcs(std::uint32_t seed, std::uint32_t n, std::size_t m) {
  std::mt19937 rng(seed);
  std::vector<Arc> arcs;
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint32_t s = rng() % 3 == 0 ? 0 : rng() % n;
    const std::uint32_t t = rng() % 4 == 0 ? rng() % 2 : rng() % n;
    arcs.emplace_back(s, t);
  }
  return arcs;
}

struct FreshCase {
  std::uint32_t seed;
  std::uint32_t n;
  std::size_t m;
};

// Cases where the arcs are more than twice the pairs ({2, 1, 5}, {4, 5, 40},
// {10, 4, 3000}, {11, 30, 5000}, {16, 50, 9000}) leave a pair table filed
// again at the pairs' size. {12, 3000, 20000} and {16, 50, 9000} are past
// the arcs from which the node map is filed on a second thread, and
// {12, 3000, 20000} past the pairs from which a copy files its pair map so.
// {8, 2000, 5000} and {12, 3000, 20000} take pair tables and pair lists of
// blocks kept for the next fill once freed (KeptBlockAllocator).
const FreshCase kCases[] = {{1, 1, 0},    {2, 1, 5},     {3, 3, 3},       {4, 5, 40},      {5, 12, 60},
                            {6, 40, 300}, {7, 300, 900}, {8, 2000, 5000}, {9, 7, 0},       {10, 4, 3000},
                            {11, 30, 5000}, {12, 3000, 20000}, {16, 50, 9000}};

TEST(MultiDiGraphFresh, FillReadsAsOneByOne) {
  for (const FreshCase& c : kCases) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    const MultiDiGraph want = one_by_one(c.n, arcs);
    const MultiDiGraph got = filled(c.n, arcs);
    ASSERT_EQ(dump(got), dump(want)) << "seed " << c.seed;
    EXPECT_TRUE(got.edge_pair_index_valid());
    EXPECT_EQ(dump(got.clone_with_fresh_policy()), dump(want.clone_with_fresh_policy()));
    EXPECT_EQ(dump(got.reversed()), dump(want.reversed()));
    EXPECT_EQ(dump(got.clone_for_copy_walk()), dump(want.clone_for_copy_walk()));
  }
}

// A fill on the blocks a freed fill left (its pair table and pair list,
// kept for the next request of their size) reads as the first did, and the
// first's reads are not disturbed by a second fill beside it.
TEST(MultiDiGraphFresh, FillAgainOnKeptBlocks) {
  const auto arcs = random_arcs(17, 8000, 30000);
  const std::string want = dump(one_by_one(8000, arcs));
  std::optional<MultiDiGraph> first;
  first.emplace(filled(8000, arcs));
  ASSERT_EQ(dump(*first), want);
  vko_runtime::release_kept_blocks();
  first.reset();
  const std::size_t kept = vko_runtime::kept_block_count();
  ASSERT_GT(kept, 0u);
  const MultiDiGraph second = filled(8000, arcs);
  EXPECT_LT(vko_runtime::kept_block_count(), kept);  // the second fill took blocks the first left
  const MultiDiGraph beside = filled(8000, random_arcs(18, 8000, 30000));
  EXPECT_EQ(dump(second), want);
  EXPECT_EQ(dump(beside), dump(one_by_one(8000, random_arcs(18, 8000, 30000))));
}

// The same changes on both stores: new arcs with and without keys (the
// automatic key of a filled pair), removals of keys, pairs and nodes.
TEST(MultiDiGraphFresh, LaterChangesAgree) {
  for (const FreshCase& c : kCases) {
    if (c.m == 0) continue;
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    MultiDiGraph want = one_by_one(c.n, arcs);
    MultiDiGraph got = filled(c.n, arcs);
    std::mt19937 rng(c.seed + 100);
    for (int step = 0; step < 60; ++step) {
      const std::string s = std::to_string(rng() % (c.n + 1));
      const std::string t = std::to_string(rng() % (c.n + 1));
      const int op = static_cast<int>(rng() % 5);
      if (op == 0) {
        EXPECT_EQ(add(got, s, t), add(want, s, t));
      } else if (op == 1) {
        const std::uint64_t key = rng() % 4;
        EXPECT_EQ(got.remove_edge(s, t, key), want.remove_edge(s, t, key));
      } else if (op == 2) {
        EXPECT_EQ(got.remove_edge(s, t, std::nullopt), want.remove_edge(s, t, std::nullopt));
      } else if (op == 3) {
        EXPECT_EQ(got.automatic_key(s, t), want.automatic_key(s, t));
      } else {
        EXPECT_EQ(got.remove_node(s), want.remove_node(s));
      }
      ASSERT_EQ(dump(got), dump(want)) << "seed " << c.seed << " step " << step;
    }
    got.clear_edges();
    want.clear_edges();
    EXPECT_EQ(dump(got), dump(want));
  }
}

// Arcs grouped while they are made: the maker writes them into room for
// `room` arcs, `block` at a time (0: it ends before its first block is
// published), publishing each block; past the room they move to a larger
// list (the first kept until the fill) and the feed hears no more. The feed
// is made for `feed_n` nodes (0: the fill's) around `expected` arcs. Where
// the maker waits, the helper has grouped every block published before the
// next is written (else the fill takes over wherever the helper is).
struct FeedCase {
  const char* name;
  FreshCase fresh;
  std::size_t expected;
  std::size_t room;
  std::size_t block;
  std::size_t feed_n = 0;
};

MultiDiGraph fed(const FeedCase& c, const std::vector<Arc>& arcs, bool wait) {
  std::vector<Arc> list;
  std::vector<Arc> first_block;
  list.reserve(c.room);
  using vko_classes::digraph::FreshArcFeed;
  FreshArcFeed feed(c.feed_n != 0 ? c.feed_n : c.fresh.n, list.data(), c.room, c.expected);
  EXPECT_EQ(feed.running(), vko_runtime::processors_allowed() > 1 && vko_runtime::allocations_are_not_refused());
  bool feeding = true;
  for (std::size_t at = 0; at < arcs.size();) {
    const std::size_t end = std::min(arcs.size(), at + (c.block != 0 ? c.block : arcs.size()));
    if (end > list.capacity()) {
      std::vector<Arc> grown;
      grown.reserve(2 * end);
      grown.assign(list.begin(), list.end());
      first_block = std::move(list);
      list = std::move(grown);
      feeding = false;
    }
    list.insert(list.end(), arcs.begin() + static_cast<std::ptrdiff_t>(at), arcs.begin() + static_cast<std::ptrdiff_t>(end));
    if (feeding && c.block != 0) {
      feed.publish(list.size());
      // Bounded: a helper the machine never runs leaves the fill the rest.
      for (int tries = 0; wait && !feed.caught_up() && tries < 100000; ++tries)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    at = end;
  }
  MultiDiGraph g = strict_store();
  EXPECT_TRUE(g.fill_fresh_int_arcs(c.fresh.n, list, &feed));
  return g;
}

// The table a feed reserves for `expected` arcs holds 16384 slots for 9000
// (11467 arcs at most), 32768 for 20000: arcs made past it, or short of
// it, read as arcs that fit.
TEST(MultiDiGraphFresh, FedFillAsFilledAfterwards) {
  const FeedCase cases[] = {
      {"ends before its first block", {21, 3000, 9000}, 9000, 9500, 0},
      {"ends inside a block", {22, 3000, 9000}, 9000, 9500, 512},
      {"ends at a block's end", {23, 3000, 9216}, 9216, 9216, 512},
      {"one block", {24, 2000, 9000}, 9000, 9000, 9000},
      {"more arcs than the table holds", {25, 30000, 20000}, 9000, 24000, 512},
      {"fewer arcs than expected", {26, 3000, 9000}, 20000, 24000, 512},
      {"the list outgrows its room", {27, 3000, 15000}, 12000, 10000, 512},
      {"pairs of many keys", {16, 50, 9000}, 9000, 9500, 700},
      {"arcs outside the feed's nodes", {28, 3000, 9000}, 9000, 9500, 512, 2000},
  };
  for (const FeedCase& c : cases) {
    const auto arcs = random_arcs(c.fresh.seed, c.fresh.n, c.fresh.m);
    const MultiDiGraph want = filled(c.fresh.n, arcs);
    for (const bool wait : {false, true}) {
      const MultiDiGraph got = fed(c, arcs, wait);
      ASSERT_EQ(dump(got), dump(want)) << c.name << (wait ? ", waited for" : "");
      EXPECT_TRUE(got.edge_pair_index_valid()) << c.name;
      EXPECT_EQ(dump(got.clone_for_copy_walk()), dump(want.clone_for_copy_walk())) << c.name;
    }
  }
}

// The parts go to the first fill through a feed: a second one groups and
// names everything itself.
TEST(MultiDiGraphFresh, FeedGivesItsPartsOnce) {
  const auto arcs = random_arcs(30, 3000, 12000);
  using vko_classes::digraph::FreshArcFeed;
  FreshArcFeed feed(3000, arcs.data(), arcs.size(), arcs.size());
  feed.publish(arcs.size());
  for (int tries = 0; !feed.caught_up() && tries < 100000; ++tries)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  const MultiDiGraph want = filled(3000, arcs);
  for (int fill = 0; fill < 2; ++fill) {
    MultiDiGraph got = strict_store();
    ASSERT_TRUE(got.fill_fresh_int_arcs(3000, arcs, &feed));
    EXPECT_EQ(dump(got), dump(want)) << "fill " << fill;
  }
}

// A maker refused midway drops its feed without a fill; one whose store is
// not empty keeps its feed unused. Either way the threads end, and a fill
// after them is as ever.
TEST(MultiDiGraphFresh, FeedDroppedWithoutItsFill) {
  const auto arcs = random_arcs(29, 3000, 12000);
  using vko_classes::digraph::FreshArcFeed;
  {
    FreshArcFeed feed(3000, arcs.data(), arcs.size(), arcs.size());
    feed.publish(5000);
  }
  {
    FreshArcFeed feed(3000, arcs.data(), arcs.size(), arcs.size());
    feed.publish(arcs.size());
    MultiDiGraph taken = strict_store();
    add(taken, "x", "y");
    EXPECT_FALSE(taken.fill_fresh_int_arcs(3000, arcs, &feed));
  }
  EXPECT_EQ(dump(filled(3000, arcs)), dump(one_by_one(3000, arcs)));
}

TEST(MultiDiGraphFresh, RefusesAndChangesNothing) {
  MultiDiGraph g = strict_store();
  const std::vector<Arc> outside{{0, 1}, {1, 2}};
  EXPECT_FALSE(g.fill_fresh_int_arcs(2, outside));
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_EQ(g.revision(), strict_store().revision());
  add(g, "x", "y");
  const std::string before = dump(g);
  EXPECT_FALSE(g.fill_fresh_int_arcs(3, std::vector<Arc>{{0, 1}}));
  EXPECT_EQ(dump(g), before);
  MultiDiGraph nodes_only = strict_store();
  nodes_only.add_node_with_attrs("a", {});
  EXPECT_FALSE(nodes_only.fill_fresh_int_arcs(1, std::vector<Arc>{}));
  EXPECT_EQ(nodes_only.node_count(), 1u);
}

// A failed allocation leaves the store empty; it then takes the same batch
// whole. (A pair table not kept fails nothing: lookups go by name.) The last
// case is past the arcs from which a second thread takes maps: only the
// calling thread's allocations are counted and made to fail (the maps it
// takes, and the second thread's start), every `step`-th of them.
TEST(MultiDiGraphFresh, FailedFillLeavesTheStoreEmpty) {
  struct FaultCase {
    FreshCase fresh;
    std::int64_t step;
  };
  for (const auto& [c, step] : {FaultCase{{13, 60, 400}, 1}, FaultCase{{14, 5, 300}, 1}, FaultCase{{15, 50, 300}, 1},
                                FaultCase{{16, 50, 9000}, 50}}) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    const MultiDiGraph model = one_by_one(c.n, arcs);
    const std::string want = dump(model);
    const std::string want_rows = dump(model, false);
    bool completed = false;
    for (std::int64_t fail_at = 0; !completed; fail_at += step) {
      MultiDiGraph g = strict_store();
      const bool threw =
          vko_classes::testing::throws_failing_at(fail_at, [&] { (void)g.fill_fresh_int_arcs(c.n, arcs); }, completed);
      if (threw) {
        ASSERT_EQ(g.node_count(), 0u);
        ASSERT_EQ(g.pair_count(), 0u);
        ASSERT_EQ(g.edge_count(), 0u);
        ASSERT_TRUE(g.succ().empty() && g.pred().empty());
        ASSERT_TRUE(g.fill_fresh_int_arcs(c.n, arcs));
      }
      // A table not kept only leaves the lookups to go by name.
      ASSERT_EQ(dump(g, false), want_rows) << "seed " << c.seed << " at " << fail_at;
      if (threw || completed) ASSERT_EQ(dump(g), want) << "seed " << c.seed << " at " << fail_at;
    }
  }
}

// The rows and the pair map are filed from the pairs when first reached:
// whatever reaches them first (a change, a copy, a lookup by position, a
// derived structure, a reader of counts alone) answers as on the store the
// arcs one by one make, and leaves the same store behind.
TEST(MultiDiGraphFresh, WhateverReachesTheMapsFirstAgrees) {
  using Touch = std::function<std::string(MultiDiGraph&)>;
  const auto yes = [](bool b) { return std::string(b ? "y" : "n"); };
  const auto num = [](std::uint64_t x) { return std::to_string(x); };
  const std::vector<std::pair<const char*, Touch>> touches = {
      {"counts",
       [&](MultiDiGraph& g) {
         return num(g.pair_count()) + " " + num(g.edge_count()) + " " + num(g.node_count()) + " " +
                num(g.out_key_count_at(0)) + " " + num(g.in_key_count_at(1)) + " " + yes(g.contains("1")) + " " +
                yes(g.node_index_matches_int(1)) + " " + g.node_key(0);
       }},
      {"add", [&](MultiDiGraph& g) { return num(add(g, "1", "2")) + num(add(g, "0", "0")) + num(add(g, "x", "0")); }},
      {"remove key", [&](MultiDiGraph& g) { return yes(g.remove_edge("0", "1", 0)); }},
      {"remove last key", [&](MultiDiGraph& g) { return yes(g.remove_edge("0", "0", std::nullopt)); }},
      {"remove node", [&](MultiDiGraph& g) { return yes(g.remove_node("1")) + yes(g.remove_node("0")); }},
      {"remove nodes", [&](MultiDiGraph& g) { return num(g.remove_nodes(std::vector<std::string>{"0"})); }},
      {"clear edges", [&](MultiDiGraph& g) { return g.clear_edges(), std::string(); }},
      {"clear edges, add",
       [&](MultiDiGraph& g) {
         g.clear_edges();
         return num(add(g, "0", "0")) + num(g.succ().size()) + num(g.pred().size());
       }},
      {"float column, removals",
       [&](MultiDiGraph& g) {
         // The column's values must reach the maps the removals file.
         std::string out = yes(g.remove_node("6"));
         if (g.pair_count() != 0) {
           const vko_classes::digraph::EdgeSlot slot{0, 0};
           const double value = 1.5;
           out += yes(g.set_float_attr_at_slots("w", std::span(&slot, 1), std::span(&value, 1)));
         }
         return out + num(g.remove_nodes(std::vector<std::string>{"3", "4"}));
       }},
      {"shared maps",
       [&](MultiDiGraph& g) {
         const MultiDiGraph copy = g.clone_with_fresh_policy();
         return std::to_string(g.shared_maps()) + std::to_string(copy.shared_maps());
       }},
      {"edge attrs",
       [&](MultiDiGraph& g) {
         AttrMap w;
         w.try_emplace("w", vko_runtime::RoveVazir(2.5));
         return yes(g.replace_edge_attrs("0", "0", 0, std::move(w)));
       }},
      {"node attrs",
       [&](MultiDiGraph& g) {
         AttrMap a;
         a.try_emplace("a", vko_runtime::RoveVazir(std::int64_t{1}));
         return yes(g.replace_node_attrs("0", std::move(a)));
       }},
      {"copy", [&](MultiDiGraph& g) { return dump(g.clone_with_fresh_policy()); }},
      // One part filed alone first, the other then filed for the copy.
      {"rows, then copy", [&](MultiDiGraph& g) { return (void)g.succ(), dump(g.clone_with_fresh_policy()); }},
      {"pairs, then copy", [&](MultiDiGraph& g) { return (void)g.pair_structure(), dump(g.clone_with_fresh_policy()); }},
      {"reversed", [&](MultiDiGraph& g) { return dump(g.reversed()); }},
      {"copy walk", [&](MultiDiGraph& g) { return dump(g.clone_for_copy_walk()); }},
      {"by position",
       [&](MultiDiGraph& g) {
         const auto at = g.edge_pair_position(0, 0, 0);
         return num(static_cast<std::uint64_t>(at.outcome)) + num(at.position) + yes(g.has_edge_by_indices(0, 1)) +
                yes(g.has_edge_key_by_indices(1, 0, 1)) + yes(g.edge_attrs_by_indices(0, 0, 0) != nullptr);
       }},
      {"by name",
       [&](MultiDiGraph& g) {
         const auto keys = g.edge_keys("0", "0");
         return num(keys ? keys->size() : 99) + num(g.automatic_key("0", "1")) + num(g.degree("0")) +
                num(names(g.successors("0")).size()) + num(names(g.predecessors("1")).size());
       }},
      {"compressed rows",
       [&](MultiDiGraph& g) {
         const auto csr = g.csr();
         return csr.ok() ? num(csr.value()->succ_offsets.size()) : std::string("error");
       }},
      {"row side", [&](MultiDiGraph& g) { return num(g.row_side(false).items.size()); }},
      {"pair layout", [&](MultiDiGraph& g) { return yes(g.pair_layout() != nullptr); }},
      {"pair ends",
       [&](MultiDiGraph& g) {
         const auto ends = g.pair_ends_by_position();
         return ends ? num(ends->size()) : std::string("none");
       }},
      {"edges", [&](MultiDiGraph& g) { return num(g.edges().size()) + " " + num(edge_list(g).size()); }},
  };
  for (const FreshCase& c : kCases) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    for (const auto& [name, touch] : touches) {
      MultiDiGraph want = one_by_one(c.n, arcs);
      MultiDiGraph got = filled(c.n, arcs);
      ASSERT_EQ(touch(got), touch(want)) << name << ", seed " << c.seed;
      ASSERT_EQ(dump(got), dump(want)) << name << ", seed " << c.seed;
    }
  }
}

// A copy made before the maps are filed files its own; either side's
// changes leave the other as it was.
TEST(MultiDiGraphFresh, CopiesOfAnUnfiledStoreStandApart) {
  for (const FreshCase& c : kCases) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    const std::string want = dump(one_by_one(c.n, arcs));
    MultiDiGraph got = filled(c.n, arcs);
    MultiDiGraph copy = got.clone_with_fresh_policy();
    add(copy, "0", "1");
    ASSERT_EQ(dump(got), want) << "seed " << c.seed;
    add(got, "1", "0");
    MultiDiGraph again = filled(c.n, arcs);
    add(again, "0", "1");
    ASSERT_EQ(dump(copy, false), dump(again, false)) << "seed " << c.seed;
  }
}

// A copy of a store with enough pairs that the pair map is filed beside the
// rows on a second thread: it holds what the rows and the pair map filed
// each alone hold, and so does its source.
TEST(MultiDiGraphFresh, LargeCopyAgreesWithEachPartFiledAlone) {
  const std::uint32_t n = 3000;
  std::mt19937 rng(21);
  std::vector<Arc> arcs;
  for (std::size_t i = 0; i < 20000; ++i) {
    const Arc arc{rng() % n, rng() % n};
    arcs.push_back(arc);
    if (i % 16 == 0) arcs.push_back(arc);  // parallel arcs
  }
  MultiDiGraph alone = filled(n, arcs);
  ASSERT_GE(alone.pair_count(), std::size_t{1} << 13);
  (void)alone.succ();            // the rows alone
  (void)alone.pair_structure();  // the pair map alone
  const std::string want = dump(alone, false);
  // A walk copy's predecessor rows come out in walk order.
  const std::string want_walk = dump(alone.clone_for_copy_walk(), false);
  for (const bool walk : {false, true}) {
    MultiDiGraph source = filled(n, arcs);
    const MultiDiGraph copy = walk ? source.clone_for_copy_walk() : source.clone_with_fresh_policy();
    EXPECT_EQ(dump(copy, false), walk ? want_walk : want) << (walk ? "walk copy" : "copy");
    EXPECT_EQ(dump(source, false), want) << (walk ? "walk copy" : "copy");
  }
}

// Readers on many threads at once reach the unfiled maps: one files them,
// every one reads the store the arcs one by one make.
TEST(MultiDiGraphFresh, ReadersOnManyThreadsFileOnce) {
  for (const FreshCase& c : kCases) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    const std::string want = dump(one_by_one(c.n, arcs));
    const MultiDiGraph got = filled(c.n, arcs);
    std::vector<std::string> seen(4);
    std::vector<std::thread> readers;
    // Half of them reach the pair map first, half the rows.
    for (std::size_t i = 0; i < seen.size(); ++i)
      readers.emplace_back([&, i] {
        if (i % 2 == 1) (void)got.pair_structure();
        seen[i] = dump(got);
      });
    for (std::thread& t : readers) t.join();
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], want) << "seed " << c.seed << " reader " << i;
  }
}

// A reader that reaches the unfiled maps when an allocation fails gets
// std::bad_alloc and finds them unfiled still: the next reader files them.
// A change that reaches them so fails before it changes anything (the
// edge-pair table kept as it was); one that completes leaves the store the
// same change makes of the arcs added one by one.
TEST(MultiDiGraphFresh, FailedFilingLeavesTheMapsUnfiled) {
  using Touch = std::function<void(MultiDiGraph&)>;
  const std::vector<std::pair<const char*, Touch>> touches = {
      {"rows", [](MultiDiGraph& g) { (void)g.succ(); }},
      {"pairs", [](MultiDiGraph& g) { (void)g.pair_structure(); }},
      {"add node", [](MultiDiGraph& g) { (void)g.add_node_with_attrs_unrecorded("new", {}); }},
      {"node attrs",
       [](MultiDiGraph& g) {
         AttrMap a;
         a.try_emplace("a", vko_runtime::RoveVazir(std::int64_t{1}));
         (void)g.replace_node_attrs("0", std::move(a));
       }},
      {"add nodes", [](MultiDiGraph& g) { g.extend_nodes_unrecorded(std::vector<std::string>{"0", "new"}); }},
      {"float column",
       [](MultiDiGraph& g) {
         const vko_classes::digraph::EdgeSlot slots[] = {{0, 0}, {1, 0}};
         const double values[] = {1.5, 2.5};
         (void)g.set_float_attr_at_slots("w", slots, values);
       }},
      {"clear edges", [](MultiDiGraph& g) { g.clear_edges(); }},
  };
  for (const FreshCase& c : {FreshCase{6, 40, 300}, FreshCase{11, 30, 5000}, FreshCase{12, 3000, 20000}}) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    const std::string want_rows = dump(one_by_one(c.n, arcs), false);
    const std::int64_t step = c.m > 10000 ? 997 : c.m > 1000 ? 97 : 1;
    for (const auto& [name, touch] : touches) {
      MultiDiGraph model = one_by_one(c.n, arcs);
      touch(model);
      const std::string want_after = dump(model);
      bool completed = false;
      for (std::int64_t fail_at = 0; !completed; fail_at += step) {
        MultiDiGraph g = filled(c.n, arcs);
        const std::uint64_t pairs = g.pair_count();
        const bool threw = vko_classes::testing::throws_failing_at(fail_at, [&] { touch(g); }, completed);
        if (threw) {
          // The revision moved on: lookups by position wait for the table
          // to be filed again, which a table poisoned by a failed write
          // never is.
          ASSERT_EQ(g.pair_count(), pairs);
          ASSERT_EQ(dump(g, false), want_rows) << name << ", seed " << c.seed << " at " << fail_at;
          for (std::size_t i = 0; i < pairs + 64 && !g.edge_pair_index_valid(); ++i) (void)g.edge_pair_position(0, 0);
          ASSERT_TRUE(g.edge_pair_index_valid()) << name << ", seed " << c.seed << " at " << fail_at;
          touch(g);
        }
        ASSERT_EQ(dump(g), want_after) << name << ", seed " << c.seed << " at " << fail_at;
      }
    }
  }
}

// Copies of a filled store made before anything reads it: a plain copy, a
// copy for the copy walk (its predecessor rows waiting for walk order), and
// such a copy's own walk copy (made while the rows wait). Readers on several
// threads at once (half of them reaching the predecessor rows first), then
// changes on either side, see on both what the same steps show on the
// store the arcs one by one make.
MultiDiGraph plain_copy(const MultiDiGraph& g) { return g.clone_with_fresh_policy(); }
MultiDiGraph walk_copy(const MultiDiGraph& g) { return g.clone_for_copy_walk(); }
MultiDiGraph walk_copy_of_walk_copy(const MultiDiGraph& g) { return g.clone_for_copy_walk().clone_for_copy_walk(); }

using CopyOf = MultiDiGraph (*)(const MultiDiGraph&);
const std::pair<const char*, CopyOf> kUnreadCopies[] = {
    {"plain", plain_copy}, {"walk", walk_copy}, {"walk of walk", walk_copy_of_walk_copy}};

// Some of every change: new arcs and nodes, a key, a pair's last key, a node.
void edit(MultiDiGraph& g) {
  add(g, "1", "0");
  add(g, "x", "0");
  g.remove_edge("0", "1", 0);
  g.remove_edge("0", "0", std::nullopt);
  g.remove_node("2");
  add(g, "0", "2");
}

TEST(MultiDiGraphFresh, UnreadCopiesAgreeWithArcsOneByOne) {
  for (const FreshCase& c : kCases) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    for (const auto& [kind, copy_of] : kUnreadCopies) {
      for (bool edit_copy : {false, true}) {
        SCOPED_TRACE(testing::Message() << kind << " copy, seed " << c.seed << (edit_copy ? ", copy" : ", source")
                                        << " edited");
        MultiDiGraph want_source = one_by_one(c.n, arcs);
        MultiDiGraph want_copy = copy_of(want_source);
        MultiDiGraph source = filled(c.n, arcs);
        MultiDiGraph copy = copy_of(source);
        const std::string want[2] = {dump(want_source), dump(want_copy)};
        std::string seen[6];
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < std::size(seen); ++i)
          readers.emplace_back([&, i] {
            const MultiDiGraph& g = i % 2 == 0 ? source : copy;
            if (i % 4 < 2) (void)g.pred();
            seen[i] = dump(g);
          });
        for (std::thread& t : readers) t.join();
        for (std::size_t i = 0; i < std::size(seen); ++i) ASSERT_EQ(seen[i], want[i % 2]) << "reader " << i;
        edit(edit_copy ? copy : source);
        edit(edit_copy ? want_copy : want_source);
        ASSERT_EQ(dump(source, false), dump(want_source, false));
        ASSERT_EQ(dump(copy, false), dump(want_copy, false));
      }
    }
  }
}

// Walk copies of an unread filled store wait on the rows filed for them;
// the source's first change puts those rows in walk order where they lie
// only while the waiting copies are their sole other holders. With a plain
// copy beside them (which reads the rows in the source's order) it must not:
// every copy, read after the change, shows what its twin made of the store
// built arc by arc shows.
TEST(MultiDiGraphFresh, SourceChangeBesideUnreadWalkCopies) {
  for (const FreshCase& c : kCases) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    for (bool with_plain : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << c.seed << (with_plain ? ", with a plain copy" : ""));
      MultiDiGraph want_source = one_by_one(c.n, arcs);
      MultiDiGraph source = filled(c.n, arcs);
      std::vector<MultiDiGraph> want_copies, copies;
      for (int i = 0; i < 2; ++i) {
        want_copies.push_back(want_source.clone_for_copy_walk());
        copies.push_back(source.clone_for_copy_walk());
      }
      if (with_plain) {
        want_copies.push_back(want_source.clone_with_fresh_policy());
        copies.push_back(source.clone_with_fresh_policy());
      }
      edit(want_source);
      edit(source);
      ASSERT_EQ(dump(source, false), dump(want_source, false));
      for (std::size_t i = 0; i < copies.size(); ++i) ASSERT_EQ(dump(copies[i]), dump(want_copies[i])) << "copy " << i;
    }
  }
}

// A failed allocation while a copy of an unread store is made (the source's
// rows and pair map are filed for it) or while its rows are first read or
// changed leaves both whole: what they show next agrees with the arcs one
// by one. The last case files the pair map beside the rows on a second
// thread (and fails every 997th allocation).
TEST(MultiDiGraphFresh, FailedCopyOfAnUnreadStoreLeavesBothWhole) {
  for (const FreshCase& c : {FreshCase{6, 40, 300}, FreshCase{12, 3000, 20000}}) {
    const auto arcs = random_arcs(c.seed, c.n, c.m);
    const std::int64_t step = c.m > 10000 ? 997 : 1;
    for (const auto& [kind, copy_of] : kUnreadCopies) {
      for (bool write : {false, true}) {
        MultiDiGraph want_source = one_by_one(c.n, arcs);
        MultiDiGraph want_copy = copy_of(want_source);
        if (write) add(want_copy, "0", "1");
        const std::string want_source_dump = dump(want_source);
        bool completed = false;
        for (std::int64_t fail_at = 0; !completed; fail_at += step) {
          SCOPED_TRACE(testing::Message() << kind << " copy, seed " << c.seed << (write ? ", write" : ", read")
                                          << ", allocation " << fail_at);
          MultiDiGraph source = filled(c.n, arcs);
          std::optional<MultiDiGraph> copy;
          const bool threw = vko_classes::testing::throws_failing_at(
              fail_at,
              [&] {
                copy.emplace(copy_of(source));
                write ? (void)add(*copy, "0", "1") : (void)copy->pred().size();
              },
              completed);
          ASSERT_NE(threw, completed);
          ASSERT_EQ(dump(source), want_source_dump);
          if (!copy) continue;
          if (write && threw) add(*copy, "0", "1");  // the change not begun
          // (A failed change may let the pair table go: lookups by position
          // then go by name.)
          ASSERT_EQ(dump(*copy, !threw), dump(want_copy, !threw));
        }
      }
    }
  }
}

// Empty copies for the copy walk (the revision's first, and a later one
// sharing a slot with the source's other copies), their (empty) predecessor
// rows waiting for walk order, then filled: the rows are the fill's, not
// put in walk order by the first read, nor by the source's first change
// made before that read.
TEST(MultiDiGraphFresh, FillIntoAWaitingEmptyCopyKeepsItsRows) {
  for (const FreshCase& c : {FreshCase{5, 12, 60}, FreshCase{8, 2000, 5000}}) {
    for (bool source_changes : {false, true}) {
      const auto arcs = random_arcs(c.seed, c.n, c.m);
      const std::string want = dump(one_by_one(c.n, arcs));
      MultiDiGraph empty = strict_store();
      MultiDiGraph copies[2] = {empty.clone_for_copy_walk(), empty.clone_for_copy_walk()};
      for (MultiDiGraph& got : copies) ASSERT_TRUE(got.fill_fresh_int_arcs(c.n, arcs));
      if (source_changes) add(empty, "1", "0");
      for (MultiDiGraph& got : copies) ASSERT_EQ(dump(got), want) << "seed " << c.seed;
    }
  }
}

}  // namespace
