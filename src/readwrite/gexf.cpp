// GEXF 1.2draft: the writers, the direction pre-scan and the two readers.
//
// Writing: one `attributes` block per class that has ordinary attributes
// (ids from one counter shared by node and edge declarations), nodes with
// `label`, edges with `id` (their position when they carry none) and
// `weight`; only the graph attribute `name` is written.
// Reading: one pass over the tokenizer's events, six elements understood
// (`graph`, `attributes`, `attribute`, `node`, `edge`, `attvalue`), the rest
// passed over. Nested nodes are read as flat nodes. An attribute-syntax error
// or an undecodable value of a used item ends the read in both modes.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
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

constexpr std::string_view kWriteOp = "write_gexf";
constexpr std::string_view kReadOp = "read_gexf";
constexpr double kWriteRisk = 0.08;
constexpr double kReadRisk = 0.12;

// ---------------------------------------------------------------------------
// Writing

// The declared type of one attribute title.
using GexfValueType = xml::ValueType;

std::string_view gexf_type_text(GexfValueType t) noexcept {
  static constexpr std::string_view kTexts[] = {"boolean", "long", "double", "string"};
  return kTexts[static_cast<int>(t)];
}

// The titles keep their own names: an edge's map may live no longer than the
// view it was read through.
using GexfTypes = std::map<std::string, GexfValueType, std::less<>>;
using GexfIds = std::map<std::string_view, std::string, std::less<>>;

// A title's type is the common type of its values, "string" once they differ.
void insert_gexf_attr_type(GexfTypes& types, std::string_view title, const RoveVazir& value) {
  const GexfValueType t = xml::value_type_of(value);
  const auto it = types.find(title);
  if (it == types.end()) {
    types.emplace(std::string(title), t);
  } else if (it->second != t) {
    it->second = GexfValueType::String;
  }
}

// The escaped text of a value as attribute value: the texts of as_str.
void append_gexf_value_str(std::string& out, const RoveVazir& v) { vko_runtime::append_xml_value_text(out, v); }

// The output with the writer's layout: every tag on its own line, two spaces
// per open element, except a tag that follows character data.
class GexfOut {
 public:
  explicit GexfOut(std::size_t reserve) { out_.reserve(reserve); }

  std::string& text() noexcept { return out_; }
  std::size_t depth() const noexcept { return depth_; }
  void open_line() {
    out_.push_back('\n');
    out_.append(depth_ * 2, ' ');
  }
  // "<name" on a new line; the caller adds attributes and closes the tag
  // with start_done() or empty_done().
  void tag(std::string_view name) {
    open_line();
    out_.push_back('<');
    out_.append(name);
  }
  void attr(std::string_view name, std::string_view value) {
    attr_head(name);
    vko_runtime::append_xml_escaped(out_, value);
    out_.push_back('"');
  }
  void attr_head(std::string_view name) {
    out_.push_back(' ');
    out_.append(name);
    out_ += "=\"";
  }
  void start_done() {
    out_.push_back('>');
    ++depth_;
  }
  void empty_done() { out_ += "/>"; }
  void end(std::string_view name, bool after_text = false) {
    --depth_;
    if (!after_text) open_line();
    out_ += "</";
    out_.append(name);
    out_.push_back('>');
  }

 private:
  std::string out_;
  std::size_t depth_ = 0;
};

// One `attributes` block: a declaration per title in title order, ids from
// the shared counter.
void write_gexf_attr_decls(GexfOut& out, std::string_view class_text, const GexfTypes& types, GexfIds& ids,
                           std::uint64_t& counter) {
  out.tag("attributes");
  out.attr("mode", "static");
  out.attr("class", class_text);
  out.start_done();
  for (const auto& [title, type] : types) {
    std::string id;
    vko_runtime::append_decimal(id, counter++);
    out.tag("attribute");
    out.attr("id", id);
    out.attr("title", title);
    out.attr("type", gexf_type_text(type));
    out.empty_done();
    ids.insert_or_assign(title, std::move(id));
  }
  out.end("attributes");
}

// The `attvalues` block of the ordinary attributes of one node or edge, or
// the guard's message when a title has no declaration.
std::optional<std::string> write_gexf_attvalues(GexfOut& out, const AttrMap& attrs, std::string_view reserved_a,
                                                std::string_view reserved_b, const GexfIds& ids) {
  out.tag("attvalues");
  out.start_done();
  for (const auto& [name, value] : attrs) {
    if (name == reserved_a || name == reserved_b) continue;
    const auto id = ids.find(std::string_view(name));
    if (id == ids.end()) return "gexf attribute id not declared: title=" + std::string(name);
    out.tag("attvalue");
    out.attr("for", id->second);
    out.attr_head("value");
    append_gexf_value_str(out.text(), value);
    out.text().push_back('"');
    out.empty_done();
  }
  out.end("attvalues");
  return std::nullopt;
}

// The head of a start tag, its attributes included, made on the stack and
// appended at once: the same text as the element-by-element road of the
// writer. For texts of at most kTexts bytes together and values of the
// scalar kinds (Bool, Int, Float) only; see fits().
class TagHead {
 public:
  static constexpr std::size_t kTexts = 256;  // escaped, at most six bytes each
  static constexpr std::size_t kDepth = 32;
  static constexpr std::size_t kValues = 2;

  static bool scalar(const RoveVazir* v) noexcept { return !v || v->kind() <= RoveVazir::Kind::Float; }
  static bool fits(const GexfOut& out, std::size_t text_bytes, const RoveVazir* a, const RoveVazir* b) noexcept {
    return text_bytes <= kTexts && out.depth() <= kDepth && scalar(a) && scalar(b);
  }

