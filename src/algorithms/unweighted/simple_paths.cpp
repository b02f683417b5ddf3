// All simple paths between two nodes, and checks and weights of given paths.
#include <algorithm>
#include <unordered_set>

#include "algorithms/components/components.hpp"
#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {
namespace {

// Lists the simple paths between two nodes by backtracking, and answers questions about a path the
// caller already has: whether it is simple, what it weighs, whether its weights are integral. The
// work sits in templates over the store type; the public functions bind a Graph or a DiGraph and,
// where edge attributes are needed, pass a lambda that looks them up undirected or directed. Paths
// given by key resolve each key to an index first, while the index variants skip that and answer
// none when an index does not stand for the same integer node. No state outlives a call.
constexpr const char* kSimplePathsClaim = "O(|V|! / (|V|-k)!)";

// Depth-first enumeration with an explicit stack of (node, next row
// position). The target is never entered: a path is listed when the target
// turns up in the top node's row and the path so far has at most `limit`
// edges to it.
template <class Store>
AllSimplePathsResult enumerate(const Store& g, std::string_view source, std::string_view target,
                               HopCutoff cutoff, const char* label) {
  AllSimplePathsResult out;
  auto& w = out.witness;
  w.algorithm = label;
  w.complexity_claim = kSimplePathsClaim;
  const auto s = g.node_index(source);
  const auto t = g.node_index(target);
  // The label and claim are set before this return, so an unknown end still yields a labelled
  // witness beside the empty list.
  if (!s || !t) return out;
  // Equal ends give the one-node path whatever the cutoff, even 0; cycles back to the source are
  // not searched.
  if (*s == *t) {
    out.paths.push_back(KeyPath{std::string(source)});
    w.complexity_claim = "O(1)";
    w.nodes_touched = 1;
    w.queue_peak = 1;
    return out;
  }
  const std::size_t n = g.node_count();
  // A simple path over n nodes has at most n - 1 edges, so this default cuts nothing off: with 5
  // nodes the limit is 4.
  const std::uint64_t limit = cutoff ? *cutoff : (n == 0 ? 0 : n - 1);
  const auto rows = uw_detail::forward_rows(g);
  std::vector<std::uint8_t> visited(n);
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{static_cast<std::uint32_t>(*s), 0}};
  std::vector<std::uint32_t> path{static_cast<std::uint32_t>(*s)};
  // From here stack, path and visited move together: a node is marked exactly while it lies on the
  // current path.
  visited[*s] = 1;
  while (!stack.empty()) {
    w.queue_peak = std::max<std::uint64_t>(w.queue_peak, stack.size());
    // These are references into the stack's last element, so they must not be used after the pop
    // or the emplace below, either of which can invalidate them.
    auto& [u, p] = stack.back();
    const auto row = rows(u);
    if (p >= row.size()) {
      // Unmarking on the way back lets other paths run through this node; without it each node
      // could appear in one branch only. It has to come before the pop, while u still refers to a
      // live element.
      visited[u] = 0;
      stack.pop_back();
      path.pop_back();
      continue;
    }
    // The position advances before any push, so when the search returns to this node it resumes at
    // the next neighbour.
    const auto v = row[p++];
    ++w.edges_scanned;
    if (v >= n) continue;
    if (v == *t) {
      // path.size() counts nodes, which equals the edges once the target is appended: for [s, a]
      // the path s, a, t has 2 edges and passes with limit 2. With limit 0 even a direct edge is
      // refused.
      if (path.size() <= limit) {
        KeyPath keys = uw_detail::keys_of(g, std::span<const std::uint32_t>(path));
        keys.emplace_back(target);
        out.paths.push_back(std::move(keys));
        ++w.nodes_touched;
      }
      continue;
    }
    // Entering v would make the shortest completion path.size() + 1 edges long, so at the limit
    // there is no point in going deeper. With limit 2 and path [s, a], going on to b needs at
    // least 3 edges.
    if (visited[v] || path.size() >= limit) continue;
    visited[v] = 1;
    path.push_back(v);
    stack.emplace_back(v, 0);
    ++w.nodes_touched;
  }
  // The search finds paths in row order; sorting makes the result independent of the order in
  // which edges were inserted.
  std::stable_sort(out.paths.begin(), out.paths.end(), path_order_less);
  return out;
}

