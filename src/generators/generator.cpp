// The generator frame (checks, records, reports) and the deterministic
// generators.
#include "generators/generator.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/debug_text.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

using vko_classes::IndexPair;
using vko_runtime::DecisionAction;

std::string debug_text(const GenerationError& error) {
  return "FailClosed { operation: " + vko_runtime::debug_quoted(error.operation) +
         ", reason: " + vko_runtime::debug_quoted(error.reason) + " }";
}

namespace {

// Whether the policy's loss matrix keeps the hardened clamp at the fixed
// incompatibility probability 0.55 (allow and full_validate both clamp).
bool clamp_allowed(const vko_runtime::LossMatrix& loss) {
  // Compares expected losses at that probability: a for allowing, v for validating, r for
  // refusing. The clamp stays when validating or allowing costs no more than refusing, so ties
  // favour it. With false negative 100, validate 5 and false positive 20, v = 5 is below r = 9 and
  // the count is clamped; with validate 10, both 10 and a = 55 exceed 9 and it is refused.
  constexpr double p = 0.55;
  constexpr double q = 1.0 - p;  // 0.44999999999999996
  const double a = p * loss.allow_false_negative;
  const double v = loss.validate_cost;
  const double r = q * loss.reject_false_positive;
  return v <= r || (a <= r && a <= v);
}

std::string count_text(std::uint64_t n) {
  std::string out;
  vko_runtime::append_decimal(out, n);
  return out;
}

}  // namespace

// The limit itself passes, with no record and no warning. Past it exactly one record is written
// before returning, whether the count is clamped or refused.
GenResult<CheckedCount> GraphGenerator::validate_n(const char* name, std::uint64_t n,
                                                   std::uint64_t max_allowed) {
  if (n <= max_allowed) return CheckedCount{n, {}};
  if (mode == vko_runtime::CompatibilityMode::hardened && clamp_allowed(policy.loss_matrix)) {
    std::string warning = std::string(name) + " received n=" + count_text(n) + "; clamped to " +
                          count_text(max_allowed) + " in hardened mode";
    // record takes its message by value, so the warning is copied here and can still be moved into
    // the result below.
    record(name, DecisionAction::full_validate, warning, 0.65);
    return CheckedCount{max_allowed, {std::move(warning)}};
  }
  // Reached in strict mode, and in hardened mode when the loss matrix prefers refusing.
  std::string reason = "n=" + count_text(n) + " exceeds max_allowed=" + count_text(max_allowed);
  record(name, DecisionAction::fail_closed, reason, 0.95);
  // The error keeps the name pointer itself, not a copy, so callers must pass text that outlives
  // the error, such as a literal.
  return GenerationError{name, std::move(reason)};
}

// Unlike validate_n, this does not consult the loss matrix: hardened mode clamps every bad
// probability.
GenResult<CheckedProbability> GraphGenerator::validate_probability(const char* name, double p) {
  const bool hardened = mode == vko_runtime::CompatibilityMode::hardened;
  std::string reason;
  std::string warning;
  double clamped = 0.0;
  // NaN is tested first because it fails every comparison and std::clamp would hand it back as
  // NaN. Here clamped keeps its initial 0.0.
  if (std::isnan(p)) {
    reason = "p is NaN";
    warning = std::string(name) + " received NaN probability; clamped to p=0.0";
  } else if (p >= 0.0 && p <= 1.0) {
    return CheckedProbability{p, std::nullopt};
  } else {
    // Values below the range become 0.0 and values above it 1.0, infinities included.
    clamped = std::clamp(p, 0.0, 1.0);
    reason = "p=" + vko_runtime::plain_decimal(p) + " is outside [0.0, 1.0]";
    warning = std::string(name) + " received out-of-range probability p=" + vko_runtime::plain_decimal(p) +
              "; clamped to p=" + vko_runtime::plain_decimal(clamped);
  }
  if (hardened) {
    record(name, DecisionAction::full_validate, warning, 0.7);
    return CheckedProbability{clamped, std::move(warning)};
  }
  record(name, DecisionAction::fail_closed, reason, 1.0);
  return GenerationError{name, std::move(reason)};
}

void GraphGenerator::record(const char* name, DecisionAction action, std::string message, double probability) {
  const double x = vko_runtime::clamp_probability(probability);
  auto& post = policy.posterior;
  // The count before this record is the weight of the old mean, so it is read here and raised only
  // after the mean is updated.
  const std::uint64_t c = post.observation_count;
  post.incompatibility_probability =
      c == 0 ? x : (static_cast<double>(c) * post.incompatibility_probability + x) / static_cast<double>(c + 1);
  // Confidence depends on the latest x alone, not on the mean: 0.5 gives 0.25, 0.03 gives 0.485
  // and 1.0 gives 0.5.
  post.confidence = std::min(1.0, (std::fabs(x - 0.5) + 0.5) * 0.5);
  post.observation_count = c + 1;
  vko_runtime::PolicyText text(std::move(message));
  // The term takes a copy of the text, so it has to be built before the text is moved into the log
  // call.
  vko_runtime::EvidenceTerm term{"generator_rationale", text, action == DecisionAction::allow ? -1.0 : 2.0};
  vko_runtime::PolicyText operation = vko_runtime::PolicyText::from_static(name);
  policy.decision_log.record(vko_runtime::now_unix_ms(), std::move(operation), policy.mode, action, x,
                             std::move(text), std::span<vko_runtime::EvidenceTerm>(&term, 1));
}

