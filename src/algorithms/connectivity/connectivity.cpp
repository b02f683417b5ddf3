// Node connectivity, node cuts and edge connectivity.
//
// Whole-graph node connectivity tests only the pairs a minimum cut must
// separate: pick v of least degree; a minimum cut S either misses v, and
// then separates v from some x (undirected: x not adjacent to v; directed:
// v -> x or x -> v with that arc absent), or holds v, and then (S minimal)
// v has neighbours on both sides, a pair of neighbours joined by no edge
// (directed: x a predecessor on the source side, y a successor that reaches
// the sink, no arc x -> y). A pair made of one node twice (directed: a node
// both before and after v) counts the cycles through it that share no other
// node, which also bounds the value from above.
#include "algorithms/connectivity/connectivity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "algorithms/components/components.hpp"

namespace vko_algorithms::connectivity {

namespace {

using vko_classes::Graph;
using vko_classes::digraph::DiGraph;

std::vector<std::string_view> names_of(const Graph& g) { return store_names(g); }
std::vector<std::string_view> names_of(const DiGraph& g) { return store_names(g); }

// Per-node out-neighbour marks: marks(u) then marked(w) tells whether u -> w.
class ArcMarks {
 public:
  ArcMarks(const SplitNetwork& net) : net_(net), stamp_(net.node_count(), 0) {}
  void mark(std::size_t u) {
    ++clock_;
    for (std::uint32_t arc : net_.arcs_of(SplitNetwork::out_node(u)))
      if (net_.is_forward(arc)) stamp_[SplitNetwork::graph_node(net_.head(arc))] = clock_;
  }
  bool marked(std::size_t w) const { return stamp_[w] == clock_; }

 private:
  const SplitNetwork& net_;
  std::vector<std::uint64_t> stamp_;
  std::uint64_t clock_ = 0;
};

// Candidate order of the global cuts: fewer nodes, then key order.
bool better_cut(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b,
                const std::vector<std::string_view>& names) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](std::size_t x, std::size_t y) { return names[x] < names[y]; });
}

// The pairs of the whole-graph search, in order, each handed to `visit(x, y)`
// (x == y: the cycles through x). Stops when `visit` returns false.
template <class Visit>
void undirected_pairs(const Graph& g, const SplitNetwork& net, std::size_t v,
                      const std::vector<std::string_view>& names, Visit&& visit) {
  const std::size_t n = g.node_count();
  ArcMarks arcs(net);
  arcs.mark(v);
  for (std::size_t x = 0; x < n; ++x)
    if (x != v && !arcs.marked(x) && !visit(v, x)) return;
  std::vector<std::size_t> around;
  for (auto w : g.adjacency()[v])
    if (w != v) around.push_back(w);
  sort_by_key(around, names);
  for (std::size_t i = 0; i < around.size(); ++i) {
    arcs.mark(around[i]);
    for (std::size_t j = i + 1; j < around.size(); ++j)
      if (!arcs.marked(around[j]) && !visit(around[i], around[j])) return;
  }
}

template <class Visit>
void directed_pairs(const DiGraph& g, const SplitNetwork& net, std::size_t v,
                    const std::vector<std::string_view>& names, Visit&& visit) {
  const std::size_t n = g.node_count();
  ArcMarks arcs(net);
  std::vector<std::uint8_t> into_v(n, 0);
  for (auto p : g.pred_rows()[v]) into_v[p] = 1;
  arcs.mark(v);
  for (std::size_t x = 0; x < n; ++x) {
    if (x == v) continue;
    if (!arcs.marked(x) && !visit(v, x)) return;
    if (!into_v[x] && !visit(x, v)) return;
  }
  std::vector<std::size_t> around;
  for (auto p : g.pred_rows()[v])
    if (p != v) around.push_back(p);
  for (auto s : g.succ_rows()[v])
    if (s != v) around.push_back(s);
  sort_by_key(around, names);
  for (std::size_t i = 0; i < around.size(); ++i) {
    arcs.mark(around[i]);
    for (std::size_t j = 0; j < around.size(); ++j) {
      if (j == i || (around[i] != around[j] && arcs.marked(around[j]))) continue;
      if (!visit(around[i], around[j])) return;
    }
  }
}

