// The format engine: its backend, dispatch, records, errors, and the text
// rules every line format shares.
#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>

#include "readwrite/engine.hpp"
#include "readwrite/gml.hpp"
#include "readwrite/line_tokens.hpp"
#include "readwrite/text.hpp"

namespace {

using vko_readwrite::EdgeListEngine;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;

// Strict and hardened go through the same assertions, so a threshold or feature that differs
// between the modes enough to change an outcome here fails under one of them.
TEST(EdgeListEngine, OneBackendServingEveryOperationInBothModes) {
  for (auto mode : {CompatibilityMode::strict, CompatibilityMode::hardened}) {
    EdgeListEngine engine(mode);
    ASSERT_EQ(engine.registry().backends().size(), 1u);
    const auto& b = engine.registry().backends()[0];
    EXPECT_EQ(b.name, "native_edgelist");
    EXPECT_EQ(b.priority, 100u);
    EXPECT_TRUE(b.supports(CompatibilityMode::strict) && b.supports(CompatibilityMode::hardened));
    const std::vector<std::string> features(b.supported_features.begin(), b.supported_features.end());
    ASSERT_EQ(features.size(), 12u);
    EXPECT_EQ(features.front(), "read_adjlist");
    EXPECT_EQ(features.back(), "write_pajek");
    const std::pair<const char*, double> ops[] = {
        {"read_edgelist", 0.08}, {"read_adjlist", 0.08},   {"write_adjlist", 0.03},
        {"read_json_graph", 0.09}, {"write_json_graph", 0.03}, {"read_graphml", 0.1},
        {"write_graphml", 0.03}, {"read_gexf", 0.12},      {"write_gexf", 0.08}};
    // An empty result means the operation may go ahead; a value is the refusal. Printing the
    // operation's name on failure matters because all nine share this one line.
    for (auto [op, risk] : ops) EXPECT_FALSE(engine.dispatch_check(op, risk).has_value()) << op;
    // Dispatch records stay in the registry's policy.
    EXPECT_TRUE(engine.policy().decision_log.records.empty());
    // The risks above reach 0.12 and pass, while 0.9 is refused in both modes. The test does not
    // pin the limit itself, only that it parts these values.
    auto refused = engine.dispatch_check("read_pajek", 0.9);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message(), "dispatch for `read_pajek` failed closed: risk probability exceeds allowed threshold");
  }
}

TEST(EdgeListEngine, RecordsMoveThePosteriorAndCarryOneTerm) {
  struct Row {
    double p;
    double confidence;
  };
  // The expected confidence is half the larger of p and 1 - p, once p is capped at 1. So 0.04
  // gives 0.96 / 2 = 0.48, 0.5 gives 0.25, and 3.0 counts as 1 and gives 0.5. Each row needs a new
  // engine, since earlier records would shift the posterior.
  for (Row row : {Row{1.0, 0.5}, Row{0.04, 0.48}, Row{0.5, 0.25}, Row{3.0, 0.5}}) {
    EdgeListEngine engine(CompatibilityMode::hardened);
    engine.record("op", DecisionAction::full_validate, "m", row.p);
    EXPECT_DOUBLE_EQ(engine.policy().posterior.confidence, row.confidence);
    EXPECT_DOUBLE_EQ(engine.policy().posterior.incompatibility_probability, std::min(row.p, 1.0));
  }
  EdgeListEngine engine(CompatibilityMode::strict);
  engine.record("a", DecisionAction::allow, "first", 0.2);
  engine.record("b", DecisionAction::fail_closed, "second", 0.6);
  // Two records average: (0.2 + 0.6) / 2 = 0.4. A posterior that kept only the latest record would
  // show 0.6 here.
  EXPECT_DOUBLE_EQ(engine.policy().posterior.incompatibility_probability, 0.4);
  const auto recs = std::vector<vko_runtime::DecisionRecord>(engine.policy().decision_log.records.begin(),
                                                             engine.policy().decision_log.records.end());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].rationale.view(), "second");
  // The single evidence term repeats the rationale as its observed value, so the message is held
  // in two places that must agree.
  ASSERT_EQ(recs[1].evidence.size(), 1u);
  EXPECT_EQ(recs[1].evidence[0].signal.view(), "message");
  EXPECT_EQ(recs[1].evidence[0].observed_value.view(), "second");
  // The sign follows the outcome: the fail_closed record counts toward incompatibility with 2.0,
  // the allowed one against it with -1.0.
  EXPECT_EQ(recs[1].evidence[0].log_likelihood_ratio, 2.0);
  EXPECT_EQ(recs[0].evidence[0].log_likelihood_ratio, -1.0);
}

