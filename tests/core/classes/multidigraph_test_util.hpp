// Helpers shared by the directed multigraph store tests.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "classes/digraph/multidigraph.hpp"

namespace mdg_test {

using vko_classes::digraph::MultiDiGraph;
using vko_runtime::AttrMap;

inline MultiDiGraph strict_store() {
  return MultiDiGraph(vko_runtime::CompatibilityMode::strict);
}

inline const auto& records(const MultiDiGraph& g) { return g.runtime_policy().decision_log.records; }

// Observed values of a record's evidence, in order.
template <class Record>
std::vector<std::string> observed(const Record& r) {
  std::vector<std::string> out;
  for (const auto& t : r.evidence) out.emplace_back(std::string(t.observed_value));
  return out;
}
template <class Record>
std::vector<std::string> signals(const Record& r) {
  std::vector<std::string> out;
  for (const auto& t : r.evidence) out.emplace_back(std::string(t.signal));
  return out;
}

// Adds an edge that must be admitted; returns its key.
inline std::uint64_t add(MultiDiGraph& g, const std::string& s, const std::string& t,
                         std::optional<std::uint64_t> key = std::nullopt, AttrMap attrs = {}) {
  auto r = g.add_edge_impl(s, t, key, std::move(attrs));
  if (!r.ok()) throw std::runtime_error(r.error().message());
  return r.value();
}

// Names of a row as owned strings.
inline std::vector<std::string> names(const std::optional<std::vector<std::string_view>>& v) {
  std::vector<std::string> out;
  if (v) for (auto s : *v) out.emplace_back(s);
  return out;
}

// A row rendered as "name:[k,k] name:[k]" for compact comparison.
inline std::string row_text(const MultiDiGraph::RowMap& rows, const std::string& owner) {
  auto row = rows.find(owner);
  if (row == rows.end()) return "<none>";
  std::string out;
  for (const auto& entry : row->second) {
    if (!out.empty()) out += ' ';
    out += entry.first + ":[";
    bool first = true;
    for (auto k : entry.second) {
      if (!first) out += ',';
      out += std::to_string(k);
      first = false;
    }
    out += ']';
  }
  return out;
}

// Keyed out-edge order rendered as "s>t#k" items.
inline std::vector<std::string> edge_list(const MultiDiGraph& g) {
  std::vector<std::string> out;
  for (const auto& e : g.edges_ordered_borrowed())
    out.push_back(std::string(e.source) + ">" + std::string(e.target) + "#" + std::to_string(e.key));
  return out;
}

// Storage order of the pair map rendered as "s>t".
inline std::vector<std::string> pair_order(const MultiDiGraph& g) {
  std::vector<std::string> out;
  for (const auto& p : g.edges()) out.push_back(p.first.source + ">" + p.first.target);
  return out;
}

inline std::vector<std::string> node_order(const MultiDiGraph& g) {
  std::vector<std::string> out;
  for (const auto& n : g.nodes()) out.push_back(n.first);
  return out;
}

}  // namespace mdg_test
