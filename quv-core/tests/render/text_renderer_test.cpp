/*
 * Checks that render_text reduces QUV source to its visible plain text, and that render_text_node
 * and render_text_document handle hand-built IR nodes. Both parameterized suites share Case, and
 * case_name turns each case's name into the gtest parameter name. render_text_node appends to an
 * existing string, render_text_document ends top-level nodes on line ends and skips comments, and
 * a document with a large span must render like the same children with a small span. The last
 * tests build a chapter title from heading children and check how text_projection::plain_inline
 * sorts inline nodes.
 */
#include "render/text_renderer.h"

#include "ir/node.h"
#include "operations.h"
#include "parse/parse_driver.h"
#include "render/text_projection/text_projection.h"

#include <gtest/gtest.h>

#include <iterator>

namespace quv {
namespace {

// An input (QUV source or one IR node as JSON text) and the text it renders to.
struct Case {
  // Used as the gtest parameter name, so it must be an identifier that is unique within its suite.
  const char* name;
  std::string_view input;
  std::string_view text;
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class RenderText : public testing::TestWithParam<Case> {};

// The input is streamed on failure, since the case name alone does not show it.
TEST_P(RenderText, GivesTheVisibleText) {
  EXPECT_EQ(render_text(GetParam().input), GetParam().text) << GetParam().input;
}

// Paragraphs end in one line feed, list items and quotes add a second, page breaks become
// "\n\f\n", each table cell is followed by a tab, and a thematic break or definition writes only a
// line end when nothing precedes it.
INSTANTIATE_TEST_SUITE_P(
    Blocks, RenderText,
    testing::Values(
        Case{"Empty", "", ""},
        Case{"OneParagraph", "a", "a\n"},
        Case{"ParagraphsHaveNoEmptyLineBetween", "a\n\nb\n", "a\nb\n"},
        Case{"BlankMarker", "a\n\n[[blank]]\n\nb", "a\n\nb\n"},
        Case{"PageBreakMarker", "a\n\n[[pagebreak]]\n\nb", "a\n\n\f\nb\n"},
        Case{"PageBreakWithSide", "[[pagebreak:left]]\na", "\n\f\na\n"},
        Case{"IndentMarkerKeepsText", "[[indent:2]]\na", "a\n"},
        Case{"Heading", "# T\n\nx", "T\nx\n"},
        Case{"ListItemsEndTwice", "- a\n- b", "a\n\nb\n\n"},
        Case{"TaskList", "- [x] a", "a\n\n"},
        Case{"NestedList", "- a\n  - b", "a\nb\n\n\n"},
        Case{"BlockQuote", "> a", "a\n\n"},
        Case{"Table", "| a | b |\n|---|---|\n| c | d |", "a\tb\t\nc\td\t\n"},
        Case{"EmptyTableCell", "| a | b |\n|---|---|\n|  | d |", "a\tb\t\n\td\t\n"},
        Case{"CodeBlockHasNoLineEndOfItsOwn", "```js\nx\ny\n```", "x\ny\n"},
        Case{"CodeBlockInItem", "- ```\n  x\n  ```", "x\n"},
        Case{"HtmlBlockStaysRaw", "<div>\n<b>x</b>\n</div>", "<div>\n<b>x</b>\n</div>\n"},
        Case{"ThematicBreakAfterParagraphAddsNothing", "a\n\n***", "a\n"},
        Case{"LeadingThematicBreak", "***\n\na", "\na\n"},
        Case{"LeadingDefinition", "[x]: /u\n\na", "\na\n"},
        Case{"FootnoteDefinitionWhereItStands",
                   "a[^1]\n\n[^1]: note\n\nb", "a\nnote\nb\n"},
        Case{"TopLevelComment", "<!-- c -->\n\na", "a\n"}),
    case_name);

// Inline markup is removed and only its visible text is kept: the ruby base without the reading,
// tcy digits and the text of links and of emphasis inside macros. Footnote references vanish while
// their definition text appears where the definition stands, and decoded entities are not escaped
// again.
INSTANTIATE_TEST_SUITE_P(
    Inlines, RenderText,
    testing::Values(
        Case{"RubyKeepsItsBase", "{漢字|かんじ}", "漢字\n"},
        Case{"SplitRuby", "{漢字|かん.じ}を", "漢字を\n"},
        Case{"Tcy", "^12^", "12\n"},
        Case{"HardBreak", "a  \nb", "a\nb\n"},
        Case{"BackslashBreak", "a\\\nb", "a\nb\n"},
        Case{"QuvBreak", "a[[br]]b", "a\nb\n"},
        Case{"SoftLineEndStays", "a\nb", "a\nb\n"},
        Case{"Markdown", "*a* **b** ~~c~~ [d](u) ![e](i) `f` <https://x.y>",
                   "a b c d e f https://x.y\n"},
        Case{"LinkReferenceGivesChildren", "[x][r]\n\n[r]: /u", "x\n"},
        Case{"ImageReferenceGivesNothing", "![x][r]\n\n[r]: /u", "\n"},
        Case{"QuvInlines", "《《傍点》》[[kern:1em:あ]][[no-break:い]][[warichu:う]]",
                   "傍点あいう\n"},
        Case{"MacroAcrossMarkdown", "[[em:**強**]][^1]\n\n[^1]: n", "強\nn\n"},
        Case{"FootnoteReferenceVanishes", "a[^1]b\n\n[^1]: n", "ab\nn\n"},
        Case{"RawHtmlStays", "<b>x</b>", "<b>x</b>\n"},
        Case{"DecodedTextIsNotEscaped", "a &amp; &lt;\"'", "a & <\"'\n"},
        Case{"InlineCommentRemoved", "a<!-- c -->b", "ab\n"},
        Case{"EscapedQuvStaysLiteral", "\\{a|b}", "{a|b}\n"}),
    case_name);

class RenderTextNode : public testing::TestWithParam<Case> {};

TEST_P(RenderTextNode, AppendsTheNodesText) {
  // The string starts with "<", so the test checks that the text is appended after existing
  // content and does not replace it.
  std::string out = "<";
  render_text_node(Json::parse(GetParam().input), out);
  EXPECT_EQ(out, "<" + std::string(GetParam().text)) << GetParam().input;
}

// Shapes the parser never makes: missing and ill-typed keys read as empty, unknown types fall
// back to children, then to a string value.
INSTANTIATE_TEST_SUITE_P(
    HandBuilt, RenderTextNode,
    testing::Values(
        Case{"TextWithoutValue", R"({"type":"text"})", ""},
        Case{"TextWithNumberValue", R"({"type":"text","value":1})", ""},
        Case{"RubyWithoutBase", R"({"type":"ruby","ruby":{"type":"group","value":"r"}})", ""},
        Case{"ImageTakesAltNotValue", R"({"type":"image","alt":"a","value":"v"})", "a"},
        Case{"BreakIgnoresValue", R"({"type":"break","value":"v"})", "\n"},
        Case{"CodeUnescaped", R"({"type":"code","value":"<&>"})", "<&>"},
        Case{"FootnoteReferenceWithValue", R"({"type":"footnoteReference","value":"v"})", ""},
        Case{"CommentNode", R"({"type":"comment","value":"c"})", ""},
        Case{"Math", R"({"type":"math","value":"x^2"})", "x^2"},
        Case{"InlineMath", R"({"type":"inlineMath","value":"y"})", "y"},
        Case{"UnknownWithChildrenIgnoresValue",
                 R"({"type":"x","children":[{"type":"text","value":"a"}],"value":"v"})", "a"},
        Case{"UnknownWithNonArrayChildren", R"({"type":"x","children":"c","value":"v"})", ""},
        Case{"UnknownWithNumberValue", R"({"type":"x","value":2})", ""},
        Case{"MissingType", R"({"value":"v"})", "v"},
        Case{"NumberType", R"({"type":5,"children":[{"type":"text","value":"a"}]})", "a"},
        Case{"TypeMatchesExactly",
                 R"({"type":"Paragraph","children":[{"type":"Text","value":"a"}]})", "a"},
        Case{"NotAnObject", "7", ""},
        Case{"ParagraphWithNonArrayChildren", R"({"type":"paragraph","children":5})", "\n"},
        Case{"CellWithoutChildren", R"({"type":"tableCell"})", "\t"},
        Case{"BlankIgnoresChildren",
                 R"({"type":"blank","children":[{"type":"text","value":"a"}]})", "\n"},
        Case{"PagebreakIgnoresVariant", R"({"type":"pagebreak","variant":"right"})", "\n\f\n"},
        Case{"Row",
                 R"({"type":"tableRow","children":[{"type":"tableCell","children":[{"type":"tcy","value":"1"}]}]})",
                 "1\t\n"}),
    case_name);

// Traced cases: "a" then "b\n" gives "a\nb\n", so a node's text that lacks a line end gets one,
// while a following definition or empty html adds nothing after a text that already ends in a line
// feed.
TEST(RenderTextDocument, EndsEachTopLevelNodeOnALineEndAndSkipsComments) {
  struct Case {
    std::string_view children;
    std::string_view text;
  };
  for (const Case& c : {
           Case{R"([{"type":"comment","value":"c"}])", ""},
           Case{R"([{"type":"comment","value":"c"},{"type":"thematicBreak"}])", "\n"},
           Case{R"([{"type":"text","value":"a"},{"type":"text","value":"b\n"},{"type":"definition"}])",
                "a\nb\n"},
           Case{R"([{"type":"blank"},{"type":"blank"}])", "\n\n"},
           Case{R"([{"type":"text","value":"a\n\n"},{"type":"html","value":""}])", "a\n\n"},
       }) {
    Document document;
    // Only the children are set; the span keeps its default.
    document.children = Json::parse(c.children).get<Json::array_t>();
    EXPECT_EQ(render_text_document(document), c.text) << c.children;
  }
}

// A large document's runs of top-level nodes, rendered on several threads, give the text of
// one thread: after runs of nothing but comments too, and with nodes that add nothing.
TEST(RenderTextDocument, ALargeDocumentGivesTheTextOfOneThread) {
  const char* const kinds[] = {R"({"type":"comment","value":"c"})", R"({"type":"thematicBreak"})",
                               R"({"type":"text","value":"a"})", R"({"type":"text","value":"b\n"})",
                               R"({"type":"definition"})", R"({"type":"blank"})",
                               R"({"type":"paragraph","children":[{"type":"text","value":"p"}]})"};
  // Leading runs of comments of several lengths, so the first run can hold nothing but comments.
  for (const size_t leading_comments : {size_t{0}, size_t{63}, size_t{64}, size_t{200}}) {
    Json::array_t children(leading_comments, Json::parse(kinds[0]));
    // Kind index is (i*7 + i/13) % 7, and i*7 is always a multiple of 7, so kinds come in runs of
    // 13: nodes 0 to 12 are comments and 13 to 25 are thematic breaks.
    for (size_t i = 0; i < 5000; ++i) children.push_back(Json::parse(kinds[(i * 7 + i / 13) % std::size(kinds)]));
    Document small;
    small.span = {0, 1};
    small.children = children;
    Document large;
    // Only the span differs from small, so both documents must give identical text.
    large.span = {0, 1u << 20};
    large.children = std::move(children);
    EXPECT_EQ(render_text_document(large), render_text_document(small)) << leading_comments;
  }
}

// A chapter title is the text of a heading's children, each rendered into the same fresh text:
// line feeds from breaks stay and nothing is trimmed or ended.
TEST(RenderTextNode, HeadingChildrenMakeATitle) {
  // The expected title shows only the ruby base, the tcy digits, a line feed for [[br]] and the
  // emphasized text without its markup.
  Document document = parse_document_without_provenance("#  {漢字|かんじ}と^12^[[br]]*章* ");
  ASSERT_EQ(document.children.size(), 1u);
  std::string title;
  // Each child is appended to the same string, so nothing separates or ends the pieces.
  for (const Json& child : children(document.children[0])) render_text_node(child, title);
  EXPECT_EQ(title, "漢字と12\n章");
}

TEST(PlainInline, TellsChildrenFromSkip) {
  using text_projection::PlainInline;
  using Kind = PlainInline::Kind;
  struct Case {
    std::string_view node;
    Kind kind;
    std::string_view text;
  };
  // Cases cover every Kind: a list with null children is still Children, and an unknown type with
  // a string value is Text.
  for (const Case& c : {
           Case{R"({"type":"text","value":""})", Kind::Text, ""},
           Case{R"({"type":"tcy","value":"12"})", Kind::Text, "12"},
           Case{R"({"type":"inlineCode"})", Kind::Text, ""},
           Case{R"({"type":"ruby","base":"b"})", Kind::Text, "b"},
           Case{R"({"type":"break"})", Kind::LineBreak, ""},
           Case{R"({"type":"footnoteReference","children":[]})", Kind::Skip, ""},
           Case{R"({"type":"list","children":null})", Kind::Children, ""},
           Case{R"({"type":"thematicBreak"})", Kind::Skip, ""},
           Case{R"({"type":"x","value":"v"})", Kind::Text, "v"},
       }) {
    const Json node = Json::parse(c.node);
    const PlainInline part = text_projection::plain_inline(node);
    EXPECT_EQ(part.kind, c.kind) << c.node;
    EXPECT_EQ(part.text, c.text) << c.node;
  }
}

}  // namespace
}  // namespace quv
