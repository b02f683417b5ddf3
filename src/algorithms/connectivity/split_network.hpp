// The node-split network of the connectivity kernels: every node v becomes an
// in-node 2v and an out-node 2v + 1 joined by an inner arc of capacity 1, and
// every arc u -> w of the graph (w != u; an undirected edge gives both
// directions) becomes an arc out(u) -> in(w) of unbounded capacity. A unit of
// flow crosses each node at most once, so the maximum flow from out(s) to
// in(t) counts s-t paths that share no inner node, and a minimum cut is made
// of inner arcs, i.e. of nodes.
//
// The network is built once from index rows and solved for any number of
// terminal pairs: every run starts again from the built capacities (only the
// arcs the previous run changed are restored). Runs are Dinic's blocking
// flows, optionally capped at a cutoff. Everything is by node index: names
// never enter, so a caller meets neighbours in whatever order its rows give
// and every value and cut read here is the same for every maximum flow.
//
// Aux node numbering and the arc layout are part of the interface: callers
// (local and global node connectivity, node cuts, disjoint paths) address
// the terminals with in_node()/out_node() and may read the flow on arcs
// after a run through arcs_of()/flow_on().
//
// build_unsplit() gives the same solver a network without the split (aux
// node v is node v), for counting edge-disjoint paths between two nodes;
// in_node()/out_node()/has_arc() belong to the split form only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ranges>
#include <vector>

namespace vko_algorithms::connectivity {

struct SplitCounters {
  std::uint64_t arcs_scanned = 0;
  std::uint64_t queue_peak = 0;
};

class SplitNetwork {
 public:
  using Index = std::uint32_t;
  using Capacity = std::int32_t;

  // `row(u)` gives the heads of the arcs leaving node u (a range of node
  // indices), for u in [0, n). Self-loops are skipped. With `unit_arcs` the
  // capacities swap: every node is unbounded and every arc carries 1, so
  // the same flows count arc-disjoint paths (edge connectivity).
  template <class Row>
  static SplitNetwork build(std::size_t n, Row&& row, bool unit_arcs = false) {
    SplitNetwork net;
    net.n_ = n;
    net.aux_ = 2 * n;
    std::vector<std::uint32_t> degree(2 * n, 1);  // the inner arc or its reverse
    for (std::size_t u = 0; u < n; ++u)
      for (auto w : row(u))
        if (static_cast<std::size_t>(w) != u && static_cast<std::size_t>(w) < n) {
          ++degree[out_node(u)];
          ++degree[in_node(w)];
        }
    net.start_layout(degree);
    const Capacity node_capacity = unit_arcs ? kUnbounded : 1;
    const Capacity arc_capacity = unit_arcs ? 1 : kUnbounded;
    for (std::size_t v = 0; v < n; ++v) net.add_pair(in_node(v), out_node(v), node_capacity);
    for (std::size_t u = 0; u < n; ++u)
      for (auto w : row(u))
        if (static_cast<std::size_t>(w) != u && static_cast<std::size_t>(w) < n)
          net.add_pair(out_node(u), in_node(w), arc_capacity);
    net.finish_layout();
    return net;
  }

  // The network without the split: aux node v is node v, and every edge
  // carries 1. An undirected edge {u, w} (w in row(u) and u in row(w)) is
  // one arc pair of capacity 1 each way; a directed arc u -> w is a pair of
  // capacity 1 forward, 0 back. Half the arcs and half the path length of
  // the unit-arc split form, and the same maximum flow: the number of s-t
  // paths sharing no edge. Callers address nodes by their own index.
  template <class Row>
  static SplitNetwork build_unsplit(std::size_t n, Row&& row, bool undirected) {
    SplitNetwork net;
    net.n_ = n;
    net.aux_ = n;
    auto kept = [&](std::size_t u, std::size_t w) { return w < n && (undirected ? u < w : u != w); };
    std::vector<std::uint32_t> degree(n, 0);
    for (std::size_t u = 0; u < n; ++u)
      for (auto w : row(u)) {
        const auto x = static_cast<std::size_t>(w);
        if (undirected) {
          degree[u] += x < n && x != u;  // the row lists every edge at u
        } else if (kept(u, x)) {
          ++degree[u];
          ++degree[x];
        }
      }
    net.start_layout(degree);
    const Capacity back = undirected ? 1 : 0;
    for (std::size_t u = 0; u < n; ++u)
      for (auto w : row(u))
        if (kept(u, static_cast<std::size_t>(w)))
          net.add_pair(static_cast<Index>(u), static_cast<Index>(w), 1, back);
    net.finish_layout();
    return net;
  }

