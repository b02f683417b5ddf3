// The one escaping rule of every XML writer: "&", "<", ">", the double quote
// and the apostrophe become "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;",
// in attribute values and character data alike; nothing else changes. "&"
// is replaced like the others in one pass, so no entity is escaped twice
// ("&amp;" gives "&amp;amp;").
#pragma once

#include <cstddef>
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

inline void append_xml_escaped(std::string& out, std::string_view s) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::string_view entity;
    switch (s[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&apos;";
        break;
      default:
        continue;
    }
    out.append(s.substr(from, i - from));
    out.append(entity);
    from = i + 1;
  }
  out.append(s.substr(from));
}

inline std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_xml_escaped(out, s);
  return out;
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

}  // namespace vko_runtime
