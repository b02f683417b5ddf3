// Minimum-cost flow by successive shortest paths on reduced costs, from a
// residual network without negative cycles.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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
};

// One augmenting path per search, the path a Bellman-Ford search from s
// would leave behind. That search scans, pass after pass, the nodes in index
// order and each node's row in arc order, and moves a node only on a gain of
// more than 1e-10; a node thus keeps as predecessor the tight arc (one on a
// shortest path) scanned first after its tail reached its final distance.
// The same choice comes from two label-setting runs: Dijkstra on reduced
// costs (potentials keep every open arc's reduced cost non-negative) finds
// the distances, then the tight arcs are settled in scan order, keyed by
// (pass, tail, row position): a node set in pass p by a tail of lower index
// is scanned in pass p itself, else in pass p + 1. Scratch is reset only
// where a search went.
class PathSearch {
 public:
  explicit PathSearch(std::size_t n)
      : pot(n, 0.0), dist_(n, kInf), pred_(n, kNoArc), state_(n, 0), scan_pass_(n, 0) {}

  std::vector<double> pot;

  // The demand node the path from s goes to: `first` (the first demand node)
  // when s reaches it, else the first demand node that s reaches, kNoArc
  // when s reaches none. pred(v) then gives the path back to s, and the
  // potentials are shifted so that its arcs have reduced cost 0.
  std::uint32_t search(const Residual& r, std::uint32_t s, std::uint32_t first, const std::vector<double>& excess) {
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
    bool found = false;
    while (!heap_.empty()) {
      const auto [d, u] = heap_.top();
      // Everything tied with the target within 1e-10 may lie on one of its
      // paths.
      if (found && !(d <= dist_[first] + kEps)) break;
      heap_.pop();
      if (state_[u] == kDone) continue;
      state_[u] = kDone;
      settled_.push_back(u);
      found = found || u == first;
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (state_[v] == kDone || !r.open(a)) continue;
        const double nd = d + reduced(r, u, a);
        // A path of infinite cost still reaches its end.
        if (state_[v] == 0 || nd < dist_[v]) {
          if (state_[v] == 0) reached_.push_back(v);
          state_[v] = kSeen;
          dist_[v] = nd;
          heap_.emplace(nd, v);
        }
      }
    }
    while (!heap_.empty()) heap_.pop();
    std::uint32_t t = first;
    if (!found) {
      // Every node s reaches is settled: take the first demand among them.
      t = kNoArc;
      for (std::uint32_t v : settled_)
        if (excess[v] < -kEps && (t == kNoArc || v < t)) t = v;
    }
    if (t == kNoArc || !scan_order(r, s, t)) return kNoArc;
    const double D = dist_[t];
    if (std::isfinite(D))
      for (std::uint32_t v : settled_) pot[v] += std::min(dist_[v], D) - D;
    return t;
  }

  std::uint32_t pred(std::uint32_t v) const { return pred_[v]; }

 private:
  static constexpr std::uint8_t kSeen = 1, kDone = 2, kScanned = 3;

  double reduced(const Residual& r, std::uint32_t u, std::uint32_t a) const {
    return std::max(0.0, r.cost[a] + pot[u] - pot[r.head[a]]);
  }

  // Settles the tight arcs among the settled nodes in the order a pass-wise
  // scan meets them, up to t; pred_ holds the arcs taken.
  bool scan_order(const Residual& r, std::uint32_t s, std::uint32_t t) {
    scan_pass_[s] = 1;
    state_[s] = kScanned;
    std::uint32_t u = s;
    while (u != t) {
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (state_[v] != kDone || !r.open(a) || !(dist_[u] + reduced(r, u, a) <= dist_[v] + kEps)) continue;
        order_.push({scan_pass_[u], u, p - r.offsets[u], a});
      }
      u = kNoArc;
      while (!order_.empty()) {
        const Step step = order_.top();
        order_.pop();
        const std::uint32_t v = r.head[step.arc];
        if (state_[v] == kScanned) continue;
        state_[v] = kScanned;
        pred_[v] = step.arc;
        scan_pass_[v] = v > step.tail ? step.pass : step.pass + 1;
        u = v;
        break;
      }
      if (u == kNoArc) break;
    }
    while (!order_.empty()) order_.pop();
    const bool reached = state_[t] == kScanned;
    // Settled again for the reset of the next search.
    for (std::uint32_t v : settled_) state_[v] = kDone;
    return reached;
  }

  struct Step {
    std::uint64_t pass;
    std::uint32_t tail;
    std::uint64_t position;
    std::uint32_t arc;
    bool operator>(const Step& o) const {
      if (pass != o.pass) return pass > o.pass;
      if (tail != o.tail) return tail > o.tail;
      return position > o.position;
    }
  };

  std::vector<double> dist_;
  std::vector<std::uint32_t> pred_;
  std::vector<std::uint8_t> state_;
  std::vector<std::uint64_t> scan_pass_;
  std::vector<std::uint32_t> reached_, settled_;
  using Item = std::pair<double, std::uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap_;
  std::priority_queue<Step, std::vector<Step>, std::greater<>> order_;
};

