#include "algorithms/shortest_paths/weight_rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_classes::digraph::DiCsr;
using vko_classes::digraph::DiGraph;
using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

namespace {

const RoveVazir* find_value(const AttrMap* attrs, std::string_view weight) {
  if (attrs == nullptr) return nullptr;
  auto it = attrs->find(weight);
  return it == attrs->end() ? nullptr : &it->second;
}

bool usable(double w) { return std::isfinite(w) && !(w < 0.0); }

}  // namespace

const RoveVazir* directed_edge_value(const DiGraph& g, std::size_t u, std::size_t v, std::string_view weight) {
  return find_value(directed_edge_attrs(g, u, v), weight);
}

TypedWeight dijkstra_weight(const AttrMap* attrs, std::string_view weight) {
  return dijkstra_weight(find_value(attrs, weight));
}

TypedWeight dijkstra_weight(const RoveVazir* value) {
  if (value == nullptr) return {1.0, true};
  switch (value->kind()) {
    case RoveVazir::Kind::Bool: return {*value->if_bool() ? 1.0 : 0.0, true};
    case RoveVazir::Kind::Int: {
      std::int64_t i = *value->if_int();
      if (i < 0) return {1.0, false};
      return {static_cast<double>(i), true};
    }
    case RoveVazir::Kind::Float: {
      double f = *value->if_float();
      return {usable(f) ? f : 1.0, false};
    }
    case RoveVazir::Kind::String: {
      std::optional<double> f = value->as_f64();
      return {f && usable(*f) ? *f : 1.0, false};
    }
    case RoveVazir::Kind::Map: return {1.0, false};
  }
  return {1.0, false};
}

double general_weight(const AttrMap* attrs, std::string_view weight, bool keep_non_finite) {
  return general_weight(find_value(attrs, weight), keep_non_finite);
}

double general_weight(const RoveVazir* value, bool keep_non_finite) {
  if (value == nullptr) return 1.0;
  std::optional<double> w = value->as_f64();  // Map and unparsable String: none
  if (!w) return 1.0;
  if (!keep_non_finite && !std::isfinite(*w)) return 1.0;
  return *w;
}

vko_runtime::AttrMapRef undirected_edge_attrs(const Graph& g, std::size_t a, std::size_t b) {
  return g.edge_attrs_between(static_cast<NodeIndex>(a), static_cast<NodeIndex>(b));
}

const AttrMap* directed_edge_attrs(const DiGraph& g, std::size_t u, std::size_t v) {
  IndexPair key{static_cast<NodeIndex>(u), static_cast<NodeIndex>(v)};
  auto it = g.edge_map().find(key);
  return it == g.edge_map().end() ? nullptr : &it->second.get();
}

std::shared_ptr<const DiCsr> digraph_rows(const DiGraph& g) {
  auto rows = g.csr();
  if (!rows) throw std::length_error(rows.error().message());
  return rows.value();
}

