// grid_2d_graph_core, grid_graph_core and kneser_graph_core: whole lattices
// and Kneser graphs filled into a new store through its fill interface,
// nodes addressed by computed indices (never looked up by name), one summary
// record for the grids, none for Kneser.
#include "generators/lattice.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/beside_thread.hpp"
#include "classes/flat_rows.hpp"
#include "classes/graph_fill.hpp"
#include "classes/tuple_key.hpp"
#include "generators/combinations.hpp"
#include "generators/store_estimate.hpp"
#include "runtime/huge_pages.hpp"

namespace vko_generators {

using vko_classes::FlatRows;
using vko_classes::Graph;
using vko_classes::GraphError;
using vko_classes::GraphErrorKind;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_classes::saturating_add;
using vko_classes::StoreResult;
using vko_runtime::EvidenceTerm;

namespace {

constexpr std::uint64_t kMaxStoreEntries = std::uint64_t{3} << 30;

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// What a node named by a tuple of `items` ints takes beyond an int node:
// its key text, and the tuple and its display entry in Python.
std::uint64_t tuple_node_bytes(std::uint64_t items) noexcept {
  return saturating_add(64, saturating_product(items, 20));
}

// std::bad_alloc for a lattice the store cannot index, or one that would
// not fit the memory the process may count on (nodes named by tuples of
// `items` ints, `fixed` bytes of scratch beside), before anything is built.
void require_storable(std::uint64_t nodes, std::uint64_t edges, std::uint64_t items = 2, std::uint64_t fixed = 0) {
  if (nodes > kMaxStoreEntries || edges > kMaxStoreEntries) throw std::bad_alloc();
  require_store_fits_memory(nodes, edges, tuple_node_bytes(items), fixed);
}

// Runs `names` (filling a lattice's nodes, and nothing else of the store)
// beside `rest` (laying its edges out apart from the store), for a lattice
// of many nodes where a second thread may start; else one after the other.
// The names, the longer part, stay on this thread, already running: the
// second thread's start delays the shorter part only. Once both are done,
// what `rest` threw is thrown here, else what `names` threw.
template <class Names, class Rest>
void beside_names(std::uint64_t nodes, Names&& names, Rest&& rest) {
  constexpr std::uint64_t kThreadedNodes = std::uint64_t{1} << 15;
  std::exception_ptr names_failed, rest_failed;
  vko_classes::run_beside(
      nodes >= kThreadedNodes,
      [&] {
        try {
          rest();
        } catch (...) {
          rest_failed = std::current_exception();
        }
      },
      [&] {
        try {
          names();
        } catch (...) {
          names_failed = std::current_exception();
        }
      });
  if (rest_failed) std::rethrow_exception(rest_failed);
  if (names_failed) std::rethrow_exception(names_failed);
}

// A lattice's edges laid out apart from the store: its rows, its edge keys
// in storage order and their endpoint flags, placed once the nodes are in
// (the keys then wait in the store until first needed, as a fresh index
// batch leaves them).
struct LaidOutEdges {
  FlatRows rows;
  std::vector<IndexPair> keys;
  std::vector<bool> flipped;
  bool loops = false;  // some keys are self-loops

  void place_into(Graph& g) {
    if (keys.empty()) return;
    if (!g.place_laid_out_edges(std::move(rows), std::move(keys), std::move(flipped), loops))
      throw std::logic_error("lattice edges do not fit its store");
  }
};

// The product of the axes, the last one the slowest factor: node x has
// coordinate (x / stride[t]) % L_t along axis t of length L_t (the first axis
// runs fastest). Each axis is a path, closed into a cycle when periodic (L =
// 2: the one edge, L = 1: a self-loop). Its rows are read off a node's
// coordinates: taken by the edge view (nodes walked in order, each row's
// entries not walked yet), row x is its neighbours below x ascending, then
// those from x on in the product's row order, axis by axis from the
// slowest: along an axis, coordinate 0 meets 1 and, on a cycle of three or
// more nodes, L - 1; any other coordinate c but the last meets c + 1. A
// self-loop is met once, at the slowest axis that makes one.
struct ProductState {
  std::span<const std::uint64_t> length;
  std::span<const bool> periodic;
  std::vector<std::uint64_t> stride;
  bool loop = false;  // every node carries a self-loop

