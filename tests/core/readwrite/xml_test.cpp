// The XML layer: tokenizer events and errors, attribute iteration, and the
// decoding rules of names, references, text runs and attribute values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readwrite/xml/xml.hpp"

namespace vko_readwrite::xml {
namespace {

// Events as short texts: "<a", "<a/", "</a", "t:text", "&name", "c:cdata",
// "!comment", "?decl", "?pi", "doctype"; "ERR:..." for an error.
std::vector<std::string> events(std::string_view doc) {
  // A run ends in one of two ways: at eof, which adds no entry, or at the first failed next(),
  // which adds one ERR entry. A wanted list without ERR therefore also proves that the tokenizer
  // reached the end of the document.
  std::vector<std::string> out;
  Tokenizer t(doc);
  Event e;
  while (true) {
    if (!t.next(e)) {
      out.push_back("ERR:" + t.error());
      return out;
    }
    // Tags and references carry their text in e.name, while text runs, CDATA and comments carry it
    // in e.text. Declarations, instructions and doctypes are reduced to a fixed word, so the table
    // checks only that they are recognised.
    switch (e.kind) {
      case EventKind::eof:
        return out;
      case EventKind::start:
        out.push_back("<" + std::string(e.name));
        break;
      case EventKind::empty:
        out.push_back("<" + std::string(e.name) + "/");
        break;
      case EventKind::end:
        out.push_back("</" + std::string(e.name));
        break;
      case EventKind::text:
        out.push_back("t:" + std::string(e.text));
        break;
      case EventKind::reference:
        out.push_back("&" + std::string(e.name));
        break;
      case EventKind::cdata:
        out.push_back("c:" + std::string(e.text));
        break;
      case EventKind::comment:
        out.push_back("!" + std::string(e.text));
        break;
      case EventKind::declaration:
        out.push_back("?decl");
        break;
      case EventKind::instruction:
        out.push_back("?pi");
        break;
      case EventKind::doctype:
        out.push_back("doctype");
        break;
    }
  }
}

using V = std::vector<std::string>;

// Blanks are trimmed at both ends of a text run but kept inside it, so " \t\r\n x y \n" gives "x
// y". A reference also splits a run: "a &amp; b" gives the text "a", the reference, then the text
// "b". CDATA and comments keep their blanks. Errors about unclosed markup point at where it opens,
// counted from 1: in "<a>x & y</a>" the ampersand is the sixth character, hence column 6. Only a
// missing end tag points past the last character, at column 4 for "<a>".
TEST(XmlTokenizer, EventTable) {
  struct Case {
    std::string doc;
    V want;
  } cases[] = {
      {"\xEF\xBB\xBF<a/>", {"<a/"}},
      {"<?xml version='1.0'?><?pi x?><a>x</a>", {"?decl", "?pi", "<a", "t:x", "</a"}},
      {"<a> \t\r\n x y \n</a>", {"<a", "t:x y", "</a"}},
      {"<a>a &amp; b&#65;&lt;</a >", {"<a", "t:a", "&amp", "t:b", "&#65", "&lt", "</a"}},
      {"<a><!-- x -- y --><![CDATA[<b>&]]></a>", {"<a", "! x -- y ", "c:<b>&", "</a"}},
      {"<!DOCTYPE a [<!ENTITY e \"]>\"><!-- ]> -->]><a>&e;</a>", {"doctype", "<a", "&e", "</a"}},
      {"<g:a x='>'><b/></g:a>", {"<g:a", "<b/", "</g:a"}},
      {"", {}},
      {"<a>", {"<a", "ERR:unexpected end of document: element `a` is not closed at line 1 column 4"}},
      {"<a>\n</b>", {"<a", "ERR:end tag `</b>` does not close the open element `a` at line 2 column 1"}},
      {"</a>", {"ERR:end tag `</a>` without an open element at line 1 column 1"}},
      {"<a>x & y</a>", {"<a", "t:x", "ERR:reference without its closing `;` at line 1 column 6"}},
      {"<a><!-- x", {"<a", "ERR:unclosed comment at line 1 column 4"}},
      {"<a x='1", {"ERR:unclosed tag at line 1 column 1"}},
      {"< a/>", {"ERR:invalid element name at line 1 column 1"}},
      {"<!DOCTYPE a [", {"ERR:unclosed document type declaration at line 1 column 1"}},
      {"<!ELEMENT a>", {"ERR:unknown markup after `<!` at line 1 column 1"}},
  };
  // All rows share this one assertion, so the document is printed to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(events(c.doc), c.want) << c.doc;
}

// (name, value) pairs of the first tag's attributes, or "ERR:description".
V attributes(std::string_view doc) {
  // Only the first event is read, so the document needs no more than one complete tag. The
  // attributes are then walked from that event, without calling the tokenizer again.
  Tokenizer t(doc);
  Event e;
  EXPECT_TRUE(t.next(e));
  Attributes attrs(e);
  Attr a;
  std::string error;
  V out;
  while (true) {
    // The first error ends the walk, but the pairs read before it stay in the result. That is why
    // the duplicate row expects "x=1" followed by the error.
    switch (attrs.next(a, error)) {
      case Attributes::Step::done:
        return out;
      case Attributes::Step::error:
        out.push_back("ERR:" + error);
        return out;
      case Attributes::Step::attr:
        // The value is stored as written between the quotes: `&amp;` and a line break come through
        // undecoded.
        out.push_back(std::string(a.name) + "=" + std::string(a.value));
    }
  }
}

// Positions count from zero at the `<`. In "<a x='1' x='2'/>" the first x stands at 3 and the
// second at 9. A key with nothing usable after it is reported just past the key, at 4 for "<a
// x/>", and a bad value is reported where the value should begin, at 5 for "<a x=1/>". Names are
// compared with their prefix, so p:x and q:x are not duplicates.
TEST(XmlAttributes, Table) {
  struct Case {
    std::string doc;
    V want;
  } cases[] = {
      {"<a x='1' y = \"&amp;\n\"/>", {"x=1", "y=&amp;\n"}},
      {"<a p:x='1' q:x='2'/>", {"p:x=1", "q:x=2"}},
      {"<a x='1' x='2'/>", {"x=1", "ERR:position 9: duplicated attribute, previous declaration at position 3"}},
      {"<a x/>", {"ERR:position 4: attribute key must be directly followed by `=` or space"}},
      {"<a x y='1'/>", {"ERR:position 4: attribute key must be directly followed by `=` or space"}},
      {"<a x=/>", {"ERR:position 5: `=` must be followed by an attribute value"}},
      {"<a x=1/>", {"ERR:position 5: attribute value must be enclosed in `\"` or `'`"}},
      {"<a x\"1\"/>", {"ERR:position 4: attribute key must be directly followed by `=` or space"}},
  };
  for (const auto& c : cases) EXPECT_EQ(attributes(c.doc), c.want) << c.doc;
}

// Uses forty distinct names, so that a repeated one must be found among many earlier names and
// still be reported with the position of its first use.
TEST(XmlAttributes, DuplicateFoundPastTheLinearRange) {
  std::string doc = "<a";
  for (int i = 0; i < 40; ++i) doc += " k" + std::to_string(i) + "='v'";
  // The forty names alone must pass, which shows that the error below comes from the repeated name
  // and not from the number of attributes.
  EXPECT_EQ(attributes(doc + "/>").size(), 40u);
  // Both k17 and k3 are repeats. Iteration stops at k17, so k3 is not reported.
  const V got = attributes(doc + " k17='w' k3='x'/>");
  ASSERT_EQ(got.size(), 41u);
  // The repeated key follows one blank after doc, hence size plus 1. The first k17 stands at 2 + 1
  // + 17 * 7 + 7 = 129: each earlier attribute such as " k0='v'" takes 7 bytes, and the seven from
  // k10 to k16 take one more for their second digit.
  EXPECT_EQ(got.back(), "ERR:position " + std::to_string(doc.size() + 1) +
                            ": duplicated attribute, previous declaration at position " +
                            std::to_string(std::string("<a").size() + 1 + 17 * 7 + 7));
}

// Both alternatives are strings, so std::get by type would not compile and only the index tells a
// result (0) from an error (1).
std::string ok(const std::variant<std::string, std::string>& r) {
  return r.index() == 0 ? std::get<0>(r) : "ERR:" + std::get<1>(r);
}

// The name is cut after the last colon, not the first, so "a:b:c" gives "c". A name ending in a
// colon gives an empty string rather than an error.
TEST(XmlDecode, LocalNames) {
  EXPECT_EQ(local_name("graphml"), "graphml");
  EXPECT_EQ(local_name("g:graph"), "graph");
  EXPECT_EQ(local_name("a:b:c"), "c");
  EXPECT_EQ(local_name("x:"), "");
}

TEST(XmlDecode, TextContentAndReferences) {
  // A carriage return with its line feed becomes one line feed, and so does a lone carriage
  // return.
  EXPECT_EQ(ok(decode_graphml_text_content("a\r\nb\rc")), "a\nb\nc");
  EXPECT_EQ(ok(decode_graphml_text_content("&lt;x&gt;")), "<x>");
  EXPECT_EQ(ok(decode_graphml_text_content("&#65;&#x42;&#x062;")), "ABb");
  // Only a small x marks a hexadecimal number. "X41" is read as decimal, where X is not a digit.
  EXPECT_EQ(ok(decode_graphml_text_content("&#X41;")), "ERR:invalid character reference: invalid digit found in string");
  // Ranges are byte offsets with the end left out: 1..5 covers `copy` without its `&` and `;`. In
  // the next check 2..5 runs from the `&` to the end of the text.
  EXPECT_EQ(ok(decode_graphml_text_content("&copy;")), "ERR:at 1..5: unrecognized entity `copy`");
  EXPECT_EQ(ok(decode_graphml_text_content("a & b")),
            "ERR:Error while escaping character at range 2..5: Cannot find ';' after '&'");
  EXPECT_EQ(ok(decode_graphml_text_content("\xC3")),
            "ERR:cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 0");
  EXPECT_EQ(ok(decode_graphml_text_content("a\xFF")),
            "ERR:cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 1");
  // This function takes the bare name without `&` and `;`, so its error has no range to report.
  EXPECT_EQ(ok(decode_graphml_entity_ref("copy")), "ERR:unrecognized entity `copy`");
  EXPECT_EQ(ok(decode_graphml_entity_ref("AMP")), "ERR:unrecognized entity `AMP`");
  EXPECT_EQ(ok(decode_graphml_entity_ref("apos")), "'");
  EXPECT_EQ(ok(decode_graphml_entity_ref("#x1F600")), "\xF0\x9F\x98\x80");
  // The limits are tested from just outside: 0xD800 (55296) is the first surrogate, 0x110000
  // (1114112) is one past the last code point, and 4294967296 is one past what 32 bits hold.
  struct Ref {
    const char* number;
    const char* why;
  } refs[] = {
      {"0", "0x0 character is not permitted in XML"},
      {"xD800", "`55296` is not a valid codepoint"},
      {"x110000", "`1114112` is not a valid codepoint"},
      {"4294967296", "number too large to fit in target type"},
      {"", "cannot parse integer from empty string"},
      {"x", "cannot parse integer from empty string"},
      {"-5", "unexpected number sign"},
      {"x+5", "unexpected number sign"},
      {"1a", "invalid digit found in string"},
  };
  for (const auto& r : refs) {
    EXPECT_EQ(ok(decode_graphml_entity_ref(std::string("#") + r.number)),
              std::string("ERR:invalid character reference: ") + r.why)
        << r.number;
  }
  EXPECT_EQ(ok(decode_graphml_entity_ref("#1")), "\x01");  // not allowed in documents, accepted here
  EXPECT_EQ(ok(decode_graphml_entity_ref("#00065")), "A");
}

TEST(XmlDecode, AttributeValues) {
  auto value = [](std::string_view raw) {
    auto r = xml_attr_value(Attr{"x", raw});
    return r.index() == 0 ? std::get<0>(r) : "ERR:" + std::get<1>(r).message();
  };
  // A line break in an attribute value stays a line break and is not turned into a blank.
  EXPECT_EQ(value("a\nb &amp;&#x41;"), "a\nb &A");
  EXPECT_EQ(value("a & b"),
            "ERR:readwrite `read_gexf` failed closed: xml attribute decode error: Error while escaping character at "
            "range 2..5: Cannot find ';' after '&'");
  EXPECT_EQ(value("\xFF"),
            "ERR:readwrite `read_gexf` failed closed: xml attribute decode error: cannot decode input using UTF-8: "
            "invalid utf-8 sequence of 1 bytes from index 0");

  // Takes a real error description through to the final message. The first id begins at offset 6,
  // and the second at 6 + 6 + 1 = 13.
  Tokenizer t("<node id='1' id='2'/>");
  Event e;
  ASSERT_TRUE(t.next(e));
  Attributes attrs(e);
  Attr a;
  std::string description;
  ASSERT_EQ(attrs.next(a, description), Attributes::Step::attr);
  ASSERT_EQ(attrs.next(a, description), Attributes::Step::error);
  EXPECT_EQ(attr_syntax_error("gexf node attribute", description).message(),
            "readwrite `read_gexf` failed closed: gexf node attribute parse error: position 13: duplicated "
            "attribute, previous declaration at position 6");

  // Names: references expanded, a failing expansion left as written.
  EXPECT_EQ(attr_text("a&amp;b"), "a&b");
  EXPECT_EQ(attr_text("a&copy;b"), "a&copy;b");
  // attr_text has no way to report an error, so a byte that is not UTF-8 becomes U+FFFD, written
  // as the three bytes EF BF BD.
  EXPECT_EQ(attr_text("x\xFFy"), "x\xEF\xBF\xBDy");
}

// The whole-text check reads ASCII by blocks of 64 bytes: a bad byte in any
// word of a block, in a later block or in the tail is found where it stands.
TEST(XmlDecode, Utf8FaultFoundAtEveryOffset) {
  // The lengths lie on both sides of the block borders: 63 has no full block, 64 exactly one, 65
  // one and a single tail byte, and 200 three blocks with a tail of 8.
  for (const std::size_t length : {1u, 63u, 64u, 65u, 127u, 128u, 200u}) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      text[at] = '\xFF';
      EXPECT_EQ(utf8_error(text),
                "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index " + std::to_string(at))
          << length << " " << at;
      text[at] = '\xC3';  // a lead byte whose sequence is cut by the next byte or the end
      EXPECT_EQ(utf8_error(text), at + 1 == length
                                      ? "cannot decode input using UTF-8: incomplete utf-8 byte sequence from index " +
                                            std::to_string(at)
                                      : "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index " +
                                            std::to_string(at))
          << length << " " << at;
    }
    // Plain ASCII of each length must give no error, or the checks above could pass with a
    // function that reports too much.
    EXPECT_EQ(utf8_error(std::string(length, 'a')), std::nullopt);
  }
}

TEST(XmlTokenizer, DeepNestingIsLinearAndNeedsNoStack) {
  const std::size_t n = 200000;
  std::string doc;
  for (std::size_t i = 0; i < n; ++i) doc += "<a>";
  for (std::size_t i = 0; i < n; ++i) doc += "</a>";
  Tokenizer t(doc);
  Event e;
  std::size_t count = 0;
  std::size_t deepest = 0;
  // The loop ends at eof and also on an error, so the empty error text checked afterwards is what
  // proves that the document was read through.
  while (t.next(e) && e.kind != EventKind::eof) {
    ++count;
    // The depth is read after each event and already includes an element just opened, so it peaks
    // at n on the last start tag.
    deepest = std::max(deepest, t.depth());
  }
  EXPECT_EQ(t.error(), "");
  EXPECT_EQ(count, 2 * n);
  EXPECT_EQ(deepest, n);
}

}  // namespace
}  // namespace vko_readwrite::xml
