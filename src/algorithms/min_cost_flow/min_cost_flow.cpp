// Minimum-cost flow by successive shortest paths on reduced costs, after the
// negative-cost cycles of the residual network are cancelled.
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
  std::vector<std::uint8_t> unbounded;  // the input arc had no capacity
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
};

// Bellman-Ford from a virtual source joined to every node at cost 0, over
// the open arcs of the real nodes. Returns kNoArc when no negative cycle is
// left (then `dist` are feasible potentials), else an arc on such a cycle.
std::uint32_t negative_cycle(const Residual& r, std::vector<double>& dist, std::vector<std::uint32_t>& pred) {
  const std::size_t n = r.n;
  dist.assign(n, 0.0);
  pred.assign(n, kNoArc);
  std::uint32_t changed_at = kNoArc;
  for (std::size_t pass = 0; pass <= n; ++pass) {
    changed_at = kNoArc;
    for (std::uint32_t u = 0; u < n; ++u)
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (v >= n || !r.open(a)) continue;
        const double nd = dist[u] + r.cost[a];
        if (dist[v] - kEps > nd) {
          dist[v] = nd;
          pred[v] = a;
          changed_at = a;
        }
      }
    if (changed_at == kNoArc) return kNoArc;
  }
  return changed_at;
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
  const std::uint32_t S = static_cast<std::uint32_t>(n), T = static_cast<std::uint32_t>(n + 1);
  Residual r;
  r.n = n;
  std::vector<std::uint32_t> tails;
  tails.reserve(2 * m + 2 * n);
  r.head.reserve(2 * m + 2 * n);
  r.unbounded.reserve(2 * m);
  bool negative = false;
  for (const MinCostArc& a : net.arcs) {
    r.add(a.tail, a.head, a.capacity, a.cost, tails);
    const bool free = a.capacity >= kMaxFloat;
    r.unbounded.push_back(free);
    r.unbounded.push_back(0);
    negative = negative || (a.cost < 0 && a.capacity > kEps);
  }
  // Super source and sink arcs.
  for (std::uint32_t v = 0; v < n; ++v) {
    const double x = net.excess[v];
    if (x > kEps) r.add(S, v, x, 0.0, tails);
    else if (x < -kEps) r.add(v, T, -x, 0.0, tails);
  }
  r.index(tails, n + 2);

  // The search limit: augmentations and cancellations together.
  const std::uint64_t limit = static_cast<std::uint64_t>(n) * n + 2 * m + 64;
  std::uint64_t steps = 0;

  std::vector<double> pot(n + 2, 0.0);
  if (negative) {
    std::vector<double> dist;
    std::vector<std::uint32_t> pred;
    std::vector<std::uint32_t> cycle;
    for (;;) {
      const std::uint32_t last = negative_cycle(r, dist, pred);
      if (last == kNoArc) break;
      if (++steps > limit) {
        out.status = MinCostStatus::limit;
        return out;
      }
      // Walk back n steps to land on the cycle, then collect it.
      std::uint32_t v = r.head[last];
      for (std::size_t k = 0; k < n && pred[v] != kNoArc; ++k) v = r.head[pred[v] ^ 1U];
      if (pred[v] == kNoArc) break;  // a tolerance artefact, no cycle
      cycle.clear();
      std::uint32_t x = v;
      do {
        const std::uint32_t a = pred[x];
        if (a == kNoArc || cycle.size() > n) break;
        cycle.push_back(a);
        x = r.head[a ^ 1U];
      } while (x != v);
      if (x != v) break;
      double amount = kInf;
      bool all_free = true;
      for (std::uint32_t a : cycle) {
        const bool free = (a & 1U) == 0 && r.unbounded[a];
        if (!free) amount = std::min(amount, r.res[a]);
        all_free = all_free && free;
      }
      if (all_free) {
        out.status = MinCostStatus::unbounded;
        return out;
      }
      for (std::uint32_t a : cycle) {
        r.res[a] -= amount;
        r.res[a ^ 1U] += amount;
      }
    }
    // Feasible potentials: dist has no negative reduced cost left (within the
    // search tolerance). p(S) and p(T) bound theirs.
    std::copy(dist.begin(), dist.end(), pot.begin());
  }
  if (n > 0) {
    pot[S] = *std::max_element(pot.begin(), pot.begin() + static_cast<std::ptrdiff_t>(n));
    pot[T] = *std::min_element(pot.begin(), pot.begin() + static_cast<std::ptrdiff_t>(n));
  }

  // Successive shortest paths from S to T.
  std::vector<double> dist(n + 2, kInf);
  std::vector<std::uint32_t> pred(n + 2, kNoArc);
  std::vector<std::uint8_t> done(n + 2, 0);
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
    }
    reached.clear();
    touched.clear();
    dist[S] = 0.0;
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
        if (nd < dist[v]) {
          if (dist[v] == kInf) reached.push_back(v);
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
    for (std::uint32_t v = T; v != S; v = r.head[pred[v] ^ 1U]) {
      r.res[pred[v]] -= amount;
      r.res[pred[v] ^ 1U] += amount;
    }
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
