// Spanning trees of undirected simple stores: Kruskal forests, Prim's edge
// order, spanning-tree counts by the matrix-tree theorem.
//
// Weights. Every kernel reads an edge's value under the weight name through
// one reader, `raw_spanning_weight` (no value 1.0; Bool 1 or 0; Int
// converted; Float itself; String parsed, 1.0 when it does not parse; Map
// 1.0), and then applies its own rule for the non-finite readings:
//   Kruskal forests      NaN and infinities count 1.0
//   Prim                 infinities kept; NaN fails (or the edge is skipped)
//   counts               NaN and infinities count 1.0
// A caller may hand the kernels weights of its own per node pair
// (`PairWeights`, e.g. one value per bundle of parallel edges); a pair
// absent from it is read from the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/common/witness.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "classes/store_common.hpp"

namespace vko_algorithms {

// ---- weights ----

// The raw reading of the value `name` of the edge between node indices i and
// j (either order): 1.0 without an edge or value, NaN and infinities kept.
double raw_spanning_weight(const vko_classes::Graph& g, std::size_t i, std::size_t j, std::string_view name);

// Weights by node pair (smaller index first) that replace the store's.
using PairWeights = std::unordered_map<vko_classes::IndexPair, double, vko_classes::IndexPairHash>;

// The raw reading of every adjacency position of `g`: entry offsets[i] + k
// weighs the edge between i and adj[i][k]. Read in one pass over the edges in
// storage order (no lookup per edge while rows keep their storage order);
// `pair_weights` replaces the pairs it has.
struct RawRowWeights {
  std::vector<std::uint64_t> offsets;  // n + 1 entries
  std::vector<double> weights;
};
RawRowWeights raw_row_weights(const vko_classes::Graph& g, std::string_view name,
                              const PairWeights* pair_weights = nullptr);

// Every edge of `g` once, read from its lower-indexed end in reference edge
// order (nodes in index order, rows in row order, self-loops included): its
// ends (lower index first), its raw reading under `name` and its storage
// position. Read in one pass over the edges in storage order, as
// raw_row_weights reads them; `pair_weights` replaces the pairs it has.
struct LowerEdges {
  std::vector<vko_classes::IndexPair> ends;
  std::vector<double> weights;
  std::vector<std::uint64_t> positions;
};
LowerEdges lower_edges(const vko_classes::Graph& g, std::string_view name, const PairWeights* pair_weights = nullptr);

// ---- union-find over node indices ----

// Parent per node (initially itself) and set size per root; find halves the
// path it walks; unite attaches the root of the smaller set under the other
// (on equal sizes the second root under the first).
class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n);
  std::uint32_t find(std::uint32_t x) noexcept;
  // False when a and b already share a root.
  bool unite(std::uint32_t a, std::uint32_t b) noexcept;

 private:
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> size_;
};

// ---- Kruskal ----

struct MstEdge {
  std::string left;   // the endpoint of lower node index
  std::string right;
  double weight = 0.0;
  vko_classes::NodeIndex lo = 0;  // the endpoints' indices (of the kernel's store)
  vko_classes::NodeIndex hi = 0;
  // The edge's storage position in the kernel's store (all ones: unknown).
  std::uint64_t position = ~std::uint64_t{0};
};

struct SpanningTreeResult {
  std::vector<MstEdge> edges;  // in acceptance order
  ComplexityWitness witness;
  double total_weight = 0.0;  // summed in acceptance order from 0.0
};

// One candidate edge, gathered from its lower-indexed end.
struct KruskalCandidate {
  double weight = 0.0;
  vko_classes::NodeIndex lo = 0;
  vko_classes::NodeIndex hi = 0;
};

// Which edges of the store take part and how they weigh.
struct KruskalInput {
  std::string_view weight = "weight";
  const PairWeights* pair_weights = nullptr;  // replaces the store's values where present
  // Leave out edges whose raw reading is NaN (else they count 1.0).
  bool drop_nan = false;
  // Give each tree edge its endpoints' names (else left and right stay empty).
  bool names = true;
};

