// Node similarity: SimRank over neighbour rows, and the exhaustive search of
// least-cost node mappings for the graph edit distance of two small graphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

struct SimRankOptions {
  std::uint64_t max_iterations = 100;
  double importance_factor = 0.9;
  double tolerance = 1e-4;
};

// The dense n x n SimRank matrix (row-major by node index) of the
// neighbour rows `rows` (n of them): S starts as the identity; each
// iteration sets S'[u][k] = C / (|N(k)| |N(u)|) * sum over a in N(u), then
// b in N(k), in row order, of S[a][b], for u < k with both rows non-empty
// (0 otherwise), and stops when the largest entry change (NaN changes
// skipped) is below the tolerance or after max_iterations iterations (none:
// the identity). Throws std::bad_alloc when two matrices cannot be had.
std::vector<double> simrank_matrix(const vko_classes::FlatRows& rows, std::size_t n, const SimRankOptions& options);

// The matrix of an undirected store (its adjacency rows) and of a directed
// store (its predecessor rows).
std::vector<double> simrank_similarity(const vko_classes::Graph& g, const SimRankOptions& options);
std::vector<double> simrank_similarity_directed(const vko_classes::digraph::DiGraph& g,
                                                const SimRankOptions& options);
// One entry of the undirected matrix; 0.0 when either index is none.
double simrank_similarity_pair(const vko_classes::Graph& g, std::optional<std::size_t> source,
                               std::optional<std::size_t> target, const SimRankOptions& options);

// ---- graph edit distance under unit costs ----

// Injective partial mappings of n1 nodes into n2 nodes:
// sum over k of C(n1, k) * n2! / (n2 - k)!, saturated just past `cap`.
std::uint64_t partial_mapping_count(std::size_t n1, std::size_t n2, std::uint64_t cap);

// The least-cost mappings, each as its (g1 index, g2 index) pairs in g1
// order (unmapped g1 nodes absent), in the order the search meets them:
// every slot tries the g2 indices in ascending order, unmapped last.
struct EditMappings {
  double cost = 0.0;
  std::vector<std::uint32_t> offsets;  // mapping i: pairs[offsets[i] .. offsets[i + 1])
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::size_t size() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
};
enum class EditSearchEnd { found, none_within_bound, too_many_best };

struct EditSearchResult {
  EditSearchEnd end = EditSearchEnd::found;
  EditMappings mappings;
};

// Prices every injective partial mapping of g1's nodes into g2's: node
// deletions and insertions (n1 + n2 - 2k) plus edge deletions and insertions
// (m1 + m2 - 2f), f counting the g1 edges between distinct mapped nodes whose
// images are joined the same way in g2 (a self-loop is never matched). A
// mapping costing more than `upper_bound` is dropped (a NaN bound drops
// none); costs within 1e-12 of the least tie. More than `max_best` least-cost
// mappings end as too_many_best.
EditSearchResult edit_distance_mappings(const vko_classes::Graph& g1, const vko_classes::Graph& g2,
                                        std::optional<double> upper_bound, std::size_t max_best);
EditSearchResult edit_distance_mappings(const vko_classes::digraph::DiGraph& g1,
                                        const vko_classes::digraph::DiGraph& g2, std::optional<double> upper_bound,
                                        std::size_t max_best);

}  // namespace vko_algorithms
