/*
 * Checks how for_each_line splits text into lines, giving each line's start offset, its content
 * and the line end it carries. A lone CR at the very end of the text counts as a line end or as
 * content, as FinalCr chooses.
 */
#include "ir/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quv {
namespace {

// Each line written as offset:content|end, the line end with visible escapes.
std::string lines_of(std::string_view text, FinalCr final_cr) {
  std::string out;
  for_each_line(text, final_cr, [&](const TextLine& line) {
    std::string end;
    // Each byte of the end is shown as \r if it is a CR and as \n otherwise.
    for (char c : line.end) end += c == '\r' ? "\\r" : "\\n";
    out += std::to_string(line.offset) + ":" + std::string(line.content) + "|" + end + " ";
  });
  return out;
}

TEST(Lines, LineEndsAndTheFinalCr) {
  struct Case {
    const char* text;
    const char* cr_line_end;
    const char* cr_content;
  };
  // Only a CR closing the text depends on the mode. A CR inside a line, as in "a\rb\n" or the
  // first CR of "\r\r\n", stays content under both.
  const Case cases[] = {
      {"", "", ""},
      {"a", "0:a| ", "0:a| "},
      {"a\nb", "0:a|\\n 2:b| ", "0:a|\\n 2:b| "},
      {"a\n", "0:a|\\n ", "0:a|\\n "},
      {"a\r\nb\r\n", "0:a|\\r\\n 3:b|\\r\\n ", "0:a|\\r\\n 3:b|\\r\\n "},
      {"a\r", "0:a|\\r ", "0:a\r| "},
      {"a\rb\n", "0:a\rb|\\n ", "0:a\rb|\\n "},
      {"\n\n", "0:|\\n 1:|\\n ", "0:|\\n 1:|\\n "},
      {"\r\r\n", "0:\r|\\r\\n ", "0:\r|\\r\\n "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(c.text, FinalCr::LineEnd), c.cr_line_end) << c.text;
    EXPECT_EQ(lines_of(c.text, FinalCr::Content), c.cr_content) << c.text;
  }
}

}  // namespace
}  // namespace quv
