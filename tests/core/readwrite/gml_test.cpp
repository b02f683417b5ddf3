// GML at the engine level: tokens and where their text lives, entities,
// integer names, nested lists, the writers on store names that Python
// cannot make, and the writers' texts handed on in pieces.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/gml.hpp"
#include "readwrite/text_out.hpp"
#include "readwrite/xml/xml.hpp"

namespace {

using vko_readwrite::EdgeListEngine;
using vko_readwrite::GmlListEnd;
using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::RoveVazir;

// Compares addresses, not characters, so a copy with the same text fails. Both ends are inclusive:
// an empty part sitting right at the end of the whole still counts as inside.
bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(GmlTokens, ViewsIntoTheTextAndCopiesOnlyForEscapes) {
  struct Row {
    std::string text;
    std::vector<std::pair<std::string, bool>> tokens;  // text, quoted
    // Counts the token texts that had to be stored apart from the input. Quotes alone cost
    // nothing, since "v w" is still one unbroken stretch of the source; a backslash forces a copy,
    // because the token's text is then no longer a stretch of it.
    std::size_t copies;
  };
  // A backslash is dropped and the next character stands for itself, so a quoted n\n reads as nn,
  // not as a line break. A # opens a comment only where a token could start, hence x#y is one
  // word. In the row with C2 A0 and E3 80 80 those wide spaces split words, a bare \r splits too,
  // but a comment runs on past \r to \n, which is why "still" yields no token.
  const Row rows[] = {
      {"", {}, 0},
      {"# only a comment", {}, 0},
      {"a[b]c", {{"a", false}, {"[", false}, {"b", false}, {"]", false}, {"c", false}}, 0},
      {"key \"v w\" x#y # gone\nz", {{"key", false}, {"v w", true}, {"x#y", false}, {"z", false}}, 0},
      {"\"\" \"a\\\"b\\\\\" \"n\\n\"", {{"", true}, {"a\"b\\", true}, {"nn", true}}, 2},
      {"\"open [ ]", {{"open [ ]", true}}, 0},
      {"\"ends\\", {{"ends", true}}, 1},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c\r#x\rstill\nd", {{"a", false}, {"b", false}, {"c", false}, {"d", false}}, 0},
      {"\"[\"", {{"[", true}}, 0},
  };
  for (const auto& row : rows) {
    const auto toks = vko_readwrite::gml_tokenize(row.text);
    ASSERT_EQ(toks.size(), row.tokens.size()) << row.text;
    EXPECT_EQ(toks.copies.size(), row.copies) << row.text;
    for (std::size_t i = 0; i < toks.size(); ++i) {
      EXPECT_EQ(toks[i].text(), row.tokens[i].first) << row.text;
      EXPECT_EQ(toks[i].quoted(), row.tokens[i].second) << row.text;
    }
    // Only rows without copies can promise that their tokens point into row.text. The tokens are
    // views, so row.text has to outlive toks here.
    if (row.copies == 0) {
      for (const auto& t : toks.toks) EXPECT_TRUE(t.text().empty() || inside(t.text(), row.text)) << row.text;
    }
  }
  // Quoting does not disarm a bracket: the token reports itself as quoted and still opens a list.
  EXPECT_TRUE(vko_readwrite::gml_tokenize("\"[\"")[0].is_open());
  // Long texts are split 64 bytes at a time: the rows that end closed, one
  // after another, at every offset give the same tokens.
  std::string joined;
  std::vector<std::pair<std::string, bool>> expected;
  for (int round = 0; round < 3; ++round) {
    for (const auto& row : rows) {
      // These two rows end inside an open quote. Joined to others, they would swallow the rows
      // that follow and spoil the expected list.
      if (row.text.starts_with("\"open") || row.text.starts_with("\"ends")) continue;
      // The newline ends a trailing comment; without it the row that is only a comment would hide
      // the next row.
      joined += row.text + "\n";
      expected.insert(expected.end(), row.tokens.begin(), row.tokens.end());
    }
  }
  // Seventy shifts are more than the 64 bytes of a window, so each token edge lands on each
  // position of a window at least once, quotes, escapes and multi-byte spaces included.
  for (std::size_t offset = 0; offset < 70; ++offset) {
    const std::string text = std::string(offset, ' ') + joined;
    const auto toks = vko_readwrite::gml_tokenize(text);
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& t : toks.toks) got.emplace_back(std::string(t.text()), t.quoted());
    EXPECT_EQ(got, expected) << offset;
  }
}

