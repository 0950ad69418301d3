// Comment scanning, masking, restoring and filtering.
#include "as_written.h"
#include "parse/comments/comments.h"

#include "operations.h"
#include "parse/inline_syntax.h"
#include "parse/parse_driver.h"
#include "parse/parse_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quv {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

std::vector<SourceSpan> spans_of(std::string_view source) { return Comments::scan(source).spans; }

std::vector<SourceSpan> warnings_of(std::string_view source) {
  std::vector<SourceSpan> spans;
  for (const Diagnostic& diagnostic : Comments::scan(source).diagnostics) spans.push_back(*diagnostic.span);
  return spans;
}

// ---- scanning ------------------------------------------------------------------------------

struct ScanCase {
  const char* source;
  std::vector<SourceSpan> spans;
  std::vector<SourceSpan> warnings;
};

void expect_scans(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(spans_of(c.source), c.spans);
    EXPECT_EQ(warnings_of(c.source), c.warnings);
    const Comments without_warnings = Comments::scan_spans(c.source);
    EXPECT_EQ(without_warnings.spans, c.spans);
    EXPECT_TRUE(without_warnings.diagnostics.empty());
  }
}

TEST(CommentScan, OpenersClosersEscapesAndFrontMatter) {
  expect_scans({
      {"", {}, {}},
      {"a --> b", {}, {}},
      {"<!---->", {{0, 7}}, {}},
      {"<!--->", {}, {{0, 4}}},
      {"<!-->", {}, {{0, 4}}},
      {"a <!-- x --> b", {{2, 12}}, {}},
      {"<!-- a <!-- b -->", {{0, 17}}, {}},
      {"<!-- a <!-- b", {}, {{0, 4}, {7, 11}}},
      {"<!-- a --> <!-- b", {{0, 10}}, {{11, 15}}},
      {"\\<!-- x -->", {}, {}},
      {"\\\\<!-- x -->", {{2, 12}}, {}},
      {"\\", {}, {}},
      {"\\\xE3\x81\x82<!---->", {{4, 11}}, {}},
      {"<!-- a\n\nb -->", {{0, 13}}, {}},
      {"---\n<!-- x -->\n---\n", {}, {}},
      {"---\n<!-- x -->\n---", {}, {}},
      {"---\n<!-- x -->\n", {{4, 14}}, {}},
      {"---\n<!-- x -->\n---   \nb", {}, {}},
      {"---\r\n<!-- x -->\r\n---\r\nb", {}, {}},
      {"---\n<!-- x -->\n  ---\n", {{4, 14}}, {}},
      {"---\na: b\n---\n<!-- x -->", {{13, 23}}, {}},
      {"x ---\n<!-- x -->\n---\n", {{6, 16}}, {}},
  });
}

