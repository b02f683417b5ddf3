// Random regular graphs by stub pairing, and the random lobster.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_set>

#include "generators/random_models.hpp"
#include "generators/seeded.hpp"
#include "runtime/python_random.hpp"

namespace vko_generators {

using vko_runtime::PythonRandom;

using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

// How the stubs of an attempt are laid out and in which order the leftovers
// of a pass come back as the next pass's stubs.
enum class Pairing : std::uint8_t {
  node_major,     // d copies of 0, then of 1, ...; leftovers by node index
  insertion_order,  // 0 .. n-1 repeated d times; leftovers by first appearance
};

// The accepted pairs of an attempt, membership only: the packed pair set of
// the seeded generators up to 65535 nodes, a hash set of (a << 32 | b) past
// that.
class AcceptedPairs {
 public:
  // Empty once cleared.
  AcceptedPairs(std::uint64_t n, std::size_t expected) : n_(n), expected_(expected) {}
  void clear() {
    size_ = 0;
    if (n_ <= 65535) {
      small_.emplace(n_, false, expected_);
    } else {
      large_.clear();
      large_.reserve(expected_);
    }
  }
  bool empty() const noexcept { return size_ == 0; }
  // a < b; true when the pair is new.
  bool insert(NodeIndex a, NodeIndex b) {
    const bool fresh = small_ ? small_->insert(a, b) : large_.insert((std::uint64_t{a} << 32) | b).second;
    size_ += fresh;
    return fresh;
  }
  bool contains(NodeIndex a, NodeIndex b) const {
    return small_ ? small_->contains(a, b) : large_.contains((std::uint64_t{a} << 32) | b);
  }
  [[gnu::always_inline]] void prefetch(NodeIndex a, NodeIndex b) const {
    if (small_) small_->prefetch(a, b);
  }

 private:
  std::uint64_t n_;
  std::size_t expected_;
  std::size_t size_ = 0;
  std::optional<PairSet> small_;
  std::unordered_set<std::uint64_t> large_;
};

// The stub pairing of both regular variants: one routine, the layout of the
// stubs and the order of the leftovers being the only differences.
class StubPairing {
 public:
  StubPairing(std::uint64_t n, std::uint64_t d, Pairing kind)
      : n_(n), d_(d), kind_(kind), edges_(n, static_cast<std::size_t>(n * d / 2)) {
    // n * d fits 64 bits (checked by the callers); the stubs and the
    // per-node leftover counts must fit memory and node indices.
    const std::uint64_t stubs = n * d;
    if (n > std::numeric_limits<NodeIndex>::max() || stubs > stubs_.max_size() / 2) throw std::bad_alloc();
    // n * d / 2 edges, with the stubs and the pairs beside: counted as an
    // edge a stub.
    require_store_fits_memory(n, stubs);
    stubs_.reserve(static_cast<std::size_t>(stubs));
    counts_.assign(static_cast<std::size_t>(n), 0);
    accepted_.reserve(static_cast<std::size_t>(stubs / 2));
  }

  // One attempt; true when every stub found a partner. accepted() then
  // holds the pairs in acceptance order.
  bool attempt(PythonRandom& rng) {
    edges_.clear();
    accepted_.clear();
    stubs_.clear();
    if (kind_ == Pairing::node_major) {
      for (std::uint64_t u = 0; u < n_; ++u) stubs_.insert(stubs_.end(), d_, static_cast<NodeIndex>(u));
    } else {
      for (std::uint64_t r = 0; r < d_; ++r)
        for (std::uint64_t u = 0; u < n_; ++u) stubs_.push_back(static_cast<NodeIndex>(u));
    }
    while (!stubs_.empty()) {
      rng.shuffle(std::span<NodeIndex>(stubs_));
      leftover_.clear();
      constexpr std::size_t kAhead = 32;  // stubs: 16 pairs
      for (std::size_t i = 0; i + 1 < stubs_.size(); i += 2) {
        if (i + kAhead + 1 < stubs_.size())
          edges_.prefetch(std::min(stubs_[i + kAhead], stubs_[i + kAhead + 1]),
                          std::max(stubs_[i + kAhead], stubs_[i + kAhead + 1]));
        const NodeIndex a = std::min(stubs_[i], stubs_[i + 1]);
        const NodeIndex b = std::max(stubs_[i], stubs_[i + 1]);
        if (a != b && edges_.insert(a, b)) {
          accepted_.emplace_back(a, b);
        } else {
          count_leftover(a);
          count_leftover(b);
        }
      }
      // An odd stub count (never reached: the callers refuse odd n * d)
      // leaves the last stub over.
      if (stubs_.size() % 2 == 1) count_leftover(stubs_.back());
      if (leftover_.empty()) return true;
      const bool can_continue = suitable();
      if (kind_ == Pairing::node_major) std::sort(leftover_.begin(), leftover_.end());
      stubs_.clear();
      for (NodeIndex u : leftover_) {
        stubs_.insert(stubs_.end(), counts_[u], u);
        counts_[u] = 0;
      }
      if (!can_continue) return false;
    }
    return true;
  }

  const std::vector<IndexPair>& accepted() const noexcept { return accepted_; }
  std::vector<IndexPair> take_accepted() { return std::move(accepted_); }

 private:
  void count_leftover(NodeIndex u) {
    if (counts_[u]++ == 0) leftover_.push_back(u);
  }

