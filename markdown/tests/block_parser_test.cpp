// Block structure cases that are easy to get wrong: each small document names one node (by
// its child indexes from the root) and the keys it must have. "position" is written as
// [start offset, end offset]; line and column are checked against the offsets everywhere.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "block_parser.h"
#include "markdown/markdown.h"

namespace {

using nlohmann::json;
using namespace std::string_literals;

// One parameter of BlockCase: the document is parsed with front matter on or off as the flag says,
// every point in the tree is checked against its offset, and the node reached by path must match
// each key of expected; name also becomes the test name through camel_case.
struct Case {
  const char* name;
  std::string markdown;
  std::vector<int> path;  // child indexes from the root
  const char* expected;   // keys the node must have
  // Defaults to off, so a case that leaves it out parses without front matter; "front matter off:
  // a thematic break" relies on this.
  bool frontmatter = false;
};

// Googletest calls this to print a failing parameter, so a failure shows the case description
// rather than the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// An empty path returns the root itself; {1, 0} is the first child of the root's second child.
const json& node_at(const json& root, const std::vector<int>& path) {
  const json* node = &root;
  // at() throws on a missing "children" key or an index past the end, so a path that does not fit
  // the tree fails the test instead of reading outside the array.
  for (int i : path) node = &node->at("children").at(static_cast<size_t>(i));
  return *node;
}

// Line and column of every point agree with its offset (lines end at LF, CRLF or CR).
void expect_points_agree(const json& node, const std::string& source) {
  for (const char* which : {"start", "end"}) {
    const json& p = node.at("position").at(which);
    // Lines and columns are 1-based and counted in bytes; line_start is the offset of the first
    // byte of the current line.
    size_t offset = p.at("offset"), line = 1, line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
      if (source[i] == '\n' || (source[i] == '\r' && (i + 1 >= source.size() || source[i + 1] != '\n'))) {
        ++line;
        line_start = i + 1;
      }
    }
    EXPECT_EQ(p.at("line"), line) << node.dump();
    // The column is the offset's distance from the start of its line plus one, so a point just
    // after a line ending is column 1 of the next line.
    EXPECT_EQ(p.at("column"), offset - line_start + 1) << node.dump();
  }
  // Recursing means every node in the tree is checked on every case, not just the node the case
  // names.
  if (node.contains("children"))
    for (const json& child : node["children"]) expect_points_agree(child, source);
}

