// Bit-parallel multi-source BFS: worked batches, sinks, the parallel runner at
// several thread counts, the lane rule and the arm setting; checked against
// plain per-source BFS distances on seeded random graphs.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms::testing {
namespace {

// Adjacency in flat form: the row of node u runs from targets[offsets[u]] up to, but not
// including, targets[offsets[u + 1]]. offsets holds one entry more than there are nodes, so n()
// needs at least the leading 0; on an empty vector the subtraction would wrap.
struct Rows {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> targets;
  std::size_t n() const { return offsets.size() - 1; }
};

Rows rows_of(const std::vector<std::vector<std::uint32_t>>& lists) {
  Rows r;
  r.offsets.push_back(0);
  for (const auto& row : lists) {
    r.targets.insert(r.targets.end(), row.begin(), row.end());
    r.offsets.push_back(static_cast<std::uint32_t>(r.targets.size()));
  }
  return r;
}

// Seeded random rows over n nodes: m edges, both directions when undirected,
// self-loops and repeats kept.
Rows random_rows(std::uint32_t seed, std::size_t n, std::size_t m, bool undirected) {
  std::mt19937 rng(seed);
  // n must be at least 1 here: n - 1 would wrap for 0 and the draws would index outside lists.
  // Expected values are computed from the same rows, so no test here relies on which graph a seed
  // gives.
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(n - 1));
  std::vector<std::vector<std::uint32_t>> lists(n);
  for (std::size_t e = 0; e < m; ++e) {
    const std::uint32_t u = pick(rng);
    const std::uint32_t v = pick(rng);
    lists[u].push_back(v);
    if (undirected) lists[v].push_back(u);
  }
  return rows_of(lists);
}

// Plain per-source BFS: hop distances (-1 when unreached).
std::vector<std::int64_t> distances(const Rows& r, std::size_t s) {
  // A depth is written once, at first discovery, and d[v] < 0 doubles as the unvisited test. The
  // queue is never popped; h indexes it, which stays valid while push_back grows the vector.
  std::vector<std::int64_t> d(r.n(), -1);
  std::vector<std::size_t> queue{s};
  d[s] = 0;
  for (std::size_t h = 0; h < queue.size(); ++h) {
    const std::size_t u = queue[h];
    for (std::uint32_t k = r.offsets[u]; k < r.offsets[u + 1]; ++k) {
      const std::uint32_t v = r.targets[k];
      if (d[v] < 0) {
        d[v] = d[u] + 1;
        queue.push_back(v);
      }
    }
  }
  return d;
}

struct PerSource {
  std::vector<std::uint64_t> reach, closeness, eccentricity;
  std::vector<double> harmonic;
};

PerSource reference_per_source(const Rows& r) {
  PerSource out;
  for (std::size_t s = 0; s < r.n(); ++s) {
    std::vector<std::int64_t> d = distances(r, s);
    std::uint64_t reach = 0, sum = 0, ecc = 0;
    std::vector<std::int64_t> reached;
    for (std::int64_t x : d) {
      if (x < 0) continue;
      ++reach;
      sum += static_cast<std::uint64_t>(x);
      ecc = std::max<std::uint64_t>(ecc, static_cast<std::uint64_t>(x));
      if (x > 0) reached.push_back(x);
    }
    std::sort(reached.begin(), reached.end());  // left to right, non-decreasing depth
    // The source itself, at depth 0, is not in reached, so nothing is divided by zero. The tests
    // compare these doubles exactly, and a floating-point sum depends on the order of its terms,
    // so the loop adds one term per node by rising depth.
    double h = 0.0;
    for (std::int64_t x : reached) h += 1.0 / static_cast<double>(x);
    out.reach.push_back(reach);
    out.closeness.push_back(sum);
    out.eccentricity.push_back(ecc);
    out.harmonic.push_back(h);
  }
  return out;
}

