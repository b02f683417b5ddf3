// Writes the seed inputs of every fuzz target from small graphs, through the
// library's own writers: empty graphs, isolated nodes, self-loops, every
// attribute kind (bool, int, float with its odd values, string, nested map),
// texts with markup characters and non-ASCII names.
//   vko_fuzz_seeds <corpus folder>
// Each target's seeds go to <corpus folder>/<target>/seed-<name>.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/json_graph.hpp"

namespace {

namespace fs = std::filesystem;
using vko_classes::Graph;
using vko_classes::digraph::DiGraph;
using vko_readwrite::EdgeListEngine;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// Builds five small samples, each as an undirected and a directed store, and writes them through
// the engine's writers into one folder per target. Hand-written texts and byte strings follow for
// the edge list, adjacency list, integer GML and sequence targets. main must set this path before
// the first put, which resolves its folder against it. A writer error ends the run in ok with
// status 1, and the seeds put before it stay on disk.
fs::path root;

// The folder is made on demand and an existing seed of the same name is overwritten, so the tool
// can run again over the same corpus. Binary mode keeps line feeds and zero bytes as they are.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = root / target;
  fs::create_directories(dir);
  std::ofstream(dir / ("seed-" + name), std::ios::binary) << bytes;
}

// The reference points into r. When r is a temporary, the caller must use or copy the value within
// the same full expression, as main does by passing it to put or by initialising a std::string
// from it.
template <class T>
const T& ok(const vko_readwrite::RwResult<T>& r) {
  if (const auto* e = std::get_if<vko_readwrite::ReadWriteError>(&r)) {
    std::fprintf(stderr, "writer failed: %s\n", e->message().c_str());
    std::exit(1);
  }
  return std::get<T>(r);
}

AttrMap every_kind() {
  AttrMap nested{{"depth", RoveVazir(1)}, {"inner", RoveVazir(AttrMap{{"x", RoveVazir(0.5)}})}};
  // The value of "big" is 2^53 + 1, which a double cannot hold, so passing it through one would
  // change it to 9007199254740992. -0.0 compares equal to 0.0 and differs only in its sign. "map"
  // holds a second map, so its nesting goes two levels deep.
  return AttrMap{{"flag", RoveVazir(true)},
                 {"count", RoveVazir(-42)},
                 {"big", RoveVazir(std::int64_t{9007199254740993})},
                 {"ratio", RoveVazir(0.1)},
                 {"tiny", RoveVazir(1e-7)},
                 {"huge", RoveVazir(1e21)},
                 {"negzero", RoveVazir(-0.0)},
                 {"text", RoveVazir("a <b> & \"c\" 'd'")},
                 {"unicode", RoveVazir("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82")},
                 {"map", RoveVazir(nested)}};
}

// JSON and its number syntax have no form for these three values, and NaN is unequal even to
// itself, so a comparison by == cannot confirm that it came back.
AttrMap odd_floats() {
  return AttrMap{{"nan", RoveVazir(std::numeric_limits<double>::quiet_NaN())},
                 {"inf", RoveVazir(std::numeric_limits<double>::infinity())},
                 {"ninf", RoveVazir(-std::numeric_limits<double>::infinity())}};
}

// g and d receive the same calls from fill, so the plain and "-directed" seeds of one sample
// differ only by the kind of store and its writer.
struct Sample {
  std::string name;
  Graph g{CompatibilityMode::strict};
  DiGraph d{CompatibilityMode::strict};
  AttrMap graph_attrs;
  bool plain_names = true;  // names without white space or "#"
};