TEST(CommentScan, UnterminatedWarning) {
  const Comments comments = Comments::scan("a <!-- b");
  ASSERT_EQ(comments.diagnostics.size(), 1u);
  const Diagnostic& warning = comments.diagnostics[0];
  EXPECT_EQ(warning.severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(warning.code, "quv.comment.unterminated");
  EXPECT_EQ(warning.message, "Unterminated comment remains literal text and may appear in exports.");
  EXPECT_EQ(warning.span, (SourceSpan{2, 6}));
}

TEST(CommentScan, RubyAndBotenAreSkipped) {
  expect_scans({
      {"{base|<!--x-->}", {}, {}},
      {"\u300A\u300A<!--x-->\u300B\u300B", {}, {}},
      // A ruby that does not close is no construct: its "{" is one character.
      {"{base|<!--x-->", {{6, 14}}, {}},
      {"{a|b}<!---->", {{5, 12}}, {}},
  });
}

TEST(CommentScan, LongRunsOfOpenersThatNeverClose) {
  // Every "{" and every opening pair is tried and fails; the comment after them counts.
  for (const std::string_view opener : {std::string_view("{a|"), std::string_view("\u300A\u300A")}) {
    std::string source;
    for (int i = 0; i < 20000; ++i) source += opener;
    const auto at = static_cast<uint32_t>(source.size());
    source += "<!--x-->";
    EXPECT_EQ(spans_of(source), (std::vector<SourceSpan>{{at, at + 8}})) << opener;
  }
}

TEST(CommentScan, ProtectedRangesOfTheMarkdownTree) {
  expect_scans({
      {"`<!-- x -->`", {}, {}},
      {"```\n<!-- x -->\n```", {}, {}},
      {"    <!-- x -->", {}, {}},
      {"![<!-- x -->](u)", {}, {}},
      {"![a](<!--x-->)", {}, {}},
      {"[a](u \"<!-- x -->\")", {}, {}},
      {"[a]: <!--x-->", {}, {}},
      {"[<!-- x -->](u)", {{1, 11}}, {}},
      {"<div>\n<!-- x -->\n</div>", {{6, 16}}, {}},
      {"a <span><!-- x --></span>", {{8, 18}}, {}},
      // The closer search ignores protected ranges: this comment ends inside the code block.
      {"<!-- a\n\n```\n-->\n```", {{0, 15}}, {}},
  });
}

// A ruby runs on past a line feed that a backslash escapes and past a lone carriage return, so
// the inline code of the block before an opener's line still decides whether its "{" opens
// one (the third case has no code, and its ruby takes the comment in).
TEST(CommentScan, InlineRangesOfTheBlockBeforeTheOpenersLine) {
  expect_scans({
      {"`{b`\\\n# <!-- x -->|c}", {{8, 18}}, {}},
      {"`{b`\r# <!-- x -->|c}", {{7, 17}}, {}},
      {"{b\\\n# <!-- x -->|c}", {}, {}},
      {"a`{b`\\\n\\\n<!-- x -->|c}", {{9, 19}}, {}},
      {"`{b`\n\n```\n<!-- x -->\n```\n<!-- y -->", {{25, 35}}, {}},
  });
}

// ---- protect -------------------------------------------------------------------------------

std::vector<SourceSpan> protected_of(const markdown::Tree& tree, uint32_t length) {
  std::vector<SourceSpan> ranges;
  protect(tree, length, ranges);
  std::sort(ranges.begin(), ranges.end(),
            [](const SourceSpan& a, const SourceSpan& b) { return a.startByte < b.startByte; });
  return ranges;
}

// A node of a hand-made tree: (type, parent index, start offset, end offset).
struct TreeNode {
  markdown::NodeType type;
  uint32_t parent;
  uint32_t start;
  uint32_t end;
};

markdown::Tree tree_of(const std::vector<TreeNode>& nodes) {
  markdown::Tree tree;
  tree.add_node(markdown::NodeType::root, markdown::kNoNode);
  for (const TreeNode& n : nodes) {
    markdown::Node& node = tree.nodes[tree.add_node(n.type, n.parent)];
    node.start.offset = n.start;
    node.end.offset = n.end;
  }
  return tree;
}

TEST(CommentProtect, RangesByNodeType) {
  using markdown::NodeType;
  struct Case {
    std::vector<TreeNode> nodes;
    uint32_t length;
    std::vector<SourceSpan> ranges;
  };
  const std::vector<Case> cases = {
      {{{NodeType::code, 0, 3, 10}}, 20, {{3, 10}}},
      {{{NodeType::inlineCode, 0, 3, 10}}, 8, {{3, 8}}},
      {{{NodeType::image, 0, 0, 4}}, 9, {{0, 4}}},
      {{{NodeType::yaml, 0, 0, 5}}, 9, {{0, 5}}},
      {{{NodeType::definition, 0, 2, 5}}, 9, {{2, 5}}},
      {{{NodeType::link, 0, 0, 10}, {NodeType::text, 1, 1, 2}}, 20, {{2, 10}}},
      {{{NodeType::link, 0, 0, 10}}, 20, {}},
      {{{NodeType::paragraph, 0, 0, 20},
        {NodeType::inlineCode, 1, 1, 3},
        {NodeType::link, 1, 4, 12},
        {NodeType::image, 3, 5, 7}},
       20,
       {{1, 3}, {5, 7}, {7, 12}}},
      {{{NodeType::html, 0, 0, 5}}, 9, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(protected_of(tree_of(cases[i].nodes), cases[i].length), cases[i].ranges);
  }
}

// ---- masking -------------------------------------------------------------------------------

TEST(CommentMask, CommentBytesBecomeX) {
  const std::string source = "a <!-- x\n-->\xE3\x81\x82<!---->";
  const Comments comments = Comments::scan(source);
  EXPECT_EQ(Comments::mask(comments, source), "a xxxxxxxxxx\xE3\x81\x82xxxxxxx");
  EXPECT_EQ(Comments::mask(Comments{}, "a <!-- b"), "a <!-- b");
}

// ---- restoring -----------------------------------------------------------------------------

// Restores the comments of `source` into `root`, a lowered tree of its masked text.
void restore(Json& root, std::string_view source, bool keep_comments = true) {
  const Comments comments = Comments::scan(source);
  Comments::restore(comments, root, source, Comments::mask(comments, source), keep_comments);
}

// The root's children after restoring into a hand-written tree.
Json restored(std::string_view source, std::string_view tree, bool keep_comments = true) {
  Json root = J(tree);
  restore(root, source, keep_comments);
  return as_written(root["children"]);
}

// The kept comments filtered out.
Json filtered(Json children) {
  Json::array_t nodes = std::move(children.get_ref<Json::array_t&>());
  filter_nodes(nodes);
  return Json(std::move(nodes));
}

struct RestoreCase {
  const char* source;
  const char* tree;      // the lowered tree of the masked text
  const char* children;  // the root's children after restoring
};

void expect_restores(const std::vector<RestoreCase>& cases) {
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(restored(c.source, c.tree), J(c.children));
    // Restored without keeping them, the comments leave what the filter leaves.
    EXPECT_EQ(restored(c.source, c.tree, false), filtered(J(c.children)));
  }
}

TEST(CommentRestore, CuttingAndLifting) {
  expect_restores({
      {"a <!-- x --> b",
       R"({"children":[{"type":"paragraph","span":{"startByte":0,"endByte":14},"children":[
           {"type":"text","value":"a xxxxxxxxxx b","span":{"startByte":0,"endByte":14}}]}]})",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":14},"children":[
           {"type":"text","value":"a ","span":{"startByte":0,"endByte":2}},
           {"type":"comment","value":" x ","span":{"startByte":2,"endByte":12}},
           {"type":"text","value":" b","span":{"startByte":12,"endByte":14}}]}])"},
      // A block comment splits its paragraph.
      {"a\n<!-- c -->\nb",
       R"({"children":[{"type":"paragraph","indent":2,"span":{"startByte":0,"endByte":14},"children":[
           {"type":"text","value":"a\nxxxxxxxxxx\nb","span":{"startByte":0,"endByte":14}}]}]})",
       R"([{"type":"paragraph","indent":2,"span":{"startByte":0,"endByte":1},"children":[
             {"type":"text","value":"a","span":{"startByte":0,"endByte":1}}]},
           {"type":"comment","value":" c ","span":{"startByte":2,"endByte":12}},
           {"type":"paragraph","indent":2,"span":{"startByte":13,"endByte":14},"children":[
             {"type":"text","value":"b","span":{"startByte":13,"endByte":14}}]}])"},
      // A paragraph of comments alone is replaced by them.
      {"<!---->",
       R"({"children":[{"type":"paragraph","span":{"startByte":0,"endByte":7},"children":[
           {"type":"text","value":"xxxxxxx","span":{"startByte":0,"endByte":7}}]}]})",
       R"([{"type":"comment","value":"","span":{"startByte":0,"endByte":7}}])"},
      // Neither comment is alone on its line: the paragraph stays.
      {"<!-- a --> <!-- b -->",
       R"({"children":[{"type":"paragraph","span":{"startByte":0,"endByte":21},"children":[
           {"type":"text","value":"xxxxxxxxxx xxxxxxxxxx","span":{"startByte":0,"endByte":21}}]}]})",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":21},"children":[
           {"type":"comment","value":" a ","span":{"startByte":0,"endByte":10}},
           {"type":"text","value":" ","span":{"startByte":10,"endByte":11}},
           {"type":"comment","value":" b ","span":{"startByte":11,"endByte":21}}]}])"},
      // Lifted into the block quote; a list item's paragraph keeps a comment after text.
      {"> <!-- c -->\n\n- t <!-- c -->",
       R"({"children":[
           {"type":"blockquote","children":[{"type":"paragraph","span":{"startByte":2,"endByte":12},
             "children":[{"type":"text","value":"xxxxxxxxxx","span":{"startByte":2,"endByte":12}}]}]},
           {"type":"list","children":[{"type":"listItem","children":[{"type":"paragraph",
             "span":{"startByte":16,"endByte":28},"children":[
             {"type":"text","value":"t xxxxxxxxxx","span":{"startByte":16,"endByte":28}}]}]}]}]})",
       R"([{"type":"blockquote","children":[{"type":"comment","value":" c ","span":{"startByte":2,"endByte":12}}]},
           {"type":"list","children":[{"type":"listItem","children":[{"type":"paragraph",
             "span":{"startByte":16,"endByte":28},"children":[
             {"type":"text","value":"t ","span":{"startByte":16,"endByte":18}},
             {"type":"comment","value":" c ","span":{"startByte":18,"endByte":28}}]}]}]}])"},
      // html segments stay apart.
      {"<div>\n<!-- c -->\n</div>",
       R"({"children":[{"type":"html","value":"<div>\nxxxxxxxxxx\n</div>","span":{"startByte":0,"endByte":22}}]})",
       R"([{"type":"html","value":"<div>\n","span":{"startByte":0,"endByte":6}},
           {"type":"comment","value":" c ","span":{"startByte":6,"endByte":16}},
           {"type":"html","value":"\n</div>","span":{"startByte":16,"endByte":22}}])"},
      // An html block in a list item and in a block quote: its value lacks the container
      // prefixes of its continuation lines, and the cuts follow the value.
      {"- <div>\n  <!-- c -->\n  </div>",
       R"({"children":[{"type":"list","children":[{"type":"listItem","children":[
           {"type":"html","value":"<div>\nxxxxxxxxxx\n</div>","span":{"startByte":2,"endByte":29}}]}]}]})",
       R"([{"type":"list","children":[{"type":"listItem","children":[
           {"type":"html","value":"<div>\n","span":{"startByte":2,"endByte":10}},
           {"type":"comment","value":" c ","span":{"startByte":10,"endByte":20}},
           {"type":"html","value":"\n</div>","span":{"startByte":20,"endByte":29}}]}]}])"},
      {"> <div>\n> a <!-- c --> b\n> </div>",
       R"({"children":[{"type":"blockquote","children":[
           {"type":"html","value":"<div>\na xxxxxxxxxx b\n</div>","span":{"startByte":2,"endByte":33}}]}]})",
       R"([{"type":"blockquote","children":[
           {"type":"html","value":"<div>\na ","span":{"startByte":2,"endByte":12}},
           {"type":"comment","value":" c ","span":{"startByte":12,"endByte":22}},
           {"type":"html","value":" b\n</div>","span":{"startByte":22,"endByte":33}}]}])"},
      // A tab that the quote marker took only in part reaches the value as spaces.
      {">\t<div>*b<!---->\n>\ta<!---->",
       R"({"children":[{"type":"blockquote","children":[
           {"type":"html","value":"  <div>*bxxxxxxx\n  axxxxxxx","span":{"startByte":1,"endByte":27}}]}]})",
       R"([{"type":"blockquote","children":[
           {"type":"html","value":"  <div>*b","span":{"startByte":1,"endByte":9}},
           {"type":"comment","value":"","span":{"startByte":9,"endByte":16}},
           {"type":"html","value":"\n  a","span":{"startByte":16,"endByte":20}},
           {"type":"comment","value":"","span":{"startByte":20,"endByte":27}}]}])"},
      // A value that does not hold the comment's run: nothing fits, one segment remains and
      // the node's other keys are not carried over.
      {"a <!-- x --> b",
       R"({"children":[{"type":"text","quvLiteral":true,"value":"ab","span":{"startByte":0,"endByte":14}}]})",
       R"([{"type":"text","value":"ab","span":{"startByte":0,"endByte":14}}])"},
      // Nodes without spans and nodes of other types are left alone.
      {"<!-- x -->",
       R"({"children":[{"type":"text","value":"xxxxxxxxxx"},{"type":"inlineCode","value":"xxxxxxxxxx",
           "span":{"startByte":0,"endByte":10}}]})",
       R"([{"type":"text","value":"xxxxxxxxxx"},{"type":"inlineCode","value":"xxxxxxxxxx",
           "span":{"startByte":0,"endByte":10}}])"},
  });
}

