// Cliques and independent sets over an undirected simple store's rows.
//
// Every kernel speaks node indices (positions in the store's node order) and
// takes `rank`, each node's place in the byte order of the node keys, where
// the answer is ordered or tie-broken by key bytes: comparing ranks is
// comparing keys. Neighbour sets are sorted index arrays without the node
// itself, built once per call (`neighbour_sets`).
//
//   maximal cliques    Bron-Kerbosch with pivoting on a work stack; one
//                      search serves both listing orders, the counts, the
//                      clique numbers and the maximal-clique graph
//   all cliques        breadth-first by size
//   weighted           branch and bound for the maximum-weight clique
//   approximations     Ramsey clique removal, the bucket greedy independent
//                      set and the greedy clique
// None recurses: every search keeps its own stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/common/witness.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::cliques {

using Rank = std::span<const std::uint32_t>;

// Cliques stored one after another: clique k is members[offsets[k] ..
// offsets[k + 1]).
struct CliqueList {
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint32_t> members;

  std::size_t size() const noexcept { return offsets.size() - 1; }
  std::span<const std::uint32_t> operator[](std::size_t k) const noexcept {
    return std::span<const std::uint32_t>(members).subspan(offsets[k], offsets[k + 1] - offsets[k]);
  }
  void push(std::span<const std::uint32_t> c) {
    members.insert(members.end(), c.begin(), c.end());
    offsets.push_back(members.size());
  }
};

// Sorted neighbour indices of every node, its own index left out.
CompressedRows neighbour_sets(RowView rows);

struct FindCliquesResult {
  CliqueList cliques;
  ComplexityWitness witness;  // "find_cliques_bron_kerbosch", "O(3^(n/3))"
};

// Maximal cliques, each in key byte order, the list in lexicographic order of
// the key lists (a prefix first).
FindCliquesResult find_cliques(RowView rows, Rank rank);
// The same cliques, each in node order, the list ordered by the keys of
// those lists.
CliqueList find_cliques_recursive(RowView rows, Rank rank);
// Every clique: single nodes in node order, then by size, each size in
// lexicographic order of the index lists.
CliqueList enumerate_all_cliques_index(RowView rows);
// Per node: the number of maximal cliques holding it, and the size of the
// largest of them.
std::vector<std::uint64_t> number_of_cliques(RowView rows);
std::vector<std::uint64_t> node_clique_number(RowView rows);
// The size of the largest maximal clique (0 without nodes).
std::pair<ComplexityWitness, std::uint64_t> graph_clique_number(RowView rows);
// One node per maximal clique (in find_cliques order), named by its members'
// keys joined with ","; an edge between every two cliques sharing a node.
// The new store takes the input's policy; an edge it refuses ends the build
// with the refusal.
vko_classes::StoreResult<vko_classes::Graph> make_max_clique_graph(const vko_classes::Graph& store, RowView rows, Rank rank);

struct WeightedClique {
  std::vector<std::uint32_t> nodes;  // ascending
  double weight = 0.0;
};
// The heaviest clique (weights per node index); the empty clique and 0.0 when
// none weighs more than 0. A branch is cut when the best weight reaches the
// current weight plus the candidates' positive weights.
WeightedClique max_weight_clique(RowView rows, std::span<const double> weights);
// Node weights by the general rule (missing or unreadable: 1.0).
std::vector<double> node_weights(const vko_classes::Graph& store, std::string_view weight);

struct CliqueRemoval {
  std::vector<std::uint32_t> independent;  // in key byte order
  CliqueList cliques;                      // each in key byte order, in removal order
};
CliqueRemoval clique_removal(RowView rows, Rank rank);
// One clique and one independent set of the subgraph on `nodes` (listed in
// key byte order) by the Ramsey recursion.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> ramsey_r2(RowView rows,
                                                                          std::vector<std::uint32_t> nodes);
// Minimum-degree greedy independent set, in key byte order.
std::vector<std::uint32_t> maximum_independent_set(RowView rows, Rank rank);
// A clique grown greedily from a node of largest degree, in key byte order.
std::vector<std::uint32_t> max_clique_approx(RowView rows, Rank rank);

}  // namespace vko_algorithms::cliques
