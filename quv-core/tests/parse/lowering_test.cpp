/*
 * Tests the lowering of the Markdown tree, which replaces each text node with the QUV inline parts
 * found in its value and places every part on the source bytes it came from. A text node may carry
 * a sourceMap, made by the parser under text_source_maps, which the lowering checks against the
 * value, uses and removes. Without a usable map, positions come from removed backslashes
 * (decoded_byte_offsets) and otherwise from counting value bytes from the node's start. The file
 * also checks that parse_markdown_ir equals the parser's JSON with spans in place of positions,
 * that lowering on worker threads gives the same tree as one thread, and the span helpers
 * shift_spans, decoded_byte_offsets and has_escaped_construct_starter. Results are compared
 * through as_written.
 */
#include "as_written.h"
#include "generated_sources.h"
#include "ir/json_arena.h"
#include "ir/json_writer.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "parse/comments/comments.h"
#include "parse/lowering.h"
#include "parse/markdown_ir.h"

#include <gtest/gtest.h>
#include <markdown/markdown.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quv {
namespace {

// Keys are written in the order endByte, startByte, as in the expected JSON strings throughout the
// file.
Json span(uint64_t start, uint64_t end) { return {{"endByte", end}, {"startByte", start}}; }

Json leaf(std::string_view type, std::string_view value, uint64_t start, uint64_t end) {
  return {{"type", type}, {"value", value}, {"span", span(start, end)}};
}

Json parent(std::string_view type, Json::array_t kids, uint64_t start, uint64_t end) {
  return {{"type", type}, {"children", std::move(kids)}, {"span", span(start, end)}};
}

// A root holding one paragraph that holds `inline_node`.
Json document(Json inline_node, uint64_t length) {
  // The paragraph and the root both span the whole source, 0 to length.
  return parent("root", {parent("paragraph", {std::move(inline_node)}, 0, length)}, 0, length);
}

// The tree is lowered in place, and the first paragraph's children are returned through
// as_written, the form every expectation here is compared in.
Json lowered_paragraph_children(Json root, std::string_view source) {
  annotate_and_lower(root, source, false);
  return as_written(root["children"][0]["children"]);
}

// The ruby's members without braces or span, so that a case can append its own span after "@".
const char* const RUBY_BC = R"("base":"b","ruby":{"type":"group","value":"c"},"type":"ruby")";

// Unlike a single replacement, every "@" is replaced, so a case may hold several rubies, as
// NestedQuoteAndLazyLine does.
std::string with_ruby(std::string pattern) {
  for (size_t at = pattern.find('@'); at != std::string::npos; at = pattern.find('@'))
    pattern.replace(at, 1, RUBY_BC);
  return pattern;
}

// One hand-made text node: the value may differ from the source, and start and end are its span.
struct TextCase {
  std::string name;
  std::string source;
  std::string value;  // the text node's value as the Markdown parser decodes it
  uint64_t start;
  uint64_t end;
  std::string expected;  // the paragraph's children after lowering
};

class TextLowering : public testing::TestWithParam<TextCase> {};

// The node carries no sourceMap, so the lowering must align the value with the source by escapes
// alone, or fall back to counting bytes.
TEST_P(TextLowering, PlacesParts) {
  const TextCase& c = GetParam();
  Json root = document(leaf("text", c.value, c.start, c.end), c.source.size());
  EXPECT_EQ(lowered_paragraph_children(root, c.source), Json::parse(with_ruby(c.expected)));
}

// An escape of a character that could start a construct marks the text quvLiteral ("\\*"), and one
// that could not does not ("\\!"). An escaped backslash is two source bytes for one value byte, so
// in "x\\\\{b|c}" the ruby starts at 3. In UnalignableValue, "Q" does not match "x", so the ruby
// gets bytes 1 to 6 counted from the node's start.
INSTANTIATE_TEST_SUITE_P(
    Lowering, TextLowering,
    testing::Values(
        TextCase{"RubyBetweenText", "a{b|c}d", "a{b|c}d", 0, 7,
                 R"([{"span":{"endByte":1,"startByte":0},"type":"text","value":"a"},
                     {@,"span":{"endByte":6,"startByte":1}},
                     {"span":{"endByte":7,"startByte":6},"type":"text","value":"d"}])"},
        TextCase{"EscapedRubyStaysLiteral", "\\{b|c}", "{b|c}", 0, 6,
                 R"([{"quvLiteral":true,"span":{"endByte":6,"startByte":0},"type":"text","value":"{b|c}"}])"},
        // A node that begins after the escape's backslash still gets the backslash in its span.
        TextCase{"EscapedRubyNodeAfterBackslash", "\\{b|c}", "{b|c}", 1, 6,
                 R"([{"quvLiteral":true,"span":{"endByte":6,"startByte":0},"type":"text","value":"{b|c}"}])"},
        TextCase{"EscapedAsteriskIsMarked", "a\\*b", "a*b", 0, 4,
                 R"([{"quvLiteral":true,"span":{"endByte":4,"startByte":0},"type":"text","value":"a*b"}])"},
        TextCase{"EscapedBangIsNotMarked", "a\\!b", "a!b", 0, 4,
                 R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"a!b"}])"},
        TextCase{"EscapedBackslashThenRuby", "x\\\\{b|c}", "x\\{b|c}", 0, 8,
                 R"([{"span":{"endByte":3,"startByte":0},"type":"text","value":"x\\"},
                     {@,"span":{"endByte":8,"startByte":3}}])"},
        TextCase{"EscapedBarKeepsRuby", "{a\\|b}", "{a|b}", 0, 6,
                 R"([{"base":"a","ruby":{"type":"group","value":"b"},"span":{"endByte":6,"startByte":0},"type":"ruby"}])"},
        TextCase{"NoStarterKeepsNode", "plain", "plain", 0, 5,
                 R"([{"span":{"endByte":5,"startByte":0},"type":"text","value":"plain"}])"},
        // Neither escapes alone nor a map of the value: the parts count bytes of the value
        // from the node's start.
        TextCase{"UnalignableValue", "x{b|c}", "Q{b|c}", 0, 6,
                 R"([{"span":{"endByte":1,"startByte":0},"type":"text","value":"Q"},
                     {@,"span":{"endByte":6,"startByte":1}}])"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Text nodes as the Markdown parser makes them, with the map of each value back to its
