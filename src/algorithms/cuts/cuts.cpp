#include "algorithms/cuts/cuts.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "algorithms/rows/weights.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::FlatRows;
using vko_classes::Graph;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_classes::digraph::DiGraph;

const FlatRows& rows_of(const Graph& g) { return g.adjacency(); }
const FlatRows& rows_of(const DiGraph& g) { return g.succ_rows(); }

// Row i, empty past the last row.
std::span<const std::uint32_t> row(const FlatRows& rows, std::size_t i) { return rows.source()(i); }

template <class Store>
Bunch resolve(const Store& g, Names names) {
  Bunch out;
  out.items.reserve(names.size());
  std::vector<std::string_view> absent;
  for (std::string_view name : names) {
    const auto i = g.node_index(name);
    out.items.push_back(i ? static_cast<NodeIndex>(*i) : kNoNode);
    if (!i) absent.push_back(name);
  }
  out.absent_distinct = count_distinct(std::move(absent));
  return out;
}

// Each item is written at the end of the list found so far, which grows only
// when the item was not flagged yet: no branch on a flag that comes in no
// order, and the list's end kept in a register (a push_back reloads it after
// every flag written). A third less time than the branching form at 20,000
// items of 200,000 nodes.
NodeMask mask_of(std::size_t n, const Bunch& bunch) {
  NodeMask out;
  out.mask.assign(n, 0);
  out.indices.resize(bunch.items.size());
  std::uint8_t* const flag = out.mask.data();
  NodeIndex* const list = out.indices.data();
  std::size_t count = 0;
  for (NodeIndex i : bunch.items) {
    if (i >= n) continue;
    list[count] = i;
    count += flag[i] ^ 1u;
    flag[i] = 1;
  }
  out.indices.resize(count);
  return out;
}

template <class Store>
NodeMask mask_of(const Store& g, const Bunch& bunch) {
  return mask_of(g.node_count(), bunch);
}

// The indices whose flag is clear, ascending.
std::vector<NodeIndex> complement_indices(const std::vector<std::uint8_t>& mask) {
  std::vector<NodeIndex> out;
  out.reserve(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (!mask[i]) out.push_back(static_cast<NodeIndex>(i));
  return out;
}

// Walk rank of every node of S: its place in S's index list plus one (0
// outside S). An edge with both ends in S is judged from the end of lower rank.
std::vector<std::uint32_t> walk_ranks(const NodeMask& s) {
  std::vector<std::uint32_t> rank(s.mask.size(), 0);
  for (std::size_t k = 0; k < s.indices.size(); ++k) rank[s.indices[k]] = static_cast<std::uint32_t>(k + 1);
  return rank;
}

// Calls visit(u, row of u) for every index of `nodes` in order. The named
// rows lie anywhere in the array: each row's record is fetched ahead, and
// its entries some rows ahead, so the misses overlap (at 1e6 edges and a
// 20,000-node bunch, 32 and 16 ahead took the scanning walks 10-25 % less
// time than 16 and 8). A row of ten entries crosses a line more often than
// not: its first and last lines are both fetched.
template <class Visit>
void each_row(const FlatRows& rows, std::span<const NodeIndex> nodes, Visit&& visit) {
  constexpr std::size_t kRecordAhead = 32, kEntriesAhead = 16;
  const std::size_t n = nodes.size(), row_count = rows.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kRecordAhead < n && nodes[k + kRecordAhead] < row_count)
      __builtin_prefetch(rows.slot_address(nodes[k + kRecordAhead]));
    if (k + kEntriesAhead < n && nodes[k + kEntriesAhead] < row_count) {
      const auto ahead = rows[nodes[k + kEntriesAhead]];
      __builtin_prefetch(ahead.data());
      __builtin_prefetch(ahead.data() + (ahead.size() - (ahead.size() != 0)));
    }
    visit(nodes[k], row(rows, nodes[k]));
  }
}