TEST(CommentRestore, NothingHappensWithoutComments) {
  Json root = J(R"({"children":[{"type":"text","value":"a","span":{"startByte":0,"endByte":1}}]})");
  const Json before = root;
  restore(root, "a");
  EXPECT_EQ(root, before);
  Json leaf = J(R"({"type":"text"})");
  restore(leaf, "<!---->");
  EXPECT_EQ(leaf, J(R"({"type":"text"})"));
}

TEST(CommentRestore, DeepNestingDoesNotExhaustTheStack) {
  std::string source = "<!---->";
  Json root = {{"type", "blockquote"}, {"children", Json::array()}};
  Json* innermost = &root;
  for (int i = 0; i < 200000; ++i) {
    (*innermost)["children"].push_back({{"type", "blockquote"}, {"children", Json::array()}});
    innermost = &(*innermost)["children"][0];
  }
  (*innermost)["children"].push_back(J(R"({"type":"text","value":"xxxxxxx","span":{"startByte":0,"endByte":7}})"));
  restore(root, source);
  Json::array_t top;
  top.push_back(std::move(root));
  filter_nodes(top);
  const Json* node = &top[0];
  while (node->contains("children") && !(*node)["children"].empty()) node = &(*node)["children"][0];
  EXPECT_EQ((*node)["type"], "blockquote");
}

