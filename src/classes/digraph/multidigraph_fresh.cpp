// Directed multigraph store: an empty store filled at once with the nodes
// "0".."n-1" and arcs given by node positions, keys chosen as single
// insertions choose them.
//
// The arcs are grouped by ordered pair first (in order of first appearance,
// which is the order single insertions append pairs and row entries in), so
// each map is then filed in one pass with its final sizes known: the node
// map, the successor rows (pairs grouped by source), the predecessor rows
// (by target) and the pair map. A pair met c times holds the keys 0 .. c-1.
// The table that groups the pairs becomes the store's edge-pair index. Over
// many arcs the maps are filed on two threads.
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "classes/beside_thread.hpp"
#include "classes/digraph/digraph_detail.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes::digraph {

namespace {

// How many entries ahead a pass over scattered reads asks for them.
constexpr std::size_t kAhead = 8;

// Arcs from which a second thread takes part in the fill (fewer are filed
// about as fast as a thread starts).
constexpr std::size_t kThreadedArcs = std::size_t{1} << 13;

struct FreshPair {
  std::uint32_t source;
  std::uint32_t target;
  std::uint32_t keys;  // arcs of the pair
};

// The key sets of pairs met once or twice, made once and copied into each
// row entry (a set of up to two keys copies inline, without a call).
struct KeySetsOfFew {
  EdgeKeySet one;
  EdgeKeySet two;
  KeySetsOfFew() {
    one.insert(0);
    two.insert(0);
    two.insert(1);
  }
};

// Files the rows of one side: node i's row holds, in pair order, the other
// end of each pair of its group with the keys 0 .. c-1.
template <class RowMap>
void file_rows(RowMap& rows, const std::vector<std::string>& names, const std::vector<FreshPair>& pairs,
               bool by_source) {
  const KeySetsOfFew few;
  const std::size_t n = names.size();
  // The pairs' positions grouped by the row's end.
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> grouped;
  detail::group_by_row(
      n, pairs.size(), [&](std::size_t k) { return by_source ? pairs[k].source : pairs[k].target; }, start, grouped);
  rows.reserve(n);
  // The pairs and the other ends' names are read at random: each is asked
  // for some entries ahead, the pair first and its name once the pair is in.
  const std::size_t m = grouped.size();
  const auto other = [&](const FreshPair& p) { return by_source ? p.target : p.source; };
  for (std::size_t i = 0; i < n; ++i) {
    auto& row = rows.try_emplace(names[i]).first.value();
    const std::uint32_t begin = start[i], end = start[i + 1];
    if (begin == end) continue;
    row.reserve(end - begin);
    for (std::uint32_t g = begin; g < end; ++g) {
      if (g + 2 * kAhead < m) __builtin_prefetch(&pairs[grouped[g + 2 * kAhead]]);
      // The name object itself: short names keep their bytes inside it.
      if (g + kAhead < m) __builtin_prefetch(&names[other(pairs[grouped[g + kAhead]])]);
      const FreshPair& p = pairs[grouped[g]];
      if (p.keys == 1) {
        row.try_emplace(names[other(p)], few.one);
      } else if (p.keys == 2) {
        row.try_emplace(names[other(p)], few.two);
      } else {
        auto& keys = row.try_emplace(names[other(p)]).first.value();
        for (std::uint64_t k = 0; k < p.keys; ++k) keys.insert(k);
      }
    }
  }
}

}  // namespace

