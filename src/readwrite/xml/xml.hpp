// The XML layer of the format engine: a pull tokenizer over one document
// text, and the decoding rules its readers share (GraphML, GEXF and their
// direction pre-scans).
//
// Tokenizer. `Tokenizer::next` hands out one event at a time as views into
// the document; nothing is copied and no tree is built. Open elements are
// kept on a vector (no recursion), so nesting depth costs one entry each.
//   - a UTF-8 byte-order mark at the very start is skipped;
//   - a text run ends at every "<" and every "&"; each entity or character
//     reference is an event of its own (its name, unexpanded); an "&" not
//     closed by ";" before the next "&", "<" or the end is an error;
//   - text runs are trimmed of space, tab, CR and LF; an empty run is no event;
//   - every end tag must name the innermost open element (white space before
//     its ">" allowed); an end tag with nothing open, an element left open at
//     the end, an unclosed comment, CDATA section, processing instruction,
//     tag or document type declaration are errors;
//   - "--" inside a comment is accepted;
//   - a document type declaration (internal subset included) is skipped
//     unread: it declares nothing, and no entity other than the five
//     predefined ones ever exists; nothing is fetched;
//   - attribute values stay raw (references unexpanded, white space kept);
//     a tag's attributes are read on demand with `Attributes`, which refuses
//     a malformed or duplicated attribute with the texts below.
// Errors describe the fault and end " at line {L} column {C}" (both from 1,
// the column counting bytes). After an error `next` keeps returning it.
//
// Attribute-syntax descriptions (positions are byte offsets from the "<"):
//   "position {}: attribute key must be directly followed by `=` or space"
//   "position {}: `=` must be followed by an attribute value"
//   "position {}: attribute value must be enclosed in `\"` or `'`"
//   "position {}: missing closing quote `{}` in attribute value"
//   "position {}: duplicated attribute, previous declaration at position {}"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "readwrite/compact_values.hpp"
#include "readwrite/engine.hpp"
#include "readwrite/utf8.hpp"

namespace vko_readwrite::xml {

enum class EventKind : std::uint8_t {
  start,        // <name ...>      name, attrs
  empty,        // <name .../>     name, attrs
  end,          // </name>         name
  text,         // character data, trimmed, raw bytes (no "&" inside)
  reference,    // &name;          name (between "&" and ";")
  cdata,        // <![CDATA[...]]> text = content
  comment,      // <!--...-->      text = content
  declaration,  // <?xml ...?>
  instruction,  // <?target ...?>
  doctype,      // <!DOCTYPE ...>
  eof,
};

struct Event {
  EventKind kind = EventKind::eof;
  std::string_view name;   // element or reference name, prefix included
  std::string_view text;   // text run, CDATA or comment content
  std::string_view attrs;  // start and empty: the bytes between name and ">" or "/>"
  std::size_t tag_offset = 0;  // offset of attrs from the tag's "<"
};

// One attribute as written: full name, raw value bytes between the quotes.
struct Attr {
  std::string_view name;
  std::string_view value;
};

// The attributes of one start or empty element, in document order.
class Attributes {
 public:
  enum class Step : std::uint8_t { attr, done, error };
  explicit Attributes(const Event& e) noexcept : area_(e.attrs), base_(e.tag_offset) {}
  // The next attribute; on error, `error` holds the description and the
  // iteration stays at its end.
  Step next(Attr& out, std::string& error);

 private:
  std::string_view area_;
  std::size_t base_;
  std::size_t pos_ = 0;
  // Names seen so far with their positions: compared pairwise in place up
  // to kLinear (no allocation for an ordinary tag), hashed past that.
  static constexpr std::size_t kLinear = 8;
  std::array<std::pair<std::string_view, std::size_t>, kLinear> seen_;
  std::size_t seen_count_ = 0;
  std::unordered_map<std::string_view, std::size_t> index_;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view document) noexcept;
  // The next event; false on a syntax error (see error()).
  bool next(Event& out);
  const std::string& error() const noexcept { return error_; }
  std::size_t depth() const noexcept { return open_.size(); }
  // For a reader that reads some tags straight from the text: the document
  // from the present place on, and a step over its first `n` bytes, which
  // must be white space and whole empty elements, the events next() would
  // have handed out (and the reader has read as such).
  std::string_view rest() const noexcept { return doc_.substr(pos_); }
  void skip(std::size_t n) noexcept { pos_ += n; }

