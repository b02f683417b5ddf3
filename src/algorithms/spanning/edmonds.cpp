// Edmonds' maximum branching over keyed edges.
//
// The working multigraph numbers its nodes (input positions first, each
// contracted circuit a new number at the end) and keeps the orders the
// choices depend on: live nodes in insertion order, each node's distinct
// successors and predecessors in the order their pair first got an edge, and
// each pair's edges in insertion order. The branching being built has at most
// one in-edge per node, so it is kept as that edge per node.
//
// Expansion needs of each contraction level only the circuit (its edges and
// the node each enters), its least open edge, and the edges redirected into
// the new node with the circuit node they entered; nothing else of the
// working graph is copied.
#include <algorithm>
#include <cmath>
#include <limits>

#include "algorithms/spanning/branchings.hpp"

namespace vko_algorithms {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct EdgeRecord {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  double weight = 0.0;
  bool candidate = false;
  PartitionState mark = PartitionState::open;
};

// A pair (s, t) of the working graph and its edges, a list threaded
// through `WorkGraph::next_key` in insertion order.
struct Pair {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  std::uint32_t head = kNone;
  std::uint32_t tail = kNone;
  bool live = true;
};

class WorkGraph {
 public:
  // Every node ever added, in insertion order (a node's number is its place);
  // removed nodes stay, flagged dead in `live`.
  std::vector<std::uint32_t> order;
  std::vector<char> live;
  // Per node the pairs leaving / entering it, in the order each pair got its
  // first edge.
  std::vector<std::vector<std::uint32_t>> succ, pred;
  std::vector<Pair> pairs;
  std::vector<std::uint32_t> next_key;  // by edge id

  explicit WorkGraph(std::size_t edge_count) : next_key(edge_count, kNone) {}

  std::uint32_t add_node() {
    const auto id = static_cast<std::uint32_t>(succ.size());
    succ.emplace_back();
    pred.emplace_back();
    live.push_back(1);
    order.push_back(id);
    return id;
  }

  std::uint32_t add_pair(std::uint32_t s, std::uint32_t t) {
    const auto id = static_cast<std::uint32_t>(pairs.size());
    pairs.push_back({s, t});
    succ[s].push_back(id);
    pred[t].push_back(id);
    return id;
  }

  void append_key(std::uint32_t pair, std::uint32_t e) {
    Pair& p = pairs[pair];
    next_key[e] = kNone;
    if (p.tail == kNone) {
      p.head = e;
    } else {
      next_key[p.tail] = e;
    }
    p.tail = e;
  }

  template <class F>
  void for_keys(std::uint32_t pair, F&& f) const {
    for (std::uint32_t e = pairs[pair].head; e != kNone; e = next_key[e]) f(e);
  }

  // Removes the nodes flagged in `gone` with their pairs; the other lists
  // keep their order.
  void remove_nodes(const std::vector<std::uint32_t>& nodes, const std::vector<char>& gone) {
    std::vector<std::uint32_t> touched;
    for (std::uint32_t c : nodes) {
      for (std::uint32_t p : succ[c]) {
        pairs[p].live = false;
        if (!gone[pairs[p].target]) touched.push_back(pairs[p].target);
      }
      for (std::uint32_t p : pred[c]) {
        pairs[p].live = false;
        if (!gone[pairs[p].source]) touched.push_back(pairs[p].source);
      }
    }
    auto drop_dead = [&](std::vector<std::uint32_t>& row) {
      row.erase(std::remove_if(row.begin(), row.end(), [&](std::uint32_t p) { return !pairs[p].live; }), row.end());
    };
    // A neighbour of several circuit nodes is listed once per pair.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (std::uint32_t x : touched) {
      drop_dead(succ[x]);
      drop_dead(pred[x]);
    }
    for (std::uint32_t c : nodes) {
      std::vector<std::uint32_t>().swap(succ[c]);
      std::vector<std::uint32_t>().swap(pred[c]);
      live[c] = 0;
    }
  }
};

