// Decoding of names, attribute values, text runs and references.
#include <cstdint>
#include <cstring>

#include "readwrite/text.hpp"
#include "readwrite/utf8.hpp"
#include "readwrite/xml/xml.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite::xml {

namespace {

// The operation named in the errors of xml_attr_value and attr_syntax_error; the other functions
// here return bare text and leave the operation to their caller.
constexpr std::string_view kGexfOp = "read_gexf";

// Whole documents pass through here: eight words at a time, their high bits
// gathered before one test.
bool all_ascii(std::string_view s) noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = s.data();
  std::size_t left = s.size();
  while (left >= 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, sizeof w);
    // OR keeps a high bit set in any of the eight words, so one test covers 64 bytes.
    if (((w[0] | w[1] | w[2] | w[3]) | (w[4] | w[5] | w[6] | w[7])) & kHigh) return false;
    p += 64;
    left -= 64;
  }
  for (; left > 0; ++p, --left) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// The character of one of the five predefined entities, or 0.
char entity_char(std::string_view name) noexcept {
  // Names match case-sensitively, and since no predefined entity is NUL, 0 can stand for "none" in
  // the callers' conditions.
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return 0;
}

std::string range_text(std::size_t a, std::size_t b) {
  std::string out;
  vko_runtime::append_decimal(out, static_cast<std::uint64_t>(a));
  out += "..";
  vko_runtime::append_decimal(out, static_cast<std::uint64_t>(b));
  return out;
}

}  // namespace


std::optional<std::string> utf8_error(std::string_view bytes) {
  // ASCII is valid UTF-8 as it stands, so the sequence check runs only for input with a high byte.
  if (all_ascii(bytes)) return std::nullopt;
  const auto fault = first_utf8_fault(bytes);
  if (!fault) return std::nullopt;
  std::string out = "cannot decode input using UTF-8: ";
  if (fault->length == 0) {
    out += "incomplete utf-8 byte sequence from index ";
  } else {
    out += "invalid utf-8 sequence of ";
    vko_runtime::append_decimal(out, static_cast<std::uint64_t>(fault->length));
    out += " bytes from index ";
  }
  vko_runtime::append_decimal(out, static_cast<std::uint64_t>(fault->start));
  return out;
}

// Copies the valid stretches between faults and puts one replacement character per fault, not per
// byte: 'a' E2 82 'b' has a fault at 1 of length 2 and becomes 'a', U+FFFD, 'b'.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t from = 0;
  while (auto fault = first_utf8_fault(bytes, from)) {
    out.append(bytes.substr(from, fault->start - from));
    out += "\xEF\xBF\xBD";
    // Length 0 is a sequence cut off by the end, so nothing is left to copy; going on would also
    // add 0 to the start and find the same fault again.
    if (fault->length == 0) return out;
    from = fault->start + fault->length;
  }
  out.append(bytes.substr(from));
  return out;
}

std::variant<std::string, std::string> char_ref_text(std::string_view number) {
  using R = std::variant<std::string, std::string>;
  // Both alternatives are std::string, so the index alone tells text (0) from refusal (1); build
  // and test these results by index, not by type.
  auto refuse = [](const char* why) { return R(std::in_place_index<1>, why); };
  if (number.empty()) return refuse("cannot parse integer from empty string");
  unsigned base = 10;
  // Only a lower-case x selects base 16. "X41" stays decimal and is refused at its first
  // character.
  if (number[0] == 'x') {
    base = 16;
    number.remove_prefix(1);
  }
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) return refuse("unexpected number sign");
  // Repeats the empty test because "x" alone has lost its only character by now.
  if (number.empty()) return refuse("cannot parse integer from empty string");
  std::uint64_t value = 0;
  for (const char c : number) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return refuse("invalid digit found in string");
    }
    value = value * base + d;
    // Testing after every digit keeps the sum from wrapping: the value before a step is at most
    // 0xFFFFFFFF, and 16 times that plus 15 fits easily in 64 bits.
    if (value > 0xFFFFFFFFull) return refuse("number too large to fit in target type");
  }
  if (value == 0) return refuse("0x0 character is not permitted in XML");
  // Surrogates and values past the last code point have no UTF-8 form, and append_utf8 does not
  // check for them. The message gives the number in decimal, so "xD800" is reported as 55296.
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    std::string why = "`";
    vko_runtime::append_decimal(why, value);
    why += "` is not a valid codepoint";
    return R(std::in_place_index<1>, std::move(why));
  }
  std::string out;
  append_utf8(out, static_cast<std::uint32_t>(value));
  return R(std::in_place_index<0>, std::move(out));
}