template <unsigned W>
BitParBfsBatchResult forward(const Rows& r, std::size_t start, std::size_t count) {
  BitParBfsScratch<W> scratch(r.n());
  return bitpar_bfs_batch<W>(scratch, r.offsets, r.targets, start, count);
}

// ---------------------------------------------------------------------------
// Forward batch

TEST(BitParForward, WorkedBatches) {
  using R = BitParBfsBatchResult;
  const Rows one = rows_of({{}});
  // The four numbers are distance sum, reached pairs, edges scanned and sources. A source reaches
  // itself, so a lone node gives one pair at distance 0.
  EXPECT_EQ(forward<1>(one, 0, 1), (R{0, 1, 0, 1}));
  EXPECT_EQ(forward<1>(one, 0, 0), (R{0, 0, 0, 0}));
  const Rows two = rows_of({{}, {}});
  EXPECT_EQ(forward<1>(two, 0, 2), (R{0, 2, 0, 2}));
  // 0 - 1 - 2: level 3 still expands 0 and 2 (one frontier bit each).
  const Rows path = rows_of({{1}, {0, 2}, {1}});
  // Distances from 0, 1 and 2 add up to 3 + 2 + 3 = 8 over 3 * 3 = 9 pairs. Levels 1 and 2 each
  // scan all four row entries, and level 3 only the single entries of nodes 0 and 2: 4 + 4 + 2 =
  // 10.
  EXPECT_EQ(forward<1>(path, 0, 3), (R{8, 9, 10, 3}));
  EXPECT_EQ(forward<8>(path, 0, 3), (R{8, 9, 10, 3}));
  // 0 -> 1 -> 2
  const Rows chain = rows_of({{1}, {2}, {}});
  EXPECT_EQ(forward<1>(chain, 0, 3), (R{4, 6, 3, 3}));
  // Self-loops and repeated entries add scanned edges only.
  const Rows noisy = rows_of({{0, 1, 1}, {2, 2, 1}, {}});
  const R a = forward<1>(chain, 0, 3);
  const R b = forward<1>(noisy, 0, 3);
  EXPECT_EQ(b.distance_sum, a.distance_sum);
  EXPECT_EQ(b.reached_pairs, a.reached_pairs);
  EXPECT_GT(b.edges_scanned, a.edges_scanned);
}

TEST(BitParForward, ScratchReuseAndBatchSplitsAgree) {
  const Rows r = random_rows(7, 300, 500, true);
  BitParBfsScratch<1> scratch(r.n());
  // 300 sources in words of 64 bits make five batches, the last of 44. One scratch serves them
  // all, so bits left behind by a batch would make the next one differ from forward, which builds
  // a new scratch per call.
  for (std::size_t start = 0; start < r.n(); start += 64) {
    const std::size_t count = std::min<std::size_t>(64, r.n() - start);
    EXPECT_EQ(bitpar_bfs_batch<1>(scratch, r.offsets, r.targets, start, count),
              forward<1>(r, start, count));
  }
  std::uint64_t dist = 0, pairs = 0;
  for (std::size_t s = 0; s < r.n(); ++s) {
    for (std::int64_t x : distances(r, s)) {
      if (x >= 0) {
        ++pairs;
        dist += static_cast<std::uint64_t>(x);
      }
    }
  }
  // The width must be a constant expression to serve as a template argument, so it travels in the
  // type of an integral_constant and is read back through decltype. Edges scanned stay out of the
  // comparison: sources that sit on the same node at one level share a single scan of its row, so
  // that count varies with the split.
  const auto totals = [&](auto width_tag) {
    constexpr unsigned W = decltype(width_tag)::value;
    BitParBfsScratch<W> sc(r.n());
    std::uint64_t d = 0, p = 0;
    // The batches cover the sources without gap or overlap: W = 2 gives 128, 128 and 44, while W =
    // 5 has room for 320 and takes all 300 at once. The min matters because a batch running past
    // the last node raises.
    for (std::size_t start = 0; start < r.n(); start += 64 * W) {
      const auto res = bitpar_bfs_batch<W>(sc, r.offsets, r.targets, start,
                                           std::min<std::size_t>(64 * W, r.n() - start));
      d += res.distance_sum;
      p += res.reached_pairs;
    }
    return std::make_pair(d, p);
  };
  const auto expected = std::make_pair(dist, pairs);
  EXPECT_EQ(totals(std::integral_constant<unsigned, 1>{}), expected);
  EXPECT_EQ(totals(std::integral_constant<unsigned, 2>{}), expected);
  EXPECT_EQ(totals(std::integral_constant<unsigned, 3>{}), expected);
  EXPECT_EQ(totals(std::integral_constant<unsigned, 5>{}), expected);
  EXPECT_EQ(totals(std::integral_constant<unsigned, 8>{}), expected);
}

