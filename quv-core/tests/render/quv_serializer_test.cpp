/*
 * Checks that serialize_quv rewrites QUV source into one normal form of QUV text, and that
 * serialize_block and serialize_inline write hand-built JSON nodes as expected. check_sources runs
 * serialize_quv twice, so each case tests the first output and also what that output becomes when
 * it is read back. check_nodes skips the parser: it hands each parsed node straight to a writer
 * with a chosen prefix, so it can reach keys that are missing, mistyped or out of range. The
 * large-document test builds Documents by hand and compares two spans over the same children.
 */
#include "operations.h"
#include "render/quv_serializer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace quv {
namespace {

// One serialize_quv case; when again is null, the second pass must reproduce expected exactly.
struct SourceCase {
  std::string source;
  std::string expected;
  // The output serialized once more; null when the output is already its own normal form.
  const char* again = nullptr;
};

// node is JSON text for Json::parse, and expected is the whole text the writer appends to an empty
// string.
struct NodeCase {
  const char* node;
  const char* expected;
};

// Writes each node with `write(node, out)` and compares the text.
template <typename WriteFn>
void check_nodes(const std::vector<NodeCase>& cases, WriteFn write) {
  for (const auto& c : cases) {
    // A fresh string for each case, so one case's output cannot run into the next.
    std::string out;
    write(Json::parse(c.node), out);
    EXPECT_EQ(out, c.expected) << c.node;
  }
}

void check_sources(const std::vector<SourceCase>& cases) {
  for (const auto& c : cases) {
    // First pass: the source must give expected exactly.
    const std::string out = serialize_quv(c.source);
    EXPECT_EQ(out, c.expected) << "source: " << c.source;
    // Second pass over the output: with {">\n\nb", "\nb\n", "b\n"}, the empty quote leaves a
    // leading blank line, and reading "\nb\n" back drops it to give "b\n".
    EXPECT_EQ(serialize_quv(out), c.again ? std::string(c.again) : c.expected) << "source: " << c.source;
  }
}

// Front matter gets a blank line after its closing fence, CR LF line ends between blocks become
// LF, and a final LF is always added, while the CR of "a\r\nb" stays inside the paragraph's line.
TEST(QuvSerializer, DocumentFrontMatterAndBlockSeparation) {
  check_sources({
      {"", ""},
      {"---\ntitle: A\n---\nx\n", "---\ntitle: A\n---\n\nx\n"},
      {"---\ntitle: A\n---\n", "---\ntitle: A\n---\n\n"},
      {"---\r\ntitle: A\r\n---\r\nx", "---\ntitle: A\n---\n\nx\n"},
      {"a\n\nb", "a\n\nb\n"},
      {"a\r\nb\r\n", "a\r\nb\n"},
      // A quote with nothing in it writes nothing, not even its blank line.
      {"a\n\n>\n\nb", "a\n\nb\n"},
      {">\n\nb", "\nb\n", "b\n"},
  });
}

// A large document's runs of blocks, written on several threads, give the text of one thread:
// runs after a blank line, after blocks that write nothing and after front matter included.
TEST(QuvSerializer, ALargeDocumentGivesTheTextOfOneThread) {
  // Seven node shapes, some of which write nothing: an empty quote, an empty html value and a
  // comment among them.
  const char* const kinds[] = {R"({"type":"paragraph","children":[{"type":"text","value":"p"}]})",
                               R"({"type":"blank"})", R"({"type":"blockquote","children":[]})",
                               R"({"type":"comment","value":"c"})", R"({"type":"thematicBreak"})",
                               R"({"type":"html","value":""})", R"({"type":"code","value":"x\n"})"};
  // stride is the length of each run of one kind: 1 changes the kind at every node, while 64 makes
  // long runs of blanks or silent blocks.
  for (const size_t stride : {size_t{1}, size_t{3}, size_t{64}}) {
    Document small;
    small.span = {0, 1};
    // Front matter comes before the first child, so the first run follows it.
    small.frontmatter = Frontmatter{{0, 12}, "title: A\n", {}};
    // Kind index is (i / stride) % 7: with stride 3, nodes 0 to 2 are paragraphs, nodes 3 to 5 are
    // blanks, and so on.
    for (size_t i = 0; i < 3000; ++i) small.children.push_back(Json::parse(kinds[(i / stride) % std::size(kinds)]));
    Document large = small;
    // Only the span differs from small, so both documents must give identical text.
    large.span = {0, 1u << 20};
    EXPECT_EQ(serialize_quv_document(large), serialize_quv_document(small)) << stride;
  }
}

// Setext headings become ATX depth 1, a fence keeps its language but drops the meta, indented code
// becomes fenced, every thematic break becomes ---, table alignment is dropped and a label in
// angle brackets loses its brackets.
TEST(QuvSerializer, LeafBlocks) {
  check_sources({
      {"# h\n\n###### h6\n\nSetext\n===", "# h\n\n###### h6\n\n# Setext\n"},
      {"[[bottom]]\nx\n\n[[indent:2]]\ny\n\n[[bottom:3]]\nz",
       "[[bottom]]\nx\n\n[[indent:2]]\ny\n\n[[bottom:3]]\nz\n"},
      {"```js meta\nx\n\ny\n```\n\n    indented\n", "```js\nx\n\ny\n```\n\n```\nindented\n```\n"},
      {"<div>\n<b>x</b>\n</div>", "<div>\n<b>x</b>\n</div>\n"},
      {"a\n\n***\n\n- - -", "a\n\n---\n\n---\n"},
      {"\\\n\n[[pagebreak]]\n\n[[pagebreak:left]]\n\n[[pagebreak:right]]",
       "\\\n\n[[pagebreak]]\n\n[[pagebreak:left]]\n\n[[pagebreak:right]]\n"},
      // Alignment is dropped; a cell text holding "|" splits the cell on reading back.
      {"| a | b |\n|:-|-:|\n| c | d |\n| e |", "| a | b |\n| --- | --- |\n| c | d |\n| e |\n"},
      {"| a \\| b |\n|---|\n| `x` |", "| a | b |\n| --- |\n| `x` |\n"},
      {"[ref]\n\n[ref]: /r \"T\"\n[Other Label]: </o>", "ref\n\n[ref]: /r \"T\"\n\n[Other Label]: /o\n"},
  });
}

// Emphasis dots become [[em:...]], both hard-break forms become [[br]], the ● mark is kept but ﹅
// is left out, _ and a single ~ turn into * and ~~, titles take double quotes, an image title is
// dropped and an autolink becomes an explicit link.
TEST(QuvSerializer, Inlines) {
  check_sources({
      {"《《強調》》 a  \nb\\\nc", "[[em:強調]] a[[br]]b[[br]]c\n"},
      {"[[em:●:強]] [[em:﹅:弱]]", "[[em:●:強]] [[em:弱]]\n"},
      {"{漢字|かん.じ} {漢字|かんじ} ^12^ [[br]]", "{漢字|かん.じ} {漢字|かんじ} ^12^ [[br]]\n"},
      {"[[kern:1em:あ]] [[no-break:いう]] [[warichu:割注]]", "[[kern:1em:あ]] [[no-break:いう]] [[warichu:割注]]\n"},
      {"_e_ __s__ ~~d~~ ~t~ `a``b` <b>x</b>", "*e* **s** ~~d~~ ~~t~~ `a``b` <b>x</b>\n"},
      {"[a](u 'T') ![alt](i.png \"t\") <https://x.org>",
       "[a](u \"T\") ![alt](i.png) [https://x.org](https://x.org)\n"},
      // A reference link keeps its text, an image reference disappears.
      {"[r] ![i] [t][r]\n\n[r]: /r\n[i]: /i", "r  t\n\n[r]: /r\n\n[i]: /i\n"},
      // Escaped syntax is written bare and reads back as that syntax.
      {"\\{a|b} \\*x\\*", "{a|b} *x*\n", "{a|b} *x*\n"},
      {"a[^1]\n\n[^1]: n", "a[^1]\n\n[^1]: n\n"},
  });
}

// A comment on its own line between paragraph lines becomes its own block with blank lines on both
// sides; an inline comment stays in its line.
TEST(QuvSerializer, Comments) {
  check_sources({
      {"<!-- c -->", "<!-- c -->\n"},
      {"a\n<!-- c -->\nb", "a\n\n<!-- c -->\n\nb\n"},
      {"a <!-- x --> b", "a <!-- x --> b\n"},
      {"<!---->", "<!---->\n"},
      // An unterminated opener in text is escaped; one that begins a line is an html block.
      {"x <!-- a", "x \\<!-- a\n"},
      // The html block that runs to the end keeps the final line feed, so it grows by one.
      {"<!-- a", "<!-- a\n", "<!-- a\n\n"},
      {"\\<!-- x -->", "\\<!-- x -->\n"},
      {"- a <!-- c -->\n- <!-- d -->", "- a <!-- c -->\n- <!-- d -->\n"},
  });
}

// Items are written with no blank line between them, and separate lists with one: "* a\n+ b" holds
// two lists, which become "- a\n\n- b\n", and that reads back as one list. Starts are kept, ")"
// becomes ".", task boxes are dropped and an empty item writes "- ".
TEST(QuvSerializer, Lists) {
  check_sources({
      {"* a\n+ b", "- a\n\n- b\n", "- a\n- b\n"},
      {"- a\n- b\n\n  c", "- a\n- b\n  c\n", "- a\n- b\nc\n"},
      {"3. a\n4. b", "3. a\n4. b\n"},
      {"1) a", "1. a\n"},
      {"-\n- b", "- \n- b\n"},
      {"- [x] done\n- [ ] todo", "- done\n- todo\n"},
      // Nested lists get two spaces, however deep, and read back as separate lists.
      {"1. a\n   - b\n     - c", "1. a\n  - b\n  - c\n", "1. a\n\n- b\n- c\n"},
      {"- a\n\n  > q\n  > r", "- a\n  > q\n  > r\n"},
      {"- <!-- c -->\n\n  b", "- <!-- c -->\n  b\n", "- <!-- c -->\nb\n"},
  });
}

// Only a code fence's opening line gets the item's indentation; its content, its closing fence and
// every other later block start at column zero.
TEST(QuvSerializer, LaterBlocksOfAnItemGetNoIndentationExceptACodeFence) {
  EXPECT_EQ(serialize_quv("- a\n\n  | t |\n  |---|\n\n  ```\n  code\n  ```\n\n  <p>\n\n  ***\n\n  <!-- c -->"),
            "- a\n| t |\n| --- |\n  ```\ncode\n```\n<p>\n---\n<!-- c -->\n");
}

// An empty quote line between paragraphs is dropped, giving a soft break; inside a fence the empty
// line becomes "> " with its trailing space.
TEST(QuvSerializer, BlockQuotes) {
  check_sources({
      {"> a", "> a\n"},
      {"> a\n>\n> b", "> a\n> b\n", "> a\n> b\n"},
      {"> a\n> > b", "> a\n> > b\n"},
      {"> ```\n> x\n>\n> y\n> ```", "> ```\n> x\n> \n> y\n> ```\n"},
      {"> - a\n> - b", "> - a\n> - b\n"},
      {"> a\n> <!-- c -->\n> b", "> a\n> <!-- c -->\n> b\n"},
      // Lines that begin inside a comment are written as the comment's value holds them.
      {"> <!-- a\n> b -->\n> c", "> <!-- a\n> b -->\n> c\n"},
      {"> x <!-- a\n> b --> y", "> x <!-- a\n> b --> y\n"},
      {"> <!-- a\nb -->", "> <!-- a\nb -->\n"},
  });
}

// Continuation lines of a definition are indented four spaces, and an empty definition still
// writes "[^n]: ".
TEST(QuvSerializer, FootnoteDefinitions) {
  check_sources({
      {"[^n]: a\n    b\n\n    c", "[^n]: a\n    b\n\n    c\n"},
      {"[^n]:\n    ```\n    x\n    ```\n\n    > q", "[^n]: \n    ```\n    x\n    ```\n\n    > q\n"},
      {"[^n]:", "[^n]: \n"},
      // Text that writes nothing still ends the definition's line.
      {"[^n]: [][x]\n\n[x]: u", "[^n]: \n\n[x]: u\n"},
      {"- a\n\n  [^n]: b\n\n      c", "- a\n  [^n]: b\n  \n      c\n"},
      // A CR inside a line goes with its line end; one that ends the last line is text.
      {"[^n]: a&#13;\n    b&#13;", "[^n]: a\n    b\r\n", "[^n]: a\n    b\n"},
  });
}

// Heading depth defaults to 1 when it is missing, negative or not an integer; 0 and 9 are written
// as zero and nine marks. indent and bottom are written only as non-negative integers, with a
// bottom of 0 written bare. A list is ordered only for a boolean true, and a negative start gives
// 1. A comment value is written with no padding, and an unknown type falls back to its children.
TEST(QuvSerializer, KeysReadWithDefaults) {
  check_nodes({
      {R"({"type":"heading","children":[{"type":"text","value":"h"}]})", "# h\n"},
      {R"({"type":"heading","depth":0,"children":[{"type":"text","value":"h"}]})", " h\n"},
      {R"({"type":"heading","depth":9})", "######### \n"},
      {R"({"type":"heading","depth":-2})", "# \n"},
      {R"({"type":"heading","depth":2.5})", "# \n"},
      {R"({"type":"paragraph","indent":0,"bottom":0,"children":[{"type":"text","value":"x"}]})",
       "[[indent:0]]\n[[bottom]]\nx\n"},
      {R"({"type":"paragraph","indent":-1,"bottom":"2"})", "\n"},
      {R"({"type":"code","lang":1,"meta":"m"})", "```\n\n```\n"},
      {R"({"type":"pagebreak","variant":null})", "[[pagebreak]]\n"},
      {R"({"type":"list","ordered":"yes","start":4,"children":[{"type":"listItem"}]})", "- \n"},
      {R"({"type":"list","ordered":true,"start":-3,"children":[{"type":"listItem"},{}]})", "1. \n2. \n"},
      {R"({"type":"list","ordered":true,"children":"x"})", ""},
      {R"({"type":"table","children":[{"type":"tableRow"}]})", "|\n|\n"},
      {R"({"type":"definition","identifier":"i","label":7,"url":"u","title":1})", "[]: u\n"},
      {R"({"type":"definition","identifier":"i","url":"u","title":"t"})", "[i]: u \"t\"\n"},
      {R"({"type":"comment","value":"c"})", "<!--c-->\n"},
      {R"({"type":"math","value":"x","children":[{"type":"text","value":"y"}]})", "y\n"},
      {R"({"children":[{"type":"tcy","value":"1"}]})", "^1^\n"},
      {R"("not a node")", "\n"},
  }, [](const Json& node, std::string& out) { serialize_block(node, out, ""); });
}

// Each "<!--" in text is escaped; a non-string text value writes nothing; a non-string piece of
// split ruby becomes an empty piece; a non-string em mark is left out, but an empty one gives
// "[[em::]]". Quotes in a link title and backticks in inline code are written as they are; a
// footnote reference uses the identifier and not the label.
TEST(QuvSerializer, InlineKeysReadWithDefaults) {
  check_nodes({
      {R"({"type":"text","value":"<!--<!--"})", "\\<!--\\<!--"},
      {R"({"type":"text","value":3})", ""},
      {R"({"type":"ruby","base":"漢字","ruby":{"type":"split","value":["かん",1,"じ"]}})", "{漢字|かん..じ}"},
      {R"({"type":"ruby","base":"a","ruby":{"type":"group","value":""}})", "{a|}"},
      {R"({"type":"ruby","base":"a"})", "{a|}"},
      {R"({"type":"em","mark":3,"children":[{"type":"text","value":"x"}]})", "[[em:x]]"},
      {R"({"type":"em","mark":"","children":[]})", "[[em::]]"},
      {R"({"type":"kern","children":[{"type":"text","value":"x"}]})", "[[kern::x]]"},
      {R"({"type":"link","url":"u","title":"a \"q\"","children":"x"})", "[](u \"a \"q\"\")"},
      {R"({"type":"image","alt":"a","url":"u","title":"t"})", "![a](u)"},
      {R"({"type":"inlineCode","value":"a`b"})", "`a`b`"},
      {R"({"type":"footnoteReference","identifier":"n","label":"N"})", "[^n]"},
      {R"({"type":"imageReference","alt":"a","identifier":"i"})", ""},
      {R"({"type":"linkReference","children":[{"type":"strong","children":[{"type":"text","value":"s"}]}]})",
       "**s**"},
  }, serialize_inline);
}

// The "  " prefix goes only before a block's first line, and before each marker line of a
// paragraph. Continuation lines, code content and closing fences get none, and neither does html
// or a thematic break. Lines inside a footnote definition get the prefix plus four spaces.
TEST(QuvSerializer, PrefixGoesBeforeTheFirstLineOfABlock) {
  check_nodes({
      {R"({"type":"paragraph","indent":1,"bottom":2,"children":[{"type":"text","value":"a\nb"}]})",
       "  [[indent:1]]\n  [[bottom:2]]\n  a\nb\n"},
      {R"({"type":"code","value":"x"})", "  ```\nx\n```\n"},
      {R"({"type":"html","value":"<p>"})", "<p>\n"},
      {R"({"type":"thematicBreak"})", "---\n"},
      {R"({"type":"list","children":[{"type":"listItem","children":[{"type":"paragraph"},{"type":"paragraph"}]}]})",
       "  - \n  \n"},
      {R"({"type":"blockquote","children":[{"type":"paragraph","children":[{"type":"text","value":"q"}]}]})",
       "  > q\n"},
      {R"({"type":"footnoteDefinition","identifier":"n","children":[{"type":"paragraph","children":[{"type":"text","value":"a\nb"}]},{"type":"code","value":"c"}]})",
       "  [^n]: a\n      b\n  \n      ```\n      c\n      ```\n"},
      {R"({"type":"definition","identifier":"i","url":"u"})", "  [i]: u\n"},
  }, [](const Json& node, std::string& out) { serialize_block(node, out, "  "); });
}

}  // namespace
}  // namespace quv
