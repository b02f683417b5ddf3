// vko_generators: the frame every graph generator is built on.
//
// A generator call builds one GraphGenerator for the caller's compatibility
// mode (fresh RuntimePolicy of that mode), calls one method and hands the
// GeneratorReport it returns to the Python layer, or raises the
// GenerationError's debug text as ValueError. Every method has this shape:
//
//   1. validate_n (name, n, the method's maximum), then for methods with a
//      probability validate_probability; an error is returned at once (the
//      record the check wrote stays in the generator's ledger); a
//      probability warning goes after the node-count warnings.
//   2. Build the store for `mode` with the values the checks returned
//      (Graph::with_int_nodes for the "0".."n-1" node sets, then bulk
//      edges; Graph::complete_graph; digraph_with_n_nodes).
//   3. record (name, action, message, probability) the outcome.
//   4. finish_*_report: a copy of `policy` (every record written so far)
//      replaces the store's policy, which drops whatever the store recorded
//      while it was filled; the revision it reached stays.
//
// Limits: strict mode refuses n above the maximum (fail_closed record,
// probability 0.95, reason "n={} exceeds max_allowed={}"); hardened mode
// clamps it (full_validate record, 0.65, warning "{} received n={}; clamped
// to {} in hardened mode") unless the loss matrix chooses fail_closed at
// 0.55. Probabilities: NaN or outside [0, 1] is refused in strict mode
// (1.0) and clamped in hardened mode (0.7).
//
// Each record has one evidence term ("generator_rationale", the message,
// -1.0 for allow else 2.0) and folds its probability into the posterior.
//
// Size: every generator whose size its arguments fix (the classic builders,
// the lattices, Kneser graphs, the stub pairings) estimates what it will
// hold from its node and edge counts before it allocates anything, and
// refuses a request past the memory the process may count on at once
// (store_estimate.hpp: too_large or std::bad_alloc, MemoryError in Python).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "generators/store_estimate.hpp"
#include "runtime/policy.hpp"

namespace vko_generators {

// The one failure of a generator: FailClosed { operation, reason }.
struct GenerationError {
  const char* operation;  // static text, the generator's name
  std::string reason;
};
// "FailClosed { operation: \"...\", reason: \"...\" }", each field quoted
// with `"` and `\` escaped and control characters written as escapes.
std::string debug_text(const GenerationError& error);

template <class Store>
struct GeneratorReport {
  Store graph;
  std::vector<std::string> warnings;
  // Whether the store's nodes are known to be "0".."n-1" in node order (as
  // with_int_nodes files them): the converter then need not read the names.
  bool int_nodes = false;
};
using GraphReport = GeneratorReport<vko_classes::Graph>;
using DiGraphReport = GeneratorReport<vko_classes::digraph::DiGraph>;

template <class T>
using GenResult = std::variant<T, GenerationError>;

struct CheckedCount {
  std::uint64_t n;
  std::vector<std::string> warnings;
};
struct CheckedProbability {
  double p;
  std::optional<std::string> warning;
};

// Maxima of the generators' node counts.
inline constexpr std::uint64_t kMaxPathNodes = 100000;  // path, cycle, empty
inline constexpr std::uint64_t kMaxStarSpokes = 99999;
inline constexpr std::uint64_t kMaxCompleteNodes = 2000;
inline constexpr std::uint64_t kMaxLadderRing = 50000;
inline constexpr std::uint64_t kMaxGrowingNodes = 100000;  // gn, gnc, gnr
inline constexpr std::uint64_t kMaxRandomNodes = 20000;    // the seeded models

class GraphGenerator {
 public:
  explicit GraphGenerator(vko_runtime::CompatibilityMode mode)
      : policy(vko_runtime::RuntimePolicy::new_policy(mode)), mode(mode) {}

  vko_runtime::RuntimePolicy policy;
  vko_runtime::CompatibilityMode mode;

