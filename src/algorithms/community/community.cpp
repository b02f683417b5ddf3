// Modularity, Louvain, greedy modularity and label propagation kernels.
#include "algorithms/community/community.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

#include <tbb/task_arena.h>

#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "runtime/python_random.hpp"

namespace vko_algorithms {

using vko_classes::Graph;

namespace {


// The Louvain seen set of one level: the node-to-community arrays met at
// the start of each pass. Kept as the moves made since the first array (all
// singletons) and, per pass, a sum of mixed (node, community) pairs updated
// move by move; an equal sum is confirmed by rebuilding that pass's array
// from the moves and comparing it whole.
class SeenAssignments {
 public:
  explicit SeenAssignments(std::size_t n) : n_(n) {
    for (std::size_t i = 0; i < n; ++i) sum_ += mix(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i));
  }
  void moved(std::uint32_t u, std::uint32_t from, std::uint32_t to) {
    sum_ += mix(u, to) - mix(u, from);
    log_.push_back({u, to});
  }
  // Whether `now` was met at the start of an earlier pass; remembers it if not.
  bool seen_before(const std::vector<std::uint32_t>& now) {
    auto [from, to] = by_sum_.equal_range(sum_);
    for (auto it = from; it != to; ++it)
      if (rebuilt(it->second) == now) return true;
    by_sum_.emplace(sum_, log_.size());
    return false;
  }

 private:
  struct Move {
    std::uint32_t node, community;
  };
  static std::uint64_t mix(std::uint32_t u, std::uint32_t c) noexcept {
    std::uint64_t z = ((std::uint64_t{u} << 32) | c) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::vector<std::uint32_t> rebuilt(std::size_t moves) const {
    std::vector<std::uint32_t> a(n_);
    for (std::size_t i = 0; i < n_; ++i) a[i] = static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; k < moves; ++k) a[log_[k].node] = log_[k].community;
    return a;
  }

  std::size_t n_;
  std::uint64_t sum_ = 0;
  std::vector<Move> log_;
  std::unordered_multimap<std::uint64_t, std::size_t> by_sum_;
};

}  // namespace

namespace {

// community_edges by one edge-map lookup per edge.
std::vector<CommunityEdge> community_edges_looked_up(const Graph& g, std::string_view weight) {
  const std::vector<vko_classes::IndexPair> pairs = g.edges_ordered_indices();
  std::vector<CommunityEdge> out;
  out.reserve(pairs.size());
  // Without any edge attribute every weight is missing, so 1.0.
  if (!g.any_edge_attrs()) {
    for (const auto& [u, v] : pairs) out.push_back({std::min(u, v), std::max(u, v), 1.0});
    return out;
  }
  vko_runtime::RoveVazir scratch;
  for (const auto& [u, v] : pairs) {
    const double w = dijkstra_weight(g.edge_attr_between(u, v, weight, scratch)).weight;
    out.push_back({std::min(u, v), std::max(u, v), w});
  }
  return out;
}

}  // namespace

std::vector<CommunityEdge> community_edges(const Graph& g, std::string_view weight, const WeightedCsrView& rows) {
  // The reference order walks the rows in node order and lists each edge
  // from its first end met: at row u, the entries v >= u. The rows' weights
  // are the edges' weights by the same rule.
  const std::size_t n = rows.node_count();
  std::vector<CommunityEdge> out;
  out.reserve(g.edge_count());
  for (std::size_t u = 0; u < n; ++u) {
    const auto a = static_cast<std::uint32_t>(u);
    for (std::uint64_t p = rows.offsets[u]; p < rows.offsets[u + 1]; ++p)
      if (rows.targets[p] >= a) out.push_back({a, rows.targets[p], rows.weights[p]});
  }
  // Rows that disagree with the edge map: the edges as the store lists them.
  if (n != g.node_count() || out.size() != g.edge_count()) return community_edges_looked_up(g, weight);
  return out;
}

std::vector<CommunityEdge> community_edges(const Graph& g, std::string_view weight) {
  return community_edges(g, weight, WeightedRows::undirected(g, weight, WeightRule::dijkstra).view());
}

void sort_members_by_key(IndexCommunities& parts, const Graph& g) {
  const auto& nodes = g.node_map().values_container();
  auto key_of = [&](vko_classes::NodeIndex i) { return std::string_view(nodes[i].first); };
  for (auto& part : parts)
    if (part.size() > 1) sort_by_canonical_key(part, key_of);
}

// ---- modularity ----

namespace {

// `acc` plus, for every ordered member pair (u, v) of one community in
// member order, A(u, v) - ((k(u) * resolution) * k(v)) / total. `member_k`:
// the members' degrees; `row`: zeros, as many as members, left so; member
// u's nonzero A(u, .) are entries inner_start[u] up to inner_start[u + 1]
// of `inner_at` (the member's place) and `inner_weight`. Kept out of line:
// inlined into a loop that calls out, the running sum would live on the
// stack, and every addition of the chain would wait for a store and a load.
[[gnu::noinline]] double add_member_pairs(double acc, std::span<const double> member_k, std::span<double> row,
                                          std::span<const std::uint64_t> inner_start,
                                          std::span<const std::uint32_t> inner_at,
                                          std::span<const double> inner_weight, double resolution, double total) {
  // The terms two at a time: their divisions go side by side, and only
  // the chain of additions waits for its own previous step.
  using Two = double __attribute__((vector_size(16)));
  const Two total2 = {total, total};
  const std::size_t size = member_k.size();
  for (std::size_t at = 0; at < size; ++at) {
    for (std::uint64_t e = inner_start[at]; e < inner_start[at + 1]; ++e) row[inner_at[e]] = inner_weight[e];
    const double ku = member_k[at] * resolution;
    const Two ku2 = {ku, ku};
    std::size_t j = 0;
    for (; j + 2 <= size; j += 2) {
      const Two a = {row[j], row[j + 1]};
      const Two k = {member_k[j], member_k[j + 1]};
      const Two term = a - (ku2 * k) / total2;
      acc = acc + term[0];
      acc = acc + term[1];
    }
    for (; j < size; ++j) acc = acc + (row[j] - (ku * member_k[j]) / total);
    for (std::uint64_t e = inner_start[at]; e < inner_start[at + 1]; ++e) row[inner_at[e]] = 0.0;
  }
  return acc;
}

}  // namespace

bool community_partition_is_valid(const Graph& g, const IndexCommunities& communities) {
  const std::size_t n = g.node_count();
  std::vector<std::uint8_t> seen(n, 0);
  std::size_t listed = 0;
  for (const auto& c : communities)
    for (std::uint32_t v : c) {
      if (v >= n || seen[v]) return false;
      seen[v] = 1;
      ++listed;
    }
  return listed == n;
}

namespace {

// Each node's community and its place among the members there (apart: the
// walks below look up the communities of row entries alone, and half the
// bytes stay in cache longer), and each member's slot: the members of all
// communities one after another.
struct MemberSlots {
  std::vector<std::uint32_t> community_of, place_of;
  std::vector<std::size_t> first_slot;

