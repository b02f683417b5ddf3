// The pieces of the current-flow kernels that Python cannot reach one by
// one: the workers' index ranges, failing workers, the Gauss-Jordan inverse,
// the descending rank positions and the per-source step on a path.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "algorithms/current_flow/current_flow.hpp"
#include "algorithms/common/scoped_workers.hpp"
#include "algorithms/linalg/dense.hpp"
#include "../../classes/alloc_fault.hpp"

namespace vko_algorithms::testing {
namespace {

namespace sw = scoped_workers;

// Turns the half-open ranges into pairs, which gtest can compare and print.
std::vector<std::pair<std::size_t, std::size_t>> spans(const std::vector<sw::IndexRange>& ranges) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& r : ranges) out.emplace_back(r.start, r.end);
  return out;
}

TEST(ScopedWorkers, RangesByCount) {
  using P = std::vector<std::pair<std::size_t, std::size_t>>;
  // 24 indices over 4 workers divide evenly into blocks of 6.
  EXPECT_EQ(spans(sw::worker_ranges(24, 4)), (P{{0, 6}, {6, 12}, {12, 18}, {18, 24}}));
  P expected;
  // 25 indices over 16 workers give blocks of 2, the quotient rounded up. Twelve full blocks reach
  // 24, the thirteenth holds the one index left, and the last three are empty at 25 but still
  // listed, which makes 16.
  for (std::size_t k = 0; k < 12; ++k) expected.emplace_back(2 * k, 2 * k + 2);
  expected.emplace_back(24, 25);
  for (int k = 0; k < 3; ++k) expected.emplace_back(25, 25);
  EXPECT_EQ(spans(sw::worker_ranges(25, 16)), expected);
  EXPECT_EQ(spans(sw::worker_ranges(3, 8)), (P{{0, 1}, {1, 2}, {2, 3}}));  // at most n workers
}

TEST(ScopedWorkers, RangesByCostCoverEverythingEvenly) {
  // Source s of current flow costs n - s: the first ranges are shorter.
  const std::size_t n = 1000;
  std::vector<double> cost(n);
  // Costs fall from 1000 to 1 and add up to 500500, so an even share for 8 workers is 62562.5.
  for (std::size_t s = 0; s < n; ++s) cost[s] = static_cast<double>(n - s);
  const auto ranges = sw::worker_ranges(n, 8, cost);
  ASSERT_EQ(ranges.size(), 8u);
  std::size_t next = 0;
  double total = 0.0, most = 0.0;
  for (double c : cost) total += c;
  for (const auto& r : ranges) {
    // Each range must start where the previous one ended. Together with the check that the last
    // one ends at n, this proves that every index is covered exactly once.
    EXPECT_EQ(r.start, next);
    next = r.end;
    double share = 0.0;
    for (std::size_t i = r.start; i < r.end; ++i) share += cost[i];
    most = std::max(most, share);
  }
  EXPECT_EQ(next, n);
  // No range may cost over 2% more than the even share, which is a limit of 63813.75 here.
  EXPECT_LT(most, total / 8 * 1.02);
  // Early indices cost the most, so an even share needs only about 65 of them at the front but
  // about 353 at the back.
  EXPECT_LT(ranges[0].end - ranges[0].start, ranges[7].end - ranges[7].start);
}

TEST(ScopedWorkers, ResultsByIndexAndFailures) {
  for (std::size_t n : {5u, 24u, 100u}) {
    // No step returns -1.0, so a slot that was never written shows up in the check.
    std::vector<double> slots(n, -1.0);
    auto failure = sw::run_indexed<double, int>(n, std::span<double>(slots),
                                                [](std::size_t i, int&) { return static_cast<double>(i * i); });
    EXPECT_FALSE(failure);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(slots[i], static_cast<double>(i * i));
  }
  std::vector<double> slots(50, -1.0);
  // A step's exception other than std::bad_alloc does not reach the caller; it comes back as the
  // worker_panicked value.
  auto panicked = sw::run_indexed<double, int>(50, std::span<double>(slots), [](std::size_t i, int&) -> double {
    if (i == 37) throw std::runtime_error("step failed");
    return 1.0;
  });
  EXPECT_EQ(panicked, sw::Failure::worker_panicked);
  // std::bad_alloc, in contrast, is thrown again to the caller. The extra parentheses keep the
  // commas of the template arguments from splitting the macro's argument.
  EXPECT_THROW((sw::run_indexed<double, int>(50, std::span<double>(slots),
                                             [](std::size_t i, int&) -> double {
                                               if (i == 3) throw std::bad_alloc();
                                               return 1.0;
                                             })),
               std::bad_alloc);
}

