// The GraphML and GEXF readers that gather an undirected graph apart from the
// store and leave rows (read_graphml_rows, read_gexf_rows) against the
// readers that fill the store step by step: the same outcome on every
// document (error text, warnings, graph attributes, records, nodes with
// their maps, edges in reference order with their storage positions and
// maps), whether the read left rows or went on in the store after a refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/store_fill.hpp"

namespace vko_readwrite {
namespace {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;

// A graph as a reader's caller sees it.
struct Seen {
  // In node index order, which the comparison relies on: the same nodes in another order count as
  // a difference. node_maps runs in parallel.
  std::vector<std::string> nodes;
  std::vector<AttrMap> node_maps;
  std::vector<std::string> edges;  // "left|right"
  // The storage position of each edge, kept apart from its rank in the reference order. edges,
  // positions and edge_maps have one entry per edge and share their index.
  std::vector<std::size_t> positions;
  std::vector<AttrMap> edge_maps;
};

// Copies a filled store into plain vectors, so that it can be compared field by field with one
// built from rows.
Seen seen_in(const vko_classes::Graph& g) {
  Seen s;
  // The container is indexed with the same i as node_name, so a name and its map belong together
  // only while both follow the node index order.
  const auto& entries = g.node_map().values_container();
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    s.nodes.emplace_back(g.node_name(i));
    s.node_maps.push_back(entries[i].second);
  }
  for (const auto& e : g.edges_ordered_borrowed()) {
    // The two ends are copied into one owned string, because the listing only lends them.
    s.edges.push_back(std::string(e.left) + "|" + std::string(e.right));
    s.positions.push_back(e.position);
    s.edge_maps.push_back(*g.edge_attrs_at(e.position));
  }
  return s;
}

// The counterpart for a read that left rows. It must list nodes and edges in the same order as the
// overload for the store, or equal graphs would compare as different.
Seen seen_in(const EdgeRows& rows) {
  Seen s;
  for (std::size_t i = 0; i < rows.names.size(); ++i) {
    s.nodes.emplace_back(rows.names[i]);
    // node_attrs may be left empty as a whole, which stands for an empty map on every node;
    // otherwise it is indexed like names.
    s.node_maps.push_back(rows.node_attrs.empty() ? AttrMap{} : rows.node_attrs[i]);
  }
  // The loop below reads positions with the index of pairs, so the two must have the same length.
  EXPECT_EQ(rows.pairs.size(), rows.positions.size());
  for (std::size_t k = 0; k < rows.pairs.size(); ++k) {
    // A pair holds two indexes into names, not the names themselves.
    s.edges.push_back(std::string(rows.names[rows.pairs[k].first]) + "|" +
                      std::string(rows.names[rows.pairs[k].second]));
    s.positions.push_back(rows.positions[k]);
    // The map is looked up by storage position, not by k: the two differ once the reference order
    // departs from the storage order.
    s.edge_maps.push_back(rows.edge_map(rows.positions[k]));
  }
  return s;
}

// Reads the log of the graph, not of the engine. Only the rationale texts are kept, in the order
// they were logged.
std::vector<std::string> rationales(const vko_classes::Graph& g) {
  std::vector<std::string> out;
  for (const auto& r : g.runtime_policy().decision_log.records) out.emplace_back(std::string_view(r.rationale));
  return out;
}

// How the rows reader is expected to end a document read in hardened mode.
enum class Ends { rows, store };

struct Doc {
  const char* what;
  std::string text;
  // Checked in hardened mode only. In strict mode many of these documents are refused, and the
  // comparison then ends at the error text.
  Ends hardened;
};

using Read = RwResult<ReadWriteReport> (EdgeListEngine::*)(std::string_view);
using ReadRows = RwResult<ReadWriteReport> (EdgeListEngine::*)(std::string_view, EdgeRows*);

// Reads one document with both readers and requires the same result. The readers come in as member
// pointers, so GraphML and GEXF share this function. Failures inside it are labelled with the
// document and the mode by the trace.
void expect_same_read(const Doc& doc, CompatibilityMode mode, Read read, ReadRows read_rows) {
  SCOPED_TRACE(std::string(doc.what) + (mode == CompatibilityMode::strict ? " (strict)" : " (hardened)"));
  EdgeListEngine old_engine(mode);
  auto old = (old_engine.*read)(doc.text);
  // Each read gets an engine of its own, so no state or record of one read can reach the next.
  EdgeListEngine new_engine(mode);
  EdgeRows rows;
  auto fresh = (new_engine.*read_rows)(doc.text, &rows);
  // Both must succeed or both must fail. Past this line the alternative found in old is also the
  // one held by fresh.
  ASSERT_EQ(old.index(), fresh.index());
  if (auto* error = std::get_if<ReadWriteError>(&old)) {
    EXPECT_EQ(std::get<ReadWriteError>(fresh).message(), error->message());
    // After an error only the message is compared; whatever is in rows by then is not looked at.
    return;
  }
  const auto& a = std::get<ReadWriteReport>(old);
  const auto& b = std::get<ReadWriteReport>(fresh);
  EXPECT_EQ(a.warnings, b.warnings);
  EXPECT_EQ(a.graph_attrs, b.graph_attrs);
  // The records are compared on the graph even if the read left rows: its nodes and edges stay out
  // of the store, but its log is still complete.
  EXPECT_EQ(rationales(a.graph), rationales(b.graph));
  if (mode == CompatibilityMode::hardened) { EXPECT_EQ(rows.filled, doc.hardened == Ends::rows); }
  // Rows and store are alternatives. When the rows are filled, the graph in the report must have
  // no nodes, so a caller has to look at filled first.
  if (rows.filled) { EXPECT_EQ(b.graph.node_count(), 0u); }
  const Seen want = seen_in(a.graph);
  // Takes the result from wherever the read left it. From here on the checks are the same for both
  // endings.
  const Seen got = rows.filled ? seen_in(rows) : seen_in(b.graph);
  EXPECT_EQ(got.nodes, want.nodes);
  EXPECT_EQ(got.node_maps, want.node_maps);
  EXPECT_EQ(got.edges, want.edges);
  EXPECT_EQ(got.positions, want.positions);
  EXPECT_EQ(got.edge_maps, want.edge_maps);
  // Without rows the read fills its store.
  EdgeListEngine plain(mode);
  // A null pointer asks the same reader to put everything into the store. Nodes, edges and their
  // maps are compared with the reference again, but not the storage positions.
  auto filled = (plain.*read_rows)(doc.text, nullptr);
  ASSERT_EQ(filled.index(), 0u);
  const Seen in_store = seen_in(std::get<ReadWriteReport>(filled).graph);
  EXPECT_EQ(in_store.nodes, want.nodes);
  EXPECT_EQ(in_store.node_maps, want.node_maps);
  EXPECT_EQ(in_store.edges, want.edges);
  EXPECT_EQ(in_store.edge_maps, want.edge_maps);
}

// The keys are placed before the graph element. The declared direction is undirected, which suits
// the undirected reader in both modes, so a refusal has to come from the body or the keys.
std::string graphml(const std::string& keys, const std::string& body) {
  return "<?xml version='1.0'?><graphml>" + keys + "<graph edgedefault='undirected'>" + body + "</graph></graphml>";
}

// The keys w, c and a have defaults while n, f and g have none, and a is declared for all scopes.
// Bodies refer to the short ids, so a change here reaches each document that uses them.
const std::string kTypedKeys =
    "<key id='w' for='edge' attr.name='weight' attr.type='double'><default>1.5</default></key>"
    "<key id='c' for='node' attr.name='color' attr.type='string'><default>red</default></key>"
    "<key id='n' for='node' attr.name='size' attr.type='int'/>"
    "<key id='f' for='edge' attr.name='flag' attr.type='boolean'/>"
    "<key id='a' for='all' attr.name='tag' attr.type='long'><default>7</default></key>"
    "<key id='g' for='graph' attr.name='title' attr.type='string'/>";

TEST(GraphmlRows, SameOutcomeAsTheStore) {
  // The __vko_incompatible_ name makes the store refuse the edge from b to c. That document goes
  // on with a new edge, a repeat of the first pair and a node, so it checks both the move of what
  // was gathered before and the steps after it. The skim document mixes an entity, a tag that
  // merely begins with edge, swapped attributes and a mismatched quote, and ends within an
  // attribute name.
  const Doc docs[] = {
      {"empty graph", graphml("", ""), Ends::rows},
      {"defaults, typed data, edges making their endpoints",
       graphml(kTypedKeys,
               "<data key='g'>T</data><node id='a'><data key='c'>blue</data><data key='n'>3</data></node>"
               "<node id='b'/><edge source='a' target='b'><data key='w'>2</data><data key='f'>true</data></edge>"
               "<edge source='b' target='z'/><edge source='y' target='x' id='7'><data key='a'>8</data></edge>"
               "<node id='z'><data key='n'>4</data></node><edge source='x' target='a' id='e7'/>"),
       Ends::rows},
      {"keys without defaults, a key declared after the nodes",
       "<graphml><key id='n' for='node' attr.name='size' attr.type='int'/><graph edgedefault='undirected'>"
       "<node id='a'/><edge source='a' target='b'/></graph>"
       "<key id='k' for='node' attr.name='late' attr.type='string'><default>L</default></key></graphml>",
       Ends::rows},
      {"parallel edges both ways and a self-loop",
       graphml(kTypedKeys,
               "<edge source='a' target='b'><data key='w'>2</data></edge><edge source='b' target='a'/>"
               "<edge source='a' target='b'><data key='w'>3</data></edge><edge source='c' target='c'/>"
               "<edge source='c' target='a'/>"),
       Ends::rows},
      {"a node named again takes the new data",
       graphml(kTypedKeys, "<node id='a'><data key='n'>1</data></node><node id='a'><data key='c'>x</data></node>"
                           "<edge source='a' target='a'/>"),
       Ends::rows},
      {"typed values that fail, an undeclared key, a scope mismatch",
       graphml(kTypedKeys, "<node id='a'><data key='n'>three</data><data key='q'>1</data></node>"
                           "<edge source='a' target='b'><data key='c'>x</data><data key='f'>maybe</data></edge>"),
       Ends::rows},
      {"an edge marked directed in an undirected graph",
       graphml("", "<edge source='a' target='b' directed='true'/><edge source='b' target='c' directed='false'/>"),
       Ends::rows},
      {"an XML error halfway",
       graphml(kTypedKeys, "<node id='a'/><edge source='a' target='b'/><node id='c'></nod><node id='d'/>"), Ends::rows},
      {"entities in ids and values",
       graphml(kTypedKeys, "<node id='a&amp;b'><data key='c'>x &lt; y</data></node><edge source='a&amp;b' "
                           "target='&#x41;'/>"),
       Ends::rows},
      {"an edge the store refuses, then more steps",
       graphml("<key id='i' for='edge' attr.name='__vko_incompatible_x' attr.type='int'/>" + kTypedKeys,
               "<node id='a'><data key='n'>1</data></node><edge source='a' target='b'><data key='w'>2</data></edge>"
               "<edge source='b' target='c'><data key='i'>1</data></edge><edge source='c' target='d'/>"
               "<edge source='b' target='a'><data key='w'>4</data></edge><node id='e'/>"),
       Ends::store},
      {"edge tags the text skim cannot read ahead, a text cut inside a tag",
       graphml(kTypedKeys, "<edge source=\"a&amp;b\" target='c'/><edgeX source='p' target='q'/><edge "
                           "target='c' source='d'/><edge source='e' target=\"f'/>") +
           "<edge source='a' target='b'/><edge source='a' targ",
       Ends::rows},
      {"edge ids on parallel edges, an id key with a default, ids beside weights and flags",
       graphml("<key id='d' for='edge' attr.name='id' attr.type='string'><default>D</default></key>" + kTypedKeys,
               "<edge id='x' source='a' target='b'><data key='w'>2</data></edge><edge source='b' target='a' id='y'/>"
               "<edge source='a' target='b'/><edge source='b' target='c'><data key='f'>true</data></edge>"
               "<edge source='c' target='d' id='z'><data key='d'>from data</data><data key='w'>4</data></edge>"),
       Ends::rows},
      {"missing ids and endpoints, a hyperedge",
       graphml("", "<node/><node id=''/><edge source='a'/><hyperedge/><edge source='a' target='b'/>"), Ends::rows},
  };
  for (const Doc& doc : docs) {
    // Each document is read in both modes, since one that hardened reads with warnings may be
    // refused by strict.
    for (const auto mode : {CompatibilityMode::hardened, CompatibilityMode::strict}) {
      expect_same_read(doc, mode, &EdgeListEngine::read_graphml, &EdgeListEngine::read_graphml_rows);
    }
  }
}

// Wraps a body in a GEXF document with fixed attribute tables. Unlike graphml(), it takes no keys,
// so cases that need other declarations spell out the whole document.
std::string gexf(const std::string& body) {
  // The ids 0 and 1 are declared for nodes and again for edges with other titles: 0 is size on a
  // node and kind on an edge. A reader that ignored the class would mix them up. Id 2 exists for
  // edges only and carries the name that the store refuses.
  return "<?xml version='1.0'?><gexf version='1.2'><graph defaultedgetype='undirected' name='G'>"
         "<attributes class='node'><attribute id='0' title='size' type='integer'/>"
         "<attribute id='1' title='color' type='string'/></attributes>"
         "<attributes class='edge'><attribute id='0' title='kind' type='string'/>"
         "<attribute id='1' title='ok' type='boolean'/>"
         "<attribute id='2' title='__vko_incompatible_t' type='integer'/></attributes>" +
         body + "</graph></gexf>";
}

TEST(GexfRows, SameOutcomeAsTheStore) {
  // The tag attributes id and weight can meet an attvalue of the same title, as with e1, whose
  // declared id is 9. The weights include text that is no number, 1e400, which is beyond the range
  // of a double, and a negative zero. Both documents that end in the store use attvalue 2 on the
  // edge from b to c, with one edge before it and two after it.
  const Doc docs[] = {
      {"empty graph", gexf(""), Ends::rows},
      {"labels, typed values, weights, edges making their endpoints",
       gexf("<nodes><node id='a' label='A'><attvalues><attvalue for='0' value='3'/></attvalues></node>"
            "<node id='b'/></nodes><edges><edge id='0' source='a' target='b' weight='2.5'>"
            "<attvalues><attvalue for='0' value='k'/><attvalue for='1' value='true'/></attvalues></edge>"
            "<edge id='1' source='b' target='z' label='L' weight='heavy'/><edge source='y' target='x'/></edges>"),
       Ends::rows},
      {"parallel edges both ways, a self-loop, a node named again",
       gexf("<nodes><node id='a' label='A'/><node id='a' label='B'/></nodes><edges>"
            "<edge source='a' target='b' weight='1'/><edge source='b' target='a' weight='2'/>"
            "<edge source='c' target='c'/><edge source='c' target='a'/></edges>"),
       Ends::rows},
      {"a value that fails its type, an undeclared key, a class mismatch",
       gexf("<nodes><node id='a'><attvalues><attvalue for='0' value='x'/><attvalue for='9' value='1'/>"
            "</attvalues></node></nodes><edges><edge source='a' target='b'><attvalues>"
            "<attvalue for='1' value='maybe'/></attvalues></edge></edges>"),
       Ends::rows},
      {"an XML error halfway",
       gexf("<nodes><node id='a'/><node id='b'></nod></nodes><edges><edge source='a' target='b'/></edges>"),
       Ends::rows},
      {"missing ids and endpoints", gexf("<nodes><node/><node label='x'></node></nodes><edges><edge source='a'/>"
                                         "<edge source='a' target='b'/></edges>"),
       Ends::rows},
      {"ids and weights of the tag replaced by attvalues, an id given by an attvalue alone",
       "<gexf><graph defaultedgetype='undirected'><attributes class='edge'>"
       "<attribute id='i' title='id' type='integer'/><attribute id='w' title='weight' type='string'/>"
       "<attribute id='k' title='kind' type='string'/></attributes><edges>"
       "<edge id='e1' source='a' target='b' weight='2'><attvalues><attvalue for='i' value='9'/></attvalues></edge>"
       "<edge id='e2' source='b' target='c' weight='3'><attvalues><attvalue for='w' value='w'/></attvalues></edge>"
       "<edge source='c' target='d'><attvalues><attvalue for='i' value='5'/></attvalues></edge>"
       "<edge id='e&amp;4' source='d' target='e' weight='x&amp;y'/><edge source='e' target='f' weight='1e400'/>"
       "<edge id='' source='f' target='g' weight='-0.0'><attvalues><attvalue for='k' value='q'/></attvalues>"
       "</edge><edge id='e7' source='g' target='g' label='L'/><edge id='e8' source='g' target='a' weight='7'/>"
       "</edges></graph></gexf>",
       Ends::rows},
      {"ids and weights beside a second name: the column holds maps",
       gexf("<edges><edge id='0' source='a' target='b' weight='1'/><edge id='1' source='b' target='c' weight='2'>"
            "<attvalues><attvalue for='0' value='k'/></attvalues></edge><edge source='c' target='d' weight='3'/>"
            "<edge id='3' source='d' target='e'/></edges>"),
       Ends::rows},
      {"an id or a weight refused with its edge, the ids read before moving into the store",
       gexf("<edges><edge id='0' source='a' target='b' weight='1'/><edge id='1' source='b' target='c'>"
            "<attvalues><attvalue for='2' value='1'/></attvalues></edge><edge id='2' source='c' target='d' "
            "weight='3'/><edge source='b' target='a' id='again'/></edges>"),
       Ends::store},
      {"an edge the store refuses, then more steps",
       gexf("<nodes><node id='a'/></nodes><edges><edge source='a' target='b'/><edge source='b' target='c'>"
            "<attvalues><attvalue for='2' value='1'/></attvalues></edge><edge source='c' target='d'/>"
            "<edge source='b' target='a' weight='3'/></edges>"),
       Ends::store},
  };
  for (const Doc& doc : docs) {
    // The expected ending in the table applies to the hardened pass; the strict pass compares the
    // outcomes alone.
    for (const auto mode : {CompatibilityMode::hardened, CompatibilityMode::strict}) {
      expect_same_read(doc, mode, &EdgeListEngine::read_gexf, &EdgeListEngine::read_gexf_rows);
    }
  }
}

// Seeded documents: many nodes and edges (the staged tables grow), repeated
// pairs, loops, nodes named only by edges, nodes named after their edges.
TEST(GraphmlRows, SeededDocumentsAsTheStore) {
  // The seed is fixed and the state runs on through all rounds, so adding or removing one draw
  // changes every document after it.
  std::uint64_t x = 0x2545F4914F6CDD1DULL;
  // Returns a number from 0 to below - 1, taken from the upper 31 bits of the state. below must
  // not be zero, as it is the divisor.
  const auto next = [&](std::uint64_t below) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (x >> 33) % below;
  };
  for (int round = 0; round < 12; ++round) {
    // Adding 2 keeps at least two names and keeps the divisor of the later draws above zero. The
    // first six rounds use 2 to 9 names, which forces many repeated pairs and loops; the others
    // use up to 401, which makes larger tables.
    const std::uint64_t names = 2 + next(round < 6 ? 8 : 400);
    std::string graph_body, gexf_nodes, gexf_edges;
    // Up to 29 steps in the small rounds and up to 2999 in the large ones. A draw of 0 is allowed
    // and gives an empty graph.
    for (std::uint64_t step = next(round < 6 ? 30 : 3000); step > 0; --step) {
      const std::string u = "n" + std::to_string(next(names));
      // About one step in four names a node; the others add an edge, whose ends may not have been
      // named yet.
      if (next(4) == 0) {
        // The value is drawn separately for each format, so the two documents share their names
        // but not their data.
        graph_body += "<node id='" + u + "'><data key='n'>" + std::to_string(next(9)) + "</data></node>";
        gexf_nodes += "<node id='" + u + "' label='" + std::to_string(next(9)) + "'/>";
        continue;
      }
      const std::string v = "n" + std::to_string(next(names));
      // Gives 0.5 to 4.5. These halves are exact in binary, so the weights do not depend on
      // rounding.
      const std::string w = std::to_string(next(5)) + ".5";
      graph_body += "<edge source='" + u + "' target='" + v + "'>" +
                    (next(3) == 0 ? std::string() : "<data key='w'>" + w + "</data>") + "</edge>";
      // Whether the weight is given is drawn anew here, apart from the GraphML edge. Ids come from
      // only 99 values and so can repeat between edges.
      gexf_edges += "<edge source='" + u + "' target='" + v + "'" + (next(3) == 0 ? "" : " weight='" + w + "'") +
                    (next(2) == 0 ? "" : " id='" + std::to_string(next(99)) + "'") + "/>";
    }
    const Doc a{"seeded graphml", graphml(kTypedKeys, graph_body), Ends::rows};
    // GEXF gathers its nodes ahead of its edges, while the GraphML body keeps them mixed in the
    // order drawn. Only the GraphML document can therefore name a node after an edge that already
    // used it.
    const Doc b{"seeded gexf", gexf("<nodes>" + gexf_nodes + "</nodes><edges>" + gexf_edges + "</edges>"), Ends::rows};
    // Only hardened mode is run, and both documents must end in rows, since nothing in them is
    // refused by the store.
    expect_same_read(a, CompatibilityMode::hardened, &EdgeListEngine::read_graphml, &EdgeListEngine::read_graphml_rows);
    expect_same_read(b, CompatibilityMode::hardened, &EdgeListEngine::read_gexf, &EdgeListEngine::read_gexf_rows);
  }
}

}  // namespace
}  // namespace vko_readwrite
