// The community-aware predictors: common neighbours and resource allocation
// with a bonus for common neighbours in the endpoints' shared community.
#include <string>
#include <unordered_map>

#include "algorithms/link_prediction/link_prediction.hpp"
#include "algorithms/link_prediction/pair_scoring.hpp"

namespace vko_algorithms {

namespace {

using namespace link_prediction_detail;

// Zero also fills the id vector at first, so a node without the attribute needs no write.
constexpr std::uint32_t kNoCommunity = 0;

// Community texts numbered by first appearance from 1 (kNoCommunity: none),
// so comparisons in the kernels are integer comparisons.
std::vector<std::uint32_t> community_ids(const vko_classes::Graph& g, std::string_view attribute) {
  // Must outlive the map below, whose keys are views of these texts.
  const CommunityKeys keys = community_keys_by_index(g, attribute);
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<std::uint32_t> out(keys.text.size(), kNoCommunity);
  for (std::size_t i = 0; i < keys.text.size(); ++i) {
    if (!keys.text[i]) continue;
    // A new text gets the next number and a known one keeps its own, so the texts a, b, a become
    // 1, 2, 1.
    out[i] = ids.try_emplace(*keys.text[i], static_cast<std::uint32_t>(ids.size() + 1)).first->second;
  }
  return out;
}

// The endpoints' shared community, or kNoCommunity.
std::uint32_t shared_community(const std::vector<std::uint32_t>& ids, const LinkPredictionPair& p) {
  // Two nodes without a community have equal ids, but the value returned is then kNoCommunity, so
  // a missing attribute never counts as shared. The resolved test keeps unresolved indices from
  // being looked up.
  if (!p.resolved || ids[p.u] != ids[p.v]) return kNoCommunity;
  return ids[p.u];
}

}  // namespace

// String attributes are viewed where the graph stores them, so the graph must outlive the result
// and keep those values unchanged.
CommunityKeys community_keys_by_index(const vko_classes::Graph& g, std::string_view attribute) {
  const auto& nodes = g.node_map().values_container();
  CommunityKeys out;
  out.text.resize(g.node_count());
  std::vector<std::pair<std::size_t, std::size_t>> converted;  // (node, place in owned)
  for (std::size_t i = 0; i < out.text.size() && i < nodes.size(); ++i) {
    const vko_runtime::AttrMap& attrs = nodes[i].second;
    auto it = attrs.find(attribute);
    if (it == attrs.end()) continue;
    if (const std::string* s = it->second.if_string()) {
      out.text[i] = *s;
    } else {
      // Only the place is noted for now: a later push_back may move the strings, and a view of a
      // short string kept inside its object would then dangle.
      converted.emplace_back(i, out.owned.size());
      out.owned.push_back(it->second.as_str());
    }
  }
  // The owned texts are complete: views into them stay valid from here on.
  for (const auto& [i, k] : converted) out.text[i] = out.owned[k];
  // Moving the result keeps the owned strings where they are, but a copy's views would still point
  // into the original.
  return out;
}

std::vector<double> cn_soundarajan_hopcroft(const vko_classes::Graph& g, std::span<const LinkPredictionPair> pairs,
                                            std::string_view attribute, bool distinct) {
  const std::vector<std::uint32_t> ids = community_ids(g, attribute);
  const vko_classes::FlatRows& adj = g.adjacency();
  CommonNeighborScratch scratch(g.node_count());
  return score_pairs(pairs, distinct, [&](const LinkPredictionPair& p) {
    const PairRows r = rows_of(adj, p);
    auto common = scratch.collect_from_rows(r.u, r.v);
    const std::uint32_t c = shared_community(ids, p);
    std::uint64_t in_community = 0;
    // Without this test, c = 0 would match every common neighbour that has no community.
    if (c != kNoCommunity)
      for (NodeIndex w : common) in_community += ids[w] == c;
    // Common neighbours in the shared community count twice in effect: three common neighbours,
    // two of them inside, score 5.0.
    return static_cast<double>(in_community) + static_cast<double>(common.size());
  });
}

std::vector<double> ra_index_soundarajan_hopcroft(const vko_classes::Graph& g,
                                                  std::span<const LinkPredictionPair> pairs,
                                                  std::string_view attribute, bool distinct) {
  const std::vector<std::uint32_t> ids = community_ids(g, attribute);
  const vko_classes::FlatRows& adj = g.adjacency();
  CommonNeighborScratch scratch(g.node_count());
  NodeWeightCache weights(g.node_count());
  auto weight = [&](NodeIndex w) {
    // This degree counts a self-loop twice, unlike the row length used by the plain resource
    // allocation index.
    const std::size_t d = g.degree_by_index(w);
    return d == 0 ? 0.0 : 1.0 / static_cast<double>(d);
  };
  return score_pairs(pairs, distinct, [&](const LinkPredictionPair& p) {
    const std::uint32_t c = shared_community(ids, p);
    // Also catches unresolved pairs, so the row lookups below see only real node indices.
    if (c == kNoCommunity) return 0.0;
    auto common = scratch.collect_from_rows(row_of(adj, p.u), row_of(adj, p.v));
    std::vector<double>& terms = scratch.terms(common.size());
    for (NodeIndex w : common)
      if (ids[w] == c) terms.push_back(weights.get(w, weight));
    // Neighbours of degree 2 and 4 give 0.25 + 0.5 = 0.75. When the endpoints share a community
    // but no common neighbour is in it, the empty sum is -0.0, not the 0.0 returned above.
    return sorted_sum(terms);
  });
}

}  // namespace vko_algorithms
