// The engine's JSON graph document: the undirected reader with and without
// rows, the directed reader, then the writer's document read back.
#include "fuzz_common.hpp"
#include "readwrite/json_graph.hpp"
#include "readwrite/utf8.hpp"

namespace {

using namespace vko_readwrite;

struct JsonGraph {
  bool ok = false;
  std::string canon, names, graph_attrs, written;
};

JsonGraph read_undirected(vko_runtime::CompatibilityMode mode, std::string_view text) {
  JsonGraph out;
  EdgeListEngine engine(mode);
  EdgeRows rows;
  const auto with_rows = read_json_graph_rows(engine, text, &rows);
  EdgeListEngine plain_engine(mode);
  const auto plain = plain_engine.read_json_graph(text);
  const auto* a = vko_fuzz::report_of(with_rows);
  const auto* b = vko_fuzz::report_of(plain);
  FUZZ_CHECK((a == nullptr) == (b == nullptr));
  if (b == nullptr) {
    FUZZ_CHECK(std::get<ReadWriteError>(with_rows).message() == std::get<ReadWriteError>(plain).message());
    return out;
  }
  vko_fuzz::check_graph(b->graph);
  const GraphRead read(b->graph);
  out.ok = true;
  out.canon = vko_fuzz::canon_graph(read);
  out.names = vko_fuzz::canon_graph(read, false);
  vko_fuzz::canon_map(out.graph_attrs, b->graph_attrs);
  if (rows.filled) {
    vko_fuzz::check_rows(rows);
    FUZZ_CHECK(vko_fuzz::canon_rows(rows) == out.canon);
  } else {
    vko_fuzz::check_graph(a->graph);
    FUZZ_CHECK(vko_fuzz::canon_graph(GraphRead(a->graph)) == out.canon);
  }
  std::string attrs;
  vko_fuzz::canon_map(attrs, a->graph_attrs);
  FUZZ_CHECK(attrs == out.graph_attrs);
  FUZZ_CHECK(a->warnings == b->warnings);
  EdgeListEngine writer(vko_runtime::CompatibilityMode::hardened);
  out.written = vko_fuzz::value_of(writer.write_json_graph_with_graph_attrs(b->graph, b->graph_attrs));
  vko_fuzz::note("written", out.written);
  return out;
}

JsonGraph read_directed(vko_runtime::CompatibilityMode mode, std::string_view text) {
  JsonGraph out;
  EdgeListEngine engine(mode);
  const auto r = engine.read_digraph_json_graph(text);
  const auto* report = vko_fuzz::report_of(r);
  if (report == nullptr) return out;
  vko_fuzz::check_digraph(report->graph);
  const DiGraphRead read(report->graph);
  out.ok = true;
  out.canon = vko_fuzz::canon_graph(read);
  out.names = vko_fuzz::canon_graph(read, false);
  vko_fuzz::canon_map(out.graph_attrs, report->graph_attrs);
  EdgeListEngine writer(vko_runtime::CompatibilityMode::hardened);
  out.written = vko_fuzz::value_of(writer.write_digraph_json_graph_with_graph_attrs(report->graph, report->graph_attrs));
  vko_fuzz::note("written", out.written);
  return out;
}

// The written document reads back with the same nodes in the same order
// and the same edges; a second round changes nothing more.
template <class Read>
bool round_trip(const JsonGraph& first, Read read) {
  if (!first.ok) return false;
  const JsonGraph second = read(vko_runtime::CompatibilityMode::strict, first.written);
  FUZZ_CHECK(second.ok);
  FUZZ_CHECK(second.names == first.names);
  const JsonGraph third = read(vko_runtime::CompatibilityMode::strict, second.written);
  FUZZ_CHECK(third.ok && third.canon == second.canon && third.graph_attrs == second.graph_attrs);
  FUZZ_CHECK(third.written == second.written);
  return true;
}

}  // namespace

FUZZ_ENTRY(json_graph) {
  const std::string_view text = vko_fuzz::text_of(data, size);
  // Text from Python is UTF-8; the round trip is checked for such text, once
  // per reader (the hardened read when the strict one failed).
  const bool utf8 = valid_utf8(text);
  bool undirected_done = !utf8, directed_done = !utf8;
  for (auto mode : vko_fuzz::modes_of(size)) {
    const JsonGraph u = read_undirected(mode, text);
    if (!undirected_done) undirected_done = round_trip(u, read_undirected);
    const JsonGraph d = read_directed(mode, text);
    if (!directed_done) directed_done = round_trip(d, read_directed);
  }
  return 0;
}