// Calls row(u, row of u) for every index of `nodes` in order, as each_row
// does, and hands the rows' entries to entries(span) in the same order, in
// runs of up to kEntryRun gathered into one buffer (a longer row whole, in
// place). A walk over a row's entries ends at a length that comes in no order,
// which the branch predictor misses about once a row; over a run it misses
// once a run, and the copy into the buffer takes each row in a few wide moves
// (the counting walks at 1e6 edges: 10-15 % less time).
template <class Row, class Entries>
void each_row_entries(const FlatRows& rows, std::span<const NodeIndex> nodes, Row&& row, Entries&& entries) {
  constexpr std::size_t kEntryRun = 1024;
  std::uint32_t run[kEntryRun];
  std::size_t filled = 0;
  each_row(rows, nodes, [&](NodeIndex u, std::span<const std::uint32_t> r) {
    row(u, r);
    if (r.size() > kEntryRun - filled) {
      if (filled) entries(std::span<const std::uint32_t>(run, filled));
      filled = 0;
      if (r.size() > kEntryRun) {
        entries(r);
        return;
      }
    }
    if (!r.empty()) std::memcpy(run + filled, r.data(), r.size() * sizeof(std::uint32_t));
    filled += r.size();
  });
  if (filled) entries(std::span<const std::uint32_t>(run, filled));
}

// The row entries of the nodes of `s` that lie outside it, and, in the same
// walk, the volume of `s` (its row lengths). The walk adds up the entries
// inside S and takes them from the row lengths: adding a flag as read is one
// instruction per entry fewer than adding its complement, and the walk is
// bound by how many rows' misses are in flight at once, which fewer
// instructions per entry raise.
struct CountAndVolume {
  std::uint64_t count = 0, volume = 0;
};
CountAndVolume out_count_and_volume(const FlatRows& rows, const NodeMask& s) {
  std::uint64_t entries = 0, inside = 0;
  const std::uint8_t* in = s.mask.data();
  each_row_entries(
      rows, s.indices, [&](NodeIndex, std::span<const std::uint32_t> r) { entries += r.size(); },
      [&](std::span<const std::uint32_t> run) {
        // Summed in a local: `inside` lives in memory for the lambda, and a
        // flag read (a byte read may alias anything) would make the compiler
        // store it after every entry.
        std::uint64_t run_inside = 0;
        for (std::uint32_t v : run) run_inside += in[v];
        inside += run_inside;
      });
  return {entries - inside, entries};
}

// Number of row entries of the nodes of `s` that lie outside it.
std::uint64_t out_count(const FlatRows& rows, const NodeMask& s) { return out_count_and_volume(rows, s).count; }

// How many of `flags` are not zero, eight at a time. Most graphs have no
// self-loop, so the flags are first ORed together four words at a time (a
// scan the compiler makes wide), which answers them with 0 at the speed of
// the read.
std::uint64_t count_set(const std::vector<std::uint8_t>& flags, std::size_t end) {
  const std::uint8_t* const p = flags.data();
  const auto word = [p](std::size_t i) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    return w;
  };
  std::uint64_t any[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 32 <= end; i += 32)
    for (std::size_t j = 0; j < 4; ++j) any[j] |= word(i + 8 * j);
  std::uint8_t rest = 0;
  for (; i < end; ++i) rest |= p[i];
  if ((any[0] | any[1] | any[2] | any[3] | rest) == 0) return 0;

  // Otherwise each byte becomes 1 when set, 0 when not, added up lane by
  // lane (a lane holds up to 255), the lanes folded once per 255 words.
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL, kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow8 = 0x00ff00ff00ff00ffULL;
  const auto fold = [](std::uint64_t lanes) {
    const std::uint64_t pairs = (lanes & kLow8) + ((lanes >> 8) & kLow8);  // four 16-bit lanes
    return (pairs * 0x0001000100010001ULL) >> 48;
  };
  std::uint64_t set = 0;
  i = 0;
  while (i + 8 <= end) {
    const std::size_t stop = std::min(end & ~std::size_t{7}, i + 8 * 255);
    std::uint64_t lanes = 0;
    for (; i < stop; i += 8) {
      const std::uint64_t w = word(i);
      lanes += ((((w & kLow7) + kLow7) | w) >> 7) & kOnes;
    }
    set += fold(lanes);
  }
  for (; i < end; ++i) set += p[i] != 0;
  return set;
}

// The sum of `flags` over the indices below `end` whose `mask` byte (0 or 1)
// is set, eight at a time: only a word of flags that is not zero is looked
// at byte by byte. One pass over both arrays in index order costs less than
// a flag read per node of S, which lands anywhere in the array (a self-loop
// is rare: most words are zero).
std::uint64_t sum_masked(const std::vector<std::uint8_t>& flags, const std::vector<std::uint8_t>& mask,
                         std::size_t end) {
  const std::uint8_t* const p = flags.data();
  const std::uint8_t* const m = mask.data();
  std::uint64_t sum = 0;
  const auto bytes = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) sum += p[i] & (0u - m[i]);
  };
  std::size_t i = 0;
  for (; i + 8 <= end; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    if (w) bytes(i, i + 8);
  }
  bytes(i, end);
  return sum;
}

