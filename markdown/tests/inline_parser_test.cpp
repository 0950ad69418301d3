// The inline parser called directly on content lines, with the expected mdast nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "inline_parser.h"

namespace markdown::detail {
namespace {

// Splits `source` into content lines the way the block parser hands over a paragraph: line
// endings "\n", "\r\n" or "\r", leading spaces and tabs removed from each line.
std::vector<ContentLine> content_lines(std::string_view source) {
  std::vector<ContentLine> lines;
  uint32_t p = 0;
  while (true) {
    ContentLine line;
    while (p < source.size() && (source[p] == ' ' || source[p] == '\t')) ++p;
    line.start = p;
    while (p < source.size() && source[p] != '\n' && source[p] != '\r') ++p;
    line.end = p;
    if (p < source.size() && source[p] == '\r') ++p;
    if (p < source.size() && source[p] == '\n' && (p == line.end || source[p - 1] == '\r')) ++p;
    line.eol_end = p;
    lines.push_back(line);
    if (p >= source.size()) break;
  }
  return lines;
}

// Where `line` of content_lines begins: before the spaces and tabs it removed.
uint32_t line_start(std::string_view source, const ContentLine& line) {
  uint32_t p = line.start;
  while (p > 0 && (source[p - 1] == ' ' || source[p - 1] == '\t')) --p;
  return p;
}

struct Document {
  std::unordered_set<std::string> definitions;
  std::unordered_set<std::string> footnotes;
};

// The inline nodes of `lines` in their JSON form.
nlohmann::json::array_t inline_nodes(std::string_view source, std::span<const ContentLine> lines,
                                     const InlineContext& context) {
  markdown::Tree tree;
  tree.add_node(markdown::NodeType::root, markdown::kNoNode);
  parse_inlines(source, lines, context, tree, 0);
  return markdown::to_json(tree, source)["children"].get<nlohmann::json::array_t>();
}

nlohmann::json parse(std::string_view source, const Document& document = {}, const Options& options = {}) {
  std::vector<ContentLine> lines = content_lines(source);
  InlineContext context{&options, &document.definitions, &document.footnotes};
  return inline_nodes(source, lines, context);
}

// The nodes without positions, to compare shapes compactly.
nlohmann::json strip_positions(nlohmann::json node) {
  if (node.is_array()) {
    for (auto& child : node) child = strip_positions(child);
  } else if (node.is_object()) {
    node.erase("position");
    if (node.contains("children")) node["children"] = strip_positions(node["children"]);
  }
  return node;
}

struct ShapeCase {
  const char* source;
  const char* expected;  // JSON of the nodes without positions
};

void expect_shapes(const std::vector<ShapeCase>& cases, const Document& document = {}, const Options& options = {}) {
  for (const auto& c : cases) {
    EXPECT_EQ(strip_positions(parse(c.source, document, options)), nlohmann::json::parse(c.expected))
        << "source: " << c.source << "\nactual: " << parse(c.source, document, options).dump();
  }
}

TEST(InlineParser, TextDecodingAndBreaks) {
  expect_shapes({
      {"a \\* &amp; &#35; &#x0; &nosemi b", R"j([{"type":"text","value":"a * & # \ufffd &nosemi b"}])j"},
      {"a \nb", R"j([{"type":"text","value":"a\nb"}])j"},
      {"a \r\nb", R"j([{"type":"text","value":"a\r\nb"}])j"},
      {"a  \nb", R"j([{"type":"text","value":"a"},{"type":"break"},{"type":"text","value":"b"}])j"},
      {"a\\\nb", R"j([{"type":"text","value":"a"},{"type":"break"},{"type":"text","value":"b"}])j"},
      {"a \t \nb", R"j([{"type":"text","value":"a\nb"}])j"},
      {"a\\", R"j([{"type":"text","value":"a\\"}])j"},
  });
  // NUL becomes U+FFFD in values; offsets stay those of the source.
  std::string nul("a\0b", 3);
  EXPECT_EQ(parse(nul), nlohmann::json::parse(R"j([{"position":{"end":{"column":4,"line":1,"offset":3},"start":{"column":1,"line":1,"offset":0}},"type":"text","value":"a\ufffdb"}])j"));
}

// With the option, a text value that is no plain copy of its source carries its decoded
// units: escapes, references, NUL, and line ends with the blanks before them and the
// indentation and container prefixes after them.
TEST(InlineParser, TextSourceMaps) {
  Options options;
  options.text_source_maps = true;
  auto map_of = [&](std::string_view source) {
    nlohmann::json nodes = parse(source, {}, options);
    nlohmann::json maps = nlohmann::json::array();
    for (const auto& node : nodes) maps.push_back(node.value("sourceMap", nlohmann::json()));
    return maps;
  };
  EXPECT_EQ(map_of("a \\* &amp; \n  b"), nlohmann::json::parse("[[2,3,2,4,4,5,5,10,5,6,10,14]]"));
  EXPECT_EQ(map_of(std::string("\0b", 2)), nlohmann::json::parse("[[0,3,0,1]]"));
  EXPECT_EQ(map_of("plain\r\ntext"), nlohmann::json::parse("[null]"));
  // An autolink keeps its label as written, so the label needs no map.
  EXPECT_EQ(parse("<http://a&amp;b>", {}, options)[0]["children"][0].contains("sourceMap"), false);
  EXPECT_EQ(markdown::parse("> a\n> b&amp;", options)["children"][0]["children"][0]["children"][0]["sourceMap"],
            nlohmann::json::parse("[1,2,3,6,3,4,7,12]"));
  EXPECT_EQ(parse("a &amp; b")[0].contains("sourceMap"), false);
}

TEST(InlineParser, EmphasisAndStrikethrough) {
  expect_shapes({
      // The rule of three counts what the runs have left.
      {"a***b* c*", R"j([{"type":"text","value":"a**"},{"type":"emphasis","children":[{"type":"text","value":"b"}]},{"type":"text","value":" c*"}])j"},
      {"*foo _bar* baz_", R"j([{"type":"emphasis","children":[{"type":"text","value":"foo _bar"}]},{"type":"text","value":" baz_"}])j"},
      {"**foo*", R"j([{"type":"text","value":"*"},{"type":"emphasis","children":[{"type":"text","value":"foo"}]}])j"},
      {"snake_case_name *(*a*)*", R"j([{"type":"text","value":"snake_case_name "},{"type":"emphasis","children":[{"type":"text","value":"("},{"type":"emphasis","children":[{"type":"text","value":"a"}]},{"type":"text","value":")"}]}])j"},
      {"~a~ ~~b~~ ~~~c~~~ ~d~~", R"j([{"type":"delete","children":[{"type":"text","value":"a"}]},{"type":"text","value":" "},{"type":"delete","children":[{"type":"text","value":"b"}]},{"type":"text","value":" ~~~c~~~ ~d~~"}])j"},
      // A character beyond the BMP is neither punctuation nor whitespace next to a delimiter.
      {"a*\U0001F363b*c", R"j([{"type":"text","value":"a"},{"type":"emphasis","children":[{"type":"text","value":"\ud83c\udf63b"}]},{"type":"text","value":"c"}])j"},
  });
}

TEST(InlineParser, CodeSpansAutolinksAndHtml) {
  expect_shapes({
      {"`` a`b `` ` ` `a ``b`", R"j([{"type":"inlineCode","value":"a`b"},{"type":"text","value":" "},{"type":"inlineCode","value":" "},{"type":"text","value":" "},{"type":"inlineCode","value":"a ``b"}])j"},
      {"`a\nb` *`*`", R"j([{"type":"inlineCode","value":"a\nb"},{"type":"text","value":" *"},{"type":"inlineCode","value":"*"}])j"},
      {"<http://a.b/c?d> <a.b@c.de> <a b>", R"j([{"type":"link","url":"http://a.b/c?d","children":[{"type":"text","value":"http://a.b/c?d"}]},{"type":"text","value":" "},{"type":"link","url":"mailto:a.b@c.de","children":[{"type":"text","value":"a.b@c.de"}]},{"type":"text","value":" "},{"type":"html","value":"<a b>"}])j"},
      {"<span a='*' b=c\nd> <!-- x --> <?p ?> <![CDATA[*]]> <!X y> </a > <a/b>", R"j([{"type":"html","value":"<span a='*' b=c\nd>"},{"type":"text","value":" "},{"type":"html","value":"<!-- x -->"},{"type":"text","value":" "},{"type":"html","value":"<?p ?>"},{"type":"text","value":" "},{"type":"html","value":"<![CDATA[*]]>"},{"type":"text","value":" "},{"type":"html","value":"<!X y>"},{"type":"text","value":" "},{"type":"html","value":"</a >"},{"type":"text","value":" <a/b>"}])j"},
  });
}

TEST(InlineParser, LinksImagesAndReferences) {
  Document document;
  document.definitions = {normalize_label("foo"), normalize_label("SS")};
  expect_shapes({
      {"[a *b*](<c d> \"t\") ![x *y* `z`](u 'v')", R"j([{"type":"link","url":"c d","title":"t","children":[{"type":"text","value":"a "},{"type":"emphasis","children":[{"type":"text","value":"b"}]}]},{"type":"text","value":" "},{"type":"image","url":"u","title":"v","alt":"x y z"}])j"},
      {"[a [b](c)](d)", R"j([{"type":"text","value":"[a "},{"type":"link","url":"c","children":[{"type":"text","value":"b"}]},{"type":"text","value":"](d)"}])j"},
      {"[Foo] [x][FOO] [foo][] [\u1E9E]", R"j([{"type":"linkReference","identifier":"foo","label":"Foo","referenceType":"shortcut","children":[{"type":"text","value":"Foo"}]},{"type":"text","value":" "},{"type":"linkReference","identifier":"foo","label":"FOO","referenceType":"full","children":[{"type":"text","value":"x"}]},{"type":"text","value":" "},{"type":"linkReference","identifier":"foo","label":"foo","referenceType":"collapsed","children":[{"type":"text","value":"foo"}]},{"type":"text","value":" "},{"type":"linkReference","identifier":"ss","label":"\u1E9E","referenceType":"shortcut","children":[{"type":"text","value":"\u1E9E"}]}])j"},
      // A following label that is not defined leaves only the collapsed form.
      {"[foo][bar] [a](b", R"j([{"type":"text","value":"[foo][bar] [a](b"}])j"},
      {"[a](b(c) \"t) [a](<b)", R"j([{"type":"text","value":"[a](b(c) \"t) [a](<b)"}])j"},
  }, document);
}

// Without definitions or footnotes, a text without "](" can make no link or image: its
// brackets stay text without a node each. The nodes, their positions and source maps are
// those of a parse in which they take their nodes, as they do when a definition exists that
// no label names. Autolink literals, which the scan reads only outside brackets, and
// emphasis across brackets show that the brackets still count.
TEST(InlineParser, BracketsThatOpenNothingGiveTheSameNodes) {
  Options options;
  options.text_source_maps = true;
  Document unused;
  unused.definitions = {normalize_label("never named")};
  for (const char* source : {
           "[www.a.com/*b* ] www.c.com/*d* ]] www.e.com/*f*",
           "*a [b* c] ![*d]* _e [_ f",
           "a\\[b [c\\] d \\\\[e] &amp;[&lt;] [x&#91;]",
           "[a  \nb]\\\n[c `[d]` <e>] [[em:[[em:x]]]] x@y.co [",
           "![a] ![[b]] ]] [^1] [x]: /u",
       }) {
    EXPECT_EQ(parse(source, {}, options), parse(source, unused, options)) << source;
  }
}

// Runs that match nothing, brackets that open nothing and text after them stay one text node
// with the value, range and source map of the text they are in, wherever they stand against
// the delimiters and brackets that do match.
TEST(InlineParser, TextOfRunsThatMatchNothing) {
  expect_shapes({
      {"a**b c* d* e*", R"j([{"type":"text","value":"a**b c* d* e*"}])j"},
      {"x_ *a* b* c* _y", R"j([{"type":"text","value":"x_ "},{"type":"emphasis","children":[{"type":"text","value":"a"}]},{"type":"text","value":" b* c* _y"}])j"},
      {"[a](b [c](d *e* f*", R"j([{"type":"text","value":"[a](b [c](d "},{"type":"emphasis","children":[{"type":"text","value":"e"}]},{"type":"text","value":" f*"}])j"},
      {"![a [b] ![c]( *d*", R"j([{"type":"text","value":"![a [b] ![c]( "},{"type":"emphasis","children":[{"type":"text","value":"d"}]}])j"},
      {"**a* b*", R"j([{"type":"emphasis","children":[{"type":"emphasis","children":[{"type":"text","value":"a"}]},{"type":"text","value":" b"}]}])j"},
  });
  Options options;
  options.text_source_maps = true;
  const nlohmann::json nodes = markdown::parse("a\n*b* c*\nd* &amp; e*", options)["children"][0]["children"];
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[2]["value"], " c*\nd* & e*");
  EXPECT_EQ(nodes[2]["sourceMap"], nlohmann::json::parse("[7,8,12,17]"));
  EXPECT_EQ(nodes[2]["position"]["start"]["offset"], 5);
  EXPECT_EQ(nodes[2]["position"]["end"]["offset"], 20);
}

// The delimiters of containers nested too deep are text in the innermost one that stays, with
// the source map of the text between them.
TEST(InlineParser, TextOfContainersNestedTooDeep) {
  Options options;
  options.text_source_maps = true;
  const std::string source = std::string(250, '*') + "a&amp;" + std::string(250, '*');
  nlohmann::json node = markdown::parse(source, options)["children"][0];
  size_t depth = 0;
  while (node["children"].size() == 1 && node["children"][0].contains("children")) {
    node = node["children"][0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxInlineNesting);
  ASSERT_EQ(node["children"].size(), 1u);
  const nlohmann::json& text = node["children"][0];
  EXPECT_EQ(text["value"], std::string(50, '*') + "a&" + std::string(50, '*'));
  EXPECT_EQ(text["sourceMap"], nlohmann::json::parse("[51,52,251,256]"));
  EXPECT_EQ(text["position"]["start"]["offset"], 200);
  EXPECT_EQ(text["position"]["end"]["offset"], 306);
}

TEST(InlineParser, GfmLiteralsAndFootnotes) {
  Document document;
  document.footnotes = {normalize_label("1")};
  expect_shapes({
      {"www.a.com. http://a.b/c_(d)e) x a@b.co.", R"j([{"type":"link","url":"http://www.a.com","children":[{"type":"text","value":"www.a.com"}]},{"type":"text","value":". "},{"type":"link","url":"http://a.b/c_(d)e","children":[{"type":"text","value":"http://a.b/c_(d)e"}]},{"type":"text","value":") x "},{"type":"link","url":"mailto:a@b.co","children":[{"type":"text","value":"a@b.co"}]},{"type":"text","value":"."}])j"},
      // Literals the tokenizer leaves (after ":" or inside an open bracket) are found in the text.
      {"see:www.x.com [www.y.com", R"j([{"type":"text","value":"see:"},{"type":"link","url":"http://www.x.com","children":[{"type":"text","value":"www.x.com"}]},{"type":"text","value":" ["},{"type":"link","url":"http://www.y.com","children":[{"type":"text","value":"www.y.com"}]}])j"},
      {"(_A_@_.A xhttp://a.b", R"j([{"type":"text","value":"("},{"type":"link","url":"mailto:_A_@_.A","children":[{"type":"text","value":"_A_@_.A"}]},{"type":"text","value":" xhttp://a.b"}])j"},
      // Inside a word: an http literal starts after a digit, not after a letter.
      {"ab1http://a.b 2ahttp://c.d", R"j([{"type":"text","value":"ab1"},{"type":"link","url":"http://a.b","children":[{"type":"text","value":"http://a.b"}]},{"type":"text","value":" 2ahttp://c.d"}])j"},
      {"a[^1] [^2] ![^1]", R"j([{"type":"text","value":"a"},{"type":"footnoteReference","identifier":"1","label":"1"},{"type":"text","value":" [^2] !"},{"type":"footnoteReference","identifier":"1","label":"1"}])j"},
  }, document);
  expect_shapes({{"www.a.com ~a~ [^1]", R"j([{"type":"text","value":"www.a.com ~a~ [^1]"}])j"}}, document,
                Options::commonmark());
}

// A run of references of one footnote, or of one label in one form, keeps one record for all;
// a difference of type, label or form gives a record of its own, and every node keeps its keys.
TEST(InlineParser, RepeatedReferencesShareTheirRecord) {
  Document document;
  document.definitions = {normalize_label("foo")};
  document.footnotes = {normalize_label("1"), normalize_label("a")};
  expect_shapes({
      {"[^1][^1] [^A][^a][foo] [foo][] [Foo] [foo][foo] [^foo]",
       R"j([{"type":"footnoteReference","identifier":"1","label":"1"},{"type":"footnoteReference","identifier":"1","label":"1"},{"type":"text","value":" "},{"type":"footnoteReference","identifier":"a","label":"A"},{"type":"footnoteReference","identifier":"a","label":"a"},{"type":"linkReference","identifier":"foo","label":"foo","referenceType":"shortcut","children":[{"type":"text","value":"foo"}]},{"type":"text","value":" "},{"type":"linkReference","identifier":"foo","label":"foo","referenceType":"collapsed","children":[{"type":"text","value":"foo"}]},{"type":"text","value":" "},{"type":"linkReference","identifier":"foo","label":"Foo","referenceType":"shortcut","children":[{"type":"text","value":"Foo"}]},{"type":"text","value":" "},{"type":"linkReference","identifier":"foo","label":"foo","referenceType":"full","children":[{"type":"text","value":"foo"}]},{"type":"text","value":" [^foo]"}])j"},
  }, document);
  const Options options;
  const InlineContext context{&options, &document.definitions, &document.footnotes};
  for (const auto& [source, records] : std::vector<std::pair<std::string, size_t>>{
           {"[^1][^1] [^1]\\\n[^1]", 1}, {"[foo] [foo]  \n[foo]", 1}, {"[^1] [foo] [^1]", 3}, {"[^1] [^a] [^1]", 3}}) {
    markdown::Tree tree;
    tree.add_node(markdown::NodeType::root, markdown::kNoNode);
    const std::vector<ContentLine> lines = content_lines(source);
    parse_inlines(source, lines, context, tree, 0);
    EXPECT_EQ(tree.data.size(), records * record_size(markdown::NodeType::footnoteReference)) << source;
  }
}

// The nodes of a long text are written to the tree as they settle, while the text is still
// being read. A paragraph that repeats lines gives for each its nodes alone moved to its
// place, wherever the writes fall: after breaks, after code or references within a line,
// after emphasis or links that run over line ends (and not before they close); with source
// maps and autolink literals.
TEST(InlineParser, LongTextsGiveTheNodesOfEachOfTheirLines) {
  Document document;
  document.definitions = {normalize_label("r")};
  document.footnotes = {normalize_label("1")};
  Options options;
  options.text_source_maps = true;
  // The JSON of `node` as if its source began `lines` lines and `offset` bytes further on.
  std::function<nlohmann::json(nlohmann::json, int, int)> moved = [&](nlohmann::json node, int lines, int offset) {
    for (const char* side : {"start", "end"}) {
      node["position"][side]["line"] = node["position"][side]["line"].get<int>() + lines;
      node["position"][side]["offset"] = node["position"][side]["offset"].get<int>() + offset;
    }
    // A map's units are four numbers, the last two in the source.
    if (node.contains("sourceMap"))
      for (size_t i = 0; i < node["sourceMap"].size(); ++i)
        if (i % 4 >= 2) node["sourceMap"][i] = node["sourceMap"][i].get<int>() + offset;
    if (node.contains("children"))
      for (auto& child : node["children"]) child = moved(child, lines, offset);
    return node;
  };
  for (const std::string unit : {
           "a  \n",
           "`a` b *c* [^1] [r] d &amp; e\\\n",
           "*a  \nb* www.c.com/d &amp; e\\*  \n",
           "*a  \nb  \nc  \nd  \ne* f  \n",
           "[x  \ny](/u) ![z](/v) <http://w> f  \n",
           "[a  \nb  \nc  \nd](/u)  \n",
           "_a_b_ **c `d`** ~e~ [^1][^1]  \n",
       }) {
    const nlohmann::json one = parse(unit + "end", document, options);
    const size_t unit_nodes = one.size() - 1;
    const int unit_lines = static_cast<int>(std::count(unit.begin(), unit.end(), '\n'));
    const size_t count = 10000 / unit_nodes;
    std::string source;
    for (size_t i = 0; i < count; ++i) source += unit;
    const nlohmann::json all = parse(source + "end", document, options);
    ASSERT_EQ(all.size(), count * unit_nodes + 1) << unit;
    for (size_t i = 0; i < all.size(); ++i) {
      // The last node, "end", follows the last copy.
      const size_t copy = std::min(i / unit_nodes, count - 1);
      const nlohmann::json expected = moved(one[i - copy * unit_nodes], static_cast<int>(copy) * unit_lines,
                                            static_cast<int>(copy * unit.size()));
      ASSERT_EQ(all[i], expected) << unit << " node " << i;
    }
  }
}

TEST(InlineParser, PositionsAcrossLines) {
  // Byte columns, CR LF kept in the value, a text ending after a line ending ends on the next line.
  EXPECT_EQ(parse("\xC3\xA9 \r\n*b*"),
            nlohmann::json::parse(R"j([{"position":{"end":{"column":1,"line":2,"offset":5},"start":{"column":1,"line":1,"offset":0}},"type":"text","value":"\u00e9\r\n"},)j"
            R"j({"children":[{"position":{"end":{"column":3,"line":2,"offset":7},"start":{"column":2,"line":2,"offset":6}},"type":"text","value":"b"}],)j"
            R"j("position":{"end":{"column":4,"line":2,"offset":8},"start":{"column":1,"line":2,"offset":5}},"type":"emphasis"}])j"));
  // A hard break spans its spaces and the line ending.
  nlohmann::json hard = parse("a  \nb");
  EXPECT_EQ(hard[1]["position"]["start"]["offset"], 1);
  EXPECT_EQ(hard[1]["position"]["end"]["offset"], 4);
  // Autolink literals found in the text keep their byte range.
  nlohmann::json literal = parse("\xE3\x80\x80www.x.com");
  EXPECT_EQ(literal[1]["position"]["start"]["offset"], 3);
  EXPECT_EQ(literal[1]["position"]["end"]["offset"], 12);
}

TEST(InlineParser, ContinuationIndentInCodeAndHtml) {
  std::string source = "`a\n     b` <!--\n     -->";
  std::vector<ContentLine> lines = content_lines(source);
  for (ContentLine& line : lines) line.indent_start = line_start(source, line);
  Options options;
  InlineContext context{&options, nullptr, nullptr};
  nlohmann::json::array_t out = inline_nodes(source, lines, context);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["value"], "a\n     b");
  EXPECT_EQ(out[2]["value"], "<!--\n  -->");

  // The padding is stripped from the value with its indentation: the line ending goes, the
  // indentation after it stays.
  source = "a `\n   b\n  `";
  lines = content_lines(source);
  for (ContentLine& line : lines) line.indent_start = line_start(source, line);
  out = inline_nodes(source, lines, context);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["value"], "   b\n ");
}

TEST(InlineParser, TableCellPipesInCode) {
  std::string source = "`a\\|b` \\|";
  std::vector<ContentLine> lines = content_lines(source);
  Options options;
  InlineContext context{&options, nullptr, nullptr};
  context.in_table_cell = true;
  nlohmann::json::array_t out = inline_nodes(source, lines, context);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["value"], "a|b");
  EXPECT_EQ(out[1]["value"], " |");
}

size_t depth_of(const nlohmann::json& nodes) {
  size_t deepest = 0;
  for (const auto& node : nodes) {
    if (node.contains("children")) deepest = std::max(deepest, 1 + depth_of(node["children"]));
  }
  return deepest;
}

TEST(InlineParser, DeepNestingStaysBounded) {
  for (const std::string& source : {std::string(3000, '*') + "a" + std::string(3000, '*'),
                                    std::string(2000, '[') + "a" + [] {
                                      std::string closers;
                                      for (int i = 0; i < 2000; ++i) closers += "](b)";
                                      return closers;
                                    }()}) {
    nlohmann::json out = parse(source);
    EXPECT_LE(depth_of(out), kMaxInlineNesting);
    // Every byte is accounted for: the nodes cover the whole source without gaps.
    EXPECT_EQ(out.front()["position"]["start"]["offset"], 0);
    EXPECT_EQ(out.back()["position"]["end"]["offset"], source.size());
  }
}

TEST(InlineParser, Definitions) {
  std::string source = "[Foo]: /url \"title\"\n[bar]:\n<>\n'multi\nline'\n[baz]: /b\n\"t\" junk\nrest";
  std::vector<ContentLine> lines = content_lines(source);
  std::vector<DefinitionMatch> found = parse_definitions(source, lines);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].label, "Foo");
  EXPECT_EQ(found[0].identifier, "foo");
  EXPECT_EQ(found[0].url, "/url");
  EXPECT_EQ(found[0].title, "title");
  EXPECT_EQ(found[0].lines_used, 1u);
  EXPECT_EQ(found[1].url, "");
  EXPECT_EQ(found[1].title, "multi\nline");
  EXPECT_EQ(found[1].lines_used, 5u);
  // A title on the next line followed by other text is not part of it: the definition ends
  // after the destination.
  EXPECT_EQ(found[2].url, "/b");
  EXPECT_FALSE(found[2].title.has_value());
  EXPECT_EQ(found[2].end, source.find("\n\"t\""));
  EXPECT_EQ(found[2].lines_used, 6u);
  EXPECT_TRUE(parse_definitions("[a]: /b \"t\" c", content_lines("[a]: /b \"t\" c")).empty());
  EXPECT_TRUE(parse_definitions("[a]: <b>c", content_lines("[a]: <b>c")).empty());
  EXPECT_TRUE(parse_definitions("[ ]: /b", content_lines("[ ]: /b")).empty());
}

TEST(InlineParser, LabelNormalization) {
  EXPECT_EQ(normalize_label("  a \t\n b  "), "A B");
  EXPECT_EQ(normalize_label("\u1E9E"), normalize_label("ss"));
  EXPECT_EQ(label_identifier("Stra\u00DFe"), "strasse");
  EXPECT_EQ(decode_escapes_and_references("\\* &copy; &#X41; &#1114112; &bogus; \\q"), "* \u00a9 A \ufffd &bogus; \\q");
}

}  // namespace
}  // namespace markdown::detail
