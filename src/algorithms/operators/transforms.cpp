// Graph transforms over the stores: see transforms.hpp.
#include "algorithms/operators/transforms.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vko_algorithms::operators {

namespace {

using vko_classes::FlatRows;
using vko_classes::IndexEdgeAttrs;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::AttrMap;

// An empty store continuing `g`'s policy.
Graph continued(const Graph& g) { return Graph::with_runtime_policy(g.runtime_policy()); }

AttrMap edge_attrs_copy(const Graph& g, std::size_t position) {
  if (g.edge_attrs_empty_at(position)) return AttrMap();
  return AttrMap(*g.edge_attrs_at(position));
}

// Breadth-first balls over index rows, one source at a time. Only the nodes
// a search reached are reset before the next one.
class BoundedBfs {
 public:
  explicit BoundedBfs(std::size_t n) : depth_(n, kUnset) {}

  // The nodes within `k` hops of `source` in discovery order (the source
  // first, then by depth, each reached through the first row that held it).
  const std::vector<NodeIndex>& run(const FlatRows& rows, NodeIndex source, std::uint64_t k) {
    for (NodeIndex x : order_) depth_[x] = kUnset;
    order_.clear();
    depth_[source] = 0;
    order_.push_back(source);
    for (std::size_t head = 0; head < order_.size(); ++head) {
      const NodeIndex x = order_[head];
      const std::uint32_t d = depth_[x];
      if (d >= k) break;  // discovery order is depth order: no later node expands either
      for (NodeIndex w : rows[x]) {
        if (depth_[w] != kUnset) continue;
        depth_[w] = d + 1;
        order_.push_back(w);
      }
    }
    return order_;
  }

 private:
  static constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> depth_;
  std::vector<NodeIndex> order_;
};

// Appends each of `names` (new to `r`) without attributes; their add_node
// records go in as one run, as one recorded insertion each would file them.
template <class Names>
void add_bare_nodes(Graph& r, const Names& names) {
  std::size_t added = 0;
  for (const auto& name : names) added += r.add_new_node_unrecorded(name);
  if (added) r.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp, vko_classes::NewNodeRecords(added));
}

// The node names of `g` in node order (or of the nodes `at`).
std::vector<std::string_view> names_of(const Graph& g) {
  std::vector<std::string_view> out(g.node_count());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = g.node_name(i);
  return out;
}

// Adds the edge (u, v) between existing nodes of `r` by index, recorded; an
// edge already there is left alone. The store's refusal is the error.
StoreResult<void> add_index_edge(Graph& r, std::size_t u, std::size_t v, AttrMap attrs) {
  if (r.add_new_index_edge_with_attrs(u, v, attrs)) return {};
  if (r.edge_attrs_between(static_cast<NodeIndex>(u), static_cast<NodeIndex>(v))) return {};
  return r.add_edge_with_attrs_at(r.node_name(u), u, r.node_name(v), v, std::move(attrs));
}

// Appends the bytes of `x` to a hash key.
template <class T>
void put(std::string& key, T x) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &x, sizeof(T));
  key.append(bytes, sizeof(T));
}

// The unordered pair (a, b) as one number, smaller half first.
std::uint64_t pair_key(std::uint64_t a, std::uint64_t b) {
  return a < b ? (a << 32 | b) : (b << 32 | a);
}


// add_index_edge for each edge of `edges` in order (with the map of the same
// position in `attrs`), the new ones filed as runs of records.
StoreResult<void> add_index_edges(Graph& r, const std::vector<IndexPair>& edges, std::vector<AttrMap>& attrs) {
  attrs.resize(edges.size());
  for (std::size_t at = 0; at < edges.size();) {
    at += r.add_new_index_edges(std::span<const IndexPair>(edges).subspan(at), std::span<AttrMap>(attrs).subspan(at));
    if (at == edges.size()) break;
    // An edge the run would not take: already there, or refused.
    auto added = add_index_edge(r, edges[at].first, edges[at].second, std::move(attrs[at]));
    if (!added) return added.error();
    ++at;
  }
  return {};
}