TEST(EdgeListEngine, ErrorTexts) {
  EXPECT_EQ(vko_readwrite::ReadWriteError::fail_closed("read_edgelist", "line 2 bad").message(),
            "readwrite `read_edgelist` failed closed: line 2 bad");
  // A wrapped graph error keeps its own wording, without the "readwrite" prefix that fail_closed
  // puts in front.
  vko_classes::GraphError ge{vko_classes::GraphErrorKind::FailClosed, "add_edge", "incompatible edge metadata"};
  EXPECT_EQ(vko_readwrite::ReadWriteError{ge}.message(), "operation `add_edge` failed closed: incompatible edge metadata");
}

TEST(EdgeListEngine, ReadReportCarriesOnlyTheEngineRecords) {
  EdgeListEngine engine(CompatibilityMode::strict);
  auto result = engine.read_edgelist("a b w=1\nb c\n");
  auto* report = std::get_if<vko_readwrite::ReadWriteReport>(&result);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->graph.node_count(), 3u);
  const auto& recs = report->graph.runtime_policy().decision_log.records;
  // Two edges and three nodes are added, yet the graph's policy holds one record, the one for the
  // finished parse. A record for each edge or node would break this count.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ((*recs.begin()).rationale.view(), "edgelist parse completed");
}

// The rows a read leaves instead of a store are that store's: its node
// names and maps, its edges in reference order with their storage
// positions, and the map at each position. `read` gives the report with the store, `read_rows`
// the rows.
template <class Read, class ReadRows>
void expect_rows_of_the_store(const std::string& text, Read read, ReadRows read_rows) {
  EdgeListEngine engine(CompatibilityMode::strict);
  auto full = read(engine, text);
  auto* report = std::get_if<vko_readwrite::ReadWriteReport>(&full);
  ASSERT_NE(report, nullptr);
  vko_readwrite::EdgeRows rows;
  // A second engine keeps the two reads independent: records left by the first cannot influence
  // the second.
  EdgeListEngine again(CompatibilityMode::strict);
  auto left = read_rows(again, text, &rows);
  auto* empty = std::get_if<vko_readwrite::ReadWriteReport>(&left);
  ASSERT_NE(empty, nullptr);
  ASSERT_TRUE(rows.filled);
  // The rows take the place of the store, so the graph that comes back with them must hold no
  // nodes.
  EXPECT_EQ(empty->graph.node_count(), 0u);
  const auto& g = report->graph;
  // This has to stop the test on a mismatch, because the loops below index both sides by the same
  // node number.
  ASSERT_EQ(rows.names.size(), g.node_count());
  for (std::size_t i = 0; i < rows.names.size(); ++i) EXPECT_EQ(rows.names[i], g.node_name(i));
  const auto& nodes = g.node_map().values_container();
  // node_attrs may be left empty as a whole, which stands for an empty map at every node.
  // Otherwise it is indexed by node, like names.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    EXPECT_EQ(rows.node_attrs.empty() ? vko_runtime::AttrMap{} : rows.node_attrs[i], nodes[i].second) << text;
  EXPECT_EQ(rows.pairs, g.edges_ordered_indices()) << text;
  const auto borrowed = g.edges_ordered_borrowed();
  ASSERT_EQ(rows.positions.size(), borrowed.size());
  // k counts edges in reference order, while attrs is looked up by storage position, so the map of
  // edge k is attrs at positions[k] and not attrs at k. Maps are compared by content, not by
  // pointer.
  for (std::size_t k = 0; k < borrowed.size(); ++k) {
    EXPECT_EQ(rows.positions[k], borrowed[k].position);
    EXPECT_EQ(*rows.attrs.at(rows.positions[k]), *g.edge_attrs_at(borrowed[k].position)) << text;
  }
}

// A linear congruential generator modulo 2^64, so a fixed seed repeats the same draws on every
// run. The result lies in 0 to below - 1, and below must not be zero because it is a divisor.
struct SeededDraws {
  std::uint64_t x;
  std::uint64_t operator()(std::uint64_t below) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the result is taken from the
    // top 31 bits.
    return (x >> 33) % below;
  }
};

