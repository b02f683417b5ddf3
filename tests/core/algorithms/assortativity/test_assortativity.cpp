// The mixing family's kernels on stores built here: the edge walk against the
// store's reference edge order, the two forms of the pair counts against each
// other, the degree kernels' witness records, and the numeric coefficient
// against its definition summed term by term.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "algorithms/assortativity/assortativity.hpp"
#include "../store_fixtures.hpp"

namespace vko_algorithms {
namespace {

using testing::seeded_store;

TEST(MixingTests, EdgeWalkIsTheReferenceOrder) {
  for (std::uint32_t seed : {1U, 2U, 3U}) {
    // Repeats and self-loops as they fall.
    const auto g = seeded_store<vko_classes::Graph>(40, 120, seed);
    std::vector<vko_classes::IndexPair> walked;
    for_each_reference_edge(g, [&](vko_classes::NodeIndex u, vko_classes::NodeIndex v) { walked.emplace_back(u, v); });
    EXPECT_EQ(walked, g.edges_ordered_indices()) << seed;
  }
}

TEST(MixingTests, DenseAndListedCountsAgree) {
  // 8 values: a dense table; 300: the pairs listed. The same pairs, counted
  // by a map, must come back as the same rows with ascending columns.
  for (std::size_t k : {std::size_t{8}, std::size_t{300}}) {
    std::mt19937 rng(static_cast<std::uint32_t>(k));
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(k - 1));
    PairCounts counts(k);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> want;
    for (int n = 0; n < 5000; ++n) {
      const std::uint32_t i = pick(rng), j = pick(rng) % (1 + i % 7);  // some rows short, some empty
      counts.add(i, j);
      ++want[{i, j}];
    }
    EXPECT_EQ(counts.total(), 5000U);
    const PairCounts::Rows rows = counts.rows();
    ASSERT_EQ(rows.offsets.size(), k + 1);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> got;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t e = rows.offsets[i]; e < rows.offsets[i + 1]; ++e) {
        if (e > rows.offsets[i]) {
          EXPECT_LT(rows.entries[e - 1].first, rows.entries[e].first);
        }
        got[{static_cast<std::uint32_t>(i), rows.entries[e].first}] = rows.entries[e].second;
      }
    EXPECT_EQ(got, want) << k;
  }
}

TEST(MixingTests, DegreeWitnesses) {
  const auto g = seeded_store<vko_classes::Graph>(30, 70, 7);
  const DegreeAssortativityResult u = degree_assortativity_coefficient(g);
  EXPECT_EQ(u.witness, (ComplexityWitness{"degree_assortativity", "O(|E|)", 30, g.edge_count(), 0}));
  const auto d = seeded_store<vko_classes::digraph::DiGraph>(30, 70, 7);
  const DegreeAssortativityResult r = degree_assortativity_coefficient_directed(d);
  EXPECT_EQ(r.witness, (ComplexityWitness{"degree_assortativity_directed", "O(|E|)", 30, d.edge_count(), 0}));
  const vko_classes::Graph empty(vko_runtime::CompatibilityMode::strict);
  EXPECT_EQ(degree_assortativity_coefficient(empty).coefficient, 0.0);
  EXPECT_EQ(degree_assortativity_coefficient(empty).witness.nodes_touched, 0U);
  EXPECT_TRUE(std::isnan(degree_assortativity_coefficient_directed(vko_classes::digraph::DiGraph(
                                                                        vko_runtime::CompatibilityMode::strict))
                             .coefficient));
}