// Appends to `out` while it goes, so after a failure `out` holds the part before the bad reference
// and the caller has to drop it. Replaced text is not scanned again: "&amp;lt;" yields "&lt;", not
// "<".
std::optional<std::string> expand_references(std::string_view text, std::string& out) {
  std::size_t from = 0;
  std::size_t amp = text.find('&');
  while (amp != std::string_view::npos) {
    out.append(text.substr(from, amp - from));
    // Looking for either byte finds an unclosed reference at the next "&" instead of swallowing
    // it. In "a&b&lt;" the first "&" is at 1 and the next at 3, so the error gives the range 1..7,
    // up to the end of the text.
    const std::size_t stop = text.find_first_of(";&", amp + 1);
    if (stop == std::string_view::npos || text[stop] == '&') {
      return "Error while escaping character at range " + range_text(amp, text.size()) + ": Cannot find ';' after '&'";
    }
    const std::string_view name = text.substr(amp + 1, stop - amp - 1);
    if (!name.empty() && name[0] == '#') {
      auto ch = char_ref_text(name.substr(1));
      if (ch.index() == 1) return "invalid character reference: " + std::get<1>(ch);
      out += std::get<0>(ch);
    } else if (const char c = entity_char(name)) {
      out.push_back(c);
    } else {
      // The range covers the name without "&" and ";": "a&foo;" reports 2..5.
      return "at " + range_text(amp + 1, stop) + ": unrecognized entity `" + std::string(name) + "`";
    }
    from = stop + 1;
    amp = text.find('&', from);
  }
  out.append(text.substr(from));
  return std::nullopt;
}

std::variant<std::string, std::string> decode_graphml_entity_ref(std::string_view name) {
  using R = std::variant<std::string, std::string>;
  // The name is quoted in the error text below, so its bytes are checked first.
  if (auto bad = utf8_error(name)) return R(std::in_place_index<1>, std::move(*bad));
  if (!name.empty() && name[0] == '#') {
    auto ch = char_ref_text(name.substr(1));
    if (ch.index() == 1) return R(std::in_place_index<1>, "invalid character reference: " + std::get<1>(ch));
    return ch;
  }
  if (const char c = entity_char(name)) return R(std::in_place_index<0>, std::string(1, c));
  return R(std::in_place_index<1>, "unrecognized entity `" + std::string(name) + "`");
}

// The order of the steps matters: bytes are checked first, then line ends are normalised, then
// references are expanded. A carriage return written as "&#13;" therefore survives, while a
// literal one becomes a line feed.
std::variant<std::string, std::string> decode_graphml_text_content(std::string_view raw) {
  using R = std::variant<std::string, std::string>;
  if (auto bad = utf8_error(raw)) return R(std::in_place_index<1>, std::move(*bad));
  std::string normalised;
  // `text` views either `raw` or `normalised`, so `normalised` is declared outside the block that
  // fills it and must not change afterwards.
  std::string_view text = raw;
  if (raw.find('\r') != std::string_view::npos) {
    normalised.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r') {
        normalised.push_back('\n');
        // Steps over the LF of a CR LF pair, so the pair gives one line feed; a lone CR gives one
        // as well.
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else {
        normalised.push_back(raw[i]);
      }
    }
    text = normalised;
  }
  if (text.find('&') == std::string_view::npos) return R(std::in_place_index<0>, std::string(text));
  std::string out;
  if (auto bad = expand_references(text, out)) return R(std::in_place_index<1>, std::move(*bad));
  return R(std::in_place_index<0>, std::move(out));
}

