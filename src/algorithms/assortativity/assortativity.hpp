// The mixing family: degree pairs over the edges, degree and attribute mixing
// counts, and the assortativity coefficients (degree, directed degree,
// numeric and categorical attribute). Every kernel reads one borrowed simple
// store, never fails short of memory and reports an undefined coefficient as
// 0.0 or NaN.
//
// Edge walk: the undirected degree pairs, degree mixing and degree
// coefficient visit the edges in the store's reference edge order (node index
// ascending, each row in row order, an entry t of row k taken when t >= k:
// every edge once, a self-loop once), which is the order of
// Graph::edges_ordered_borrowed; the attribute mixing and numeric counts take
// every row entry instead (the same counts, as counts do not depend on their
// order); the directed kernels walk node order and each successor row in row
// order.
//
// Degrees: the degree pairs use row lengths (a self-loop once); the degree
// mixing and the degree coefficient use Graph::degree (a self-loop twice,
// standing for two equal pairs in the coefficient). Directed degrees are
// successor and predecessor row lengths (a self-loop once in each).
//
// Attribute values come by node index (NodeValues: null where the node lacks
// the attribute), each read once: as text (RoveVazir::as_str, "" without the
// attribute) for the categorical kernels, as a number (RoveVazir::as_f64, 0.0
// where it gives none) for the numeric one, which also takes the numbers
// themselves (NodeNumbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <span>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

// (degree at one end, degree at the other end).
using DegreePair = std::pair<std::uint64_t, std::uint64_t>;

// Counts of value pairs (i, j), i and j below a value count k: a dense k x k
// table while it is small or no larger than the pairs expected, else the pairs
// themselves, counted when read.
// Read back as rows of non-zero entries with ascending columns.
class PairCounts {
 public:
  explicit PairCounts(std::size_t k, std::uint64_t expected_pairs = 0);
  std::size_t value_count() const noexcept { return k_; }
  std::uint64_t total() const noexcept { return total_; }
  bool empty() const noexcept { return total_ == 0; }
  void add(std::uint32_t i, std::uint32_t j) {
    ++total_;
    if (dense_.empty()) {
      pairs_.emplace_back(i, j);
    } else {
      ++dense_[static_cast<std::size_t>(i) * k_ + j];
    }
  }

  // add(value_of[k], value_of[t]) for every entry t of every row k of `g`
  // (value_of by node index, each below the value count).
  void add_row_entries(const vko_classes::Graph& g, std::span<const std::uint32_t> value_of);

  // Non-zero entries by row: row i is entries[offsets[i] .. offsets[i + 1]),
  // columns ascending.
  struct Rows {
    std::vector<std::size_t> offsets;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> entries;
  };
  Rows rows() const;

 private:
  std::size_t k_;
  std::uint64_t total_ = 0;
  std::vector<std::uint64_t> dense_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
};

// One attribute's value per node index; null where the node lacks it.
using NodeValues = std::span<const vko_runtime::RoveVazir* const>;
// One attribute's value per node index as a number (RoveVazir::as_f64, 0.0
// where it gives none); nothing where the node lacks it.
using NodeNumbers = std::span<const std::optional<double>>;
// The values `g` stores for `attribute`, by node index.
std::vector<const vko_runtime::RoveVazir*> stored_node_values(const vko_classes::Graph& g,
                                                              std::string_view attribute);

// Degree mixing: (x degree, y degree) -> count.
struct DegreePairHash {
  std::size_t operator()(const DegreePair& p) const noexcept {
    return std::hash<std::uint64_t>{}(p.first * 0x9e3779b97f4a7c15ULL ^ p.second);
  }
};
using DegreeMixing = std::unordered_map<DegreePair, std::uint64_t, DegreePairHash>;

// Attribute mixing: the distinct texts of the nodes (numbered by first
// appearance in node order) and the counts of (text at one end, text at the
// other end) by those numbers; an edge between two nodes in both
// orientations, a self-loop once.
struct AttributeMixing {
  std::vector<std::string> values;
  PairCounts counts{0};
};