// v of least degree (directed: in- plus out-degree), first in node order.
std::size_t least_degree_node(const Graph& g) {
  std::size_t best = 0;
  for (std::size_t u = 1; u < g.node_count(); ++u)
    if (g.adjacency()[u].size() < g.adjacency()[best].size()) best = u;
  return best;
}
std::size_t least_degree_node(const DiGraph& g) {
  auto degree = [&](std::size_t u) { return g.succ_rows()[u].size() + g.pred_rows()[u].size(); };
  std::size_t best = 0;
  for (std::size_t u = 1; u < g.node_count(); ++u)
    if (degree(u) < degree(best)) best = u;
  return best;
}

// Distinct neighbours other than u itself (directed: the smaller of out and in).
std::uint64_t proper_degree(const Graph& g, std::size_t u) {
  std::uint64_t d = 0;
  for (auto w : g.adjacency()[u]) d += w != u;
  return d;
}
std::uint64_t proper_degree(const DiGraph& g, std::size_t u) {
  std::uint64_t out = 0, in = 0;
  for (auto w : g.succ_rows()[u]) out += w != u;
  for (auto w : g.pred_rows()[u]) in += w != u;
  return std::min(out, in);
}

template <class G>
std::uint64_t least_proper_degree(const G& g) {
  std::uint64_t k = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t u = 0; u < g.node_count(); ++u) k = std::min(k, proper_degree(g, u));
  return k;
}

// Local value of a pair of the whole-graph search; x == y: cycles through x.
std::uint64_t pair_value(SplitNetwork& net, std::size_t x, std::size_t y, std::uint64_t cutoff, SplitCounters& c) {
  if (x == y) return net.max_flow(SplitNetwork::out_node(x), SplitNetwork::in_node(x), cutoff, false, c);
  return local_node_connectivity(net, x, y, cutoff, c);
}

// The cut of a self-pair: nodes other than x whose inner arc leaves the
// part reached from out(x) after a maximum flow.
std::vector<std::size_t> cycle_cut(SplitNetwork& net, std::size_t x, std::uint64_t cutoff, SplitCounters& c,
                                   bool* capped) {
  const std::uint64_t flow = net.max_flow(SplitNetwork::out_node(x), SplitNetwork::in_node(x), cutoff, false, c);
  std::vector<std::size_t> cut;
  if (flow >= cutoff) {
    if (capped) *capped = true;
    return cut;
  }
  const auto seen = net.reached_from(SplitNetwork::out_node(x));
  for (std::size_t u = 0; u < net.node_count(); ++u)
    if (u != x && seen[SplitNetwork::in_node(u)] && !seen[SplitNetwork::out_node(u)]) cut.push_back(u);
  return cut;
}

template <class G, class Pairs>
std::uint64_t global_value(const G& g, bool connected, Pairs&& pairs) {
  const std::size_t n = g.node_count();
  if (n < 2 || !connected) return 0;
  std::uint64_t k = least_proper_degree(g);
  if (k <= 1) return k;  // connected: at least 1
  SplitNetwork net = split_network(g);
  SplitCounters c;
  const auto names = names_of(g);
  pairs(g, net, least_degree_node(g), names, [&](std::size_t x, std::size_t y) {
    k = std::min(k, pair_value(net, x, y, k, c));
    return k > 0;
  });
  return k;
}