// Seeded texts with repeated edges in both orientations, self-loops, maps
// merged across lines and columns that turn from compact to full.
TEST(EdgeListEngine, RowsAreWhatTheStoreWouldHold) {
  SeededDraws next{0x9E3779B97F4A7C15ULL};
  const char* attrs[] = {"", " -", " w=1", " w=2.5", " w=-3", " c=red", " w=1;c=x", " f=true", " w=%41"};
  for (int round = 0; round < 60; ++round) {
    // The first 30 rounds use at most 6 names on at most 19 lines, which makes repeated edges and
    // self-loops frequent. Later rounds go up to 80 names and 599 lines. The line count can be
    // zero, but the name count cannot, as it becomes a divisor.
    const std::size_t names = 1 + next(round < 30 ? 6 : 80);
    const std::size_t lines = next(round < 30 ? 20 : 600);
    // Every third round draws only from the first three entries, so w never has a value other than
    // 1 there. The other rounds mix integers, a float, text and further keys.
    const std::size_t kinds = round % 3 == 0 ? 3 : std::size(attrs);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      text += "n" + std::to_string(next(names)) + " n" + std::to_string(next(names)) + attrs[next(kinds)] + "\n";
    }
    expect_rows_of_the_store(
        text, [](EdgeListEngine& e, std::string_view t) { return e.read_edgelist(t); },
        [](EdgeListEngine& e, std::string_view t, vko_readwrite::EdgeRows* r) { return e.read_edgelist_rows(t, r); });
  }
}

TEST(AdjacencyList, RowsAreWhatTheStoreWouldHold) {
  SeededDraws next{0xD1B54A32D192ED03ULL};
  for (int round = 0; round < 40; ++round) {
    const std::size_t names = 1 + next(round < 20 ? 6 : 60);
    std::string text;
    // The draw sits in the loop's initialiser, so the number of lines is chosen once. A line has
    // one leading name and 0 to 4 more, and about one in four ends in a comment.
    for (std::size_t line = next(round < 20 ? 8 : 120); line > 0; --line) {
      text += "n" + std::to_string(next(names));
      for (std::size_t k = next(5); k > 0; --k) text += " n" + std::to_string(next(names));
      text += next(4) == 0 ? " # note\n" : "\n";
    }
    expect_rows_of_the_store(
        text, [](EdgeListEngine& e, std::string_view t) { return e.read_adjlist(t); },
        [](EdgeListEngine& e, std::string_view t, vko_readwrite::EdgeRows* r) { return e.read_adjlist_rows(t, r); });
  }
}

// Node and edge blocks mixed: node maps, repeated edges in both
// orientations whose maps merge, self-loops, nodes declared after edges.
TEST(Gml, RowsAreWhatTheStoreWouldHold) {
  SeededDraws next{0x94D049BB133111EBULL};
  for (int round = 0; round < 40; ++round) {
    std::string text = "graph [ ";
    std::vector<std::size_t> ids;
    bool weighted = false;
    for (std::size_t block = 1 + next(round < 20 ? 10 : 150); block > 0; --block) {
      // The first block is a node in every text, because ids is still empty and next(0) would
      // divide by zero. After that about two blocks in three are edges, whose ends are drawn from
      // ids already declared.
      if (!ids.empty() && next(3) != 0) {
        text += "edge [ source " + std::to_string(ids[next(ids.size())]) + " target " +
                std::to_string(ids[next(ids.size())]);
        // The first edge of a text has w without fail; each later one has it about half the time,
        // so some edges lack a key that others carry.
        if (!weighted || next(2) == 0) text += " w " + std::to_string(next(4));
        if (next(3) == 0) text += " x \"t" + std::to_string(next(3)) + "\"";
        text += " ] ";
        weighted = true;
      } else {
        // The node added when ids holds k entries gets an id from 3k to 3k + 2. With two nodes
        // present the next is 6, 7 or 8, so ids never repeat but leave gaps, and an id cannot pass
        // for a node's index.
        const std::size_t id = ids.size() * 3 + next(3);
        ids.push_back(id);
        text += "node [ id " + std::to_string(id) + " label n" + std::to_string(id);
        if (next(4) == 0) text += " c " + std::to_string(next(3));
        text += " ] ";
      }
    }
    text += "]";
    expect_rows_of_the_store(
        text, [](EdgeListEngine& e, std::string_view t) { return e.read_gml(t); },
        [](EdgeListEngine& e, std::string_view t, vko_readwrite::EdgeRows* r) {
          // The rows reader takes tokens rather than text, so tokenizing is a separate step here,
          // unlike in the read_gml call.
          return e.read_gml_rows(vko_readwrite::gml_tokenize(t), r);
        });
  }
}

