#include "ir/utf8.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <string>
#include <vector>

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

// Validation agrees with the library's own decoder on every lead and second byte, with the
// bytes after them at the edges of the continuation range, at every offset from the eight-byte
// steps over ASCII and with ASCII after; a truncated sequence at the end is malformed.
TEST(Utf8, ValidationAgreesWithTheDecoder) {
  const auto decodes = [](std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      utf8proc_int32_t cp = 0;
      const auto read = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                         static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
      if (read <= 0) return false;
      i += static_cast<size_t>(read);
    }
    return true;
  };
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (int second = 0; second <= 0xFF; ++second)
      for (const unsigned char third : edges)
        for (const unsigned char fourth : {static_cast<unsigned char>(0x80), static_cast<unsigned char>(0x41)}) {
          const std::string sequence{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                     static_cast<char>(fourth)};
          for (const size_t length : {size_t{1}, size_t{2}, size_t{3}, size_t{4}}) {
            const std::string_view piece = std::string_view(sequence).substr(0, length);
            const bool expected = decodes(piece);
            ASSERT_EQ(is_valid_utf8(piece), expected) << testing::PrintToString(std::string(piece));
            const std::string placed = std::string(static_cast<size_t>(second % 9), 'a') + std::string(piece) + "abcdefgh";
            ASSERT_EQ(is_valid_utf8(placed), expected) << testing::PrintToString(placed);
          }
        }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("abcdefgh\xE3\x80\x8A" "abcdefghijklmnop\xF0\x9F\x8D\xA3"));
  EXPECT_FALSE(is_valid_utf8("abcdefghijklmno\xFF"));
}

TEST(Utf8, BoundaryAtLeadBytesAndAtOrPastTheEnd) {
  const std::string_view text = "a\xE3\x80\x8A";
  const bool expected[] = {true, true, false, false, true, true};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(is_utf8_boundary(text, i), expected[i]) << i;
}

// The cluster walk against utf8proc's segmentation of every character in turn, on random texts
// of ASCII (CR and LF among it) next to combining marks, joiners, regional indicators,
// pictographs and kana, where the walk's shortcut between ASCII characters meets the state
// that the others carry.
TEST(Utf8, ClustersAsUtf8procSegmentsThem) {
  const std::vector<std::string> pieces = {"a", "\r", "\n", "\t", " ", "\x7F", "\xCC\x81" /* U+0301 */,
                                           "\xE2\x80\x8D" /* ZWJ */, "\xF0\x9F\x87\xAF" /* RI J */,
                                           "\xF0\x9F\x91\x8D" /* U+1F44D */, "\xE3\x81\x8B" /* か */,
                                           "\xE3\x82\x99" /* U+3099 */, "\xEF\xB8\x8F" /* VS16 */};
  std::mt19937 random(17);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    std::vector<std::string_view> expected;
    utf8proc_int32_t state = 0, previous = -1;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
      utf8proc_int32_t current = 0;
      const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                           static_cast<utf8proc_ssize_t>(text.size() - at), &current);
      ASSERT_GT(length, 0);
      if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, current, &state)) {
        expected.push_back(std::string_view(text).substr(start, at - start));
        start = at;
      }
      previous = current;
      at += static_cast<size_t>(length);
    }
    if (!text.empty()) expected.push_back(std::string_view(text).substr(start));
    EXPECT_EQ(grapheme_clusters(text), expected) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace quv