  ProductState(std::span<const std::uint64_t> dims, std::span<const bool> wrap)
      : length(dims), periodic(wrap), stride(dims.size()) {
    std::uint64_t s = 1;
    for (std::size_t t = 0; t < dims.size(); ++t) {
      stride[t] = s;
      s *= dims[t];
      loop = loop || (dims[t] == 1 && wrap[t]);
    }
  }

  // Calls visit(p) for each entry p >= x of row x (coordinates `c`) in row
  // order: the edges (x, p) of the edge view.
  template <class Visit>
  void edges_from(std::uint64_t x, std::span<const std::uint64_t> c, Visit&& visit) const {
    bool looped = false;
    for (std::size_t t = length.size(); t-- > 0;) {
      const std::uint64_t l = length[t];
      if (l == 1) {
        if (periodic[t] && !looped) {
          looped = true;
          visit(x);
        }
      } else if (c[t] == 0) {
        visit(x + stride[t]);
        if (l >= 3 && periodic[t]) visit(x + (l - 1) * stride[t]);
      } else if (c[t] + 1 < l) {
        visit(x + stride[t]);
      }
    }
  }

  // Steps the coordinates `c` (first axis fastest) to the next node's.
  void advance(std::span<std::uint64_t> c) const noexcept {
    for (std::size_t t = 0; t < length.size(); ++t) {
      if (++c[t] < length[t]) return;
      c[t] = 0;
    }
  }
};

// Fills the nodes "(k / n, k % n)", k = 0 .. count - 1, into `g` (new).
void fill_grid_names(Graph& g, std::uint64_t count, std::uint64_t n) {
  vko_classes::GridKeys keys(n);
  g.fill_written_nodes(static_cast<std::size_t>(count), keys);
}

// The edges of an m x n grid in order, each as named (a, b): from every node
// below the first row to the one above it (a = n .. mn - 1, b = a - n), then
// from every node right of the first column to the one on its left (b = a -
// 1), counted up without division.
class GridEdges {
 public:
  GridEdges(std::uint64_t n, std::uint64_t vertical) : n_(n), vertical_(vertical) {}

  std::pair<NodeIndex, NodeIndex> next() noexcept {
    if (t_ < vertical_) {
      const std::uint64_t a = n_ + t_++;
      return {static_cast<NodeIndex>(a), static_cast<NodeIndex>(a - n_)};
    }
    const std::uint64_t a = a_;
    if (++j_ == n_) {
      j_ = 1;
      a_ += 2;
    } else {
      ++a_;
    }
    return {static_cast<NodeIndex>(a), static_cast<NodeIndex>(a - 1)};
  }

