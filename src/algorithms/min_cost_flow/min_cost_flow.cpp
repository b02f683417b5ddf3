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

// The residual network: arc 2k is arc k of the input, 2k + 1 its reverse;
// two more nodes, the super source (n) and the super sink (n + 1), with one
// arc from the source to each supply and from each demand to the sink.
struct Residual {
  std::size_t n = 0;  // real nodes
  std::vector<std::uint32_t> head;
  std::vector<double> res;
  std::vector<double> cost;
  std::vector<std::uint64_t> offsets;   // rows by tail: arcs in arc order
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
};

// Blocking flows (level graphs, current arcs) from S to T over the open arcs
// of reduced cost 0 (within 1e-10) under the potentials `pot`: every path
// they push along is a shortest one, so the residual network keeps its
// reduced costs non-negative.
class BlockingFlow {
 public:
  explicit BlockingFlow(std::size_t nodes) : level_(nodes), current_(nodes) {}

  void run(Residual& r, const std::vector<double>& pot, std::uint32_t S, std::uint32_t T) {
    auto admissible = [&](std::uint32_t u, std::uint32_t a) {
      return r.open(a) && r.cost[a] + pot[u] - pot[r.head[a]] <= kEps;
    };
    while (levels(r, S, T, admissible)) {
      for (std::size_t v = 0; v < current_.size(); ++v) current_[v] = r.offsets[v];
      std::uint32_t u = S;
      path_.clear();
      for (;;) {
        if (u == T) {
          double amount = kInf;
          for (std::uint32_t a : path_) amount = std::min(amount, r.res[a]);
          std::size_t keep = path_.size();
          for (std::size_t k = path_.size(); k-- > 0;) {
            r.push(path_[k], amount);
            if (!r.open(path_[k])) keep = k;
          }
          path_.resize(keep);
          u = keep == 0 ? S : r.head[path_.back()];
          continue;
        }
        bool advanced = false;
        for (; current_[u] < r.offsets[u + 1]; ++current_[u]) {
          const std::uint32_t a = r.row[current_[u]], v = r.head[a];
          if (level_[v] == level_[u] + 1 && admissible(u, a)) {
            path_.push_back(a);
            u = v;
            advanced = true;
            break;
          }
        }
        if (advanced) continue;
        level_[u] = -1;  // a dead end for the rest of this level graph
        if (u == S) break;
        const std::uint32_t a = path_.back();
        path_.pop_back();
        u = r.tail(a);
        ++current_[u];
      }
    }
  }

 private:
  template <class Admissible>
  bool levels(const Residual& r, std::uint32_t S, std::uint32_t T, Admissible&& admissible) {
    std::fill(level_.begin(), level_.end(), -1);
    level_[S] = 0;
    queue_.assign(1, S);
    for (std::size_t h = 0; h < queue_.size(); ++h) {
      const std::uint32_t u = queue_[h];
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (level_[v] < 0 && admissible(u, a)) {
          level_[v] = level_[u] + 1;
          queue_.push_back(v);
        }
      }
    }
    return level_[T] >= 0;
  }

  std::vector<std::int64_t> level_;
  std::vector<std::uint64_t> current_;
  std::vector<std::uint32_t> path_, queue_;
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
  const std::uint32_t S = static_cast<std::uint32_t>(n), T = static_cast<std::uint32_t>(n + 1);
  std::vector<double> excess = net.excess;
  Residual r;
  r.n = n;
  std::vector<std::uint32_t> tails;
  tails.reserve(2 * m + 2 * n);
  r.head.reserve(2 * m + 2 * n);
  for (const MinCostArc& a : net.arcs) {
    const double rc = a.cost + pi[a.tail] - pi[a.head];
    r.add(a.tail, a.head, a.capacity, rc, tails);
    if (rc < 0 && a.capacity > kEps && a.capacity < kMaxFloat) {
      r.res[r.res.size() - 2] = 0.0;
      r.res.back() = a.capacity;
      excess[a.tail] -= a.capacity;
      excess[a.head] += a.capacity;
    }
  }
  // Super source and sink arcs.
  for (std::uint32_t v = 0; v < n; ++v) {
    const double x = excess[v];
    if (x > kEps) r.add(S, v, x, 0.0, tails);
    else if (x < -kEps) r.add(v, T, -x, 0.0, tails);
  }
  r.index(tails, n + 2);

  // A guard against endless augmentation on degenerate float input.
  const std::uint64_t limit = static_cast<std::uint64_t>(n) * n + 2 * m + 64;
  std::uint64_t steps = 0;
  std::vector<double> pot(n + 2, 0.0);
  BlockingFlow admissible(n + 2);

  // Successive shortest paths from S to T.
  std::vector<double> dist(n + 2, kInf);
  std::vector<std::uint32_t> pred(n + 2, kNoArc);
  std::vector<std::uint8_t> done(n + 2, 0), seen(n + 2, 0);
  using Item = std::pair<double, std::uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  std::vector<std::uint32_t> touched, reached;  // settled; given a distance
  const std::uint64_t s_first = r.offsets[S], s_end = r.offsets[S + 1];
  for (;;) {
    bool any_supply = false;
    for (std::uint64_t p = s_first; p < s_end; ++p) any_supply = any_supply || r.open(r.row[p]);
    bool any_demand = false;
    for (std::uint64_t p = r.offsets[T]; p < r.offsets[T + 1]; ++p) any_demand = any_demand || r.open(r.row[p] ^ 1U);
    if (!any_supply || !any_demand) break;
    if (++steps > limit) {
      out.status = MinCostStatus::limit;
      return out;
    }
    for (std::uint32_t v : reached) {
      dist[v] = kInf;
      done[v] = 0;
      seen[v] = 0;
    }
    reached.clear();
    touched.clear();
    dist[S] = 0.0;
    seen[S] = 1;
    reached.push_back(S);
    heap.emplace(0.0, S);
    while (!heap.empty()) {
      const auto [d, u] = heap.top();
      heap.pop();
      if (done[u]) continue;
      done[u] = 1;
      touched.push_back(u);
      if (u == T) break;
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (done[v] || !r.open(a)) continue;
        const double nd = d + std::max(0.0, r.cost[a] + pot[u] - pot[v]);
        // A path of infinite cost still reaches its end.
        if (!seen[v] || nd < dist[v]) {
          if (!seen[v]) reached.push_back(v);
          seen[v] = 1;
          dist[v] = nd;
          pred[v] = a;
          heap.emplace(nd, v);
        }
      }
    }
    while (!heap.empty()) heap.pop();
    if (!done[T]) {
      out.status = MinCostStatus::unfeasible;
      return out;
    }
    const double D = dist[T];
    // The usual shift by min(dist, D), less D for every node: unsettled
    // nodes keep their potentials.
    for (std::uint32_t v : touched) pot[v] += dist[v] - D;
    double amount = kInf;
    for (std::uint32_t v = T; v != S; v = r.head[pred[v] ^ 1U]) amount = std::min(amount, r.res[pred[v]]);
    for (std::uint32_t v = T; v != S; v = r.head[pred[v] ^ 1U]) r.push(pred[v], amount);
    // Every other shortest path of this round at once: a blocking flow over
    // the arcs of reduced cost 0.
    admissible.run(r, pot, S, T);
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
