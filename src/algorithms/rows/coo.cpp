#include "algorithms/rows/coo.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "classes/graph_prefetch.hpp"

namespace vko_algorithms {
namespace {

using vko_classes::NodeIndex;
using vko_runtime::RoveVazir;

constexpr std::int64_t kExactIntLimit = std::int64_t{1} << 53;

// One call's emission: positions, the weight rule and the output.
class Emitter {
 public:
  explicit Emitter(const CooRequest& req) : req_(req) {
    if (req.weights == CooWeights::typed) out_.flag = req.default_weight - std::trunc(req.default_weight) != 0.0;
  }

  // The position of node i, negative when it is left out.
  std::int64_t at(NodeIndex i) const noexcept {
    return req_.positions.empty() ? static_cast<std::int64_t>(i) : req_.positions[i];
  }
  bool weighted() const noexcept { return req_.weights != CooWeights::none && req_.name.has_value(); }
  const std::string_view& name() const noexcept { return *req_.name; }

  // What the weight rule makes of a value read under the name (null: missing).
  struct Cell {
    double w;
    enum : std::uint8_t { value, float_value, decline } state;
  };
  Cell classify(const RoveVazir* v) const noexcept {
    if (!v || req_.weights == CooWeights::none) return {req_.default_weight, Cell::value};
    if (req_.weights == CooWeights::numeric) {
      // A float is its own reading (read in place: the general reading's
      // optional comes back through memory).
      if (const double* f = v->if_float()) return {*f, Cell::value};
      const auto x = v->as_f64();
      return {x ? *x : req_.default_weight, Cell::value};
    }
    if (const std::int64_t* i = v->if_int()) {
      if (*i < -kExactIntLimit || *i > kExactIntLimit) return {0.0, Cell::decline};
      return {static_cast<double>(*i), Cell::value};
    }
    if (const double* f = v->if_float()) return {*f, Cell::float_value};
    return {0.0, Cell::decline};
  }
  // The weight of an emitted entry; false when the call declines.
  bool take(const Cell& c, double& w) noexcept {
    w = c.w;
    if (c.state == Cell::float_value) out_.flag = true;
    return c.state != Cell::decline;
  }
  bool weigh(const RoveVazir* v, double& w) noexcept { return take(classify(v), w); }

  void push(std::int64_t p, std::int64_t q, double w) {
    out_.rows.push_back(static_cast<std::uint64_t>(p));
    out_.cols.push_back(static_cast<std::uint64_t>(q));
    if (req_.weights != CooWeights::none) out_.data.push_back(w);
  }
  void reserve(std::size_t n) {
    out_.rows.reserve(n);
    out_.cols.reserve(n);
    if (req_.weights != CooWeights::none) out_.data.reserve(n);
  }
  CooArrays take() { return std::move(out_); }

