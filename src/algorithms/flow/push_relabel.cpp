// The maximum flow value of an exact network by highest-label push-relabel
// with the gap and global-relabel heuristics (first phase only: a maximum
// preflow, whose excess at the sink is the maximum flow value).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "algorithms/flow/flow.hpp"

namespace vko_algorithms {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Relabel work between two global relabels: kGlobalFactor * (kNodeWork * n + entries),
// each relabel counting kRelabelWork plus the entries it scans.
constexpr std::uint64_t kNodeWork = 6;
constexpr std::uint64_t kRelabelWork = 12;
constexpr std::uint64_t kGlobalFactor = 2;

class PushRelabel {
 public:
  PushRelabel(CapacityRowsView rows, std::size_t n) : n_(static_cast<std::uint32_t>(n)) {
    // Each input arc u -> v (u != v) is an entry in u's row with its
    // capacity and a reverse entry in v's row with none; rows by tail, in
    // arc order (a counting sort).
    first_.assign(n + 1, 0);
    for (std::size_t u = 0; u < rows.node_count() && u < n; ++u)
      for (std::uint64_t p = rows.offsets[u]; p < rows.offsets[u + 1]; ++p) {
        const std::uint32_t v = rows.targets[p];
        if (v == u || v >= n) continue;
        ++first_[u + 1];
        ++first_[v + 1];
      }
    for (std::size_t i = 0; i < n; ++i) first_[i + 1] += first_[i];
    const std::uint32_t entries = first_[n];
    head_.resize(entries);
    mate_.resize(entries);
    residual_.assign(entries, 0);
    std::vector<std::uint32_t> cursor(first_.begin(), first_.end() - 1);
    for (std::size_t u = 0; u < rows.node_count() && u < n; ++u)
      for (std::uint64_t p = rows.offsets[u]; p < rows.offsets[u + 1]; ++p) {
        const std::uint32_t v = rows.targets[p];
        if (v == u || v >= n) continue;
        const std::uint32_t a = cursor[u]++, b = cursor[v]++;
        head_[a] = v;
        head_[b] = static_cast<std::uint32_t>(u);
        mate_[a] = b;
        mate_[b] = a;
        residual_[a] = static_cast<std::int64_t>(rows.capacities[p]);
      }
    excess_.assign(n, 0);
    label_.assign(n, n_);
    current_.assign(first_.begin(), first_.end() - 1);
    next_.assign(n, kNone);
    prev_.assign(n, kNone);
    active_.assign(n + 1, kNone);
    idle_.assign(n + 1, kNone);
    global_budget_ = kGlobalFactor * (kNodeWork * n + entries);
  }

  std::int64_t run(std::uint32_t s, std::uint32_t t) {
    s_ = s;
    t_ = t;
    for (std::uint32_t e = first_[s]; e < first_[s + 1]; ++e) {
      const std::int64_t c = residual_[e];
      if (c <= 0) continue;
      residual_[e] = 0;
      residual_[mate_[e]] += c;
      excess_[head_[e]] += c;
    }
    global_relabel();
    while (top_active_ != kNone) {
      const std::uint32_t d = top_active_;
      const std::uint32_t v = active_[d];
      if (v == kNone) {
        top_active_ = d == 0 ? kNone : d - 1;
        continue;
      }
      active_[d] = next_[v];
      discharge(v);
      if (work_ > global_budget_) {
        work_ = 0;
        global_relabel();
      }
    }
    return excess_[t];
  }

 private:
  void add_idle(std::uint32_t v, std::uint32_t d) {
    next_[v] = idle_[d];
    prev_[v] = kNone;
    if (idle_[d] != kNone) prev_[idle_[d]] = v;
    idle_[d] = v;
  }
  void remove_idle(std::uint32_t v, std::uint32_t d) {
    if (prev_[v] != kNone)
      next_[prev_[v]] = next_[v];
    else
      idle_[d] = next_[v];
    if (next_[v] != kNone) prev_[next_[v]] = prev_[v];
  }
  void add_active(std::uint32_t v, std::uint32_t d) {
    next_[v] = active_[d];
    active_[d] = v;
    if (top_active_ == kNone || d > top_active_) top_active_ = d;
  }