// A set of nonzero 64-bit keys by linear probing, sized for `expected` keys.
class KeySet {
 public:
  explicit KeySet(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < 2 * expected) cap *= 2;
    slots_.assign(cap, 0);
  }
  // Whether `key` was new.
  bool insert(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ULL) >> 20 & mask;; i = (i + 1) & mask) {
      if (slots_[i] == key) return false;
      if (slots_[i] == 0) {
        slots_[i] = key;
        if (++size_ * 2 > slots_.size()) grow();
        return true;
      }
    }
  }

 private:
  void grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    size_ = 0;
    for (std::uint64_t key : old) {
      if (key) insert(key);
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace

Graph power(const Graph& g, std::uint64_t k) {
  Graph r = continued(g);
  add_bare_nodes(r, names_of(g));
  const FlatRows& rows = g.adjacency();
  BoundedBfs bfs(g.node_count());
  std::vector<IndexPair> pairs;
  for (std::size_t f = 0; f < g.node_count(); ++f) {
    const NodeIndex src = static_cast<NodeIndex>(f);
    for (NodeIndex w : bfs.run(rows, src, k)) {
      if (w > src) pairs.emplace_back(src, w);
    }
  }
  r.extend_existing_index_pairs_unrecorded(std::move(pairs));
  return r;
}

Graph ego_graph(const Graph& g, std::string_view center, std::uint64_t radius) {
  Graph r = continued(g);
  const auto c = g.node_index(center);
  if (!c) return r;
  const FlatRows& rows = g.adjacency();
  BoundedBfs bfs(g.node_count());
  const std::vector<NodeIndex>& ball = bfs.run(rows, static_cast<NodeIndex>(*c), radius);
  std::vector<std::string_view> names(ball.size());
  for (std::size_t i = 0; i < ball.size(); ++i) names[i] = g.node_name(ball[i]);
  add_bare_nodes(r, names);
  // The reference walk restricted to the ball: its nodes in node order, each
  // row in order, a neighbour walked before skipped.
  constexpr std::uint32_t kOut = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> at(g.node_count(), kOut);
  for (std::size_t i = 0; i < ball.size(); ++i) at[ball[i]] = static_cast<std::uint32_t>(i);
  std::vector<NodeIndex> walk(ball.begin(), ball.end());
  std::sort(walk.begin(), walk.end());
  const bool attributed = g.any_edge_attrs();
  std::vector<IndexEdgeAttrs> kept;
  for (NodeIndex u : walk) {
    for (NodeIndex w : rows[u]) {
      if (w < u || at[w] == kOut) continue;
      AttrMap attrs;
      if (attributed) {
        vko_runtime::AttrMapRef held = g.edge_attrs_between(u, w);
        if (held && !held->empty()) attrs = AttrMap(*held);
      }
      kept.push_back(IndexEdgeAttrs{at[u], at[w], std::move(attrs)});
    }
  }
  r.extend_existing_index_edges_with_attrs_unrecorded(std::move(kept));
  return r;
}

Graph quotient_graph(const Graph& g, const std::vector<std::vector<std::string>>& blocks) {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> block(g.node_count(), kNone);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (const std::string& key : blocks[b]) {
      if (auto i = g.node_index(key)) block[*i] = static_cast<std::uint32_t>(b);
    }
  }
  Graph r = continued(g);
  std::vector<std::string> names(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) names[b] = std::to_string(b);
  add_bare_nodes(r, names);
  // Pairs of distinct blocks: a < b, so the key (a, b) is never 0.
  KeySet met(g.edge_count());
  std::vector<IndexPair> pairs;
  for (auto [i, j] : g.edges_ordered_indices()) {
    const std::uint32_t a = block[i];
    const std::uint32_t b = block[j];
    if (a == kNone || b == kNone || a == b) continue;
    if (met.insert(pair_key(a, b))) pairs.emplace_back(std::min(a, b), std::max(a, b));
  }
  r.extend_existing_index_pairs_unrecorded(std::move(pairs));
  return r;
}

