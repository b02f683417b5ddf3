// Graph operators over the stores: see operators.hpp.
#include "algorithms/operators/operators.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms::operators {

namespace {

using vko_classes::IndexEdgeAttrs;
using vko_classes::NodeIndex;
using vko_runtime::AttrMap;

constexpr NodeIndex kAbsent = static_cast<NodeIndex>(-1);

// An empty store continuing `g`'s policy.
Graph result_for(const Graph& g) { return Graph::with_runtime_policy(g.runtime_policy()); }

std::string_view name_of(const Graph& g, NodeIndex i) { return g.node_name(i); }

AttrMap node_attrs_of(const Graph& g, NodeIndex i) { return g.node_map().values_container()[i].second; }

// One edge of the reference walk: its ends by index (the walked row's node
// first) and its storage position.
struct WalkEdge {
  NodeIndex u;
  NodeIndex v;
  std::size_t at;
};

// A WalkEdge position for an edge of a store where no edge has attributes.
constexpr std::size_t kBare = static_cast<std::size_t>(-1);

// The edges in reference order (edges_ordered), each with its storage
// position, so attributes are read without a pair lookup; where no edge has
// any, the positions are not looked up at all.
std::vector<WalkEdge> reference_edges(const Graph& g) {
  std::vector<WalkEdge> out;
  if (!g.any_edge_attrs()) {
    const auto pairs = g.edges_ordered_indices();
    out.reserve(pairs.size());
    // The walk reaches each edge from the end earlier in node order.
    for (auto [u, v] : pairs) out.push_back(WalkEdge{u, v, kBare});
    return out;
  }
  const auto borrowed = g.edges_ordered_borrowed();
  const auto& keys = g.edge_map().values_container();
  out.reserve(borrowed.size());
  for (const auto& e : borrowed) {
    auto [lo, hi] = keys[e.position].first;
    out.push_back(WalkEdge{lo, hi, e.position});
  }
  return out;
}

AttrMap edge_attrs_of(const Graph& g, const WalkEdge& e) {
  if (e.at == kBare || g.edge_attrs_empty_at(e.at)) return AttrMap();
  return AttrMap(*g.edge_attrs_at(e.at));
}

// The index each node of `from` has in `to`, kAbsent where `to` lacks it.
std::vector<NodeIndex> index_map(const Graph& from, const Graph& to) {
  std::vector<NodeIndex> out(from.node_count(), kAbsent);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (auto at = to.node_index(from.node_name(i))) out[i] = static_cast<NodeIndex>(*at);
  }
  return out;
}

// Whether the rows of `s` list exactly its edges: as many entries as the
// edges give (a self-loop once). The rows then answer for the edge map.
bool rows_match_edges(const Graph& s) {
  const auto& loops = s.self_loop_flags();
  std::size_t loop_count = 0;
  for (std::uint8_t f : loops) loop_count += f != 0;
  return s.adjacency().entry_count() + loop_count == 2 * s.edge_count();
}

// held_by read off the rows of `s` (see rows_match_edges): the walk lists a
// node's edges together, so the row of the node their first ends map to is
// marked once for the run and each edge's other end is looked up in the
// marks; no hashing, and the rows are read in order.
std::vector<std::uint8_t> held_by_rows(const Graph& s, std::span<const WalkEdge> edges,
                                       std::span<const NodeIndex> into) {
  const std::size_t n = s.node_count();
  const auto& rows = s.adjacency();
  std::vector<std::uint8_t> held(edges.size(), 0);
  // mark[x] == stamp: x is in the row marked last. A stamp per marked row
  // (at most one per edge, below 2^32 as the edge count is).
  std::vector<std::uint32_t> mark(n, 0);
  std::uint32_t stamp = 0;
  NodeIndex marked = kAbsent;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const NodeIndex a = into[edges[k].u];
    const NodeIndex b = into[edges[k].v];
    // kAbsent, or a node past s's (new to a result built from s).
    if (a >= n || b >= n) continue;
    if (a != marked) {
      ++stamp;
      for (NodeIndex x : rows[a]) mark[x] = stamp;
      marked = a;
    }
    held[k] = mark[b] == stamp;
  }
  return held;
}

