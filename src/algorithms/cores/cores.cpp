/*
 * Peels index graphs by node degree, triangle support and clique overlap. One bin-sorted peel
 * gives the core numbers, and select_by_core turns them into node sets with their edges. The
 * truss, onion and clique-community functions do their own work on the rows instead of using that
 * peel. No state outlives a call, and scratch marks are reset after each use so that one array can
 * serve a whole run. Peeling steps lower the degree of neighbours found in a node's row, so an
 * undirected edge must stand in the rows of both ends.
 */
#include "algorithms/cores/cores.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "algorithms/cliques/cliques.hpp"

namespace vko_algorithms::cores {

namespace {

template <class Rows>
bool has_self_loop(const Rows& rows, std::size_t v) {
  for (std::uint32_t u : rows.row(v))
    if (u == v) return true;
  return false;
}

// Appends the edges among the selected nodes in the reference edge order.
void edge_pass(RowView rows, const std::vector<char>& selected, Selection& out) {
  // Takes out.nodes as already filled and matching `selected`. The test v >= u keeps an undirected
  // edge once, from its lower end, and still lets a self-loop through.
  for (std::uint32_t u : out.nodes)
    for (std::uint32_t v : rows.row(u))
      if (v >= u && selected[v]) out.edges.emplace_back(u, v);
}

}  // namespace

std::optional<std::uint32_t> first_self_loop(RowView rows) {
  for (std::size_t v = 0; v < rows.node_count(); ++v)
    if (has_self_loop(rows, v)) return static_cast<std::uint32_t>(v);
  return std::nullopt;
}

namespace {

// The store's own adjacency rows read as the peel reads compressed rows:
// no compressed copy is made for one run.
struct StoreRows {
  // Held by reference, so the store's rows must outlive this view; core_numbers_without_loops
  // builds it for the length of one call.
  const vko_classes::FlatRows& rows;

