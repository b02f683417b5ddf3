// GEXF in the format engine: what only the engine shows (the declared-direction
// check of each reader, the ledger's order, the writer's completion record).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readwrite/engine.hpp"

namespace vko_readwrite {
namespace {

using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// "action|rationale|probability" of the engine's records.
std::vector<std::string> engine_records(const EdgeListEngine& e) {
  std::vector<std::string> out;
  for (const auto& r : e.policy().decision_log.records) {
    out.push_back(std::to_string(static_cast<int>(r.action)) + "|" + std::string(std::string_view(r.rationale)) +
                  "|" + std::to_string(r.incompatibility_probability));
  }
  return out;
}

std::string doc(const char* direction, const char* body) {
  return std::string("<gexf><graph defaultedgetype='") + direction + "'>" + body + "</graph></gexf>";
}

TEST(GexfReader, DeclaredDirectionAgainstTheReader) {
  const std::string directed = doc("directed", "<edge source='a' target='b'/>");
  EdgeListEngine strict(CompatibilityMode::strict);
  auto refused = strict.read_gexf(directed);
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_EQ(std::get<1>(refused).message(),
            "readwrite `read_gexf` failed closed: GEXF declares directed but read into undirected Graph");

  EdgeListEngine hardened(CompatibilityMode::hardened);
  auto read = hardened.read_gexf(directed + "<node/>");  // a second problem after the direction's
  ASSERT_EQ(read.index(), 0u);
  const auto& report = std::get<0>(read);
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"GEXF declares directed but read into undirected Graph",
                                                       "gexf node missing id attribute"}));
  EXPECT_TRUE(report.graph.has_edge("b", "a"));
  EXPECT_EQ(engine_records(hardened),
            (std::vector<std::string>{"1|GEXF declares directed but read into undirected Graph|0.700000",
                                      "1|gexf node missing id attribute|0.700000", "0|gexf parse completed|0.050000"}));

  const std::string undirected = doc(" Undirected ", "<edge source='a' target='b'/><edge source='b' target='a'/>");
  EdgeListEngine di(CompatibilityMode::strict);
  auto refused_di = di.read_digraph_gexf(undirected);
  ASSERT_EQ(refused_di.index(), 1u);
  EXPECT_EQ(std::get<1>(refused_di).message(),
            "readwrite `read_gexf` failed closed: GEXF declares undirected but read into directed DiGraph");
  EdgeListEngine di_hardened(CompatibilityMode::hardened);
  auto read_di = di_hardened.read_digraph_gexf(undirected);
  ASSERT_EQ(read_di.index(), 0u);
  EXPECT_EQ(std::get<0>(read_di).graph.edge_count(), 2u);
  EXPECT_EQ(engine_records(di_hardened).back(), "0|digraph gexf parse completed|0.050000");
}

TEST(GexfReader, PrescanResults) {
  struct Case {
    const char* doc;
    CompatibilityMode mode;
    std::optional<bool> directed;
    const char* error_or_record;  // "" for none
  } cases[] = {
      {"<gexf/>", CompatibilityMode::strict, std::nullopt, ""},
      {"<x><y><graph defaultedgetype=' Mutual'/></y></x>", CompatibilityMode::strict, true, ""},
      {"<graph mode='x' defaultedgetype='undirected' defaultedgetype2='directed'/>", CompatibilityMode::strict,
       false, ""},
      {"<graph name='g'/><graph defaultedgetype='directed'/>", CompatibilityMode::strict, std::nullopt, ""},
      {"<graph defaultedgetype='both'/>", CompatibilityMode::hardened, std::nullopt,
       "gexf defaultedgetype invalid: value=\"both\""},
      {"<a><graph", CompatibilityMode::hardened, std::nullopt,
       "gexf directed detection failed: unclosed tag at line 1 column 4"},
      {"<graph defaultedgetype='both'/>", CompatibilityMode::strict, std::nullopt,
       "readwrite `read_gexf` failed closed: gexf defaultedgetype invalid: value=\"both\""},
      // an undecodable direction ends the scan in both modes, with no record
      {"<graph defaultedgetype='&x;'/>", CompatibilityMode::hardened, std::nullopt,
       "readwrite `read_gexf` failed closed: xml attribute decode error: at 1..2: unrecognized entity `x`"},
  };
  for (const auto& c : cases) {
    EdgeListEngine e(c.mode);
    auto r = e.gexf_directed_flag(c.doc);
    if (r.index() == 1) {
      EXPECT_EQ(std::get<1>(r).message(), c.error_or_record) << c.doc;
      continue;
    }
    const auto& flag = std::get<0>(r);
    EXPECT_EQ(flag.directed, c.directed) << c.doc;
    EXPECT_FALSE(flag.warning) << c.doc;  // the pre-scan keeps no warnings
    const auto recs = engine_records(e);
    if (*c.error_or_record) {
      ASSERT_EQ(recs.size(), 1u) << c.doc;
      EXPECT_EQ(recs[0], std::string("1|") + c.error_or_record + "|0.700000");
    } else {
      EXPECT_TRUE(recs.empty()) << c.doc;
    }
  }
}

TEST(GexfWriter, CompletionRecordAndStoresUntouched) {
  vko_classes::digraph::DiGraph g(CompatibilityMode::strict);
  g.add_node_with_attrs("n", vko_runtime::AttrMap{{"x", RoveVazir(std::int64_t{1})}});
  ASSERT_TRUE(g.add_edge_with_attrs("n", "m", vko_runtime::AttrMap{{"weight", RoveVazir(2.5)}}));
  EdgeListEngine w(CompatibilityMode::strict);
  auto text = w.write_digraph_gexf_with_graph_attrs(g, {});
  ASSERT_EQ(text.index(), 0u);
  EXPECT_NE(std::get<0>(text).find("<edge source=\"n\" target=\"m\" id=\"0\" weight=\"2.5\"/>"), std::string::npos);
  EXPECT_EQ(engine_records(w), std::vector<std::string>{"0|gexf serialization completed|0.040000"});

  EdgeListEngine r(CompatibilityMode::strict);
  auto back = r.read_digraph_gexf(std::get<0>(text));
  ASSERT_EQ(back.index(), 0u);
  const auto& report = std::get<0>(back);
  EXPECT_EQ(report.graph.node_count(), 2u);
  ASSERT_NE(report.graph.node_attrs("n"), nullptr);
  EXPECT_EQ(report.graph.node_attrs("n")->find("x")->second.as_str(), "1");
}

}  // namespace
}  // namespace vko_readwrite