  MemberSlots(std::size_t n, const IndexCommunities& communities)
      : community_of(n), place_of(n), first_slot(communities.size() + 1, 0) {
    for (std::size_t c = 0; c < communities.size(); ++c) {
      const auto& members = communities[c];
      for (std::size_t at = 0; at < members.size(); ++at) {
        community_of[members[at]] = static_cast<std::uint32_t>(c);
        place_of[members[at]] = static_cast<std::uint32_t>(at);
      }
      first_slot[c + 1] = first_slot[c] + members.size();
    }
  }
  std::size_t slot_of(std::uint32_t u) const { return first_slot[community_of[u]] + place_of[u]; }
};

// What the pair sums read. k(u): the weights of u's row entries added in
// row order from -0.0; a self-loop is one entry, so its weight counts once.
// A(u, v) for the pairs inside a community: by member slot, the place of v
// and the weight (A(u, u) a self-loop's weight), in row order, entries
// inner_start[slot] up to inner_start[slot + 1]. Only these pairs are not
// zero, so the pair sums read no row of the store.
struct ModularityTerms {
  std::vector<double> k;
  std::vector<std::uint64_t> inner_start;
  std::vector<std::uint32_t> inner_at;
  std::vector<double> inner_weight;
};

// The terms over `rows`: rows.targets(u) is node u's row and
// rows.weight(u, p) the community weight of its entry p.
template <class Rows>
ModularityTerms terms_of_rows(const MemberSlots& m, const Rows& rows) {
  const std::size_t n = m.community_of.size();
  ModularityTerms t;
  // One walk adds up k and counts each member's row entries inside its own
  // community.
  t.k.resize(n);
  t.inner_start.assign(n + 1, 0);
  for (std::size_t u = 0; u < n; ++u) {
    double s = -0.0;
    std::uint64_t inner = 0;
    const std::uint32_t c = m.community_of[u];
    const std::span<const std::uint32_t> row = rows.targets(u);
    for (std::size_t p = 0; p < row.size(); ++p) {
      const double w = rows.weight(u, p);
      s = s + w;
      inner += m.community_of[row[p]] == c;
    }
    t.k[u] = s;
    t.inner_start[m.slot_of(static_cast<std::uint32_t>(u)) + 1] = inner;
  }
  for (std::size_t s = 0; s < n; ++s) t.inner_start[s + 1] += t.inner_start[s];
  t.inner_at.resize(t.inner_start[n]);
  t.inner_weight.resize(t.inner_start[n]);
  for (std::size_t u = 0; u < n; ++u) {
    const std::size_t slot = m.slot_of(static_cast<std::uint32_t>(u));
    std::uint64_t e = t.inner_start[slot];
    if (e == t.inner_start[slot + 1]) continue;
    const std::uint32_t c = m.community_of[u];
    const std::span<const std::uint32_t> row = rows.targets(u);
    for (std::size_t p = 0; p < row.size(); ++p) {
      const std::uint32_t v = row[p];
      if (m.community_of[v] != c) continue;
      t.inner_at[e] = m.place_of[v];
      t.inner_weight[e++] = rows.weight(u, p);
    }
  }
  return t;
}

// The modularity of the terms: their pair sums over the total of k.
double modularity_of_terms(const IndexCommunities& communities, const MemberSlots& m, const ModularityTerms& t,
                           double resolution) {
  double total = -0.0;
  for (double k : t.k) total = total + k;
  if (total == 0.0) return 0.0;
  std::vector<double> member_k, row;
  double acc = 0.0;
  for (std::size_t c = 0; c < communities.size(); ++c) {
    const auto& members = communities[c];
    member_k.resize(members.size());
    row.assign(members.size(), 0.0);
    for (std::size_t j = 0; j < members.size(); ++j) member_k[j] = t.k[members[j]];
    acc = add_member_pairs(acc, member_k, row,
                           std::span(t.inner_start).subspan(m.first_slot[c], members.size() + 1), t.inner_at,
                           t.inner_weight, resolution, total);
  }
  return acc / total;
}

// The modularity kernel over `rows` (as terms_of_rows reads them).
template <class Rows>
std::optional<double> modularity_of_rows(const Graph& g, const IndexCommunities& communities, const Rows& rows,
                                         double resolution) {
  if (!community_partition_is_valid(g, communities)) return std::nullopt;
  const std::size_t n = g.node_count();
  if (n == 0) return 0.0;
  const MemberSlots m(n, communities);
  return modularity_of_terms(communities, m, terms_of_rows(m, rows), resolution);
}

// The Dijkstra-rule weight `name` of the store's edges by storage position,
// as the store's weighted rows read it. While the edge column is compact
// with its values under `name` (a weighted graph), each is read from its
// cell's number: a negative or non-finite one, or none, weighs 1, as the
// rule has it for bools, ints and floats.
class StoredWeights {
 public:
  StoredWeights(const Graph& g, std::string_view name) : column_(g.edge_attr_column()), name_(name) {
    if (!column_.compact()) return;
    for (std::size_t p = 0; p < column_.size(); ++p)
      if (!column_.empty_at(p)) {
        by_cells_ = column_.find(p, name, scratch_) != nullptr;
        return;
      }
  }
  double at(std::size_t position) {
    if (!by_cells_) return dijkstra_weight(column_.find(position, name_, scratch_)).weight;
    const double x = column_.number_at(position).value_or(1.0);
    return std::isfinite(x) && !(x < 0.0) ? x : 1.0;
  }

 private:
  const vko_classes::EdgeAttrColumn& column_;
  std::string_view name_;
  vko_runtime::RoveVazir scratch_;
  bool by_cells_ = false;
};

// The terms with the weights `weight` read from the edge map in storage
// order, `k` the degrees modularity_degrees gives (so every row lists its
// edges in storage order): a member's entries inside its community are then
// met in row order.
ModularityTerms terms_in_storage_order(const Graph& g, const MemberSlots& m, std::string_view weight,
                                       std::span<const double> k) {
  const std::size_t n = m.community_of.size();
  const auto& edges = g.edge_map().values_container();
  ModularityTerms t;
  t.k.assign(k.begin(), k.end());
  t.inner_start.assign(n + 1, 0);
  // The inner entries in walk order: per slot, row order.
  struct Inner {
    std::uint32_t slot, at;
    double weight;
  };
  std::vector<Inner> inner;
  StoredWeights weights(g, weight);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto [a, b] = edges[i].first;
    if (m.community_of[a] != m.community_of[b]) continue;
    const double w = weights.at(i);
    inner.push_back({static_cast<std::uint32_t>(m.slot_of(a)), m.place_of[b], w});
    if (a != b) inner.push_back({static_cast<std::uint32_t>(m.slot_of(b)), m.place_of[a], w});
  }
  for (const Inner& e : inner) ++t.inner_start[e.slot + 1];
  for (std::size_t s = 0; s < n; ++s) t.inner_start[s + 1] += t.inner_start[s];
  t.inner_at.resize(inner.size());
  t.inner_weight.resize(inner.size());
  std::vector<std::uint64_t> fill(t.inner_start.begin(), t.inner_start.end() - 1);
  for (const Inner& e : inner) {
    const std::uint64_t p = fill[e.slot]++;
    t.inner_at[p] = e.at;
    t.inner_weight[p] = e.weight;
  }
  return t;
}

}  // namespace

std::optional<double> modularity(const Graph& g, const IndexCommunities& communities, const WeightedCsrView& view,
                                 double resolution) {
  struct Rows {
    const WeightedCsrView& view;
    std::span<const std::uint32_t> targets(std::size_t u) const {
      return view.targets.subspan(view.offsets[u], view.offsets[u + 1] - view.offsets[u]);
    }
    double weight(std::size_t u, std::size_t p) const { return view.weights[view.offsets[u] + p]; }
  };
  return modularity_of_rows(g, communities, Rows{view}, resolution);
}

namespace {

// Each row's cursor and end beside its sum, in one record.
struct alignas(32) DegreeRow {
  const std::uint32_t* cursor;
  const std::uint32_t* stop;
  double k;
};

// Row a's entry naming b, of weight w; false when the row names another
// node at its cursor.
inline bool take_entry(std::vector<DegreeRow>& rows, std::uint32_t a, std::uint32_t b, double w) {
  DegreeRow& r = rows[a];
  if (r.cursor == r.stop || *r.cursor != b) return false;
  ++r.cursor;
  r.k = r.k + w;
  return true;
}

// The walk of modularity_degrees on the calling thread: every edge in
// storage order, both ends' rows met at their cursors.
bool walk_degrees(const Graph& g, std::string_view weight, std::vector<DegreeRow>& rows) {
  const auto& edges = g.edge_map().values_container();
  StoredWeights weights(g, weight);
  constexpr std::size_t kRecordsAhead = 16, kEntriesAhead = 8;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i + kRecordsAhead < edges.size()) {
      const auto [a, b] = edges[i + kRecordsAhead].first;
      __builtin_prefetch(&rows[a]);
      __builtin_prefetch(&rows[b]);
    }
    if (i + kEntriesAhead < edges.size()) {
      const auto [a, b] = edges[i + kEntriesAhead].first;
      __builtin_prefetch(rows[a].cursor);
      __builtin_prefetch(rows[b].cursor);
    }
    const auto [a, b] = edges[i].first;
    const double w = weights.at(i);
    if (!take_entry(rows, a, b, w) || (a != b && !take_entry(rows, b, a, w))) return false;
  }
  return true;
}