// The direction pre-scan has two roads: the lexer, stopping at the answer,
// and the walk made while a whole text is split (texts longer than the
// tokenizer's 64-byte windows, words across them, and the short ones).
TEST(GmlDirection, TextAndTokenRoadsAgree) {
  // Longer than one 64-byte window, so that putting it between two words is sure to place them in
  // different windows.
  const std::string pad(70, ' ');
  // The second field is "1" or "0" for an answer and a message for a refusal. The key counts only
  // directly inside a graph list: nested in a, before graph or after its closing bracket it gives
  // 0. The first such key settles the matter, so "directed 2 directed 1" is refused although a
  // good value follows, and a second graph cannot overrule the first. A key with no value left in
  // the text gives 0.
  const std::pair<std::string, std::string> rows[] = {
      {"graph [ directed 1 ]", "1"},
      {"graph [ directed 0 ]", "0"},
      {"graph [ ]", "0"},
      {"", "0"},
      {"directed 1 graph [ ]", "0"},
      {"graph [ a [ directed 1 ] ]", "0"},
      {"graph [ ] directed 1", "0"},
      {"graph [ directed", "0"},
      {"graph [ directed [ ] ]", "gml directed value '[' must be 0 or 1"},
      {"graph [ directed \"1\" ]", "1"},
      {"graph [ directed 2 directed 1 ]", "gml directed value '2' must be 0 or 1"},
      {"graph graph [ directed 1 ]", "1"},
      {"graph [ directed 1 ] graph [ directed 0 ]", "1"},
      {"x [ graph [ directed 1 ] ]", "1"},
      {"graph" + pad + "[" + pad + "node [ id 1 ]" + pad + "directed" + pad + "1 ]", "1"},
      {pad + pad + "graph [ xx" + pad + "directed\xC2\xA0" "1 ]", "1"},
      {pad + "graph [ " + std::string(200, 'd') + " directed 1 ]", "1"},
  };
  for (const auto mode : {CompatibilityMode::strict, CompatibilityMode::hardened}) {
    for (const auto& [text, expected] : rows) {
      auto answer = [&](const vko_readwrite::RwResult<bool>& r) -> std::string {
        if (const auto* e = std::get_if<vko_readwrite::ReadWriteError>(&r)) return e->message();
        return std::get<bool>(r) ? "1" : "0";
      };
      // Separate engines, so that nothing the first road records in its engine can reach the
      // second.
      EdgeListEngine by_text(mode), by_tokens(mode);
      const std::string a = answer(by_text.gml_declares_directed(std::string_view(text)));
      const std::string b = answer(by_tokens.gml_declares_directed(vko_readwrite::gml_tokenize(text)));
      EXPECT_EQ(a, b) << text;
      // Answers are one character long and messages are longer, so the length alone tells the two
      // kinds of row apart.
      const bool refused = expected.size() > 1;
      // Strict mode reports the bad value; hardened mode goes on as undirected. For "directed 2
      // directed 1" hardened must therefore give 0, not the 1 of the later key. The message is
      // searched for rather than compared whole, as the engine puts its own words around it.
      if (refused && mode == CompatibilityMode::strict) {
        EXPECT_NE(a.find(expected), std::string::npos) << a;
      } else {
        EXPECT_EQ(a, refused ? "0" : expected) << text;
      }
    }
  }
}

// The quick test that lets a text skip the pre-scan: it must see every
// "directed" and every backslash (one may make a quoted "directed"), at
// any offset, inside or past the 16-byte steps.
TEST(GmlDirection, QuickTestSeesEveryKeyAndBackslash) {
  auto may_declare = [](std::string_view text) { return vko_readwrite::gml_text_scan(text).may_declare_direction; };
  const std::string pad(40, ' ');
  for (std::size_t at = 0; at <= pad.size(); ++at) {
    // The third part has no plain "directed" in it: the lexer drops the backslash and then reads
    // the key, so the quick test has to answer yes because of the backslash.
    for (const std::string_view part : {"directed", "\\", "\"di\\rected\""}) {
      const std::string text = pad.substr(0, at) + std::string(part) + pad.substr(at);
      EXPECT_TRUE(may_declare(text)) << at << part;
      // Cutting off the leading pad puts the part at the very start and shortens the text as the
      // offset grows. At offset 40 "directed" stands alone, 8 bytes, which is less than one
      // 16-byte step.
      EXPECT_TRUE(may_declare(text.substr(at))) << at << part;
    }
    // Near misses: one letter short at either end, a capital, a space inside, and one that shares
    // just the first and last letter with the key. A test that looked at those two letters alone
    // would fail here.
    for (const std::string_view part : {"directe", "d      d", "irected", "Directed", "directe d"}) {
      const std::string text = pad.substr(0, at) + std::string(part) + pad.substr(at);
      EXPECT_FALSE(may_declare(text)) << at << part;
    }
  }
  EXPECT_FALSE(may_declare(""));
  // The same scan counts opening brackets: two in the first group and one after the 40 spaces,
  // whatever the offset. The count is handed to read_gml_rows in the stream test below.
  for (std::size_t at = 0; at <= pad.size(); ++at)
    EXPECT_EQ(vko_readwrite::gml_text_scan(pad.substr(0, at) + "[a[" + pad + "[").brackets, 3u) << at;
  // A "directed" the quick test lets through is read as before: the
  // streamed and the pre-scanned roads give the same graph kind.
  EdgeListEngine engine(CompatibilityMode::strict);
  const auto declared = engine.gml_declares_directed(std::string_view("graph [ \"di\\rected\" 1 ]"));
  ASSERT_TRUE(std::holds_alternative<bool>(declared));
  EXPECT_TRUE(std::get<bool>(declared));
}

