// Traversal kernels: breadth-first and depth-first walks of the four graph
// stores, edge walks, beam / labelled / generic breadth-first search, the
// all-sources hop histograms and the bit-parallel multi-source BFS.
//
// Conventions shared by every kernel here
//   * Nodes are named by canonical node keys (text). A kernel takes a borrowed,
//     read-only store and returns owned copies of keys unless it says
//     otherwise; no kernel changes a store (the directed ones may fill the
//     store's own compressed-row cache, the multigraph ones its integer
//     adjacency cache).
//   * No kernel fails on input: a source key that is not a node gives an empty
//     result. Allocation failure is std::bad_alloc.
//   * Rows are followed in the store's row order: a Graph's adjacency rows
//     (edge insertion order, a self-loop once), a DiGraph's successor or
//     predecessor rows (insertion order), a multigraph's rows with one entry per
//     distinct neighbour (order of the first edge to it).
//   * Depth limit: absent means no limit (held as 2^64 - 1); comparisons are
//     unsigned. The breadth-first walks expand a node only when its depth is
//     below the limit; the depth-first edge walks always expand their start.
//   * Results a hash map would leave unordered (successor and predecessor
//     maps) are insertion-ordered maps here, filled in discovery order.
//   * Tie-break witnesses: bfs_edges, bfs_edges_directed(_reverse), dfs_edges
//     and dfs_edges_directed (and the kernels built on them) open a witness
//     sink when collection is on for the calling thread, feed one decision
//     (child key, parent key) per tree edge, and file it through cgse_publish
//     under `bfs` or `dfs` with the store's node and edge counts. No other
//     kernel feeds a witness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/common/all_pairs_bfs.hpp"
#include "algorithms/common/witness.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"
#include "classes/store_common.hpp"

namespace vko_algorithms {

using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;

// Absent: no limit.
using DepthLimit = std::optional<std::uint64_t>;
using KeyPair = std::pair<std::string, std::string>;
using KeyPairs = std::vector<KeyPair>;
using KeyList = std::vector<std::string>;
// Parent key -> child keys in discovery order; parents in discovery order.
using SuccessorMap = vko_classes::NameMap<std::vector<std::string>>;
// Child key -> parent key, children in discovery order.
using PredecessorMap = vko_classes::NameMap<std::string>;

// ===========================================================================
// Breadth-first tree edges

// The breadth-first tree from `source` as (parent key, child key) pairs in
// discovery order: nodes are expanded in discovery order, the children of one
// parent come in its row order, each reached node is a child once (its parent
// the first expanded node whose row lists it). Nodes at depth >= limit are not
// expanded: limit 0 gives nothing, limit 1 the source's row (first
// occurrences, self-loop excluded). Witness: `bfs`.
//   bfs_edges                   Graph adjacency rows
//   bfs_edges_directed          DiGraph successor rows (compressed rows)
//   bfs_edges_directed_reverse  DiGraph predecessor rows: (node, predecessor)
KeyPairs bfs_edges(const Graph& graph, std::string_view source, DepthLimit depth_limit = {});
KeyPairs bfs_edges_directed(const DiGraph& graph, std::string_view source,
                            DepthLimit depth_limit = {});
KeyPairs bfs_edges_directed_reverse(const DiGraph& graph, std::string_view source,
                                    DepthLimit depth_limit = {});

// bfs_edges_directed (successor rows) or bfs_edges_directed_reverse (`reverse`)
// as node index pairs (parent, child) of the store, for callers that name
// nodes by index; the same walk and the same `bfs` witness.
std::vector<vko_classes::IndexPair> bfs_edge_indices_directed(const DiGraph& graph,
                                                             std::string_view source, bool reverse);

// The same walk over caller-supplied rows of node indices, named by `names`
// (row i belongs to names[i]); no witness. A source index not below
// names.size() gives nothing; a missing row counts as empty and row entries
// not below names.size() are passed over.
KeyPairs bfs_edges_indexed(std::span<const std::vector<std::uint64_t>> rows,
                           std::span<const std::string_view> names, std::size_t source,
                           DepthLimit depth_limit = {});

// The walk over a MultiGraph's rows (one entry per distinct neighbour), read
// from the store's revision-keyed integer adjacency; no witness.
KeyPairs multigraph_bfs_edges(const MultiGraph& graph, std::string_view source,
                              DepthLimit depth_limit = {});

// The walk over a MultiDiGraph's compressed successor rows, or predecessor
// rows when `reverse`; no witness. The keys are borrowed from the store's node
// map and stay valid while the store is borrowed and unchanged.
std::vector<std::pair<std::string_view, std::string_view>> multidigraph_bfs_edges_csr(
    const MultiDiGraph& graph, std::string_view source, bool reverse, DepthLimit depth_limit = {});

// Successor map (parent -> children) and predecessor map (child -> parent)
// of the breadth-first tree, built on the edge kernels above (which file
// their witness).
SuccessorMap bfs_successors(const Graph& graph, std::string_view source,
                            DepthLimit depth_limit = {});
SuccessorMap bfs_successors_directed(const DiGraph& graph, std::string_view source,
                                     DepthLimit depth_limit = {});
PredecessorMap bfs_predecessors(const Graph& graph, std::string_view source,
                                DepthLimit depth_limit = {});
PredecessorMap bfs_predecessors_directed(const DiGraph& graph, std::string_view source,
                                         DepthLimit depth_limit = {});

// ===========================================================================
// Breadth-first layers

// Layer 0 is the source; layer k + 1 the nodes first reached from layer k,
// in discovery order (by the discovering node's place in layer k, then by row
// position). Empty when the source is not a node. No witness.
using KeyLayers = std::vector<KeyList>;
KeyLayers bfs_layers(const Graph& graph, std::string_view source);
KeyLayers bfs_layers_directed(const DiGraph& graph, std::string_view source);

// Layers from several sources: layer 0 holds the sources in the given order,
// keys that are not nodes and repeats dropped; every later entry carries the
// node of the previous layer whose row first reached it. The directed kernel
// reads the compressed successor rows. Empty when no source is a node.
struct LayerEntry {
  std::string node;
  std::optional<std::string> parent;  // none exactly in layer 0