// Per edge of `edges`, whether `s` holds it, its ends taken into s by `into`
// (kAbsent, or an index past s's nodes: a node s lacks). Read off the rows
// where they list the edges; otherwise one batch of lookups, so that their
// misses overlap.
std::vector<std::uint8_t> held_by(const Graph& s, std::span<const WalkEdge> edges, std::span<const NodeIndex> into) {
  // The rows' road costs a word per node of s and reads marked rows whole:
  // taken only where the walk is not small next to s.
  const bool rows_worth_it = edges.size() * 16 >= s.node_count() + s.adjacency().entry_count();
  if (rows_worth_it && rows_match_edges(s)) return held_by_rows(s, edges, into);
  std::vector<std::uint8_t> held(edges.size(), 0);
  std::vector<IndexPair> keys;
  std::vector<std::size_t> at;
  keys.reserve(edges.size());
  at.reserve(edges.size());
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const NodeIndex u = into[edges[k].u];
    const NodeIndex v = into[edges[k].v];
    if (u >= s.node_count() || v >= s.node_count()) continue;
    keys.push_back(u <= v ? IndexPair{u, v} : IndexPair{v, u});
    at.push_back(k);
  }
  s.edge_map().find_each(std::span<const IndexPair>(keys), [&](std::size_t i, std::uint32_t pos) {
    held[at[i]] = pos != vko_classes::SlotTable::kNone;
  });
  return held;
}

// Adds `src`'s node i to `r` with a copy of its attributes (recorded); returns its index in r.
NodeIndex add_node_from(Graph& r, const Graph& src, NodeIndex i) {
  r.add_node_with_attrs(name_of(src, i), node_attrs_of(src, i));
  return static_cast<NodeIndex>(*r.node_index(name_of(src, i)));
}

// Nodes new to `r` taken from `src` with copies of their attributes, placed
// as add_node_with_attrs places them; the add_node records of those without
// attributes are filed as runs, flush() filing the pending one (before any
// other record of r is filed).
class NodeRun {
 public:
  NodeIndex add(Graph& r, const Graph& src, NodeIndex i) {
    if (src.node_map().values_container()[i].second.empty() && r.add_new_node_unrecorded(name_of(src, i))) {
      ++pending_;
      return static_cast<NodeIndex>(r.node_count() - 1);
    }
    flush(r);
    return add_node_from(r, src, i);
  }

  void flush(Graph& r) {
    if (pending_) r.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp, vko_classes::NewNodeRecords(pending_));
    pending_ = 0;
  }

 private:
  std::size_t pending_ = 0;
};

// New edges of `r` (between its nodes, none there yet, none listed twice),
// each with a copy of its source's attributes, placed in the order added by
// flush(): as the recorded insertions place them, with the same records
// filed as runs.
class EdgeRun {
 public:
  void add(const Graph& src, const WalkEdge& e, NodeIndex ru, NodeIndex rv) {
    pairs_.emplace_back(ru, rv);
    // Maps are kept from the first edge that has one on (the earlier ones
    // empty); a run without any keeps none.
    if (e.at == kBare || src.edge_attrs_empty_at(e.at)) {
      if (!maps_.empty()) maps_.emplace_back();
      return;
    }
    maps_.resize(pairs_.size() - 1);
    maps_.push_back(edge_attrs_of(src, e));
  }

