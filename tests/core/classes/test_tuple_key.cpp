// Keys of integer-tuple nodes: the appending writer, the replacing one and
// the writer into a buffer of known room give the same text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classes/tuple_key.hpp"

namespace {

using vko_classes::append_tuple_key;
using vko_classes::tuple_key_room;
using vko_classes::write_tuple_key;
using vko_classes::write_tuple_key_at;

struct Case {
  std::vector<std::uint64_t> items;
  const char* key;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {{}, "()"},
      {{0}, "(0,)"},
      {{7}, "(7,)"},
      {{UINT64_MAX}, "(18446744073709551615,)"},
      {{1, 0}, "(1, 0)"},
      {{10, 9}, "(10, 9)"},
      {{1, 0, 3}, "(1, 0, 3)"},
      {{UINT64_MAX, 0, UINT64_MAX}, "(18446744073709551615, 0, 18446744073709551615)"},
      {{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX},
       "(18446744073709551615, 18446744073709551615, 18446744073709551615, 18446744073709551615)"},
  };
  return table;
}

TEST(TupleKey, WritersAgreeOnEveryShape) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.key);
    // Replacing: whatever the string held before is gone.
    std::string replaced = "left over from before";
    write_tuple_key(replaced, c.items);
    EXPECT_EQ(replaced, c.key);
    // Appending: the earlier text stays in front.
    std::string appended = "x:";
    append_tuple_key(appended, c.items);
    EXPECT_EQ(appended, std::string("x:") + c.key);
    // Into exactly the stated room, a guard byte after it left alone.
    const std::size_t room = tuple_key_room(c.items.size());
    std::vector<char> buffer(room + 1, '#');
    char* const end = write_tuple_key_at(buffer.data(), c.items);
    EXPECT_EQ(std::string(buffer.data(), end), c.key);
    EXPECT_LE(static_cast<std::size_t>(end - buffer.data()), room);
    EXPECT_EQ(buffer[room], '#');
  }
}

// Keys written one after another into one buffer lie end to end.
TEST(TupleKey, BufferKeysFollowEachOther) {
  std::vector<char> buffer(cases().size() * tuple_key_room(4));
  std::string expected;
  char* at = buffer.data();
  for (const Case& c : cases()) {
    at = write_tuple_key_at(at, c.items);
    expected += c.key;
  }
  EXPECT_EQ(std::string(buffer.data(), at), expected);
}

// The appending writer grows the string by the key alone, never by the
// room of its longest items.
TEST(TupleKey, AppendingGrowsByTheKeyOnly) {
  const std::vector<std::uint64_t> ones(100000, 1);
  std::string key;
  write_tuple_key(key, ones);
  EXPECT_EQ(key.size(), 2 + 100000 + 2 * 99999);
  EXPECT_LT(key.capacity(), 2 * key.size() + 64);
}

}  // namespace

// The running writer, fed the shapes in every order and odometer walks that
// carry across digit counts, gives the key the plain writer gives each time.
TEST(TupleKey, RunningKeyFollowsEveryChange) {
  vko_classes::RunningTupleKey running;
  std::string expected;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < cases().size(); ++i) {
      const Case& c = cases()[pass == 0 ? i : cases().size() - 1 - i];
      EXPECT_EQ(running.text(c.items), c.key);
    }
  }
  const std::vector<std::vector<std::uint64_t>> walks{{0, 8}, {9, 98}, {99, 9, 999}, {5}};
  for (const auto& start : walks) {
    std::vector<std::uint64_t> items = start;
    for (int step = 0; step < 1500; ++step) {
      write_tuple_key(expected, items);
      ASSERT_EQ(running.text(items), expected);
      // The last item runs fastest; every 13th step the first one moves too.
      ++items.back();
      if (step % 13 == 0) items.front() += 7;
      if (step % 101 == 0 && items.size() > 1) items.back() = 0;
    }
  }
}

// The order of pair keys read off their items, each item's digit count read
// from a table as the lattices read it, is the byte order of the keys, across
// digit counts, on either item and up to the largest 32-bit items (those past
// the table counted from their texts).
TEST(TupleKey, PairOrderIsTheKeysByteOrder) {
  const std::vector<std::uint8_t> table = vko_classes::decimal_digit_counts(100001);
  for (std::uint32_t v = 0; v < table.size(); ++v)
    ASSERT_EQ(table[v], std::to_string(v).size()) << v;
  const auto digits = [&](std::uint32_t v) {
    return v < table.size() ? int{table[v]} : static_cast<int>(std::to_string(v).size());
  };
  const auto item_ordered = [&](std::uint32_t x, std::uint32_t y) {
    return vko_classes::decimal_text_ordered(x, y, digits(x), digits(y));
  };
  std::vector<std::uint32_t> values;
  for (std::uint32_t v : {0u, 1u, 2u, 9u, 10u, 11u, 19u, 20u, 99u, 100u, 101u, 999u, 1000u, 1001u, 9999u, 10000u,
                          65535u, 99999u, 100000u, 999999999u, 1000000000u, 4294967295u})
    values.push_back(v);
  std::string left, right;
  for (std::uint32_t a : values)
    for (std::uint32_t b : {0u, 9u, 10u, 100u})
      for (std::uint32_t c : values)
        for (std::uint32_t d : {0u, 1u, 9u, 10u, 99u, 100u}) {
          vko_classes::write_pair_key(left, a, b);
          vko_classes::write_pair_key(right, c, d);
          ASSERT_EQ(vko_classes::pair_key_ordered(a, b, c, d, item_ordered), left <= right) << left << " " << right;
        }
}
