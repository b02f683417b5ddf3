// Chains, rings, wheels, clique chains, trees, lattices and the
// Dorogovtsev-Goltsev-Mendes graph.
#include <algorithm>
#include <string>

#include "generators/classic_fill.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators::classic {

using namespace detail;
using Count = std::optional<std::uint64_t>;

// An edge's two numbers are positions in names, so names must be in the order the edges were
// numbered by. Both vectors are taken by value, since the names may be rewritten here and the
// edges are handed on.
Graph detail::named_graph(std::vector<std::string> names, std::vector<IndexPair> edges, NameKey key) {
  // A null key leaves the names as built. Renaming happens in place and before the nodes go in, so
  // positions, and with them the edges, still hold.
  if (key)
    for (std::string& name : names) name = key(name);
  Graph g(vko_runtime::CompatibilityMode::strict);
  g.reserve_capacity(names.size(), 0);  // the edges' room comes with them
  g.extend_nodes_unrecorded(std::span<const std::string>(names));
  // Distinct pairs (the usual case) are laid out at once, their keys filed
  // when first needed; a batch that repeats a pair goes in edge by edge.
  if (!g.extend_fresh_index_pairs_unrecorded(std::move(edges))) g.extend_existing_index_pairs_unrecorded(std::move(edges));
  return g;
}

namespace {

// The callers test n against the node limit and the memory estimate before they come here.
Graph rary_tree(std::uint64_t r, std::uint64_t n) { return distinct_int_graph(n, rary_tree_edges(r, n)); }

std::string decimal(std::uint64_t v) {
  std::string out;
  vko_runtime::append_decimal(out, v);
  return out;
}

}  // namespace

// Node 0 is the hub and 1 .. n - 1 the rim. Sizes 0 and 1 have no edges, and size 2 is the single
// spoke (0, 1).
Built wheel_graph(std::uint64_t n) {
  // The node limit is tested first, so 2 * n is computed on a bounded n.
  if (!nodes(n) || !store_fits_memory(n, 2 * n)) return too_large();
  std::vector<IndexPair> edges;
  if (n == 2) edges.emplace_back(0, 1);
  if (n >= 3) {
    edges.reserve(2 * (n - 1));
    for (std::uint64_t i = 1; i < n; ++i) edges.push_back(pair(0, i));
    for (std::uint64_t i = 1; i + 1 < n; ++i) edges.push_back(pair(i, i + 1));
    // Closes the rim. At n = 3 the rim is just nodes 1 and 2, so this adds (2, 1) after (1, 2);
    // that repeat is why the list goes to int_graph and not to distinct_int_graph.
    edges.push_back(pair(n - 1, 1));
  }
  return int_graph(n, std::move(edges));
}

// The rails are 0 .. n - 1 and n .. 2n - 1, with a rung from i to n + i. That makes 2(n - 1) rail
// edges and n rungs, the 3n - 2 reserved below; n = 1 leaves one rung.
Built ladder_graph(std::uint64_t n) {
  if (n == 0) return refused("n must be >= 1");
  Count total = nodes(mul(n, 2));
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, 3 * n - 2, *total)) return too_large();
  for (std::uint64_t i = 0; i + 1 < n; ++i) {
    edges.push_back(pair(i, i + 1));
    edges.push_back(pair(n + i, n + i + 1));
  }
  for (std::uint64_t i = 0; i < n; ++i) edges.push_back(pair(i, n + i));
  return distinct_int_graph(*total, std::move(edges));
}

// As the ladder, but both rails close into rings. At n = 2 the steps 0 to 1 and 1 to 0 would be
// the same edge, so n >= 3 is what lets the list count as distinct.
Built circular_ladder_graph(std::uint64_t n) {
  if (n < 3) return refused("n must be >= 3");
  Count total = nodes(mul(n, 2));
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, 3 * n, *total)) return too_large();
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t b = add_mod(i, 1, n);
    edges.push_back(pair(i, b));
    edges.push_back(pair(i + n, b + n));
    edges.push_back(pair(i, i + n));
  }
  return distinct_int_graph(*total, std::move(edges));
}

