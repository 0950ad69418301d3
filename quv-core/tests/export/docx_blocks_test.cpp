/*
 * Checks how the DOCX block layer turns QUV blocks into WordprocessingML: paragraphs with their
 * first-line indent, heading, quote and list styles, code lines, markers, tables sized to the
 * printable width, and the footnotes part. Most cases parse source with
 * parse_document_without_provenance, drop comments with filter_nodes, then concatenate
 * append_block_xml over the top-level nodes with one shared Context. The expected XML is built
 * from small helpers, so each case spells out only what differs. Hand-built JSON nodes cover
 * depths, indents and types that the parser does not produce.
 */
#include "export/docx/docx_blocks.h"

#include "ir/node.h"
#include "parse/comments/comments.h"
#include "parse/parse_driver.h"

#include <gtest/gtest.h>

namespace quv::docx {
namespace {

// Collects append_block_xml's output into a fresh string so whole blocks can be compared; the
// Context is passed in, so one context can span several calls, as it does in body.
std::string block_xml(const Json& node, const ResolvedExportProfile& profile, Context& context) {
  std::string out;
  append_block_xml(out, node, profile, context);
  return out;
}

// Every expected text run opens its w:t with xml:space="preserve", so leading and trailing spaces,
// such as the bullet's, are kept.
constexpr std::string_view kT = R"(<w:t xml:space="preserve">)";

// An expected run; an empty `properties` leaves out rPr entirely instead of writing an empty one.
std::string run(std::string_view text, std::string_view properties = "") {
  std::string out = "<w:r>";
  if (!properties.empty()) out += "<w:rPr>" + std::string(properties) + "</w:rPr>";
  return out + std::string(kT) + std::string(text) + "</w:t></w:r>";
}

// An expected paragraph; pPr is always present, and it is empty when a paragraph has a zero
// indent.
std::string paragraph(std::string_view properties, std::string_view runs) {
  return "<w:p><w:pPr>" + std::string(properties) + "</w:pPr>" + std::string(runs) + "</w:p>";
}

std::string styled(std::string_view style, std::string_view runs) {
  return paragraph(R"(<w:pStyle w:val=")" + std::string(style) + R"("/>)", runs);
}

// First-line indent in twips is font size in points × indent in em × 20, so the default 10 pt and
// 1 em give 200.
std::string first_line(int twips) {
  return R"(<w:ind w:firstLine=")" + std::to_string(twips) + R"("/>)";
}

// List items start with this separate run ahead of their own text, for ordered and unordered lists
// alike.
const std::string kBullet = run("• ");
const std::string kCourier =
    R"(<w:rFonts w:ascii="Courier New" w:hAnsi="Courier New" w:eastAsia="Courier New"/>)";

// A profile with the fields the block layer reads; 10 pt, indent 1 em, A4 portrait.
ResolvedExportProfile profile(double font_size = 10, double indent = 1, bool fullwidth = false) {
  ResolvedExportProfile p;
  p.typesetting.writing_mode = "horizontal";
  p.typesetting.font_size_pt = font_size;
  p.typesetting.text_indent_em = indent;
  p.typesetting.fullwidth_space_indent = fullwidth;
  p.pagination.page_size = "A4";
  // Only the 20 mm side margins matter for table width: A4's 210 mm leave 170 mm, and 170 / 25.4 ×
  // 1440 = 9637.8, which the table tests expect as 9638 twips.
  p.pagination.margin_left = 20;
  p.pagination.margin_right = 20;
  return p;
}

// The body of QUV source: block_xml over the top-level nodes.
std::string body(std::string_view source, const ResolvedExportProfile& p = profile()) {
  // filter_nodes runs before mapping, so comment nodes never reach append_block_xml, and one
  // Context spans every top-level node as in a whole-document export.
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  Context context;
  std::string out;
  for (const Json& node : document.children) out += block_xml(node, p, context);
  return out;
}

// One parameterised case: a test name, the QUV source and the body XML it must produce.
struct Case {
  const char* name;
  std::string_view source;
  std::string xml;
};

// Names each instantiated test after its case, so a failure shows which source broke.
std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class BlockXml : public testing::TestWithParam<Case> {};

TEST_P(BlockXml, MapsBlocks) { EXPECT_EQ(body(GetParam().source), GetParam().xml) << GetParam().source; }

// Headings take no first-line indent, and [[indent:2]] doubles it to 400. Inside a quote, a list
// keeps ListParagraph and a nested quote is flattened to QuvQuote. An ordered item, a task
// checkbox and a continuation paragraph each get the plain bullet, and the nested item adds no
// paragraph. Code lines after the first sit in their own Courier run that starts with w:br. An
// HTML block becomes escaped text in a paragraph without pPr. [[blank]] gives an empty paragraph.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockXml,
    testing::Values(
        Case{"Empty", "", ""},
        Case{"ParagraphTakesTheProfileIndent", "a", paragraph(first_line(200), run("a"))},
        Case{"OwnIndent", "[[indent:2]]\na", paragraph(first_line(400), run("a"))},
        Case{"Headings", "# a\n\n###### b",
             styled("Heading1", run("a")) + styled("Heading6", run("b"))},
        Case{"QuoteParagraphsAndOtherBlocks", "> a\n>\n> - b\n>\n> > c",
             styled("QuvQuote", run("a")) + styled("ListParagraph", kBullet + run("b")) +
                 styled("QuvQuote", run("c"))},
        Case{"ListParagraphsEachWithABullet", "1. a\n\n   b\n   - nested\n2. [x] c",
             styled("ListParagraph", kBullet + run("a")) + styled("ListParagraph", kBullet + run("b")) +
                 styled("ListParagraph", kBullet + run("c"))},
        Case{"CodeLines", "```js\na\nb\n```",
             styled("QuvCode", run("a", kCourier) + "<w:r><w:rPr>" + kCourier + "</w:rPr><w:br/>" +
                                   std::string(kT) + "b</w:t></w:r>")},
        Case{"EmptyCode", "```\n```", styled("QuvCode", run("", kCourier))},
        Case{"HtmlBlockIsText", "<div>x</div>", "<w:p>" + run("&lt;div&gt;x&lt;/div&gt;") + "</w:p>"},
        Case{"Markers", "[[blank]]\n\n[[pagebreak:left]]",
             R"(<w:p/><w:p><w:r><w:br w:type="page"/></w:r></w:p>)"},
        Case{"ThematicBreak", "---",
             R"(<w:p><w:pPr><w:pStyle w:val="QuvThematicBreak"/><w:jc w:val="center"/></w:pPr><w:r><w:t>— — —</w:t></w:r></w:p>)"},
        Case{"DefinitionsGiveNothing", "[a]: /u\n\n[^n]: note", ""}),
    case_name);

// Malformed nodes built straight from JSON: any depth that is not a whole number of at least 1
// falls back to Heading1.
TEST(BlockXml, HandBuiltNodes) {
  Context context;
  auto xml = [&](std::string_view node) { return block_xml(Json::parse(node), profile(), context); };
  for (std::string_view depth : {R"("x")", "0", "-1", "1.5", "null"})
    EXPECT_EQ(xml(R"({"type":"heading","depth":)" + std::string(depth) + "}"), styled("Heading1", ""))
        << depth;
  // Depths above 6 are not clamped to 6: 12 is clamped to Heading9.
  EXPECT_EQ(xml(R"({"type":"heading","depth":12})"), styled("Heading9", ""));
  // A negative paragraph indent falls back to the profile's 200 twips, while 0 turns the indent
  // off and leaves pPr empty.
  EXPECT_EQ(xml(R"({"type":"paragraph","indent":-1})"), paragraph(first_line(200), ""));
  EXPECT_EQ(xml(R"({"type":"paragraph","indent":0})"), paragraph("", ""));
  // Code is split only at \n, so with CRLF the \r stays on the first line, and the trailing
  // newline still yields an empty second line after a w:br.
  EXPECT_EQ(xml(R"({"type":"code","value":"a\r\n"})"),
            styled("QuvCode", run("a\r", kCourier) + "<w:r><w:rPr>" + kCourier + "</w:rPr><w:br/>" +
                                  std::string(kT) + "</w:t></w:r>"));
  // Types are matched exactly, so "Paragraph" differs from "paragraph"; footnote definitions,
  // typeless objects, arrays, strings and numbers give no XML.
  for (std::string_view other : {R"({"type":"Paragraph"})", R"({"type":"footnoteDefinition"})",
                                 R"({"children":[]})", "[]", R"("text")", "3"})
    EXPECT_EQ(xml(other), "") << other;
  // Pins the thematic break's length in bytes; each em dash takes three bytes in UTF-8.
  EXPECT_EQ(std::string_view(R"(<w:p><w:pPr><w:pStyle w:val="QuvThematicBreak"/><w:jc w:val="center"/></w:pPr><w:r><w:t>— — —</w:t></w:r></w:p>)").size(),
            117u);
}

TEST(ParagraphXml, IndentFollowsTheProfile) {
  // 10.5 pt × 1 em × 20 = 210 twips; with an indent of 0 em no w:ind is written.
  EXPECT_EQ(body("a", profile(10.5)), paragraph(first_line(210), run("a")));
  EXPECT_EQ(body("a", profile(10, 0)), paragraph("", run("a")));
  // Typed ideographic spaces replace the first-line indent, whatever the paragraph's own.
  for (double indent : {1.0, 0.5})
    EXPECT_EQ(body("[[indent:3]]\na", profile(10, indent, true)),
              paragraph("", run("\u3000") + run("a")));
  // With fullwidth_space_indent, the indent becomes a run of U+3000 spaces ahead of the text and
  // pPr stays empty: 2 em gives two spaces, 0 em none, and 0.5 em, as in the loop above, still
  // gives one.
  EXPECT_EQ(body("a", profile(10, 2, true)), paragraph("", run("\u3000\u3000") + run("a")));
  EXPECT_EQ(body("a", profile(10, 0, true)), paragraph("", run("a")));
  // Headings get neither a typed-space nor a w:ind indent.
  EXPECT_EQ(body("# a", profile(10, 1, true)), styled("Heading1", run("a")));
  Context context;
  // Given a style name, paragraph_xml writes it as pStyle with the name XML-escaped, and writes no
  // indent.
  EXPECT_EQ(paragraph_xml({}, profile(), context, "A\"B", 3), styled("A&quot;B", ""));
}

// Every outer edge and inside line is a single black border of size 4.
const std::string kBorders =
    R"(<w:tblBorders><w:top w:val="single" w:sz="4" w:color="000000"/><w:left w:val="single" w:sz="4" w:color="000000"/><w:bottom w:val="single" w:sz="4" w:color="000000"/><w:right w:val="single" w:sz="4" w:color="000000"/><w:insideH w:val="single" w:sz="4" w:color="000000"/><w:insideV w:val="single" w:sz="4" w:color="000000"/></w:tblBorders>)";

// An expected cell. Each is 3212 twips wide, that is 9638 split three ways and taken down from
// 3212.67, and in vertical writing each cell also gets tbRl text direction.
std::string cell(std::string_view runs, bool turned = false) {
  return R"(<w:tc><w:tcPr><w:tcW w:w="3212" w:type="dxa"/>)" +
         std::string(turned ? R"(<w:textDirection w:val="tbRl"/>)" : "") + "</w:tcPr><w:p>" +
         std::string(runs) + "</w:p></w:tc>";
}

std::string grid(int columns, int width) {
  std::string out = "<w:tblGrid>";
  for (int i = 0; i < columns; ++i) out += R"(<w:gridCol w:w=")" + std::to_string(width) + R"("/>)";
  return out + "</w:tblGrid>";
}

TEST(TableXml, FixedBorderedTableAcrossThePrintableWidth) {
  // Pins the length of the border literal shared by every table expectation.
  EXPECT_EQ(kBorders.size(), 337u);
  // The header row's cells come out bold, and the alignment row leaves no mark in the XML. The
  // body row has only two cells, so its w:tr holds two w:tc and is not padded to three.
  const std::string_view source = "| a | b | c |\n|---|:-:|--:|\n| 1 | *2* |\n";
  const std::string head = R"(<w:tblW w:w="9638" w:type="dxa"/>)" + kBorders +
                           R"(<w:tblLayout w:type="fixed"/></w:tblPr>)" + grid(3, 3212);
  EXPECT_EQ(body(source), "<w:tbl><w:tblPr>" + head + "<w:tr>" + cell(run("a", "<w:b/>")) +
                              cell(run("b", "<w:b/>")) + cell(run("c", "<w:b/>")) + "</w:tr><w:tr>" +
                              cell(run("1")) + cell(run("2", "<w:i/>")) + "</w:tr></w:tbl>");
  ResolvedExportProfile turned = profile();
  // Vertical writing adds bidiVisual as the first table property and turns each cell's text;
  // widths are unchanged.
  turned.typesetting.writing_mode = "vertical";
  EXPECT_EQ(body(source, turned),
            "<w:tbl><w:tblPr><w:bidiVisual/>" + head + "<w:tr>" + cell(run("a", "<w:b/>"), true) +
                cell(run("b", "<w:b/>"), true) + cell(run("c", "<w:b/>"), true) + "</w:tr><w:tr>" +
                cell(run("1"), true) + cell(run("2", "<w:i/>"), true) + "</w:tr></w:tbl>");
}

TEST(TableXml, PageSizeOrientationAndEmptyTables) {
  Context context;
  ResolvedExportProfile p = profile();
  p.pagination.landscape = true;  // 297 − 40 mm
  // Landscape uses 297 mm across: 257 / 25.4 × 1440 ≈ 14570 twips. With no cells at all, the grid
  // still has one column spanning the full width.
  const Json empty = Json::parse(R"({"type":"table","children":[{"type":"tableRow"}]})");
  EXPECT_EQ(block_xml(empty, p, context),
            R"(<w:tbl><w:tblPr><w:tblW w:w="14570" w:type="dxa"/>)" + kBorders +
                R"(<w:tblLayout w:type="fixed"/></w:tblPr>)" + grid(1, 14570) + "<w:tr></w:tr></w:tbl>");
  p.pagination.landscape = false;
  p.pagination.page_size = "none";  // read as A4
  // A table with no rows still gets its properties and a one-column grid, but no w:tr.
  EXPECT_EQ(block_xml(Json::parse(R"({"type":"table"})"), p, context),
            R"(<w:tbl><w:tblPr><w:tblW w:w="9638" w:type="dxa"/>)" + kBorders +
                R"(<w:tblLayout w:type="fixed"/></w:tblPr>)" + grid(1, 9638) + "</w:tbl>");
}

// An expected footnote: the id, the FootnoteText paragraph and the footnoteRef mark come before
// the definition's runs.
std::string footnote(int n, std::string_view runs) {
  return R"(<w:footnote w:id=")" + std::to_string(n) +
         R"("><w:p><w:pPr><w:pStyle w:val="FootnoteText"/></w:pPr><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r>)" +
         std::string(runs) + "</w:p></w:footnote>";
}