// A text read as a stream (a window of tokens moving along it) reads as its
// whole token list: seeded texts of some thousands of tokens, so that blocks,
// nested lists, escapes and problems fall across the window's moves, read in
// both modes into both stores and into rows. Outcomes, warnings and records
// must agree.
TEST(GmlStream, ReadsAsTheWholeTokenList) {
  // A fixed seed makes the texts the same on each run, so a failing round number is enough to
  // bring the text back.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&](std::uint64_t below) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    // The multiplier works modulo 2^64, where the low bits of such a generator repeat after short
    // periods; the upper 31 bits are used instead. The argument must not be 0, as it divides.
    return (x >> 33) % below;
  };
  // Flattens the decision log into one line per record, so that a plain string comparison covers
  // order and number as well as content.
  auto records = [](const EdgeListEngine& e) {
    std::string out;
    for (const auto& r : e.policy().decision_log.records) {
      out += std::string(r.operation.view()) + "/" + std::to_string(static_cast<int>(r.action)) + "/" +
             std::string(r.rationale.view()) + "\n";
    }
    return out;
  };
  // Turns a read into one string: either the error, or the warnings followed by the graph written
  // back as GML. Writing it back lets a single comparison cover nodes, edges and attributes. The
  // writer runs on the engine that did the reading, so whatever it records also shows up in the
  // logs compared afterwards.
  auto outcome = [](EdgeListEngine& e, auto result, bool directed) -> std::string {
    if (const auto* err = std::get_if<vko_readwrite::ReadWriteError>(&result)) return "error " + err->message();
    auto& report = std::get<0>(result);
    std::string out;
    for (const auto& w : report.warnings) out += w + "\n";
    std::string text;
    // The two stores need different read wrappers, and the wrong one would not compile for the
    // other type, so the choice has to be made at compile time. A refused write makes std::get
    // throw, which fails the test.
    if constexpr (std::is_same_v<std::decay_t<decltype(report.graph)>, vko_classes::Graph>) {
      text = std::get<std::string>(e.write_gml_impl(vko_readwrite::GraphRead(report.graph), report.graph_attrs, directed));
    } else {
      text = std::get<std::string>(e.write_gml_impl(vko_readwrite::DiGraphRead(report.graph), report.graph_attrs, directed));
    }
    return out + text;
  };
  // Sound values mixed with damage: a list left open, a quoted bracket used as a key, a key
  // without a value, and a bracket that closes the block early. The damage shifts the nesting of
  // what follows, so the two readers must also agree on how they recover.
  const char* attrs[] = {" w 1", " w 2.5", " w \"s\"", " c \"a\\\"b\"", " c \"x&amp;y\"", " n [ a 1 b [ c 2 ] ]",
                         " n [ a 1", " \"[\" 3", " # note\n", " w", " x ]", " w \"]\""};
  for (int round = 0; round < 24; ++round) {
    std::string text = next(4) == 0 ? "] graph [\n" : "graph [\n";
    if (next(3) == 0) text += "  name \"g\" meta [ k v ]\n";
    std::size_t nodes = 0;
    for (std::size_t block = 200 + next(900); block > 0; --block) {
      const std::uint64_t kind = next(20);
      // The first block is forced to be a node, so the later draws have ids and labels to refer
      // to. After that about 6 blocks in 20 are nodes, 13 are edges and 1 is something else.
      if (kind < 6 || nodes == 0) {
        // Ids rise with gaps: node 0 gets 0 or 1, node 1 gets 2 or 3, and so on. Edge ends are
        // drawn from 0 up to 2 * nodes + 2, so some of them name an id that no node has declared.
        text += "  node [ id " + std::to_string(nodes * 2 + next(2));
        // Only nodes + 5 different labels are on offer, so duplicates turn up, and about one node
        // in ten has no label.
        if (next(10) != 0) text += " label \"n" + std::to_string(next(nodes + 5)) + "\"";
        if (next(6) == 0) text += attrs[next(std::size(attrs))];
        // About one node in forty is left open, and the blocks after it are then read as part of
        // its list.
        if (next(40) != 0) text += " ]\n";
        ++nodes;
      } else if (kind < 19) {
        text += "  edge [ source " + std::to_string(next(2 * nodes + 3)) + " target " +
                std::to_string(next(2 * nodes + 3));
        if (next(2) == 0) text += attrs[next(std::size(attrs))];
        if (next(60) == 0) text += " source x";
        text += " ]\n";
      } else {
        // A list past the nesting limit, or a run of plain keys.
        if (next(2) == 0) {
          text += "  deep ";
          // The nested-list test below puts the limit at 128 levels, so 130 goes past it. The same
          // number of closing brackets follows, which leaves the text after it at its former
          // level.
          for (int i = 0; i < 130; ++i) text += "[ k ";
          for (int i = 0; i < 130; ++i) text += "] ";
        } else {
          text += "  k 1 k 2 \"q\\\\\" 3 ";
        }
        text += "\n";
      }
    }
    text += next(4) == 0 ? "] ]" : "]";
    // About one text in five is cut at a random byte, possibly within a word, a quote or an
    // escape, so the end of input is met in many states.
    if (next(5) == 0) text.resize(next(text.size()));
    for (const auto mode : {CompatibilityMode::strict, CompatibilityMode::hardened}) {
      // New engines for each pair keep the logs limited to this one text.
      EdgeListEngine a(mode), b(mode);
      EXPECT_EQ(outcome(a, a.read_gml(vko_readwrite::gml_token_stream(text)), false),
                outcome(b, b.read_gml(vko_readwrite::gml_tokenize(text)), false))
          << round;
      EXPECT_EQ(records(a), records(b)) << round;
      EdgeListEngine c(mode), d(mode);
      EXPECT_EQ(outcome(c, c.read_digraph_gml(vko_readwrite::gml_token_stream(text)), true),
                outcome(d, d.read_digraph_gml(vko_readwrite::gml_tokenize(text)), true))
          << round;
      EXPECT_EQ(records(c), records(d)) << round;
      EdgeListEngine e(mode), f(mode);
      vko_readwrite::EdgeRows streamed, listed;
      // This road takes the raw text with its bracket count, the other below takes the finished
      // token list; both fill rows. The returned graphs are compared first and then the columns
      // one by one, because rows put in the wrong column need not show in the written graph.
      const std::string left = outcome(e, e.read_gml_rows(text, vko_readwrite::gml_text_scan(text).brackets, &streamed), false);
      const std::string right = outcome(f, f.read_gml_rows(vko_readwrite::gml_tokenize(text), &listed), false);
      EXPECT_EQ(left, right) << round;
      EXPECT_EQ(records(e), records(f)) << round;
      ASSERT_EQ(streamed.filled, listed.filled) << round;
      EXPECT_EQ(streamed.names, listed.names) << round;
      EXPECT_EQ(streamed.pairs, listed.pairs) << round;
      EXPECT_EQ(streamed.positions, listed.positions) << round;
      EXPECT_EQ(streamed.node_attrs, listed.node_attrs) << round;
    }
  }
}

