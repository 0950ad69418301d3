// The inline parser called directly on content lines, with the expected mdast nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inline_parser.h"

namespace markdown::detail {
namespace {

// Splits `source` into content lines the way the block parser hands over a paragraph: line
// endings "\n", "\r\n" or "\r", leading spaces and tabs removed from each line.
std::vector<ContentLine> content_lines(std::string_view source) {
  std::vector<ContentLine> lines;
  uint32_t p = 0;
  uint32_t number = 1;
  while (true) {
    ContentLine line;
    line.line = number++;
    line.line_start = p;
    while (p < source.size() && (source[p] == ' ' || source[p] == '\t')) ++p;
    line.start = p;
    while (p < source.size() && source[p] != '\n' && source[p] != '\r') ++p;
    line.end = p;
    if (p < source.size() && source[p] == '\r') ++p;
    if (p < source.size() && source[p] == '\n' && (p == line.end || source[p - 1] == '\r')) ++p;
    line.eol_end = p;
    lines.push_back(line);
    if (p >= source.size()) break;
  }
  return lines;
}

struct Document {
  std::unordered_set<std::string> definitions;
  std::unordered_set<std::string> footnotes;
};

nlohmann::json parse(std::string_view source, const Document& document = {}, const Options& options = {}) {
  std::vector<ContentLine> lines = content_lines(source);
  InlineContext context{&options, &document.definitions, &document.footnotes};
  nlohmann::json::array_t out;
  parse_inlines(source, lines, context, out);
  return out;
}

// The nodes without positions, to compare shapes compactly.
nlohmann::json strip_positions(nlohmann::json node) {
  if (node.is_array()) {
    for (auto& child : node) child = strip_positions(child);
  } else if (node.is_object()) {
    node.erase("position");
    if (node.contains("children")) node["children"] = strip_positions(node["children"]);
  }
  return node;
}

struct ShapeCase {
  const char* source;
  const char* expected;  // JSON of the nodes without positions
};

void expect_shapes(const std::vector<ShapeCase>& cases, const Document& document = {}, const Options& options = {}) {
  for (const auto& c : cases) {
    EXPECT_EQ(strip_positions(parse(c.source, document, options)), nlohmann::json::parse(c.expected))
        << "source: " << c.source << "\nactual: " << parse(c.source, document, options).dump();
  }
}

TEST(InlineParser, TextDecodingAndBreaks) {
  expect_shapes({
      {"a \\* &amp; &#35; &#x0; &nosemi b", R"([{"type":"text","value":"a * & # \ufffd &nosemi b"}])"},
      {"a \nb", R"([{"type":"text","value":"a\nb"}])"},
      {"a \r\nb", R"([{"type":"text","value":"a\r\nb"}])"},
      {"a  \nb", R"([{"type":"text","value":"a"},{"type":"break"},{"type":"text","value":"b"}])"},
      {"a\\\nb", R"([{"type":"text","value":"a"},{"type":"break"},{"type":"text","value":"b"}])"},
      {"a \t \nb", R"([{"type":"text","value":"a\nb"}])"},
      {"a\\", R"([{"type":"text","value":"a\\"}])"},
      {std::string("a\0b", 3).c_str(), R"([{"type":"text","value":"a"}])"},
  });
}

}  // namespace
}  // namespace markdown::detail