template <class G, class Pairs>
std::vector<std::size_t> global_cut(const G& g, bool connected, std::vector<std::size_t> first, std::size_t v,
                                    Pairs&& pairs) {
  if (g.node_count() < 2 || !connected) return {};
  const auto names = names_of(g);
  std::vector<std::size_t> best = std::move(first);
  sort_by_key(best, names);
  best.erase(std::unique(best.begin(), best.end()), best.end());
  SplitNetwork net = split_network(g);
  SplitCounters c;
  pairs(g, net, v, names, [&](std::size_t x, std::size_t y) {
    bool capped = false;
    const std::uint64_t cutoff = best.size() + 1;
    auto cut = x == y ? cycle_cut(net, x, cutoff, c, &capped) : minimum_node_cut(net, x, y, cutoff, c, &capped);
    if (capped) return true;
    sort_by_key(cut, names);
    if (better_cut(cut, best, names)) best = std::move(cut);
    return !best.empty();
  });
  return best;
}

template <class G>
double average_value(const G& g, bool ordered) {
  const std::size_t n = g.node_count();
  if (n < 2) return 0.0;
  SplitNetwork net = split_network(g);
  SplitCounters c;
  double sum = 0.0;
  double pairs = 0.0;
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t t = ordered ? 0 : s + 1; t < n; ++t) {
      if (s == t) continue;
      sum += static_cast<double>(local_node_connectivity(net, s, t, kNoCutoff, c));
      pairs += 1.0;
    }
  return sum / pairs;
}

}  // namespace

SplitNetwork split_network(const Graph& g, bool unit_arcs) {
  return SplitNetwork::build(g.node_count(), [&](std::size_t u) { return g.adjacency()[u]; }, unit_arcs);
}

SplitNetwork split_network(const DiGraph& g, bool unit_arcs) {
  return SplitNetwork::build(g.node_count(), [&](std::size_t u) { return g.succ_rows()[u]; }, unit_arcs);
}

