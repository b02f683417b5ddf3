// The GraphML and GEXF targets: one body over the engine's operations of a
// format, run in both modes as the module runs them (direction pre-scan,
// then the matching reader), and beside that every reader alone.
#pragma once

#include <string>
#include <variant>

#include "fuzz_common.hpp"
#include "readwrite/utf8.hpp"

namespace vko_fuzz {

struct XmlFormat {
  using Engine = vko_readwrite::EdgeListEngine;
  using Report = vko_readwrite::ReadWriteReport;
  using DiReport = vko_readwrite::DiReadWriteReport;
  vko_readwrite::RwResult<vko_readwrite::DirectionFlag> (Engine::*flag)(std::string_view);
  vko_readwrite::RwResult<Report> (Engine::*read)(std::string_view);
  vko_readwrite::RwResult<Report> (Engine::*read_rows)(std::string_view, vko_readwrite::EdgeRows*);
  vko_readwrite::RwResult<DiReport> (Engine::*read_directed)(std::string_view);
  vko_readwrite::RwResult<std::string> (Engine::*write)(const vko_classes::Graph&, const vko_runtime::AttrMap&);
  vko_readwrite::RwResult<std::string> (Engine::*write_directed)(const vko_classes::digraph::DiGraph&,
                                                                  const vko_runtime::AttrMap&);
};

// What the module would make of `text`: the graph's canonical text, its
// graph attributes' and whether it is directed; or nothing on an error.
struct XmlRead {
  bool ok = false;
  bool directed = false;
  std::string canon;
  std::string names;  // canonical text without attributes
  std::string graph_attrs;
  std::string written;  // the text the writer gives for it
  bool reserved = false;  // has_reserved_edge_attr: no round trip
};

inline XmlRead xml_read(const XmlFormat& f, vko_runtime::CompatibilityMode mode, std::string_view text,
                        bool write_back) {
  XmlRead out;
  vko_readwrite::EdgeListEngine engine(mode);
  auto flag = (engine.*f.flag)(text);
  if (std::holds_alternative<vko_readwrite::ReadWriteError>(flag)) return out;
  out.directed = std::get<vko_readwrite::DirectionFlag>(flag).directed.value_or(false);
  if (out.directed) {
    auto r = (engine.*f.read_directed)(text);
    const auto* report = report_of(r);
    if (report == nullptr) return out;
    check_digraph(report->graph);
    const vko_readwrite::DiGraphRead read(report->graph);
    out.canon = canon_graph(read);
    out.names = canon_graph(read, false);
    out.reserved = has_reserved_edge_attr(read);
    canon_map(out.graph_attrs, report->graph_attrs);
    if (write_back) {
      vko_readwrite::EdgeListEngine writer(vko_runtime::CompatibilityMode::hardened);
      out.written = value_of((writer.*f.write_directed)(report->graph, report->graph_attrs));
      note("written", out.written);
    }
  } else {
    vko_readwrite::EdgeRows rows;
    auto r = (engine.*f.read_rows)(text, &rows);
    const auto* report = report_of(r);
    if (report == nullptr) return out;
    // The store the module would fill from the rows is the one the plain
    // reader builds.
    vko_readwrite::EdgeListEngine plain_engine(mode);
    auto plain = (plain_engine.*f.read)(text);
    const auto* plain_report = report_of(plain);
    FUZZ_CHECK(plain_report != nullptr);
    check_graph(plain_report->graph);
    const vko_readwrite::GraphRead read(plain_report->graph);
    out.canon = canon_graph(read);
    out.names = canon_graph(read, false);
    out.reserved = has_reserved_edge_attr(read);
    if (rows.filled) {
      check_rows(rows);
      FUZZ_CHECK(report->graph.node_count() == 0);
      FUZZ_CHECK(canon_rows(rows) == out.canon);
    } else {
      check_graph(report->graph);
      FUZZ_CHECK(canon_graph(vko_readwrite::GraphRead(report->graph)) == out.canon);
    }
    FUZZ_CHECK(report->warnings == plain_report->warnings);
    canon_map(out.graph_attrs, report->graph_attrs);
    std::string plain_attrs;
    canon_map(plain_attrs, plain_report->graph_attrs);
    FUZZ_CHECK(plain_attrs == out.graph_attrs);
    if (write_back) {
      vko_readwrite::EdgeListEngine writer(vko_runtime::CompatibilityMode::hardened);
      out.written = value_of((writer.*f.write)(plain_report->graph, plain_report->graph_attrs));
      note("written", out.written);
    }
  }
  out.ok = true;
  return out;
}

inline void xml_target(const XmlFormat& f, std::string_view text) {
  // Text from Python is UTF-8; the round trip is checked for such text, once
  // (the hardened read when the strict one failed).
  bool round_tripped = !vko_readwrite::valid_utf8(text);
  for (auto mode : modes_of(text.size())) {
    const XmlRead first = xml_read(f, mode, text, !round_tripped);
    // The reader of the other direction too, whatever the document declares.
    vko_readwrite::EdgeListEngine engine(mode);
    if (first.directed) {
      auto r = (engine.*f.read)(text);
      if (const auto* report = report_of(r)) check_graph(report->graph);
    } else {
      auto r = (engine.*f.read_directed)(text);
      if (const auto* report = report_of(r)) check_digraph(report->graph);
    }
    if (!first.ok || round_tripped) continue;
    round_tripped = true;
    if (first.reserved) continue;
    // The written document reads back in either mode as the same kind of
    // graph with the same nodes and edges; a second round gives the same
    // graph again, attributes and all.
    const XmlRead second = xml_read(f, vko_runtime::CompatibilityMode::strict, first.written, true);
    FUZZ_CHECK(second.ok);
    FUZZ_CHECK(second.directed == first.directed);
    FUZZ_CHECK(second.names == first.names);
    const XmlRead third = xml_read(f, vko_runtime::CompatibilityMode::strict, second.written, false);
    FUZZ_CHECK(third.ok);
    FUZZ_CHECK(third.canon == second.canon);
    FUZZ_CHECK(third.graph_attrs == second.graph_attrs);
  }
}

}  // namespace vko_fuzz
