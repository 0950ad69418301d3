#include "export/epub_chapters.h"

#include "parse/comments/comments.h"
#include "parse/parse_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quv {
namespace {

// A chapter's title and whole markup.
struct Chapter {
  std::string title;
  std::string html;
  bool operator==(const Chapter&) const = default;
};

void PrintTo(const Chapter& chapter, std::ostream* os) {
  *os << "{title=\"" << chapter.title << "\", html=\"" << chapter.html << "\"}";
}

std::vector<Chapter> written(std::span<const Json> nodes, std::optional<uint64_t> split_depth) {
  const FootnoteDefinitionMap definitions = footnote_definition_map(nodes);
  std::vector<Chapter> chapters;
  for (const EpubChapter& chapter : epub_chapters(nodes, split_depth))
    chapters.push_back({chapter.title, chapter_html(chapter, definitions)});
  return chapters;
}

std::vector<Chapter> chapters_of(std::string_view source, std::string_view split_level) {
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  return written(document.children, chapter_split_depth(split_level));
}

// The markup of a footnote reference with the identifier and label `id`; a repeated call
// has the id `id` followed by `suffix`.
std::string ref(std::string_view id, std::string_view suffix = "") {
  const std::string s(id);
  return "<sup class=\"footnote-ref\"><a href=\"#user-content-fn-" + s +
         "\" id=\"user-content-fnref-" + s + std::string(suffix) +
         "\" data-footnote-ref=\"\" aria-describedby=\"footnote-label\">" + s + "</a></sup>";
}

// A call whose footnote has no item in the chapter: its label without a link.
std::string unlinked(std::string_view label) {
  return "<sup class=\"footnote-ref\">" + std::string(label) + "</sup>";
}

constexpr std::string_view kOpen =
    "<section data-footnotes=\"\" class=\"footnotes\"><h2 class=\"sr-only\" "
    "id=\"footnote-label\">Footnotes</h2><ol>";
constexpr std::string_view kClose = "</ol></section>";

std::string item(std::string_view id, std::string_view content) {
  const std::string s(id);
  return "<li id=\"user-content-fn-" + s + "\">" + std::string(content) +
         " <a href=\"#user-content-fnref-" + s +
         "\" data-footnote-backref=\"\" aria-label=\"Back to reference\" "
         "class=\"data-footnote-backref\">\xE2\x86\xA9</a></li>";
}

std::string section(std::string_view items) {
  return std::string(kOpen) + std::string(items) + std::string(kClose);
}

struct Case {
  const char* name;
  std::string_view source;
  std::string_view split_level;
  std::vector<Chapter> chapters;
};

class EpubChapters : public testing::TestWithParam<Case> {};

TEST_P(EpubChapters, SplitTitleAndFootnotes) {
  EXPECT_EQ(chapters_of(GetParam().source, GetParam().split_level), GetParam().chapters);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EpubChapters,
    testing::Values(
        Case{"FirstHeadingStartsNoChapter", "# A\n\np\n\n# B\n\nq", "h1",
             {{"A", "<h1>A</h1><p>p</p>"}, {"B", "<h1>B</h1><p>q</p>"}}},
        Case{"TitleFromAHeadingOfAnyDepth", "p\n\n## Sub\n\n# Main", "h1",
             {{"Sub", "<p>p</p><h2>Sub</h2>"}, {"Main", "<h1>Main</h1>"}}},
        Case{"SplitAtSecondLevel", "# T\n\n## A\n\n### x\n\n## B", "h2",
             {{"T", "<h1>T</h1>"}, {"A", "<h2>A</h2><h3>x</h3>"}, {"B", "<h2>B</h2>"}}},
        Case{"SplitAtThirdLevel", "### A\n\n## x\n\n### B", "h3",
             {{"A", "<h3>A</h3><h2>x</h2>"}, {"B", "<h3>B</h3>"}}},
        // Any level name but the three others splits at the first level, case-sensitively.
        Case{"UnknownLevelIsFirst", "# A\n\n## x\n\n# B", "H2",
             {{"A", "<h1>A</h1><h2>x</h2>"}, {"B", "<h1>B</h1>"}}},
        Case{"NoSplitOneChapter", "# A\n\np\n\n# B\n\n[[pagebreak]]\n\nq", "none",
             {{"A", "<h1>A</h1><p>p</p><h1>B</h1><p>q</p>"}}},
        Case{"PageBreakSplits", "a\n\n[[pagebreak:left]]\n\nb", "h3", {{"", "<p>a</p>"}, {"", "<p>b</p>"}}},
        Case{"PageBreaksGiveNoEmptyChapter",
             "[[pagebreak]]\n\na\n\n[[pagebreak]]\n\n[[pagebreak]]\n\n# B\n\n[[pagebreak]]", "h1",
             {{"", "<p>a</p>"}, {"B", "<h1>B</h1>"}}},
        // A heading without text leaves the title to the next heading; breaks stay in it.
        Case{"EmptyHeadingLeavesTitle", "#\n\nA\\\nB\n--\n\n## C", "h1",
             {{"A\nB", "<h1></h1><h2>A<br class=\"quv-break\"/>B</h2><h2>C</h2>"}}},
        Case{"WhiteSpaceTitleKept", "# \xE3\x80\x80\n\n## A", "h1",
             {{"\xE3\x80\x80", "<h1>\xE3\x80\x80</h1><h2>A</h2>"}}},
        // A link reference definition writes no markup, so the heading after it starts none.
        Case{"DefinitionAloneStartsNoChapter", "[a]: /u\n\n# A\n\np", "h1", {{"A", "<h1>A</h1><p>p</p>"}}},
        Case{"EmptyDocument", "", "h1", {{"", ""}}},
        Case{"OnlyFootnoteDefinitions", "[^a]: x\n\n[^b]: y", "h1", {{"", ""}}},
        Case{"FootnotesSortedOnce", "x[^b] y[^a] z[^b]\n\n[^a]: A\n\n[^b]: B", "h1",
             {{"",
               "<p>x" + ref("b") + " y" + ref("a") + " z" + ref("b", "-2") + "</p>" +
                   section(item("a", "<p>A</p>") + item("b", "<p>B</p>"))}}},
        // Byte order: "10" before "2", and ASCII before "\xC3\xA9".
        Case{"FootnotesInByteOrder", "x[^\xC3\xA9] y[^2] z[^10]\n\n[^10]: T\n\n[^2]: W\n\n[^\xC3\xA9]: E", "h1",
             {{"", "<p>x" + ref("\xC3\xA9") + " y" + ref("2") + " z" + ref("10") + "</p>" +
                       section(item("10", "<p>T</p>") + item("2", "<p>W</p>") +
                               item("\xC3\xA9", "<p>E</p>"))}}},
        Case{"PerChapterFootnotes", "# A\n\nx[^n]\n\n# B\n\ny[^n]\n\n# C\n\n[^n]: N", "h1",
             {{"A", "<h1>A</h1><p>x" + ref("n") + "</p>" + section(item("n", "<p>N</p>"))},
              {"B", "<h1>B</h1><p>y" + ref("n") + "</p>" + section(item("n", "<p>N</p>"))},
              {"C", "<h1>C</h1>"}}},
        // References inside a definition are not collected: one whose footnote has no item in
        // the chapter is written without a link, one whose footnote has one is a repeated call.
        Case{"ReferenceInsideDefinitionNotCollected", "x[^a]\n\n[^a]: see[^b]\n\n[^b]: B", "h1",
             {{"", "<p>x" + ref("a") + "</p>" + section(item("a", "<p>see" + unlinked("b") + "</p>"))}}},
        Case{"ReferenceInsideDefinitionRepeatsACall", "x[^a] y[^b]\n\n[^a]: see[^b]\n\n[^b]: B", "h1",
             {{"", "<p>x" + ref("a") + " y" + ref("b") + "</p>" +
                       section(item("a", "<p>see" + ref("b", "-2") + "</p>") + item("b", "<p>B</p>"))}}},
        // Each chapter is a page of its own: its first call of a footnote keeps the plain id
        // that its item links back to.
        Case{"RepeatedCallsCountPerChapter", "# A\n\nx[^n] y[^n]\n\n# B\n\nz[^n]\n\n[^n]: N", "h1",
             {{"A", "<h1>A</h1><p>x" + ref("n") + " y" + ref("n", "-2") + "</p>" + section(item("n", "<p>N</p>"))},
              {"B", "<h1>B</h1><p>z" + ref("n") + "</p>" + section(item("n", "<p>N</p>"))}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(EpubChapters, FootnotesSectionFixedText) {
  Document document = parse_document_without_provenance("x[^1]\n\n[^1]: y");
  filter_nodes(document.children);
  const std::vector<Chapter> chapters = written(document.children, 1);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].html,
            "<p>x<sup class=\"footnote-ref\"><a href=\"#user-content-fn-1\" id=\"user-content-fnref-1\" "
            "data-footnote-ref=\"\" aria-describedby=\"footnote-label\">1</a></sup></p>"
            "<section data-footnotes=\"\" class=\"footnotes\"><h2 class=\"sr-only\" id=\"footnote-label\">"
            "Footnotes</h2><ol><li id=\"user-content-fn-1\"><p>y</p> <a href=\"#user-content-fnref-1\" "
            "data-footnote-backref=\"\" aria-label=\"Back to reference\" class=\"data-footnote-backref\">"
            "\xE2\x86\xA9</a></li></ol></section>");
}

// Hand-built nodes: identifiers used as they stand and escaped, the later of two definitions,
// ill-typed keys.
TEST(EpubChapters, HandBuiltNodes) {
  const Json nodes = Json::parse(R"([
    {"type":"footnoteDefinition","identifier":"x","children":[{"type":"text","value":"old"}]},
    {"type":"paragraph","children":[{"type":"footnoteReference","identifier":"x"},
      {"type":"footnoteReference","identifier":"a&b"},{"type":"footnoteReference","identifier":1},
      {"type":"footnoteReference"}]},
    {"type":"footnoteDefinition","identifier":"x","children":[{"type":"text","value":"new"}]},
    {"type":"footnoteDefinition","identifier":"a&b","children":[{"type":"text","value":"amp"}]},
    {"type":"heading","depth":"1","children":[{"type":"text","value":"h"}]},
    {"type":"heading","depth":1.5,"children":[]},
    {"type":"heading","children":[{"type":"text","value":"i"}]}
  ])");
  const std::vector<EpubChapter> chapters = epub_chapters(nodes.get<Json::array_t>(), 1);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].title, "h");
  const std::string html = written(nodes.get<Json::array_t>(), 1).at(0).html;
  EXPECT_NE(html.find(item("a&amp;b", "amp") + item("x", "new") + std::string(kClose)), std::string::npos)
      << html;
}

