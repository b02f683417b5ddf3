// Greedy colouring: each node in turn takes the smallest colour (0, 1, ...)
// that none of its already coloured neighbours carries; the strategy only
// fixes the order in which the nodes are coloured.
//
// Both kernels read only the borrowed store and run with the interpreter
// lock released. Results list the nodes by index in colouring order.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

struct GreedyColoringResult {
  // (node index, colour), one pair per node, in colouring order.
  std::vector<std::pair<vko_classes::NodeIndex, std::uint64_t>> coloring;
  ComplexityWitness witness;
  std::uint64_t num_colors = 0;  // the largest colour plus one; 0 without nodes
};

// Whether `strategy` orders by node names (every strategy except
// "largest_first" and "random_sequential"); those need the name order.
bool greedy_color_strategy_reads_names(std::string_view strategy) noexcept;

// Orders, by strategy text (matched exactly):
//   "largest_first"       degree descending (a self-loop counts two), ties by index
//   "smallest_last"       the reverse of repeatedly removing the node of least
//                         remaining degree (self-loop once), ties by name
//   "random_sequential"   node order
//   "DSATUR", "saturation_largest_first"
//                         greatest saturation, then degree (self-loop two),
//                         then smallest name, chosen one node at a time
//   anything else         names byte-wise ascending
// `name_order`: the node indices in canonical name order, when the caller
// has it (else sorted here when the strategy reads names).
GreedyColoringResult greedy_color_with_strategy(const vko_classes::Graph& g, std::string_view strategy,
                                                const std::vector<vko_classes::NodeIndex>* name_order = nullptr);

// Largest first by in- plus out-degree, ties by index; a node avoids the
// colours of its coloured successors only.
GreedyColoringResult greedy_color_directed_largest_first(const vko_classes::digraph::DiGraph& g);

}  // namespace vko_algorithms