// Every allocation of the calling thread failing in turn, the thread starts
// among them: each run either completes as without the failure or throws
// std::bad_alloc once every started thread is joined.
TEST(ScopedWorkers, FailingAllocationsAtStartAreOutOfMemory) {
  using vko_classes::testing::throws_failing_at;
  const std::size_t n = 100;
  bool completed = false;
  // fail_at moves the failure one allocation further on each round, until a run sets completed.
  // The limit of 1000 turns a loop that would never finish into a test failure.
  for (std::int64_t fail_at = 0; !completed; ++fail_at) {
    ASSERT_LT(fail_at, 1000);
    // Made outside the lambda, so that the failing allocation falls inside run_indexed and not in
    // the test's own setup.
    std::vector<double> slots(n, -1.0);
    std::optional<sw::Failure> failure;
    const bool threw = throws_failing_at(fail_at, [&] {
      failure = sw::run_indexed<double, int>(n, std::span<double>(slots),
                                             [](std::size_t i, int&) { return static_cast<double>(i); });
    }, completed);
    // After a throw the slots may be only partly filled, so they are not checked.
    if (threw) continue;
    EXPECT_FALSE(failure) << fail_at;
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(slots[i], static_cast<double>(i)) << fail_at;
  }
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const std::size_t order = 150;  // rows shared out over a team
  DenseMatrix a(order * order);
  for (double& x : a) x = u(rng);
  // The single-worker result is computed before any failure is injected and serves as the
  // reference for every completed run.
  const auto alone = gauss_jordan_inverse(a, order, 1);
  completed = false;
  for (std::int64_t fail_at = 0; !completed; ++fail_at) {
    ASSERT_LT(fail_at, 1000);
    std::optional<DenseMatrix> inverse;
    if (!throws_failing_at(fail_at, [&] { inverse = gauss_jordan_inverse(a, order, 3); }, completed)) {
      EXPECT_EQ(inverse, alone) << fail_at;
    }
  }
}

TEST(GaussJordan, WorkedAndSeeded) {
  EXPECT_EQ(gauss_jordan_inverse({4.0}, 1), DenseMatrix{0.25});
  // The zero in the first diagonal place forces a row exchange; this matrix is its own inverse.
  EXPECT_EQ(gauss_jordan_inverse({0, 1, 1, 0}, 2), (DenseMatrix{0, 1, 1, 0}));
  // The second row is twice the first, so elimination leaves a zero pivot and no inverse is
  // returned.
  EXPECT_FALSE(gauss_jordan_inverse({1, 2, 2, 4}, 2));
  EXPECT_FALSE(gauss_jordan_inverse({1e-16}, 1));  // below the tolerance
  EXPECT_TRUE(gauss_jordan_inverse({1e-15}, 1));
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t n : {3u, 17u, 40u}) {
    DenseMatrix a(n * n);
    for (double& x : a) x = u(rng);
    auto inv = gauss_jordan_inverse(a, n);
    ASSERT_TRUE(inv);
    // Needs a with its original values, so the call above must not have changed it. The product is
    // compared with the identity within 1e-9 to allow for rounding.
    DenseMatrix id = matmul_rowmajor(a.data(), inv->data(), n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(id[i * n + j], i == j ? 1.0 : 0.0, 1e-9);
  }
}

TEST(GaussJordan, SharedRowsGiveTheSameBits) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const std::size_t n = 150;  // past the order where the rows are shared out
  DenseMatrix a(n * n);
  for (double& x : a) x = u(rng);
  const auto alone = gauss_jordan_inverse(a, n, 1);
  ASSERT_TRUE(alone);
  // Equality has no tolerance here: sharing the rows must not change the arithmetic. None of the
  // tested counts but 2 and 3 divides 150, so 7 also covers uneven shares.
  for (std::size_t workers : {2u, 3u, 7u}) EXPECT_EQ(gauss_jordan_inverse(a, n, workers), alone);
  // With all entries equal, the first elimination step zeroes every other row and the second pivot
  // fails, this time with several workers running.
  DenseMatrix singular(n * n, 1.0);
  EXPECT_FALSE(gauss_jordan_inverse(singular, n, 4));
}

TEST(CurrentFlow, DescendingRankPositions) {
  const std::vector<double> v = {1.0, 3.0, 3.0, 2.0};
  // Equal values rank the later index first: of the two 3.0 entries, index 2 gets position 0 and
  // index 1 gets position 1. Then 2.0 gets 2 and 1.0 gets 3. The flag set to true adds one to each
  // position.
  EXPECT_EQ(current_flow::descending_argsort_positions(v, false), (std::vector<double>{3, 1, 0, 2}));
  EXPECT_EQ(current_flow::descending_argsort_positions(v, true), (std::vector<double>{4, 2, 1, 3}));
}

TEST(CurrentFlow, LastSourceThroughputIsZero) {
  // Path 0 - 1 - 2: C from the pseudo-inverse; source 0 sends through 1.
  std::vector<current_flow::WeightedEdge> edges = {{0, 1, 1.0}, {1, 2, 1.0}};
  auto c = current_flow::laplacian_pseudo_inverse(3, edges);
  ASSERT_TRUE(c);
  // Compressed rows of the path: node 0 has {1}, node 1 has {0, 2} and node 2 has {1}. Each edge
  // is stored from both ends, which gives four targets and four weights.
  std::vector<std::uint64_t> offsets = {0, 1, 3, 4};
  std::vector<std::uint32_t> targets = {1, 0, 2, 1};
  std::vector<double> weights(4, 1.0), scratch;
  auto first = current_flow::current_flow_source_throughput(3, *c, offsets, targets, weights, 0, scratch);
  EXPECT_EQ(first[0], 0.0);
  // Only the pair 0 and 2 sends current through node 1, one full unit; as the target of the pair 0
  // and 1 it counts nothing.
  EXPECT_NEAR(first[1], 1.0, 1e-12);
  EXPECT_NEAR(first[2], 0.0, 1e-12);  // node 2 hangs past target 1: no current
  // Source 2 has no later node to pair with, so the result is exactly zero; counting the pair 2
  // and 0 again would put a unit on node 1. scratch still holds the first call's contents, so the
  // result must not depend on them.
  EXPECT_EQ(current_flow::current_flow_source_throughput(3, *c, offsets, targets, weights, 2, scratch),
            (std::vector<double>{0, 0, 0}));
}

}  // namespace
}  // namespace vko_algorithms::testing
