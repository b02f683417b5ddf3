// Greedy colouring: one colour pass shared by every order, and the orders.
//
// The orders that depend on changing counts (smallest last, DSATUR) keep
// their candidates in a binary heap with stale entries skipped, keyed by
// exactly the ties of a full rescan, so each choice is the rescan's choice.
#include "algorithms/colouring/colouring.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <queue>

#include "algorithms/rows/kernel_helpers.hpp"

namespace vko_algorithms {

using vko_classes::FlatRows;
using vko_classes::Graph;
using vko_classes::NodeIndex;

namespace {

constexpr std::uint32_t kUncoloured = std::numeric_limits<std::uint32_t>::max();

// Colours nodes one at a time: a node takes the first colour that none of
// its coloured row entries carries, found with a mark per colour stamped
// with the node's position in the order.
class ColourPass {
 public:
  explicit ColourPass(std::size_t n) : colour_(n, kUncoloured), mark_(n + 1, 0) { out_.reserve(n); }

  std::uint32_t colour(NodeIndex v, vko_classes::RowView row) {
    const std::uint32_t stamp = static_cast<std::uint32_t>(out_.size()) + 1;
    for (NodeIndex u : row) {
      const std::uint32_t c = colour_[u];
      if (c != kUncoloured) mark_[c] = stamp;
    }
    std::uint32_t c = 0;
    while (mark_[c] == stamp) ++c;
    colour_[v] = c;
    out_.emplace_back(v, c);
    num_colors_ = std::max<std::uint64_t>(num_colors_, std::uint64_t{c} + 1);
    return c;
  }
  bool coloured(NodeIndex v) const { return colour_[v] != kUncoloured; }

  GreedyColoringResult finish(ComplexityWitness witness) && {
    return {std::move(out_), std::move(witness), num_colors_};
  }

