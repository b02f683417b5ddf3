// The Jaccard coefficient, the Adamic-Adar and resource allocation indices
// and preferential attachment, with the per-call structures they share.
#include <bit>
#include <cmath>

#include "algorithms/link_prediction/link_prediction.hpp"
#include "algorithms/link_prediction/pair_scoring.hpp"

namespace vko_algorithms {

namespace link_prediction_detail {

PairScoreMemo::PairScoreMemo(std::span<const LinkPredictionPair> pairs, bool distinct) {
  // An empty place_ switches the memo off: get then answers null and put does nothing.
  if (distinct || pairs.size() < kMemoFromPairs) return;
  // A power of two at least twice the number of pairs, so the table is at most half full and each
  // probe ends at its key or a free place. For 100 pairs the room is 256.
  std::size_t room = 64;  // whole words of bits
  while (room < 2 * pairs.size()) room *= 2;
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  room_ = room;
  std::vector<std::uint64_t> keys(room, kEmpty);  // pair keys by place
  repeated_.assign(room / 64, 0);
  stored_.assign(room / 64, 0);
  place_.resize(pairs.size());
  const std::size_t mask = room - 1;
  // Keeps as many top bits of the product as a place number needs: with room 256 the shift is 56,
  // leaving 8 bits for places 0 to 255.
  const unsigned shift = 64 - static_cast<unsigned>(std::countr_zero(room));
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (!pairs[p].resolved) {
      place_[p] = kNone;
      continue;
    }
    // Putting the smaller index in the high half gives (3, 7) and (7, 3) the same key.
    const NodeIndex a = std::min(pairs[p].u, pairs[p].v), b = std::max(pairs[p].u, pairs[p].v);
    const std::uint64_t k = (std::uint64_t{a} << 32) | b;
    std::size_t at = static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> shift);
    while (keys[at] != kEmpty && keys[at] != k) at = (at + 1) & mask;
    // Must come before the store below, after which even a first occurrence would look like a
    // repeat.
    if (keys[at] == k) repeated_[at >> 6] |= std::uint64_t{1} << (at & 63);
    keys[at] = k;
    place_[p] = static_cast<std::uint32_t>(at);
  }
}

}  // namespace link_prediction_detail

namespace {

using namespace link_prediction_detail;

// Adamic-Adar and resource allocation: the sorted sum of one weight per
// common neighbour, the weight a function of its row length.
template <class Weight>
std::vector<double> common_neighbor_sum(const vko_classes::Graph& g, std::span<const LinkPredictionPair> pairs,
                                        bool distinct, Weight weight_of_degree) {
  const std::size_t n = g.node_count();
  const vko_classes::FlatRows& adj = g.adjacency();
  // The scratch and the weight cache live for the whole call, so a node shared by many pairs has
  // its weight computed once.
  CommonNeighborScratch scratch(n);
  NodeWeightCache weights(n);
  auto weight = [&](NodeIndex w) { return weight_of_degree(row_of(adj, w).size()); };
  return score_pairs(pairs, distinct, [&](const LinkPredictionPair& p) {
    const PairRows r = rows_of(adj, p);
    // A view into the scratch, valid until the next collect. The terms use a separate buffer, so
    // filling them leaves it intact.
    auto common = scratch.collect_from_rows(r.u, r.v);
    std::vector<double>& terms = scratch.terms(common.size());
    for (NodeIndex w : common) terms.push_back(weights.get(w, weight));
    return sorted_sum(terms);
  });
}

}  // namespace

