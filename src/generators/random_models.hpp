// The seeded models that pair stubs or grow a graph step by step: random
// regular graphs, random lobsters, the stochastic block model and the
// scale-free directed multigraph.
//
// Sizes are checked before anything is allocated: a node count past what a
// node index holds, or a list longer than memory can hold, throws
// std::bad_alloc (MemoryError in Python) with nothing built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "generators/generator.hpp"

namespace vko_generators {

using MultiDiGraphReport = GeneratorReport<vko_classes::digraph::MultiDiGraph>;

// ---- random regular graphs ----------------------------------------------

// The refusal of a (d, n) pair no d-regular graph exists for: "n*d must be
// even, got n={}, d={}" first, then "d must be < n, got n={}, d={}";
// nothing for d = 0 with n > 0 (n isolated nodes). n * d must fit 64 bits.
std::optional<std::string> regular_refusal(std::uint64_t n, std::uint64_t d);

// The accepted pairs (u, v), u < v, of the pairing run in the order the
// reference's edge set receives them: range-major stubs, leftovers in order
// of first appearance, attempts until one succeeds, each continuing the same
// random stream. Empty (nothing drawn) for n = 0 or d = 0. Expects a pair
// regular_refusal accepts; more stubs than a node index or memory holds
// throw std::bad_alloc.
std::vector<vko_classes::IndexPair> random_regular_edge_insertion_order(std::uint64_t n, std::uint64_t d,
                                                                        std::uint64_t seed);

// GraphGenerator::random_regular_graph: validate_n (20000), the refusals,
// then up to 100 attempts of node-major stubs with leftovers by node index;
// the accepted pairs go into the store in acceptance order, pass after pass.
GenResult<GraphReport> random_regular_graph(GraphGenerator& gen, std::uint64_t n, std::uint64_t d,
                                            std::uint64_t seed);

// ---- random lobster ------------------------------------------------------

struct Lobster {
  std::uint64_t node_count = 0;
  std::vector<vko_classes::IndexPair> edges;  // spine, then legs and leaves as drawn
};
// The spine of round(2 * random() * n) nodes, then per spine node its legs
// (while random() < |p1|) and per leg its leaves (while random() < |p2|).
// Refuses |p1| >= 1 or |p2| >= 1 before any draw (operation
// "random_lobster_graph"); a NaN never adds a node.
GenResult<Lobster> random_lobster_edge_insertion_order(std::uint64_t n, double p1, double p2, std::uint64_t seed);

// ---- stochastic block model ----------------------------------------------

// The strict store on the nodes 0 .. N-1 (N the sum of `sizes`, block after
// block) with the pair (i, j), i < j, joined when the pair's output of the
// MMIX linear congruential generator (state seed + 1) falls below
// p[block i][block j]. Every pair takes one output, in row-major order.
// `p` holds one row of at least sizes.size() entries per block (the caller
// checks the shape). A sum past 64 bits or memory throws std::bad_alloc.
vko_classes::Graph stochastic_block_model(std::span<const std::uint64_t> sizes,
                                          std::span<const std::vector<double>> p, std::uint64_t seed);

// ---- scale-free directed multigraph --------------------------------------

struct ScaleFreeParams {
  double alpha = 0.41;
  double beta = 0.54;
  double gamma = 0.05;
  double delta_in = 0.2;
  double delta_out = 0.0;
};

// GraphGenerator::scale_free_graph: grows `initial` (or the 3-cycle) one
// edge per step until it holds max(n, 3) nodes; new nodes take the numbers
// after the largest numeric node. The store's policy is replaced by the
// generator's at the end.
GenResult<MultiDiGraphReport> scale_free_graph(GraphGenerator& gen, std::uint64_t n, const ScaleFreeParams& params,
                                               std::uint64_t seed,
                                               std::optional<vko_classes::digraph::MultiDiGraph> initial);

}  // namespace vko_generators