  friend bool operator==(const LayerEntry&, const LayerEntry&) = default;
};
using ParentLayers = std::vector<std::vector<LayerEntry>>;
ParentLayers bfs_layers_multi_with_parents(const Graph& graph,
                                           std::span<const std::string_view> sources);
ParentLayers bfs_layers_directed_multi_with_parents(const DiGraph& graph,
                                                    std::span<const std::string_view> sources);

// The layer at position `distance` (0: the source alone), or nothing when
// there are no more layers. Successors only on a DiGraph. No witness.
KeyList descendants_at_distance(const Graph& graph, std::string_view source,
                                std::uint64_t distance);
KeyList descendants_at_distance_directed(const DiGraph& graph, std::string_view source,
                                         std::uint64_t distance);

// ===========================================================================
// Beam, labelled and generic breadth-first search (undirected stores)

// Beam search: level by level, the candidates (frontier node u, unvisited
// neighbour v) of the whole frontier, taken in frontier order then row order,
// are stably sorted by v's row length (falling); at most `width` distinct
// children are accepted per level, in that order, and form the next frontier.
// Returns the accepted (u, v) pairs. Width 0 or an absent source: nothing.
KeyPairs bfs_beam_edges(const Graph& graph, std::string_view source, std::uint64_t width);

enum class BfsEdgeLabel : std::uint8_t { forward, nontree, reverse };
// "forward", "nontree" or "reverse".
std::string_view bfs_edge_label_text(BfsEdgeLabel label) noexcept;

struct LabeledEdge {
  std::string u;
  std::string v;
  BfsEdgeLabel label;

