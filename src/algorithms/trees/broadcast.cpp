// Tree broadcast: the centre by stripping leaves, the next one taken from a
// (value, key) min-heap, and the time from any node by one multi-source
// breadth-first search from the centre.
#include <algorithm>
#include <queue>

#include "algorithms/trees/trees.hpp"

namespace vko_algorithms {

namespace {

// Computes how many rounds a message needs to spread through a tree when an informed node passes
// it to one neighbour per round. The centre search keeps its state here: absorbed nodes are those
// already stripped, and value[x] is the rounds x needs to inform the part stripped behind it.
// Values become final before a node is absorbed, so a neighbour can build its own value from them.
// The time query runs the centre search first and then adds distances from the centre set. Input
// that is empty or not a tree gives an empty optional in both.
struct BroadcastState {
  const vko_classes::Graph& g;
  RowView rows;
  std::vector<std::uint64_t> value;
  std::vector<std::uint8_t> absorbed;
  std::vector<std::uint32_t> order;  // scratch: neighbours sorted by value

  // v's neighbours (all, or only the absorbed ones), sorted stably by value,
  // greatest first.
  const std::vector<std::uint32_t>& sorted_neighbours(std::uint32_t v, bool absorbed_only) {
    // The returned reference is to the shared scratch vector, so it holds only until the next call
    // on this state.
    order.clear();
    for (std::uint32_t x : rows.row(v)) {
      if (!absorbed_only || absorbed[x]) order.push_back(x);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return value[a] > value[b]; });
    return order;
  }

