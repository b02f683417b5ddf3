// The fast edge-list parses compared: a chunked parse against the single
// pass of the same text.
#pragma once

#include <set>

#include "fuzz_common.hpp"
#include "readwrite/fast_text.hpp"

namespace vko_fuzz {

inline constexpr vko_readwrite::fast::EdgelistMode kEdgelistModes[] = {
    vko_readwrite::fast::EdgelistMode::data_true, vko_readwrite::fast::EdgelistMode::data_false,
    vko_readwrite::fast::EdgelistMode::weight_float};

// A table that holds together: distinct tokens, ids below their count, a
// weight only where the mode reads one.
inline void check_table(const std::vector<std::string_view>& tokens,
                        const std::vector<vko_readwrite::fast::EdgelistRecord>& edges,
                        vko_readwrite::fast::EdgelistMode mode) {
  std::set<std::string_view> distinct(tokens.begin(), tokens.end());
  FUZZ_CHECK(distinct.size() == tokens.size());
  for (std::string_view t : tokens) FUZZ_CHECK(!t.empty());
  for (const auto& e : edges) {
    FUZZ_CHECK(e.u < tokens.size() && e.v < tokens.size());
    if (mode != vko_readwrite::fast::EdgelistMode::weight_float) FUZZ_CHECK(!e.weighted);
  }
}

inline bool same_record(const vko_readwrite::fast::EdgelistRecord& a, const vko_readwrite::fast::EdgelistRecord& b) {
  if (a.u != b.u || a.v != b.v || a.weighted != b.weighted) return false;
  if (!a.weighted) return true;
  return (std::isnan(a.weight) && std::isnan(b.weight)) || std::memcmp(&a.weight, &b.weight, sizeof(double)) == 0;
}

// `whole` (a single pass) and `parse` (any number of runs) are the same
// table; both declined counts as the same.
inline void check_same(const std::optional<vko_readwrite::fast::EdgelistTable>& whole,
                       const std::optional<vko_readwrite::fast::EdgelistParse>& parse,
                       vko_readwrite::fast::EdgelistMode mode) {
  FUZZ_CHECK(whole.has_value() == parse.has_value());
  if (!whole) return;
  check_table(whole->tokens, whole->edges, mode);
  FUZZ_CHECK(parse->tokens == whole->tokens);
  FUZZ_CHECK(parse->edge_count() == whole->edges.size());
  std::size_t k = 0;
  for (const auto& run : parse->runs) {
    for (const auto& e : run) FUZZ_CHECK(same_record(e, whole->edges[k++]));
  }
}

}  // namespace vko_fuzz