TEST(CommentRestore, IsBlockComment) {
  struct Case {
    const char* source;
    uint32_t start, end;
    bool block;
  };
  const std::vector<Case> cases = {
      {"<!-- c -->", 0, 10, true},
      {"a\n <!-- c --> \nb", 3, 13, true},
      {"> > \t<!-- c -->\u3000\r\n", 5, 15, true},
      {"a <!-- c -->", 2, 12, false},
      {"<!-- c --> a", 0, 10, false},
      {"- <!-- c -->", 2, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Json comment = {{"type", "comment"}, {"span", to_json(SourceSpan{c.start, c.end})}};
    EXPECT_EQ(is_block_comment(comment, c.source), c.block);
  }
  EXPECT_FALSE(is_block_comment(J(R"({"type":"text","span":{"startByte":0,"endByte":10}})"), "<!-- c -->"));
}

TEST(CommentRestore, FlushParagraph) {
  const Json paragraph = J(R"({"type":"paragraph","bottom":1,"span":{"startByte":0,"endByte":30}})");
  Json::array_t out;
  Json::array_t run = {J(R"({"type":"text","value":"","span":{"startByte":0,"endByte":0}})"),
                       J(R"({"type":"emphasis","children":[]})"),
                       J(R"({"type":"text","value":"a\r\n","span":{"startByte":5,"endByte":8}})")};
  flush_paragraph(paragraph, run, out);
  EXPECT_TRUE(run.empty());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], J(R"({"type":"paragraph","bottom":1,"span":{"startByte":null,"endByte":6},"children":[
      {"type":"emphasis","children":[]},{"type":"text","value":"a","span":{"startByte":5,"endByte":6}}]})"));
  run = {J(R"({"type":"text","value":"\n","span":{"startByte":5,"endByte":6}})")};
  flush_paragraph(paragraph, run, out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(CommentRestore, LiteralDocumentMeasuresBytes) {
  const std::string source = "a &amp;<!-- c -->\n<!-- d -->\n---";
  const Comments comments = Comments::scan(source);
  const Document document = Comments::literal_document(comments, Comments::mask(comments, source), source, true);
  const Json children = as_written(Json(document.children));
  ASSERT_EQ(children.size(), 3u) << children.dump();
  EXPECT_EQ(children[0]["children"], J(R"([{"type":"text","value":"a &amp;","span":{"startByte":0,"endByte":7}},
      {"type":"comment","value":" c ","span":{"startByte":7,"endByte":17}}])"));
  EXPECT_EQ(children[0]["_quvParserRecovery"], true);
  EXPECT_EQ(children[1], J(R"({"type":"comment","value":" d ","span":{"startByte":18,"endByte":28}})"));
  EXPECT_EQ(children[2]["children"], J(R"([{"type":"text","value":"---","span":{"startByte":29,"endByte":32}}])"));
  EXPECT_EQ(children[2]["_quvParserRecovery"], true);
}

// ---- filtering -----------------------------------------------------------------------------

TEST(CommentFilter, RemovesCommentsAndJoinsText) {
  struct Case {
    const char* nodes;
    const char* filtered;
  };
  const std::vector<Case> cases = {
      {R"([{"type":"paragraph","children":[{"type":"text","value":"a ","span":{"startByte":0,"endByte":2}},
           {"type":"comment","value":" x ","span":{"startByte":2,"endByte":12}},
           {"type":"text","value":" b","span":{"startByte":12,"endByte":14}}]}])",
       R"([{"type":"paragraph","children":[{"type":"text","value":"a  b","span":{"startByte":0,"endByte":14}}]}])"},
      // Three in a row join; the later span's end is copied, null when it has none.
      {R"([{"type":"text","value":"a","quvLiteral":true,"span":{"startByte":0,"endByte":1}},{"type":"comment"},
           {"type":"text","value":"b"},{"type":"text","value":1,"span":{"startByte":5,"endByte":6}}])",
       R"([{"type":"text","value":"ab","quvLiteral":true,"span":{"startByte":0,"endByte":6}}])"},
      {R"([{"type":"text","value":"a"},{"type":"comment"},{"type":"text","value":"b"}])",
       R"([{"type":"text","value":"ab","span":{"endByte":null}}])"},
      // html never joins; a list without comments keeps its neighbouring text nodes.
      {R"([{"type":"html","value":"a"},{"type":"comment"},{"type":"html","value":"b"},
           {"type":"paragraph","children":[{"type":"text","value":"c"},{"type":"text","value":"d"}]}])",
       R"([{"type":"html","value":"a"},{"type":"html","value":"b"},
           {"type":"paragraph","children":[{"type":"text","value":"c"},{"type":"text","value":"d"}]}])"},
      {R"([{"type":"comment"}])", R"([])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    Json::array_t nodes = J(c.nodes);
    filter_nodes(nodes);
    EXPECT_EQ(Json(nodes), J(c.filtered));
  }
}