// From this many edges the walk runs on the pool.
constexpr std::size_t kParallelDegreeEdges = std::size_t{1} << 16;

// Edges a round of the pool walk lists at most.
constexpr std::size_t kRoundEdges = std::size_t{1} << 18;

// The same walk on the pool, over the edges in rounds of storage positions.
// The nodes fall into bands of consecutive indices; each edge's row entries
// (row, neighbour, weight) are listed by band in storage order (counted,
// then written, by chunks of the round's edges), and each band's rows then
// take their entries from its own list alone: every row still adds its
// weights in storage order, so the sums are those of the single walk. (A
// round's list is a few megabytes, used again by the next round.)
bool walk_degrees_banded(const Graph& g, std::string_view weight, std::vector<DegreeRow>& rows,
                         std::size_t workers) {
  const auto& edges = g.edge_map().values_container();
  const std::size_t m = edges.size(), n = rows.size();
  // Some bands a worker, so that a band's rows and their entries stay in
  // the worker's own cache.
  unsigned shift = 0;
  while ((n >> shift) >= workers * 8) ++shift;
  const std::size_t bands = (n >> shift) + 1;
  const std::size_t chunks = workers * 4;
  struct Entry {
    std::uint32_t row, other;
    double w;
  };
  // Written whole by each round's chunks (no zeroing first): the pages are
  // first touched there, on every worker at once.
  const std::unique_ptr<Entry[]> listed = std::make_unique_for_overwrite<Entry[]>(2 * std::min(m, kRoundEdges));
  // counts[c * bands + band]: chunk c's entries in the band's rows, then
  // where they start in `listed`.
  std::vector<std::uint64_t> counts(chunks * bands);
  std::vector<std::uint64_t> band_start(bands + 1);
  std::atomic<bool> in_order{true};
  for (std::size_t round = 0; round < m && in_order.load(); round += kRoundEdges) {
    const std::size_t round_end = std::min(m, round + kRoundEdges);
    const std::size_t chunk_size = (round_end - round + chunks - 1) / chunks;
    auto chunk_of = [&](std::size_t c) {
      const std::size_t lo = std::min(round_end, round + c * chunk_size);
      return std::pair{lo, std::min(round_end, lo + chunk_size)};
    };
    std::fill(counts.begin(), counts.end(), 0);
    for_pool_ranges(chunks, true, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t c = lo; c < hi; ++c) {
        std::uint64_t* count = &counts[c * bands];
        const auto [from, to] = chunk_of(c);
        for (std::size_t i = from; i < to; ++i) {
          const auto [a, b] = edges[i].first;
          ++count[a >> shift];
          count[b >> shift] += a != b;
        }
      }
    });
    std::uint64_t at = 0;
    for (std::size_t band = 0; band < bands; ++band) {
      band_start[band] = at;
      for (std::size_t c = 0; c < chunks; ++c) {
        const std::uint64_t count = counts[c * bands + band];
        counts[c * bands + band] = at;
        at += count;
      }
    }
    band_start[bands] = at;
    for_pool_ranges(chunks, true, [&](std::size_t lo, std::size_t hi) {
      StoredWeights weights(g, weight);
      for (std::size_t c = lo; c < hi; ++c) {
        std::uint64_t* next = &counts[c * bands];
        const auto [from, to] = chunk_of(c);
        for (std::size_t i = from; i < to; ++i) {
          const auto [a, b] = edges[i].first;
          const double w = weights.at(i);
          listed[next[a >> shift]++] = {a, b, w};
          if (a != b) listed[next[b >> shift]++] = {b, a, w};
        }
      }
    });
    for_pool_ranges(bands, true, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t band = lo; band < hi && in_order.load(std::memory_order_relaxed); ++band)
        for (std::uint64_t p = band_start[band]; p < band_start[band + 1]; ++p)
          if (!take_entry(rows, listed[p].row, listed[p].other, listed[p].w)) {
            in_order.store(false, std::memory_order_relaxed);
            break;
          }
    });
  }
  return in_order.load();
}

}  // namespace

std::optional<std::vector<double>> modularity_degrees(const Graph& g, std::string_view weight) {
  const std::size_t n = g.node_count();
  const vko_classes::FlatRows& adj = g.adjacency();
  const auto& edges = g.edge_map().values_container();
  if (adj.size() < n) return std::nullopt;
  for (const auto& e : edges)
    if (e.first.first >= n || e.first.second >= n) return std::nullopt;
  std::vector<DegreeRow> rows(n);
  for (std::size_t u = 0; u < n; ++u) {
    const vko_classes::RowView row = adj[u];
    rows[u] = {row.data(), row.data() + row.size(), -0.0};
  }
  const auto workers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const bool banded = workers > 1 && edges.size() <= std::numeric_limits<std::uint32_t>::max() &&
                      pool_allowed(edges.size() >= kParallelDegreeEdges);
  if (!(banded ? walk_degrees_banded(g, weight, rows, workers) : walk_degrees(g, weight, rows))) return std::nullopt;
  std::vector<double> k(n);
  for (std::size_t u = 0; u < n; ++u) {
    if (rows[u].cursor != rows[u].stop) return std::nullopt;
    k[u] = rows[u].k;
  }
  return k;
}

std::optional<double> modularity_in_storage_order(const Graph& g, const IndexCommunities& communities,
                                                  std::string_view weight, std::span<const double> degrees,
                                                  double resolution) {
  if (!community_partition_is_valid(g, communities)) return std::nullopt;
  const std::size_t n = g.node_count();
  if (n == 0) return 0.0;
  const MemberSlots m(n, communities);
  return modularity_of_terms(communities, m, terms_in_storage_order(g, m, weight, degrees), resolution);
}

std::optional<double> modularity_unit_weights(const Graph& g, const IndexCommunities& communities,
                                              double resolution) {
  struct Rows {
    const vko_classes::FlatRows& adjacency;
    std::span<const std::uint32_t> targets(std::size_t u) const {
      return u < adjacency.size() ? std::span<const std::uint32_t>(adjacency[u]) : std::span<const std::uint32_t>();
    }
    double weight(std::size_t, std::size_t) const { return 1.0; }
  };
  return modularity_of_rows(g, communities, Rows{g.adjacency()}, resolution);
}

// ---- Louvain ----

LouvainLevelStats louvain_level_stats(const LouvainLevelGraph& level) {
  const std::size_t n = level.members.size();
  LouvainLevelStats s;
  s.degree.assign(n, 0.0);
  s.offsets.assign(n + 1, 0);
  // Every unordered pair occurs once in a level's edge list, so a neighbour
  // entry is appended, never found again.
  for (const auto& e : level.edges) {
    if (e.a == e.b) {
      s.degree[e.a] += e.w * 2;
    } else {
      s.degree[e.a] += e.w;
      s.degree[e.b] += e.w;
      ++s.offsets[e.a + 1];
      ++s.offsets[e.b + 1];
    }
    s.total += e.w;
  }
  for (std::size_t i = 0; i < n; ++i) s.offsets[i + 1] += s.offsets[i];
  s.targets.resize(s.offsets[n]);
  s.weights.resize(s.offsets[n]);
  std::vector<std::uint64_t> fill(s.offsets.begin(), s.offsets.end() - 1);
  for (const auto& e : level.edges) {
    if (e.a == e.b) continue;
    s.targets[fill[e.a]] = e.b;
    s.weights[fill[e.a]++] = e.w;
    s.targets[fill[e.b]] = e.a;
    s.weights[fill[e.b]++] = e.w;
  }
  return s;
}