// ---- the boundary walks (every cut list and weighted cut is one of these) ----

// Undirected with a second mask: each edge judged once, from the end walked
// first; listed when (u in S and v in T) or (v in S and u in T). `t` is a
// mask over the node indices (S's inverse for the complement).
template <class Visit>
void walk_judged(const FlatRows& rows, const NodeMask& sm, const std::vector<std::uint8_t>& t, Visit&& visit) {
  const std::vector<std::uint32_t> rank = walk_ranks(sm);
  each_row(rows, sm.indices, [&](NodeIndex u, std::span<const std::uint32_t> r) {
    const std::uint32_t ru = rank[u];
    for (std::uint32_t v : r) {
      const std::uint32_t rv = rank[v];
      if (rv == 0) {
        if (t[v]) visit(u, v);
      } else if (ru <= rv && (t[u] || t[v])) {
        visit(u, v);
      }
    }
  });
}

// Directed with a second mask: every successor x of the distinct sources,
// listed when (x in B) or (x in A and p in B).
template <class Visit>
void walk_directed(const FlatRows& rows, std::span<const NodeIndex> sources, const std::vector<std::uint8_t>& a,
                   const std::vector<std::uint8_t>& b, Visit&& visit) {
  each_row(rows, sources, [&](NodeIndex p, std::span<const std::uint32_t> r) {
    const bool p_in_b = b[p];
    for (std::uint32_t x : r)
      if (b[x] || (p_in_b && a[x])) visit(p, x);
  });
}

// T absent: for every named node of S in the caller's order (repeats again),
// (u, v) for each entry v of its row outside S. Each pair is written at the
// end of those found so far, which grows only when v lies outside S: no
// branch on a flag that comes in no order. A pair is written as one 64-bit
// word (u in the low half, as IndexPair lays it out), and the count grows by
// the flag's complement, so the only chain from entry to entry is one add.
// The rows are judged where they lie: gathering them into runs first (one
// loop per run instead of one per row) cost more in copies than it saved in
// row ends (1e5 and 1e6 edges, S a tenth of the nodes: 13-24 % less time).
// The first room is the row entries the items hold on average and a quarter
// more, at most every row entry.
template <class Store>
PairList outside_pairs(const Store& g, const Bunch& s, const NodeMask& sm) {
  // (first, then second, in memory: the low half on a little-endian machine.)
  static_assert(sizeof(IndexPair) == 8 && std::endian::native == std::endian::little);
  const FlatRows& rows = rows_of(g);
  const std::size_t n = sm.mask.size();
  const std::uint8_t* const in = sm.mask.data();
  PairList out;
  out.room(std::min<std::uint64_t>(
      rows.entry_count(), rows.entry_count() / std::max<std::size_t>(n, 1) * s.items.size() * 5 / 4 + 16));
  std::size_t count = 0;
  each_row(rows, s.items, [&](NodeIndex u, std::span<const std::uint32_t> r) {
    if (u >= n) return;
    char* const first = reinterpret_cast<char*>(out.room(r.size()));
    const std::uint64_t low = u;
    std::size_t c = count;
    for (const std::uint32_t v : r) {
      const std::uint64_t pair = low | std::uint64_t{v} << 32;
      std::memcpy(first + sizeof(IndexPair) * c, &pair, sizeof pair);
      c += in[v] ^ 1u;
    }
    count = c;
    out.keep(count);
  });
  return out;
}

std::vector<std::uint8_t> inverted(const std::vector<std::uint8_t>& mask) {
  std::vector<std::uint8_t> out(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) out[i] = mask[i] ^ 1u;
  return out;
}

// ---- weighted sums ----

template <class Store>
struct WeightSum {
  const Store& g;
  std::string_view weight;
  double sum = -0.0;
  void operator()(NodeIndex u, NodeIndex v) { sum += edge_weight_by_indices(g, u, v, weight); }
};

