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

// The basis over N = n + 1 nodes (the root last) and E = e + n arcs (the
// input edges, then the artificial arc of each node). Index is 32-bit when
// both counts fit, else 64-bit.
//
// Where the time goes: the pricing streams through every edge about once
// per pivot block, and a pivot walks its cycle, whose length is the depth
// of the tree. So the arrays are laid out for those two: pricing reads 17
// bytes an edge (ends, weight and a state byte), and the tree walks read one
// 32-byte record per node, which also carries the residuals of the node's
// tree arc, so that a pivot fetches each node of its cycle once.
template <class Index>
class Simplex {
 public:
  static constexpr Index kNo = std::numeric_limits<Index>::max();

  struct Ends {
    Index src, tgt;
    i64 wt;
  };
  // How an arc is priced: its reduced cost as is (flow 0), negated (flow
  // above 0), or never (capacity 0: it could only leave again at once).
  enum State : std::uint8_t { kLower, kUpper, kShut };
  struct Node {
    Index parent, parent_edge, subtree_size, last_descendant;
    // Residual capacities of parent_edge: `up` traversed from this node to
    // its parent, `down` from the parent to this node (up + down = cap).
    i64 up, down;
  };

  std::vector<Ends> arcs;
  std::vector<std::uint8_t> state;
  std::vector<i64> cap;
  // The flow of an arc outside the tree. A tree arc's flow lives in its
  // child end's record (as two residuals) and is written back here when the
  // arc leaves the tree and at the end; a tree arc's reduced cost is 0 as is
  // and negated, so its stale flow and state never change a pricing decision.
  std::vector<i64> flow;
  std::vector<Node> node;
  std::vector<i64> potential;  // the root's is 0 and never changes
  std::vector<Index> thread_next, thread_prev;

  // The reduced cost of arc k as pricing sees it: the largest value for a
  // shut arc, so that it never enters.
  i64 priced(std::size_t k) const {
    const Ends& a = arcs[k];
    const i64 c = a.wt - potential[a.src] + potential[a.tgt];
    const i64 signed_c = state[k] == kLower ? c : -c;
    return state[k] == kShut ? std::numeric_limits<i64>::max() : signed_c;
  }

  // Puts arc k in the tree as x's parent edge with its current flow.
  void hang_arc(Index x, Index k) {
    node[x].parent_edge = k;
    node[x].up = arcs[k].src == x ? cap[k] - flow[k] : flow[k];
    node[x].down = arcs[k].src == x ? flow[k] : cap[k] - flow[k];
  }
  // Writes the flow of x's parent edge back to the arc.
  void store_flow(Index x) {
    const Index k = node[x].parent_edge;
    flow[k] = arcs[k].src == x ? node[x].down : node[x].up;
    state[k] = flow[k] == 0 ? kLower : kUpper;
  }

  void pivot(Index i, Index p, Index q);

 private:
  // The cycle's nodes below the apex, walked up from p and from q; reused
  // from pivot to pivot.
  std::vector<Index> from_p_, from_q_;

  // Takes the run first..last out of the thread and closes it on itself.
  void close_run(Index first, Index last) {
    const Index before = thread_prev[first], after = thread_next[last];
    thread_next[before] = after;
    thread_prev[after] = before;
    thread_next[last] = first;
    thread_prev[first] = last;
  }
  // The nodes of `chain` (a path up to, not including, the apex) and their
  // ancestors: below the apex subtree sizes change by `by` (a subtree moved
  // within the apex's leaves the sizes from the apex up as they were); those
  // whose last descendant is `old_last` take `new_last`. Those are a run from
  // the chain's first node up: an ancestor ending its subtree at old_last
  // ends every subtree between them there. So the walk above the apex stops
  // at the first other one, not at the root, and a pivot costs its cycle and
  // the subtree it moves rather than the depth of the tree.
  void resize_ancestors(std::span<const Index> chain, Index apex, Index by, bool grow, Index old_last,
                        Index new_last) {
    for (Index x : chain) {
      Node& nx = node[x];
      nx.subtree_size = grow ? nx.subtree_size + by : nx.subtree_size - by;
      if (nx.last_descendant == old_last) nx.last_descendant = new_last;
    }
    for (Index x = apex; x != kNo && node[x].last_descendant == old_last; x = node[x].parent)
      node[x].last_descendant = new_last;
  }
};