// A stream keeps no pre-scan walk and nothing behind its window: asking for
// either is refused, never answered wrongly (an undirected answer, a token
// of another place) nor waited on for ever.
TEST(GmlStream, RefusesWhatItDoesNotKeep) {
  // Four tokens at the front, five for each of the 3000 nodes and one closing bracket make 15005,
  // so the last index is 15004. That is far enough for the stream's window to leave the beginning
  // behind.
  std::string text = "graph [ directed 1 ";
  for (int i = 0; i < 3000; ++i) text += "node [ id " + std::to_string(i) + " ] ";
  text += "]";
  const auto listed = vko_readwrite::gml_tokenize(text);
  const auto stream = vko_readwrite::gml_token_stream(text);
  EXPECT_FALSE(listed.streamed());
  EXPECT_TRUE(stream.streamed());
  EdgeListEngine engine(CompatibilityMode::strict);
  const auto declared = engine.gml_declares_directed(listed);
  ASSERT_TRUE(std::holds_alternative<bool>(declared));
  EXPECT_TRUE(std::get<bool>(declared));
  EXPECT_THROW((void)engine.gml_declares_directed(stream), std::logic_error);
  const std::size_t last = listed.size() - 1;
  // Asking for a far token moves the window forward, even on a const stream. The order of these
  // checks matters: has(0) throws at the end only because this call has already passed the start.
  ASSERT_TRUE(stream.has(last));
  EXPECT_TRUE(stream[last].is_close());
  EXPECT_TRUE(stream.has(last - 2));
  // Past the end is an honest no, while a place behind the window throws, since a plain false
  // there would claim that the token does not exist.
  EXPECT_FALSE(stream.has(last + 1));
  EXPECT_THROW((void)stream.has(0), std::logic_error);
}

