// GraphML: the writer, the direction pre-scan and the two readers.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "readwrite/engine.hpp"
#include "readwrite/store_fill.hpp"
#include "readwrite/text.hpp"
#include "readwrite/text_out.hpp"
#include "readwrite/xml/xml.hpp"
#include "runtime/debug_text.hpp"
#include "runtime/number_text.hpp"
#include "runtime/xml_escape.hpp"

namespace vko_readwrite {

namespace {

using vko_runtime::RoveVazir;
namespace digraph = vko_classes::digraph;

// The three names here and below feed dispatch_check, which both the writer and the readers call
// before any other work, so a refused call touches neither text nor store.
constexpr std::string_view kWriteOp = "write_graphml";
constexpr std::string_view kReadOp = "read_graphml";
constexpr double kWriteRisk = 0.03;
constexpr double kReadRisk = 0.1;

// ---------------------------------------------------------------------------
// Writing

using xml::ValueType;
using xml::value_type_of;

// These names are read back by value_rule below: boolean, int and double come back under the
// boolean, integer and real rules, and string as plain text. A type name changed here needs its
// counterpart there, or the value returns under the relaxed rule.
std::string_view attr_type_text(ValueType t) noexcept {
  switch (t) {
    case ValueType::Boolean:
      return "boolean";
    case ValueType::Int:
      return "int";
    case ValueType::Float:
      return "double";
    default:
      return "string";
  }
}

using vko_runtime::append_xml_escaped;

using vko_runtime::append_xml_value_content;

using KeyEntry = std::pair<std::string_view, ValueType>;
// The keys met, by name then type; each keeps its own name, as an edge's map
// may live no longer than the view it was read through.
struct KeyOrder {
  using is_transparent = void;
  // Being transparent, the comparison lets find take a KeyEntry of views without building a
  // string. The type is part of the order, so a name met with both Int and Float values makes two
  // entries, and hence two key elements with the same attr.name.
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return KeyEntry(a.first, a.second) < KeyEntry(b.first, b.second);
  }
};
using KeySet = std::set<std::pair<std::string, ValueType>, KeyOrder>;
using KeyIds = std::map<KeyEntry, std::string>;

// Gathers the keys of `attrs` and answers how many values it holds.
std::size_t collect_keys(KeySet& keys, const AttrMap* attrs) {
  // A null map counts as one without attributes and adds nothing to the total that later sizes the
  // output text.
  if (!attrs) return 0;
  for (const auto& [name, value] : *attrs) {
    const KeyEntry key{name, value_type_of(value)};
    // The lookup runs on the view first, so a string is allocated for the first meeting of a name
    // and type and not for each value that repeats it.
    if (keys.find(key) == keys.end()) keys.emplace(std::string(key.first), key.second);
  }
  return attrs->size();
}


// Copies without a bounds check and returns the position after the last byte. The caller must have
// sized its buffer for the sum of the pieces it puts in a row.
char* put_text(char* p, std::string_view t) noexcept {
  std::memcpy(p, t.data(), t.size());
  return p + t.size();
}

void append_indent(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

// The element `data` on its own line at `depth`, its text the value's.
void append_data(std::string& out, std::size_t depth, std::string_view id, const RoveVazir& v) {
  // A number or a truth value with an id of bounded length: the line made on
  // the stack and appended at once.
  constexpr std::size_t kIdRoom = 64;
  constexpr std::size_t kIndentRoom = 16;
  // The first test leans on the order of the enumerators: each kind up to Float must be a scalar
  // whose text fits the bounded room. A kind added before Float would take this path too. The
  // depth limit of 8 is kIndentRoom at two spaces a level.
  if (v.kind() <= RoveVazir::Kind::Float && id.size() <= kIdRoom && depth <= kIndentRoom / 2) {
    // The sum covers the longest line the test above lets through: one newline, 16 spaces, 64
    // bytes of id, 32 for the fixed markup and the room for the value's text. The markup takes 20
    // of its 32 bytes: 11 to open the tag, 2 to close it and 7 for the end tag. Longer markup has
    // to stay within that.
    char buf[1 + kIndentRoom + kIdRoom + 32 + vko_runtime::kGmlFloatRoom];
    char* p = buf;
    *p++ = '\n';
    std::memset(p, ' ', 2 * depth);
    p += 2 * depth;
    p = put_text(p, "<data key=\"");
    // The id goes out unescaped, here and in the slower path. That holds because ids are built by
    // this writer as one letter and a decimal number, such as n2.
    p = put_text(p, id);
    p = put_text(p, "\">");
    p = vko_runtime::write_xml_scalar_text(p, v);
    p = put_text(p, "</data>");
    out.append(buf, p);
    return;
  }
  // Strings, other kinds and overlong ids come here, where the text may grow freely and the
  // value's content is written by the general routine. Both paths have to give the same line
  // layout.
  append_indent(out, depth);
  out += "<data key=\"";
  out.append(id);
  out += "\">";
  append_xml_value_content(out, v);
  out += "</data>";
}

// The start of an edge element on its own line, up to its attributes' end.
void append_edge_head(std::string& out, std::string_view left, std::string_view right) {
  constexpr std::size_t kNames = 256;  // escaped, at most six bytes each
  // The limit is on the two names together, before escaping. Longer pairs are appended piece by
  // piece, with the same text as a result.
  if (left.size() + right.size() > kNames) {
    append_indent(out, 2);
    out += "<edge source=\"";
    append_xml_escaped(out, left);
    out += "\" target=\"";
    append_xml_escaped(out, right);
    out += '"';
    return;
  }
  // The fixed pieces take 30 bytes (19, 10 and 1), so 32 covers them, and 6 * 256 covers two names
  // made wholly of characters that need the longest escape. The tag is left open, since
  // append_entries_data decides between an empty element and one with content.
  char buf[32 + 6 * kNames];
  char* p = put_text(buf, "\n    <edge source=\"");
  p = vko_runtime::write_xml_escaped(p, left);
  p = put_text(p, "\" target=\"");
  p = vko_runtime::write_xml_escaped(p, right);
  *p++ = '"';
  out.append(buf, p);
}

// Keys of one scope ("node" or "edge"), with their defaults.
void append_scoped_keys(std::string& out, const KeySet& keys, const AttrMap& defaults, char prefix,
                        std::string_view scope, std::size_t& counter, KeyIds& ids) {
  // Keys come out in the set's order, by name and then type, so equal input gives equal text. The
  // counter is shared by all three scopes, which keeps numbers from repeating: two graph
  // attributes, one node key and one edge key become g0, g1, n2 and e3.
  for (const auto& key : keys) {
    std::string id(1, prefix);
    vko_runtime::append_decimal(id, static_cast<std::uint64_t>(counter++));
    append_indent(out, 1);
    out += "<key id=\"";
    out += id;
    out += "\" for=\"";
    out.append(scope);
    out += "\" attr.name=\"";
    append_xml_escaped(out, key.first);
    out += "\" attr.type=\"";
    out.append(attr_type_text(key.second));
    const auto d = defaults.find(key.first);
    // A default belongs to the key of its own type. If weight occurs as Int and as Float and the
    // default is an Int, the Int key carries the default element and the Float key is closed at
    // once.
    if (d != defaults.end() && value_type_of(d->second) == key.second) {
      out += "\">";
      append_indent(out, 2);
      out += "<default>";
      append_xml_value_content(out, d->second);
      out += "</default>";
      append_indent(out, 1);
      out += "</key>";
    } else {
      out += "\"/>";
    }
    // The map's key becomes a view of the name held in the set's node, so the set must outlive the
    // id map and must not lose elements while the ids are in use.
    ids.emplace(key, std::move(id));
  }
}

// The type's number indexes the name table, so the table has to follow the order of the ValueType
// enumerators.
std::string key_missing(std::string_view scope, const KeyEntry& key) {
  static constexpr std::string_view kNames[] = {"Boolean", "Int", "Float", "String"};
  std::string m = "graphml ";
  m.append(scope);
  m += " key not declared: name=";
  m.append(key.first);
  m += " type=";
  m.append(kNames[static_cast<int>(key.second)]);
  return m;
}

// The ids of the values at the first few positions of the last maps asked
// about: neighbouring nodes and edges mostly carry the same names in the
// same order, so the key map is walked only when a name or type changes.
class KeyMemo {
 public:
  explicit KeyMemo(const KeyIds& ids) : ids_(ids) {}
  const std::string* find(std::size_t pos, const KeyEntry& key) {
    // Positions from 8 on have no slot and walk the map each time, so an element with many
    // attributes stays correct and merely loses the shortcut.
    Slot* slot = pos < kSlots ? &slots_[pos] : nullptr;
    // A slot answers when both type and name agree. The type is compared first because it is the
    // cheaper test, and a null id marks a slot not yet filled.
    if (slot && slot->id && slot->type == key.second && slot->name == key.first) return slot->id;
    const auto it = ids_.find(key);
    if (it == ids_.end()) return nullptr;
    // The slot's name is taken from the map's key and not from the caller's entry, because an
    // edge's map may be gone by the next call, while the map's names last as long as the key set.
    if (slot) *slot = Slot{it->first.first, key.second, &it->second};
    return &it->second;
  }

 private:
  static constexpr std::size_t kSlots = 8;
  struct Slot {
    std::string_view name;
    ValueType type{};
    const std::string* id = nullptr;
  };
  const KeyIds& ids_;
  Slot slots_[kSlots];
};

// The element of a node or an edge: empty without attributes, else with one
// `data` per attribute (`entries`, pairs of a name and a value, in order).
template <class Entries>
std::optional<std::string> append_entries_data(std::string& out, const Entries& entries, KeyMemo& ids,
                                               std::string_view scope, std::string_view element) {
  // Closes the start tag that the caller left open. Nothing else is written for an item without
  // attributes, so the element stays on one line.
  if (entries.empty()) {
    out += "/>";
    return std::nullopt;
  }
  out += '>';
  std::size_t pos = 0;
  for (const auto& [name, value] : entries) {
    const KeyEntry key{name, value_type_of(value)};
    const std::string* id = ids.find(pos++, key);
    // By this point part of the element is already in the text, so the caller has to give up the
    // whole write when a message comes back.
    if (!id) return key_missing(scope, key);
    append_data(out, 3, *id, value);
  }
  // The end tag on its own line, in one append.
  constexpr std::string_view kHead = "\n    </";
  // After the 7 bytes of the head, 8 remain for the name and the closing bracket, so names of up
  // to seven letters take the quick path; node and edge both do. The head's four spaces must match
  // append_indent at depth 2 in the other branch.
  char end[kHead.size() + 8];
  if (element.size() + 1 <= sizeof end - kHead.size()) {
    char* p = put_text(end, kHead);
    p = put_text(p, element);
    *p++ = '>';
    out.append(end, static_cast<std::size_t>(p - end));
  } else {
    append_indent(out, 2);
    out += "</";
    out.append(element);
    out += '>';
  }
  return std::nullopt;
}

std::optional<std::string> append_item_data(std::string& out, const AttrMap* attrs, KeyMemo& ids,
                                            std::string_view scope, std::string_view element) {
  // A null map is replaced by one shared empty map, so an item without a map and one with an empty
  // map are written alike.
  static const AttrMap kNoEntries;
  return append_entries_data(out, attrs ? *attrs : kNoEntries, ids, scope, element);
}

using xml::store_edge_attrs;
using xml::store_edges;
using xml::store_node_name;

}  // namespace

// The document of `g` into `text`, a spill after each node and edge element.
// Every refusal comes before the first line: the keys are gathered from the
// very maps the elements are written from, so an undeclared key (the
// writer's own guard) cannot be met once lines are out.
template <class Store>
std::optional<ReadWriteError> write_graphml_document(EdgeListEngine& engine, const Store& g,
                                                     const AttrMap& graph_attrs, bool directed, TextOut& text) {
  if (auto refused = engine.dispatch_check(kWriteOp, kWriteRisk)) return refused;
  const bool strict = engine.mode() == CompatibilityMode::strict;

  AttrMap defaults[2];  // node, edge
  static constexpr std::string_view kDefaultNames[2] = {"node_default", "edge_default"};
  // Takes the two default maps out of the graph attributes. An absent entry leaves an empty map.
  // One that is not a map ends a strict write, while in the other mode it is recorded and the
  // default stays empty.
  for (int k = 0; k < 2; ++k) {
    const auto it = graph_attrs.find(kDefaultNames[k]);
    if (it == graph_attrs.end()) continue;
    if (const AttrMap* m = it->second.if_map()) {
      defaults[k] = *m;
      continue;
    }
    std::string m = "graphml ";
    m.append(kDefaultNames[k]);
    m += " must be a map: value=";
    m += it->second.as_str();
    if (strict) return ReadWriteError::fail_closed(kWriteOp, std::move(m));
    engine.record("write_graphml", DecisionAction::full_validate, m, 0.6);
  }

  const std::size_t n = g.node_count();
  // This one list serves the key gathering, the size estimate and the writing, so all three see
  // the same edges in the same order.
  const auto edges = store_edges(g);
  KeySet node_keys;
  KeySet edge_keys;
  std::size_t node_values = 0;
  std::size_t edge_values = 0;
  for (std::size_t i = 0; i < n; ++i) node_values += collect_keys(node_keys, xml::store_node_attrs(g, i));
  // Defaults join the key set so that one which no node carries still gets its declaration. Their
  // number is not added to node_values, since they make no data lines.
  collect_keys(node_keys, &defaults[0]);
  // A weighted Graph's maps are read from its column's cells (no map made
  // per edge): each is empty or {column.name: value}.
  const std::optional<CompactValues> column = xml::compact_edge_column(g);
  if (column) {
    // Collects which cell kinds occur, so the column's name is entered once for each kind and not
    // looked up for each edge. Cells marked empty are left out of the value count and yield no
    // key.
    bool kinds[4] = {};
    for (const CompactValues::Cell& c : column->cells) {
      kinds[c.kind] = true;
      edge_values += c.kind != CompactValues::Cell::empty;
    }
    for (const auto kind : {CompactValues::Cell::boolean, CompactValues::Cell::integer, CompactValues::Cell::real}) {
      if (!kinds[kind]) continue;
      const ValueType type = kind == CompactValues::Cell::boolean   ? ValueType::Boolean
                             : kind == CompactValues::Cell::integer ? ValueType::Int
                                                                    : ValueType::Float;
      edge_keys.emplace(column->name, type);
    }
  } else {
    for (std::size_t k = 0; k < edges.size(); ++k) {
      xml::prefetch_store_edge(g, edges, k, false);
      // The handle returned for the edge's map lives until the end of this statement. That is long
      // enough, because collect_keys copies the names it keeps.
      edge_values += collect_keys(edge_keys, store_edge_attrs(g, edges[k]).get());
    }
  }
  collect_keys(edge_keys, &defaults[1]);

  std::string& out = text.text();
  // An element line for each node and edge and a data line for each value,
  // a little over: a whole text then never moves (pages reserved past its
  // end are never touched).
  text.reserve(text_room(256, {{n, 48}, {edges.size(), 80}, {node_values, 64}, {edge_values, 64}}));
  out += vko_runtime::kXmlDeclaration;
  out.push_back('\n');
  out += vko_runtime::kGraphmlStartTag;

  std::size_t counter = 0;
  std::map<std::string_view, std::string> graph_ids;
  for (const auto& [name, value] : graph_attrs) {
    // The two reserved names are left out even when their value was not a map, so a rejected
    // default does not reappear as an ordinary graph attribute.
    if (name == kDefaultNames[0] || name == kDefaultNames[1]) continue;
    std::string id = "g";
    vko_runtime::append_decimal(id, static_cast<std::uint64_t>(counter++));
    append_indent(out, 1);
    out += "<key id=\"";
    out += id;
    out += "\" for=\"graph\" attr.name=\"";
    append_xml_escaped(out, name);
    out += "\" attr.type=\"";
    out.append(attr_type_text(value_type_of(value)));
    out += "\"/>";
    graph_ids.emplace(name, std::move(id));
  }
  KeyIds node_ids;
  KeyIds edge_ids;
  // The node and edge keys carry on from the number where the graph keys stopped. These calls also
  // fill the id maps, so they must run before the memos below are asked for an id.
  append_scoped_keys(out, node_keys, defaults[0], 'n', "node", counter, node_ids);
  append_scoped_keys(out, edge_keys, defaults[1], 'e', "edge", counter, edge_ids);

  append_indent(out, 1);
  out += directed ? "<graph id=\"G\" edgedefault=\"directed\">" : "<graph id=\"G\" edgedefault=\"undirected\">";
  for (const auto& [name, value] : graph_attrs) {
    const auto id = graph_ids.find(name);
    // The reserved default names were given no id above, so this lookup is also what keeps them
    // out of the data lines.
    if (id != graph_ids.end()) append_data(out, 2, id->second, value);
  }
  // Nodes and edges have a memo each, as their ids come from different maps and their first
  // attributes would otherwise keep displacing one another.
  KeyMemo node_memo(node_ids);
  KeyMemo edge_memo(edge_ids);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = store_node_name(g, i);
    append_indent(out, 2);
    out += "<node id=\"";
    append_xml_escaped(out, name);
    out += '"';
    if (auto missing = append_item_data(out, xml::store_node_attrs(g, i), node_memo, "node", "node")) {
      return ReadWriteError::fail_closed(kWriteOp, std::move(*missing));
    }
    // A false answer ends the write at once, without the record of completion made below. The
    // empty result then says merely that no ReadWriteError arose here, not that the document was
    // finished.
    if (!text.spill()) return std::nullopt;
  }
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const auto& e = edges[k];
    std::optional<std::string> missing;
    if (column) {
      // The column branch is compiled for Graph alone; the calls inside it need not compile for
      // another store.
      if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
        prefetch_column_edge(*column, edges, k);
        append_edge_head(out, e.left, e.right);
        const std::optional<RoveVazir> cell = column->value_at(e.position);
        if (cell) {
          // Wrapping the cell as a list of one name and value lets it pass through the same
          // routine as an attribute map, so both edge paths give the same text and the same key
          // lookup.
          const std::array<CompactEntry, 1> entry{CompactEntry{column->name, *cell}};
          missing = append_entries_data(out, entry, edge_memo, "edge", "edge");
        } else {
          missing = append_entries_data(out, std::span<const CompactEntry>(), edge_memo, "edge", "edge");
        }
      }
    } else {
      xml::prefetch_store_edge(g, edges, k, true);
      append_edge_head(out, e.left, e.right);
      // As in the gathering pass, the edge's map is held by a temporary for the length of this
      // statement. The memo does not keep views into it, so nothing refers to it afterwards.
      missing = append_item_data(out, store_edge_attrs(g, e).get(), edge_memo, "edge", "edge");
    }
    if (missing) return ReadWriteError::fail_closed(kWriteOp, std::move(*missing));
    if (!text.spill()) return std::nullopt;
  }
  out += "\n  </graph>\n</graphml>";
  // Completion is recorded once finish has accepted the last part of the text, and not when the
  // last line is composed.
  if (text.finish()) engine.record("write_graphml", DecisionAction::allow, "graphml serialization completed", 0.02);
  return std::nullopt;
}