// The cycle of the entering arc i runs from the apex w down to p, over i to
// q and up to w again; its positions are numbered in that order, and the
// leaving arc is the one of least residual at the highest position. One walk
// up from p and q (the apex search by subtree sizes) prices every tree arc
// of the cycle on the way and lists its nodes for the updates after it.
template <class Index>
void Simplex<Index>::pivot(Index i, Index p, Index q) {
  from_p_.clear();
  from_q_.clear();
  Index a = p, b = q;
  // The p side is walked from its highest position down, the q side from
  // its lowest up: the first least residual wins on the one, the last on
  // the other.
  std::size_t jp = kNone, jq = kNone;
  i64 dp = 0, dq = 0;
  auto up_from_p = [&] {
    const i64 r = node[a].down;
    if (jp == kNone || r < dp) {
      dp = r;
      jp = from_p_.size();
    }
    from_p_.push_back(a);
    a = node[a].parent;
  };
  auto up_from_q = [&] {
    const i64 r = node[b].up;
    if (jq == kNone || r <= dq) {
      dq = r;
      jq = from_q_.size();
    }
    from_q_.push_back(b);
    b = node[b].parent;
  };
  while (a != b) {
    const Index sa = node[a].subtree_size, sb = node[b].subtree_size;
    if (sa < sb) {
      up_from_p();
    } else if (sa > sb) {
      up_from_q();
    } else {
      up_from_p();
      up_from_q();
    }
  }
  const Index w = a;
  const i64 ri = arcs[i].src == p ? cap[i] - flow[i] : flow[i];
  i64 d = ri;
  if (jp != kNone && dp < d) d = dp;
  if (jq != kNone && dq < d) d = dq;
  // The leaving arc: on the q side, the entering arc itself, or on the p side.
  const bool leaves_q_side = jq != kNone && dq == d;
  const bool leaves_p_side = !leaves_q_side && ri != d;

  if (d != 0) {
    for (Index x : from_p_) {
      node[x].down -= d;
      node[x].up += d;
    }
    for (Index x : from_q_) {
      node[x].up -= d;
      node[x].down += d;
    }
    if (arcs[i].src == p) flow[i] += d;
    else flow[i] -= d;
  }
  if (!leaves_q_side && !leaves_p_side) {
    state[i] = flow[i] == 0 ? kLower : kUpper;
    return;
  }

  // Orient: q ends inside the subtree of t, the child end of the leaving
  // arc; `inside` runs from q up to t and on below the apex, `outside` from p.
  if (leaves_p_side) std::swap(p, q);
  const std::span<const Index> inside = leaves_p_side ? from_p_ : from_q_;
  const std::span<const Index> outside = leaves_p_side ? from_q_ : from_p_;
  const std::size_t jt = leaves_p_side ? jp : jq;
  const Index t = inside[jt];
  store_flow(t);

  // Cut t's subtree out of the tree and the thread.
  const Index T0 = node[t].subtree_size, P0 = thread_prev[t], L0 = node[t].last_descendant;
  node[t].parent = kNo;
  node[t].parent_edge = kNo;
  close_run(t, L0);
  resize_ancestors(inside.subspan(jt + 1), w, T0, false, L0, P0);

  // Re-root the detached subtree at q: along the path from t down to q each
  // node becomes the child of its former child, over the same arc.
  for (std::size_t k = jt; k > 0; --k) {
    const Index x = inside[k], y = inside[k - 1];
    Node &nx = node[x], &ny = node[y];
    const Index Sa = nx.subtree_size;
    Index La = nx.last_descendant;
    const Index Pb = thread_prev[y], Lb = ny.last_descendant;
    nx.parent = y;
    ny.parent = kNo;
    nx.parent_edge = ny.parent_edge;
    nx.up = ny.down;
    nx.down = ny.up;
    ny.parent_edge = kNo;
    nx.subtree_size = Sa - ny.subtree_size;
    ny.subtree_size = Sa;
    close_run(y, Lb);
    if (La == Lb) {
      nx.last_descendant = Pb;
      La = Pb;
    }
    thread_prev[x] = Lb;
    thread_next[Lb] = x;
    thread_next[La] = y;
    thread_prev[y] = La;
    ny.last_descendant = La;
  }

  // Hang q's subtree under p by the entering arc.
  const Index Lp = node[p].last_descendant, Np = thread_next[Lp], Sq = node[q].subtree_size,
              Lq = node[q].last_descendant;
  node[q].parent = p;
  hang_arc(q, i);
  thread_next[Lp] = q;
  thread_prev[q] = Lp;
  thread_prev[Np] = Lq;
  thread_next[Lq] = Np;
  resize_ancestors(outside, w, Sq, true, Lp, Lq);

  const i64 delta = q == arcs[i].tgt ? potential[p] - arcs[i].wt - potential[q]
                                     : potential[p] + arcs[i].wt - potential[q];
  for (Index x = q;; x = thread_next[x]) {
    potential[x] += delta;
    if (x == Lq) break;
  }
}