template <class Store>
bool simple_path_check(const Store& g, std::span<const std::string> path) {
  if (path.empty()) return false;
  if (path.size() == 1) return g.node_index(path[0]).has_value();
  const auto rows = uw_detail::forward_rows(g);
  std::unordered_set<std::size_t> seen;
  std::size_t prev = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto idx = g.node_index(path[i]);
    // insert reports false for an index already seen, so a, b, a fails here even when both edges
    // exist.
    if (!idx || !seen.insert(*idx).second) return false;
    if (i > 0 && !uw_detail::row_holds(rows(prev), *idx)) return false;
    prev = *idx;
  }
  return true;
}

// `attrs(u, v)`: the edge's attribute map, null when there is no such edge.
template <class Store, class Attrs>
std::optional<double> weight_along(const Store& g, std::span<const std::string> path,
                                   std::string_view weight, Attrs&& attrs) {
  double total = 0.0;
  // Returns before any lookup, so a single key that is no node also weighs 0.0.
  if (path.size() < 2) return total;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto u = g.node_index(path[i]);
    const auto v = g.node_index(path[i + 1]);
    // One unresolved key or missing edge voids the whole sum. Repeated nodes are accepted: a, b, a
    // adds the edge's weight twice in an undirected graph.
    if (!u || !v) return std::nullopt;
    const vko_runtime::AttrMapRef map = attrs(*u, *v);
    if (map == nullptr) return std::nullopt;
    total += general_weight(map, weight);
  }
  return total;
}

// Unlike weight_along, this passes over unknown keys, missing edges and absent attributes, so true
// does not mean that the path exists.
template <class Store, class Attrs>
bool integral_along(const Store& g, std::span<const std::string> path, std::string_view weight,
                    Attrs&& attrs) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto u = g.node_index(path[i]);
    const auto v = g.node_index(path[i + 1]);
    if (!u || !v) continue;
    const vko_runtime::AttrMapRef map = attrs(*u, *v);
    if (map == nullptr) continue;
    const auto it = map->find(weight);
    if (it == map->end()) continue;
    if (!it->second.is_bool() && !it->second.is_int()) return false;
  }
  return true;
}

// Whether index i can be used by the integer fast paths.
template <class Store>
bool index_identical(const Store& g, std::uint64_t i) {
  // The bound is tested first, so the store is not asked about a position past its last node.
  return i < g.node_count() && g.node_index_matches_int(static_cast<std::size_t>(i));
}

template <class Store, class Attrs>
std::optional<IndexPathWeight> sum_by_indices(const Store& g, std::span<const std::uint64_t> path,
                                              std::string_view weight, Attrs&& attrs) {
  if (path.size() < 2) return std::nullopt;
  IndexPathWeight sum;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const std::uint64_t a = path[i], b = path[i + 1];
    if (!index_identical(g, a) || !index_identical(g, b)) return std::nullopt;
    const vko_runtime::AttrMapRef map = attrs(a, b);
    if (map == nullptr) return std::nullopt;
    const auto it = map->find(weight);
    if (it == map->end()) return std::nullopt;
    const vko_runtime::RoveVazir& value = it->second;
    if (const double* f = value.if_float()) {
      if (!sum.is_float) {
        sum.is_float = true;
        // Carries the integer sum over once, at the first float. Weights 2, 3, 0.5, 1 give integer
        // 5, then real 5.0, 5.5 and 6.5; integer stays at 5 and no longer counts.
        sum.real = static_cast<double>(sum.integer);
      }
      sum.real += *f;
    } else if (const std::int64_t* k = value.if_int()) {
      // After the switch integers are added as doubles, so the overflow check matters only while
      // the sum is still integral.
      if (sum.is_float) {
        sum.real += static_cast<double>(*k);
      } else if (__builtin_add_overflow(sum.integer, *k, &sum.integer)) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return sum;
}

template <class Store, class Attrs>
std::optional<bool> exists_by_indices(const Store& g, std::span<const std::uint64_t> path,
                                      Attrs&& attrs) {
  // All indices are checked before any edge, so none takes precedence over false: if 0 to 5 is no
  // edge and 99 is out of range, the path 0, 5, 99 gives none. Writing i + 1 < size also keeps an
  // empty path from wrapping around; with fewer than two indices neither loop runs and the answer
  // is true.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!index_identical(g, path[i]) || !index_identical(g, path[i + 1])) return std::nullopt;
  }
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (attrs(path[i], path[i + 1]) == nullptr) return false;
  }
  return true;
}

}  // namespace

