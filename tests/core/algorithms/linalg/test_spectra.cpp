// Spectral kernels over Graph stores: subgraph centrality's worked values,
// the Laplacian spectrum's refusals and worked values, the Fiedler solver's
// steps (Ritz order, next finite value, greatest component, the product)
// and its refusals, and the Fiedler vector on small graphs against its
// defining properties (unit length, zero mean, sign rule, L y = lambda y).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/linalg/spectra.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::testing {
namespace {

using vko_classes::Graph;
using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;
using Edges = std::vector<std::pair<std::string, std::string>>;

// Listed nodes go in first, in list order, so a graph can hold nodes no edge touches; endpoints
// named only by an edge join after them. A refused edge is reported with EXPECT rather than
// ASSERT, since ASSERT's bare return does not compile in a function that returns a value.
Graph make(const std::vector<std::string>& nodes, const Edges& edges) {
  Graph g(vko_runtime::CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  for (const auto& [u, v] : edges) EXPECT_TRUE(g.add_edge_with_attrs(u, v, {}).ok());
  return g;
}

// The compressed rows are a temporary that lives until the end of this full expression, so the
// view into them holds for the whole call.
std::vector<double> subgraph(const Graph& g) { return subgraph_centrality_expdiag(compress_rows(g).view()); }

TEST(SubgraphCentrality, WorkedValues) {
  EXPECT_TRUE(subgraph(make({}, {})).empty());
  EXPECT_NEAR(subgraph(make({"a"}, {}))[0], 1.0, 2e-16);
  // One edge gives the matrix [[0, 1], [1, 0]], whose exponential has cosh(1) on its diagonal.
  const auto pair = subgraph(make({}, {{"a", "b"}}));
  EXPECT_NEAR(pair[0], 1.5430806348152437, 4e-16);
  EXPECT_EQ(pair[0], pair[1]);
  // A self-loop counts once in the matrix: [1] gives e, where a count of two would give e squared.
  EXPECT_NEAR(subgraph(make({}, {{"a", "a"}}))[0], 2.718281828459045, 8e-16);
}

TEST(LaplacianSpectrum, RefusalsAndWorkedValues) {
  const Graph path = make({}, {{"a", "b"}, {"b", "c"}});
  // The path's Laplacian eigenvalues are 2 - 2 cos(pi k / 3) for k = 0, 1, 2, which are 0, 1 and
  // 3.
  const auto ev = unweighted_laplacian_spectrum(path, std::nullopt, 64).value();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_NEAR(ev[0], 0.0, 1e-14);
  EXPECT_NEAR(ev[1], 1.0, 1e-14);
  EXPECT_NEAR(ev[2], 3.0, 1e-14);
  EXPECT_EQ(unweighted_laplacian_spectrum(path, "weight", 64), ev);  // no edge carries it
  // The last argument bounds the node count: three nodes are refused at 2, and the empty graph
  // below is refused even at 64.
  EXPECT_FALSE(unweighted_laplacian_spectrum(path, std::nullopt, 2));
  EXPECT_FALSE(unweighted_laplacian_spectrum(path, std::nullopt, 0));
  EXPECT_FALSE(unweighted_laplacian_spectrum(make({}, {}), std::nullopt, 64));
  Graph weighted = make({}, {{"a", "b"}});
  ASSERT_TRUE(weighted.add_edge_with_attrs("b", "c", AttrMap{{"weight", RoveVazir(2.0)}}).ok());
  // One edge carrying the asked attribute is enough for a refusal; asking for "cost", which no
  // edge carries, gives the plain spectrum.
  EXPECT_FALSE(unweighted_laplacian_spectrum(weighted, "weight", 64));
  EXPECT_EQ(unweighted_laplacian_spectrum(weighted, "cost", 64), ev);
  EXPECT_EQ(unweighted_laplacian_spectrum(make({"x"}, {}), std::nullopt, 64), std::vector<double>{0.0});
  // Self-loops add nothing to the Laplacian, so two nodes with only loops give two zeros.
  EXPECT_EQ(unweighted_laplacian_spectrum(make({}, {{"x", "x"}, {"y", "y"}}), std::nullopt, 64),
            (std::vector<double>{0.0, 0.0}));
}

TEST(FiedlerSteps, WorkedValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> ritz = {0.5, nan, 0.2};
  const auto order = ritz_value_order(ritz);
  // Ascending by value with the positive NaN last: 0.2, 0.5, NaN.
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 0, 1}));
  // The search starts after the first entry of the order, so 0.2 is passed over and 0.5 is
  // returned.
  EXPECT_EQ(next_finite_ritz_value(order, ritz), 0.5);
  // Signs count even on NaN and zero: -NaN sorts before -1.0, and -0.0 before 0.0.
  EXPECT_EQ(ritz_value_order(std::vector<double>{0.0, -0.0, -nan, -1.0}), (std::vector<std::size_t>{2, 3, 1, 0}));
  EXPECT_FALSE(next_finite_ritz_value(std::vector<std::size_t>{0, 1}, std::vector<double>{1.0, nan}));
  // Magnitudes are compared and a tie goes to the later index, whichever sign it has.
  EXPECT_EQ(greatest_component_index(std::vector<double>{1, -3, 3}), 2u);
  EXPECT_EQ(greatest_component_index(std::vector<double>{1, 3, -3}), 2u);
  // NaN ranks above infinity here, so index 1 wins.
  EXPECT_EQ(greatest_component_index(std::vector<double>{1, nan, INFINITY}), 1u);
  EXPECT_FALSE(greatest_component_index(std::vector<double>{}));
  std::vector<double> tiny = {1e-17, 0.0};
  // A length as small as 1e-17 is refused, and the vector must be left as it was.
  EXPECT_FALSE(normalize(tiny));
  EXPECT_EQ(tiny[0], 1e-17);

  FiedlerLaplacian lap;  // the path 0 - 1 - 2
  lap.degree = {1, 2, 1};
  lap.rows.offsets = {0, 1, 3, 4};
  lap.rows.targets = {1, 0, 2, 1};
  std::vector<double> y(3);
  // A constant vector maps to zero, because each degree cancels the neighbours' sum: the middle
  // node gives 2 - 1 - 1.
  fiedler_laplacian_product(lap, std::vector<double>{1, 1, 1}, y);
  EXPECT_EQ(y, (std::vector<double>{0, 0, 0}));
}