enum class Cycles : std::uint8_t { none, cancelled, unbounded, stuck };

// Bellman-Ford over the open arcs from a virtual source joined to every node
// at cost 0 (nodes in index order, rows in arc order). With no negative
// cycle left `pot` ends as potentials under which no open arc costs less
// than -1e-10; else one negative cycle gets its bottleneck pushed, unless
// every arc of it is unbounded.
Cycles cancel_one_cycle(Residual& r, std::size_t n, std::vector<double>& pot, std::vector<std::uint32_t>& pred) {
  pot.assign(n, 0.0);
  pred.assign(n, kNoArc);
  std::uint32_t last = kNoArc;
  for (std::size_t pass = 0; pass < n; ++pass) {
    last = kNoArc;
    for (std::uint32_t u = 0; u < n; ++u)
      for (std::uint64_t p = r.offsets[u]; p < r.offsets[u + 1]; ++p) {
        const std::uint32_t a = r.row[p], v = r.head[a];
        if (!r.open(a)) continue;
        const double nd = pot[u] + r.cost[a];
        if (pot[v] - kEps > nd) {
          pot[v] = nd;
          pred[v] = a;
          last = v;
        }
      }
    if (last == kNoArc) return Cycles::none;
  }
  // Still moving after n passes: n steps back from the last node moved lie
  // on a cycle of predecessors.
  std::uint32_t v = last;
  for (std::size_t k = 0; k < n; ++k) {
    if (pred[v] == kNoArc) return Cycles::stuck;
    v = r.tail(pred[v]);
  }
  double bottleneck = kInf;
  bool bounded = false;
  std::uint32_t u = v;
  do {
    const std::uint32_t a = pred[u];
    bottleneck = std::min(bottleneck, r.res[a]);
    bounded = bounded || r.res[a] < kMaxFloat;
    u = r.tail(a);
  } while (u != v);
  if (!bounded) return Cycles::unbounded;
  do {
    const std::uint32_t a = pred[u];
    r.push(a, bottleneck);
    u = r.tail(a);
  } while (u != v);
  return Cycles::cancelled;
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
  Residual r;
  std::vector<std::uint32_t> tails;
  tails.reserve(2 * m);
  r.head.reserve(2 * m);
  for (const MinCostArc& a : net.arcs) r.add(a.tail, a.head, a.capacity, a.cost, tails);
  r.index(tails, n);

  // Every negative cycle of the residual network is cancelled first: then
  // shortest paths exist, and augmenting along them keeps the flow optimal.
  // Guards against endless work on degenerate float input.
  const std::uint64_t limit = (static_cast<std::uint64_t>(n) + 2 * m) * (n + 1) + 64;
  std::uint64_t steps = 0;
  PathSearch search(n);
  {
    std::vector<std::uint32_t> pred;
    for (;;) {
      const Cycles c = cancel_one_cycle(r, n, search.pot, pred);
      if (c == Cycles::none) break;
      if (c == Cycles::unbounded) {
        out.status = MinCostStatus::unbounded;
        return out;
      }
      if (c == Cycles::stuck || ++steps > limit) {
        out.status = MinCostStatus::limit;
        return out;
      }
    }
  }

  // The first supply node sends to the first demand node along a cheapest
  // path as much as the path, the supply and the demand allow, until no
  // supply or no demand is left (a node is one while its excess is beyond
  // 1e-10 either way). When the supply cannot reach that demand it sends to
  // the first demand it reaches (the problem may well be feasible: another
  // supply may serve the first demand); a supply that reaches no demand
  // leaves the problem unfeasible (what it reaches has nothing leaving it
  // and more supply than demand). Supplies only fall and demands only
  // shrink, so the first of each only moves forward.
  std::vector<double> excess = net.excess;
  steps = 0;
  for (std::uint32_t s = 0, t = 0;;) {
    while (s < n && !(excess[s] > kEps)) ++s;
    while (t < n && !(excess[t] < -kEps)) ++t;
    if (s == n || t == n) break;
    if (++steps > limit) {
      out.status = MinCostStatus::limit;
      return out;
    }
    const std::uint32_t to = search.search(r, s, t, excess);
    if (to == kNoArc) {
      out.status = MinCostStatus::unfeasible;
      return out;
    }
    double amount = std::min(excess[s], -excess[to]);
    for (std::uint32_t v = to; v != s; v = r.tail(search.pred(v))) amount = std::min(amount, r.res[search.pred(v)]);
    for (std::uint32_t v = to; v != s; v = r.tail(search.pred(v))) r.push(search.pred(v), amount);
    excess[s] -= amount;
    excess[to] += amount;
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

namespace {

constexpr double kExact = 9007199254740992.0;  // 2^53

bool whole(double x) { return std::isfinite(x) && std::trunc(x) == x && std::abs(x) < kExact; }

// The simplex's arrays for a network the paths would solve with exact
// whole-number arithmetic to the optimum, else none: demands, costs and
// finite capacities whole, costs and capacities not negative, and the
// largest cost sum any flow can reach (each arc's flow at most its capacity
// and the total supply, every augmentation carrying a whole unit) below 2^53.
struct SimplexArrays {
  std::vector<std::int64_t> demands, cap, wt;
  std::vector<std::uint64_t> src, tgt;
};

std::optional<SimplexArrays> simplex_arrays(const MinCostNetwork& net) {
  SimplexArrays out;
  const std::size_t n = net.excess.size(), m = net.arcs.size();
  double supply = 0.0, cost_sum = 0.0, reach = 0.0;
  out.demands.reserve(n);
  for (double x : net.excess) {
    if (!whole(x)) return std::nullopt;
    if (x > 0) supply += x;
    out.demands.push_back(static_cast<std::int64_t>(-x));
  }
  if (!(supply < kExact)) return std::nullopt;
  // Every augmentation moves at least one unit.
  const double limit = (static_cast<double>(n) + 2.0 * static_cast<double>(m)) * static_cast<double>(n + 1) + 64.0;
  if (supply > limit) return std::nullopt;
  out.cap.reserve(m);
  out.wt.reserve(m);
  out.src.reserve(m);
  out.tgt.reserve(m);
  for (const MinCostArc& a : net.arcs) {
    const bool unbounded = a.capacity >= kMaxFloat;
    if (!whole(a.cost) || a.cost < 0 || (!unbounded && !(whole(a.capacity) && a.capacity >= 0))) return std::nullopt;
    cost_sum += a.cost;
    reach += std::min(unbounded ? supply : a.capacity, supply) * a.cost;
    if (!(cost_sum < kExact && reach < kExact)) return std::nullopt;
    out.src.push_back(a.tail);
    out.tgt.push_back(a.head);
    out.cap.push_back(unbounded ? network_simplex_int::kUnbounded : static_cast<std::int64_t>(a.capacity));
    out.wt.push_back(static_cast<std::int64_t>(a.cost));
  }
  if (network_simplex_int::check_input(out.demands, out.src, out.tgt, out.cap, out.wt)) return std::nullopt;
  return out;
}

}  // namespace

MinCostFlowResult min_cost_flow_status_and_cost(const MinCostNetwork& net) {
  if (!net.excess.empty())
    if (const std::optional<SimplexArrays> in = simplex_arrays(net)) {
      const network_simplex_int::Result r =
          network_simplex_int::network_simplex_int(in->demands, in->src, in->tgt, in->cap, in->wt);
      if (r.status == 0) {
        // The sum the paths form, in arc order: every term and partial sum
        // is a whole number below 2^53, so it is the optimum exactly.
        MinCostFlowResult out;
        double total = 0.0;
        for (std::size_t k = 0; k < net.arcs.size(); ++k)
          total += static_cast<double>(r.flows[k]) * net.arcs[k].cost;
        out.cost = total;
        return out;
      }
    }
  MinCostFlowResult out = solve_min_cost_flow(net);
  out.flow.clear();
  return out;
}

}  // namespace vko_algorithms