// Distinct nodes in list order, each row summed from -0.0, the node sums
// added to +0.0.
template <class Store>
double weighted_volume(const Store& g, std::span<const NodeIndex> nodes, std::string_view weight) {
  const FlatRows& rows = rows_of(g);
  double total = 0.0;
  for (NodeIndex u : nodes) {
    WeightSum<Store> node{g, weight};
    for (std::uint32_t v : row(rows, u)) node(u, v);
    total += node.sum;
  }
  return total;
}

// weighted_volume of `nodes`, and in the same walk the weights of their row
// entries v whose flag in `mask` is `crossing`, summed from -0.0 in walk
// order (the order a cut's walk over the same rows adds them).
struct VolumeAndCrossing {
  double volume = 0.0, crossing = -0.0;
};
template <class Store>
VolumeAndCrossing weighted_volume_and_crossing(const Store& g, std::span<const NodeIndex> nodes,
                                               const std::vector<std::uint8_t>& mask, std::uint8_t crossing,
                                               std::string_view weight) {
  const FlatRows& rows = rows_of(g);
  VolumeAndCrossing out;
  for (NodeIndex u : nodes) {
    double node = -0.0;
    for (std::uint32_t v : row(rows, u)) {
      const double w = edge_weight_by_indices(g, u, v, weight);
      node += w;
      if (mask[v] == crossing) out.crossing += w;
    }
    out.volume += node;
  }
  return out;
}

std::optional<double> normalized(double cut, double vol_s, double vol_t) {
  if (vol_s == 0.0 || vol_t == 0.0) return std::nullopt;
  return cut * (1.0 / vol_s + 1.0 / vol_t);
}

// How many items ahead the row-length walks fetch a row's record. The records
// of a large graph lie in memory, not cache, and a walk does little per item:
// a fetch started only a few items ahead is still on its way when needed
// (volume at 1e6 edges with a 20,000-node bunch, cold caches: 16 ahead
// ~570 us, 64 ahead ~525 us).
constexpr std::size_t kRowRecordsAhead = 64;

std::uint64_t row_volume(const FlatRows& rows, std::span<const NodeIndex> nodes) {
  constexpr std::size_t kAhead = kRowRecordsAhead;
  std::uint64_t vol = 0;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (k + kAhead < nodes.size() && nodes[k + kAhead] < rows.size())
      __builtin_prefetch(rows.slot_address(nodes[k + kAhead]));
    vol += row(rows, nodes[k]).size();
  }
  return vol;
}

// Row lengths plus one per self-loop (a self-loop adds 2).
std::uint64_t degree_volume(const Graph& g, std::span<const NodeIndex> nodes) {
  const auto& loops = g.self_loop_flags();
  std::uint64_t vol = row_volume(g.adjacency(), nodes);
  for (NodeIndex u : nodes) vol += u < loops.size() && loops[u];
  return vol;
}

std::uint64_t unweighted_cut(const Graph& g, const NodeMask& sm, const std::optional<NodeMask>& tm) {
  const FlatRows& rows = g.adjacency();
  if (!tm) return out_count(rows, sm);
  std::uint64_t c = 0;
  walk_judged(rows, sm, tm->mask, [&](NodeIndex, NodeIndex) { ++c; });
  return c;
}

std::uint64_t unweighted_cut(const DiGraph& g, const NodeMask& sm, const std::optional<NodeMask>& tm) {
  const FlatRows& rows = g.succ_rows();
  if (tm) {
    std::uint64_t c = 0;
    const auto count = [&](NodeIndex, NodeIndex) { ++c; };
    walk_directed(rows, sm.indices, sm.mask, tm->mask, count);
    walk_directed(rows, tm->indices, tm->mask, sm.mask, count);
    return c;
  }
  // T the complement: the edges leaving S plus the edges entering it from
  // outside (read from the predecessor rows of S).
  const FlatRows& preds = g.pred_rows();
  return out_count(rows, sm) + out_count(preds, sm);
}

template <class Store>
std::optional<NodeMask> optional_mask(const Store& g, OptionalBunch t) {
  return t ? std::optional<NodeMask>(mask_of(g, *t)) : std::nullopt;
}

double weighted_cut(const Graph& g, const NodeMask& sm, const std::optional<NodeMask>& tm, std::string_view weight) {
  WeightSum<Graph> sum{g, weight};
  if (tm) {
    walk_judged(g.adjacency(), sm, tm->mask, sum);
  } else {
    // The complement as T: each edge from a distinct node of S to the outside.
    const FlatRows& rows = g.adjacency();
    for (NodeIndex u : sm.indices)
      for (std::uint32_t v : row(rows, u))
        if (!sm.mask[v]) sum(u, v);
  }
  return sum.sum;
}