std::optional<ReadWriteError> EdgeListEngine::write_graphml_to(const vko_classes::Graph& g, const AttrMap& graph_attrs,
                                                               TextOut& text) {
  // The direction is fixed by the store's type: a Graph is written as undirected here and a
  // DiGraph as directed below, whatever the graph attributes hold.
  return write_graphml_document(*this, g, graph_attrs, false, text);
}

std::optional<ReadWriteError> EdgeListEngine::write_digraph_graphml_to(const digraph::DiGraph& g,
                                                                       const AttrMap& graph_attrs, TextOut& text) {
  return write_graphml_document(*this, g, graph_attrs, true, text);
}

RwResult<std::string> EdgeListEngine::write_graphml_with_graph_attrs(const vko_classes::Graph& g,
                                                                     const AttrMap& graph_attrs) {
  // Runs the same writer through whole_text, so the text has one source whether it is written out
  // in parts or returned whole.
  return whole_text<RwResult<std::string>>([&](TextOut& text) { return write_graphml_to(g, graph_attrs, text); });
}

RwResult<std::string> EdgeListEngine::write_digraph_graphml_with_graph_attrs(const digraph::DiGraph& g,
                                                                             const AttrMap& graph_attrs) {
  return whole_text<RwResult<std::string>>(
      [&](TextOut& text) { return write_digraph_graphml_to(g, graph_attrs, text); });
}