  TagHead(const GexfOut& out, std::string_view element) noexcept {
    *p_++ = '\n';
    std::memset(p_, ' ', 2 * out.depth());
    p_ += 2 * out.depth();
    *p_++ = '<';
    put(element);
  }
  void text(std::string_view name, std::string_view value) noexcept {
    head(name);
    p_ = vko_runtime::write_xml_escaped(p_, value);
    *p_++ = '"';
  }
  void value(std::string_view name, const RoveVazir& v) noexcept {
    head(name);
    p_ = vko_runtime::write_xml_scalar_text(p_, v);
    *p_++ = '"';
  }
  void number(std::string_view name, std::uint64_t v) noexcept {
    head(name);
    p_ = vko_runtime::write_decimal(p_, v);
    *p_++ = '"';
  }
  void append_to(GexfOut& out) const { out.text().append(buf_, static_cast<std::size_t>(p_ - buf_)); }

 private:
  void put(std::string_view t) noexcept {
    std::memcpy(p_, t.data(), t.size());
    p_ += t.size();
  }
  void head(std::string_view name) noexcept {
    *p_++ = ' ';
    put(name);
    *p_++ = '=';
    *p_++ = '"';
  }
  // Element and attribute names are the writer's own, a few bytes each.
  char buf_[1 + 2 * kDepth + 6 * kTexts + 128 + kValues * vko_runtime::kGmlFloatRoom];
  char* p_ = buf_;
};

// Whether `attrs` holds a name other than the reserved ones.
bool has_ordinary(const AttrMap* attrs, std::string_view reserved_a, std::string_view reserved_b) {
  if (!attrs) return false;
  for (const auto& entry : *attrs) {
    if (entry.first != reserved_a && entry.first != reserved_b) return true;
  }
  return false;
}

template <class Store>
RwResult<std::string> write_gexf_impl(EdgeListEngine& engine, const Store& g, const AttrMap& graph_attrs,
                                      bool directed) {
  if (auto refused = engine.dispatch_check(kWriteOp, kWriteRisk)) return std::move(*refused);

  const std::size_t n = g.node_count();
  GexfTypes node_types;
  // Names of up to kTypicalName bytes give the edge lines' mean name: a few
  // long names would otherwise set every edge line's room (one name of 5 MB
  // among 200 short ones made an 11 MB text reserve its 1 GiB cap).
  constexpr std::size_t kTypicalName = 256;
  std::size_t name_bytes = 0, typical_bytes = 0, typical_names = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t size = xml::store_node_name(g, i).size();
    name_bytes += size;
    if (size <= kTypicalName) {
      typical_bytes += size;
      ++typical_names;
    }
    if (const AttrMap* attrs = xml::store_node_attrs(g, i)) {
      for (const auto& [name, value] : *attrs) {
        if (!xml::is_name(name, "label")) insert_gexf_attr_type(node_types, name, value);
      }
    }
  }
  const auto edges = xml::store_edges(g);
  // A weighted Graph's maps are read from its column's cells (no map made
  // per edge): each is empty or {column.name: value}.
  const std::optional<CompactValues> column = xml::compact_edge_column(g);
  const bool column_ordinary = column && !xml::is_name(column->name, "id") && !xml::is_name(column->name, "weight");
  GexfTypes edge_types;
  if (column) {
    if (column_ordinary) {
      for (std::size_t p = 0; p < column->cells.size(); ++p) {
        if (const auto v = column->value_at(p)) insert_gexf_attr_type(edge_types, column->name, *v);
      }
    }
  } else {
    for (std::size_t k = 0; k < edges.size(); ++k) {
      xml::prefetch_store_edge(g, edges, k, false);
      const vko_runtime::AttrMapRef view = xml::store_edge_attrs(g, edges[k]);
      if (const AttrMap* attrs = view.get()) {
        for (const auto& [name, value] : *attrs) {
          if (!xml::is_name(name, "id") && !xml::is_name(name, "weight"))
            insert_gexf_attr_type(edge_types, name, value);
        }
      }
    }
  }

  // Room for the whole text, so that it never moves (a regrowth would copy
  // it and touch its pages twice; pages reserved past its end are never
  // touched): a node line holds its name twice, an edge line both names
  // (taken at the typical names' mean length), its position and a column's
  // value. An edge at a longer name may still grow the text once.
  const std::size_t name_room = n != 0 ? name_bytes / n + 2 : 0;
  const std::size_t edge_name_room = typical_names != 0 ? typical_bytes / typical_names + 2 : name_room;
  std::size_t edge_room = 64 + 2 * edge_name_room + (column ? (column_ordinary ? 128 : 32) : 0);
  for (std::size_t m = edges.size(); m != 0; m /= 10) ++edge_room;
  GexfOut out(text_room(512, {{n, std::max<std::size_t>(48, 32 + 2 * name_room)},
                              {edges.size(), std::max<std::size_t>(80, edge_room)}}));
  out.text() += vko_runtime::kXmlDeclaration;
  out.tag("gexf");
  out.attr("xmlns", "http://www.gexf.net/1.2draft");
  out.attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  out.attr("xsi:schemaLocation", "http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd");
  out.attr("version", "1.2");
  out.start_done();
  out.tag("meta");
  out.start_done();
  out.tag("creator");
  out.start_done();
  out.text() += "QuorbelPlexanth";
  out.end("creator", true);
  out.end("meta");

  const auto name = graph_attrs.find("name");
  out.tag("graph");
  out.attr("defaultedgetype", directed ? "directed" : "undirected");
  out.attr("mode", "static");
  out.attr("name", name == graph_attrs.end() ? std::string() : name->second.as_str());
  out.start_done();

  std::uint64_t counter = 0;
  GexfIds node_ids;
  GexfIds edge_ids;
  if (!node_types.empty()) write_gexf_attr_decls(out, "node", node_types, node_ids, counter);
  if (!edge_types.empty()) write_gexf_attr_decls(out, "edge", edge_types, edge_ids, counter);

  out.tag("nodes");
  out.start_done();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view node = xml::store_node_name(g, i);
    const AttrMap* attrs = xml::store_node_attrs(g, i);
    const auto label = attrs ? attrs->find("label") : AttrMap::const_iterator();
    const RoveVazir* label_value = attrs && label != attrs->end() ? &label->second : nullptr;
    if (TagHead::fits(out, 2 * node.size(), label_value, nullptr)) {
      TagHead head(out, "node");
      head.text("id", node);
      if (label_value) {
        head.value("label", *label_value);
      } else {
        head.text("label", node);
      }
      head.append_to(out);
    } else {
      out.tag("node");
      out.attr("id", node);
      if (label_value) {
        out.attr_head("label");
        append_gexf_value_str(out.text(), *label_value);
        out.text().push_back('"');
      } else {
        out.attr("label", node);
      }
    }
    if (!has_ordinary(attrs, "label", "label")) {
      out.empty_done();
      continue;
    }
    out.start_done();
    if (auto missing = write_gexf_attvalues(out, *attrs, "label", "label", node_ids)) {
      return ReadWriteError::fail_closed(kWriteOp, std::move(*missing));
    }
    out.end("node");
  }
  out.end("nodes");

  out.tag("edges");
  out.start_done();
  std::uint64_t position = 0;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const auto& e = edges[k];
    vko_runtime::AttrMapRef view;
    const RoveVazir* id_value = nullptr;
    const RoveVazir* weight_value = nullptr;
    bool ordinary = false;
    std::optional<RoveVazir> cell;
    if (column) {
      if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
        prefetch_column_edge(*column, edges, k);
        cell = column->value_at(e.position);
        if (cell) {
          if (column_ordinary) {
            ordinary = true;
            // The map, for the attvalues.
            view = vko_runtime::AttrMapRef(column->name, *cell);
          } else if (xml::is_name(column->name, "id")) {
            id_value = &*cell;
          } else {
            weight_value = &*cell;
          }
        }
      }
    } else {
      xml::prefetch_store_edge(g, edges, k, true);
      view = xml::store_edge_attrs(g, e);
      // One pass over the map finds both reserved values and whether any
      // other name follows them into the attvalues.
      if (const AttrMap* attrs = view.get()) {
        for (const auto& entry : *attrs) {
          if (xml::is_name(entry.first, "id")) {
            id_value = &entry.second;
          } else if (xml::is_name(entry.first, "weight")) {
            weight_value = &entry.second;
          } else {
            ordinary = true;
          }
        }
      }
    }
    const AttrMap* attrs = view.get();
    if (TagHead::fits(out, e.left.size() + e.right.size(), id_value, weight_value)) {
      TagHead head(out, "edge");
      head.text("source", e.left);
      head.text("target", e.right);
      if (id_value) {
        head.value("id", *id_value);
      } else {
        head.number("id", position);
      }
      if (weight_value) head.value("weight", *weight_value);
      head.append_to(out);
    } else {
      out.tag("edge");
      out.attr("source", e.left);
      out.attr("target", e.right);
      out.attr_head("id");
      if (id_value) {
        append_gexf_value_str(out.text(), *id_value);
      } else {
        vko_runtime::append_decimal(out.text(), position);
      }
      out.text().push_back('"');
      if (weight_value) {
        out.attr_head("weight");
        append_gexf_value_str(out.text(), *weight_value);
        out.text().push_back('"');
      }
    }
    ++position;
    if (!ordinary) {
      out.empty_done();
      continue;
    }
    out.start_done();
    if (auto missing = write_gexf_attvalues(out, *attrs, "id", "weight", edge_ids)) {
      return ReadWriteError::fail_closed(kWriteOp, std::move(*missing));
    }
    out.end("edge");
  }
  out.end("edges");
  out.end("graph");
  out.end("gexf");

  std::string text = std::move(out.text());
  if (auto bad = xml::utf8_error(text)) return ReadWriteError::fail_closed(kWriteOp, "UTF-8 encoding error: " + *bad);
  engine.record("write_gexf", DecisionAction::allow, "gexf serialization completed", 0.04);
  return text;
}

