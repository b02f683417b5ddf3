#include "algorithms/cycles/minimum_cycle_basis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <unordered_map>

namespace vko_algorithms::cycles {

namespace {

constexpr double kEps = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Index kNone = std::numeric_limits<Index>::max();

struct LocalEdge {
  std::size_t position;  // input position
  Index lo;
  Index hi;
  double w;
};

struct RowEntry {
  Index to;
  Index edge;
  double w;
};

// The lifted graph of one base: vertex i and its copy i + k, rows in the
// order their entries were appended.
struct Lifted {
  std::vector<std::size_t> offsets;
  std::vector<RowEntry> entries;
  std::span<const RowEntry> row(Index v) const { return {entries.data() + offsets[v], offsets[v + 1] - offsets[v]}; }
};

void build_lifted(Lifted& out, Index k, const std::vector<LocalEdge>& edges, const std::vector<std::uint64_t>& base) {
  const std::size_t vertices = 2 * static_cast<std::size_t>(k);
  auto in_base = [&](std::size_t i) { return (base[i >> 6] >> (i & 63)) & 1; };
  // Each edge makes two connections; each connection one entry, two unless a loop.
  auto each_connection = [&](auto&& connect) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const auto& e = edges[i];
      if (in_base(i)) {
        connect(e.lo, e.hi + k, i, e.w);
        connect(e.lo + k, e.hi, i, e.w);
      } else {
        connect(e.lo, e.hi, i, e.w);
        connect(e.lo + k, e.hi + k, i, e.w);
      }
    }
  };
  out.offsets.assign(vertices + 1, 0);
  each_connection([&](Index a, Index b, std::size_t, double) {
    ++out.offsets[a + 1];
    if (a != b) ++out.offsets[b + 1];
  });
  for (std::size_t v = 0; v < vertices; ++v) out.offsets[v + 1] += out.offsets[v];
  out.entries.resize(out.offsets[vertices]);
  std::vector<std::size_t> fill(out.offsets.begin(), out.offsets.end() - 1);
  each_connection([&](Index a, Index b, std::size_t i, double w) {
    out.entries[fill[a]++] = {b, static_cast<Index>(i), w};
    if (a != b) out.entries[fill[b]++] = {a, static_cast<Index>(i), w};
  });
}

struct QueueItem {
  double d;
  std::uint64_t seq;
  Index v;
  bool operator>(const QueueItem& o) const { return d != o.d ? d > o.d : seq > o.seq; }
};
using MinQueue = std::priority_queue<QueueItem, std::vector<QueueItem>, std::greater<>>;

void bump(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// Distance from s to t (Dijkstra with stale entries skipped); none when t
// is not reached, or not below `bound` by more than the tolerance (entries
// leave the queue in non-decreasing distance, so the search stops at the
// first such entry).
std::optional<double> lifted_distance(const Lifted& g, Index s, Index t, double bound, std::vector<double>& dist,
                                      std::vector<Index>& touched, MinimumCycleBasis& run) {
  // `dist` is all +infinity between calls: only the entries set here are reset.
  auto search = [&]() -> std::optional<double> {
    dist[s] = 0;
    touched.push_back(s);
    MinQueue q;
    q.push({0, 0, s});
    std::uint64_t counter = 0;
    while (!q.empty()) {
      const QueueItem top = q.top();
      const std::size_t before = q.size();
      q.pop();
      if (top.d > dist[top.v] + kEps) continue;
      if (!(bound > top.d + kEps)) return std::nullopt;
      if (top.v == t) return top.d;
      run.queue_peak = std::max<std::uint64_t>(run.queue_peak, before);
      for (const RowEntry& e : g.row(top.v)) {
        ++run.edges_scanned;
        const double cand = top.d + e.w;
        if (dist[e.to] > cand + kEps) {
          if (dist[e.to] == kInf) touched.push_back(e.to);
          dist[e.to] = cand;
          bump(counter);
          q.push({cand, counter, e.to});
        }
      }
    }
    return std::nullopt;
  };
  const auto d = search();
  for (Index x : touched) dist[x] = kInf;
  touched.clear();
  return d;
}

// Whether a walk from s to its copy s + k may weigh less than `limit`. The
// lifted graph maps onto itself when its layers are swapped, so the part of
// a shortest such walk after its middle edge (y, z) is the twin of a walk
// from s to the twin of z: both y and that twin lie within half the walk's
// weight of s. One search from s settling what lies within half the limit
// (plus `slack`) meets every walk that could be lighter. `slack` covers the
// rounding between this search's sums and the bounded search's; `settled`
// is all zero between calls, `dist` all +infinity.
bool copy_may_be_within(const Lifted& g, Index s, Index k, double limit, double slack, std::vector<double>& dist,
                        std::vector<std::uint8_t>& settled, std::vector<Index>& touched, std::vector<QueueItem>& heap) {
  const double radius = limit * 0.5 + slack;
  auto twin = [k](Index v) { return v < k ? v + k : v - k; };
  bool may = false;
  dist[s] = 0;
  touched.push_back(s);
  heap.assign(1, {0, 0, s});
  std::uint64_t counter = 0;
  while (!heap.empty() && !may) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>{});
    const QueueItem top = heap.back();
    heap.pop_back();
    if (settled[top.v] || top.d > dist[top.v]) continue;
    if (top.d > radius) break;
    settled[top.v] = 1;
    for (const RowEntry& e : g.row(top.v)) {
      const Index far = twin(e.to);
      if (settled[far] && (top.d + e.w) + dist[far] < limit) {
        may = true;
        break;
      }
      const double cand = top.d + e.w;
      if (dist[e.to] > cand) {
        if (dist[e.to] == kInf) touched.push_back(e.to);
        dist[e.to] = cand;
        heap.push_back({cand, ++counter, e.to});
        std::push_heap(heap.begin(), heap.end(), std::greater<>{});
      }
    }
  }
  for (Index x : touched) {
    dist[x] = kInf;
    settled[x] = 0;
  }
  touched.clear();
  return may;
}

