/*
 * Serves the fixed texts of the tie-break rules and the registry data of the reference algorithms
 * from two constant tables. The lookups index these tables directly by enumerator value, so the
 * order of the entries must match the order of the enumerations. An id is turned into an
 * enumerator by a search, and the accessors go from the enumerator back to its row. Returned views
 * point into string literals, while policy rows carry their own copies.
 */
#include "runtime/cgse/tie_break.hpp"

namespace vko_cgse {

namespace {

// Indexed by the numeric value of Kind: entry 4 is "weight_then_lex" because that enumerator is 4.
// Too few entries would still compile and leave empty views at the end.
constexpr std::string_view kTieBreakIds[TieBreakPolicy::kVariantCount] = {
    "lex_min",         "lex_max",
    "insertion_order", "reverse_insertion_order",
    "weight_then_lex", "weight_then_insertion_order",
    "lex_then_weight", "deterministic_hash",
    "degree_min_then_lex", "degree_max_then_lex",
    "dfs_preorder",    "bfs_level_lex",
    "edge_key_lex"};

struct RegistryRow {
  std::string_view algorithm;
  std::string_view family;
  TieBreakPolicy::Kind policy;
  std::string_view dominant_complexity;
};

using K = TieBreakPolicy::Kind;

// Row i describes the enumerator with value i, as kruskal is 8 and fills the ninth row.
constexpr RegistryRow kRegistry[ReferenceAlgorithm::kCount] = {
    {"dijkstra", "shortest_path", K::weight_then_insertion_order, "n_plus_m_log_n"},
    {"bellman_ford", "shortest_path", K::insertion_order, "n_m"},
    {"bfs", "traversal", K::insertion_order, "n_plus_m"},
    {"dfs", "traversal", K::insertion_order, "n_plus_m"},
    {"max_weight_matching", "matching", K::weight_then_lex, "n_m_alpha"},
    {"min_weight_matching", "matching", K::weight_then_lex, "n_m_alpha"},
    {"connected_components", "connectivity", K::lex_min, "n_plus_m"},
    {"strongly_connected_components", "connectivity", K::insertion_order, "n_plus_m"},
    {"kruskal", "trees", K::weight_then_lex, "m_log_m"},
    {"prim", "trees", K::weight_then_lex, "m_log_n"},
    {"eulerian_circuit", "euler", K::insertion_order, "m"},
    {"topological_sort", "dag", K::insertion_order, "n_plus_m"},
};

}  // namespace

std::string_view tie_break_id(TieBreakPolicy::Kind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // A value outside the enumeration, such as a cast 13, gives an empty view instead of a read past
  // the table.
  return i < TieBreakPolicy::kVariantCount ? kTieBreakIds[i] : std::string_view();
}

std::string_view TieBreakPolicy::id() const noexcept { return tie_break_id(kind_); }

std::optional<ReferenceAlgorithm> ReferenceAlgorithm::from_algorithm_id(
    std::string_view id) noexcept {
  for (std::size_t i = 0; i < kCount; ++i) {
    // The row index is itself the enumerator value, so no second mapping is needed.
    if (kRegistry[i].algorithm == id) return ReferenceAlgorithm(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view ReferenceAlgorithm::algorithm_id() const noexcept {
  // The index is not checked, so v_ must be below kCount.
  return kRegistry[static_cast<std::size_t>(v_)].algorithm;
}

std::string_view ReferenceAlgorithm::dominant_complexity() const noexcept {
  return kRegistry[static_cast<std::size_t>(v_)].dominant_complexity;
}

AlgorithmFamilyPolicy ReferenceAlgorithm::policy_row() const {
  const RegistryRow& r = kRegistry[static_cast<std::size_t>(v_)];
  // The policy is built from the kind alone; no row uses deterministic_hash, so seed() is empty
  // for each of them.
  return AlgorithmFamilyPolicy{TieBreakPolicy(r.policy), std::string(r.family),
                               std::string(r.algorithm), std::string(r.dominant_complexity)};
}

std::vector<AlgorithmFamilyPolicy> v1_policy_registry() {
  std::vector<AlgorithmFamilyPolicy> rows;
  rows.reserve(ReferenceAlgorithm::kCount);
  for (ReferenceAlgorithm a : ReferenceAlgorithm::all()) rows.push_back(a.policy_row());
  return rows;
}

}  // namespace vko_cgse