 private:
  std::uint64_t n_, vertical_, t_ = 0;
  std::uint64_t a_ = 1, j_ = 1;  // the next horizontal edge's a, and its column
};

// The key of an undirected edge: the lower index first.
IndexPair edge_key(NodeIndex a, NodeIndex b) noexcept { return a <= b ? IndexPair{a, b} : IndexPair{b, a}; }

}  // namespace

Graph grid_2d_graph_core(vko_runtime::CompatibilityMode mode, std::uint64_t m, std::uint64_t n) {
  const std::uint64_t nodes = saturating_product(m, n);
  const std::uint64_t vertical = m == 0 ? 0 : saturating_product(m - 1, n);
  const std::uint64_t horizontal = n == 0 ? 0 : saturating_product(n - 1, m);
  const std::uint64_t edges = saturating_add(vertical, horizontal);
  require_storable(nodes, edges);
  Graph g(mode);
  if (nodes > 0) {
    // Node k is (k / n, k % n).
    const auto names = [&] { fill_grid_names(g, nodes, n); };
    // The rows, endpoint flags and edge keys, beside the names.
    LaidOutEdges laid;
    const auto rest = [&] {
      laid.rows.add_rows(nodes);
      std::vector<std::uint32_t> degree(nodes);
      for (std::uint64_t i = 0; i < m; ++i)
        for (std::uint64_t j = 0; j < n; ++j)
          degree[i * n + j] = static_cast<std::uint32_t>((i > 0) + (i + 1 < m) + (j > 0) + (j + 1 < n));
      laid.rows.reserve_entries(degree);
      // Every edge runs from the later node to the earlier: all are flipped.
      vko_runtime::reserve_written_whole(laid.keys, static_cast<std::size_t>(edges));
      GridEdges walk(n, vertical);
      for (std::uint64_t e = 0; e < edges; ++e) {
        const auto [a, b] = walk.next();
        laid.keys.push_back(edge_key(a, b));
      }
      laid.flipped.assign(static_cast<std::size_t>(edges), true);
      // Row k = (i, j) lists its neighbours in edge order, written row by row:
      // the vertical edges come first (the one to k - n before the one from
      // k + n), then the horizontal ones (to k - 1, then from k + 1).
      for (std::uint64_t i = 0, k = 0; i < m; ++i) {
        for (std::uint64_t j = 0; j < n; ++j, ++k) {
          if (i > 0) laid.rows.push(k, static_cast<NodeIndex>(k - n));
          if (i + 1 < m) laid.rows.push(k, static_cast<NodeIndex>(k + n));
          if (j > 0) laid.rows.push(k, static_cast<NodeIndex>(k - 1));
          if (j + 1 < n) laid.rows.push(k, static_cast<NodeIndex>(k + 1));
        }
      }
    };
    beside_names(nodes, names, rest);
    laid.place_into(g);
  }
  g.advance_revision(edges);
  g.record_decision("grid_2d_bulk", false, {EvidenceTerm{"nodes", vko_runtime::count_evidence(nodes), 0.0}}, 0.0);
  return g;
}

StoreResult<Graph> grid_graph_core(vko_runtime::CompatibilityMode mode, std::span<const std::uint64_t> dims,
                                   std::span<const bool> periodic) {
  if (dims.size() != periodic.size()) {
    return GraphError{GraphErrorKind::FailClosed, "grid_nd",
                      "periodic flag count " + std::to_string(periodic.size()) + " does not match dimension count " +
                          std::to_string(dims.size())};
  }
  if (dims.empty()) return Graph(mode);
  // The node count before any axis is built: the product of the lengths in
  // axis order, an overflow refused while the product is not yet 0.
  std::uint64_t nodes = dims[0];
  for (std::size_t t = 1; t < dims.size(); ++t) {
    if (__builtin_mul_overflow(dims[t], nodes, &nodes)) {
      return GraphError{GraphErrorKind::FailClosed, "grid_nd", "node count overflow during cartesian product"};
    }
  }
  Graph g(mode);
  std::uint64_t edge_count = 0;
  if (nodes > 0) {
    require_storable(nodes, 0, dims.size());
    // The edges the product will have, counted from the lengths, so that a
    // lattice the store cannot hold is refused before the names are filed
    // beside the product: each axis's links once per node of the other
    // axes, and one self-loop per node once an axis of one node is periodic.
    const ProductState product(dims, periodic);
    std::uint64_t links = 0;
    for (std::size_t t = 0; t < dims.size(); ++t) {
      const std::uint64_t length = dims[t];
      const std::uint64_t axis_links = length <= 1 ? 0 : length == 2 ? 1 : length - 1 + (periodic[t] ? 1 : 0);
      links = saturating_add(links, saturating_product(axis_links, nodes / length));
    }
    edge_count = saturating_add(links, product.loop ? nodes : 0);
    require_storable(nodes, edge_count, dims.size());
    // Keys: the coordinates as an odometer, the first axis fastest and last
    // in the tuple; a lone axis gives the bare decimal. The names are
    // distinct and the map new: each goes in by the hash computed ahead, two
    // odometers walking the keys (one ahead).
    const std::size_t k = dims.size();
    const auto key_walk = [&dims, k] {
      return [&dims, k, coords = std::vector<std::uint64_t>(k, 0), x = std::uint64_t{0},
              key = std::vector<char>(vko_classes::tuple_key_room(k))]() mutable -> std::string_view {
        char* const at = key.data();
        char* const end =
            k == 1 ? std::to_chars(at, at + key.size(), x++).ptr : vko_classes::write_tuple_key_at(at, coords);
        for (std::size_t pos = k; pos-- > 0;) {
          if (++coords[pos] < dims[k - 1 - pos]) break;
          coords[pos] = 0;
        }
        return {at, static_cast<std::size_t>(end - at)};
      };
    };
    const auto names = [&] {
      // Two axes: the names of a grid of dims[0] columns.
      if (k == 2) return fill_grid_names(g, nodes, dims[0]);
      auto ahead_key = key_walk();
      auto next_key = key_walk();
      g.fill_hashed_nodes(
          static_cast<std::size_t>(nodes), [&](std::size_t) { return Graph::node_name_hash(ahead_key()); },
          [&](std::size_t) { return next_key(); });
    };
    // The product's edges (x, p) of the edge view in order, beside the
    // names, then the rows laid out from them in one block, row x listing
    // the other end of each edge at x as met (its neighbours below x first,
    // ascending).
    LaidOutEdges laid;
    laid.loops = product.loop;
    const auto rest = [&] {
      std::vector<std::uint64_t> c(k, 0);
      vko_runtime::reserve_written_whole(laid.keys, static_cast<std::size_t>(edge_count));
      for (std::uint64_t x = 0; x < nodes; ++x, product.advance(c)) {
        const auto a = static_cast<NodeIndex>(x);
        product.edges_from(x, c, [&](std::uint64_t p) { laid.keys.emplace_back(a, static_cast<NodeIndex>(p)); });
      }
      laid.rows.assign_from_edges(static_cast<std::size_t>(nodes), laid.keys);
      laid.flipped.assign(laid.keys.size(), false);
    };
    beside_names(nodes, names, rest);
    laid.place_into(g);
  }
  g.advance_revision(edge_count);
  g.record_decision("grid_nd_bulk", false, {EvidenceTerm{"nodes", vko_runtime::count_evidence(nodes), 0.0}}, 0.0);
  return g;
}

namespace {

// C(n, k) exactly while it stays within `cap`, else cap + 1.
std::uint64_t binomial_up_to(std::uint64_t n, std::uint64_t k, std::uint64_t cap) {
  if (k > n) return 0;
  k = std::min(k, n - k);
  unsigned __int128 c = 1;
  for (std::uint64_t i = 0; i < k; ++i) {
    c = c * (n - i) / (i + 1);
    if (c > cap) return cap + 1;
  }
  return static_cast<std::uint64_t>(c);
}

}  // namespace

Graph kneser_graph_core(vko_runtime::CompatibilityMode mode, std::uint64_t n, std::uint64_t k) {
  Graph g(mode);
  if (k > n) return g;
  if (k == 0) {
    // The one empty subset, disjoint from itself: "()" with its self-loop,
    // whatever n (nothing below is sized by n).
    g.add_new_node_unrecorded("()");
    LaidOutEdges laid;
    laid.rows.add_rows(1);
    laid.rows.push(0, 0);
    laid.keys.emplace_back(0, 0);
    laid.flipped.push_back(false);
    laid.loops = true;
    laid.place_into(g);
    g.advance_revision(1);
    return g;
  }
  const std::uint64_t subsets = binomial_up_to(n, k, kMaxStoreEntries);
  // Each node named by a tuple of k ints; beside them the subset in hand
  // (three of k members below).
  require_storable(subsets, 0, k, saturating_product(k, 3 * 8));
  std::vector<std::uint64_t> s(k);
  std::string key;
  if (n - k < k) {
    // Every subset an isolated node, in rank order.
    g.reserve_capacity(subsets, 0);
    if (first_combination(s, n)) {
      do {
        vko_classes::write_tuple_key(key, s);
        g.add_new_node_unrecorded(key);
      } while (next_combination(s, n));
    }
    return g;
  }
  // Each subset meets the C(n - k, k) subsets of its complement.
  const std::uint64_t degree = binomial_up_to(n - k, k, kMaxStoreEntries);
  const std::uint64_t edges = saturating_product(subsets, degree) / 2;
  // Beside the store: the binomial table, a subset's marks and complement,
  // the three subsets in hand.
  const std::uint64_t scratch =
      saturating_add(saturating_product(saturating_product(saturating_add(n, 1), saturating_add(k, 1)), 8),
                     saturating_add(saturating_product(n, 9), saturating_product(k, 3 * 8)));
  require_storable(subsets, edges, k, scratch);
  g.reserve_capacity(subsets, 0);
  LaidOutEdges laid;
  laid.rows.add_rows(subsets);
  laid.rows.reserve_entries(std::vector<std::uint32_t>(subsets, static_cast<std::uint32_t>(degree)));

  // binom[i * (k + 1) + j] = C(i, j) for i = 0..n, j = 0..k (exact: no C(i,
  // j) with j <= k <= n / 2 exceeds the subset count).
  std::vector<std::uint64_t> binom((n + 1) * (k + 1), 0);
  const auto C = [&](std::uint64_t i, std::uint64_t j) -> std::uint64_t& { return binom[i * (k + 1) + j]; };
  for (std::uint64_t i = 0; i <= n; ++i) {
    C(i, 0) = 1;
    for (std::uint64_t j = 1; j <= std::min(i, k); ++j) C(i, j) = j == i ? 1 : C(i - 1, j - 1) + C(i - 1, j);
  }
  // Rank of a sorted subset u: for each position p, the subsets that agree
  // before p and hold a smaller value there, sum over v in (u[p-1], u[p]) of
  // C(n - 1 - v, k - 1 - p), which telescopes to two table reads.
  const auto rank = [&](std::span<const std::uint64_t> u) {
    std::uint64_t f = 0, from = 0;
    for (std::uint64_t p = 0; p < k; ++p) {
      f += C(n - from, k - p) - C(n - u[p], k - p);
      from = u[p] + 1;
    }
    return f;
  };

  // Nodes are numbered as they appear in the edge stream, each named when
  // first met.
  constexpr NodeIndex kAbsent = UINT32_MAX;
  std::vector<NodeIndex> index_of(subsets, kAbsent);
  NodeIndex named = 0;
  const auto node = [&](std::uint64_t r, std::span<const std::uint64_t> subset) {
    if (index_of[r] == kAbsent) {
      index_of[r] = named++;
      vko_classes::write_tuple_key(key, subset);
      g.add_new_node_unrecorded(key);
    }
    return index_of[r];
  };
  // The edge stream in order: each edge's key, its flag (the later node
  // first) and its two row entries.
  vko_runtime::reserve_written_whole(laid.keys, static_cast<std::size_t>(edges));
  laid.flipped.reserve(static_cast<std::size_t>(edges));
  std::vector<std::uint8_t> in_s(n, 0);
  std::vector<std::uint64_t> complement(n - k), t(k), u(k);
  first_combination(s, n);
  std::uint64_t r = 0;
  do {
    for (std::uint64_t x : s) in_s[x] = 1;
    complement.clear();
    for (std::uint64_t x = 0; x < n; ++x)
      if (!in_s[x]) complement.push_back(x);
    first_combination(t, n - k);
    do {
      for (std::uint64_t p = 0; p < k; ++p) u[p] = complement[t[p]];
      const std::uint64_t f = rank(u);
      // A pair with f below r was placed from f (k >= 1: never f = r).
      if (f < r) continue;
      const NodeIndex a = node(r, s);
      const NodeIndex b = node(f, u);
      laid.keys.push_back(edge_key(a, b));
      laid.flipped.push_back(a > b);
      laid.rows.push(a, b);
      laid.rows.push(b, a);
    } while (next_combination(t, n - k));
    for (std::uint64_t x : s) in_s[x] = 0;
    ++r;
  } while (next_combination(s, n));
  const std::uint64_t placed = laid.keys.size();
  laid.place_into(g);
  g.advance_revision(placed);
  return g;
}

}  // namespace vko_generators