// With every weight 1: the distance from s to its copy s + k when below
// `bound`, else none. A walk of length L from s to s + k passes a vertex v
// (L even) or an edge (y, z) (L odd) with v, y and the twin of v or z within
// floor(L / 2) of s (the layer swap maps the walk's second half onto a walk
// from s), and every such pair found gives a walk: one breadth-first search
// from s, checking each reached vertex's twin (walks up to twice its level)
// and each scanned entry's far twin (up to twice the level plus one), stops
// as soon as no shorter walk is left unmet. `targets` holds the lifted
// rows' far ends; `level` is all kNone between calls.
std::optional<double> unit_copy_distance(const Lifted& g, std::span<const Index> targets, Index s, Index k,
                                         double bound, std::vector<Index>& level, std::vector<Index>& queue,
                                         MinimumCycleBasis& run) {
  auto twin = [k](Index v) { return v < k ? v + k : v - k; };
  constexpr std::uint64_t kUnmet = std::numeric_limits<std::uint64_t>::max();
  // `queue` holds room for every vertex; each enters once.
  const std::size_t* offsets = g.offsets.data();
  Index* depth = level.data();
  Index* q = queue.data();
  std::size_t tail = 0;
  q[tail++] = s;
  depth[s] = 0;
  std::uint64_t found = kUnmet, scanned = 0;
  std::size_t head = 0;
  for (std::uint64_t at = 0; head < tail; ++at) {
    const std::size_t end = tail;
    for (std::size_t i = head; i < end; ++i)
      if (const Index t = depth[twin(q[i])]; t != kNone) found = std::min<std::uint64_t>(found, at + t);
    run.queue_peak = std::max<std::uint64_t>(run.queue_peak, end - head);
    // Every walk up to 2 * at long has been met.
    if (found <= 2 * at || static_cast<double>(2 * at + 1) >= bound) break;
    const auto next = static_cast<Index>(at + 1);
    for (std::size_t i = head; i < end && found > 2 * at + 1; ++i) {
      const std::size_t from = offsets[q[i]], to = offsets[q[i] + 1];
      scanned += to - from;
      for (std::size_t p = from; p < to; ++p) {
        const Index x = targets[p];
        if (const Index t = depth[twin(x)]; t != kNone) found = std::min<std::uint64_t>(found, at + 1 + t);
        if (depth[x] == kNone) {
          depth[x] = next;
          q[tail++] = x;
        }
      }
    }
    head = end;
    // Every walk up to 2 * at + 1 long has been met.
    if (found <= 2 * at + 1 || static_cast<double>(2 * at + 2) >= bound) break;
  }
  run.edges_scanned += scanned;
  for (std::size_t i = 0; i < tail; ++i) depth[q[i]] = kNone;
  const double d = static_cast<double>(found);
  if (found == kUnmet || !(d < bound)) return std::nullopt;
  return d;
}

