// The GML readers: the read the module runs (declared direction, rows of an
// undirected read) against the pre-scan and each reader on the token list,
// the streamed read against the read of the whole list, then the writer's
// text read back.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "fuzz_common.hpp"
#include "readwrite/gml.hpp"
#include "readwrite/utf8.hpp"

namespace {

using namespace vko_readwrite;

// The declared read's graph: its canonical text, names only, graph
// attributes, direction; the writer's text of it. Nothing on an error.
struct GmlGraph {
  bool ok = false;
  bool directed = false;
  bool plain_keys = false;
  // A graph attribute whose value is the word "directed": the direction
  // scan takes the first such word in the graph block as the key, key or
  // value, so the written text declares a direction of its own.
  bool directed_word = false;
  std::string canon, names, graph_attrs, written;
};

// The writer puts keys down verbatim: its text reads back as written only
// where every key, at every depth, is a plain word that no block rule takes.
bool plain_key(std::string_view key) {
  static constexpr std::string_view kTaken[] = {"id", "label", "source", "target", "node",
                                                "edge", "directed", "graph"};
  if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return std::find(std::begin(kTaken), std::end(kTaken), key) == std::end(kTaken);
}
bool plain_keys(const vko_runtime::AttrMap& m) {
  for (const auto& [key, value] : m) {
    if (!plain_key(key)) return false;
    if (const auto* inner = value.if_map(); inner != nullptr && !plain_keys(*inner)) return false;
  }
  return true;
}
bool plain_keys(const GraphLikeRead& g, const vko_runtime::AttrMap& graph_attrs) {
  if (!plain_keys(graph_attrs)) return false;
  for (std::size_t i = 0; i < g.nodes_ordered().size(); ++i)
    if (!plain_keys(g.node_attrs_at(i))) return false;
  for (const auto& e : g.edges_ordered())
    if (!plain_keys(e.attrs)) return false;
  return true;
}

template <class Report, class Read>
void take(GmlGraph& out, const Report& report, bool directed, bool write_back) {
  const Read read(report.graph);
  out.ok = true;
  out.directed = directed;
  out.canon = vko_fuzz::canon_graph(read);
  out.names = vko_fuzz::canon_graph(read, false);
  vko_fuzz::canon_map(out.graph_attrs, report.graph_attrs);
  out.plain_keys = plain_keys(read, report.graph_attrs);
  for (const auto& [key, value] : report.graph_attrs)
    if (const std::string* s = value.if_string(); s != nullptr && *s == "directed") out.directed_word = true;
  if (!write_back) return;
  EdgeListEngine writer(vko_runtime::CompatibilityMode::hardened);
  out.written = vko_fuzz::value_of(writer.write_gml_impl(read, report.graph_attrs, directed));
  vko_fuzz::note("written", out.written);
}

GmlGraph read_declared(vko_runtime::CompatibilityMode mode, std::string_view text, bool write_back) {
  GmlGraph out;
  EdgeListEngine engine(mode);
  EdgeRows rows;
  const GmlRead got = engine.read_declared_gml(text, &rows);

  // The same text split once, the pre-scan and the reader it picks.
  const GmlTokens toks = gml_tokenize(text);
  EdgeListEngine scan_engine(mode);
  const auto declared = scan_engine.gml_declares_directed(toks);
  EdgeListEngine text_engine(mode);
  const auto from_text = text_engine.gml_declares_directed(text);
  if (const auto* refused = std::get_if<ReadWriteError>(&declared)) {
    // A direction value the mode refuses ends the read there.
    const auto* error = std::get_if<ReadWriteError>(&got);
    FUZZ_CHECK(error != nullptr && error->message() == refused->message());
    FUZZ_CHECK(std::holds_alternative<ReadWriteError>(from_text));
    return out;
  }
  const bool directed = std::get<bool>(declared);
  FUZZ_CHECK(std::holds_alternative<bool>(from_text) && std::get<bool>(from_text) == directed);
  if (directed) {
    FUZZ_CHECK(!std::holds_alternative<ReadWriteReport>(got));
    EdgeListEngine e(mode);
    const auto r = e.read_digraph_gml(toks);
    const auto* plain = vko_fuzz::report_of(r);
    if (const auto* error = std::get_if<ReadWriteError>(&got)) {
      FUZZ_CHECK(plain == nullptr);
      FUZZ_CHECK(error->message() == std::get<ReadWriteError>(r).message());
      return out;
    }
    FUZZ_CHECK(plain != nullptr);
    const auto& report = std::get<DiReadWriteReport>(got);
    vko_fuzz::check_digraph(report.graph);
    FUZZ_CHECK(report.warnings == plain->warnings);
    take<DiReadWriteReport, DiGraphRead>(out, report, true, write_back);
    FUZZ_CHECK(vko_fuzz::canon_graph(DiGraphRead(plain->graph)) == out.canon);
    return out;
  }
  FUZZ_CHECK(!std::holds_alternative<DiReadWriteReport>(got));
  EdgeListEngine e(mode);
  const auto r = e.read_gml(toks);
  const auto* plain = vko_fuzz::report_of(r);
  if (const auto* error = std::get_if<ReadWriteError>(&got)) {
    FUZZ_CHECK(plain == nullptr);
    FUZZ_CHECK(error->message() == std::get<ReadWriteError>(r).message());
    return out;
  }
  FUZZ_CHECK(plain != nullptr);
  vko_fuzz::check_graph(plain->graph);
  const auto& report = std::get<ReadWriteReport>(got);
  FUZZ_CHECK(report.warnings == plain->warnings);
  take<ReadWriteReport, GraphRead>(out, *plain, false, write_back);
  if (rows.filled) {
    vko_fuzz::check_rows(rows);
    FUZZ_CHECK(vko_fuzz::canon_rows(rows) == out.canon);
  } else {
    vko_fuzz::check_graph(report.graph);
    FUZZ_CHECK(vko_fuzz::canon_graph(GraphRead(report.graph)) == out.canon);
  }
  std::string attrs;
  vko_fuzz::canon_map(attrs, report.graph_attrs);
  FUZZ_CHECK(attrs == out.graph_attrs);
  return out;
}

// The undirected read of the text as a stream and of its token list agree.
void check_stream(vko_runtime::CompatibilityMode mode, std::string_view text) {
  EdgeListEngine list_engine(mode);
  EdgeRows list_rows;
  const GmlTokens toks = gml_tokenize(text);
  const auto from_list = list_engine.read_gml_rows(toks, &list_rows);
  EdgeListEngine stream_engine(mode);
  EdgeRows stream_rows;
  const auto from_stream = stream_engine.read_gml_rows(text, gml_text_scan(text).brackets, &stream_rows);
  const auto* a = vko_fuzz::report_of(from_list);
  const auto* b = vko_fuzz::report_of(from_stream);
  FUZZ_CHECK((a == nullptr) == (b == nullptr));
  if (a == nullptr) {
    FUZZ_CHECK(std::get<ReadWriteError>(from_list).message() == std::get<ReadWriteError>(from_stream).message());
    return;
  }
  FUZZ_CHECK(a->warnings == b->warnings);
  const std::string ca = list_rows.filled ? vko_fuzz::canon_rows(list_rows) : vko_fuzz::canon_graph(GraphRead(a->graph));
  const std::string cb =
      stream_rows.filled ? vko_fuzz::canon_rows(stream_rows) : vko_fuzz::canon_graph(GraphRead(b->graph));
  FUZZ_CHECK(ca == cb);
  // The digraph reader on any text keeps its store sound.
  EdgeListEngine di_engine(mode);
  const auto di = di_engine.read_digraph_gml(text);
  if (const auto* report = vko_fuzz::report_of(di)) vko_fuzz::check_digraph(report->graph);
}

}  // namespace

FUZZ_ENTRY(gml) {
  const std::string_view text = vko_fuzz::text_of(data, size);
  // Text from Python is UTF-8; the round trip is checked for such text, once
  // (the hardened read when the strict one failed).
  bool round_tripped = !valid_utf8(text);
  for (auto mode : vko_fuzz::modes_of(size)) {
    check_stream(mode, text);
    const GmlGraph first = read_declared(mode, text, !round_tripped);
    if (!first.ok || round_tripped) continue;
    round_tripped = true;
    // A backslash in a written string, a key that is no plain word (or one
    // a block rule takes) and a graph value "directed" do not read back as
    // written.
    if (first.written.find('\\') != std::string::npos || !first.plain_keys || first.directed_word) continue;
    const GmlGraph second = read_declared(vko_runtime::CompatibilityMode::strict, first.written, true);
    FUZZ_CHECK(second.ok);
    FUZZ_CHECK(second.directed == first.directed);
    FUZZ_CHECK(second.names == first.names);
    const GmlGraph third = read_declared(vko_runtime::CompatibilityMode::strict, second.written, false);
    FUZZ_CHECK(third.ok && third.canon == second.canon && third.graph_attrs == second.graph_attrs);
  }
  return 0;
}