// source: wherever the value drops or decodes source bytes, every part still spans exactly
// its own bytes, and the parts of a node tile it.
struct MappedCase {
  std::string name;
  std::string source;
  std::string expected;  // the first paragraph's children after lowering
};

// Sources that go through the real Markdown parser, with source maps on.
class MappedTextLowering : public testing::TestWithParam<MappedCase> {};

// With text_source_maps set, the parser attaches a map to each text node, and the lowering places
// the parts by it. Blockquotes are descended into, as in the other span tests.
TEST_P(MappedTextLowering, PlacesPartsOnTheirBytes) {
  const MappedCase& c = GetParam();
  markdown::Options options;
  options.text_source_maps = true;
  Json root = parse_markdown_ir(c.source, options);
  annotate_and_lower(root, c.source, false);
  Json block = root["children"][0];
  while (block["type"] == "blockquote") block = block["children"][0];
  EXPECT_EQ(as_written(block["children"]), Json::parse(with_ruby(c.expected)));
}

// "&#123;" is six source bytes for one value byte, so the ruby spans 0 to 10. In "> p\n> {b|c}"
// the second line's "> " lies inside the text "p\n" (2 to 6), and the ruby covers 6 to 11. A NUL
// becomes a three-byte replacement character but keeps its one source byte.
INSTANTIATE_TEST_SUITE_P(
    Lowering, MappedTextLowering,
    testing::Values(
        MappedCase{"NumericReference", "&#123;b|c}", R"([{@,"span":{"endByte":10,"startByte":0}}])"},
        MappedCase{"HexReferenceAndNamedReference", "&amp;&#x7b;b|c}",
                   R"([{"span":{"endByte":5,"startByte":0},"type":"text","value":"&"},
                       {@,"span":{"endByte":15,"startByte":5}}])"},
        // A named reference that decodes to two code points.
        MappedCase{"TwoCodePointReference", "&NotEqualTilde;{b|c}",
                   R"([{"span":{"endByte":15,"startByte":0},"type":"text","value":"\u2242\u0338"},
                       {@,"span":{"endByte":20,"startByte":15}}])"},
        MappedCase{"LiteralAmpersandWord", "&foo; &amp;{b|c}",
                   R"([{"span":{"endByte":11,"startByte":0},"type":"text","value":"&foo; &"},
                       {@,"span":{"endByte":16,"startByte":11}}])"},
        MappedCase{"IndentedSecondLine", "p\n  {b|c}",
                   R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"p\n"},
                       {@,"span":{"endByte":9,"startByte":4}}])"},
        MappedCase{"TrailingBlankBeforeLineEnd", "p \n{b|c}",
                   R"([{"span":{"endByte":3,"startByte":0},"type":"text","value":"p\n"},
                       {@,"span":{"endByte":8,"startByte":3}}])"},
        MappedCase{"CarriageReturnLineFeedAndIndent", "p\r\n {b|c}",
                   R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"p\r\n"},
                       {@,"span":{"endByte":9,"startByte":4}}])"},
        MappedCase{"CarriageReturnLineEnd", "&amp;\r{b|c}",
                   R"([{"span":{"endByte":6,"startByte":0},"type":"text","value":"&\r"},
                       {@,"span":{"endByte":11,"startByte":6}}])"},
        MappedCase{"NulBecomesReplacementCharacter", std::string("\0{b|c}", 6),
                   R"([{"span":{"endByte":1,"startByte":0},"type":"text","value":"\ufffd"},
                       {@,"span":{"endByte":6,"startByte":1}}])"},
        // An escaped backslash is two source bytes for one value byte, also where the next
        // line's indentation follows.
        MappedCase{"EscapedBackslashBeforeIndentedLine", "\\\\\n {b|c}x",
                   R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"\\\n"},
                       {@,"span":{"endByte":9,"startByte":4}},
                       {"span":{"endByte":10,"startByte":9},"type":"text","value":"x"}])"},
        MappedCase{"EscapedBackslashThenReference", "[[EM:x]]\\\\&#123;b|c}",
                   R"([{"span":{"endByte":20,"startByte":0},"type":"text","value":"[[EM:x]]{b|c}"}])"},
        MappedCase{"ThreeBackslashesAndNul", std::string("\\\\\\\0", 4),
                   R"([{"span":{"endByte":4,"startByte":0},"type":"text","value":"\\\ufffd"}])"},
        // A reference that decodes to CR before a CR LF line end.
        MappedCase{"ReferenceToCarriageReturn", "a&#13;\r\nb {b|c}",
                   R"([{"span":{"endByte":10,"startByte":0},"type":"text","value":"a\r\r\nb "},
                       {@,"span":{"endByte":15,"startByte":10}}])"},
        MappedCase{"QuotedSecondLine", "> p\n> {b|c}",
                   R"([{"span":{"endByte":6,"startByte":2},"type":"text","value":"p\n"},
                       {@,"span":{"endByte":11,"startByte":6}}])"},
        MappedCase{"NestedQuoteAndLazyLine", "> > p\n> {b|c}\nq {b|c}",
                   R"([{"span":{"endByte":8,"startByte":4},"type":"text","value":"p\n"},
                       {@,"span":{"endByte":13,"startByte":8}},
                       {"span":{"endByte":16,"startByte":13},"type":"text","value":"\nq "},
                       {@,"span":{"endByte":21,"startByte":16}}])"}),
    [](const testing::TestParamInfo<MappedCase>& info) { return info.param.name; });

