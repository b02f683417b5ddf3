// Cut measures of node sets: cut sizes, volumes, normalized cut size,
// conductance, the four expansions, and edge and node boundaries.
//
// Node sets arrive as bunches: the caller's items in order, repeats and
// items that name no node of the store included, each resolved to its node
// index (resolve_bunch does it for canonical node keys; the Python layer
// resolves its node objects itself). Every kernel first turns a bunch into a
// node mask and the distinct index list (node_mask_and_indices), so
// membership is one byte read per row entry and the walks visit only the
// named nodes. A node's row is its adjacency row
// (Graph) or its successor row (DiGraph), in row order. Boundaries answer in
// node indices of the store; every projection keeps the graph's node order.
//
// Orders that decide results:
// - The edge boundary with a second set T walks the distinct nodes of S in
//   the order first named, each row in order, and judges each undirected edge
//   once, from the endpoint walked first; an edge whose both ends lie in S is
//   judged from the one named first (a self-loop once).
// - Weighted cut sizes add the weights of those boundary lists in list order,
//   from -0.0 (an empty weighted cut is -0.0, an unweighted one +0.0); the
//   directed form sums the S side and the T side apart and adds the two.
// - Weighted volumes walk the distinct names in the order first named, each
//   node's row summed in row order from -0.0, the node sums added to +0.0.
// - Counts are exact 64-bit integers; each ratio divides once.
//
// Weights: an edge's attribute under the weight name by the rule of
// rows/weights.hpp (missing, a map, an unparsable text or a non-finite
// reading count 1.0). No kernel fails; none touches Python.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "algorithms/shortest_paths/weight_rows.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms {

using Names = std::span<const std::string_view>;
using OptionalWeight = std::optional<std::string_view>;

// A node bunch resolved against a store: each item's node index in the
// caller's order (kNoNode, weight_rows.hpp, for an item that is no node), and the number of
// distinct names among the items that are no node.
struct Bunch {
  std::vector<vko_classes::NodeIndex> items;
  std::size_t absent_distinct = 0;
};
// An absent second bunch (T the complement of S).
using OptionalBunch = const Bunch*;

// The number of distinct names (for Bunch::absent_distinct).
std::size_t count_distinct(std::vector<std::string_view> names);
Bunch resolve_bunch(const vko_classes::Graph& g, Names names);
Bunch resolve_bunch(const vko_classes::digraph::DiGraph& g, Names names);

// One flag per node index (1 for every node named at least once) and the
// indices of the named nodes in the order first named, each once.
struct NodeMask {
  std::vector<std::uint8_t> mask;
  std::vector<vko_classes::NodeIndex> indices;
};
NodeMask node_mask_and_indices(std::size_t node_count, const Bunch& bunch);
NodeMask node_mask_and_indices(const vko_classes::Graph& g, Names names);
NodeMask node_mask_and_indices(const vko_classes::digraph::DiGraph& g, Names names);

// ---- cut sizes and volumes ----

// Edges joining S and T (T absent: every node outside S), each once; a
// self-loop only at a node of both sets. Weighted: the weights summed over
// edge_boundary(S, T) in its order.
double cut_size(const vko_classes::Graph& g, const Bunch& s, OptionalBunch t, OptionalWeight weight);
// Directed edges counted once for each side they qualify from: an edge
// a -> b counts when a is in S and (b in T, or b in S and a in T), and again
// when a is in T and (b in S, or b in T and a in S).
double cut_size_directed(const vko_classes::digraph::DiGraph& g, const Bunch& s, OptionalBunch t, OptionalWeight weight);

// Sum of the row lengths of the distinct named nodes (a self-loop adds 1).
std::uint64_t volume(const vko_classes::Graph& g, const Bunch& names);

// cut × (1/vol(S) + 1/vol(T)); none when either volume is zero. Unweighted
// volumes: row lengths, a self-loop adding 2 undirected (1 directed).
// Weighted: row weights, a self-loop once; a NaN volume counts as non-zero.
std::optional<double> normalized_cut_size(const vko_classes::Graph& g, const Bunch& s, OptionalBunch t,
                                          OptionalWeight weight);
