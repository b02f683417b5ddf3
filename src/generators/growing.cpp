// Growing network digraphs: GN (attach by degree), GNC (copy the chosen
// node's successors), GNR (redirect to the chosen node's own target).
#include <algorithm>
#include <bit>

#include "generators/seeded.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::DecisionAction;

namespace {

// Total degrees of the nodes so far, searched as the cumulative table
// cdf[k] = (d[0] + ... + d[k-1]) / total of the degree-proportional pick:
// the pick is the largest k with cdf[k] < r. The degrees are integers, so
// every prefix is exact and fl(prefix / total) grows with the prefix: a
// search over exact prefix sums finds that k in O(log n) where rebuilding
// the table costs O(n) a step. The sums are kept per block of kBlock nodes
// in a Fenwick tree small enough to stay in the first-level cache; the
// descent picks the block, a scan of its groups of kGroup nodes (their sums
// kept too) the group and a scan of the group's degrees the node, where a
// tree over single nodes would wait on a cache miss at each of its lower
// levels. The block being filled by appended nodes stays out of the tree
// until it is full (its sum is then added once), so an append costs no walk
// up the tree.
class DegreeTree {
 public:
  // The tables hold whole blocks, and the tree a power of two of them (the
  // places past the last node hold 0), followed by as many places that stay
  // 0 (a descent past every block reads them), so the walks below need no
  // bounds.
  explicit DegreeTree(std::size_t capacity)
      : degree_(block_count(capacity) * kBlock, 0),
        groups_(block_count(capacity) * (kBlock / kGroup), 0),
        blocks_(2 * std::bit_ceil(block_count(capacity)), 0),
        top_(std::bit_ceil(block_count(capacity))) {}
  // Appends a node of degree 1 (nodes are appended in order).
  void append() {
    const std::size_t node = size_++;
    ++total_;
    ++degree_[node];
    ++groups_[node / kGroup];
    if (node % kBlock == kBlock - 1) {  // the open block is full: into the tree
      const std::size_t block = node / kBlock;
      std::uint32_t sum = 0;
      for (std::size_t g = block * (kBlock / kGroup); g < (block + 1) * (kBlock / kGroup); ++g) sum += groups_[g];
      tree_add(block, sum);
    }
  }
  void add(std::size_t node, std::uint32_t amount) {
    total_ += amount;
    degree_[node] += amount;
    groups_[node / kGroup] += amount;
    if (node / kBlock < size_ / kBlock) tree_add(node / kBlock, amount);  // a full block
  }
  // The node at which the cumulative table first reaches r (r = 0.0 picks
  // the newest node, as the reference's insertion point 0 does).
  std::size_t pick(double r) const {
    if (r == 0.0) return size_ - 1;
    const double total = static_cast<double>(total_);
    // fl(x / total) < r holds exactly for the integers x below the least one
    // that fails it (the quotient grows with x): that bound is found once, by
    // a few divisions next to r * total, and the search compares integers.
    const auto below = [&](std::uint32_t x) { return static_cast<double>(x) / total < r; };
    auto bound = static_cast<std::uint32_t>(r * total);
    while (bound > 0 && !below(bound - 1)) --bound;
    while (below(bound)) ++bound;
    // The most whole blocks in the tree whose sum stays below the bound
    // (blocks past the full ones hold 0 there, and so do the places past the
    // tree, so a descent past them all ends beyond the open block and is
    // brought back to it: the open block's sum is not in the prefix, and the
    // search goes on inside it).
    // Each step's outcome is a coin toss: chosen by selects, not branches.
    std::size_t block = 0;
    std::uint32_t prefix = 0;
    for (std::size_t step = top_; step > 0; step >>= 1) {
      const std::size_t next = block + step;
      const std::uint32_t candidate = prefix + blocks_[next];
      const bool pass = candidate < bound;
      block = pass ? next : block;
      prefix = pass ? candidate : prefix;
    }
    block = std::min(block, size_ / kBlock);
    // The block's degrees are read after its group sums: all are asked for
    // at once, one wait instead of two.
    for (std::size_t line = 0; line < kBlock; line += kLineDegrees) __builtin_prefetch(&degree_[block * kBlock + line]);
    // Then the nodes of the next block while the sum through them stays
    // below: the first that reaches the bound is the pick. The running sums
    // only grow (no degree is negative), so the groups passed are those whose
    // running sum stays below, counted over the whole block, and so too the
    // nodes of the group reached (places past the last node add 0 to a sum
    // that has reached the total, which is not below the bound).
    std::size_t pos = block * kBlock;
    const std::uint32_t* group = &groups_[pos / kGroup];
    std::size_t groups_passed = 0;
    std::uint32_t through = prefix;
    for (std::size_t k = 0; k < kBlock / kGroup; ++k) {
      through += group[k];
      const bool pass = through < bound;
      groups_passed += pass;
      prefix = pass ? through : prefix;
    }
    pos += groups_passed * kGroup;
    const std::uint32_t* node = &degree_[pos];
    std::size_t nodes_passed = 0;
    for (std::size_t k = 0; k < kGroup; ++k) {
      prefix += node[k];
      nodes_passed += prefix < bound;
    }
    return pos + nodes_passed;  // entries cdf[1..pos] are below r, cdf[0] = 0 is too
  }

