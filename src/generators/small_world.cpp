// Small worlds: the Watts-Strogatz rewired ring lattice, its Newman
// variant with shortcuts, and the connected variant that redraws from one
// stream until the graph is connected.
#include <algorithm>
#include <optional>

#include "generators/seeded.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::DecisionAction;

std::vector<IndexPair> ring_lattice_edges(std::uint64_t n, std::uint64_t half_k) {
  std::vector<IndexPair> edges;
  if (n == 0 || half_k == 0) return edges;
  edges.reserve(static_cast<std::size_t>(n * half_k));
  for (std::uint64_t j = 1; j <= half_k; ++j) {
    const std::uint64_t step = j % n;  // u + step wraps at most once
    for (std::uint64_t u = 0; u < n; ++u) {
      const std::uint64_t v = u + step < n ? u + step : u + step - n;
      edges.emplace_back(static_cast<NodeIndex>(u), static_cast<NodeIndex>(v));
    }
  }
  return edges;
}

namespace {

void erase_first(std::vector<NodeIndex>& row, NodeIndex x) {
  auto it = std::find(row.begin(), row.end(), x);
  if (it != row.end()) row.erase(it);
}

// Neighbour lists and edge set of the lattice.
AdjacencyLists lattice_lists(std::uint64_t n, std::span<const IndexPair> lattice) {
  AdjacencyLists adj(static_cast<std::size_t>(n));
  for (auto& row : adj) row.reserve(lattice.size() * 2 / std::max<std::uint64_t>(n, 1) + 2);
  for (auto [u, v] : lattice) {
    adj[u].push_back(v);
    adj[v].push_back(u);
  }
  return adj;
}

// The new neighbour of u after random() came out below p: randbelow(n)
// until a node that is neither u nor a neighbour (`adjacent(u, w)`); once u
// has n-1 neighbours the first redraw gives up (nothing when it did).
template <class Adjacent>
std::optional<NodeIndex> draw_new_neighbour(PythonRandom& rng, std::uint64_t n, NodeIndex u, std::size_t degree,
                                            const Adjacent& adjacent) {
  auto w = static_cast<NodeIndex>(rng.randbelow(n));
  while (w == u || adjacent(u, w)) {
    w = static_cast<NodeIndex>(rng.randbelow(n));
    if (degree >= n - 1) return std::nullopt;
  }
  return w;
}

// Up to this half_k the rewiring asks a node's neighbour list itself (its
// length stays near k); beyond it a pair set is kept beside the lists.
constexpr std::uint64_t kScanHalfK = 64;

bool connected(const AdjacencyLists& adj) {
  if (adj.size() < 2) return true;
  std::vector<char> seen(adj.size(), 0);
  std::vector<NodeIndex> queue{0};
  seen[0] = 1;
  for (std::size_t head = 0; head < queue.size(); ++head)
    for (NodeIndex x : adj[queue[head]])
      if (!seen[x]) {
        seen[x] = 1;
        queue.push_back(x);
      }
  return queue.size() == adj.size();
}

}  // namespace

AdjacencyLists rewire_ring_lattice(std::uint64_t n, std::uint64_t half_k, PythonRandom& rng, double p) {
  const std::vector<IndexPair> lattice = ring_lattice_edges(n, half_k);
  AdjacencyLists adj = lattice_lists(n, lattice);
  std::optional<PairSet> edges;
  if (half_k > kScanHalfK) {
    edges.emplace(n, false, lattice.size());
    edges->insert_all(lattice);
  }
  const auto adjacent = [&](NodeIndex u, NodeIndex w) {
    return edges ? edges->contains(u, w) : std::find(adj[u].begin(), adj[u].end(), w) != adj[u].end();
  };
  // A rewiring reads both rows of its pair, which lie apart: the rows of
  // the pair some pairs ahead are asked for meanwhile, whether it rewires
  // or not.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < lattice.size(); ++i) {
    if (i + kAhead < lattice.size()) {
      const auto [a, b] = lattice[i + kAhead];
      __builtin_prefetch(adj[a].data());
      __builtin_prefetch(adj[b].data());
    }
    const auto [u, v] = lattice[i];
    if (!(rng.random() < p)) continue;
    const std::optional<NodeIndex> w = draw_new_neighbour(rng, n, u, adj[u].size(), adjacent);
    if (!w) continue;
    erase_first(adj[u], v);
    erase_first(adj[v], u);
    adj[u].push_back(*w);
    adj[*w].push_back(u);
    if (edges) {
      edges->erase(u, v);
      edges->insert(u, *w);
    }
  }
  return adj;
}

vko_classes::Graph store_from_adjacency(vko_runtime::CompatibilityMode mode, AdjacencyLists adj) {
  std::vector<IndexPair> pairs;
  std::size_t ends = 0;
  for (const auto& row : adj) ends += row.size();
  pairs.reserve(ends / 2);
  for (std::size_t u = 0; u < adj.size(); ++u)
    for (NodeIndex x : adj[u])
      if (u < x) pairs.emplace_back(static_cast<NodeIndex>(u), x);
  // The lists hold no neighbour twice: each pair once.
  vko_classes::Graph g = vko_classes::Graph::with_int_edges(mode, adj.size(), std::move(pairs));
  // The rows take the lists' order a block of nodes at a time, each list
  // dropped once staged: the staging stays small beside the store.
  constexpr std::size_t kBlock = 4096;
  std::vector<vko_classes::IndexRowOrder> orders;
  for (std::size_t first = 0; first < adj.size(); first += kBlock) {
    orders.clear();
    for (std::size_t u = first; u < std::min(adj.size(), first + kBlock); ++u) {
      orders.push_back({u, std::vector<std::size_t>(adj[u].begin(), adj[u].end())});
      std::vector<NodeIndex>().swap(adj[u]);
    }
    g.apply_row_orders(orders);
  }
  return g;
}