  friend bool operator==(const LabeledEdge&, const LabeledEdge&) = default;
};

// Labelled breadth-first search: (s, s, forward) first; then for each node m
// taken from the queue, each row entry v in row order as (m, v, forward) when
// v is discovered now or (m, v, nontree) when it was discovered before, and
// finally (m, m, reverse). Every edge of the component shows from both ends,
// a self-loop once (as nontree).
std::vector<LabeledEdge> bfs_labeled_edges(const Graph& graph, std::string_view source);

// Generic breadth-first search: like bfs_edges, but the unvisited neighbours
// of a node are discovered in ascending node index (node insertion order),
// not in row order.
KeyPairs generic_bfs_edges(const Graph& graph, std::string_view source,
                           DepthLimit depth_limit = {});

// ===========================================================================
// Depth-first kernels (one source)

// Depth-first tree edges in discovery order: the order of a recursive search
// that scans each row in order and descends at once into the first neighbour
// not yet visited. The source's row is always expanded (limit 0 acts as 1);
// any other node at depth d is expanded only when d < limit. Successors only
// on a DiGraph (compressed rows). Witness: `dfs`.
KeyPairs dfs_edges(const Graph& graph, std::string_view source, DepthLimit depth_limit = {});
KeyPairs dfs_edges_directed(const DiGraph& graph, std::string_view source,
                            DepthLimit depth_limit = {});

// The source key, then the child of every tree edge of dfs_edges (the source
// key alone when it is not a node). Files dfs_edges' witness.
KeyList dfs_preorder_nodes(const Graph& graph, std::string_view source,
                           DepthLimit depth_limit = {});
KeyList dfs_preorder_nodes_directed(const DiGraph& graph, std::string_view source,
                                    DepthLimit depth_limit = {});

// Depth-first postorder: every node after all nodes reached below it, the
// source last. A node reached at depth d >= limit is reached (never revisited)
// but neither expanded nor listed; the source is always listed. Empty when the
// source is not a node. No witness.
KeyList dfs_postorder_nodes(const Graph& graph, std::string_view source,
                            DepthLimit depth_limit = {});
KeyList dfs_postorder_nodes_directed(const DiGraph& graph, std::string_view source,
                                     DepthLimit depth_limit = {});

// Child -> parent over the tree edges of dfs_edges (files its witness).
PredecessorMap dfs_predecessors(const Graph& graph, std::string_view source,
                                DepthLimit depth_limit = {});
PredecessorMap dfs_predecessors_directed(const DiGraph& graph, std::string_view source,
                                         DepthLimit depth_limit = {});

// Depth-first tree edges of a multigraph over its distinct-neighbour rows
// (MultiGraph: the store's integer adjacency cache; MultiDiGraph: compressed
// successor rows), same rules as dfs_edges, no witness. With a source: one
// search (nothing when it is not a node). Without: a forest, one search from
// each node in node order that no earlier search reached.
KeyPairs multigraph_dfs_edges(const MultiGraph& graph, std::optional<std::string_view> source,
                              DepthLimit depth_limit = {});
KeyPairs multidigraph_dfs_edges(const MultiDiGraph& graph,
                                std::optional<std::string_view> source,
                                DepthLimit depth_limit = {});

// ===========================================================================
// Depth-first forests (every root in turn)

// Searches started from each root of `roots` in order that no earlier search
// reached, sharing one visited set. The preorder forest gives the tree edges
// and the preorder (roots that started a search and every reached node); each
// search follows dfs_edges' rules. The postorder forest gives the postorder;
// a node reached at depth >= limit (the root has depth 0) is marked reached
// but never listed, not even later as a root. A root that is not a node
// starts a search of its own without neighbours. No witness.
struct DfsForest {
  KeyPairs edges;
  KeyList preorder;
};
DfsForest dfs_forest_undirected(const Graph& graph, std::span<const std::string_view> roots,
                                DepthLimit depth_limit = {});
DfsForest dfs_forest_directed(const DiGraph& graph, std::span<const std::string_view> roots,
                              DepthLimit depth_limit = {});
KeyList dfs_postorder_forest_undirected(const Graph& graph,
                                        std::span<const std::string_view> roots,
                                        DepthLimit depth_limit = {});
KeyList dfs_postorder_forest_directed(const DiGraph& graph,
                                      std::span<const std::string_view> roots,
                                      DepthLimit depth_limit = {});

// ===========================================================================
// Edge walks

// Breadth-first: for every node reached from the source, in discovery order,
// every entry v of its row as (node, v), whether v was reached before or not.
// On an undirected store an edge between distinct nodes appears twice, once
// from each end; a self-loop once.
KeyPairs edge_bfs(const Graph& graph, std::string_view source);
KeyPairs edge_bfs_directed(const DiGraph& graph, std::string_view source);

// Depth-first: every edge reachable from the source exactly once, at its first
// examination, oriented from the node whose row was being scanned; the walk
// descends into a newly reached head at once and resumes the scan afterwards.
// Examined edges are kept in a set (unordered index pairs on an undirected
// store, ordered pairs on a directed one).
KeyPairs edge_dfs(const Graph& graph, std::string_view source);
KeyPairs edge_dfs_directed(const DiGraph& graph, std::string_view source);

// ===========================================================================
// Index forms
//
// The walks above over a Graph's adjacency rows or a DiGraph's compressed
// rows, for callers that map node indices of the store to objects
// themselves; they file the same witnesses as the key forms. Sources are
// node indices below the store's node count.

using IndexEdge = std::pair<std::size_t, std::size_t>;
using IndexEdges = std::vector<IndexEdge>;
inline constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

// bfs_edges, bfs_edges_directed and bfs_edges_directed_reverse by index.
IndexEdges bfs_edge_indices(const Graph& graph, std::size_t source, DepthLimit depth_limit = {});
IndexEdges bfs_edge_indices_directed(const DiGraph& graph, std::size_t source, bool reverse,
                                     DepthLimit depth_limit = {});

// Depth-first tree edges and preorder by index: from `source`, dfs_edges'
// walk and witness (preorder: the source, then every child); without one,
// the forest started from every node in node order (no witness).
struct IndexDfs {
  IndexEdges edges;
  std::vector<std::size_t> preorder;
};
IndexDfs dfs_indices(const Graph& graph, std::optional<std::size_t> source,
                     DepthLimit depth_limit = {});
IndexDfs dfs_indices_directed(const DiGraph& graph, std::optional<std::size_t> source,
                              DepthLimit depth_limit = {});

// bfs_layers_multi_with_parents by index: entries (node, parent), the parent
// kNoIndex exactly in layer 0; repeated sources dropped.
using IndexLayers = std::vector<std::vector<IndexEdge>>;
IndexLayers bfs_layer_indices(const Graph& graph, std::span<const std::size_t> sources);
IndexLayers bfs_layer_indices_directed(const DiGraph& graph, std::span<const std::size_t> sources);

// ===========================================================================
// All-sources hop histograms

// Hop histograms run over the compressed rows of all_pairs_bfs.hpp (a node
// reached when its `seen` entry equals the scratch's stamp).
struct BfsHistogramRow {
  // histogram[d]: nodes first reached at hop distance d; [0] is 1 (the source).
  std::vector<std::size_t> histogram;
  // Row entries examined; a search that finds the last node stops at once.
  std::size_t edges_scanned = 0;
  // Largest level size, the source's level of 1 included.
  std::size_t peak_frontier = 1;

