#include <algorithm>
#include <cmath>
#include <cstring>
#include <climits>
#include <utility>
#include <vector>

#include "algorithms/common/pool_ranges.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"
#include "algorithms/spanning/spanning.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;

double raw_spanning_weight(const Graph& g, std::size_t i, std::size_t j, std::string_view name) {
  vko_runtime::RoveVazir scratch;
  return general_weight(undirected_edge_value(g, i, j, name, scratch), true);
}

namespace {

IndexPair ordered(std::size_t i, std::size_t j) {
  return i <= j ? IndexPair{static_cast<NodeIndex>(i), static_cast<NodeIndex>(j)}
                : IndexPair{static_cast<NodeIndex>(j), static_cast<NodeIndex>(i)};
}

// Whether every map of `column` is empty or holds `name` alone, as a number
// (a compact column whose values are under `name`): then each edge's reading
// is its cell's number (number_at), the value general_weight reads.
bool numbers_under(const vko_classes::EdgeAttrColumn& column, std::string_view name, vko_runtime::RoveVazir& scratch) {
  if (!column.compact()) return false;
  for (std::size_t p = 0; p < column.size(); ++p)
    if (!column.empty_at(p)) return column.find(p, name, scratch) != nullptr;
  return false;
}

}  // namespace

DisjointSets::DisjointSets(std::size_t n) : parent_(n), size_(n, 1) {
  for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::uint32_t>(i);
}

std::uint32_t DisjointSets::find(std::uint32_t x) noexcept {
  std::uint32_t* parent = parent_.data();
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

bool DisjointSets::unite(std::uint32_t a, std::uint32_t b) noexcept {
  std::uint32_t ra = find(a), rb = find(b);
  if (ra == rb) return false;
  if (size_[ra] < size_[rb]) std::swap(ra, rb);
  parent_[rb] = ra;
  size_[ra] += size_[rb];
  return true;
}

RawRowWeights raw_row_weights(const Graph& g, std::string_view name, const PairWeights* pair_weights) {
  WeightedRows rows = WeightedRows::undirected(g, name, WeightRule::general_raw);
  const WeightedCsrView view = rows.view();
  RawRowWeights out{std::vector<std::uint64_t>(view.offsets.begin(), view.offsets.end()), std::move(rows.weights)};
  if (pair_weights && !pair_weights->empty()) {
    for (std::size_t i = 0; i + 1 < out.offsets.size(); ++i) {
      for (std::uint64_t p = out.offsets[i]; p < out.offsets[i + 1]; ++p) {
        auto it = pair_weights->find(ordered(i, view.targets[p]));
        if (it != pair_weights->end()) out.weights[p] = it->second;
      }
    }
  }
  return out;
}

LowerEdges lower_edges(const Graph& g, std::string_view name, const PairWeights* pair_weights) {
  constexpr std::uint64_t kUnread = ~std::uint64_t{0};
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  // Where each node's edges to itself and to higher indices start.
  std::vector<std::uint64_t> start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t up = 0;
    for (const NodeIndex j : adj[i]) up += j >= i ? 1 : 0;
    start[i + 1] = start[i] + up;
  }
  LowerEdges out;
  out.ends.resize(start[n]);
  out.weights.assign(start[n], 1.0);
  out.positions.assign(start[n], kUnread);
  for (std::size_t i = 0, r = 0; i < n; ++i)
    for (const NodeIndex j : adj[i])
      if (j >= i) out.ends[r++] = IndexPair{static_cast<NodeIndex>(i), j};
  // Storage order: while a row keeps the order its edges were stored in, each
  // stored edge is the next one its lower end's row names.
  const auto& stored = g.edge_map().values_container();
  std::vector<std::uint64_t> cursor(start.begin(), start.end() - 1);
  vko_runtime::RoveVazir scratch;
  const vko_classes::EdgeAttrColumn& column = g.edge_attr_column();
  const bool by_cells = numbers_under(column, name, scratch);
  // The rows' places lie anywhere in the three arrays: the place of the edge
  // kAhead positions on is fetched meanwhile, and the cursor that names it
  // kAhead positions before that.
  constexpr std::size_t kAhead = 16;
  for (std::size_t p = 0; p < stored.size(); ++p) {
    if (p + 2 * kAhead < stored.size()) {
      const NodeIndex lo = stored[p + 2 * kAhead].first.first;
      if (lo < n) __builtin_prefetch(cursor.data() + lo);
    }
    if (p + kAhead < stored.size()) {
      const NodeIndex lo = stored[p + kAhead].first.first;
      if (lo < n) {
        const std::uint64_t ahead = cursor[lo];
        __builtin_prefetch(out.ends.data() + ahead);
        __builtin_prefetch(out.weights.data() + ahead, 1);
        __builtin_prefetch(out.positions.data() + ahead, 1);
      }
    }
    const IndexPair key = stored[p].first;
    if (key.first >= n) continue;
    const std::uint64_t r = cursor[key.first];
    if (r == start[key.first + 1] || out.ends[r].second != key.second) continue;
    out.weights[r] = by_cells ? column.number_at(p).value_or(1.0) : general_weight(g.edge_attr_at(p, name, scratch), true);
    out.positions[r] = p;
    ++cursor[key.first];
  }
  for (std::size_t r = 0; r < out.ends.size(); ++r) {
    if (out.positions[r] != kUnread) continue;
    const auto it = g.edge_map().find(out.ends[r]);
    if (it == g.edge_map().end()) continue;
    out.positions[r] = static_cast<std::uint64_t>(it - g.edge_map().begin());
    out.weights[r] = general_weight(g.edge_attr_at(out.positions[r], name, scratch), true);
  }
  if (pair_weights && !pair_weights->empty()) {
    for (std::size_t r = 0; r < out.ends.size(); ++r) {
      const auto it = pair_weights->find(out.ends[r]);
      if (it != pair_weights->end()) out.weights[r] = it->second;
    }
  }
  return out;
}