// ---------------------------------------------------------------------------
// Reading

// How a declaration's values are read, from its type trimmed and lower-cased.
using GexfRule = xml::ValueRule;

GexfRule gexf_rule(std::string_view type) noexcept {
  if (type.empty() || type == "string" || type == "anyuri" || type == "liststring") return GexfRule::text;
  if (type == "int" || type == "long" || type == "integer") return GexfRule::integer;
  if (type == "float" || type == "double") return GexfRule::real;
  if (type == "boolean") return GexfRule::boolean;
  return GexfRule::relaxed;
}

// A class admits every scope when it is blank, else the one it names.
bool gexf_class_matches(std::string_view class_text, std::string_view target) {
  const std::string_view t = text::trim(class_text);
  return t.empty() || xml::ascii_lower(t) == target;
}

// One attribute declaration, with its reading rule worked out once.
struct GexfAttrDef {
  GexfAttrDef(std::string class_text_, std::string title_, std::string value_type_)
      : class_text(std::move(class_text_)),
        title(std::move(title_)),
        value_type(std::move(value_type_)),
        rule(gexf_rule(xml::ascii_lower(text::trim(value_type)))) {}
  std::string class_text;
  std::string title;
  std::string value_type;  // as written
  GexfRule rule;
};

// The pre-scan: the defaultedgetype of the first graph element. A problem
// reaches the ledger only (its warning is dropped by the caller).
RwResult<DirectionFlag> gexf_direction(std::string_view text, xml::Problems& problems) {
  auto tolerated = [&](std::string m) -> RwResult<DirectionFlag> {
    if (!problems.report(std::move(m), 0.7)) return std::move(*problems.failure());
    return DirectionFlag{};
  };
  using Kind = xml::GraphAttrScan::Kind;
  const xml::GraphAttrScan scan = xml::first_graph_attr(text, "defaultedgetype");
  switch (scan.kind) {
    case Kind::token_error:
      return tolerated("gexf directed detection failed: " + scan.error);
    case Kind::attr_error:
      return tolerated("gexf graph attribute parse error: " + scan.error);
    case Kind::no_graph:
    case Kind::missing:
      return DirectionFlag{};
    case Kind::found:
      break;
  }
  auto decoded = xml::xml_attr_value(scan.attr);
  if (auto* bad = std::get_if<ReadWriteError>(&decoded)) return std::move(*bad);
  const std::string& value = std::get<std::string>(decoded);
  const std::string t = xml::ascii_lower(text::trim(value));
  if (t == "directed" || t == "mutual") return DirectionFlag{std::nullopt, true};
  if (t == "undirected") return DirectionFlag{std::nullopt, false};
  return tolerated("gexf defaultedgetype invalid: value=" + vko_runtime::debug_quoted(value));
}