const std::vector<Case> kCases = {
    {"lazy paragraph line extends the quote", "> a\nb", {0}, R"({"type":"blockquote","position":[0,5]})"},
    {"lazy line joins the quoted paragraph", "> a\nb", {0, 0}, R"({"type":"paragraph","position":[2,5]})"},
    {"blank between an item's blocks spreads the item", "- a\n\n  b\n- c", {0, 0}, R"({"type":"listItem","spread":true})"},
    {"...but not the list", "- a\n\n  b\n- c", {0}, R"({"type":"list","spread":false,"ordered":false})"},
    {"blank between items spreads the list", "- a\n- b\n\n- c", {0}, R"({"spread":true})"},
    {"blank after a nested list spreads the outer item", "- a\n  - b\n\n  c", {0, 0}, R"({"spread":true})"},
    {"blank inside a nested quote spreads nothing", "- > a\n  >\n  > b", {0, 0}, R"({"spread":false})"},
    {"empty item then blank then item", "* a\n*\n\n* c", {0}, R"({"spread":true})"},
    {"blank before an empty item spreads the list", "- a\n\n-", {0}, R"({"spread":true})"},
    {"a blank line before a list stays out of its first item", "a\n\n- [^a]:\n  c", {1, 0}, R"({"spread":false})"},
    {"empty item ends at its marker line", "* a\n*\n\n* c", {0, 1}, R"({"children":[],"position":[4,5]})"},
    {"ordered list start", "7) a", {0}, R"({"ordered":true,"start":7})"},
    {"after indented code a list may start empty", "    k\n*", {1, 0}, R"({"type":"listItem","children":[],"position":[6,7]})"},
    {"after indented code an ordered list may start past 1", "    k\n3)", {1}, R"({"type":"list","ordered":true,"start":3})"},
    {"indented code after a quote goes on over its lines", ">\n    b\n    c", {1}, R"({"type":"code","value":"b\nc","position":[2,13]})"},
    {"list item may interrupt its sibling's paragraph", "- foo\n-\n- bar", {0, 1}, R"({"children":[],"position":[6,7]})"},
    {"a quoted line that opens an item is no blank line of its list", ">- a\n>-\n>", {0, 0}, R"({"spread":false})"},
    {"a list in a quote runs over the quote's blank line", "> - one\n>\n> x", {0, 0}, R"({"type":"list","position":[2,9]})"},
    {"partial tab after a list item stays in the code", "- foo\n\n\t\tbar", {0, 0, 1}, R"({"type":"code","value":"  bar","position":[8,12]})"},
    {"partial tab after a quote marker", ">\t\tfoo", {0, 0}, R"({"type":"code","value":"  foo","position":[2,6]})"},
    {"tab after a marker is one space then paragraph", ">\tcode", {0, 0}, R"({"type":"paragraph","position":[2,6]})"},
    {"indented code keeps an indented blank last line in range", "    a\n    \n\n", {0}, R"({"type":"code","value":"a","position":[0,10]})"},
    {"fence info: lang and meta decoded", "  ```js  x &amp; y \n   a\n  ```  \nz", {0}, R"({"lang":"js","meta":"x & y ","value":" a","position":[2,32]})"},
    {"unclosed fence runs to the end", "```\na\n\n", {0}, R"({"value":"a\n","position":[0,7]})"},
    {"unclosed comment block keeps the last line ending", "<!-- a\n\n", {0}, R"({"type":"html","value":"<!-- a\n\n","position":[0,8]})"},
    {"html block keeps its indentation", "   <div>\n  x\n", {0}, R"({"type":"html","value":"   <div>\n  x","position":[0,12]})"},
    {"setext heading starts with the definitions before it", "[a]: /u\nb\n===", {1}, R"({"type":"heading","depth":1,"position":[0,13]})"},
    {"definition then underline stays text", "[a]: b\n===", {1}, R"({"type":"paragraph","position":[7,10]})"},
    {"definition node", "[Foo]: /u 't'", {0}, R"({"type":"definition","identifier":"foo","label":"Foo","url":"/u","title":"t","position":[0,13]})"},
    {"table align and cells", "| a | b |\n| - | :-: |\n| c |\n  d | e | f", {0}, R"({"type":"table","align":[null,"center"],"position":[0,39]})"},
    {"table cells take their pipes", "| a | b |\n| - | :-: |", {0, 0}, R"({"type":"tableRow","position":[0,9]})"},
    {"first cell", "| a | b |\n| - | :-: |", {0, 0, 0}, R"({"type":"tableCell","position":[0,4]})"},
    {"body rows are not padded", "| a | b |\n| - | :-: |\n| c |", {0, 1}, R"({"position":[22,27]})"},
    {"table needs matching header cells", "a\n-|-", {0}, R"({"type":"paragraph"})"},
    {"a list item wins over a delimiter row", "a | b\n- | -", {1}, R"({"type":"list"})"},
    {"the paragraph before a table stays", "p\n| a |\n| - |", {1}, R"({"type":"table","position":[2,13]})"},
    {"a lone pipe is no header", "|\n-|\n", {0}, R"({"type":"paragraph"})"},
    {"task item", "- [x] a", {0, 0}, R"({"checked":true})"},
    {"task box and one blank leave the paragraph", "- [ ]\ta", {0, 0, 0}, R"({"type":"paragraph","position":[6,7]})"},
    {"a box alone is text", "- [x]  ", {0, 0, 0}, R"({"type":"paragraph","position":[2,7]})"},
    {"front matter", "---\na: 1\n---\nb", {0}, R"({"type":"yaml","value":"a: 1","position":[0,12]})", true},
    {"front matter with CRLF", "---\r\na\r\n---", {0}, R"({"type":"yaml","value":"a","position":[0,11]})", true},
    {"front matter off: a thematic break", "---\na: 1\n---\nb", {0}, R"({"type":"thematicBreak"})"},
    {"unclosed front matter is none", "---\na", {0}, R"({"type":"thematicBreak"})", true},
    {"footnote definition with an indented paragraph", "[^a]: b\n\n    c\n\nd", {0},
     R"({"type":"footnoteDefinition","identifier":"a","label":"a","position":[0,14]})"},
    {"footnote content skips all blanks", "[^a]:       b", {0, 0}, R"({"type":"paragraph","position":[12,13]})"},
    {"empty footnote definition", "[^a]:\n\nb", {0}, R"({"children":[],"position":[0,5]})"},
    {"footnote definition interrupts a paragraph", "a\n[^b]: c", {1}, R"({"type":"footnoteDefinition"})"},
    {"CR and CRLF line ends", "a\rb\r\n> c", {1}, R"({"type":"blockquote","position":[5,8]})"},
    {"code keeps CRLF", "```\r\na\r\nb\r\n```", {0}, R"({"value":"a\r\nb","position":[0,14]})"},
    {"NUL in code", "    a\0b"s, {0}, R"({"value":"a\ufffdb"})"},
    {"byte order mark counts in offsets", "\xEF\xBB\xBF# a", {0}, R"({"type":"heading","position":[3,6]})"},
    {"empty document", "", {}, R"({"type":"root","children":[],"position":[0,0]})"},
    {"root ends after the last line ending", "a\n", {}, R"({"position":[0,2]})"},
};

