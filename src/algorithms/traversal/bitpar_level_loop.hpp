// The level loop shared by the bit-parallel batch kernels (internal to the
// traversal family).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

constexpr std::size_t bitpar_ceil_div(std::size_t a, std::size_t b) noexcept {
  return a / b + (a % b != 0 ? 1 : 0);
}

// The search of one batch over a scratch; `Flush` turns the bits that reach
// a node for the first time at a level into results.
//   flush.level(d)     once per level, before its nodes
//   flush.node(u, mask) once per node u first reached by some lane at depth d,
//                      in order of its first new bit; mask holds those lanes
template <unsigned W, class Flush>
struct BitParLevelLoop {
  static BitParRunCounts run(BitParBfsScratch<W>& s, std::span<const std::uint32_t> offsets,
                             std::span<const std::uint32_t> targets, std::size_t start,
                             std::size_t count, Flush& flush) {
    const std::size_t n = s.n_;
    if (offsets.size() != n + 1) {
      throw std::out_of_range("bit-parallel BFS: offsets do not hold n + 1 entries");
    }
    if (count > 64 * W || (count > 0 && (start >= n || count > n - start))) {
      throw std::out_of_range("bit-parallel BFS: batch outside the node range or lane width");
    }
    std::uint64_t* const seen = s.seen_.data();
    // The frontier mask of the k-th node of `frontier_nodes` is kept at
    // frontier[k * W]: expansion reads the masks in list order and each level
    // writes them in list order, so they are never looked up by node.
    std::uint64_t* const frontier = s.frontier_.data();
    std::uint64_t* const next = s.next_.data();
    // A batch left by an exception may have left bits in `next`.
    if (s.dirty_) s.next_.clear();
    s.dirty_ = true;
    s.seen_.clear();
    s.frontier_nodes_.clear();
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t v = start + j;
      const std::uint64_t bit = std::uint64_t{1} << (j % 64);
      seen[v * W + j / 64] |= bit;
      std::fill_n(frontier + j * W, W, 0);
      frontier[j * W + j / 64] = bit;
      s.frontier_nodes_.push_back(static_cast<std::uint32_t>(v));
    }
    BitParRunCounts counts;
    counts.peak_frontier = count;
    const std::uint32_t* const off = offsets.data();
    const std::uint32_t* const tg = targets.data();
    const std::size_t target_len = targets.size();
    for (std::uint64_t depth = 1; !s.frontier_nodes_.empty(); ++depth) {
      s.next_nodes_.clear();
      const std::size_t frontier_len = s.frontier_nodes_.size();
      for (std::size_t pos = 0; pos < frontier_len; ++pos) {
        const std::uint32_t v = s.frontier_nodes_[pos];
        const std::uint64_t* const fv = frontier + pos * W;
        std::uint64_t m[W];
        std::uint64_t any = 0;
        #pragma GCC unroll 8
        for (unsigned w = 0; w < W; ++w) {
          m[w] = fv[w];
          any |= m[w];
        }
        if (any == 0) continue;
        const std::uint32_t b = off[v];
        const std::uint32_t e = off[v + 1];
        if (b > e || e > target_len) {
          throw std::out_of_range("bit-parallel BFS: row outside the targets");
        }
        for (std::uint32_t k = b; k < e; ++k) {
          const std::uint32_t u = tg[k];
          if (u >= n) throw std::out_of_range("bit-parallel BFS: row entry outside the nodes");
          std::uint64_t* const su = seen + std::size_t{u} * W;
          std::uint64_t fresh[W];
          std::uint64_t any_fresh = 0;
          #pragma GCC unroll 8
          for (unsigned w = 0; w < W; ++w) {
            fresh[w] = m[w] & ~su[w];
            any_fresh |= fresh[w];
          }
          if (any_fresh == 0) continue;
          std::uint64_t* const xu = next + std::size_t{u} * W;
          std::uint64_t any_next = 0;
          #pragma GCC unroll 8
          for (unsigned w = 0; w < W; ++w) any_next |= xu[w];
          if (any_next == 0) s.next_nodes_.push_back(u);
          #pragma GCC unroll 8
          for (unsigned w = 0; w < W; ++w) {
            xu[w] |= fresh[w];
            su[w] |= fresh[w];
          }
        }
        counts.edges_scanned += e - b;
      }
      flush.level(depth);
      const std::size_t next_len = s.next_nodes_.size();
      for (std::size_t pos = 0; pos < next_len; ++pos) {
        const std::uint32_t u = s.next_nodes_[pos];
        std::uint64_t* const xu = next + std::size_t{u} * W;
        std::uint64_t* const fu = frontier + pos * W;
        flush.node(u, xu);
        #pragma GCC unroll 8
        for (unsigned w = 0; w < W; ++w) {
          fu[w] = xu[w];
          xu[w] = 0;
        }
      }
      s.frontier_nodes_.swap(s.next_nodes_);
      counts.peak_frontier =
          std::max<std::uint64_t>(counts.peak_frontier, s.frontier_nodes_.size());
    }
    s.dirty_ = false;
    return counts;
  }
};

}  // namespace vko_algorithms