// Whether the text at `p` (before `end`) starts with `word`.
template <std::size_t N>
inline bool starts_with_word(const char* p, const char* end, const char (&word)[N]) noexcept {
  return static_cast<std::size_t>(end - p) >= N - 1 && std::memcmp(p, word, N - 1) == 0;
}

// The items of an edge tag that holds only `source`, `target`, `id` and
// `weight` (local names without a prefix), each at most once, with values
// that decode to themselves (ASCII without "&"), written as
// name="value" or name='value' with white space only before each name (as
// the writer writes them). Anything else (another name, a prefix, a
// reference, white space around "=", a fault of syntax) is for each_item.
struct PlainEdgeItems {
  std::string_view source, target;
  std::optional<std::string_view> id, weight;

  // The item whose name and "=" start the text at `p` (its bit, and the
  // name's size in `size`), or 0.
  static unsigned name_at(const char* p, const char* end, std::size_t& size) noexcept {
    if (starts_with_word(p, end, "source=")) return size = 6, 1;
    if (starts_with_word(p, end, "target=")) return size = 6, 2;
    if (starts_with_word(p, end, "id=")) return size = 2, 4;
    if (starts_with_word(p, end, "weight=")) return size = 6, 8;
    return 0;
  }
  void put(unsigned bit, std::string_view v) noexcept {
    switch (bit) {
      case 1:
        source = v;
        break;
      case 2:
        target = v;
        break;
      case 4:
        id = v;
        break;
      default:
        weight = v;
        break;
    }
  }
};

// The same for a node tag that holds only `id` and `label`.
struct PlainNodeItems {
  std::optional<std::string_view> id, label;

  static unsigned name_at(const char* p, const char* end, std::size_t& size) noexcept {
    if (starts_with_word(p, end, "id=")) return size = 2, 1;
    if (starts_with_word(p, end, "label=")) return size = 5, 2;
    return 0;
  }
  void put(unsigned bit, std::string_view v) noexcept {
    if (bit == 1)
      id = v;
    else
      label = v;
  }
};

// The items from `p` on, up to the first byte (after white space) that
// starts no item of the set, or `end`: that byte's place, or null for items
// that are not plain (a name twice, a value not closed before `end` or
// holding a reference or a byte above 0x7F).
template <class Items>
const char* read_plain_items(const char* p, const char* const end, Items& out) noexcept {
  unsigned seen = 0;
  while (true) {
    while (p < end && xml::is_space(*p)) ++p;
    if (p == end) return p;
    // A name of the set directly followed by "=".
    std::size_t name_size = 0;
    const unsigned bit = Items::name_at(p, end, name_size);
    if (bit == 0) return p;
    if (seen & bit) return nullptr;
    seen |= bit;
    p += name_size + 1;
    if (p == end || (*p != '"' && *p != '\'')) return nullptr;
    const char quote = *p++;
    const char* const value = p;
    // Up to the closing quote, over bytes that decode to themselves: eight
    // bytes at a time while the area holds them (the lowest flagged byte of
    // a word is a quote, "&" or a byte above 0x7F: the flags of the zero-byte
    // test are exact below the first match), then byte by byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto holds = [](std::uint64_t w, char c) noexcept {
      const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
      return (x - kOnes) & ~x & kHigh;
    };
    bool found = false;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t flags = (w & kHigh) | holds(w, quote) | holds(w, '&');
      if (flags != 0) {
        p += static_cast<unsigned>(__builtin_ctzll(flags)) / 8;
        if (*p != quote) return nullptr;
        found = true;
        break;
      }
      p += 8;
    }
    while (!found) {
      if (p == end) return nullptr;
      const char c = *p;
      if (c == quote) break;
      if (c == '&' || static_cast<unsigned char>(c) >= 0x80) return nullptr;
      ++p;
    }
    out.put(bit, std::string_view(value, static_cast<std::size_t>(p - value)));
    ++p;
  }
}

std::optional<PlainEdgeItems> plain_edge_items(std::string_view area) noexcept {
  PlainEdgeItems out;
  const char* const end = area.data() + area.size();
  if (read_plain_items(area.data(), end, out) != end) return std::nullopt;
  return out;
}

// A plain tag at the start of `text` (after white space): an element named
// `element` (`edge` or `node`) whose items are all plain items of its set
// (read_plain_items), closed by "/>" or ">" right after them. It is the
// event the tokenizer hands out next (an empty or a start element), with
// those items.
enum class PlainEnd : std::uint8_t { none, empty, start };
template <class Items>
struct PlainTag {
  // Of the white space and the tag (empty), of the white space before the
  // tag (start).
  std::size_t size = 0;
  Items items;
};

template <class Items, std::size_t N>
PlainEnd plain_tag(std::string_view text, const char (&element)[N], PlainTag<Items>& out) noexcept {
  constexpr std::size_t head = N + 1;  // "<", the name, one white space
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && xml::is_space(*p)) ++p;
  if (static_cast<std::size_t>(end - p) < head || p[0] != '<' || std::memcmp(p + 1, element, N - 1) != 0 ||
      !xml::is_space(p[N]))
    return PlainEnd::none;
  out.items = Items{};
  const char* stop = read_plain_items(p + head, end, out.items);
  if (!stop || stop == end) return PlainEnd::none;
  if (stop[0] == '>') {
    out.size = static_cast<std::size_t>(p - text.data());
    return PlainEnd::start;
  }
  if (end - stop < 2 || stop[0] != '/' || stop[1] != '>') return PlainEnd::none;
  out.size = static_cast<std::size_t>(stop + 2 - text.data());
  return PlainEnd::empty;
}