// ---------------------------------------------------------------------------
// Reading

namespace {

using xml::ascii_lower;
using Problems = xml::Problems;

// True, false or invalid (nullopt) for an edge's directed value.
std::optional<bool> parse_directed_value(std::string_view raw) {
  // Malformed bytes are refused before trimming and lower-casing. After that, a value like " TRUE
  // " gives true, "0" gives false, and "yes" gives nullopt, which is left to the caller to judge.
  if (!xml::valid_utf8(raw)) return std::nullopt;
  const std::string t = ascii_lower(text::trim(raw));
  if (t == "true" || t == "1") return true;
  if (t == "false" || t == "0") return false;
  return std::nullopt;
}

// The target must be given in lower case, since it is compared as it stands. An exact match
// returns without making a string. Otherwise a blank scope or "all" fits each target and " Node "
// fits "node", while "edge" does not.
bool scope_matches(std::string_view for_scope, std::string_view target) {
  if (for_scope == target) return true;
  const std::string_view t = text::trim(for_scope);
  if (t.empty()) return true;
  const std::string lower = ascii_lower(t);
  return lower == "all" || lower == target;
}

// How a key's values are read, from its attr.type trimmed and lower-cased.
using xml::ValueRule;

// Expects the type already trimmed and lower-cased. A type that is empty is plain text, but an
// unknown one such as "date" is read by the relaxed rule.
ValueRule value_rule(std::string_view type) noexcept {
  if (type.empty() || type == "string") return ValueRule::text;
  if (type == "int" || type == "long") return ValueRule::integer;
  if (type == "float" || type == "double") return ValueRule::real;
  if (type == "boolean") return ValueRule::boolean;
  return ValueRule::relaxed;
}

// Members are initialised in the order of their declaration, and here that order matters: type is
// made from the attr_type member and rule from type. Moving either field up would read a member
// before it is set.
struct KeyDef {
  KeyDef(std::string for_scope_, std::string attr_name_, std::string attr_type_)
      : for_scope(std::move(for_scope_)),
        attr_name(std::move(attr_name_)),
        attr_type(std::move(attr_type_)),
        type(ascii_lower(text::trim(attr_type))),
        rule(value_rule(type)) {}
  std::string for_scope;
  std::string attr_name;
  std::string attr_type;  // as written
  std::string type;       // trimmed, lower-cased
  ValueRule rule;
  std::optional<RoveVazir> default_value;
};

// The pre-scan: the edgedefault of the first graph element.
RwResult<DirectionFlag> directed_flag(std::string_view text, Problems& problems) {
  // Turns one problem into either outcome: an error when the report refuses it, else a flag
  // holding the message and no direction. The message is passed to report as a copy because the
  // flag still needs it.
  auto tolerated = [&](std::string m) -> RwResult<DirectionFlag> {
    if (!problems.report(m, 0.7)) return std::move(*problems.failure());
    return DirectionFlag{std::move(m), std::nullopt};
  };
  using Kind = xml::GraphAttrScan::Kind;
  const xml::GraphAttrScan scan = xml::first_graph_attr(text, "edgedefault");
  switch (scan.kind) {
    case Kind::token_error:
      return tolerated("graphml directed detection failed: " + scan.error);
    case Kind::attr_error:
      return tolerated("graphml attribute parse error: " + scan.error);
    // A document without a graph element is not a problem at this stage: the flag carries neither
    // message nor direction, and the read goes on.
    case Kind::no_graph:
      return DirectionFlag{};
    case Kind::missing:
      return tolerated("graphml missing edgedefault attribute");
    case Kind::found:
      break;
  }
  // The value is decoded for comparison only if its raw bytes are valid, and malformed ones fall
  // through to the message below. " Directed " is accepted as directed, since trimming and
  // lower-casing come first.
  if (xml::valid_utf8(scan.attr.value)) {
    const std::string value = xml::attr_text(scan.attr.value);
    const std::string t = ascii_lower(text::trim(value));
    if (t == "directed") return DirectionFlag{std::nullopt, true};
    if (t == "undirected") return DirectionFlag{std::nullopt, false};
  }
  return tolerated("graphml edgedefault invalid: value=" + vko_runtime::debug_quoted(xml::attr_text(scan.attr.value)));
}

template <class Store, bool Directed>
class GraphmlReader {
 public:
  GraphmlReader(EdgeListEngine& engine, Problems& problems, std::size_t text_size)
      : engine_(engine), problems_(problems), store_(new_read_store<Store>(engine.mode(), text_size)) {}