// The map serves the lowering only, and one that does not fit the value is not used.
TEST(Lowering, SourceMapIsRemovedAndCheckedAgainstTheValue) {
  // A map that fits lets the decoded brace take its six source bytes, so the ruby spans 0 to 10.
  const std::string source = "&#123;b|c}";
  Json fitting = leaf("text", "{b|c}", 0, 10);
  fitting["sourceMap"] = {0, 1, 0, 6};
  Json root = document(fitting, source.size());
  EXPECT_EQ(lowered_paragraph_children(root, source),
            Json::parse(with_ruby(R"([{@,"span":{"endByte":10,"startByte":0}}])")));

  // A node in which nothing is found keeps its own span. The expected JSON has no sourceMap key,
  // which shows the map is removed even then.
  Json plain = leaf("text", "&", 0, 5);
  plain["sourceMap"] = {0, 1, 0, 5};
  root = document(plain, 5);
  EXPECT_EQ(lowered_paragraph_children(root, "&amp;"),
            Json::parse(R"([{"span":{"endByte":5,"startByte":0},"type":"text","value":"&"}])"));

  // Each of these maps is rejected: one reaches past the ten-byte source, one has a string entry,
  // one has three entries, one differs in its second entry. The lowering then counts value bytes
  // from the node's start, so the ruby gets 0 to 5, the five bytes of "{b|c}", instead of 0 to 10.
  for (const Json& unfit : {Json{0, 1, 0, 11}, Json{0, 2, 0, 6}, Json{0, 1, 0}, Json{"0", 1, 0, 6}}) {
    Json text = leaf("text", "{b|c}", 0, 10);
    text["sourceMap"] = unfit;
    root = document(text, source.size());
    EXPECT_EQ(lowered_paragraph_children(root, source),
              Json::parse(with_ruby(R"([{@,"span":{"endByte":5,"startByte":0}}])")))
        << unfit;
  }
}