RwResult<std::string> xml_attr_value(const Attr& attr) {
  // Most of the work is avoided for ASCII without "&", which needs neither the UTF-8 check nor
  // expansion. Unlike text content, attribute values keep their line ends as they are.
  if (plain_value(attr.value)) return std::string(attr.value);
  if (auto bad = utf8_error(attr.value)) {
    return ReadWriteError::fail_closed(kGexfOp, "xml attribute decode error: " + *bad);
  }
  if (attr.value.find('&') == std::string_view::npos) return std::string(attr.value);
  std::string out;
  if (auto bad = expand_references(attr.value, out)) {
    return ReadWriteError::fail_closed(kGexfOp, "xml attribute decode error: " + *bad);
  }
  return out;
}

ReadWriteError attr_syntax_error(std::string_view context, std::string_view description) {
  return ReadWriteError::fail_closed(kGexfOp, std::string(context) + " parse error: " + std::string(description));
}

// Never fails, unlike xml_attr_value: bad bytes are replaced and a bad reference leaves the whole
// value unexpanded.
std::string attr_text(std::string_view raw) {
  if (plain_value(raw)) return std::string(raw);
  const bool ascii = all_ascii(raw);
  std::string text = ascii ? std::string(raw) : utf8_lossy(raw);
  if (text.find('&') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  // Expansion goes into a separate string so that a failure can return `text` whole. "&lt;&foo;"
  // comes back unchanged, not as "<" with the rest missing.
  if (expand_references(text, out)) return text;
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ValueType value_type_of(const vko_runtime::RoveVazir& v) noexcept {
  switch (v.kind()) {
    case vko_runtime::RoveVazir::Kind::Bool:
      return ValueType::Boolean;
    case vko_runtime::RoveVazir::Kind::Int:
      return ValueType::Int;
    case vko_runtime::RoveVazir::Kind::Float:
      return ValueType::Float;
    // Every kind not listed above is declared as a string.
    default:
      return ValueType::String;
  }
}

std::optional<vko_runtime::RoveVazir> typed_text(ValueRule rule, std::string& raw) {
  using vko_runtime::RoveVazir;
  // Comes before the rule is looked at, so an empty text under the integer or real rule is an
  // empty string and not a failed read. A text of white space alone is not empty here and goes on
  // to its rule.
  if (raw.empty()) return RoveVazir(std::string());
  const std::string_view t = text::trim(raw);
  switch (rule) {
    case ValueRule::text:
      // The only case that moves from `raw`, and it keeps the white space around the text. `t` is
      // a view into `raw` and must not be read after this move.
      return RoveVazir(std::move(raw));
    case ValueRule::integer:
      if (auto v = vko_runtime::parse_int64(t)) return RoveVazir(*v);
      return std::nullopt;
    case ValueRule::real:
      if (auto v = vko_runtime::parse_decimal(t)) return RoveVazir(*v);
      return std::nullopt;
    case ValueRule::boolean: {
      const std::string lower = ascii_lower(t);
      if (lower == "true" || lower == "1") return RoveVazir(true);
      if (lower == "false" || lower == "0") return RoveVazir(false);
      // Other spellings, such as "yes" or "2", are not read as booleans.
      return std::nullopt;
    }
    case ValueRule::relaxed:
      return RoveVazir::parse_relaxed(t);
  }
  return std::nullopt;
}

// Reads no further than it must: the scan stops at the first graph element, so faults later in the
// document, or later in that tag once the attribute is found, go unreported. The returned Attr
// views `text`, which must outlive it.
GraphAttrScan first_graph_attr(std::string_view text, std::string_view name) {
  using Kind = GraphAttrScan::Kind;
  Tokenizer tokens(text);
  Event e;
  while (true) {
    if (!tokens.next(e)) return {Kind::token_error, {}, tokens.error()};
    if (e.kind == EventKind::eof) return {Kind::no_graph, {}, {}};
    // Comparing local names lets a prefixed tag such as "g:graph" match too.
    if ((e.kind != EventKind::start && e.kind != EventKind::empty) || local_name(e.name) != "graph") continue;
    Attributes attrs(e);
    Attr a;
    std::string error;
    while (true) {
      const auto step = attrs.next(a, error);
      if (step == Attributes::Step::error) return {Kind::attr_error, {}, std::move(error)};
      // The first graph element decides; a later one that has the attribute is not looked at.
      if (step == Attributes::Step::done) return {Kind::missing, {}, {}};
      if (local_name(a.name) == name) return {Kind::found, a, {}};
    }
  }
}

}  // namespace vko_readwrite::xml