namespace {

// A candidate by its place in the gathering order, under an unsigned key
// whose ascending order is the order Kruskal takes the weights in.
struct SortItem {
  std::uint64_t key;
  std::uint64_t rank;
};

// The ascending image of a finite weight (both zeros one key, as they compare
// equal); its complement for the descending order.
std::uint64_t weight_key(double w, bool maximum) noexcept {
  if (w == 0.0) w = 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &w, sizeof bits);
  const std::uint64_t up = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  return maximum ? ~up : up;
}

constexpr int kBits = 11, kPasses = 6;
constexpr std::size_t kBuckets = std::size_t{1} << kBits;

std::size_t digit_of(const SortItem& it, int d) noexcept { return (it.key >> (d * kBits)) & (kBuckets - 1); }

// Stable sort by key: least significant digit first, 11 bits a pass, a pass
// skipped when every key shares its digit.
void sort_by_key_serial(std::vector<SortItem>& items) {
  std::vector<std::uint64_t> counts(kPasses * kBuckets, 0);
  for (const SortItem& it : items)
    for (int d = 0; d < kPasses; ++d) ++counts[d * kBuckets + digit_of(it, d)];
  std::vector<SortItem> spare(items.size());
  for (int d = 0; d < kPasses; ++d) {
    std::uint64_t* c = counts.data() + d * kBuckets;
    if (c[digit_of(items[0], d)] == items.size()) continue;
    std::uint64_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::uint64_t k = c[b];
      c[b] = sum;
      sum += k;
    }
    for (const SortItem& it : items) spare[c[digit_of(it, d)]++] = it;
    items.swap(spare);
  }
}

