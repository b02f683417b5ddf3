// Immediate dominators by the iterative intersection method over
// reverse-postorder numbers, and dominance frontiers walked up the dominator
// tree.
#include <algorithm>

#include "algorithms/dag/dag_detail.hpp"

namespace vko_algorithms {

using namespace dag_detail;

namespace {

// Result shared by both public functions. The start comes first in `rpo` and is its own `idom`, so
// a climb along `idom` ends there.
struct Dominators {
  std::vector<std::uint32_t> rpo;   // reached nodes in reverse postorder
  std::vector<std::uint32_t> idom;  // per node; kNone when unreached
};

// Needs start below the node count, since it indexes the arrays unchecked.
Dominators compute_dominators(const DiGraph& g, std::uint32_t start) {
  const std::size_t n = g.node_count();
  const auto succ = nested(g.succ_rows());
  Dominators out;
  // Depth-first postorder from start: a node is marked when expanded, its
  // unvisited successors pushed in row order (the last explored first).
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::pair<std::uint32_t, bool>> stack{{start, false}};
  while (!stack.empty()) {
    auto& [v, expanded] = stack.back();
    if (expanded) {
      out.rpo.push_back(v);
      stack.pop_back();
      continue;
    }
    // Several nodes may push the same successor before it is expanded; the leftover copies are
    // dropped here.
    if (visited[v]) {
      stack.pop_back();
      continue;
    }
    visited[v] = 1;
    // Writes through the reference into the stack entry, which stays below its successors and is
    // appended to the postorder when it surfaces again.
    expanded = true;
    const std::uint32_t node = v;  // the push below may move the entry
    for (const auto s : succ(node)) {
      if (s < n && !visited[s]) stack.emplace_back(s, false);
    }
  }
  std::reverse(out.rpo.begin(), out.rpo.end());
  std::vector<std::uint32_t> number(n, kNone);
  for (std::size_t k = 0; k < out.rpo.size(); ++k) number[out.rpo[k]] = static_cast<std::uint32_t>(k);
  // Reached predecessors, each list in reverse postorder of its sources.
  std::vector<std::vector<std::uint32_t>> preds(n);
  for (const std::uint32_t u : out.rpo) {
    for (const auto v : succ(u)) {
      if (v < n && number[v] != kNone) preds[v].push_back(u);
    }
  }
  out.idom.assign(n, kNone);
  out.idom[start] = start;
  // Nearest common ancestor in the current tree: the node with the larger number climbs until both
  // meet. In the diamond 0->1, 0->2, 1->3, 2->3 from 0, intersect(2, 1) lifts 2 to 0, then 1 to 0,
  // so idom[3] is 0.
  const auto intersect = [&](std::uint32_t a, std::uint32_t b) {
    while (a != b) {
      while (number[b] > number[a]) b = out.idom[b];
      while (number[a] > number[b]) a = out.idom[a];
    }
    return a;
  };
  // On a DAG the first pass settles everything and the second confirms it; edges that close a
  // cycle can require more passes.
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::uint32_t v : out.rpo) {
      if (v == start) continue;
      std::uint32_t chosen = kNone;
      for (const std::uint32_t p : preds[v]) {
        // A predecessor later in the order has no value in the first pass. The depth-first parent
        // comes earlier, so at least one predecessor counts.
        if (out.idom[p] == kNone) continue;
        chosen = chosen == kNone ? p : intersect(p, chosen);
      }
      if (out.idom[v] != chosen) {
        out.idom[v] = chosen;
        changed = true;
      }
    }
  }
  return out;
}

}  // namespace

// Pairs in reverse postorder, the start paired with itself; unreached nodes are left out, and an
// unknown start gives an empty list.
std::vector<std::pair<std::string, std::string>> immediate_dominators(const DiGraph& g,
                                                                      std::string_view start) {
  const auto s = g.node_index(start);
  if (!s) return {};
  const Dominators dom = compute_dominators(g, static_cast<std::uint32_t>(*s));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(dom.rpo.size());
  for (const std::uint32_t v : dom.rpo) out.emplace_back(g.node_key(v), g.node_key(dom.idom[v]));
  return out;
}

std::vector<std::pair<std::string, NameList>> dominance_frontiers(const DiGraph& g,
                                                                  std::string_view start) {
  const auto s = g.node_index(start);
  if (!s) return {};
  const std::size_t n = g.node_count();
  const Dominators dom = compute_dominators(g, static_cast<std::uint32_t>(*s));
  std::vector<std::vector<std::uint32_t>> frontier(n);
  for (std::size_t u = 0; u < n; ++u) {
    if (dom.idom[u] == kNone) continue;
    const auto& preds = g.pred_rows()[u];
    if (preds.size() < 2) continue;
    for (const auto p : preds) {
      if (p >= n || dom.idom[p] == kNone) continue;
      // Each node from p up to, but excluding, u's immediate dominator has u in its frontier. In
      // the diamond, 1 and 2 each get 3.
      for (std::uint32_t runner = p; runner != dom.idom[u];) {
        auto& f = frontier[runner];
        // Climbs from different predecessors can share nodes, hence the duplicate test.
        if (std::find(f.begin(), f.end(), u) == f.end()) f.push_back(static_cast<std::uint32_t>(u));
        // The root is its own dominator, so climbing on would never end.
        if (dom.idom[runner] == runner) break;
        runner = dom.idom[runner];
      }
    }
  }
  std::vector<std::pair<std::string, NameList>> out;
  out.reserve(dom.rpo.size());
  // Reached nodes with an empty frontier are listed too.
  for (const std::uint32_t v : dom.rpo) {
    NameList names;
    names.reserve(frontier[v].size());
    for (const std::uint32_t f : frontier[v]) names.emplace_back(g.node_key(f));
    out.emplace_back(std::string(g.node_key(v)), std::move(names));
  }
  return out;
}

}  // namespace vko_algorithms