bool MultiDiGraph::fill_fresh_int_arcs(std::size_t n,
                                       std::span<const std::pair<std::uint32_t, std::uint32_t>> arcs) {
  NodeParts& side = parts();
  if (!side.nodes->empty() || !side.succ->empty() || !side.pred->empty() || !edges_.raw().empty()) return false;
  // Positions, pair positions and key counts are held in 32 bits (the pair
  // table's range): a larger batch goes the general way.
  if (n >= std::numeric_limits<std::uint32_t>::max() || arcs.size() >= std::numeric_limits<std::uint32_t>::max())
    return false;
  for (const auto& [s, t] : arcs)
    if (s >= n || t >= n) return false;
  frame_.make_record_ready();

  // Room for every arc being a pair of its own, so the grouping never
  // rehashes. The table becomes the store's: where the arcs are more than
  // twice the pairs it is at least twice the room they need, and is filed
  // again at their size.
  PairPositionTable table;
  std::vector<FreshPair> pairs;
  table.reserve(arcs.size());
  pairs.reserve(arcs.size());
  for (std::size_t a = 0; a < arcs.size(); ++a) {
    if (a + kAhead < arcs.size()) table.prefetch({arcs[a + kAhead].first, arcs[a + kAhead].second});
    const auto [s, t] = arcs[a];
    if (const auto* slot = table.find({s, t})) {
      ++pairs[slot->position()].keys;
      continue;
    }
    table.emplace({s, t}, pairs.size(), 0);
    pairs.push_back(FreshPair{s, t, 1});
  }
  if (pairs.size() * 2 < arcs.size()) {
    PairPositionTable kept;
    kept.reserve(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) kept.emplace({pairs[k].source, pairs[k].target}, k, 0);
    table = std::move(kept);
  }

  std::vector<std::string> names(n);
  {
    graph_detail::DecimalCounter counter;
    for (std::string& name : names) {
      name.assign(counter.text());
      counter.advance();
    }
  }

  NodeMap& nodes = side.nodes.own();
  RowMap& succ = side.succ.own();
  RowMap& pred = pred_part().own();
  EdgeMap& edges = edges_.raw_own();
  // The pair map, the successor rows, the predecessor rows and the node map
  // read the names and pairs alone: each part is filed into a map of the
  // thread that takes it (so no two threads write one cache line) and then
  // moved into the store. Over many arcs a second thread takes the parts
  // this one has not begun, from whenever it starts.
  const auto file_part = [&](std::size_t part) {
    if (part == 0) {
      EdgeMap made;
      made.reserve(pairs.size());
      // A pair met once holds a copy of one map made as a single insertion
      // makes it (same keys, same room).
      PairKeyMap single;
      single.try_emplace(0);
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k + kAhead < pairs.size()) {
          __builtin_prefetch(&names[pairs[k + kAhead].source]);
          __builtin_prefetch(&names[pairs[k + kAhead].target]);
        }
        const FreshPair& p = pairs[k];
        if (p.keys == 1) {
          made.try_emplace(DirectedEdgeKey{names[p.source], names[p.target]}, single);
          continue;
        }
        PairKeyMap& keys = made.try_emplace(DirectedEdgeKey{names[p.source], names[p.target]}).first.value();
        keys.reserve(p.keys);
        for (std::uint64_t k = 0; k < p.keys; ++k) keys.try_emplace(k);
      }
      edges = std::move(made);
    } else if (part == 3) {
      NodeMap made;
      made.reserve(n);
      for (const std::string& name : names) made.try_emplace(name);
      nodes = std::move(made);
    } else {
      RowMap made;
      file_rows(made, names, pairs, part == 1);
      (part == 1 ? succ : pred) = std::move(made);
    }
  };
  constexpr std::size_t kParts = 4;
  std::atomic<std::size_t> next_part{0};
  const auto take_parts = [&] {
    for (std::size_t part; (part = next_part.fetch_add(1, std::memory_order_relaxed)) < kParts;) file_part(part);
  };
  try {
    run_beside(arcs.size() >= kThreadedArcs, take_parts, take_parts);
    side.out_keys.assign(n, 0);
    side.in_keys.assign(n, 0);
  } catch (...) {
    nodes.clear();
    succ.clear();
    pred.clear();
    edges.clear();
    side.out_keys.clear();
    side.in_keys.clear();
    throw;
  }
  for (const FreshPair& p : pairs) {
    side.out_keys[p.source] += p.keys;
    side.in_keys[p.target] += p.keys;
  }
  edge_count_ = arcs.size();
  if (n == 0 && arcs.empty()) return true;
  bump_revision(saturating_add(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(arcs.size())));
  try {
    // The successor rows were filed in pair order.
    edge_pair_index_.store(EdgePairIndex{frame_.revision(), CopyOnWrite<PairPositionTable>(std::move(table)), true});
  } catch (...) {
    edge_pair_index_.clear();  // lookups go by name
  }
  frame_.record_batch("extend_keyed_edges_with_attrs_unrecorded", "batch_edge_count", arcs.size());
  return true;
}

}  // namespace vko_classes::digraph