namespace {

double level_modularity(const LouvainLevelGraph& level, const LouvainLevelStats& s,
                        const IndexCommunities& communities, double resolution) {
  const double m = s.total;
  if (m == 0.0) return 0.0;
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> of(level.members.size(), kNone);
  std::vector<double> K(communities.size(), 0.0), L(communities.size(), 0.0);
  for (std::size_t i = 0; i < communities.size(); ++i)
    for (std::uint32_t v : communities[i]) {
      of[v] = static_cast<std::uint32_t>(i);
      K[i] += s.degree[v];
    }
  for (const auto& e : level.edges)
    if (of[e.a] != kNone && of[e.a] == of[e.b]) L[of[e.a]] += e.w;
  double q = -0.0;
  for (std::size_t i = 0; i < communities.size(); ++i) {
    const double x = K[i] / (m * 2);
    q = q + (L[i] / m - (x * x) * resolution);
  }
  return q;
}

// Two lanes of doubles: each lane's division and products are the same
// IEEE operations as the scalar ones, two at a time.
using DoublePair = double __attribute__((vector_size(16)));

DoublePair load_pair(const double* at) {
  DoublePair p;
  std::memcpy(&p, at, sizeof p);
  return p;
}

void store_pair(double* at, DoublePair p) { std::memcpy(at, &p, sizeof p); }

// x[k] = x[k] / by for the first `count` values.
void divide_each(double* x, std::size_t count, double by) {
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) store_pair(x + k, load_pair(x + k) / by);
  for (; k < count; ++k) x[k] = x[k] / by;
}

// x[k] = ((x[k] * a) * b) / c for the first `count` values.
void scale_each(double* x, std::size_t count, double a, double b, double c) {
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) store_pair(x + k, ((load_pair(x + k) * a) * b) / c);
  for (; k < count; ++k) x[k] = ((x[k] * a) * b) / c;
}

struct LevelOutcome {
  IndexCommunities partition;
  IndexCommunities inner;
  bool improvement = false;
};

// Whether two doubles have the same bits (-0.0 and 0.0 differ).
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The local moving of one Louvain level: each pass visits the nodes in a
// fixed order (shuffled once by the seed) and moves each to the neighbouring
// community of the largest positive gain, until a pass moves nothing or
// starts from an assignment an earlier pass started from.
//
// A node's choice depends only on its neighbours' communities and on the
// totals of the communities it meets; when none of these changed since it
// last stayed put, it stays again and only its own total's update is
// redone. Steps number the visits; a node's `weighed_at` is the step of its
// last stay (0: weigh it), `moved_near` the last step a neighbour moved, a
// community's `changed` the last step its total changed; the communities a
// node met are kept in `met_` from its `row` on, their link weights over m
// in `met_share_`. When only totals changed (the usual case with fractional
// weights, where d + (T - d) need not give T back), the node is weighed
// from the kept list instead of its row: the same communities in the same
// order with the same sums.
class LocalMoving {
 public:
  LocalMoving(std::size_t n, const LouvainLevelStats& s, double resolution, vko_runtime::PythonRandom* rng);

  // Passes until one moves no node or the assignment repeats.
  void run();
  // The groups in label order: the labels in use numbered in one rising
  // walk over the labels, each group's size counted first.
  LevelOutcome finish();

 private:
  struct NodeVisit {
    std::uint64_t weighed_at = 0, moved_near = 0, row = 0;
    double degree = 0.0;
    std::uint32_t community = 0, met_count = 0;
    std::uint32_t own_at = 0;  // the place of its own community in the kept list (met_count: none)
    std::uint32_t length = 0;  // its row's entries
    std::array<std::uint64_t, 4> met_low{};  // bit c % 256 of every kept community c
  };
  struct CommunityTotal {
    double total;
    std::uint64_t changed;
  };
  static constexpr std::uint32_t kUnlisted = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kNoMember = std::numeric_limits<std::uint32_t>::max();

  // The first due position from `at_order` on (n: none left); the positions
  // passed over count as steps.
  std::size_t next_due(std::size_t at_order);
  // Drops the changes older than the last n steps from the window.
  void forget_old_changes();
  // One visit of the node at `at_order`: true when it moved.
  bool visit(std::size_t at_order);
  // The node's communities (its kept list, or listed afresh from its row)
  // and its link weight to each over m, in its room of `met_` /
  // `met_share_`; returns their count and the place of its own community.
  std::pair<std::uint32_t, std::uint32_t> weigh(const NodeVisit& v, std::uint32_t c0);
  // The bookkeeping of the changes: the marks of due positions, the member
  // chains and the window of recent changes.
  void mark(std::size_t at);
  void mark_with_row(std::uint32_t at);
  void reach(std::uint32_t c);
  void move_member(std::uint32_t at, std::uint32_t from, std::uint32_t to);
  void note_change(std::uint32_t c);
  bool unchanged(const NodeVisit& v, std::uint32_t c0) const;
  // The due marks of the next pass become this pass's.
  void start_next_pass();

  const std::size_t n_;
  const double m_, resolution_, mm_;
  std::vector<std::uint32_t> node2com_;
  std::vector<std::uint32_t> order_;
  SeenAssignments seen_;
  bool improvement_ = false;
  // The (community, weight) list of one node is built in the node's own
  // room of `met_` / `met_share_`: the communities in order of first
  // appearance, each one's place in the list found by `slot_` meanwhile.
  std::vector<std::uint32_t> slot_;
  // Per listed community, the cost of joining it: ((total * resolution) * d) / mm.
  std::vector<double> join_cost_;
  // Node states, rows and kept lists are laid out in visiting order, so a
  // pass reads them front to back (a node's row and kept list from its
  // `row` on); `place_` finds a node's state.
  std::vector<NodeVisit> visit_;
  std::vector<CommunityTotal> com_;
  std::vector<std::uint32_t> place_;
  std::vector<std::uint32_t> row_target_;
  std::vector<double> row_weight_;
  std::uint64_t step_ = 0;
  std::vector<std::uint32_t> met_;
  std::vector<double> met_share_;
  // Every pass visits every node, so a node last weighed one pass ago asks
  // about the changes of the last n steps: the communities changed in that
  // window are kept as bits (with a count per community and the changes in
  // step order), a bit test where a community's `changed` would be read.
  // Kept only with whole weights, where a total changes only when a node
  // moves; other weights change totals at most visits and nodes are rarely
  // left alone, so the window would cost more than it saves.
  bool windowed_ = false;
  std::vector<std::uint64_t> recent_bits_;
  std::vector<std::uint32_t> recent_count_;
  std::deque<std::pair<std::uint64_t, std::uint32_t>> recent_;
  // The same by community number modulo 256: no common bit with a node's
  // kept communities answers without reading them.
  std::array<std::uint64_t, 4> recent_low_{};
  std::array<std::uint32_t, 256> recent_low_count_{};
  // Whole degrees summing to less than 2^53 keep every community total an
  // exact integer: d + (T - d) gives T back, so a node found unchanged above
  // changes nothing, and a node no change reached since its last visit need
  // not be looked at. A pass then looks only at the positions marked due:
  // the node that moved and its neighbours, and for a community whose total
  // changed, its members and their neighbours (members are chained by
  // position from `first_member_`). Marks past the current position count
  // for this pass, the others for the next one. A pass whose marks would
  // cost more than a scan (`budget_`) has every later position due, and the
  // next pass all of them.
  bool exact_ = false;
  std::vector<std::uint64_t> due_, due_next_;
  bool all_due_ = true, all_due_next_ = false;
  std::size_t here_ = 0, budget_ = 0;
  std::vector<std::uint32_t> first_member_, next_member_, prev_member_;
};