StoreResult<Graph> identified_nodes(const Graph& g, std::string_view u, std::string_view v) {
  Graph r = continued(g);
  const auto& nodes = g.node_map().values_container();
  // Each input node's index in r (v's unused).
  std::vector<std::size_t> in_r(g.node_count(), 0);
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    if (g.node_name(i) == v) continue;
    r.add_node_with_attrs(g.node_name(i), nodes[i].second);
    in_r[i] = r.node_count() - 1;
  }
  const auto vi = g.node_index(v);
  const std::optional<std::size_t> ui = r.node_index(u);
  std::vector<IndexPair> batch;
  std::vector<AttrMap> batch_attrs;
  for (const auto& e : g.edges_ordered_borrowed()) {
    const std::string_view a = e.left == v ? u : e.left;
    const std::string_view b = e.right == v ? u : e.right;
    if (a == b) continue;
    if (!ui) {
      // u is not a node yet: the first edge at v creates it, so insert one
      // by one by name.
      if (r.has_edge(a, b)) continue;
      auto added = r.add_edge_with_attrs(a, b, edge_attrs_copy(g, e.position));
      if (!added) return added.error();
      continue;
    }
    auto [lo, hi] = g.edge_map().values_container()[e.position].first;
    const std::size_t ra = vi && lo == *vi ? *ui : in_r[lo];
    const std::size_t rb = vi && hi == *vi ? *ui : in_r[hi];
    batch.emplace_back(static_cast<NodeIndex>(ra), static_cast<NodeIndex>(rb));
    batch_attrs.push_back(edge_attrs_copy(g, e.position));
  }
  auto added = add_index_edges(r, batch, batch_attrs);
  if (!added) return added.error();
  return r;
}

StoreResult<Graph> snap_aggregation(const Graph& g, const std::vector<std::string>& attributes) {
  const std::size_t n = g.node_count();
  Graph r = continued(g);
  if (n == 0) return r;
  std::uint64_t counter = 0;
  std::vector<std::uint64_t> id(n);
  std::string key;
  {
    std::unordered_map<std::string, std::uint64_t> seen;
    const auto& nodes = g.node_map().values_container();
    for (std::size_t i = 0; i < n; ++i) {
      key.clear();
      for (const std::string& name : attributes) {
        const AttrMap& attrs = nodes[i].second;
        const auto it = attrs.find(name);
        const std::string text = it == attrs.end() ? std::string() : it->second.as_str();
        put(key, text.size());
        key += text;
      }
      auto [slot, fresh] = seen.try_emplace(key, counter);
      if (fresh) ++counter;
      id[i] = slot->second;
    }
  }
  std::uint64_t groups = counter;
  const FlatRows& rows = g.adjacency();
  std::vector<std::uint64_t> next(n);
  std::vector<std::uint64_t> seen_ids;
  for (std::size_t pass = 0; pass < n; ++pass) {
    const std::uint64_t base = counter;
    std::unordered_map<std::string, std::uint64_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
      seen_ids.clear();
      for (NodeIndex w : rows[i]) seen_ids.push_back(id[w]);
      std::sort(seen_ids.begin(), seen_ids.end());
      seen_ids.erase(std::unique(seen_ids.begin(), seen_ids.end()), seen_ids.end());
      key.clear();
      put(key, id[i]);
      for (std::uint64_t x : seen_ids) put(key, x);
      auto [slot, fresh] = seen.try_emplace(key, base + seen.size());
      next[i] = slot->second;
    }
    counter += seen.size();
    id.swap(next);
    if (seen.size() == groups) {
      // Stable: every pass left would add `groups` to every id.
      for (auto& x : id) x += groups * (n - 1 - pass);
      break;
    }
    groups = seen.size();
  }
  // Supernodes in order of first appearance, which is ascending id order.
  std::unordered_map<std::uint64_t, std::size_t> supernode;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) {
    if (supernode.try_emplace(id[i], names.size()).second) names.push_back("Supernode-" + std::to_string(id[i]));
  }
  add_bare_nodes(r, names);
  std::unordered_set<std::string> met;
  std::vector<IndexPair> superedges;
  for (const auto& e : g.edges_ordered_borrowed()) {
    const auto& [lo, hi] = g.edge_map().values_container()[e.position].first;
    const std::uint64_t a = std::min(id[lo], id[hi]);
    const std::uint64_t b = std::max(id[lo], id[hi]);
    if (a == b) continue;
    key.clear();
    put(key, a);
    put(key, b);
    if (met.insert(key).second)
      superedges.emplace_back(static_cast<NodeIndex>(supernode[a]), static_cast<NodeIndex>(supernode[b]));
  }
  std::vector<AttrMap> none;
  auto added = add_index_edges(r, superedges, none);
  if (!added) return added.error();
  return r;
}

