/*
 * Tests the HTML renderer. render_html turns QUV source into a whole page: its head comes from the
 * front matter (lang, writing-mode, title), its body holds the rendered tree, and footnote
 * definitions are gathered into a closing section. render_html_node renders one hand-built IR node
 * parsed from JSON, which pins the defaults for missing or ill-typed keys. render_html_document
 * takes a parsed Document, so tests can change its span or children before rendering. The escaping
 * helpers are also checked alone, with a sweep of special characters across long runs.
 */
#include "render/html_renderer.h"

#include "operations.h"
#include "parse/parse_driver.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// Head of a page with no front matter; BASE_CSS sits between this and kBodyOpen.
constexpr std::string_view kHead = "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><style>";
constexpr std::string_view kBodyOpen = "</style></head><body>";
constexpr std::string_view kBodyClose = "</body></html>";

// The body of the document rendered from `source`.
std::string body(std::string_view source) {
  const std::string html = render_html(source);
  // The 6 skipped characters are those of "<body>", and kBodyClose is cut from the end; a page
  // lacking either gives a message that cannot match any expected body, so the test fails and
  // prints the page.
  const size_t open = html.find("<body>");
  if (open == std::string::npos || !html.ends_with(kBodyClose)) return "unexpected document: " + html;
  return html.substr(open + 6, html.size() - open - 6 - kBodyClose.size());
}

// Renders a single node into an empty string with no page around it, so only that node's markup is
// compared.
std::string node_html(std::string_view node_json) {
  std::string out;
  render_html_node(Json::parse(node_json), out);
  return out;
}