  GenResult<CheckedCount> validate_n(const char* name, std::uint64_t n, std::uint64_t max_allowed);
  GenResult<CheckedProbability> validate_probability(const char* name, double p);
  void record(const char* name, vko_runtime::DecisionAction action, std::string message, double probability);
  GraphReport finish_graph_report(vko_classes::Graph graph, std::vector<std::string> warnings);
  // The same for a store whose nodes are "0".."n-1" in node order (as
  // with_int_nodes files them; edges added by index only).
  GraphReport finish_int_graph_report(vko_classes::Graph graph, std::vector<std::string> warnings);
  DiGraphReport finish_digraph_report(vko_classes::digraph::DiGraph graph, std::vector<std::string> warnings);

  // The deterministic generators (nodes 0..n-1, no attributes).
  GenResult<GraphReport> path_graph(std::uint64_t n);
  GenResult<GraphReport> star_graph(std::uint64_t spokes);
  GenResult<GraphReport> cycle_graph(std::uint64_t n);
  GenResult<GraphReport> empty_graph(std::uint64_t n);
  GenResult<GraphReport> complete_graph(std::uint64_t n);
  GenResult<GraphReport> circular_ladder_graph(std::uint64_t n);

  // The seeded random models (nodes 0..n-1; one PythonRandom from `seed`).
  GenResult<GraphReport> gnm_random_graph(std::uint64_t n, std::uint64_t m, std::uint64_t seed);
  GenResult<DiGraphReport> gnm_random_digraph(std::uint64_t n, std::uint64_t m, std::uint64_t seed);
  GenResult<GraphReport> gnp_random_graph(std::uint64_t n, double p, std::uint64_t seed);
  GenResult<DiGraphReport> gnp_random_digraph(std::uint64_t n, double p, std::uint64_t seed);
  GenResult<GraphReport> fast_gnp_random_graph(std::uint64_t n, double p, std::uint64_t seed, bool directed);
  GenResult<DiGraphReport> fast_gnp_random_digraph(std::uint64_t n, double p, std::uint64_t seed);
  GenResult<GraphReport> watts_strogatz_graph(std::uint64_t n, std::uint64_t k, double p, std::uint64_t seed);
  GenResult<GraphReport> newman_watts_strogatz_graph(std::uint64_t n, std::uint64_t k, double p,
                                                     std::uint64_t seed);
  GenResult<GraphReport> connected_watts_strogatz_graph(std::uint64_t n, std::uint64_t k, double p,
                                                        std::uint64_t tries, std::uint64_t seed);
  GenResult<GraphReport> barabasi_albert_graph(std::uint64_t n, std::uint64_t m, std::uint64_t seed);
  GenResult<GraphReport> powerlaw_cluster_graph(std::uint64_t n, std::uint64_t m, double p, std::uint64_t seed);
  GenResult<DiGraphReport> gn_graph(std::uint64_t n, std::uint64_t seed);
  GenResult<DiGraphReport> gnc_graph(std::uint64_t n, std::uint64_t seed);
  GenResult<DiGraphReport> gnr_graph(std::uint64_t n, double p, std::uint64_t seed);

 private:
  // Steps 2-4 for a store with nodes 0..nodes-1 and the index-pair edges
  // `edges` added in bulk; `distinct` when no edge is there twice (the store
  // then lays itself out from the batch: Graph::with_int_edges).
  GraphReport bulk_int_graph(const char* name, std::size_t nodes, std::vector<vko_classes::IndexPair> edges,
                             std::string message, double probability, std::vector<std::string> warnings,
                             bool distinct);
  // The same for distinct edges whose rows, keys and flags the model made
  // itself (Graph::with_int_edges with keys and flags): `rows` (one per
  // node) are the rows the edges lay out, and become the store's.
  GraphReport bulk_int_graph(const char* name, vko_classes::FlatRows rows, std::vector<vko_classes::IndexPair> keys,
                             std::vector<bool> flipped, std::string message, double probability,
                             std::vector<std::string> warnings);
};

// The node sets most generators start from: nodes "0".."n-1".
vko_classes::Graph graph_with_n_nodes(vko_runtime::CompatibilityMode mode, std::uint64_t n);
// The directed one, node by node through the recorded insertion.
vko_classes::digraph::DiGraph digraph_with_n_nodes(vko_runtime::CompatibilityMode mode, std::uint64_t n);

}  // namespace vko_generators
