// Branchings and spanning arborescences of directed simple stores: Edmonds'
// algorithm over keyed edges, the optimal branchings and arborescences built
// on it, the shape tests, and the ordered enumeration of arborescences under
// included / excluded edge marks.
//
// Weights (`branching_weight`): the edge's value under the name, read as
// for the other weighted kernels (Bool 1 or 0, Int converted, Float itself,
// String parsed); no value, a Map, an unparsable text or a non-finite
// reading give the caller's default, which is used as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "algorithms/spanning/spanning.hpp"
#include "classes/digraph/digraph.hpp"

namespace vko_algorithms {

// ---- Edmonds ----

// One keyed edge of Edmonds' input, endpoints as node positions. `mark`:
// included edges are taken first, excluded ones never.
struct DirectedWeightedKeyEdge {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  std::uint64_t key = 0;
  double weight = 0.0;
  PartitionState mark = PartitionState::open;
};

// The keys of the chosen edges in ascending order, or the text of the one
// input-dependent failure: a circuit made only of included edges that no
// chosen edge enters.
struct EdmondsKeys {
  std::vector<std::uint64_t> keys;
  std::optional<std::string> error;
};

// Maximum-weight branching of the multigraph on `node_count` nodes (visited
// in position order). Each node takes its heaviest open in-edge (the first of
// equal weights in predecessor order, parallel edges in input order), an
// included one at once, none weighing 0 or less; a closed circuit becomes a
// new last node whose in-edges weigh (w + least circuit edge) - circuit edge
// into their target, and the walk restarts. Expansion opens each circuit at
// the edge entering it, a root circuit at its least open edge. Per level only
// the circuit and the edges redirected into it are kept.
EdmondsKeys edmonds_exact_maximum_branching_keys(std::size_t node_count,
                                                 const std::vector<DirectedWeightedKeyEdge>& edges);

// ---- branchings and arborescences ----

struct BranchingEdge {
  std::string source;
  std::string target;
  double weight = 0.0;  // as read from the graph
};

struct BranchingResult {
  std::vector<BranchingEdge> edges;  // in sort_branching_edges order
  ComplexityWitness witness;
  double total_weight = -0.0;  // summed in edge order from -0.0
};

double branching_weight(const vko_classes::digraph::DiGraph& g, std::size_t u, std::size_t v, std::string_view attr,
                        double fallback);

// Stable: source bytes, target bytes, then weight ascending (NaN never first).
void sort_branching_edges(std::vector<BranchingEdge>& edges);
BranchingResult branching_result(std::string algorithm, std::size_t node_count, std::size_t edge_count,
                                 std::vector<BranchingEdge> edges);

// A result, nothing, or the text of Edmonds' failure on a circuit that has
// no edge to give up (its edges all included or weighing +infinity, e.g.
// through an infinite default) and that no chosen edge enters.
struct BranchingOutcome {
  std::optional<BranchingResult> result;
  std::optional<std::string> error;
};

// Always a result unless `error`.
BranchingOutcome maximum_branching(const vko_classes::digraph::DiGraph& g, std::string_view attr, double fallback);
BranchingOutcome minimum_branching(const vko_classes::digraph::DiGraph& g, std::string_view attr, double fallback);
// No result when the store is empty or has no spanning arborescence.
BranchingOutcome maximum_spanning_arborescence(const vko_classes::digraph::DiGraph& g, std::string_view attr,
                                               double fallback);
BranchingOutcome minimum_spanning_arborescence(const vko_classes::digraph::DiGraph& g, std::string_view attr,
                                               double fallback);

// Shape tests. An arborescence: at least one node, in-degrees at most 1, one
// root, n = m + 1, weakly connected. A branching: in-degrees at most 1 and
// every weak component a tree (the empty store is one).
bool is_branching(const vko_classes::digraph::DiGraph& g);
bool is_arborescence(const vko_classes::digraph::DiGraph& g);
// The same test over `node_count` nodes and arcs given as position pairs.
bool is_arborescence(std::size_t node_count, const std::vector<vko_classes::IndexPair>& arcs);

// ---- partitions ----

// Marks by (source, target) position; absent pairs are open. Pairs that are
// no edges are dropped; a pair in both lists is excluded.
PartitionMap build_initial_arborescence_partition(const vko_classes::digraph::DiGraph& g,
                                                  const std::vector<std::pair<std::string, std::string>>& included,
                                                  const std::vector<std::pair<std::string, std::string>>& excluded);

// The best spanning arborescence that keeps to the marks (a node with one
// included in-edge loses its other in-edges; an included cycle admits none).
BranchingOutcome spanning_arborescence_with_partition(const vko_classes::digraph::DiGraph& g,
                                                           std::string_view attr, const PartitionMap& partition,
                                                           bool minimum, double fallback);

// Up to `max_count` spanning arborescences in order of total weight
// (ascending when minimising), each as its arcs (node positions of g) in g's
// edge order, over g's node names kept once. `max_count` 0 lists none,
// without searching; no node or one node: one arborescence without arcs.
struct ArborescenceListing {
  std::vector<std::string> names;
  std::vector<std::vector<vko_classes::IndexPair>> arborescences;
  std::optional<std::string> error;
};
ArborescenceListing arborescence_iterator_ordered_with_partition(
    const vko_classes::digraph::DiGraph& g, std::string_view weight, bool minimum, std::uint64_t max_count,
    const std::vector<std::pair<std::string, std::string>>& included,
    const std::vector<std::pair<std::string, std::string>>& excluded);

}  // namespace vko_algorithms
