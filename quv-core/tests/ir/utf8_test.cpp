#include "ir/utf8.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// The two character lengths agree on well-formed text and part on malformed bytes: the lead
// byte's length may step over bytes that begin something, the length to the next lead never.
TEST(Utf8, CharacterLengthsOnWellFormedAndMalformedBytes) {
  struct Case {
    std::string_view text;
    size_t at, by_lead, to_next_lead;
  };
  const Case cases[] = {
      {"a", 0, 1, 1},
      {"\xE3\x80\x8A[", 0, 3, 3},          // 《 then "["
      {"\xF0\x9F\x8D\xA3", 0, 4, 4},       // a four-byte character
      {"\xE3[[", 0, 3, 1},                 // a lead byte without its continuation bytes
      {"\xE3\x80", 0, 2, 2},               // truncated at the end of the text
      {"\x80\x80x", 0, 1, 2},              // stray continuation bytes
      {"\xC3\xA9\x80\x80", 0, 2, 4},       // continuation bytes beyond the character
      {"x\xE3", 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_char_length(c.text, c.at), c.by_lead) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8_length_to_next_lead(c.text, c.at), c.to_next_lead) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, BoundaryAtLeadBytesAndAtOrPastTheEnd) {
  const std::string_view text = "a\xE3\x80\x8A";
  const bool expected[] = {true, true, false, false, true, true};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(is_utf8_boundary(text, i), expected[i]) << i;
}

}  // namespace
}  // namespace quv
