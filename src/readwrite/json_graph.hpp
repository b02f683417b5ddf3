// The engine's JSON graph document: one simple graph as
//   {"mode", "directed", "graph_attrs", "nodes", "edges": [{"left", "right",
//   "attrs"}]}
// written two-space pretty (json_graph.cpp) by the engine's
// write_json_graph_with_graph_attrs / write_digraph_json_graph_with_graph_attrs
// and read back by read_json_graph / read_digraph_json_graph, which also take
// the store snapshot shape [mode, nodes, node_attrs, edges]. Node attributes
// have no place in the document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classes/graph.hpp"
#include "readwrite/engine.hpp"
#include "runtime/attr_value.hpp"
#include "runtime/policy.hpp"

namespace vko_readwrite {

struct JsonGraphPayload {
  vko_runtime::CompatibilityMode mode = vko_runtime::CompatibilityMode::strict;
  std::optional<bool> directed;  // null and absent alike: unset
  vko_runtime::AttrMap graph_attrs;
  std::vector<std::string> nodes;
  std::vector<vko_classes::EdgeSnapshot> edges;
};

// Reads `text` as the document, else (the snapshot shape of the directed or
// undirected store) as a snapshot with "directed" set to `directed_snapshot`.
// On failure: the document attempt's description, ending " at line {L}
// column {C}".
bool parse_json_graph_payload(std::string_view text, bool directed_snapshot, JsonGraphPayload& out,
                              std::string& error);

// What the top level of a JSON text says of the two flags "multigraph" and
// "directed": the text is checked as strict JSON (depth 128, trailing white
// space only) without keeping anything else of it.
struct JsonTopLevelFlags {
  enum class Flag : unsigned char { absent, is_false, is_true, not_bool };
  bool valid = false;      // one well-formed JSON value
  bool is_object = false;  // ... and it is an object
  Flag multigraph = Flag::absent;
  Flag directed = Flag::absent;
};
JsonTopLevelFlags json_top_level_flags(std::string_view text);

// Whether every "multigraph" and "directed" member of the top level of
// `text`, when it is an object, is `false` (or there is none), found by a
// scan of its structure alone (strings and brackets): when this is true,
// json_top_level_flags could only send the text to the undirected reader.
// The answer holds for a well-formed text; for any other the undirected
// reader is the one to judge it anyway. A member name with an escape gives
// false.
bool json_flags_surely_unset(std::string_view text);

// EdgeListEngine::read_json_graph leaving `rows` (when given) instead of a
// store, as read_edgelist_rows does, when the text is the document and the
// store would have taken every edge; otherwise as read_json_graph.
RwResult<ReadWriteReport> read_json_graph_rows(EdgeListEngine& engine, std::string_view text, EdgeRows* rows);

}  // namespace vko_readwrite
