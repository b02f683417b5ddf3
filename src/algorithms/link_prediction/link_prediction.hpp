// Link predictors over the undirected simple store: the Jaccard coefficient,
// the Adamic-Adar and resource allocation indices, preferential attachment,
// and the community-aware (Soundarajan-Hopcroft) common-neighbour count and
// resource allocation index.
//
// Every kernel scores a list of resolved node-index pairs and returns one
// score per pair, in input order; a pair keeps its orientation and repeated
// pairs get repeated scores. Scores depend only on the unordered pair, so from
// kMemoFromPairs pairs up a pair met more than once (either orientation) is
// scored once. A pair whose endpoints are not both nodes scores as two empty
// rows: 0.0 (Jaccard, preferential attachment, the community count), -0.0
// (Adamic-Adar, resource allocation), 0.0 (community resource allocation).
//
// Degrees: the Jaccard union, Adamic-Adar and resource allocation use the row
// length (a self-loop counts once); preferential attachment and the community
// resource allocation count a self-loop twice. Sums of terms run over the
// terms sorted ascending, from -0.0, so a pair without terms scores -0.0 and
// the order in which common neighbours are met never changes a bit.
//
// The kernels read the store only; they touch no Python object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/graph.hpp"

namespace vko_algorithms {

// One input pair resolved to node indices (resolved: both keys name nodes;
// the Python layer resolves every pair before a kernel runs).
struct LinkPredictionPair {
  vko_classes::NodeIndex u = 0;
  vko_classes::NodeIndex v = 0;
  bool resolved = false;
};

enum class LinkPredictor { jaccard, adamic_adar, resource_allocation, preferential_attachment };

// Scores of `pairs` by `predictor`. `distinct`: the caller vouches that no
// unordered pair repeats (then no memo is built).
std::vector<double> link_prediction_scores(const vko_classes::Graph& g, LinkPredictor predictor,
                                           std::span<const LinkPredictionPair> pairs, bool distinct = false);

// The community text of every node index: the value of the node attribute
// `attribute` as text (a string as it is, other values as
// RoveVazir::as_str gives them), none when the node has no such attribute.
// Texts compare byte for byte, so the Int 1 and the String "1" agree.
struct CommunityKeys {
  std::vector<std::optional<std::string_view>> text;  // by node index
  std::vector<std::string> owned;                      // converted texts the views point into
};
CommunityKeys community_keys_by_index(const vko_classes::Graph& g, std::string_view attribute);

// Common neighbours c of each pair, plus, when both endpoints are in one
// community, the number of common neighbours in that community.
std::vector<double> cn_soundarajan_hopcroft(const vko_classes::Graph& g, std::span<const LinkPredictionPair> pairs,
                                            std::string_view attribute, bool distinct = false);
// The sum of 1 / degree over the common neighbours in the endpoints' shared
// community; 0.0 when the endpoints are not in one community.
std::vector<double> ra_index_soundarajan_hopcroft(const vko_classes::Graph& g,
                                                  std::span<const LinkPredictionPair> pairs,
                                                  std::string_view attribute, bool distinct = false);

// The integer ingredients of the scores, for callers that finish them
// themselves. Per pair (i, j): `inter` counts the entries of row i found in
// row j, `common` those of them other than i and j, and `all` = (row length
// of i) + (row length of j) - inter.
struct JaccardCounts {
  std::uint64_t common = 0;
  std::uint64_t all = 0;
};
std::vector<JaccardCounts> link_pred_jaccard_counts(const vko_classes::Graph& g,
                                                    std::span<const LinkPredictionPair> pairs);
// Per pair (i, j), the degrees (a self-loop counting twice) of the entries w
// of row i, in row order, that are in row j and are neither i nor j: the
// degrees of pair p are degrees[offsets[p] .. offsets[p + 1]).
struct CommonNeighborDegrees {
  std::vector<std::size_t> offsets;
  std::vector<std::uint64_t> degrees;
};
CommonNeighborDegrees link_pred_common_neighbor_degrees(const vko_classes::Graph& g,
                                                        std::span<const LinkPredictionPair> pairs);

}  // namespace vko_algorithms
