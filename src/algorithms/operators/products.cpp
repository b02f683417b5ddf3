// Graph products over node indices; see products.hpp.
#include "algorithms/operators/products.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "algorithms/operators/operators.hpp"
#include "runtime/packed_texts.hpp"

namespace vko_algorithms::operators {

using vko_classes::NodeIndex;

namespace {

// Joins product node (i, j) to (a, b), G's position first in each. Products number their nodes
// G-major, so `nh` must be H's node count: with nh = 3, node (1, 2) has index 5.
IndexPair at(std::size_t nh, std::size_t i, std::size_t j, std::size_t a, std::size_t b) {
  return product_at(nh, i, j, a, b);
}

// The arcs of a directed store as index pairs: sources in node order,
// successors in row order.
std::vector<IndexPair> arcs_of(const DiGraph& g) {
  std::vector<IndexPair> out;
  out.reserve(g.edge_count());
  const FlatRows& succ = g.succ_rows();
  for (std::size_t u = 0; u < g.node_count(); ++u) {
    for (auto v : succ[u]) out.emplace_back(static_cast<NodeIndex>(u), v);
  }
  return out;
}

}  // namespace

// The pass functions append and never clear `out`, so kind_pairs can stack several of them in one
// list.
void node_by_h_edge(std::vector<IndexPair>& out, std::size_t ng, std::size_t nh, std::span<const IndexPair> eh) {
  walk_node_by_h_edge(ng, nh, eh, [&](IndexPair p, std::size_t, std::size_t) { out.push_back(p); });
}

void g_edge_by_node(std::vector<IndexPair>& out, std::size_t nh, std::span<const IndexPair> eg) {
  walk_g_edge_by_node(nh, eg, [&](IndexPair p, std::size_t, std::size_t) { out.push_back(p); });
}

void edge_by_edge(std::vector<IndexPair>& out, std::size_t nh, std::span<const IndexPair> eg,
                  std::span<const IndexPair> eh, bool swapped) {
  walk_edge_by_edge(nh, eg, eh, swapped, [&](IndexPair p, std::size_t, std::size_t) { out.push_back(p); });
}

// Groups the arcs by source: all arcs leaving product node (i, j) are written before those of (i,
// j + 1). With nh = 3, a G arc 0 -> 1 and H arcs 0 -> 1 and 0 -> 2 give 0 -> 4 and then 0 -> 5.
// `h_succ` needs a row for each of the `nh` nodes.
void edge_by_edge_rows(std::vector<IndexPair>& out, std::size_t nh, const FlatRows& g_succ, const FlatRows& h_succ) {
  const std::size_t ng = g_succ.size();
  for (std::size_t i = 0; i < ng; ++i) {
    const auto gi = g_succ[i];
    if (gi.empty()) continue;
    for (std::size_t j = 0; j < nh; ++j) {
      const auto hj = h_succ[j];
      for (auto a : gi) {
        for (auto e : hj) out.push_back(at(nh, i, j, a, e));
      }
    }
  }
}

void g_edge_by_node_pair(std::vector<IndexPair>& out, std::size_t nh, std::span<const IndexPair> eg) {
  walk_g_edge_by_node_pair(nh, eg, [&](IndexPair p, std::size_t, std::size_t) { out.push_back(p); });
}

std::vector<IndexPair> factor_edges(const Graph& g) { return g.edges_ordered_indices(); }
std::vector<IndexPair> factor_edges(const DiGraph& g) { return arcs_of(g); }

namespace {

// The passes of `kind` in their order; `both_ways` adds the swapped
// edge-by-edge pass (undirected factors), `rows` the directed one.
std::vector<IndexPair> kind_pairs(ProductKind kind, std::size_t ng, std::size_t nh, std::span<const IndexPair> eg,
                                  std::span<const IndexPair> eh, const FlatRows* g_succ, const FlatRows* h_succ) {
  std::vector<IndexPair> out;
  const auto edge_pass = [&] {
    // A non-null `g_succ` is what marks the factors as directed. `h_succ` is then dereferenced
    // without a test of its own, so the two are given together or both left null.
    if (g_succ) {
      edge_by_edge_rows(out, nh, *g_succ, *h_succ);
      return;
    }
    edge_by_edge(out, nh, eg, eh, false);
    // An undirected edge is listed once, in one orientation, so the first pass alone would miss
    // half the pairings: edges u-v and x-y give (u, x)-(v, y) there and (u, y)-(v, x) here.
    edge_by_edge(out, nh, eg, eh, true);
  };
  // Room for the edge pass: 2 and 3 factor edges take 6 pairs when directed and 12 when
  // undirected.
  const std::size_t by_edges = eg.size() * eh.size() * (g_succ ? 1 : 2);
  switch (kind) {
    // The order of the passes is part of the result: cartesian puts the G-edge pass first, strong
    // puts the H-edge pass first. Swapping calls would keep the edge set but change the order of
    // the list.
    case ProductKind::cartesian:
      out.reserve(eg.size() * nh + ng * eh.size());
      g_edge_by_node(out, nh, eg);
      node_by_h_edge(out, ng, nh, eh);
      break;
    case ProductKind::tensor:
      out.reserve(by_edges);
      edge_pass();
      break;
    case ProductKind::strong:
      out.reserve(eg.size() * nh + ng * eh.size() + by_edges);
      node_by_h_edge(out, ng, nh, eh);
      g_edge_by_node(out, nh, eg);
      edge_pass();
      break;
    case ProductKind::lexicographic:
      // Each G edge joins every H node on one side to every H node on the other, hence nh * nh: 2
      // G edges with nh = 3 give 18 pairs, before the H edges inside each copy.
      out.reserve(eg.size() * nh * nh + ng * eh.size());
      g_edge_by_node_pair(out, nh, eg);
      node_by_h_edge(out, ng, nh, eh);
      break;
  }
  return out;
}

}  // namespace

std::vector<IndexPair> product_pairs(ProductKind kind, const Graph& g, const Graph& h) {
  const auto eg = g.edges_ordered_indices();
  const auto eh = h.edges_ordered_indices();
  return kind_pairs(kind, g.node_count(), h.node_count(), eg, eh, nullptr, nullptr);
}

std::vector<IndexPair> product_pairs(ProductKind kind, const DiGraph& g, const DiGraph& h) {
  const auto eg = arcs_of(g);
  const auto eh = arcs_of(h);
  // The arc lists feed the node-and-edge passes and the reserved sizes, while the rows feed the
  // edge pass, so both must describe the same stores.
  return kind_pairs(kind, g.node_count(), h.node_count(), eg, eh, &g.succ_rows(), &h.succ_rows());
}

namespace {

bool has_self_loop(const DiGraph& g) {
  const FlatRows& succ = g.succ_rows();
  for (std::size_t u = 0; u < g.node_count(); ++u) {
    for (auto v : succ[u]) {
      if (v == u) return true;
    }
  }
  return false;
}

}  // namespace

// False means a repeat is possible, not certain. In the cartesian product a G arc keeps H's
// position and an H arc keeps G's, so they coincide only when both are self-loops. In the strong
// product one loop is enough: an H loop at x makes the edge pass repeat (u, x) -> (v, x). In the
// lexicographic product a G loop at u yields (u, j) -> (u, k) for all j and k, which covers H's
// own arcs.
bool product_arcs_distinct(ProductKind kind, const DiGraph& g, const DiGraph& h) {
  switch (kind) {
    case ProductKind::cartesian: return !has_self_loop(g) || !has_self_loop(h);
    case ProductKind::tensor: return true;
    case ProductKind::strong: return !has_self_loop(g) && !has_self_loop(h);
    case ProductKind::lexicographic: return !has_self_loop(g);
  }
  // Reached only by a value outside the enumerators; false is the cautious answer, since it sends
  // the arcs down the path that drops repeats.
  return false;
}

namespace {

// The text-named result: nodes in G-major order as one batch, `pairs`
// (positions, which are the node indices: the names are distinct) waiting;
// a directed one's pairs `distinct` are handed over whole.
template <class Store>
StagedResult<Store> named_product(const Store& g, const Store& h, std::vector<IndexPair> pairs, NameKey key,
                                  bool distinct = false) {
  StagedResult<Store> r{Store::with_runtime_policy(g.runtime_policy())};
  const auto qg = quoted_node_keys(g);
  const auto qh = quoted_node_keys(h);
  // The names side by side in one text: the store makes the only string
  // of each (a name seldom fits a string's own room).
  vko_runtime::PackedTexts& names = r.names;
  // Each G key occurs in one name per H node and the reverse, which the two loops below add. The
  // join itself takes 4 characters, leaving 12 of the 16 for a prefix. Two G and three H keys of 3
  // characters each reserve 96 + 18 + 18 = 132 bytes.
  std::size_t bytes = qg.size() * qh.size() * 16;  // the joins, and room for a key's prefix
  for (const auto& a : qg) bytes += a.size() * qh.size();
  for (const auto& b : qh) bytes += b.size() * qg.size();
  names.reserve(qg.size() * qh.size(), bytes);
  std::string name;
  // G outside and H inside puts name (i, j) at position i * nh + j, the numbering `pairs` was
  // already built with. Swapping the loops would attach edges to the wrong nodes.
  for (const auto& a : qg) {
    for (const auto& b : qh) pack_joined_name(names, name, a, b, key);
  }
  r.store.extend_nodes_unrecorded(std::span<const std::string_view>(names.views()));
  // (Every position names a node while the names are all distinct.)
  r.distinct = distinct && r.store.node_count() == qg.size() * qh.size();
  r.pairs = std::move(pairs);
  return r;
}

// Pass 1 node-by-H-edge, pass 2 per H node (outer) each G edge.
std::vector<IndexPair> named_cartesian_pairs(std::size_t ng, std::size_t nh, std::span<const IndexPair> eg,
                                             std::span<const IndexPair> eh) {
  std::vector<IndexPair> out;
  out.reserve(ng * eh.size() + nh * eg.size());
  node_by_h_edge(out, ng, nh, eh);
  // With G edges 0-1 and 1-2 and nh = 2 this gives 0-2, 2-4, then 1-3, 3-5: one whole copy of G
  // after another.
  for (std::size_t h = 0; h < nh; ++h) {
    for (auto [u, v] : eg) out.push_back(at(nh, u, h, v, h));
  }
  return out;
}

std::vector<IndexPair> tensor_pairs(const Graph& g, const Graph& h) {
  const auto eg = g.edges_ordered_indices();
  const auto eh = h.edges_ordered_indices();
  const std::size_t nh = h.node_count();
  std::vector<IndexPair> pairs;
  pairs.reserve(2 * eg.size() * eh.size());
  for (auto [u, v] : eg) {
    for (auto [x, y] : eh) {
      pairs.push_back(at(nh, u, x, v, y));
      // With x == y the swapped pair would equal the one just pushed. With u == v and x != y both
      // are kept, though they are the same edge in opposite directions, so the list can hold a
      // repeat. For edges 0-1 and 0-2 with nh = 3 the two pairs are 0-5 and 2-3.
      if (x != y) pairs.push_back(at(nh, u, y, v, x));
    }
  }
  return pairs;
}

}  // namespace

// Meant for tensor and cartesian only: any other kind would get the cartesian pairs.
StagedResult<Graph> text_named_product(ProductKind kind, const Graph& g, const Graph& h, NameKey key) {
  if (kind == ProductKind::tensor) return named_product(g, h, tensor_pairs(g, h), key);
  const auto eg = g.edges_ordered_indices();
  const auto eh = h.edges_ordered_indices();
  return named_product(g, h, named_cartesian_pairs(g.node_count(), h.node_count(), eg, eh), key);
}

StagedResult<DiGraph> text_named_product(ProductKind kind, const DiGraph& g, const DiGraph& h, NameKey key) {
  const auto eg = arcs_of(g);
  const auto eh = arcs_of(h);
  if (kind == ProductKind::tensor) {
    std::vector<IndexPair> pairs;
    pairs.reserve(eg.size() * eh.size());
    // No swapped pass here: arcs have a direction, and turning the H arc round would add arcs the
    // directed product does not have.
    edge_by_edge(pairs, h.node_count(), eg, eh, false);
    // Each pair of factor arcs gives its own product arc.
    return named_product(g, h, std::move(pairs), key, true);
  }
  return named_product(g, h, named_cartesian_pairs(g.node_count(), h.node_count(), eg, eh), key,
                       product_arcs_distinct(ProductKind::cartesian, g, h));
}

Graph tensor_product(const Graph& g, const Graph& h, NameKey key) {
  return text_named_product(ProductKind::tensor, g, h, key).placed();
}

DiGraph tensor_product_directed(const DiGraph& g, const DiGraph& h, NameKey key) {
  return text_named_product(ProductKind::tensor, g, h, key).placed();
}

Graph cartesian_product(const Graph& g, const Graph& h, NameKey key) {
  return text_named_product(ProductKind::cartesian, g, h, key).placed();
}

DiGraph cartesian_product_directed(const DiGraph& g, const DiGraph& h, NameKey key) {
  return text_named_product(ProductKind::cartesian, g, h, key).placed();
}

namespace {

// For each node i in order, each neighbour j > i in row order: f(i, j).
template <class F>
void each_upper_edge(const Graph& g, F&& f) {
  const FlatRows& rows = g.adjacency();
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    for (auto j : rows[i]) {
      // An edge stands in the rows of both its ends, so this test takes 2-5 at i = 2 and passes
      // over it at i = 5. Self-loops are left out as well.
      if (j > i) f(i, static_cast<std::size_t>(j));
    }
  }
}

}  // namespace

