// Tie-break policies and the registry of the twelve reference algorithms.
//
// A `TieBreakPolicy` names the rule an algorithm follows when several
// candidates are equally good; the registry states, per reference algorithm,
// its policy, its family and its dominant complexity term.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vko_cgse {

class TieBreakPolicy {
 public:
  // Variant indexes are stable.
  enum class Kind : std::uint8_t {
    lex_min = 0,                      // lexicographically smallest label wins
    lex_max = 1,                      // lexicographically largest label wins
    insertion_order = 2,              // first-inserted candidate (adjacency order)
    reverse_insertion_order = 3,      // last-inserted candidate
    weight_then_lex = 4,              // smallest weight, then smallest label
    weight_then_insertion_order = 5,  // smallest weight, then first in first out
    lex_then_weight = 6,              // smallest label, then smallest weight
    deterministic_hash = 7,           // a hash of the seed and the label decides
    degree_min_then_lex = 8,          // least degree, then smallest label
    degree_max_then_lex = 9,          // greatest degree, then smallest label
    dfs_preorder = 10,                // depth-first pre-order
    bfs_level_lex = 11,               // BFS level order, smallest label first
    edge_key_lex = 12,                // smallest edge key (multigraphs)
  };
  static constexpr std::size_t kVariantCount = 13;

  // A policy without seed. For Kind::deterministic_hash use the factory
  // below; built this way it carries seed 0.
  constexpr TieBreakPolicy(Kind kind = Kind::lex_min) noexcept  // NOLINT
      : kind_(kind) {}
  static constexpr TieBreakPolicy deterministic_hash(std::uint64_t seed) noexcept {
    TieBreakPolicy p(Kind::deterministic_hash);
    p.seed_ = seed;
    return p;
  }

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr std::uint8_t index() const noexcept { return static_cast<std::uint8_t>(kind_); }
  // The seed of a deterministic_hash policy; none for every other rule.
  constexpr std::optional<std::uint64_t> seed() const noexcept {
    if (kind_ == Kind::deterministic_hash) return seed_;
    return std::nullopt;
  }
  // Short stable identifier ("lex_min", ...); the seed is not part of it.
  std::string_view id() const noexcept;

  // Same rule and, for deterministic_hash, the same seed.
  friend constexpr bool operator==(const TieBreakPolicy& a, const TieBreakPolicy& b) noexcept {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::deterministic_hash || a.seed_ == b.seed_);
  }

 private:
  Kind kind_;
  std::uint64_t seed_ = 0;
};

// Identifier of a rule by index.
std::string_view tie_break_id(TieBreakPolicy::Kind kind) noexcept;

// One registry row. Every row owns its texts.
struct AlgorithmFamilyPolicy {
  TieBreakPolicy policy;
  std::string family;
  std::string algorithm;  // the algorithm id
  std::string dominant_complexity;

  friend bool operator==(const AlgorithmFamilyPolicy&, const AlgorithmFamilyPolicy&) = default;
};

class ReferenceAlgorithm {
 public:
  enum Value : std::uint8_t {
    dijkstra = 0,
    bellman_ford,
    bfs,
    dfs,
    max_weight_matching,
    min_weight_matching,
    connected_components,
    strongly_connected_components,
    kruskal,
    prim,
    eulerian_circuit,
    topological_sort,
  };
  static constexpr std::size_t kCount = 12;

  constexpr ReferenceAlgorithm(Value v) noexcept : v_(v) {}  // NOLINT
  constexpr operator Value() const noexcept { return v_; }   // NOLINT

  // All twelve, in enumeration order.
  static constexpr std::array<ReferenceAlgorithm, kCount> all() noexcept {
    return {dijkstra, bellman_ford,         bfs,
            dfs,      max_weight_matching,  min_weight_matching,
            connected_components, strongly_connected_components, kruskal,
            prim,     eulerian_circuit,     topological_sort};
  }

  // Exact, case-sensitive match against the twelve ids; no trimming.
  static std::optional<ReferenceAlgorithm> from_algorithm_id(std::string_view id) noexcept;

  // The algorithm id: the enumerator's name.
  std::string_view algorithm_id() const noexcept;
  // The registry's dominant complexity term, e.g. "n_plus_m".
  std::string_view dominant_complexity() const noexcept;
  // The registry row with freshly owned texts.
  AlgorithmFamilyPolicy policy_row() const;

 private:
  Value v_;
};

// The V1 registry: twelve rows in enumeration order, as a new list.
std::vector<AlgorithmFamilyPolicy> v1_policy_registry();

}  // namespace vko_cgse