void sort_by_key(std::vector<std::size_t>& nodes, const std::vector<std::string_view>& names) {
  std::sort(nodes.begin(), nodes.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
}

std::uint64_t local_node_connectivity(SplitNetwork& net, std::size_t s, std::size_t t, std::uint64_t cutoff,
                                      SplitCounters& c) {
  if (s == t || cutoff == 0) return 0;
  const bool direct = net.has_arc(s, t);
  // No more paths than arcs leave s or enter t: a flow that reaches that
  // many needs no last, fruitless search.
  const std::uint64_t leaving = net.arcs_of(SplitNetwork::out_node(s)).size() - 1;
  const std::uint64_t entering = net.arcs_of(SplitNetwork::in_node(t)).size() - 1;
  const std::uint64_t rest = std::min({cutoff, leaving, entering}) - (direct ? 1 : 0);
  const std::uint64_t flow =
      rest == 0 ? 0 : net.max_flow(SplitNetwork::out_node(s), SplitNetwork::in_node(t), rest, direct, c);
  return flow + (direct ? 1 : 0);
}

std::uint64_t unit_local_edge_connectivity(SplitNetwork& net, std::size_t s, std::size_t t) {
  if (s == t) return 0;
  // No more paths than arcs leave s or enter t (each list also holds the
  // reverse of the node's inner arc).
  const std::uint64_t leaving = net.arcs_of(SplitNetwork::out_node(s)).size() - 1;
  const std::uint64_t entering = net.arcs_of(SplitNetwork::in_node(t)).size() - 1;
  SplitCounters c;
  return net.max_flow(SplitNetwork::out_node(s), SplitNetwork::in_node(t), std::min(leaving, entering), false, c);
}

SplitNetwork unit_edge_network(const Graph& g) {
  return SplitNetwork::build_unsplit(g.node_count(), [&](std::size_t u) { return g.adjacency()[u]; }, true);
}

SplitNetwork unit_edge_network(const DiGraph& g) {
  return SplitNetwork::build_unsplit(g.node_count(), [&](std::size_t u) { return g.succ_rows()[u]; }, false);
}

std::uint64_t unsplit_local_edge_connectivity(SplitNetwork& net, std::size_t s, std::size_t t) {
  if (s == t || s >= net.node_count() || t >= net.node_count()) return 0;
  // No more paths than arcs leave s or enter t. An undirected edge is one
  // pair with room both ways, so every arc at s leaves it and every arc at
  // t enters it; a directed arc's pair has room forward only.
  const auto index = [](std::size_t v) { return static_cast<SplitNetwork::Index>(v); };
  const auto s_arcs = net.arcs_of(index(s));
  const auto t_arcs = net.arcs_of(index(t));
  const auto leaving = static_cast<std::uint64_t>(
      std::count_if(s_arcs.begin(), s_arcs.end(), [&](std::uint32_t a) { return net.is_forward(a); }));
  const auto entering = static_cast<std::uint64_t>(
      std::count_if(t_arcs.begin(), t_arcs.end(), [&](std::uint32_t a) { return net.is_forward(net.reverse(a)); }));
  SplitCounters c;
  return net.max_flow(index(s), index(t), std::min(leaving, entering), false, c);
}

std::vector<std::size_t> minimum_node_cut(SplitNetwork& net, std::size_t s, std::size_t t, std::uint64_t cutoff,
                                          SplitCounters& c, bool* capped) {
  std::vector<std::size_t> cut;
  const std::uint64_t flow = net.max_flow(SplitNetwork::out_node(s), SplitNetwork::in_node(t), cutoff, false, c);
  if (flow >= cutoff) {
    if (capped) *capped = true;
    return cut;
  }
  const auto reaches = net.reaching(SplitNetwork::in_node(t));
  for (std::size_t v = 0; v < net.node_count(); ++v)
    if (v != s && v != t && !reaches[SplitNetwork::in_node(v)] && reaches[SplitNetwork::out_node(v)])
      cut.push_back(v);
  return cut;
}

std::uint64_t global_node_connectivity(const Graph& g) {
  const bool connected = g.node_count() >= 2 && is_connected(g).connected;
  if (connected && g.node_count() >= 3 && least_proper_degree(g) >= 2) {
    // A cut node gives 1; without one, a node of degree 2 gives 2.
    const auto analysis = dfs_connectivity_analysis(g);
    if (!analysis.articulation_points.empty()) return 1;
    if (least_proper_degree(g) == 2) return 2;
  }
  return global_value(g, connected, [](auto&&... a) { undirected_pairs(a...); });
}

std::uint64_t global_node_connectivity(const DiGraph& g) {
  const bool connected = g.node_count() >= 2 && digraph_is_strongly_connected(g);
  return global_value(g, connected, [](auto&&... a) { directed_pairs(a...); });
}

std::vector<std::size_t> global_minimum_node_cut(const Graph& g) {
  if (g.node_count() < 2 || !is_connected(g).connected) return {};
  const std::size_t v = least_degree_node(g);
  std::vector<std::size_t> first;
  for (auto w : g.adjacency()[v])
    if (w != v) first.push_back(w);
  return global_cut(g, true, std::move(first), v, [](auto&&... a) { undirected_pairs(a...); });
}

std::vector<std::size_t> global_minimum_node_cut(const DiGraph& g) {
  if (g.node_count() < 2 || !is_weakly_connected(g)) return {};
  const auto names = names_of(g);
  auto degree = [&](std::size_t u) { return g.succ_rows()[u].size() + g.pred_rows()[u].size(); };
  std::size_t v = 0;
  for (std::size_t u = 1; u < g.node_count(); ++u)
    if (degree(u) < degree(v) || (degree(u) == degree(v) && names[u] < names[v])) v = u;
  std::vector<std::size_t> first;
  for (auto w : g.succ_rows()[v])
    if (w != v) first.push_back(w);
  return global_cut(g, true, std::move(first), v, [](auto&&... a) { directed_pairs(a...); });
}

double average_node_connectivity(const Graph& g) { return average_value(g, false); }
double average_node_connectivity(const DiGraph& g) { return average_value(g, true); }

// ---- edge connectivity ----

namespace {

// Whether the rows join all nodes, arcs taken both ways.
bool rows_connected(const CapacityRowsView& rows) {
  const std::size_t n = rows.node_count();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::size_t parts = n;
  for (std::size_t u = 0; u < n; ++u)
    for (std::uint64_t p = rows.offsets[u]; p < rows.offsets[u + 1]; ++p) {
      const std::size_t a = find(u), b = find(rows.targets[p]);
      if (a != b) {
        parent[a] = b;
        --parts;
      }
    }
  return parts <= 1;
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

std::optional<double> unit_edge_connectivity_by_degree(const Graph& g) {
  if (g.node_count() < 2 || !is_connected(g).connected) return 0.0;
  // Connected: at least 1; a bridge gives 1; without one a node of degree 2 gives 2.
  const std::uint64_t degree = least_proper_degree(g);
  if (degree <= 1) return static_cast<double>(degree);
  if (!dfs_connectivity_analysis(g).bridges.empty()) return 1.0;
  if (degree == 2) return 2.0;
  return std::nullopt;
}

double local_edge_connectivity(const EdgeNetwork& net, std::size_t s, std::size_t t) {
  FlowNetwork network(net.names, net.rows);
  FlowCounters c;
  return network.run_fastest(s, t, c);
}

double global_edge_connectivity(const EdgeNetwork& net) {
  const std::size_t n = net.rows.node_count();
  if (n < 2 || !rows_connected(net.rows)) return 0.0;
  // Weighted degree bound (directed: out plus in).
  std::vector<double> degree(n, 0.0);
  bool unit = true;
  for (std::size_t u = 0; u < n; ++u)
    for (std::uint64_t p = net.rows.offsets[u]; p < net.rows.offsets[u + 1]; ++p) {
      const std::size_t w = net.rows.targets[p];
      if (w == u) continue;
      const double cap = net.rows.capacities[p];
      unit = unit && cap == 1.0;
      degree[u] += cap;
      if (net.directed) degree[w] += cap;
    }
  double bound = *std::min_element(degree.begin(), degree.end());
  std::optional<FlowNetwork> network;  // built on the first flow
  FlowCounters c;
  auto lower = [&](std::size_t s, std::size_t t) {
    if (!network) network.emplace(net.names, net.rows);
    const double f = network->run_fastest(s, t, c);
    if (!std::isnan(f)) bound = std::min(bound, f);
    return bound > 0.0;
  };
  if (net.directed) {
    for (std::size_t i = 0; i < n; ++i)
      if (!lower(i, (i + 1) % n)) break;
    return finite_or_zero(bound);
  }
  if (!unit) {
    // Some cut separates node 0 from another node.
    for (std::size_t t = 1; t < n; ++t)
      if (!lower(0, t)) break;
    return finite_or_zero(bound);
  }
  if (net.store)
    if (auto known = unit_edge_connectivity_by_degree(*net.store)) return *known;
  // Below the degree bound, each side of a minimum cut has a node whose
  // neighbours all lie on its side, so a dominating set D has a member on
  // each side: flows from the last member of D to the others find the cut.
  std::vector<std::uint8_t> covered(n, 0);
  std::vector<std::size_t> dominating;
  for (std::size_t u = 0; u < n; ++u) {
    if (covered[u]) continue;
    dominating.push_back(u);
    covered[u] = 1;
    for (std::uint64_t p = net.rows.offsets[u]; p < net.rows.offsets[u + 1]; ++p) covered[net.rows.targets[p]] = 1;
  }
  if (dominating.size() < 2) return bound;
  const std::size_t last = dominating.back();
  for (std::size_t i = 0; i + 1 < dominating.size(); ++i)
    if (!lower(last, dominating[i])) break;
  return finite_or_zero(bound);
}

}  // namespace vko_algorithms::connectivity