  // The time v needs to inform its absorbed neighbours and their parts.
  std::uint64_t max_value(std::uint32_t v) {
    const auto& sorted = sorted_neighbours(v, true);
    std::uint64_t best = 0;
    // Informing the neighbour with the greatest value first is best; the one at position i hears
    // after i + 1 rounds. Values 2, 2, 0 give 2+1, 2+2 and 0+3, so the result is 4.
    for (std::size_t i = 0; i < sorted.size(); ++i) best = std::max(best, value[sorted[i]] + i + 1);
    return best;
  }
};

std::vector<std::uint32_t> sorted_by_key(const vko_classes::Graph& g, std::vector<std::uint32_t> nodes) {
  std::sort(nodes.begin(), nodes.end(),
            [&](std::uint32_t a, std::uint32_t b) { return key_bytes_less(g.node_name(a), g.node_name(b)); });
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

}  // namespace

std::optional<BroadcastCenter> tree_broadcast_center(const vko_classes::Graph& g, RowView rows) {
  const std::size_t n = g.node_count();
  if (n == 0 || !is_tree(g, rows).answer) return std::nullopt;
  // Two nodes are both leaves and would both be absorbed below, leaving no last node, so these
  // sizes are answered directly: time 0 for one node, 1 for two.
  if (n <= 2) {
    std::vector<std::uint32_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = static_cast<std::uint32_t>(i);
    return BroadcastCenter{n - 1, sorted_by_key(g, std::move(all))};
  }
  BroadcastState s{g, rows, std::vector<std::uint64_t>(n, 0), std::vector<std::uint8_t>(n, 0), {}};
  std::size_t size = n;
  for (std::size_t i = 0; i < n; ++i) {
    // Leaves are absorbed at once with value 0, since nothing lies behind them.
    if (rows.row(i).size() == 1) {
      s.absorbed[i] = 1;
      --size;
    }
  }
  std::vector<std::uint64_t> working(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (s.absorbed[i]) continue;
    // working[i] counts the neighbours of i not yet absorbed; at 1, only one direction is left
    // open and the value of i can be fixed.
    for (std::uint32_t x : rows.row(i)) working[i] += !s.absorbed[x];
  }
  // Least (value, key) first.
  auto later = [&](const std::pair<std::uint64_t, std::uint32_t>& a, const std::pair<std::uint64_t, std::uint32_t>& b) {
    // std::priority_queue puts the greatest element on top, so the comparison is reversed: true
    // means a leaves the heap after b.
    if (a.first != b.first) return a.first > b.first;
    return key_bytes_less(g.node_name(b.second), g.node_name(a.second));
  };
  std::priority_queue<std::pair<std::uint64_t, std::uint32_t>, std::vector<std::pair<std::uint64_t, std::uint32_t>>,
                      decltype(later)>
      heap(later);
  for (std::size_t i = 0; i < n; ++i) {
    if (s.absorbed[i] || working[i] != 1) continue;
    const std::size_t len = rows.row(i).size();
    // All neighbours but one are leaves of value 0, so the maximum of 0 + i + 1 is their number:
    // degree 4 gives 3.
    s.value[i] = len == 0 ? 0 : len - 1;
    heap.emplace(s.value[i], static_cast<std::uint32_t>(i));
  }
  while (size > 1) {
    if (heap.empty()) return std::nullopt;
    const std::uint32_t w = heap.top().second;
    heap.pop();
    std::optional<std::uint32_t> v;
    for (std::uint32_t x : rows.row(w)) {
      if (!s.absorbed[x]) {
        v = x;
        break;
      }
    }
    if (!v) return std::nullopt;
    // w must be marked absorbed before max_value(*v) runs, or its part would be left out of the
    // value of v.
    s.absorbed[w] = 1;
    if (working[*v] > 0) --working[*v];
    // When the last two nodes face each other, the count of v drops to 0 here, so v is not pushed
    // again; its older heap entry stays behind unused because size reaches 1.
    if (!s.absorbed[*v] && working[*v] == 1) {
      s.value[*v] = s.max_value(*v);
      heap.emplace(s.value[*v], *v);
    }
    --size;
  }
  std::optional<std::uint32_t> v;
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.absorbed[i]) {
      v = static_cast<std::uint32_t>(i);
      break;
    }
  }
  if (!v) return std::nullopt;
  const std::uint64_t time = s.max_value(*v);
  const auto& sorted = s.sorted_neighbours(*v, false);
  std::size_t take = sorted.size();
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Neighbours up to the first position that attains the maximum join the centre. On the path
    // a-b-c-d, b is absorbed last into c: the values 1 and 0 give time 2, reached at position 0,
    // so the centre is b and c. Ties cannot change the set, as an equal value one place later
    // would exceed the maximum.
    if (s.value[sorted[i]] + i + 1 == time) {
      take = i + 1;
      break;
    }
  }
  std::vector<std::uint32_t> centre{*v};
  centre.insert(centre.end(), sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(take));
  return BroadcastCenter{time, sorted_by_key(g, std::move(centre))};
}

std::optional<std::uint64_t> tree_broadcast_time(const vko_classes::Graph& g, RowView rows,
                                                 std::optional<std::uint32_t> node) {
  if (node && *node >= g.node_count()) return std::nullopt;
  auto centre = tree_broadcast_center(g, rows);
  if (!centre) return std::nullopt;
  const std::size_t n = g.node_count();
  constexpr std::uint64_t kUnreached = UINT64_MAX;
  std::vector<std::uint64_t> dist(n, kUnreached);
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::uint32_t c : centre->centre) {
    // All centre nodes start at distance 0, so dist is the distance to the nearest of them.
    dist[c] = 0;
    queue.push_back(c);
  }
  std::uint64_t far = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    far = std::max(far, dist[u]);
    for (std::uint32_t x : rows.row(u)) {
      if (dist[x] != kUnreached) continue;
      // Setting the distance when a node is queued lets it enter the queue only once, which keeps
      // the queue within the reserved n entries.
      dist[x] = dist[u] + 1;
      queue.push_back(x);
    }
  }
  // Without a node the answer is the worst start. For the path a-b-c-d the centre time is 2 and
  // the ends are 1 away, giving 3.
  if (!node) return centre->time + far;
  if (dist[*node] == kUnreached) return std::nullopt;
  return centre->time + dist[*node];
}

}  // namespace vko_algorithms