// A template, so that one list of calls serves both Graph and DiGraph. Some nodes are named by
// edges alone, such as 1, 2 and 3 in case 2. A number outside 0 to 4 leaves the store as it was.
template <class Store>
void fill(Store& s, int which) {
  switch (which) {
    case 0:  // empty
      break;
    case 1:  // one isolated node
      s.add_node_with_attrs("solo", {});
      break;
    case 2:  // a path with weights, a self-loop, an isolated node
      (void)s.add_edge_with_attrs("1", "2", AttrMap{{"weight", RoveVazir(1.5)}});
      (void)s.add_edge_with_attrs("2", "3", AttrMap{{"weight", RoveVazir(2)}});
      (void)s.add_edge_with_attrs("3", "3", {});
      s.add_node_with_attrs("4", {});
      break;
    case 3:  // every attribute kind on nodes and edges, non-ASCII names
      // A hex escape takes in every hex digit after it. The letters l and m end the escapes here;
      // a letter from a to f in their place would be swallowed into the byte. The edges below must
      // repeat the name byte for byte to reach this node.
      s.add_node_with_attrs("\xc3\xa9l\xc3\xa9ment", every_kind());
      s.add_node_with_attrs("\xe6\x9d\xb1\xe4\xba\xac", AttrMap{{"label", RoveVazir("east")}});
      (void)s.add_edge_with_attrs("\xc3\xa9l\xc3\xa9ment", "\xe6\x9d\xb1\xe4\xba\xac", every_kind());
      (void)s.add_edge_with_attrs("\xe6\x9d\xb1\xe4\xba\xac", "x", AttrMap{{"id", RoveVazir("e7")}, {"weight", RoveVazir(3.25)}});
      break;
    case 4:  // markup in names, odd floats
      s.add_node_with_attrs("<a&b>", odd_floats());
      (void)s.add_edge_with_attrs("<a&b>", "\"q\"", odd_floats());
      (void)s.add_edge_with_attrs("\"q\"", "tab\there", AttrMap{{"s", RoveVazir(" padded ")}});
      break;
  }
}

