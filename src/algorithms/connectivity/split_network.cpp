// Dinic's blocking flows on the node-split network.
//
// Node-split form: every inner arc has capacity 1 and the flow on an edge
// arc is at most 1 (what enters in(w) leaves by its inner arc), so every
// augmenting path but the direct arc out(s) -> in(t) has bottleneck 1; that
// arc is either skipped or, when a caller leaves it in, bounded by the
// cutoff. Unit-arc form: every path crosses an arc of capacity 1.
#include "algorithms/connectivity/split_network.hpp"

#include <algorithm>
#include <limits>

namespace vko_algorithms::connectivity {

namespace {
constexpr std::uint32_t kNoLevel = static_cast<std::uint32_t>(-1);
}

void SplitNetwork::start_layout(const std::vector<std::uint32_t>& degree) {
  const std::size_t aux = aux_;
  offsets_.assign(aux + 1, 0);
  for (std::size_t a = 0; a < aux; ++a) offsets_[a + 1] = offsets_[a] + degree[a];
  fill_.assign(offsets_.begin(), offsets_.end() - 1);
  head_.resize(offsets_[aux]);
  mate_.resize(offsets_[aux]);
  capacity_.resize(offsets_[aux]);
}

void SplitNetwork::finish_layout() {
  fill_.clear();
  fill_.shrink_to_fit();
  residual_ = capacity_;
  dirty_.assign(head_.size(), 0);
  level_.assign(aux_, kNoLevel);
  stamp_.assign(aux_, 0);
  current_.assign(aux_, 0);
}

bool SplitNetwork::has_arc(std::size_t u, std::size_t w) const noexcept {
  if (u >= n_ || w >= n_ || u == w) return false;
  const Index target = in_node(w);
  for (std::uint32_t arc : arcs_of(out_node(u)))
    if (head_[arc] == target && capacity_[arc] > 0) return true;
  return false;
}

void SplitNetwork::restore() {
  for (std::uint32_t arc : touched_) {
    residual_[arc] = capacity_[arc];
    dirty_[arc] = 0;
  }
  touched_.clear();
}

// Breadth-first levels from the source over arcs with residual capacity,
// stopped once the sink is labelled (later nodes are never admissible).
bool SplitNetwork::levels(Index source, Index sink, bool skip_direct, SplitCounters& c) {
  if (++clock_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    clock_ = 1;
  }
  queue_.clear();
  queue_.push_back(source);
  stamp_[source] = clock_;
  level_[source] = 0;
  current_[source] = static_cast<std::uint32_t>(offsets_[source]);
  for (std::size_t head = 0; head < queue_.size(); ++head) {
    const Index u = queue_[head];
    for (std::uint64_t arc = offsets_[u]; arc < offsets_[u + 1]; ++arc) {
      ++c.arcs_scanned;
      const Index v = head_[arc];
      if (residual_[arc] <= 0 || stamp_[v] == clock_) continue;
      if (skip_direct && u == source && v == sink) continue;
      stamp_[v] = clock_;
      level_[v] = level_[u] + 1;
      current_[v] = static_cast<std::uint32_t>(offsets_[v]);
      if (v == sink) {
        c.queue_peak = std::max<std::uint64_t>(c.queue_peak, queue_.size() - head);
        return true;
      }
      queue_.push_back(v);
    }
    c.queue_peak = std::max<std::uint64_t>(c.queue_peak, queue_.size() - head);
  }
  return false;
}

// Paths along the levels, found by an explicit depth-first walk with
// current-arc pointers, until `want` units have moved or none is left.
std::uint64_t SplitNetwork::augment(Index source, Index sink, std::uint64_t want, bool skip_direct,
                                    SplitCounters& c) {
  std::uint64_t moved = 0;
  const std::uint32_t sink_level = level_[sink];
  std::vector<Index> nodes;  // nodes of the current path, source first
  path_.clear();
  nodes.push_back(source);
  while (moved < want) {
    const Index u = nodes.back();
    if (u == sink) {
      auto bottleneck = static_cast<Capacity>(
          std::min<std::uint64_t>(want - moved, std::numeric_limits<Capacity>::max()));
      for (std::uint32_t arc : path_) bottleneck = std::min(bottleneck, residual_[arc]);
      for (std::uint32_t arc : path_) {
        for (std::uint32_t a : {arc, mate_[arc]}) {
          if (!dirty_[a]) {
            dirty_[a] = 1;
            touched_.push_back(a);
          }
        }
        residual_[arc] -= bottleneck;
        residual_[mate_[arc]] += bottleneck;
      }
      moved += static_cast<std::uint64_t>(bottleneck);
      path_.clear();
      nodes.resize(1);
      continue;
    }
    bool advanced = false;
    for (std::uint32_t& arc = current_[u]; arc < offsets_[u + 1]; ++arc) {
      ++c.arcs_scanned;
      const Index v = head_[arc];
      if (residual_[arc] <= 0 || stamp_[v] != clock_ || level_[v] != level_[u] + 1) continue;
      if (v != sink && level_[v] >= sink_level) continue;
      if (skip_direct && u == source && v == sink) continue;
      path_.push_back(arc);
      nodes.push_back(v);
      advanced = true;
      break;
    }
    if (advanced) continue;
    if (u == source) break;
    // Dead end: u is useless in this phase; step back past the arc into it.
    level_[u] = kNoLevel;
    nodes.pop_back();
    path_.pop_back();
    ++current_[nodes.back()];
  }
  return moved;
}

std::uint64_t SplitNetwork::max_flow(Index source, Index sink, std::uint64_t cutoff, bool skip_direct,
                                     SplitCounters& c) {
  restore();
  std::uint64_t flow = 0;
  if (source == sink || source >= aux_ || sink >= aux_) return 0;
  while (flow < cutoff && levels(source, sink, skip_direct, c)) {
    const std::uint64_t moved = augment(source, sink, cutoff - flow, skip_direct, c);
    if (moved == 0) break;
    flow += moved;
  }
  return flow;
}

std::vector<std::uint8_t> SplitNetwork::reaching(Index sink) const {
  std::vector<std::uint8_t> seen(aux_, 0);
  std::vector<Index> queue{sink};
  seen[sink] = 1;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const Index v = queue[i];
    // u reaches v when the arc u -> v (the reverse of an arc v -> u) has room.
    for (std::uint32_t arc : arcs_of(v)) {
      const Index u = head_[arc];
      if (!seen[u] && residual_[mate_[arc]] > 0) {
        seen[u] = 1;
        queue.push_back(u);
      }
    }
  }
  return seen;
}

std::vector<std::uint8_t> SplitNetwork::reached_from(Index source) const {
  std::vector<std::uint8_t> seen(aux_, 0);
  std::vector<Index> queue{source};
  seen[source] = 1;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    for (std::uint32_t arc : arcs_of(queue[i])) {
      const Index v = head_[arc];
      if (!seen[v] && residual_[arc] > 0) {
        seen[v] = 1;
        queue.push_back(v);
      }
    }
  }
  return seen;
}

}  // namespace vko_algorithms::connectivity
