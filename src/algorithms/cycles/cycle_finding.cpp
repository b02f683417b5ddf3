#include "algorithms/cycles/cycle_finding.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace vko_algorithms::cycles {

namespace {

constexpr Index kNone = std::numeric_limits<Index>::max();

// The closed cycle from w down the parent chain of u: w, ..., u, w.
std::vector<Index> closed_cycle(const std::vector<Index>& parent, Index u, Index w) {
  std::vector<Index> out{w, u};
  if (u != w) {
    for (Index x = u;;) {
      x = parent[x];
      if (x == kNone) break;
      out.push_back(x);
      if (x == w) break;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

struct Frame {
  Index node;
  std::size_t pos;
};

// The depth-first walk shared by both sorted-row searches. Undirected: marks
// 0/1 and the parent edge is never read back; directed: 1 on the path, 2 done.
std::optional<std::vector<Index>> sorted_walk(RowView rows, bool directed) {
  const std::size_t n = rows.node_count();
  if (n == 0) return std::nullopt;
  std::vector<std::uint8_t> mark(n, 0);
  std::vector<Index> parent(n, kNone);
  std::vector<Frame> stack;
  for (std::size_t r = 0; r < n; ++r) {
    if (mark[r]) continue;
    mark[r] = 1;
    stack.push_back({static_cast<Index>(r), 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto row = rows.row(top.node);
      if (top.pos == row.size()) {
        if (directed) mark[top.node] = 2;
        stack.pop_back();
        continue;
      }
      const Index u = top.node;
      const Index w = row[top.pos++];
      if (!directed && w == parent[u]) continue;
      if (mark[w] == 1) return closed_cycle(parent, u, w);
      if (mark[w] == 2) continue;
      mark[w] = 1;
      parent[w] = u;
      stack.push_back({w, 0});
    }
  }
  return std::nullopt;
}

struct StepKey {
  Index a;
  Index b;
  std::uint64_t key;
  friend bool operator==(const StepKey&, const StepKey&) = default;
};
struct StepKeyHash {
  std::size_t operator()(const StepKey& k) const noexcept {
    std::uint64_t h = (static_cast<std::uint64_t>(k.a) << 32) ^ k.b;
    h ^= k.key + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    return static_cast<std::size_t>(h ^ (h >> 33));
  }
};

// The reference-order walk over any row source: `row_len(u)` and
// `entry(u, p)` -> (head, key). Per-start sets are stamped with the start's
// epoch so that a start costs only what its walk reaches.
template <class RowLen, class Entry>
std::optional<std::vector<CycleStep>> reference_walk(std::size_t n, bool undirected, RowLen&& row_len,
                                                     Entry&& entry) {
  if (n == 0) return std::nullopt;
  std::vector<std::uint8_t> explored(n, 0);
  std::vector<Index> seen_at(n, kNone), active_at(n, kNone), entered_at(n, kNone);
  std::vector<std::size_t> pos(n, 0);
  std::vector<Index> seen;
  std::vector<Index> stack;
  std::vector<CycleStep> path;
  std::unordered_set<StepKey, StepKeyHash> walked;
  for (std::size_t si = 0; si < n; ++si) {
    if (explored[si]) continue;
    const Index s = static_cast<Index>(si);
    const Index epoch = s;
    seen.assign(1, s);
    seen_at[s] = epoch;
    Index base = s;  // the active node that heads no path edge
    active_at[s] = epoch;
    path.clear();
    if (!walked.empty()) walked = {};
    Index prev_head = kNone;
    stack.assign(1, s);
    while (!stack.empty()) {
      const Index u = stack.back();
      if (entered_at[u] != epoch) {
        entered_at[u] = epoch;
        pos[u] = 0;
      }
      if (pos[u] == row_len(u)) {
        stack.pop_back();
        continue;
      }
      const auto [v, key] = entry(u, pos[u]++);
      const StepKey id = undirected ? StepKey{std::min(u, v), std::max(u, v), key} : StepKey{u, v, key};
      if (!walked.insert(id).second) continue;
      stack.push_back(v);
      if (explored[v]) continue;
      if (prev_head != kNone && u != prev_head) {
        for (;;) {
          if (path.empty()) {
            active_at[base] = kNone;
            base = u;
            active_at[u] = epoch;
            break;
          }
          active_at[path.back().head] = kNone;
          path.pop_back();
          if (!path.empty() && path.back().head == u) break;
        }
      }
      path.push_back({u, v, key});
      if (active_at[v] == epoch) {
        auto first = std::find_if(path.begin(), path.end(), [&](const CycleStep& e) { return e.tail == v; });
        return std::vector<CycleStep>(first, path.end());
      }
      if (seen_at[v] != epoch) {
        seen_at[v] = epoch;
        seen.push_back(v);
      }
      active_at[v] = epoch;
      prev_head = v;
    }
    for (Index x : seen) explored[x] = 1;
  }
  return std::nullopt;
}

}  // namespace

CompressedRows sorted_rows(RowView rows) {
  CompressedRows out;
  out.offsets.assign(rows.offsets.begin(), rows.offsets.end());
  out.targets.assign(rows.targets.begin(), rows.targets.end());
  for (std::size_t i = 0; i + 1 < out.offsets.size(); ++i)
    std::sort(out.targets.begin() + static_cast<std::ptrdiff_t>(out.offsets[i]),
              out.targets.begin() + static_cast<std::ptrdiff_t>(out.offsets[i + 1]));
  return out;
}

std::optional<std::vector<Index>> find_cycle_undirected(RowView sorted) { return sorted_walk(sorted, false); }
std::optional<std::vector<Index>> find_cycle_directed(RowView sorted) { return sorted_walk(sorted, true); }

std::optional<std::vector<CycleStep>> find_cycle_in_rows(RowView rows, bool undirected) {
  return reference_walk(
      rows.node_count(), undirected, [&](Index u) { return rows.row(u).size(); },
      [&](Index u, std::size_t p) { return std::pair<Index, std::uint64_t>{rows.row(u)[p], 0}; });
}

std::optional<std::vector<CycleStep>> find_cycle_in_keyed_rows(const KeyedRows& rows, bool undirected) {
  return reference_walk(
      rows.node_count(), undirected, [&](Index u) { return rows.offsets[u + 1] - rows.offsets[u]; },
      [&](Index u, std::size_t p) { return rows.entries[rows.offsets[u] + p]; });
}

std::vector<std::vector<Index>> cycle_basis(RowView rows, std::optional<Index> root) {
  const std::size_t n = rows.node_count();
  std::vector<std::vector<Index>> cycles;
  if (n == 0) return cycles;
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<Index> pred(n, 0);
  std::vector<std::vector<Index>> used(n);
  std::vector<Index> stack;
  // Membership in a used list by stamps: the popped node's list is stamped
  // once per pop (no other pass changes it meanwhile), a neighbour's once
  // per cycle closed.
  std::vector<std::uint64_t> in_z(n, 0), in_x(n, 0);
  std::uint64_t z_stamp = 0, x_stamp = 0;
  // Remaining nodes, highest first: every node below `cursor` not yet visited.
  std::size_t cursor = n;
  bool first = true;
  for (;;) {
    Index r;
    if (first && root && *root < n) {
      r = *root;
    } else {
      while (cursor > 0 && visited[cursor - 1]) --cursor;
      if (cursor == 0) break;
      r = static_cast<Index>(--cursor);
    }
    first = false;
    visited[r] = 1;
    pred[r] = r;
    used[r].clear();
    stack.assign(1, r);
    while (!stack.empty()) {
      const Index z = stack.back();
      stack.pop_back();
      ++z_stamp;
      for (Index y : used[z]) in_z[y] = z_stamp;
      for (Index x : rows.row(z)) {
        if (!visited[x]) {
          visited[x] = 1;
          pred[x] = z;
          stack.push_back(x);
          used[x].assign(1, z);
        } else if (x == z) {
          cycles.push_back({z});
        } else if (in_z[x] != z_stamp) {
          ++x_stamp;
          for (Index y : used[x]) in_x[y] = x_stamp;
          std::vector<Index> cycle{x, z};
          Index p = pred[z];
          while (in_x[p] != x_stamp) {
            cycle.push_back(p);
            p = pred[p];
          }
          cycle.push_back(p);
          cycles.push_back(std::move(cycle));
          used[x].push_back(z);
        }
      }
    }
  }
  return cycles;
}

std::optional<std::uint64_t> girth(RowView rows, std::span<const std::uint8_t> self_loops) {
  const std::size_t n = rows.node_count();
  std::optional<std::uint64_t> best;
  if (n == 0) return best;
  const bool flagged = self_loops.size() == n;
  // A loop is found from its node's own search or scan, and nothing is shorter.
  if (flagged && std::find(self_loops.begin(), self_loops.end(), std::uint8_t{1}) != self_loops.end()) return 1;
  std::vector<std::uint64_t> depth(n, 0);
  std::vector<Index> parent(n, kNone);
  std::vector<std::uint32_t> mark(n, 0);
  std::vector<Index> queue;
  for (std::size_t i = 0; i < n; ++i) {
    if (best && *best <= 3) {
      // A later search can only find a loop on its own start (depth 0); one
      // step further 2c + 1 already reaches the best.
      if (*best == 1 || flagged) break;  // flagged: no node has a loop
      const auto row = rows.row(i);
      if (std::find(row.begin(), row.end(), static_cast<Index>(i)) != row.end()) best = 1;
      continue;
    }
    const auto tag = static_cast<std::uint32_t>(i + 1);
    mark[i] = tag;
    depth[i] = 0;
    parent[i] = kNone;
    queue.assign(1, static_cast<Index>(i));
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const Index v = queue[head];
      const std::uint64_t c = depth[v];
      if (best && 2 * c + 1 >= *best) break;
      for (Index u : rows.row(v)) {
        if (mark[u] == tag) {
          if (u != parent[v]) {
            const std::uint64_t len = depth[u] + c + 1;
            if (!best || len < *best) best = len;
          }
        } else {
          mark[u] = tag;
          depth[u] = c + 1;
          parent[u] = v;
          queue.push_back(u);
        }
      }
    }
  }
  return best;
}

namespace {

// Tarjan's component search on an explicit stack over the entries `allowed`
// lets through, successors in row order. Marks valid while equal to the
// stamp the search was made with, so one object serves many passes.
class Tarjan {
 public:
  explicit Tarjan(std::size_t n) : indexed_(n, 0), index_(n, 0), low_(n, 0), on_stack_(n, 0) {}

  // Searches from `root` (not yet indexed under `stamp`); `emit(members)`
  // gets each component as it closes and returns true to stop the search.
  template <class Allowed, class Emit>
  void run(RowView rows, Index root, Index stamp, Allowed&& allowed, Emit&& emit) {
    next_ = 0;
    frames_.assign(1, {root, 0});
    enter(root, stamp);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const auto r = rows.row(f.node);
      if (f.pos < r.size()) {
        const Index w = r[f.pos++];
        if (!allowed(w)) continue;
        if (indexed_[w] != stamp) {
          enter(w, stamp);
          frames_.push_back({w, 0});
        } else if (on_stack_[w]) {
          low_[f.node] = std::min(low_[f.node], index_[w]);
        }
        continue;
      }
      const Index v = f.node;
      frames_.pop_back();
      if (!frames_.empty()) low_[frames_.back().node] = std::min(low_[frames_.back().node], low_[v]);
      if (low_[v] != index_[v]) continue;
      std::size_t begin = stack_.size();
      while (stack_[--begin] != v) {
      }
      for (std::size_t k = begin; k < stack_.size(); ++k) on_stack_[stack_[k]] = 0;
      const bool stop = emit(std::span<const Index>(stack_).subspan(begin));
      stack_.resize(begin);
      if (stop) break;
    }
    for (Index x : stack_) on_stack_[x] = 0;
    stack_.clear();
  }
  bool indexed(Index v, Index stamp) const { return indexed_[v] == stamp; }

 private:
  void enter(Index v, Index stamp) {
    indexed_[v] = stamp;
    index_[v] = low_[v] = next_++;
    stack_.push_back(v);
    on_stack_[v] = 1;
  }
  std::vector<Index> indexed_, index_, low_;
  std::vector<std::uint8_t> on_stack_;
  std::vector<Index> stack_;
  std::vector<Frame> frames_;
  Index next_ = 0;
};

}  // namespace

std::vector<std::vector<Index>> simple_cycles(RowView sorted, std::span<const Index> rank) {
  const std::size_t n = sorted.node_count();
  std::vector<std::vector<Index>> result;
  if (n == 0) return result;
  Tarjan tarjan(n);
  // Components of the whole graph: the component of s among the nodes >= s
  // lies inside s's, and holds a second node or a loop only when s has an
  // arc into it from a node >= s of the same component; other passes find
  // nothing and are skipped.
  constexpr Index kWhole = std::numeric_limits<Index>::max();
  std::vector<Index> whole(n, 0);
  Index comps = 0;
  for (Index v = 0; v < n; ++v) {
    if (tarjan.indexed(v, kWhole)) continue;
    tarjan.run(sorted, v, kWhole, [](Index) { return true; }, [&](std::span<const Index> members) {
      for (Index x : members) whole[x] = comps;
      ++comps;
      return false;
    });
  }
  std::vector<std::uint8_t> entered_from_above(n, 0);
  for (Index u = 0; u < n; ++u)
    for (Index w : sorted.row(u))
      if (w <= u && whole[w] == whole[u]) entered_from_above[w] = 1;
  // Per-pass marks, valid when equal to the pass's stamp (s + 1).
  std::vector<Index> comp(n, 0), blocked(n, 0), b_at(n, 0);
  std::vector<std::unordered_set<Index>> b_sets(n);
  std::vector<Index> path, unblock_stack;
  struct CFrame {
    Index v;
    std::size_t pos;
    bool found;
  };
  std::vector<CFrame> cframes;
  for (std::size_t si = 0; si < n; ++si) {
    const Index s = static_cast<Index>(si);
    if (!entered_from_above[s]) continue;
    const Index stamp = s + 1;
    auto row = [&](Index v) { return sorted.row(v); };
    // The component of s among the nodes >= s (of s's whole component, so
    // only what s reaches there is read).
    bool have_comp = false;
    tarjan.run(sorted, s, stamp, [&](Index w) { return w >= s && whole[w] == whole[s]; },
               [&](std::span<const Index> members) {
                 if (std::find(members.begin(), members.end(), s) == members.end()) return false;
                 for (Index x : members) comp[x] = stamp;
                 have_comp = true;
                 return true;
               });
    if (!have_comp) continue;
    auto in_comp = [&](Index w) { return w >= s && comp[w] == stamp; };
    // CIRCUIT(s) on an explicit stack.
    path.clear();
    cframes.assign(1, {s, 0, false});
    path.push_back(s);
    blocked[s] = stamp;
    bool child_found = false;
    while (!cframes.empty()) {
      CFrame& f = cframes.back();
      if (child_found) {
        f.found = true;
        child_found = false;
      }
      const auto r = row(f.v);
      bool descended = false;
      while (f.pos < r.size()) {
        const Index w = r[f.pos++];
        if (!in_comp(w)) continue;
        if (w == s) {
          result.push_back(path);
          f.found = true;
        } else if (blocked[w] != stamp) {
          path.push_back(w);
          blocked[w] = stamp;
          cframes.push_back({w, 0, false});
          descended = true;
          break;
        }
      }
      if (descended) continue;
      const Index v = f.v;
      const bool found = f.found;
      if (found) {
        unblock_stack.assign(1, v);
        blocked[v] = 0;
        while (!unblock_stack.empty()) {
          const Index u = unblock_stack.back();
          unblock_stack.pop_back();
          if (b_at[u] != stamp) continue;
          auto members = std::move(b_sets[u]);
          b_sets[u] = {};
          for (Index w : members)
            if (blocked[w] == stamp) {
              blocked[w] = 0;
              unblock_stack.push_back(w);
            }
        }
      } else {
        for (Index w : r) {
          if (!in_comp(w)) continue;
          if (b_at[w] != stamp) {
            b_at[w] = stamp;
            b_sets[w].clear();
          }
          b_sets[w].insert(v);
        }
      }
      path.pop_back();
      cframes.pop_back();
      child_found = found;
    }
  }
  std::stable_sort(result.begin(), result.end(), [&](const std::vector<Index>& a, const std::vector<Index>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](Index x, Index y) { return rank[x] < rank[y]; });
  });
  return result;
}

}  // namespace vko_algorithms::cycles