// The plain tags of one element that a run of them (GexfReader::plain_run)
// read ahead of the one it takes, in a ring; and the start tag a run ended
// at, whose items it read: `held` is its name's place in the text (the
// event's name), or null.
template <class Items>
struct PlainTags {
  std::array<PlainTag<Items>, StagedGraph::kAhead> ring;
  const char* held = nullptr;
  Items held_items;
};

template <class Store>
class GexfReader {
 public:
  GexfReader(EdgeListEngine& engine, xml::Problems& problems, std::size_t text_size)
      : engine_(engine), problems_(problems), store_(new_read_store<Store>(engine.mode(), text_size)) {}

  Store& store() noexcept { return store_; }
  AttrMap& graph_attrs() noexcept { return graph_attr_map_; }
  // The error that ended the read.
  ReadWriteError take_error() {
    if (error_) return std::move(*error_);
    return std::move(*problems_.failure());
  }

  // Reads every event; false when the read ends with an error.
  bool run(std::string_view text) {
    text_end_ = text.data() + text.size();
    xml::Tokenizer tokens(text);
    xml::Event e;
    // The element whose end was read last, when an edge or a node: its
    // siblings written as the writer writes them are read straight from the
    // text, one pass each.
    PlainNext after = PlainNext::none;
    while (true) {
      if (after == PlainNext::edge && !plain_edges(tokens)) return false;
      if (after == PlainNext::node && !plain_nodes(tokens)) return false;
      after = PlainNext::none;
      if (!tokens.next(e)) {
        // Hardened: finished with what was read.
        return problems_.report("gexf xml parse error: " + tokens.error(), 0.8);
      }
      switch (e.kind) {
        case xml::EventKind::eof:
          return true;
        case xml::EventKind::start:
        case xml::EventKind::empty: {
          const std::string_view name = xml::local_name(e.name);
          if (e.kind == xml::EventKind::empty && xml::is_name(name, "node")) {
            if (!empty_node(e)) return false;
            after = PlainNext::node;
            break;
          }
          if (!start_element(name, e)) return false;
          if (e.kind == xml::EventKind::empty) {
            if (!end_element(name)) return false;
            after = plain_next(name);
          }
          break;
        }
        case xml::EventKind::end: {
          const std::string_view name = xml::local_name(e.name);
          if (!end_element(name)) return false;
          after = plain_next(name);
          break;
        }
        default:
          break;
      }
    }
  }

 private:
  enum class PlainNext : std::uint8_t { none, edge, node };
  static PlainNext plain_next(std::string_view element) noexcept {
    if (xml::is_name(element, "edge")) return PlainNext::edge;
    if (xml::is_name(element, "node")) return PlainNext::node;
    return PlainNext::none;
  }

  // The plain tags named `element` (plain_tag) from the tokenizer's place
  // on, empty ones taken in turn (`take(items)`: false when the read ends)
  // some tags after they are read (`ahead(items, first)`, `first` for the
  // run's first), until a tag that is not one: the tokenizer's next event.
  // A start tag that ends the run is held in `tags` for its start step.
  // False when the read ends.
  template <class Items, std::size_t N, class Ahead, class Take>
  bool plain_run(xml::Tokenizer& tokens, const char (&element)[N], PlainTags<Items>& tags, Ahead&& ahead,
                 Take&& take) {
    const std::string_view rest = tokens.rest();
    const char* next = rest.data();
    const char* const end = next + rest.size();
    std::size_t first = 0, count = 0;
    bool more = true, opened = false;
    while (true) {
      while (more && count < kTagsAhead) {
        PlainTag<Items>& tag = tags.ring[(first + count) % kTagsAhead];
        const PlainEnd got = plain_tag({next, static_cast<std::size_t>(end - next)}, element, tag);
        if (got != PlainEnd::empty) {
          if (got == PlainEnd::start) {
            tags.held = next + tag.size + 1;
            tags.held_items = tag.items;
          }
          more = false;
          break;
        }
        next += tag.size;
        ++count;
        ahead(tag.items, !opened);
        opened = true;
      }
      if (count == 0) return true;
      const PlainTag<Items>& tag = tags.ring[first];
      first = (first + 1) % kTagsAhead;
      --count;
      if (!take(tag.items)) return false;
      tokens.skip(tag.size);
    }
  }

  // The items of an element: fn(local name, item) for each, in document
  // order; false when a syntax fault or fn ends the read.
  template <class F>
  bool each_item(const xml::Event& e, std::string_view context, F&& fn) {
    xml::Attributes attrs(e);
    xml::Attr a;
    while (true) {
      switch (attrs.next(a, attr_error_)) {
        case xml::Attributes::Step::done:
          return true;
        case xml::Attributes::Step::error:
          error_ = xml::attr_syntax_error(context, attr_error_);
          return false;
        case xml::Attributes::Step::attr:
          break;
      }
      if (!fn(xml::local_name(a.name), a)) return false;
    }
  }

  // The decoded value of a used item into `out`; false (the read ends) when
  // it cannot be decoded.
  bool value_of(const xml::Attr& a, std::string& out) {
    if (xml::plain_value(a.value)) {
      out.assign(a.value);
      return true;
    }
    auto decoded = xml::xml_attr_value(a);
    if (auto* bad = std::get_if<ReadWriteError>(&decoded)) {
      error_ = std::move(*bad);
      return false;
    }
    out = std::move(std::get<std::string>(decoded));
    return true;
  }
  bool value_of(const xml::Attr& a, std::optional<std::string>& out) {
    std::string v;
    if (!value_of(a, v)) return false;
    out = std::move(v);
    return true;
  }