  StoreResult<void> flush(Graph& r) {
    const bool bare = maps_.empty();
    for (std::size_t at = 0; at < pairs_.size();) {
      const auto run = std::span<const IndexPair>(pairs_).subspan(at);
      at += bare ? r.add_new_index_pairs(run) : r.add_new_index_edges(run, std::span<AttrMap>(maps_).subspan(at));
      if (at == pairs_.size()) break;
      // An edge the run would not take: the recorded insertion refuses it
      // (and files the refusal) or takes it.
      const auto [u, v] = pairs_[at];
      auto added = r.add_edge_with_attrs_at(std::string(r.node_name(u)), std::optional<std::size_t>(u),
                                            std::string(r.node_name(v)), std::optional<std::size_t>(v),
                                            bare ? AttrMap() : std::move(maps_[at]));
      if (!added) return added.error();
      ++at;
    }
    pairs_.clear();
    maps_.clear();
    return {};
  }

 private:
  std::vector<IndexPair> pairs_;
  std::vector<AttrMap> maps_;  // by pair, or none while no pair has a map
};

// Adds to `run`, in `x`'s reference order, the edges of `x` that `s` lacks
// (their ends found in `s` through `into`), placed through `to` (empty: at
// their indices in `x`).
void add_edges_missing_from(EdgeRun& run, const Graph& x, const Graph& s, std::span<const NodeIndex> into,
                            std::span<const NodeIndex> to = {}) {
  const auto edges = reference_edges(x);
  const auto held = held_by(s, edges, into);
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const WalkEdge& e = edges[k];
    if (!held[k]) run.add(x, e, to.empty() ? e.u : to[e.u], to.empty() ? e.v : to[e.v]);
  }
}

}  // namespace

namespace {

// The add_edge records and revision steps of `pairs` placed by the recorded
// insertions (new edges without attributes).
void file_bare_edge_run(Graph& r, std::span<const IndexPair> pairs) {
  if (pairs.empty()) return;
  std::vector<vko_classes::NewEdgeFacts> facts;
  facts.reserve(pairs.size());
  for (const auto& [u, v] : pairs) facts.push_back(vko_classes::NewEdgeFacts{0, u == v});
  r.advance_revision(pairs.size());
  r.runtime_policy_mut().record_decision_run(vko_classes::kAddEdgeOp, vko_classes::NewEdgeRecords(facts, false));
}

// The rest of graph_union for inputs without edge attributes whose edges `r`
// (G's nodes in, no edge yet) admits: G's edges, H's new nodes and H's new
// edges leave the records and revision of the runs, in that order, and every
// edge goes in as one batch at the end (rows laid out once).
void union_bare_edges(Graph& r, const Graph& g, const Graph& h, NodeRun& nodes) {
  std::vector<IndexPair> pairs = g.edges_ordered_indices();
  const std::size_t from_g = pairs.size();
  file_bare_edge_run(r, pairs);
  std::vector<NodeIndex> in_r = index_map(h, r);
  for (std::size_t i = 0; i < in_r.size(); ++i) {
    if (in_r[i] == kAbsent) in_r[i] = nodes.add(r, h, static_cast<NodeIndex>(i));
  }
  nodes.flush(r);
  // R holds G's edges: H's are looked up in G's rows (H's new nodes lie past
  // G's), the new ones placed at their R indices.
  const auto edges = reference_edges(h);
  const auto held = held_by(g, edges, in_r);
  for (std::size_t k = 0; k < edges.size(); ++k)
    if (!held[k]) pairs.emplace_back(in_r[edges[k].u], in_r[edges[k].v]);
  file_bare_edge_run(r, std::span<const IndexPair>(pairs).subspan(from_g));
  // Distinct pairs into a store without edges: taken whole. Declined only
  // for a repeat, which the walks rule out; fail loudly rather than drop.
  if (!r.place_fresh_index_pairs(std::move(pairs))) throw std::logic_error("graph_union: pairs declined");
}

}  // namespace

