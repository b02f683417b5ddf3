// The engine's JSON graph document: exact text of the writers, the number
// forms, the directed reader's checks and the records of both sides.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "readwrite/engine.hpp"
#include "readwrite/json_graph.hpp"

namespace {

using vko_readwrite::EdgeListEngine;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;

// Unwraps a result for tests that expect success. On an error it first reports the message as a
// test failure, then std::get throws because the value is not there, so the caller never goes on
// with a made-up value.
template <class T>
T value_of(vko_readwrite::RwResult<T> r) {
  if (auto* e = std::get_if<vko_readwrite::ReadWriteError>(&r)) ADD_FAILURE() << e->message();
  return std::move(std::get<T>(r));
}

std::string last_rationale(const vko_runtime::RuntimePolicy& p) {
  // The empty case must be handled before the index is formed, since size() - 1 would wrap around
  // on an empty log.
  const auto& recs = p.decision_log.records;
  return recs.empty() ? "" : std::string(recs[recs.size() - 1].rationale.view());
}

// Compares the whole text, so key order, two-space indentation and the missing final newline are
// all fixed by this test. The graph is strict and the engine hardened: the "mode" written is that
// of the graph.
TEST(JsonGraphDocument, WriterLayout) {
  vko_classes::Graph g(CompatibilityMode::strict);
  AttrMap w;
  w.insert_or_assign("weight", vko_runtime::RoveVazir(1.5));
  // Nodes 1 and 2 are never added on their own; the edge makes them, in the order left, right.
  ASSERT_TRUE(g.add_edge_with_attrs("1", "2", w));
  AttrMap graph_attrs;
  graph_attrs.insert_or_assign("name", vko_runtime::RoveVazir("g"));
  EdgeListEngine engine(CompatibilityMode::hardened);
  EXPECT_EQ(value_of(engine.write_json_graph_with_graph_attrs(g, graph_attrs)),
            "{\n  \"mode\": \"strict\",\n  \"directed\": false,\n  \"graph_attrs\": {\n    \"name\": \"g\"\n  },\n"
            "  \"nodes\": [\n    \"1\",\n    \"2\"\n  ],\n  \"edges\": [\n    {\n      \"left\": \"1\",\n"
            "      \"right\": \"2\",\n      \"attrs\": {\n        \"weight\": 1.5\n      }\n    }\n  ]\n}");
  EXPECT_EQ(last_rationale(engine.policy()), "json graph serialization completed");

  // Without content the object and both arrays close on the same line, as {} and [], instead of
  // opening an indented block.
  vko_classes::Graph empty(CompatibilityMode::hardened);
  EXPECT_EQ(value_of(engine.write_json_graph_with_graph_attrs(empty, {})),
            "{\n  \"mode\": \"hardened\",\n  \"directed\": false,\n  \"graph_attrs\": {},\n  \"nodes\": [],\n"
            "  \"edges\": []\n}");
}

// A column of one-entry maps (bools, ints, floats, empty maps among them,
// a removal refilling a slot) writes the text the same maps give once the
// column holds whole maps.
TEST(JsonGraphDocument, CompactAndFullColumnsWriteTheSameText) {
  // Builds the same graph twice from a fixed seed. With full set it also makes a detour that
  // changes how the edge attributes are stored but not what they say.
  auto build = [](bool full) {
    vko_classes::Graph g(CompatibilityMode::strict);
    std::uint64_t x = 7;
    for (int k = 0; k < 400; ++k) {
      // The unsigned 64-bit product wraps around by definition, so both calls of build draw the
      // same sequence.
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      // Two separate bit ranges of one draw give the endpoints, as names from 0 to 59. Pairs can
      // repeat and an edge can be a loop.
      const std::string u = std::to_string((x >> 33) % 60), v = std::to_string((x >> 17) % 60);
      AttrMap attrs;
      // Two bits pick the kind of value: float, integer, bool or no entry. The integers run from
      // -3000 to 13383, since x >> 50 leaves 14 bits.
      switch ((x >> 5) % 4) {
        case 0: attrs.insert_or_assign("w", vko_runtime::RoveVazir(static_cast<double>(x >> 40) / 7.0)); break;
        case 1: attrs.insert_or_assign("w", vko_runtime::RoveVazir(static_cast<std::int64_t>(x >> 50) - 3000)); break;
        case 2: attrs.insert_or_assign("w", vko_runtime::RoveVazir(((x >> 9) & 1) != 0)); break;
        default: break;
      }
      // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
      // a graph.
      EXPECT_TRUE(g.add_edge_with_attrs(u, v, attrs));
    }
    if (full) {
      // A map with two entries does not fit a column of one-entry maps. The edge and its nodes x
      // and y, which cannot clash with the numeric names, are then removed again, leaving the same
      // content in a column that stays full.
      AttrMap two;
      two.insert_or_assign("w", vko_runtime::RoveVazir(1.0));
      two.insert_or_assign("z", vko_runtime::RoveVazir(2.0));
      EXPECT_TRUE(g.add_edge_with_attrs("x", "y", two));
      EXPECT_TRUE(g.remove_edge("x", "y"));
      g.remove_node("x");
      g.remove_node("y");
    }
    // Both builds lose the edge listed fourth, so the comparison also covers a column after a
    // removal.
    EXPECT_TRUE(g.remove_edge(g.node_name(g.endpoint_pairs()[3].first), g.node_name(g.endpoint_pairs()[3].second)));
    return g;
  };
  const vko_classes::Graph compact = build(false);
  const vko_classes::Graph full = build(true);
  // These two checks keep the test meaningful: with the same layout on both sides, equal texts
  // would prove nothing about the other one.
  ASSERT_TRUE(compact.edge_attrs_compact());
  ASSERT_FALSE(full.edge_attrs_compact());
  EdgeListEngine engine(CompatibilityMode::hardened);
  const std::string text = value_of(engine.write_json_graph_with_graph_attrs(compact, {}));
  EXPECT_EQ(text, value_of(engine.write_json_graph_with_graph_attrs(full, {})));
  // Confirms that the seed really produced a bool and an empty map, two of the kinds that the
  // comparison is meant to cover.
  EXPECT_NE(text.find("\"w\": true"), std::string::npos);
  EXPECT_NE(text.find("\"attrs\": {}"), std::string::npos);
}

TEST(JsonGraphDocument, ValueForms) {
  struct Case {
    vko_runtime::RoveVazir value;
    const char* text;
  };
  // The nested map is expected with its key at ten spaces and its closing brace at eight, because
  // the value of "v" already sits four levels deep in the document.
  AttrMap nested;
  nested.insert_or_assign("k", vko_runtime::RoveVazir(std::int64_t{-3}));
  const Case cases[] = {
      {1.0, "1.0"},        {100.0, "100.0"},     {0.5, "0.5"},         {1e-5, "0.00001"},
      {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1.5e-7, "1.5e-7"}, {1e-6, "1e-6"},
      {5e-324, "5e-324"},  {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.0, "0.0"},        {-0.0, "-0.0"},       {std::nan(""), "null"}, {-INFINITY, "null"},
      {std::int64_t{3}, "3"}, {true, "true"},    {"a\"\\\b\t\n\f\r\x01/\x7f\xc3\xa9", "\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001/\x7f\xc3\xa9\""},
      {nested, "{\n          \"k\": -3\n        }"},
  };
  EdgeListEngine engine(CompatibilityMode::hardened);
  for (const Case& c : cases) {
    vko_classes::digraph::DiGraph g(CompatibilityMode::strict);
    AttrMap attrs;
    attrs.insert_or_assign("v", c.value);
    ASSERT_TRUE(g.add_edge_with_attrs("a", "b", attrs));
    const std::string text = value_of(engine.write_digraph_json_graph_with_graph_attrs(g, {}));
    // The line break and the brace after the value close "attrs", so the match takes in the whole
    // value: 1.0 could not pass as the start of 1.05.
    const std::string expected = std::string("\"v\": ") + c.text + "\n      }";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find("\"directed\": true"), std::string::npos);
  }
  EXPECT_EQ(last_rationale(engine.policy()), "digraph json graph serialization completed");
}