 private:
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kGroup = 8;  // a block holds whole groups
  static_assert(kBlock % kGroup == 0);
  static constexpr std::size_t kLineDegrees = 64 / sizeof(std::uint32_t);  // in a cache line
  // Every sum is at most the total, 2 (n - 1) for n nodes: 32 bits hold it.
  static_assert(2 * kMaxGrowingNodes < (std::uint64_t{1} << 32));
  static std::size_t block_count(std::size_t capacity) { return std::max<std::size_t>(1, (capacity + kBlock - 1) / kBlock); }
  void tree_add(std::size_t block, std::uint32_t amount) {
    for (std::size_t i = block + 1; i <= top_; i += i & (~i + 1)) blocks_[i] += amount;
  }
  std::vector<std::uint32_t> degree_;   // per node
  std::vector<std::uint32_t> groups_;   // per group of kGroup nodes: the sum of their degrees
  std::vector<std::uint32_t> blocks_;   // Fenwick tree over the sums of the full blocks
  std::size_t top_ = 0;
  std::size_t size_ = 0;
  std::uint32_t total_ = 0;
};

// The GN arcs in insertion order (count >= 2): node s links to a node
// picked by its total degree.
std::vector<IndexPair> gn_edges(NodeIndex count, std::uint64_t seed) {
  PythonRandom rng(seed);
  std::vector<IndexPair> edges;
  edges.reserve(count - 1);
  edges.emplace_back(1, 0);
  DegreeTree degrees(count);
  degrees.append();
  degrees.append();
  for (NodeIndex s = 2; s < count; ++s) {
    const auto target = static_cast<NodeIndex>(degrees.pick(rng.random()));
    edges.emplace_back(s, target);
    degrees.append();
    degrees.add(target, 1);
  }
  return edges;
}

// Common start: n = 0 gives the empty store and "{name} n=0".
#define VKO_GROWING_START(c, name, n)                                           \
  VKO_GEN_TRY(c, validate_n(name, n, kMaxGrowingNodes));                        \
  if (c.n == 0) {                                                               \
    record(name, DecisionAction::allow, std::string(name) + " n=0", 0.05);      \
    return finish_digraph_report(vko_classes::digraph::DiGraph(mode), std::move(c.warnings)); \
  }

}  // namespace

GenResult<DiGraphReport> GraphGenerator::gn_graph(std::uint64_t n, std::uint64_t seed) {
  const char* name = "gn_graph";
  VKO_GROWING_START(c, name, n);
  const auto count = static_cast<NodeIndex>(c.n);
  if (count == 1) {
    record(name, DecisionAction::allow, "gn_graph n=1", 0.05);
    return finish_digraph_report(digraph_from_index_pairs(mode, 1, {}), std::move(c.warnings));
  }
  vko_classes::digraph::DiGraph g = digraph_from_index_pairs(mode, count, gn_edges(count, seed));
  record(name, DecisionAction::allow, "generated gn_graph: n=" + decimal(c.n) + ", seed=" + decimal(seed), 0.08);
  return finish_digraph_report(std::move(g), std::move(c.warnings));
}

GenResult<DiGraphReport> GraphGenerator::gnc_graph(std::uint64_t n, std::uint64_t seed) {
  const char* name = "gnc_graph";
  VKO_GROWING_START(c, name, n);
  const auto count = static_cast<NodeIndex>(c.n);
  PythonRandom rng(seed);
  // Node s links to the successors of its chosen node, in that node's row
  // order, then to the chosen node itself. The draws come first (nothing
  // else draws), so the arcs are counted before any is written; the arcs of
  // a node stand together, so a row is read back from the arcs.
  std::vector<NodeIndex> chosen(count, 0);
  std::vector<std::size_t> first(count + 1, 0);  // where each node's arcs start
  for (NodeIndex s = 1; s < count; ++s) {
    chosen[s] = static_cast<NodeIndex>(rng.randbelow(s));
    const std::size_t row = first[chosen[s] + 1] - first[chosen[s]] + 1;
    first[s + 1] = first[s] + row;
  }
  std::vector<IndexPair> edges;
  edges.reserve(first[count]);
  for (NodeIndex s = 1; s < count; ++s) {
    const NodeIndex target = chosen[s];
    for (std::size_t i = first[target]; i < first[target + 1]; ++i) {
      const NodeIndex x = edges[i].second;
      edges.emplace_back(s, x);
    }
    edges.emplace_back(s, target);
  }
  vko_classes::digraph::DiGraph g = digraph_from_index_pairs(mode, count, std::move(edges));
  record(name, DecisionAction::allow, "generated gnc_graph: n=" + decimal(c.n) + ", seed=" + decimal(seed), 0.08);
  return finish_digraph_report(std::move(g), std::move(c.warnings));
}

GenResult<DiGraphReport> GraphGenerator::gnr_graph(std::uint64_t n, double p, std::uint64_t seed) {
  const char* name = "gnr_graph";
  VKO_GROWING_START(c, name, n);
  const auto count = static_cast<NodeIndex>(c.n);
  PythonRandom rng(seed);
  // first_target[x]: the node x linked to when it was added (x > 0).
  std::vector<NodeIndex> first_target(count, 0);
  std::vector<IndexPair> edges;
  edges.reserve(count - 1);
  for (NodeIndex s = 1; s < count; ++s) {
    auto target = static_cast<NodeIndex>(rng.randbelow(s));
    const double r = rng.random();
    if (target != 0 && r < p) target = first_target[target];
    first_target[s] = target;
    edges.emplace_back(s, target);
  }
  vko_classes::digraph::DiGraph g = digraph_from_index_pairs(mode, count, std::move(edges));
  record(name, DecisionAction::allow,
         "generated gnr_graph: n=" + decimal(c.n) + ", p=" + vko_runtime::plain_decimal(p) + ", seed=" +
             decimal(seed),
         0.08);
  return finish_digraph_report(std::move(g), std::move(c.warnings));
}

#undef VKO_GROWING_START

}  // namespace vko_generators