StoreResult<Graph> graph_union(const Graph& g, const Graph& h) {
  Graph r = result_for(g);
  NodeRun nodes;
  for (std::size_t i = 0; i < g.node_count(); ++i) nodes.add(r, g, static_cast<NodeIndex>(i));
  nodes.flush(r);
  if (!g.any_edge_attrs() && !h.any_edge_attrs() && !r.refuses_edge(false, {}) && !r.refuses_edge(true, {}) &&
      rows_match_edges(g)) {
    union_bare_edges(r, g, h, nodes);
    return r;
  }
  EdgeRun run;
  for (const WalkEdge& e : reference_edges(g)) run.add(g, e, e.u, e.v);
  if (auto placed = run.flush(r); !placed) return placed.error();
  std::vector<NodeIndex> in_r = index_map(h, r);
  for (std::size_t i = 0; i < in_r.size(); ++i) {
    if (in_r[i] == kAbsent) in_r[i] = nodes.add(r, h, static_cast<NodeIndex>(i));
  }
  nodes.flush(r);
  // H's edges are distinct pairs of R: those R lacks now stay new.
  add_edges_missing_from(run, h, r, in_r, in_r);
  if (auto placed = run.flush(r); !placed) return placed.error();
  return r;
}

StoreResult<Graph> graph_compose(const Graph& g, const Graph& h) {
  Graph r = result_for(g);
  NodeRun nodes;
  for (std::size_t i = 0; i < h.node_count(); ++i) nodes.add(r, h, static_cast<NodeIndex>(i));
  nodes.flush(r);
  std::vector<IndexEdgeAttrs> batch;
  const auto h_edges = reference_edges(h);
  const auto g_edges = reference_edges(g);
  batch.reserve(h_edges.size() + g_edges.size());
  for (const WalkEdge& e : h_edges) batch.push_back(IndexEdgeAttrs{e.u, e.v, edge_attrs_of(h, e)});
  std::vector<NodeIndex> in_r(g.node_count());
  for (std::size_t i = 0; i < in_r.size(); ++i) in_r[i] = add_node_from(r, g, static_cast<NodeIndex>(i));
  for (const WalkEdge& e : g_edges) batch.push_back(IndexEdgeAttrs{in_r[e.u], in_r[e.v], edge_attrs_of(g, e)});
  r.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  return r;
}

StoreResult<Graph> graph_difference(const Graph& g, const Graph& h) {
  Graph r = result_for(g);
  NodeRun nodes;
  for (std::size_t i = 0; i < g.node_count(); ++i) nodes.add(r, g, static_cast<NodeIndex>(i));
  nodes.flush(r);
  const std::vector<NodeIndex> in_h = index_map(g, h);
  EdgeRun run;
  add_edges_missing_from(run, g, h, in_h);
  if (auto placed = run.flush(r); !placed) return placed.error();
  return r;
}

StoreResult<Graph> graph_intersection(const Graph& g, const Graph& h) {
  Graph r = result_for(g);
  const std::vector<NodeIndex> in_h = index_map(g, h);
  std::vector<NodeIndex> in_r(g.node_count(), kAbsent);
  NodeRun nodes;
  for (std::size_t i = 0; i < in_h.size(); ++i) {
    if (in_h[i] != kAbsent) in_r[i] = nodes.add(r, g, static_cast<NodeIndex>(i));
  }
  nodes.flush(r);
  EdgeRun run;
  const auto g_edges = reference_edges(g);
  const auto in_h_too = held_by(h, g_edges, in_h);
  for (std::size_t k = 0; k < g_edges.size(); ++k) {
    const WalkEdge& e = g_edges[k];
    if (in_h_too[k]) run.add(g, e, in_r[e.u], in_r[e.v]);
  }
  if (auto placed = run.flush(r); !placed) return placed.error();
  return r;
}