 private:
  const CooRequest& req_;
  CooArrays out_;
};

// An edge by its endpoints' node indices with an item of its own (what a
// weight rule made of its stored value).
template <class Item>
struct ItemEdge {
  NodeIndex left;
  NodeIndex right;
  Item item;
};
using CellEdge = ItemEdge<Emitter::Cell>;

// Edge by edge; an edge's weight counts only when it is emitted. Undirected
// edges emit both directions.
bool emit_edges(Emitter& e, std::span<const CellEdge> edges, bool undirected) {
  e.reserve(undirected ? 2 * edges.size() : edges.size());
  for (const auto& edge : edges) {
    const std::int64_t p = e.at(edge.left), q = e.at(edge.right);
    if (p < 0 || q < 0) continue;
    double w = 0.0;
    if (!e.take(edge.item, w)) return false;
    e.push(p, q, w);
    if (undirected && p != q) e.push(q, p, w);
  }
  return true;
}

// The cells of every storage position in storage order: read(p) is the
// stored value of edge p under the name.
template <class Read>
auto cell_of(Emitter& e, Read& read) {
  const Emitter::Cell plain = e.classify(nullptr);
  return [&e, &read, plain](std::size_t p) { return e.weighted() ? e.classify(read(p)) : plain; };
}

// Row by row: `read(i, j)` gives the stored value of the edge i -> j.
template <class Rows, class Read>
bool emit_rows(Emitter& e, const Rows& rows, std::size_t entries, Read&& read) {
  e.reserve(entries);
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const std::int64_t p = e.at(i);
    if (p < 0) continue;
    for (NodeIndex j : rows[i]) {
      const std::int64_t q = e.at(j);
      if (q < 0) continue;
      double w = 0.0;
      if (!e.weigh(e.weighted() ? read(i, j) : nullptr, w)) return false;
      e.push(p, q, w);
    }
  }
  return true;
}

// The edges of `rows` in row order, each with item_of(its storage
// position), from the endpoints by position (`keyed[p]`: the row that lists
// edge p first, the other end). The items are made in storage order and
// grouped by that row, sorted by the other end, and each row entry finds
// its edge there: the walk a lookup in the edge map per row entry would
// give, without its scattered reads. `skip_earlier`: entries naming an
// earlier row are edges already met (undirected rows).
template <class Rows, class ItemOf>
auto rows_with_items(const Rows& rows, std::span<const vko_classes::IndexPair> keyed, bool skip_earlier,
                     ItemOf&& item_of) {
  using Item = std::invoke_result_t<ItemOf&, std::size_t>;
  const std::size_t n = rows.size();
  std::vector<std::size_t> off(n + 1, 0);
  for (const auto& k : keyed) ++off[k.first + 1];
  for (std::size_t i = 0; i < n; ++i) off[i + 1] += off[i];
  std::vector<std::pair<NodeIndex, Item>> group(keyed.size());  // (other end, item)
  {
    // The rows' cursors and the places they point at lie anywhere: the
    // cursor a few edges on is brought in, and its place a few before that.
    constexpr std::size_t kAhead = 32;
    const std::size_t m = keyed.size();
    std::vector<std::size_t> fill(off.begin(), off.end() - 1);
    for (std::size_t p = 0; p < m; ++p) {
      if (p + 2 * kAhead < m) __builtin_prefetch(&fill[keyed[p + 2 * kAhead].first]);
      if (p + kAhead < m) __builtin_prefetch(&group[fill[keyed[p + kAhead].first]], 1);
      group[fill[keyed[p].first]++] = {keyed[p].second, item_of(p)};
    }
  }
  const auto by_end = [](const auto& x, const auto& y) { return x.first < y.first; };
  std::vector<ItemEdge<Item>> out;
  out.reserve(keyed.size());
  constexpr std::size_t kRowsAhead = 16;
  for (NodeIndex u = 0; u < n; ++u) {
    if (u + kRowsAhead < n) {
      const auto ahead = rows[u + kRowsAhead];
      __builtin_prefetch(ahead.data());
      __builtin_prefetch(ahead.data() + ahead.size());
    }
    const auto first = group.begin() + static_cast<std::ptrdiff_t>(off[u]);
    const auto last = group.begin() + static_cast<std::ptrdiff_t>(off[u + 1]);
    if (first == last) continue;
    std::sort(first, last, by_end);
    for (NodeIndex v : rows[u]) {
      if (skip_earlier && v < u) continue;
      const auto it = std::lower_bound(first, last, std::pair<NodeIndex, Item>{v, {}}, by_end);
      if (it != last && it->first == v) out.push_back({u, v, it->second});
    }
  }
  return out;
}

// A Graph's reference edge order: each edge once, from the row of its
// smaller node index (a self-loop from its own).
template <class ItemOf>
auto reference_order(const vko_classes::Graph& g, ItemOf&& item_of) {
  std::vector<vko_classes::IndexPair> keyed = g.endpoint_pairs();
  for (auto& k : keyed)
    if (k.second < k.first) std::swap(k.first, k.second);
  return rows_with_items(g.adjacency(), keyed, true, item_of);
}

// A DiGraph's out-edge order.
template <class ItemOf>
auto reference_order(const vko_classes::digraph::DiGraph& g, ItemOf&& item_of) {
  const auto& entries = g.edge_map().values_container();
  std::vector<vko_classes::IndexPair> keyed;
  keyed.reserve(entries.size());
  for (const auto& e : entries) keyed.push_back(e.first);
  return rows_with_items(g.succ_rows(), keyed, false, item_of);
}

const RoveVazir* find_in(const vko_runtime::AttrMap& attrs, std::string_view name) {
  auto it = attrs.find(name);
  return it == attrs.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<CooArrays> coo_entries(const vko_classes::Graph& g, const CooRequest& req) {
  Emitter e(req);
  RoveVazir scratch;
  bool ok = true;
  if (req.order == CooOrder::rows) {
    const auto& adj = g.adjacency();
    std::size_t entries = 0;
    for (NodeIndex i = 0; i < adj.size(); ++i) entries += adj[i].size();
    ok = emit_rows(e, adj, entries, [&](NodeIndex i, NodeIndex j) {
      return g.edge_attr_between(i, j, e.name(), scratch);
    });
  } else {
    // Positions are read in ascending order: the maps some places on are
    // brought in meanwhile.
    auto read = [&](std::size_t at) {
      vko_classes::prefetch_edge_map_entries(g, at + 32);
      return g.edge_attr_at(at, e.name(), scratch);
    };
    auto cell = cell_of(e, read);
    std::vector<CellEdge> edges;
    if (req.order == CooOrder::reference && !e.weighted()) {
      // Without weights the store's own walk serves (it needs no positions).
      const auto pairs = g.edges_ordered_indices();
      edges.reserve(pairs.size());
      for (const auto& [u, v] : pairs) edges.push_back({u, v, cell(0)});
    } else if (req.order == CooOrder::reference) {
      edges = reference_order(g, cell);
    } else {
      const auto pairs = g.endpoint_pairs();
      edges.reserve(pairs.size());
      for (std::size_t p = 0; p < pairs.size(); ++p) edges.push_back({pairs[p].first, pairs[p].second, cell(p)});
    }
    ok = emit_edges(e, edges, true);
  }
  if (!ok) return std::nullopt;
  return e.take();
}

std::optional<CooArrays> coo_entries(const vko_classes::digraph::DiGraph& g, const CooRequest& req) {
  Emitter e(req);
  bool ok = true;
  auto read = [&](std::size_t at) { return find_in(g.edge_attrs_at(at), e.name()); };
  auto cell = cell_of(e, read);
  if (req.order == CooOrder::rows || (req.order == CooOrder::reference && !e.weighted())) {
    // Rows without weights (the weighted default order is the edge map's);
    // the out-edge order is the successor rows' order.
    ok = emit_rows(e, g.succ_rows(), g.edge_count(), [](NodeIndex, NodeIndex) { return nullptr; });
  } else if (req.order == CooOrder::reference) {
    ok = emit_edges(e, reference_order(g, cell), false);
  } else {
    const auto& entries = g.edge_map().values_container();
    std::vector<CellEdge> edges;
    edges.reserve(entries.size());
    for (std::size_t p = 0; p < entries.size(); ++p)
      edges.push_back({entries[p].first.first, entries[p].first.second, cell(p)});
    ok = emit_edges(e, edges, false);
  }
  if (!ok) return std::nullopt;
  return e.take();
}

namespace {

// A biadjacency weight: 1.0 without a name or value; `bad` for a value
// without a numeric reading.
struct BiCell {
  double w = 1.0;
  bool read = false;
  bool is_int = false;
  bool bad = false;
};

}  // namespace

std::optional<CooArrays> biadjacency_entries(const vko_classes::Graph& g, std::span<const std::int64_t> row_positions,
                                             std::span<const std::int64_t> col_positions,
                                             std::optional<std::string_view> name) {
  CooArrays out;
  out.flag = true;
  RoveVazir scratch;
  const auto cell = [&](std::size_t at) {
    BiCell c;
    const RoveVazir* v = name ? g.edge_attr_at(at, *name, scratch) : nullptr;
    if (!v) return c;
    const auto x = v->as_f64();
    c.read = true;
    c.bad = !x;
    c.w = x.value_or(0.0);
    c.is_int = v->is_int();
    return c;
  };
  std::vector<ItemEdge<BiCell>> edges;
  if (name) {
    edges = reference_order(g, cell);
  } else {
    const auto pairs = g.edges_ordered_indices();
    edges.reserve(pairs.size());
    for (const auto& [u, v] : pairs) edges.push_back({u, v, BiCell{}});
  }
  for (const auto& edge : edges) {
    std::int64_t r = row_positions[edge.left], c = col_positions[edge.right];
    if (r < 0 || c < 0) {
      r = row_positions[edge.right];
      c = col_positions[edge.left];
      if (r < 0 || c < 0) continue;
    }
    const BiCell& w = edge.item;
    if (w.bad) return std::nullopt;
    if (w.read && !w.is_int) out.flag = false;
    out.rows.push_back(static_cast<std::uint64_t>(r));
    out.cols.push_back(static_cast<std::uint64_t>(c));
    out.data.push_back(w.w);
  }
  return out;
}

}  // namespace vko_algorithms
