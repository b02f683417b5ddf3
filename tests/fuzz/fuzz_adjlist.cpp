// The adjacency list: the engine's reader with and without rows, the writer's
// text read back, and the fast reader, which where it serves a text gives
// the engine's names and edges.
#include "fuzz_common.hpp"
#include "readwrite/fast_text.hpp"

namespace {

using namespace vko_readwrite;

// The engine's read of `text` (its store), checked against the rows read.
std::optional<ReadWriteReport> read(vko_runtime::CompatibilityMode mode, std::string_view text) {
  EdgeListEngine engine(mode);
  EdgeRows rows;
  auto with_rows = engine.read_adjlist_rows(text, &rows);
  EdgeListEngine plain_engine(mode);
  auto plain = plain_engine.read_adjlist(text);
  const auto* a = vko_fuzz::report_of(with_rows);
  const auto* b = vko_fuzz::report_of(plain);
  FUZZ_CHECK((a == nullptr) == (b == nullptr));
  if (b == nullptr) return std::nullopt;
  vko_fuzz::check_graph(b->graph);
  FUZZ_CHECK(b->warnings.empty() && a->warnings.empty());
  const std::string canon = vko_fuzz::canon_graph(GraphRead(b->graph));
  if (rows.filled) {
    vko_fuzz::check_rows(rows);
    FUZZ_CHECK(vko_fuzz::canon_rows(rows) == canon);
  } else {
    vko_fuzz::check_graph(a->graph);
    FUZZ_CHECK(vko_fuzz::canon_graph(GraphRead(a->graph)) == canon);
  }
  return std::move(std::get<ReadWriteReport>(plain));
}

}  // namespace

FUZZ_ENTRY(adjlist) {
  const std::string_view text = vko_fuzz::text_of(data, size);
  // The reader has no mode-dependent rule: the first read that succeeds is
  // the one the fast path must agree with.
  std::optional<ReadWriteReport> engine_read;
  for (auto mode : vko_fuzz::modes_of(size)) {
    auto report = read(mode, text);
    if (!report) continue;
    if (engine_read) break;
    // Names carry no white space and no "#": the written text reads back
    // as the same nodes and edges (the order of nodes may change).
    EdgeListEngine writer(vko_runtime::CompatibilityMode::hardened);
    const std::string written = vko_fuzz::value_of(writer.write_adjlist(report->graph));
    const auto again = read(vko_runtime::CompatibilityMode::strict, written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(vko_fuzz::canon_sets(GraphRead(again->graph), false) == vko_fuzz::canon_sets(GraphRead(report->graph), false));
    if (!engine_read) engine_read = std::move(report);
  }

  // The module's fast path reads UTF-8 text only.
  if (!valid_utf8(text)) return 0;
  const auto fast = fast::parse_adjlist(text);
  if (!fast) return 0;
  for (const auto& [u, v] : fast->edges) FUZZ_CHECK(u < fast->tokens.size() && v < fast->tokens.size());
  FUZZ_CHECK(engine_read.has_value());
  const GraphRead g(engine_read->graph);
  const auto names = g.nodes_ordered();
  FUZZ_CHECK(names.size() == fast->tokens.size());
  for (std::size_t i = 0; i < names.size(); ++i) FUZZ_CHECK(names[i] == fast->tokens[i]);
  std::set<std::pair<std::string_view, std::string_view>> fast_edges;
  for (const auto& [u, v] : fast->edges) {
    std::string_view l = fast->tokens[u], r = fast->tokens[v];
    if (r < l) std::swap(l, r);
    fast_edges.emplace(l, r);
  }
  const auto edges = g.edges_ordered();
  FUZZ_CHECK(edges.size() == fast_edges.size());
  for (const auto& e : edges) {
    std::string_view l = e.left, r = e.right;
    if (r < l) std::swap(l, r);
    FUZZ_CHECK(fast_edges.count({l, r}) == 1);
  }
  return 0;
}
