// The minimum-cut variant keeps its pair weights in slots shared by the two
// rows of a pair and picks each step's node from a max-heap on (attachment,
// -index): attachments only grow within a phase, so the heap's top is the
// node a scan of all slots would choose (largest attachment, lowest index
// on ties; with every attachment 0 the lowest active index).
#include "algorithms/connectivity/stoer_wagner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vko_algorithms::connectivity {

namespace {

using vko_classes::Graph;
using vko_runtime::RoveVazir;

// Each edge of `g` in edges_ordered order as (u, v, attribute value or null).
template <class Visit>
void walk_edges(const Graph& g, std::string_view weight, Visit&& visit) {
  RoveVazir scratch;
  for (const auto& e : g.edges_ordered_borrowed()) {
    const auto u = g.node_index(e.left), v = g.node_index(e.right);
    if (u && v) visit(*u, *v, g.edge_attr_at(e.position, weight, scratch));
  }
}

// The minimum-cut rule: missing, non-numeric, negative, infinite or NaN count 1.0.
double cut_weight(const RoveVazir* value) {
  if (!value) return 1.0;
  const auto x = value->as_f64();
  return x && std::isfinite(*x) && *x >= 0.0 ? *x : 1.0;
}

// The phase-record rule: missing or non-numeric count 1.0; the rest as read.
double phase_weight(const RoveVazir* value) {
  if (!value) return 1.0;
  return value->as_f64().value_or(1.0);
}

std::uint64_t pair_key(std::size_t a, std::size_t b) {
  return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

struct Slot {
  std::uint32_t node;
  std::uint32_t weight;  // index into the shared weights
};

// Rows of (neighbour, pair slot), the two rows of a pair sharing its weight.
// Each slot knows where it stands in both rows, so a node's pairs leave
// their rows in constant time each (no result depends on row order here).
class PairRows {
 public:
  explicit PairRows(std::size_t n) : rows_(n) {}
  const std::vector<Slot>& row(std::size_t u) const { return rows_[u]; }
  std::uint32_t add(std::uint32_t u, std::uint32_t v, double w) {
    const auto slot = static_cast<std::uint32_t>(weights.size());
    weights.push_back(w);
    first_.push_back(u);
    at_.push_back(rows_[u].size());
    rows_[u].push_back({v, slot});
    at_.push_back(rows_[v].size());
    rows_[v].push_back({u, slot});
    return slot;
  }
  // Takes every pair of u out of both its rows.
  void drop(std::uint32_t u) {
    for (const Slot& x : rows_[u]) {
      auto& row = rows_[x.node];
      const std::size_t i = at_[place(x.weight, x.node)];
      row[i] = row.back();
      at_[place(row[i].weight, x.node)] = i;
      row.pop_back();
    }
    rows_[u].clear();
  }
  std::vector<double> weights;

 private:
  std::size_t place(std::uint32_t slot, std::uint32_t node) const { return 2 * slot + (first_[slot] != node); }
  std::vector<std::vector<Slot>> rows_;
  std::vector<std::uint32_t> first_;  // the endpoint whose row the slot entered first
  std::vector<std::size_t> at_;       // per slot: its positions in the two rows
};

// A max-heap of nodes on (attachment, -index), addressed by node: an
// attachment only grows, so a raised node only moves up.
class AttachmentHeap {
 public:
  explicit AttachmentHeap(const std::vector<double>& attach) : attach_(attach), at_(attach.size(), kOut) {}
  bool empty() const { return nodes_.empty(); }
  void raise(std::uint32_t v) {
    if (at_[v] == kOut) {
      at_[v] = nodes_.size();
      nodes_.push_back(v);
    }
    up(at_[v]);
  }
  std::uint32_t pop() {
    const std::uint32_t top = nodes_.front();
    at_[top] = kOut;
    const std::uint32_t last = nodes_.back();
    nodes_.pop_back();
    if (!nodes_.empty()) {
      nodes_[0] = last;
      at_[last] = 0;
      down(0);
    }
    return top;
  }

 private:
  static constexpr std::size_t kOut = static_cast<std::size_t>(-1);
  bool above(std::uint32_t a, std::uint32_t b) const {
    return attach_[a] > attach_[b] || (attach_[a] == attach_[b] && a < b);
  }
  void place(std::size_t i, std::uint32_t v) {
    nodes_[i] = v;
    at_[v] = i;
  }
  void up(std::size_t i) {
    const std::uint32_t v = nodes_[i];
    while (i > 0 && above(v, nodes_[(i - 1) / 2])) {
      place(i, nodes_[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
    place(i, v);
  }
  void down(std::size_t i) {
    const std::uint32_t v = nodes_[i];
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= nodes_.size()) break;
      if (child + 1 < nodes_.size() && above(nodes_[child + 1], nodes_[child])) ++child;
      if (!above(nodes_[child], v)) break;
      place(i, nodes_[child]);
      i = child;
    }
    place(i, v);
  }
  const std::vector<double>& attach_;
  std::vector<std::size_t> at_;
  std::vector<std::uint32_t> nodes_;
};

}  // namespace

std::optional<StoerWagnerResult> stoer_wagner(const Graph& g, std::string_view weight) {
  const std::size_t n = g.node_count();
  if (n < 2) return std::nullopt;
  PairRows rows(n);
  std::vector<double>& weights = rows.weights;
  {
    std::unordered_map<std::uint64_t, std::uint32_t> slot_of;
    walk_edges(g, weight, [&](std::size_t u, std::size_t v, const RoveVazir* value) {
      if (u == v) return;
      const double w = cut_weight(value);
      auto [it, fresh] = slot_of.try_emplace(pair_key(u, v), static_cast<std::uint32_t>(weights.size()));
      if (fresh) {
        rows.add(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), w);
      } else {
        weights[it->second] += w;
      }
    });
  }

  std::vector<std::vector<std::uint32_t>> members(n);
  std::vector<std::uint32_t> active(n);
  for (std::size_t i = 0; i < n; ++i) {
    members[i].assign(1, static_cast<std::uint32_t>(i));
    active[i] = static_cast<std::uint32_t>(i);
  }
  std::optional<double> best;
  std::vector<std::uint32_t> best_side;

  std::vector<double> attach(n, 0.0);
  std::vector<std::uint8_t> in_set(n, 0);
  std::vector<std::uint32_t> order, touched;
  std::vector<std::int64_t> slot_in_s(n, -1);
  AttachmentHeap heap(attach);

  for (std::size_t phase = 0; phase + 1 < n; ++phase) {
    order.clear();
    std::size_t next_zero = 0;  // position in `active` of the lowest candidate with attachment 0
    for (std::size_t step = 0; step < active.size(); ++step) {
      std::uint32_t c;
      if (!heap.empty()) {
        c = heap.pop();
      } else {
        while (in_set[active[next_zero]]) ++next_zero;
        c = active[next_zero];
      }
      in_set[c] = 1;
      order.push_back(c);
      for (const Slot& x : rows.row(c)) {
        if (in_set[x.node]) continue;
        if (attach[x.node] == 0.0) touched.push_back(x.node);
        attach[x.node] += weights[x.weight];
        if (attach[x.node] > 0.0) heap.raise(x.node);
      }
    }
    const std::uint32_t t = order.back(), s = order[order.size() - 2];
    const double cut = attach[t];
    if (!best || cut < *best) {
      best = cut;
      best_side = members[t];
    }
    for (std::uint32_t v : touched) attach[v] = 0.0;
    for (std::uint32_t v : order) in_set[v] = 0;
    touched.clear();

    // Merge t into s.
    members[s].insert(members[s].end(), members[t].begin(), members[t].end());
    members[t].clear();
    for (const Slot& x : rows.row(s)) slot_in_s[x.node] = x.weight;
    for (const Slot& x : rows.row(t)) {
      if (x.node == s || !(weights[x.weight] > 0.0)) continue;
      if (slot_in_s[x.node] >= 0) {
        weights[slot_in_s[x.node]] += weights[x.weight];
      } else {
        slot_in_s[x.node] = rows.add(s, x.node, weights[x.weight]);
      }
    }
    for (const Slot& x : rows.row(s)) slot_in_s[x.node] = -1;
    rows.drop(t);
    active.erase(std::find(active.begin(), active.end(), t));
  }

  StoerWagnerResult out;
  out.cut_value = *best;
  std::vector<std::uint8_t> first(n, 0);
  for (std::uint32_t v : best_side) first[v] = 1;
  for (std::size_t i = 0; i < n; ++i) (first[i] ? out.first_side : out.second_side).push_back(i);
  return out;
}

namespace stoer_wagner_pz {

void PzHeap::clear() {
  for (NodeId v : filled_) in_map_[v] = 0;
  filled_.clear();
  heap_ = {};
  counter_ = 0;
}

void PzHeap::insert(NodeId node, double key) {
  if (in_map_[node] && key >= key_[node]) return;
  if (!in_map_[node]) filled_.push_back(node);
  in_map_[node] = 1;
  key_[node] = key;
  heap_.push({key, counter_++, node});
}

std::optional<NodeId> PzHeap::pop_min() {
  while (!heap_.empty()) {
    const Entry top = heap_.top();
    heap_.pop();
    if (current(top)) {
      in_map_[top.node] = 0;
      return top.node;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<NodeId, double>> PzHeap::peek_min() {
  while (!heap_.empty()) {
    if (current(heap_.top())) return std::pair{heap_.top().node, heap_.top().key};
    heap_.pop();
  }
  return std::nullopt;
}

}  // namespace stoer_wagner_pz

namespace {
vko_runtime::Error phases_disconnected() { return vko_runtime::Error::general("graph is not connected."); }
}  // namespace

std::variant<StoerWagnerPhases, vko_runtime::Error> stoer_wagner_phases(const Graph& g, std::string_view weight) {
  using stoer_wagner_pz::NodeId;
  const std::size_t n = g.node_count();
  std::unordered_map<std::uint64_t, double> pair_weight;
  walk_edges(g, weight, [&](std::size_t u, std::size_t v, const RoveVazir* value) {
    pair_weight[pair_key(u, v)] = phase_weight(value);
  });

  // The working graph in edge-walk order: a pair is met in the row of its
  // earlier node.
  StoerWagnerPhases out;
  std::vector<std::int64_t> id_of(n, -1);
  std::vector<std::vector<std::pair<NodeId, double>>> rows;
  auto id = [&](std::size_t v, std::optional<std::size_t> owner) {
    if (id_of[v] < 0) {
      id_of[v] = static_cast<std::int64_t>(out.copy_nodes.size());
      out.copy_nodes.push_back({v, owner});
      rows.emplace_back();
    }
    return static_cast<NodeId>(id_of[v]);
  };
  for (std::size_t u = 0; u < n; ++u)
    for (auto v : g.adjacency()[u]) {
      if (static_cast<std::size_t>(v) <= u) continue;
      const double w = pair_weight[pair_key(u, v)];
      if (w < 0.0) return vko_runtime::Error::general("graph has a negative-weighted edge.");
      if (std::isnan(w)) return vko_runtime::Error::general("graph has a NaN-weighted edge.");
      const NodeId a = id(u, std::nullopt), b = id(v, u);
      rows[a].push_back({b, w});
      rows[b].push_back({a, w});
    }
  const std::size_t m = rows.size();
  if (m < 2) return vko_runtime::Error::general("graph has less than two nodes.");
  {
    std::vector<std::uint8_t> seen(m, 0);
    std::vector<NodeId> queue{0};
    seen[0] = 1;
    for (std::size_t i = 0; i < queue.size(); ++i)
      for (const auto& [x, w] : rows[queue[i]])
        if (!seen[x]) {
          seen[x] = 1;
          queue.push_back(x);
        }
    if (queue.size() != m) return phases_disconnected();
  }

  out.cut_value = std::numeric_limits<double>::infinity();
  std::vector<std::uint8_t> alive(m, 1), in_a(m, 0);
  std::vector<NodeId> members;
  stoer_wagner_pz::PzHeap heap(m);
  auto find = [](std::vector<std::pair<NodeId, double>>& row, NodeId x) {
    return std::find_if(row.begin(), row.end(), [&](const auto& e) { return e.first == x; });
  };
  NodeId first_alive = 0;
  for (std::size_t phase = 0; phase + 1 < m; ++phase) {
    while (!alive[first_alive]) ++first_alive;
    NodeId u = first_alive;
    heap.clear();
    members.assign(1, u);
    in_a[u] = 1;
    for (const auto& [x, w] : rows[u]) heap.insert(x, -w);
    for (std::size_t step = 0; step + phase + 2 < m; ++step) {
      const auto next = heap.pop_min();
      if (!next) return phases_disconnected();
      u = *next;
      in_a[u] = 1;
      members.push_back(u);
      for (const auto& [x, w] : rows[u])
        if (!in_a[x]) heap.insert(x, heap.key_of(x).value_or(0.0) - w);
    }
    const auto peek = heap.peek_min();
    if (!peek) return phases_disconnected();
    const NodeId v = peek->first;
    const double cut = -peek->second;
    if (cut < out.cut_value) {
      out.best_phase = phase;
      out.cut_value = cut;
    }
    out.contractions.emplace_back(u, v);
    for (NodeId a : members) in_a[a] = 0;

    // Merge v into u, then drop v.
    const auto v_row = rows[v];
    for (const auto& [x, w] : v_row) {
      if (x == u) continue;
      if (auto it = find(rows[u], x); it != rows[u].end()) {
        it->second += w;
        find(rows[x], u)->second += w;
      } else {
        rows[u].emplace_back(x, w);
        rows[x].emplace_back(u, w);
      }
    }
    for (const auto& [x, w] : v_row) {
      auto& row = rows[x];
      row.erase(std::remove_if(row.begin(), row.end(), [&](const auto& e) { return e.first == v; }), row.end());
    }
    rows[v].clear();
    alive[v] = 0;
  }
  return out;
}

}  // namespace vko_algorithms::connectivity
