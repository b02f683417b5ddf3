// Small worlds: the Watts-Strogatz rewired ring lattice, its Newman
// variant with shortcuts, and the connected variant that redraws from one
// stream until the graph is connected.
#include <algorithm>
#include <cstring>
#include <optional>

#include "generators/seeded.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

using vko_runtime::PythonRandom;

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

// The rows of the lattice, in the order its pairs go in, each with room for
// its lattice entries and an eighth more (two at least): the rewiring moves
// an end from one row to another, so rows drift from their lattice length by
// a few entries (a row that outgrows its room moves to the end of the array,
// with half as much room again). The rows become the store's, room and all.
vko_classes::FlatRows lattice_rows(std::uint64_t n, std::uint64_t half_k) {
  vko_classes::FlatRows rows;
  rows.add_rows(static_cast<std::size_t>(n));
  const std::uint64_t lattice_degree = 2 * half_k;
  const auto room = static_cast<std::uint32_t>(lattice_degree + std::max<std::uint64_t>(2, lattice_degree / 8));
  rows.reserve_entries(std::vector<std::uint32_t>(static_cast<std::size_t>(n), room));
  for (std::uint64_t j = 1; j <= half_k; ++j) {
    for (std::uint64_t u = 0; u < n; ++u) {
      const std::uint64_t v = u + j < n ? u + j : u + j - n;
      rows.push(static_cast<std::size_t>(u), static_cast<NodeIndex>(v));
      rows.push(static_cast<std::size_t>(v), static_cast<NodeIndex>(u));
    }
  }
  return rows;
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

// Whether `row` holds `w`. A row mostly lacks it and is read whole: four
// entries are compared at a time, with no branch per entry.
bool row_holds(vko_classes::RowView row, NodeIndex w) {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  const std::uint32_t* p = row.data();
  const std::size_t size = row.size();
  const Lanes want = {w, w, w, w};
  Lanes hits = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    Lanes x;
    std::memcpy(&x, p + i, sizeof x);
    hits |= reinterpret_cast<Lanes>(x == want);
  }
  bool found = (hits[0] | hits[1] | hits[2] | hits[3]) != 0;
  for (; i < size; ++i) found |= p[i] == w;
  return found;
}

// Up to this half_k the rewiring asks a node's neighbour list itself (its
// length stays near k); beyond it a pair set is kept beside the lists.
constexpr std::uint64_t kScanHalfK = 64;

bool connected(const vko_classes::FlatRows& rows) {
  if (rows.size() < 2) return true;
  std::vector<char> seen(rows.size(), 0);
  std::vector<NodeIndex> queue{0};
  seen[0] = 1;
  for (std::size_t head = 0; head < queue.size(); ++head)
    for (NodeIndex x : rows[queue[head]])
      if (!seen[x]) {
        seen[x] = 1;
        queue.push_back(x);
      }
  return queue.size() == rows.size();
}

}  // namespace

vko_classes::FlatRows rewire_ring_lattice(std::uint64_t n, std::uint64_t half_k, PythonRandom& rng, double p) {
  vko_classes::FlatRows adj = lattice_rows(n, half_k);
  std::optional<PairSet> edges;
  if (half_k > kScanHalfK) {
    edges.emplace(n, false, static_cast<std::size_t>(n * half_k));
    edges->insert_all(ring_lattice_edges(n, half_k));
  }
  const auto adjacent = [&](NodeIndex u, NodeIndex w) {
    return edges ? edges->contains(u, w) : row_holds(adj[u], w);
  };
  // The lattice's pairs in order: for j = 1..half_k, (u, (u + j) % n) for
  // u = 0..n-1 (j < n). A rewiring reads both rows of its pair, which lie
  // apart: the rows of the pair some pairs ahead are asked for meanwhile,
  // whether it rewires or not.
  const auto partner = [n](std::uint64_t u, std::uint64_t j) { return u + j < n ? u + j : u + j - n; };
  constexpr std::uint64_t kAhead = 8;
  const std::uint64_t pairs = n * half_k;
  std::uint64_t u = 0, j = 1;
  std::uint64_t ahead_u = 0, ahead_j = 1;
  for (std::uint64_t i = 0; i < kAhead && i < pairs; ++i)
    if (++ahead_u == n) {
      ahead_u = 0;
      ++ahead_j;
    }
  for (std::uint64_t i = 0; i < pairs; ++i) {
    if (i + kAhead < pairs) {
      __builtin_prefetch(adj[static_cast<std::size_t>(ahead_u)].data());
      __builtin_prefetch(adj[static_cast<std::size_t>(partner(ahead_u, ahead_j))].data());
      if (++ahead_u == n) {
        ahead_u = 0;
        ++ahead_j;
      }
    }
    const auto a = static_cast<NodeIndex>(u), b = static_cast<NodeIndex>(partner(u, j));
    if (++u == n) {
      u = 0;
      ++j;
    }
    if (!(rng.random() < p)) continue;
    const std::optional<NodeIndex> w = draw_new_neighbour(rng, n, a, adj.row_size(a), adjacent);
    if (!w) continue;
    adj.erase_value(a, b);
    adj.erase_value(b, a);
    adj.push(a, *w);
    adj.push(*w, a);
    if (edges) {
      edges->erase(a, b);
      edges->insert(a, *w);
    }
  }
  return adj;
}

vko_classes::Graph watts_strogatz_graph_core(vko_runtime::CompatibilityMode mode, std::uint64_t n,
                                             std::uint64_t half_k, PythonRandom& rng, double p) {
  return vko_classes::Graph::with_int_rows(mode, rewire_ring_lattice(n, half_k, rng, p));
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
    vko_classes::FlatRows adj = rewire_ring_lattice(a.n, k / 2, rng, a.p);
    if (!connected(adj)) continue;
    vko_classes::Graph g = vko_classes::Graph::with_int_rows(mode, std::move(adj));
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