// ---- with the Markdown parser ----------------------------------------------------------------

TEST(CommentDecode, MeasureOfMarkdownText) {
  EXPECT_EQ(decode_text("&amp;"), "&");
  EXPECT_EQ(decode_text("\\*a"), "*a");
  EXPECT_EQ(decode_text("a\n   b "), "a\nb ");
  EXPECT_EQ(decode_text(""), "");
}

// The size measured without a parse is the parse's own, on pieces of prose and pieces with
// every kind of Markdown that may stand between two comments: line starts that open a block,
// indentation, breaks, delimiters, references, literals, a piece that starts inside a character.
TEST(CommentDecode, SizeWithoutParseIsTheParsesOwn) {
  const std::vector<std::string> words = {
      "a", "Bc", "w", "W", ".", " ", "  ", "\t", "\n", "\n ", "\n\t", "\n\n", "\xE3\x81\x82", "\xE3\x80\x80",
      "\x81", "1", "1.", "#", "> ", "-", "=", "|", "+ ", "*", "_", "~", "`", "\\", "&amp;", "<b>", "[x]", "!", ":", "@",
      "www.", "http://a", "a@b.jp", "\r", std::string(1, '\0'), "$"};
  std::mt19937 random(17);
  size_t plain = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string raw;
    const size_t count = random() % 8;
    // Most pieces are prose with line breaks and indentation, the rest anything at all.
    const size_t choices = round % 3 == 0 ? words.size() : 14;
    for (size_t i = 0; i < count; ++i) raw += words[random() % choices];
    const std::string decoded = decode_text(raw);
    if (decoded == raw) ++plain;
    ASSERT_EQ(decoded_text_size(raw), decoded.size()) << testing::PrintToString(raw);
  }
  EXPECT_GT(plain, 10000u);
}

