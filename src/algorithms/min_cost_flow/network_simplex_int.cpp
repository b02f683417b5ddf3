// The integer network simplex: an artificial root joined to every node, a
// spanning-tree basis kept in parent, subtree-size and depth-first-thread
// arrays, block pricing over about sqrt(e) edges at a time.
#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithms/min_cost_flow/min_cost_flow.hpp"

namespace vko_algorithms::network_simplex_int {

namespace {

using i64 = std::int64_t;
using i128 = __int128;
inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

i128 abs128(i128 v) { return v < 0 ? -v : v; }

struct Bounds {
  i128 artificial = 1;  // F
  i128 weights = 0;     // sum of |weight|
};

Bounds bounds(std::span<const i64> demands, std::span<const i64> capacities, std::span<const i64> weights) {
  i128 caps = 0, wsum = 0, dsum = 0;
  for (i64 c : capacities)
    if (c != kUnbounded) caps += c;
  for (i64 w : weights) wsum += abs128(w);
  for (i64 d : demands) dsum += abs128(d);
  const i128 most = std::max({caps, wsum, dsum});
  return {most == 0 ? i128{1} : 3 * most, wsum};
}

struct CycleScratch {
  std::vector<std::size_t> cycle_nodes, cycle_arcs, path_nodes, path_arcs;
};

struct Simplex {
  std::vector<std::size_t> src, tgt;
  std::vector<i64> cap, wt, flow, potential;  // potential: the root's is 0
  std::vector<std::size_t> parent, parent_edge, subtree_size, thread_next, thread_prev, last_descendant;

  void trace_path_into(std::size_t start, std::size_t stop, std::vector<std::size_t>& nodes,
                       std::vector<std::size_t>& arcs) const {
    nodes.clear();
    arcs.clear();
    nodes.push_back(start);
    while (start != stop) {
      arcs.push_back(parent_edge[start]);
      start = parent[start];
      nodes.push_back(start);
    }
  }

  i64 reduced_cost(std::size_t i) const {
    const i64 c = wt[i] - potential[src[i]] + potential[tgt[i]];
    return flow[i] == 0 ? c : -c;
  }

  void pivot(std::size_t i, std::size_t p, std::size_t q, CycleScratch& sc);