TEST(GmlEntities, EscapeThenUnescapeGivesTheText) {
  std::string all;
  // One code point or more for each UTF-8 length, and among the one-byte ones those that need an
  // entity, with ~ as the one that stays plain.
  for (char32_t cp : {U'\0', U'\t', U'\n', U'"', U'&', U'\\', U'~', U'\x7f', U'\xe9', U'\x20ac', U'\x1f600'}) {
    if (cp < 0x80) {
      all.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Encoded by hand so the test does not lean on the code it checks. For U+00E9: E9 >> 6 is 3,
      // giving C3, and the low six bits 29 give A9.
      all += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      all += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      // For U+1F600 the four groups are 0, 1F, 18 and 0, giving F0 9F 98 80.
      all += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
  }
  const std::string escaped = vko_readwrite::gml_escape(all);
  EXPECT_EQ(escaped, "&#0;&#9;&#10;&#34;&#38;&#92;~&#127;&#233;&#8364;&#128512;");
  EXPECT_EQ(vko_readwrite::gml_unescape(escaped), all);
  // Unescaping is a single pass: &amp;lt; becomes &lt; and is not read again as <. The hex form
  // takes X in either case and a plus sign. An unknown name, a number beyond the range of
  // characters and a lone & stay as written.
  EXPECT_EQ(vko_readwrite::gml_unescape("&amp;lt; &#x41;&#X+42;&#67; &nope; &#xFFFFFFFFF; &"), "&lt; ABC &nope; &#xFFFFFFFFF; &");
}

// A label is an integer only if the whole name is an optional single sign and digits that fit in
// 64 bits; 9223372036854775808 is one too many. Several names can give one integer, as 007 and +7
// do, and the writers below have to sort that out.
TEST(GmlIntegerLabels, SignsZerosAndRange) {
  const std::pair<const char*, std::optional<std::int64_t>> rows[] = {
      {"-7", -7}, {"+7", 7}, {"007", 7}, {"0", 0}, {"-0", 0},
      {"999999999999999999", 999999999999999999}, {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
      {"7.0", std::nullopt}, {"0x7", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
      {"", std::nullopt}, {" 7", std::nullopt}, {"str:1:7", std::nullopt}, {"+-7", std::nullopt}};
  for (const auto& [name, id] : rows) EXPECT_EQ(vko_readwrite::gml_integer_label(name), id) << name;
}

TEST(GmlNestedLists, EndsAndDepth) {
  auto read = [](const std::string& text) {
    const auto toks = vko_readwrite::gml_tokenize(text);
    auto r = vko_readwrite::parse_gml_nested_attr(toks, 0);
    return std::tuple(std::move(r.map), r.next, r.end, toks.size());
  };
  auto [m1, next1, end1, n1] = read("[ a 1 b [ c x ] ] tail");
  EXPECT_EQ(end1, GmlListEnd::closed);
  // Reading stops just behind the closing bracket: of ten tokens, next is 9, the index of "tail".
  EXPECT_EQ(next1, n1 - 1);
  EXPECT_EQ(m1, (AttrMap{{"a", RoveVazir(std::int64_t{1})}, {"b", RoveVazir(AttrMap{{"c", RoveVazir("x")}})}}));
  auto [m2, next2, end2, n2] = read("[ a 1 b [ c x ");
  EXPECT_EQ(end2, GmlListEnd::unclosed);
  EXPECT_EQ(next2, n2);
  // When the text runs out, finished entries stay, but the inner list b, cut off before its
  // bracket, is dropped whole.
  EXPECT_EQ(m2, (AttrMap{{"a", RoveVazir(std::int64_t{1})}}));
  // With no opening bracket at the start nothing is consumed, so next stays 0 and a caller must
  // not take it for progress.
  auto [m3, next3, end3, n3] = read("a [ ]");
  EXPECT_EQ(end3, GmlListEnd::unclosed);
  EXPECT_EQ(next3, 0u);
  std::string deep;
  for (int i = 0; i < 128; ++i) deep += "[ k ";
  auto [m4, next4, end4, n4] = read(deep + "[ ] " + std::string(129 * 2, ' ') + "]");
  EXPECT_EQ(end4, GmlListEnd::unclosed);  // 128 closing brackets short
  // Cutting four characters removes one "[ k ", leaving 127 levels, and "[ x 1 " adds the last.
  std::string closed = deep.substr(4) + "[ x 1 ";  // 128 levels in all
  for (int i = 0; i < 128; ++i) closed += "] ";
  EXPECT_EQ(std::get<2>(read(closed)), GmlListEnd::closed);
  // One more level makes 129, which is refused although all its brackets are closed.
  EXPECT_EQ(std::get<2>(read("[ k " + closed + "]")), GmlListEnd::too_deep);
}

TEST(GmlWriters, IntegerStoreNamesKeepTheirIdsOthersTakeTheFreeOnes) {
  vko_classes::Graph g(CompatibilityMode::hardened);
  // The "0" comes last on purpose: x, seen second, must still get 1 and not 0. So ids that names
  // claim are set aside before free ones are given out.
  for (const char* name : {"-7", "x", "+7", "007", "7.0", "0x7", "+", "-", "0"}) g.add_node_with_attrs(name, {});
  ASSERT_TRUE(static_cast<bool>(g.add_edge_with_attrs("+7", "x", AttrMap{{"w", RoveVazir(1.5)}})));
  EdgeListEngine engine(CompatibilityMode::hardened);
  auto out = engine.write_gml_impl(vko_readwrite::GraphRead(g), AttrMap{}, false);
  const std::string& text = std::get<std::string>(out);
  std::vector<std::string> ids;
  for (std::size_t at = text.find("    id "); at != std::string::npos; at = text.find("    id ", at + 1)) {
    // The searched text is seven characters long, so the value starts at at + 7 and runs to the
    // end of the line.
    ids.push_back(text.substr(at + 7, text.find('\n', at) - at - 7));
  }
  // "+7" and "007" name one integer: the first keeps it, the other takes a
  // free id, so that no id is named twice.
  EXPECT_EQ(ids, (std::vector<std::string>{"-7", "1", "7", "2", "3", "4", "5", "6", "0"}));
  EXPECT_NE(text.find("    source 7\n    target 1\n    w 1.5\n"), std::string::npos);
  // Unlike the general writer, this one gives out no ids of its own: it accepts -7 and refuses at
  // x.
  auto refused = engine.write_plexanth_int_noattr_gml(g);
  ASSERT_TRUE(std::holds_alternative<vko_readwrite::ReadWriteError>(refused));
  EXPECT_EQ(std::get<vko_readwrite::ReadWriteError>(refused).message(),
            "readwrite `write_gml` failed closed: node 'x' is not an integer label");
}

TEST(GmlWriters, NamesOfOneIntegerGetIdsThatReadBack) {
  // (node names in order, ids written)
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"+5", "5", "005", "-0", "0", "x"}, {"1", "5", "2", "3", "0", "4"}},
      {{"+5", "05", "a"}, {"5", "0", "1"}},
      {{"007"}, {"7"}},
      {{"-0", "+0", "00"}, {"0", "1", "2"}},
      {{"1", "+1", "2", "x", "+2"}, {"1", "0", "2", "3", "4"}},
  };
  // The plain spelling wins its integer even when it comes later: with +5, 5 and 005, the name 5
  // keeps 5 and the others take free ids. If no plain spelling is present, the first one keeps it,
  // as +5 does before 05. Free ids are given from the lowest up, skipping those set aside.
  for (const auto& [names, want] : cases) {
    vko_classes::Graph g(CompatibilityMode::hardened);
    for (const auto& name : names) g.add_node_with_attrs(name, {});
    for (std::size_t i = 1; i < names.size(); ++i) g.add_edge_with_attrs(names[i - 1], names[i], {});
    EdgeListEngine engine(CompatibilityMode::hardened);
    const std::string text = std::get<std::string>(engine.write_gml_impl(vko_readwrite::GraphRead(g), AttrMap{}, false));
    std::vector<std::string> ids;
    for (std::size_t at = text.find("    id "); at != std::string::npos; at = text.find("    id ", at + 1))
      ids.push_back(text.substr(at + 7, text.find('\n', at) - at - 7));
    EXPECT_EQ(ids, want) << names.front();
    EdgeListEngine reader(CompatibilityMode::strict);
    auto back = reader.read_gml(text);
    ASSERT_TRUE(std::holds_alternative<vko_readwrite::ReadWriteReport>(back)) << text;
    const vko_readwrite::GraphRead read(std::get<vko_readwrite::ReadWriteReport>(back).graph);
    const auto got = read.nodes_ordered();
    // The names must return exactly as spelled, not as their ids, and the edge count shows that no
    // two nodes were merged on the way.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), names);
    EXPECT_EQ(read.edges_ordered().size(), names.size() - 1);
  }
}