LocalMoving::LocalMoving(std::size_t n, const LouvainLevelStats& s, double resolution,
                         vko_runtime::PythonRandom* rng)
    : n_(n), m_(s.total), resolution_(resolution), mm_((s.total + s.total) * s.total), seen_(n) {
  node2com_.resize(n);
  for (std::size_t i = 0; i < n; ++i) node2com_[i] = static_cast<std::uint32_t>(i);
  order_ = node2com_;
  if (rng && n >= 2)
    for (std::size_t len = n; len >= 2;) {
      const auto j = static_cast<std::uint32_t>(rng->randbelow(len));
      --len;
      std::swap(order_[len], order_[j]);
    }
  slot_.assign(n, kUnlisted);
  std::uint64_t longest = 0;
  for (std::size_t i = 0; i < n; ++i) longest = std::max(longest, s.offsets[i + 1] - s.offsets[i]);
  join_cost_.resize(longest);
  visit_.resize(n);
  com_.resize(n);
  place_.resize(n);
  row_target_.resize(s.targets.size());
  row_weight_.resize(s.targets.size());
  std::uint64_t kept_at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = order_[i];
    place_[u] = static_cast<std::uint32_t>(i);
    const std::uint64_t from = s.offsets[u], length = s.offsets[u + 1] - from;
    std::copy_n(s.targets.data() + from, length, row_target_.data() + kept_at);
    std::copy_n(s.weights.data() + from, length, row_weight_.data() + kept_at);
    visit_[i].row = kept_at;
    visit_[i].length = static_cast<std::uint32_t>(length);
    kept_at += length;
    visit_[i].degree = s.degree[u];
    visit_[i].community = u;
    com_[i] = {s.degree[i], 0};
  }
  met_.resize(s.targets.size());
  met_share_.resize(s.targets.size());
  windowed_ = std::all_of(s.weights.begin(), s.weights.end(), [](double w) { return w == std::floor(w); });
  recent_bits_.assign((n + 63) / 64, 0);
  recent_count_.assign(n, 0);
  exact_ = windowed_ && [&] {
    double sum = 0.0;
    for (const double d : s.degree) {
      if (!(d == std::floor(d))) return false;
      sum += d;
    }
    return sum < 9007199254740992.0;  // a sum rounded to 2^53 may be past it
  }();
  const std::size_t words = exact_ ? (n + 63) / 64 : 0;
  due_.assign(words, 0);
  due_next_.assign(words, 0);
  budget_ = n;
  first_member_.resize(exact_ ? n : 0);
  next_member_.assign(exact_ ? n : 0, kNoMember);
  prev_member_.assign(exact_ ? n : 0, kNoMember);
  for (std::size_t c = 0; c < first_member_.size(); ++c) first_member_[c] = place_[c];
}

void LocalMoving::mark(std::size_t at) {
  if (at > here_) {
    if (!all_due_) due_[at >> 6] |= std::uint64_t{1} << (at & 63);
  } else if (!all_due_next_) {
    due_next_[at >> 6] |= std::uint64_t{1} << (at & 63);
  }
}

void LocalMoving::mark_with_row(std::uint32_t at) {
  mark(at);
  const NodeVisit& x = visit_[at];
  const std::uint32_t* const targets = row_target_.data() + x.row;
  for (std::uint32_t p = 0; p < x.length; ++p) mark(place_[targets[p]]);
}

void LocalMoving::reach(std::uint32_t c) {
  if (all_due_ && all_due_next_) return;
  for (std::uint32_t at = first_member_[c]; at != kNoMember; at = next_member_[at]) {
    const std::size_t cost = std::size_t{1} + visit_[at].length;
    if (cost > budget_) {
      all_due_ = all_due_next_ = true;
      return;
    }
    budget_ -= cost;
    mark_with_row(at);
  }
}

void LocalMoving::move_member(std::uint32_t at, std::uint32_t from, std::uint32_t to) {
  const std::uint32_t before = prev_member_[at], after = next_member_[at];
  (before == kNoMember ? first_member_[from] : next_member_[before]) = after;
  if (after != kNoMember) prev_member_[after] = before;
  prev_member_[at] = kNoMember;
  next_member_[at] = first_member_[to];
  if (first_member_[to] != kNoMember) prev_member_[first_member_[to]] = at;
  first_member_[to] = at;
}

void LocalMoving::note_change(std::uint32_t c) {
  com_[c].changed = step_;
  if (exact_) reach(c);
  if (!windowed_) return;
  recent_.emplace_back(step_, c);
  if (recent_count_[c]++ == 0) recent_bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
  if (recent_low_count_[c & 255]++ == 0) recent_low_[(c >> 6) & 3] |= std::uint64_t{1} << (c & 63);
}

bool LocalMoving::unchanged(const NodeVisit& v, std::uint32_t c0) const {
  const std::uint64_t at = v.weighed_at;
  if (at == 0 || v.moved_near >= at || com_[c0].changed >= at) return false;
  const std::uint32_t* kept = met_.data() + v.row;
  if (windowed_ && at + n_ == step_) {
    if (((v.met_low[0] & recent_low_[0]) | (v.met_low[1] & recent_low_[1]) | (v.met_low[2] & recent_low_[2]) |
         (v.met_low[3] & recent_low_[3])) == 0)
      return true;
    for (std::uint32_t k = 0; k < v.met_count; ++k)
      if ((recent_bits_[kept[k] >> 6] >> (kept[k] & 63)) & 1) return false;
    return true;
  }
  for (std::uint32_t k = 0; k < v.met_count; ++k)
    if (com_[kept[k]].changed >= at) return false;
  return true;
}

std::size_t LocalMoving::next_due(std::size_t at_order) {
  // Positions not due are passed over a word at a time, each still counted
  // as a step.
  std::uint64_t rest = due_[at_order >> 6] >> (at_order & 63);
  while (rest == 0 && at_order < n_) {
    const std::size_t next = std::min((at_order | 63) + 1, n_);
    step_ += next - at_order;
    at_order = next;
    if (at_order < n_) rest = due_[at_order >> 6];
  }
  if (at_order >= n_) return at_order;
  const unsigned skip = static_cast<unsigned>(std::countr_zero(rest));
  step_ += skip;
  return at_order + skip;
}

void LocalMoving::forget_old_changes() {
  while (!recent_.empty() && recent_.front().first + n_ < step_) {
    const std::uint32_t c = recent_.front().second;
    if (--recent_count_[c] == 0) recent_bits_[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
    if (--recent_low_count_[c & 255] == 0) recent_low_[(c >> 6) & 3] &= ~(std::uint64_t{1} << (c & 63));
    recent_.pop_front();
  }
}

std::pair<std::uint32_t, std::uint32_t> LocalMoving::weigh(const NodeVisit& v, std::uint32_t c0) {
  // The kept list stands as it was.
  if (v.weighed_at != 0 && v.moved_near < v.weighed_at) return {v.met_count, v.own_at};
  const std::uint64_t row = v.row;
  std::uint32_t* const listed = met_.data() + row;
  double* const share = met_share_.data() + row;
  const std::uint32_t* const targets = row_target_.data() + row;
  const double* const weights = row_weight_.data() + row;
  const std::uint32_t* const of = node2com_.data();
  std::uint32_t* const place_of = slot_.data();
  std::uint32_t count = 0;
  for (std::uint32_t p = 0, end = v.length; p < end; ++p) {
    const std::uint32_t c = of[targets[p]];
    const double w = weights[p];
    const std::uint32_t k = place_of[c];
    if (k == kUnlisted) {
      place_of[c] = count;
      listed[count] = c;
      share[count++] = w;
    } else {
      share[k] += w;
    }
  }
  divide_each(share, count, m_);
  const std::uint32_t own_at = place_of[c0] == kUnlisted ? count : place_of[c0];
  for (std::uint32_t k = 0; k < count; ++k) place_of[listed[k]] = kUnlisted;
  return {count, own_at};
}

bool LocalMoving::visit(std::size_t at_order) {
  const double resolution = resolution_, mm = mm_;
  const std::uint32_t u = order_[at_order];
  NodeVisit& v = visit_[at_order];
  const std::uint32_t c0 = v.community;
  const double d = v.degree;
  const double total_before = com_[c0].total;
  if (unchanged(v, c0)) {
    com_[c0].total = d + (total_before - d);
    if (!same_bits(com_[c0].total, total_before)) note_change(c0);
    v.weighed_at = step_;
    return false;
  }
  const auto [count, own_at] = weigh(v, c0);
  const std::uint32_t* const listed = met_.data() + v.row;
  const double* const share = met_share_.data() + v.row;
  const double w_own = own_at < count ? share[own_at] : 0.0;
  // share[k] now holds the link weight to community listed[k] over m.
  com_[c0].total = total_before - d;
  const double remove_cost = ((com_[c0].total * resolution) * d) / mm - w_own;
  for (std::uint32_t k = 0; k < count; ++k) join_cost_[k] = com_[listed[k]].total;
  scale_each(join_cost_.data(), count, resolution, d, mm);
  double best_gain = 0.0;
  std::uint32_t best = c0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const double gain = (share[k] + remove_cost) - join_cost_[k];
    if (gain > best_gain) {
      best_gain = gain;
      best = listed[k];
    }
  }
  const double best_before = best == c0 ? total_before : com_[best].total;
  com_[best].total = d + com_[best].total;
  if (!same_bits(com_[c0].total, total_before)) note_change(c0);
  if (!same_bits(com_[best].total, best_before)) note_change(best);
  if (best == c0) {
    // The list built in the node's room is kept as it is.
    v.weighed_at = step_;
    v.met_count = count;
    v.own_at = own_at;
    if (windowed_) {
      v.met_low = {};
      for (std::uint32_t k = 0; k < count; ++k) v.met_low[(listed[k] >> 6) & 3] |= std::uint64_t{1} << (listed[k] & 63);
    }
    return false;
  }
  seen_.moved(u, c0, best);
  node2com_[u] = best;
  v.community = best;
  improvement_ = true;
  v.weighed_at = 0;
  const std::uint32_t* const targets = row_target_.data() + v.row;
  for (std::uint32_t p = 0; p < v.length; ++p) visit_[place_[targets[p]]].moved_near = step_;
  if (exact_) {
    move_member(static_cast<std::uint32_t>(at_order), c0, best);
    mark_with_row(static_cast<std::uint32_t>(at_order));
  }
  return true;
}

