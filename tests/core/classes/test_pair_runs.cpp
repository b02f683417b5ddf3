// for_each_pair_run against a map of pairs, through the bucket walk (many
// rows per node) and the sort (few rows among many nodes).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "classes/pair_runs.hpp"

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

// Gathers the runs in the order they are delivered, each as its list of row numbers, so comparing
// the result checks both the order of the pairs and the order of rows inside each run. The rows
// are copied out within the callback, so the run's pointers are not used after it returns.
std::vector<std::vector<std::uint32_t>> runs_of(const std::vector<Pair>& rows, std::size_t node_count) {
  std::vector<std::vector<std::uint32_t>> out;
  vko_classes::for_each_pair_run(
      rows.size(), node_count, [&](std::size_t i) { return rows[i].first; },
      [&](std::size_t i) { return rows[i].second; },
      [&](const vko_classes::PairRunEntry* begin, const vko_classes::PairRunEntry* end) {
        std::vector<std::uint32_t>& run = out.emplace_back();
        for (const auto* e = begin; e != end; ++e) run.push_back(e->row);
      });
  return out;
}

TEST(PairRuns, MatchesAMapOfPairs) {
  struct Case {
    std::size_t nodes;
    std::size_t rows;
  };
  // One node puts all ten rows in the single pair (0, 0), five nodes get 40 rows each on average,
  // and zero rows must yield no run at all.
  for (const Case c : {Case{1, 10}, Case{5, 200}, Case{50, 30}, Case{100000, 40}, Case{3000, 0}}) {
    std::mt19937 rng(static_cast<unsigned>(c.nodes * 31 + c.rows));
    std::vector<Pair> rows;
    for (std::size_t i = 0; i < c.rows; ++i) {
      rows.emplace_back(rng() % c.nodes, rng() % c.nodes);
      // The row just added sits at index i, so rng() % i picks a strictly earlier one; the i > 0
      // test also keeps the modulus from being zero.
      if (i > 0 && rng() % 3 == 0) rows.back() = rows[rng() % i];  // repeated pairs
    }
    std::map<Pair, std::vector<std::uint32_t>> expected;  // pairs in order, rows in order
    for (std::size_t i = 0; i < rows.size(); ++i) expected[rows[i]].push_back(static_cast<std::uint32_t>(i));
    std::vector<std::vector<std::uint32_t>> want;
    for (auto& [pair, list] : expected) want.push_back(list);
    EXPECT_EQ(runs_of(rows, c.nodes), want) << c.nodes << " nodes, " << c.rows << " rows";
  }
}

}  // namespace