TEST(AttrUnescape, OrderedEscapes) {
  // A decoded percent sign must not start another escape: "%2523" becomes "%23" and stops, not
  // "#". Hex digits match in either case, as in "%0D%0d", and unlisted or cut-off sequences such
  // as "%41" and "%2" stay as they are.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"plain", "plain"}, {"%2523", "%23"}, {"100%25", "100%"}, {"%0D%0d%0A%0a%09%20", "\r\r\n\n\t "},
      {"%23%3B%3b%3D%3d", "#;;=="}, {"%41%", "%41%"}, {"%2", "%2"}, {"%%3D", "%="}, {"a%252525", "a%2525"}};
  for (auto [in, out] : rows) EXPECT_EQ(vko_readwrite::attr_unescape(in), out) << in;
}

TEST(LineText, WhiteSpaceCommentsAndLines) {
  using namespace vko_readwrite::text;
  EXPECT_EQ(trim("\u00a0\u3000 a b\u2029\u0085"), "a b");
  // In UTF-8 this character shares its first two bytes with U+2029, trimmed above, so the third
  // byte has to decide.
  EXPECT_EQ(trim("\u2030x"), "\u2030x");  // U+2030 is no white space
  EXPECT_EQ(content_of("a b#c d"), "a b");
  std::vector<std::string_view> toks;
  // U+200B is no separator and stays inside its token, while U+202F followed by a space is one gap
  // and yields no empty token.
  Tokens t("x\u2003y\u200bz\u202f w");
  for (std::string_view tok; t.next(tok);) toks.push_back(tok);
  EXPECT_EQ(toks, (std::vector<std::string_view>{"x", "y\u200bz", "w"}));
  std::vector<std::pair<std::size_t, std::string_view>> lines;
  // Numbering starts at 1 and counts empty lines. A carriage return is dropped only right before a
  // line feed, so the one inside "b\rc" and the one ending the text remain.
  for_each_line("a\r\nb\rc\n\nlast\r", [&](std::size_t n, std::string_view l) {
    lines.emplace_back(n, l);
    return true;
  });
  EXPECT_EQ(lines, (std::vector<std::pair<std::size_t, std::string_view>>{
                       {1, "a"}, {2, "b\rc"}, {3, ""}, {4, "last\r"}}));
}

// Tokens of seeded texts against a scan that asks white_space_at at every
// byte: long tokens (read eight bytes at a time) holding control bytes,
// characters of two and three bytes that are or are not white space, and
// texts that end inside such a character.
// Seeded texts of up to `most_pieces` pieces drawn from `pieces`.
class PieceTexts {
 public:
  PieceTexts(std::uint64_t seed, std::span<const std::string_view> pieces, std::uint64_t most_pieces)
      : x_(seed), pieces_(pieces), most_(most_pieces) {}
  std::string next() {
    std::string text;
    // A draw is below its bound, so most_pieces 24 gives 0 to 23 pieces, and the empty text can
    // occur. The bound must be at least 1.
    for (std::uint64_t k = draw(most_); k > 0; --k) text += pieces_[draw(pieces_.size())];
    return text;
  }

 private:
  std::uint64_t draw(std::uint64_t below) {
    x_ = x_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (x_ >> 33) % below;
  }
  std::uint64_t x_;
  // A view, not a copy: the array of pieces must outlive this object, as the local arrays in the
  // tests below do.
  std::span<const std::string_view> pieces_;
  std::uint64_t most_;
};

TEST(LineText, TokensAsAByteByByteScan) {
  using namespace vko_readwrite::text;
  // Near misses stand beside real white space, such as U+1681 beside U+1680. The last three pieces
  // are characters cut short, and since no piece starts with a continuation byte, nothing that
  // follows can complete them.
  const std::string_view pieces[] = {
      "a", "xyz", "0123456789abcdef", " ", "\t", "\n", "\v", "\f", "\r", "\x01", "\x1f", "\x7f", "\x21", "~",
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
      "\u0080", "\u00a1", "\u200b", "\u2030", "\u2060", "\u1681", "\u3001", "\xe2\x80", "\xc2", "\xe3"};
  PieceTexts texts(0x9E3779B97F4A7C15ULL, pieces, 24);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = texts.next();
    std::vector<std::string_view> want;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      // white_space_at gives the byte length of the white space at p, or 0 if there is none. The
      // scan must skip that whole length, or it would resume inside a character.
      if (const std::size_t n = white_space_at(p, end)) {
        p += n;
        continue;
      }
      const char* start = p;
      while (p < end && white_space_at(p, end) == 0) ++p;
      want.emplace_back(start, static_cast<std::size_t>(p - start));
    }
    std::vector<std::string_view> got;
    Tokens t(text);
    for (std::string_view tok; t.next(tok);) got.push_back(tok);
    ASSERT_EQ(got, want) << round;
  }
}