StoreResult<Graph> graph_symmetric_difference(const Graph& g, const Graph& h) {
  Graph r = result_for(g);
  NodeRun nodes;
  for (std::size_t i = 0; i < g.node_count(); ++i) nodes.add(r, g, static_cast<NodeIndex>(i));
  std::vector<NodeIndex> h_in_r = index_map(h, r);
  for (std::size_t i = 0; i < h_in_r.size(); ++i) {
    if (h_in_r[i] == kAbsent) h_in_r[i] = nodes.add(r, h, static_cast<NodeIndex>(i));
  }
  nodes.flush(r);
  const std::vector<NodeIndex> g_in_h = index_map(g, h);
  EdgeRun run;
  add_edges_missing_from(run, g, h, g_in_h);
  if (auto placed = run.flush(r); !placed) return placed.error();
  // G's nodes keep their indices in G; H's map through r (same indices).
  std::vector<NodeIndex> h_in_g(h_in_r.size());
  for (std::size_t i = 0; i < h_in_g.size(); ++i) h_in_g[i] = h_in_r[i] < g.node_count() ? h_in_r[i] : kAbsent;
  add_edges_missing_from(run, h, g, h_in_g, h_in_r);
  if (auto placed = run.flush(r); !placed) return placed.error();
  return r;
}

Graph full_join(const Graph& g, const Graph& h) {
  Graph r = result_for(g);
  for (std::size_t i = 0; i < g.node_count(); ++i) r.add_node_with_attrs(g.node_name(i), {});
  std::vector<NodeIndex> in_r(h.node_count());
  for (std::size_t i = 0; i < in_r.size(); ++i) {
    r.add_node_with_attrs(h.node_name(i), {});
    in_r[i] = static_cast<NodeIndex>(*r.node_index(h.node_name(i)));
  }
  const auto g_edges = reference_edges(g);
  const auto h_edges = reference_edges(h);
  std::vector<IndexEdgeAttrs> batch;
  batch.reserve(g_edges.size() + h_edges.size() + g.node_count() * h.node_count());
  for (const WalkEdge& e : g_edges) batch.push_back(IndexEdgeAttrs{e.u, e.v, edge_attrs_of(g, e)});
  for (const WalkEdge& e : h_edges) batch.push_back(IndexEdgeAttrs{in_r[e.u], in_r[e.v], edge_attrs_of(h, e)});
  for (std::size_t u = 0; u < g.node_count(); ++u) {
    for (NodeIndex v : in_r) batch.push_back(IndexEdgeAttrs{u, v, {}});
  }
  r.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
  return r;
}

namespace {

// Pairs (u, v) of distinct nodes, u in node order, v not in u's row and in
// node order: every v when `ordered`, else only those after u.
std::vector<IndexPair> unmarked_pairs(const vko_classes::FlatRows& rows, std::size_t n, bool ordered) {
  std::vector<IndexPair> out;
  if (n <= 1) return out;
  std::vector<std::uint8_t> mark(n, 0);
  for (std::size_t u = 0; u < n; ++u) {
    for (NodeIndex v : rows[u]) mark[v] = 1;
    for (std::size_t v = ordered ? 0 : u + 1; v < n; ++v) {
      if (v != u && !mark[v]) out.emplace_back(static_cast<NodeIndex>(u), static_cast<NodeIndex>(v));
    }
    for (NodeIndex v : rows[u]) mark[v] = 0;
  }
  return out;
}

}  // namespace

std::vector<IndexPair> complement_edges(const Graph& g) { return unmarked_pairs(g.adjacency(), g.node_count(), false); }

std::vector<IndexPair> complement_edges_directed(const DiGraph& g) {
  return unmarked_pairs(g.succ_rows(), g.node_count(), true);
}

namespace {

// Each node's key quoted once, by node index.
template <class Key>
std::vector<std::string> quoted_keys(std::size_t n, Key&& key) {
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(debug_quoted(key(i)));
  return out;
}

}  // namespace

std::string joined_name(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size() + 4);
  append_joined_name(out, a, b);
  return out;
}

void append_joined_name(std::string& out, std::string_view a, std::string_view b) {
  out += '(';
  out += a;
  out += ", ";
  out += b;
  out += ')';
}

void pack_joined_name(vko_runtime::PackedTexts& names, std::string& scratch, std::string_view a, std::string_view b,
                      NameKey key) {
  scratch.clear();
  append_joined_name(scratch, a, b);
  if (key)
    key(names.buffer(), scratch);
  else
    names.buffer() += scratch;
  names.end_text();
}