// Keeps the pieces it is handed; refuses once it holds `limit` of them.
struct Pieces final : vko_readwrite::PieceConsumer {
  std::vector<std::string> got;
  std::size_t limit = SIZE_MAX;
  bool take(std::string_view piece) override {
    got.emplace_back(piece);
    // The piece is stored before the answer is given, so the one that is refused is still in got.
    return got.size() < limit;
  }
};

using WriteTo = std::optional<vko_readwrite::ReadWriteError> (*)(EdgeListEngine&, const vko_classes::Graph&,
                                                                  vko_readwrite::TextOut&);

std::optional<vko_readwrite::ReadWriteError> general_to(EdgeListEngine& e, const vko_classes::Graph& g,
                                                        vko_readwrite::TextOut& out) {
  return e.write_gml_to(vko_readwrite::GraphRead(g), AttrMap{{"name", RoveVazir(std::string("g\"&"))}}, false, out);
}
std::optional<vko_readwrite::ReadWriteError> noattr_to(EdgeListEngine& e, const vko_classes::Graph& g,
                                                       vko_readwrite::TextOut& out) {
  return e.write_plexanth_int_noattr_gml_to(g, out);
}
std::optional<vko_readwrite::ReadWriteError> edge_attrs_to(EdgeListEngine& e, const vko_classes::Graph& g,
                                                           vko_readwrite::TextOut& out) {
  return e.write_plexanth_int_edge_attrs_gml_to(g, out);
}
const AttrMap kGraphmlAttrs{{"name", RoveVazir(std::string("g\"&"))},
                            {"edge_default", RoveVazir(AttrMap{{"w", RoveVazir(std::int64_t{3})}})}};