TEST(JsonGraphDocument, DirectedReaderChecksAndRoundTrip) {
  vko_classes::digraph::DiGraph g(CompatibilityMode::hardened);
  // Two opposite arcs between the same nodes: two edges when read as directed, one when read as
  // undirected.
  ASSERT_TRUE(g.add_edge_with_attrs("b", "a", {}));
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", {}));
  EdgeListEngine writer(CompatibilityMode::hardened);
  const std::string text = value_of(writer.write_digraph_json_graph_with_graph_attrs(g, {}));

  EdgeListEngine reader(CompatibilityMode::strict);
  auto back = value_of(reader.read_digraph_json_graph(text));
  EXPECT_EQ(back.graph.node_count(), 2u);
  EXPECT_EQ(back.graph.edge_count(), 2u);
  // The text says hardened, as the written graph was, yet the result is strict: the mode comes
  // from the reading engine.
  EXPECT_EQ(back.graph.mode(), CompatibilityMode::strict);
  // The parse record is looked up in the policy of the returned graph, not in that of the engine.
  EXPECT_EQ(last_rationale(back.graph.runtime_policy()), "digraph json graph parse completed");

  // read undirected: strict refuses, hardened merges the two arcs
  auto refused = EdgeListEngine(CompatibilityMode::strict).read_json_graph(text);
  ASSERT_TRUE(std::holds_alternative<vko_readwrite::ReadWriteError>(refused));
  EXPECT_EQ(std::get<vko_readwrite::ReadWriteError>(refused).message(),
            "readwrite `read_json_graph` failed closed: json graph directed=true but read into undirected Graph");
  EdgeListEngine hardened(CompatibilityMode::hardened);
  auto merged = value_of(hardened.read_json_graph(text));
  EXPECT_EQ(merged.graph.edge_count(), 1u);
  // Only the direction mismatch is warned about; merging the two arcs adds no warning of its own.
  ASSERT_EQ(merged.warnings.size(), 1u);

  const std::string undirected = "{\"mode\": \"strict\", \"directed\": false, \"nodes\": [], \"edges\": []}";
  auto wrong = EdgeListEngine(CompatibilityMode::strict).read_digraph_json_graph(undirected);
  ASSERT_TRUE(std::holds_alternative<vko_readwrite::ReadWriteError>(wrong));
  EXPECT_EQ(std::get<vko_readwrite::ReadWriteError>(wrong).message(),
            "readwrite `read_json_graph` failed closed: json graph directed=false but read into directed DiGraph");
  EdgeListEngine lenient(CompatibilityMode::hardened);
  auto kept = value_of(lenient.read_digraph_json_graph(undirected));
  EXPECT_EQ(kept.warnings, std::vector<std::string>{"json graph directed=false but read into directed DiGraph"});
}

