// Replacing a stored attribute map with one that compares equal but is not
// the same (0.0 and -0.0) writes it: the shortcut that skips equal writes
// must not keep the old bits, in any of the four stores.
#include <cmath>
#include <optional>
#include <string_view>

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

}  // namespace
}  // namespace vko_classes::testing
