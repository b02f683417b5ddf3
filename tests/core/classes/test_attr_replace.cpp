// Replacing a stored attribute map, or merging into it, with values that
// compare equal but are not the same (0.0 and -0.0) writes them and moves the
// revision: the shortcuts that skip unchanged writes must not keep the old
// bits, nor leave caches keyed by the revision serving them, in any of the
// four stores.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_classes::testing {
namespace {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

AttrMap w(double x) { return AttrMap{{"w", RoveVazir(x)}}; }

bool stored_negative_zero(const AttrMap* m) {
  if (!m) return false;
  const auto it = m->find("w");
  return it != m->end() && it->second.if_float() && *it->second.if_float() == 0.0 &&
         std::signbit(*it->second.if_float());
}

template <class Store>
void check_node_replace(Store& g, std::string_view what) {
  g.add_node_with_attrs("a", w(0.0));
  const std::uint64_t before = g.revision();
  EXPECT_TRUE(g.replace_node_attrs("a", w(-0.0))) << what;
  EXPECT_TRUE(stored_negative_zero(g.node_attrs("a"))) << what;
  EXPECT_GT(g.revision(), before) << what;
  const std::uint64_t written = g.revision();
  EXPECT_TRUE(g.replace_node_attrs("a", w(-0.0))) << what;  // the same bits: nothing to write
  EXPECT_EQ(g.revision(), written) << what;
}

TEST(AttrReplace, EqualButDifferentFloatsAreWritten) {
  Graph g(CompatibilityMode::hardened);
  check_node_replace(g, "Graph");
  digraph::DiGraph d(CompatibilityMode::hardened);
  check_node_replace(d, "DiGraph");
  MultiGraph m(CompatibilityMode::hardened);
  check_node_replace(m, "MultiGraph");
  digraph::MultiDiGraph md(CompatibilityMode::hardened);
  check_node_replace(md, "MultiDiGraph");
}

// The four stores' merging writes, by name: add_node and add_edge with
// attributes (the multigraph stores on key 0).
void merge_node(Graph& g, AttrMap m) { g.add_node_with_attrs("a", std::move(m)); }
void merge_node(digraph::DiGraph& g, AttrMap m) { g.add_node_with_attrs("a", std::move(m)); }
void merge_node(MultiGraph& g, AttrMap m) { g.add_node_with_attrs("a", std::move(m)); }
void merge_node(digraph::MultiDiGraph& g, AttrMap m) { g.add_node_with_attrs("a", std::move(m)); }
void merge_edge(Graph& g, AttrMap m) { ASSERT_TRUE(g.add_edge_with_attrs("a", "b", std::move(m)).ok()); }
void merge_edge(digraph::DiGraph& g, AttrMap m) { ASSERT_TRUE(g.add_edge_with_attrs("a", "b", std::move(m)).ok()); }
void merge_edge(MultiGraph& g, AttrMap m) { ASSERT_TRUE(g.add_edge_impl("a", "b", 0, std::move(m)).ok()); }
void merge_edge(digraph::MultiDiGraph& g, AttrMap m) {
  ASSERT_TRUE(g.add_edge_placed("a", "b", 0, std::move(m)).ok());
}
AttrMap stored_edge(const Graph& g) { return AttrMap(*g.edge_attrs("a", "b")); }
AttrMap stored_edge(const digraph::DiGraph& g) { return AttrMap(*g.edge_attrs("a", "b")); }
AttrMap stored_edge(const MultiGraph& g) { return AttrMap(*g.edge_attrs("a", "b", 0)); }
AttrMap stored_edge(const digraph::MultiDiGraph& g) { return AttrMap(*g.edge_attrs("a", "b", 0)); }

// A merge of `second` over `first`: whether the revision moves, and the map then stored.
struct MergeCase {
  const char* name;
  AttrMap first, second;
  bool moves;
};

std::vector<MergeCase> merge_cases() {
  const double nan = std::nan("");
  return {
      // one float under one name: the undirected store keeps it in its compact column
      {"-0.0 then 0.0", w(-0.0), w(0.0), true},
      {"0.0 then -0.0", w(0.0), w(-0.0), true},
      {"the same -0.0", w(-0.0), w(-0.0), false},
      {"the same 1.5", w(1.5), w(1.5), false},
      {"NaN over NaN", w(nan), w(nan), true},
      {"int 0 then 0.0", AttrMap{{"w", RoveVazir(0)}}, w(0.0), true},
      // two names: full maps
      {"two names, sign", AttrMap{{"c", RoveVazir("x")}, {"w", RoveVazir(-0.0)}}, w(0.0), true},
      {"two names, same", AttrMap{{"c", RoveVazir("x")}, {"w", RoveVazir(0.0)}}, w(0.0), false},
      // nested maps
      {"nested sign", AttrMap{{"m", RoveVazir(w(-0.0))}}, AttrMap{{"m", RoveVazir(w(0.0))}}, true},
      {"nested same", AttrMap{{"m", RoveVazir(w(0.0))}}, AttrMap{{"m", RoveVazir(w(0.0))}}, false},
  };
}

template <class Store>
void check_merges(std::string_view what) {
  for (const MergeCase& c : merge_cases()) {
    for (const bool edge : {false, true}) {
      Store g(CompatibilityMode::hardened);
      if (edge)
        merge_edge(g, c.first);
      else
        merge_node(g, c.first);
      const std::uint64_t before = g.revision();
      AttrMap expected = c.first;
      for (const auto& [k, v] : c.second) expected.insert_or_assign(k, v);
      if (edge)
        merge_edge(g, c.second);
      else
        merge_node(g, c.second);
      const AttrMap stored = edge ? stored_edge(g) : AttrMap(*g.node_attrs("a"));
      const std::string label = std::string(what) + (edge ? " edge: " : " node: ") + c.name;
      EXPECT_EQ(g.revision() > before, c.moves) << label;
      // The bits written are the ones given (a NaN is never identical: compare the text).
      EXPECT_EQ(vko_runtime::attr_map_to_json(stored), vko_runtime::attr_map_to_json(expected)) << label;
      const auto it = stored.find("w");
      if (it != stored.end() && it->second.if_float() && c.second.contains("w")) {
        EXPECT_EQ(std::signbit(*it->second.if_float()), std::signbit(*c.second.at("w").if_float())) << label;
      }
    }
  }
}

TEST(AttrMerge, WritesThatChangeBitsMoveTheRevision) {
  check_merges<Graph>("Graph");
  check_merges<digraph::DiGraph>("DiGraph");
  check_merges<MultiGraph>("MultiGraph");
  check_merges<digraph::MultiDiGraph>("MultiDiGraph");
}

}  // namespace
}  // namespace vko_classes::testing
