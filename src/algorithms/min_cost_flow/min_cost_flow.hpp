// Minimum-cost flows: successive shortest paths over a store's edges, and the
// integer network simplex over flat arrays.
//
// The store kernel. Every edge u -> v (u != v, in the store's edge order; each
// parallel edge of a multigraph on its own) is one arc with its own capacity
// and cost and its own reverse residual arc. Readings (RoveVazir::as_f64: Bool
// 1 / 0, Int, Float, a parsed String; a Map or an unparsable text counts as
// absent): demand absent 0, capacity absent the largest finite float (an
// unbounded arc), cost absent 0. A node's excess is its negated demand.
//
// Solving: demands that do not balance within 1e-10 are unfeasible. Every
// negative cycle of the residual network is cancelled first (its bottleneck
// pushed; a cycle of unbounded arcs only makes the problem unbounded). Then,
// while some node supplies and some node demands more than 1e-10, the first
// supply node in node order sends to the first demand node (the first it
// reaches, when that one is out of its reach) along one cheapest residual
// path as much as the path, the supply and the demand allow; a supply that
// reaches no demand leaves the problem unfeasible. Among
// tied cheapest paths the one taken is the one a pass-wise Bellman-Ford
// search (nodes in index order, rows in arc order, a move only on a gain
// over 1e-10) would leave; it is found by Dijkstra on reduced costs and a
// second label-setting over the tight arcs. Every residual network met is
// free of negative cycles, so the flow found is optimal; its cost is summed
// with the edges' own costs. Rows hold their arcs in arc order (an arc, then
// its reverse, edge after edge): the run is deterministic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"

namespace vko_algorithms {

// ---- successive shortest paths over a store ----

struct MinCostArc {
  std::uint32_t tail = 0;
  std::uint32_t head = 0;
  double capacity = 0.0;
  double cost = 0.0;
};

// A store's network: excess by node index (store order) and arcs in edge order.
struct MinCostNetwork {
  std::vector<double> excess;
  std::vector<MinCostArc> arcs;
};

MinCostNetwork min_cost_network(const vko_classes::digraph::DiGraph& g, std::string_view demand,
                                std::string_view capacity, std::string_view weight);
MinCostNetwork min_cost_network(const vko_classes::digraph::MultiDiGraph& g, std::string_view demand,
                                std::string_view capacity, std::string_view weight);

enum class MinCostStatus : std::uint8_t { optimal, unfeasible, unbounded, limit };

struct MinCostFlowResult {
  MinCostStatus status = MinCostStatus::optimal;
  std::vector<double> flow;  // by arc, when optimal
  double cost = 0.0;         // sum over the arcs of flow times cost, in arc order
};

MinCostFlowResult solve_min_cost_flow(const MinCostNetwork& net);

// The status and cost of solve_min_cost_flow(net), the same float, without
// the flow. When every demand, cost and finite capacity is a whole number,
// no cost is negative and the sums involved are exact in doubles, the
// integer network simplex finds the optimum; its cost is then the one
// optimum summed exactly, as the paths' flow would sum it (and the paths
// would need no more augmentations than the limit allows). Any other network,
// and one the simplex finds without an optimum, goes to the paths, which
// give their own status.
MinCostFlowResult min_cost_flow_status_and_cost(const MinCostNetwork& net);

// ---- integer network simplex ----

namespace network_simplex_int {

inline constexpr std::int64_t kUnbounded = 9223372036854775807;

// Input that the simplex cannot take: `argument` names the array at fault.
struct InputError {
  enum class Kind : std::uint8_t { value, overflow } kind = Kind::value;
  std::string argument;
  std::string message;
};

struct Result {
  std::uint8_t status = 0;  // 0 optimal, 1 infeasible, 2 unbounded
  __int128 cost = 0;        // exact sum of flow times weight
  std::vector<std::int64_t> flows;
};

// Checks that the edge arrays have one length, ends below n, capacities of 0
// or more, and magnitudes whose artificial bound, potentials and reduced
// costs fit in signed 64 bits. With no nodes nothing is checked (nothing is
// read).
std::optional<InputError> check_input(std::span<const std::int64_t> demands, std::span<const std::uint64_t> sources,
                                      std::span<const std::uint64_t> targets, std::span<const std::int64_t> capacities,
                                      std::span<const std::int64_t> weights);

// The primal network simplex on checked input (kUnbounded: an unbounded
// arc). Arcs of capacity 0 never enter the basis.
Result network_simplex_int(std::span<const std::int64_t> demands, std::span<const std::uint64_t> sources,
                           std::span<const std::uint64_t> targets, std::span<const std::int64_t> capacities,
                           std::span<const std::int64_t> weights);

}  // namespace network_simplex_int

}  // namespace vko_algorithms