TEST(BitParForward, BrokenRowsRaiseAndLeaveTheScratchUsable) {
  const Rows path = rows_of({{1}, {0, 2}, {1}});
  BitParBfsScratch<1> scratch(3);
  Rows bad = path;
  bad.targets[1] = 9;  // row entry outside the nodes
  EXPECT_THROW(bitpar_bfs_batch<1>(scratch, bad.offsets, bad.targets, 0, 3), std::out_of_range);
  Rows past = path;
  past.offsets[3] = 99;  // row past the targets
  EXPECT_THROW(bitpar_bfs_batch<1>(scratch, past.offsets, past.targets, 0, 3),
               std::out_of_range);
  EXPECT_THROW(bitpar_bfs_batch<1>(scratch, path.offsets, path.targets, 2, 2),
               std::out_of_range);
  const std::vector<std::uint32_t> short_offsets{0, 1};
  EXPECT_THROW(bitpar_bfs_batch<1>(scratch, short_offsets, path.targets, 0, 1),
               std::out_of_range);
  // 65 sources do not fit one word.
  const Rows wide = random_rows(3, 100, 10, true);
  // A scratch of 100 nodes leaves the batch length as the one broken condition: 65 sources exist
  // in the graph but exceed the 64 bits of a single word.
  BitParBfsScratch<1> wide_scratch(100);
  EXPECT_THROW(bitpar_bfs_batch<1>(wide_scratch, wide.offsets, wide.targets, 0, 65),
               std::out_of_range);
  // After four raising calls the same scratch must still give the counts from WorkedBatches. Bits
  // kept from an aborted batch would mark nodes as already seen and change the sums.
  EXPECT_EQ(bitpar_bfs_batch<1>(scratch, path.offsets, path.targets, 0, 3),
            (BitParBfsBatchResult{8, 9, 10, 3}));
}