// A shortest s-t path by the search alternating from both ends.
std::optional<std::vector<Index>> lifted_path(const Lifted& g, Index s, Index t, MinimumCycleBasis& run) {
  const std::size_t vertices = g.offsets.size() - 1;
  struct Side {
    MinQueue q;
    std::vector<double> final_dist, tent;
    std::vector<std::uint8_t> is_final, seen;
    std::vector<Index> pred;
  };
  Side side[2];
  for (Side& d : side) {
    d.final_dist.assign(vertices, 0);
    d.tent.assign(vertices, 0);
    d.is_final.assign(vertices, 0);
    d.seen.assign(vertices, 0);
    d.pred.assign(vertices, kNone);
  }
  side[0].q.push({0, 0, s});
  side[0].seen[s] = 1;
  side[1].q.push({0, 1, t});
  side[1].seen[t] = 1;
  std::uint64_t counter = 1;
  Index meet = kNone;
  double meet_total = 0;
  bool done = false;
  for (int dir = 0; !done && !side[0].q.empty() && !side[1].q.empty(); dir ^= 1) {
    Side& here = side[dir];
    Side& there = side[dir ^ 1];
    const QueueItem top = here.q.top();
    here.q.pop();
    const Index v = top.v;
    if (here.is_final[v]) continue;
    here.is_final[v] = 1;
    here.final_dist[v] = top.d;
    if (there.is_final[v]) {
      done = true;
      break;
    }
    run.queue_peak = std::max<std::uint64_t>(run.queue_peak, side[0].q.size() + side[1].q.size() + 1);
    for (const RowEntry& e : g.row(v)) {
      ++run.edges_scanned;
      const double vx = top.d + e.w;
      const Index x = e.to;
      if (here.is_final[x]) {
        if (here.final_dist[x] > vx + kEps) return std::nullopt;
        continue;
      }
      if (!here.seen[x] || here.tent[x] > vx + kEps) {
        here.tent[x] = vx;
        here.seen[x] = 1;
        bump(counter);
        here.q.push({vx, counter, x});
        here.pred[x] = v;
        if (there.seen[x]) {
          const double total = vx + there.tent[x];
          if (meet == kNone || meet_total > total + kEps) {
            meet = x;
            meet_total = total;
          }
        }
      }
    }
  }
  if (!done || meet == kNone) return std::nullopt;
  std::vector<Index> path;
  for (Index x = meet; x != kNone; x = side[0].pred[x]) path.push_back(x);
  std::reverse(path.begin(), path.end());
  for (Index x = side[1].pred[meet]; x != kNone; x = side[1].pred[x]) path.push_back(x);
  return path;
}

struct Candidate {
  std::vector<Index> nodes;
  std::vector<Index> edges;
};

// Each (lo, hi) pair of a component's edges to its last edge index.
using EdgeByPair = std::unordered_map<std::uint64_t, Index>;

EdgeByPair edge_by_pair(const std::vector<LocalEdge>& edges) {
  EdgeByPair by_pair;
  by_pair.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i)
    by_pair[(static_cast<std::uint64_t>(edges[i].lo) << 32) | edges[i].hi] = static_cast<Index>(i);
  return by_pair;
}

std::optional<Candidate> path_to_candidate(Index k, const std::vector<LocalEdge>& edges, const EdgeByPair& by_pair,
                                           const std::vector<Index>& path) {
  if (path.size() < 2) return std::nullopt;
  struct Step {
    Index b;
    Index e;
  };
  std::vector<Step> steps;
  std::vector<std::uint8_t> odd(edges.size(), 0);
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Index a = path[i] % k, b = path[i + 1] % k;
    auto it = by_pair.find((static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b));
    if (it == by_pair.end()) return std::nullopt;
    steps.push_back({b, it->second});
    odd[it->second] ^= 1;
  }
  Candidate c;
  for (const Step& st : steps)
    if (odd[st.e]) {
      odd[st.e] = 0;
      c.edges.push_back(st.e);
      c.nodes.push_back(st.b);
    }
  if (c.edges.empty()) return std::nullopt;
  return c;
}

}  // namespace

