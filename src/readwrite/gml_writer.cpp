// GML's writers: escaping and attribute lines, and the engine's three
// writers (any simple store, and the two integer fast paths of a Graph).
#include <cstring>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/gml.hpp"
#include "readwrite/gml_detail.hpp"
#include "readwrite/text_out.hpp"
#include "readwrite/utf8.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite {

using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;
using gml_detail::quoted_message;

namespace {
constexpr std::string_view kWriteOp = "write_gml";
}  // namespace

// ---------------------------------------------------------------------------
// Writing

namespace {

bool gml_plain_ascii(unsigned char c) noexcept { return c >= 32 && c <= 126 && c != '"' && c != '&' && c != '\\'; }

// The code point of the UTF-8 sequence at s[i], and its length (a stray byte
// stands for itself).
std::pair<std::uint32_t, std::size_t> decode_utf8(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t left = s.size() - i;
  auto cont = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 >= 0xF0 && left >= 4) return {((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), 4};
  if (b0 >= 0xE0 && left >= 3) return {((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2), 3};
  if (b0 >= 0xC0 && left >= 2) return {((b0 & 0x1Fu) << 6) | cont(1), 2};
  return {b0, 1};
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_gml_escaped(out, text);
  out.push_back('"');
}

void append_indent(std::string& out, std::size_t indent) { out.append(indent, ' '); }

}  // namespace

void append_gml_escaped(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && gml_plain_ascii(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s, i, run - i);
    if (run >= s.size()) break;
    const auto [cp, len] = decode_utf8(s, run);
    out += "&#";
    vko_runtime::append_decimal(out, static_cast<std::uint64_t>(cp));
    out.push_back(';');
    i = run + len;
  }
}

std::string gml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_gml_escaped(out, text);
  return out;
}

void push_gml_attr(std::string& out, std::size_t indent, std::string_view key, const RoveVazir& value) {
  append_indent(out, indent);
  out.append(key);
  if (const AttrMap* m = value.if_map()) {
    out += " [\n";
    for (const auto& [k, v] : *m) push_gml_attr(out, indent + 2, k, v);
    append_indent(out, indent);
    out += "]\n";
    return;
  }
  out.push_back(' ');
  if (const bool* b = value.if_bool()) {
    out.push_back(*b ? '1' : '0');
  } else if (const std::int64_t* i = value.if_int()) {
    vko_runtime::append_decimal(out, *i);
  } else if (const double* f = value.if_float()) {
    vko_runtime::append_gml_float(out, *f);
  } else if (const std::string* s = value.if_string()) {
    append_quoted(out, *s);
  }
  out.push_back('\n');
}

std::optional<std::int64_t> gml_integer_label(std::string_view name) noexcept { return vko_runtime::parse_int64(name); }

namespace {

// Whether an integer label is its integer's own decimal: no "+", no leading
// zero, no "-0".
bool canonical_integer_text(std::string_view label) noexcept {
  if (label.empty() || label.front() == '+') return false;
  const std::string_view digits = label.front() == '-' ? label.substr(1) : label;
  if (digits.size() > 1 && digits.front() == '0') return false;
  return !(label.front() == '-' && digits == "0");
}

}  // namespace

// ---------------------------------------------------------------------------
// The engine's writers