// One parameterized case; name becomes the gtest case name through case_name, so it has to be a
// valid identifier and unique within its instantiation.
struct Case {
  const char* name;
  std::string_view input;  // QUV source, or one IR node as JSON text
  std::string_view html;
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

TEST(HtmlFixedTexts, HaveTheirLengths) {
  // Fixed lengths make any edit to the built-in CSS, vertical-writing attribute, wheel script or
  // footnote section opening fail here; change each number along with its text.
  EXPECT_EQ(BASE_CSS.size(), 518u);
  EXPECT_EQ(VERTICAL_WRITING_ATTRIBUTE.size(), 35u);
  EXPECT_EQ(VERTICAL_WHEEL_SCRIPT.size(), 450u);
  EXPECT_EQ(FOOTNOTES_SECTION.open.size(), 103u);
}

// A large document's runs of top-level nodes, rendered on several threads, give the markup of
// one thread, its footnotes numbered and settled as one thread does.
TEST(HtmlDocument, ALargeDocumentGivesTheMarkupOfOneThread) {
  std::string source;
  // Each of the 1500 rounds adds ruby, a call cycling through ids 0 to 6, a quote calling x, a
  // definition cycling through 0 to 4 and a warichu macro; calls of 5, 6 and x have no definition,
  // and ids repeat, so unlinked calls, suffixed call ids and duplicate definitions all occur.
  for (int i = 0; i < 1500; ++i)
    source += "{本|ほん}を[^" + std::to_string(i % 7) + "]読む <b>&amp;</b>\n\n> 引用[^x]\n\n[^" +
              std::to_string(i % 5) + "]: 注\n\n[[warichu:割|注]]\n\n";
  Document small = parse_document_without_provenance(source);
  Document large = small;
  // The two copies differ only in span, 1 byte against 1 << 20 bytes, and the rendering must not
  // depend on it.
  small.span = {0, 1};
  large.span = {0, 1u << 20};
  EXPECT_EQ(render_html_document(large), render_html_document(small));
}

TEST(HtmlDocument, WithoutFrontMatter) {
  // With no front matter the page has no title, no style attribute on html and no script.
  EXPECT_EQ(render_html("a"),
            std::string(kHead) + std::string(BASE_CSS) + std::string(kBodyOpen) + "<p>a</p>" + std::string(kBodyClose));
  // Empty source still gives the whole page, with nothing between the body tags.
  EXPECT_EQ(render_html(""), std::string(kHead) + std::string(BASE_CSS) + std::string(kBodyOpen) + std::string(kBodyClose));
}

TEST(HtmlDocument, VerticalWritingWithTitle) {
  // Vertical mode puts the vertical-rl style on html and the wheel script after the style block,
  // and the & of the title is escaped.
  EXPECT_EQ(render_html("---\nwriting-mode: vertical\ntitle: A&B\n---\nx"),
            "<!DOCTYPE html><html lang=\"ja\" style=\"writing-mode: vertical-rl;\"><head><meta charset=\"utf-8\">"
            "<title>A&amp;B</title><style>" + std::string(BASE_CSS) + "</style>" +
                std::string(VERTICAL_WHEEL_SCRIPT) + "</head><body><p>x</p></body></html>");
}

class HtmlDocumentHead : public testing::TestWithParam<Case> {};

// `html` is the document up to the style block.
TEST_P(HtmlDocumentHead, ComesFromTheFrontMatter) {
  const std::string html = render_html(GetParam().input);
  EXPECT_EQ(html.substr(0, html.find("<style>")), GetParam().html);
  // The script and the vertical-rl style appear together or not at all.
  EXPECT_EQ(html.find("<script>") != std::string::npos, html.find("vertical-rl") != std::string::npos);
}

// Front-matter rules: lang and title are escaped into the head, and a value that is not a string
// falls back to ja or to no title. writing-mode must be exactly vertical. The first occurrence of
// a key wins even when its value is unusable, as lang: 1 before lang: en shows.
INSTANTIATE_TEST_SUITE_P(
    FrontMatter, HtmlDocumentHead,
    testing::Values(
        Case{"Language", "---\nlang: \"en<\"\n---\n", "<!DOCTYPE html><html lang=\"en&lt;\"><head><meta charset=\"utf-8\">"},
        Case{"FirstLanguageNotAStringGivesJa", "---\nlang: 1\nlang: en\n---\n",
             "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"},
        Case{"WritingModeIsCaseSensitive", "---\nwriting-mode: Vertical\n---\n",
             "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"},
        Case{"FirstWritingModeDecides", "---\nwriting-mode: horizontal\nwriting-mode: vertical\n---\n",
             "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"},
        Case{"EmptyTitleStillGivesTheElement", "---\ntitle: \"\"\n---\n",
             "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title></title>"},
        Case{"TitleNotAString", "---\ntitle: [a]\n---\n",
             "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"}),
    case_name);

class HtmlBody : public testing::TestWithParam<Case> {};

TEST_P(HtmlBody, RendersTheSource) { EXPECT_EQ(body(GetParam().input), GetParam().html) << GetParam().input; }

// No whitespace is written between blocks and soft line ends stay. The start attribute appears
// only when the first number is not 1, 0 included. Code language and HTML blocks are escaped, link
// definitions write nothing, and a table of one row has no tbody.
INSTANTIATE_TEST_SUITE_P(
    Blocks, HtmlBody,
    testing::Values(
        Case{"ParagraphsWithoutWhiteSpaceBetween", "a\n\nb", "<p>a</p><p>b</p>"},
        Case{"SoftLineEndStays", "a\nb", "<p>a\nb</p>"},
        Case{"Heading", "## T", "<h2>T</h2>"},
        Case{"BulletList", "- a\n- b", "<ul><li><p>a</p></li><li><p>b</p></li></ul>"},
        Case{"OrderedListFromOne", "1. a", "<ol><li><p>a</p></li></ol>"},
        Case{"OrderedListStart", "3. a", "<ol start=\"3\"><li><p>a</p></li></ol>"},
        Case{"OrderedListStartZero", "0. a", "<ol start=\"0\"><li><p>a</p></li></ol>"},
        Case{"BlockQuote", "> a", "<blockquote><p>a</p></blockquote>"},
        Case{"CodeWithLanguage", "```j\"s\n<x>\n```", "<pre><code class=\"language-j&quot;s\">&lt;x&gt;</code></pre>"},
        Case{"CodeWithoutLanguage", "    x", "<pre><code>x</code></pre>"},
        Case{"ThematicBreak", "***", "<hr>"},
        Case{"HtmlBlockEscaped", "<div>\n'x'\n</div>", "&lt;div&gt;\n'x'\n&lt;/div&gt;"},
        Case{"Blank", "a\n\n[[blank]]\n\nb", "<p>a</p><p class=\"quv-blank\"></p><p>b</p>"},
        Case{"PageBreak", "[[pagebreak]]", "<div class=\"quv-pagebreak\" role=\"presentation\"></div>"},
        Case{"PageBreakLeft", "[[pagebreak:left]]",
             "<div class=\"quv-pagebreak quv-pagebreak-left\" role=\"presentation\"></div>"},
        Case{"Indent", "[[indent:2]]\na", "<p class=\"quv-indent\" style=\"--quv-indent:2;\">a</p>"},
        Case{"BottomZero", "[[bottom]]\na", "<p class=\"quv-bottom\" style=\"--quv-shift:0;\">a</p>"},
        Case{"TableOfThreeRows", "| a | b |\n|:-|-:|\n| c | d |\n| e | f |",
             "<table><thead><tr><th scope=\"col\">a</th><th scope=\"col\">b</th></tr></thead><tbody>"
             "<tr><td>c</td><td>d</td></tr><tr><td>e</td><td>f</td></tr></tbody></table>"},
        Case{"TableOfOneRow", "| a |\n|---|",
             "<table><thead><tr><th scope=\"col\">a</th></tr></thead></table>"},
        Case{"DefinitionWritesNothing", "[r]: /u\n\na", "<p>a</p>"}),
    case_name);

// Raw HTML is escaped rather than passed on, and the apostrophe stays as it is. Reference links
// keep only their text while reference images give nothing, and hard breaks and [[br]] both give
// the quv-break element. Split ruby pairs each base character with its dot-separated reading.
INSTANTIATE_TEST_SUITE_P(
    Inlines, HtmlBody,
    testing::Values(
        Case{"Markdown", "*a* **b** ~~c~~ `<c>`",
             "<p><em>a</em> <strong>b</strong> <del>c</del> <code>&lt;c&gt;</code></p>"},
        Case{"RawHtmlEscaped", "<b>x</b>", "<p>&lt;b&gt;x&lt;/b&gt;</p>"},
        Case{"TextEscapesButKeepsTheApostrophe", "a &amp; \"b\" 'c'", "<p>a &amp; &quot;b&quot; 'c'</p>"},
        Case{"Link", "[a](/u \"t&\")", "<p><a href=\"/u\" title=\"t&amp;\">a</a></p>"},
        Case{"LinkWithoutTitle", "<https://x.y>", "<p><a href=\"https://x.y\">https://x.y</a></p>"},
        Case{"ImageWithoutTitle", "![a\"](/i.png \"t\")", "<p><img src=\"/i.png\" alt=\"a&quot;\"></p>"},
        Case{"LinkReferenceGivesItsText", "[x][r]\n\n[r]: /u", "<p>x</p>"},
        Case{"ImageReferenceGivesNothing", "![x][r]\n\n[r]: /u", "<p></p>"},
        Case{"HardBreak", "a  \nb", "<p>a<br class=\"quv-break\"/>b</p>"},
        Case{"QuvBreak", "a[[br]]b", "<p>a<br class=\"quv-break\"/>b</p>"},
        Case{"GroupRuby", "{漢字|かんじ}",
             "<p><ruby class=\"quv-ruby\">漢字<rp>（</rp><rt>かんじ</rt><rp>）</rp></ruby></p>"},
        Case{"SplitRuby", "{漢字|かん.じ}",
             "<p><ruby class=\"quv-ruby\">漢<rp>（</rp><rt>かん</rt><rp>）</rp>字<rp>（</rp><rt>じ</rt>"
             "<rp>）</rp></ruby></p>"},
        Case{"Tcy", "^12^", "<p><span class=\"quv-tcy\">12</span></p>"},
        Case{"BotenWithDefaultMark", "《《傍点》》",
             "<p><span class=\"quv-em\" style=\"--quv-em:&quot;﹅&quot;;\">傍点</span></p>"},
        Case{"EmWithMark", "[[em:・:**強**]]",
             "<p><span class=\"quv-em\" style=\"--quv-em:&quot;・&quot;;\"><strong>強</strong></span></p>"},
        Case{"Kern", "[[kern:1em:あ]]", "<p><span class=\"quv-kern\" style=\"--quv-kern:1em;\">あ</span></p>"},
        Case{"NoBreak", "[[no-break:い]]", "<p><span class=\"quv-nobr\">い</span></p>"},
        Case{"CommentsRemoved", "a<!-- c -->b\n\n<!-- d -->", "<p>ab</p>"}),
    case_name);

// Definitions are gathered at the end in document order, neither merged nor matched.
INSTANTIATE_TEST_SUITE_P(
    Footnotes, HtmlBody,
    testing::Values(
        Case{"TwoDefinitions", "x[^a] y[^b]\n\n[^b]: B\n\n[^a]: A",
             "<p>x<sup class=\"footnote-ref\"><a href=\"#user-content-fn-a\" id=\"user-content-fnref-a\" "
             "data-footnote-ref=\"\" aria-describedby=\"footnote-label\">a</a></sup> y<sup class=\"footnote-ref\">"
             "<a href=\"#user-content-fn-b\" id=\"user-content-fnref-b\" data-footnote-ref=\"\" "
             "aria-describedby=\"footnote-label\">b</a></sup></p>"
             "<section data-footnotes=\"\" class=\"footnotes\"><h2 class=\"sr-only\" id=\"footnote-label\">"
             "Footnotes</h2><ol><li id=\"user-content-fn-b\"><p>B</p> <a href=\"#user-content-fnref-b\" "
             "data-footnote-backref=\"\" aria-label=\"Back to reference\" class=\"data-footnote-backref\">↩</a>"
             "</li><li id=\"user-content-fn-a\"><p>A</p> <a href=\"#user-content-fnref-a\" "
             "data-footnote-backref=\"\" aria-label=\"Back to reference\" class=\"data-footnote-backref\">↩</a>"
             "</li></ol></section>"},
        Case{"UnreferencedDefinitionFollowsTheLastNode", "[^n]: N\n\nz",
             "<p>z</p><section data-footnotes=\"\" class=\"footnotes\"><h2 class=\"sr-only\" "
             "id=\"footnote-label\">Footnotes</h2><ol><li id=\"user-content-fn-n\"><p>N</p> "
             "<a href=\"#user-content-fnref-n\" data-footnote-backref=\"\" aria-label=\"Back to reference\" "
             "class=\"data-footnote-backref\">↩</a></li></ol></section>"}),
    case_name);

// A footnote call with the identifier and label `id` whose own id is `id` followed by `suffix`.
std::string call(std::string_view id, std::string_view suffix = "") {
  const std::string s(id);
  return "<sup class=\"footnote-ref\"><a href=\"#user-content-fn-" + s + "\" id=\"user-content-fnref-" + s +
         std::string(suffix) + "\" data-footnote-ref=\"\" aria-describedby=\"footnote-label\">" + s + "</a></sup>";
}

// A call whose footnote has no definition: the label alone inside sup, with no link or id.
std::string unlinked(std::string_view label) { return "<sup class=\"footnote-ref\">" + std::string(label) + "</sup>"; }

// One footnote item: its content, a space, then the back link to the id of the first call.
std::string item(std::string_view id, std::string_view content) {
  return "<li id=\"user-content-fn-" + std::string(id) + "\">" + std::string(content) +
         " <a href=\"#user-content-fnref-" + std::string(id) +
         "\" data-footnote-backref=\"\" aria-label=\"Back to reference\" class=\"data-footnote-backref\">↩</a></li>";
}

// Wraps the items in the section's fixed opening and closing texts.
std::string section(std::string_view items) {
  return std::string(FOOTNOTES_SECTION.open) + std::string(items) + std::string(FOOTNOTES_SECTION.close);
}

// Ids stay unique on the page: a repeated call gets an id of its own, while the item's back
// link points at the first call; a call of a footnote the page does not hold has no link.
TEST(HtmlDocument, FootnoteCallsLinkOnlyToItemsAndKeepIdsUnique) {
  struct FootnoteCase {
    std::string_view source;
    std::string body;
  };
  // In the first case the three calls of 1 get fnref-1, fnref-1-2 and fnref-1-3, and the single
  // item links back to fnref-1.
  const FootnoteCase cases[] = {
      {"a[^1] b[^1] c[^1]\n\n[^1]: n",
       "<p>a" + call("1") + " b" + call("1", "-2") + " c" + call("1", "-3") + "</p>" + section(item("1", "<p>n</p>"))},
      // "x-2" is the id of another footnote's first call, so the repeat takes "x-3".
      {"a[^x] b[^x] c[^x-2]\n\n[^x]: X\n\n[^x-2]: Y",
       "<p>a" + call("x") + " b" + call("x", "-3") + " c" + call("x-2") + "</p>" +
           section(item("x", "<p>X</p>") + item("x-2", "<p>Y</p>"))},
      // Repeats of an identifier that ends like a repeat's id take ids of their own.
      {"a[^1] b[^1-2] c[^1] d[^1-2] e[^1]\n\n[^1]: X\n\n[^1-2]: Y",
       "<p>a" + call("1") + " b" + call("1-2") + " c" + call("1", "-3") + " d" + call("1-2", "-2") + " e" +
           call("1", "-4") + "</p>" + section(item("1", "<p>X</p>") + item("1-2", "<p>Y</p>"))},
      // Calls inside a definition count after the body's.
      {"a[^1]\n\n[^1]: see[^1]",
       "<p>a" + call("1") + "</p>" + section(item("1", "<p>see" + call("1", "-2") + "</p>"))},
      // The trailing call of a bracket macro's fragment, with no definition to answer it.
      {"[[em:x]] [^a]",
       "<p><span class=\"quv-em\" style=\"--quv-em:&quot;﹅&quot;;\">x</span> " + unlinked("a") + "</p>"},
      {"[[em:x]] [^a]\n\n[^b]: B",
       "<p><span class=\"quv-em\" style=\"--quv-em:&quot;﹅&quot;;\">x</span> " + unlinked("a") + "</p>" +
           section(item("b", "<p>B</p>"))},
  };
  for (const FootnoteCase& c : cases) EXPECT_EQ(body(c.source), c.body) << c.source;
}

TEST(HtmlDocument, TextKeepsCharactersXmlForbids) {
  // The literal is split so that \x01b is not read as one longer hex escape; control bytes 0x01
  // and 0x1F pass through the text unchanged.
  EXPECT_EQ(body("a\x01" "b\x1F"), "<p>a\x01" "b\x1F</p>");
}

TEST(HtmlDocument, FootnoteIdsFromIdentifierOrNumber) {
  Document document;
  // Hand-built definitions: a string identifier is escaped into id and label, the numeric
  // identifier 1 on the second definition comes out as id and label 2, and a definition without
  // children gives an item with empty content.
  for (std::string_view node : {R"({"type":"footnoteDefinition","identifier":"a&","children":[]})",
                                R"({"type":"footnoteDefinition","identifier":1,"children":[{"type":"text","value":"t"}]})",
                                R"({"type":"footnoteDefinition","identifier":"a&"})"})
    document.children.push_back(Json::parse(node));
  const std::string html = render_html_document(document);
  const std::string tail = " <a href=\"#user-content-fnref-";
  const std::string backref =
      "\" data-footnote-backref=\"\" aria-label=\"Back to reference\" class=\"data-footnote-backref\">↩</a></li>";
  // find pins only the span from <body> to the end, and the items come in document order, with the
  // two a& definitions neither merged nor given unique ids.
  EXPECT_NE(html.find("<body>" + std::string(FOOTNOTES_SECTION.open) + "<li id=\"user-content-fn-a&amp;\">" + tail +
                      "a&amp;" + backref + "<li id=\"user-content-fn-2\">t" + tail + "2" + backref +
                      "<li id=\"user-content-fn-a&amp;\">" + tail + "a&amp;" + backref + "</ol></section></body>"),
            std::string::npos)
      << html;
}

// Renders one node alone, so a footnoteDefinition inside it writes nothing there.
class HtmlNode : public testing::TestWithParam<Case> {};

// Heading depth outside 1 to 6, or not a number, gives h1. A start other than 1 is written even on
// a bullet list, and only a boolean true ordered gives ol. An indent key decides the class even
// when its value is not a count, and then the style comes from bottom. An unknown or non-string
// type renders only its children, and a non-object renders nothing. Split ruby pairs grapheme
// clusters with readings and drops the extras.
TEST_P(HtmlNode, RendersTheNode) { EXPECT_EQ(node_html(GetParam().input), GetParam().html) << GetParam().input; }

// Hand-built nodes: the defaults for missing and ill-typed keys, and shapes the parser never makes.
INSTANTIATE_TEST_SUITE_P(
    Defaults, HtmlNode,
    testing::Values(
        Case{"HeadingDepthZero", R"({"type":"heading","depth":0,"children":[]})", "<h1></h1>"},
        Case{"HeadingDepthSeven", R"({"type":"heading","depth":7})", "<h1></h1>"},
        Case{"HeadingDepthString", R"({"type":"heading","depth":"2"})", "<h1></h1>"},
        Case{"HeadingDepthSix", R"({"type":"heading","depth":6})", "<h6></h6>"},
        Case{"ListStartOneOnBulletList", R"({"type":"list","ordered":false,"start":1})", "<ul></ul>"},
        Case{"ListStartOnBulletList", R"({"type":"list","start":5})", "<ul start=\"5\"></ul>"},
        Case{"ListOrderedNotBoolean", R"({"type":"list","ordered":1,"start":-1})", "<ul></ul>"},
        Case{"ParagraphIndentNotACount", R"({"type":"paragraph","indent":"x","bottom":3})",
             "<p class=\"quv-indent\" style=\"--quv-shift:3;\"></p>"},
        Case{"ParagraphBottomNull", R"({"type":"paragraph","bottom":null})", "<p class=\"quv-bottom\"></p>"},
        Case{"ParagraphIndentBeatsBottom", R"({"type":"paragraph","indent":1,"bottom":2})",
             "<p class=\"quv-indent\" style=\"--quv-indent:1;\"></p>"},
        Case{"PageBreakNullVariant", R"({"type":"pagebreak","variant":null})",
             "<div class=\"quv-pagebreak\" role=\"presentation\"></div>"},
        Case{"EmMarkDoubleQuote", R"({"type":"em","mark":"\"","children":[{"type":"text","value":"a"}]})",
             "<span class=\"quv-em\" style=\"--quv-em:&quot;\\&quot;&quot;;\">a</span>"},
        Case{"EmMarkBackslash", R"({"type":"em","mark":"\\"})",
             "<span class=\"quv-em\" style=\"--quv-em:&quot;\\\\&quot;;\"></span>"},
        Case{"EmMarkNotAString", R"({"type":"em","mark":1})",
             "<span class=\"quv-em\" style=\"--quv-em:&quot;﹅&quot;;\"></span>"},
        Case{"KernWithoutAmount", R"({"type":"kern"})", "<span class=\"quv-kern\" style=\"--quv-kern:;\"></span>"},
        Case{"CodeLangNotAString", R"({"type":"code","lang":null,"value":"x"})", "<pre><code>x</code></pre>"},
        Case{"LinkWithoutKeys", R"({"type":"link","title":2})", "<a href=\"\"></a>"},
        Case{"ImageWithoutKeys", R"({"type":"image","title":"t"})", "<img src=\"\" alt=\"\">"},
        Case{"TextValueNotAString", R"({"type":"text","value":5})", ""},
        Case{"Root", R"({"type":"root","children":[{"type":"text","value":"<"}]})", "&lt;"},
        Case{"TypeIsCaseSensitive", R"({"type":"Paragraph","children":[{"type":"text","value":"a"}]})", "a"},
        Case{"TypeNotAString", R"({"type":1,"children":[{"type":"thematicBreak"}]})", "<hr>"},
        Case{"NotAnObject", R"("text")", ""},
        Case{"ChildrenNotAnArray", R"({"type":"strong","children":{"type":"text","value":"a"}})", "<strong></strong>"},
        Case{"RowOutsideTable", R"({"type":"tableRow","children":[{"type":"tableCell","children":[]}]})",
             "<tr><td></td></tr>"},
        Case{"TableWithoutRows", R"({"type":"table","align":["left"]})", "<table></table>"},
        Case{"TableRowsAndCellsUntested", R"({"type":"table","children":[{"children":[{"type":"text","value":"h"}]},)"
                                          R"({"children":[{"children":[{"type":"text","value":"c"}]}]}]})",
             "<table><thead><tr><th scope=\"col\"></th></tr></thead><tbody><tr><td>c</td></tr></tbody></table>"},
        Case{"FootnoteDefinitionInsideWritesNothing", R"({"type":"footnoteDefinition","children":[{"type":"text","value":"a"}]})",
             ""},
        Case{"FootnoteReferenceWithoutKeys", R"({"type":"footnoteReference"})",
             "<sup class=\"footnote-ref\"><a href=\"#user-content-fn-\" id=\"user-content-fnref-\" "
             "data-footnote-ref=\"\" aria-describedby=\"footnote-label\"></a></sup>"},
        Case{"RubyWithoutReading", R"({"type":"ruby","base":"a&"})",
             "<ruby class=\"quv-ruby\">a&amp;<rp>（</rp><rt></rt><rp>）</rp></ruby>"},
        Case{"RubyGroupReadingNotAString", R"({"type":"ruby","base":"a","ruby":{"value":3}})",
             "<ruby class=\"quv-ruby\">a<rp>（</rp><rt></rt><rp>）</rp></ruby>"},
        Case{"SplitRubyDropsExtraReadings", R"({"type":"ruby","base":"ab","ruby":{"value":["x",1,"z"]}})",
             "<ruby class=\"quv-ruby\">a<rp>（</rp><rt>x</rt><rp>）</rp>b<rp>（</rp><rt></rt><rp>）</rp></ruby>"},
        Case{"SplitRubyDropsExtraClusters", R"({"type":"ruby","base":"e\u0301fg","ruby":{"value":["<"]}})",
             "<ruby class=\"quv-ruby\">e\u0301<rp>（</rp><rt>&lt;</rt><rp>）</rp></ruby>"},
        Case{"SplitRubyEmptyBase", R"({"type":"ruby","ruby":{"value":["x"]}})", "<ruby class=\"quv-ruby\"></ruby>"}),
    case_name);

