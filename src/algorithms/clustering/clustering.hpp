// The triangle family: per-node triangle counts, local clustering
// coefficients (undirected and directed), their average, transitivity, the
// sampled estimate of the average clustering, triangle listing and the
// s-metric. Every kernel reads one simple store and returns plain records by
// node index (node order); none can fail short of memory (std::bad_alloc,
// also from pool tasks, reaches the caller).
//
// Counting: each edge but the self-loops is kept once, at its endpoint of
// lower rank (nodes ranked by row size, then index), and each triangle
// is found once at its lowest node through byte marks on that node's upward
// row; where every row is short, the rows are read as they lie, ranked by
// index alone. From kParallelCensusNodes nodes on the census runs in blocks
// of node indices on the shared oneTBB pool, each worker with its own count
// and mark arrays, folded by integer addition: the result never depends on
// the worker count or the schedule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

// Node count from which the census and the transitivity pass go parallel.
inline constexpr std::size_t kParallelCensusNodes = 500;

struct TrianglesResult {
  std::vector<std::uint64_t> counts;  // by node index
  ComplexityWitness witness;          // "triangle_count"
};

// Triangles through every node.
TrianglesResult triangles(const vko_classes::Graph& g);

struct ClusteringCoefficientResult {
  std::vector<double> scores;  // by node index
  ComplexityWitness witness;
  double average_clustering = 0.0;
  double transitivity = 0.0;   // 0.0 from the directed kernel
};

// Local clustering c(v) = T(v) / (d'(v)(d'(v) - 1) / 2), d' the degree
// without the self-loop, 0.0 below d' = 2; the average adds the coefficients
// in node order from -0.0 and divides by n; transitivity = 2 * 3t / S2 with
// S2 = sum of d'(d' - 1) (0.0 when S2 = 0).
ClusteringCoefficientResult clustering_coefficient(const vko_classes::Graph& g);

// Directed clustering over predecessor and successor rows (self-loops left
// out): t / (2 * (d(d - 1) - 2b)) with d = in + out degree and b the
// reciprocated neighbours; average from +0.0 in node order.
ClusteringCoefficientResult clustering_coefficient_directed(const vko_classes::digraph::DiGraph& g);

// 6 * triangles / sum of d'(d' - 1); 0.0 for no nodes or a zero sum.
double transitivity(const vko_classes::Graph& g);

// The share of `trials` sampled wedges that are closed, drawn as CPython's
// random.Random(seed) draws: all node indices first (floor(random() * n)),
// then per node with at least two stored row entries two distinct row
// positions as `sample(row, 2)` picks them. NaN for 0 trials.
double approx_average_clustering(const vko_classes::Graph& g, std::uint64_t trials, std::uint64_t seed);

// Every triangle once as node indices (a, b, c) ascending in byte order of
// the node names; groups of one smallest node in node order, middle nodes in
// that node's row order, third nodes in the middle node's row order.
struct IndexTriple {
  std::uint32_t a, b, c;
};
std::vector<IndexTriple> all_triangles(const vko_classes::Graph& g);

// Sum over the edges of the product of the endpoint degrees (a self-loop
// counts twice in a degree, its edge once), exact in 128 bits and then
// rounded to the nearest double.
double s_metric(const vko_classes::Graph& g);

}  // namespace vko_algorithms
