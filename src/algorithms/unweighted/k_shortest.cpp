// K shortest simple paths by Yen's method: each accepted path spawns one spur
// search per node, avoiding the root path's nodes and the edges that accepted
// paths with the same root take next.
#include <algorithm>
#include <cmath>
#include <queue>
#include <set>
#include <unordered_set>

#include "algorithms/shortest_paths/sp_internal.hpp"
#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {
namespace {

using sp_detail::DirectedStore;
using sp_detail::kInf;
using sp_detail::UndirectedStore;
using uw_detail::kNone;
using IndexPath = std::vector<std::uint32_t>;

// Holds the same route twice: as indices, to derive further spurs, and as keys, to order ties and
// to form the result.
struct CandidatePath {
  double cost = 0.0;
  IndexPath path;
  KeyPath keys;
};

// Pops the least cost first, equal costs in path order.
struct CandidateAfter {
  // The priority queue keeps on top the element that sorts last, so the comparison is turned
  // round: true means that a leaves the queue after b. The swapped arguments do the same for equal
  // costs.
  bool operator()(const CandidatePath& a, const CandidatePath& b) const {
    if (a.cost != b.cost) return a.cost > b.cost;
    return path_order_less(b.keys, a.keys);
  }
};

// Each node's position when the nodes are sorted in key order.
template <class Store>
std::vector<std::uint64_t> key_ranks(const Store& s) {
  // Sorts the indices by key and then inverts that order. Keys c, a, b at indices 0, 1, 2 sort to
  // the order 1, 2, 0, which gives the ranks 2, 0, 1.
  const std::size_t n = s.node_count();
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return s.key(a) < s.key(b); });
  std::vector<std::uint64_t> rank(n);
  for (std::size_t r = 0; r < n; ++r) rank[order[r]] = r;
  return rank;
}

// Keeps the search arrays between spur searches, so that each one resets just what the last one
// changed. The store is held by reference and must outlive the object.
template <bool Directed, class Store>
class Yen {
 public:
  Yen(const Store& s, std::optional<std::string_view> weight)
      : s_(s),
        weight_(weight),
        n_(s.node_count()),
        dist_(n_, kInf),
        pred_(n_, kNone),
        removed_node_(n_),
        rank_(key_ranks(s)) {}

  // Accepts the shortest path first, then repeatedly derives candidates from the last accepted
  // path and accepts the cheapest one waiting. Candidates not chosen stay in the queue for later
  // rounds. No route gives an empty list, and equal ends give the single path of one node.
  std::vector<KeyPath> run(std::uint32_t source, std::uint32_t target) {
    target_ = target;
    std::vector<KeyPath> accepted_keys;
    auto first = spur(source);
    if (!first) return accepted_keys;
    std::vector<IndexPath> accepted{*first};
    accepted_keys.push_back(keys(*first));
    // Holds accepted and waiting paths alike, since different rounds can derive the same path
    // again.
    std::set<IndexPath> seen{*first};
    std::priority_queue<CandidatePath, std::vector<CandidatePath>, CandidateAfter> candidates;
    while (true) {
      const IndexPath last = accepted.back();
      // How far each accepted path agrees with the last one: it shares the
      // root path up to the spur index i exactly when the agreement is > i.
      std::vector<std::size_t> agree(accepted.size());
      for (std::size_t j = 0; j < accepted.size(); ++j) {
        const IndexPath& q = accepted[j];
        const std::size_t m = std::min(q.size(), last.size());
        std::size_t k = 0;
        while (k < m && q[k] == last[k]) ++k;
        // For last 0 1 2 4 and q 0 1 3 4 the agreement is 2. At spur index 1 this bars the edge 1
        // to 3; at index 2 the roots differ and q bars nothing.
        agree[j] = k;
      }
      // Every node but the final one serves as a spur, as nothing can branch off at the target.
      for (std::size_t i = 0; i + 1 < last.size(); ++i) {
        removed_edges_.clear();
        for (std::size_t j = 0; j < accepted.size(); ++j) {
          const IndexPath& q = accepted[j];
          // The last path agrees with itself in full, so its own next edge is barred at each index
          // and the spur must leave it there.
          if (agree[j] > i && q.size() > i + 1) removed_edges_.insert(pair_key(q[i], q[i + 1]));
        }
        // The root path without the spur node: last[0 .. i - 1].
        if (i > 0) removed_node_[last[i - 1]] = 1;
        // Root nodes stay removed while i grows, so one more is marked per step. This keeps the
        // candidate free of repeated nodes.
        auto spur_path = spur(last[i]);
        if (!spur_path) continue;
        // The spur path starts with the spur node itself, so the root part copied here ends just
        // before it.
        IndexPath candidate(last.begin(), last.begin() + i);
        candidate.insert(candidate.end(), spur_path->begin(), spur_path->end());
        if (!seen.insert(candidate).second) continue;
        const double cost = path_cost(candidate);
        KeyPath k = keys(candidate);
        candidates.push(CandidatePath{cost, std::move(candidate), std::move(k)});
      }
      // The marks must go before the next round, whose path may have other root nodes.
      for (const auto v : last) removed_node_[v] = 0;
      if (candidates.empty()) break;
      CandidatePath best = candidates.top();
      candidates.pop();
      accepted.push_back(std::move(best.path));
      accepted_keys.push_back(std::move(best.keys));
      // Ends the enumeration at the limit even if candidates are still waiting.
      if (accepted.size() >= kMaxShortestSimplePaths) break;
    }
    return accepted_keys;
  }

