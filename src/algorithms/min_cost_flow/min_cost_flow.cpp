// Minimum-cost flow by successive shortest paths on reduced costs, from a
// residual network without negative cycles.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "algorithms/min_cost_flow/min_cost_flow.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;
using vko_runtime::AttrMap;

inline constexpr double kMaxFloat = std::numeric_limits<double>::max();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kEps = 1e-10;
inline constexpr std::uint32_t kNoArc = 4294967295U;

double read_or(const AttrMap* attrs, std::string_view name, double fallback) {
  if (attrs == nullptr) return fallback;
  auto it = attrs->find(name);
  if (it == attrs->end()) return fallback;
  return it->second.as_f64().value_or(fallback);
}

MinCostArc arc_of(std::size_t u, std::size_t v, const AttrMap* attrs, std::string_view capacity,
                  std::string_view weight) {
  return {static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), read_or(attrs, capacity, kMaxFloat),
          read_or(attrs, weight, 0.0)};
}

// The residual network: arc 2k is arc k of the input, 2k + 1 its reverse.
struct Residual {
  std::vector<std::uint32_t> head;
  std::vector<double> res;
  std::vector<double> cost;
  std::vector<std::uint64_t> offsets;  // rows by tail: arcs in arc order
  std::vector<std::uint32_t> row;

  void add(std::uint32_t u, std::uint32_t v, double cap, double c, std::vector<std::uint32_t>& tails) {
    head.push_back(v);
    res.push_back(cap);
    cost.push_back(c);
    tails.push_back(u);
    head.push_back(u);
    res.push_back(0.0);
    cost.push_back(-c);
    tails.push_back(v);
  }
  void index(const std::vector<std::uint32_t>& tails, std::size_t nodes) {
    offsets.assign(nodes + 1, 0);
    for (std::uint32_t t : tails) ++offsets[t + 1];
    for (std::size_t i = 0; i < nodes; ++i) offsets[i + 1] += offsets[i];
    row.resize(tails.size());
    std::vector<std::uint64_t> at(offsets.begin(), offsets.end() - 1);
    for (std::size_t a = 0; a < tails.size(); ++a) row[at[tails[a]]++] = static_cast<std::uint32_t>(a);
  }
  bool open(std::uint32_t a) const { return res[a] > kEps; }
  std::uint32_t tail(std::uint32_t a) const { return head[a ^ 1U]; }
  void push(std::uint32_t a, double amount) {
    res[a] -= amount;
    res[a ^ 1U] += amount;
  }
  // Open and of reduced cost 0 (within 1e-10) under `pot`.
  bool admissible(std::uint32_t u, std::uint32_t a, const std::vector<double>& pot) const {
    return open(a) && cost[a] + pot[u] - pot[head[a]] <= kEps;
  }
};

// Shortest augmenting paths from one supply node s to the nearest demand
// node t, on reduced costs under potentials that keep every open arc's
// reduced cost non-negative. After the search, a blocking flow (level graph,
// current arcs) over the arcs of reduced cost 0 pushes along every other
// shortest s-t path too. Scratch is reset only where a search went.
class Augmenter {
 public:
  explicit Augmenter(std::size_t n)
      : pot(n, 0.0), dist_(n, kInf), pred_(n, kNoArc), state_(n, 0), level_(n, -1), current_(n, 0) {}

  std::vector<double> pot;

