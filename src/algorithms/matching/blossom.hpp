// Maximum-weight matching of a general graph with integer weights: Edmonds'
// blossom algorithm in its primal-dual form, O(|V|^3).
//
// Duals are kept doubled against the weights (an edge's slack is
// y(i) + y(j) - 2 w(i, j), plus 2 z(B) for each blossom B holding both ends),
// so with integer weights every dual and every slack stays an integer; all of
// them are 64-bit, so no 32-bit weight can overflow a sum.
//
// Each stage grows alternating trees from every free vertex at once, takes
// tight edges only, shrinks odd cycles into blossoms and expands blossoms
// whose dual reaches zero; a dual step is the least of the four bounds of the
// classic method (a free vertex's dual, an edge from a tree to a free vertex,
// half an edge between two trees, a T-blossom's dual). With the
// maximum-cardinality flag the first bound is left out until no other one
// remains, so the result has the greatest number of pairs and, among those,
// the greatest weight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vko_algorithms::matching {

// An edge of the integer problem: two distinct vertex numbers and a weight.
struct SolverEdge {
  std::size_t i = 0;
  std::size_t j = 0;
  std::int32_t w = 0;
};

inline constexpr std::size_t kUnmatched = static_cast<std::size_t>(-1);

class BlossomSolver {
 public:
  // None when an edge joins a vertex to itself. The vertex count is one more
  // than the largest endpoint number.
  static std::optional<BlossomSolver> create(std::vector<SolverEdge> edges);

  void set_max_cardinality(bool on) noexcept { max_cardinality_ = on; }

  // The mate of each vertex number, kUnmatched when it is free.
  std::vector<std::size_t> solve();

  // ---- the optimality certificate left by solve() ----
  std::size_t vertex_count() const noexcept { return n_; }
  const std::vector<SolverEdge>& edges() const noexcept { return edges_; }
  // Doubled duals: vertices 0..n-1, blossoms n..2n-1 (0 for unused slots).
  const std::vector<std::int64_t>& duals() const noexcept { return dual_; }
  // The top blossom above each blossom or vertex, or -1.
  const std::vector<std::int64_t>& parents() const noexcept { return parent_; }

 private:
  explicit BlossomSolver(std::vector<SolverEdge> edges);

  std::int64_t slack(std::size_t k) const noexcept;
  void leaves(std::int64_t b, std::vector<std::int64_t>& out) const;
  void assign_label(std::int64_t w, int t, std::int64_t p);
  std::int64_t scan_blossom(std::int64_t v, std::int64_t w);
  void add_blossom(std::int64_t base, std::size_t k);
  void release_blossom(std::int64_t b);
  void expand_blossom(std::int64_t b, bool end_stage);
  void augment_blossom(std::int64_t b, std::int64_t v);
  void augment_matching(std::size_t k);

  std::vector<SolverEdge> edges_;
  std::size_t n_ = 0;
  bool max_cardinality_ = false;
  // Endpoint p of edge p / 2 is vertex endpoint_[p]; p ^ 1 is the other end.
  std::vector<std::int64_t> endpoint_;
  // Per vertex: the far endpoints of its edges.
  std::vector<std::vector<std::int64_t>> neighbend_;
  std::vector<std::int64_t> mate_;  // remote endpoint of the matched edge, or -1
  // Per vertex or blossom (2n slots).
  std::vector<int> label_;  // 0 free, 1 S, 2 T (5 while scanning)
  std::vector<std::int64_t> label_end_;
  std::vector<std::int64_t> in_blossom_;  // per vertex: its top-level blossom
  std::vector<std::int64_t> parent_;
  std::vector<std::vector<std::int64_t>> childs_;
  std::vector<std::int64_t> base_;
  std::vector<std::vector<std::int64_t>> endps_;
  std::vector<std::int64_t> best_edge_;
  std::vector<std::vector<std::int64_t>> best_edges_;
  std::vector<bool> has_best_edges_;
  std::vector<std::int64_t> unused_;
  std::vector<std::int64_t> dual_;
  std::vector<bool> allow_edge_;
  std::vector<std::int64_t> queue_;
};

}  // namespace vko_algorithms::matching