// The value of inline code and a text under an html node are left as written, with no ruby made
// from them.
TEST(Lowering, LiteralContextsAreNotScanned) {
  const std::string source = "`{b|c}`";
  Json root = document(leaf("inlineCode", "{b|c}", 0, 7), source.size());
  EXPECT_EQ(lowered_paragraph_children(root, source),
            Json::parse(R"([{"span":{"endByte":7,"startByte":0},"type":"inlineCode","value":"{b|c}"}])"));

  Json html = parent("root", {parent("html", {leaf("text", "{b|c}", 0, 5)}, 0, 5)}, 0, 5);
  annotate_and_lower(html, "{b|c}", false);
  EXPECT_EQ(html["children"][0]["children"][0]["value"], "{b|c}");
}

// The lowering descends into emphasis and link children and lowers the texts found there.
TEST(Lowering, RubyInsideEmphasisAndLink) {
  const std::string source = "*{b|c}*";
  Json root = document(parent("emphasis", {leaf("text", "{b|c}", 1, 6)}, 0, 7), source.size());
  EXPECT_EQ(lowered_paragraph_children(root, source)[0]["children"],
            Json::parse(with_ruby(R"([{@,"span":{"endByte":6,"startByte":1}}])")));

  const std::string link_source = "[{b|c}](u)";
  Json link = {{"type", "link"}, {"url", "u"}, {"children", {leaf("text", "{b|c}", 1, 6)}},
               {"span", span(0, 10)}};
  EXPECT_EQ(lowered_paragraph_children(document(link, 10), link_source)[0]["children"][0]["type"], "ruby");
}

