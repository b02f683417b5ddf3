// The adjacency list: one line per node, the node's name and then its
// neighbours' names, separated by white space. Names are taken verbatim.
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/store_fill.hpp"
#include "readwrite/text.hpp"

namespace vko_readwrite {

namespace {

constexpr double kReadRisk = 0.08;
constexpr double kWriteRisk = 0.03;
constexpr std::size_t kBytesPerItem = 16;

std::size_t saturating_room(std::size_t nodes, std::size_t edges) noexcept {
  const std::size_t items = nodes > std::numeric_limits<std::size_t>::max() - edges
                                ? std::numeric_limits<std::size_t>::max()
                                : nodes + edges;
  return items > std::numeric_limits<std::size_t>::max() / kBytesPerItem ? std::numeric_limits<std::size_t>::max()
                                                                          : items * kBytesPerItem;
}

// One line per node in node order, "\n" between lines; `row_of(i)` gives the
// node's row of indices, of which `keep(i, v)` chooses the ones written.
template <class Rows, class Keep>
std::string adjacency_lines(std::size_t n, std::size_t m, const Rows& rows,
                            std::string_view (*name)(const void*, std::size_t), const void* store, Keep keep) {
  std::string out;
  out.reserve(std::min<std::size_t>(saturating_room(n, m), std::size_t{1} << 30));
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out.push_back('\n');
    out.append(name(store, i));
    for (vko_classes::NodeIndex v : rows[i]) {
      if (!keep(i, v)) continue;
      out.push_back(' ');
      out.append(name(store, v));
    }
  }
  return out;
}

}  // namespace

RwResult<ReadWriteReport> EdgeListEngine::read_adjlist(std::string_view input) {
  return read_adjlist_rows(input, nullptr);
}

RwResult<ReadWriteReport> EdgeListEngine::read_adjlist_rows(std::string_view input, EdgeRows* rows) {
  if (auto refused = dispatch_check("read_adjlist", kReadRisk)) return std::move(*refused);
  vko_classes::Graph g(mode_);
  // The edge-list reader's batch: names numbered by first appearance (left
  // to right on a line), the edges in line order, handed to the new store
  // (or left as its rows) at once.
  // An edge of a typical row takes some eight bytes of its line.
  EdgeBatch batch(input.size(), 8);
  batch.reads_from(input);
  text::for_each_line(input, [&](std::size_t, std::string_view line) {
    text::Tokens tokens(text::content_of(line));
    std::string_view name, other;
    if (!tokens.next(name)) return true;
    if (!tokens.next(other)) {
      batch.add_node(name);
      return true;
    }
    const TokenTable::Key key = batch.name_key(name);
    do batch.add_keyed(name, key, other, name == other);
    while (tokens.next(other));
    return true;
  });
  if (rows)
    batch.into(*rows);
  else
    batch.into(g);
  record("read_adjlist", DecisionAction::allow, "adjlist parse completed", 0.04);
  return finish_read(std::move(g), {});
}

RwResult<std::string> EdgeListEngine::write_adjlist(const vko_classes::Graph& g) {
  if (auto refused = dispatch_check("write_adjlist", kWriteRisk)) return std::move(*refused);
  g.settle();
  auto name = [](const void* s, std::size_t i) { return static_cast<const vko_classes::Graph*>(s)->node_name(i); };
  // Each edge once, on the line of its endpoint that comes first.
  std::string out = adjacency_lines(g.node_count(), g.edge_count(), g.adjacency(), +name, &g,
                                    [](std::size_t i, vko_classes::NodeIndex v) { return v >= i; });
  record("write_adjlist", DecisionAction::allow, "adjlist serialization completed", 0.02);
  return out;
}

RwResult<std::string> EdgeListEngine::write_digraph_adjlist(const vko_classes::digraph::DiGraph& g) {
  if (auto refused = dispatch_check("write_adjlist", kWriteRisk)) return std::move(*refused);
  auto name = [](const void* s, std::size_t i) {
    return static_cast<const vko_classes::digraph::DiGraph*>(s)->node_key(i);
  };
  std::string out = adjacency_lines(g.node_count(), g.edge_count(), g.succ_rows(), +name, &g,
                                    [](std::size_t, vko_classes::NodeIndex) { return true; });
  record("write_adjlist", DecisionAction::allow, "digraph adjlist serialization completed", 0.02);
  return out;
}

}  // namespace vko_readwrite
