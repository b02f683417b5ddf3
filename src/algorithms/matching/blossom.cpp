// The blossom solver (see blossom.hpp). Vertices are 0..n-1, blossoms take
// the numbers n..2n-1 from a free list; a blossom's children run round its
// odd cycle starting at the child holding the base, endps_[b][i] being the
// endpoint by which child i reaches child i + 1.
#include "algorithms/matching/blossom.hpp"

#include <algorithm>
#include <utility>

namespace vko_algorithms::matching {

namespace {
using I = std::int64_t;

// The walk round a blossom's cycle from the child at `pos` to the base
// (child 0) along the even side: forwards from an odd position (counting
// from pos - len), backwards from an even one. `trick` picks which end of
// each connecting endpoint the walk meets first.
struct CycleWalk {
  I j, step, trick;
};

CycleWalk cycle_walk(I pos, I len) {
  if (pos & 1) return {pos - len, 1, 0};
  return {pos, -1, 1};
}

// Element idx of a cycle (negative idx counts from the end).
I cycle_at(const std::vector<I>& v, I idx) {
  const I len = static_cast<I>(v.size());
  return v[static_cast<std::size_t>(((idx % len) + len) % len)];
}
}

std::optional<BlossomSolver> BlossomSolver::create(std::vector<SolverEdge> edges) {
  for (const SolverEdge& e : edges)
    if (e.i == e.j) return std::nullopt;
  return BlossomSolver(std::move(edges));
}

BlossomSolver::BlossomSolver(std::vector<SolverEdge> edges) : edges_(std::move(edges)) {
  for (const SolverEdge& e : edges_) n_ = std::max({n_, e.i + 1, e.j + 1});
}

I BlossomSolver::slack(std::size_t k) const noexcept {
  const SolverEdge& e = edges_[k];
  return dual_[e.i] + dual_[e.j] - 2 * static_cast<I>(e.w);
}

// The vertices of b, depth first (an explicit stack: nesting may be deep).
void BlossomSolver::leaves(I b, std::vector<I>& out) const {
  out.clear();
  const I n = static_cast<I>(n_);
  if (b < n) {
    out.push_back(b);
    return;
  }
  std::vector<std::pair<I, std::size_t>> stack{{b, 0}};
  while (!stack.empty()) {
    auto& [blossom, next] = stack.back();
    const auto& kids = childs_[blossom];
    if (next == kids.size()) {
      stack.pop_back();
      continue;
    }
    const I t = kids[next++];
    if (t < n) {
      out.push_back(t);
    } else {
      stack.emplace_back(t, 0);
    }
  }
}

// Labels the top blossom of w with t (1 = S, 2 = T) reached through
// endpoint p; an S-blossom's vertices join the queue, a T-blossom's base mate
// becomes S.
void BlossomSolver::assign_label(I w, int t, I p) {
  for (;;) {
    const I b = in_blossom_[w];
    label_[w] = label_[b] = t;
    label_end_[w] = label_end_[b] = p;
    best_edge_[w] = best_edge_[b] = -1;
    if (t == 1) {
      std::vector<I> ls;
      leaves(b, ls);
      queue_.insert(queue_.end(), ls.begin(), ls.end());
      return;
    }
    const I base = base_[b];
    const I m = mate_[base];
    w = endpoint_[m];
    t = 1;
    p = m ^ 1;
  }
}

// Walks up the trees of v and w together; the base of the first blossom
// both reach (a new blossom), or -1 when the trees differ (an augmenting path).
I BlossomSolver::scan_blossom(I v, I w) {
  std::vector<I> path;
  I base = -1;
  while (v != -1 || w != -1) {
    I b = in_blossom_[v];
    if (label_[b] & 4) {
      base = base_[b];
      break;
    }
    path.push_back(b);
    label_[b] = 5;
    if (label_end_[b] == -1) {
      v = -1;
    } else {
      v = endpoint_[label_end_[b]];
      b = in_blossom_[v];
      v = endpoint_[label_end_[b]];
    }
    if (w != -1) std::swap(v, w);
  }
  for (I b : path) label_[b] = 1;
  return base;
}

void BlossomSolver::add_blossom(I base, std::size_t k) {
  I v = static_cast<I>(edges_[k].i), w = static_cast<I>(edges_[k].j);
  const I bb = in_blossom_[base];
  I bv = in_blossom_[v], bw = in_blossom_[w];
  const I b = unused_.back();
  unused_.pop_back();
  base_[b] = base;
  parent_[b] = -1;
  parent_[bb] = b;
  std::vector<I> path, endps;
  while (bv != bb) {
    parent_[bv] = b;
    path.push_back(bv);
    endps.push_back(label_end_[bv]);
    v = endpoint_[label_end_[bv]];
    bv = in_blossom_[v];
  }
  path.push_back(bb);
  std::reverse(path.begin(), path.end());
  std::reverse(endps.begin(), endps.end());
  endps.push_back(static_cast<I>(2 * k));
  while (bw != bb) {
    parent_[bw] = b;
    path.push_back(bw);
    endps.push_back(label_end_[bw] ^ 1);
    w = endpoint_[label_end_[bw]];
    bw = in_blossom_[w];
  }
  childs_[b] = path;
  endps_[b] = std::move(endps);
  label_[b] = 1;
  label_end_[b] = label_end_[bb];
  dual_[b] = 0;
  std::vector<I> ls;
  leaves(b, ls);
  for (I x : ls) {
    if (label_[in_blossom_[x]] == 2) queue_.push_back(x);
    in_blossom_[x] = b;
  }
  // The least-slack edge from the new blossom to each other S-blossom.
  std::vector<I> best_to(2 * n_, -1);
  auto consider = [&](std::size_t kk) {
    I i = static_cast<I>(edges_[kk].i), j = static_cast<I>(edges_[kk].j);
    if (in_blossom_[j] == b) std::swap(i, j);
    const I bj = in_blossom_[j];
    if (bj != b && label_[bj] == 1 && (best_to[bj] == -1 || slack(kk) < slack(static_cast<std::size_t>(best_to[bj]))))
      best_to[bj] = static_cast<I>(kk);
  };
  for (I c : path) {
    if (!has_best_edges_[c]) {
      std::vector<I> cl;
      leaves(c, cl);
      for (I x : cl)
        for (I p : neighbend_[x]) consider(static_cast<std::size_t>(p / 2));
    } else {
      for (I kk : best_edges_[c]) consider(static_cast<std::size_t>(kk));
    }
    best_edges_[c].clear();
    has_best_edges_[c] = false;
    best_edge_[c] = -1;
  }
  best_edges_[b].clear();
  for (I kk : best_to)
    if (kk != -1) best_edges_[b].push_back(kk);
  has_best_edges_[b] = true;
  best_edge_[b] = -1;
  for (I kk : best_edges_[b])
    if (best_edge_[b] == -1 || slack(static_cast<std::size_t>(kk)) < slack(static_cast<std::size_t>(best_edge_[b])))
      best_edge_[b] = kk;
}

// Returns blossom b's number to the free list, its fields reset.
void BlossomSolver::release_blossom(I b) {
  label_[b] = -1;
  label_end_[b] = -1;
  childs_[b].clear();
  endps_[b].clear();
  base_[b] = -1;
  best_edges_[b].clear();
  has_best_edges_[b] = false;
  best_edge_[b] = -1;
  unused_.push_back(b);
}

// Splits b into its children, which become top-level. At the end of a stage
// children with a zero dual are split too, all the way down, in depth-first
// order over an explicit stack (nesting may be n / 2 deep), each number going
// back to the free list after those of the blossoms inside it. Mid-stage, a
// T-blossom's children on the even path from its entry child to its base are
// relabelled so the tree stays alternating.
void BlossomSolver::expand_blossom(I b, bool end_stage) {
  const I n = static_cast<I>(n_);
  std::vector<I> ls;
  std::vector<std::pair<I, std::size_t>> stack{{b, 0}};
  while (!stack.empty()) {
    const auto [blossom, next] = stack.back();
    if (next == childs_[blossom].size()) {
      stack.pop_back();
      if (blossom != b) release_blossom(blossom);
      continue;
    }
    ++stack.back().second;
    const I s = childs_[blossom][next];
    parent_[s] = -1;
    if (s < n) {
      in_blossom_[s] = s;
    } else if (end_stage && dual_[s] == 0) {
      stack.emplace_back(s, 0);
    } else {
      leaves(s, ls);
      for (I x : ls) in_blossom_[x] = s;
    }
  }
  if (!end_stage && label_[b] == 2) {
    // Relabel the children on the even path from the entry child to the base.
    const auto& kids = childs_[b];
    const I entry = in_blossom_[endpoint_[label_end_[b] ^ 1]];
    auto [j, jstep, trick] = cycle_walk(std::find(kids.begin(), kids.end(), entry) - kids.begin(),
                                        static_cast<I>(kids.size()));
    const auto at = cycle_at;
    I p = label_end_[b];
    while (j != 0) {
      label_[endpoint_[p ^ 1]] = 0;
      label_[endpoint_[at(endps_[b], j - trick) ^ trick ^ 1]] = 0;
      assign_label(endpoint_[p ^ 1], 2, p);
      allow_edge_[static_cast<std::size_t>(at(endps_[b], j - trick) / 2)] = true;
      j += jstep;
      p = at(endps_[b], j - trick) ^ trick;
      allow_edge_[static_cast<std::size_t>(p / 2)] = true;
      j += jstep;
    }
    I bv = at(kids, j);
    label_[endpoint_[p ^ 1]] = label_[bv] = 2;
    label_end_[endpoint_[p ^ 1]] = label_end_[bv] = p;
    best_edge_[bv] = -1;
    j += jstep;
    while (at(kids, j) != entry) {
      bv = at(kids, j);
      if (label_[bv] == 1) {
        j += jstep;
        continue;
      }
      leaves(bv, ls);
      I v = -1;
      for (I x : ls)
        if (label_[x] != 0) {
          v = x;
          break;
        }
      if (v != -1) {
        label_[v] = 0;
        label_[endpoint_[mate_[base_[bv]]]] = 0;
        assign_label(v, 2, label_end_[v]);
      }
      j += jstep;
    }
  }
  release_blossom(b);
}

// Swaps matched and unmatched edges inside b on the path from v to its base;
// v becomes the new base. Each blossom on that path that holds blossoms of its
// own is augmented in turn first: the one holding v, then, walking from v's
// child to the base, the one at each end of every edge that becomes matched.
// That nesting may be n / 2 deep, so the pending blossoms live on an explicit
// stack of frames, each resuming its walk where the inner one interrupted it.
void BlossomSolver::augment_blossom(I b, I v) {
  const I n = static_cast<I>(n_);
  struct Frame {
    I b;       // the blossom being augmented
    I i;       // position of the child that becomes its base
    CycleWalk walk;
    I p = -1;  // the endpoint of the edge that becomes matched
    int step = 0;  // 0: next edge, 1: its far child, 2: swap its mates
  };
  std::vector<Frame> stack;
  std::vector<I> chain;
  // Pushes a frame for blossom `top` and one for every blossom between it and
  // vertex `from`, innermost on top: each is augmented before the walk round
  // its parent.
  auto enter = [&](I top, I from) {
    chain.clear();
    for (I t = from; t != top; t = parent_[t]) chain.push_back(t);
    chain.push_back(top);
    for (std::size_t c = chain.size() - 1; c > 0; --c) {
      const auto& kids = childs_[chain[c]];
      const I i = static_cast<I>(std::find(kids.begin(), kids.end(), chain[c - 1]) - kids.begin());
      stack.push_back({chain[c], i, cycle_walk(i, static_cast<I>(kids.size()))});
    }
  };
  const auto at = cycle_at;
  enter(b, v);
  while (!stack.empty()) {
    // An inner frame pushed below invalidates f; each branch ends there.
    Frame& f = stack.back();
    auto& kids = childs_[f.b];
    auto& endps = endps_[f.b];
    auto& [j, jstep, trick] = f.walk;
    if (f.step == 0) {
      if (j == 0) {
        std::rotate(kids.begin(), kids.begin() + f.i, kids.end());
        std::rotate(endps.begin(), endps.begin() + f.i, endps.end());
        base_[f.b] = base_[kids[0]];
        stack.pop_back();
        continue;
      }
      j += jstep;
      f.p = at(endps, j - trick) ^ trick;
      f.step = 1;
      const I t = at(kids, j);
      if (t >= n) enter(t, endpoint_[f.p]);
    } else if (f.step == 1) {
      j += jstep;
      f.step = 2;
      const I t = at(kids, j);
      if (t >= n) enter(t, endpoint_[f.p ^ 1]);
    } else {
      mate_[endpoint_[f.p]] = f.p ^ 1;
      mate_[endpoint_[f.p ^ 1]] = f.p;
      f.step = 0;
    }
  }
}

void BlossomSolver::augment_matching(std::size_t k) {
  const I n = static_cast<I>(n_);
  const std::pair<I, I> starts[2] = {{static_cast<I>(edges_[k].i), static_cast<I>(2 * k + 1)},
                                     {static_cast<I>(edges_[k].j), static_cast<I>(2 * k)}};
  for (auto [s, p] : starts) {
    for (;;) {
      const I bs = in_blossom_[s];
      if (bs >= n) augment_blossom(bs, s);
      mate_[s] = p;
      if (label_end_[bs] == -1) break;
      const I t = endpoint_[label_end_[bs]];
      const I bt = in_blossom_[t];
      s = endpoint_[label_end_[bt]];
      const I j = endpoint_[label_end_[bt] ^ 1];
      if (bt >= n) augment_blossom(bt, j);
      mate_[j] = label_end_[bt];
      p = label_end_[bt] ^ 1;
    }
  }
}

std::vector<std::size_t> BlossomSolver::solve() {
  const std::size_t n = n_, m = edges_.size();
  const I nn = static_cast<I>(n);
  std::int32_t max_weight = 0;
  for (const SolverEdge& e : edges_) max_weight = std::max(max_weight, e.w);
  endpoint_.assign(2 * m, 0);
  neighbend_.assign(n, {});
  for (std::size_t k = 0; k < m; ++k) {
    endpoint_[2 * k] = static_cast<I>(edges_[k].i);
    endpoint_[2 * k + 1] = static_cast<I>(edges_[k].j);
    neighbend_[edges_[k].i].push_back(static_cast<I>(2 * k + 1));
    neighbend_[edges_[k].j].push_back(static_cast<I>(2 * k));
  }
  mate_.assign(n, -1);
  label_.assign(2 * n, 0);
  label_end_.assign(2 * n, -1);
  in_blossom_.resize(n);
  for (std::size_t v = 0; v < n; ++v) in_blossom_[v] = static_cast<I>(v);
  parent_.assign(2 * n, -1);
  childs_.assign(2 * n, {});
  base_.assign(2 * n, -1);
  for (std::size_t v = 0; v < n; ++v) base_[v] = static_cast<I>(v);
  endps_.assign(2 * n, {});
  best_edge_.assign(2 * n, -1);
  best_edges_.assign(2 * n, {});
  has_best_edges_.assign(2 * n, false);
  unused_.clear();
  for (std::size_t b = n; b < 2 * n; ++b) unused_.push_back(static_cast<I>(b));
  dual_.assign(2 * n, 0);
  for (std::size_t v = 0; v < n; ++v) dual_[v] = max_weight;
  allow_edge_.assign(m, false);
  queue_.clear();

  for (std::size_t stage = 0; stage < n; ++stage) {
    std::fill(label_.begin(), label_.end(), 0);
    std::fill(best_edge_.begin(), best_edge_.end(), -1);
    for (std::size_t b = n; b < 2 * n; ++b) {
      best_edges_[b].clear();
      has_best_edges_[b] = false;
    }
    std::fill(allow_edge_.begin(), allow_edge_.end(), false);
    queue_.clear();
    for (std::size_t v = 0; v < n; ++v)
      if (mate_[v] == -1 && label_[in_blossom_[v]] == 0) assign_label(static_cast<I>(v), 1, -1);
    bool augmented = false;
    for (;;) {
      while (!queue_.empty() && !augmented) {
        const I v = queue_.back();
        queue_.pop_back();
        for (I p : neighbend_[v]) {
          const std::size_t k = static_cast<std::size_t>(p / 2);
          const I w = endpoint_[p];
          if (in_blossom_[v] == in_blossom_[w]) continue;
          I kslack = 0;
          if (!allow_edge_[k]) {
            kslack = slack(k);
            if (kslack <= 0) allow_edge_[k] = true;
          }
          if (allow_edge_[k]) {
            if (label_[in_blossom_[w]] == 0) {
              assign_label(w, 2, p ^ 1);
            } else if (label_[in_blossom_[w]] == 1) {
              const I base = scan_blossom(v, w);
              if (base >= 0) {
                add_blossom(base, k);
              } else {
                augment_matching(k);
                augmented = true;
                break;
              }
            } else if (label_[w] == 0) {
              label_[w] = 2;
              label_end_[w] = p ^ 1;
            }
          } else if (label_[in_blossom_[w]] == 1) {
            const I b = in_blossom_[v];
            if (best_edge_[b] == -1 || kslack < slack(static_cast<std::size_t>(best_edge_[b]))) best_edge_[b] = static_cast<I>(k);
          } else if (label_[w] == 0) {
            if (best_edge_[w] == -1 || kslack < slack(static_cast<std::size_t>(best_edge_[w]))) best_edge_[w] = static_cast<I>(k);
          }
        }
      }
      if (augmented) break;

      int delta_type = -1;
      I delta = 0, delta_edge = -1, delta_blossom = -1;
      if (!max_cardinality_) {
        delta_type = 1;
        delta = *std::min_element(dual_.begin(), dual_.begin() + nn);
      }
      for (std::size_t v = 0; v < n; ++v) {
        if (label_[in_blossom_[v]] == 0 && best_edge_[v] != -1) {
          const I d = slack(static_cast<std::size_t>(best_edge_[v]));
          if (delta_type == -1 || d < delta) {
            delta = d;
            delta_type = 2;
            delta_edge = best_edge_[v];
          }
        }
      }
      for (std::size_t b = 0; b < 2 * n; ++b) {
        if (parent_[b] == -1 && label_[b] == 1 && best_edge_[b] != -1) {
          // Both ends are S-vertices, whose doubled duals share one parity.
          const I d = slack(static_cast<std::size_t>(best_edge_[b])) / 2;
          if (delta_type == -1 || d < delta) {
            delta = d;
            delta_type = 3;
            delta_edge = best_edge_[b];
          }
        }
      }
      for (std::size_t b = n; b < 2 * n; ++b) {
        if (base_[b] >= 0 && parent_[b] == -1 && label_[b] == 2 && (delta_type == -1 || dual_[b] < delta)) {
          delta = dual_[b];
          delta_type = 4;
          delta_blossom = static_cast<I>(b);
        }
      }
      if (delta_type == -1) {
        // Maximum cardinality reached: no tree can grow any more.
        delta_type = 1;
        delta = std::max<I>(0, *std::min_element(dual_.begin(), dual_.begin() + nn));
      }
      for (std::size_t v = 0; v < n; ++v) {
        const int l = label_[in_blossom_[v]];
        if (l == 1) dual_[v] -= delta;
        else if (l == 2) dual_[v] += delta;
      }
      for (std::size_t b = n; b < 2 * n; ++b) {
        if (base_[b] >= 0 && parent_[b] == -1) {
          if (label_[b] == 1) dual_[b] += delta;
          else if (label_[b] == 2) dual_[b] -= delta;
        }
      }
      if (delta_type == 1) break;
      if (delta_type == 2) {
        allow_edge_[static_cast<std::size_t>(delta_edge)] = true;
        I i = static_cast<I>(edges_[delta_edge].i), j = static_cast<I>(edges_[delta_edge].j);
        if (label_[in_blossom_[i]] == 0) std::swap(i, j);
        queue_.push_back(i);
      } else if (delta_type == 3) {
        allow_edge_[static_cast<std::size_t>(delta_edge)] = true;
        queue_.push_back(static_cast<I>(edges_[delta_edge].i));
      } else {
        expand_blossom(delta_blossom, false);
      }
    }
    if (!augmented) break;
    for (std::size_t b = n; b < 2 * n; ++b)
      if (parent_[b] == -1 && base_[b] >= 0 && label_[b] == 1 && dual_[b] == 0) expand_blossom(static_cast<I>(b), true);
  }

  std::vector<std::size_t> mates(n, kUnmatched);
  for (std::size_t v = 0; v < n; ++v)
    if (mate_[v] >= 0) mates[v] = static_cast<std::size_t>(endpoint_[mate_[v]]);
  return mates;
}

}  // namespace vko_algorithms::matching