AllSimplePathsResult all_simple_paths(const Graph& g, std::string_view source,
                                      std::string_view target, HopCutoff cutoff) {
  return enumerate(g, source, target, cutoff, "all_simple_paths");
}

AllSimplePathsResult all_simple_paths_directed(const DiGraph& g, std::string_view source,
                                               std::string_view target, HopCutoff cutoff) {
  return enumerate(g, source, target, cutoff, "all_simple_paths_directed");
}

bool is_simple_path(const Graph& g, std::span<const std::string> path) {
  return simple_path_check(g, path);
}

bool is_simple_path_directed(const DiGraph& g, std::span<const std::string> path) {
  return simple_path_check(g, path);
}

std::optional<double> path_weight(const Graph& g, std::span<const std::string> path,
                                  std::string_view weight) {
  return weight_along(g, path, weight,
                      [&](std::size_t u, std::size_t v) { return undirected_edge_attrs(g, u, v); });
}

std::optional<double> path_weight_directed(const DiGraph& g, std::span<const std::string> path,
                                           std::string_view weight) {
  // The earlier node is passed as u, so an arc that exists only in the opposite direction does not
  // count.
  return weight_along(g, path, weight,
                      [&](std::size_t u, std::size_t v) { return directed_edge_attrs(g, u, v); });
}

bool is_path_graph(const Graph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return false;
  const auto rows = uw_detail::forward_rows(g);
  for (std::size_t i = 0; i < n; ++i) {
    // Must run before the single-node shortcut, which would otherwise accept one node with a
    // self-loop.
    if (uw_detail::row_holds(rows(i), i)) return false;
  }
  if (n == 1) return true;
  std::size_t ends = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t degree = rows(i).size();
    if (degree == 1) {
      ++ends;
    } else if (degree != 2) {
      return false;
    }
  }
  // Degrees alone are not enough: a separate edge and a triangle have degrees 1, 1, 2, 2, 2 and
  // pass the count, and only the connectivity search rejects them. It comes last because it is
  // needed only when the degrees fit.
  return ends == 2 && is_connected(g).connected;
}

}  // namespace vko_algorithms

namespace vko_algorithms {

std::optional<IndexPathWeight> sum_path_weight_by_indices(const Graph& g,
                                                          std::span<const std::uint64_t> path,
                                                          std::string_view weight) {
  return sum_by_indices(g, path, weight,
                        [&](std::size_t u, std::size_t v) { return undirected_edge_attrs(g, u, v); });
}

std::optional<IndexPathWeight> sum_path_weight_by_indices_directed(
    const DiGraph& g, std::span<const std::uint64_t> path, std::string_view weight) {
  return sum_by_indices(g, path, weight,
                        [&](std::size_t u, std::size_t v) { return directed_edge_attrs(g, u, v); });
}

bool path_weights_integral(const Graph& g, std::span<const std::string> path,
                           std::string_view weight) {
  return integral_along(g, path, weight,
                        [&](std::size_t u, std::size_t v) { return undirected_edge_attrs(g, u, v); });
}

bool path_weights_integral_directed(const DiGraph& g, std::span<const std::string> path,
                                    std::string_view weight) {
  return integral_along(g, path, weight,
                        [&](std::size_t u, std::size_t v) { return directed_edge_attrs(g, u, v); });
}

std::optional<bool> path_exists_by_indices(const Graph& g, std::span<const std::uint64_t> path) {
  return exists_by_indices(
      g, path, [&](std::size_t u, std::size_t v) { return undirected_edge_attrs(g, u, v); });
}

std::optional<bool> path_exists_by_indices_directed(const DiGraph& g,
                                                    std::span<const std::uint64_t> path) {
  return exists_by_indices(
      g, path, [&](std::size_t u, std::size_t v) { return directed_edge_attrs(g, u, v); });
}

}  // namespace vko_algorithms