// The same order, each pass shared out over the pool: the items are cut in
// fixed slices, each slice counts its digits, and each scatters its items
// after those of every earlier slice with the same digit, so the order is
// the serial sort's whatever the threads do.
void sort_by_key_sliced(std::vector<SortItem>& items) {
  const std::size_t n = items.size();
  constexpr std::size_t kSliceItems = std::size_t{1} << 15, kMaxSlices = 32;
  const std::size_t slices = std::min(kMaxSlices, n / kSliceItems);
  const std::size_t per = (n + slices - 1) / slices;
  auto slice_range = [&](std::size_t s) { return std::pair{std::min(n, s * per), std::min(n, (s + 1) * per)}; };
  // Every digit's counts over all the items, for the passes to skip.
  std::vector<std::uint64_t> counts(slices * kPasses * kBuckets, 0);
  for_pool_ranges(slices, true, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      std::uint64_t* c = counts.data() + s * kPasses * kBuckets;
      const auto [from, to] = slice_range(s);
      for (std::size_t i = from; i < to; ++i)
        for (int d = 0; d < kPasses; ++d) ++c[d * kBuckets + digit_of(items[i], d)];
    }
  });
  std::vector<bool> pass(kPasses, false);
  for (int d = 0; d < kPasses; ++d) {
    const std::size_t first = digit_of(items[0], d);
    std::uint64_t same = 0;
    for (std::size_t s = 0; s < slices; ++s) same += counts[(s * kPasses + d) * kBuckets + first];
    pass[d] = same != n;
  }
  std::vector<SortItem> spare(n);
  std::vector<std::uint64_t> at(slices * kBuckets);
  for (int d = 0; d < kPasses; ++d) {
    if (!pass[d]) continue;
    // The slices' counts of this digit in the order the items stand now.
    for_pool_ranges(slices, true, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t s = lo; s < hi; ++s) {
        std::uint64_t* c = at.data() + s * kBuckets;
        std::fill(c, c + kBuckets, 0);
        const auto [from, to] = slice_range(s);
        for (std::size_t i = from; i < to; ++i) ++c[digit_of(items[i], d)];
      }
    });
    std::uint64_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b)
      for (std::size_t s = 0; s < slices; ++s) {
        const std::uint64_t k = at[s * kBuckets + b];
        at[s * kBuckets + b] = sum;
        sum += k;
      }
    for_pool_ranges(slices, true, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t s = lo; s < hi; ++s) {
        std::uint64_t* c = at.data() + s * kBuckets;
        const auto [from, to] = slice_range(s);
        for (std::size_t i = from; i < to; ++i) spare[c[digit_of(items[i], d)]++] = items[i];
      }
    });
    items.swap(spare);
  }
}

void sort_by_key(std::vector<SortItem>& items) {
  if (items.size() < 64) {
    std::stable_sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) { return a.key < b.key; });
    return;
  }
  // Sharing pays from a few slices of work on.
  if (items.size() >= (std::size_t{1} << 17) && pool_allowed(true)) {
    sort_by_key_sliced(items);
    return;
  }
  sort_by_key_serial(items);
}

}  // namespace

SpanningTreeResult kruskal_spanning_tree(const Graph& g, const KruskalInput& input, bool maximum) {
  return kruskal_spanning_tree(g, lower_edges(g, input.weight, input.pair_weights), input, maximum);
}

