#include "render/note_format.h"

#include "parse/comments/comments.h"
#include "parse/parse_driver.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

std::string note(std::string_view source, std::string_view prefix = "") {
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  return render_note_document(document, prefix);
}

struct SourceCase {
  std::string_view source;
  std::string_view expected;
};

void expect_notes(std::initializer_list<SourceCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(note(c.source), c.expected) << c.source;
}

TEST(NoteDocument, IndentPrefixGoesBeforeTopLevelParagraphsOnly) {
  EXPECT_EQ(note("[[indent:2]]\na\n\n# h\n\n- b\n\n> c\n\n|t|\n|-|\n|u|", "@"),
            "@\u3000\u3000a\n\n## h\n\n- b\n\n> c\n\nt\nu");
  EXPECT_EQ(note("- a\n\n  b", "@"), "- a\n  b");
  EXPECT_EQ(note("[[bottom:3]]\na", "@"), "@a");
}

TEST(NoteDocument, Headings) {
  expect_notes({
      {"# a", "## a"},
      {"## a\n\n###### b", "### a\n\n### b"},
      // Bold and strike lose their markers in a heading, and keep them elsewhere.
      {"# **a**~~b~~c", "## abc"},
      {"a **b**。~~c~~d", "a **b** 。~~c~~ d"},
      {"> **b**", "> **b** "},
  });
}

TEST(NoteDocument, BlocksAndTheirSeparators) {
  expect_notes({
      {"", ""},
      {"a\n\nb", "a\n\nb"},
      // Line ends are LF only, whatever the source's.
      {"a\r\nb\r\n\r\n```\r\nc\r\n```\r\n\r\nd\re", "a\nb\n\n```\nc\n```\n\nd\ne"},
      // A blank line is an empty block; page breaks and thematic breaks are rules.
      {"a\n\n[[blank]]\n\nb", "a\n\n\n\nb"},
      {"a\n\n[[pagebreak:right]]\n\n***\n\nb", "a\n\n---\n\n---\n\nb"},
      // Definitions contribute no block at all.
      {"a\n\n[d]: /u\n\nb", "a\n\nb"},
      {"[d]: /u", ""},
      // Raw HTML blocks become html code; inline HTML passes through as text.
      {"<div>\nx\n</div>", "```html\n<div>\nx\n</div>\n```"},
      {"a <b>c</b>", "a <b>c</b>"},
      // A table's header row is a row like any other.
      {"| a | b |\n|:-|-:|\n| c | |", "a\tb\nc\t"},
  });
}

TEST(NoteDocument, Code) {
  expect_notes({
      {"```js\nx\n```", "```js\nx\n```"},
      {"```\n```", "```\n\n```"},
      {"```\na`````b\n```", "``````\na`````b\n``````"},
      {"````mermaid\n```\n````", "````\n```\n````"},
      {"```mermaid\nA\n```", "```mermaid\nA\n```"},
      {"    a\n    b", "```\na\nb\n```"},
  });
}

TEST(NoteDocument, Blockquotes) {
  expect_notes({
      {"> a\n>\n> b", "> a\n> \n> b"},
      {"> a\n>\n> > b", "> a\n> \n> > b"},
      {"> - a\n>   - b", "> - a\n>   - b"},
      {"> ```\n> x\n>\n> y\n> ```", "> ```\n> x\n> \n> y\n> ```"},
      {">", ""},
  });
}

TEST(NoteDocument, Lists) {
  expect_notes({
      {"-", "- "},
      {"- a\n-\n- b", "- a\n- \n- b"},
      {"- [x] a\n- [ ] b", "- [x] a\n- [ ] b"},
      {"3. a\n4. b\n5. c", "3. a\n4. b\n5. c"},
      // An item that begins with a block other than a paragraph writes its marker line
      // first; later blocks take the child indent, line by line.
      {"- ```\n  x\n  ```\n\n  b", "- \n  ```\n  x\n  ```\n  b"},
      {"- a\n\n  > q\n  >\n  > r", "- a\n  > q\n  > \n  > r"},
      {"- - a", "- \n  - a"},
      {"1. a\n   - b\n\n     c\n   - d", "1. a\n  - b\n    c\n  - d"},
      // A line break in an item's first paragraph stays in its text.
      {"- a  \n  b", "- a\nb"},
      // Six levels: indentation stops growing at eight spaces.
      {"- a\n  - b\n    - c\n      - d\n        - e\n          - f\n            - g",
       "- a\n  - b\n    - c\n      - d\n        - e\n        - f\n        - g"},
  });
}