// The first text splits into a text and a ruby, the emphasis sibling keeps its place, and the last
// text, "^AB^", becomes a tcy, so the types read text, ruby, emphasis, tcy.
TEST(Lowering, FragmentsAreSplicedAmongSiblings) {
  const std::string source = "a{b|c}*e*^AB^";
  Json root = document(leaf("text", "a{b|c}", 0, 6), source.size());
  Json::array_t& kids = root["children"][0]["children"].get_ref<Json::array_t&>();
  kids.push_back(parent("emphasis", {leaf("text", "e", 7, 8)}, 6, 9));
  kids.push_back(leaf("text", "^AB^", 9, 13));
  Json children = lowered_paragraph_children(root, source);
  std::vector<std::string> types;
  for (const Json& child : children) types.push_back(child["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"text", "ruby", "emphasis", "tcy"}));
}

// The paragraph gets a negative start and the text gets a string for a span, so no bounds can be
// read.
TEST(Lowering, SpanWithoutIntegerOffsets) {
  Json root = document(leaf("text", "{b|c}", 0, 5), 5);
  root["children"][0]["span"]["startByte"] = -1;
  root["children"][0]["children"][0]["span"] = "nowhere";
  annotate_and_lower(root, "{b|c}", false);
  // The text node had no usable span: the ruby replaces it without one.
  EXPECT_EQ(root["children"][0]["children"], Json::parse(with_ruby("[{@}]")));
}

// The unlowered IR form is the mdast JSON form with a span in place of each position.
TEST(MarkdownIr, IsTheJsonFormWithSpans) {
  // Between them, the sources cover front matter, headings, inline marks, html, links, images,
  // references, footnotes, a hard break, lists and tasks, fenced code, a thematic break, tables,
  // an autolink, a character reference, an escape and the empty document.
  const std::vector<std::string> sources = {
      "---\na: 1\n---\n# h *e* **s** ~d~ `c` <b> [l](u \"t\") ![i](s) [r] [r][] [x][r] ![y][r] [^f] a\\\nb\n",
      "> q\n\n- a\n- [x] b\n\n3. c\n\n```js m\ncode\n```\n\n***\n\n<div>\n\n[r]: /u 't'\n\n[^f]: note\n",
      "| a | b |\n|:--|--:|\n| c | d |\n\nwww.x.com &amp; \\* x",
      "",
  };
  markdown::Options options;
  options.frontmatter = true;
  options.text_source_maps = true;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    Json expected = markdown::parse(source, options);
    // The expected tree is the parser's own JSON, walked with an explicit stack, with each
    // position replaced by a span built from its start and end offsets.
    std::vector<Json*> pending{&expected};
    while (!pending.empty()) {
      Json& node = *pending.back();
      pending.pop_back();
      const Json position = node["position"];
      node.erase("position");
      node["span"] = span(position["start"]["offset"], position["end"]["offset"]);
      if (node.contains("children"))
        for (Json& child : node["children"]) pending.push_back(&child);
    }
    EXPECT_EQ(as_written(parse_markdown_ir(source, options)), expected);
  }
  // markdown_ir is given a tree and the source length, and the span of "ab"'s first child must be
  // 0 to 1. first_block_ir gives nothing for "***" and the blockquote for "> a".
  EXPECT_EQ(as_written(markdown_ir(markdown::parse_tree("ab"), 1)["children"][0]["span"]), span(0, 1));
  EXPECT_EQ(first_block_ir(markdown::parse_tree("***"), 3), std::nullopt);
  EXPECT_EQ(first_block_ir(markdown::parse_tree("> a"), 3)->at("type"), "blockquote");
}

// Text nodes lowered on worker threads give the tree the walk gives lowering each as it meets
// it: many small generated documents, and all of them as one.
TEST(MarkdownIr, TextNodesLoweredOnWorkerThreadsGiveTheSameTree) {
  // 2000 generated documents from a fixed seed, then all of them joined by blank lines into one
  // more, larger source.
  std::mt19937 random(23);
  auto next = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<std::string> sources;
  for (int i = 0; i < 2000; ++i) sources.push_back(generated::build_source(next, 24));
  std::string all;
  for (const std::string& source : sources) all += source + "\n\n";
  sources.push_back(all);
  markdown::Options options;
  options.text_source_maps = true;
  for (const std::string& source : sources) {
    // Comments are scanned and masked first, so that both lowerings get the same masked text and
    // comment spans.
    const Comments comments = Comments::scan_spans(source);
    const std::string masked = Comments::mask(comments, source);
    const markdown::Tree tree = markdown::parse_tree(masked, options);
    // By the names used here, SIZE_MAX as the last argument lowers on the walking thread and 0
    // hands the work to worker threads.
    const quv::TextLowering one_thread{masked, comments.spans, SIZE_MAX};
    const quv::TextLowering workers{masked, comments.spans, 0};
    // The trees are compared as JSON text, so the two must agree in key order and number form, not
    // only in their values.
    ASSERT_EQ(to_json_text(markdown_ir(tree, masked.size(), 0, &workers)),
              to_json_text(markdown_ir(tree, masked.size(), 0, &one_thread)))
        << source;
  }
}

// Text nodes of thousands of parts, whose part arrays are large blocks that a worker makes and
// the walk gives back while the workers still run; among them, texts large enough for the walk
// to lower alone, and small ones that share batches.
TEST(MarkdownIr, LargePartArraysOfWorkersGoBackOnce) {
  // The paragraphs cycle through 7000, 30, 2100 and 2100 repetitions of "x{a|b}", and each
  // repetition gives two parts.
  std::string source;
  for (int paragraph = 0; paragraph < 40; ++paragraph) {
    const int parts = paragraph % 4 == 0 ? 7000 : paragraph % 4 == 1 ? 30 : 2100;
    for (int i = 0; i < parts; ++i) source += "x{a|b}";
    source += "\n\n";
  }
  markdown::Options options;
  options.text_source_maps = true;
  const markdown::Tree tree = markdown::parse_tree(source, options);
  const quv::TextLowering one_thread{source, {}, SIZE_MAX};
  const quv::TextLowering workers{source, {}, 0};
  // Both trees are built and printed while this arena scope is held.
  const JsonArenaScope scope;
  EXPECT_EQ(to_json_text(markdown_ir(tree, source.size(), 0, &workers)),
            to_json_text(markdown_ir(tree, source.size(), 0, &one_thread)));
}

TEST(Lowering, DeepTreesDoNotExhaustTheStack) {
  // 100000 emphasis nodes nest around one text. The lowering and shift_spans must both handle this
  // depth, and the innermost text must still become a ruby.
  constexpr int depth = 100000;
  Json root = leaf("text", "{b|c}", 0, 5);
  for (int i = 0; i < depth; ++i) {
    Json wrapper = parent("emphasis", {}, 0, 5);
    wrapper["children"].push_back(std::move(root));
    root = std::move(wrapper);
  }
  annotate_and_lower(root, "{b|c}", false);
  const Json* node = &root;
  for (int i = 0; i < depth; ++i) node = &(*node)["children"][0];
  EXPECT_EQ((*node)["type"], "ruby");
  // Shifting by 1 moves the ruby's start from 0 to 1, which shows that the walk reached the
  // deepest node.
  shift_spans(root, 1);
  EXPECT_EQ(node_span_bounds(*node).start, 1u);
}

// Integer bounds get the delta. A node without a span stays without one, and a non-integer bound
// is left as it is while its integer partner still moves. A bound of 4294967295 plus 1 gives
// 4294967296.
TEST(ShiftSpans, AddsDeltaToEverySpan) {
  Json tree = Json::parse(R"({"type":"paragraph","span":{"startByte":0,"endByte":3},"children":[
      {"type":"text","span":{"startByte":0,"endByte":3}},{"type":"break"},
      {"type":"text","span":{"startByte":"x","endByte":3}}]})");
  shift_spans(tree, 10);
  EXPECT_EQ(tree["span"], Json::parse(R"({"startByte":10,"endByte":13})"));
  EXPECT_EQ(tree["children"][0]["span"], Json::parse(R"({"startByte":10,"endByte":13})"));
  EXPECT_FALSE(tree["children"][1].contains("span"));
  EXPECT_EQ(tree["children"][2]["span"], Json::parse(R"({"startByte":"x","endByte":13})"));
  Json large = Json::parse(R"({"span":{"startByte":4294967295,"endByte":4294967295}})");
  shift_spans(large, 1);
  EXPECT_EQ(large["span"]["startByte"], 4294967296u);  // not cut to 32 bits

  // A compact span stays compact while its bounds fit 32 bits, and becomes the object beyond.
  Json compact = {{"span", to_json(SourceSpan{7, UINT32_MAX - 1})}};
  shift_spans(compact, 1);
  EXPECT_EQ(compact_span(compact["span"]), (SourceSpan{8, UINT32_MAX}));
  shift_spans(compact, 1);
  EXPECT_EQ(compact["span"], Json::parse(R"({"startByte":9,"endByte":4294967296})"));
}