namespace {

void set_weight(WeightedRows& out, std::uint64_t p, const RoveVazir* value, WeightRule rule) {
  if (rule == WeightRule::dijkstra) {
    TypedWeight tw = dijkstra_weight(value);
    out.weights[p] = tw.weight;
    out.integral[p] = tw.integral ? 1 : 0;
  } else {
    out.weights[p] = general_weight(value, rule == WeightRule::general_raw);
  }
}

// The value `weight` of the edge at storage position i (null: none); the
// undirected store makes a compact value in `scratch`.
const RoveVazir* value_at(const Graph& g, std::size_t i, std::string_view weight, RoveVazir& scratch) {
  return g.edge_attr_at(i, weight, scratch);
}
const RoveVazir* value_at(const DiGraph& g, std::size_t i, std::string_view weight, RoveVazir&) {
  return find_value(&g.edge_attrs_at(i), weight);
}

// One row position's placement waiting in its block of rows: the row
// (counted from the block's first row) shifted left by one, with the
// integral flag in the low bit; the other end; the weight.
struct Placement {
  std::uint32_t row_flag;
  std::uint32_t other;
  double weight;
};

// Placements filed at once: at least 2^21 (32 MiB), and a sixteenth of the
// row positions beyond that, so that the runs of blocks, each a walk over
// every edge, stay at most sixteen (the room taken beside the rows is then
// one byte per position at most).
constexpr std::size_t kFilingRoom = std::size_t{1} << 21;
constexpr std::size_t kMostRuns = 16;

// Rows per block of the placing pass: about 16,384 row positions, whose
// targets, weights and flags (13 bytes a position) stay in a core's own cache
// while the block's placements are made. A power of two; all rows in one
// block (no blocking) when the rows hold few positions.
std::size_t rows_per_block(std::size_t n, std::size_t positions) {
  constexpr std::size_t kBlockPositions = std::size_t{1} << 14;
  if (positions <= 8 * kBlockPositions || n == 0) return std::max<std::size_t>(n, 1);
  const std::size_t want = std::max<std::size_t>(1, n * kBlockPositions / positions);
  return std::bit_floor(want);
}

// Fills one weight per row position. Edges are visited once, in the edge
// map's storage order, and placed at each row's cursor when the row names
// the edge's other end there; while rows keep the order in which their edges
// were stored (the usual case) this places every position without a hash
// lookup. Row positions below a row's cursor are the placed ones; positions
// left over (rows reordered, edges moved by removals) are looked up one by
// one. With no edge holding `weight`, no edge is placed. `ends(key, place)`
// calls place(row node, other end) for every row position the edge `key`
// occupies; `value_of(u, v, scratch)` reads the value `weight` of the edge at
// row u's position naming v.
//
// Storage order scatters an edge's two ends over the whole of the rows. On
// large rows the placements are first filed by block of rows, each block's
// in storage order, into the room its rows' positions take (one sequential
// stream per block); then every block's placements are made in turn, while
// its rows stay in cache (runs of blocks at a time, see kFilingRoom). The
// cursors see the same placements in the same order per row, so the result
// is the same as placing at once.
template <class Store, class Ends, class Lookup>
void fill_weights(WeightedRows& out, std::span<const std::uint64_t> offsets,
                  std::span<const std::uint32_t> targets, const Store& store,
                  std::string_view weight, WeightRule rule, Ends&& ends, Lookup&& value_of) {
  const bool typed = rule == WeightRule::dijkstra;
  out.weights.assign(targets.size(), 1.0);
  if (typed) out.integral.assign(targets.size(), 1);
  const std::size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  const auto& entries = store.edge_map().values_container();
  RoveVazir scratch;
  // Often no edge carries `weight`: every position then weighs what a missing
  // value gives, in one sequential pass with no placing.
  std::size_t first_valued = 0;
  while (first_valued < entries.size() && value_at(store, first_valued, weight, scratch) == nullptr) ++first_valued;
  if (first_valued == entries.size()) {
    for (std::uint64_t p = 0; p < targets.size(); ++p) set_weight(out, p, nullptr, rule);
    return;
  }
  auto read = [&](const RoveVazir* value) {
    return typed ? dijkstra_weight(value) : TypedWeight{general_weight(value, rule == WeightRule::general_raw), false};
  };
  std::vector<std::uint64_t> cursor(offsets.begin(), offsets.end());
  // Places `w` at row's cursor when the row names `other` there.
  auto place_at = [&](std::size_t row, std::uint32_t other, double w, bool integral) {
    const std::uint64_t p = cursor[row];
    if (p == offsets[row + 1] || targets[p] != other) return;
    out.weights[p] = w;
    if (typed) out.integral[p] = integral ? 1 : 0;
    cursor[row] = p + 1;
  };
  const std::size_t block_rows = rows_per_block(n, targets.size());
  if (block_rows >= n) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TypedWeight tw = read(value_at(store, i, weight, scratch));
      ends(entries[i].first, [&](std::size_t row, std::uint32_t other) {
        if (row < n) place_at(row, other, tw.weight, tw.integral);
      });
    }
  } else {
    const unsigned shift = static_cast<unsigned>(std::countr_zero(block_rows));
    const std::size_t blocks = (n + block_rows - 1) >> shift;
    auto block_start = [&](std::size_t b) { return offsets[std::min(n, b << shift)]; };
    // The filing room is capped: larger rows are filed a run of blocks at a
    // time, each run one walk over the edges that reads an edge's value only
    // when one of its ends falls in the run. A single block larger than the
    // room is placed at once.
    const std::size_t room =
        std::min<std::size_t>(targets.size(), std::max(kFilingRoom, (targets.size() + kMostRuns - 1) / kMostRuns));
    std::unique_ptr<Placement[]> filed(new Placement[room]);
    std::vector<std::uint64_t> fill(blocks), stop(blocks);
    for (std::size_t lo = 0; lo < blocks;) {
      const std::uint64_t base = block_start(lo);
      std::size_t hi = lo + 1;
      while (hi < blocks && block_start(hi + 1) - base <= room) ++hi;
      const std::size_t row_lo = lo << shift, row_hi = std::min(n, hi << shift);
      const bool filing = block_start(hi) - base <= room;
      // Block b files into the room of its rows' positions: an edge has one
      // end per row position, so the room holds every placement of a sound
      // store; one past it (never in a sound store) is left to the look-up.
      for (std::size_t b = lo; b < hi; ++b) {
        fill[b] = block_start(b) - base;
        stop[b] = block_start(b + 1) - base;
      }
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // The edge's row positions in the run (an edge has at most two).
        std::size_t rows[2];
        std::uint32_t others[2];
        unsigned count = 0;
        ends(entries[i].first, [&](std::size_t row, std::uint32_t other) {
          if (row < row_lo || row >= row_hi || count == 2) return;
          rows[count] = row;
          others[count++] = other;
        });
        if (count == 0) continue;
        const TypedWeight tw = read(value_at(store, i, weight, scratch));
        for (unsigned e = 0; e < count; ++e) {
          const std::size_t row = rows[e];
          if (!filing) {
            place_at(row, others[e], tw.weight, tw.integral);
            continue;
          }
          const std::size_t b = row >> shift;
          if (fill[b] == stop[b]) continue;
          const auto local = static_cast<std::uint32_t>(row & (block_rows - 1));
          filed[fill[b]++] = Placement{(local << 1) | (tw.integral ? 1U : 0U), others[e], tw.weight};
        }
      }
      for (std::size_t b = lo; filing && b < hi; ++b) {
        const std::size_t first_row = b << shift;
        for (std::uint64_t k = block_start(b) - base; k < fill[b]; ++k) {
          const Placement& at = filed[k];
          place_at(first_row + (at.row_flag >> 1), at.other, at.weight, (at.row_flag & 1U) != 0);
        }
      }
      lo = hi;
    }
  }
  for (std::size_t u = 0; u < n; ++u) {
    for (std::uint64_t p = cursor[u]; p < offsets[u + 1]; ++p) set_weight(out, p, value_of(u, targets[p], scratch), rule);
  }
}

}  // namespace