class BlockCase : public testing::TestWithParam<Case> {};

TEST_P(BlockCase, NodeHasKeys) {
  const Case& c = GetParam();
  markdown::Options options;
  options.frontmatter = c.frontmatter;
  json root = markdown::parse(c.markdown, options);
  // Points are checked on the whole tree before the lookup, so a case with a wrong path still
  // reports any position fault.
  expect_points_agree(root, c.markdown);
  const json& node = node_at(root, c.path);
  json expected = json::parse(c.expected);
  for (auto& [key, value] : expected.items()) {
    // Only the two offsets are compared here; their lines and columns were already checked against
    // the offsets above.
    if (key == "position") {
      json offsets = {node.at("position").at("start").at("offset"), node.at("position").at("end").at("offset")};
      EXPECT_EQ(offsets, value) << node.dump();
    } else {
      // A key missing from the node reads as null, so it fails against any non-null expected
      // value; keys the case does not name are not checked at all.
      EXPECT_EQ(node.value(key, json()), value) << key << " in " << node.dump();
    }
  }
}

// The test name of a case: its description in camel case ("blank between an item's blocks
// spreads the item" gives BlankBetweenAnItemsBlocksSpreadsTheItem).
std::string camel_case(std::string_view description) {
  std::string name;
  bool word_start = true;
  // Each letter or digit that follows a separator is upper-cased and every separator is dropped;
  // the first character counts as a word start because word_start begins true.
  for (char c : description) {
    // An apostrophe is dropped without starting a new word, so "item's" becomes "Items" rather
    // than "ItemS".
    if (c == '\'') continue;
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which the C library
    // does not accept.
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name;
}

// Googletest requires each generated name to be unique and made of letters, digits and
// underscores, so two descriptions must not give the same camel-case name.
INSTANTIATE_TEST_SUITE_P(Blocks, BlockCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return camel_case(info.param.name); });