Index minimum_cycle_basis_find(std::vector<Index>& parent, Index i) {
  Index root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) {
    const Index next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

std::vector<std::vector<Index>> pair_components(std::size_t n, std::span<const std::pair<Index, Index>> pairs) {
  std::vector<std::size_t> offsets(n + 1, 0);
  for (const auto& [u, v] : pairs)
    if (u != v) ++offsets[u + 1], ++offsets[v + 1];
  for (std::size_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
  std::vector<Index> adj(offsets[n]);
  std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
  for (const auto& [u, v] : pairs)
    if (u != v) adj[fill[u]++] = v, adj[fill[v]++] = u;
  std::vector<std::vector<Index>> comps;
  std::vector<std::uint8_t> marked(n, 0);
  std::vector<Index> stack;
  for (std::size_t s = 0; s < n; ++s) {
    if (marked[s]) continue;
    marked[s] = 1;
    stack.assign(1, static_cast<Index>(s));
    std::vector<Index> comp;
    while (!stack.empty()) {
      const Index x = stack.back();
      stack.pop_back();
      comp.push_back(x);
      for (std::size_t p = offsets[x]; p < offsets[x + 1]; ++p)
        if (!marked[adj[p]]) {
          marked[adj[p]] = 1;
          stack.push_back(adj[p]);
        }
    }
    std::sort(comp.begin(), comp.end());
    comps.push_back(std::move(comp));
  }
  return comps;
}

std::vector<std::uint8_t> spanning_forest_flags(std::size_t n, std::span<const std::pair<Index, Index>> pairs) {
  std::vector<Index> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<Index>(i);
  std::vector<std::uint8_t> tree(pairs.size(), 0);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [u, v] = pairs[p];
    if (u == v) continue;
    const Index a = minimum_cycle_basis_find(parent, u), b = minimum_cycle_basis_find(parent, v);
    if (a == b) continue;
    parent[std::max(a, b)] = std::min(a, b);
    tree[p] = 1;
  }
  return tree;
}

MinimumCycleBasis minimum_cycle_basis_core_ordered(std::size_t n, std::span<const WeightedPair> input,
                                                   const std::vector<std::size_t>* chord_order) {
  MinimumCycleBasis run;
  if (n == 0 || input.empty()) return run;
  // Edge records, input order kept; endpoints outside the nodes dropped.
  std::vector<LocalEdge> records;
  std::vector<std::pair<Index, Index>> pairs;
  for (std::size_t p = 0; p < input.size(); ++p) {
    const auto& e = input[p];
    if (e.u >= n || e.v >= n) continue;
    const double w = std::isfinite(e.w) ? e.w : 1.0;
    records.push_back({p, std::min(e.u, e.v), std::max(e.u, e.v), w});
    pairs.emplace_back(records.back().lo, records.back().hi);
  }
  const auto comps = pair_components(n, pairs);
  // Component number and local index of every node; edges bucketed by
  // component in input order, chords of the order likewise.
  std::vector<Index> comp_of(n), local(n);
  for (std::size_t c = 0; c < comps.size(); ++c)
    for (std::size_t j = 0; j < comps[c].size(); ++j) {
      comp_of[comps[c][j]] = static_cast<Index>(c);
      local[comps[c][j]] = static_cast<Index>(j);
    }
  std::vector<std::vector<LocalEdge>> comp_edges(comps.size());
  for (const auto& r : records) comp_edges[comp_of[r.lo]].push_back({r.position, local[r.lo], local[r.hi], r.w});
  // Input position -> (component, local edge index).
  std::vector<std::pair<Index, Index>> at_position(input.size(), {kNone, kNone});
  for (std::size_t c = 0; c < comps.size(); ++c)
    for (std::size_t i = 0; i < comp_edges[c].size(); ++i)
      at_position[comp_edges[c][i].position] = {static_cast<Index>(c), static_cast<Index>(i)};
  std::vector<std::vector<Index>> ordered(comps.size());
  if (chord_order)
    for (std::size_t p : *chord_order)
      if (p < at_position.size() && at_position[p].first != kNone)
        ordered[at_position[p].first].push_back(at_position[p].second);

  Lifted lifted;
  std::vector<double> dist;
  std::vector<std::uint8_t> settled;
  std::vector<Index> touched;
  std::vector<QueueItem> heap;
  std::vector<Index> level, queue, unit_targets;
  for (std::size_t c = 0; c < comps.size(); ++c) {
    const auto& edges = comp_edges[c];
    if (edges.empty()) continue;
    const Index k = static_cast<Index>(comps[c].size());
    const std::size_t mc = edges.size();
    std::vector<std::pair<Index, Index>> local_pairs;
    local_pairs.reserve(mc);
    for (const auto& e : edges) local_pairs.emplace_back(e.lo, e.hi);
    const auto tree = spanning_forest_flags(k, local_pairs);
    std::vector<Index> chords;
    std::vector<std::uint8_t> taken(mc, 0);
    for (Index e : ordered[c])
      if (!tree[e] && !taken[e]) taken[e] = 1, chords.push_back(e);
    for (std::size_t e = 0; e < mc; ++e)
      if (!tree[e] && !taken[e]) chords.push_back(static_cast<Index>(e));
    if (chords.empty()) continue;
    const EdgeByPair by_pair = edge_by_pair(edges);
    // Sums of whole weights below 2^53 are exact, so two searches' sums of
    // one walk agree; otherwise they may differ by the rounding of a sum of
    // up to 2k terms, twice.
    bool whole = true, unit = true;
    double sum = 0;
    // No walk from a node to its copy is lighter than the lightest cycle:
    // a self-loop, or three edges of the lightest weight.
    double lightest_loop = kInf, lightest_edge = kInf;
    for (const auto& e : edges) {
      whole = whole && e.w == std::floor(e.w);
      unit = unit && e.w == 1.0;
      sum += e.w;
      double& lightest = e.lo == e.hi ? lightest_loop : lightest_edge;
      lightest = std::min(lightest, e.w);
    }
    const double slack =
        whole && sum < 0x1p53 ? 0.0 : 4.0 * (2.0 * k + 4.0) * std::numeric_limits<double>::epsilon() * sum;
    const double lightest_cycle = std::min(lightest_loop, lightest_edge * 3);
    const std::size_t words = (mc + 63) / 64;
    std::vector<std::vector<std::uint64_t>> vectors;
    vectors.reserve(chords.size());
    for (Index e : chords) {
      vectors.emplace_back(words, 0);
      vectors.back()[e >> 6] |= std::uint64_t{1} << (e & 63);
    }
    std::vector<std::vector<Index>> found;
    while (!vectors.empty()) {
      const std::vector<std::uint64_t> base = std::move(vectors.back());
      vectors.pop_back();
      build_lifted(lifted, k, edges, base);
      dist.assign(2 * static_cast<std::size_t>(k), kInf);  // once per base; searches reset what they set
      settled.assign(2 * static_cast<std::size_t>(k), 0);
      level.assign(2 * static_cast<std::size_t>(k), kNone);
      queue.resize(2 * static_cast<std::size_t>(k));
      if (unit) {
        unit_targets.resize(lifted.entries.size());
        for (std::size_t p = 0; p < lifted.entries.size(); ++p) unit_targets[p] = lifted.entries[p].to;
      }
      double best = kInf;
      Index start = kNone;
      for (Index s = 0; s < k; ++s) {
        // Once the best is as light as any cycle can be, no later start beats it.
        if (best + slack <= lightest_cycle + kEps) break;
        if (unit) {
          const auto d = unit_copy_distance(lifted, unit_targets, s, k, best, level, queue, run);
          if (d && best > *d + kEps) {
            best = *d;
            start = s;
          }
          continue;
        }
        // A start can only win by beating `best` by more than the tolerance;
        // the half-radius search rules most starts out at a fraction of the
        // bounded search's cost.
        if (best != kInf && !copy_may_be_within(lifted, s, k, best - kEps + slack, slack, dist, settled, touched, heap))
          continue;
        const auto d = lifted_distance(lifted, s, s + k, best, dist, touched, run);
        if (d && best > *d + kEps) {
          best = *d;
          start = s;
        }
      }
      if (start == kNone) continue;
      const auto path = lifted_path(lifted, start, start + k, run);
      if (!path) continue;
      const auto cand = path_to_candidate(k, edges, by_pair, *path);
      if (!cand) continue;
      found.push_back(cand->nodes);
      for (auto& vec : vectors) {
        std::size_t count = 0;
        for (Index e : cand->edges) count += (vec[e >> 6] >> (e & 63)) & 1;
        if (count & 1)
          for (std::size_t w = 0; w < words; ++w) vec[w] ^= base[w];
      }
    }
    for (auto& cyc : found) {
      for (Index& x : cyc) x = comps[c][x];
      run.cycles.push_back(std::move(cyc));
    }
  }
  return run;
}

double cycle_weight(const vko_classes::Graph& g, std::size_t storage_position, const std::optional<std::string_view>& name) {
  if (!name) return 1.0;
  vko_runtime::RoveVazir scratch;
  const vko_runtime::RoveVazir* v = g.edge_attr_at(storage_position, *name, scratch);
  if (!v) return 1.0;
  const std::optional<double> w = v->as_f64();
  if (!w || !std::isfinite(*w)) return 1.0;
  return *w;
}

}  // namespace vko_algorithms::cycles