// A growable union-find over node numbers: find compresses the whole path;
// unite attaches the lower-ranked root under the other, on equal ranks the
// second root under the first, whose rank grows by one.
class GrowingSets {
 public:
  std::uint32_t find(std::uint32_t x) {
    ensure(x);
    std::uint32_t root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) {
      const std::uint32_t next = parent_[x];
      parent_[x] = root;
      x = next;
    }
    return root;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ra = find(a), rb = find(b);
    if (ra == rb) return;
    if (rank_[ra] < rank_[rb]) {
      parent_[ra] = rb;
    } else if (rank_[ra] > rank_[rb]) {
      parent_[rb] = ra;
    } else {
      parent_[rb] = ra;
      ++rank_[ra];
    }
  }

 private:
  void ensure(std::uint32_t x) {
    while (parent_.size() <= x) {
      parent_.push_back(static_cast<std::uint32_t>(parent_.size()));
      rank_.push_back(0);
    }
  }
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> rank_;
};

// What expansion needs of one contraction.
struct Level {
  std::vector<std::uint32_t> circuit;          // edge ids, path order then the closing edge
  std::vector<std::uint32_t> circuit_targets;  // the node each circuit edge enters
  std::uint32_t min_edge = kNone;
  // Edges redirected into the new node, with the circuit node each entered,
  // in the order they were added to it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entering;
};

}  // namespace