// Optional keys are absent, never null.
TEST(BlockTree, NoNullKeys) {
  // The list, the fenced code without info string and the definition without title give nodes
  // whose optional keys (such as lang, meta and title) must be left out rather than set to null.
  json root = markdown::parse("- a\n\n```\nb\n```\n[x]: /y\n");
  // Depth-first walk with an explicit stack; the pointers stay valid because root is not changed
  // during the walk.
  std::vector<const json*> stack{&root};
  while (!stack.empty()) {
    const json* n = stack.back();
    stack.pop_back();
    for (auto& [key, value] : n->items()) EXPECT_FALSE(value.is_null()) << key;
    if (n->contains("children"))
      for (const json& c : (*n)["children"]) stack.push_back(&c);
  }
}

// Containers deeper than the bound stay text in the innermost paragraph.
TEST(BlockTree, NestingIsBounded) {
  // With no space between them, each '>' is a blockquote marker of its own, so the line asks for
  // three times as many quotes as the bound allows.
  std::string deep(3 * markdown::detail::kMaxContainerDepth, '>');
  json root = markdown::parse(deep + " a");
  int quotes = 0;
  const json* node = &root;
  // Follows the first child down to the paragraph, counting the blockquotes passed on the way.
  while (node->value("type", "") != "paragraph") {
    if (node->value("type", "") == "blockquote") ++quotes;
    node = &(*node)["children"][0];
  }
  EXPECT_EQ(quotes, markdown::detail::kMaxContainerDepth);
  std::string text = (*node)["children"][0].value("value", "");
  // The quotes beyond the bound, twice the bound in number, stay in the paragraph's text together
  // with " a".
  EXPECT_EQ(text, std::string(2 * markdown::detail::kMaxContainerDepth, '>') + " a");
}

// Plain CommonMark: no tables, task boxes or footnote definitions.
TEST(BlockTree, ExtensionsSwitchOff) {
  // With the extensions off, the pipe lines form a plain paragraph, "[x]" stays text in the item,
  // and "[^c]: d" is read as an ordinary definition.
  json root = markdown::parse("| a |\n| - |\n\n- [x] b\n\n[^c]: d", markdown::Options::commonmark());
  EXPECT_EQ(root["children"][0]["type"], "paragraph");
  EXPECT_FALSE(root["children"][1]["children"][0].contains("checked"));
  EXPECT_EQ(root["children"][2]["type"], "definition");
}

// Only the leaves the caller asks for get inline content; the others keep their own node, and
// the definitions of every block still resolve the references of those parsed.
TEST(BlockTree, InlineContentOfChosenLeaves) {
  const std::string source = "a *b*\n\n# [c]\n\n| x |\n| - |\n| y |\n\n[c]: /u\n";
  std::vector<std::pair<uint32_t, uint32_t>> asked;
  markdown::Options options;
  options.inline_content_wanted = [&](uint32_t start, uint32_t end) {
    asked.emplace_back(start, end);
    // Returns true only for the heading's range, whose text begins with "#", so only the heading
    // is given inline children.
    return source.substr(start, end - start).starts_with("#");
  };
  // parse_tree builds the tree and to_json converts it against the same source.
  json root = markdown::to_json(markdown::parse_tree(source, options), source);
  const json& kids = root["children"];
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0]["type"], "paragraph");
  EXPECT_FALSE(kids[0].contains("children") && !kids[0]["children"].empty());
  // The heading's "[c]" becomes a linkReference even though its definition comes later in the
  // document.
  EXPECT_EQ(kids[1]["children"][0]["type"], "linkReference");
  EXPECT_EQ(kids[2]["type"], "table");
  // The table was declined as a whole, so it has no rows or cells in its children.
  EXPECT_FALSE(kids[2].contains("children") && !kids[2]["children"].empty());
  EXPECT_EQ(kids[3]["type"], "definition");
  // One call per leaf, in document order, with the table asked about once for its whole range
  // rather than once per cell.
  EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}, {7, 12}, {14, 31}}));
}

}  // namespace
