// The GraphML string writer with options: one key per (attribute name,
// scope), keys sorted by name across scopes, ids "d0", "d1", ... (or the
// names), every type "string" unless numeric types are inferred, optional
// edge ids from an edge attribute, graph data after the edges. It stands
// apart from the format engine: no dispatch check, no decision records, and
// it cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/attr_value.hpp"

namespace vko_readwrite::graphml_string {

// Where a key applies, in key order.
enum class GraphMLScope : std::uint8_t { node = 0, edge = 1, graph = 2 };

// A key's type, in this order.
enum class GraphMLType : std::uint8_t { boolean = 0, int_ = 1, long_ = 2, float_ = 3, double_ = 4, string = 5 };

// A set of key types.
class GraphMLTypeSet {
 public:
  constexpr GraphMLTypeSet() noexcept = default;
  constexpr void insert(GraphMLType t) noexcept { bits_ |= static_cast<std::uint8_t>(1u << static_cast<int>(t)); }
  constexpr bool contains(GraphMLType t) const noexcept { return (bits_ >> static_cast<int>(t)) & 1u; }
  constexpr int size() const noexcept { return __builtin_popcount(bits_); }
  constexpr bool empty() const noexcept { return bits_ == 0; }

 private:
  std::uint8_t bits_ = 0;
};

// The one type that stands for a set of types: "string" unless the set is
// all numeric (then "double" when a floating type is present, "long" for int
// with long) or holds a single type.
GraphMLType generalize(GraphMLTypeSet types) noexcept;

std::string_view type_word(GraphMLType t) noexcept;

struct GraphMLWriteConfig {
  std::optional<std::string> edge_id_from_attribute;
  bool prettyprint = true;
  bool infer_numeric_types = false;
  bool named_key_ids = false;
};

// The XML declaration and the `graphml` start tag, each followed by `line_break`.
void graphml_emit_header(std::string& out, std::string_view line_break);

std::string write_graphml_string_config_with_graph_attrs(const vko_classes::Graph& g,
                                                         const vko_runtime::AttrMap* graph_attrs,
                                                         const GraphMLWriteConfig& config);
std::string write_graphml_string_directed_config_with_graph_attrs(const vko_classes::digraph::DiGraph& g,
                                                                  const vko_runtime::AttrMap* graph_attrs,
                                                                  const GraphMLWriteConfig& config);

}  // namespace vko_readwrite::graphml_string
