// GraphML in the format engine: what only the engine shows (records, the
// declared-direction check of each reader, the writer's strict refusal).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readwrite/engine.hpp"

namespace vko_readwrite {
namespace {

using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// (operation, action, rationale) of the engine's records after the registry's.
std::vector<std::string> engine_records(const EdgeListEngine& e) {
  std::vector<std::string> out;
  for (const auto& r : e.policy().decision_log.records) {
    // A record becomes one line of operation, action and rationale joined by bars, with the action
    // as the number behind its enum value. The texts are copied into owned strings, so the lines
    // do not depend on the engine's log afterwards.
    out.push_back(std::string(std::string_view(r.operation)) + "|" +
                  std::to_string(static_cast<int>(r.action)) + "|" + std::string(std::string_view(r.rationale)));
  }
  return out;
}

// The same graph and graph attributes go through a strict and a hardened writer. Strict returns an
// error at the first default that is not a map; hardened notes both defaults, still writes the
// text and logs its completion.
TEST(GraphmlWriter, NonMapDefaultStrictRefusesHardenedRecords) {
  vko_classes::Graph g(CompatibilityMode::strict);
  g.add_node_with_attrs("a", vko_runtime::AttrMap{{"c", RoveVazir(std::string("x"))}});
  // Both defaults are scalars, an integer and a string, so either one alone breaks the map rule.
  // The messages show them bare, as value=5 and value=y.
  const vko_runtime::AttrMap attrs{{"node_default", RoveVazir(std::int64_t{5})},
                                   {"edge_default", RoveVazir(std::string("y"))}};
  EdgeListEngine strict(CompatibilityMode::strict);
  auto refused = strict.write_graphml_with_graph_attrs(g, attrs);
  // Index 1 is the error and index 0 the text. The ASSERT leaves the test before std::get could
  // throw on the wrong alternative.
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_EQ(std::get<1>(refused).message(),
            "readwrite `write_graphml` failed closed: graphml node_default must be a map: value=5");
  // The refusal shows in the returned error alone; the decision log stays empty.
  EXPECT_TRUE(engine_records(strict).empty());

  EdgeListEngine hardened(CompatibilityMode::hardened);
  auto text = hardened.write_graphml_with_graph_attrs(g, attrs);
  ASSERT_EQ(text.index(), 0u);
  // The attribute c of node a is still declared as a key for nodes, although node_default was
  // turned down.
  EXPECT_NE(std::get<0>(text).find("<key id=\"n0\" for=\"node\" attr.name=\"c\" attr.type=\"string\"/>"),
            std::string::npos);
  const auto recs = engine_records(hardened);
  // The order is part of the check: node_default, then edge_default, then completion. The size is
  // asserted first because the lines below index up to 2.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_NE(recs[0].find("graphml node_default must be a map: value=5"), std::string::npos);
  EXPECT_NE(recs[1].find("graphml edge_default must be a map: value=y"), std::string::npos);
  EXPECT_NE(recs[2].find("graphml serialization completed"), std::string::npos);
}

// The quoted word 'directed' occurs once in this text, which the search that builds the undirected
// variant relies on.
const char* kDirected =
    "<graphml><key id='w' for='edge' attr.name='w' attr.type='int'/>"
    "<graph edgedefault='directed'><edge source='a' target='b'><data key='w'>3</data></edge></graph></graphml>";

TEST(GraphmlReader, DeclaredDirectionAgainstTheReader) {
  EdgeListEngine strict(CompatibilityMode::strict);
  auto refused = strict.read_graphml(kDirected);
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_EQ(std::get<1>(refused).message(),
            "readwrite `read_graphml` failed closed: graphml declares directed but read into undirected Graph");

  EdgeListEngine hardened(CompatibilityMode::hardened);
  auto read = hardened.read_graphml(kDirected);
  ASSERT_EQ(read.index(), 0u);
  const auto& report = std::get<0>(read);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"graphml declares directed but read into undirected Graph"});
  // The document holds only the arc from a to b, so finding b to a shows that it became an
  // undirected edge.
  EXPECT_TRUE(report.graph.has_edge("b", "a"));