// A ring of m nodes, then a tail of n nodes hung on node m - 1. Ring, joint and tail have m + 1 +
// (n - 1) edges, as many as there are nodes: m = 3, n = 2 gives (0, 1), (1, 2), (2, 0), (2, 3),
// (3, 4).
Built tadpole_graph(std::uint64_t m, std::uint64_t n) {
  if (m < 3) return refused("m must be >= 3");
  Count total = nodes(add(m, n));
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, *total, *total)) return too_large();
  for (std::uint64_t i = 0; i < m; ++i) edges.push_back(pair(i, (i + 1) % m));
  if (n > 0) edges.push_back(pair(m - 1, m));
  for (std::uint64_t j = m; j + 1 < *total; ++j) edges.push_back(pair(j, j + 1));
  return distinct_int_graph(*total, std::move(edges));
}

Built lollipop_graph(std::uint64_t m, std::uint64_t n) {
  if (m < 2) return refused("m must be >= 2");
  Count total = nodes(add(m, n));
  std::vector<IndexPair> edges;
  // The clique's edge count is dereferenced only after total is known to be set, which bounds m.
  if (!total || !reserve_pairs(edges, add(*clique_edges(m), n), *total)) return too_large();
  clique_pairs(edges, 0, m);
  if (n > 0) edges.push_back(pair(m - 1, m));
  for (std::uint64_t j = m; j + 1 < *total; ++j) edges.push_back(pair(j, j + 1));
  return distinct_int_graph(*total, std::move(edges));
}

// The first clique takes nodes 0 .. n1 - 1, the path the next n2, and the second clique the n1
// after those.
Built barbell_graph(std::uint64_t n1, std::uint64_t n2) {
  if (n1 < 2) return refused("n1 must be >= 2");
  Count total = nodes(mul(n1, 2));
  if (total) total = nodes(add(*total, n2));
  if (!total) return too_large();
  std::vector<IndexPair> edges;
  if (!reserve_pairs(edges, add(2 * *clique_edges(n1), n2 + 1), *total)) return too_large();
  clique_pairs(edges, 0, n1);
  // Written as l + 1 < n2 because n2 - 1 would wrap round at n2 = 0.
  for (std::uint64_t l = 0; l + 1 < n2; ++l) edges.push_back(pair(n1 + l, n1 + l + 1));
  clique_pairs(edges, n1 + n2, n1);
  // With no path, node n1 is already the second clique's first node, so this edge joins the
  // cliques directly. Otherwise it enters the path and the next line leaves it; either way path
  // and joints make n2 + 1 edges.
  edges.push_back(pair(n1 - 1, n1));
  if (n2 > 0) edges.push_back(pair(n1 + n2 - 1, n1 + n2));
  return distinct_int_graph(*total, std::move(edges));
}

Built chordal_cycle_graph(std::uint64_t n) {
  if (n == 0) return refused("n must be >= 1");
  std::vector<IndexPair> edges;
  if (!nodes(n) || !reserve_pairs(edges, 2 * n, n)) return too_large();
  const std::uint64_t one = n > 1 ? 1 : 0;  // 1 mod n
  for (std::uint64_t i = 0; i < n; ++i) {
    edges.push_back(pair(i, add_mod(i, one, n)));
    // At n = 3 a step of 2 is a step of 1 backwards and would add nothing new. At n = 4 the chords
    // still come twice, (0, 2) and (2, 0), so the result goes through int_graph.
    if (n >= 4) edges.push_back(pair(i, add_mod(i, 2, n)));
  }
  return int_graph(n, std::move(edges));
}

Built circulant_graph(std::uint64_t n, std::span<const std::uint64_t> offsets) {
  if (n == 0) return refused("n must be >= 1");
  std::vector<IndexPair> edges;
  if (!nodes(n) || !reserve_pairs(edges, mul(n, offsets.size()), n)) return too_large();
  // Each offset reduced once: (c + o mod n) mod n.
  std::vector<std::uint64_t> steps(offsets.begin(), offsets.end());
  for (std::uint64_t& o : steps) o %= n;
  for (std::uint64_t c = 0; c < n; ++c)
    for (std::uint64_t o : steps) {
      const std::uint64_t t = add_mod(c, o, n);
      // An offset that is a multiple of n has become 0 and would tie each node to itself; it is
      // dropped here and passed over in the check below.
      if (t != c) edges.push_back(pair(c, t));
    }
  // A pair comes twice only from a step met again, or with its negative
  // (n/2 is its own): the distinct steps up to sign, each once, give each
  // pair once.
  std::vector<std::uint64_t> sides;
  bool distinct = true;
  for (std::uint64_t o : steps) {
    if (o == 0) continue;
    // With n = 8 and step 4, node 0 gives (0, 4) and node 4 gives (4, 0).
    distinct = distinct && 2 * o != n;
    // Folds a step and its negative onto one value: for n = 10, steps 3 and 7 both become 3, since
    // 7 from node 3 leads back to 0. After the sort, equal values stand side by side.
    sides.push_back(std::min(o, n - o));
  }
  std::sort(sides.begin(), sides.end());
  distinct = distinct && std::adjacent_find(sides.begin(), sides.end()) == sides.end();
  return distinct ? distinct_int_graph(n, std::move(edges)) : int_graph(n, std::move(edges));
}

