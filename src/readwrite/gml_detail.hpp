// GML's pieces that its token, reader and writer units share (internal to
// readwrite/gml_*.cpp).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "readwrite/gml.hpp"

namespace vko_readwrite::gml_detail {

// head + 'what' + tail: the problem texts that quote a key, a name or a value.
inline std::string quoted_message(std::string_view head, std::string_view what, std::string_view tail) {
  std::string m(head);
  m += '\'';
  m.append(what);
  m += '\'';
  m.append(tail);
  return m;
}

// The directedness pre-scan over the lexer alone, stopping at the answer:
// the value token of the first "directed" at depth 1 of the first graph
// block, none when the text declares none. The token's text lies in `text`,
// or in `copies` when it held a backslash escape.
std::optional<GmlTok> lexed_directed_value(std::string_view text, std::deque<std::string>& copies);

}  // namespace vko_readwrite::gml_detail