  EdgeListEngine di(CompatibilityMode::strict);
  // Ten characters are the word directed and its two quotes. The search runs on a second temporary
  // with the same text, so its offset fits the string being changed.
  auto refused_di = di.read_digraph_graphml(std::string(kDirected).replace(
      std::string(kDirected).find("'directed'"), 10, "'undirected'"));
  ASSERT_EQ(refused_di.index(), 1u);
  EXPECT_EQ(std::get<1>(refused_di).message(),
            "readwrite `read_graphml` failed closed: graphml declares undirected but read into directed DiGraph");
}

TEST(GraphmlReader, PrescanResults) {
  // A leading blank and a capital letter still count as directed, and of a repeated attribute the
  // first value wins. In the unclosed case the tag starts after the three characters of <a>, hence
  // column 4.
  struct Case {
    const char* doc;
    CompatibilityMode mode;
    std::optional<bool> directed;
    // Serves both outcomes: the warning of a scan that succeeds, or the full message of one that
    // fails.
    const char* warning_or_error;  // "" for none
  } cases[] = {
      {"<graphml/>", CompatibilityMode::strict, std::nullopt, ""},
      {"<x><y><graph edgedefault=' Directed'/></y></x>", CompatibilityMode::strict, true, ""},
      {"<graph edgedefault='undirected' edgedefault='x'/>", CompatibilityMode::strict, false, ""},
      {"<graph edgedefault='both'/>", CompatibilityMode::hardened, std::nullopt,
       "graphml edgedefault invalid: value=\"both\""},
      {"<graph id='g'/>", CompatibilityMode::hardened, std::nullopt, "graphml missing edgedefault attribute"},
      {"<a><graph", CompatibilityMode::hardened, std::nullopt,
       "graphml directed detection failed: unclosed tag at line 1 column 4"},
      {"<graph edgedefault='both'/>", CompatibilityMode::strict, std::nullopt,
       "readwrite `read_graphml` failed closed: graphml edgedefault invalid: value=\"both\""},
  };
  for (const auto& c : cases) {
    EdgeListEngine e(c.mode);
    auto r = e.graphml_directed_flag(c.doc);
    if (r.index() == 1) {
      EXPECT_EQ(std::get<1>(r).message(), c.warning_or_error) << c.doc;
      continue;
    }
    const auto& flag = std::get<0>(r);
    EXPECT_EQ(flag.directed, c.directed) << c.doc;
    // A row that expects an error but gets a flag fails here, because its text carries the "failed
    // closed" prefix that the plain warning lacks.
    EXPECT_EQ(flag.warning.value_or(""), c.warning_or_error) << c.doc;
  }
}

TEST(GraphmlReader, ReadsBackTheWriterTypes) {
  vko_classes::digraph::DiGraph g(CompatibilityMode::strict);
  // One attribute for each scalar type: 0.1 must come back as the same double, and the ampersand
  // must survive XML escaping.
  g.add_node_with_attrs("n", vko_runtime::AttrMap{{"b", RoveVazir(true)},
                                                  {"f", RoveVazir(0.1)},
                                                  {"i", RoveVazir(std::int64_t{-7})},
                                                  {"s", RoveVazir(std::string("a&b"))}});
  ASSERT_TRUE(g.add_edge_with_attrs("n", "m", vko_runtime::AttrMap{{"w", RoveVazir(2.5)}}));
  EdgeListEngine w(CompatibilityMode::hardened);
  auto text = w.write_digraph_graphml_with_graph_attrs(g, {});
  ASSERT_EQ(text.index(), 0u);
  // The reader is strict, so a document of the writer that needed leniency would fail the test.
  EdgeListEngine r(CompatibilityMode::strict);
  auto read = r.read_digraph_graphml(std::get<0>(text));
  ASSERT_EQ(read.index(), 0u);
  const auto& back = std::get<0>(read).graph;
  ASSERT_NE(back.node_attrs("n"), nullptr);
  EXPECT_TRUE(*back.node_attrs("n") == *g.node_attrs("n"));
  EXPECT_TRUE(back.has_edge("n", "m"));
  // The reverse arc must be missing, or the direction was lost on the way.
  EXPECT_FALSE(back.has_edge("m", "n"));
  const auto recs = engine_records(r);
  ASSERT_FALSE(recs.empty());
  EXPECT_NE(recs.back().find("digraph graphml parse completed"), std::string::npos);
}

}  // namespace
}  // namespace vko_readwrite