  // Whether another pass can pair the leftovers: two distinct leftover nodes
  // not yet joined.
  bool suitable() const {
    if (leftover_.size() < 2) return false;
    if (edges_.empty()) return true;
    for (std::size_t i = 0; i < leftover_.size(); ++i) {
      for (std::size_t j = i + 1; j < leftover_.size(); ++j) {
        const NodeIndex a = std::min(leftover_[i], leftover_[j]);
        const NodeIndex b = std::max(leftover_[i], leftover_[j]);
        if (!edges_.contains(a, b)) return true;
      }
    }
    return false;
  }

  std::uint64_t n_;
  std::uint64_t d_;
  Pairing kind_;
  std::vector<NodeIndex> stubs_;
  std::vector<std::uint32_t> counts_;  // leftover stubs per node in this pass
  std::vector<NodeIndex> leftover_;    // nodes with leftovers, first appearance first
  AcceptedPairs edges_;
  std::vector<IndexPair> accepted_;
};

}  // namespace

std::optional<std::string> regular_refusal(std::uint64_t n, std::uint64_t d) {
  if ((n * d) % 2 != 0) return "n*d must be even, got n=" + decimal(n) + ", d=" + decimal(d);
  if (d >= n) return "d must be < n, got n=" + decimal(n) + ", d=" + decimal(d);
  return std::nullopt;
}

std::vector<IndexPair> random_regular_edge_insertion_order(std::uint64_t n, std::uint64_t d, std::uint64_t seed) {
  if (n == 0 || d == 0) return {};
  StubPairing pairing(n, d, Pairing::insertion_order);
  PythonRandom rng(seed);
  while (!pairing.attempt(rng)) {
  }
  return pairing.take_accepted();
}

GenResult<GraphReport> random_regular_graph(GraphGenerator& gen, std::uint64_t n, std::uint64_t d,
                                            std::uint64_t seed) {
  constexpr const char* kName = "random_regular_graph";
  auto checked = gen.validate_n(kName, n, kMaxRandomNodes);
  if (auto* e = std::get_if<GenerationError>(&checked)) return std::move(*e);
  CheckedCount& c = std::get<CheckedCount>(checked);
  if (auto refusal = regular_refusal(c.n, d)) return GenerationError{kName, std::move(*refusal)};
  std::vector<IndexPair> edges;
  if (d > 0) {
    PythonRandom rng(seed);
    StubPairing pairing(c.n, d, Pairing::node_major);
    constexpr int kAttempts = 100;
    int attempt = 0;
    while (attempt < kAttempts && !pairing.attempt(rng)) ++attempt;
    if (attempt == kAttempts)
      return GenerationError{kName, "failed to generate a valid regular graph after " + decimal(static_cast<std::uint64_t>(kAttempts)) +
                                        " attempts"};
    edges = pairing.take_accepted();
  }
  // The accepted pairs are distinct: the store lays itself out from them.
  vko_classes::Graph g = vko_classes::Graph::with_int_edges(gen.mode, static_cast<std::size_t>(c.n), std::move(edges));
  gen.record(kName, vko_runtime::DecisionAction::allow,
             "generated random regular graph with n=" + decimal(c.n) + ", d=" + decimal(d) +
                 ", seed=" + decimal(seed),
             0.08);
  return gen.finish_int_graph_report(std::move(g), std::move(c.warnings));
}

GenResult<Lobster> random_lobster_edge_insertion_order(std::uint64_t n, double p1, double p2, std::uint64_t seed) {
  p1 = std::fabs(p1);
  p2 = std::fabs(p2);
  if (p1 >= 1.0 || p2 >= 1.0)
    return GenerationError{"random_lobster_graph", "Probability values for `p1` and `p2` must both be < 1."};
  PythonRandom rng(seed);
  const double spine = static_cast<double>(n) * (2.0 * rng.random()) + 0.5;
  // Saturating conversion: NaN or negative gives 0, past the range the top.
  std::uint64_t llen = 0;
  if (spine >= 18446744073709551616.0) {
    llen = std::numeric_limits<std::uint64_t>::max();
  } else if (spine >= 1.0) {
    llen = static_cast<std::uint64_t>(spine);
  }
  // Every node needs an index: a spine past that is refused before it is
  // laid out.
  constexpr std::uint64_t kMaxNodes = std::numeric_limits<NodeIndex>::max() - 1;
  if (llen > kMaxNodes) throw std::bad_alloc();
  Lobster out;
  if (llen == 0) return out;
  out.edges.reserve(static_cast<std::size_t>(llen) - 1);
  for (std::uint64_t i = 0; i + 1 < llen; ++i) out.edges.emplace_back(i, i + 1);
  std::uint64_t current = llen - 1;
  auto next_node = [&] {
    if (++current > kMaxNodes) throw std::bad_alloc();
    return static_cast<NodeIndex>(current);
  };
  for (std::uint64_t b = 0; b < llen; ++b) {
    double r = rng.random();
    while (r < p1) {
      const NodeIndex cat = next_node();
      out.edges.emplace_back(static_cast<NodeIndex>(b), cat);
      r = rng.random();
      while (r < p2) {
        const NodeIndex leaf = next_node();
        out.edges.emplace_back(cat, leaf);
        r = rng.random();
      }
      r = rng.random();
    }
  }
  out.node_count = current + 1;
  return out;
}

}  // namespace vko_generators
