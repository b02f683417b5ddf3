// Tree and forest tests by counts and one search; the linear Pruefer encoder
// and decoder (degree array and a forward scan index, no heap).
#include <algorithm>
#include <string>

#include "algorithms/components/components.hpp"
#include "algorithms/trees/trees.hpp"

namespace vko_algorithms {

// A graph on n nodes with exactly n - 1 edges is a tree just when it is connected, so the edge
// count is compared first and the search runs only when it matches.
TreeTestResult is_tree(const vko_classes::Graph& g, RowView rows) {
  TreeTestResult out;
  out.witness.algorithm = "is_tree";
  out.witness.complexity_claim = kLinearClaim;
  const std::uint64_t n = g.node_count();
  const std::uint64_t m = g.edge_count();
  // Kept apart because n - 1 would wrap for n == 0. A single node is a tree only without edges,
  // which rules out a self-loop.
  if (n < 2) {
    out.answer = n == 1 && m == 0;
    out.witness.nodes_touched = n;
    return out;
  }
  if (m != n - 1) return out;
  IsConnectedResult c = is_connected(g, rows);
  out.answer = c.connected;
  out.witness.nodes_touched = c.witness.nodes_touched;
  out.witness.edges_scanned = c.witness.edges_scanned;
  out.witness.queue_peak = c.witness.queue_peak;
  return out;
}

TreeTestResult is_forest(const vko_classes::Graph& g, RowView rows) {
  TreeTestResult out;
  out.witness.algorithm = "is_forest";
  out.witness.complexity_claim = kLinearClaim;
  const std::uint64_t n = g.node_count();
  if (n == 0) {
    out.answer = true;
    return out;
  }
  NumberConnectedComponentsResult k = number_connected_components(g, rows);
  // A component of s nodes needs at least s - 1 edges, and one more closes a cycle. With n = 5 and
  // 2 components, 3 edges make a forest and 4 do not.
  out.answer = g.edge_count() == n - k.count;
  out.witness.nodes_touched = k.witness.nodes_touched;
  out.witness.edges_scanned = k.witness.edges_scanned;
  out.witness.queue_peak = k.witness.queue_peak;
  return out;
}

namespace {

// An unsigned decimal label: an optional '+', then at least one digit, no
// overflow of 64 bits.
std::optional<std::uint64_t> read_label(std::string_view name) {
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Asks whether v * 10 + d fits before computing it: after 1844674407370955161 the digit 5
    // passes and 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Advances `index` past labels whose degree is not 1 (never moves back).
std::size_t next_leaf(const std::vector<std::uint64_t>& degree, std::size_t from) {
  while (from < degree.size() && degree[from] != 1) ++from;
  return from;
}

}  // namespace

// Strips the smallest leaf n - 2 times and records the neighbour it hung from. The path 2-0-1-3
// starts with degrees {2, 2, 1, 1}: leaf 2 gives 0, then 0 is itself a leaf and gives 1, so the
// sequence is {0, 1}.
std::variant<std::vector<std::uint64_t>, vko_runtime::Error> to_prufer_sequence(const vko_classes::Graph& g,
                                                                               RowView rows) {
  const std::size_t n = g.node_count();
  if (n < 2) return vko_runtime::Error::pointless_concept(kPruferTooSmall);
  if (!is_tree(g, rows).answer) return vko_runtime::Error(vko_runtime::ErrorKind::not_a_tree, kPruferNotATree);
  // label[i]: the label of node index i; node[l]: the index labelled l.
  std::vector<std::uint32_t> node(n, UINT32_MAX);
  for (std::size_t i = 0; i < n; ++i) {
    const auto l = read_label(g.node_name(i));
    // n labels, each below n and none repeated, are exactly 0 to n - 1, so node[] has no gap
    // afterwards. "3" and "+3" read as the same label and fail here as a duplicate.
    if (!l || *l >= n || node[*l] != UINT32_MAX) return vko_runtime::Error(vko_runtime::ErrorKind::key, kPruferBadLabels);
    node[*l] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::uint64_t> seq;
  if (n == 2) return seq;
  std::vector<std::uint32_t> label(n);
  for (std::size_t l = 0; l < n; ++l) label[node[l]] = static_cast<std::uint32_t>(l);
  // A simple tree's rows hold distinct neighbours and no self-loop.
  std::vector<std::uint64_t> degree(n);
  for (std::size_t l = 0; l < n; ++l) degree[l] = rows.row(node[l]).size();
  seq.reserve(n - 2);
  std::size_t index = next_leaf(degree, 0);
  std::size_t u = index;
  for (std::size_t step = 0; step + 2 < n; ++step) {
    std::size_t v = n;
    // Degree 0 marks a removed label; a leaf has just one neighbour not yet removed.
    for (std::uint32_t x : rows.row(node[u])) {
      if (degree[label[x]] != 0) {
        v = label[x];
        break;
      }
    }
    seq.push_back(v);
    degree[u] = 0;
    --degree[v];
    // Apart from u, no label below index was a leaf, so a v that drops to degree 1 there is the
    // new smallest leaf. A new leaf above index is met later by the forward scan.
    if (degree[v] == 1 && v < index) {
      u = v;
    } else {
      index = next_leaf(degree, index + 1);
      u = index;
    }
  }
  return seq;
}

std::variant<std::vector<std::pair<std::uint64_t, std::uint64_t>>, vko_runtime::Error> from_prufer_sequence(
    std::span<const std::uint64_t> sequence) {
  const std::uint64_t big_n = static_cast<std::uint64_t>(sequence.size()) + 2;
  for (std::uint64_t v : sequence) {
    if (v >= big_n)
      return vko_runtime::Error::general("Invalid Prufer sequence: Values must be between 0 and " +
                                         std::to_string(big_n - 1) + ", got " + std::to_string(v));
  }
  std::vector<std::uint64_t> degree(big_n, 1);
  // A label occurs once for each neighbour beyond its first, hence the start at 1.
  for (std::uint64_t v : sequence) ++degree[v];
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
  edges.reserve(big_n - 1);
  std::size_t index = next_leaf(degree, 0);
  std::size_t u = index;
  for (std::uint64_t v : sequence) {
    edges.emplace_back(std::min<std::uint64_t>(u, v), std::max<std::uint64_t>(u, v));
    --degree[v];
    --degree[u];
    if (v < index && degree[v] == 1) {
      u = v;
    } else {
      index = next_leaf(degree, index + 1);
      u = index;
    }
  }
  // The two labels left with degree 1: u and the next one found.
  std::uint64_t a = big_n, b = big_n;
  // For {3, 3} the loop emits (0, 3) and (1, 3), leaving labels 2 and 3. The ascending scan puts
  // the smaller label first.
  for (std::uint64_t l = 0; l < big_n; ++l) {
    if (degree[l] != 1) continue;
    if (a == big_n) {
      a = l;
    } else {
      b = l;
      break;
    }
  }
  edges.emplace_back(a, b);
  return edges;
}

}  // namespace vko_algorithms