  // The demand node reached, or kNoArc when s reaches none; potentials
  // shifted so that the shortest paths to it have reduced cost 0.
  std::uint32_t search(const Residual& r, std::uint32_t s, const std::vector<double>& excess) {
    for (std::uint32_t v : reached_) {
      dist_[v] = kInf;
      state_[v] = 0;
    }
    reached_.clear();
    settled_.clear();
    dist_[s] = 0.0;
    state_[s] = kSeen;
    reached_.push_back(s);
    heap_.emplace(0.0, s);
    std::uint32_t t = kNoArc;
    while (!heap_.empty()) {
      const auto [d, u] = heap_.top();
      heap_.pop();
      if (state_[u] == kDone) continue;
      state_[u] = kDone;
      settled_.push_back(u);
      if (excess[u] < -kEps) {
        t = u;
        break;
      }
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (state_[v] == kDone || !r.open(a)) continue;
        const double nd = d + std::max(0.0, r.cost[a] + pot[u] - pot[v]);
        // A path of infinite cost still reaches its end.
        if (state_[v] == 0 || nd < dist_[v]) {
          if (state_[v] == 0) reached_.push_back(v);
          state_[v] = kSeen;
          dist_[v] = nd;
          pred_[v] = a;
          heap_.emplace(nd, v);
        }
      }
    }
    while (!heap_.empty()) heap_.pop();
    if (t == kNoArc) return t;
    // The usual shift by min(dist, D), less D for every node: unsettled
    // nodes keep their potentials.
    const double D = dist_[t];
    for (std::uint32_t v : settled_) pot[v] += dist_[v] - D;
    return t;
  }

  // Pushes along the path found, then a blocking flow from s to t over the
  // arcs of reduced cost 0, at most `limit` in all; returns the amount.
  double augment(Residual& r, std::uint32_t s, std::uint32_t t, double limit) {
    double amount = limit;
    for (std::uint32_t v = t; v != s; v = r.tail(pred_[v])) amount = std::min(amount, r.res[pred_[v]]);
    for (std::uint32_t v = t; v != s; v = r.tail(pred_[v])) r.push(pred_[v], amount);
    double total = amount;
    while (total < limit && levels(r, s, t)) total += blocking(r, s, t, limit - total);
    return total;
  }

 private:
  static constexpr std::uint8_t kSeen = 1, kDone = 2;

  bool levels(const Residual& r, std::uint32_t s, std::uint32_t t) {
    for (std::uint32_t v : leveled_) level_[v] = -1;
    leveled_.assign(1, s);
    level_[s] = 0;
    current_[s] = r.offsets[s];
    for (std::size_t h = 0; h < leveled_.size(); ++h) {
      const std::uint32_t u = leveled_[h];
      if (level_[t] >= 0 && level_[u] >= level_[t]) break;
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (level_[v] < 0 && r.admissible(u, a, pot)) {
          level_[v] = level_[u] + 1;
          current_[v] = r.offsets[v];
          leveled_.push_back(v);
        }
      }
    }
    return level_[t] >= 0;
  }

  double blocking(Residual& r, std::uint32_t s, std::uint32_t t, double limit) {
    double total = 0.0;
    std::uint32_t u = s;
    path_.clear();
    while (total < limit) {
      if (u == t) {
        double amount = limit - total;
        for (std::uint32_t a : path_) amount = std::min(amount, r.res[a]);
        std::size_t keep = path_.size();
        for (std::size_t k = path_.size(); k-- > 0;) {
          r.push(path_[k], amount);
          if (!r.open(path_[k])) keep = k;
        }
        total += amount;
        path_.resize(keep);
        u = keep == 0 ? s : r.head[path_.back()];
        continue;
      }
      bool advanced = false;
      for (; current_[u] < r.offsets[u + 1]; ++current_[u]) {
        const std::uint32_t a = r.row[current_[u]], v = r.head[a];
        if (level_[v] == level_[u] + 1 && r.admissible(u, a, pot)) {
          path_.push_back(a);
          u = v;
          advanced = true;
          break;
        }
      }
      if (advanced) continue;
      if (u == s) break;
      level_[u] = -1;  // a dead end for the rest of this level graph
      const std::uint32_t a = path_.back();
      path_.pop_back();
      u = r.tail(a);
      ++current_[u];
    }
    return total;
  }

  std::vector<double> dist_;
  std::vector<std::uint32_t> pred_;
  std::vector<std::uint8_t> state_;
  std::vector<std::uint32_t> reached_, settled_;
  using Item = std::pair<double, std::uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap_;
  std::vector<std::int64_t> level_;
  std::vector<std::uint64_t> current_;
  std::vector<std::uint32_t> leveled_, path_;
};

// Potentials under which no unbounded arc costs less than 0: Bellman-Ford
// from a virtual source joined to every node at cost 0, over the unbounded
// arcs with a usable capacity. False when they hold a negative cycle.
bool free_arc_potentials(const MinCostNetwork& net, std::vector<double>& pi) {
  const std::size_t n = net.excess.size();
  pi.assign(n, 0.0);
  for (std::size_t pass = 0; pass <= n; ++pass) {
    bool changed = false;
    for (const MinCostArc& a : net.arcs) {
      if (!(a.capacity >= kMaxFloat)) continue;
      const double nd = pi[a.tail] + a.cost;
      if (pi[a.head] - kEps > nd) {
        pi[a.head] = nd;
        changed = true;
      }
    }
    if (!changed) return true;
  }
  return false;
}

}  // namespace

