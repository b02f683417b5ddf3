// The per-call structures the link predictors share: the score memo for
// repeated pairs, the common-neighbour scratch with epoch marks, the
// per-node weight cache and the frame that walks the pairs in order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "algorithms/link_prediction/link_prediction.hpp"
#include "classes/graph.hpp"

namespace vko_algorithms::link_prediction_detail {

using vko_classes::NodeIndex;

// Below this many pairs no memo is built.
inline constexpr std::size_t kMemoFromPairs = 8;

// Scores of the unordered pairs that occur more than once among the resolved
// pairs of one call. Built in one pass over a table of pair keys (open
// addressing), which leaves each pair its key's place; the scoring pass then
// reads only a bit per place and, for repeated pairs, a stored score, so a
// call without repeats touches the key table once per pair.
class PairScoreMemo {
 public:
  PairScoreMemo(std::span<const LinkPredictionPair> pairs, bool distinct);
  // The stored score of pair number p (a repeated pair scored before), or null.
  const double* get(std::size_t p) const noexcept {
    if (place_.empty()) return nullptr;
    const std::uint32_t at = place_[p];
    return at != kNone && (stored_[at >> 6] >> (at & 63) & 1) ? &scores_[at] : nullptr;
  }
  // Keeps the score of pair number p when its pair is repeated.
  void put(std::size_t p, double score) {
    if (place_.empty()) return;
    const std::uint32_t at = place_[p];
    if (at == kNone || !(repeated_[at >> 6] >> (at & 63) & 1)) return;
    if (scores_.empty()) scores_.resize(room_);
    scores_[at] = score;
    stored_[at >> 6] |= std::uint64_t{1} << (at & 63);
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::size_t room_ = 0;                 // places in the key table
  std::vector<std::uint32_t> place_;     // per pair, its key's place (kNone: unresolved)
  std::vector<std::uint64_t> repeated_;  // one bit per place: the key occurs twice or more
  std::vector<std::uint64_t> stored_;    // one bit per place: its score is kept
  std::vector<double> scores_;           // by place, made at the first repeated pair
};

// Marks one node per index with the epoch of the current search, so a search
// costs the two rows it reads and the marks are cleared only when the epoch
// wraps.
class CommonNeighborScratch {
 public:
  explicit CommonNeighborScratch(std::size_t n) : marks_(n, 0) {}
  // The indices present in both rows, each once, in the longer row's order
  // (row b's when they are as long). The endpoints stay in: u is a common
  // neighbour of (u, v) when it has a self-loop and is adjacent to v.
  std::span<const NodeIndex> collect_from_rows(std::span<const NodeIndex> a, std::span<const NodeIndex> b) {
    const bool a_longer = a.size() > b.size();
    return collect_in_order(a_longer ? a : b, a_longer ? b : a);
  }
  // The indices of `scanned` present in `marked`, each once, in the order of
  // `scanned`.
  std::span<const NodeIndex> collect_in_order(std::span<const NodeIndex> scanned, std::span<const NodeIndex> marked) {
    common_.clear();
    if (epoch_ == std::numeric_limits<std::uint32_t>::max()) {
      std::fill(marks_.begin(), marks_.end(), 0);
      epoch_ = 1;
    } else {
      ++epoch_;
    }
    common_.reserve(marked.size());
    for (NodeIndex w : marked) marks_[w] = epoch_;
    for (NodeIndex w : scanned) {
      if (marks_[w] == epoch_) {
        common_.push_back(w);
        marks_[w] = 0;
      }
    }
    return common_;
  }
  // Room for the terms of the current pair, emptied.
  std::vector<double>& terms(std::size_t room) {
    terms_.clear();
    terms_.reserve(room);
    return terms_;
  }

 private:
  std::vector<std::uint32_t> marks_;
  std::uint32_t epoch_ = 0;
  std::vector<NodeIndex> common_;
  std::vector<double> terms_;
};

// One weight per node, computed on first use (NaN until then).
class NodeWeightCache {
 public:
  explicit NodeWeightCache(std::size_t n) : w_(n, std::numeric_limits<double>::quiet_NaN()) {}
  template <class Weight>
  double get(NodeIndex i, Weight&& weight) {
    double& w = w_[i];
    if (std::isnan(w)) w = weight(i);
    return w;
  }

 private:
  std::vector<double> w_;
};

// The sum of `terms` sorted ascending, from -0.0.
inline double sorted_sum(std::vector<double>& terms) {
  std::sort(terms.begin(), terms.end());
  double s = -0.0;
  for (double t : terms) s += t;
  return s;
}

// Row i of the store; empty past the last row.
inline std::span<const NodeIndex> row_of(const vko_classes::FlatRows& rows, NodeIndex i) {
  return rows.source()(i);
}

// The rows of a pair's endpoints (both empty when the pair is unresolved).
struct PairRows {
  std::span<const NodeIndex> u, v;
};
inline PairRows rows_of(const vko_classes::FlatRows& rows, const LinkPredictionPair& p) {
  if (!p.resolved) return {};
  return {row_of(rows, p.u), row_of(rows, p.v)};
}

// The frame of every predictor: each pair in order, a repeated pair's score
// taken from the memo once computed.
template <class Score>
std::vector<double> score_pairs(std::span<const LinkPredictionPair> pairs, bool distinct, Score&& score) {
  PairScoreMemo memo(pairs, distinct);
  std::vector<double> out;
  out.reserve(pairs.size());
  for (const LinkPredictionPair& p : pairs) {
    if (!p.resolved) {
      out.push_back(score(p));
      continue;
    }
    const std::size_t at = out.size();
    if (const double* kept = memo.get(at)) {
      out.push_back(*kept);
      continue;
    }
    const double s = score(p);
    memo.put(at, s);
    out.push_back(s);
  }
  return out;
}

}  // namespace vko_algorithms::link_prediction_detail
