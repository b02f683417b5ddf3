// Bidirectional breadth-first search over the four stores, and the check of
// path rows before their conversion.
#include <memory>

#include "algorithms/unweighted/uw_internal.hpp"

namespace vko_algorithms {
namespace {

using uw_detail::kNone;

// The search over node indices. `neighbours(reverse, x, visit)` calls
// visit(y) for each neighbour y of x on that side in row order and stops as
// soon as visit returns true. Parents live in flat arrays that are read only
// for reached nodes.
template <class Neighbours>
std::optional<std::vector<IndexPathEntry>> bidirectional_search(std::size_t n, std::uint32_t s,
                                                                std::uint32_t t,
                                                                Neighbours&& neighbours) {
  // Equal ends need no search and give one entry without a link.
  if (s == t) return std::vector<IndexPathEntry>{{s, std::nullopt, false}};
  // The flags start at zero, but the parent arrays start uninitialised, which avoids filling them
  // for nodes never reached. A parent may be read only once the flag on the same side is set.
  std::vector<std::uint8_t> seen[2] = {std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n)};
  std::unique_ptr<std::uint32_t[]> parent[2] = {std::make_unique_for_overwrite<std::uint32_t[]>(n),
                                                std::make_unique_for_overwrite<std::uint32_t[]>(n)};
  seen[0][s] = 1;
  // The two ends must carry kNone, since that is what stops the walks when the path is put
  // together.
  parent[0][s] = kNone;
  seen[1][t] = 1;
  parent[1][t] = kNone;
  std::vector<std::uint32_t> fringe[2] = {{s}, {t}};
  std::vector<std::uint32_t> next;
  // At the meeting, meet is the node both sides have reached and link is the node whose expansion
  // ran into it. A meet other than kNone is also the signal that ends the loops.
  std::uint32_t meet = kNone, link = kNone;
  bool meet_side = false;
  while (!fringe[0].empty() && !fringe[1].empty()) {
    // Grows the smaller fringe by one full level to keep the number of expansions low; a tie goes
    // to the source side.
    const int side = fringe[0].size() <= fringe[1].size() ? 0 : 1;
    auto& mine = seen[side];
    const auto& other = seen[1 - side];
    auto* par = parent[side].get();
    next.clear();
    for (const std::uint32_t v : fringe[side]) {
      neighbours(side == 1, v, [&](std::size_t wi) {
        if (wi >= n) return false;
        const auto w = static_cast<std::uint32_t>(wi);
        // The flag and parent are set before the other side is checked, so that the meeting node
        // has a valid parent on both sides and both walks can start from it.
        if (!mine[w]) {
          mine[w] = 1;
          par[w] = v;
          next.push_back(w);
        }
        // The first node known to the other side ends the search. Fringes advance by whole levels,
        // so no shorter connection can have been passed over.
        if (other[w]) {
          meet = w;
          link = v;
          meet_side = side == 1;
          return true;
        }
        return false;
      });
      // A true result from the visitor stops just the row of v; the loops over the fringe and over
      // the levels need tests of their own.
      if (meet != kNone) break;
    }
    if (meet != kNone) break;
    // The new level becomes the fringe, and the old buffer is reused for the next one.
    fringe[side].swap(next);
  }
  // One side ran out of nodes without touching the other, so no path exists.
  if (meet == kNone) return std::nullopt;

  std::vector<std::uint32_t> chain;
  // Collects the source half from the meeting node back to s; the reverse loop below then emits it
  // from s onwards.
  for (std::uint32_t x = meet; x != kNone; x = parent[0][x]) chain.push_back(x);
  std::vector<IndexPathEntry> out;
  out.reserve(chain.size() + 1);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::uint32_t x = *it;
    if (x == meet) {
      // The meeting node links to the node that ran into it. If the target side did so, the link
      // is the next node on the path instead of the previous one. For the path 0 1 2 with 1 found
      // from 2, the entries are 0 without link, 1 linked to 2 with side true, and 2 without link.
      out.push_back({x, link, meet_side});
    } else {
      const std::uint32_t p = parent[0][x];
      out.push_back({x, p == kNone ? std::nullopt : std::optional<std::size_t>(p), false});
    }
  }
  // Adds the target half after the meeting node. Here each link points to the following node, and
  // t, whose parent is kNone, has none.
  for (std::uint32_t x = parent[1][meet]; x != kNone; x = parent[1][x]) {
    const std::uint32_t p = parent[1][x];
    out.push_back({x, p == kNone ? std::nullopt : std::optional<std::size_t>(p), true});
  }
  return out;
}