  friend bool operator==(const BfsHistogramRow&, const BfsHistogramRow&) = default;
};

// One search from `source` (< n) on `scratch` (made for the rows' n).
// Rows that break the shape above raise std::out_of_range.
BfsHistogramRow all_pairs_bfs_histogram_source(AllPairsBfsScratch& scratch,
                                               const AllPairsBfsCsr& rows, std::size_t source);

// The rows of sources 0 .. n - 1 in source order (n is clamped to the rows'
// node count). Serial when n < 128 or n * targets < 262144; otherwise one
// task of the worker pool, each piece with a scratch of its own. Same result
// either way.
std::vector<BfsHistogramRow> all_sources_bfs_histograms(const AllPairsBfsCsr& rows,
                                                        std::size_t n);

// ===========================================================================
// Bit-parallel multi-source BFS
//
// Rows: `offsets` (n + 1 unsigned 32-bit entries) and `targets` (32-bit node
// indices below n); the row of v is targets[offsets[v] .. offsets[v + 1]).
// Graphs whose node count or row length does not fit 32 bits never come here.
// A batch holds up to 64 * W consecutive sources start, start + 1, ...; source
// j owns bit j % 64 of word j / 64 of every W-word mask.
//
// Every kernel checks its rows as it reads them: a row or index outside the
// given slices raises std::out_of_range before anything outside the slices is
// touched.

// Compressed 32-bit rows of a store, in its row order, for the bit-parallel
// kernels: a Graph's adjacency rows, or a DiGraph's successor rows
// (predecessor rows when `predecessors`). None when the node count or the
// number of row entries does not fit 32 bits; such graphs take the per-source
// route, and no index is ever truncated.
struct BitParRows {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> targets;

