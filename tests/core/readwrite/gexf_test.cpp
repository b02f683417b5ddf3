// GEXF in the format engine: what only the engine shows (the declared-direction
// check of each reader, the ledger's order, the writer's completion record).
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/store_fill.hpp"

namespace vko_readwrite {
namespace {

using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// "action|rationale|probability" of the engine's records.
std::vector<std::string> engine_records(const EdgeListEngine& e) {
  std::vector<std::string> out;
  for (const auto& r : e.policy().decision_log.records) {
    // The action is printed as its integer and the probability by std::to_string, which gives six
    // decimals, so 0.7 appears as "0.700000" in the expected texts below.
    out.push_back(std::to_string(static_cast<int>(r.action)) + "|" + std::string(std::string_view(r.rationale)) +
                  "|" + std::to_string(r.incompatibility_probability));
  }
  return out;
}

// The direction goes between single quotes exactly as passed, so padding and letter case reach the
// reader unchanged; neither argument may hold text that needs escaping unless the test wants it
// raw.
std::string doc(const char* direction, const char* body) {
  return std::string("<gexf><graph defaultedgetype='") + direction + "'>" + body + "</graph></gexf>";
}

TEST(GexfReader, DeclaredDirectionAgainstTheReader) {
  const std::string directed = doc("directed", "<edge source='a' target='b'/>");
  EdgeListEngine strict(CompatibilityMode::strict);
  // In strict mode the mismatch ends the read: the result then holds its second alternative, the
  // error (index 1), where a finished read holds the report (index 0).
  auto refused = strict.read_gexf(directed);
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_EQ(std::get<1>(refused).message(),
            "readwrite `read_gexf` failed closed: GEXF declares directed but read into undirected Graph");

  EdgeListEngine hardened(CompatibilityMode::hardened);
  // The node is appended after the closing `</gexf>`, and its missing id is still reported, so the
  // hardened read goes on past the end of the root element.
  auto read = hardened.read_gexf(directed + "<node/>");  // a second problem after the direction's
  ASSERT_EQ(read.index(), 0u);
  const auto& report = std::get<0>(read);
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"GEXF declares directed but read into undirected Graph",
                                                       "gexf node missing id attribute"}));
  // The document writes the edge from a to b; finding it from b to a shows that it was stored
  // without direction.
  EXPECT_TRUE(report.graph.has_edge("b", "a"));
  // Both warnings are also records, in the same order, with action 1. The completion record comes
  // last with action 0 and is absent from the report's warnings.
  EXPECT_EQ(engine_records(hardened),
            (std::vector<std::string>{"1|GEXF declares directed but read into undirected Graph|0.700000",
                                      "1|gexf node missing id attribute|0.700000", "0|gexf parse completed|0.050000"}));

  // The padded, capitalised value still counts as undirected. The two edges run in opposite
  // directions between the same nodes, which a directed graph must keep apart: hence the edge
  // count of 2 below.
  const std::string undirected = doc(" Undirected ", "<edge source='a' target='b'/><edge source='b' target='a'/>");
  EdgeListEngine di(CompatibilityMode::strict);
  auto refused_di = di.read_digraph_gexf(undirected);
  ASSERT_EQ(refused_di.index(), 1u);
  // The message names `read_gexf` although read_digraph_gexf was called; both readers share that
  // operation name in their errors.
  EXPECT_EQ(std::get<1>(refused_di).message(),
            "readwrite `read_gexf` failed closed: GEXF declares undirected but read into directed DiGraph");
  EdgeListEngine di_hardened(CompatibilityMode::hardened);
  auto read_di = di_hardened.read_digraph_gexf(undirected);
  ASSERT_EQ(read_di.index(), 0u);
  EXPECT_EQ(std::get<0>(read_di).graph.edge_count(), 2u);
  EXPECT_EQ(engine_records(di_hardened).back(), "0|digraph gexf parse completed|0.050000");
}

