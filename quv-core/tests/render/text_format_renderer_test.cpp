#include "render/text_format_renderer.h"

#include "operations.h"
#include "parse/comments/comments.h"
#include "parse/parse_driver.h"
#include "render/note_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quv {
namespace {

// Headings, indented and bottom-aligned paragraphs, ruby, emphasis dots, a line break, a
// footnote, lists, a quote, code, a table, a blank line, a page break and a thematic break.
constexpr std::string_view DOCUMENT =
    "## 見出し\n"
    "\n"
    "本文{漢字|かんじ}と《《強調》》、改行[[br]]あり[^n]。\n"
    "\n"
    "[[indent:2]]\n"
    "字下げ（注）\n"
    "\n"
    "[[bottom]]\n"
    "地付き\n"
    "\n"
    "- 項目\n"
    "- [x] 済み\n"
    "\n"
    "5. 一\n"
    "6. 二\n"
    "\n"
    "> 引用(a)\n"
    "\n"
    "```txt\n"
    "code（《※\n"
    "```\n"
    "\n"
    "| 表 | b |\n"
    "|---|---|\n"
    "| c | d |\n"
    "\n"
    "[[blank]]\n"
    "\n"
    "[[pagebreak]]\n"
    "\n"
    "***\n"
    "\n"
    "[^n]: 注の本文\n";

struct FormatCase {
  TextFormat format;
  std::string_view expected;
};

TEST(RenderTextFormat, WholeDocumentInEveryFormat) {
  const FormatCase cases[] = {
      {TextFormat::Txt,
       "見出し\n@本文漢字と強調、改行\nあり。\n@\u3000\u3000字下げ（注）\n@地付き\n@- 項目\n@- 済み\n@1. 一\n@2. 二\n"
       "@引用(a)\ncode（《※\n表\tb\nc\td\n\n\n――――――"},
      {TextFormat::TxtRuby,
       "見出し\n@本文{漢字|かんじ}と強調、改行\nあり。\n@\u3000\u3000字下げ（注）\n@地付き\n@- 項目\n@- 済み\n@1. 一\n"
       "@2. 二\n@引用(a)\ncode（《※\n表\tb\nc\td\n\n\n――――――"},
      {TextFormat::Narou,
       "見出し\n@本文｜漢字《かんじ》と｜強《・》｜調《・》、改行\nあり［注1］。\n@\u3000\u3000字下げ｜（注）\n@地付き\n"
       "@- 項目\n@- 済み\n@1. 一\n@2. 二\n@引用|(a)\ncode｜（《※\n表\tb\nc\td\n\n\n――――――\n\nFootnotes\n1. 注の本文"},
      {TextFormat::Kakuyomu,
       "見出し\n@本文｜漢字《かんじ》と《《強調》》、改行\nあり［注1］。\n@\u3000\u3000字下げ（注）\n@地付き\n@- 項目\n"
       "@- 済み\n@1. 一\n@2. 二\n@引用(a)\ncode（｜《※\n表\tb\nc\td\n\n\n――――――\n\nFootnotes\n1. 注の本文"},
      {TextFormat::Aozora,
       "見出し［＃「見出し」は中見出し］\r\n@本文｜漢字《かんじ》と［＃傍点］強調［＃傍点終わり］、改行\r\nあり（注1）。\r\n"
       "@［＃２字下げ］字下げ（注）\r\n@［＃地付き］地付き\r\n@- 項目\r\n@- 済み\r\n@1. 一\r\n@2. 二\r\n@引用(a)\r\n"
       "code（※［＃始め二重山括弧、1-1-52］※［＃米印、1-2-8］\r\n表\tb\r\nc\td\r\n\r\n［＃改ページ］\r\n――――――\r\n\r\n"
       "Footnotes\r\n1. 注の本文"},
      {TextFormat::Note,
       "### 見出し\n\n@本文｜漢字《かんじ》と強調、改行\nあり［注1］。\n\n@\u3000\u3000字下げ（注）\n\n@地付き\n\n"
       "- 項目\n- [x] 済み\n\n5. 一\n6. 二\n\n> 引用(a)\n\n```txt\ncode（《※\n```\n\n表\tb\nc\td\n\n\n\n---\n\n---\n\n"
       "---\n\n注\n1. 注の本文"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_text_format(DOCUMENT, c.format, "@"), c.expected) << int(c.format);
}

TEST(RenderTextFormat, NoteIsTheNoteDocument) {
  const std::string_view source = "# a\n\n[[indent:1]]\nb[^x]\n\n[^x]: c\n";
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  EXPECT_EQ(render_text_format(source, TextFormat::Note, "p"), render_note_document(document, "p"));
}

TEST(RenderTextFormat, EmptySourceAndCommentsGiveNoLines) {
  for (TextFormat format : {TextFormat::Txt, TextFormat::TxtRuby, TextFormat::Narou, TextFormat::Kakuyomu,
                            TextFormat::Aozora, TextFormat::Note}) {
    EXPECT_EQ(render_text_format("", format, "@"), "") << int(format);
    EXPECT_EQ(render_text_format("<!-- c -->\n\na\n", format, ""), "a") << int(format);
  }
}

struct SourceCase {
  std::string_view source;
  TextFormat format;
  std::string_view expected;
};

void expect_renders(const SourceCase& c) {
  EXPECT_EQ(render_text_format(c.source, c.format, ""), c.expected) << c.source << " in format " << int(c.format);
}

TEST(RenderTextFormat, AozoraHeadingSizes) {
  const SourceCase cases[] = {
      // One level: 中. Two levels: 大 and 中, whatever the depths.
      {"# a\n\n# b", TextFormat::Aozora, "a［＃「a」は中見出し］\r\nb［＃「b」は中見出し］"},
      {"#### a\n\n## b", TextFormat::Aozora, "a［＃「a」は中見出し］\r\nb［＃「b」は大見出し］"},
      // Four levels: the fourth is a plain line, and a note about lower headings ends the text.
      {"# a\n\n## b\n\n### c\n\n#### d", TextFormat::Aozora,
       "a［＃「a」は大見出し］\r\nb［＃「b」は中見出し］\r\nc［＃「c」は小見出し］\r\nd\r\n\r\n"
       "※小見出しよりもさらに下位の見出しには、注記しませんでした。"},
      // Emphasis dots, or a reserved character in the bare text: opening and closing notes.
      {"# 《《a》》b", TextFormat::Aozora, "［＃中見出し］［＃傍点］a［＃傍点終わり］b［＃中見出し終わり］"},
      {"# a※", TextFormat::Aozora, "［＃中見出し］a※［＃米印、1-2-8］［＃中見出し終わり］"},
      // The quoting note names the bare text: the ruby base, without its reading.
      {"# {漢|かん}^12^", TextFormat::Aozora, "｜漢《かん》12［＃「12」は縦中横］［＃「漢12」は中見出し］"},
      // A heading in a quote sizes by the top-level depths only.
      {"> ## a\n\n# b", TextFormat::Aozora, "a\r\nb［＃「b」は中見出し］"},
      {"> # a\n\n# b", TextFormat::Aozora, "a［＃「a」は中見出し］\r\nb［＃「b」は中見出し］"},
      {"> # a", TextFormat::Aozora, "a"},
      // Other formats write the heading text alone, with no note about levels.
      {"# a\n\n## b\n\n### c\n\n#### 《《d》》", TextFormat::Narou, "a\nb\nc\n｜d《・》"},
  };
  for (const auto& c : cases) expect_renders(c);
}

TEST(RenderTextFormat, ParagraphNotes) {
  const SourceCase cases[] = {
      {"[[bottom:12]]\na", TextFormat::Aozora, "［＃地から１２字上げ］a"},
      {"[[bottom]]\na", TextFormat::Aozora, "［＃地付き］a"},
      {"[[indent:10]]\na", TextFormat::Aozora, "［＃１０字下げ］a"},
      {"[[bottom:12]]\na", TextFormat::Kakuyomu, "a"},
      {"[[indent:3]]\na", TextFormat::TxtRuby, "\u3000\u3000\u3000a"},
      // A break inside a paragraph ends its line with CR LF in aozora only.
      {"a  \nb", TextFormat::Aozora, "a\r\nb"},
      {"a  \nb", TextFormat::Txt, "a\nb"},
  };
  for (const auto& c : cases) expect_renders(c);
}

TEST(RenderTextFormat, ListsQuotesCodeAndBreaks) {
  const SourceCase cases[] = {
      // Every paragraph of an item gets a marker; an empty item gives no line; nested lists
      // follow flat and number from 1; other children of an item are blocks of their own.
      {"- a\n\n  b\n-\n- c\n\n  3. d\n  4. e\n\n  ```\n  k（\n  ```", TextFormat::Narou,
       "- a\n- b\n- c\n1. d\n2. e\nk｜（"},
      {"1. a\n1. b\n\n   > c", TextFormat::Txt, "1. a\n2. b\nc"},
      {"- > a\n  >\n  > b", TextFormat::Txt, "a\nb"},
      // Code: one line per value line, escaped per format; an empty code gives no line.
      {"```\n(a\n\nb\n```", TextFormat::Narou, "|(a\n\nb"},
      {"```\n```\n\nx", TextFormat::Txt, "x"},
      {"    ＃", TextFormat::Aozora, "※［＃井げた、1-1-84］"},
      // Breaks and page breaks.
      {"a\n\n[[pagebreak:left]]\n\n[[pagebreak:right]]\n\n[[pagebreak]]", TextFormat::Aozora,
       "a\r\n［＃改丁］\r\n［＃改見開き］\r\n［＃改ページ］"},
      {"a\n\n[[pagebreak:left]]\n\nb", TextFormat::Kakuyomu, "a\n\nb"},
      {"a\n\n---\n\nb", TextFormat::TxtRuby, "a\n――――――\nb"},
      // A soft break of a CR LF source stays one CR LF in aozora, not CR CR LF.
      {"a\r\nb\r\n\r\nc", TextFormat::Aozora, "a\r\nb\r\nc"},
      // Raw HTML blocks and definitions add no lines.
      {"<div>\nx\n</div>\n\n[d]: /u\n\na", TextFormat::Txt, "a"},
  };
  for (const auto& c : cases) expect_renders(c);
}

TEST(RenderTextFormat, FootnoteSection) {
  const SourceCase cases[] = {
      // txt and txt-ruby drop the references and write no section.
      {"a[^1]\n\n[^1]: n", TextFormat::Txt, "a"},
      {"a[^1]\n\n[^1]: n", TextFormat::TxtRuby, "a"},
      // Paragraphs joined by one space, other blocks left out.
      {"a[^1][^2]\n\n[^1]: n\n\n    m\n\n    - l\n\n[^2]:\n    ```\n    k\n    ```", TextFormat::Kakuyomu,
       "a［注1］［注2］\n\nFootnotes\n1. n m\n2. "},
      // A definition inside a quote is not collected: its reference is number 0, and the
      // section lists only the top-level definition.
      {"a[^x]\n\n> [^x]: q\n\n[^y]: 《《b》》", TextFormat::Aozora,
       "a（注0）\r\n\r\nFootnotes\r\n1. ［＃傍点］b［＃傍点終わり］"},
      {"a[^x]\n\n> [^x]: q", TextFormat::Narou, "a［注0］"},
  };
  for (const auto& c : cases) expect_renders(c);
}

std::string block_lines(std::string_view node_json, TextFormat format, const HeadingLevels& levels = {}) {
  const Json node = Json::parse(node_json);
  TextLines lines;
  text_format_block(node, format, "@", {}, levels, lines);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out.append(lines[i]).append("|");
  return out;
}

TEST(TextFormatBlock, HandBuiltNodes) {
  struct NodeCase {
    std::string_view node;
    TextFormat format;
    std::string_view lines;  // each line followed by "|"
  };
  const NodeCase cases[] = {
      // Both notes: bottom wins in aozora; other formats use indent only.
      {R"({"type":"paragraph","indent":2,"bottom":0,"children":[{"type":"text","value":"a"}]})", TextFormat::Aozora,
       "@［＃地付き］a|"},
      {R"({"type":"paragraph","indent":2,"bottom":0,"children":[{"type":"text","value":"a"}]})", TextFormat::Narou,
       "@\u3000\u3000a|"},
      // Counts that are not non-negative integers read as absent.
      {R"({"type":"paragraph","indent":0,"children":[{"type":"text","value":"a"}]})", TextFormat::Aozora, "@a|"},
      {R"({"type":"paragraph","indent":-1,"bottom":1.5,"children":[]})", TextFormat::Aozora, "@|"},
      {R"({"type":"paragraph","indent":"2"})", TextFormat::Txt, "@|"},
      // An aozora heading without a valid depth counts as depth 3.
      {R"({"type":"heading","children":[{"type":"text","value":"h"}]})", TextFormat::Aozora, "h［＃「h」は中見出し］|"},
      {R"({"type":"heading","depth":"3","children":[{"type":"text","value":"h"}]})", TextFormat::Aozora,
       "h［＃「h」は中見出し］|"},
      // A row without cells is an empty line; a code value with CR LF line ends loses the CR.
      {R"({"type":"table","children":[{"type":"tableRow"},{"type":"tableRow","children":[{"type":"tableCell"},{"type":"tableCell"}]}]})",
       TextFormat::Txt, "|\t|"},
      {R"({"type":"code","value":"a\r\nb\r\n"})", TextFormat::Txt, "a|b|"},
      {R"({"type":"code"})", TextFormat::Txt, ""},
      // A line break inside a paragraph stays inside its one line.
      {R"({"type":"blockquote","children":[{"type":"paragraph","children":[{"type":"text","value":"a"},{"type":"break"}]},{"type":"blank"},{"type":"paragraph"}]})",
       TextFormat::Txt, "@a\n||@|"},
      // A list whose "ordered" is not true is a bullet list; every item counts for numbering.
      {R"({"type":"list","ordered":1,"children":[{"type":"listItem","children":[{"type":"paragraph"}]}]})",
       TextFormat::Txt, "@- |"},
      {R"({"type":"list","ordered":true,"children":[{},{"children":[{"type":"paragraph"}]}]})", TextFormat::Txt,
       "@2. |"},
      {R"({"type":"pagebreak","variant":null})", TextFormat::Aozora, "［＃改ページ］|"},
      {R"({"type":"math","value":"x"})", TextFormat::Txt, ""},
      {R"({"children":[{"type":"paragraph"}]})", TextFormat::Txt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(block_lines(c.node, c.format, {3}), c.lines) << c.node;
}

// A large document's runs of top-level nodes, rendered on several threads, give the text of
// one thread in every format: with nodes that add no line, empty lines, lines that end in a
// CR or hold line feeds (each CR LF once in aozora) and footnotes numbered across runs.
TEST(RenderTextFormat, ALargeDocumentGivesTheTextOfOneThread) {
  const char* const kinds[] = {
      R"({"type":"definition"})",
      R"({"type":"blank"})",
      R"({"type":"paragraph","children":[{"type":"text","value":"p\r"}]})",
      R"({"type":"paragraph","children":[{"type":"text","value":"\na\r\nb\n"},{"type":"break"}]})",
      R"({"type":"paragraph","children":[]})",
      R"({"type":"code","value":"c\r\n\rd"})",
      R"({"type":"footnoteDefinition","identifier":"f","children":[{"type":"paragraph","children":[{"type":"text","value":"n"}]}]})",
      R"({"type":"paragraph","children":[{"type":"footnoteReference","identifier":"f"},{"type":"text","value":"（《※"}]})",
      R"({"type":"heading","depth":2,"children":[{"type":"text","value":"h"}]})"};
  for (const size_t leading_silent : {size_t{0}, size_t{64}, size_t{200}}) {
    Document small{.span = {0, 1}, .frontmatter = std::nullopt, .children = Json::array_t(leading_silent, Json::parse(kinds[0]))};
    for (size_t i = 0; i < 5000; ++i) small.children.push_back(Json::parse(kinds[(i * 7 + i / 13) % std::size(kinds)]));
    Document large = small;
    large.span = {0, 1u << 20};
    for (const TextFormat format : {TextFormat::Txt, TextFormat::TxtRuby, TextFormat::Narou, TextFormat::Kakuyomu,
                                    TextFormat::Aozora, TextFormat::Note}) {
      const std::string one_thread = render_text_format_document(small, format, "@");
      EXPECT_EQ(render_text_format_document(large, format, "@"), one_thread)
          << leading_silent << " " << static_cast<int>(format);
      if (format == TextFormat::Aozora) {
        EXPECT_EQ(one_thread.find("\r\r\n"), std::string::npos);
      }
    }
  }
}

// Lines joined with CR LF: an LF inside a line gets a CR unless one comes before it, and the
// lines of another TextLines come after these as if added here.
TEST(TextLines, CrLfLineEnds) {
  struct Case {
    std::vector<std::string> lines;
    std::string_view text;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"", ""}, "\r\n"},
      {{"\n"}, "\r\n"},
      {{"a\r", "b"}, "a\r\nb"},
      {{"a\r\nb\n\nc", "\rd\n"}, "a\r\nb\r\n\r\nc\r\n\rd\r\n"},
  };
  for (const Case& c : cases) {
    TextLines added(true);
    for (const std::string& line : c.lines) added.add().append(line);
    EXPECT_EQ(std::move(added).take(), c.text);
    // The same lines split at every point between two TextLines.
    for (size_t split = 0; split <= c.lines.size(); ++split) {
      TextLines first(true);
      TextLines second(true);
      for (size_t i = 0; i < c.lines.size(); ++i) (i < split ? first : second).add().append(c.lines[i]);
      first.append(std::move(second));
      EXPECT_EQ(std::move(first).take(), c.text) << split;
    }
  }
}

TEST(HeadingLevels, DistinctTopLevelDepthsAscending) {
  const Json nodes = Json::parse(R"([
      {"type":"heading","depth":3},{"type":"heading","depth":1},{"type":"heading","depth":3},
      {"type":"heading","depth":-1},{"type":"heading","depth":"2"},{"type":"heading"},
      {"type":"blockquote","children":[{"type":"heading","depth":5}]},{"type":"paragraph","depth":4}])");
  EXPECT_EQ(heading_levels(nodes.get<Json::array_t>()), (HeadingLevels{1, 3}));
}

TEST(FullwidthDigits, EveryDigit) {
  EXPECT_EQ(fullwidth_digits(0), "０");
  EXPECT_EQ(fullwidth_digits(12), "１２");
  EXPECT_EQ(fullwidth_digits(1234567890), "１２３４５６７８９０");
  EXPECT_EQ(fullwidth_digits(UINT64_MAX), "１８４４６７４４０７３７０９５５１６１５");
}

}  // namespace
}  // namespace quv