  std::size_t node_count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
};
std::optional<BitParRows> bitpar_rows(const Graph& graph);
std::optional<BitParRows> bitpar_rows(const DiGraph& graph, bool predecessors);

// Zero-filled 64-bit words starting on a cache-line boundary, so a mask of
// 8 (or 4, 2, 1) words never straddles two lines. Move-only.
class AlignedWords {
 public:
  static constexpr std::size_t kAlign = 64;

  AlignedWords() noexcept = default;
  explicit AlignedWords(std::size_t words);
  AlignedWords(AlignedWords&& other) noexcept
      : words_(std::exchange(other.words_, 0)), data_(std::exchange(other.data_, nullptr)) {}
  AlignedWords& operator=(AlignedWords&& other) noexcept {
    std::swap(words_, other.words_);
    std::swap(data_, other.data_);
    return *this;
  }
  AlignedWords(const AlignedWords&) = delete;
  AlignedWords& operator=(const AlignedWords&) = delete;
  ~AlignedWords();

  std::uint64_t* data() noexcept { return data_; }
  std::size_t size() const noexcept { return words_; }
  void clear() noexcept;  // every word to zero

 private:
  std::size_t words_ = 0;
  std::uint64_t* data_ = nullptr;
};

// Working memory for n nodes and lane width W: masks `seen`, `frontier`,
// `next` (n * W words each; the frontier masks are kept in the order of the
// frontier list) and two node lists of capacity n;
// (24 W + 8) n bytes. Allocation failure is std::bad_alloc. One scratch serves
// any number of batches over rows of the same n, on one thread at a time.
template <unsigned W>
class BitParBfsScratch {
  static_assert(W >= 1 && W <= 8, "lane width is 1 to 8 words");

 public:
  static constexpr unsigned kWords = W;
  static constexpr std::size_t kLanes = 64 * W;

  explicit BitParBfsScratch(std::size_t n)
      : n_(n), seen_(mask_words(n)), frontier_(mask_words(n)), next_(mask_words(n)) {
    frontier_nodes_.reserve(n);
    next_nodes_.reserve(n);
  }

  std::size_t node_count() const noexcept { return n_; }

 private:
  template <unsigned, class>
  friend struct BitParLevelLoop;

  // n * W, or std::bad_alloc when the scratch could not be addressed.
  static std::size_t mask_words(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / (24 * W + 8)) throw std::bad_alloc();
    return n * W;
  }

  std::size_t n_;
  AlignedWords seen_;
  AlignedWords frontier_;
  AlignedWords next_;
  std::vector<std::uint32_t> frontier_nodes_;
  std::vector<std::uint32_t> next_nodes_;
  // Set while a batch runs; a batch left by an exception leaves it set, and
  // the next batch then clears `next` too.
  bool dirty_ = false;
};

struct BitParBfsBatchResult {
  std::uint64_t distance_sum = 0;   // sum of d(s, u) over sources s and reached u != s
  std::uint64_t reached_pairs = 0;  // reached (s, u) pairs, s reaching itself included
  std::uint64_t edges_scanned = 0;  // row lengths summed over every expansion
  std::uint64_t peak_frontier = 0;  // longest frontier list, the sources' included

  friend bool operator==(const BitParBfsBatchResult&, const BitParBfsBatchResult&) = default;
};