  // Takes the run first..last out of the thread and closes it on itself.
  void close_run(std::size_t first, std::size_t last) {
    const std::size_t before = thread_prev[first], after = thread_next[last];
    thread_next[before] = after;
    thread_prev[after] = before;
    thread_next[last] = first;
    thread_prev[first] = last;
  }
  // x and its ancestors below `apex`: subtree sizes change by `by` (a
  // subtree moved within the apex's leaves the sizes from the apex up as
  // they were); x and its ancestors whose last descendant is `old_last`
  // take `new_last`. Those are a run from x up: an ancestor ending its
  // subtree at old_last ends every subtree between them there. Both walks
  // stop where they end, not at the root, so that a pivot costs its cycle
  // and the subtree it moves rather than the depth of the tree.
  void resize_ancestors(std::size_t x, std::size_t apex, std::ptrdiff_t by, std::size_t old_last,
                        std::size_t new_last) {
    for (bool sizing = true; x != kNone; x = parent[x]) {
      sizing = sizing && x != apex;
      const bool ends = last_descendant[x] == old_last;
      if (!sizing && !ends) break;
      if (sizing) subtree_size[x] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(subtree_size[x]) + by);
      if (ends) last_descendant[x] = new_last;
    }
  }
};

void Simplex::pivot(std::size_t i, std::size_t p, std::size_t q, CycleScratch& sc) {
  // The apex: the nearest common ancestor of p and q.
  std::size_t a = p, b = q;
  while (a != b) {
    if (subtree_size[a] < subtree_size[b]) {
      a = parent[a];
    } else if (subtree_size[a] > subtree_size[b]) {
      b = parent[b];
    } else {
      a = parent[a];
      b = parent[b];
    }
  }
  const std::size_t w = a;
  auto& nodes = sc.cycle_nodes;
  auto& arcs = sc.cycle_arcs;
  trace_path_into(p, w, nodes, arcs);
  std::reverse(nodes.begin(), nodes.end());
  std::reverse(arcs.begin(), arcs.end());
  if (!(arcs.size() == 1 && arcs[0] == i)) arcs.push_back(i);
  trace_path_into(q, w, sc.path_nodes, sc.path_arcs);
  sc.path_nodes.pop_back();
  nodes.insert(nodes.end(), sc.path_nodes.begin(), sc.path_nodes.end());
  arcs.insert(arcs.end(), sc.path_arcs.begin(), sc.path_arcs.end());

  // The leaving arc: the last position of least residual.
  auto residual = [&](std::size_t k) {
    const std::size_t e = arcs[k];
    return src[e] == nodes[k] ? cap[e] - flow[e] : flow[e];
  };
  std::size_t jpos = arcs.size() - 1;
  i64 d = residual(jpos);
  for (std::size_t k = arcs.size() - 1; k-- > 0;) {
    const i64 r = residual(k);
    if (r < d) {
      d = r;
      jpos = k;
    }
  }
  for (std::size_t k = 0; k < arcs.size(); ++k) {
    const std::size_t e = arcs[k];
    if (src[e] == nodes[k]) flow[e] += d;
    else flow[e] -= d;
  }
  const std::size_t j = arcs[jpos];
  if (j == i) return;

  std::size_t s = nodes[jpos];
  std::size_t t = src[j] == s ? tgt[j] : src[j];
  if (parent[t] != s) std::swap(s, t);
  const std::size_t ipos = static_cast<std::size_t>(std::find(arcs.begin(), arcs.end(), i) - arcs.begin());
  if (ipos > jpos) std::swap(p, q);

  // Cut t's subtree out of the tree and the thread.
  const std::size_t T0 = subtree_size[t], P0 = thread_prev[t], L0 = last_descendant[t];
  parent[t] = kNone;
  parent_edge[t] = kNone;
  close_run(t, L0);
  resize_ancestors(s, w, -static_cast<std::ptrdiff_t>(T0), L0, P0);

  // Re-root the detached subtree at q.
  sc.path_nodes.clear();
  for (std::size_t x = q; x != t; x = parent[x]) sc.path_nodes.push_back(x);
  sc.path_nodes.push_back(t);
  std::reverse(sc.path_nodes.begin(), sc.path_nodes.end());
  for (std::size_t k = 0; k + 1 < sc.path_nodes.size(); ++k) {
    const std::size_t x = sc.path_nodes[k], y = sc.path_nodes[k + 1];
    const std::size_t Sa = subtree_size[x];
    std::size_t La = last_descendant[x];
    const std::size_t Pb = thread_prev[y], Lb = last_descendant[y];
    parent[x] = y;
    parent[y] = kNone;
    parent_edge[x] = parent_edge[y];
    parent_edge[y] = kNone;
    subtree_size[x] = Sa - subtree_size[y];
    subtree_size[y] = Sa;
    close_run(y, Lb);
    if (La == Lb) {
      last_descendant[x] = Pb;
      La = Pb;
    }
    thread_prev[x] = Lb;
    thread_next[Lb] = x;
    thread_next[La] = y;
    thread_prev[y] = La;
    last_descendant[y] = La;
  }

  // Hang q's subtree under p by the entering arc.
  const std::size_t Lp = last_descendant[p], Np = thread_next[Lp], Sq = subtree_size[q], Lq = last_descendant[q];
  parent[q] = p;
  parent_edge[q] = i;
  thread_next[Lp] = q;
  thread_prev[q] = Lp;
  thread_prev[Np] = Lq;
  thread_next[Lq] = Np;
  resize_ancestors(p, w, static_cast<std::ptrdiff_t>(Sq), Lp, Lq);

  const i64 delta = q == tgt[i] ? potential[p] - wt[i] - potential[q] : potential[p] + wt[i] - potential[q];
  for (std::size_t x = q;; x = thread_next[x]) {
    potential[x] += delta;
    if (x == Lq) break;
  }
}

}  // namespace

std::optional<InputError> check_input(std::span<const i64> demands, std::span<const std::uint64_t> sources,
                                      std::span<const std::uint64_t> targets, std::span<const i64> capacities,
                                      std::span<const i64> weights) {
  if (demands.empty()) return std::nullopt;
  const std::size_t e = sources.size();
  auto value_error = [](std::string argument, std::string text) {
    return InputError{InputError::Kind::value, argument, std::move(text)};
  };
  if (targets.size() != e) return value_error("tgt", "tgt must have the length of src");
  if (capacities.size() != e) return value_error("cap", "cap must have the length of src");
  if (weights.size() != e) return value_error("wt", "wt must have the length of src");
  const std::size_t n = demands.size();
  for (std::uint64_t v : sources)
    if (v >= n) return value_error("src", "src holds a node index not below len(node_demands)");
  for (std::uint64_t v : targets)
    if (v >= n) return value_error("tgt", "tgt holds a node index not below len(node_demands)");
  for (i64 c : capacities)
    if (c < 0) return value_error("cap", "cap holds a negative capacity");
  const Bounds b = bounds(demands, capacities, weights);
  // Potentials stay within F plus the weights, reduced costs and potential
  // shifts within three times that.
  const i128 limit = std::numeric_limits<i64>::max();
  if (4 * (b.artificial + b.weights) > limit)
    return InputError{InputError::Kind::overflow, "node_demands",
                      "node_demands, cap and wt too large for exact 64-bit pivoting"};
  return std::nullopt;
}