namespace {

// Fixed text, decimals and float texts go together into a buffer on the
// stack and reach the output in one append.
class LineBuffer {
 public:
  LineBuffer& text(std::string_view t) noexcept {
    std::memcpy(p_, t.data(), t.size());
    p_ += t.size();
    return *this;
  }
  LineBuffer& decimal(std::int64_t v) noexcept {
    p_ = std::to_chars(p_, buf_ + sizeof buf_, v).ptr;
    return *this;
  }
  LineBuffer& gml_float(double v) noexcept {
    p_ = vko_runtime::write_gml_float(p_, v);
    return *this;
  }
  std::size_t room() const noexcept { return static_cast<std::size_t>(buf_ + sizeof buf_ - p_); }
  // Appends what was put here and empties the buffer.
  void into(std::string& out) {
    out.append(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
  }

 private:
  char buf_[1024];  // a block head (at most 44 bytes of text and two decimals) and some lines
  char* p_ = buf_;
};

// A block's attribute lines after its head in `line`: numbers and bools
// join the buffer while it has room; strings (escaped) and maps (nested)
// take push_gml_attr after what the buffer holds.
void put_block_attrs(std::string& out, LineBuffer& line, const AttrMap& attrs) {
  for (const auto& [key, value] : attrs) {
    const bool* b = value.if_bool();
    const std::int64_t* i = value.if_int();
    const double* f = value.if_float();
    if ((b || i || f) && line.room() >= key.size() + vko_runtime::kGmlFloatRoom + 16) {
      line.text("    ").text(key).text(" ");
      if (b) {
        line.text(*b ? "1" : "0");
      } else if (i) {
        line.decimal(*i);
      } else {
        line.gml_float(*f);
      }
      line.text("\n");
    } else {
      line.into(out);
      push_gml_attr(out, 4, key, value);
    }
  }
}

void append_node_head(std::string& out, std::int64_t id, std::string_view name) {
  LineBuffer().text("  node [\n    id ").decimal(id).text("\n    label ").into(out);
  append_quoted(out, name);
  out.push_back('\n');
}

LineBuffer& put_edge_head(LineBuffer& line, std::int64_t source, std::int64_t target) {
  return line.text("  edge [\n    source ").decimal(source).text("\n    target ").decimal(target).text("\n");
}

constexpr std::string_view kBlockEnd = "  ]\n";

ReadWriteError write_failure(std::string message) { return ReadWriteError::fail_closed(kWriteOp, std::move(message)); }

std::string mapping_message(std::string_view head, std::string_view name) {
  return quoted_message(head, name, " missing from node mapping");
}

bool reference_key(std::string_view key) noexcept {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (key.empty() || !alpha(key.front())) return false;
  for (char c : key.substr(1)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// The first refusal of the two integer fast paths, in the order one pass
// over the nodes and then the edges meets them; `edges` holds the storage
// positions when edge maps are read.
std::optional<ReadWriteError> int_positions_refusal(const vko_classes::Graph& g, bool edge_attrs,
                                                    const std::vector<vko_classes::IndexPair>& pairs,
                                                    const std::vector<vko_classes::BorrowedAttrEdge>& edges) {
  const std::size_t n = g.node_count();
  const auto& entries = g.node_map().values_container();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = entries[i].first;
    if (!gml_integer_label(name)) return write_failure(quoted_message("node ", name, " is not an integer label"));
    if (edge_attrs && !entries[i].second.empty())
      return write_failure("node attributes are not supported by int edge-attr fast path");
  }
  if (g.any_edge_attrs() && !edge_attrs) return write_failure("edge attributes are not supported by int/noattr fast path");
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (pairs[k].first >= n || pairs[k].second >= n) {
      return write_failure(mapping_message(pairs[k].first >= n ? "edge source node " : "edge target node ", ""));
    }
    const auto attrs = k < edges.size() ? g.edge_attrs_at(edges[k].position) : vko_runtime::AttrMapRef();
    if (!attrs) continue;
    for (const auto& [key, value] : *attrs) {
      if (!reference_key(key)) return write_failure(quoted_message("", key, " is not a valid key"));
      if (key == "label") return write_failure("label edge attributes are not supported by int edge-attr fast path");
      if (key == "source" || key == "target") continue;
      if (!value.if_bool() && !value.if_int() && !value.if_string())
        return write_failure("edge attribute value is not supported by int edge-attr fast path");
    }
  }
  return std::nullopt;
}

// The two integer fast paths: ids are node positions; `edge_attrs` chooses
// whether edge attributes are refused or written in the reference form. The
// whole input is checked before the first line.
std::optional<ReadWriteError> write_int_positions(const vko_classes::Graph& g, bool edge_attrs, TextOut& text) {
  const std::size_t n = g.node_count();
  // Node indices are the nodes' positions; storage positions (for the maps)
  // come from the same walk's borrowed form, needed only while some edge
  // has attributes.
  const auto pairs = g.edges_ordered_indices();
  std::vector<vko_classes::BorrowedAttrEdge> edges;
  if (g.any_edge_attrs() && edge_attrs) edges = g.edges_ordered_borrowed();
  if (auto refused = int_positions_refusal(g, edge_attrs, pairs, edges)) return refused;
  std::string& out = text.text();
  text.reserve(text_room(16, {{n, 48}, {pairs.size(), edge_attrs ? 72 : 48}}));
  out += "graph [\n";
  const auto& entries = g.node_map().values_container();
  for (std::size_t i = 0; i < n; ++i) {
    append_node_head(out, static_cast<std::int64_t>(i), entries[i].first);
    out.append(kBlockEnd);
    if (!text.spill()) return std::nullopt;
  }
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    LineBuffer head;
    put_edge_head(head, static_cast<std::int64_t>(pairs[k].first), static_cast<std::int64_t>(pairs[k].second)).into(out);
    const auto attrs = k < edges.size() ? g.edge_attrs_at(edges[k].position) : vko_runtime::AttrMapRef();
    if (attrs) {
      for (const auto& [key, value] : *attrs) {
        if (key == "source" || key == "target") continue;
        out += "    ";
        out += key;
        out.push_back(' ');
        if (const bool* b = value.if_bool()) {
          out.push_back(*b ? '1' : '0');
        } else if (const std::int64_t* i = value.if_int()) {
          const bool fits = *i >= std::numeric_limits<std::int32_t>::min() && *i <= std::numeric_limits<std::int32_t>::max();
          if (!fits) out.push_back('"');
          vko_runtime::append_decimal(out, *i);
          if (!fits) out.push_back('"');
        } else {
          append_quoted(out, *value.if_string());
        }
        out.push_back('\n');
      }
    }
    out.append(kBlockEnd);
    if (!text.spill()) return std::nullopt;
  }
  out += "]\n";
  text.finish();
  return std::nullopt;
}

}  // namespace