  bool start_element(std::string_view name, const xml::Event& e) {
    if (xml::is_name(name, "attvalue")) return start_attvalue(e);
    if (xml::is_name(name, "node")) return start_node(e);
    if (xml::is_name(name, "edge")) return start_edge(e);
    if (xml::is_name(name, "attribute")) return start_attribute(e);
    if (xml::is_name(name, "attributes")) {
      std::string class_text;
      if (!each_item(e, "gexf attributes attribute", [&](std::string_view n, const xml::Attr& a) {
            return n != "class" || value_of(a, class_text);
          })) {
        return false;
      }
      current_class_ = std::move(class_text);
      return true;
    }
    if (xml::is_name(name, "graph")) {
      return each_item(e, "gexf graph attribute", [&](std::string_view n, const xml::Attr& a) {
        if (n != "name") return true;
        std::string value;
        if (!value_of(a, value)) return false;
        if (!value.empty()) graph_attr_map_.insert_or_assign("name", RoveVazir(std::move(value)));
        return true;
      });
    }
    return true;
  }

  bool start_attribute(const xml::Event& e) {
    std::optional<std::string> id, title, type;
    if (!each_item(e, "gexf attribute attribute", [&](std::string_view n, const xml::Attr& a) {
          if (n == "id") return value_of(a, id);
          if (n == "title") return value_of(a, title);
          if (n == "type") return value_of(a, type);
          return true;
        })) {
      return false;
    }
    if (!id || id->empty() || !title || title->empty()) {
      return problems_.report("gexf attribute missing id/title: id=" + vko_runtime::debug_quoted(id.value_or("")) +
                                  " title=" + vko_runtime::debug_quoted(title.value_or("")),
                              0.7);
    }
    // (A replaced declaration keeps its node, so a cached pointer stays good.)
    attr_defs_.insert_or_assign(std::move(*id), GexfAttrDef(current_class_.value_or(std::string()),
                                                            std::move(*title), type ? std::move(*type) : "string"));
    return true;
  }

  bool node_items(const xml::Event& e, std::optional<std::string>& id, std::optional<std::string>& label) {
    return each_item(e, "gexf node attribute", [&](std::string_view n, const xml::Attr& a) {
      if (xml::is_name(n, "id")) return value_of(a, id);
      if (xml::is_name(n, "label")) return value_of(a, label);
      return true;
    });
  }

  // A node without content: its start and end steps in one insertion (the
  // node and its label, or the label merged into an existing node).
  bool empty_node(const xml::Event& e) {
    std::optional<std::string> id, label;
    if (!node_items(e, id, label)) return false;
    return empty_node_items(id ? std::optional<std::string_view>(*id) : std::nullopt,
                            label ? std::optional<std::string_view>(*label) : std::nullopt);
  }

  // empty_node of the decoded `id` and `label`.
  bool empty_node_items(std::optional<std::string_view> id, std::optional<std::string_view> label) {
    if (!id || id->empty()) {
      if (!problems_.report("gexf node missing id attribute", 0.7)) return false;
      return end_element("node");
    }
    AttrMap attrs;
    if (label) attrs.insert_or_assign("label", RoveVazir(std::string(*label)));
    add_read_node(store_, *id, std::move(attrs));
    current_node_.reset();
    pending_node_attrs_.clear();
    return true;
  }

  // The plain node tags from the tokenizer's place on, each read as its
  // event would be (empty_node); false when the read ends. Their names'
  // table places are asked for some tags ahead.
  bool plain_nodes(xml::Tokenizer& tokens) {
    return plain_run(
        tokens, "node", node_tags_,
        [&](const PlainNodeItems& tag, bool) {
          if (tag.id) prefetch_name(store_, *tag.id);
        },
        [&](const PlainNodeItems& tag) { return empty_node_items(tag.id, tag.label); });
  }

  bool start_node(const xml::Event& e) {
    std::optional<std::string> id, label;
    if (node_tags_.held == e.name.data()) {
      // A plain run ended at this tag, its items read.
      const PlainNodeItems& held = node_tags_.held_items;
      if (held.id) id.emplace(*held.id);
      if (held.label) label.emplace(*held.label);
    } else if (!node_items(e, id, label)) {
      return false;
    }
    if (!id || id->empty()) return problems_.report("gexf node missing id attribute", 0.7);
    add_read_node(store_, *id, AttrMap{});
    pending_node_attrs_.clear();
    if (label) pending_node_attrs_.insert_or_assign("label", RoveVazir(std::move(*label)));
    current_node_ = std::move(*id);
    return true;
  }

  // The plain edge tags from the tokenizer's place on, each read as its
  // events would be (start_edge, end_edge); false when the read ends.
  // Their ends are queued for the store's look-ups as they are read
  // (queue_ahead).
  bool plain_edges(xml::Tokenizer& tokens) {
    return plain_run(
        tokens, "edge", edge_tags_,
        [&](const PlainEdgeItems& tag, bool first) {
          // The store's look-ahead queue is this run's from here on (a skim
          // the tokenizer's edges left in it is dropped only now, so that an
          // edge tag read apart does not make the next one skim the text
          // afresh).
          if (first) clear_ahead(store_);
          queue_ahead(store_, tag.source, tag.target);
        },
        [&](const PlainEdgeItems& tag) {
          next_queued(store_);
          begin_edge();
          take_plain_edge_items(tag);
          return edge_ends() && end_edge();
        });
  }

  bool start_edge(const xml::Event& e) {
    look_ahead(store_, e.name.data(), text_end_);
    begin_edge();
    if (edge_tags_.held == e.name.data()) {
      // A plain run ended at this tag, its items read.
      take_plain_edge_items(edge_tags_.held_items);
    } else if (const auto plain = plain_edge_items(e.attrs)) {
      take_plain_edge_items(*plain);
    } else if (!edge_items(e)) {
      return false;
    }
    return edge_ends();
  }