std::vector<IndexPair> corona_pairs(const Graph& g, const Graph& h) {
  std::vector<IndexPair> out;
  walk_corona(g.node_count(), h.node_count(), factor_edges(g), factor_edges(h),
              [&](IndexPair p, std::size_t, std::size_t) { out.push_back(p); });
  return out;
}

// One copy of H per G node comes first, then G's edges between the copies' roots. `r` is the
// root's position in H and must be below nh, or the index falls into another copy. With nh = 3 and
// r = 1, G edge 0-2 becomes 1-7.
std::vector<IndexPair> rooted_pairs(const Graph& g, const Graph& h, std::size_t r) {
  const std::size_t nh = h.node_count();
  std::vector<IndexPair> out;
  for (std::size_t k = 0; k < g.node_count(); ++k) {
    each_upper_edge(h, [&](std::size_t i, std::size_t j) { out.push_back(at(nh, k, i, k, j)); });
  }
  each_upper_edge(g, [&](std::size_t i, std::size_t j) { out.push_back(at(nh, i, r, j, r)); });
  return out;
}

namespace {

// A flat n * n table, row i at offset i * n, so modular_pairs can test a pair in constant time at
// the price of quadratic memory.
std::vector<unsigned char> adjacency_bytes(const Graph& g) {
  const std::size_t n = g.node_count();
  std::vector<unsigned char> a(n * n, 0);
  const FlatRows& rows = g.adjacency();
  for (std::size_t i = 0; i < n; ++i) {
    for (auto j : rows[i]) a[i * n + j] = 1;
  }
  return a;
}

}  // namespace