// Over the nested index rows of a simple store.
template <class Store>
std::optional<std::vector<IndexPathEntry>> simple_index_search(const Store& g,
                                                               std::string_view source,
                                                               std::string_view target) {
  // An unknown end gives the same empty result as two ends without a path between them.
  const auto s = g.node_index(source);
  const auto t = g.node_index(target);
  if (!s || !t) return std::nullopt;
  const auto fwd = uw_detail::forward_rows(g);
  const auto rev = uw_detail::reverse_rows(g);
  return bidirectional_search(g.node_count(), static_cast<std::uint32_t>(*s),
                              static_cast<std::uint32_t>(*t),
                              [&](bool reverse, std::uint32_t x, auto&& visit) {
                                // The return inside the loop keeps the search's rule that no
                                // neighbour is visited after visit has returned true.
                                for (const auto y : reverse ? rev(x) : fwd(x)) {
                                  if (visit(y)) return;
                                }
                              });
}

// Turns nodes and links into keys. A missing path stays missing, and an entry without a link keeps
// none.
template <class Store>
std::optional<std::vector<KeyPathEntry>> keyed(const Store& g,
                                               std::optional<std::vector<IndexPathEntry>> rows) {
  if (!rows) return std::nullopt;
  std::vector<KeyPathEntry> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    KeyPathEntry e{std::string(uw_detail::key_of(g, r.node)), std::nullopt, r.side};
    if (r.link) e.link = std::string(uw_detail::key_of(g, *r.link));
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

std::optional<std::vector<IndexPathEntry>> bidirectional_shortest_path_index_meta(
    const Graph& g, std::string_view source, std::string_view target) {
  return simple_index_search(g, source, target);
}

// On a directed store the target side reads the reversed rows, so the joined path follows the
// edges from source to target.
std::optional<std::vector<IndexPathEntry>> bidirectional_shortest_path_directed_index_meta(
    const DiGraph& g, std::string_view source, std::string_view target) {
  return simple_index_search(g, source, target);
}

std::optional<std::vector<KeyPathEntry>> bidirectional_shortest_path_meta(
    const Graph& g, std::string_view source, std::string_view target) {
  return keyed(g, simple_index_search(g, source, target));
}

std::optional<std::vector<KeyPathEntry>> bidirectional_shortest_path_directed_meta(
    const DiGraph& g, std::string_view source, std::string_view target) {
  return keyed(g, simple_index_search(g, source, target));
}

std::optional<std::vector<IndexPathEntry>> multigraph_bidirectional_path(
    const MultiGraph& g, std::string_view source, std::string_view target) {
  const auto s = g.node_position(source);
  const auto t = g.node_position(target);
  if (!s || !t) return std::nullopt;
  const auto& st = g.storage();
  // Neighbour names of a node, each mapped to its position once per expansion.
  std::vector<std::size_t> row;
  return bidirectional_search(
      g.node_count(), static_cast<std::uint32_t>(*s), static_cast<std::uint32_t>(*t),
      [&](bool, std::uint32_t x, auto&& visit) {
        // The side flag is ignored because undirected edges look the same from both ends.
        const auto name = st.name_at(x);
        if (!name) return;
        auto names = g.neighbors_iter(*name);
        if (!names) return;
        // One buffer serves all expansions. It is cleared and filled completely before the first
        // visit, and a neighbour without a position is dropped.
        row.clear();
        while (auto y = names->next()) {
          if (auto p = st.position_of(*y)) row.push_back(*p);
        }
        for (const auto y : row) {
          if (visit(y)) return;
        }
      });
}

// Rows are stored by name while the search works on indices, so each expansion goes from index to
// name, to the row, and back to indices.
std::optional<std::vector<IndexPathEntry>> multidigraph_bidirectional_path(
    const MultiDiGraph& g, std::string_view source, std::string_view target) {
  const auto s = g.node_index(source);
  const auto t = g.node_index(target);
  if (!s || !t) return std::nullopt;
  const auto& nodes = g.nodes().values_container();
  std::vector<std::size_t> row;
  return bidirectional_search(
      g.node_count(), static_cast<std::uint32_t>(*s), static_cast<std::uint32_t>(*t),
      [&](bool reverse, std::uint32_t x, auto&& visit) {
        // The target side follows predecessors, so that both halves run along the direction of the
        // edges.
        const auto& rows = reverse ? g.pred() : g.succ();
        const auto it = rows.find(std::string_view(nodes[x].first));
        // A node without a row simply has no neighbours on that side.
        if (it == rows.end()) return;
        row.clear();
        for (const auto& entry : it->second.values_container()) {
          if (auto p = g.node_index(entry.first)) row.push_back(*p);
        }
        for (const auto y : row) {
          if (visit(y)) return;
        }
      });
}

// Reports the first row with an index out of range, testing the node before its link. With a name
// count of 5, indices 0 to 4 pass and 5 fails. An empty result means each index can be used to
// look up a name; an absent link is accepted.
std::optional<PathRowError> check_path_rows(std::span<const IndexPathEntry> rows,
                                            std::size_t name_count) noexcept {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].node >= name_count) return PathRowError{i, PathRowFault::node_out_of_bounds};
    if (rows[i].link && *rows[i].link >= name_count) {
      return PathRowError{i, PathRowFault::parent_out_of_bounds};
    }
  }
  return std::nullopt;
}

}  // namespace vko_algorithms