// Node 0 is shared by n cliques of k nodes, so each blade owns k - 1 nodes. With k = 3 and n = 2
// the blades are {1, 2} and {3, 4}, giving 5 nodes and 6 edges.
Built windmill_graph(std::uint64_t k, std::uint64_t n) {
  if (k < 2) return refused("k must be >= 2");
  if (n == 0) return int_graph(1, {});
  const std::uint64_t blade = k - 1;
  Count total = nodes(mul(n, blade));
  if (total) total = nodes(add(*total, 1));
  if (!total) return too_large();
  std::vector<IndexPair> edges;  // blade < 2^32 here
  if (!reserve_pairs(edges, mul(n, blade + *clique_edges(blade)), *total)) return too_large();
  for (std::uint64_t b = 0; b < n; ++b) {
    const std::uint64_t first = b * blade + 1;
    for (std::uint64_t x = first; x < first + blade; ++x) edges.push_back(pair(0, x));
    clique_pairs(edges, first, blade);
  }
  return distinct_int_graph(*total, std::move(edges));
}

// Node m of clique c has number c * clique_size + m and name "c_m"; the names are pushed in that
// order because named_graph matches them to edges by position.
Built ring_of_cliques(std::uint64_t num_cliques, std::uint64_t clique_size, NameKey key) {
  if (num_cliques < 2) return refused("num_cliques must be >= 2");
  if (clique_size < 2) return refused("clique_size must be >= 2");
  Count total = nodes(mul(num_cliques, clique_size));
  if (!total) return too_large();
  std::vector<IndexPair> edges;
  if (!reserve_pairs(edges, mul(num_cliques, *clique_edges(clique_size) + 1), *total, kNamedNodeBytes)) return too_large();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(*total));
  for (std::uint64_t c = 0; c < num_cliques; ++c) {
    std::string prefix = decimal(c) + "_";
    for (std::uint64_t m = 0; m < clique_size; ++m) names.push_back(prefix + decimal(m));
    clique_pairs(edges, c * clique_size, clique_size);
  }
  // Links the last node of a clique to the first of the next, the last clique wrapping to node 0:
  // for 3 cliques of 4, c = 2 gives (11, 0). As a clique has at least two nodes, two cliques get
  // two different links.
  for (std::uint64_t c = 0; c < num_cliques; ++c)
    edges.push_back(pair(c * clique_size + clique_size - 1, (c + 1) % num_cliques * clique_size));
  return named_graph(std::move(names), std::move(edges), key);
}

Built generalized_petersen_graph(std::uint64_t n, std::uint64_t k) {
  if (n < 3) return refused("n must be >= 3");
  // n / 2 + n % 2 is n / 2 rounded up, so n = 5 admits k = 1 and 2, and n = 6 the same. A k of
  // exactly n / 2 would make inner nodes j and j + k name their edge twice.
  if (k == 0 || k >= n / 2 + n % 2) return refused("k must be 1 <= k < n/2");
  Count total = nodes(mul(n, 2));
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, 3 * n, *total)) return too_large();
  for (std::uint64_t i = 0; i < n; ++i) edges.push_back(pair(i, add_mod(i, 1, n)));
  for (std::uint64_t j = 0; j < n; ++j) edges.push_back(pair(n + j, n + add_mod(j, k, n)));
  for (std::uint64_t i = 0; i < n; ++i) edges.push_back(pair(i, n + i));
  return distinct_int_graph(*total, std::move(edges));
}