TEST(DecodedByteOffsets, OnlyRemovedBackslashes) {
  // Well-formed text keeps the ends of its escaped characters alone.
  EXPECT_EQ(decoded_byte_offsets("a*b", "a\\*b")->pairs, (OffsetPairs{{0, 0}, {2, 3}}));
  EXPECT_EQ(decoded_byte_offsets("", "")->pairs, (OffsetPairs{{0, 0}}));
  EXPECT_EQ(decoded_byte_offsets("", "x"), std::nullopt);
  EXPECT_EQ(decoded_byte_offsets("{", "&#123;"), std::nullopt);
  EXPECT_EQ(decoded_byte_offsets("\xE3\x81\x82", "\\\xE3\x81\x82")->pairs, (OffsetPairs{{0, 0}, {3, 4}}));
  // Malformed text keeps every character end, as its lead bytes count them.
  EXPECT_EQ(decoded_byte_offsets("\x81*", "\x81\\*")->pairs, (OffsetPairs{{0, 0}, {1, 1}, {2, 3}}));
}

// Every offset maps to the raw end of the first character that ends at or after it, as a pair
// for every character end finds it by bisection.
TEST(DecodedByteOffsets, RawOffsetOfEveryOffset) {
  const std::vector<std::string> pieces = {"a", "*", "\\*", "\xE3\x81\x82", "\\\xE3\x81\x82", "\xC3\xA9", "\\\\", "\x81", "\xE3"};
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string raw;
    for (size_t i = random() % 9; i > 0; --i) raw += pieces[random() % pieces.size()];
    std::string decoded;
    OffsetPairs every{{0, 0}};
    bool removable = true;
    for (size_t r = 0; r < raw.size() && removable;) {
      // A backslash escapes only when a byte follows it, so a final backslash stays a character of
      // its own.
      const bool escaped = raw[r] == '\\' && r + 1 < raw.size();
      if (escaped) ++r;
      const size_t length = utf8_char_length(raw, r);
      decoded.append(raw, r, length);
      r += length;
      every.emplace_back(static_cast<uint32_t>(decoded.size()), static_cast<uint32_t>(r));
      // A backslash before a character that a lead byte runs over is no escape the walk sees.
      removable = !escaped || utf8_char_length(decoded, decoded.size() - length) == length;
    }
    const std::optional<EscapeOffsets> offsets = decoded_byte_offsets(decoded, raw);
    // Cases that the replay marks as not removable, or that the function refuses, are skipped.
    if (!removable || !offsets) continue;
    // Offsets run one past the decoded end, where the last raw end is expected. For example, raw
    // "a\\*b" has ends {0,0}, {1,1}, {2,3}, {3,4}, so offset 2 maps to 3.
    for (size_t offset = 0; offset <= decoded.size() + 1; ++offset) {
      const auto it = std::lower_bound(every.begin(), every.end(), offset,
                                       [](const auto& pair, size_t value) { return pair.first < value; });
      const size_t expected = it == every.end() ? every.back().second : it->second;
      ASSERT_EQ(offsets->raw_offset(decoded, offset), expected) << testing::PrintToString(raw) << " at " << offset;
    }
  }
}

TEST(HasEscapedConstructStarter, Characters) {
  // True for a backslash before any listed character, "《" among them, also after other text and
  // after an escaped backslash.
  for (const char* text : {"\\#", "a\\*", "\\+", "\\-", "\\<", "\\>", "\\[", "\\^", "\\_", "\\`", "\\{", "\\~",
                           "\\《", "\\\\{"})
    EXPECT_TRUE(has_escaped_construct_starter(text)) << text;
  // False before "!", "|" and "}", for a lone backslash, for an unescaped "{", and before a
  // letter.
  for (const char* text : {"\\!", "\\|", "\\}", "\\", "{", "\\a"})
    EXPECT_FALSE(has_escaped_construct_starter(text)) << text;
}

}  // namespace
}  // namespace quv
