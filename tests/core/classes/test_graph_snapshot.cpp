// GraphSnapshot JSON form: writing, reading back, and the reader's errors.
#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

TEST(GraphSnapshotJson, WritesCompactFormInFieldOrder) {
  Graph g(CompatibilityMode::hardened);
  g.add_edge_with_attrs("b", "a", attrs({{"w", 1.0}}));
  g.add_node_with_attrs("a", attrs({{"q\"", "x\n"}}));
  // Nodes come in insertion order, and the edge stands as b, a rather than in name order. Only a
  // has attributes, so b is left out of node_attrs. 1.0 keeps its decimal point, which tells it
  // from an integer.
  EXPECT_EQ(snapshot_to_json(g.snapshot()),
            R"({"nodes":["b","a"],"edges":[{"left":"b","right":"a","attrs":{"w":1.0}}],)"
            R"("node_attrs":{"a":{"q\"":"x\n"}},"mode":"hardened"})");
  EXPECT_EQ(snapshot_to_json(strict_graph().snapshot()),
            R"({"nodes":[],"edges":[],"node_attrs":{},"mode":"strict"})");
}

TEST(GraphSnapshotJson, RoundTrip) {
  Graph g = graph_of({{"x", "y"}, {"y", "y"}, {"z", "x"}});
  g.replace_edge_attrs("x", "y", attrs({{"w", 2}, {"m", AttrMap{{"k", true}}}}));
  g.replace_node_attrs("z", attrs({{"f", -0.5}}));
  const GraphSnapshot s = g.snapshot();
  std::string err;
  const auto back = snapshot_from_json(snapshot_to_json(s), &err);
  ASSERT_TRUE(back) << err;
  EXPECT_EQ(back->nodes, s.nodes);
  EXPECT_EQ(back->edges, s.edges);
  // Nodes without attributes have no entry in the map, so x and y are absent and z stands alone.
  ASSERT_EQ(back->node_attrs.size(), 1u);
  EXPECT_EQ(back->node_attrs.at("z"), attrs({{"f", -0.5}}));
  EXPECT_EQ(back->mode, CompatibilityMode::strict);
}

TEST(GraphSnapshotJson, ReaderForms) {
  // node_attrs may be missing; unknown members are skipped; array forms.
  const auto s = snapshot_from_json(
      R"({"mode":"hardened","extra":1,"edges":[["a","b",{}]],"nodes":["a","b"]})");
  // An edge may be the array left, right, attrs in place of an object, and members need not follow
  // the writer's order: edges stand before nodes here.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->mode, CompatibilityMode::hardened);
  ASSERT_EQ(s->edges.size(), 1u);
  EXPECT_EQ(s->edges[0].right, "b");
  EXPECT_TRUE(s->node_attrs.empty());
}

TEST(GraphSnapshotJson, ReaderErrors) {
  struct Case {
    const char* text;
    const char* message_start;
  };
  // A repeated member is an error, at the top level and inside an edge alike; the last one does
  // not win. A null matches no attribute value type.
  const std::vector<Case> cases = {
      {R"({"edges":[],"mode":"strict"})", "missing field `nodes`"},
      {R"({"nodes":[],"mode":"strict"})", "missing field `edges`"},
      {R"({"nodes":[],"edges":[]})", "missing field `mode`"},
      {R"({"nodes":[],"nodes":[],"edges":[],"mode":"strict"})", "duplicate field `nodes`"},
      {R"({"nodes":[],"edges":[{"left":"a","right":"b"}],"mode":"strict"})",
       "missing field `attrs`"},
      {R"({"nodes":[],"edges":[{"left":"a","left":"a","right":"b","attrs":{}}],"mode":"strict"})",
       "duplicate field `left`"},
      {R"({"nodes":[],"edges":[],"mode":"lenient"})", "unknown variant `lenient`"},
      {R"({"nodes":[],"edges":[{"left":"a","right":"b","attrs":{"w":null}}],"mode":"strict"})",
       "data did not match any variant of untagged enum RoveVazir"},
      {R"({"nodes":[1],"edges":[],"mode":"strict"})", "invalid type"},
      {R"([)", ""},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(snapshot_from_json(c.text, &err)) << c.text;
    // The expected text is compared as a prefix because the message goes on to give the position.
    // The last case has an empty prefix, which fits any message, so it tests only that reading
    // fails and that a position is named.
    EXPECT_TRUE(err.starts_with(c.message_start)) << c.text << " -> " << err;
    EXPECT_NE(err.find(" at line "), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace vko_classes::testing