SpanningTreeResult kruskal_spanning_tree(const Graph& g, const LowerEdges& edges, const KruskalInput& input,
                                         bool maximum) {
  const std::size_t n = g.node_count();
  // Candidates in gathering order: self-loops never; NaN left out or 1.0, infinities 1.0.
  auto candidate_weight = [&](std::size_t r) {
    const double w = edges.weights[r];
    return std::isfinite(w) ? w : 1.0;
  };
  std::vector<SortItem> items;
  items.reserve(edges.ends.size());
  for (std::size_t r = 0; r < edges.ends.size(); ++r) {
    if (edges.ends[r].first == edges.ends[r].second) continue;
    if (input.drop_nan && std::isnan(edges.weights[r])) continue;
    items.push_back({weight_key(candidate_weight(r), maximum), r});
  }
  sort_by_key(items);
  auto sink = maximum ? std::nullopt
                      : vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::lex_min);
  SpanningTreeResult out;
  const std::size_t want = n == 0 ? 0 : n - 1;
  out.edges.reserve(std::min(want, items.size()));
  DisjointSets sets(n);
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (out.edges.size() >= want) break;
    const SortItem& item = items[k];
    // The candidates' ends lie anywhere in the gathering order.
    if (k + kAhead < items.size()) __builtin_prefetch(edges.ends.data() + items[k + kAhead].rank);
    const IndexPair e = edges.ends[item.rank];
    if (!sets.unite(e.first, e.second)) continue;
    MstEdge& kept = out.edges.emplace_back();
    kept.lo = e.first;
    kept.hi = e.second;
    // The rank for now: weight and position are read below.
    kept.position = item.rank;
    if (sink || input.names) {
      const std::string_view left = g.node_name(e.first), right = g.node_name(e.second);
      if (sink) sink->record_decision(left, right);
      if (input.names) {
        kept.left = left;
        kept.right = right;
      }
    }
  }
  // The kept edges' weights and positions, read apart from the union loop so
  // that their reads (anywhere in the gathering order) overlap.
  for (std::size_t k = 0; k < out.edges.size(); ++k) {
    if (k + kAhead < out.edges.size()) {
      const std::uint64_t ahead = out.edges[k + kAhead].position;
      __builtin_prefetch(edges.weights.data() + ahead);
      __builtin_prefetch(edges.positions.data() + ahead);
    }
    MstEdge& kept = out.edges[k];
    const std::uint64_t rank = kept.position;
    kept.weight = candidate_weight(rank);
    kept.position = edges.positions[rank];
    out.total_weight += kept.weight;
  }
  out.witness.algorithm = maximum ? "kruskal_max_st" : "kruskal_mst";
  out.witness.complexity_claim = "O(|E| log |E|)";
  out.witness.nodes_touched = std::min<std::uint64_t>(2 * out.edges.size(), n);
  out.witness.edges_scanned = items.size();
  if (!maximum) cgse_publish(vko_cgse::ReferenceAlgorithm::kruskal, n, g.edge_count(), sink);
  return out;
}

SpanningTreeResult minimum_spanning_tree(const Graph& g, std::string_view weight) {
  return kruskal_spanning_tree(g, KruskalInput{weight, nullptr, false}, false);
}

SpanningTreeResult maximum_spanning_tree(const Graph& g, std::string_view weight) {
  return kruskal_spanning_tree(g, KruskalInput{weight, nullptr, false}, true);
}

std::optional<IndexPair> first_nan_edge(const Graph& g, std::string_view weight, const PairWeights* pair_weights) {
  return first_nan_edge(lower_edges(g, weight, pair_weights));
}

std::optional<IndexPair> first_nan_edge(const LowerEdges& edges) {
  for (std::size_t r = 0; r < edges.ends.size(); ++r)
    if (std::isnan(edges.weights[r])) return edges.ends[r];
  return std::nullopt;
}

// ---- Prim ----