EdmondsKeys edmonds_exact_maximum_branching_keys(std::size_t node_count,
                                                 const std::vector<DirectedWeightedKeyEdge>& edges) {
  EdmondsKeys out;
  if (node_count == 0) return out;
  WorkGraph g(edges.size());
  g.order.reserve(node_count);
  for (std::size_t i = 0; i < node_count; ++i) g.add_node();
  std::vector<EdgeRecord> rec(edges.size());
  {
    // Pairs in the order of their first edge; parallel edges found per
    // target through a slot per source.
    std::vector<std::uint32_t> by_target_start(node_count + 1, 0), by_target(edges.size());
    for (const DirectedWeightedKeyEdge& in : edges) ++by_target_start[in.target + 1];
    for (std::size_t t = 0; t < node_count; ++t) by_target_start[t + 1] += by_target_start[t];
    {
      std::vector<std::uint32_t> fill(by_target_start.begin(), by_target_start.end() - 1);
      for (std::size_t e = 0; e < edges.size(); ++e) by_target[fill[edges[e].target]++] = static_cast<std::uint32_t>(e);
    }
    std::vector<std::uint32_t> first_of(edges.size(), kNone);    // edge -> first edge of its pair
    std::vector<std::uint32_t> slot(node_count, kNone);
    for (std::size_t t = 0; t < node_count; ++t) {
      for (std::uint32_t i = by_target_start[t]; i < by_target_start[t + 1]; ++i) {
        const std::uint32_t e = by_target[i];
        std::uint32_t& first = slot[edges[e].source];
        if (first == kNone) first = e;
        first_of[e] = first;
      }
      for (std::uint32_t i = by_target_start[t]; i < by_target_start[t + 1]; ++i) slot[edges[by_target[i]].source] = kNone;
    }
    // Rows and the pair list sized up front.
    {
      std::vector<std::uint32_t> out_pairs(node_count, 0), in_pairs(node_count, 0);
      std::size_t pair_count = 0;
      for (std::size_t e = 0; e < edges.size(); ++e) {
        if (first_of[e] != e) continue;
        ++out_pairs[edges[e].source];
        ++in_pairs[edges[e].target];
        ++pair_count;
      }
      g.pairs.reserve(pair_count);
      for (std::size_t v = 0; v < node_count; ++v) {
        g.succ[v].reserve(out_pairs[v]);
        g.pred[v].reserve(in_pairs[v]);
      }
    }
    std::vector<std::uint32_t> pair_of(edges.size(), kNone);  // first edge -> pair id
    for (std::size_t e = 0; e < edges.size(); ++e) {
      const DirectedWeightedKeyEdge& in = edges[e];
      rec[e] = {in.source, in.target, in.weight, false, in.mark};
      const std::uint32_t first = first_of[e];
      if (pair_of[first] == kNone) pair_of[first] = g.add_pair(in.source, in.target);
      g.append_key(pair_of[first], static_cast<std::uint32_t>(e));
    }
  }

  std::vector<std::uint32_t> branch_in(node_count, kNone);  // the branching's edge into each node
  std::vector<char> selected(node_count, 0);
  GrowingSets uf;
  std::vector<Level> levels;
  std::vector<char> in_circuit(node_count, 0);
  std::vector<double> incoming(node_count, 0.0);
  std::vector<std::uint32_t> slot, slot_in;
  auto grow = [&](std::size_t size) {
    if (slot_in.size() < size) slot_in.resize(size, kNone);
    if (branch_in.size() < size) {
      branch_in.resize(size, kNone);
      selected.resize(size, 0);
      in_circuit.resize(size, 0);
      incoming.resize(size, 0.0);
    }
  };

  // The chosen in-edge of v: an included one at once, else the first open
  // one of greatest weight; none when only excluded edges enter.
  auto desired_edge = [&](std::uint32_t v) -> std::uint32_t {
    std::uint32_t best = kNone;
    double best_weight = -std::numeric_limits<double>::infinity();
    for (std::uint32_t p : g.pred[v]) {
      for (std::uint32_t e = g.pairs[p].head; e != kNone; e = g.next_key[e]) {
        const EdgeRecord& r = rec[e];
        if (r.mark == PartitionState::excluded) continue;
        if (r.mark == PartitionState::included) return e;
        if (r.weight > best_weight) {
          best_weight = r.weight;
          best = e;
        }
      }
    }
    return best;
  };

  // Contracts the circuit closed by edge k (u -> v) into a new node.
  auto contract = [&](std::uint32_t k, std::uint32_t u, std::uint32_t v) {
    Level level;
    std::vector<std::uint32_t> nodes;
    for (std::uint32_t x = u; x != v;) {
      const std::uint32_t e = branch_in[x];
      level.circuit.push_back(e);
      nodes.push_back(x);
      x = rec[e].source;
    }
    nodes.push_back(v);
    std::reverse(level.circuit.begin(), level.circuit.end());
    level.circuit.push_back(k);
    double least = std::numeric_limits<double>::infinity();
    for (std::uint32_t e : level.circuit) {
      const EdgeRecord& r = rec[e];
      level.circuit_targets.push_back(r.target);
      incoming[r.target] = r.weight;
      if (r.mark == PartitionState::included) continue;
      if (r.weight < least) {
        least = r.weight;
        level.min_edge = e;
      }
    }
    const double m = level.min_edge == kNone ? std::numeric_limits<double>::infinity() : rec[level.min_edge].weight;
    for (std::uint32_t x : nodes) in_circuit[x] = 1;

    const std::uint32_t merged = g.add_node();
    grow(g.succ.size());
    struct Moved {
      std::uint32_t e, s, t;
      double weight;
    };
    // The edges touching the circuit in the order of a walk over all edges
    // (nodes in insertion order, each row in order, each pair's edges in
    // order). Edges leaving the circuit and edges entering it end up in
    // separate lists of the new node, so each kind is gathered on its own.
    std::vector<Moved> moved;
    std::vector<std::uint32_t> members = nodes;
    std::sort(members.begin(), members.end());  // numbers follow insertion order
    for (std::uint32_t x : members) {
      for (std::uint32_t p : g.succ[x]) {
        const std::uint32_t y = g.pairs[p].target;
        if (in_circuit[y]) continue;
        g.for_keys(p, [&](std::uint32_t e) { moved.push_back({e, merged, y, rec[e].weight}); });
      }
    }
    std::vector<std::uint32_t> sources;
    for (std::uint32_t c : members)
      for (std::uint32_t p : g.pred[c])
        if (!in_circuit[g.pairs[p].source]) sources.push_back(g.pairs[p].source);
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    for (std::uint32_t x : sources) {
      for (std::uint32_t p : g.succ[x]) {
        const std::uint32_t y = g.pairs[p].target;
        if (!in_circuit[y]) continue;
        g.for_keys(p, [&](std::uint32_t e) {
          level.entering.emplace_back(e, y);
          moved.push_back({e, x, merged, (rec[e].weight + m) - incoming[y]});
        });
      }
    }
    g.remove_nodes(nodes, in_circuit);
    for (std::uint32_t x : nodes) {
      branch_in[x] = kNone;
      selected[x] = 0;
    }
    // The new node's pairs, by the other end (reset below).
    slot.resize(g.succ.size(), kNone);
    for (const Moved& mv : moved) {
      EdgeRecord& r = rec[mv.e];
      if (mv.s == merged && branch_in[r.target] == mv.e) branch_in[r.target] = kNone;
      r.source = mv.s;
      r.target = mv.t;
      r.weight = mv.weight;
      const std::uint32_t other = mv.s == merged ? mv.t : mv.s;
      std::uint32_t& pair = mv.s == merged ? slot[other] : slot_in[other];
      if (pair == kNone) pair = g.add_pair(mv.s, mv.t);
      g.append_key(pair, mv.e);
      if (r.candidate) {
        branch_in[mv.t] = mv.e;
        uf.unite(mv.s, mv.t);
      }
    }
    for (const Moved& mv : moved) {
      slot[mv.t] = kNone;
      slot_in[mv.s] = kNone;
    }
    for (std::uint32_t x : nodes) in_circuit[x] = 0;
    levels.push_back(std::move(level));
  };

  // Visit the nodes in insertion order. After a contraction the walk would
  // start again from the first node, but every live node before the current
  // one is selected by then, so it goes on from here; the new node comes last.
  for (std::size_t at = 0; at < g.order.size(); ++at) {
    const std::uint32_t v = g.order[at];
    if (!g.live[v] || selected[v]) continue;
    selected[v] = 1;
    (void)uf.find(v);
    const std::uint32_t k = desired_edge(v);
    if (k == kNone) continue;
    if (rec[k].weight <= 0.0) continue;  // NaN passes
    const std::uint32_t u = rec[k].source;
    const bool circuit = uf.find(u) == uf.find(v);
    branch_in[v] = k;
    rec[k].candidate = true;
    uf.unite(u, v);
    if (circuit) contract(k, u, v);
  }

  std::vector<char> chosen(edges.size(), 0);
  for (std::uint32_t e : branch_in)
    if (e != kNone) chosen[e] = 1;
  for (std::size_t i = levels.size(); i-- > 0;) {
    const Level& level = levels[i];
    std::uint32_t entry_target = kNone;
    for (const auto& [e, target] : level.entering) {
      if (chosen[e]) {
        entry_target = target;
        break;
      }
    }
    for (std::uint32_t e : level.circuit) chosen[e] = 1;
    if (entry_target == kNone) {
      if (level.min_edge == kNone) {
        out.error = "cycle should have a minimum edge";
        return out;
      }
      chosen[level.min_edge] = 0;
    } else {
      for (std::size_t c = 0; c < level.circuit.size(); ++c) {
        if (level.circuit_targets[c] == entry_target) {
          chosen[level.circuit[c]] = 0;
          break;
        }
      }
    }
  }
  for (std::size_t e = 0; e < edges.size(); ++e)
    if (chosen[e]) out.keys.push_back(edges[e].key);
  std::sort(out.keys.begin(), out.keys.end());
  return out;
}

}  // namespace vko_algorithms