double weighted_cut(const DiGraph& g, const NodeMask& sm, const std::optional<NodeMask>& tm, std::string_view weight) {
  const FlatRows& rows = g.succ_rows();
  WeightSum<DiGraph> first{g, weight}, second{g, weight};
  if (tm) {
    walk_directed(rows, sm.indices, sm.mask, tm->mask, first);
    walk_directed(rows, tm->indices, tm->mask, sm.mask, second);
  } else {
    const std::vector<std::uint8_t> outside = inverted(sm.mask);
    const std::vector<NodeIndex> rest = complement_indices(sm.mask);
    walk_directed(rows, sm.indices, sm.mask, outside, first);
    walk_directed(rows, rest, outside, sm.mask, second);
  }
  return first.sum + second.sum;
}

template <class Store>
double cut_size_of(const Store& g, const Bunch& s, OptionalBunch t, OptionalWeight weight) {
  const NodeMask sm = mask_of(g, s);
  const std::optional<NodeMask> tm = optional_mask(g, t);
  if (weight) return weighted_cut(g, sm, tm, *weight);
  return static_cast<double>(unweighted_cut(g, sm, tm));
}

template <class Store>
std::optional<double> normalized_cut_of(const Store& g, const Bunch& s, OptionalBunch t, OptionalWeight weight) {
  const NodeMask sm = mask_of(g, s);
  const std::optional<NodeMask> tm = optional_mask(g, t);
  if (weight && !tm) {
    // T the complement: S's volume and the edges leaving S in one walk over
    // S's rows, and for a directed store the complement's volume and the
    // edges entering S in one walk over the complement's rows (weighted_cut
    // and weighted_volume walk the same rows in the same order).
    const std::vector<NodeIndex> rest = complement_indices(sm.mask);
    const VolumeAndCrossing s_side = weighted_volume_and_crossing(g, sm.indices, sm.mask, 0, *weight);
    double vol_t = 0.0, cut = s_side.crossing;
    if constexpr (std::is_same_v<Store, Graph>) {
      vol_t = weighted_volume(g, rest, *weight);
    } else {
      const VolumeAndCrossing t_side = weighted_volume_and_crossing(g, rest, sm.mask, 1, *weight);
      vol_t = t_side.volume;
      cut = s_side.crossing + t_side.crossing;
    }
    return normalized(cut, s_side.volume, vol_t);
  }
  if (weight) {
    const double vol_s = weighted_volume(g, sm.indices, *weight);
    const double vol_t = weighted_volume(g, tm->indices, *weight);
    if (vol_s == 0.0 || vol_t == 0.0) return std::nullopt;
    return normalized(weighted_cut(g, sm, tm, *weight), vol_s, vol_t);
  }
  // Exact counts: the complement's volume is the whole volume less S's.
  std::uint64_t vol_s = 0, vol_t = 0;
  if constexpr (std::is_same_v<Store, Graph>) {
    if (!tm) {
      // S's volume and the edges leaving S in one walk over S's rows; S's
      // self-loops in one pass over the loop flags beside S's mask, only
      // when the graph has a self-loop at all (and a flag for every node: a
      // short list, from a store whose flags and rows disagreed, is not read
      // past its end).
      const auto& loops = g.self_loop_flags();
      const std::uint64_t loop_count = count_set(loops, std::min(loops.size(), sm.mask.size()));
      const bool read_loops = loop_count != 0 && loops.size() >= sm.mask.size();
      const CountAndVolume walked = out_count_and_volume(g.adjacency(), sm);
      vol_s = walked.volume + (read_loops ? sum_masked(loops, sm.mask, sm.mask.size()) : 0);
      // S's volume comes from its rows and flags, the whole from the counts: a
      // store whose rows and flags ever disagreed must not wrap the difference.
      const std::uint64_t total = g.adjacency().entry_count() + (read_loops ? loop_count : 0);
      vol_t = total > vol_s ? total - vol_s : 0;
      if (vol_s == 0 || vol_t == 0) return std::nullopt;
      return normalized(static_cast<double>(walked.count), static_cast<double>(vol_s), static_cast<double>(vol_t));
    }
    vol_s = degree_volume(g, sm.indices);
    vol_t = degree_volume(g, tm->indices);
  } else {
    vol_s = row_volume(g.succ_rows(), sm.indices);
    vol_t = tm ? row_volume(g.succ_rows(), tm->indices) : g.succ_rows().entry_count() - vol_s;
  }
  if (vol_s == 0 || vol_t == 0) return std::nullopt;
  return normalized(static_cast<double>(unweighted_cut(g, sm, tm)), static_cast<double>(vol_s),
                    static_cast<double>(vol_t));
}