// The document children of a parse output with comments kept, and with them filtered.
Json kept_children(std::string_view source) {
  return J(parse_json_with_options(source, true))["document"]["children"];
}
Json filtered_children(std::string_view source) {
  return J(parse_json(source))["document"]["children"];
}

struct ParseCase {
  const char* source;
  const char* kept;      // document children with comments
  const char* filtered;  // document children without them
};

TEST(CommentParse, KeptAndFiltered) {
  const std::vector<ParseCase> cases = {
      {"a <!-- x --> b",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":14},"children":[
           {"type":"text","value":"a ","span":{"startByte":0,"endByte":2}},
           {"type":"comment","value":" x ","span":{"startByte":2,"endByte":12}},
           {"type":"text","value":" b","span":{"startByte":12,"endByte":14}}]}])",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":14},"children":[
           {"type":"text","value":"a  b","span":{"startByte":0,"endByte":14}}]}])"},
      {"a\n<!-- c -->\nb",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":1},"children":[
             {"type":"text","value":"a","span":{"startByte":0,"endByte":1}}]},
           {"type":"comment","value":" c ","span":{"startByte":2,"endByte":12}},
           {"type":"paragraph","span":{"startByte":13,"endByte":14},"children":[
             {"type":"text","value":"b","span":{"startByte":13,"endByte":14}}]}])",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":1},"children":[
             {"type":"text","value":"a","span":{"startByte":0,"endByte":1}}]},
           {"type":"paragraph","span":{"startByte":13,"endByte":14},"children":[
             {"type":"text","value":"b","span":{"startByte":13,"endByte":14}}]}])"},
      {"&amp;<!-- c -->",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":15},"children":[
           {"type":"text","value":"&","span":{"startByte":0,"endByte":5}},
           {"type":"comment","value":" c ","span":{"startByte":5,"endByte":15}}]}])",
       R"([{"type":"paragraph","span":{"startByte":0,"endByte":15},"children":[
           {"type":"text","value":"&","span":{"startByte":0,"endByte":5}}]}])"},
      // The text before the comment crosses a continuation line of the block quote.
      {"> x\n> a <!-- b -->",
       R"([{"type":"blockquote","span":{"startByte":0,"endByte":18},"children":[
           {"type":"paragraph","span":{"startByte":2,"endByte":18},"children":[
           {"type":"text","value":"x\na ","span":{"startByte":2,"endByte":8}},
           {"type":"comment","value":" b ","span":{"startByte":8,"endByte":18}}]}]}])",
       R"([{"type":"blockquote","span":{"startByte":0,"endByte":18},"children":[
           {"type":"paragraph","span":{"startByte":2,"endByte":18},"children":[
           {"type":"text","value":"x\na ","span":{"startByte":2,"endByte":8}}]}]}])"},
      // A block comment splits an indented paragraph into two that both keep the key.
      {"[[indent:2]]\na\n<!-- c -->\nb",
       R"([{"type":"paragraph","indent":2,"span":{"startByte":13,"endByte":14},"children":[
             {"type":"text","value":"a","span":{"startByte":13,"endByte":14}}]},
           {"type":"comment","value":" c ","span":{"startByte":15,"endByte":25}},
           {"type":"paragraph","indent":2,"span":{"startByte":26,"endByte":27},"children":[
             {"type":"text","value":"b","span":{"startByte":26,"endByte":27}}]}])",
       R"([{"type":"paragraph","indent":2,"span":{"startByte":13,"endByte":14},"children":[
             {"type":"text","value":"a","span":{"startByte":13,"endByte":14}}]},
           {"type":"paragraph","indent":2,"span":{"startByte":26,"endByte":27},"children":[
             {"type":"text","value":"b","span":{"startByte":26,"endByte":27}}]}])"},
      // An html block inside a block quote: the cuts follow the value, not the quote markers.
      {"> <div>\n> <!-- c -->\n> </div>",
       R"([{"type":"blockquote","span":{"startByte":0,"endByte":29},"children":[
           {"type":"html","value":"<div>\n","span":{"startByte":2,"endByte":10}},
           {"type":"comment","value":" c ","span":{"startByte":10,"endByte":20}},
           {"type":"html","value":"\n</div>","span":{"startByte":20,"endByte":29}}]}])",
       R"([{"type":"blockquote","span":{"startByte":0,"endByte":29},"children":[
           {"type":"html","value":"<div>\n","span":{"startByte":2,"endByte":10}},
           {"type":"html","value":"\n</div>","span":{"startByte":20,"endByte":29}}]}])"},
      {"<!-- only -->",
       R"([{"type":"comment","value":" only ","span":{"startByte":0,"endByte":13}}])",
       R"([])"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(kept_children(c.source), J(c.kept));
    EXPECT_EQ(filtered_children(c.source), J(c.filtered));
  }
}