void LocalMoving::start_next_pass() {
  due_.swap(due_next_);
  std::fill(due_next_.begin(), due_next_.end(), 0);
  all_due_ = all_due_next_;
  all_due_next_ = false;
  here_ = 0;
  budget_ = n_;
}

void LocalMoving::run() {
  for (;;) {
    if (seen_.seen_before(node2com_)) break;
    std::uint64_t moves = 0;
    for (std::size_t at_order = 0; at_order < n_; ++at_order) {
      if (exact_ && !all_due_) {
        at_order = next_due(at_order);
        if (at_order >= n_) break;
      } else if (at_order + 8 < n_) {
        // The community totals of the visits ahead are fetched early.
        __builtin_prefetch(&com_[visit_[at_order + 8].community]);
      }
      ++step_;
      forget_old_changes();
      here_ = at_order;
      moves += visit(at_order);
    }
    if (moves == 0) break;
    if (exact_) start_next_pass();
  }
}

LevelOutcome LocalMoving::finish() {
  LevelOutcome out;
  out.improvement = improvement_;
  const std::size_t n = n_;
  constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> group_of(n, 0);
  for (std::size_t i = 0; i < n; ++i) ++group_of[node2com_[i]];
  std::size_t groups = 0;
  for (std::size_t c = 0; c < n; ++c) groups += group_of[c] != 0;
  out.inner.resize(groups);
  for (std::size_t c = 0, k = 0; c < n; ++c) {
    if (group_of[c] == 0) {
      group_of[c] = kUnused;
      continue;
    }
    out.inner[k].reserve(group_of[c]);
    group_of[c] = static_cast<std::uint32_t>(k++);
  }
  for (std::size_t i = 0; i < n; ++i) out.inner[group_of[node2com_[i]]].push_back(static_cast<std::uint32_t>(i));
  return out;
}

LevelOutcome local_moving(const LouvainLevelGraph& level, const LouvainLevelStats& s, double resolution,
                          vko_runtime::PythonRandom* rng) {
  LocalMoving moving(level.members.size(), s, resolution, rng);
  moving.run();
  return moving.finish();
}

// members of the next level: the concatenated old members of each inner
// community, ascending. Every node is some level node's member, so the
// lists come out sorted from one walk over the nodes in index order, each
// put into the list of its community.
IndexCommunities merged_members(const IndexCommunities& members, const IndexCommunities& inner) {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::size_t nodes = 0;
  for (const auto& m : members)
    for (std::uint32_t x : m) nodes = std::max<std::size_t>(nodes, std::size_t{x} + 1);
  std::vector<std::uint32_t> community_of(nodes, kNone);
  IndexCommunities out(inner.size());
  for (std::size_t k = 0; k < inner.size(); ++k) {
    std::size_t size = 0;
    for (std::uint32_t i : inner[k]) {
      for (std::uint32_t x : members[i]) community_of[x] = static_cast<std::uint32_t>(k);
      size += members[i].size();
    }
    out[k].reserve(size);
  }
  for (std::size_t x = 0; x < nodes; ++x)
    if (community_of[x] != kNone) out[community_of[x]].push_back(static_cast<std::uint32_t>(x));
  return out;
}

LouvainLevelGraph aggregate(const LouvainLevelGraph& level, const IndexCommunities& inner,
                            IndexCommunities next_members) {
  std::vector<std::uint32_t> map(level.members.size());
  for (std::size_t k = 0; k < inner.size(); ++k)
    for (std::uint32_t i : inner[k]) map[i] = static_cast<std::uint32_t>(k);
  LouvainLevelGraph next;
  next.members = std::move(next_members);
  // Edges of one pair of communities merge into the pair's first edge, their
  // weights added in edge order; the merged edges keep the order of those
  // first edges. Each pair's merged edge is found through an open-addressing
  // table of the pairs met (linear probing, at most half full).
  const std::size_t count = level.edges.size();
  struct Cell {
    std::uint64_t pair;
    std::uint32_t at;  // the merged edge's place; kEmpty for none
  };
  constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  std::vector<Cell> cells(std::bit_ceil(std::max<std::size_t>(2 * count, 16)), Cell{0, kEmpty});
  const std::size_t mask = cells.size() - 1;
  next.edges.reserve(count);
  for (const CommunityEdge& e : level.edges) {
    std::uint32_t a = map[e.a], b = map[e.b];
    if (b < a) std::swap(a, b);
    const std::uint64_t pair = (std::uint64_t{a} << 32) | b;
    std::size_t c = static_cast<std::size_t>((pair * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
    while (cells[c].at != kEmpty && cells[c].pair != pair) c = (c + 1) & mask;
    if (cells[c].at != kEmpty) {
      next.edges[cells[c].at].w += e.w;
    } else {
      cells[c] = {pair, static_cast<std::uint32_t>(next.edges.size())};
      next.edges.push_back({a, b, e.w});
    }
  }
  return next;
}

}  // namespace

IndexCommunities louvain_communities(const Graph& g, std::string_view weight, std::optional<std::uint64_t> max_level,
                                double resolution, double threshold, std::optional<std::uint64_t> seed,
                                const WeightedCsrView* rows) {
  const std::size_t n = g.node_count();
  if (n == 0) return {};
  auto named = [&](IndexCommunities parts) {
    sort_members_by_key(parts, g);
    return parts;
  };
  LouvainLevelGraph level;
  level.members.resize(n);
  for (std::size_t i = 0; i < n; ++i) level.members[i] = {static_cast<std::uint32_t>(i)};
  level.edges = rows ? community_edges(g, weight, *rows) : community_edges(g, weight);
  if (level.edges.empty()) return named(level.members);

  // Each level's stats serve its modularities and its local moving alike.
  LouvainLevelStats s = louvain_level_stats(level);
  double mod = level_modularity(level, s, level.members, resolution);
  std::optional<vko_runtime::PythonRandom> rng;
  if (seed) rng.emplace(*seed);
  std::uint64_t levels_done = 0;
  for (;;) {
    const std::size_t ln = level.members.size();
    LevelOutcome o;
    if (ln > 0 && s.total != 0.0) {
      o = local_moving(level, s, resolution, rng ? &*rng : nullptr);
    } else {
      o.inner.resize(ln);
      for (std::size_t i = 0; i < ln; ++i) o.inner[i] = {static_cast<std::uint32_t>(i)};
    }
    IndexCommunities next_members = merged_members(level.members, o.inner);
    ++levels_done;
    if (max_level && levels_done >= *max_level)
      return named(std::move(next_members));
    const double new_mod = level_modularity(level, s, o.inner, resolution);
    if (!o.improvement || new_mod - mod <= threshold)
      return named(std::move(next_members));
    level = aggregate(level, o.inner, std::move(next_members));
    s = louvain_level_stats(level);
    mod = new_mod;
  }
}

// ---- greedy modularity ----

namespace {

// One community's gains: neighbouring community -> dq, open addressing with
// linear probing and backward-shift erase (rows are small and touched often).
class GainRow {
 public:
  double* find(std::uint32_t k) noexcept {
    if (size_ == 0) return nullptr;
    for (std::size_t p = slot(k);; p = (p + 1) & mask_) {
      if (slots_[p].key == k) return &slots_[p].dq;
      if (slots_[p].key == kEmpty) return nullptr;
    }
  }
  // The entry of k, made 0.0 when absent.
  double& at(std::uint32_t k) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    std::size_t p = slot(k);
    while (slots_[p].key != k && slots_[p].key != kEmpty) p = (p + 1) & mask_;
    if (slots_[p].key == kEmpty) {
      slots_[p] = {k, 0.0};
      ++size_;
    }
    return slots_[p].dq;
  }
  void erase(std::uint32_t k) noexcept {
    if (size_ == 0) return;
    std::size_t p = slot(k);
    while (slots_[p].key != k) {
      if (slots_[p].key == kEmpty) return;
      p = (p + 1) & mask_;
    }
    // Shift later entries of the probe run back into the hole.
    for (std::size_t q = (p + 1) & mask_;; q = (q + 1) & mask_) {
      if (slots_[q].key == kEmpty) break;
      const std::size_t home = slot(slots_[q].key);
      if (((q - home) & mask_) >= ((q - p) & mask_)) {
        slots_[p] = slots_[q];
        p = q;
      }
    }
    slots_[p].key = kEmpty;
    --size_;
  }
  // Asks for the slot where the probe for k starts.
  [[gnu::always_inline]] void prefetch(std::uint32_t k) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[slot(k)]);
  }
  template <class F>
  void for_each(F&& f) const {
    for (const auto& e : slots_)
      if (e.key != kEmpty) f(e.key, e.dq);
  }
  void clear() noexcept {
    slots_ = {};
    size_ = 0;
    mask_ = 0;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFU;
  struct Entry {
    std::uint32_t key;
    double dq;
  };
  std::size_t slot(std::uint32_t k) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
  }
  void grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.empty() ? 4 : old.size() * 2, Entry{kEmpty, 0.0});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const auto& e : old)
      if (e.key != kEmpty) at(e.key) = e.dq;
  }
  std::vector<Entry> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