  // The state of an edge whose tag is being read.
  void begin_edge() {
    pending_edge_attrs_.clear();
    edge_parts_.id.reset();
    edge_parts_.name = "weight";
    edge_parts_.value.reset();
    skip_edge_ = false;
  }

  // The edge's ends looked up and checked, once its items are in.
  bool edge_ends() {
    const std::string_view source = edge_source_;
    const std::string_view target = edge_target_;
    edge_ends_ = {store_.node_index(source), store_.node_index(target)};
    if (source.empty() || target.empty()) {
      if (!problems_.report("gexf edge missing source/target: source=" + vko_runtime::debug_quoted(source) +
                                " target=" + vko_runtime::debug_quoted(target),
                            0.7)) {
        return false;
      }
      skip_edge_ = true;
    } else if (edge_ends_.first && edge_ends_.second &&
               has_read_edge(store_, *edge_ends_.first, *edge_ends_.second)) {
      if (!problems_.report("gexf multiedge not supported: source=" + vko_runtime::debug_quoted(source) +
                                " target=" + vko_runtime::debug_quoted(target),
                            0.7)) {
        return false;
      }
      skip_edge_ = true;
    }
    edge_nodes_ = store_.node_count();
    in_edge_ = true;
    return true;
  }

  // The items of a plain edge tag, as each_item and the rules of
  // edge_items would leave them: the ends as views of the text, a weight
  // that is a decimal as a Float (else as a String), an id as a String.
  void take_plain_edge_items(const PlainEdgeItems& plain) {
    edge_source_ = plain.source;
    edge_target_ = plain.target;
    if (plain.weight) {
      if (auto number = vko_runtime::parse_decimal(*plain.weight))
        edge_parts_.value.emplace(*number);
      else
        edge_parts_.value.emplace(std::string(*plain.weight));
    }
    if (plain.id) edge_parts_.id.emplace(std::string(*plain.id));
  }

  // An edge's items one by one: the ends (decoded into the reader's own
  // strings), `weight`, `id` and `label`; false when the read ends.
  bool edge_items(const xml::Event& e) {
    // The ends go into the same two strings edge after edge (their room kept).
    std::string& source = edge_source_text_;
    std::string& target = edge_target_text_;
    source.clear();
    target.clear();
    if (!each_item(e, "gexf edge attribute", [&](std::string_view n, const xml::Attr& a) {
          if (xml::is_name(n, "source")) return value_of(a, source);
          if (xml::is_name(n, "target")) return value_of(a, target);
          const bool weight = xml::is_name(n, "weight");
          const bool id = !weight && xml::is_name(n, "id");
          if (!weight && !id && !xml::is_name(n, "label")) return true;
          // A number written without references is its own decoded text.
          if (weight && a.value.find('&') == std::string_view::npos) {
            if (auto number = vko_runtime::parse_decimal(a.value)) {
              edge_parts_.value = RoveVazir(*number);
              return true;
            }
          }
          std::string value;
          if (!value_of(a, value)) return false;
          if (weight) {
            if (auto number = vko_runtime::parse_decimal(value)) {
              edge_parts_.value = RoveVazir(*number);
              return true;
            }
          }
          // The id and the weight wait apart from the map (edge_parts_).
          if (weight)
            edge_parts_.value = RoveVazir(std::move(value));
          else if (id)
            edge_parts_.id = RoveVazir(std::move(value));
          else
            pending_edge_attrs_.insert_or_assign(std::string(n), RoveVazir(std::move(value)));
          return true;
        })) {
      return false;
    }
    edge_source_ = source;
    edge_target_ = target;
    return true;
  }

  // The declaration of `id`, or null; attvalues mostly repeat the last one.
  const GexfAttrDef* find_def(const std::string& id) {
    if (last_def_ && last_def_id_ == id) return last_def_;
    const auto it = attr_defs_.find(id);
    if (it == attr_defs_.end()) return nullptr;
    last_def_id_ = id;
    last_def_ = &it->second;
    return last_def_;
  }

  bool start_attvalue(const xml::Event& e) {
    std::string key, value;
    if (!each_item(e, "gexf attvalue attribute", [&](std::string_view n, const xml::Attr& a) {
          if (xml::is_name(n, "for")) return value_of(a, key);
          if (xml::is_name(n, "value")) return value_of(a, value);
          return true;
        })) {
      return false;
    }
    const GexfAttrDef* def = find_def(key);
    if (!def) return problems_.report("gexf attvalue key not declared: key=" + key, 0.7);
    const std::string_view target = in_edge_ ? "edge" : current_node_ ? "node" : "graph";
    if (!gexf_class_matches(def->class_text, target)) {
      return problems_.report("gexf attvalue class mismatch: key=" + key +
                                  " declared_for=" + vko_runtime::debug_quoted(def->class_text) +
                                  " target=" + std::string(target),
                              0.7);
    }
    auto typed = parse_gexf_typed_value(key, *def, std::move(value));
    if (!typed) return false;
    AttrMap& into = in_edge_ ? pending_edge_attrs_ : current_node_ ? pending_node_attrs_ : graph_attr_map_;
    if (in_edge_) {
      // The value replaces an id or weight of the start tag.
      if (def->title == EdgeRows::kEdgeIdName) edge_parts_.id.reset();
      if (def->title == edge_parts_.name) edge_parts_.value.reset();
    }
    into.insert_or_assign(def->title, std::move(*typed));
    return true;
  }

  // The value of an attvalue under its declaration; nullopt when the read
  // ends (strict refusal).
  std::optional<RoveVazir> parse_gexf_typed_value(const std::string& key, const GexfAttrDef& def, std::string raw) {
    if (auto typed = xml::typed_text(def.rule, raw)) return typed;
    const char* expected = def.rule == GexfRule::integer ? "integer" : def.rule == GexfRule::real ? "float" : "boolean";
    std::string m = "gexf attr parse failed: key=" + key + " type=" + def.value_type + " expected=" + expected +
                    " value=" + vko_runtime::debug_quoted(raw);
    if (!problems_.report(std::move(m), 0.8)) return std::nullopt;
    return RoveVazir(std::move(raw));
  }