TEST(NoteDocument, Inlines) {
  expect_notes({
      {"{漢字|かんじ}{漢字|かん.じ}", "｜漢字《かんじ》｜漢字《かんじ》"},
      {"^12^[[kern:0.1em:k]][[warichu:w]]《《e》》[[em:●:f]]*i*", "12kwefi"},
      {"`a`", "a"},
      {"![alt](/i.png)![](/j.png)![x]()", "画像: alt (/i.png)画像:  (/j.png)画像: x"},
      // Links: the address once for an autolink, otherwise text, address and title.
      {"https://example.com", "https://example.com"},
      {"<https://example.com>", "https://example.com"},
      {"[a](/u)", "a (/u)"},
      {"[a](/u \"T\")", "a (/u) — T"},
      {"[/u](/u \"T\")", "/u (/u) — T"},
      {"[a](/u \"T\nU\")", "a (/u)"},
      {"[a]()", "a"},
      // Only the link's own text is compared with its address.
      {"/u[/u](/u) x <https://example.com>", "/u/u x https://example.com"},
      {"[a][r]\n\n[r]: /u", "a"},
      {"![a][r]\n\n[r]: /u", ""},
  });
}

TEST(NoteDocument, Footnotes) {
  expect_notes({
      // Numbered in the order of the definitions; paragraphs joined by one space.
      {"a[^1]b[^2]\n\n[^2]: y\n\n[^1]: x\n\n    z",
       "a［注2］b［注1］\n\n---\n\n注\n1. y\n2. x z"},
      // A definition nested in a quote is no entry of the list: its reference is number 0,
      // and the quote, left without output, is an empty block.
      {"a[^q]\n\n> [^q]: n", "a［注0］\n\n"},
      {"# h[^1]\n\n> q[^1]\n\n[^1]: ```\n    k\n    ```", "## h［注1］\n\n> q［注1］\n\n---\n\n注\n1. ```\nk\n```"},
  });
}

// Nodes the parser never makes: math, ill-typed keys and types without a rule.
struct NodeCase {
  std::string_view node;
  NoteContext context;
  std::optional<std::string_view> expected;
};