std::optional<double> normalized_cut_size_directed(const vko_classes::digraph::DiGraph& g, const Bunch& s,
                                                   OptionalBunch t, OptionalWeight weight);

// ---- ratios (undirected store) ----
// c is the number of row entries of the nodes of S that lie outside S.

// c / min(vol(S), vol(V) - vol(S)), row volumes; 0.0 when the minimum is 0.
double conductance(const vko_classes::Graph& g, const Bunch& s);
// c / min(k, n - k), k distinct nodes named; 0.0 when the minimum is 0.
double edge_expansion(const vko_classes::Graph& g, const Bunch& s);
// (nodes standing in some row of S, members of S included) / the item
// count (repeats included); NaN for no items.
double node_expansion(const vko_classes::Graph& g, const Bunch& s);
// c / (k × (n - k)), k distinct items, nodes or not; 0.0 when that divisor
// is not positive (no names, k >= n).
double mixing_expansion(const vko_classes::Graph& g, const Bunch& s);
// c / (number of items); 0.0 for no items.
double boundary_expansion(const vko_classes::Graph& g, const Bunch& s);

// ---- boundaries ----

// A boundary list written in place: room is taken without making its
// entries, each entry is written once, and the list keeps those counted.
// (A list may hold most of the row entries scanned; making every entry
// before writing it took about a quarter of the edge boundary's walk.)
// Throws std::bad_alloc when room cannot be had.
template <class T>
class WrittenList {
  static_assert(std::is_trivially_copy_constructible_v<T> && std::is_trivially_destructible_v<T>);

 public:
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const T* begin() const noexcept { return data_.get(); }
  const T* end() const noexcept { return data_.get() + size_; }
  const T& operator[](std::size_t i) const noexcept { return data_.get()[i]; }
  operator std::span<const T>() const noexcept { return {begin(), size_}; }

  // Room for `more` entries past the first size(); returns the first entry.
  // Entries from size() on may be written, and are kept by keep() (growing
  // keeps only the first size()).
  T* room(std::size_t more) {
    if (more > room_ - size_) grow(size_ + more);
    return data_.get();
  }
  void keep(std::size_t n) noexcept { size_ = n; }
  void push_back(const T& x) {
    room(1)[size_] = x;
    ++size_;
  }

 private:
  struct Free {
    void operator()(T* p) const noexcept { std::free(p); }
  };
  void grow(std::size_t want) {
    const std::size_t to = std::max(want, room_ + room_ / 2 + 16);
    if (to > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    T* fresh = static_cast<T*>(std::malloc(to * sizeof(T)));
    if (!fresh) throw std::bad_alloc();
    if (size_) std::uninitialized_copy_n(data_.get(), size_, fresh);  // the kept entries
    data_.reset(fresh);
    room_ = to;
  }
  std::unique_ptr<T, Free> data_;
  std::size_t size_ = 0, room_ = 0;
};
using PairList = WrittenList<vko_classes::IndexPair>;
using NodeList = WrittenList<vko_classes::NodeIndex>;

// T absent: for every named node of S in the caller's order (repeats again),
// (u, v) for every v in u's row outside S. T given: each edge judged once,
// (u, v) listed when (u in S and v in T) or (v in S and u in T).
PairList edge_boundary(const vko_classes::Graph& g, const Bunch& s, OptionalBunch t);
// The same over successor rows; with T, every out-edge of distinct S judged.
PairList edge_boundary_directed(const vko_classes::digraph::DiGraph& g, const Bunch& s, OptionalBunch t);
// Nodes outside S (and, with T, in T) standing in the rows of distinct S,
// each once, in discovery order.
NodeList node_boundary(const vko_classes::Graph& g, const Bunch& s, OptionalBunch t);
NodeList node_boundary_directed(const vko_classes::digraph::DiGraph& g, const Bunch& s, OptionalBunch t);

}  // namespace vko_algorithms
