// The exhaustive least-cost node mapping search of the graph edit distance
// under unit costs, for two undirected or two directed simple stores.
//
// Each g1 node in order is mapped to every unused g2 node in ascending order
// and then left unmapped; matched edges are counted as nodes are placed (a
// placed node against the mapped nodes before it), so a complete mapping is
// priced in constant time and the recursion is as deep as the number of
// mapped nodes, never the number of g1 nodes.
#include <cmath>
#include <limits>

#include "algorithms/similarity/similarity.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
constexpr NodeIndex kUnmapped = std::numeric_limits<NodeIndex>::max();

// g1's edges to earlier nodes, by node: `out[d]` the i < d with an edge
// d -> i, `in[d]` those with i -> d (undirected: `out` alone).
struct EarlierNeighbors {
  std::vector<std::vector<NodeIndex>> out, in;
};

EarlierNeighbors earlier_of(const vko_classes::FlatRows& succ, const vko_classes::FlatRows* pred, std::size_t n) {
  EarlierNeighbors e;
  e.out.resize(n);
  if (pred) e.in.resize(n);
  auto row = succ.source();
  for (std::size_t d = 0; d < n; ++d) {
    for (NodeIndex i : row(d))
      if (i < d) e.out[d].push_back(i);
    if (pred)
      for (NodeIndex i : pred->source()(d))
        if (i < d) e.in[d].push_back(i);
  }
  return e;
}

// The search over one pair of stores; `joined(a, b)` tells whether g2 has the
// edge a -> b (undirected: a - b).
template <class Joined>
class MappingSearch {
 public:
  MappingSearch(std::size_t n1, std::size_t n2, std::uint64_t m1, std::uint64_t m2, EarlierNeighbors earlier,
                Joined joined, std::optional<double> bound, std::size_t max_best)
      : n1_(n1), n2_(n2), m1_(m1), m2_(m2), earlier_(std::move(earlier)), joined_(joined), bound_(bound),
        max_best_(max_best), slot_(n1, kUnmapped), used_(n2, 0) {}

  EditSearchResult run() {
    recurse(0, 0, 0);
    EditSearchResult r;
    if (std::isinf(best_)) {
      r.end = EditSearchEnd::none_within_bound;
    } else if (overflow_) {
      r.end = EditSearchEnd::too_many_best;
    } else {
      // The search meets mappings in ascending order of their slots
      // (unmapped last), so the list is in that order already.
      r.mappings = std::move(best_list_);
      r.mappings.cost = best_;
    }
    return r;
  }

 private:
  // Matched edges gained by placing g1 node d on g2 node j.
  std::uint64_t gained(std::size_t d, NodeIndex j) const {
    std::uint64_t f = 0;
    for (NodeIndex i : earlier_.out[d])
      if (slot_[i] != kUnmapped && joined_(j, slot_[i])) ++f;
    if (!earlier_.in.empty())
      for (NodeIndex i : earlier_.in[d])
        if (slot_[i] != kUnmapped && joined_(slot_[i], j)) ++f;
    return f;
  }

  void recurse(std::size_t d, std::uint64_t f, std::size_t k) {
    for (; d < n1_ && n2_ > 0; ++d) {
      for (NodeIndex j = 0; j < n2_; ++j) {
        if (used_[j]) continue;
        const std::uint64_t more = gained(d, j);
        slot_[d] = j;
        used_[j] = 1;
        mapped_.emplace_back(static_cast<NodeIndex>(d), j);
        recurse(d + 1, f + more, k + 1);
        mapped_.pop_back();
        used_[j] = 0;
        slot_[d] = kUnmapped;
      }
    }
    price(f, k);
  }

  void price(std::uint64_t f, std::size_t k) {
    const double cost = static_cast<double>(m1_ + m2_ - 2 * f) + static_cast<double>(n1_ + n2_ - 2 * k);
    if (bound_ && cost > *bound_) return;
    if (best_ > cost + 1e-12) {
      best_ = cost;
      best_list_.offsets.assign(1, 0);
      best_list_.pairs.clear();
      overflow_ = false;
    } else if (!(std::fabs(cost - best_) <= 1e-12)) {
      return;
    }
    if (best_list_.size() >= max_best_) {
      overflow_ = true;
      return;
    }
    best_list_.pairs.insert(best_list_.pairs.end(), mapped_.begin(), mapped_.end());
    best_list_.offsets.push_back(static_cast<std::uint32_t>(best_list_.pairs.size()));
  }

  std::size_t n1_, n2_;
  std::uint64_t m1_, m2_;
  EarlierNeighbors earlier_;
  Joined joined_;
  std::optional<double> bound_;
  std::size_t max_best_;
  std::vector<NodeIndex> slot_;
  std::vector<std::uint8_t> used_;
  std::vector<std::pair<NodeIndex, NodeIndex>> mapped_;
  double best_ = std::numeric_limits<double>::infinity();
  EditMappings best_list_;
  bool overflow_ = false;
};

template <class Joined>
EditSearchResult search(std::size_t n1, std::size_t n2, std::uint64_t m1, std::uint64_t m2, EarlierNeighbors earlier,
                        Joined joined, std::optional<double> bound, std::size_t max_best) {
  return MappingSearch<Joined>(n1, n2, m1, m2, std::move(earlier), joined, bound, max_best).run();
}

}  // namespace

std::uint64_t partial_mapping_count(std::size_t n1, std::size_t n2, std::uint64_t cap) {
  // Exact in doubles while every factor stays below 2^53; past `cap` it stops.
  const double limit = static_cast<double>(cap);
  double total = 0.0, choose = 1.0, arrange = 1.0;
  for (std::size_t k = 0; k <= std::min(n1, n2); ++k) {
    if (k > 0) {
      choose = choose * static_cast<double>(n1 - k + 1) / static_cast<double>(k);
      arrange *= static_cast<double>(n2 - k + 1);
    }
    if (choose > limit || arrange > limit) return cap + 1;
    total += choose * arrange;
    if (total > limit) return cap + 1;
  }
  return static_cast<std::uint64_t>(total);
}

EditSearchResult edit_distance_mappings(const vko_classes::Graph& g1, const vko_classes::Graph& g2,
                                        std::optional<double> upper_bound, std::size_t max_best) {
  const auto& edges2 = g2.edge_map();
  auto joined = [&edges2](NodeIndex a, NodeIndex b) {
    return edges2.find(a <= b ? IndexPair{a, b} : IndexPair{b, a}) != edges2.end();
  };
  return search(g1.node_count(), g2.node_count(), g1.edge_count(), g2.edge_count(),
                earlier_of(g1.adjacency(), nullptr, g1.node_count()), joined, upper_bound, max_best);
}

EditSearchResult edit_distance_mappings(const vko_classes::digraph::DiGraph& g1,
                                        const vko_classes::digraph::DiGraph& g2, std::optional<double> upper_bound,
                                        std::size_t max_best) {
  const auto& edges2 = g2.edge_map();
  auto joined = [&edges2](NodeIndex a, NodeIndex b) { return edges2.find(IndexPair{a, b}) != edges2.end(); };
  return search(g1.node_count(), g2.node_count(), g1.edge_count(), g2.edge_count(),
                earlier_of(g1.succ_rows(), &g1.pred_rows(), g1.node_count()), joined, upper_bound, max_best);
}

}  // namespace vko_algorithms
