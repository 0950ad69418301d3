#include "export/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quv {
namespace {

using namespace std::string_literals;

TEST(XmlText, CharactersXmlForbidsBecomeTheReplacementCharacter) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a\x01" "b", "a\uFFFD" "b"},
      {"\0"s, "\uFFFD"},
      {"\x08\x0B\x0C\x0E\x1F", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\uFFFE|\uFFFF", "\uFFFD|\uFFFD"},
      // Tab, line feed and carriage return are XML characters, and so is everything from the
      // space on that is not U+FFFE or U+FFFF: delete, C1 controls, U+FFFD, non-BMP, others.
      {"\t\n\r \x7F\u0085\uFFFD\uFFFC\U0001FFFE\U0010FFFF", "\t\n\r \x7F\u0085\uFFFD\uFFFC\U0001FFFE\U0010FFFF"},
      {"", ""},
      {"漢字\x02", "漢字\uFFFD"},
      // Long runs, looked at eight bytes at a time, with fullwidth forms (also led by 0xEF)
      // beside the forbidden characters.
      {"abcdefgh漢字ｘ！\x01ijklmnopqrs\uFFFEtuvwxyz０１２３\uFFFF", "abcdefgh漢字ｘ！\uFFFDijklmnopqrs\uFFFDtuvwxyz０１２３\uFFFD"},
      // A truncated sequence at the end is left as it is.
      {"a\xEF\xBF", "a\xEF\xBF"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    replace_non_xml_characters(text);
    EXPECT_EQ(text, c.expected) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace quv