TEST(CommentParse, DroppedAsTheFilterDropsThem) {
  // Parsed without keeping them, the comments leave the tree that filtering the kept ones
  // leaves: the same cuts of paragraphs, trimmed line breaks, spans of the pieces and joins
  // of text, also where the texts around a comment join as they come.
  const std::vector<const char*> sources = {
      "a <!-- x --> b <!-- y --> c<!--z-->d",
      "<!-- a --><!-- b -->\n\n<!-- c --> x\n<!-- d -->\ny <!-- e -->",
      "a\n<!-- c -->\n<!-- d --> b<!-- e -->\nc <!-- f -->",
      "> a<!--b-->\n> a<!--b-->\n> <!--c-->\n> a<!--d-->",
      "*a <!-- b --> c* d<!--e-->e\n\n# h <!-- x --> i\n\n- a<!--b-->c\n- <!--d-->\n",
      "<div>\n<!-- c -->\n</div>\n\na <!-- d -->  \nb <!-- e -->&amp;",
      "a &amp;<!-- c -->\n<!-- d -->\n---\nk: v\n---",
      // The lowering nests a paragraph in another, and the comment lifted out of the inner
      // one cuts the outer one.
      "#[[em:~~a]]>\u300A\u300Aa\u300B\u300B  \n<!-----\\bb<!---->",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    Document kept = parse_document_without_provenance(source);
    filter_nodes(kept.children);
    const Document dropped = parse_document_without_provenance(source, nullptr, false);
    EXPECT_EQ(as_written(Json(dropped.children)), as_written(Json(kept.children)));
  }
}