  // Exact distances to the sink over arcs of positive residual capacity;
  // nodes that cannot reach it are set aside (label n).
  void global_relabel() {
    for (std::uint32_t d = 0; d <= top_label_ && d < n_; ++d) active_[d] = idle_[d] = kNone;
    std::fill(label_.begin(), label_.end(), n_);
    top_active_ = kNone;
    top_label_ = 0;
    label_[t_] = 0;
    queue_.clear();
    queue_.push_back(t_);
    for (std::size_t front = 0; front < queue_.size(); ++front) {
      const std::uint32_t w = queue_[front];
      const std::uint32_t d = label_[w] + 1;
      for (std::uint32_t e = first_[w]; e < first_[w + 1]; ++e) {
        const std::uint32_t v = head_[e];
        if (label_[v] != n_ || v == s_ || residual_[mate_[e]] <= 0) continue;
        label_[v] = d;
        current_[v] = first_[v];
        top_label_ = std::max(top_label_, d);
        if (excess_[v] > 0)
          add_active(v, d);
        else
          add_idle(v, d);
        queue_.push_back(v);
      }
    }
  }

  // Every node labelled above d (a label nobody holds any more) is set aside.
  void gap(std::uint32_t d) {
    for (std::uint32_t k = d + 1; k <= top_label_; ++k) {
      for (std::uint32_t v = active_[k]; v != kNone; v = next_[v]) label_[v] = n_;
      for (std::uint32_t v = idle_[k]; v != kNone; v = next_[v]) label_[v] = n_;
      active_[k] = idle_[k] = kNone;
    }
    top_label_ = d == 0 ? 0 : d - 1;
    if (top_active_ != kNone && top_active_ > top_label_) top_active_ = top_label_;
  }

  void discharge(std::uint32_t v) {
    for (;;) {
      const std::uint32_t d = label_[v];
      const std::uint32_t end = first_[v + 1];
      std::uint32_t e = current_[v];
      for (; e < end; ++e) {
        const std::int64_t r = residual_[e];
        if (r <= 0) continue;
        const std::uint32_t w = head_[e];
        if (label_[w] + 1 != d) continue;
        const std::int64_t delta = std::min(excess_[v], r);
        residual_[e] = r - delta;
        residual_[mate_[e]] += delta;
        if (excess_[w] == 0 && w != t_) {
          remove_idle(w, label_[w]);
          add_active(w, label_[w]);
        }
        excess_[w] += delta;
        excess_[v] -= delta;
        if (excess_[v] == 0) break;
      }
      if (e < end) {
        current_[v] = e;
        add_idle(v, d);
        return;
      }
      // Relabel: one more than the lowest neighbour over a residual arc.
      std::uint32_t lowest = n_;
      std::uint32_t at = first_[v];
      for (std::uint32_t f = first_[v]; f < end; ++f) {
        if (residual_[f] <= 0) continue;
        const std::uint32_t l = label_[head_[f]];
        if (l < lowest) {
          lowest = l;
          at = f;
        }
      }
      work_ += kRelabelWork + (end - first_[v]);
      if (active_[d] == kNone && idle_[d] == kNone) {
        // v was the last node at d: nothing above can reach the sink.
        label_[v] = n_;
        gap(d);
        return;
      }
      if (lowest + 1 >= n_) {
        label_[v] = n_;
        return;
      }
      label_[v] = lowest + 1;
      current_[v] = at;
      top_label_ = std::max(top_label_, lowest + 1);
    }
  }

  std::uint32_t n_;
  std::uint32_t s_ = 0;
  std::uint32_t t_ = 0;
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> mate_;
  std::vector<std::int64_t> residual_;
  std::vector<std::int64_t> excess_;
  std::vector<std::uint32_t> label_;
  std::vector<std::uint32_t> current_;
  // Nodes by label: the active ones (excess, singly linked) and the idle
  // ones (doubly linked, so that an idle node that receives flow moves out).
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> prev_;
  std::vector<std::uint32_t> active_;
  std::vector<std::uint32_t> idle_;
  std::uint32_t top_active_ = kNone;
  std::uint32_t top_label_ = 0;
  std::vector<std::uint32_t> queue_;
  std::uint64_t work_ = 0;
  std::uint64_t global_budget_ = 0;
};

}  // namespace

bool exact_capacities(std::span<const double> capacities) noexcept {
  double total = 0.0;
  bool exact = true;
  for (double c : capacities) {
    exact = exact && c == std::floor(c);
    total += c;
  }
  return exact && total <= 9007199254740992.0;  // 2^53
}

std::optional<double> exact_max_flow_value(CapacityRowsView rows, std::size_t node_count, std::size_t s,
                                           std::size_t t) {
  // Node and entry numbers (two entries an arc) fit 32 bits.
  if (node_count >= kNone || rows.targets.size() >= kNone / 2 || s == t || s >= node_count || t >= node_count)
    return std::nullopt;
  if (!exact_capacities(rows.capacities)) return std::nullopt;
  PushRelabel net(rows, node_count);
  return static_cast<double>(net.run(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(t)));
}

}  // namespace vko_algorithms