  Store& store() noexcept { return store_; }

  // Reads every event; false when the read ends with an error.
  bool run(std::string_view text) {
    // Kept for start_edge, which passes the end of the text to look_ahead and has no other way to
    // know it.
    text_end_ = text.data() + text.size();
    xml::Tokenizer tokens(text);
    xml::Event e;
    while (true) {
      if (!tokens.next(e)) {
        // Hardened: finished with what was read.
        return problems_.report("graphml xml parse error: " + tokens.error(), 0.8);
      }
      switch (e.kind) {
        case xml::EventKind::eof:
          return true;
        case xml::EventKind::start:
        case xml::EventKind::empty: {
          const Tag tag = tag_of(xml::local_name(e.name));
          if (tag == Tag::data) {
            // A data element starts with a clean flag. Any other element that starts while a data
            // key is open marks it as nested and discards the text so far. For a data element
            // holding "a", then a child with "c", the "a" is dropped here, the "c" is not
            // collected, and end_data reports the whole.
            data_nested_ = false;
          } else if (current_data_key_) {
            data_nested_ = true;
            data_text_.clear();
          }
          if (!start_element(tag, e)) return false;
          // An empty element goes through both handlers, as if its end tag followed at once. An
          // empty data element therefore still yields a value, made from the empty text.
          if (e.kind == xml::EventKind::empty && !end_element(tag)) return false;
          break;
        }
        case xml::EventKind::end:
          if (!end_element(tag_of(xml::local_name(e.name)))) return false;
          break;
        case xml::EventKind::text:
          if (current_data_key_ && !data_nested_ && plain_text(e.text)) {
            // The routed() test in the branch below keeps text outside data and default elements
            // from being decoded at all, so a decoding fault there is not reported.
            data_text_.append(e.text);  // what decoding would give
          } else if (routed() && !route_text(xml::decode_graphml_text_content(e.text))) {
            return false;
          }
          break;
        case xml::EventKind::reference:
          // References arrive as events of their own, so one value may be built from several
          // pieces: "a&amp;b" is appended as "a", then the decoded reference, then "b". Text must
          // be gathered until the end tag for this reason.
          if (routed() && !route_text(xml::decode_graphml_entity_ref(e.name))) return false;
          break;
        default:
          break;
      }
    }
  }