// Minimum / maximum spanning forest by Kruskal's method. Candidates are
// gathered node by node in index order, each row in row order, one per edge
// with the neighbour's index above the node's (self-loops never); a stable
// sort on the weight alone orders them (ascending / descending; equal weights
// keep the gathering order both ways). The minimum kernel records each
// accepted edge's two names and publishes the `kruskal` witness when witness
// collection is on.
SpanningTreeResult minimum_spanning_tree(const vko_classes::Graph& g, std::string_view weight);
SpanningTreeResult maximum_spanning_tree(const vko_classes::Graph& g, std::string_view weight);
SpanningTreeResult kruskal_spanning_tree(const vko_classes::Graph& g, const KruskalInput& input, bool maximum);
// The same over readings made by lower_edges(g, input.weight, input.pair_weights).
SpanningTreeResult kruskal_spanning_tree(const vko_classes::Graph& g, const LowerEdges& edges,
                                         const KruskalInput& input, bool maximum);

// The first edge in reference edge order (nodes in index order, rows in row
// order, each edge from its lower-indexed end, self-loops included) whose
// raw reading is NaN, as (index, neighbour index); `pair_weights` as above.
std::optional<vko_classes::IndexPair> first_nan_edge(const vko_classes::Graph& g, std::string_view weight,
                                                     const PairWeights* pair_weights = nullptr);
std::optional<vko_classes::IndexPair> first_nan_edge(const LowerEdges& edges);

// ---- Prim ----

// The edges of Prim's forest as (tree-side index, new node index) in the
// order they are taken; start indices out of range or already reached are
// skipped. A frontier heap ordered by (weight * sign in IEEE total order,
// push counter); a NaN weight fails (nullopt) unless `ignore_nan`, which
// skips the edge without using a counter value.
std::optional<std::vector<vko_classes::IndexPair>> prim_spanning_edges_indexed(
    const vko_classes::Graph& g, std::string_view weight, bool minimum, const std::vector<std::size_t>& start_order,
    bool ignore_nan, const PairWeights* pair_weights = nullptr);

// ---- counts ----

// Weight under the counting rule: 1.0 without a name, edge or value;
// NaN and infinities 1.0.
double counting_weight(const vko_classes::Graph& g, std::size_t i, std::size_t j,
                       std::optional<std::string_view> name);

// Weighted count of spanning trees (matrix-tree theorem): 0.0 for no node,
// 1.0 for one, 0.0 when disconnected; else the determinant of the Laplacian
// without the first node's row and column, its edges summed in the order of
// their (smaller key, larger key) pairs. Self-loops never count.
// `pair_weights` replaces an edge's weight (parallel edges added up).
double number_of_spanning_trees_arm(const vko_classes::Graph& g, std::optional<std::string_view> weight,
                                    bool use_contraction, const PairWeights* pair_weights = nullptr);

// ---- partitions ----

enum class PartitionState : std::uint8_t { open, included, excluded };
// Edge marks by node pair (smaller index first, as the graph the map is used
// with numbers its nodes); a pair without an entry is open.
using PartitionMap = std::unordered_map<vko_classes::IndexPair, PartitionState, vko_classes::IndexPairHash>;

// One candidate of the partition kernel: weight, place in the scan, endpoints.
struct OrderedSpanningEdge {
  double weight = 0.0;
  std::uint64_t position = 0;
  vko_classes::NodeIndex first = 0;
  vko_classes::NodeIndex second = 0;
};

// The partition kernel's answer: the tree, or the first NaN-weighted edge
// met (scanned node's index first).
struct PartitionTreeResult {
  SpanningTreeResult tree;
  std::optional<vko_classes::IndexPair> nan_edge;
};