 private:
  std::vector<std::uint32_t> colour_;
  std::vector<std::uint32_t> mark_;  // colours never exceed a row's length
  std::vector<std::pair<NodeIndex, std::uint64_t>> out_;
  std::uint64_t num_colors_ = 0;
};

// Node indices by `degree` descending, ties by index ascending (a stable
// counting sort).
std::vector<NodeIndex> by_degree_descending(const std::vector<std::uint32_t>& degree) {
  const std::size_t n = degree.size();
  const std::uint32_t top = n ? *std::max_element(degree.begin(), degree.end()) : 0;
  std::vector<std::size_t> start(std::size_t{top} + 2, 0);
  for (std::uint32_t d : degree) ++start[top - d + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<NodeIndex> order(n);
  for (std::size_t i = 0; i < n; ++i) order[start[top - degree[i]]++] = static_cast<NodeIndex>(i);
  return order;
}

// Degree with a self-loop counted twice, as Graph::degree gives it.
std::vector<std::uint32_t> loop_twice_degrees(const Graph& g) {
  const FlatRows& rows = g.adjacency();
  const auto& loops = g.self_loop_flags();
  std::vector<std::uint32_t> degree(g.node_count());
  for (std::size_t i = 0; i < degree.size(); ++i)
    degree[i] = static_cast<std::uint32_t>(rows[i].size()) + (i < loops.size() && loops[i] ? 1u : 0u);
  return degree;
}

std::uint64_t row_entries(const FlatRows& rows, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += rows[i].size();
  return sum;
}

// rank[i]: the position of node i in canonical name order.
std::vector<std::uint32_t> name_ranks(const std::vector<NodeIndex>& name_order) {
  std::vector<std::uint32_t> rank(name_order.size());
  for (std::size_t k = 0; k < name_order.size(); ++k) rank[name_order[k]] = static_cast<std::uint32_t>(k);
  return rank;
}

// The removal sequence reversed: each step removes the node of least
// remaining degree (row entries not yet removed, its own loop included while
// it remains), the smallest name among equals.
std::vector<NodeIndex> smallest_last_order(const Graph& g, const std::vector<std::uint32_t>& rank) {
  const FlatRows& rows = g.adjacency();
  const std::size_t n = g.node_count();
  std::vector<std::uint32_t> remaining(n);
  std::vector<std::uint8_t> removed(n, 0);
  // (remaining degree << 32 | name rank), least first.
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> heap;
  std::vector<std::uint64_t> initial(n);
  for (std::size_t i = 0; i < n; ++i) {
    remaining[i] = static_cast<std::uint32_t>(rows[i].size());
    initial[i] = (std::uint64_t{remaining[i]} << 32) | rank[i];
  }
  heap = decltype(heap)(std::greater<>(), std::move(initial));
  std::vector<NodeIndex> rank_to_node(n);
  for (std::size_t i = 0; i < n; ++i) rank_to_node[rank[i]] = static_cast<NodeIndex>(i);
  std::vector<NodeIndex> order(n);
  std::size_t back = n;
  while (back > 0) {
    const std::uint64_t top = heap.top();
    heap.pop();
    const NodeIndex v = rank_to_node[static_cast<std::uint32_t>(top)];
    if (removed[v] || remaining[v] != (top >> 32)) continue;
    removed[v] = 1;
    order[--back] = v;
    for (NodeIndex u : rows[v]) {
      if (u == v || removed[u]) continue;
      --remaining[u];
      heap.push((std::uint64_t{remaining[u]} << 32) | rank[u]);
    }
  }
  return order;
}

// Which (node, colour) pairs have been seen: colours below 64 as one bit
// word per node, the rest in an open-addressing set over 64-bit keys, sized
// once for every pair a run can insert.
class PairSet {
 public:
  PairSet(std::size_t n, std::uint64_t most) : low_(n, 0) { most_ = most; }
  // True when the pair was not there before.
  bool insert(std::uint32_t node, std::uint32_t colour) {
    if (colour < 64) {
      const std::uint64_t bit = std::uint64_t{1} << colour;
      if (low_[node] & bit) return false;
      low_[node] |= bit;
      return true;
    }
    if (slots_.empty()) {
      std::size_t cap = 16;
      while (cap < most_ * 2) cap <<= 1;
      slots_.assign(cap, kEmpty);
      mask_ = cap - 1;
    }
    const std::uint64_t key = (std::uint64_t{node} << 32) | colour;
    std::size_t h = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 17) & mask_;
    for (;;) {
      if (slots_[h] == key) return false;
      if (slots_[h] == kEmpty) {
        slots_[h] = key;
        return true;
      }
      h = (h + 1) & mask_;
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> low_;
  std::vector<std::uint64_t> slots_;
  std::uint64_t most_ = 0;
  std::size_t mask_ = 0;
};

// The uncoloured nodes in a binary max-heap with positions, ordered by
// (saturation, degree) descending and then name rank ascending; a node's
// saturation only grows, so it only ever moves up.
class SaturationHeap {
 public:
  SaturationHeap(const std::vector<std::uint32_t>& degree, const std::vector<std::uint32_t>& rank)
      : rank_(rank), key_(degree.size()), pos_(degree.size()), heap_(degree.size()) {
    const std::size_t n = degree.size();
    for (std::size_t i = 0; i < n; ++i) {
      key_[i] = degree[i];  // saturation 0 in the high half
      heap_[i] = static_cast<NodeIndex>(i);
      pos_[i] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = n / 2; i-- > 0;) down(i);
  }
  NodeIndex pop() {
    const NodeIndex top = heap_[0];
    place(0, heap_.back());
    heap_.pop_back();
    if (!heap_.empty()) down(0);
    return top;
  }
  void raise_saturation(NodeIndex v) {
    key_[v] += std::uint64_t{1} << 32;
    up(pos_[v]);
  }

 private:
  bool before(NodeIndex a, NodeIndex b) const {
    return key_[a] != key_[b] ? key_[a] > key_[b] : rank_[a] < rank_[b];
  }
  void place(std::size_t i, NodeIndex v) {
    heap_[i] = v;
    pos_[v] = static_cast<std::uint32_t>(i);
  }
  void up(std::size_t i) {
    const NodeIndex v = heap_[i];
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!before(v, heap_[parent])) break;
      place(i, heap_[parent]);
      i = parent;
    }
    place(i, v);
  }
  void down(std::size_t i) {
    const std::size_t n = heap_.size();
    const NodeIndex v = heap_[i];
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
      if (!before(heap_[child], v)) break;
      place(i, heap_[child]);
      i = child;
    }
    place(i, v);
  }