TEST(HtmlEscaping, EscapesEachCharacterOnce) {
  // Each character is escaped once, so an existing &amp; becomes &amp;amp;, and the apostrophe is
  // left as it is.
  EXPECT_EQ(escape_html("&amp;<a href=\"x\">'</a>"), "&amp;amp;&lt;a href=&quot;x&quot;&gt;'&lt;/a&gt;");
  EXPECT_EQ(escape_html(""), "");
  EXPECT_EQ(escape_css_string("a\\\"b'"), "a\\\\\\\"b'");
}

// Each special character, and the bytes next to them in value, at every place in long runs of
// plain text; bytes of any value besides the four pass through, invalid UTF-8 included.
TEST(HtmlEscaping, FindsSpecialCharactersAtEveryPlaceInLongRuns) {
  const std::pair<char, std::string_view> escaped[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};
  // The length 17 keeps the embedded NUL byte, and a three-byte sequence follows; escape_html must
  // leave every one of these bytes as it is.
  const std::string plain = std::string("%'=;?![\x00\x01\x1f\x7f\x80\xa2\xa6\xbc\xbe\xff", 17) + "\xe6\xbc\xa2";
  for (std::string_view filler : {"a", "\xe6\xbc\xa2"}) {
    std::string run;
    while (run.size() < 40) run += filler;
    // at runs up to run.size() inclusive, so the special byte is also placed after the whole run,
    // and with the multibyte filler it also lands inside a sequence.
    for (size_t at = 0; at <= run.size(); ++at) {
      for (const auto& [special, entity] : escaped) {
        // A second special byte after the run, then the plain tail, checks that scanning goes on
        // past the first match and stops at the end.
        const std::string text = run.substr(0, at) + special + run.substr(at) + special + plain;
        EXPECT_EQ(escape_html(text), run.substr(0, at) + std::string(entity) + run.substr(at) + std::string(entity) + plain)
            << at;
      }
    }
  }
}

}  // namespace
}  // namespace quv
