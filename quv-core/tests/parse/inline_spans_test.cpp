// Spans of QUV inline constructs in the parse output: the Markdown parse, the lowering and
// the later stages together.
#include "operations.h"
#include "parse/parse_output.h"

#include <gtest/gtest.h>

#include <string>

namespace quv {
namespace {

// The children of the first top-level block, descending into block quotes.
Json first_paragraph_children(std::string_view source) {
  Json output = Json::parse(parse_json(source));
  Json block = output["document"]["children"][0];
  while (block["type"] == "blockquote") block = block["children"][0];
  return block["children"];
}

struct SpanCase {
  const char* name;
  std::string source;
  std::string expected;  // the first paragraph's children
};

class InlineSpans : public testing::TestWithParam<SpanCase> {};

TEST_P(InlineSpans, ParseOutput) {
  const SpanCase& c = GetParam();
  EXPECT_EQ(first_paragraph_children(c.source), Json::parse(c.expected)) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Lowering, InlineSpans,
    testing::Values(
        SpanCase{"RubyBetweenText", "a{b|c}d",
                 R"([{"span":{"endByte":1,"startByte":0},"type":"text","value":"a"},
                     {"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":6,"startByte":1},"type":"ruby"},
                     {"span":{"endByte":7,"startByte":6},"type":"text","value":"d"}])"},
        SpanCase{"EscapedRubyIsLiteral", "\\{b|c}",
                 R"([{"quvLiteral":true,"span":{"endByte":6,"startByte":0},"type":"text","value":"{b|c}"}])"},
        SpanCase{"EscapedBackslashBeforeRuby", "x\\\\{b|c}",
                 R"([{"span":{"endByte":3,"startByte":0},"type":"text","value":"x\\"},
                     {"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":8,"startByte":3},"type":"ruby"}])"},
        SpanCase{"MarkdownEscapedBarInRuby", "{a\\|b}",
                 R"([{"base":"a","ruby":{"type":"group","value":"b"},"span":{"endByte":6,"startByte":0},"type":"ruby"}])"},
        SpanCase{"RubyInEmphasis", "*{b|c}*",
                 R"([{"children":[{"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":6,"startByte":1},"type":"ruby"}],
                      "span":{"endByte":7,"startByte":0},"type":"emphasis"}])"},
        SpanCase{"MarkdownEscapeOfQuvCharacterIsLiteral", "a\\*b", R"([{"quvLiteral":true,"span":{"endByte":4,"startByte":0},"type":"text","value":"a*b"}])"},
        SpanCase{"MarkdownEscapeOfOtherCharacter", "a\\!b", R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"a!b"}])"},
        SpanCase{"RubyInCodeStaysCode", "`{b|c}`", R"([{"span":{"endByte":7,"startByte":0},"type":"inlineCode","value":"{b|c}"}])"},
        // Where the value is more than its source without backslashes, the parts still get
        // the spans of their source bytes.
        SpanCase{"CharacterReferenceOpensRuby", "&#123;b|c}",
                 R"([{"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":10,"startByte":0},"type":"ruby"}])"},
        SpanCase{"RubyOnIndentedContinuationLine", "p\n  {b|c}",
                 R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"p\n"},
                     {"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":9,"startByte":4},"type":"ruby"}])"},
        SpanCase{"RubyOnQuotedContinuationLine", "> p\n> {b|c}",
                 R"([{"span":{"endByte":6,"startByte":2},"type":"text","value":"p\n"},
                     {"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":11,"startByte":6},"type":"ruby"}])"},
        // An escaped backslash before bytes that the value drops.
        SpanCase{"EscapedBackslashBeforeIndentedLine", "\\\\\n {b|c}x",
                 R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"\\\n"},
                     {"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":9,"startByte":4},"type":"ruby"},
                     {"span":{"endByte":10,"startByte":9},"type":"text","value":"x"}])"},
        SpanCase{"EscapedBackslashAfterBlank", "a \\\\\n {b|} c",
                 R"([{"span":{"endByte":6,"startByte":0},"type":"text","value":"a \\\n"},
                     {"base":"b","ruby":{"type":"group","value":""},"span":{"endByte":10,"startByte":6},"type":"ruby"},
                     {"span":{"endByte":12,"startByte":10},"type":"text","value":" c"}])"},
        SpanCase{"EscapedBackslashThenReference", "[[EM:x]]\\\\&#123;b|c}",
                 R"([{"span":{"endByte":20,"startByte":0},"type":"text","value":"[[EM:x]]{b|c}"}])"},
        // A reference that decodes to CR before a line end, in a text node and in a fragment
        // after a bracket macro.
        SpanCase{"ReferenceToCarriageReturn", "a&#13;\r\nb {x|y}",
                 R"([{"span":{"endByte":10,"startByte":0},"type":"text","value":"a\r\r\nb "},
                     {"base":"x","ruby":{"type":"group","value":"y"},"span":{"endByte":15,"startByte":10},"type":"ruby"}])"},
        SpanCase{"ReferenceToCarriageReturnAfterMacro", "[[em:x]]*&#13;\n{b|c}",
                 R"([{"children":[{"span":{"endByte":6,"startByte":5},"type":"text","value":"x"}],"mark":"﹅",
                      "span":{"endByte":8,"startByte":0},"type":"em"},
                     {"span":{"endByte":15,"startByte":8},"type":"text","value":"*\r\n"},
                     {"base":"b","ruby":{"type":"group","value":"c"},"span":{"endByte":20,"startByte":15},"type":"ruby"}])"},
        // A raw start moves back over backslashes of the node's own source only: here the
        // link before the text took the escape's backslash.
        SpanCase{"BackslashTakenByLinkBefore", "\\www.x.com\\*",
                 R"([{"span":{"endByte":1,"startByte":0},"type":"text","value":"\\"},
                     {"children":[{"quvLiteral":true,"span":{"endByte":12,"startByte":1},"type":"text","value":"www.x.com*"}],
                      "span":{"endByte":12,"startByte":1},"type":"link","url":"http://www.x.com*"}])"},
        SpanCase{"ThreeBackslashesAndNul", std::string("\\\\\\\0", 4),
                 R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"\\\ufffd"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InlineSpans, LinkHoldsRuby) {
  Json kids = first_paragraph_children("[{b|c}](u)");
  EXPECT_EQ(kids[0]["type"], "link");
  EXPECT_EQ(kids[0]["children"][0]["type"], "ruby");
  EXPECT_EQ(kids[0]["children"][0]["span"], Json::parse(R"({"endByte":6,"startByte":1})"));
}