struct Candidate {
  double dq;
  std::uint32_t i;
  std::uint32_t j;
};

// std::priority_queue's "less": the greater dq on top, then the smaller i, j.
struct CandidateBelow {
  bool operator()(const Candidate& a, const Candidate& b) const noexcept {
    if (a.dq < b.dq) return true;
    if (b.dq < a.dq) return false;
    if (a.i != b.i) return a.i > b.i;
    return a.j > b.j;
  }
};

// A max-heap of candidates under CandidateBelow with four children per
// entry: half the levels of a binary heap, and an entry's children share a
// cache line. While no gain is NaN the order is total but for entries equal
// in every field, so the pops come in the order a binary heap gives; where
// a gain may be NaN (`binary`), the std binary heap algorithms are used, as
// their order then depends on the heap's shape.
//
// Without NaN a negative gain is never stored: every entry below a negative
// one is negative too, and the merge loop stops at the first current
// negative top, so once only negative entries are left no merge happens
// again; an empty heap ends the loop with the same communities. (Most gains
// pushed late in a run are negative.)
//
// Entries naming a merged-away community can never be taken again; they
// are dropped in one sweep (thin) when enough have gathered. The binary
// heap sweeps whenever it has doubled since the last sweep. Without NaN the
// heap counts its entries by community, and sweeps once those naming dead
// communities (counted when each dies; an entry naming two counts twice)
// make up half of it: popping a dead entry costs a sift through the whole
// heap, sweeping it a step of one pass.
class CandidateHeap {
 public:
  CandidateHeap(bool binary, std::size_t n) : binary_(binary) {
    if (!binary_) entries_of_.assign(n, 0);
  }
  bool empty() const noexcept { return v_.empty(); }
  void reserve(std::size_t n) { v_.reserve(n); }
  // Filling without order, then make().
  void add(const Candidate& c) {
    if (!binary_) {
      if (c.dq < 0) return;
      ++entries_of_[c.i];
      ++entries_of_[c.j];
    }
    v_.push_back(c);
  }
  void make() {
    if (binary_) {
      std::make_heap(v_.begin(), v_.end(), below_);
    } else if (v_.size() >= 2) {
      for (std::size_t k = (v_.size() - 2) / kArity + 1; k-- > 0;) sift_down(k);
    }
    thin_at_ = std::max<std::size_t>(v_.size() * 2, 1U << 10);
  }
  void push(const Candidate& c) {
    if (binary_) {
      v_.push_back(c);
      return std::push_heap(v_.begin(), v_.end(), below_);
    }
    if (c.dq < 0) return;
    ++entries_of_[c.i];
    ++entries_of_[c.j];
    v_.push_back(c);
    std::size_t k = v_.size() - 1;
    while (k > 0) {
      const std::size_t parent = (k - 1) / kArity;
      if (!below_(v_[parent], c)) break;
      v_[k] = v_[parent];
      k = parent;
    }
    v_[k] = c;
  }
  Candidate pop() {
    if (binary_) {
      std::pop_heap(v_.begin(), v_.end(), below_);
      const Candidate top = v_.back();
      v_.pop_back();
      return top;
    }
    const Candidate top = v_.front();
    --entries_of_[top.i];
    --entries_of_[top.j];
    v_.front() = v_.back();
    v_.pop_back();
    if (!v_.empty()) sift_down(0);
    return top;
  }
  // Community c was merged away.
  void died(std::uint32_t c) noexcept {
    if (!binary_) dead_ += entries_of_[c];
  }
  // Sweeps out the entries `dead` names when a sweep is due.
  template <class Dead>
  void thin_if_due(Dead&& dead) {
    if (binary_ ? v_.size() < thin_at_ : dead_ * 2 < v_.size() || v_.size() < (1U << 10)) return;
    std::erase_if(v_, dead);
    if (!binary_) {
      std::fill(entries_of_.begin(), entries_of_.end(), 0);
      for (const Candidate& c : v_) {
        ++entries_of_[c.i];
        ++entries_of_[c.j];
      }
      dead_ = 0;
    }
    make();
  }

 private:
  static constexpr std::size_t kArity = 4;
  void sift_down(std::size_t k) {
    const Candidate c = v_[k];
    const std::size_t n = v_.size();
    for (;;) {
      const std::size_t first = k * kArity + 1;
      if (first >= n) break;
      if (first + kArity < n) __builtin_prefetch(&v_[(first * kArity) + 1]);
      std::size_t best = first;
      const std::size_t last = std::min(first + kArity, n);
      for (std::size_t x = first + 1; x < last; ++x)
        if (below_(v_[best], v_[x])) best = x;
      if (!below_(c, v_[best])) break;
      v_[k] = v_[best];
      k = best;
    }
    v_[k] = c;
  }
  bool binary_;
  std::vector<Candidate> v_;
  CandidateBelow below_;
  std::size_t thin_at_ = 0;
  // Without NaN: stored entries by community, and those counted dead.
  std::vector<std::uint32_t> entries_of_;
  std::size_t dead_ = 0;
};

// Communities listed largest first, equal sizes by their earliest node.
IndexCommunities ordered_by_size(IndexCommunities parts, const Graph& g) {
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a.front() < b.front();
  });
  sort_members_by_key(parts, g);
  return parts;
}

}  // namespace

