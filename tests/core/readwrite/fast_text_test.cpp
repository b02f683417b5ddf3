// The plain fast readers' tables: line rules, declines, the chunk cut and
// the merge that makes any chunk count give the single pass's result.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "readwrite/fast_text.hpp"
#include "readwrite/token_table.hpp"
#include "runtime/worker_threads.hpp"

namespace {

using namespace vko_readwrite::fast;

struct Flat {
  std::vector<std::string> tokens;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, bool, double>> edges;
  bool operator==(const Flat&) const = default;
};

Flat flat(const EdgelistParse& p) {
  Flat f;
  for (auto t : p.tokens) f.tokens.emplace_back(t);
  for (const auto& run : p.runs)
    for (const auto& r : run) f.edges.emplace_back(r.u, r.v, r.weighted, r.weighted ? r.weight : 0.0);
  return f;
}

TEST(FastEdgelist, ModesAreExactTexts) {
  EXPECT_EQ(edgelist_mode("data_true"), EdgelistMode::data_true);
  EXPECT_EQ(edgelist_mode("data_false"), EdgelistMode::data_false);
  EXPECT_EQ(edgelist_mode("weight_float"), EdgelistMode::weight_float);
  for (const char* bad : {"", "Data_true", "weight_float ", "weight"}) EXPECT_FALSE(edgelist_mode(bad)) << bad;
}

TEST(FastEdgelist, LinesTokensAndDeclines) {
  struct Case {
    const char* text;
    EdgelistMode mode;
    bool served;
    std::vector<std::string> tokens;
    std::size_t edges;
  };
  const Case cases[] = {
      {"", EdgelistMode::data_true, true, {}, 0},
      {"x\n# a b\n\n", EdgelistMode::weight_float, true, {}, 0},
      {"b a\na c", EdgelistMode::data_true, true, {"b", "a", "c"}, 2},
      {"a#b c\n", EdgelistMode::data_false, true, {}, 0},
      {"a b\r\n", EdgelistMode::weight_float, true, {"a", "b"}, 1},
      {"a\xc2\xa0" "b\xe3\x80\x80" "c\n", EdgelistMode::data_false, true, {"a", "b"}, 1},
      {"a\xc2\xa1" "b c\n", EdgelistMode::data_false, true, {"a\xc2\xa1" "b", "c"}, 1},  // U+00A1 is no space
      {"a b {}\n", EdgelistMode::data_true, true, {"a", "b"}, 1},
      {"a b {}x\n", EdgelistMode::data_true, false, {}, 0},
      {"a b 1 2\n", EdgelistMode::weight_float, false, {}, 0},
      {"a b 1 2\n", EdgelistMode::data_false, true, {"a", "b"}, 1},
      {"a b 1_0\n", EdgelistMode::weight_float, false, {}, 0},
      {"a b 0x1\n", EdgelistMode::weight_float, false, {}, 0},
      {"a b .\n", EdgelistMode::weight_float, false, {}, 0},
  };
  for (const Case& c : cases) {
    auto got = parse_edgelist(c.text, c.mode, 1);
    ASSERT_EQ(got.has_value(), c.served) << c.text;
    if (!got) continue;
    EXPECT_EQ(flat(*got).tokens, c.tokens) << c.text;
    EXPECT_EQ(got->edge_count(), c.edges) << c.text;
  }
}

TEST(FastEdgelist, WeightsAreReadToTheNearestDouble) {
  auto got = parse_edgelist("a b 0.1\nb c 1e3\nc d -INF\nd e\n", EdgelistMode::weight_float, 1);
  ASSERT_TRUE(got);
  const auto& run = got->runs.at(0);
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[0].weight, 0.1);
  EXPECT_EQ(run[1].weight, 1000.0);
  EXPECT_EQ(run[2].weight, -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(run[3].weighted);
}

// The cut of a text into chunks at line ends.
TEST(FastEdgelist, ChunkBoundaries) {
  const std::size_t block = 65536;
  std::string below(2 * block - 1, 'x');
  below[block] = '\n';
  EXPECT_EQ(edgelist_chunks(below, 8).size(), 1u);  // below two blocks: one piece

  std::string two(2 * block, 'x');
  two[block + 10] = '\n';
  two[block + 20] = '\n';
  using Cut = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(edgelist_chunks(two, 2), (Cut{{0, block + 11}, {block + 11, 2 * block}}));
  EXPECT_EQ(edgelist_chunks(two, 1), (Cut{{0, 2 * block}}));

  std::string at_probe(2 * block, 'x');
  at_probe[block] = '\n';  // the byte at the probe counts
  EXPECT_EQ(edgelist_chunks(at_probe, 2), (Cut{{0, block + 1}, {block + 1, 2 * block}}));

  std::string last_only(2 * block, 'x');
  last_only.back() = '\n';  // only the last byte: one piece
  EXPECT_EQ(edgelist_chunks(last_only, 2).size(), 1u);
  std::string none(2 * block, 'x');
  none[10] = '\n';  // none at or past the probe
  EXPECT_EQ(edgelist_chunks(none, 2).size(), 1u);

  std::string lines;
  while (lines.size() < 40 * block) lines += "abc def 1.5\n";
  const auto cut = edgelist_chunks(lines, 64);
  EXPECT_EQ(cut.size(), 16u);  // never more than sixteen
  for (std::size_t k = 0; k + 1 < cut.size(); ++k) {
    EXPECT_EQ(lines[cut[k].second - 1], '\n');
    EXPECT_EQ(cut[k].second, cut[k + 1].first);
  }
  EXPECT_EQ(cut.back().second, lines.size());
}

// Any chunk count gives the single pass's ids, edges and weights; names
// longer than eight bytes that share their first eight too, names so many
// that every chunk shows some first, plain decimals (below and past the
// values the chunks number by value), decimals with a leading zero, and
// names and plain decimals side by side (the prefix on odd numbers only), so
// that a chunk's first sightings interleave the two kinds.
struct Names {
  const char* prefix;
  std::uint64_t count;
  bool odd_only = false;
};
// Shown by its fields, not by the bytes of the pointer (the test names are made of it).
void PrintTo(const Names& n, std::ostream* os) { *os << n.prefix << "_" << n.count << (n.odd_only ? "_odd" : ""); }
class ChunkCount : public ::testing::TestWithParam<Names> {};
INSTANTIATE_TEST_SUITE_P(FastEdgelist, ChunkCount,
                         ::testing::Values(Names{"n", 20000}, Names{"node-name-", 20000}, Names{"n", 1000000},
                                           Names{"", 20000}, Names{"", 1000000}, Names{"0", 20000},
                                           Names{"n", 20000, true}, Names{"node-name-", 300000, true}));

TEST_P(ChunkCount, DoesNotChangeTheResult) {
  const std::uint64_t names = GetParam().count;
  const auto name = [&](std::uint64_t k) {
    return (GetParam().odd_only && k % 2 == 0 ? std::string() : std::string(GetParam().prefix)) + std::to_string(k);
  };
  std::mt19937_64 rng(5);
  std::string text;
  while (text.size() < (std::size_t{1} << 20) + 333) {
    const auto u = rng() % names, v = rng() % names;
    text += name(u) + "\t" + name(v);
    if (rng() % 3) text += " " + std::to_string(static_cast<double>(rng() % 1000) / 7.0);
    if (rng() % 11 == 0) text += " # note";
    text += rng() % 5 ? "\n" : "\r\n";
  }
  const auto one = parse_edgelist(text, EdgelistMode::weight_float, 1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->runs.size(), 1u);
  for (std::size_t threads : {2u, 3u, 16u}) {
    const auto many = parse_edgelist(text, EdgelistMode::weight_float, threads);
    ASSERT_TRUE(many);
    // Chunks are read apart only where second threads may start.
    EXPECT_EQ(many->runs.size(), vko_runtime::allocations_are_not_refused() ? threads : 1u);
    EXPECT_EQ(flat(*many), flat(*one)) << threads;
  }
  // A decline in any chunk declines the whole text.
  std::string bad = text;
  bad.insert(bad.size() - 10, "\nx y z w\n");
  EXPECT_FALSE(parse_edgelist(bad, EdgelistMode::weight_float, 16));
}

// One line far longer than a chunk makes its chunk outgrow the rest: decimals
// between the small chunks' limit and the large one's are numbered alike.
TEST(FastEdgelist, UnevenChunksKeepTheSinglePassIds) {
  std::mt19937_64 rng(9);
  std::string text;
  const auto lines = [&](std::size_t upto) {
    while (text.size() < upto) text += std::to_string(rng() % 400000) + " " + std::to_string(rng() % 400000) + "\n";
  };
  lines(std::size_t{1} << 19);
  text += "# " + std::string(std::size_t{3} << 19, 'x') + "\n";
  lines(std::size_t{5} << 20);
  const auto one = parse_edgelist(text, EdgelistMode::data_false, 1);
  ASSERT_TRUE(one);
  for (std::size_t threads : {2u, 5u, 16u}) {
    const auto many = parse_edgelist(text, EdgelistMode::data_false, threads);
    ASSERT_TRUE(many);
    EXPECT_EQ(flat(*many), flat(*one)) << threads;
  }
}

TEST(FastAdjlist, RowsAndDeclines) {
  auto got = parse_adjlist("b a c\n# skipped\na b # tail\nx");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->tokens, (std::vector<std::string_view>{"b", "a", "c", "x"}));
  using E = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(got->edges, (E{{0, 1}, {0, 2}, {1, 0}}));
  for (const char* bad : {"", "\n", "a\n\nb\n", "a\n \n", " # x\n", "a\n\n"}) EXPECT_FALSE(parse_adjlist(bad)) << bad;
}