  // End of the document: defaults applied, final graph attributes.
  AttrMap finish() {
    // The defaults are applied before the maps are moved into the result below, so this order
    // cannot be turned round. It also means finish is meant to be called once, after run.
    store_.apply_node_defaults(node_defaults_);
    store_.apply_edge_defaults(edge_defaults_);
    // try_emplace leaves an existing entry alone, so a value given in the graph's own data wins
    // over the key's default.
    for (const auto& [name, value] : graph_defaults_) graph_attr_map_.try_emplace(name, value);
    AttrMap out;
    out.insert_or_assign("node_default", RoveVazir(std::move(node_defaults_)));
    out.insert_or_assign("edge_default", RoveVazir(std::move(edge_defaults_)));
    // These go in last and replace entries of the same name, so a graph attribute that is itself
    // called node_default takes the place of the map put in above.
    for (auto& [name, value] : graph_attr_map_) out.insert_or_assign(name, std::move(value));
    return out;
  }

 private:
  // Whether text at this point goes into a data or default element.
  bool routed() const noexcept { return (current_data_key_ && !data_nested_) || current_default_key_; }

  // ASCII without "\r": decodes to itself (a text event holds no "&").
  static bool plain_text(std::string_view s) noexcept {
    for (const char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    }
    return true;
  }

  bool route_text(std::variant<std::string, std::string> decoded) {
    if (current_data_key_ && !data_nested_) {
      // Both alternatives are strings, so the index tells them apart: 0 is decoded text and 1 is
      // the description of a fault.
      if (decoded.index() == 0) {
        data_text_ += std::get<0>(decoded);
        return true;
      }
      if (!problems_.report("graphml data text unescape error: " + std::get<1>(decoded), 0.8)) return false;
      // After a tolerated fault the key is dropped along with the text. The rest of the element is
      // then no longer collected, and end_data finds no key and stores nothing, so half a value is
      // not kept.
      data_text_.clear();
      current_data_key_.reset();
    } else if (current_default_key_) {
      if (decoded.index() == 0) {
        default_text_ += std::get<0>(decoded);
        return true;
      }
      if (!problems_.report("graphml default text unescape error: " + std::get<1>(decoded), 0.8)) return false;
      default_text_.clear();
      current_default_key_.reset();
    }
    return true;
  }

  // The attributes of an element: fn(local name, raw value) for each; the
  // result is nullopt, or the syntax description.
  template <class F>
  static std::optional<std::string> each_attr(const xml::Event& e, F&& fn) {
    xml::Attributes attrs(e);
    xml::Attr a;
    std::string error;
    while (true) {
      switch (attrs.next(a, error)) {
        case xml::Attributes::Step::done:
          return std::nullopt;
        case xml::Attributes::Step::error:
          // Attributes ahead of the fault have already been given to fn by now, so callers may
          // hold some values although the element as a whole is rejected.
          return error;
        case xml::Attributes::Step::attr:
          fn(xml::local_name(a.name), a.value);
      }
    }
  }

  // Typed value of a data or default text (taken when it becomes a String);
  // nullopt when the read ends.
  std::optional<RoveVazir> typed_value(const std::string& key_id, const KeyDef& key, std::string& raw) {
    if (auto typed = xml::typed_text(key.rule, raw)) return typed;
    // The message gives both the declared type and the rule used: a key of type long with the text
    // "x" reports type=long expected=int.
    const char* expected = key.rule == ValueRule::integer ? "int" : key.rule == ValueRule::real ? "float" : "boolean";
    std::string m = "graphml attr parse failed: key=" + key_id + " type=" + key.type + " expected=" + expected +
                    " value=" + vko_runtime::debug_quoted(raw);
    if (!problems_.report(std::move(m), 0.8)) return std::nullopt;
    // A tolerated mismatch keeps the raw text as a string, so the attribute is present under its
    // name but with another type than declared.
    return RoveVazir(std::move(raw));
  }

  // The key of `id`, or null; data elements mostly repeat the last key.
  KeyDef* find_key(const std::string& id) {
    // The pointer may be kept because the map does not move its nodes as it grows. An unknown id
    // returns null below and leaves the remembered key as it was.
    if (last_key_ && last_key_id_ == id) return last_key_;
    const auto it = key_defs_.find(id);
    if (it == key_defs_.end()) return nullptr;
    last_key_id_ = id;
    last_key_ = &it->second;
    return last_key_;
  }