std::vector<std::string> quoted_node_keys(const Graph& g) {
  return quoted_keys(g.node_count(), [&](std::size_t i) { return g.node_name(i); });
}

std::vector<std::string> quoted_node_keys(const DiGraph& g) {
  return quoted_keys(g.node_count(), [&](std::size_t i) { return g.node_key(i); });
}

std::string line_graph_node_name(std::string_view a, std::string_view b) {
  return joined_name(debug_quoted(a), debug_quoted(b));
}

namespace {

// Per node, the positions of the edges at it in position order (a self-loop
// once), all lists in one array: node v's list is at[start[v] .. start[v + 1]).
struct Incidence {
  std::vector<std::size_t> start;
  std::vector<NodeIndex> at;

  // The number of pairs of edges sharing a node: two distinct edges of a
  // simple graph share at most one, so each pair counts once.
  std::size_t adjacent_pair_count() const {
    std::size_t count = 0;
    for (std::size_t v = 0; v + 1 < start.size(); ++v) {
      const std::size_t d = start[v + 1] - start[v];
      count += d * (d - (d == 0 ? 0 : 1)) / 2;
    }
    return count;
  }
};

Incidence incidence_lists(std::span<const IndexPair> edges, std::size_t node_count) {
  Incidence inc;
  inc.start.assign(node_count + 1, 0);
  for (auto [a, b] : edges) {
    ++inc.start[a + 1];
    if (b != a) ++inc.start[b + 1];
  }
  for (std::size_t v = 0; v < node_count; ++v) inc.start[v + 1] += inc.start[v];
  inc.at.resize(inc.start[node_count]);
  std::vector<std::size_t> fill(inc.start.begin(), inc.start.end() - 1);
  for (std::size_t p = 0; p < edges.size(); ++p) {
    auto [a, b] = edges[p];
    inc.at[fill[a]++] = static_cast<NodeIndex>(p);
    if (b != a) inc.at[fill[b]++] = static_cast<NodeIndex>(p);
  }
  return inc;
}

}  // namespace

std::vector<IndexPair> line_graph_pairs(std::span<const IndexPair> edges, std::size_t node_count) {
  const Incidence inc = incidence_lists(edges, node_count);
  std::vector<IndexPair> out;
  out.reserve(inc.adjacent_pair_count());
  const NodeIndex* at = inc.at.data();
  // Edges are taken in position order, so edge i is the next unread entry of
  // both its ends' lists: the later positions follow it there.
  std::vector<std::size_t> cursor(inc.start.begin(), inc.start.end() - 1);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const NodeIndex p = static_cast<NodeIndex>(i);
    auto [a, b] = edges[i];
    std::size_t x = ++cursor[a];
    const std::size_t x_end = inc.start[a + 1];
    std::size_t y = x_end;
    std::size_t y_end = x_end;
    if (b != a) {
      y = ++cursor[b];
      y_end = inc.start[b + 1];
    }
    // Merge both later parts, ascending. Two distinct edges of a simple
    // graph share at most one end, so no position is in both; were one, it
    // would be written once.
    while (x < x_end && y < y_end) {
      const NodeIndex u = at[x];
      const NodeIndex v = at[y];
      out.emplace_back(p, u <= v ? u : v);
      x += u <= v;
      y += v <= u;
    }
    for (; x < x_end; ++x) out.emplace_back(p, at[x]);
    for (; y < y_end; ++y) out.emplace_back(p, at[y]);
  }
  return out;
}

std::vector<IndexPair> line_graph_pairs_by_node(std::span<const IndexPair> edges, std::size_t node_count) {
  const Incidence inc = incidence_lists(edges, node_count);
  std::vector<IndexPair> out;
  out.reserve(inc.adjacent_pair_count());
  const NodeIndex* at = inc.at.data();
  for (std::size_t v = 0; v < node_count; ++v) {
    const std::size_t end = inc.start[v + 1];
    for (std::size_t i = inc.start[v]; i < end; ++i) {
      for (std::size_t j = i + 1; j < end; ++j) out.emplace_back(at[i], at[j]);
    }
  }
  return out;
}