double ratio(std::uint64_t num, std::uint64_t den) {
  return den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
}

template <class Store>
NodeList node_boundary_of(const Store& g, const Bunch& s, OptionalBunch t) {
  const FlatRows& rows = rows_of(g);
  NodeMask sm = mask_of(g, s);
  const std::size_t n = sm.mask.size();
  // One flag per node for what a row entry may not add: a member of S, a
  // node outside T (when given), a node already found. S's mask becomes it.
  std::vector<std::uint8_t>& passed = sm.mask;
  if (t) {
    const NodeMask tm = mask_of(g, *t);
    for (std::size_t i = 0; i < n; ++i) passed[i] |= tm.mask[i] ^ 1u;
  }
  // Each entry is written at the end of the list found so far, which grows
  // only when the entry was not passed: no branch on a flag that comes in no
  // order. Before a run of entries, the list has room for all of them; the first
  // room is twice the row entries S holds on average, at most every node
  // outside S.
  NodeList found;
  found.room(std::min<std::uint64_t>(n - sm.indices.size(), 2 * rows.entry_count() /
                                     std::max<std::size_t>(n, 1) * sm.indices.size() + 1024) + 1);
  std::uint8_t* const flags = passed.data();
  each_row_entries(
      rows, sm.indices, [](NodeIndex, std::span<const std::uint32_t>) {},
      [&](std::span<const std::uint32_t> run) {
        // The count and the flags' address in locals, as the flag writes
        // (bytes, which may alias anything) would otherwise have both
        // stored or reloaded at every entry.
        NodeIndex* const end = found.room(run.size());
        std::uint8_t* const flag = flags;
        std::size_t count = found.size();
        for (std::uint32_t v : run) {
          const std::uint8_t skip = flag[v];
          end[count] = v;
          count = count + 1 - skip;
          flag[v] = 1;
        }
        found.keep(count);
      });
  return found;
}

}  // namespace

std::size_t count_distinct(std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  return static_cast<std::size_t>(std::unique(names.begin(), names.end()) - names.begin());
}

Bunch resolve_bunch(const Graph& g, Names names) { return resolve(g, names); }
Bunch resolve_bunch(const DiGraph& g, Names names) { return resolve(g, names); }

NodeMask node_mask_and_indices(std::size_t node_count, const Bunch& bunch) { return mask_of(node_count, bunch); }
NodeMask node_mask_and_indices(const Graph& g, Names names) { return mask_of(g, resolve(g, names)); }
NodeMask node_mask_and_indices(const DiGraph& g, Names names) { return mask_of(g, resolve(g, names)); }

double cut_size(const Graph& g, const Bunch& s, OptionalBunch t, OptionalWeight weight) {
  return cut_size_of(g, s, t, weight);
}
double cut_size_directed(const DiGraph& g, const Bunch& s, OptionalBunch t, OptionalWeight weight) {
  return cut_size_of(g, s, t, weight);
}

std::uint64_t volume(const Graph& g, const Bunch& names) {
  // Row lengths only: each distinct node is told by a bit (an eighth of the
  // byte mask the scanning kernels need) in the same pass that reads its row
  // record, the records of later items fetched ahead. A node met again adds
  // its length times zero (no branch on a bit that comes in no order).
  constexpr std::size_t kAhead = kRowRecordsAhead;
  const FlatRows& rows = g.adjacency();
  const std::size_t n = std::min(g.node_count(), rows.size());
  const std::span<const NodeIndex> items = names.items;
  const std::size_t count = items.size();
  std::vector<std::uint64_t> seen((n + 63) / 64, 0);
  std::uint64_t* const bits = seen.data();
  std::uint64_t vol = 0;
  const auto add = [&](NodeIndex u) {
    if (u >= n) return;
    std::uint64_t& word = bits[u / 64];
    const std::uint64_t bit = std::uint64_t{1} << (u % 64);
    vol += rows.row_size(u) & (std::uint64_t{0} - ((word & bit) == 0));
    word |= bit;
  };
  std::size_t k = 0;
  for (; k + kAhead < count; ++k) {
    if (items[k + kAhead] < n) __builtin_prefetch(rows.slot_address(items[k + kAhead]));
    add(items[k]);
  }
  for (; k < count; ++k) add(items[k]);
  return vol;
}

