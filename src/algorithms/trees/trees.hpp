// Trees: tree and forest tests, Pruefer codes, lowest common ancestors,
// broadcast centre and time, and clustered spanners.
//
// Every kernel reads a borrowed simple store (and rows it handed out),
// changes nothing in it, holds no lock and may run on any thread while no one
// mutates the store. Node index = position in the store's node order; rows
// are read in row order. Where nodes are ordered by name, canonical keys
// compare byte by byte with a proper prefix first (`key_bytes_less`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "algorithms/rows/rows.hpp"
#include "algorithms/common/witness.hpp"
#include "classes/digraph/di_csr.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/error.hpp"

namespace vko_algorithms {

// Byte order of canonical keys (unsigned bytes, a proper prefix first).
inline bool key_bytes_less(std::string_view a, std::string_view b) noexcept { return a < b; }

// ---- tree and forest tests ----

struct TreeTestResult {
  bool answer = false;
  ComplexityWitness witness;  // "is_tree" / "is_forest"
};

// `rows`: compress_rows(g) (or the cached equivalent).
TreeTestResult is_tree(const vko_classes::Graph& g, RowView rows);
TreeTestResult is_forest(const vko_classes::Graph& g, RowView rows);

// ---- Pruefer codes ----

inline constexpr const char* kPruferTooSmall = "Prüfer sequence undefined for trees with fewer than two nodes";
inline constexpr const char* kPruferNotATree = "provided graph is not a tree";
inline constexpr const char* kPruferBadLabels = "tree must have node labels {0, ..., n - 1}";

// The sequence of a tree on the labels 0 .. n-1, or the error of one of the
// texts above: pointless concept, not a tree, key error.
std::variant<std::vector<std::uint64_t>, vko_runtime::Error> to_prufer_sequence(const vko_classes::Graph& g,
                                                                               RowView rows);
// The edges (smaller label first) of the tree a sequence encodes, or the
// general error "Invalid Prufer sequence: Values must be between 0 and {N-1}, got {v}".
std::variant<std::vector<std::pair<std::uint64_t, std::uint64_t>>, vko_runtime::Error> from_prufer_sequence(
    std::span<const std::uint64_t> sequence);

// ---- lowest common ancestors ----

// ((u, v), w) by node index of the store.
struct LcaEntry {
  std::uint32_t u;
  std::uint32_t v;
  std::uint32_t w;
};

// Tarjan's offline walk from `root` (an index of the store, or none for a
// root that is not a node). `pairs`: none for all pairs of reached nodes,
// else requested index pairs (pairs naming no node already dropped).
std::vector<LcaEntry> tree_all_pairs_lowest_common_ancestor(
    const vko_classes::digraph::DiCsr& csr, std::optional<std::uint32_t> root,
    const std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>>& pairs);

// One answer per requested pair, in order: the deepest common ancestor
// (largest ancestor set; equal sets: earliest in node order), none when the
// nodes share no ancestor or every common ancestor lies on a cycle with
// another. A pair naming no node (std::nullopt) has no answer.
std::vector<LcaEntry> all_pairs_lowest_common_ancestor(
    const vko_classes::digraph::DiCsr& csr,
    std::span<const std::optional<std::pair<std::uint32_t, std::uint32_t>>> pairs);

// ---- tree broadcast ----

struct BroadcastCenter {
  std::uint64_t time = 0;
  std::vector<std::uint32_t> centre;  // node indices, by key in byte order
};

// None for a store without nodes or one that is not a tree.
std::optional<BroadcastCenter> tree_broadcast_center(const vko_classes::Graph& g, RowView rows);
// The time from `node` (an index), or the greatest over all nodes without
// one; none where tree_broadcast_center has none.
std::optional<std::uint64_t> tree_broadcast_time(const vko_classes::Graph& g, RowView rows,
                                                 std::optional<std::uint32_t> node);

// ---- spanners ----

inline constexpr const char* kStretchTooSmall = "stretch must be at least 1";

// The kept edges, as (node index, node index) in the input's edge listing
// order and orientation; or the value error kStretchTooSmall for stretch < 1.
// Stretch NaN, or below 3, keeps every edge. The phase count is capped by the
// node count.
std::variant<std::vector<vko_classes::IndexPair>, vko_runtime::Error> spanner_edges(
    const vko_classes::Graph& g, double stretch, std::optional<std::string_view> weight,
    std::optional<std::uint64_t> seed);

// The spanner as a new store: every node of `g` without attributes, then the
// kept edges with copies of their attribute maps, on a copy of `g`'s policy.
// A refused insertion answers a general error with the store's text.
std::variant<vko_classes::Graph, vko_runtime::Error> spanner(const vko_classes::Graph& g, double stretch,
                                                             std::optional<std::string_view> weight,
                                                             std::optional<std::uint64_t> seed);

}  // namespace vko_algorithms
