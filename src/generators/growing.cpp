// Growing network digraphs: GN (attach by degree), GNC (copy the chosen
// node's successors), GNR (redirect to the chosen node's own target).
#include <algorithm>
#include <array>
#include <bit>

#include "generators/seeded.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

using vko_runtime::PythonRandom;

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::DecisionAction;

namespace {

// Total degrees of the nodes so far, searched as the cumulative table
// cdf[k] = (d[0] + ... + d[k-1]) / total of the degree-proportional pick:
// the pick is the largest k with cdf[k] < r. The degrees are integers, so
// every prefix is exact and fl(prefix / total) grows with the prefix: a
// search over exact prefix sums finds that k in O(log n) where rebuilding
// the table costs O(n) a step. The sums are kept in a tree of fan-out
// kFan: the degrees, then per kFan nodes their sum, per kFan of those the
// sum of theirs, and so on up to at most kFan sums at the top. A descent
// scans kFan sums a level (their running sums are a chain of additions, the
// loads all at once), six levels at 10^5 nodes where a binary tree waits on
// a load at each of seventeen; an update adds to one sum a level, with no
// walk.
class DegreeTree {
 public:
  // Each level holds whole runs of kFan sums (the places past the last
  // node hold 0), so a descent reads no bounds.
  explicit DegreeTree(std::size_t capacity) {
    std::size_t count = std::max<std::size_t>(capacity, 1);
    while (true) {
      sums_[levels_++].assign((count + kFan - 1) / kFan * kFan, 0);
      if (count <= kFan) break;
      count = (count + kFan - 1) / kFan;
    }
  }
  // Appends a node of degree 1 (nodes are appended in order).
  void append() { add(size_++, 1); }
  void add(std::size_t node, std::uint32_t amount) {
    total_ += amount;
    for (std::size_t level = 0; level < levels_; ++level) sums_[level][node >> (kFanBits * level)] += amount;
  }
  // The node at which the cumulative table first reaches r (r = 0.0 picks
  // the newest node, as the reference's insertion point 0 does).
  std::size_t pick(double r) const {
    if (r == 0.0) return size_ - 1;
    const double total = static_cast<double>(total_);
    // fl(x / total) < r holds exactly for the integers x below the least one
    // that fails it (the quotient grows with x): that bound is found once, by
    // a few divisions next to r * total, and the search compares integers.
    // It is at most the total (fl(total / total) = 1 is not below r).
    const auto below = [&](std::uint32_t x) { return static_cast<double>(x) / total < r; };
    auto bound = static_cast<std::uint32_t>(r * total);
    while (bound > 0 && !below(bound - 1)) --bound;
    while (below(bound)) ++bound;
    // From the top, the sums whose running sum stays below the bound are
    // passed: the first one that reaches it holds the pick, and the search
    // goes on among the sums under it. Running sums only grow (no degree is
    // negative), so the sums passed are those whose running sum stays below,
    // counted over all kFan (the places past the last node add 0 to a sum
    // that has reached the total). Each outcome is a coin toss: counted by
    // selects, not branches.
    std::size_t at = 0;
    std::uint32_t prefix = 0;
    for (std::size_t level = levels_; level-- > 0;) {
      const std::uint32_t* sum = sums_[level].data() + kFan * at;
      std::size_t passed = 0;
      std::uint32_t through = prefix;
      for (std::size_t k = 0; k < kFan; ++k) {
        through += sum[k];
        const bool pass = through < bound;
        passed += pass;
        prefix = pass ? through : prefix;
      }
      at = kFan * at + passed;
      // The two levels below are asked for at once: one wait instead of two.
      if (level == 2) {
        __builtin_prefetch(sums_[1].data() + kFan * at);
        const std::uint32_t* degrees = sums_[0].data() + kFan * kFan * at;
        for (std::size_t line = 0; line < kFan * kFan; line += kLineDegrees) __builtin_prefetch(degrees + line);
      }
    }
    return at;  // entries cdf[1..at] are below r, cdf[0] = 0 is too
  }

 private:
  static constexpr std::size_t kFanBits = 3;
  static constexpr std::size_t kFan = std::size_t{1} << kFanBits;
  static constexpr std::size_t kLineDegrees = 64 / sizeof(std::uint32_t);  // in a cache line
  // kFan^6 sums at the top level cover the most nodes.
  static constexpr std::size_t kMaxLevels = 7;
  static_assert(kMaxGrowingNodes <= (std::uint64_t{1} << (kFanBits * (kMaxLevels - 1))) * kFan);
  // Every sum is at most the total, 2 (n - 1) for n nodes: 32 bits hold it.
  static_assert(2 * kMaxGrowingNodes < (std::uint64_t{1} << 32));
  std::array<std::vector<std::uint32_t>, kMaxLevels> sums_;  // sums_[0]: the degrees
  std::size_t levels_ = 0;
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
