/*
 * Checks the node helpers. node_kind_of maps each type text to its NodeKind by exact match, and
 * node_kind reads a node's "type" string only. node_span_bounds and node_span read a node's "span"
 * member, and the compact spans to_json makes read and expand like the spelled-out object.
 */
#include "ir/node.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

TEST(NodeKind, EveryTypeTextNamesItsKindExactly) {
  const std::pair<std::string_view, NodeKind> named[] = {
      {"paragraph", NodeKind::Paragraph}, {"heading", NodeKind::Heading},
      {"thematicBreak", NodeKind::ThematicBreak}, {"blockquote", NodeKind::Blockquote},
      {"list", NodeKind::List}, {"listItem", NodeKind::ListItem}, {"code", NodeKind::Code},
      {"html", NodeKind::Html}, {"definition", NodeKind::Definition},
      {"footnoteDefinition", NodeKind::FootnoteDefinition}, {"table", NodeKind::Table},
      {"tableRow", NodeKind::TableRow}, {"tableCell", NodeKind::TableCell}, {"yaml", NodeKind::Yaml},
      {"math", NodeKind::Math}, {"text", NodeKind::Text}, {"emphasis", NodeKind::Emphasis},
      {"strong", NodeKind::Strong}, {"delete", NodeKind::Delete}, {"inlineCode", NodeKind::InlineCode},
      {"inlineMath", NodeKind::InlineMath}, {"break", NodeKind::Break}, {"link", NodeKind::Link},
      {"image", NodeKind::Image}, {"linkReference", NodeKind::LinkReference},
      {"imageReference", NodeKind::ImageReference}, {"footnoteReference", NodeKind::FootnoteReference},
      {"blank", NodeKind::Blank}, {"pagebreak", NodeKind::Pagebreak}, {"ruby", NodeKind::Ruby},
      {"tcy", NodeKind::Tcy}, {"em", NodeKind::Em}, {"kern", NodeKind::Kern},
      {"noBreak", NodeKind::NoBreak}, {"warichu", NodeKind::Warichu}, {"comment", NodeKind::Comment},
      {"quvComment", NodeKind::QuvComment}, {"quvFragment", NodeKind::QuvFragment},
  };
  for (const auto& [type, kind] : named) EXPECT_EQ(node_kind_of(type), kind) << type;
  // Wrong case, a prefix, an extra letter, a trailing space and the empty text each give Other, so
  // the match must be exact.
  for (std::string_view other : {"", "Em", "ems", "e", "zzz", "Text", "text "})
    EXPECT_EQ(node_kind_of(other), NodeKind::Other) << other;
}

TEST(NodeKind, ReadsTheTypeKeyOnly) {
  EXPECT_EQ(node_kind(Json::parse(R"({"type":"ruby","base":"x"})")), NodeKind::Ruby);
  // A numeric type, a missing type, and nodes that are a string, an array or null all give Other
  // rather than failing.
  for (const char* node : {R"({"type":7})", R"({})", R"("ruby")", R"(["ruby"])", "null"})
    EXPECT_EQ(node_kind(Json::parse(node)), NodeKind::Other) << node;
}

// Each bound is read on its own as an unsigned number, while a span needs both bounds, each within
// 32 bits and start no greater than end. So {5,2} and an endByte of 4294967296 keep their bounds
// but give no span. A bound of -1, a text or a fraction reads as no bound. Bounds outside "span",
// or on a node that is not an object, are not read.
TEST(NodeSpan, ReadsBothBoundsOnlyWhenTheyFormASpan) {
  struct Case {
    const char* node;
    std::optional<uint64_t> start, end;  // the bounds as they stand
    std::optional<SourceSpan> span;
  };
  const Case cases[] = {
      {R"({"span":{"startByte":2,"endByte":5}})", 2, 5, SourceSpan{2, 5}},
      {R"({"span":{"startByte":3,"endByte":3}})", 3, 3, SourceSpan{3, 3}},
      {R"({"span":{"startByte":4294967295,"endByte":4294967295}})", 4294967295u, 4294967295u,
       SourceSpan{4294967295u, 4294967295u}},
      {R"({"span":{"startByte":5,"endByte":2}})", 5, 2, std::nullopt},
      {R"({"span":{"startByte":0,"endByte":4294967296}})", 0, 4294967296u, std::nullopt},
      {R"({"span":{"startByte":-1,"endByte":2}})", std::nullopt, 2, std::nullopt},
      {R"({"span":{"startByte":"1","endByte":2.5}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"span":{"endByte":2}})", std::nullopt, 2, std::nullopt},
      {R"({"span":[1,2]})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"span":null})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"startByte":1,"endByte":2})", std::nullopt, std::nullopt, std::nullopt},
      {R"([{"span":{"startByte":1,"endByte":2}}])", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Json node = Json::parse(c.node);
    const SpanBounds bounds = node_span_bounds(node);
    EXPECT_EQ(bounds.start, c.start) << c.node;
    EXPECT_EQ(bounds.end, c.end) << c.node;
    EXPECT_EQ(node_span(node), c.span) << c.node;
  }
}

// The parser's compact spans read as the objects they stand for, and expand into them.
TEST(NodeSpan, CompactSpansReadAsTheirObjects) {
  // The reversed {5,2} is included so that rejection also agrees between the two forms: both give
  // no span.
  for (const SourceSpan span : {SourceSpan{2, 5}, SourceSpan{4294967295u, 4294967295u}, SourceSpan{5, 2}}) {
    Json node = {{"span", to_json(span)}};
    const Json object = {{"span", {{"endByte", span.endByte}, {"startByte", span.startByte}}}};
    EXPECT_EQ(node_span_bounds(node).start, node_span_bounds(object).start);
    EXPECT_EQ(node_span_bounds(node).end, node_span_bounds(object).end);
    EXPECT_EQ(node_span(node), node_span(object));
    // Expanding rewrites the compact value in place into the endByte/startByte object, after which
    // the whole node equals the spelled-out one.
    expand_span(node["span"]);
    EXPECT_EQ(node, object);
  }
  Json other = {{"startByte", 1}};
  // A value that is not a compact span is left as it was, and compact_span reports none for it.
  expand_span(other);
  EXPECT_EQ(other, Json({{"startByte", 1}}));
  EXPECT_EQ(compact_span(other), std::nullopt);
}

}  // namespace
}  // namespace quv