// The policy is taken as it stands at this call, so the outcome must be recorded first or the
// graph's ledger would lack it.
GraphReport GraphGenerator::finish_graph_report(vko_classes::Graph graph, std::vector<std::string> warnings) {
  graph.set_runtime_policy(policy);
  return GraphReport{std::move(graph), std::move(warnings)};
}

// The flag is set on the caller's word and nothing here checks the node names.
GraphReport GraphGenerator::finish_int_graph_report(vko_classes::Graph graph, std::vector<std::string> warnings) {
  GraphReport report = finish_graph_report(std::move(graph), std::move(warnings));
  report.int_nodes = true;
  return report;
}

// int_nodes keeps its default of false for directed graphs.
DiGraphReport GraphGenerator::finish_digraph_report(vko_classes::digraph::DiGraph graph,
                                                    std::vector<std::string> warnings) {
  graph.set_runtime_policy(policy);
  return DiGraphReport{std::move(graph), std::move(warnings)};
}

// n is not checked here, so a caller has to bound it first.
vko_classes::Graph graph_with_n_nodes(vko_runtime::CompatibilityMode mode, std::uint64_t n) {
  return vko_classes::Graph::with_int_nodes(mode, static_cast<std::size_t>(n), 0);
}

// Ascending insertion makes the node named i the i-th one added.
vko_classes::digraph::DiGraph digraph_with_n_nodes(vko_runtime::CompatibilityMode mode, std::uint64_t n) {
  vko_classes::digraph::DiGraph g(mode);
  for (std::uint64_t i = 0; i < n; ++i) g.add_node_with_attrs(count_text(i), {});
  return g;
}

// distinct is a promise about both orders: 0-1 and 1-0 count as the same edge. The allow record
// comes after the build, so a build that throws leaves none.
GraphReport GraphGenerator::bulk_int_graph(const char* name, std::size_t nodes, std::vector<IndexPair> edges,
                                           std::string message, double probability,
                                           std::vector<std::string> warnings, bool distinct) {
  vko_classes::Graph g = distinct ? vko_classes::Graph::with_int_edges(mode, nodes, std::move(edges))
                                  : vko_classes::Graph::with_int_nodes(mode, nodes, edges.size());
  // The batch is still whole here, since the branch taken for repeated edges above only read its
  // size.
  if (!distinct) g.extend_existing_index_pairs_unrecorded(std::move(edges));
  record(name, DecisionAction::allow, std::move(message), probability);
  return finish_int_graph_report(std::move(g), std::move(warnings));
}

// There is no node count argument: the number of rows sets it.
GraphReport GraphGenerator::bulk_int_graph(const char* name, vko_classes::FlatRows rows, std::vector<IndexPair> keys,
                                           std::vector<bool> flipped, std::string message, double probability,
                                           std::vector<std::string> warnings) {
  vko_classes::Graph g =
      vko_classes::Graph::with_int_edges(mode, std::move(rows), std::move(keys), std::move(flipped));
  record(name, DecisionAction::allow, std::move(message), probability);
  return finish_int_graph_report(std::move(g), std::move(warnings));
}

