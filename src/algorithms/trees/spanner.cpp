// Clustered (2k - 1)-spanners: k - 1 clustering phases over the residual
// edges, then a joining phase; clusters are sampled with a seedable 64-bit
// linear congruential generator of this family's own.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "algorithms/trees/trees.hpp"

namespace vko_algorithms {

namespace {

// Thins a graph to fewer edges while keeping distances within a stretch factor. The stretch
// becomes a phase count k, and a run object then works on edge indices: in each phase clusters are
// sampled at random, and nodes outside the sampled ones either join a neighbouring cluster or keep
// one edge per cluster and retire. A phase is collected in scratch lists and committed only if it
// adds few enough edges. Clusters are named by the node index of their centre, and this constant
// stands for no cluster or no edge. The graph-building function then copies the kept edges with
// their attributes.
constexpr std::uint32_t kNone = UINT32_MAX;

// The MMIX multiplier; 53 high bits of the state make one draw in [0, 1).
class SpannerLcg {
 public:
  explicit SpannerLcg(std::uint64_t state) : state_(state) {}
  double draw() noexcept {
    // The product wraps modulo 2^64, which is the generator's modulus. The added 1 lets state 0
    // work as a seed: it moves to 1, whose draw is 0.0, and the next draw is about 0.345.
    state_ = state_ * 6364136223846793005ULL + 1;
    return static_cast<double>(state_ >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

// IEEE 754 total order as an unsigned key (negative NaN first, positive NaN last).
std::uint64_t total_order_key(double w) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(w);
  // Inverting a negative reverses its order, so larger magnitudes come first and the top bit is
  // clear; setting the top bit puts positives above them. 1.0 becomes 0xBFF0000000000000 and -1.0
  // becomes 0x400FFFFFFFFFFFFF.
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Orders edges by weight key, then by endpoint indices, so edges of equal weight between different
// node pairs still have a fixed order. Low is the endpoint whose name sorts first, not the smaller
// index.
struct Rank {
  std::uint64_t weight;
  std::uint32_t low;
  std::uint32_t high;
  friend bool operator<(const Rank& a, const Rank& b) noexcept {
    if (a.weight != b.weight) return a.weight < b.weight;
    if (a.low != b.low) return a.low < b.low;
    return a.high < b.high;
  }
};

// k = floor((stretch + 1) / 2), saturated to [0, 2^64 - 1] (NaN: 0).
std::uint64_t phase_parameter(double stretch) noexcept {
  // Stretch 3 gives 2, 4.9 gives 2 and 5 gives 3.
  const double k = std::floor((stretch + 1.0) * 0.5);
  // The negated test also catches NaN. Both bounds are checked before the cast, because converting
  // an out-of-range double to an integer is undefined.
  if (!(k > 0.0)) return 0;
  if (k >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(k);
}

// Falls back to 1.0 when no weight name is given, the edge has no attributes, the name is absent
// or the value has no numeric form.
double edge_weight_of(const vko_classes::Graph& g, vko_classes::NodeIndex u, vko_classes::NodeIndex v,
                      std::optional<std::string_view> weight) {
  if (!weight) return 1.0;
  const vko_runtime::AttrMapRef attrs = g.edge_attrs_between(std::min(u, v), std::max(u, v));
  if (!attrs) return 1.0;
  const auto it = attrs->find(*weight);
  if (it == attrs->end()) return 1.0;
  return it->second.as_f64().value_or(1.0);
}

// Holds the working state of one computation. Edges are handled by their position in the listing,
// and run() uses up the alive flags and clusters, so an object serves for one run.
class SpannerRun {
 public:
  SpannerRun(const vko_classes::Graph& g, std::vector<vko_classes::IndexPair> listing,
             std::optional<std::string_view> weight)
      : n_(g.node_count()), edges_(std::move(listing)) {
    const std::size_t m = edges_.size();
    rank_.resize(m);
    std::vector<std::uint64_t> offsets(n_ + 1, 0);
    for (std::size_t e = 0; e < m; ++e) {
      const auto [s, t] = edges_[e];
      const bool source_low = s == t || key_bytes_less(g.node_name(s), g.node_name(t));
      rank_[e] = Rank{total_order_key(edge_weight_of(g, s, t, weight)), source_low ? s : t, source_low ? t : s};
      // Counting at s + 1 makes the prefix sum below leave the start of row s in offsets[s]. A
      // self-loop is counted and stored once.
      ++offsets[s + 1];
      if (s != t) ++offsets[t + 1];
    }
    for (std::size_t i = 0; i < n_; ++i) offsets[i + 1] += offsets[i];
    adj_.resize(offsets[n_]);
    // A separate write cursor per node, so the row starts in offsets stay intact while the rows
    // are filled.
    std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
    for (std::size_t e = 0; e < m; ++e) {
      const auto [s, t] = edges_[e];
      adj_[fill[s]++] = static_cast<std::uint32_t>(e);
      if (s != t) adj_[fill[t]++] = static_cast<std::uint32_t>(e);
    }
    offsets_ = std::move(offsets);
    edge_alive_.assign(m, 1);
    in_spanner_.assign(m, 0);
    add_mark_.assign(m, 0);
    remove_mark_.assign(m, 0);
    node_alive_.assign(n_, 1);
    cluster_.resize(n_);
    // Each node starts as the centre of its own cluster.
    for (std::size_t i = 0; i < n_; ++i) cluster_[i] = static_cast<std::uint32_t>(i);
    lightest_.resize(n_);
    slot_.assign(n_, kNone);
    sampled_.assign(n_, 0);
    is_centre_.assign(n_, 0);
  }

  std::vector<vko_classes::IndexPair> run(std::uint64_t k, std::uint64_t state) {
    const double nn = static_cast<double>(std::max<std::size_t>(n_, 1));
    const double kk = static_cast<double>(k);
    // For n = 100 and k = 2 a cluster is sampled with probability 0.1, and a phase may add at most
    // 2 * 1000 = 2000 edges.
    const double p = std::pow(nn, -1.0 / kk);
    const double limit = 2.0 * std::pow(nn, 1.0 + 1.0 / kk);
    SpannerLcg lcg(state);
    // Written as phase + 1 < k so that k = 0 cannot wrap around; k = 3 runs phases 0 and 1.
    for (std::uint64_t phase = 0; phase + 1 < k; ++phase) {
      // The generator is passed by reference and keeps advancing across rejected attempts;
      // restarting it would repeat the same rejected draw forever.
      while (!attempt(lcg, p, limit)) {
      }
      if (std::none_of(cluster_.begin(), cluster_.end(), [](std::uint32_t c) { return c != kNone; })) break;
      for (std::size_t e = 0; e < edges_.size(); ++e) {
        if (!edge_alive_[e]) continue;
        const std::uint32_t a = cluster_[edges_[e].first], b = cluster_[edges_[e].second];
        // Edges inside one cluster are dropped, since the edges kept when nodes joined the cluster
        // already connect their ends.
        if (a == b) edge_alive_[e] = 0;
      }
      // An alive node without a cluster found no sampled neighbour cluster in this phase and has
      // already kept its lightest edge to each adjacent one, so it retires with its edges.
      for (std::size_t v = 0; v < n_; ++v) {
        if (!node_alive_[v] || cluster_[v] != kNone) continue;
        node_alive_[v] = 0;
        for (std::uint32_t e : row(v)) edge_alive_[e] = 0;
      }
    }
    // Joining: each alive node keeps its lightest edge to every cluster next to it.
    for (std::size_t v = 0; v < n_; ++v) {
      if (!node_alive_[v]) continue;
      lightest_records(static_cast<std::uint32_t>(v), false);
      // slot_ holds the edge chosen for cluster c. Both ends may choose the same edge; the flag
      // keeps it single.
      for (std::uint32_t c : touched_) in_spanner_[slot_[c]] = 1;
      clear_records();
    }
    std::vector<vko_classes::IndexPair> kept;
    // Scanning by edge index returns the kept edges in listing order.
    for (std::size_t e = 0; e < edges_.size(); ++e) {
      if (in_spanner_[e]) kept.push_back(edges_[e]);
    }
    return kept;
  }

 private:
  std::span<const std::uint32_t> row(std::size_t v) const {
    return std::span<const std::uint32_t>(adj_).subspan(offsets_[v], offsets_[v + 1] - offsets_[v]);
  }
  std::uint32_t other_end(std::uint32_t e, std::uint32_t v) const {
    return edges_[e].first == v ? edges_[e].second : edges_[e].first;
  }

  // The lightest alive edge from v to every cluster next to it.
  void lightest_records(std::uint32_t v, bool other_must_live) {
    // Fills touched_, slot_ and lightest_ for v. The caller must call clear_records() before the
    // next node, or records of v would compete with those of the next one.
    for (std::uint32_t e : row(v)) {
      if (!edge_alive_[e]) continue;
      const std::uint32_t o = other_end(e, v);
      if (other_must_live && !node_alive_[o]) continue;
      const std::uint32_t c = cluster_[o];
      if (c == kNone) continue;
      if (slot_[c] == kNone) {
        touched_.push_back(c);
        slot_[c] = e;
        lightest_[c] = rank_[e];
      } else if (rank_[e] < lightest_[c]) {
        slot_[c] = e;
        lightest_[c] = rank_[e];
      }
    }
  }
  void clear_records() {
    // Resets only the clusters touched. lightest_ keeps old values, so an entry may be read only
    // while its slot_ is set.
    for (std::uint32_t c : touched_) slot_[c] = kNone;
    touched_.clear();
  }
  void mark_add(std::uint32_t e) {
    // The mark keeps added_ free of duplicates when both ends pick an edge, so its size is the
    // true count tested against the limit.
    if (!add_mark_[e]) {
      add_mark_[e] = 1;
      added_.push_back(e);
    }
  }
  void mark_remove(std::uint32_t e) {
    if (!remove_mark_[e]) {
      remove_mark_[e] = 1;
      removed_.push_back(e);
    }
  }

  // One attempt at a clustering phase; false when its additions exceed the
  // limit (then nothing is kept and the phase is drawn again).
  bool attempt(SpannerLcg& lcg, double p, double limit) {
    // Centres are flagged first and drawn in index order, one draw per cluster that still has
    // members, so a given seed leads to the same sample.
    for (std::uint32_t c : cluster_) {
      if (c != kNone) is_centre_[c] = 1;
    }
    for (std::size_t c = 0; c < n_; ++c) {
      if (!is_centre_[c]) continue;
      is_centre_[c] = 0;
      sampled_[c] = lcg.draw() < p;
    }
    // The new clustering is built apart from cluster_, and edge changes are deferred too, so the
    // outcome for a node does not depend on which nodes came before it.
    next_cluster_.assign(n_, kNone);
    for (std::size_t vi = 0; vi < n_; ++vi) {
      const auto v = static_cast<std::uint32_t>(vi);
      // Members of a sampled cluster keep their cluster; they are carried over at commit.
      if (!node_alive_[v] || (cluster_[v] != kNone && sampled_[cluster_[v]])) continue;
      lightest_records(v, true);
      std::uint32_t closest = kNone;
      for (std::uint32_t c : touched_) {
        if (!sampled_[c]) continue;
        // Takes the sampled cluster with the lowest-ranked edge; on equal rank the smaller cluster
        // index wins, whatever the order in touched_.
        if (closest == kNone || lightest_[c] < lightest_[closest] ||
            (!(lightest_[closest] < lightest_[c]) && c < closest))
          closest = c;
      }
      if (closest == kNone) {
        for (std::uint32_t c : touched_) mark_add(slot_[c]);
        // The edges just kept are removed here as well: removal only ends their part in later
        // phases, while in_spanner_ records that they stay.
        for (std::uint32_t e : row(v)) {
          if (edge_alive_[e]) mark_remove(e);
        }
      } else {
        mark_add(slot_[closest]);
        next_cluster_[v] = closest;
        for (std::uint32_t c : touched_) {
          // Clusters nearer than the joined one also get an edge. With weights A 1, B 2 and C 5
          // and only B sampled, v joins B, keeps the edges to A and B, and leaves those to C for
          // later phases.
          if (lightest_[c] < lightest_[closest]) mark_add(slot_[c]);
        }
        for (std::uint32_t e : row(v)) {
          if (!edge_alive_[e]) continue;
          const std::uint32_t c = cluster_[other_end(e, v)];
          // Without a recorded slot, lightest_[c] may be left over from another node and must not
          // be compared.
          if (c == kNone || slot_[c] == kNone) continue;
          if (c == closest || lightest_[c] < lightest_[closest]) mark_remove(e);
        }
      }
      clear_records();
    }
    const bool fits = !(static_cast<double>(added_.size()) > limit);
    if (fits) {
      for (std::uint32_t e : added_) in_spanner_[e] = 1;
      for (std::uint32_t e : removed_) edge_alive_[e] = 0;
      for (std::size_t v = 0; v < n_; ++v) {
        // Must run before the swap, while cluster_ still holds the old clustering that sampled_
        // refers to.
        if (cluster_[v] != kNone && sampled_[cluster_[v]]) next_cluster_[v] = cluster_[v];
      }
      cluster_.swap(next_cluster_);
    }
    // Scratch marks are cleared on success and failure alike, so a repeated attempt starts from
    // the same state apart from the generator.
    for (std::uint32_t e : added_) add_mark_[e] = 0;
    for (std::uint32_t e : removed_) remove_mark_[e] = 0;
    added_.clear();
    removed_.clear();
    for (std::size_t c = 0; c < n_; ++c) sampled_[c] = 0;
    return fits;
  }

  std::size_t n_;
  std::vector<vko_classes::IndexPair> edges_;
  std::vector<Rank> rank_;
  // The edge indices of node v are adj_[offsets_[v]] up to, but not including, adj_[offsets_[v +
  // 1]].
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> adj_;
  std::vector<std::uint8_t> edge_alive_, in_spanner_, add_mark_, remove_mark_;
  std::vector<std::uint8_t> node_alive_, sampled_, is_centre_;
  std::vector<std::uint32_t> cluster_, next_cluster_;
  std::vector<Rank> lightest_;
  // Indexed by cluster, not by node: the edge recorded for that cluster, or kNone.
  std::vector<std::uint32_t> slot_;
  std::vector<std::uint32_t> touched_, added_, removed_;
};

}  // namespace

std::variant<std::vector<vko_classes::IndexPair>, vko_runtime::Error> spanner_edges(
    const vko_classes::Graph& g, double stretch, std::optional<std::string_view> weight,
    std::optional<std::uint64_t> seed) {
  // NaN passes this test, gets k = 0 below and so returns the full listing.
  if (1.0 > stretch) return vko_runtime::Error::value(kStretchTooSmall);
  std::vector<vko_classes::IndexPair> listing = g.edges_ordered_indices();
  if (listing.empty()) return listing;
  std::uint64_t k = phase_parameter(stretch);
  // Any stretch below 3 gives k < 2, where no edge can be dropped by clustering, so all edges are
  // returned.
  if (k < 2) return listing;
  // A (2k' - 1)-spanner with k' <= k meets the stretch too; past the node
  // count more phases change nothing a caller can rely on, and an unbounded
  // k would never end.
  k = std::min<std::uint64_t>(k, std::max<std::uint64_t>(2, g.node_count()));
  const std::uint64_t n = g.node_count(), m = g.edge_count();
  // Without a seed the state depends only on the node and edge counts, so repeated calls on the
  // same graph give the same result. A given seed of 0 is used as it is.
  const std::uint64_t state = seed ? *seed : ((n << 32) ^ m) ^ 0x9E3779B97F4A7C15ULL;
  SpannerRun run(g, std::move(listing), weight);
  return run.run(k, state);
}

std::variant<vko_classes::Graph, vko_runtime::Error> spanner(const vko_classes::Graph& g, double stretch,
                                                             std::optional<std::string_view> weight,
                                                             std::optional<std::uint64_t> seed) {
  auto kept = spanner_edges(g, stretch, weight, seed);
  if (auto* error = std::get_if<vko_runtime::Error>(&kept)) return std::move(*error);
  vko_classes::Graph out = vko_classes::Graph::with_runtime_policy(g.runtime_policy());
  // All nodes are added first, in index order and without attributes, so nodes that lose their
  // edges or had none still appear.
  for (std::size_t i = 0; i < g.node_count(); ++i) out.add_node_with_attrs(g.node_name(i), {});
  constexpr std::string_view kIncompatible = "__vko_incompatible";
  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> batch;
  for (const auto& [u, v] : std::get<0>(kept)) {
    vko_runtime::AttrMap attrs;
    if (const vko_runtime::AttrMapRef stored = g.edge_attrs_between(std::min(u, v), std::max(u, v))) attrs = *stored;
    const bool incompatible = std::any_of(attrs.begin(), attrs.end(), [&](const auto& entry) {
      return std::string_view(entry.first).starts_with(kIncompatible);
    });
    // Edges with a marked attribute name go in one by one, where a failure can be returned; the
    // others wait in the batch and are therefore added after them.
    if (incompatible) {
      auto added = out.add_edge_with_attrs(g.node_name(u), g.node_name(v), std::move(attrs));
      if (!added) return vko_runtime::Error::general(added.error().message());
    } else {
      batch.push_back({g.node_name(u), g.node_name(v), std::move(attrs)});
    }
  }
  out.extend_edges_with_attrs_unrecorded(std::move(batch));
  return out;
}

}  // namespace vko_algorithms
