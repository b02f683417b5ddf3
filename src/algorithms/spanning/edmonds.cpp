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
#include <unordered_map>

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

class WorkGraph {
 public:
  std::vector<std::uint32_t> order;  // live nodes, insertion order
  std::vector<char> live;
  std::vector<std::vector<std::uint32_t>> succ, pred;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> pairs;  // edge ids of (s, t)

  static std::uint64_t pair_key(std::uint32_t s, std::uint32_t t) noexcept {
    return (static_cast<std::uint64_t>(s) << 32) | t;
  }

  std::uint32_t add_node() {
    const auto id = static_cast<std::uint32_t>(succ.size());
    succ.emplace_back();
    pred.emplace_back();
    live.push_back(1);
    order.push_back(id);
    return id;
  }

  void add_edge(std::uint32_t e, std::uint32_t s, std::uint32_t t) {
    std::vector<std::uint32_t>& keys = pairs[pair_key(s, t)];
    if (keys.empty()) {
      succ[s].push_back(t);
      pred[t].push_back(s);
    }
    keys.push_back(e);
  }

  const std::vector<std::uint32_t>* keys_of(std::uint32_t s, std::uint32_t t) const {
    auto it = pairs.find(pair_key(s, t));
    return it == pairs.end() ? nullptr : &it->second;
  }

  // Removes the nodes flagged in `gone` with their edges; the other lists
  // keep their order.
  void remove_nodes(const std::vector<std::uint32_t>& nodes, const std::vector<char>& gone) {
    std::vector<std::uint32_t> touched;
    for (std::uint32_t c : nodes) {
      for (std::uint32_t y : succ[c]) {
        pairs.erase(pair_key(c, y));
        if (!gone[y]) touched.push_back(y);
      }
      for (std::uint32_t x : pred[c]) {
        pairs.erase(pair_key(x, c));
        if (!gone[x]) touched.push_back(x);
      }
    }
    auto drop_gone = [&](std::vector<std::uint32_t>& row) {
      row.erase(std::remove_if(row.begin(), row.end(), [&](std::uint32_t x) { return gone[x] != 0; }), row.end());
    };
    for (std::uint32_t x : touched) {
      drop_gone(succ[x]);
      drop_gone(pred[x]);
    }
    for (std::uint32_t c : nodes) {
      succ[c].clear();
      succ[c].shrink_to_fit();
      pred[c].clear();
      pred[c].shrink_to_fit();
      live[c] = 0;
    }
    drop_gone(order);
  }
};

// A growable union-find over node numbers (rank rule of DisjointSets).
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
  WorkGraph g;
  g.order.reserve(node_count);
  for (std::size_t i = 0; i < node_count; ++i) g.add_node();
  std::vector<EdgeRecord> rec(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const DirectedWeightedKeyEdge& in = edges[e];
    rec[e] = {in.source, in.target, in.weight, false, in.mark};
    g.add_edge(static_cast<std::uint32_t>(e), in.source, in.target);
  }

  std::vector<std::uint32_t> branch_in(node_count, kNone);  // the branching's edge into each node
  std::vector<char> selected(node_count, 0);
  GrowingSets uf;
  std::vector<Level> levels;
  std::vector<char> in_circuit(node_count, 0);
  std::vector<double> incoming(node_count, 0.0);
  auto grow = [&](std::size_t size) {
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
    for (std::uint32_t s : g.pred[v]) {
      for (std::uint32_t e : *g.keys_of(s, v)) {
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
    std::vector<Moved> moved;
    for (std::uint32_t x : g.order) {
      for (std::uint32_t y : g.succ[x]) {
        for (std::uint32_t e : *g.keys_of(x, y)) {
          const EdgeRecord& r = rec[e];
          const bool s_in = in_circuit[r.source] != 0, t_in = in_circuit[r.target] != 0;
          if (s_in && t_in) continue;
          if (s_in) {
            moved.push_back({e, merged, r.target, r.weight});
          } else if (t_in) {
            level.entering.emplace_back(e, r.target);
            moved.push_back({e, r.source, merged, (r.weight + m) - incoming[r.target]});
          }
        }
      }
    }
    g.remove_nodes(nodes, in_circuit);
    for (std::uint32_t x : nodes) {
      branch_in[x] = kNone;
      selected[x] = 0;
    }
    for (const Moved& mv : moved) {
      EdgeRecord& r = rec[mv.e];
      if (mv.s == merged && branch_in[r.target] == mv.e) branch_in[r.target] = kNone;
      r.source = mv.s;
      r.target = mv.t;
      r.weight = mv.weight;
      g.add_edge(mv.e, mv.s, mv.t);
      if (r.candidate) {
        branch_in[mv.t] = mv.e;
        uf.unite(mv.s, mv.t);
      }
    }
    for (std::uint32_t x : nodes) in_circuit[x] = 0;
    levels.push_back(std::move(level));
  };

  for (bool restart = true; restart;) {
    restart = false;
    const std::vector<std::uint32_t> walk = g.order;
    for (std::uint32_t v : walk) {
      if (selected[v]) continue;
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
      if (circuit) {
        contract(k, u, v);
        restart = true;
        break;
      }
    }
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