// The parser keeps a reference without definition as text; a caller's tree may hold one.
TEST(EpubChapters, MissingDefinitionKeepsSection) {
  const Json nodes = Json::parse(R"([{"type":"paragraph","children":[
    {"type":"footnoteReference","identifier":"none","label":"none"}]}])");
  EXPECT_EQ(written(nodes.get<Json::array_t>(), 1),
            (std::vector<Chapter>{{"", "<p>" + unlinked("none") + "</p>" + section("")}}));
}

TEST(EpubChapters, CollectFootnoteReferencesDepthFirst) {
  const Json node = Json::parse(R"({"type":"footnoteReference","identifier":"r","children":[
    {"type":"emphasis","children":[{"type":"footnoteReference","identifier":"b"}]},
    {"type":"footnoteReference","identifier":"a"},{"type":"footnoteReference","identifier":"b"}]})");
  std::vector<std::string> found{"0"};
  EXPECT_TRUE(collect_footnote_references(node, found));
  EXPECT_EQ(found, (std::vector<std::string>{"0", "r", "b", "a", "b"}));
  // A reference without a string identifier is met but not collected.
  found.clear();
  EXPECT_TRUE(collect_footnote_references(Json::parse(R"({"type":"paragraph","children":[
    {"type":"footnoteReference","identifier":7}]})"), found));
  EXPECT_EQ(found, std::vector<std::string>{});
  EXPECT_FALSE(collect_footnote_references(Json::parse(R"({"type":"text","value":"x"})"), found));
}

