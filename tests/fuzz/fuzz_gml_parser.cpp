// GML's lexical layer: the whole token list against the streamed tokens,
// the byte scan against the tokens, values, nested lists and entities.
#include <algorithm>

#include "fuzz_common.hpp"
#include "readwrite/gml.hpp"
#include "readwrite/utf8.hpp"

FUZZ_ENTRY(gml_parser) {
  using namespace vko_readwrite;
  const std::string_view text = vko_fuzz::text_of(data, size);
  const GmlTokens toks = gml_tokenize(text);
  std::size_t count = 0;
  while (toks.has(count)) ++count;
  FUZZ_CHECK(count == toks.size());

  // The stream gives the same tokens, with or without a bound on blocks.
  const GmlTextScan scan = gml_text_scan(text);
  for (std::size_t blocks : {std::size_t{0}, scan.brackets}) {
    const GmlTokens stream = gml_token_stream(text, blocks);
    std::size_t i = 0;
    for (; stream.has(i); ++i) {
      FUZZ_CHECK(i < count);
      const GmlTok a = stream[i];
      const GmlTok& b = toks[i];
      FUZZ_CHECK(a.text() == b.text());
      FUZZ_CHECK(a.quoted() == b.quoted() && a.is_open() == b.is_open() && a.is_close() == b.is_close());
    }
    FUZZ_CHECK(i == count);
  }

  // The byte scan (which stops at the first sign of a "directed"): where it
  // says no token can be "directed", none is, and the "[" bytes it counted
  // bound the brackets and blocks.
  if (!scan.may_declare_direction) {
    std::size_t opens = 0;
    for (std::size_t i = 0; i < count; ++i) {
      FUZZ_CHECK(toks[i].text() != "directed");
      if (toks[i].is_open() && !toks[i].quoted()) ++opens;
    }
    FUZZ_CHECK(opens <= scan.brackets);
    FUZZ_CHECK(toks.scan().node_blocks() + toks.scan().edge_blocks() <= scan.brackets);
  }
  const std::size_t directed_at = toks.scan().directed_value();
  FUZZ_CHECK(directed_at == GmlScan::kNone || directed_at < count);

  // Values of every token; nested lists from the first few brackets.
  std::size_t lists = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const vko_runtime::RoveVazir v = gml_scalar_value(toks[i]);
    if (toks[i].quoted()) FUZZ_CHECK(v.is_string());
    if (v.is_float()) FUZZ_CHECK(std::isfinite(*v.if_float()));
    if (toks[i].is_open() && lists < 8) {
      ++lists;
      const GmlNested nested = parse_gml_nested_attr(toks, i);
      FUZZ_CHECK(nested.next > i && nested.next <= count);
      if (nested.end == GmlListEnd::unclosed) FUZZ_CHECK(nested.next == count);
    }
  }

  // Entities: what the writers escape reads back unchanged.
  const std::string unescaped = gml_unescape(text);
  if (valid_utf8(text)) FUZZ_CHECK(gml_unescape(gml_escape(text)) == text);
  if (valid_utf8(unescaped)) FUZZ_CHECK(gml_unescape(gml_escape(unescaped)) == unescaped);
  if (const auto label = gml_integer_label(text)) FUZZ_CHECK(gml_integer_label(std::to_string(*label)) == label);
  return 0;
}