std::vector<IndexPair> modular_pairs(const Graph& g, const Graph& h) {
  const std::size_t n = g.node_count();
  const std::size_t m = h.node_count();
  const auto ag = adjacency_bytes(g);
  const auto ah = adjacency_bytes(h);
  std::vector<IndexPair> out;
  for (std::size_t g1 = 0; g1 < n; ++g1) {
    for (std::size_t g2 = g1 + 1; g2 < n; ++g2) {
      const unsigned char a = ag[g1 * n + g2];
      for (std::size_t h1 = 0; h1 < m; ++h1) {
        for (std::size_t h2 = h1 + 1; h2 < m; ++h2) {
          // Equal bytes mean adjacent in both graphs or in neither, and both cases make an edge.
          // Each match gives two pairs, one per way of assigning h1 and h2 to g1 and g2: two
          // single-edge factors give 0-3 and 1-2. Nodes sharing a G or H position are never
          // joined, and self-loops are never read.
          if (ah[h1 * m + h2] != a) continue;
          out.push_back(at(m, g1, h1, g2, h2));
          out.push_back(at(m, g1, h2, g2, h1));
        }
      }
    }
  }
  return out;
}

// Indices 0 to n - 1 are the nodes of `m`, n to 2n - 1 their copies, and 2n one extra node joined
// to every copy, so 2n must fit NodeIndex. A single edge 0-1 gives 0-1, 0-3, 2-1, 2-4 and 3-4,
// matching the reserved 3 * 1 + 2. An empty graph gives no pairs.
std::vector<IndexPair> mycielski_pairs(const Graph& m) {
  const auto e = m.edges_ordered_indices();
  const auto n = static_cast<NodeIndex>(m.node_count());
  std::vector<IndexPair> out;
  out.reserve(3 * e.size() + n);
  out.insert(out.end(), e.begin(), e.end());
  for (auto [u, v] : e) out.emplace_back(u, v + n);
  for (auto [u, v] : e) out.emplace_back(u + n, v);
  for (NodeIndex i = 0; i < n; ++i) out.emplace_back(n + i, 2 * n);
  return out;
}

}  // namespace vko_algorithms::operators