// Returns from the calling method on an error. Otherwise var refers into the checked result, a
// local of that method, so the macro needs a block of its own and cannot be the body of an
// unbraced if.
#define VKO_GEN_CHECK_N(var, name, n, max)            \
  auto var##_checked = validate_n(name, n, max);      \
  if (auto* e = std::get_if<GenerationError>(&var##_checked)) return std::move(*e); \
  CheckedCount& var = std::get<CheckedCount>(var##_checked)

GenResult<GraphReport> GraphGenerator::path_graph(std::uint64_t n) {
  VKO_GEN_CHECK_N(c, "path_graph", n, kMaxPathNodes);
  std::vector<IndexPair> edges;
  // With no nodes, c.n - 1 would wrap around to a huge unsigned value.
  edges.reserve(c.n > 0 ? c.n - 1 : 0);
  for (std::uint32_t i = 0; i + 1 < c.n; ++i) edges.emplace_back(i, i + 1);
  return bulk_int_graph("path_graph", c.n, std::move(edges), "generated path graph with n=" + count_text(c.n),
                        0.03, std::move(c.warnings), true);
}

// The checked count is of spokes, not nodes: node 0 is the hub, so the limit of 99999 spokes gives
// 100000 nodes, and 0 spokes gives the hub alone.
GenResult<GraphReport> GraphGenerator::star_graph(std::uint64_t spokes) {
  VKO_GEN_CHECK_N(c, "star_graph", spokes, kMaxStarSpokes);
  std::vector<IndexPair> edges;
  edges.reserve(c.n);
  for (std::uint32_t i = 1; i <= c.n; ++i) edges.emplace_back(0, i);
  return bulk_int_graph("star_graph", c.n + 1, std::move(edges),
                        "generated star graph with spokes=" + count_text(c.n), 0.03, std::move(c.warnings), true);
}

GenResult<GraphReport> GraphGenerator::cycle_graph(std::uint64_t n) {
  VKO_GEN_CHECK_N(c, "cycle_graph", n, kMaxPathNodes);
  std::vector<IndexPair> edges;
  // Small sizes are split off to keep the batch distinct. One node gets a self-loop; for two, the
  // general branch would add 0-1 and then 1-0, the same edge twice.
  if (c.n == 1) {
    edges.emplace_back(0, 0);
  } else if (c.n == 2) {
    edges.emplace_back(0, 1);
  } else if (c.n >= 3) {
    edges.reserve(c.n);
    for (std::uint32_t j = 0; j + 1 < c.n; ++j) edges.emplace_back(j, j + 1);
    // The closing edge goes last, so node 0's row reads 1, n-1. For n = 4 the batch is 0-1, 1-2,
    // 2-3, 3-0.
    edges.emplace_back(static_cast<std::uint32_t>(c.n - 1), 0);
  }
  // One and two nodes: the single edge goes in as the recorded insertion
  // would put it (the store's records are replaced below either way).
  return bulk_int_graph("cycle_graph", c.n, std::move(edges), "generated cycle graph with n=" + count_text(c.n),
                        0.03, std::move(c.warnings), true);
}

GenResult<GraphReport> GraphGenerator::empty_graph(std::uint64_t n) {
  VKO_GEN_CHECK_N(c, "empty_graph", n, kMaxPathNodes);
  return bulk_int_graph("empty_graph", c.n, {}, "generated empty graph with n=" + count_text(c.n), 0.02,
                        std::move(c.warnings), true);
}

// The store builds its own edges here, so this method bypasses bulk_int_graph and must record
// before it finishes the report.
GenResult<GraphReport> GraphGenerator::complete_graph(std::uint64_t n) {
  VKO_GEN_CHECK_N(c, "complete_graph", n, kMaxCompleteNodes);
  vko_classes::Graph g = vko_classes::Graph::complete_graph(mode, c.n);
  record("complete_graph", DecisionAction::allow, "generated complete graph with n=" + count_text(c.n), 0.05);
  return finish_int_graph_report(std::move(g), std::move(c.warnings));
}

GenResult<GraphReport> GraphGenerator::circular_ladder_graph(std::uint64_t n) {
  // Too small a ring is refused in hardened mode as well, since there is no clamping upwards. Past
  // this check r is at least 2, which keeps the end edges below from being self-loops.
  if (n <= 1) {
    std::string reason = "n must be at least 2 for circular_ladder_graph";
    record("circular_ladder_graph", DecisionAction::fail_closed, reason, 0.95);
    return GenerationError{"circular_ladder_graph", std::move(reason)};
  }
  VKO_GEN_CHECK_N(c, "circular_ladder_graph", n, kMaxLadderRing);
  const std::uint32_t r = static_cast<std::uint32_t>(c.n);
  std::vector<IndexPair> edges;
  // Two open rings of r - 1 edges, r rungs and two closing edges make 3r: for r = 4, 3 + 3 + 4 + 2
  // = 12.
  edges.reserve(3 * std::size_t{r});
  for (std::uint32_t i = 0; i + 1 < r; ++i) edges.emplace_back(i, i + 1);
  for (std::uint32_t i = 0; i + 1 < r; ++i) edges.emplace_back(r + i, r + i + 1);
  for (std::uint32_t i = 0; i < r; ++i) edges.emplace_back(i, r + i);
  // The closing edges follow the rungs, which fixes the row order. For r = 2 the batch is 0-1,
  // 2-3, 0-2, 1-3, 0-1, 2-3: six pairs but four edges, so it cannot be passed as distinct.
  edges.emplace_back(0, r - 1);
  edges.emplace_back(r, 2 * r - 1);
  return bulk_int_graph("circular_ladder_graph", 2 * std::size_t{r}, std::move(edges),
                        "generated circular ladder graph with n=" + count_text(c.n), 0.03, std::move(c.warnings),
                        r > 2);  // two nodes a ring: its ring edges are its end edges
}

#undef VKO_GEN_CHECK_N

}  // namespace vko_generators
