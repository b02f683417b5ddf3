// The tokenizer against libexpat on generated well-formed documents: the
// same elements in the same order, the same attributes (values expanded),
// the same character data (text runs and references expanded, joined).
// Generated text holds no white space and no control characters, so the
// tokenizer's trimming and expat's attribute normalisation change nothing.
#include <expat.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "readwrite/xml/xml.hpp"

namespace vko_readwrite::xml {
namespace {

// One stream: "<name", "@attr=value", ">" (start done), "</name", "t:text".
using Stream = std::vector<std::string>;

// Filled by the parser callbacks through the user data pointer. Character data gathers in text
// until a tag arrives, because expat may hand over one run in several calls.
struct ExpatState {
  Stream out;
  std::string text;
  // Called before each tag's entries so that text keeps its place in the order; empty text adds no
  // entry, so adjacent tags give no bare "t:".
  void flush() {
    if (!text.empty()) out.push_back("t:" + text);
    text.clear();
  }
};

Stream expat_stream(const std::string& doc) {
  ExpatState s;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &s);
  // The lambdas capture nothing, as they must convert to C function pointers. No comment handler
  // is set, so a comment leaves no entry and does not split the text around it.
  XML_SetElementHandler(
      p,
      [](void* d, const XML_Char* name, const XML_Char** atts) {
        auto& st = *static_cast<ExpatState*>(d);
        st.flush();
        st.out.push_back(std::string("<") + name);
        // atts alternates names and values and ends with a null pointer, hence the step of two.
        for (int i = 0; atts[i]; i += 2) st.out.push_back(std::string("@") + atts[i] + "=" + atts[i + 1]);
        st.out.push_back(">");
      },
      [](void* d, const XML_Char* name) {
        auto& st = *static_cast<ExpatState*>(d);
        st.flush();
        st.out.push_back(std::string("</") + name);
      });
  XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* s, int len) {
    static_cast<ExpatState*>(d)->text.append(s, static_cast<std::size_t>(len));
  });
  // The final 1 marks this buffer as the last, so an unfinished document is an error too.
  const auto status = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
  XML_ParserFree(p);
  EXPECT_EQ(status, XML_STATUS_OK) << doc;
  s.flush();
  return s.out;
}

// Pulls events until eof and builds entries in the form expat_stream gives. On a tokenizer error
// it records a failure and returns what it has so far.
Stream our_stream(const std::string& doc) {
  Stream out;
  std::string text;
  auto flush = [&] {
    if (!text.empty()) out.push_back("t:" + text);
    text.clear();
  };
  Tokenizer t(doc);
  Event e;
  while (true) {
    if (!t.next(e)) {
      ADD_FAILURE() << t.error() << "\n" << doc;
      return out;
    }
    if (e.kind == EventKind::eof) break;
    switch (e.kind) {
      case EventKind::start:
      // expat reports an empty tag as a start and an end, so both kinds share this path and empty
      // adds the closing entry: <a id='w'/> gives "<a", "@id=w", ">", "</a".
      case EventKind::empty: {
        flush();
        out.push_back("<" + std::string(e.name));
        Attributes attrs(e);
        Attr a;
        std::string error;
        while (attrs.next(a, error) == Attributes::Step::attr) {
          std::string value;
          EXPECT_FALSE(expand_references(a.value, value));
          out.push_back("@" + std::string(a.name) + "=" + value);
        }
        EXPECT_EQ(error, "");
        out.push_back(">");
        if (e.kind == EventKind::empty) out.push_back("</" + std::string(e.name));
        break;
      }
      case EventKind::end:
        flush();
        out.push_back("</" + std::string(e.name));
        break;
      case EventKind::text: {
        // Index 0 holds the decoded text; with another alternative std::get<0> throws after the
        // failure is recorded.
        auto d = decode_graphml_text_content(e.text);
        EXPECT_EQ(d.index(), 0u);
        text += std::get<0>(d);
        break;
      }
      case EventKind::reference: {
        auto d = decode_graphml_entity_ref(e.name);
        EXPECT_EQ(d.index(), 0u);
        text += std::get<0>(d);
        break;
      }
      case EventKind::cdata:
        text += std::string(e.text);
        break;
      // Other events do not flush: w<!-- c -->w becomes the single entry "t:ww", as on the expat
      // side.
      default:
        break;
    }
  }
  flush();
  return out;
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string document() {
    std::string out = pick(2) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "";
    if (pick(3) == 0) out += "<!DOCTYPE r [<!ELEMENT r ANY>]>";
    element(out, 0);
    return out;
  }

 private:
  // Both bounds are inclusive, so n must be at least 1; 0 would wrap n - 1 to the largest value.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string name() {
    static const char* names[] = {"a", "b", "node", "g:edge", "data", "x.y", "k-1", "\xC3\xA9l"};
    // The argument of pick must match the array's length. Prefixes need no declaration here, since
    // XML_ParserCreate makes a parser without namespace processing.
    return names[pick(8)];
  }

  std::string chars() {
    static const char* pieces[] = {"w", "Z9", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#65;", "&#x263A;",
                                   "\xE2\x82\xAC", "&#x1F600;", ">", "&#93;", "-"};  // ("]]>" may not stand in content)
    std::string out;
    for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) out += pieces[pick(14)];
    return out;
  }

  void element(std::string& out, int depth) {
    const std::string n = name();
    out += "<" + n;
    const char* attr_names[] = {"id", "p:id", "source", "key", "v"};
    std::vector<bool> used(5, false);
    for (std::size_t i = 0, k = pick(4); i < k; ++i) {
      const std::size_t a = pick(5);
      // A repeated attribute name is not well-formed, so a repeat is dropped, not redrawn: picks
      // 1, 1, 3 give two attributes.
      if (used[a]) continue;
      used[a] = true;
      const char q = pick(2) ? '"' : '\'';
      std::string value = chars();
      if (q == '"') {
        for (std::size_t p; (p = value.find('"')) != std::string::npos;) value.replace(p, 1, "&quot;");
      } else {
        for (std::size_t p; (p = value.find('\'')) != std::string::npos;) value.replace(p, 1, "&apos;");
      }
      out += std::string(pick(2) ? " " : "\n ") + attr_names[a] + "=" + q + value + q;
    }
    // Bounds the recursion: the root has depth 0 and an element at depth 5 is always written
    // empty, so at most six levels nest.
    if (depth > 4 || pick(4) == 0) {
      out += "/>";
      return;
    }
    out += ">";
    for (std::size_t i = 0, k = pick(4); i < k; ++i) {
      switch (pick(4)) {
        case 0:
          element(out, depth + 1);
          break;
        case 1:
          out += "<!-- c -->";
          break;
        case 2:
          out += "<![CDATA[<&]]>";
          break;
        default:
          out += chars();
      }
    }
    out += "</" + n + ">";
  }

  // The one source for every choice; adding or reordering a draw changes everything generated
  // after it.
  std::mt19937 rng_;
};

TEST(XmlExpatOracle, SameEventsOnGeneratedDocuments) {
  Generator gen(20240611);
  for (int i = 0; i < 3000; ++i) {
    const std::string doc = gen.document();
    ASSERT_EQ(our_stream(doc), expat_stream(doc)) << doc;
  }
}

}  // namespace
}  // namespace vko_readwrite::xml
