// The GraphML string writer: generalize against a model over every set of
// types, and the writers on the stores directly (the directed one included).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readwrite/graphml_string.hpp"

namespace vko_readwrite::graphml_string {
namespace {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// The rule written out over the words: numeric words only mix into double
// (with a floating word) or long (int with long); a single word stands.
std::string model(const std::vector<std::string>& words) {
  auto has = [&](const char* w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  if (words.empty() || has("string") || words.size() > 2) return "string";
  const bool floating = has("double") || has("float");
  bool numeric = true;
  for (const auto& w : words) numeric = numeric && (w == "int" || w == "long" || w == "float" || w == "double");
  if (floating) return numeric ? "double" : "string";
  if (has("long") && has("int")) return "long";
  return words.size() == 1 ? words[0] : "string";
}

TEST(GraphmlString, GeneralizeMatchesTheModelOnEverySet) {
  for (int mask = 0; mask < 64; ++mask) {
    GraphMLTypeSet set;
    std::vector<std::string> words;
    for (int t = 0; t < 6; ++t) {
      if (mask >> t & 1) {
        set.insert(static_cast<GraphMLType>(t));
        words.emplace_back(type_word(static_cast<GraphMLType>(t)));
      }
    }
    EXPECT_EQ(std::string(type_word(generalize(set))), model(words)) << mask;
  }
}

TEST(GraphmlString, DirectedStoreInItsOwnEdgeOrder) {
  vko_classes::digraph::DiGraph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("b", "a", AttrMap{{"w", RoveVazir(std::int64_t{2})}}));
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", AttrMap{{"w", RoveVazir(0.5)}}));
  GraphMLWriteConfig config;
  config.prettyprint = false;
  config.infer_numeric_types = true;
  const std::string text = write_graphml_string_directed_config_with_graph_attrs(g, nullptr, config);
  EXPECT_NE(text.find("<key id=\"d0\" for=\"edge\" attr.name=\"w\" attr.type=\"double\"/>"
                      "<graph id=\"G\" edgedefault=\"directed\"><node id=\"b\"/><node id=\"a\"/>"
                      "<edge source=\"b\" target=\"a\"><data key=\"d0\">2</data></edge>"
                      "<edge source=\"a\" target=\"b\"><data key=\"d0\">0.5</data></edge></graph></graphml>"),
            std::string::npos);
  std::string header;
  graphml_emit_header(header, "");
  EXPECT_EQ(text.rfind(header, 0), 0u);
}

// While every edge holds one number under one name, the undirected store
// keeps them in a column and makes each edge's map for the one visit: the key
// names, gathered in a first pass over the edges, must still read right when
// the keys are written after it (a name past the short-string length lives on
// the heap with the map).
TEST(GraphmlString, KeyNamesOutliveTheEdgeMapsTheyWereReadFrom) {
  const std::string name = "a_weight_name_longer_than_a_short_string";
  vko_classes::Graph g(CompatibilityMode::strict);
  ASSERT_TRUE(g.add_edge_with_attrs("a", "b", AttrMap{{name, RoveVazir(1.5)}}));
  ASSERT_TRUE(g.add_edge_with_attrs("b", "c", AttrMap{{name, RoveVazir(2.0)}}));
  GraphMLWriteConfig config;
  config.prettyprint = false;
  config.infer_numeric_types = true;
  const std::string text = write_graphml_string_config_with_graph_attrs(g, nullptr, config);
  EXPECT_NE(text.find("<key id=\"d0\" for=\"edge\" attr.name=\"" + name + "\" attr.type=\"double\"/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<edge source=\"a\" target=\"b\"><data key=\"d0\">1.5</data></edge>"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace vko_readwrite::graphml_string