// Forward batch: searches the sources start .. start + count - 1 at once, a
// level at a time: each frontier node's mask moves along its row, bits new to
// a target join its `next` mask (the target listed once per level, in order
// of its first new bit) and its `seen` mask at once; a node is expanded once
// per level at which it holds frontier bits. Requires count <= 64 W,
// start + count <= n and offsets.size() == n + 1 (else std::out_of_range).
template <unsigned W>
BitParBfsBatchResult bitpar_bfs_batch(BitParBfsScratch<W>& scratch,
                                      std::span<const std::uint32_t> offsets,
                                      std::span<const std::uint32_t> targets, std::size_t start,
                                      std::size_t count);

// Sinks of the reverse kernel: one value per source lane, updated once for
// each node a lane reaches, levels in order of increasing depth.
//   HarmonicSink      double   += 1.0 / d (left-to-right, one term per node)
//   ClosenessSink     uint64   += d
//   EccentricitySink  uint64   = d (the largest depth reached)
// `term(d)` is computed once per level; `on_reached` applies it to one lane.
struct HarmonicSink {
  using Value = double;
  using Term = double;
  static constexpr Value kStart = 0.0;
  static Term term(std::uint64_t d) noexcept { return 1.0 / static_cast<double>(d); }
  static void on_reached(Value& value, Term t) noexcept { value += t; }
};
struct ClosenessSink {
  using Value = std::uint64_t;
  using Term = std::uint64_t;
  static constexpr Value kStart = 0;
  static Term term(std::uint64_t d) noexcept { return d; }
  static void on_reached(Value& value, Term t) noexcept { value += t; }
};
struct EccentricitySink {
  using Value = std::uint64_t;
  using Term = std::uint64_t;
  static constexpr Value kStart = 0;
  static Term term(std::uint64_t d) noexcept { return d; }
  static void on_reached(Value& value, Term t) noexcept { value = t; }
};

struct BitParRunCounts {
  std::uint64_t edges_scanned = 0;
  std::uint64_t peak_frontier = 0;

  friend bool operator==(const BitParRunCounts&, const BitParRunCounts&) = default;
};

// Reverse batch with a sink: the batch is the reach.size() sources from
// `start` (reach.size() <= 64 W, start + reach.size() <= n, values.size() >=
// reach.size()). Sets reach[i] = 1 + the number of other nodes source
// start + i reaches and values[i] from the sink; within a level, nodes in
// order of their first new bit, lanes in increasing order. Walks whatever rows
// it is given (predecessor rows give incoming distances).
template <unsigned W, class Sink>
BitParRunCounts bitpar_reverse_bfs_batch(BitParBfsScratch<W>& scratch,
                                         std::span<const std::uint32_t> offsets,
                                         std::span<const std::uint32_t> targets,
                                         std::uint64_t start, std::span<std::uint64_t> reach,
                                         std::span<typename Sink::Value> values);

// All sources 0 .. n - 1 in batches of 64 W on the worker pool: batch k writes
// entries [64 W k, 64 W (k + 1)) of both arrays, each piece of pool work with
// a scratch of its own; edges_scanned is summed, peak_frontier maximised. The
// batch count is the smaller of ceil(len / 64 W) over the two arrays. Results
// are identical for every thread count and split. One batch runs on the
// calling thread.
template <unsigned W, class Sink>
BitParRunCounts bitpar_reverse_bfs_run_parallel(std::span<const std::uint32_t> offsets,
                                                std::span<const std::uint32_t> targets,
                                                std::size_t n, std::span<std::uint64_t> reach,
                                                std::span<typename Sink::Value> values);

// The run for a width chosen at run time: 1 to 7 as given, anything else 8.
template <class Sink>
BitParRunCounts bitpar_reverse_bfs_run_parallel_width(unsigned width,
                                                      std::span<const std::uint32_t> offsets,
                                                      std::span<const std::uint32_t> targets,
                                                      std::size_t n,
                                                      std::span<std::uint64_t> reach,
                                                      std::span<typename Sink::Value> values);

// Worker threads of the pool that runs the caller (the current arena's, else
// the global pool's).
std::size_t bitpar_pool_thread_count();