  // The elements the reader acts on, by local name.
  enum class Tag : std::uint8_t { other, key, default_value, data, graph, node, edge, hyperedge };
  static Tag tag_of(std::string_view name) noexcept {
    const auto is = [&]<std::size_t N>(const char (&text)[N]) { return xml::is_name(name, text); };
    // The length is checked first, so a name is compared only with the tags of its own size, and
    // most sizes need no comparison at all. A new tag has to go under the case for its length.
    switch (name.size()) {
      case 3:
        return is("key") ? Tag::key : Tag::other;
      case 4:
        return is("data") ? Tag::data : is("node") ? Tag::node : is("edge") ? Tag::edge : Tag::other;
      case 5:
        return is("graph") ? Tag::graph : Tag::other;
      case 7:
        return is("default") ? Tag::default_value : Tag::other;
      case 9:
        return is("hyperedge") ? Tag::hyperedge : Tag::other;
      default:
        return Tag::other;
    }
  }

  bool start_element(Tag tag, const xml::Event& e) {
    if (tag == Tag::key) return start_key(e);
    if (tag == Tag::default_value) {
      // A default counts inside an open key and is ignored elsewhere. The id is copied, not moved,
      // as the key stays open until its own end tag.
      if (current_key_id_) {
        current_default_key_ = current_key_id_;
        default_text_.clear();
      }
      return true;
    }
    if (tag == Tag::data) {
      // The previous state is cleared before the attributes are read. When a fault here is
      // tolerated, no key is open, so the element's text is ignored and its end tag stores
      // nothing.
      data_text_.clear();
      current_data_key_.reset();
      std::optional<std::string> key;
      if (auto bad = each_attr(e, [&](std::string_view n, std::string_view v) {
            if (xml::is_name(n, "key")) key = xml::attr_text(v);
          })) {
        return problems_.report("graphml data attribute parse error: " + *bad, 0.7);
      }
      if (!key) return problems_.report("graphml data missing key attribute", 0.7);
      current_data_key_ = std::move(*key);
      return true;
    }
    if (tag == Tag::graph) {
      in_graph_ = true;
      // Each graph element starts with empty data, so attributes of an earlier graph do not leak
      // into it.
      graph_data_.clear();
      return true;
    }
    if (tag == Tag::node) {
      if (!in_graph_) return true;
      std::string id;
      if (auto bad = each_attr(e, [&](std::string_view n, std::string_view v) {
            if (xml::is_name(n, "id")) id = xml::attr_text(v);
          })) {
        return problems_.report("graphml node attribute parse error: " + *bad, 0.7);
      }
      // An absent id and an empty one are treated alike, since id starts out empty.
      if (id.empty()) return problems_.report("graphml node missing id attribute", 0.7);
      // The node enters the store at its start tag, without attributes, so it keeps its place in
      // the document and can be found as an endpoint by elements nested in it. The attributes
      // follow at the end tag.
      add_read_node(store_, id, AttrMap{});
      current_node_ = std::move(id);
      // Starts from the defaults known so far, and data elements then overwrite them by name: a
      // default of "red" and a data value of "blue" leave "blue". Defaults declared later are left
      // to finish.
      pending_node_attrs_ = node_defaults_;
      return true;
    }
    if (tag == Tag::edge) return in_graph_ ? start_edge(e) : true;
    if (tag == Tag::hyperedge) return problems_.report("graphml reader does not support hyperedges", 0.7);
    return true;
  }

  bool start_key(const xml::Event& e) {
    std::string id, for_scope, attr_name, attr_type, yfiles_type;
    if (auto bad = each_attr(e, [&](std::string_view n, std::string_view v) {
          if (n == "id") {
            id = xml::attr_text(v);
          } else if (n == "for") {
            for_scope = xml::attr_text(v);
          } else if (n == "attr.name") {
            attr_name = xml::attr_text(v);
          } else if (n == "attr.type") {
            attr_type = xml::attr_text(v);
          } else if (n == "yfiles.type") {
            yfiles_type = xml::attr_text(v);
          }
        })) {
      return problems_.report("graphml key attribute parse error: " + *bad, 0.7);
    }
    // A key without attr.name may be named by its yfiles.type instead, and then counts as a string
    // unless a type was written. This has to come before the check for a missing name, which would
    // otherwise reject it.
    if (attr_name.empty() && !yfiles_type.empty()) {
      attr_name = std::move(yfiles_type);
      if (attr_type.empty()) attr_type = "string";
    }
    // This return and the next leave before the table and current_key_id_ are changed, so a
    // tolerated bad key is not declared and its default element is ignored.
    if (id.empty()) return problems_.report("graphml key missing id attribute", 0.7);
    if (attr_name.empty()) return problems_.report("graphml key missing attr.name: id=" + id, 0.7);
    if (text::trim(attr_type).empty()) {
      // This is a warning and not a report, so a strict read goes on as well, with the type taken
      // as string.
      problems_.warn("graphml key missing attr.type: id=" + id + " name=" + attr_name, 0.6);
      attr_type = "string";
    }
    // (A replaced key keeps its node, so a cached pointer to it stays good.)
    key_defs_.insert_or_assign(id, KeyDef(std::move(for_scope), std::move(attr_name), std::move(attr_type)));
    // The id is moved only now, after the table has taken its copy. From here until the key's end
    // tag, a default element belongs to this id.
    current_key_id_ = std::move(id);
    current_default_key_.reset();
    default_text_.clear();
    return true;
  }