std::optional<vko_readwrite::ReadWriteError> graphml_to(EdgeListEngine& e, const vko_classes::Graph& g,
                                                        vko_readwrite::TextOut& out) {
  return e.write_graphml_to(g, kGraphmlAttrs, out);
}
// The store's edges as arcs, written by the directed writer.
std::optional<vko_readwrite::ReadWriteError> digraph_graphml_to(EdgeListEngine& e, const vko_classes::Graph& g,
                                                                vko_readwrite::TextOut& out) {
  // Nodes go in first, in the store's order, so that nodes without edges are kept and the order
  // does not depend on the edges.
  vko_classes::digraph::DiGraph d(CompatibilityMode::hardened);
  for (std::size_t i = 0; i < g.node_count(); ++i) d.add_node_with_attrs(std::string(g.node_name(i)), {});
  for (const auto& edge : vko_readwrite::xml::store_edges(g)) {
    const vko_runtime::AttrMapRef attrs = vko_readwrite::xml::store_edge_attrs(g, edge);
    EXPECT_TRUE(static_cast<bool>(
        d.add_edge_with_attrs(std::string(edge.left), std::string(edge.right), attrs ? *attrs : AttrMap{})));
  }
  return e.write_digraph_graphml_to(d, kGraphmlAttrs, out);
}
// A refusal that comes after the graph is read: a node default that is not
// a map, refused by a strict engine.
std::optional<vko_readwrite::ReadWriteError> strict_graphml_to(EdgeListEngine&, const vko_classes::Graph& g,
                                                               vko_readwrite::TextOut& out) {
  EdgeListEngine strict(CompatibilityMode::strict);
  return strict.write_graphml_to(g, AttrMap{{"node_default", RoveVazir(std::int64_t{5})}}, out);
}

// A path of `n` int nodes with a self-loop at 0; edge maps (when `attrs`)
// of every kind the int edge-attr path writes; `last` on the last edge.
vko_classes::Graph int_path(std::size_t n, bool attrs, std::optional<RoveVazir> last = std::nullopt) {
  vko_classes::Graph g(CompatibilityMode::hardened);
  for (std::size_t i = 0; i < n; ++i) g.add_node_with_attrs(std::to_string(i), {});
  auto add = [&](std::size_t u, std::size_t v, AttrMap m) {
    EXPECT_TRUE(static_cast<bool>(g.add_edge_with_attrs(std::to_string(u), std::to_string(v), std::move(m))));
  };
  // Added whatever n is, so even n = 0 gives the writers an edge to write.
  add(0, 0, attrs ? AttrMap{{"flag", RoveVazir(true)}} : AttrMap{});
  for (std::size_t i = 0; i + 1 < n; ++i) {
    AttrMap m;
    if (attrs) {
      // The cast comes before the shift: from i = 8 the result no longer fits a signed 32-bit
      // number.
      m.emplace("w", RoveVazir(static_cast<std::int64_t>(i) << 28));
      // Zero to four quote characters, so both the empty string and text that needs escaping
      // occur.
      m.emplace("s", RoveVazir(std::string(i % 5, '"')));
    }
    // The last step of the path: for n = 400 this is i = 398, the edge from 398 to 399.
    if (last && i + 2 == n) m.emplace("bad", *last);
    add(i, i + 1, std::move(m));
  }
  return g;
}

