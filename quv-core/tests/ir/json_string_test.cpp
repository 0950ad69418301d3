/*
 * Checks that JsonString behaves as std::string does. The same edits, copies and moves give the
 * same bytes and keep a zero byte after the last one, both without an arena and inside a
 * JsonArenaScope. Equality and order follow the bytes, and a string value comes back whole from
 * both dumped and written JSON text.
 */
#include "ir/json_string.h"
#include "ir/ir.h"
#include "ir/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quv {
namespace {

using namespace std::string_literals;

// Texts about the edge between a string's own bytes and a block: 15 bytes fit, 16 do not.
const std::vector<std::string> TEXTS = {
    "", "a", std::string(14, 'b'), std::string(15, 'c'), std::string(16, 'd'), "\0x\0"s,
    "\xE5\x90\xBE\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x81\xA7", std::string(1000, 'e'),
};

TEST(JsonString, EditsGiveWhatAStandardStringGives) {
  auto exercise = [] {
    for (const std::string& text : TEXTS) {
      SCOPED_TRACE(text.size());
      std::string expected = text;
      JsonString s(text);
      EXPECT_EQ(std::string_view(s), expected);
      EXPECT_EQ(s.c_str()[s.size()], '\0');
      // The s suffix keeps the literal's closing zero out of the loop, so 19 bytes go on one at a
      // time. The 14-byte text, for example, reaches 15 and then 16 bytes within the first two
      // pushes.
      for (char c : "xyz0123456789abcdef"s) {  // across the edge one byte at a time
        s.push_back(c);
        expected.push_back(c);
      }
      // The view points into s's own bytes while s may grow and move them, so the appended text
      // must be read before, or without losing, the old storage; expected takes a separate copy
      // instead.
      s.append(std::string_view(s).substr(0, 7));  // a text of the string itself, when it grows
      expected.append(expected.substr(0, 7));
      s.erase(1, 3);
      expected.erase(1, 3);
      EXPECT_EQ(std::string_view(s), expected);
      // Shrinking to 5 and then growing to 20 adds 15 '?' bytes, taking the text back across the
      // 15/16 byte edge.
      s.resize(5, '!');
      expected.resize(5, '!');
      s.resize(20, '?');
      expected.resize(20, '?');
      EXPECT_EQ(std::string_view(s), expected);
      // The moved-from copy is assigned to again, and moved is replaced by a temporary; both must
      // then read as their sources did.
      JsonString copy = s;
      JsonString moved = std::move(copy);
      copy = moved;
      moved = JsonString(text);
      EXPECT_EQ(std::string_view(copy), expected);
      EXPECT_EQ(std::string_view(moved), text);
      EXPECT_EQ(copy.c_str()[copy.size()], '\0');
      moved.clear();
      EXPECT_TRUE(moved.empty());
    }
  };
  exercise();
  // The same edits run again while the arena scope is live, until the end of the test.
  const JsonArenaScope arena;
  exercise();
}

TEST(JsonString, OrdersByBytesAndRoundTripsThroughJsonText) {
  for (const std::string& a : TEXTS) {
    for (const std::string& b : TEXTS) {
      EXPECT_EQ(JsonString(a) == JsonString(b), a == b);
      EXPECT_EQ(JsonString(a) < JsonString(b), a < b);
    }
    const Json value(a);
    EXPECT_EQ(Json::parse(value.dump()), value);
    EXPECT_EQ(std::string_view(Json::parse(to_json_text(value)).get_ref<const JsonString&>()), a);
  }
  // 0x7F sorts below 0xC3 only when bytes compare as unsigned; as signed chars 0xC3 would be
  // negative and come first.
  EXPECT_LT(JsonString("\x7F"), JsonString("\xC3\xA9"));
}

}  // namespace
}  // namespace quv