WeightedRows WeightedRows::undirected(const Graph& g, std::string_view weight, WeightRule rule) {
  WeightedRows out;
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  out.own_offsets_.reserve(n + 1);
  out.own_offsets_.push_back(0);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n && i < adj.size(); ++i) total += adj[i].size();
  out.own_targets_.reserve(total);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < adj.size()) {
      out.own_targets_.insert(out.own_targets_.end(), adj[i].begin(), adj[i].end());
    }
    out.own_offsets_.push_back(out.own_targets_.size());
  }
  out.offsets_ = out.own_offsets_;
  out.targets_ = out.own_targets_;
  fill_weights(
      out, out.offsets_, out.targets_, g, weight, rule,
      [](const IndexPair& key, auto&& place) {
        place(key.first, key.second);
        if (key.first != key.second) place(key.second, key.first);
      },
      [&](std::size_t u, std::uint32_t v, RoveVazir& scratch) { return undirected_edge_value(g, u, v, weight, scratch); });
  return out;
}

WeightedRows WeightedRows::from_edges(std::size_t n, std::span<const IndexPair> edges,
                                      std::span<const TypedWeight> typed, bool both_ways) {
  WeightedRows out;
  out.own_offsets_.assign(n + 1, 0);
  for (const IndexPair& e : edges) {
    ++out.own_offsets_[e.first + 1];
    if (both_ways && e.first != e.second) ++out.own_offsets_[e.second + 1];
  }
  for (std::size_t i = 0; i < n; ++i) out.own_offsets_[i + 1] += out.own_offsets_[i];
  const std::size_t total = out.own_offsets_[n];
  out.own_targets_.resize(total);
  out.weights.resize(total);
  out.integral.resize(total);
  std::vector<std::uint64_t> cursor(out.own_offsets_.begin(), out.own_offsets_.end() - 1);
  auto place = [&](std::size_t row, std::uint32_t other, const TypedWeight& w) {
    const std::uint64_t p = cursor[row]++;
    out.own_targets_[p] = other;
    out.weights[p] = w.weight;
    out.integral[p] = w.integral ? 1 : 0;
  };
  for (std::size_t k = 0; k < edges.size(); ++k) {
    // The second ends land at random: their cursors are fetched sixteen
    // edges ahead, the places they point at eight.
    if (both_ways && k + 16 < edges.size()) __builtin_prefetch(&cursor[edges[k + 16].second]);
    if (both_ways && k + 8 < edges.size()) {
      const std::uint64_t ahead = cursor[edges[k + 8].second];
      __builtin_prefetch(out.own_targets_.data() + ahead, 1);
      __builtin_prefetch(out.weights.data() + ahead, 1);
      __builtin_prefetch(out.integral.data() + ahead, 1);
    }
    const IndexPair& e = edges[k];
    place(e.first, static_cast<std::uint32_t>(e.second), typed[k]);
    if (both_ways && e.first != e.second) place(e.second, static_cast<std::uint32_t>(e.first), typed[k]);
  }
  out.offsets_ = out.own_offsets_;
  out.targets_ = out.own_targets_;
  return out;
}

WeightedRows WeightedRows::directed(const DiGraph& g, std::string_view weight, WeightRule rule,
                                    RowSide side) {
  WeightedRows out;
  out.shared_ = digraph_rows(g);
  if (side == RowSide::successors) {
    out.offsets_ = out.shared_->succ_offsets;
    out.targets_ = out.shared_->succ_targets;
    fill_weights(
        out, out.offsets_, out.targets_, g, weight, rule,
        [](const IndexPair& key, auto&& place) { place(key.first, key.second); },
        [&](std::size_t u, std::uint32_t v, RoveVazir&) { return directed_edge_value(g, u, v, weight); });
  } else {
    out.offsets_ = out.shared_->pred_offsets;
    out.targets_ = out.shared_->pred_sources;
    fill_weights(
        out, out.offsets_, out.targets_, g, weight, rule,
        [](const IndexPair& key, auto&& place) { place(key.second, key.first); },
        [&](std::size_t u, std::uint32_t s, RoveVazir&) { return directed_edge_value(g, s, u, weight); });
  }
  return out;
}

}  // namespace vko_algorithms