std::vector<double> link_prediction_scores(const vko_classes::Graph& g, LinkPredictor predictor,
                                           std::span<const LinkPredictionPair> pairs, bool distinct) {
  const vko_classes::FlatRows& adj = g.adjacency();
  switch (predictor) {
    case LinkPredictor::jaccard: {
      CommonNeighborScratch scratch(g.node_count());
      return score_pairs(pairs, distinct, [&](const LinkPredictionPair& p) {
        const PairRows r = rows_of(adj, p);
        // Rows 1, 2, 3 and 2, 3, 4, 5 share two entries, so the union is 3 + 4 - 2 = 5 and the
        // score 0.4.
        const std::uint64_t c = scratch.collect_from_rows(r.u, r.v).size();
        const std::uint64_t all = r.u.size() + r.v.size() - c;
        // The union is empty only when both rows are, which includes an unresolved pair.
        return all == 0 ? 0.0 : static_cast<double>(c) / static_cast<double>(all);
      });
    }
    case LinkPredictor::adamic_adar:
      return common_neighbor_sum(g, pairs, distinct, [](std::size_t d) {
        // A row length of 1 would divide by log 1 = 0. It can occur when a pair names the same
        // node twice and that node has a neighbour with no other edge.
        return d >= 2 ? 1.0 / std::log(static_cast<double>(d)) : 0.0;
      });
    case LinkPredictor::resource_allocation:
      return common_neighbor_sum(g, pairs, distinct,
                                 [](std::size_t d) { return d >= 1 ? 1.0 / static_cast<double>(d) : 0.0; });
    case LinkPredictor::preferential_attachment: {
      const std::size_t n = g.node_count();
      const auto& loops = g.self_loop_flags();
      std::vector<std::uint64_t> degree(n);
      // The row holds a self-loop once and the flag adds the second count; a node beyond the end
      // of the flags gets no addition.
      for (std::size_t i = 0; i < n; ++i)
        degree[i] = row_of(adj, static_cast<NodeIndex>(i)).size() + (i < loops.size() ? loops[i] : 0);
      return score_pairs(pairs, distinct, [&](const LinkPredictionPair& p) {
        // The resolved test comes first because an unresolved pair's indices mean nothing. The
        // product is formed in integers and converted once, so degrees 3 and 4 give 12.0.
        return p.resolved ? static_cast<double>(degree[p.u] * degree[p.v]) : 0.0;
      });
    }
  }
  // Every listed predictor returns inside the switch, so only a value outside the enumeration gets
  // here.
  return {};
}

// The count functions' walk: for each resolved pair (i, j), the entries of
// row i present in row j, in row i's order.
template <class Visit>
void common_in_row_order(const vko_classes::Graph& g, std::span<const LinkPredictionPair> pairs, Visit&& visit) {
  const vko_classes::FlatRows& adj = g.adjacency();
  CommonNeighborScratch scratch(g.node_count());
  for (const LinkPredictionPair& p : pairs) {
    // An unresolved pair gets two empty rows and is still visited, so the callers add one result
    // per input pair and stay aligned with the input.
    const PairRows r = rows_of(adj, p);
    // Row i is always the scanned one, whatever the lengths, because the callers' results follow
    // its order; collect_from_rows would scan the longer row.
    visit(p, r, scratch.collect_in_order(r.u, r.v));
  }
}

std::vector<JaccardCounts> link_pred_jaccard_counts(const vko_classes::Graph& g,
                                                    std::span<const LinkPredictionPair> pairs) {
  std::vector<JaccardCounts> out;
  out.reserve(pairs.size());
  common_in_row_order(g, pairs, [&](const LinkPredictionPair& p, const PairRows& r, std::span<const NodeIndex> both) {
    std::uint64_t common = 0;
    // Endpoints are left out of common but stay in both.size(). If i and j are adjacent and j has
    // a self-loop, j is in both rows and lowers the union without counting as common.
    for (NodeIndex w : both) common += w != p.u && w != p.v;
    out.push_back({common, r.u.size() + r.v.size() - both.size()});
  });
  return out;
}

CommonNeighborDegrees link_pred_common_neighbor_degrees(const vko_classes::Graph& g,
                                                        std::span<const LinkPredictionPair> pairs) {
  CommonNeighborDegrees out;
  out.offsets.reserve(pairs.size() + 1);
  // The leading 0 gives pair p its start at offsets[p]; a pair without common neighbours repeats
  // the previous offset.
  out.offsets.push_back(0);
  common_in_row_order(g, pairs, [&](const LinkPredictionPair& p, const PairRows&, std::span<const NodeIndex> both) {
    for (NodeIndex w : both)
      if (w != p.u && w != p.v) out.degrees.push_back(g.degree_by_index(w));
    out.offsets.push_back(out.degrees.size());
  });
  return out;
}

}  // namespace vko_algorithms