std::optional<double> normalized_cut_size(const Graph& g, const Bunch& s, OptionalBunch t, OptionalWeight weight) {
  return normalized_cut_of(g, s, t, weight);
}
std::optional<double> normalized_cut_size_directed(const DiGraph& g, const Bunch& s, OptionalBunch t,
                                                   OptionalWeight weight) {
  return normalized_cut_of(g, s, t, weight);
}

double conductance(const Graph& g, const Bunch& s) {
  const FlatRows& rows = g.adjacency();
  const NodeMask sm = mask_of(g, s);
  const std::uint64_t vol_all = rows.entry_count();
  const CountAndVolume walked = out_count_and_volume(rows, sm);
  return ratio(walked.count, std::min(walked.volume, vol_all - walked.volume));
}

double edge_expansion(const Graph& g, const Bunch& s) {
  const NodeMask sm = mask_of(g, s);
  const std::uint64_t k = sm.indices.size();
  const std::uint64_t m = std::min<std::uint64_t>(k, g.node_count() - k);
  return m == 0 ? 0.0 : ratio(out_count(g.adjacency(), sm), m);
}

double node_expansion(const Graph& g, const Bunch& s) {
  const FlatRows& rows = g.adjacency();
  const NodeMask sm = mask_of(g, s);
  std::vector<std::uint8_t> found(sm.mask.size(), 0);
  std::uint8_t* const marks = found.data();
  std::uint64_t entries = 0, repeated = 0;  // an entry is marked unless its node was
  each_row_entries(
      rows, sm.indices, [&](NodeIndex, std::span<const std::uint32_t> r) { entries += r.size(); },
      [&](std::span<const std::uint32_t> run) {
        // In locals: a mark written (a byte, which may alias anything) would
        // otherwise have the sum stored and the marks' address reloaded at
        // every entry.
        std::uint8_t* const mark = marks;
        std::uint64_t run_repeated = 0;
        for (std::uint32_t v : run) {
          run_repeated += mark[v];
          mark[v] = 1;
        }
        repeated += run_repeated;
      });
  return static_cast<double>(entries - repeated) / static_cast<double>(s.items.size());
}

double mixing_expansion(const Graph& g, const Bunch& s) {
  if (s.items.empty()) return 0.0;
  const NodeMask sm = mask_of(g, s);
  const std::uint64_t k = sm.indices.size() + s.absent_distinct;
  const std::uint64_t n = g.node_count();
  if (k >= n) return 0.0;  // no positive divisor k × (n − k)
  return ratio(out_count(g.adjacency(), sm), k * (n - k));
}

double boundary_expansion(const Graph& g, const Bunch& s) {
  if (s.items.empty()) return 0.0;
  return ratio(out_count(g.adjacency(), mask_of(g, s)), s.items.size());
}

PairList edge_boundary(const Graph& g, const Bunch& s, OptionalBunch t) {
  const NodeMask sm = mask_of(g, s);
  if (!t) return outside_pairs(g, s, sm);
  PairList out;
  walk_judged(g.adjacency(), sm, mask_of(g, *t).mask, [&](NodeIndex u, NodeIndex v) { out.push_back({u, v}); });
  return out;
}

PairList edge_boundary_directed(const DiGraph& g, const Bunch& s, OptionalBunch t) {
  const NodeMask sm = mask_of(g, s);
  if (!t) return outside_pairs(g, s, sm);
  PairList out;
  walk_directed(g.succ_rows(), sm.indices, sm.mask, mask_of(g, *t).mask,
                [&](NodeIndex u, NodeIndex v) { out.push_back({u, v}); });
  return out;
}

NodeList node_boundary(const Graph& g, const Bunch& s, OptionalBunch t) { return node_boundary_of(g, s, t); }
NodeList node_boundary_directed(const DiGraph& g, const Bunch& s, OptionalBunch t) { return node_boundary_of(g, s, t); }

}  // namespace vko_algorithms