Built balanced_tree(std::uint64_t r, std::uint64_t h) {
  if (r == 0 || h == 0) return int_graph(1, {});
  Count total = 1;
  // With r = 1 a level never grows, so the loop below would take a turn for each of h levels; the
  // chain's h + 1 nodes are counted directly.
  if (r == 1) {
    total = nodes(add(h, 1));
  } else {
    // 1 + r + ... + r^h; past the node limit within 32 levels.
    Count level = 1;
    for (std::uint64_t depth = 0; depth < h && total; ++depth) {
      // Dereferencing level is sound: when it overflows, total becomes empty too and the loop
      // ends. For r = 2, h = 3 the levels 2, 4, 8 bring total to 3, 7, 15.
      level = mul(*level, r);
      total = level ? nodes(add(*total, *level)) : std::nullopt;
    }
  }
  if (!total || !store_fits_memory(*total, *total)) return too_large();
  return rary_tree(r, *total);
}

Built full_rary_tree(std::uint64_t r, std::uint64_t n) {
  if (!nodes(n) || !store_fits_memory(n, n)) return too_large();
  return rary_tree(r, n);
}

Built binomial_tree(std::uint64_t order) {
  if (order >= 32) return too_large();
  const std::uint64_t n = std::uint64_t{1} << order;
  if (!nodes(n) || !store_fits_memory(n, n)) return too_large();
  std::vector<IndexPair> edges;
  edges.reserve(static_cast<std::size_t>(n - 1));
  // Starts at 1 because __builtin_clzll is undefined for 0, which is the root anyway. The parent
  // of i is i without its highest set bit: 6 (110) hangs from 2 (010), and 4 from 0.
  for (std::uint64_t i = 1; i < n; ++i) {
    const std::uint64_t high = std::uint64_t{1} << (63 - __builtin_clzll(i));
    edges.push_back(pair(i & ~high, i));
  }
  return distinct_int_graph(n, std::move(edges));
}

Built hypercube_graph(std::uint64_t n) {
  if (n >= 32) return too_large();
  const std::uint64_t total = std::uint64_t{1} << n;
  if (!nodes(total) || !store_fits_memory(total, n * (total / 2))) return too_large();
  std::vector<IndexPair> edges;
  edges.reserve(static_cast<std::size_t>(n * (total / 2)));
  for (std::uint64_t c = 0; c < total; ++c)
    for (std::uint64_t j = 0; j < n; ++j) {
      const std::uint64_t d = c ^ (std::uint64_t{1} << j);
      // Flipping a bit leads from either end to the other, so the edge is kept from its lower end
      // alone: 5 (101) keeps 7 (111), while its edge to 4 (100) was pushed at c = 4. This leaves n
      // * total / 2 edges.
      if (c < d) edges.push_back(pair(c, d));
    }
  return distinct_int_graph(total, std::move(edges));
}

Built grid_graph(std::span<const std::uint64_t> dim, NameKey key) {
  if (dim.empty()) return null_graph();
  for (std::uint64_t len : dim)
    if (len == 0) return null_graph();
  Count total = 1;
  for (std::uint64_t len : dim) total = total ? nodes(mul(*total, len)) : std::nullopt;
  if (!total) return too_large();
  const std::size_t d = dim.size();
  std::vector<std::uint64_t> stride(d, 1);
  // How far a node number moves for one step along each axis: dim {2, 3, 4} gives strides {12, 4,
  // 1}. The early returns ensure d >= 1, so d - 1 cannot wrap.
  for (std::size_t m = d - 1; m > 0; --m) stride[m - 1] = stride[m] * dim[m];
  std::vector<IndexPair> edges;
  if (!reserve_pairs(edges, mul(*total, d), *total, d > 1 ? kNamedNodeBytes : 0)) return too_large();
  std::vector<std::uint64_t> coord(d, 0);  // of x, last coordinate fastest
  std::vector<std::string> names;
  if (d > 1) names.reserve(static_cast<std::size_t>(*total));
  for (std::uint64_t x = 0; x < *total; ++x) {
    if (d > 1) {
      // This local string hides the NameKey parameter inside the block; the parameter is applied
      // at the end, by named_graph.
      std::string key;
      for (std::size_t m = 0; m < d; ++m) {
        if (m) key.push_back(',');
        vko_runtime::append_decimal(key, coord[m]);
      }
      names.push_back(std::move(key));
    }
    for (std::size_t m = 0; m < d; ++m)
      if (coord[m] + 1 < dim[m]) edges.push_back(pair(x, x + stride[m]));
    // Counts coord up with carry, in step with x: with dim {2, 3}, (0, 2) overflows its last place
    // and becomes (1, 0). The break stops the carry at the first place that still fits.
    for (std::size_t m = d; m-- > 0;) {
      if (++coord[m] < dim[m]) break;
      coord[m] = 0;
    }
  }
  // One dimension is a plain chain with integer nodes; no names were built and key is not used.
  if (d == 1) return distinct_int_graph(*total, std::move(edges));
  return named_graph(std::move(names), std::move(edges), key);
}