 private:
  bool fail(std::string what, std::size_t offset);
  bool text_or_reference(Event& out);
  bool markup(Event& out);
  bool skip_doctype(std::size_t start);

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  std::string error_;
  bool failed_ = false;
  bool pending_end_ = false;  // an empty element was returned: pop it next time
};

// " at line {L} column {C}" of a byte offset into `doc`.
std::string line_column(std::string_view doc, std::size_t offset);

// ---- decoding shared by the readers ----

// XML white space: space, tab, CR and LF.
inline bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The part of a name after its last ":" (the whole name without one).
inline std::string_view local_name(std::string_view name) noexcept {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (name[i - 1] == ':') return name.substr(i);
  }
  return name;
}

using vko_readwrite::valid_utf8;

// `name == text` with the compare inlined (a library call per compare
// shows in the readers' profiles).
template <std::size_t N>
inline bool is_name(std::string_view name, const char (&text)[N]) noexcept {
  return name.size() == N - 1 && std::memcmp(name.data(), text, N - 1) == 0;
}

// ASCII without "&": an attribute value that decodes to itself.
inline bool plain_value(std::string_view s) noexcept {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '&') return false;
  }
  return true;
}

// The value classes the XML writers declare, in declaration order (each
// format names them its own way).
enum class ValueType : int { Boolean = 0, Int = 1, Float = 2, String = 3 };
ValueType value_type_of(const vko_runtime::RoveVazir& v) noexcept;

// The pre-scans' search: the attribute of local name `name` on the first
// graph element (start or empty) of `text`. `error` holds the tokenizer's or
// the attribute reader's description for the two error kinds.
struct GraphAttrScan {
  enum class Kind : std::uint8_t { found, no_graph, missing, token_error, attr_error } kind;
  Attr attr;
  std::string error;
};
GraphAttrScan first_graph_attr(std::string_view text, std::string_view name);

// How the readers read a declared data text.
enum class ValueRule : std::uint8_t { text, integer, real, boolean, relaxed };
// `raw` read under `rule` (the empty text is the empty String; integers and
// reals trimmed and read strictly; booleans "true"/"1"/"false"/"0" in any
// case); nullopt, `raw` untouched, for a text the rule cannot read.
std::optional<vko_runtime::RoveVazir> typed_text(ValueRule rule, std::string& raw);
// `bytes` as text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// "cannot decode input using UTF-8: ..." when `bytes` are not UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

// The text a character reference's number (the part after "#") stands for,
// or the refusal reason.
std::variant<std::string, std::string> char_ref_text(std::string_view number);

// Expands the references of a decoded text (the five entities, character
// references) into `out`; on failure returns the description.
std::optional<std::string> expand_references(std::string_view text, std::string& out);

// A reference event's text, or the error text.
std::variant<std::string, std::string> decode_graphml_entity_ref(std::string_view name);
// A text event's text: UTF-8 checked, line ends normalised, references
// expanded; or the error text.
std::variant<std::string, std::string> decode_graphml_text_content(std::string_view raw);

// The attribute value as text (UTF-8, references expanded), or the
// failed-closed "read_gexf" error "xml attribute decode error: ...".
RwResult<std::string> xml_attr_value(const Attr& attr);
// The error of a reader that fails closed under "read_gexf" on a fault of
// attribute syntax: "{context} parse error: {description}" (the description
// from Attributes::next).
ReadWriteError attr_syntax_error(std::string_view context, std::string_view description);

// The value of an attribute as a name: UTF-8 with invalid sequences replaced,
// references expanded; a value whose expansion fails stays as written.
std::string attr_text(std::string_view raw);


// ASCII letters lower-cased, every other byte kept.
std::string ascii_lower(std::string_view s);

// The problems of one read of an XML format: strict ends the read at the
// first (a fail_closed record with probability 1, the failed-closed error
// under the reader's operation); hardened files a full_validate record with
// the problem's probability, keeps the message as a warning and goes on.
class Problems {
 public:
  template <std::size_t N>
  Problems(EdgeListEngine& engine, std::vector<std::string>& warnings, const char (&operation)[N])
      : engine_(engine),
        warnings_(warnings),
        record_op_(operation),
        operation_(operation, N - 1),
        strict_(engine.mode() == CompatibilityMode::strict) {}