  bool end_element(std::string_view name) {
    if (xml::is_name(name, "edge")) return end_edge();
    if (xml::is_name(name, "node")) {
      if (current_node_ && !pending_node_attrs_.empty()) {
        add_read_node(store_, *current_node_, std::move(pending_node_attrs_));
      }
      current_node_.reset();
      pending_node_attrs_.clear();
      return true;
    }
    if (xml::is_name(name, "attributes")) current_class_.reset();
    return true;
  }

  bool end_edge() {
    bool ok = true;
    if (in_edge_) {
      if (skip_edge_) {
        skip_edge_ = false;
      } else {
        // The endpoints as found at the start tag, unless a node came in between.
        const bool ends_known = store_.node_count() == edge_nodes_;
        auto added = add_read_edge(store_, edge_source_, ends_known ? edge_ends_.first : std::nullopt,
                                   edge_target_, ends_known ? edge_ends_.second : std::nullopt,
                                   std::move(pending_edge_attrs_), std::move(edge_parts_));
        if (!added) ok = problems_.report("gexf edge add failed: " + added.error().message(), 0.7);
      }
      in_edge_ = false;
    }
    pending_edge_attrs_.clear();
    edge_parts_.id.reset();
    edge_parts_.name = {};
    edge_parts_.value.reset();
    return ok;
  }

  EdgeListEngine& engine_;
  xml::Problems& problems_;
  Store store_;
  const char* text_end_ = nullptr;  // of the text run() reads
  AttrMap graph_attr_map_;
  std::map<std::string, GexfAttrDef, std::less<>> attr_defs_;
  std::string last_def_id_;
  const GexfAttrDef* last_def_ = nullptr;
  std::optional<std::string> current_class_;
  std::optional<std::string> current_node_;
  AttrMap pending_node_attrs_;
  // Whether an edge is open, and its ends as read from its start tag.
  bool in_edge_ = false;
  // The open edge's ends: views of the text, or of the two strings below
  // when an end had to be decoded.
  std::string_view edge_source_;
  std::string_view edge_target_;
  std::string edge_source_text_;
  std::string edge_target_text_;
  std::pair<std::optional<std::size_t>, std::optional<std::size_t>> edge_ends_;
  std::size_t edge_nodes_ = 0;
  AttrMap pending_edge_attrs_;
  // The open edge's `id` and `weight` items, held apart from its map.
  EdgeParts edge_parts_;
  bool skip_edge_ = false;
  // The plain tags read ahead: as many as a StagedGraph queues.
  static constexpr std::size_t kTagsAhead = StagedGraph::kAhead;
  PlainTags<PlainEdgeItems> edge_tags_;
  PlainTags<PlainNodeItems> node_tags_;
  std::optional<ReadWriteError> error_;
  std::string attr_error_;  // the attribute reader's description of a fault
};

// `rows` as in read_graphml_impl.
template <class Store, bool Directed>
auto read_gexf_impl(EdgeListEngine& engine, std::string_view text, EdgeRows* rows = nullptr)
    -> RwResult<std::conditional_t<Directed, DiReadWriteReport, ReadWriteReport>> {
  if (auto refused = engine.dispatch_check(kReadOp, kReadRisk)) return std::move(*refused);
  std::vector<std::string> warnings;
  xml::Problems problems(engine, warnings, "read_gexf");
  GexfReader<Store> reader(engine, problems, text.size());
  {
    std::vector<std::string> scan_warnings;  // the pre-scan keeps none
    xml::Problems scan(engine, scan_warnings, "read_gexf");
    auto flag = gexf_direction(text, scan);
    if (auto* error = std::get_if<ReadWriteError>(&flag)) return std::move(*error);
    const auto& found = std::get<DirectionFlag>(flag);
    if (found.directed && *found.directed != Directed) {
      if (!problems.report(Directed ? "GEXF declares undirected but read into directed DiGraph"
                                    : "GEXF declares directed but read into undirected Graph",
                           0.7)) {
        return std::move(*problems.failure());
      }
    }
  }
  if (!reader.run(text)) return reader.take_error();
  engine.record("read_gexf", DecisionAction::allow, Directed ? "digraph gexf parse completed" : "gexf parse completed",
                0.05);
  if constexpr (Directed) {
    return engine.finish_read(std::move(reader.store()), std::move(warnings), std::move(reader.graph_attrs()));
  } else {
    return engine.finish_read(take_read_store(reader.store(), rows), std::move(warnings),
                              std::move(reader.graph_attrs()));
  }
}

}  // namespace

RwResult<DirectionFlag> EdgeListEngine::gexf_directed_flag(std::string_view text) {
  std::vector<std::string> warnings;
  xml::Problems problems(*this, warnings, "read_gexf");
  return gexf_direction(text, problems);
}

RwResult<ReadWriteReport> EdgeListEngine::read_gexf(std::string_view text) {
  return read_gexf_impl<vko_classes::Graph, false>(*this, text);
}

RwResult<ReadWriteReport> EdgeListEngine::read_gexf_rows(std::string_view text, EdgeRows* rows) {
  return read_gexf_impl<StagedGraph, false>(*this, text, rows);
}

RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_gexf(std::string_view text) {
  return read_gexf_impl<digraph::DiGraph, true>(*this, text);
}

RwResult<std::string> EdgeListEngine::write_gexf_with_graph_attrs(const vko_classes::Graph& g,
                                                                  const AttrMap& graph_attrs) {
  return write_gexf_impl(*this, g, graph_attrs, false);
}

RwResult<std::string> EdgeListEngine::write_digraph_gexf_with_graph_attrs(const digraph::DiGraph& g,
                                                                         const AttrMap& graph_attrs) {
  return write_gexf_impl(*this, g, graph_attrs, true);
}

}  // namespace vko_readwrite