std::vector<IndexPair> line_graph_arcs(const DiGraph& g) {
  const auto& succ = g.succ_rows();
  const std::size_t n = g.node_count();
  // first[v]: the position of v's first arc in successor-row order.
  std::vector<NodeIndex> first(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v) first[v + 1] = first[v] + static_cast<NodeIndex>(succ[v].size());
  std::vector<IndexPair> out;
  std::size_t count = 0;
  for (std::size_t u = 0; u < n; ++u) {
    for (auto v : succ[u]) count += succ[v].size();
  }
  out.reserve(count);
  NodeIndex p = 0;
  for (std::size_t u = 0; u < n; ++u) {
    for (auto v : succ[u]) {
      for (NodeIndex k = first[v]; k < first[v + 1]; ++k) out.emplace_back(p, k);
      ++p;
    }
  }
  return out;
}

void place_result_pairs(Graph& r, std::vector<IndexPair> pairs) {
  // Turned down, the pairs stay with the caller for the batch path.
  if (!r.extend_fresh_index_pairs_unrecorded(std::move(pairs))) r.extend_existing_index_pairs_unrecorded(std::move(pairs));
}

void place_result_arcs(DiGraph& r, std::vector<IndexPair> arcs, bool distinct) {
  if (distinct && r.edge_count() == 0) {
    // Declined only by a store holding an arc, which the test above rules
    // out; should that ever change, fail loudly rather than drop the arcs.
    if (!r.add_distinct_arcs_unrecorded(std::move(arcs))) throw std::logic_error("place_result_arcs: arcs declined");
    return;
  }
  r.extend_index_edges_unrecorded(std::span<const std::string_view>(), std::span<const IndexPair>(arcs));
}

template <>
void StagedResult<Graph>::place() {
  place_result_pairs(store, std::move(pairs));
}

template <>
void StagedResult<DiGraph>::place() {
  place_result_arcs(store, std::move(pairs), distinct);
}

StagedResult<Graph> line_graph_staged(const Graph& g, NameKey key) {
  StagedResult<Graph> r{result_for(g)};
  const auto edges = g.edges_ordered_indices();
  const auto quoted = quoted_node_keys(g);
  // The stored forms of all names one after another in one text, each name
  // made in one reused buffer first.
  r.names.reserve(edges.size(), edges.size() * 24);
  std::string name;
  for (auto [u, v] : edges) {
    // The byte-wise smaller key first.
    if (g.node_name(v) < g.node_name(u)) std::swap(u, v);
    pack_joined_name(r.names, name, quoted[u], quoted[v], key);
  }
  r.store.extend_nodes_unrecorded(std::span<const std::string_view>(r.names.views()));
  r.pairs = line_graph_pairs(edges, g.node_count());
  return r;
}

Graph line_graph(const Graph& g, NameKey key) { return line_graph_staged(g, key).placed(); }

StagedResult<DiGraph> line_graph_directed_staged(const DiGraph& g, NameKey key) {
  StagedResult<DiGraph> r{DiGraph::with_runtime_policy(g.runtime_policy())};
  const auto& succ = g.succ_rows();
  const auto quoted = quoted_node_keys(g);
  r.names.reserve(g.edge_count(), g.edge_count() * 24);
  std::string name;
  for (std::size_t u = 0; u < g.node_count(); ++u) {
    for (auto v : succ[u]) pack_joined_name(r.names, name, quoted[u], quoted[v], key);
  }
  r.store.extend_nodes_unrecorded(std::span<const std::string_view>(r.names.views()));
  r.pairs = line_graph_arcs(g);
  // Distinct arcs give distinct names, and each (arc, successor arc) pair
  // comes once.
  r.distinct = r.store.node_count() == g.edge_count();
  return r;
}

DiGraph line_graph_directed(const DiGraph& g, NameKey key) { return line_graph_directed_staged(g, key).placed(); }

}  // namespace vko_algorithms::operators