  std::size_t node_count() const noexcept { return rows.size(); }
  std::size_t entry_count() const noexcept { return rows.entry_count(); }
  std::span<const std::uint32_t> row(std::size_t v) const noexcept { return rows[v]; }
};

// Bin-sorted peeling with counters of type Count (every degree fits it);
// `loops`: rows may list their own node (each such row counts 2 for it).
// Rows: RowView or StoreRows.
template <class Count, class Rows>
std::vector<std::uint64_t> peel(const Rows& rows, bool loops) {
  const std::size_t n = rows.node_count();
  std::vector<Count> degree(n);
  Count top = 0;
  for (std::size_t v = 0; v < n; ++v) {
    // A self-loop stands once in its row but counts 2, hence the extra one: a lone node with a
    // loop gets degree 2, and that is also its core number.
    degree[v] = static_cast<Count>(rows.row(v).size() + (loops && has_self_loop(rows, v) ? 1 : 0));
    top = std::max(top, degree[v]);
  }
  // Counting sort by degree: stable, so equal degrees keep node order.
  std::vector<Count> bin(static_cast<std::size_t>(top) + 2, 0);
  // Counts go one place to the right, so the prefix sums leave in bin[d] the first position of
  // degree d. Degrees 3, 2, 2, 1 give bin = 0, 0, 1, 3, 4 and the order 3, 1, 2, 0.
  for (std::size_t v = 0; v < n; ++v) ++bin[degree[v] + 1];
  for (std::size_t d = 1; d < bin.size(); ++d) bin[d] += bin[d - 1];
  std::vector<std::uint32_t> order(n);
  std::vector<Count> position(n);
  {
    // The placing below advances a copy, because the peel still needs the block starts in bin.
    std::vector<Count> next(bin.begin(), bin.end() - 1);
    for (std::size_t v = 0; v < n; ++v) {
      position[v] = next[degree[v]]++;
      order[position[v]] = static_cast<std::uint32_t>(v);
    }
  }
  // Nodes leave in degree order, so their rows lie anywhere: the row of the
  // node kAhead places on (as the order stands) is fetched meanwhile.
  constexpr std::size_t kAhead = 8;
  for (std::size_t l = 0; l < n; ++l) {
    if (l + kAhead < n) __builtin_prefetch(rows.row(order[l + kAhead]).data());
    const std::uint32_t v = order[l];
    const Count dv = degree[v];
    for (std::uint32_t u : rows.row(v)) {
      const Count d = degree[u];
      // Nodes already peeled, v itself and nodes level with v keep their degree. This stops a
      // degree from falling below the current level, so what is left in degree at the end is the
      // core number.
      if (d <= dv) continue;
      // Moves u down one degree in constant time: it swaps with the first node of block d, then
      // the block's start moves past it, which makes u the last node of block d - 1. As d > dv,
      // that start lies after position l, so the part already peeled is not disturbed.
      const Count s = bin[d];
      const std::uint32_t w = order[s];
      if (u != w) {
        const Count pu = position[u];
        order[pu] = w;
        order[s] = u;
        position[w] = pu;
        position[u] = s;
      }
      ++bin[d];
      degree[u] = d - 1;
    }
  }
  return std::vector<std::uint64_t>(degree.begin(), degree.end());
}

template <class Rows>
std::vector<std::uint64_t> peel_rows(const Rows& rows, bool loops) {
  // Degrees (at most the entries plus one) and positions (below n) in 32
  // bits when they fit: half the memory the peel reads at random.
  if (rows.entry_count() < UINT32_MAX && rows.node_count() < UINT32_MAX) return peel<std::uint32_t>(rows, loops);
  return peel<std::uint64_t>(rows, loops);
}

}  // namespace

std::vector<std::uint64_t> core_numbers(RowView rows) { return peel_rows(rows, true); }

std::vector<std::uint64_t> core_numbers_without_loops(RowView rows) { return peel_rows(rows, false); }

std::vector<std::uint64_t> core_numbers_without_loops(const vko_classes::FlatRows& rows) {
  return peel_rows(StoreRows{rows}, false);
}

Selection select_by_core(RowView rows, CoreKind kind, std::optional<std::uint64_t> k) {
  const std::size_t n = rows.node_count();
  const std::vector<std::uint64_t> core = core_numbers(rows);
  Selection out;
  std::uint64_t top = 0;
  for (std::uint64_t c : core) top = std::max(top, c);
  if (!k) {
    // With every core number 0 the default crust level, top - 1, would wrap around, so the empty
    // selection is returned first.
    if (kind == CoreKind::crust && top == 0) return out;
    k = kind == CoreKind::crust ? top - 1 : top;
  }
  const std::uint64_t kk = *k;
  std::vector<char> selected(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint64_t c = core[v];
    bool take = false;
    switch (kind) {
      case CoreKind::core: take = c >= kk; break;
      case CoreKind::crust: take = c <= kk; break;
      case CoreKind::shell: take = c == kk; break;
      case CoreKind::corona:
        if (c == kk) {
          std::uint64_t inside = 0;
          // Corona nodes have core number kk and exactly kk row entries inside the kk-core; a node
          // of that shell with more such neighbours is left out.
          for (std::uint32_t w : rows.row(v)) inside += core[w] >= kk ? 1 : 0;
          take = inside == kk;
        }
        break;
    }
    if (!take) continue;
    selected[v] = 1;
    out.nodes.push_back(static_cast<std::uint32_t>(v));
  }
  // Runs last because an edge needs the final marks of both its ends.
  edge_pass(rows, selected, out);
  return out;
}

Truss k_truss(RowView rows, Rank rank, std::uint64_t k) {
  const std::size_t n = rows.node_count();
  Truss out;
  // Below 2 the whole graph is kept, isolated nodes and self-loops included, in index order. From
  // k = 2 on, self-loops and nodes without neighbours drop out and the result is in rank order.
  if (k < 2) {
    out.kept.nodes.resize(n);
    std::iota(out.kept.nodes.begin(), out.kept.nodes.end(), 0U);
    edge_pass(rows, std::vector<char>(n, 1), out.kept);
    return out;
  }
  // Triangles each kept edge must lie in: with k = 4 an edge needs two common neighbours, so a
  // complete graph on four nodes survives whole.
  const std::uint64_t t = k - 2;
  // Neighbour sets without self-loops; an edge is dropped by swapping it
  // with the set's last member.
  std::vector<std::vector<std::uint32_t>> nbrs(n);
  for (std::size_t u = 0; u < n; ++u)
    for (std::uint32_t w : rows.row(u))
      if (w != u) nbrs[u].push_back(w);
  std::vector<char> mark(n, 0);
  std::vector<IndexEdge> drop;
  auto erase = [&](std::uint32_t from, std::uint32_t member) {
    auto& s = nbrs[from];
    // The member must be present, since the result of find is written through. Each edge enters
    // drop once, from its lower end, so both erasures of a pair find their entry.
    auto it = std::find(s.begin(), s.end(), member);
    *it = s.back();
    s.pop_back();
  };
  // Every edge of a pass is tested against the same neighbour sets, and the failures are removed
  // only afterwards. A removal can take support from other edges, so passes repeat until one drops
  // nothing.
  do {
    ++out.passes;
    drop.clear();
    for (std::uint32_t u = 0; u < n; ++u) {
      if (nbrs[u].empty()) continue;
      for (std::uint32_t v : nbrs[u]) mark[v] = 1;
      for (std::uint32_t v : nbrs[u]) {
        if (v < u) continue;
        ++out.pair_tests;
        std::uint64_t common = 0;
        // With u's neighbours marked, the marked entries of v's set are the common neighbours of u
        // and v.
        for (std::uint32_t w : nbrs[v]) common += static_cast<std::uint64_t>(mark[w]);
        if (common < t) drop.emplace_back(u, v);
      }
      for (std::uint32_t v : nbrs[u]) mark[v] = 0;
    }
    for (auto [u, v] : drop) {
      erase(u, v);
      erase(v, u);
    }
  } while (!drop.empty());
  for (std::uint32_t u = 0; u < n; ++u) {
    if (nbrs[u].empty()) continue;
    out.kept.nodes.push_back(u);
    // Each edge is met from both ends; the rank test keeps the copy that runs from lower to higher
    // rank.
    for (std::uint32_t v : nbrs[u])
      if (rank[u] < rank[v]) out.kept.edges.emplace_back(u, v);
  }
  auto by_rank = [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; };
  std::sort(out.kept.nodes.begin(), out.kept.nodes.end(), by_rank);
  std::sort(out.kept.edges.begin(), out.kept.edges.end(), [&](const IndexEdge& a, const IndexEdge& b) {
    return rank[a.first] != rank[b.first] ? rank[a.first] < rank[b.first] : rank[a.second] < rank[b.second];
  });
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> onion_layers(RowView rows) {
  const std::size_t n = rows.node_count();
  std::vector<std::pair<std::uint32_t, std::uint64_t>> layers;
  if (n == 0) return layers;
  layers.reserve(n);
  std::vector<std::uint64_t> degree(n);
  std::uint64_t top = 0;
  for (std::size_t v = 0; v < n; ++v) {
    degree[v] = rows.row(v).size() - (has_self_loop(rows, v) ? 1 : 0);
    top = std::max(top, degree[v]);
  }
  std::vector<char> alive(n, 1);
  std::uint64_t layer = 1;
  // Isolated nodes form layer 1 by themselves, and the other nodes then start at layer 2. Without
  // any, the first peeled layer is 1.
  for (std::uint32_t v = 0; v < n; ++v) {
    if (degree[v] != 0) continue;
    alive[v] = 0;
    layers.emplace_back(v, 1);
  }
  if (!layers.empty()) layer = 2;
  std::vector<std::vector<std::uint32_t>> buckets(top + 1);
  std::size_t remaining = 0;
  std::uint64_t lower = top;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (!alive[v]) continue;
    buckets[degree[v]].push_back(v);
    ++remaining;
    lower = std::min(lower, degree[v]);
  }
  // Buckets are cleaned lazily: a node whose degree falls is pushed again and its old entry stays
  // behind. Degrees only fall, so a node enters a given bucket at most once and this test singles
  // out its live entry.
  auto valid = [&](std::uint64_t d, std::uint32_t v) { return alive[v] && degree[v] == d; };
  std::uint64_t core = 1;
  std::vector<std::uint32_t> gathered;
  while (remaining != 0) {
    std::uint64_t b = lower;
    for (; b <= top; ++b) {
      auto& bucket = buckets[b];
      while (!bucket.empty() && !valid(b, bucket.back())) bucket.pop_back();
      if (!bucket.empty()) break;
    }
    // The level never goes down, so a node whose degree has dropped below it leaves with the next
    // layer. In the path 0-1-2 the ends form layer 1; node 1 then has degree 0 and forms layer 2,
    // still at level 1.
    core = std::max(core, b);
    gathered.clear();
    for (std::uint64_t d = b; d <= core && d <= top; ++d) {
      for (std::uint32_t v : buckets[d])
        if (valid(d, v)) gathered.push_back(v);
      buckets[d].clear();
    }
    std::sort(gathered.begin(), gathered.end(), [&](std::uint32_t x, std::uint32_t y) {
      return degree[x] != degree[y] ? degree[x] < degree[y] : x < y;
    });
    // The whole layer is marked dead before any degree is lowered, so edges inside the layer, and
    // self-loops, change nothing.
    for (std::uint32_t v : gathered) {
      alive[v] = 0;
      layers.emplace_back(v, layer);
    }
    remaining -= gathered.size();
    lower = b;
    for (std::uint32_t u : gathered) {
      for (std::uint32_t w : rows.row(u)) {
        if (!alive[w]) continue;
        const std::uint64_t d = --degree[w];
        buckets[d].push_back(w);
        // The next search starts at `lower`, so it must follow every degree that falls below b.
        lower = std::min(lower, d);
      }
    }
    ++layer;
  }
  return layers;
}

std::vector<std::vector<std::uint32_t>> k_clique_communities(RowView rows, Rank rank, std::uint64_t k) {
  std::vector<std::vector<std::uint32_t>> out;
  if (k < 2) return out;
  const cliques::CliqueList all = cliques::find_cliques(rows, rank).cliques;
  std::vector<std::size_t> kept;
  for (std::size_t c = 0; c < all.size(); ++c)
    if (all[c].size() >= k) kept.push_back(c);
  const std::size_t m = kept.size();
  if (m == 0) return out;
  // Clique adjacency: only cliques sharing a node can share k - 1 >= 1
  // nodes, so each clique counts its shared nodes with the later cliques
  // listed under its members.
  const std::size_t n = rows.node_count();
  std::vector<std::vector<std::uint32_t>> holding(n);
  for (std::size_t i = 0; i < m; ++i)
    for (std::uint32_t v : all[kept[i]]) holding[v].push_back(static_cast<std::uint32_t>(i));
  std::vector<std::uint64_t> shared(m, 0);
  std::vector<std::uint32_t> met;
  std::vector<std::vector<std::uint32_t>> adjacent(m);
  for (std::size_t i = 0; i < m; ++i) {
    met.clear();
    for (std::uint32_t v : all[kept[i]])
      for (std::uint32_t j : holding[v])
        if (j > i && shared[j]++ == 0) met.push_back(j);
    std::sort(met.begin(), met.end());
    for (std::uint32_t j : met) {
      // The same as shared >= k - 1 without a subtraction: for k = 3, two triangles with a common
      // edge share 2 nodes and are joined, while a single common node is not enough.
      if (shared[j] + 1 >= k) {
        adjacent[i].push_back(j);
        adjacent[j].push_back(static_cast<std::uint32_t>(i));
      }
      // Resetting just the counters met gives the next clique zeros without a sweep over all m.
      shared[j] = 0;
    }
  }
  std::vector<char> mark(n, 0);
  std::vector<char> visited(m, 0);
  std::vector<std::uint32_t> queue;
  for (std::size_t start = 0; start < m; ++start) {
    if (visited[start]) continue;
    visited[start] = 1;
    queue.assign(1, static_cast<std::uint32_t>(start));
    std::vector<std::uint32_t> members;
    // A breadth-first walk over adjacent cliques collects one community as the union of their
    // nodes; mark keeps a node from being listed twice.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t c = queue[head];
      for (std::uint32_t v : all[kept[c]]) {
        if (mark[v]) continue;
        mark[v] = 1;
        members.push_back(v);
      }
      for (std::uint32_t j : adjacent[c]) {
        if (visited[j]) continue;
        visited[j] = 1;
        queue.push_back(j);
      }
    }
    // Cleared between communities because a node may belong to several of them.
    for (std::uint32_t v : members) mark[v] = 0;
    std::sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
    out.push_back(std::move(members));
  }
  return out;
}

}  // namespace vko_algorithms::cores