// A comment later in a text node whose value is more than its source without backslashes is
// still cut out at its own bytes, and no text is lost.
TEST(InlineSpans, CommentAfterDecodedText) {
  for (const std::string source : {"p\n  {b|c} a <!-- x --> d", "&#123;b|c} a <!-- x --> d"}) {
    Json output = Json::parse(parse_json_with_options(source, true));
    const Json& kids = output["document"]["children"][0]["children"];
    ASSERT_GE(kids.size(), 2u) << source;
    const Json& comment = kids[kids.size() - 2];
    EXPECT_EQ(comment["type"], "comment") << source;
    EXPECT_EQ(comment["value"], " x ") << source;
    EXPECT_EQ(comment["span"]["endByte"], source.size() - 2) << source;
    EXPECT_EQ(kids.back()["value"], " d") << source;
  }
}

// A ruby whose opening brace is a decoded reference does not take the comment after it.
TEST(InlineSpans, RubyDoesNotTakeAComment) {
  Json output = Json::parse(parse_json_with_options("&lbrace;<!---->{b|}", true));
  EXPECT_EQ(output["document"]["children"][0]["children"], Json::parse(R"([
      {"span":{"endByte":8,"startByte":0},"type":"text","value":"{"},
      {"span":{"endByte":15,"startByte":8},"type":"comment","value":""},
      {"base":"b","ruby":{"type":"group","value":""},"span":{"endByte":19,"startByte":15},"type":"ruby"}])"));
}

// Comments after text whose value drops source bytes are cut out at their own bytes: none
// stays in the text as its run of "x", and none ends the process.
TEST(InlineSpans, CommentAfterDroppedBytes) {
  for (const std::string source : {"\\\\\n {|}<!---->", "&#1;[[br]]<!---->", "\\\\\n {|}<!---->山",
                                   "a \\\\\n {b|} <!-- c --> d"}) {
    Json with_comments = Json::parse(parse_json_with_options(source, true));
    const Json& kids = with_comments["document"]["children"][0]["children"];
    ASSERT_TRUE(kids.is_array()) << source;
    size_t comments = 0;
    for (const Json& kid : kids) {
      if (kid["type"] == "comment") ++comments;
      if (kid["type"] == "text") {
        EXPECT_EQ(kid["value"].get<std::string>().find("xxx"), std::string::npos) << source;
      }
    }
    EXPECT_EQ(comments, 1u) << source;
    const std::string plain = parse_json(source);
    EXPECT_EQ(plain.find("xxx"), std::string::npos) << source;
  }
}

}  // namespace
}  // namespace quv
