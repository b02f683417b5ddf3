#include "algorithms/chordal/chordal.hpp"

#include <algorithm>
#include <new>
#include <span>
#include <string_view>

#include "algorithms/rows/rows.hpp"
#include "algorithms/components/components.hpp"

namespace vko_algorithms {

namespace {

// The adjacency rows, each sorted by index, for edge tests by binary search.
struct SortedRows {
  CompressedRows rows;
  explicit SortedRows(const vko_classes::Graph& g) : rows(compress_rows(g)) {
    for (std::size_t i = 0; i + 1 < rows.offsets.size(); ++i)
      std::sort(rows.targets.begin() + static_cast<std::ptrdiff_t>(rows.offsets[i]),
                rows.targets.begin() + static_cast<std::ptrdiff_t>(rows.offsets[i + 1]));
  }
  std::span<const std::uint32_t> row(std::size_t i) const noexcept { return rows.view().row(i); }
  bool joined(std::uint32_t a, std::uint32_t b) const noexcept {
    const auto r = row(a);
    return std::binary_search(r.begin(), r.end(), b);
  }
  // Whether every two members of `nodes` are joined.
  template <class Nodes, class Index>
  bool complete(const Nodes& nodes, Index&& index) const noexcept {
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (std::size_t j = i + 1; j < nodes.size(); ++j)
        if (!joined(index(nodes[i]), index(nodes[j]))) return false;
    return true;
  }
};

}  // namespace

McsBuckets::McsBuckets(std::size_t n) : buckets_(1), weight_(n, 0), numbered_(n, 0) {}

std::uint32_t McsBuckets::pick() {
  while (top_ > 0) {
    Heap& b = buckets_[top_];
    while (!b.empty() && (numbered_[b.top()] || weight_[b.top()] != top_)) b.pop();
    if (!b.empty()) {
      const std::uint32_t v = b.top();
      b.pop();
      return v;
    }
    --top_;
  }
  while (numbered_[cursor_] || weight_[cursor_] != 0) ++cursor_;
  return cursor_;
}

void McsBuckets::raise(std::uint32_t u) {
  const std::uint32_t w = ++weight_[u];
  if (w >= buckets_.size()) buckets_.resize(w + 1);
  buckets_[w].push(u);
  top_ = std::max<std::size_t>(top_, w);
}

namespace {

// The search over the whole store by node index: the visit order and the
// highest weight a node had when picked (its numbered neighbours).
struct McsRun {
  std::vector<std::uint32_t> visit;
  std::uint32_t top_weight = 0;
};

McsRun search_all(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  McsRun run;
  run.visit.reserve(n);
  McsBuckets mcs(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t v = mcs.pick();
    run.top_weight = std::max(run.top_weight, mcs.weight(v));
    mcs.number(v);
    run.visit.push_back(v);
    for (std::uint32_t u : adj[v])
      if (!mcs.numbered(u)) mcs.raise(u);
  }
  return run;
}

// Whether the reverse of `visit` is a perfect elimination order: for every
// node, its neighbours later in the order form a clique. Tested in linear
// time: each node's later neighbours other than the first of them (its
// follower) must be neighbours of that follower, which is checked when the
// later neighbour comes up (Tarjan and Yannakakis). Self-loops are left out.
bool perfect_elimination(const vko_classes::Graph& g, const std::vector<std::uint32_t>& visit) {
  const std::size_t n = visit.size();
  const auto& adj = g.adjacency();
  std::vector<std::uint32_t> position(n);
  for (std::size_t k = 0; k < n; ++k) position[visit[n - 1 - k]] = static_cast<std::uint32_t>(k);
  std::vector<std::uint32_t> follower(n);
  std::vector<std::uint32_t> index(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t w = visit[n - 1 - i];
    follower[w] = w;
    index[w] = static_cast<std::uint32_t>(i);
    for (std::uint32_t v : adj[w]) {
      if (v == w || position[v] >= i) continue;
      index[v] = static_cast<std::uint32_t>(i);
      if (follower[v] == v) follower[v] = w;
    }
    for (std::uint32_t v : adj[w]) {
      if (v == w || position[v] >= i) continue;
      if (index[follower[v]] < i) return false;
    }
  }
  return true;
}

}  // namespace

bool is_chordal(const vko_classes::Graph& g) {
  if (g.node_count() < 4) return true;
  return perfect_elimination(g, search_all(g).visit);
}

std::vector<std::vector<std::uint32_t>> chordal_graph_cliques(const vko_classes::Graph& g) {
  std::vector<std::vector<std::uint32_t>> out;
  const std::size_t n = g.node_count();
  if (n == 0) return out;
  const SortedRows rows(g);
  const auto& adj = g.adjacency();
  const auto runs = connected_component_runs(g, compress_rows(g).view());
  std::vector<std::uint32_t> local_of(n, 0);
  std::vector<std::uint32_t> stamp(n, 0);
  std::uint32_t stamp_now = 0;
  for (std::size_t c = 0; c < runs.count(); ++c) {
    const std::span<const std::uint32_t> comp(runs.order.data() + runs.starts[c], runs.starts[c + 1] - runs.starts[c]);
    if (comp.size() == 1) {
      out.push_back({comp[0]});
      continue;
    }
    std::vector<std::uint32_t> global(comp.begin(), comp.end());
    std::sort(global.begin(), global.end(),
              [&](std::uint32_t a, std::uint32_t b) { return g.node_name(a) < g.node_name(b); });
    for (std::size_t i = 0; i < global.size(); ++i) local_of[global[i]] = static_cast<std::uint32_t>(i);
    auto to_global = [&](std::uint32_t l) { return global[l]; };
    McsBuckets mcs(global.size());
    mcs.number(0);
    for (std::uint32_t u : adj[global[0]])
      if (!mcs.numbered(local_of[u])) mcs.raise(local_of[u]);
    std::vector<std::uint32_t> clique{0};
    std::vector<std::uint32_t> next;
    auto emit = [&](std::vector<std::uint32_t> k) {
      std::sort(k.begin(), k.end());
      for (auto& l : k) l = global[l];
      out.push_back(std::move(k));
    };
    for (std::size_t step = 1; step < global.size(); ++step) {
      const std::uint32_t v = mcs.pick();
      if (!rows.complete(clique, to_global)) return {};
      next.clear();
      ++stamp_now;
      for (std::uint32_t u : adj[global[v]])
        if (mcs.numbered(local_of[u])) {
          next.push_back(local_of[u]);
          stamp[local_of[u]] = stamp_now;
        }
      next.push_back(v);
      stamp[v] = stamp_now;
      const bool covers = std::all_of(clique.begin(), clique.end(), [&](std::uint32_t l) { return stamp[l] == stamp_now; });
      if (!covers) emit(clique);
      std::swap(clique, next);
      mcs.number(v);
      for (std::uint32_t u : adj[global[v]])
        if (!mcs.numbered(local_of[u])) mcs.raise(local_of[u]);
    }
    // The last candidate is tested like the others: a non-chordal component
    // can leave a non-clique there.
    if (!rows.complete(clique, to_global)) return {};
    emit(clique);
  }
  return out;
}

std::optional<std::uint64_t> chordal_graph_treewidth(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return std::nullopt;
  const auto& loops = g.self_loop_flags();
  for (std::size_t i = 0; i < n && i < loops.size(); ++i)
    if (loops[i]) return std::nullopt;
  // A node's weight when picked is the number of its numbered neighbours:
  // with a perfect elimination order those form a clique with it.
  const McsRun run = search_all(g);
  if (!perfect_elimination(g, run.visit)) return std::nullopt;
  return run.top_weight;
}

namespace {

// Row i: 0 for i and its neighbours, else the label (from 1) of the
// component of the graph less i's closed neighbourhood holding the node.
std::vector<std::uint32_t> component_table(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  if (n > kMaxAtNodes) throw std::bad_alloc();
  const auto& adj = g.adjacency();
  std::vector<std::uint32_t> table(n * n, 0);
  std::vector<std::uint8_t> blocked(n);
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t* row = table.data() + i * n;
    std::fill(blocked.begin(), blocked.end(), 0);
    blocked[i] = 1;
    for (std::uint32_t u : adj[i]) blocked[u] = 1;
    std::uint32_t label = 0;
    for (std::size_t x = 0; x < n; ++x) {
      if (blocked[x]) continue;
      ++label;
      blocked[x] = 1;
      row[x] = label;
      queue.assign(1, static_cast<std::uint32_t>(x));
      for (std::size_t head = 0; head < queue.size(); ++head)
        for (std::uint32_t y : adj[queue[head]]) {
          if (blocked[y]) continue;
          blocked[y] = 1;
          row[y] = label;
          queue.push_back(y);
        }
    }
  }
  return table;
}

}  // namespace

std::optional<std::array<std::uint32_t, 3>> find_asteroidal_triple(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  if (n < 3) return std::nullopt;
  const auto table = component_table(g);
  auto at = [&](std::size_t r, std::size_t c) { return table[r * n + c]; };
  for (std::size_t u = 0; u < n; ++u)
    for (std::size_t v = u + 1; v < n; ++v) {
      const std::uint32_t uv = at(u, v);
      if (uv == 0) continue;
      for (std::size_t w = v + 1; w < n; ++w) {
        if (at(u, w) != uv) continue;
        const std::uint32_t vw = at(v, w);
        if (vw == 0 || vw != at(v, u)) continue;
        if (at(w, u) == at(w, v))
          return std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v),
                                              static_cast<std::uint32_t>(w)};
      }
    }
  return std::nullopt;
}

bool is_at_free(const vko_classes::Graph& g) { return !find_asteroidal_triple(g).has_value(); }

}  // namespace vko_algorithms