  static Index in_node(std::size_t v) noexcept { return static_cast<Index>(2 * v); }
  static Index out_node(std::size_t v) noexcept { return static_cast<Index>(2 * v + 1); }
  static std::size_t graph_node(Index aux) noexcept { return aux / 2; }

  std::size_t node_count() const noexcept { return n_; }
  std::size_t aux_count() const noexcept { return aux_; }

  // Whether the graph has the arc u -> w (u != w); split form.
  bool has_arc(std::size_t u, std::size_t w) const noexcept;

  // The maximum flow from `source` to `sink` (aux nodes, different), capped
  // at `cutoff`: the run stops once that much flows. With `skip_direct` the
  // arc source -> sink (if any) carries nothing. Counters are added to `c`.
  std::uint64_t max_flow(Index source, Index sink, std::uint64_t cutoff, bool skip_direct, SplitCounters& c);

  // After a run: 1 for the aux nodes from which `sink` is reached over arcs
  // of positive residual capacity (the sink included).
  std::vector<std::uint8_t> reaching(Index sink) const;
  // After a run: 1 for the aux nodes reached from `source` the same way.
  std::vector<std::uint8_t> reached_from(Index source) const;

  // The arcs leaving aux node a (consecutive ids, in the order they were
  // added); head, reverse and the flow a run left on them.
  std::ranges::iota_view<std::uint32_t, std::uint32_t> arcs_of(Index a) const noexcept {
    return {static_cast<std::uint32_t>(offsets_[a]), static_cast<std::uint32_t>(offsets_[a + 1])};
  }
  Index head(std::uint32_t arc) const noexcept { return head_[arc]; }
  std::uint32_t reverse(std::uint32_t arc) const noexcept { return mate_[arc]; }
  std::int64_t flow_on(std::uint32_t arc) const noexcept { return capacity_[arc] - residual_[arc]; }
  bool is_forward(std::uint32_t arc) const noexcept { return capacity_[arc] > 0; }

 private:
  void start_layout(const std::vector<std::uint32_t>& degree);
  void add_pair(Index tail, Index head, Capacity capacity, Capacity back = 0) {
    const auto arc = static_cast<std::uint32_t>(fill_[tail]++);
    const auto rev = static_cast<std::uint32_t>(fill_[head]++);
    head_[arc] = head;
    capacity_[arc] = capacity;
    mate_[arc] = rev;
    head_[rev] = tail;
    capacity_[rev] = back;
    mate_[rev] = arc;
  }
  void finish_layout();
  void restore();
  bool levels(Index source, Index sink, bool skip_direct, SplitCounters& c);
  std::uint64_t augment(Index source, Index sink, std::uint64_t want, bool skip_direct, SplitCounters& c);

  // No flow reaches it: a flow is at most the number of nodes.
  static constexpr Capacity kUnbounded = std::numeric_limits<Capacity>::max();
  std::size_t n_ = 0;
  std::size_t aux_ = 0;  // 2 n_ split, n_ unsplit
  // Arcs grouped by tail (the arcs of aux node a are offsets_[a] up to
  // offsets_[a + 1]), so a scan reads them in a row; mate_ pairs each arc
  // with its reverse.
  std::vector<std::uint64_t> offsets_;
  std::vector<Index> head_;
  std::vector<std::uint32_t> mate_;
  std::vector<Capacity> capacity_;
  std::vector<Capacity> residual_;
  std::vector<std::uint64_t> fill_;
  // Run scratch.
  std::vector<std::uint32_t> touched_;  // arcs whose residual changed
  std::vector<std::uint8_t> dirty_;
  std::vector<std::uint32_t> level_;
  std::vector<std::uint32_t> stamp_;
  std::uint32_t clock_ = 0;
  std::vector<std::uint32_t> current_;
  std::vector<Index> queue_;
  std::vector<std::uint32_t> path_;
};

}  // namespace vko_algorithms::connectivity