// Kruskal under edge marks read from the text attribute `partition`
// ("included", "INCLUDED", "Included", "EdgePartition.INCLUDED" and the four
// EXCLUDED forms; anything else open). Edges are scanned in reference order
// (self-loops once), their positions counted; a NaN weight stops the scan
// (or the edge is skipped, its position used, with `ignore_nan`); infinities
// count 1.0. Included edges go first in scan order, then the open ones sorted
// stably by weight in IEEE total order (ascending for the minimum, descending
// for the maximum; ties by position); excluded edges never. Edges closing a
// cycle are left out, included ones too. Publishes no witness.
PartitionTreeResult partition_spanning_tree(const vko_classes::Graph& g, bool minimum, std::string_view weight,
                                            std::string_view partition, bool ignore_nan);

// A spanning tree under a partition: its total weight and its edges as
// (lower-index name, other name), sorted by the names' bytes.
struct PartitionTree {
  double total_weight = 0.0;
  std::vector<std::pair<std::string, std::string>> edges;
};
// The partition kernel with the map's marks in place of the graph's own, NaN
// not ignored; nothing on a NaN weight or when the marks admit no spanning
// tree.
std::optional<PartitionTree> compute_partition_mst(const vko_classes::Graph& g, const PartitionMap& partition,
                                                   bool minimum, std::string_view weight);

// One partition waiting in the heap, keyed by its tree's weight (negated
// when maximising; never NaN).
struct QueueEntry {
  PartitionMap partition;
  double key = 0.0;
};
// Python heapq's sift rules: push sifts up past strictly greater parents;
// pop moves the hole down to a leaf along the smaller child (the right one
// unless the left is strictly smaller), puts the last entry there and sifts
// it up. Entries of equal key come out in heapq's order.
void partition_heap_push(std::vector<QueueEntry>& heap, QueueEntry entry);
std::optional<QueueEntry> partition_heap_pop(std::vector<QueueEntry>& heap);

// The same rules over any entry with a double `key`.
template <class Entry>
void keyed_heap_push(std::vector<Entry>& heap, Entry entry) {
  heap.push_back(std::move(entry));
  std::size_t pos = heap.size() - 1;
  while (pos > 0) {
    const std::size_t parent = (pos - 1) / 2;
    if (!(heap[parent].key > heap[pos].key)) break;
    std::swap(heap[parent], heap[pos]);
    pos = parent;
  }
}

template <class Entry>
std::optional<Entry> keyed_heap_pop(std::vector<Entry>& heap) {
  if (heap.empty()) return std::nullopt;
  Entry last = std::move(heap.back());
  heap.pop_back();
  if (heap.empty()) return last;
  Entry result = std::move(heap[0]);
  // heapq's pop: the hole goes down to a leaf along the smaller children,
  // then the last entry sifts up from there.
  const std::size_t size = heap.size();
  std::size_t hole = 0;
  std::size_t child = 1;
  while (child < size) {
    if (child + 1 < size && !(heap[child].key < heap[child + 1].key)) ++child;
    heap[hole] = std::move(heap[child]);
    hole = child;
    child = 2 * hole + 1;
  }
  heap[hole] = std::move(last);
  while (hole > 0) {
    const std::size_t parent = (hole - 1) / 2;
    if (!(heap[parent].key > heap[hole].key)) break;
    std::swap(heap[parent], heap[hole]);
    hole = parent;
  }
  return result;
}

// ---- ordered enumeration ----

// A new store on a copy of `policy`: the names in order, then the edges.
vko_classes::Graph build_tree(const std::vector<std::string_view>& names,
                              const std::vector<std::pair<std::string, std::string>>& edges,
                              const vko_runtime::RuntimePolicy& policy);

// Up to `max_count` spanning trees in order of total weight (ascending when
// minimising), each a store on a copy of g's policy with every node and the
// tree's edges, no attributes. No node or one node: one tree; disconnected:
// its Kruskal forest alone; a NaN weight on a connected graph: none. Trees
// of equal weight come out as the partition heap orders their partitions.
std::vector<vko_classes::Graph> spanning_tree_iterator_ordered(const vko_classes::Graph& g, std::string_view weight,
                                                               bool minimum, std::uint64_t max_count);