TEST(NoteFormatBlock, HandBuiltNodes) {
  const NodeCase cases[] = {
      {R"({"type":"math","value":"x^2"})", NoteContext::Body, "$$\nx^2\n$$"},
      {R"({"type":"paragraph","children":[{"type":"inlineMath","value":"x"}]})", NoteContext::Body, "p$${x}$$"},
      {R"({"type":"paragraph","children":[{"type":"inlineMath","value":"x"}]})", NoteContext::Quote, "px"},
      {R"({"type":"heading","depth":2,"children":[{"type":"inlineMath","value":"x"}]})", NoteContext::Body, "### x"},
      {R"({"type":"blockquote","children":[{"type":"math","value":"m"}]})", NoteContext::Body, "> $$\n> m\n> $$"},
      // Counts read with defaults: an ill-typed depth is "##", depth 0 "###"; an ill-typed
      // indent is no indent.
      {R"({"type":"heading","depth":"1"})", NoteContext::Body, "## "},
      {R"({"type":"heading","depth":0})", NoteContext::Body, "### "},
      {R"({"type":"paragraph","indent":-2,"children":[{"type":"text","value":"a"}]})", NoteContext::Body, "pa"},
      {R"({"type":"paragraph","indent":0})", NoteContext::Body, "p"},
      // An item's box only for a boolean "checked"; an ill-typed start is 1; an ordered
      // flag that is not true makes a bullet list; every child is an item.
      {R"({"type":"list","ordered":true,"start":-4,"children":[{"checked":"yes"},{"type":"x","checked":false}]})",
       NoteContext::Body, "1. \n2. [ ] "},
      {R"({"type":"list","ordered":"true","children":[{"children":[{"type":"thematicBreak"}]}]})", NoteContext::Body,
       "- \n  ---"},
      // An item whose children all give nothing writes its marker line only.
      {R"({"type":"list","children":[{"children":[{"type":"definition"},{"type":"x"}]}]})", NoteContext::Body, "- "},
      {R"({"type":"list","children":[]})", NoteContext::Body, ""},
      {R"({"type":"code","lang":1,"value":"a"})", NoteContext::Body, "```\na\n```"},
      {R"({"type":"table","children":[{"type":"tableRow"},{"type":"tableRow"}]})", NoteContext::Body, "\n"},
      {R"({"type":"blockquote"})", NoteContext::Body, ""},
      // Types without a rule give their inline children, or nothing without children.
      {R"({"type":"custom","children":[{"type":"strong","children":[{"type":"text","value":"s"}]}]})",
       NoteContext::Heading, "s"},
      {R"({"children":[{"type":"text","value":"t"}]})", NoteContext::Body, "t"},
      {R"({"type":"custom","children":[]})", NoteContext::Body, std::nullopt},
      {R"({"type":"footnoteDefinition","children":[{"type":"paragraph"}]})", NoteContext::Body, std::nullopt},
      {R"("text")", NoteContext::Body, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto block = note_format_block(Json::parse(c.node), "p", {}, c.context);
    EXPECT_EQ(block, c.expected) << c.node;
  }
}

TEST(NoteInline, HandBuiltNodes) {
  const NodeCase cases[] = {
      {R"({"type":"ruby","base":"漢","ruby":{"type":"split","value":["か",1,"ん"]}})", NoteContext::Body, "｜漢《かん》"},
      {R"({"type":"ruby","base":"a|b","ruby":{"value":"x"}})", NoteContext::Body, "a|b"},
      {R"({"type":"ruby","base":"漢"})", NoteContext::Body, "漢"},
      {R"({"type":"footnoteReference"})", NoteContext::Heading, "［注0］"},
      {R"({"type":"delete","children":[{"type":"text","value":"d"}]})", NoteContext::Quote, "~~d~~ "},
      {R"({"type":"link","url":"","title":"T","children":[]})", NoteContext::Body, " — T"},
      {R"({"type":"link","url":"/u","title":7,"children":[{"type":"text","value":"/u"}]})", NoteContext::Body, "/u"},
      {R"({"type":"image","url":3})", NoteContext::Body, "画像: "},
      {R"({"type":"text","value":null})", NoteContext::Body, ""},
      {R"({"type":"imageReference","alt":"a"})", NoteContext::Body, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(note_inline(Json::parse(c.node), {}, c.context), *c.expected) << c.node;
}

TEST(NoteCodeBlock, FenceAndLanguage) {
  struct Case {
    std::string_view code;
    std::optional<std::string_view> language;
    std::string_view expected;
  };
  const Case cases[] = {
      {"x", std::nullopt, "```\nx\n```"},
      {"x\n", "py", "```py\nx\n```"},
      {"", "", "```\n\n```"},
      {"``", "a", "```a\n``\n```"},
      {"a```b", "a", "````a\na```b\n````"},
      {"a```b", "mermaid", "````\na```b\n````"},
      {"a``b", "mermaid", "```mermaid\na``b\n```"},
      {"x", "Mermaid", "```Mermaid\nx\n```"},
      {"x", "a b", "```\nx\n```"},
      {"x", "a\tb", "```\nx\n```"},
      {"x", "a\rb", "```\nx\n```"},
      {"x", "a\nb", "```\nx\n```"},
      {"x", "a`b", "```\nx\n```"},
      {"x", "c++", "```c++\nx\n```"},
  };
  for (const auto& c : cases) EXPECT_EQ(note_code_block(c.code, c.language), c.expected) << c.code;
}

TEST(LongestBacktickRun, Runs) {
  const std::pair<std::string_view, size_t> cases[] = {
      {"", 0}, {"abc", 0}, {"`", 1}, {"a``b`", 2}, {"`a```", 3}, {"``````", 6}, {"`` ```` `", 4},
  };
  for (const auto& [text, run] : cases) EXPECT_EQ(longest_backtick_run(text), run) << text;
}

TEST(SplitTextLines, CutsAtLineFeeds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_text_lines(""), Lines{});
  EXPECT_EQ(split_text_lines("\n"), Lines{""});
  EXPECT_EQ(split_text_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_text_lines("a\n\nb\r"), (Lines{"a", "", "b\r"}));
  EXPECT_EQ(split_text_lines("\r\n\r\n"), (Lines{"", ""}));
}

TEST(NoteTextLiteral, Unchanged) { EXPECT_EQ(note_text_literal("(a)《b》｜※"), "(a)《b》｜※"); }

}  // namespace
}  // namespace quv
