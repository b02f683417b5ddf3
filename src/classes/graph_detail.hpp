// Private helpers shared by the Graph translation units.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "classes/decimal_order.hpp"
#include "classes/flat_rows.hpp"
#include "classes/graph.hpp"
#include "classes/mapped_block.hpp"
#include "runtime/huge_pages.hpp"

namespace vko_classes::graph_detail {

// Grows a vector so that `extra` more elements fit, geometrically, so that a
// run of small batches stays amortised O(1) per element; a large outgrown
// buffer is handed back (mapped_block.hpp).
template <class Vec>
void grow_vec(Vec& v, std::size_t extra) {
  grow_handing_back(v, v.size() + extra);
}

// Same for an ordered map or set (values vector and buckets).
template <class Map>
void grow_map(Map& m, std::size_t extra) {
  const std::size_t need = m.size() + extra;
  if (need > m.values_container().capacity())
    m.reserve(std::max(need, m.values_container().capacity() * 2));
}

// Whether a batch of `batch` edges is large enough next to the node count to
// lay the rows out once for it (see reserve_rows).
inline bool lays_rows_out(const FlatRows& adj, std::size_t batch) noexcept {
  const std::size_t n = adj.size();
  return n != 0 && batch >= n / 4 + 64;
}

// Before a large index batch: lays the rows out once with room for their
// edges of the batch (a repeated edge counts again), instead of letting each
// row grow step by step. Skipped for batches that are small next to the node
// count (the counting array would cost more than it saves).
// True when it ran: every row then has room for all its edges of the batch.
template <class Edges, class Ends>
bool reserve_rows(FlatRows& adj, const Edges& edges, Ends ends) {
  const std::size_t n = adj.size();
  if (!lays_rows_out(adj, edges.size())) return false;
  std::vector<std::uint32_t> extra(n, 0);
  for (const auto& e : edges) {
    const auto [l, r] = ends(e);
    if (l >= n || r >= n) continue;
    // A row never holds 2^32 entries; the count saturates and the row's
    // growth reports the overflow.
    extra[l] += extra[l] != UINT32_MAX;
    if (l != r) extra[r] += extra[r] != UINT32_MAX;
  }
  adj.reserve_entries(extra);
  return true;
}

// Row orders by name turned into row orders by index: `index_of(name)`
// answers a node's index or `absent` (which names no row and no entry).
template <class IndexOf>
std::vector<IndexRowOrder> row_orders_by_index(std::span<const RowOrder> orders, IndexOf index_of) {
  std::vector<IndexRowOrder> out;
  out.reserve(orders.size());
  for (const RowOrder& ro : orders) {
    IndexRowOrder& io = out.emplace_back();
    io.node = index_of(ro.node);
    io.order.reserve(ro.order.size());
    for (const std::string& name : ro.order) io.order.push_back(index_of(name));
  }
  return out;
}

// Puts `fresh` (a rearrangement of row i's entries) in place of row i.
inline void replace_row(std::vector<AdjRow>& rows, std::size_t i, AdjRow& fresh) { rows[i].swap(fresh); }
inline void replace_row(FlatRows& rows, std::size_t i, const AdjRow& fresh) {
  std::copy(fresh.begin(), fresh.end(), rows.row_mut(i).begin());
}

struct RowOrderResult {
  bool touched = false;  // some non-empty row was rearranged (maybe into its old order)
  bool changed = false;  // some row's order changed
};

// Puts each requested row's entries named by the order first, in that order
// (indices not in the row, past the last node or repeated are passed over),
// then the others in their previous order. `rows[i]` is node i's row.
template <class Rows>
RowOrderResult apply_index_row_orders(Rows& rows, std::span<const IndexRowOrder> orders) {
  const std::size_t n = rows.size();
  RowOrderResult result;
  // One stamp per node: `in_row` marks the entries of the row being
  // rearranged, `in_row + 1` those already placed.
  std::vector<std::uint64_t> stamp;
  std::uint64_t in_row = 0;
  AdjRow fresh;
  for (const IndexRowOrder& ro : orders) {
    if (ro.node >= n) continue;
    auto&& row = rows[ro.node];
    if (row.empty()) continue;
    if (stamp.empty()) stamp.assign(n, 0);
    in_row += 2;
    const std::uint64_t placed = in_row + 1;
    for (const auto v : row) stamp[v] = in_row;
    fresh.clear();
    fresh.reserve(row.size());
    for (const std::size_t j : ro.order) {
      if (j >= n || stamp[j] != in_row) continue;
      fresh.push_back(static_cast<NodeIndex>(j));
      stamp[j] = placed;
    }
    for (const auto v : row) {
      if (stamp[v] == placed) continue;
      fresh.push_back(v);
      stamp[v] = placed;
    }
    result.touched = true;
    if (fresh != row) {
      replace_row(rows, ro.node, fresh);
      result.changed = true;
    }
  }
  return result;
}

using vko_classes::DecimalCounter;

// Calls put(i, h) for i = 0 .. count-1 in order while it returns true, h
// being hash_of(i), the hash of the key put files; the slot of the key some
// steps ahead is asked of `map` first, so that the misses of many filings into
// a large table overlap. hash_of, like put, sees each i once and in
// increasing order, so either may walk a sequence of its own.
template <class Map, class HashOf, class Put>
void file_ahead(const Map& map, std::size_t count, HashOf&& hash_of, Put&& put) {
  constexpr std::size_t kAhead = 16;
  std::uint64_t ring[kAhead];
  for (std::size_t i = 0; i < count && i < kAhead; ++i) {
    ring[i] = hash_of(i);
    map.prefetch(ring[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t h = ring[i % kAhead];
    if (i + kAhead < count) {
      ring[i % kAhead] = hash_of(i + kAhead);
      map.prefetch(ring[i % kAhead]);
    }
    if (!put(i, h)) return;
  }
}

// Files the distinct keys `keys` into `map`, empty until now, in order, each
// by the hash computed ahead; the vector form then empties `keys`. Room
// comes first, so a failure (std::bad_alloc) leaves the map empty and the
// keys as they were.
template <class Map>
void file_distinct_keys(Map& map, std::span<const IndexPair> keys) {
  if (keys.empty()) return;
  map.reserve(keys.size());
  file_ahead(
      map, keys.size(), [&](std::size_t i) -> std::uint64_t { return IndexPairHash{}(keys[i]); },
      [&](std::size_t i, std::uint64_t h) {
        map.try_emplace_hashed(h, IndexPair(keys[i]));
        return true;
      });
}
template <class Map>
void file_distinct_keys(Map& map, std::vector<IndexPair>& keys) {
  file_distinct_keys(map, std::span<const IndexPair>(keys));
  std::vector<IndexPair>().swap(keys);
}

// Room for `n` more nodes in `nodes`, whose entries a batch then writes at
// once.
inline void reserve_new_names(GraphNodeMap& nodes, std::size_t n) {
  nodes.reserve(nodes.size() + n);
  vko_runtime::advise_room_up_to(nodes.values_container(), nodes.size() + n);
}

// Files the n distinct names `writer` spells in turn (writer.text() the
// next one, writer.advance() to the one after; at most 48 bytes each) into
// `nodes`, empty until now, in order, each with an empty map. A failure
// (std::bad_alloc) leaves the map empty where every name is held in its
// string (fifteen bytes at most), else perhaps part filled: the caller then
// drops the store. Each name goes in by the hash
// computed ahead, made once in place. Name i is copied into a ring kLead
// names before it is hashed, so that the hash and the copy read bytes stored
// long before, not those the writer has just changed (a load over fresh
// narrow stores waits for them).
template <class Writer>
void file_written_names(GraphNodeMap& nodes, std::size_t n, Writer& writer) {
  // Room first: nothing below allocates but a longer name's string.
  reserve_new_names(nodes, n);
  struct Text {
    char bytes[48];
    std::size_t size;
  };
  constexpr std::size_t kLead = 32, kRing = 64;  // the copy of name i follows its hash by 16 names
  Text ring[kRing];
  auto write_next = [&](std::size_t i) {
    const std::string_view t = writer.text();
    Text& slot = ring[i % kRing];
    if (t.size() > sizeof slot.bytes) throw std::length_error("node name too long to file in turn");
    std::memcpy(slot.bytes, t.data(), t.size());
    slot.size = t.size();
    writer.advance();
  };
  auto text_of = [&](std::size_t i) { return std::string_view(ring[i % kRing].bytes, ring[i % kRing].size); };
  for (std::size_t i = 0; i < kLead && i < n; ++i) write_next(i);
  file_ahead(
      nodes, n,
      [&](std::size_t i) -> std::uint64_t {
        const std::uint64_t h = NameHash{}(text_of(i));
        if (i + kLead < n) write_next(i + kLead);
        return h;
      },
      [&](std::size_t i, std::uint64_t h) {
        nodes.try_emplace_hashed(h, text_of(i));
        return true;
      });
}

// Files the names "0".."n-1" into `nodes`, empty until now, in order, each
// with an empty map; a failure (std::bad_alloc) leaves the map empty.
void file_int_names(GraphNodeMap& nodes, std::size_t n);

// The index that `key` names among the nodes "0".."n-1": its value when it
// is the decimal text of one below n (no sign, no leading zero).
std::optional<std::size_t> int_name_index(std::string_view key, std::size_t n) noexcept;

inline IndexPair edge_key(NodeIndex a, NodeIndex b) noexcept {
  return a <= b ? IndexPair{a, b} : IndexPair{b, a};
}

inline constexpr NodeIndex kNoIndex = static_cast<NodeIndex>(-1);

}  // namespace vko_classes::graph_detail
