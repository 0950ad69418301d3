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
  for (std::string_view other : {"", "Em", "ems", "e", "zzz", "Text", "text "})
    EXPECT_EQ(node_kind_of(other), NodeKind::Other) << other;
}

TEST(NodeKind, ReadsTheTypeKeyOnly) {
  EXPECT_EQ(node_kind(Json::parse(R"({"type":"ruby","base":"x"})")), NodeKind::Ruby);
  for (const char* node : {R"({"type":7})", R"({})", R"("ruby")", R"(["ruby"])", "null"})
    EXPECT_EQ(node_kind(Json::parse(node)), NodeKind::Other) << node;
}

}  // namespace
}  // namespace quv