 private:
  // Packs an ordered pair into one number, with u in the upper half, so 1, 2 and 2, 1 differ. The
  // cast comes first because a 32-bit value cannot be shifted by 32.
  static std::uint64_t pair_key(std::uint32_t u, std::uint32_t v) noexcept {
    return static_cast<std::uint64_t>(u) << 32 | v;
  }

  // Edges are stored in the direction a path took them. In an undirected graph the search may come
  // from the other end, so both orders are tried.
  bool edge_removed(std::uint32_t u, std::uint32_t v) const {
    if (removed_edges_.empty()) return false;
    if (removed_edges_.count(pair_key(u, v))) return true;
    return !Directed && removed_edges_.count(pair_key(v, u));
  }

  // Without a weight name each edge costs 1, which makes the cost of a path its hop count.
  double weight_of(std::uint32_t u, std::uint32_t v) const {
    vko_runtime::RoveVazir scratch;
    return weight_ ? dijkstra_weight(s_.value(u, v, *weight_, scratch)).weight : 1.0;
  }

  double path_cost(const IndexPath& p) const {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) total += weight_of(p[i], p[i + 1]);
    return total;
  }

  KeyPath keys(const IndexPath& p) const {
    KeyPath out;
    out.reserve(p.size());
    for (const auto i : p) out.emplace_back(s_.key(i));
    return out;
  }

  // Dijkstra from `start` to the target around the removed nodes and edges:
  // least distance first, equal distances by key (the heap's sequence field
  // carries the node's rank in key order); only strict improvements.
  std::optional<IndexPath> spur(std::uint32_t start) {
    // Resets just the nodes the previous search reached; all other entries still hold their
    // initial values.
    for (const auto v : touched_) {
      dist_[v] = kInf;
      pred_[v] = kNone;
    }
    touched_.clear();
    heap_.clear();
    dist_[start] = 0.0;
    touched_.push_back(start);
    heap_.push(0.0, rank_[start], start);
    while (auto top = heap_.pop()) {
      const double d = top->cost;
      const std::uint32_t u = top->node;
      // A node is pushed again whenever its distance improves; entries left over from before an
      // improvement are skipped here.
      if (d > dist_[u]) continue;
      // The target's distance is settled when it is popped, not when first reached, since a
      // cheaper route could still turn up in between.
      if (u == target_) {
        IndexPath path;
        for (std::uint32_t x = u; x != kNone; x = pred_[x]) path.push_back(x);
        std::reverse(path.begin(), path.end());
        return path;
      }
      for (const auto v : s_.row(u)) {
        if (v >= n_ || removed_node_[v] || edge_removed(u, v)) continue;
        const double cand = weight_of(u, v) + d;
        if (cand < dist_[v]) {
          // An infinite distance means the node is reached for the first time in this search, so
          // it is listed once for the next reset.
          if (std::isinf(dist_[v])) touched_.push_back(v);
          dist_[v] = cand;
          pred_[v] = u;
          heap_.push(cand, rank_[v], v);
        }
      }
    }
    return std::nullopt;
  }

  const Store& s_;
  std::optional<std::string_view> weight_;
  // Must stay declared ahead of the arrays, which take their size from it; members are initialised
  // in declaration order.
  std::size_t n_;
  std::uint32_t target_ = kNone;
  std::vector<double> dist_;
  std::vector<std::uint32_t> pred_;
  std::vector<std::uint32_t> touched_;
  std::vector<std::uint8_t> removed_node_;
  std::unordered_set<std::uint64_t> removed_edges_;
  std::vector<std::uint64_t> rank_;  // position of each node in key order
  DijkstraHeap<std::uint32_t> heap_;
};

// An unknown end gives an empty list, the same as two ends without a route.
template <bool Directed, class Store>
std::vector<KeyPath> k_shortest(const Store& s, std::string_view source, std::string_view target,
                                std::optional<std::string_view> weight) {
  const auto src = s.index(source);
  const auto tgt = s.index(target);
  if (!src || !tgt) return {};
  Yen<Directed, Store> yen(s, weight);
  return yen.run(static_cast<std::uint32_t>(*src), static_cast<std::uint32_t>(*tgt));
}

}  // namespace

std::vector<KeyPath> shortest_simple_paths(const Graph& g, std::string_view source,
                                           std::string_view target,
                                           std::optional<std::string_view> weight) {
  return k_shortest<false>(UndirectedStore{g}, source, target, weight);
}

std::vector<KeyPath> shortest_simple_paths_directed(const DiGraph& g, std::string_view source,
                                                    std::string_view target,
                                                    std::optional<std::string_view> weight) {
  // The true argument makes a barred edge count in its own direction only.
  return k_shortest<true>(DirectedStore{g}, source, target, weight);
}

}  // namespace vko_algorithms