// The one-pass line reader against the lines, comment cuts and tokens taken
// apart: seeded texts of long tokens (read sixteen bytes at a time), "#"
// inside tokens, CRLF, white space of one to three bytes, lines ending inside
// such a character, asked for up to two and up to three tokens.
TEST(LineText, LineTokensAsTheLinesCutApart) {
  using namespace vko_readwrite::text;
  // Line feeds and spaces are listed twice to be drawn more often, which gives more lines and more
  // tokens on each.
  const std::string_view pieces[] = {
      "a", "xyz", "0123456789abcdef0123", "0.72345678912345678", " ", " ", "\t", "\n", "\n", "\r\n", "\v", "\f",
      "\r", "#", "##c", "\x01", "\x7f", "\u0085", "\u00a0", "\u2003", "\u2028", "\u3000", "\u00a1", "\u200b",
      "\u3001", "\xe2\x80", "\xc2", "\xe3"};
  PieceTexts texts(0xD1B54A32D192ED03ULL, pieces, 40);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = texts.next();
    // Rounds alternate between asking for two tokens and three, the most the toks array below has
    // room for.
    const std::size_t most = 2 + static_cast<std::size_t>(round % 2);
    std::vector<std::vector<std::string_view>> want, got;
    for_each_line(text, [&](std::size_t, std::string_view line) {
      Tokens t(content_of(line));
      std::vector<std::string_view> toks;
      // The size is tested before each token is taken, so up to most + 1 are kept. For "a b c d"
      // with most 2 that is a, b and c, the extra one showing only that the line goes on.
      for (std::string_view tok; toks.size() <= most && t.next(tok);) toks.push_back(tok);
      want.push_back(std::move(toks));
      return true;
    });
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      std::string_view toks[3];
      const LineTokens line = line_tokens(p, end, toks, most);
      // Each call must move forward, or this loop would never end.
      ASSERT_GT(line.next, p);
      ASSERT_LE(line.count, most + 1);
      std::vector<std::string_view> seen(toks, toks + std::min(line.count, most));
      // An empty view stands for the extra token, whose text the reader does not give. With most
      // 2, "a b c d" has count 3 and becomes a, b and an empty view.
      if (line.count > most) seen.emplace_back();  // counted only
      got.push_back(std::move(seen));
      p = line.next;
    }
    // Blank and comment-only lines add an empty list on both sides, so a skipped line shows up
    // here, before the loop indexes both by line.
    ASSERT_EQ(got.size(), want.size()) << round;
    for (std::size_t i = 0; i < want.size(); ++i) {
      // The extra token is blanked on this side too, so only its presence is compared.
      if (want[i].size() > most) want[i].back() = {};
      ASSERT_EQ(got[i], want[i]) << round << " line " << i;
    }
  }
}

}  // namespace

namespace {

TEST(AdjacencyList, ReadThenWriteKeepsFirstReadOrder) {
  struct Row {
    std::string_view in;
    std::string_view out;
  };
  // Each edge written once, on the line of its endpoint that comes first.
  const Row rows[] = {{"a b c\nb a\nd\n", "a b c\nb\nc\nd"},
                      {"a a\n", "a a"},
                      {"", ""},
                      {"c a\nb a\n", "c a\na b\nb"}};
  for (Row row : rows) {
    EdgeListEngine engine(CompatibilityMode::strict);
    auto read = engine.read_adjlist(row.in);
    auto* report = std::get_if<vko_readwrite::ReadWriteReport>(&read);
    ASSERT_NE(report, nullptr);
    auto written = engine.write_adjlist(report->graph);
    ASSERT_TRUE(std::holds_alternative<std::string>(written));
    EXPECT_EQ(std::get<std::string>(written), row.out) << row.in;
  }
}

}  // namespace