TEST(BitParScratch, UnaddressableSizesRaiseBadAlloc) {
  // 2^44 nodes at W = 8: one petabyte per mask array.
  EXPECT_THROW(BitParBfsScratch<8>(std::size_t{1} << 44), std::bad_alloc);
  // 2^63 - 1 nodes at 8 bytes each exceed what a 64-bit size can hold, so here the byte count
  // itself overflows. The expected type is std::bad_alloc, from which std::length_error does not
  // derive.
  EXPECT_THROW(BitParBfsScratch<1>(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
  EXPECT_EQ(BitParBfsScratch<3>(0).node_count(), 0u);
}

// ---------------------------------------------------------------------------
// Reverse batch with sinks

template <unsigned W, class Sink>
std::pair<BitParRunCounts, std::pair<std::vector<std::uint64_t>, std::vector<typename Sink::Value>>>
reverse(const Rows& r, std::uint64_t start, std::size_t count) {
  BitParBfsScratch<W> scratch(r.n());
  // The reverse batch has no count argument; the length of the reach slice says how many sources
  // follow start. The fills 77 and 55 make a slot show up in the comparison when it is left
  // unwritten or added to instead of assigned.
  std::vector<std::uint64_t> reach(count, 77);
  std::vector<typename Sink::Value> values(count, 55);
  const BitParRunCounts c =
      bitpar_reverse_bfs_batch<W, Sink>(scratch, r.offsets, r.targets, start, reach, values);
  return {c, {reach, values}};
}

TEST(BitParReverse, WorkedBatches) {
  using U = std::vector<std::uint64_t>;
  // 0 - 1 - 2 - 3
  const Rows path = rows_of({{1}, {0, 2}, {1, 3}, {2}});
  const auto close = reverse<1, ClosenessSink>(path, 0, 4);
  // The first three levels have all four nodes in the frontier and scan all six row entries; the
  // last holds only the two ends: 6 + 6 + 6 + 2 = 20. The second number is the largest count of
  // nodes on one level.
  EXPECT_EQ(close.first, (BitParRunCounts{20, 4}));
  EXPECT_EQ(close.second.first, (U{4, 4, 4, 4}));
  EXPECT_EQ(close.second.second, (U{6, 4, 4, 6}));
  EXPECT_EQ((reverse<1, EccentricitySink>(path, 0, 4).second.second), (U{3, 2, 2, 3}));
  const auto harm = reverse<1, HarmonicSink>(path, 0, 4).second.second;
  EXPECT_EQ(harm, (std::vector<double>{1.8333333333333333, 2.5, 2.5, 1.8333333333333333}));
  // Sources 1 and 2 only: the first level already holds all four nodes.
  const auto mid = reverse<1, ClosenessSink>(path, 1, 2);
  // The two sources scan 2 + 2 entries, the four nodes at depth 1 scan 6, and nodes 0 and 3 at
  // depth 2 one each, which makes 12. Result slots count from start, so slot 0 belongs to node 1.
  EXPECT_EQ(mid.first, (BitParRunCounts{12, 4}));
  EXPECT_EQ(mid.second.first, (U{4, 4}));
  EXPECT_EQ(mid.second.second, (U{4, 4}));
  EXPECT_EQ((reverse<1, EccentricitySink>(path, 1, 2).second.second), (U{2, 2}));

  // Tree 0-1, 1-2, 2-3, 2-4, 2-5, 2-6: from 0, depths 1, 2, 3, 3, 3, 3; the sum
  // is formed term by term, not as 4 * (1/3).
  const Rows tree = rows_of({{1}, {0, 2}, {1, 3, 4, 5, 6}, {2}, {2}, {2}, {2}});
  const double h0 = reverse<2, HarmonicSink>(tree, 0, 7).second.second[0];
  EXPECT_EQ(h0, 2.8333333333333335);
  EXPECT_NE(h0, 2.833333333333333);  // what one product per level would give

  // Directed edge 0 -> 1 walked over predecessor rows: row of 1 = [0].
  const Rows pred = rows_of({{}, {0}});
  // Over predecessor rows the distances run towards the source: node 1 finds node 0 one hop away,
  // while node 0 has an empty row and finds only itself.
  const auto inc = reverse<1, ClosenessSink>(pred, 0, 2);
  EXPECT_EQ(inc.first, (BitParRunCounts{1, 2}));
  EXPECT_EQ(inc.second.first, (U{1, 2}));
  EXPECT_EQ(inc.second.second, (U{0, 1}));

  // One node with a self-loop; empty rows; an empty batch writes nothing.
  EXPECT_EQ((reverse<1, ClosenessSink>(rows_of({{0}}), 0, 1).first), (BitParRunCounts{1, 1}));
  const auto lonely = reverse<3, HarmonicSink>(rows_of({{}, {}, {}}), 0, 3);
  EXPECT_EQ(lonely.first, (BitParRunCounts{0, 3}));
  EXPECT_EQ(lonely.second.first, (U{1, 1, 1}));
  EXPECT_EQ(lonely.second.second, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ((reverse<1, ClosenessSink>(path, 0, 0).first), (BitParRunCounts{0, 0}));
}

TEST(BitParReverse, ChecksItsSlices) {
  const Rows path = rows_of({{1}, {0, 2}, {1}});
  BitParBfsScratch<1> scratch(3);
  std::vector<std::uint64_t> reach(3), values(2);
  EXPECT_THROW((bitpar_reverse_bfs_batch<1, ClosenessSink>(scratch, path.offsets, path.targets, 0,
                                                           reach, values)),
               std::out_of_range);
  std::vector<std::uint64_t> values3(3);
  EXPECT_THROW((bitpar_reverse_bfs_batch<1, ClosenessSink>(scratch, path.offsets, path.targets, 1,
                                                           reach, values3)),
               std::out_of_range);
  // An empty batch writes nothing and checks no start.
  EXPECT_EQ((bitpar_reverse_bfs_batch<1, ClosenessSink>(scratch, path.offsets, path.targets, 7,
                                                        std::span(reach).first(0), values3)),
            (BitParRunCounts{0, 0}));
}

TEST(BitParReverse, MatchesPlainBfsPerSourceAtEveryWidth) {
  for (bool undirected : {true, false}) {
    const Rows r = random_rows(undirected ? 5 : 6, 700, 1100, undirected);
    const PerSource ref = reference_per_source(r);
    const auto check = [&](auto width_tag) {
      constexpr unsigned W = decltype(width_tag)::value;
      std::vector<std::uint64_t> reach(r.n()), close(r.n()), ecc(r.n());
      std::vector<double> harm(r.n());
      // With 700 sources W = 1 gives eleven batches and W = 8 gives two, of 512 and 188. Each
      // width checked here ends in a partly filled batch.
      bitpar_reverse_bfs_run_parallel<W, ClosenessSink>(r.offsets, r.targets, r.n(), reach, close);
      EXPECT_EQ(reach, ref.reach) << W;
      EXPECT_EQ(close, ref.closeness) << W;
      bitpar_reverse_bfs_run_parallel<W, EccentricitySink>(r.offsets, r.targets, r.n(), reach,
                                                           ecc);
      EXPECT_EQ(ecc, ref.eccentricity) << W;
      bitpar_reverse_bfs_run_parallel<W, HarmonicSink>(r.offsets, r.targets, r.n(), reach, harm);
      EXPECT_EQ(harm, ref.harmonic) << W;
    };
    check(std::integral_constant<unsigned, 1>{});
    check(std::integral_constant<unsigned, 2>{});
    check(std::integral_constant<unsigned, 4>{});
    check(std::integral_constant<unsigned, 7>{});
    check(std::integral_constant<unsigned, 8>{});
  }
}

// ---------------------------------------------------------------------------
// Parallel runner

TEST(BitParRunner, IdenticalAtEveryThreadCount) {
  const Rows r = random_rows(9, 3000, 4500, true);
  struct Run {
    BitParRunCounts counts;
    std::vector<std::uint64_t> reach;
    std::vector<double> harm;
    bool operator==(const Run&) const = default;
  };
  const auto run_with = [&](int threads, unsigned width) {
    Run out{{}, std::vector<std::uint64_t>(r.n()), std::vector<double>(r.n())};
    // The arena caps how many threads parallel work started inside execute may use, the calling
    // thread included. Outside it, the runs would not differ in thread count at all.
    tbb::task_arena arena(threads);
    arena.execute([&] {
      out.counts = bitpar_reverse_bfs_run_parallel_width<HarmonicSink>(width, r.offsets,
                                                                       r.targets, r.n(),
                                                                       out.reach, out.harm);
    });
    return out;
  };
  // 3000 sources make 47, 24 and 6 batches at these widths, so 8 words on 8 threads also covers
  // having fewer batches than threads.
  for (unsigned width : {1u, 2u, 8u}) {
    const Run one = run_with(1, width);
    for (int threads : {2, 4, 8}) EXPECT_EQ(run_with(threads, width), one) << width << threads;
  }
  // Arrays do not depend on the width either.
  EXPECT_EQ(run_with(4, 1).harm, run_with(4, 8).harm);
  EXPECT_EQ(run_with(4, 3).reach, run_with(4, 6).reach);
}

TEST(BitParRunner, BatchesWidthsAndEmptyRuns) {
  // n = 1000 with W = 2: eight batches, the last of 104 sources.
  const Rows r = random_rows(13, 1000, 1500, true);
  const PerSource ref = reference_per_source(r);
  std::vector<std::uint64_t> reach(r.n()), close(r.n());
  bitpar_reverse_bfs_run_parallel<2, ClosenessSink>(r.offsets, r.targets, r.n(), reach, close);
  EXPECT_EQ(reach, ref.reach);
  EXPECT_EQ(close, ref.closeness);
  // A run-time width of 0 or 9 runs with 8 words.
  std::vector<std::uint64_t> reach8(r.n()), ecc8(r.n()), reach0(r.n()), ecc0(r.n());
  const auto c8 = bitpar_reverse_bfs_run_parallel<8, EccentricitySink>(r.offsets, r.targets,
                                                                       r.n(), reach8, ecc8);
  // The arrays agree at every width, so they alone could not show which one ran. The counts depend
  // on how sources are grouped, which is why they are compared with the eight-word run too.
  EXPECT_EQ(bitpar_reverse_bfs_run_parallel_width<EccentricitySink>(0, r.offsets, r.targets,
                                                                    r.n(), reach0, ecc0),
            c8);
  EXPECT_EQ(bitpar_reverse_bfs_run_parallel_width<EccentricitySink>(9, r.offsets, r.targets,
                                                                    r.n(), reach0, ecc0),
            c8);
  EXPECT_EQ(ecc0, ecc8);
  // n = 0: no batch.
  const std::vector<std::uint32_t> zero_offsets{0};
  EXPECT_EQ((bitpar_reverse_bfs_run_parallel<4, ClosenessSink>(zero_offsets, {}, 0, {}, {})),
            (BitParRunCounts{0, 0}));
  // A failing batch reaches the caller.
  Rows bad = r;
  // 5000 lies outside the 1000 nodes. Every node is a source in some batch, so whichever row holds
  // this entry gets scanned and the batch raises.
  bad.targets[bad.targets.size() / 2] = 5000;
  EXPECT_THROW((bitpar_reverse_bfs_run_parallel<1, ClosenessSink>(bad.offsets, bad.targets,
                                                                  bad.n(), reach, close)),
               std::out_of_range);
}

TEST(BitParRowsOfStores, RowOrderAndDirection) {
  // 0 -- 2, 0 -- 1, 1 -- 1 (self-loop once)
  Graph g(vko_runtime::CompatibilityMode::strict);
  const std::vector<std::pair<std::string, std::string>> edges{{"0", "2"}, {"0", "1"}, {"1", "1"}};
  g.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(edges));
  const auto u = bitpar_rows(g);
  ASSERT_TRUE(u.has_value());
  // Node order 0, 2, 1: rows [2, 1], [0], [0, 1] as indices.
  EXPECT_EQ(u->offsets, (std::vector<std::uint32_t>{0, 2, 3, 5}));
  EXPECT_EQ(u->targets, (std::vector<std::uint32_t>{1, 2, 0, 0, 2}));
  DiGraph d(vko_runtime::CompatibilityMode::strict);
  d.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(edges));
  const auto succ = bitpar_rows(d, false);
  const auto pred = bitpar_rows(d, true);
  // Indices follow the node order 0, 2, 1. Node 0 has successors 2 and 1, giving 1 and 2; node 2
  // has none; node 1 has its own loop, giving the last 2.
  EXPECT_EQ(succ->targets, (std::vector<std::uint32_t>{1, 2, 2}));
  EXPECT_EQ(pred->offsets, (std::vector<std::uint32_t>{0, 0, 1, 3}));
  EXPECT_EQ(pred->targets, (std::vector<std::uint32_t>{0, 0, 2}));
  EXPECT_EQ(bitpar_rows(Graph(vko_runtime::CompatibilityMode::strict))->node_count(), 0u);
}

// ---------------------------------------------------------------------------
// Lane rule and arm

TEST(BitParLaneRule, Cases) {
  // These cases fit one rule: the widest lane that still leaves a batch for each thread. For 1000
  // nodes and 8 threads, two words give 8 batches and three would give only 6. For 500 nodes and
  // 64 threads even one word gives just 8, hence no width.
  EXPECT_EQ(bitpar_chunked_lane_width_if_profitable_rows(1000, 8), 2u);
  EXPECT_EQ(bitpar_chunked_lane_width_if_profitable_rows(500, 8), 1u);
  EXPECT_EQ(bitpar_chunked_lane_width_if_profitable_rows(500, 64), std::nullopt);
  EXPECT_EQ(bitpar_lane_width(500, 64), 1u);
  EXPECT_EQ(bitpar_chunked_lane_width_if_profitable_rows(100000, 8), 8u);
  // For a single thread one batch is enough, so the full eight words are chosen even when there is
  // one node to fill them.
  for (std::size_t n : {1u, 63u, 512u, 100000u}) {
    EXPECT_EQ(bitpar_chunked_lane_width_if_profitable_rows(n, 1), 8u) << n;
  }
  EXPECT_GE(bitpar_pool_thread_count(), 1u);
  tbb::task_arena arena(3);
  arena.execute([] { EXPECT_EQ(bitpar_pool_thread_count(), 3u); });
}

TEST(BitParArmSetting, ParseAndMessage) {
  EXPECT_EQ(parse_bitpar_arm("auto"), BitParArm::Auto);
  EXPECT_EQ(parse_bitpar_arm("persource"), BitParArm::PerSource);
  EXPECT_EQ(parse_bitpar_arm("chunked"), BitParArm::Chunked);
  for (const char* bad : {"Auto", "auto ", "", "chunk", "per_source"}) {
    EXPECT_EQ(parse_bitpar_arm(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(static_cast<int>(BitParArm::Chunked), 2);
  // Quotes, backslashes and control characters are escaped, and so are the no-break and zero-width
  // spaces, while a printable letter such as the accented e stays as it is. An invalid byte turns
  // into the replacement character. The explicit length 8 keeps the trailing NUL, and one literal
  // is split in two because a hex escape would otherwise take the following b as a digit.
  const std::vector<std::pair<std::string, std::string>> messages{
      {"", R"(unknown arm ""; expected auto|persource|chunked)"},
      {"Auto", R"(unknown arm "Auto"; expected auto|persource|chunked)"},
      {"a\"b\\c", R"(unknown arm "a\"b\\c"; expected auto|persource|chunked)"},
      {std::string("t\tr\rn\nz\0", 8), R"(unknown arm "t\tr\rn\nz\0"; expected auto|persource|chunked)"},
      {"\x01\x7f", R"(unknown arm "\u{1}\u{7f}"; expected auto|persource|chunked)"},
      {"caf\xc3\xa9 'q'", "unknown arm \"caf\xc3\xa9 'q'\"; expected auto|persource|chunked"},
      {"a\xc2\xa0" "b\xe2\x80\x8b", R"(unknown arm "a\u{a0}b\u{200b}"; expected auto|persource|chunked)"},
      {"x\xff", "unknown arm \"x\xef\xbf\xbd\"; expected auto|persource|chunked"},
  };
  for (const auto& [text, message] : messages) EXPECT_EQ(bitpar_arm_error_message(text), message);
}

}  // namespace
}  // namespace vko_algorithms::testing
