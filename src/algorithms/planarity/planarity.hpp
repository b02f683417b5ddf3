// Planarity: the left-right test, a planar embedding read from the same
// state, and the edge-deletion Kuratowski subgraph.
//
// Every kernel reads the undirected simple store as a loopless simple graph:
// self-loops are skipped, and the rows list each neighbour once, in the
// store's reference edge order (nodes in insertion order, each node's row in
// order, a pair taken from the end whose row comes first). Every order below
// (edge ids in orientation order, roots in node order, stable sorts) fixes
// the embedding returned, so none of them may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms {

// The loopless simple rows the test runs on, compressed: node v's neighbours
// are target[offset[v] .. offset[v + 1]), and each slot is one half-edge.
struct PlanarRows {
  std::size_t n = 0;
  std::vector<std::uint32_t> offset;  // n + 1 entries
  std::vector<std::uint32_t> target;  // neighbour of each slot
  std::vector<std::uint32_t> twin;    // slot of the same edge in the neighbour's row
  std::size_t edge_count() const noexcept { return target.size() / 2; }
};

// Rows of `g` without self-loops, each unordered pair once, in reference edge order.
PlanarRows planar_rows(const vko_classes::Graph& g);

// Whether m > 3n - 6 (Euler's bound for simple planar graphs with n >= 3).
inline bool exceeds_euler_bound(std::uint64_t n, std::uint64_t m) noexcept {
  return static_cast<std::int64_t>(m) > 3 * static_cast<std::int64_t>(n) - 6;
}

// The state of one left-right test: a depth-first orientation with return
// heights, the out-edges of each node sorted by nesting depth, and a testing
// pass over a stack of conflict pairs. Both passes are iterative. The
// embedding reads the state after a true `run`; a state is run once.
class LrState {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  explicit LrState(PlanarRows rows);

  // Orientation, sort, testing; true when the graph is planar.
  bool run();

  // After a true `run`: each node's neighbours in clockwise order, starting
  // at its leftmost neighbour, as rows over the same offsets as the input.
  std::vector<std::uint32_t> embedding();

  const PlanarRows& rows() const noexcept { return rows_; }

 private:
  struct Interval {
    std::uint32_t low = kNone;
    std::uint32_t high = kNone;
    bool empty() const noexcept { return low == kNone && high == kNone; }
  };
  struct ConflictPair {
    Interval left;
    Interval right;
    void swap_sides() noexcept { std::swap(left, right); }
  };

  void orient(std::uint32_t root);
  bool test(std::uint32_t root);
  bool add_constraints(std::uint32_t ei, std::uint32_t e);
  void remove_back_edges(std::uint32_t e);
  bool conflicting(const Interval& i, std::uint32_t b) const noexcept {
    return i.high != kNone && lowpt_[i.high] > lowpt_[b];
  }
  std::int64_t lowest(const ConflictPair& p) const noexcept;
  // Stable ascending sort of every node's out-edges by nesting depth.
  void sort_out_edges();
  std::uint32_t out_begin(std::uint32_t v) const noexcept { return rows_.offset[v]; }

  PlanarRows rows_;
  std::size_t edges_ = 0;  // edges oriented so far

  // Per node.
  std::vector<std::int64_t> height_;
  std::vector<std::uint32_t> parent_edge_;
  std::vector<std::uint32_t> out_len_;  // out-edges stored at out_[offset[v] ..]
  std::vector<std::uint32_t> cursor_;

  // Per slot: the edge id of the slot's pair once oriented (the dense
  // (tail, head) -> id table), and the out-edge lists.
  std::vector<std::uint32_t> slot_edge_;
  std::vector<std::uint32_t> out_;

  // Per edge, by id.
  std::vector<std::uint32_t> edge_source_;
  std::vector<std::uint32_t> edge_target_;
  std::vector<std::uint32_t> edge_slot_;  // the slot of the head in the tail's row
  std::vector<std::int64_t> lowpt_;
  std::vector<std::int64_t> lowpt2_;
  std::vector<std::int64_t> nesting_depth_;
  std::vector<std::uint32_t> ref_;
  std::vector<std::int8_t> side_;
  std::vector<std::uint32_t> lowpt_edge_;
  std::vector<std::uint32_t> stack_bottom_;
  std::vector<std::uint8_t> test_resumed_;

  std::vector<std::uint32_t> roots_;
  std::vector<ConflictPair> conflict_stack_;
};

// Exact planarity of the store's loopless simple graph (graphs under five
// nodes are planar; Euler's bound rejects dense ones before any state).
bool is_planar_lr(const vko_classes::Graph& g);

// A planar embedding: none when the graph is not planar; otherwise, in node
// index order, each node's neighbours clockwise from its leftmost neighbour
// (`neighbours[offset[v] .. offset[v + 1])`; an isolated node has none).
struct PlanarEmbedding {
  std::vector<std::uint32_t> offset;
  std::vector<std::uint32_t> neighbours;
};
std::optional<PlanarEmbedding> planar_embedding_data(const vko_classes::Graph& g);

// An edge-minimal non-planar subgraph of a non-planar store (a subdivision of
// K5 or K3,3), none for a planar one. Each edge of a working copy is removed
// in node order and in the order of the node's row at that moment; an edge
// whose removal makes the copy planar is essential, put back and kept. The
// result holds the essential edges without attributes; its nodes are those
// that end one, in the order they first did.
std::optional<vko_classes::Graph> kuratowski_subgraph(const vko_classes::Graph& g);

}  // namespace vko_algorithms
