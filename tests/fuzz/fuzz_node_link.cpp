// The node-link reading: the two skims of the top-level flags, and the
// reader they choose, as the module chooses it.
#include "fuzz_common.hpp"
#include "readwrite/json_graph.hpp"

// Scans the text's top-level flags twice, a quick skim and a full scan, and checks that the two
// agree. In each mode those flags then decide whether the text is skipped, read as a directed
// graph or read as rows. A reader error ends only that mode's pass.
FUZZ_ENTRY(node_link) {
  using namespace vko_readwrite;
  using Flag = JsonTopLevelFlags::Flag;
  const std::string_view text = vko_fuzz::text_of(data, size);
  const bool surely_unset = json_flags_surely_unset(text);
  const JsonTopLevelFlags flags = json_top_level_flags(text);
  FUZZ_CHECK(flags.valid || !flags.is_object);
  if (flags.is_object) {
    // The skim may answer false for any document, but true binds it: "directed": true with
    // surely_unset set aborts here.
    FUZZ_CHECK(!surely_unset || (flags.multigraph == Flag::absent || flags.multigraph == Flag::is_false));
    FUZZ_CHECK(!surely_unset || (flags.directed == Flag::absent || flags.directed == Flag::is_false));
  }
  for (auto mode : vko_fuzz::modes_of(size)) {
    EdgeListEngine engine(mode);
    if (flags.is_object && flags.multigraph != Flag::absent && flags.multigraph != Flag::is_false) continue;
    if (flags.is_object && flags.directed == Flag::not_bool) continue;
    if (flags.is_object && flags.directed == Flag::is_true) {
      const auto r = engine.read_digraph_json_graph(text);
      if (const auto* report = vko_fuzz::report_of(r)) vko_fuzz::check_digraph(report->graph);
      continue;
    }
    EdgeRows rows;
    const auto r = read_json_graph_rows(engine, text, &rows);
    const auto* report = vko_fuzz::report_of(r);
    if (report == nullptr) continue;
    // With rows filled, the rows are checked in place of the report's graph.
    if (rows.filled) {
      vko_fuzz::check_rows(rows);
    } else {
      vko_fuzz::check_graph(report->graph);
    }
  }
  return 0;
}