TEST(EpubChapters, SplitDepthOfLevelNames) {
  EXPECT_EQ(chapter_split_depth("none"), std::nullopt);
  EXPECT_EQ(chapter_split_depth("h1"), 1u);
  EXPECT_EQ(chapter_split_depth("h2"), 2u);
  EXPECT_EQ(chapter_split_depth("h3"), 3u);
  EXPECT_EQ(chapter_split_depth("h4"), 1u);
  EXPECT_EQ(chapter_split_depth("None"), 1u);
}

TEST(EpubChapters, LabelFallsBackOnWhiteSpaceTitles) {
  EXPECT_EQ(chapter_label(EpubChapter{}, 3), "Chapter 3");
  EpubChapter chapter;
  chapter.title = " \t\xE3\x80\x80\n";
  EXPECT_EQ(chapter_label(chapter, 12), "Chapter 12");
  chapter.title = " A\n";
  EXPECT_EQ(chapter_label(chapter, 1), " A\n");
}

// A page is written in pieces that end right after a tag; from the first footnote call on it
// is one piece, since the calls are settled over all of it.
TEST(EpubChapters, PiecesEndAfterATag) {
  std::string source;
  for (int n = 0; n < 40; ++n) source += "para *" + std::to_string(n) + "*\n\n";
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  const FootnoteDefinitionMap definitions = footnote_definition_map(document.children);
  const EpubChapter chapter = epub_chapters(document.children, 1).at(0);
  std::vector<std::string> pieces;
  write_chapter_html(chapter, definitions, 100, [&](std::string&& piece) { pieces.push_back(piece); });
  ASSERT_GT(pieces.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), 100u);
    }
    EXPECT_TRUE(pieces[i].ends_with('>')) << pieces[i];
    joined += pieces[i];
  }
  EXPECT_EQ(joined, chapter_html(chapter, definitions));

  // Calls in the middle: the pieces before them stand, the rest is one piece with the calls
  // settled and the section at its end.
  Document with_calls = parse_document_without_provenance(source + "x[^1] y[^1]\n\n" + source + "[^1]: z");
  filter_nodes(with_calls.children);
  const FootnoteDefinitionMap with_calls_definitions = footnote_definition_map(with_calls.children);
  const EpubChapter with_calls_chapter = epub_chapters(with_calls.children, 1).at(0);
  pieces.clear();
  write_chapter_html(with_calls_chapter, with_calls_definitions, 100,
                     [&](std::string&& piece) { pieces.push_back(piece); });
  ASSERT_GT(pieces.size(), 3u);
  joined.clear();
  for (const std::string& piece : pieces) joined += piece;
  EXPECT_EQ(joined, chapter_html(with_calls_chapter, with_calls_definitions));
  EXPECT_EQ(joined.find("<sup"), joined.size() - pieces.back().size() + pieces.back().find("<sup"));
  EXPECT_NE(pieces.back().find(ref("1") + " y" + ref("1", "-2")), std::string::npos) << pieces.back();
  EXPECT_TRUE(pieces.back().ends_with(section(item("1", "<p>z</p>")))) << pieces.back();
}

}  // namespace
}  // namespace quv