TEST(TextOutWriters, PiecesJoinToTheWholeTextAtAnyPieceSize) {
  struct Case {
    const char* name;
    WriteTo write;
    bool attrs;
    std::string_view end;
  };
  const Case cases[] = {{"general, plain", general_to, false, "]\n"},
                        {"general, maps", general_to, true, "]\n"},
                        {"int no attributes", noattr_to, false, "]\n"},
                        {"int edge maps", edge_attrs_to, true, "]\n"},
                        {"graphml, plain", graphml_to, false, "</graphml>"},
                        {"graphml, maps", graphml_to, true, "</graphml>"},
                        {"graphml directed, maps", digraph_graphml_to, true, "</graphml>"}};
  for (const Case& c : cases) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{300}}) {
      const vko_classes::Graph g = int_path(n, c.attrs);
      EdgeListEngine engine(CompatibilityMode::hardened);
      std::string whole;
      vko_readwrite::TextOut whole_out(whole);
      ASSERT_FALSE(c.write(engine, g, whole_out)) << c.name;
      ASSERT_TRUE(whole.ends_with(c.end)) << c.name;
      // At whole.size() the limit is met only with the last byte; at one more it is not met at
      // all, so the text has to be handed on when the writer finishes.
      for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{97}, whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " nodes, piece " + std::to_string(piece));
        Pieces pieces;
        std::string buffer;
        vko_readwrite::TextOut out(buffer, pieces, piece);
        ASSERT_FALSE(c.write(engine, g, out));
        std::string joined;
        for (std::size_t k = 0; k < pieces.got.size(); ++k) {
          EXPECT_FALSE(pieces.got[k].empty());
          // Every piece but the last has reached the size.
          if (k + 1 < pieces.got.size()) {
            EXPECT_GE(pieces.got[k].size(), piece);
          }
          joined += pieces.got[k];
        }
        EXPECT_EQ(joined, whole);
        EXPECT_TRUE(buffer.empty());
      }
      // A consumer that refuses its second piece is handed no third.
      Pieces two;
      two.limit = 2;
      std::string buffer;
      vko_readwrite::TextOut out(buffer, two, 7);
      // A consumer that has had enough is no error: the writer stops and still reports success.
      ASSERT_FALSE(c.write(engine, g, out));
      // Adding 6 before dividing rounds up, so a text of 8 bytes counts as two pieces and one of 7
      // as a single piece.
      EXPECT_EQ(two.got.size(), std::min<std::size_t>(2, (whole.size() + 6) / 7));
      EXPECT_TRUE(whole.starts_with(two.got.front()));
    }
  }
}

TEST(TextOutWriters, ARefusedGraphHandsOnNothing) {
  // The fault sits in the last edge, far past the first piece, or in the
  // graph attributes.
  struct Case {
    WriteTo write;
    vko_classes::Graph g;
    const char* message;
  };
  Case cases[] = {
      {edge_attrs_to, int_path(400, true, RoveVazir(0.5)), "edge attribute value is not supported by int edge-attr fast path"},
      {edge_attrs_to, int_path(400, true, RoveVazir(AttrMap{})), "edge attribute value is not supported by int edge-attr fast path"},
      {noattr_to, int_path(400, false, RoveVazir(std::int64_t{1})), "edge attributes are not supported by int/noattr fast path"},
      {strict_graphml_to, int_path(400, true), "graphml node_default must be a map: value=5"},
  };
  for (Case& c : cases) {
    EdgeListEngine engine(CompatibilityMode::hardened);
    Pieces pieces;
    std::string buffer;
    // With pieces of only 16 bytes, a writer that sent text before checking the whole graph would
    // have handed on many by the time it reached the last edge. An empty got therefore shows that
    // the check comes first.
    vko_readwrite::TextOut out(buffer, pieces, 16);
    auto refused = c.write(engine, c.g, out);
    ASSERT_TRUE(refused.has_value());
    const char* op = c.write == strict_graphml_to ? "write_graphml" : "write_gml";
    EXPECT_EQ(refused->message(), std::string("readwrite `") + op + "` failed closed: " + c.message);
    EXPECT_TRUE(pieces.got.empty());
  }
}

}  // namespace