// Node (i, j) has number i * n + j, so its neighbours are 1 and n further on. The 2 * m * n edges
// reserved are an upper bound, as the last row and column have fewer.
Built grid_2d_graph(std::uint64_t m, std::uint64_t n, NameKey key) {
  if (m == 0 || n == 0) return null_graph();
  Count total = nodes(mul(m, n));
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, 2 * *total, *total, kNamedNodeBytes)) return too_large();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(*total));
  for (std::uint64_t i = 0; i < m; ++i) {
    std::string row = decimal(i) + ",";
    for (std::uint64_t j = 0; j < n; ++j) {
      const std::uint64_t l = i * n + j;
      names.push_back(row + decimal(j));
      if (j + 1 < n) edges.push_back(pair(l, l + 1));
      if (i + 1 < m) edges.push_back(pair(l, l + n));
    }
  }
  return named_graph(std::move(names), std::move(edges), key);
}

Built dorogovtsev_goltsev_mendes_graph(std::uint64_t n) {
  // 3^n edges and (3^n + 3) / 2 nodes after n generations.
  Count edges_total = 1;
  // Stops at the first overflow, so a huge n does not mean a long loop.
  for (std::uint64_t g = 0; g < n && edges_total; ++g) edges_total = mul(*edges_total, 3);
  Count total = edges_total ? add(*edges_total, 3) : std::nullopt;
  if (total) total = nodes(*total / 2);
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, edges_total, *total)) return too_large();
  // A generation walks the edges as the store lists them: node by node, each
  // row in order, every edge from its lower end (the rows only grow, and a
  // new node's two neighbours are older than it). The rows are the store's
  // own, laid out once with room for each node's final degree: 2^n for
  // nodes 0 and 1, 2^(n - g + 1) for a node made in generation g (n is at
  // most 20 here).
  vko_classes::FlatRows rows;
  rows.add_rows(static_cast<std::size_t>(*total));
  {
    std::vector<std::uint32_t> degree(static_cast<std::size_t>(*total));
    degree[0] = degree[1] = std::uint32_t{1} << n;
    std::size_t label = 2;
    std::uint64_t made = 1;  // edges of generation g - 1 = nodes made in g
    // For n = 2 the degrees are 4, 4, then 4 for the node of generation 1 and 2 for the three of
    // generation 2: 18 in all, twice the 9 edges.
    for (std::uint64_t g = 1; g <= n; ++g, made *= 3)
      for (std::uint64_t i = 0; i < made; ++i) degree[label++] = std::uint32_t{1} << (n - g + 1);
    rows.reserve_entries(degree);
  }
  // Keeps edges and rows telling the same graph: an edge enters the list once and the rows of both
  // its ends.
  auto link = [&](std::uint64_t u, std::uint64_t v) {
    edges.push_back(pair(u, v));
    rows.push(static_cast<std::size_t>(u), static_cast<std::uint32_t>(v));
    rows.push(static_cast<std::size_t>(v), static_cast<std::uint32_t>(u));
  };
  link(0, 1);
  std::uint64_t label = 2;
  std::vector<IndexPair> walk;
  for (std::uint64_t g = 1; g <= n; ++g) {
    // The generation's edges are copied out before any link, because link grows the rows being
    // read and its new edges must wait for the next generation.
    walk.clear();
    for (std::uint64_t u = 0; u < label; ++u)
      for (const std::uint32_t v : rows[static_cast<std::size_t>(u)])
        if (v > u) walk.push_back(pair(u, v));
    // Each old edge gets a new node tied to both its ends, so the edge count triples: (0, 1) first
    // brings (2, 0) and (2, 1).
    for (auto [u, v] : walk) {
      link(label, u);
      link(label, v);
      ++label;
    }
  }
  return Graph::with_int_edges(vko_runtime::CompatibilityMode::strict, std::move(rows), std::move(edges));
}

}  // namespace vko_generators::classic