// Each paragraph of a definition adds its runs to one footnote paragraph, and the indented list
// inside the definition adds nothing. Ids run 1 and 2, after the separator (-1) and continuation
// separator (0) that open the part.
TEST(FootnotesXml, OneFootnoteParagraphPerDefinition) {
  Document document = parse_document_without_provenance(
      "x[^a]\n\n[^a]: one\n\n    two {漢|かん}\n\n    - left out\n\n[^b]: three\n");
  const std::vector<const Json*> definitions = footnote_definitions_of(document.children);
  ASSERT_EQ(definitions.size(), 2u);
  Context context;
  // Footnote text uses a 20 half-point base, so this ruby has hpsBaseText 20 and hps 10, unlike
  // the body's 21.
  const std::string ruby =
      R"(<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val="center"/><w:hps w:val="10"/><w:hpsRaise w:val="18"/><w:hpsBaseText w:val="20"/><w:lid w:val="ja-JP"/></w:rubyPr><w:rt><w:r><w:t>かん</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>漢</w:t></w:r></w:rubyBase></w:ruby></w:r>)";
  EXPECT_EQ(footnotes_xml(definitions, context),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:footnotes xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote><w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)" +
                footnote(1, run("one") + run("two ") + ruby) + footnote(2, run("three")) +
                "</w:footnotes>");
}

}  // namespace
}  // namespace quv::docx