  bool start_edge(const xml::Event& e) {
    look_ahead(store_, e.name.data(), text_end_);
    skip_edge_ = false;
    edge_direction_.reset();
    std::optional<std::string> source, target, id;
    std::optional<std::string> directed_problem;
    const auto bad = each_attr(e, [&](std::string_view n, std::string_view v) {
          if (xml::is_name(n, "source")) {
            source = xml::attr_text(v);
          } else if (xml::is_name(n, "target")) {
            target = xml::attr_text(v);
          } else if (xml::is_name(n, "id")) {
            id = xml::attr_text(v);
          } else if (xml::is_name(n, "directed")) {
            if (directed_problem) return;  // the read ends at the first one (strict)
            if (auto d = parse_directed_value(xml::attr_text(v))) {
              edge_direction_ = *d;
            } else {
              directed_problem = "graphml edge directed attribute invalid: value=" +
                                 vko_runtime::debug_quoted(xml::utf8_lossy(v));
              // When problems are tolerated, the warning is given at once and the variable
              // cleared, so each invalid value is warned about in the order met and the check
              // after the loop stays quiet. The edge's direction is left as it was.
              if (!problems_.strict()) {
                problems_.warn(std::move(*directed_problem), 0.7);
                directed_problem.reset();
              }
            }
          }
        });
    // Strict: an invalid directed value met before a syntax fault is the one reported.
    if (directed_problem) return problems_.report(std::move(*directed_problem), 0.7);
    if (bad) return problems_.report("graphml edge attribute parse error: " + *bad, 0.7);
    // An absent endpoint and an empty one are both refused, and both are shown in the message as
    // an empty quoted text. If tolerated, no current edge is set, so the end tag adds nothing.
    if (!source || source->empty() || !target || target->empty()) {
      return problems_.report("graphml edge missing source/target: source=" +
                                  vko_runtime::debug_quoted(source.value_or("")) +
                                  " target=" + vko_runtime::debug_quoted(target.value_or("")),
                              0.7);
    }
    // An edge without a usable directed value is not checked and takes the direction of the graph
    // being read. In an undirected read, directed="true" is a mismatch, while directed="false"
    // passes.
    if (edge_direction_ && *edge_direction_ != Directed) {
      std::string m = Directed ? "graphml edge directed mismatch: edge_directed=false graph_directed=true"
                               : "graphml edge directed mismatch: edge_directed=true graph_directed=false";
      if (!problems_.report(std::move(m), 0.7)) return false;
      // The edge is marked but still opened below, so that its data elements are taken as the
      // edge's and then thrown away at the end tag, rather than landing on the graph.
      skip_edge_ = true;
    }
    // The endpoints as found now, reused at the end tag unless a node was
    // added in between (an element nested in the edge).
    edge_ends_ = {store_.node_index(*source), store_.node_index(*target)};
    // The search for an existing edge needs both endpoints in the store. If either is still
    // unknown there can be no earlier edge between them, so the test is skipped.
    if (edge_ends_.first && edge_ends_.second && has_read_edge(store_, *edge_ends_.first, *edge_ends_.second)) {
      if (!problems_.report("graphml multiedge not supported: source=" + vko_runtime::debug_quoted(*source) +
                                " target=" + vko_runtime::debug_quoted(*target),
                            0.7)) {
        return false;
      }
      skip_edge_ = true;
    }
    // The count serves as a mark of change: if it is the same at the end tag, no node was added in
    // between and the positions found here still hold, including the finding that an endpoint is
    // absent.
    edge_nodes_ = store_.node_count();
    current_edge_.emplace(std::move(*source), std::move(*target));
    pending_edge_attrs_ = edge_defaults_;
    // The id becomes an ordinary attribute called "id", with its type guessed from the text. It
    // replaces a default of that name, and a later data element with that name replaces it in
    // turn.
    if (id) pending_edge_attrs_.insert_or_assign("id", RoveVazir::parse_relaxed(*id));
    return true;
  }

  bool end_element(Tag tag) {
    if (tag == Tag::key) {
      current_key_id_.reset();
      current_default_key_.reset();
      default_text_.clear();
      return true;
    }
    if (tag == Tag::default_value) return end_default();
    if (tag == Tag::data) return end_data();
    if (tag == Tag::node) {
      // The start tag has already added the node, so the second call is needed just to bring the
      // attributes and is left out when there are none.
      if (current_node_ && !pending_node_attrs_.empty()) {
        add_read_node(store_, *current_node_, std::move(pending_node_attrs_));
      }
      current_node_.reset();
      pending_node_attrs_.clear();
      return true;
    }
    if (tag == Tag::edge) {
      // The outcome is held back until the edge's state has been reset, so a failed add leaves no
      // open edge behind.
      bool ok = true;
      if (current_edge_) {
        if (skip_edge_) {
          skip_edge_ = false;
        } else {
          // With unchanged positions the edge is added without looking up the names again.
          // Otherwise nullopt is passed for both ends in place of the stale findings.
          const bool ends_known = store_.node_count() == edge_nodes_;
          auto added = ends_known ? add_read_edge(store_, current_edge_->first, edge_ends_.first,
                                                  current_edge_->second, edge_ends_.second,
                                                  std::move(pending_edge_attrs_))
                                  : add_read_edge(store_, current_edge_->first, std::nullopt, current_edge_->second,
                                                  std::nullopt, std::move(pending_edge_attrs_));
          if (!added) ok = problems_.report("graphml edge add failed: " + added.error().message(), 0.7);
        }
        current_edge_.reset();
      }
      edge_direction_.reset();
      pending_edge_attrs_.clear();
      return ok;
    }
    if (tag == Tag::graph) {
      // The attributes are assigned and not merged, so in a document with several graphs the
      // result holds those of the graph closed last, though the nodes and edges of all go into one
      // store.
      graph_attr_map_ = std::move(graph_data_);
      graph_data_.clear();
      in_graph_ = false;
    }
    return true;
  }

  bool end_default() {
    // No key is open when the default stood outside a key or when its text had a tolerated
    // decoding fault. In both cases nothing is stored.
    if (!current_default_key_) return true;
    const std::string key_id = std::move(*current_default_key_);
    current_default_key_.reset();
    std::string text = std::move(default_text_);
    default_text_.clear();
    KeyDef* found = find_key(key_id);
    if (!found) return true;
    KeyDef& key = *found;
    auto value = typed_value(key_id, key, text);
    if (!value) return false;
    key.default_value = *value;
    const std::string scope = ascii_lower(text::trim(key.for_scope));
    // A blank scope or "all" sets the default for nodes, edges and the graph. The first two
    // inserts copy the value and the last may move it. A scope such as "port" matches no branch,
    // so it changes none of the three maps.
    if (scope.empty() || scope == "all") {
      node_defaults_.insert_or_assign(key.attr_name, *value);
      edge_defaults_.insert_or_assign(key.attr_name, *value);
      graph_defaults_.insert_or_assign(key.attr_name, std::move(*value));
    } else if (scope == "node") {
      node_defaults_.insert_or_assign(key.attr_name, std::move(*value));
    } else if (scope == "edge") {
      edge_defaults_.insert_or_assign(key.attr_name, std::move(*value));
    } else if (scope == "graph") {
      graph_defaults_.insert_or_assign(key.attr_name, std::move(*value));
    }
    return true;
  }