namespace {

struct FrontierEntry {
  std::int64_t key;  // the weight's IEEE total-order image
  std::uint64_t counter;
  NodeIndex u, v;
};

std::int64_t total_order_key(double x) noexcept {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

bool comes_before(const FrontierEntry& a, const FrontierEntry& b) noexcept {
  return a.key != b.key ? a.key < b.key : a.counter < b.counter;
}

// The frontier of Prim's walk: for each node outside the tree that an edge
// from the tree reaches, the first of those edges in (key, counter) order,
// in a binary heap on that order that knows each node's place. The first
// entry is the first of all edges offered to nodes still outside, which is
// what a heap of every offered edge (skipping those whose far end has joined
// the tree) pops next: the same edges in the same order, with one entry per
// node instead of one per edge.
class Frontier {
 public:
  explicit Frontier(std::size_t n) : place_(n, kOut) {}

  bool empty() const noexcept { return heap_.empty(); }

  // Offers the edge e to its far end e.v (outside the tree).
  void offer(const FrontierEntry& e) {
    std::uint32_t at = place_[e.v];
    if (at == kOut) {
      at = static_cast<std::uint32_t>(heap_.size());
      heap_.push_back(e);
    } else if (comes_before(e, heap_[at])) {
      heap_[at] = e;
    } else {
      return;
    }
    sift_up(at);
  }

  // Takes the first entry out; its node leaves the frontier for good.
  FrontierEntry pop() {
    const FrontierEntry first = heap_.front();
    place_[first.v] = kOut;
    const FrontierEntry last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) {
      heap_.front() = last;
      place_[last.v] = 0;
      sift_down(0);
    }
    return first;
  }

 private:
  static constexpr std::uint32_t kOut = 0xffffffffu;

  void sift_up(std::uint32_t at) {
    const FrontierEntry e = heap_[at];
    while (at > 0) {
      const std::uint32_t parent = (at - 1) / 2;
      if (!comes_before(e, heap_[parent])) break;
      heap_[at] = heap_[parent];
      place_[heap_[at].v] = at;
      at = parent;
    }
    heap_[at] = e;
    place_[e.v] = at;
  }

  void sift_down(std::uint32_t at) {
    const FrontierEntry e = heap_[at];
    const std::size_t size = heap_.size();
    for (;;) {
      std::size_t child = 2 * static_cast<std::size_t>(at) + 1;
      if (child >= size) break;
      if (child + 1 < size && comes_before(heap_[child + 1], heap_[child])) ++child;
      if (!comes_before(heap_[child], e)) break;
      heap_[at] = heap_[child];
      place_[heap_[at].v] = at;
      at = static_cast<std::uint32_t>(child);
    }
    heap_[at] = e;
    place_[e.v] = at;
  }

  std::vector<FrontierEntry> heap_;
  std::vector<std::uint32_t> place_;  // each node's place in heap_, kOut when none
};

}  // namespace

std::optional<std::vector<IndexPair>> prim_spanning_edges_indexed(const Graph& g, std::string_view weight,
                                                                  bool minimum,
                                                                  const std::vector<std::size_t>& start_order,
                                                                  bool ignore_nan, const PairWeights* pair_weights) {
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  const double sign = minimum ? 1.0 : -1.0;
  std::vector<std::uint8_t> visited(n, 0);
  std::size_t remaining = n;
  std::uint64_t counter = 0;
  std::vector<IndexPair> out;
  Frontier frontier(n);
  const RawRowWeights raw = raw_row_weights(g, weight, pair_weights);
  auto push_row = [&](NodeIndex u) -> bool {
    const double* row = raw.weights.data() + raw.offsets[u];
    for (std::size_t k = 0; k < adj[u].size(); ++k) {
      const NodeIndex w = adj[u][k];
      if (visited[w]) continue;
      const double key = row[k] * sign;
      if (std::isnan(key)) {
        if (ignore_nan) continue;
        return false;
      }
      frontier.offer({total_order_key(key), counter++, u, w});
    }
    return true;
  };
  for (std::size_t s : start_order) {
    if (remaining == 0) break;
    if (s >= n || visited[s]) continue;
    visited[s] = 1;
    if (!push_row(static_cast<NodeIndex>(s))) return std::nullopt;
    if (--remaining == 0) continue;
    while (!frontier.empty()) {
      const FrontierEntry e = frontier.pop();
      visited[e.v] = 1;
      out.emplace_back(e.u, e.v);
      if (!push_row(e.v)) return std::nullopt;
      if (--remaining == 0) break;
    }
  }
  return out;
}

}  // namespace vko_algorithms