vko_classes::Graph watts_strogatz_graph_core(vko_runtime::CompatibilityMode mode, std::uint64_t n,
                                             std::uint64_t half_k, PythonRandom& rng, double p) {
  return store_from_adjacency(mode, rewire_ring_lattice(n, half_k, rng, p));
}

namespace {

std::string k_text(std::uint64_t n, std::uint64_t k, double p) {
  return "n=" + decimal(n) + ", k=" + decimal(k) + ", p=" + vko_runtime::plain_decimal(p);
}

}  // namespace

// The checks the three small-world methods share, in their order: n, p,
// then k against n (k = n hands over to complete_graph), then k >= 2.
#define VKO_SMALL_WORLD_CHECKS(a, name, n, k, p, k_above_n)                              \
  VKO_GEN_TRY(a, validate_n_and_probability(*this, name, n, p, kMaxRandomNodes));          \
  if (k > a.n) return GenerationError{name, k_above_n};                                    \
  if (k == a.n) return complete_graph(a.n);                                                \
  if (k < 2) return GenerationError{name, "requires k >= 2, got k=" + decimal(k)}

GenResult<GraphReport> GraphGenerator::watts_strogatz_graph(std::uint64_t n, std::uint64_t k, double p,
                                                              std::uint64_t seed) {
  const char* name = "watts_strogatz_graph";
  VKO_SMALL_WORLD_CHECKS(a, name, n, k, p, "k>n, choose smaller k or larger n");
  PythonRandom rng(seed);
  vko_classes::Graph g = watts_strogatz_graph_core(mode, a.n, k / 2, rng, a.p);
  const bool clamped = !a.warnings.empty();
  record(name, clamped ? DecisionAction::full_validate : DecisionAction::allow,
         "generated watts-strogatz graph with " + k_text(a.n, k, a.p) + ", seed=" + decimal(seed),
         clamped ? 0.35 : 0.08);
  return finish_int_graph_report(std::move(g), std::move(a.warnings));
}

GenResult<GraphReport> GraphGenerator::newman_watts_strogatz_graph(std::uint64_t n, std::uint64_t k, double p,
                                                                     std::uint64_t seed) {
  const char* name = "newman_watts_strogatz_graph";
  VKO_SMALL_WORLD_CHECKS(a, name, n, k, p, "k>=n, choose smaller k or larger n");
  const std::uint64_t count = a.n;
  const std::uint64_t half_k = k / 2;
  std::vector<IndexPair> edges = ring_lattice_edges(count, half_k);
  {
    const std::size_t lattice = edges.size();
    edges.reserve(lattice + static_cast<std::size_t>(static_cast<double>(lattice) * a.p * 1.05) + 16);
    PairSet present(count, false, edges.capacity());
    present.insert_all(edges);
    std::vector<NodeIndex> degree(count, static_cast<NodeIndex>(2 * half_k));
    PythonRandom rng(seed);
    // The lattice's edges in edge order: u ascending, then its neighbours
    // x > u; only u is used, so each u takes as many turns as it has such
    // neighbours (u + j below n, or u - j wrapping past 0).
    for (NodeIndex u = 0; u < count; ++u) {
      const std::uint64_t turns = std::min<std::uint64_t>(half_k, count - 1 - u) + (half_k > u ? half_k - u : 0);
      for (std::uint64_t t = 0; t < turns; ++t) {
        if (!(rng.random() < a.p)) continue;
        const std::optional<NodeIndex> w = draw_new_neighbour(
            rng, count, u, degree[u], [&](NodeIndex a, NodeIndex b) { return present.contains(a, b); });
        if (!w) continue;
        present.insert(u, *w);
        ++degree[u];
        ++degree[*w];
        edges.emplace_back(u, *w);
      }
    }
  }
  // The lattice's pairs are distinct (k < n) and a shortcut only joins a pair not there yet.
  return bulk_int_graph(name, static_cast<std::size_t>(count), std::move(edges),
                        "generated newman-watts-strogatz graph with " + k_text(count, k, a.p) +
                            ", seed=" + decimal(seed),
                        0.08, std::move(a.warnings), true);
}

GenResult<GraphReport> GraphGenerator::connected_watts_strogatz_graph(std::uint64_t n, std::uint64_t k, double p,
                                                                        std::uint64_t tries, std::uint64_t seed) {
  const char* name = "connected_watts_strogatz_graph";
  VKO_SMALL_WORLD_CHECKS(a, name, n, k, p, "k>n, choose smaller k or larger n");
  PythonRandom rng(seed);
  // Every try continues the one stream; only the connected one is stored.
  for (std::uint64_t made = 0; made < tries; ++made) {
    AdjacencyLists adj = rewire_ring_lattice(a.n, k / 2, rng, a.p);
    if (!connected(adj)) continue;
    vko_classes::Graph g = store_from_adjacency(mode, std::move(adj));
    const bool clamped = !a.warnings.empty();
    record(name, clamped ? DecisionAction::full_validate : DecisionAction::allow,
           "generated connected watts-strogatz graph with " + k_text(a.n, k, a.p) + ", tries=" +
               decimal(tries) + ", seed=" + decimal(seed),
           clamped ? 0.35 : 0.08);
    return finish_int_graph_report(std::move(g), std::move(a.warnings));
  }
  return GenerationError{name, "Maximum number of tries exceeded"};
}

#undef VKO_SMALL_WORLD_CHECKS

}  // namespace vko_generators