MinCostNetwork min_cost_network(const DiGraph& g, std::string_view demand, std::string_view capacity,
                                std::string_view weight) {
  MinCostNetwork net;
  const std::size_t n = g.node_count();
  const auto& nodes = g.node_map().values_container();
  net.excess.resize(n);
  for (std::size_t i = 0; i < n; ++i) net.excess[i] = -read_or(&nodes[i].second, demand, 0.0);
  const auto& rows = g.succ_rows();
  for (std::size_t u = 0; u < n; ++u)
    for (vko_classes::NodeIndex v : rows[u])
      if (v != u) net.arcs.push_back(arc_of(u, v, directed_edge_attrs(g, u, v), capacity, weight));
  return net;
}

MinCostNetwork min_cost_network(const MultiDiGraph& g, std::string_view demand, std::string_view capacity,
                                std::string_view weight) {
  MinCostNetwork net;
  const std::size_t n = g.node_count();
  net.excess.resize(n);
  for (std::size_t i = 0; i < n; ++i) net.excess[i] = -read_or(g.node_attrs(g.node_key(i)), demand, 0.0);
  for (const auto& e : g.edges_ordered_borrowed()) {
    const auto u = g.node_index(e.source), v = g.node_index(e.target);
    if (u && v && *u != *v) net.arcs.push_back(arc_of(*u, *v, e.attrs, capacity, weight));
  }
  return net;
}

MinCostFlowResult solve_min_cost_flow(const MinCostNetwork& net) {
  MinCostFlowResult out;
  const std::size_t n = net.excess.size();
  if (n == 0) return out;
  double supply = -0.0, demand = -0.0;
  for (double x : net.excess) {
    if (x > 0) supply += x;
    if (x < 0) demand += -x;
  }
  if (std::abs(supply - demand) > kEps) {
    out.status = MinCostStatus::unfeasible;
    return out;
  }

  const std::size_t m = net.arcs.size();
  // Costs reduced by potentials that leave no unbounded arc negative (a
  // negative cycle of unbounded arcs has no optimum). Under the demands,
  // every flow's reduced cost differs from its cost by one constant.
  std::vector<double> pi(n, 0.0);
  bool free_negative = false;
  for (const MinCostArc& a : net.arcs) free_negative = free_negative || (a.capacity >= kMaxFloat && a.cost < 0);
  if (free_negative && !free_arc_potentials(net, pi)) {
    out.status = MinCostStatus::unbounded;
    return out;
  }

  // Every bounded arc of negative reduced cost starts saturated, so that the
  // residual network holds no negative cycle; its ends' excesses move.
  std::vector<double> excess = net.excess;
  Residual r;
  std::vector<std::uint32_t> tails;
  tails.reserve(2 * m);
  r.head.reserve(2 * m);
  for (const MinCostArc& a : net.arcs) {
    const double rc = a.cost + pi[a.tail] - pi[a.head];
    r.add(a.tail, a.head, a.capacity, rc, tails);
    if (rc < 0 && a.capacity > kEps && a.capacity < kMaxFloat) {
      r.push(static_cast<std::uint32_t>(r.res.size() - 2), a.capacity);
      excess[a.tail] -= a.capacity;
      excess[a.head] += a.capacity;
    }
  }
  r.index(tails, n);

  // Each supply in node order sends to its nearest demands until every
  // excess is within 1e-10 (then the flow is complete) or a supply reaches
  // no demand (then none can be met in full). A guard against endless
  // augmentation on degenerate float input.
  const std::uint64_t limit = static_cast<std::uint64_t>(n) * n + 2 * m + 64;
  std::uint64_t steps = 0;
  std::size_t deficits = 0;
  for (double x : excess) deficits += x < -kEps;
  Augmenter aug(n);
  for (std::uint32_t s = 0; s < n && deficits > 0;) {
    if (!(excess[s] > kEps)) {
      ++s;
      continue;
    }
    if (++steps > limit) {
      out.status = MinCostStatus::limit;
      return out;
    }
    const std::uint32_t t = aug.search(r, s, excess);
    if (t == kNoArc) {
      out.status = MinCostStatus::unfeasible;
      return out;
    }
    const double amount = aug.augment(r, s, t, std::min(excess[s], -excess[t]));
    excess[s] -= amount;
    excess[t] += amount;
    deficits -= !(excess[t] < -kEps);
  }

  out.flow.resize(m);
  double total = 0.0;
  for (std::size_t k = 0; k < m; ++k) {
    out.flow[k] = r.res[2 * k + 1];
    total += out.flow[k] * net.arcs[k].cost;
  }
  out.cost = total;
  return out;
}

}  // namespace vko_algorithms