TEST(FastText, Utf8Validation) {
  for (const char* good : {"", "abc", "\xc2\x80", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(valid_utf8(good)) << good;
  for (const char* bad : {"\x80", "\xc0\xaf", "\xc1\xbf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xf0\x8f\xbf\xbf",
                          "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", "abcdefgh\xff"})
    EXPECT_FALSE(valid_utf8(bad)) << bad;
}

TEST(FastText, FilesThatCannotBeRead) {
  EXPECT_FALSE(read_utf8_file("/nonexistent/file"));
  EXPECT_FALSE(read_utf8_file("/"));
}

}  // namespace

namespace {

// The by-value road of the token table takes exactly the canonical decimals
// below its limit, and a table with it numbers any token sequence as one
// without it does.
TEST(TokenTableDecimals, CanonicalDecimalsBelowTheLimitOnly) {
  using vko_readwrite::TokenTable;
  struct Case {
    const char* token;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {{"0", 0},         {"7", 7},          {"120", 120},     {"999", 999},  {"1000", std::nullopt},
                        {"00", {}},       {"01", {}},        {"+1", {}},       {"-1", {}},    {"-0", {}},
                        {"1.0", {}},      {"1e3", {}},       {" 1", {}},       {"1 ", {}},    {"", {}},
                        {"12345678901", {}}, {"\xef\xbc\x91", {}}, {"1a", {}}, {"a1", {}}};
  for (const Case& c : cases) EXPECT_EQ(TokenTable::decimal_value(c.token, 1000), c.value) << '"' << c.token << '"';
  EXPECT_EQ(TokenTable::decimal_value("4294967294", std::uint64_t{1} << 32), 4294967294u);
}

TEST(TokenTableDecimals, SameIdsAsTheSlotsAlone) {
  using vko_readwrite::TokenTable;
  std::mt19937_64 rng(3);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t k = rng() % (rng() % 4 == 0 ? 5000000 : 3000);
    switch (rng() % 5) {
      case 0: texts.push_back("0" + std::to_string(k)); break;
      case 1: texts.push_back("+" + std::to_string(k)); break;
      case 2: texts.push_back("n" + std::to_string(k)); break;
      default: texts.push_back(std::to_string(k));
    }
  }
  // One seed for both, so the hashes kept by id can be compared.
  TokenTable plain(16, 7), by_value(16, 7);
  by_value.number_decimals_below(100000);
  std::vector<std::string_view> a, b;
  for (const std::string& t : texts) {
    const std::uint32_t x = plain.intern(t, a);
    const std::uint32_t y = by_value.intern(t, by_value.key(t), b);
    ASSERT_EQ(x, y) << t;
  }
  EXPECT_EQ(a, b);
  // A lookup finds each token on both roads, and nothing else.
  for (const std::string& t : texts) ASSERT_EQ(by_value.find(t, by_value.hash(t), b), plain.find(t, plain.hash(t), a)) << t;
  for (const char* t : {"4999999", "99999", "0099", "x"})
    EXPECT_EQ(by_value.find(t, by_value.hash(t), b), plain.find(t, plain.hash(t), a)) << t;
  // Each id's key is kept, for the chunked numbering: the value of a token
  // the flat array took (which holds the id at that value), else its hash.
  const std::vector<std::uint32_t> held = by_value.by_value();
  const std::size_t slotted = by_value.slotted();
  const std::vector<std::uint64_t> hashes = plain.take_keys(), keys = by_value.take_keys();
  ASSERT_EQ(keys.size(), a.size());
  ASSERT_EQ(hashes.size(), a.size());
  std::size_t decimals = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(hashes[k], plain.hash(a[k]));
    if (const auto v = TokenTable::decimal_value(a[k], 100000)) {
      ++decimals;
      ASSERT_EQ(keys[k], *v) << a[k];
      ASSERT_LT(*v, held.size());
      ASSERT_EQ(held[*v], k + 1) << a[k];
    } else {
      ASSERT_EQ(keys[k], hashes[k]) << a[k];
    }
  }
  EXPECT_GT(decimals, 0u);
  EXPECT_EQ(slotted, a.size() - decimals);
  EXPECT_EQ(plain.slotted(), a.size());
}


// The empty token is interned and found like any other, also as a view
// without a buffer (a null data pointer, as an empty attribute value gives).
TEST(TokenTableDecimals, EmptyTokenWithoutBuffer) {
  using vko_readwrite::TokenTable;
  TokenTable table(16, 7);
  std::vector<std::string_view> tokens;
  const std::string_view none;
  ASSERT_EQ(none.data(), nullptr);
  const std::uint32_t id = table.intern(none, tokens);
  EXPECT_EQ(table.intern("x", tokens), id + 1);
  EXPECT_EQ(table.intern(std::string_view(""), tokens), id);
  EXPECT_EQ(table.find(none, table.hash(none), tokens), id);
  EXPECT_EQ(TokenTable::head_of(none), 0u);
}

// A token's key read from one load of the eight bytes at its start (the
// text has them) is the key of the token alone: every length up to nine,
// leading zeros, a non-digit at each place, values around the limit, and
// tokens too near the text's end for the load.
TEST(TokenTableDecimals, KeyFromTheTextAsFromTheToken) {
  using vko_readwrite::TokenTable;
  TokenTable table(16, 7);
  table.number_decimals_below(123457);
  std::vector<std::string> tokens = {"0", "00", "01", "7", "123456", "123457", "123458", "99999999", "12345678",
                                     "100000000", "+1", "-1", "1.5", "1 ", "\xef\xbc\x91"};
  std::mt19937_64 rng(11);
  for (int i = 0; i < 4000; ++i) {
    std::string t = std::to_string(rng() % (std::uint64_t{1} << (rng() % 34)));
    if (rng() % 4 == 0) t[rng() % t.size()] = "/:a0 #"[rng() % 6];
    if (rng() % 8 == 0) t.insert(0, "0");
    tokens.push_back(std::move(t));
  }
  for (const std::string& t : tokens) {
    // The token at the end of a text, then with one to nine bytes after it.
    for (std::size_t tail = 0; tail <= 9; ++tail) {
      const std::string text = "x " + t + std::string(tail, tail % 2 ? ' ' : '7');
      const std::string_view token(text.data() + 2, t.size());
      const TokenTable::Key want = table.key(token);
      const TokenTable::Key got = table.key(token, text.data() + text.size());
      ASSERT_EQ(got.decimal, want.decimal) << '"' << t << "\" " << tail;
      ASSERT_EQ(got.bits, want.bits) << '"' << t << "\" " << tail;
    }
  }
}

}  // namespace