template <class Index>
Result solve(std::span<const i64> demands, std::span<const std::uint64_t> sources,
             std::span<const std::uint64_t> targets, std::span<const i64> capacities, std::span<const i64> weights,
             i64 F) {
  using S_t = Simplex<Index>;
  Result out;
  const std::size_t n = demands.size(), e = sources.size();
  const Index root = static_cast<Index>(n);
  S_t S;
  S.arcs.resize(e + n);
  S.state.assign(e + n, S_t::kLower);
  S.cap.resize(e + n);
  S.flow.assign(e + n, 0);
  for (std::size_t k = 0; k < e; ++k) {
    S.arcs[k] = {static_cast<Index>(sources[k]), static_cast<Index>(targets[k]), weights[k]};
    S.cap[k] = capacities[k];
    if (capacities[k] == 0) S.state[k] = S_t::kShut;
  }
  S.node.resize(n + 1);
  S.potential.assign(n + 1, 0);
  S.thread_next.resize(n + 1);
  S.thread_prev.resize(n + 1);
  // The initial tree: every node hangs from the root by its artificial arc,
  // which carries the node's demand; the thread runs root, 0, 1, ..., n-1.
  for (std::size_t k = 0; k < n; ++k) {
    const Index x = static_cast<Index>(k);
    S.arcs[e + k] = demands[k] > 0 ? typename S_t::Ends{root, x, F} : typename S_t::Ends{x, root, F};
    S.cap[e + k] = F;
    S.flow[e + k] = demands[k] < 0 ? -demands[k] : demands[k];
    S.potential[k] = demands[k] > 0 ? -F : F;
    S.node[k].parent = root;
    S.node[k].subtree_size = 1;
    S.node[k].last_descendant = x;
    S.hang_arc(x, static_cast<Index>(e + k));
    S.thread_next[k] = k + 1 < n ? x + 1 : root;
    S.thread_prev[k] = k == 0 ? root : x - 1;
  }
  S.node[n] = {S_t::kNo, S_t::kNo, static_cast<Index>(n + 1), static_cast<Index>(n - 1), 0, 0};
  S.thread_next[n] = 0;
  S.thread_prev[n] = root - 1;

  if (e > 0) {
    // Block pricing: the least reduced cost of the next block of B edges
    // (wrapping around), the first of equal least ones, enters when it is
    // negative; M blocks in a row without a negative one end the search.
    const std::size_t B = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(e)))));
    const std::size_t M = (e + B - 1) / B;
    std::size_t f = 0, m = 0;
    while (m < M) {
      const std::size_t l = f + B;
      std::size_t best = kNone;
      i64 best_rc = 0;
      auto scan = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
          const i64 rc = S.priced(k);
          if (rc < best_rc) {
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
      if (best == kNone) {
        ++m;
        continue;
      }
      const auto& arc = S.arcs[best];
      const bool at_lower = S.flow[best] == 0;
      S.pivot(static_cast<Index>(best), at_lower ? arc.src : arc.tgt, at_lower ? arc.tgt : arc.src);
      m = 0;
    }
  }

  for (std::size_t k = 0; k < n; ++k) S.store_flow(static_cast<Index>(k));
  for (std::size_t k = e; k < e + n; ++k)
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
  for (std::size_t k = 0; k < e; ++k) out.cost += static_cast<i128>(S.flow[k]) * S.arcs[k].wt;
  return out;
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
  const std::size_t n = demands.size();
  if (n == 0) return {};
  const i64 F = static_cast<i64>(bounds(demands, capacities, weights).artificial);
  if (sources.size() + n < std::numeric_limits<std::uint32_t>::max())
    return solve<std::uint32_t>(demands, sources, targets, capacities, weights, F);
  return solve<std::uint64_t>(demands, sources, targets, capacities, weights, F);
}

}  // namespace vko_algorithms::network_simplex_int