// The numeric coefficient as defined: the distinct values sorted by their
// bit patterns, the counts of (value at one end, value at the other) over
// every edge whose ends both hold a value (both orientations; a self-loop
// twice) in a dense table, its column sums over the rows in order, and the
// numerator over every pair of values in row order.
double numeric_as_defined(const vko_classes::Graph& g, const std::vector<std::optional<double>>& value) {
  std::vector<std::uint64_t> bits;
  for (const auto& v : value)
    if (v) bits.push_back(std::bit_cast<std::uint64_t>(*v));
  std::sort(bits.begin(), bits.end());
  bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
  const std::size_t f = bits.size();
  if (f == 0) return 0.0;
  auto number = [&](double v) {
    return static_cast<std::size_t>(std::lower_bound(bits.begin(), bits.end(), std::bit_cast<std::uint64_t>(v)) -
                                    bits.begin());
  };
  std::vector<double> m(f * f, 0.0);
  double total = 0.0;
  for_each_reference_edge(g, [&](vko_classes::NodeIndex u, vko_classes::NodeIndex v) {
    if (!value[u] || !value[v]) return;
    const std::size_t i = number(*value[u]), j = number(*value[v]);
    m[i * f + j] += 1.0;
    m[j * f + i] += 1.0;
    total += 2.0;
  });
  if (total == 0.0) return 0.0;
  for (double& c : m) c /= total;
  std::vector<double> x(f), a(f, 0.0);
  for (std::size_t k = 0; k < f; ++k) x[k] = std::bit_cast<double>(bits[k]);
  for (std::size_t i = 0; i < f; ++i)
    for (std::size_t j = 0; j < f; ++j) a[j] += m[i * f + j];
  double s1 = a[0] * x[0], s2 = (a[0] * x[0]) * x[0];
  for (std::size_t k = 1; k < f; ++k) {
    s1 += a[k] * x[k];
    s2 += (a[k] * x[k]) * x[k];
  }
  const double var = s2 - s1 * s1;
  const double d = std::sqrt(var * var);
  if (std::fabs(d) < 1e-15) return std::nan("");
  double numerator = 0.0;
  for (std::size_t i = 0; i < f; ++i)
    for (std::size_t j = 0; j < f; ++j) numerator += (m[i * f + j] - a[i] * a[j]) * (x[j] * x[i]);
  return numerator / d;
}

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(MixingTests, NumericCoefficientAsDefined) {
  // Repeated edges and self-loops as they fall, some nodes without a value;
  // the larger stores are counted in pieces on the pool.
  struct Case {
    std::size_t nodes, edges, values;
    double missing;
  };
  for (const Case c : {Case{12, 30, 5, 0.0}, Case{40, 120, 17, 0.2}, Case{300, 900, 300, 0.1},
                       Case{20000, 60000, 300, 0.1}, Case{60000, 180000, 7, 0.5},
                       Case{40000, 160000, 300, 0.1}, Case{8000, 150000, 1000, 0.0}}) {
    for (std::uint32_t seed : {1U, 2U}) {
      const auto g = seeded_store<vko_classes::Graph>(c.nodes, c.edges, seed);
      std::mt19937 rng(seed);
      std::uniform_int_distribution<std::size_t> pick(0, c.values - 1);
      std::uniform_real_distribution<double> unit(0.0, 1.0);
      std::vector<std::optional<double>> value(g.node_count());
      for (auto& v : value)
        if (unit(rng) >= c.missing) v = static_cast<double>(pick(rng)) * 0.37 - 11.0;
      EXPECT_EQ(bits_of(numeric_assortativity_coefficient(g, value)), bits_of(numeric_as_defined(g, value)))
          << c.nodes << " nodes, seed " << seed;
    }
  }
}

TEST(MixingTests, NumericCoefficientFromStoredValues) {
  // Stored values read as numbers (as_f64, 0.0 where it gives none) give what
  // those numbers give.
  const auto g = seeded_store<vko_classes::Graph>(50, 150, 3);
  std::vector<vko_runtime::RoveVazir> stored;
  std::vector<std::optional<double>> number(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    switch (i % 5) {
      case 0: stored.emplace_back(static_cast<std::int64_t>(i)); number[i] = static_cast<double>(i); break;
      case 1: stored.emplace_back(i % 2 == 1); number[i] = i % 2 == 1 ? 1.0 : 0.0; break;
      case 2: stored.emplace_back(std::string("2.5")); number[i] = 2.5; break;
      case 3: stored.emplace_back(std::string("text")); number[i] = 0.0; break;
      default: stored.emplace_back(0.25 * static_cast<double>(i)); number[i] = 0.25 * static_cast<double>(i); break;
    }
  }
  std::vector<const vko_runtime::RoveVazir*> values;
  for (const auto& v : stored) values.push_back(&v);
  values[7] = nullptr;
  number[7].reset();
  EXPECT_EQ(bits_of(numeric_assortativity_coefficient(g, values)), bits_of(numeric_assortativity_coefficient(g, number)));
  EXPECT_EQ(bits_of(numeric_assortativity_coefficient(g, number)), bits_of(numeric_as_defined(g, number)));
}

}  // namespace
}  // namespace vko_algorithms