TEST(CommentParse, QuotesAroundListsAndNestedQuotes) {
  // The text before each comment comes out whole, and no run of "x" is left anywhere.
  struct Case {
    const char* source;
    const char* text;  // the value of the text segment before the comment
  };
  const std::vector<Case> cases = {
      {"> > x\n> > a <!-- b -->", "x\na "},
      {"> - x\n>   a <!-- b -->", "x\na "},
      {"- > x\n  > a <!-- b -->", "x\na "},
      {"> x\ny\n> a &amp; <!-- b --> c", "x\ny\na & "},
      {"> a\n>     > x <!-- b -->", "a\n> x "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string kept = parse_json_with_options(c.source, true);
    EXPECT_EQ(kept.find("xxx"), std::string::npos) << kept;
    EXPECT_NE(kept.find(std::string(std::string_view(Json(c.text).dump())) + "}"), std::string::npos) << kept;
    EXPECT_NE(kept.find(R"("type":"comment","value":" b ")"), std::string::npos) << kept;
  }
}

TEST(CommentParse, OutputVersionsAndDiagnostics) {
  const std::string source = "a <!-- b";
  const Json plain = J(parse_json(source));
  EXPECT_EQ(plain["irVersion"], "1.0");
  EXPECT_EQ(J(parse_json_with_options(source, true))["irVersion"], "1.1");
  EXPECT_EQ(parse_json_with_options(source, false), parse_json(source));
  ASSERT_EQ(plain["diagnostics"].size(), 1u);
  EXPECT_EQ(plain["diagnostics"][0]["code"], "quv.comment.unterminated");
}

}  // namespace
}  // namespace quv