// Weighted count of spanning arborescences rooted at `root` (the root is
// not checked: one that names no node adds an untouched row and column, and
// the count is 0.0): 1.0 for one node, 0.0 for none or when not weakly
// connected; else the determinant of the in-degree Laplacian (rows sources,
// columns targets; arcs in reference order, self-loops left out) without
// the root's row and column. `arc_weights` by (source, target) index
// replaces an arc's weight.
double number_of_spanning_arborescences(const vko_classes::digraph::DiGraph& g, std::string_view root,
                                        std::optional<std::string_view> weight,
                                        const PairWeights* arc_weights = nullptr);

// ---- contracted multigraphs and random draws ----

// An edge as a pair of names, the byte-wise smaller first.
using NamePair = std::pair<std::string, std::string>;

// All parallel edges between two nodes of a contracted multigraph as one
// entry: their weights added up, and their number.
struct ContractedUndirectedEdge {
  double weight_total = 0.0;
  std::size_t multiplicity = 0;
};

// An undirected multigraph without self-loops: node names in a fixed order
// and one entry per adjacent pair, in ascending byte order of the pair.
struct ContractedUndirectedGraph {
  std::vector<std::string> nodes;
  std::map<NamePair, ContractedUndirectedEdge> edges;

  // A copy with v merged into u (u put first when it is no node; entries
  // that become parallel added up, those between u and v dropped); an
  // unchanged copy when u equals v or v is no node.
  ContractedUndirectedGraph contract_edge(std::string_view u, std::string_view v) const;
};

// Node name -> the name it was merged into; following it to a name that is
// no key gives the representative.
using MergedNodes = std::unordered_map<std::string, std::string>;

// The representative of `node`, compressing the path on the way.
std::string merged_node_representative(MergedNodes& merged, std::string_view node);

// The multigraph of g's edges whose pairs are in `allowed`, with the pairs
// of `contracted` merged in list order (the second's representative into the
// first's); nodes are the representatives in node order, edges weighed by
// the counting rule (`counting_weight`).
std::pair<MergedNodes, ContractedUndirectedGraph> build_contracted_undirected_graph(
    const vko_classes::Graph& g, std::optional<std::string_view> weight, const std::set<NamePair>& allowed,
    const std::vector<NamePair>& contracted);

// Spanning trees of the multigraph: the sum of the products of the entries'
// weight totals (`weighted`), else their number counting multiplicities.
// 0.0 for no node or when disconnected, 1.0 for one node.
double contracted_graph_spanning_tree_count(const ContractedUndirectedGraph& g, bool weighted);

// Total weight of all spanning trees, a tree weighing the product
// (`multiplicative`) or the sum of its edges' weights.
double random_spanning_tree_total_weight(const ContractedUndirectedGraph& g, bool multiplicative);

enum class RandomSpanningTreeError : std::uint8_t { division_by_zero, missing_sample, assembly_failed };

struct RandomSpanningTreeResult {
  std::optional<vko_classes::Graph> tree;  // absent on an error
  RandomSpanningTreeError error = RandomSpanningTreeError::assembly_failed;
};

// One spanning tree drawn edge by edge: candidate i is kept when samples[i]
// is at most the share of the tree weight of the trees that contain it
// (edges kept so far contracted, those turned down removed). The tree is a
// store on a copy of g's policy holding every node (no attributes) and the
// kept edges with copies of their attributes, the smaller name first. Fewer
// than two nodes: no edges, nothing read.
RandomSpanningTreeResult random_spanning_tree_from_samples(const vko_classes::Graph& g,
                                                           std::optional<std::string_view> weight,
                                                           bool multiplicative,
                                                           const std::vector<NamePair>& candidates,
                                                           const std::vector<double>& samples);

}  // namespace vko_algorithms