Result network_simplex_int(std::span<const i64> demands, std::span<const std::uint64_t> sources,
                           std::span<const std::uint64_t> targets, std::span<const i64> capacities,
                           std::span<const i64> weights) {
  Result out;
  const std::size_t n = demands.size();
  if (n == 0) return out;
  const std::size_t e = sources.size();
  const i64 F = static_cast<i64>(bounds(demands, capacities, weights).artificial);
  const std::size_t N = n + 1, E = e + n, root = n;

  Simplex S;
  S.src.assign(sources.begin(), sources.end());
  S.tgt.assign(targets.begin(), targets.end());
  S.cap.assign(capacities.begin(), capacities.end());
  S.wt.assign(weights.begin(), weights.end());
  S.src.reserve(E);
  S.tgt.reserve(E);
  S.cap.resize(E, F);
  S.wt.resize(E, F);
  S.flow.assign(E, 0);
  S.potential.assign(N, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (demands[k] > 0) {
      S.src.push_back(root);
      S.tgt.push_back(k);
      S.potential[k] = -F;
    } else {
      S.src.push_back(k);
      S.tgt.push_back(root);
      S.potential[k] = F;
    }
    S.flow[e + k] = demands[k] < 0 ? -demands[k] : demands[k];
  }
  S.parent.assign(N, root);
  S.parent[root] = kNone;
  S.parent_edge.resize(N);
  for (std::size_t k = 0; k < n; ++k) S.parent_edge[k] = e + k;
  S.parent_edge[root] = kNone;
  S.subtree_size.assign(N, 1);
  S.subtree_size[root] = N;
  S.thread_next.resize(N);
  S.thread_prev.resize(N);
  S.last_descendant.resize(N);
  for (std::size_t k = 0; k < n; ++k) {
    S.thread_next[k] = k + 1 < n ? k + 1 : root;
    S.thread_prev[k] = k == 0 ? root : k - 1;
    S.last_descendant[k] = k;
  }
  S.thread_next[root] = 0;
  S.thread_prev[root] = n - 1;
  S.last_descendant[root] = n - 1;

  if (e > 0) {
    const std::size_t B = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(e)))));
    const std::size_t M = (e + B - 1) / B;
    CycleScratch scratch;
    std::size_t f = 0, m = 0;
    while (m < M) {
      const std::size_t l = f + B;
      std::size_t best = kNone;
      i64 best_rc = 0;
      auto scan = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
          if (S.cap[k] == 0) continue;  // never enters: it could only leave again at once
          const i64 rc = S.reduced_cost(k);
          if (best == kNone || rc < best_rc) {
            best = k;
            best_rc = rc;
          }
        }
      };
      if (l <= e) {
        scan(f, l);
        f = l;
      } else {
        scan(f, e);
        scan(0, l - e);
        f = l - e;
      }
      if (f == e) f = 0;
      if (best == kNone || best_rc >= 0) {
        ++m;
        continue;
      }
      const bool at_lower = S.flow[best] == 0;
      S.pivot(best, at_lower ? S.src[best] : S.tgt[best], at_lower ? S.tgt[best] : S.src[best], scratch);
      m = 0;
    }
  }

  for (std::size_t k = e; k < E; ++k)
    if (S.flow[k] != 0) {
      out.status = 1;
      return out;
    }
  for (std::size_t k = 0; k < e; ++k) {
    const i128 twice = 2 * static_cast<i128>(S.flow[k]);
    if (twice >= F) {
      out.status = 2;
      return out;
    }
  }
  out.flows.assign(S.flow.begin(), S.flow.begin() + static_cast<std::ptrdiff_t>(e));
  for (std::size_t k = 0; k < e; ++k) out.cost += static_cast<i128>(S.flow[k]) * S.wt[k];
  return out;
}

}  // namespace vko_algorithms::network_simplex_int