struct DegreeAssortativityResult {
  ComplexityWitness witness;  // "degree_assortativity" / "degree_assortativity_directed"
  double coefficient = 0.0;
};

// (row length of a, row length of b) per edge, in the reference edge order.
std::vector<DegreePair> node_degree_xy(const vko_classes::Graph& g);
// Per arc a -> b in node and row order: (degree of a chosen by x, degree of b
// chosen by y), "in" choosing the predecessor row length, "out" the successor
// row length and any other text their sum.
std::vector<DegreePair> node_degree_xy_directed(const vko_classes::digraph::DiGraph& g, std::string_view x,
                                                std::string_view y);
// Degrees (a self-loop twice) at the ends of every edge, counted in both
// orientations (a self-loop once).
DegreeMixing degree_mixing_dict(const vko_classes::Graph& g);
// (out-degree of u, in-degree of v) per arc u -> v.
DegreeMixing degree_mixing_dict_directed(const vko_classes::digraph::DiGraph& g);
AttributeMixing attribute_mixing_dict(const vko_classes::Graph& g, NodeValues values);

// Categorical assortativity from the attribute mixing: with M the counts
// over their total, (trace M - sum(M.M)) / (1 - sum(M.M)); 0.0 without edges,
// NaN when |1 - sum(M.M)| < 1e-15. The trace adds the diagonal by value
// number; sum(M.M) adds, for each row j and column l ascending, the partial
// sum over i ascending of M[i][l] * M[j][i] (non-zero entries only). Where
// that product would take more than kMixingProductWork steps (a value met at
// very many edge ends, each of them with a value of its own) it adds instead,
// for each value i ascending, (column sum i) * (row sum i), the same sum
// rounded otherwise, in time linear in the non-zero entries.
inline constexpr std::uint64_t kMixingProductWork = std::uint64_t{1} << 27;
double attribute_assortativity(const AttributeMixing& mixing);
double attribute_assortativity(const vko_classes::Graph& g, NodeValues values);

// Pearson correlation of the degrees (a self-loop twice) at the two ends of
// every edge, each edge in both orientations; 0.0 without edges, NaN when the
// denominator is below 1e-15 in absolute value. Running sums in the reference
// edge order.
DegreeAssortativityResult degree_assortativity_coefficient(const vko_classes::Graph& g);
// Pearson correlation of (out-degree of the source, in-degree of the target)
// over the arcs; NaN without arcs or with a constant side.
DegreeAssortativityResult degree_assortativity_coefficient_directed(const vko_classes::digraph::DiGraph& g);
// Numeric assortativity of the values through the normalised mixing matrix
// of the distinct values (sorted by their bit patterns read as unsigned
// integers); an edge counts when both ends hold the attribute. 0.0 without a
// value or without a counted edge, NaN when sqrt(vara * varb) is below 1e-15
// in absolute value. The numerator runs over all f x f value pairs (those of
// a value met at no counted edge add exact zeros and are passed over while no
// product of two values overflows).
double numeric_assortativity_coefficient(const vko_classes::Graph& g, NodeValues values);
double numeric_assortativity_coefficient(const vko_classes::Graph& g, NodeNumbers numbers);

// Calls f(k, t) for every entry t of every row k, rows in node order: every
// edge between two nodes in both orientations, a self-loop once. Counts that
// take an edge's two orientations come out as from the reference edge walk,
// without a test per entry.
template <class F>
void for_each_row_entry(const vko_classes::Graph& g, F&& f) {
  const vko_classes::FlatRows& rows = g.adjacency();
  const std::size_t n = rows.size();
  for (std::size_t k = 0; k < n; ++k) {
    const auto kk = static_cast<vko_classes::NodeIndex>(k);
    for (vko_classes::NodeIndex t : rows[k]) f(kk, t);
  }
}

// Calls f(u, v) for every edge of `g` in the reference edge order.
template <class F>
void for_each_reference_edge(const vko_classes::Graph& g, F&& f) {
  for_each_row_entry(g, [&](vko_classes::NodeIndex k, vko_classes::NodeIndex t) {
    if (t >= k) f(k, t);
  });
}

}  // namespace vko_algorithms
