// The engine's edge-list reader, with and without rows.
#include "fuzz_common.hpp"

// Reads the input twice in each chosen mode, each time on a fresh engine, and aborts unless both
// reads agree on failure and message, or on graph and warnings.
FUZZ_ENTRY(edgelist) {
  using namespace vko_readwrite;
  const std::string_view text = vko_fuzz::text_of(data, size);
  for (auto mode : vko_fuzz::modes_of(size)) {
    EdgeListEngine engine(mode);
    EdgeRows rows;
    const auto with_rows = engine.read_edgelist_rows(text, &rows);
    EdgeListEngine plain_engine(mode);
    const auto plain = plain_engine.read_edgelist(text);
    const auto* a = vko_fuzz::report_of(with_rows);
    const auto* b = vko_fuzz::report_of(plain);
    FUZZ_CHECK((a == nullptr) == (b == nullptr));
    if (b == nullptr) {
      // Both reads failed here, as the check above rules out only one failing.
      FUZZ_CHECK(std::get<ReadWriteError>(with_rows).message() == std::get<ReadWriteError>(plain).message());
      continue;
    }
    vko_fuzz::check_graph(b->graph);
    const std::string canon = vko_fuzz::canon_graph(GraphRead(b->graph));
    // When the rows are not filled, the first read's graph is in its report's store, so that is
    // compared instead.
    if (rows.filled) {
      vko_fuzz::check_rows(rows);
      FUZZ_CHECK(vko_fuzz::canon_rows(rows) == canon);
    } else {
      vko_fuzz::check_graph(a->graph);
      FUZZ_CHECK(vko_fuzz::canon_graph(GraphRead(a->graph)) == canon);
    }
    FUZZ_CHECK(a->warnings == b->warnings);
  }
  return 0;
}