  const std::vector<std::uint32_t>& rank_;
  std::vector<std::uint64_t> key_;  // saturation << 32 | degree
  std::vector<std::uint32_t> pos_;
  std::vector<NodeIndex> heap_;
};

// DSATUR: repeatedly colour the uncoloured node of greatest saturation
// (distinct colours among its coloured neighbours), then greatest degree
// (self-loop twice), then smallest name.
void colour_dsatur(const Graph& g, const std::vector<std::uint32_t>& rank, ColourPass& pass) {
  const FlatRows& rows = g.adjacency();
  const std::size_t n = g.node_count();
  SaturationHeap heap(loop_twice_degrees(g), rank);
  PairSet seen(n, row_entries(rows, n));
  for (std::size_t done = 0; done < n; ++done) {
    const NodeIndex v = heap.pop();
    const std::uint32_t c = pass.colour(v, rows[v]);
    for (NodeIndex u : rows[v])
      if (!pass.coloured(u) && seen.insert(u, c)) heap.raise_saturation(u);
  }
}

}  // namespace

bool greedy_color_strategy_reads_names(std::string_view strategy) noexcept {
  return strategy != "largest_first" && strategy != "random_sequential";
}

GreedyColoringResult greedy_color_with_strategy(const Graph& g, std::string_view strategy,
                                                const std::vector<NodeIndex>* name_order) {
  const std::size_t n = g.node_count();
  const FlatRows& rows = g.adjacency();
  ColourPass pass(n);
  const std::uint64_t scanned = row_entries(rows, n);
  const auto witness = [&](const char* claim, std::uint64_t edges) {
    return ComplexityWitness{"greedy_color", claim, n, n ? edges : 0, 0};
  };
  auto colour_all = [&](const std::vector<NodeIndex>& order) {
    for (NodeIndex v : order) pass.colour(v, rows[v]);
  };
  if (strategy == "largest_first") {
    colour_all(by_degree_descending(loop_twice_degrees(g)));
    return std::move(pass).finish(witness("O(|V| log |V| + |E|)", scanned));
  }
  if (strategy == "random_sequential") {
    for (std::size_t i = 0; i < n; ++i) pass.colour(static_cast<NodeIndex>(i), rows[i]);
    return std::move(pass).finish(witness("O(|V| * deg)", scanned));
  }
  std::vector<NodeIndex> own_order;
  if (!name_order) {
    own_order.resize(n);
    std::iota(own_order.begin(), own_order.end(), NodeIndex{0});
    sort_by_canonical_key(own_order, [&](NodeIndex i) { return g.node_name(i); });
    name_order = &own_order;
  }
  if (strategy == "DSATUR" || strategy == "saturation_largest_first") {
    colour_dsatur(g, name_ranks(*name_order), pass);
    return std::move(pass).finish(witness("O(|V|^2 * deg)", 0));
  }
  if (strategy == "smallest_last") {
    colour_all(smallest_last_order(g, name_ranks(*name_order)));
  } else {
    colour_all(*name_order);
  }
  return std::move(pass).finish(witness("O(|V| * deg)", scanned));
}

GreedyColoringResult greedy_color_directed_largest_first(const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = g.node_count();
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  std::vector<std::uint32_t> degree(n);
  for (std::size_t i = 0; i < n; ++i) degree[i] = static_cast<std::uint32_t>(succ[i].size() + pred[i].size());
  ColourPass pass(n);
  for (NodeIndex v : by_degree_descending(degree)) pass.colour(v, succ[v]);
  return std::move(pass).finish({"greedy_color", "O(|V| log |V| + |E|)", n, row_entries(succ, n), 0});
}

}  // namespace vko_algorithms