StoreResult<std::pair<Graph, std::vector<std::string>>> dedensify(const Graph& g, std::uint64_t threshold) {
  Graph r = continued(g);
  add_bare_nodes(r, names_of(g));
  {
    std::vector<AttrMap> none;
    auto copied = add_index_edges(r, g.edges_ordered_indices(), none);
    if (!copied) return copied.error();
  }
  const std::size_t n = g.node_count();
  const FlatRows& rows = g.adjacency();
  std::vector<std::uint8_t> high(n, 0);
  for (std::size_t i = 0; i < n; ++i) high[i] = rows[i].size() >= threshold;
  std::vector<std::string> made;
  std::vector<std::uint8_t> beside(n, 0);  // marks N(h) while h is worked on
  std::vector<NodeIndex> sig;
  std::string key;
  for (std::size_t h = 0; h < n; ++h) {
    if (!high[h]) continue;
    for (NodeIndex x : rows[h]) beside[x] = 1;
    // Neighbours in h's row order; groups in order of first occurrence.
    std::unordered_map<std::string, std::size_t> group_of;
    std::vector<std::vector<NodeIndex>> groups;
    for (NodeIndex x : rows[h]) {
      if (high[x]) continue;
      sig.clear();
      for (NodeIndex y : rows[x]) {
        if (y != h && high[y] && beside[y]) sig.push_back(y);
      }
      // Node keys are distinct, so byte order of the keys is a total order.
      std::sort(sig.begin(), sig.end(), [&](NodeIndex a, NodeIndex b) { return g.node_name(a) < g.node_name(b); });
      key.clear();
      for (NodeIndex y : sig) put(key, y);
      auto [slot, fresh] = group_of.try_emplace(key, groups.size());
      if (fresh) groups.emplace_back();
      groups[slot->second].push_back(x);
    }
    for (NodeIndex x : rows[h]) beside[x] = 0;
    const std::string_view hub = g.node_name(h);
    for (const auto& members : groups) {
      if (members.size() < 3) continue;
      std::string name = "_compressor_" + std::to_string(made.size());
      r.add_node_with_attrs(name, {});
      auto joined = r.add_edge_with_attrs(name, hub, {});
      if (!joined) return joined.error();
      for (NodeIndex x : members) {
        r.remove_edge(g.node_name(x), hub);
        auto moved = r.add_edge_with_attrs(g.node_name(x), name, {});
        if (!moved) return moved.error();
      }
      made.push_back(std::move(name));
    }
  }
  return std::pair<Graph, std::vector<std::string>>(std::move(r), std::move(made));
}