std::optional<ReadWriteError> EdgeListEngine::write_gml_to(const GraphLikeRead& g, const AttrMap& graph_attrs,
                                                           bool directed, TextOut& text) {
  const auto names = g.nodes_ordered();
  const auto edges = g.gml_edges();
  for (const auto& e : edges) {
    if (e.left >= names.size()) return write_failure(mapping_message("edge source node ", ""));
    if (e.right >= names.size()) return write_failure(mapping_message("edge target node ", ""));
  }
  std::string& out = text.text();
  // Room for an edge block with a float attribute or two: a whole text then
  // never moves (pages reserved past its end are never touched).
  text.reserve(text_room(16, {{names.size(), 48}, {edges.size(), 112}}));
  out += "graph [\n";
  if (directed) out += "  directed 1\n";
  for (const auto& [key, value] : graph_attrs) push_gml_attr(out, 2, key, value);

  // Integer names keep their integer; the others take the smallest free ids
  // in node order, one counter for the whole pass. Two names of one integer
  // ("5" and "+5", "007" and "7") cannot both keep it (the document would
  // name one id twice and not read back): the name in the integer's own
  // decimal keeps it, else the first in node order, and the others take
  // free ids as names that are no integers do. Edges read their endpoints'
  // ids by node index.
  enum class IdFrom : std::uint8_t { integer, other_spelling, free };
  std::vector<std::int64_t> ids(names.size());
  std::vector<IdFrom> from(names.size(), IdFrom::integer);
  bool all_canonical = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto id = gml_integer_label(names[i])) {
      ids[i] = *id;
      if (!canonical_integer_text(names[i])) {
        from[i] = IdFrom::other_spelling;
        all_canonical = false;
      }
    } else {
      from[i] = IdFrom::free;
      all_canonical = false;
    }
  }
  if (!all_canonical) {
    std::unordered_set<std::int64_t> taken;
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (from[i] == IdFrom::integer) taken.insert(ids[i]);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (from[i] == IdFrom::other_spelling) from[i] = taken.insert(ids[i]).second ? IdFrom::integer : IdFrom::free;
    std::int64_t next = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (from[i] != IdFrom::free) continue;
      while (taken.contains(next)) ++next;
      ids[i] = next++;
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    append_node_head(out, ids[i], names[i]);
    for (const auto& [key, value] : g.node_attrs_at(i)) push_gml_attr(out, 4, key, value);
    out.append(kBlockEnd);
    if (!text.spill()) return std::nullopt;
  }
  // Endpoints fall anywhere in the id table: their ids are fetched a few
  // edges ahead.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (k + kAhead < edges.size()) {
      const auto& next = edges[k + kAhead];
      __builtin_prefetch(&ids[next.left]);
      __builtin_prefetch(&ids[next.right]);
    }
    const auto& e = edges[k];
    LineBuffer line;
    put_edge_head(line, ids[e.left], ids[e.right]);
    if (const vko_runtime::AttrMapRef attrs = g.edge_attrs_at(e.position)) put_block_attrs(out, line, *attrs);
    line.text(kBlockEnd).into(out);
    if (!text.spill()) return std::nullopt;
  }
  out += "]\n";
  if (text.finish()) record("write_gml", DecisionAction::allow, "gml write completed", 0.04);
  return std::nullopt;
}

RwResult<std::string> EdgeListEngine::write_gml_impl(const GraphLikeRead& g, const AttrMap& graph_attrs,
                                                     bool directed) {
  return whole_text<RwResult<std::string>>([&](TextOut& text) { return write_gml_to(g, graph_attrs, directed, text); });
}

std::optional<ReadWriteError> EdgeListEngine::write_plexanth_int_noattr_gml_to(const vko_classes::Graph& g,
                                                                               TextOut& text) {
  auto refused = write_int_positions(g, false, text);
  if (!refused) record("write_gml", DecisionAction::allow, "plexanth-compatible int/noattr gml write completed", 0.04);
  return refused;
}

std::optional<ReadWriteError> EdgeListEngine::write_plexanth_int_edge_attrs_gml_to(const vko_classes::Graph& g,
                                                                                   TextOut& text) {
  auto refused = write_int_positions(g, true, text);
  if (!refused) record("write_gml", DecisionAction::allow, "plexanth-compatible int edge-attr gml write completed", 0.04);
  return refused;
}

RwResult<std::string> EdgeListEngine::write_plexanth_int_noattr_gml(const vko_classes::Graph& g) {
  return whole_text<RwResult<std::string>>([&](TextOut& text) { return write_plexanth_int_noattr_gml_to(g, text); });
}

RwResult<std::string> EdgeListEngine::write_plexanth_int_edge_attrs_gml(const vko_classes::Graph& g) {
  return whole_text<RwResult<std::string>>([&](TextOut& text) { return write_plexanth_int_edge_attrs_gml_to(g, text); });
}

}  // namespace vko_readwrite