IndexCommunities greedy_modularity_communities_impl(const Graph& g, std::string_view weight, double resolution) {
  const std::size_t n = g.node_count();
  if (n == 0) return {};
  std::vector<CommunityEdge> edges;
  if (weight.empty()) {
    for (const auto& [u, v] : g.edges_ordered_indices()) edges.push_back({std::min(u, v), std::max(u, v), 1.0});
  } else {
    edges = community_edges(g, weight);
  }
  double m = 0.0;
  for (const auto& e : edges) m += e.w;
  IndexCommunities singles(n);
  for (std::size_t i = 0; i < n; ++i) singles[i] = {static_cast<std::uint32_t>(i)};
  if (m == 0.0) return singles;

  std::vector<double> a(n, 0.0);
  for (const auto& e : edges) {
    if (e.a == e.b) {
      a[e.a] += 2 * e.w;
    } else {
      a[e.a] += e.w;
      a[e.b] += e.w;
    }
  }
  const double two_m = m + m;
  for (double& x : a) x /= two_m;
  const double two_gamma = resolution + resolution;
  std::vector<GainRow> rows(n);
  for (const auto& e : edges) {
    if (e.a == e.b) continue;
    const double dq = e.w / m - (a[e.a] * two_gamma) * a[e.b];
    rows[e.a].at(e.b) += dq;
    rows[e.b].at(e.a) += dq;
  }
  // The candidate heap. With every weight non-negative, a finite total and
  // a moderate resolution keep every gain finite: every a lies in [0, 1].
  // (A negative weight may cancel a huge one into a tiny total.)
  const bool weights_non_negative =
      std::all_of(edges.begin(), edges.end(), [](const auto& e) { return e.w >= 0.0; });
  CandidateHeap heap(!(weights_non_negative && std::isfinite(m) && std::fabs(two_gamma) <= 1e100), n);
  heap.reserve(edges.size());
  for (std::uint32_t c = 0; c < n; ++c)
    rows[c].for_each([&](std::uint32_t d, double dq) {
      if (c < d) heap.add({dq, c, d});
    });
  heap.make();

  std::vector<std::uint8_t> alive(n, 1);
  // Where each merged-away community went; an alive one points at itself.
  std::vector<std::uint32_t> merged_into(n);
  for (std::uint32_t c = 0; c < n; ++c) merged_into[c] = c;
  // One merge's neighbours: k, its entry in row i and in row j, and which
  // rows hold it (bit 1: i, bit 2: j).
  struct Touched {
    std::uint32_t k;
    std::uint8_t in;
    double ik;
    double jk;
  };
  std::vector<Touched> ks;
  std::vector<std::uint32_t> slot_of(n, kNotANode);
  while (!heap.empty()) {
    const Candidate top = heap.pop();
    const std::uint32_t i = top.i, j = top.j;
    if (!alive[i] || !alive[j]) continue;
    const double* cur = rows[i].find(j);
    const double current = cur ? *cur : -std::numeric_limits<double>::infinity();
    if (std::fabs(current - top.dq) > 1e-12) continue;
    if (top.dq < 0) break;
    alive[i] = 0;
    merged_into[i] = j;
    heap.died(i);
    const double ai = a[i], aj = a[j];
    a[j] = ai + aj;
    ks.clear();
    rows[i].for_each([&](std::uint32_t k, double dq) {
      if (k == j || !alive[k]) return;
      slot_of[k] = static_cast<std::uint32_t>(ks.size());
      ks.push_back({k, 1, dq, 0.0});
    });
    rows[j].for_each([&](std::uint32_t k, double dq) {
      if (k == i || !alive[k]) return;
      if (slot_of[k] != kNotANode) {
        ks[slot_of[k]].in |= 2;
        ks[slot_of[k]].jk = dq;
      } else {
        ks.push_back({k, 2, 0.0, dq});
      }
    });
    rows[i].clear();
    GainRow& row_j = rows[j];
    // The neighbours' rows lie anywhere: the row records some neighbours
    // ahead are asked for first, the slots probed for j and i half as far
    // ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t x = 0; x < ks.size(); ++x) {
      if (x + kAhead < ks.size()) __builtin_prefetch(&rows[ks[x + kAhead].k]);
      if (x + kAhead / 2 < ks.size()) {
        const GainRow& ahead = rows[ks[x + kAhead / 2].k];
        ahead.prefetch(j);
        ahead.prefetch(i);
      }
      const Touched& t = ks[x];
      slot_of[t.k] = kNotANode;
      double fresh;
      if (t.in == 3)
        fresh = t.jk + t.ik;
      else if (t.in == 1)
        fresh = t.ik - a[t.k] * (aj * two_gamma);
      else
        fresh = t.jk - a[t.k] * (ai * two_gamma);
      row_j.at(t.k) = fresh;
      rows[t.k].at(j) = fresh;
      rows[t.k].erase(i);
      heap.push({fresh, std::min(j, t.k), std::max(j, t.k)});
    }
    row_j.erase(i);
    heap.thin_if_due([&](const Candidate& c) { return !alive[c.i] || !alive[c.j]; });
  }

  IndexCommunities parts;
  std::vector<std::uint32_t> label(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    std::uint32_t root = v;
    while (merged_into[root] != root) root = merged_into[root];
    for (std::uint32_t x = v; merged_into[x] != root;) x = std::exchange(merged_into[x], root);
    label[v] = root;
  }
  std::vector<std::uint32_t> slot(n, std::numeric_limits<std::uint32_t>::max());
  for (std::uint32_t c = 0; c < n; ++c)
    if (alive[c]) {
      slot[c] = static_cast<std::uint32_t>(parts.size());
      parts.emplace_back();
    }
  for (std::uint32_t v = 0; v < n; ++v) parts[slot[label[v]]].push_back(v);
  return ordered_by_size(std::move(parts), g);
}

// ---- label propagation ----

IndexCommunities label_propagation_communities(const Graph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return {};
  const auto& adj = g.adjacency();
  constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> colour(n, 0);
  std::vector<std::uint32_t> mark(n + 1, kUnset);
  std::uint32_t colours = 0;
  for (std::uint32_t h = 0; h < n; ++h) {
    for (std::uint32_t v : adj[h])
      if (v < h && colour[v] <= n) mark[colour[v]] = h;
    std::uint32_t c = 0;
    while (mark[c] == h) ++c;
    colour[h] = c;
    colours = std::max(colours, c + 1);
  }
  // The visiting order: the colour classes in colour order, each ascending.
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint32_t> start(std::size_t{colours} + 1, 0);
    for (std::uint32_t h = 0; h < n; ++h) ++start[colour[h] + 1];
    for (std::uint32_t c = 0; c < colours; ++c) start[c + 1] += start[c];
    for (std::uint32_t h = 0; h < n; ++h) order[start[colour[h]]++] = h;
  }

  // A node keeps its label when weighed again with the labels of its row
  // unchanged: it ended its last visit holding a label met most often
  // there. So a visit is skipped unless some node of its row changed label
  // since its last visit (`stale`; every node is at the start). A node with
  // a self-loop is in its own row and so is weighed again after it changed.
  std::vector<std::uint32_t> label(n);
  for (std::uint32_t i = 0; i < n; ++i) label[i] = i;
  std::vector<std::uint8_t> stale(n, 1);
  std::vector<std::uint32_t> count(n, 0);
  std::vector<std::uint32_t> seen;
  for (int sweep = 0; sweep < 100; ++sweep) {
    bool changed = false;
    for (const std::uint32_t u : order) {
      if (!stale[u]) continue;
      stale[u] = 0;
      const auto row = adj[u];
      if (row.empty()) continue;
      seen.clear();
      std::uint32_t best = 0;
      for (std::uint32_t v : row) {
        const std::uint32_t l = label[v];
        if (count[l]++ == 0) seen.push_back(l);
        best = std::max(best, count[l]);
      }
      std::uint32_t chosen = kUnset;
      if (count[label[u]] != best)
        for (std::uint32_t l : seen)
          if (count[l] == best) chosen = std::min(chosen, l);
      for (std::uint32_t l : seen) count[l] = 0;
      if (chosen != kUnset) {
        label[u] = chosen;
        changed = true;
        for (std::uint32_t v : row) stale[v] = 1;
      }
    }
    if (!changed) break;
  }

  std::vector<std::uint32_t> slot(n, kUnset);
  IndexCommunities groups;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (slot[label[v]] == kUnset) {
      slot[label[v]] = static_cast<std::uint32_t>(groups.size());
      groups.emplace_back();
    }
    groups[slot[label[v]]].push_back(v);
  }
  sort_members_by_key(groups, g);
  const auto& nodes = g.node_map().values_container();
  std::sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
    return std::string_view(nodes[a.front()].first) < std::string_view(nodes[b.front()].first);
  });
  return groups;
}

}  // namespace vko_algorithms
