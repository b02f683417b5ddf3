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