std::vector<Sample> samples() {
  std::vector<Sample> out;
  const char* names[] = {"empty", "solo", "path", "kinds", "markup"};
  // The index ties a name to its case in fill and to the graph attributes below, so a new sample
  // needs a new name, a new case and a higher bound together.
  for (int i = 0; i < 5; ++i) {
    Sample s;
    s.name = names[i];
    fill(s.g, i);
    fill(s.d, i);
    // Samples 0 to 2 keep an empty map, so the writers also run without graph attributes.
    if (i == 3) s.graph_attrs = AttrMap{{"name", RoveVazir("kinds")}, {"year", RoveVazir(2024)}};
    if (i == 4) {
      s.graph_attrs = AttrMap{{"name", RoveVazir("m&m")}, {"node_default", RoveVazir(AttrMap{{"color", RoveVazir("red")}})}};
      s.plain_names = false;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The edge list's text of a store: "left right" and the map as name=value
// pairs joined by ";", with the reader's escapes.
std::string edgelist_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      // The percent sign must be escaped as well, or a literal "%20" in a value would look like an
      // escaped space. For example "a=b 1%" becomes "a%3Db%201%25".
      case '%': out += "%25"; break;
      case ' ': out += "%20"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      case '#': out += "%23"; break;
      case ';': out += "%3B"; break;
      case '=': out += "%3D"; break;
      default: out += c;
    }
  }
  return out;
}
// Only edges are walked, so an isolated node leaves no trace, and the "empty" and "solo" samples
// both give an empty text. An edge without attributes ends after its right name: the self-loop of
// "path" is just "3 3".
std::string edgelist_text(const Graph& g) {
  std::string out;
  for (const auto& e : vko_readwrite::GraphRead(g).edges_ordered()) {
    out += e.left + " " + e.right;
    if (!e.attrs.empty()) {
      out += ' ';
      bool first = true;
      for (const auto& [k, v] : e.attrs) {
        if (!first) out += ';';
        first = false;
        out += edgelist_escape(k) + "=" + edgelist_escape(v.as_str());
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  root = argv[1];
  // The loop keeps the returned vector alive until it ends, so the stores behind gr and dr stay
  // valid through each pass.
  for (Sample& s : samples()) {
    EdgeListEngine e(CompatibilityMode::hardened);
    const vko_readwrite::GraphRead gr(s.g);
    const vko_readwrite::DiGraphRead dr(s.d);
    put("graphml", s.name, ok(e.write_graphml_with_graph_attrs(s.g, s.graph_attrs)));
    put("graphml", s.name + "-directed", ok(e.write_digraph_graphml_with_graph_attrs(s.d, s.graph_attrs)));
    put("gexf", s.name, ok(e.write_gexf_with_graph_attrs(s.g, s.graph_attrs)));
    put("gexf", s.name + "-directed", ok(e.write_digraph_gexf_with_graph_attrs(s.d, s.graph_attrs)));
    // The text is copied out of the result, which is gone after this statement, because two
    // targets receive it. The last argument goes with the kind of read: false for gr, true for dr.
    const std::string gml = ok(e.write_gml_impl(gr, s.graph_attrs, false));
    const std::string digml = ok(e.write_gml_impl(dr, s.graph_attrs, true));
    for (const char* t : {"gml", "gml_parser"}) {
      put(t, s.name, gml);
      put(t, s.name + "-directed", digml);
    }
    const std::string json = ok(e.write_json_graph_with_graph_attrs(s.g, s.graph_attrs));
    const std::string dijson = ok(e.write_digraph_json_graph_with_graph_attrs(s.d, s.graph_attrs));
    for (const char* t : {"json_graph", "node_link"}) {
      put(t, s.name, json);
      put(t, s.name + "-directed", dijson);
    }
    put("edgelist", s.name, edgelist_text(s.g));
    // An adjacency line separates names by white space, so a name such as "tab\there" would fall
    // apart into two.
    if (s.plain_names) {
      put("adjlist", s.name, ok(e.write_adjlist(s.g)));
      put("adjlist", s.name + "-directed", ok(e.write_digraph_adjlist(s.d)));
    }
  }
  // The integer-node GML writers.
  {
    // Four nodes but edges only among 0, 1 and 2, which leaves node 3 isolated beside a triangle.
    Graph g = Graph::with_int_edges(CompatibilityMode::strict, 4, {{0, 1}, {1, 2}, {2, 0}});
    EdgeListEngine e(CompatibilityMode::hardened);
    put("gml", "int-nodes", ok(e.write_plexanth_int_noattr_gml(g)));
    put("gml", "int-edges", ok(e.write_plexanth_int_edge_attrs_gml(g)));
  }
  // The fast edge list's three layouts; the chunked target's first byte
  // picks the layout and the chunk count.
  const std::string plain = "1 2\n2 3\n3 1\n# a comment\nalpha beta\n\xc3\xa9 \xe6\x97\xa5\n";
  const std::string data_true = "1 2 {}\n2 3\n3 1 {}\n";
  const std::string weighted = "1 2 0.5\n2 3 1e-3\n3 1 -7\n4 5\n";
  put("edgelist_fast", "plain", plain);
  put("edgelist_fast", "data-true", data_true);
  put("edgelist_fast", "weighted", weighted);
  put("edgelist_fast", "empty", "");
  put("edgelist_chunked", "plain", std::string(1, '\x01') + plain + plain);
  put("edgelist_chunked", "data-true", std::string(1, '\x03') + data_true + data_true + data_true);
  put("edgelist_chunked", "weighted", std::string(1, '\x08') + weighted + weighted);
  put("adjlist", "fast", "a b c\nb c\n# skipped\nd\n");
  // Pruefer sequences: a value per byte, per two bytes, per eight bytes.
  put("prufer", "star", std::string("\x00\x03\x03\x03", 4));
  // The first byte modulo 3 gives the width, here 0 for one byte per value. The sequence 1, 2, 3,
  // 4 has n = 6 and decodes to the path 0-1-2-3-4-5. The explicit length is needed because a
  // string built from the bare literal would stop at its first zero byte.
  put("prufer", "path", std::string("\x00\x01\x02\x03\x04", 5));
  // No values after the width byte: n = 2, the smallest tree, with the single edge 0-1.
  put("prufer", "two", std::string("\x00", 1));
  // Width byte 1 means two bytes per value, low byte first: 2, 0, 1, all below n = 5.
  put("prufer", "wide", std::string("\x01\x02\x00\x00\x00\x01\x00", 7));
  // Width byte 2 means eight bytes per value. The single value 9 gives n = 3, so it lies outside 0
  // to 2 and takes the decoder's error path.
  put("prufer", "out-of-range", std::string("\x02\x09\x00\x00\x00\x00\x00\x00\x00", 9));
  return 0;
}