TEST(JsonGraphDocument, SnapshotShapeOfTheDirectedReader) {
  // fails as a document ("directed" a string), read as DiGraphSnapshot
  const std::string text =
      "{\"mode\": \"strict\", \"directed\": \"yes\", \"nodes\": [\"a\"], \"node_attrs\": {\"a\": {\"x\": 1}}, "
      "\"edges\": [[\"a\", \"b\", {\"w\": 1}]]}";
  EdgeListEngine engine(CompatibilityMode::strict);
  auto r = value_of(engine.read_digraph_json_graph(text));
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_TRUE(r.graph_attrs.empty());
  // Node b is named by the edge alone and missing from "nodes", and the edge is still kept.
  EXPECT_EQ(r.graph.edge_count(), 1u);
  const vko_runtime::AttrMap* a = r.graph.node_attrs("a");
  ASSERT_NE(a, nullptr);
  // The text gives a the attribute x, but this shape returns the node with an empty map.
  EXPECT_TRUE(a->empty());
  // both shapes fail: the document's description
  auto bad = EdgeListEngine(CompatibilityMode::strict).read_digraph_json_graph("[\"strict\", [\"a\"], 5]");
  // The array is matched to the fields by position: "strict" is taken as the mode, then a boolean
  // is due. In the text the inner bracket is the twelfth character, hence column 12.
  ASSERT_TRUE(std::holds_alternative<vko_readwrite::ReadWriteError>(bad));
  EXPECT_EQ(std::get<vko_readwrite::ReadWriteError>(bad).message(),
            "readwrite `read_json_graph` failed closed: json parse error: invalid type: sequence, expected a "
            "boolean at line 1 column 12");
}

TEST(JsonGraphDocument, TopLevelFlags) {
  using Flag = vko_readwrite::JsonTopLevelFlags::Flag;
  // "directed" is given twice and the later value counts, so the 1 is overridden by true.
  // "multigraph" stands only inside the array under x, which is not the top level, so it is
  // absent.
  const auto f = vko_readwrite::json_top_level_flags(R"({"directed": 1, "x": [{"multigraph": 1}], "directed": true})");
  EXPECT_TRUE(f.valid && f.is_object);
  EXPECT_EQ(f.directed, Flag::is_true);
  EXPECT_EQ(f.multigraph, Flag::absent);
  // A complete object followed by the start of another value is not valid, while the trailing
  // newline in the last check is.
  EXPECT_FALSE(vko_readwrite::json_top_level_flags(R"({"directed": true} [)").valid);
  EXPECT_FALSE(vko_readwrite::json_top_level_flags("[1, 2]").is_object);
  EXPECT_TRUE(vko_readwrite::json_top_level_flags("[1, 2]\n").valid);
}

}  // namespace