TEST(Fiedler, Refusals) {
  const struct {
    const char* what;
    Graph g;
  } cases[] = {
      {"three nodes", make({}, {{"a", "b"}, {"b", "c"}})},
      {"no edges", make({"a", "b", "c", "d"}, {})},
      {"star: twin leaves", make({}, {{"c", "a"}, {"c", "b"}, {"c", "d"}, {"c", "e"}})},
      {"self-loop", make({}, {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "d"}})},
      {"two isolated nodes", make({"x", "y"}, {{"a", "b"}, {"b", "c"}, {"c", "d"}})},
  };
  for (const auto& c : cases) EXPECT_FALSE(fiedler_vector_unweighted_lanczos(c.g, 96, 1e-8)) << c.what;
}

// Unit length, zero mean, the sign rule and the residual of L y = lambda y.
void expect_fiedler(const Graph& g, const std::vector<double>& y, double lambda) {
  // The length must match before the loops below index y by node position.
  ASSERT_EQ(y.size(), g.node_count());
  double sum = 0, sq = 0;
  std::size_t big = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    sum += y[i];
    sq += y[i] * y[i];
    // With >= the last of equal magnitudes is kept, the same tie rule greatest_component_index
    // follows.
    if (std::fabs(y[i]) >= std::fabs(y[big])) big = i;
  }
  EXPECT_NEAR(sum, 0.0, 1e-12);
  EXPECT_NEAR(sq, 1.0, 1e-12);
  // An eigenvector is fixed only up to sign; the sign rule makes its greatest component
  // non-negative.
  EXPECT_GE(y[big], 0.0);
  const CompressedRows rows = compress_rows(g);
  for (std::size_t i = 0; i < y.size(); ++i) {
    // The row length serves as the degree, which holds for graphs without self-loops.
    double ly = static_cast<double>(rows.view().row(i).size()) * y[i];
    for (auto j : rows.view().row(i)) ly -= y[j];
    EXPECT_NEAR(ly, lambda * y[i], 1e-6) << i;
  }
}

TEST(Fiedler, SmallGraphs) {
  const Graph path = make({}, {{"0", "1"}, {"1", "2"}, {"2", "3"}});
  const auto p = fiedler_vector_unweighted_lanczos(path, 96, 1e-8).value();
  // The second smallest eigenvalue of a four-node path is 2 - 2 cos(pi / 4), or 2 - sqrt(2).
  expect_fiedler(path, p, 2.0 - std::sqrt(2.0));
  EXPECT_LT(p[0] * p[3], 0.0);
  EXPECT_LT(std::fabs(p[1]), std::fabs(p[0]));
  EXPECT_LT(std::fabs(p[2]), std::fabs(p[3]));
  // The 5-cycle's Fiedler value has multiplicity two; max_iter 0 acts as 2.
  const Graph c5 = make({}, {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"3", "4"}, {"4", "0"}});
  // This is 2 - 2 cos(2 pi / 5). As its eigenvectors span a plane, the test checks defining
  // properties instead of fixed components.
  const double l5 = 1.3819660112501055;
  expect_fiedler(c5, fiedler_vector_unweighted_lanczos(c5, 96, 1e-8).value(), l5);
  EXPECT_EQ(fiedler_vector_unweighted_lanczos(c5, 0, 1e-8), fiedler_vector_unweighted_lanczos(c5, 2, 1e-8));
}

}  // namespace
}  // namespace vko_algorithms::testing