  // False when the read ends (strict); the error is then in failure().
  bool report(std::string message, double probability) {
    if (strict_) {
      engine_.record(record_op_, DecisionAction::fail_closed, message, 1.0);
      failure_ = ReadWriteError::fail_closed(operation_, std::move(message));
      return false;
    }
    warn(std::move(message), probability);
    return true;
  }
  void warn(std::string message, double probability) {
    engine_.record(record_op_, DecisionAction::full_validate, message, probability);
    warnings_.push_back(std::move(message));
  }
  bool strict() const noexcept { return strict_; }
  std::optional<ReadWriteError>& failure() noexcept { return failure_; }

 private:
  EdgeListEngine& engine_;
  std::vector<std::string>& warnings_;
  vko_runtime::PolicyText record_op_;
  std::string_view operation_;
  bool strict_;
  std::optional<ReadWriteError> failure_;
};


// ---- what the writers share ----

// The edges of a simple store as the writers walk them: a Graph's in
// reference order (rows in node order, neighbours already walked skipped, a
// self-loop once), each with its storage position; a DiGraph's in out-edge
// order, each with its map. Valid while the store is not mutated.
inline std::vector<vko_classes::BorrowedAttrEdge> store_edges(const vko_classes::Graph& g) {
  return g.edges_ordered_borrowed();
}
inline std::vector<vko_classes::BorrowedEdge> store_edges(const vko_classes::digraph::DiGraph& g) {
  return g.edges_ordered_borrowed();
}
// The attribute map of one of those edges (null: none). A Graph may make the
// map in the view: keep the view while the map is read.
inline vko_runtime::AttrMapRef store_edge_attrs(const vko_classes::Graph& g, const vko_classes::BorrowedAttrEdge& e) {
  return g.edge_attrs_at(e.position);
}
inline vko_runtime::AttrMapRef store_edge_attrs(const vko_classes::digraph::DiGraph&,
                                                const vko_classes::BorrowedEdge& e) noexcept {
  return vko_runtime::AttrMapRef(e.attrs);
}
// The name of the node at insertion position `i`.
inline std::string_view store_node_name(const vko_classes::Graph& g, std::size_t i) { return g.node_name(i); }
inline std::string_view store_node_name(const vko_classes::digraph::DiGraph& g, std::size_t i) {
  return g.node_key(i);
}
// The attributes of the node at insertion position `i`.
template <class Store>
const vko_runtime::AttrMap* store_node_attrs(const Store& g, std::size_t i) {
  return &g.node_map().values_container()[i].second;
}
// Brings the map of the edge some places after `k` into the cache (and,
// with `names`, its endpoint names): the walks visit them all over memory.
inline constexpr std::size_t kStoreEdgeAhead = 16;
[[gnu::always_inline]] inline void prefetch_edge_map(const vko_classes::Graph& g,
                                                     const vko_classes::BorrowedAttrEdge& e) noexcept {
  g.prefetch_edge_attrs_at(e.position, true);
}
[[gnu::always_inline]] inline void prefetch_edge_map(const vko_classes::digraph::DiGraph&,
                                                     const vko_classes::BorrowedEdge& e) noexcept {
  if (e.attrs) __builtin_prefetch(e.attrs);
}
template <class Store, class Edge>
[[gnu::always_inline]] inline void prefetch_store_edge(const Store& g, const std::vector<Edge>& edges, std::size_t k,
                                                       bool names) noexcept {
  if (k + kStoreEdgeAhead >= edges.size()) return;
  const Edge& e = edges[k + kStoreEdgeAhead];
  if (names) {
    __builtin_prefetch(e.left.data());
    __builtin_prefetch(e.right.data());
  }
  prefetch_edge_map(g, e);
}

// The edge maps of a Graph whose column is compact, read from its cells
// (no map made per edge); none for any other store.
template <class Store>
std::optional<CompactValues> compact_edge_column(const Store& g) {
  if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
    if (g.edge_attrs_compact()) return compact_values(g);
  }
  return std::nullopt;
}
}  // namespace vko_readwrite::xml