// The cases fix what decides the flag: the graph element may sit at any depth, the value is
// trimmed and compared without regard to case, "mutual" counts as directed, and only the first
// graph element is asked. A longer attribute name such as `defaultedgetype2` does not stand in for
// the real one.
TEST(GexfReader, PrescanResults) {
  struct Case {
    const char* doc;
    CompatibilityMode mode;
    // Three answers: true for directed, false for undirected, and nullopt where the text settles
    // nothing. It is compared only when the scan returns a flag, not an error.
    std::optional<bool> directed;
    // Read in two ways: as the whole error message if the scan fails, otherwise as the rationale
    // of the single record expected. The value "both" shows the pair: hardened mode gives a record
    // and no direction, strict mode an error with the "failed closed" prefix.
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
    // Each case needs its own engine, since the checks below count the records of the whole
    // ledger.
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
    // This tests the first character, so "" means that the ledger must stay empty.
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
  // Node m is never added by itself; the edge brings it in, which is why two nodes come back from
  // the read below.
  ASSERT_TRUE(g.add_edge_with_attrs("n", "m", vko_runtime::AttrMap{{"weight", RoveVazir(2.5)}}));
  EdgeListEngine w(CompatibilityMode::strict);
  auto text = w.write_digraph_gexf_with_graph_attrs(g, {});
  ASSERT_EQ(text.index(), 0u);
  // The search is for the whole tag, so it pins the order of the attributes (source, target, id,
  // weight) and the id "0" of the first edge, but leaves the rest of the document free.
  EXPECT_NE(std::get<0>(text).find("<edge source=\"n\" target=\"m\" id=\"0\" weight=\"2.5\"/>"), std::string::npos);
  EXPECT_EQ(engine_records(w), std::vector<std::string>{"0|gexf serialization completed|0.040000"});

  EdgeListEngine r(CompatibilityMode::strict);
  auto back = r.read_digraph_gexf(std::get<0>(text));
  ASSERT_EQ(back.index(), 0u);
  const auto& report = std::get<0>(back);
  EXPECT_EQ(report.graph.node_count(), 2u);
  ASSERT_NE(report.graph.node_attrs("n"), nullptr);
  // The attribute was stored as an integer; this compares its text after the round trip and says
  // nothing about its kind.
  EXPECT_EQ(report.graph.node_attrs("n")->find("x")->second.as_str(), "1");
}

// What a read gives its caller, as text: the error, or the warnings, the
// records, the nodes with their maps and the edges in order with theirs.
std::string map_text(const vko_runtime::AttrMap* m) {
  // A null map and an empty one both give "{}", so the two are not told apart. The kind is printed
  // before each value, so a number and a string with the same text differ.
  std::string out = "{";
  if (m) {
    for (const auto& [k, v] : *m) out += k + ":" + std::to_string(static_cast<int>(v.kind())) + v.as_str() + ",";
  }
  return out + "}";
}

// The engine must be the one that made the read, as the records are taken from its ledger. On an
// error only the message is returned, without the records.
template <class Report>
std::string outcome(const RwResult<Report>& read, const EdgeListEngine& engine) {
  if (const auto* error = std::get_if<ReadWriteError>(&read)) return "error " + error->message();
  const auto& report = std::get<Report>(read);
  const auto& g = report.graph;
  std::string out;
  for (const auto& w : report.warnings) out += "warning " + w + "\n";
  for (const auto& r : engine_records(engine)) out += "record " + r + "\n";
  const auto& nodes = g.node_map().values_container();
  for (const auto& [name, attrs] : nodes) out += "node " + std::string(name) + map_text(&attrs) + "\n";
  for (const auto& e : g.edges_ordered_borrowed()) {
    out += "edge " + std::string(e.left) + "|" + std::string(e.right);
    // The two stores hand out edge maps differently: the undirected one by the edge's position,
    // the directed one as a pointer on the edge itself. `if constexpr` keeps the branch for the
    // other store from being instantiated.
    if constexpr (std::is_same_v<Report, ReadWriteReport>) {
      const vko_runtime::AttrMapRef m = g.edge_attrs_at(e.position);
      out += map_text(m.get());
    } else {
      out += map_text(e.attrs);
    }
    out += "\n";
  }
  return out;
}

// The rows' graph as outcome() writes a store's (records aside).
std::string rows_outcome(const RwResult<ReadWriteReport>& read, const EdgeRows& rows) {
  if (const auto* error = std::get_if<ReadWriteError>(&read)) return "error " + error->message();
  // When the rows were not filled, the graph is taken from the report instead. The fresh engine
  // contributes no records, and the "store " prefix makes a read that fell back differ from one
  // that filled the rows, even if their graphs agree.
  if (!rows.filled) return "store " + outcome(read, EdgeListEngine(CompatibilityMode::hardened));
  std::string out;
  for (const auto& w : std::get<ReadWriteReport>(read).warnings) out += "warning " + w + "\n";
  // An empty node_attrs means that no node has a map; otherwise it runs parallel to names and is
  // indexed alike.
  for (std::size_t i = 0; i < rows.names.size(); ++i)
    out += "node " + std::string(rows.names[i]) + map_text(rows.node_attrs.empty() ? nullptr : &rows.node_attrs[i]) + "\n";
  for (std::size_t k = 0; k < rows.pairs.size(); ++k) {
    // A pair holds two indexes into names, while the map is looked up by positions[k], not by k
    // itself.
    const vko_runtime::AttrMap m = rows.edge_map(rows.positions[k]);
    out += "edge " + std::string(rows.names[rows.pairs[k].first]) + "|" +
           std::string(rows.names[rows.pairs[k].second]) + map_text(&m) + "\n";
  }
  return out;
}

// Once an edge (a node) was met, edge (node) tags laid out as the writer
// writes them are read straight from the text. Each document below is read
// as written and as its twin, whose tags say `source =` or `id =` ("@"
// below: "=" or " =") and have no space before the next item ("~": " " or
// ""), the same bytes in all, which the tokenizer reads: every reader gives
// both the same outcome (errors with their positions included), in both
// modes.
TEST(GexfReader, TagsReadFromTheTextAsByTheTokenizer) {
  std::string many;
  for (int i = 0; i < 45; ++i) {
    // The remainders make pairs recur in reverse: i = 2 gives n2 to n6 with weight 2.5, and i = 41
    // gives n6 to n2 with weight 1.5. These are one edge for the undirected readers and two for
    // the directed one. i = 0 is a self-loop on n0.
    many += "<edge source@'n" + std::to_string(i % 7) + "'~target='n" + std::to_string((i * 3) % 11) + "' id='" +
            std::to_string(i) + "' weight='" + std::to_string(i % 4) + ".5'/>\n ";
  }
  // Several bodies open with a plain edge or node so that the unusual tags after it come once that
  // kind of tag was met. The first item of each pair only labels a failure.
  const std::pair<const char*, std::string> bodies[] = {
      {"the writer's layout", "<nodes><node id='a' label='A'/></nodes><edges>\n"
                              "  <edge source@'a'~target='b' id='0' weight='0.5'/>\n"
                              "  <edge source@'b'~target='c' id='1' weight='1e3'/>\r\n\t<edge source@'c'~target='a'"
                              " id='2' weight='x'/><edge\tsource@\"a\"~target=\"a\"\n/></edges>"},
      {"many edges, pairs again", "<edges>" + many + "</edges>"},
      {"multiedges, missing ends",
       "<edges><edge source@'a'~target='b'/><edge source@'b'~target='a'/><edge source@''~target='b'/>"
       "<edge source@'q'~id='7'/><edge id@'8'~weight='2'/></edges>"},
      {"values holding > and <, a name twice",
       "<edges><edge source@'a'~target='b'/><edge source@'a>b'~target='c<d'/><edge source@'a'~source='b'/></edges>"},
      {"references, non-ASCII, other names",
       "<edges><edge source@'a'~target='b'/><edge source@'a&amp;'~target='\xC3\xA9'/><edge source@'x'~target='y' "
       "label='L'/><edge source@'&#120;'~target='y' id='&lt;'/><edge source@'y'~target='z' weight='&bad;'/></edges>"},
      {"children, a slash apart, prefixes, text between",
       "<edges><edge source@'a'~target='b'/><edge source@'b'~target='c'><attvalues><attvalue for='0' value='k'/>"
       "</attvalues></edge><edge source@'c'~target='d'/ ></edge><g:edge source@'d'~target='e'/><edgex "
       "source@'x'~target='y'/>junk<edge source@'e'~target='f'/><edge source@'f'~target='g'></edge></edges>"},
      {"an edge the store refuses, then more",
       "<edges><edge source@'a'~target='b'/><edge source@'b'~target='c'><attvalues><attvalue for='2' value='1'/>"
       "</attvalues></edge><edge source@'c'~target='d'/><edge source@'d'~target='a' weight='2'/></edges>"},
      {"a tag left open at the end", "<edges><edge source@'a'~target='b'/><edge source@'b'~target='c'/><edge "
                                     "source@'c'~target='d'"},
      {"an unclosed value at the end", "<edges><edge source@'a'~target='b'/><edge source@'b'~target='c"},
      {"nodes: labels, names again, missing and empty ids, other items",
       "<nodes><node id@'a'~label='A'/>\n <node id@'b'~/><node id@'a'~label='again'/><node id@''~label='x'/>"
       "<node label@'y'~/><node id@'c'~label='C' pid='a'/><node id@'d'~label='&lt;'/><node id@'e'~id='f'/>"
       "<node id@'\xC3\xA9'~label='L'/><x:node id@'g'~label='G'/><node id@'h'~label='H'/ ></node></nodes>"
       "<edges><edge source@'a'~target='z'/></edges>"},
      {"nodes with content and nested nodes among plain ones",
       "<nodes><node id@'a'~label='A'/><node id@'b'~label='B'><attvalues><attvalue for='0' value='k'/>"
       "</attvalues></node><node id@'c'~label='C'/><node id@'d'~><nodes><node id@'e'~label='E'/></nodes></node>"
       "<node id@'f'~label='F'/></nodes><edges><edge source@'a'~target='f'/></edges>"},
      {"a node tag left open at the end", "<nodes><node id@'a'~label='A'/><node id@'b'~label='B'/><node id@'c'~"},
  };
  const auto doc = [](const char* direction, const std::string& body, bool twin) {
    // Attribute 2 is the one used by the body whose edge the store refuses. The closing tags are
    // added only to bodies holding `</edges>`, so those that stop inside a tag or value stay cut
    // off at the very end of the text.
    std::string text = std::string("<?xml version='1.0'?><gexf version='1.2'><graph defaultedgetype='") + direction +
                       "'><attributes class='edge'><attribute id='0' title='kind' type='string'/>"
                       "<attribute id='2' title='__vko_incompatible_t' type='integer'/></attributes>" +
                       body + (body.find("</edges>") != std::string::npos ? "</graph></gexf>" : "");
    std::string out;
    // For example `source@'a'~target='b'` becomes `source='a' target='b'`, or `source
    // ='a'target='b'` in the twin. Each "@" adds a byte to the twin and each "~" takes one away,
    // so a body needs as many of one as of the other, and can hold neither as ordinary text.
    for (const char c : text) {
      if (c == '@')
        out += twin ? " =" : "=";
      else if (c == '~')
        out += twin ? "" : " ";
      else
        out.push_back(c);
    }
    return out;
  };
  for (const auto& [what, body] : bodies) {
    for (const auto mode : {CompatibilityMode::hardened, CompatibilityMode::strict}) {
      SCOPED_TRACE(std::string(what) + (mode == CompatibilityMode::strict ? " (strict)" : " (hardened)"));
      // Indexed by layout (0 as written, 1 the twin) and then by reader: the undirected store, the
      // rows, the directed store.
      std::string seen[2][3];
      for (const bool twin : {false, true}) {
        // Each reader gets the direction it expects; otherwise strict mode would refuse the
        // document for its direction and the tags would not be compared.
        const std::string undirected = doc("undirected", body, twin);
        const std::string directed = doc("directed", body, twin);
        ASSERT_EQ(undirected.size(), doc("undirected", body, !twin).size());
        // A new engine for each read keeps the ledger, which outcome() prints in full, free of
        // records from earlier reads.
        EdgeListEngine store(mode);
        seen[twin][0] = outcome(store.read_gexf(undirected), store);
        EdgeListEngine staged(mode);
        EdgeRows rows;
        const auto read_rows = staged.read_gexf_rows(undirected, &rows);
        seen[twin][1] = rows_outcome(read_rows, rows);
        EdgeListEngine di(mode);
        seen[twin][2] = outcome(di.read_digraph_gexf(directed), di);
      }
      // Only the two layouts are compared, reader by reader; no fixed outcome is expected here,
      // and the readers are not compared with one another.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(seen[0][k], seen[1][k]) << "reader " << k;
    }
  }
}

}  // namespace
}  // namespace vko_readwrite