namespace {

// The edges of an undirected store in its reference order (rows in node
// order, each edge from its earlier end), kept as edges are swapped exactly
// as the store would keep them: a removal closes the gap in both rows, an
// addition goes to the end of both. The edge at a position is found through
// a Fenwick tree over each row's count of forward entries (neighbours not
// before the row's node), then a scan of that row.
class SwapModel {
 public:
  explicit SwapModel(const Graph& g) : rows_(g.node_count()), tree_(g.node_count() + 1, 0) {
    const FlatRows& adj = g.adjacency();
    for (std::size_t u = 0; u < rows_.size(); ++u) {
      rows_[u].assign(adj[u].begin(), adj[u].end());
      std::uint64_t forward = 0;
      for (NodeIndex w : rows_[u]) {
        if (w >= u) ++forward;
      }
      bump(u, static_cast<std::int64_t>(forward));
      size_ += forward;
    }
    top_ = 1;
    while (top_ * 2 <= rows_.size()) top_ *= 2;
  }

  std::uint64_t size() const noexcept { return size_; }

  IndexPair at(std::uint64_t p) const {
    // Largest prefix of rows whose forward count is at most p.
    std::size_t u = 0;
    for (std::size_t step = top_; step > 0; step /= 2) {
      if (u + step < tree_.size() && tree_[u + step] <= p) {
        u += step;
        p -= tree_[u];
      }
    }
    for (NodeIndex w : rows_[u]) {
      if (w >= u && p-- == 0) return {static_cast<NodeIndex>(u), w};
    }
    return {0, 0};  // unreachable: p is below the edge count
  }

  // Whether a and b are adjacent: a scan of the shorter row.
  bool has(NodeIndex a, NodeIndex b) const {
    if (rows_[a].size() > rows_[b].size()) std::swap(a, b);
    return std::find(rows_[a].begin(), rows_[a].end(), b) != rows_[a].end();
  }

  void remove(NodeIndex a, NodeIndex b) {
    erase_from(rows_[a], b);
    erase_from(rows_[b], a);
    bump(std::min(a, b), -1);
  }

  void add(NodeIndex a, NodeIndex b) {
    rows_[a].push_back(b);
    rows_[b].push_back(a);
    bump(std::min(a, b), 1);
  }

 private:
  static void erase_from(std::vector<NodeIndex>& row, NodeIndex x) {
    row.erase(std::find(row.begin(), row.end(), x));
  }
  void bump(std::size_t u, std::int64_t by) {
    for (std::size_t i = u + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += static_cast<std::uint64_t>(by);
  }

  std::vector<std::vector<NodeIndex>> rows_;
  std::vector<std::uint64_t> tree_;
  std::uint64_t size_ = 0;
  std::size_t top_ = 1;
};

}  // namespace

std::uint64_t double_edge_swap_seeded(const Graph& g, std::uint64_t nswap, std::uint64_t max_tries,
                                      std::uint64_t seed) {
  if (g.edge_count() < 2) return 0;
  std::uint64_t budget = 0;
  if (__builtin_mul_overflow(nswap, max_tries, &budget)) budget = std::numeric_limits<std::uint64_t>::max();
  if (budget == 0) return 0;
  SwapModel model(g);
  const std::uint64_t m = model.size();
  if (m < 2) return 0;
  std::uint64_t state = seed + 1;
  auto draw = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % m;
  };
  std::uint64_t swaps = 0;
  for (std::uint64_t tries = 0; swaps < nswap && tries < budget; ++tries) {
    const std::uint64_t i1 = draw();
    const std::uint64_t i2 = draw();
    if (i1 == i2) continue;
    const auto [a, b] = model.at(i1);
    const auto [c, d] = model.at(i2);
    if (a == b || a == c || a == d || b == c || b == d || c == d) continue;
    if (model.has(a, c) || model.has(b, d)) continue;
    model.remove(a, b);
    model.remove(c, d);
    model.add(a, c);
    model.add(b, d);
    ++swaps;
  }
  return swaps;
}

}  // namespace vko_algorithms::operators