  bool end_data() {
    // Nesting is checked first, before the key is looked up, so a data element with children is
    // reported as such whatever its key. If tolerated, its value is dropped whole.
    if (data_nested_) {
      if (!problems_.report("graphml data contains nested elements (yfiles extensions not supported)", 0.7)) {
        return false;
      }
      data_text_.clear();
      current_data_key_.reset();
      data_nested_ = false;
      return true;
    }
    if (!current_data_key_) {
      data_text_.clear();
      data_nested_ = false;
      return true;
    }
    const std::string key_id = std::move(*current_data_key_);
    current_data_key_.reset();
    KeyDef* key = find_key(key_id);
    if (!key) {
      if (!problems_.report("graphml data key not declared: key=" + key_id, 0.7)) return false;
      data_text_.clear();
      return true;
    }
    // The edge is asked before the node and the graph comes last, so data inside an edge belongs
    // to it. The choice of map further down must follow the same order, or the scope would be
    // checked against one target and the value stored in another.
    const std::string_view target = current_edge_ ? "edge" : current_node_ ? "node" : "graph";
    // A key declared for edges but used in a node is reported here; if tolerated, the value is
    // dropped and not stored under the node.
    if (!scope_matches(key->for_scope, target)) {
      if (!problems_.report("graphml data key scope mismatch: key=" + key_id +
                                " declared_for=" + vko_runtime::debug_quoted(key->for_scope) +
                                " target=" + std::string(target),
                            0.7)) {
        return false;
      }
      data_text_.clear();
      return true;
    }
    // (The text buffer is kept for the next data element unless the value takes it.)
    auto value = typed_value(key_id, *key, data_text_);
    // Needed even after the value has taken the buffer, because a moved-from string has
    // unspecified content until it is cleared.
    data_text_.clear();
    if (!value) return false;
    const std::string& attr_name = key->attr_name;
    AttrMap& into = current_edge_ ? pending_edge_attrs_ : current_node_ ? pending_node_attrs_ : graph_data_;
    // The value is stored under the key's attr.name and not its id. A second data element with the
    // same name in the same item replaces the first.
    into.insert_or_assign(attr_name, std::move(*value));
    data_nested_ = false;
    return true;
  }

  EdgeListEngine& engine_;
  Problems& problems_;
  Store store_;
  const char* text_end_ = nullptr;  // of the text run() reads
  std::map<std::string, KeyDef, std::less<>> key_defs_;
  std::string last_key_id_;
  // Points into key_defs_, so no entry may be erased from that map while the reader is at work.
  KeyDef* last_key_ = nullptr;
  bool in_graph_ = false;
  std::optional<std::string> current_key_id_;
  std::optional<std::string> current_default_key_;
  std::string default_text_;
  std::optional<std::string> current_node_;
  // The attributes of the open node, and likewise below for the open edge, are gathered here and
  // handed to the store at the end tag.
  AttrMap pending_node_attrs_;
  std::optional<std::pair<std::string, std::string>> current_edge_;
  AttrMap pending_edge_attrs_;
  std::pair<std::optional<std::size_t>, std::optional<std::size_t>> edge_ends_;
  std::size_t edge_nodes_ = 0;
  std::optional<bool> edge_direction_;
  bool skip_edge_ = false;
  std::optional<std::string> current_data_key_;
  std::string data_text_;
  bool data_nested_ = false;
  // Filled by end_default as keys are read. Nodes and edges copy theirs at the start tag, while
  // the graph's are merged in finish.
  AttrMap node_defaults_, edge_defaults_, graph_defaults_;
  AttrMap graph_data_;
  AttrMap graph_attr_map_;
};

}  // namespace

RwResult<DirectionFlag> EdgeListEngine::graphml_directed_flag(std::string_view text) {
  // This list ends with the call. What the caller learns of a tolerated problem is the message
  // inside the returned flag.
  std::vector<std::string> warnings;
  Problems problems(*this, warnings, "read_graphml");
  return directed_flag(text, problems);
}

// `rows`, when given, takes the graph of an undirected read gathered apart
// from the store (StagedGraph), as take_read_store leaves it.
template <class Store, bool Directed>
auto read_graphml_impl(EdgeListEngine& engine, std::string_view text, EdgeRows* rows = nullptr)
    -> RwResult<std::conditional_t<Directed, DiReadWriteReport, ReadWriteReport>> {
  if (auto refused = engine.dispatch_check(kReadOp, kReadRisk)) return std::move(*refused);
  std::vector<std::string> warnings;
  Problems problems(engine, warnings, "read_graphml");
  GraphmlReader<Store, Directed> reader(engine, problems, text.size());
  // The direction is settled before the reader runs, so a strict mismatch is refused before any
  // node or edge has been read.
  auto flag = directed_flag(text, problems);
  if (auto* error = std::get_if<ReadWriteError>(&flag)) return std::move(*error);
  // (A tolerated pre-scan problem is already among the warnings.)
  const auto& found = std::get<DirectionFlag>(flag);
  // When the document gave no usable direction, the comparison is skipped and the read follows the
  // store. A tolerated mismatch also goes on with the store's direction, so edges declared
  // directed by default are read as undirected in a Graph.
  if (found.directed && *found.directed != Directed) {
    if (!problems.report(Directed ? "graphml declares undirected but read into directed DiGraph"
                                  : "graphml declares directed but read into undirected Graph",
                         0.7)) {
      return std::move(*problems.failure());
    }
  }
  if (!reader.run(text)) return std::move(*problems.failure());
  // Comes after the whole run and before the store is moved out below, since finish still applies
  // the defaults to that store.
  AttrMap graph_attrs = reader.finish();
  engine.record("read_graphml", DecisionAction::allow,
                Directed ? "digraph graphml parse completed" : "graphml parse completed", 0.04);
  if constexpr (Directed) {
    return engine.finish_read(std::move(reader.store()), std::move(warnings), std::move(graph_attrs));
  } else {
    // The rows matter to the undirected read alone, so the directed branch ignores them. The store
    // is given up here, and the reader must not be used again.
    return engine.finish_read(take_read_store(reader.store(), rows), std::move(warnings), std::move(graph_attrs));
  }
}

RwResult<ReadWriteReport> EdgeListEngine::read_graphml(std::string_view text) {
  return read_graphml_impl<vko_classes::Graph, false>(*this, text);
}

RwResult<ReadWriteReport> EdgeListEngine::read_graphml_rows(std::string_view text, EdgeRows* rows) {
  // Uses the staged store in place of Graph, with the same reader and the same checks, so the two
  // undirected reads differ in where the graph is gathered and not in how the text is understood.
  return read_graphml_impl<StagedGraph, false>(*this, text, rows);
}

RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_graphml(std::string_view text) {
  return read_graphml_impl<digraph::DiGraph, true>(*this, text);
}

}  // namespace vko_readwrite