// Lane width rule. B(W) = ceil(n / 64 W). The width is the largest of 8 .. 2
// with B(W) >= threads, else 1 (`bitpar_lane_width`); the batched route pays
// when 4 B(W) >= threads (`..._if_profitable_rows` returns the width then,
// otherwise nothing).
unsigned bitpar_lane_width(std::size_t n, std::size_t threads) noexcept;
std::optional<unsigned> bitpar_chunked_lane_width_if_profitable_rows(std::size_t n,
                                                                     std::size_t threads) noexcept;

// Arm setting of the bit-parallel callers.
enum class BitParArm : std::uint8_t { Auto = 0, PerSource = 1, Chunked = 2 };
// "auto", "persource", "chunked" (whole text, case-sensitive); none otherwise.
std::optional<BitParArm> parse_bitpar_arm(std::string_view text) noexcept;
// The message for a text parse_bitpar_arm refused:
// "unknown arm {}; expected auto|persource|chunked", the text quoted (double
// quotes; \" \\ \t \r \n \0 escapes; other control characters as \u{hex}).
std::string bitpar_arm_error_message(std::string_view text);
// A text as a quoted string literal, escaped as that message escapes it.
std::string debug_quoted(std::string_view text);

// The instances that exist: W = 1 .. 8, each sink, and the width dispatch
// per sink. The header declares them `extern`; bitpar_bfs.cpp defines the
// forward ones, bitpar_runner.cpp the reverse ones.
#define VKO_BITPAR_SINK_INSTANCES(PREFIX, W, S)                                              \
  PREFIX template BitParRunCounts bitpar_reverse_bfs_batch<W, S>(                            \
      BitParBfsScratch<W>&, std::span<const std::uint32_t>, std::span<const std::uint32_t>,  \
      std::uint64_t, std::span<std::uint64_t>, std::span<S::Value>);                         \
  PREFIX template BitParRunCounts bitpar_reverse_bfs_run_parallel<W, S>(                     \
      std::span<const std::uint32_t>, std::span<const std::uint32_t>, std::size_t,           \
      std::span<std::uint64_t>, std::span<S::Value>);
#define VKO_BITPAR_FORWARD_INSTANCE(PREFIX, W)                                               \
  PREFIX template BitParBfsBatchResult bitpar_bfs_batch<W>(                                  \
      BitParBfsScratch<W>&, std::span<const std::uint32_t>, std::span<const std::uint32_t>,  \
      std::size_t, std::size_t);
#define VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, W)                                        \
  VKO_BITPAR_SINK_INSTANCES(PREFIX, W, HarmonicSink)                                         \
  VKO_BITPAR_SINK_INSTANCES(PREFIX, W, ClosenessSink)                                        \
  VKO_BITPAR_SINK_INSTANCES(PREFIX, W, EccentricitySink)
#define VKO_BITPAR_DISPATCH_INSTANCE(PREFIX, S)                                              \
  PREFIX template BitParRunCounts bitpar_reverse_bfs_run_parallel_width<S>(                  \
      unsigned, std::span<const std::uint32_t>, std::span<const std::uint32_t>, std::size_t, \
      std::span<std::uint64_t>, std::span<S::Value>);
#define VKO_BITPAR_FORWARD_INSTANCES(PREFIX)                                                 \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 1)                                                     \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 2)                                                     \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 3)                                                     \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 4)                                                     \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 5)                                                     \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 6)                                                     \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 7)                                                     \
  VKO_BITPAR_FORWARD_INSTANCE(PREFIX, 8)
#define VKO_BITPAR_REVERSE_INSTANCES(PREFIX)                                                 \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 1)                                              \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 2)                                              \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 3)                                              \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 4)                                              \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 5)                                              \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 6)                                              \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 7)                                              \
  VKO_BITPAR_REVERSE_WIDTH_INSTANCES(PREFIX, 8)                                              \
  VKO_BITPAR_DISPATCH_INSTANCE(PREFIX, HarmonicSink)                                         \
  VKO_BITPAR_DISPATCH_INSTANCE(PREFIX, ClosenessSink)                                        \
  VKO_BITPAR_DISPATCH_INSTANCE(PREFIX, EccentricitySink)
VKO_BITPAR_FORWARD_INSTANCES(extern)
VKO_BITPAR_REVERSE_INSTANCES(extern)

}  // namespace vko_algorithms
