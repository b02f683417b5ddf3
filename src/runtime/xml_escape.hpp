// The escaping rule of every XML writer: "&", "<", ">", the double quote and
// the apostrophe become "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;", in
// attribute values and character data alike. "&" is replaced like the others
// in one pass, so no entity is escaped twice ("&amp;" gives "&amp;amp;").
// GraphML character data also writes the white space a reader would lose as
// character references (append_xml_text_escaped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/attr_value.hpp"
#include "runtime/number_text.hpp"

namespace vko_runtime {

// The XML declaration and the GraphML root start tag of every GraphML writer.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline constexpr std::string_view kGraphmlStartTag =
    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
    "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">";

// Whether the escaping replaces byte `c`.
inline bool xml_escapes(char c) noexcept {
  // Bit k of the mask: the byte k + '"' (34 ... 62 span every one of them).
  constexpr std::uint32_t kMask = (1u << ('"' - '"')) | (1u << ('&' - '"')) | (1u << ('\'' - '"')) |
                                  (1u << ('<' - '"')) | (1u << ('>' - '"'));
  const unsigned k = static_cast<unsigned char>(c) - static_cast<unsigned>('"');
  return k < 32 && ((kMask >> k) & 1u) != 0;
}

// The length of the leading run of `s` that the escaping keeps as it is.
inline std::size_t xml_plain_run(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && !xml_escapes(s[i])) ++i;
  return i;
}

inline std::string_view xml_entity(char c) noexcept {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return "&apos;";
  }
}

inline void append_xml_escaped(std::string& out, std::string_view s) {
  std::size_t from = 0;
  while (true) {
    const std::size_t i = from + xml_plain_run(s.substr(from));
    out.append(s.data() + from, i - from);
    if (i == s.size()) return;
    out.append(xml_entity(s[i]));
    from = i + 1;
  }
}

// The escaped `s` written at `p`, which has room for 6 * s.size() bytes;
// returns the end of the text.
inline char* write_xml_escaped(char* p, std::string_view s) noexcept {
  for (const char c : s) {
    if (!xml_escapes(c)) {
      *p++ = c;
      continue;
    }
    const std::string_view entity = xml_entity(c);
    std::memcpy(p, entity.data(), entity.size());
    p += entity.size();
  }
  return p;
}

inline std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_xml_escaped(out, s);
  return out;
}

// The white space an XML reader may not give back as written: every reader
// turns a carriage return into a line feed, and a reader that trims its text
// runs (ours does, at every reference) loses the space, tab and line feed at
// a run's ends.
inline bool xml_text_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::string_view xml_space_reference(char c) noexcept {
  switch (c) {
    case ' ':
      return "&#32;";
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    default:
      return "&#13;";
  }
}

// `s` as character data: escaped as append_xml_escaped, and each stretch of
// white space that a reader would trim or fold written as character
// references: a stretch at either end of `s`, one next to an escaped
// character, and one holding a carriage return. Other white space stays as
// it is, so any XML reader, and one that trims each text run, reads `s` back
// exactly.
inline void append_xml_text_escaped(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t plain = i;
    while (plain < s.size() && !xml_escapes(s[plain]) && !xml_text_space(s[plain])) ++plain;
    out.append(s.data() + i, plain - i);
    i = plain;
    if (i == s.size()) return;
    if (xml_escapes(s[i])) {
      out.append(xml_entity(s[i]));
      ++i;
      continue;
    }
    std::size_t end = i;
    bool has_cr = false;
    while (end < s.size() && xml_text_space(s[end])) has_cr |= s[end++] == '\r';
    const bool exposed = has_cr || i == 0 || end == s.size() || xml_escapes(s[i - 1]) || xml_escapes(s[end]);
    if (exposed) {
      for (std::size_t k = i; k < end; ++k) out.append(xml_space_reference(s[k]));
    } else {
      out.append(s.data() + i, end - i);
    }
    i = end;
  }
}

// The escaped text of a value, `RoveVazir::as_str` ("true", "-3", "1.5",
// "1" for 1.0, a map's compact JSON), without a copy for the scalar kinds.
inline void append_xml_value_text(std::string& out, const RoveVazir& v) {
  if (const bool* b = v.if_bool()) {
    out += *b ? "true" : "false";
  } else if (const std::int64_t* i = v.if_int()) {
    append_decimal(out, *i);
  } else if (const double* f = v.if_float()) {
    append_plain_decimal(out, *f);
  } else if (const std::string* s = v.if_string()) {
    append_xml_escaped(out, *s);
  } else {
    append_xml_escaped(out, v.as_str());
  }
}

// The same as character data (append_xml_text_escaped): the text of a
// `data` or `default` element of GraphML.
inline void append_xml_value_content(std::string& out, const RoveVazir& v) {
  if (const std::string* s = v.if_string()) {
    append_xml_text_escaped(out, *s);
  } else if (v.kind() == RoveVazir::Kind::Map) {
    append_xml_text_escaped(out, v.as_str());
  } else {
    append_xml_value_text(out, v);
  }
}

// The text of a Bool, Int or Float value as append_xml_value_text writes it,
// at `p`, which has room for kGmlFloatRoom bytes; null (nothing written) for
// every other kind.
inline char* write_xml_scalar_text(char* p, const RoveVazir& v) noexcept {
  if (const bool* b = v.if_bool()) {
    const std::string_view t = *b ? "true" : "false";
    std::memcpy(p, t.data(), t.size());
    return p + t.size();
  }
  if (const std::int64_t* i = v.if_int()) return write_decimal(p, *i);
  if (const double* f = v.if_float()) return write_plain_decimal(p, *f);
  return nullptr;
}

}  // namespace vko_runtime
