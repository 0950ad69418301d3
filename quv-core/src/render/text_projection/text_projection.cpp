/*
 * Two overloads give one node's plain-text contribution: the one-argument form reads the node's
 * kind once and hands it to the other, which sorts known leaf kinds by a switch and any other kind
 * by the keys the node holds. A Text result is a view into the node's own string, so the node must
 * outlive the result.
 */
#include "render/text_projection/text_projection.h"

#include "ir/node.h"

namespace quv::text_projection {

namespace {

PlainInline text_of(const Json& node, std::string_view key) {
  return {PlainInline::Kind::Text, string_key(node, key)};
}

}  // namespace

PlainInline plain_inline(const Json& node) { return plain_inline(node, node_kind(node)); }

PlainInline plain_inline(const Json& node, NodeKind kind) {
  switch (kind) {
    case NodeKind::Text:
    case NodeKind::Code:
    case NodeKind::Html:
    case NodeKind::InlineCode:
    case NodeKind::Tcy: return text_of(node, "value");
    case NodeKind::Ruby: return text_of(node, "base");
    case NodeKind::Image: return text_of(node, "alt");
    case NodeKind::Break: return {PlainInline::Kind::LineBreak, {}};
    case NodeKind::Comment:
    case NodeKind::FootnoteReference: return {PlainInline::Kind::Skip, {}};
    default: break;
  }
  // Unknown and untyped nodes: containers speak through their children, leaves (math and
  // the like) through a string "value".
  if (node.contains("children")) return {PlainInline::Kind::Children, {}};
  // Reached only when there is no "children" key, so a node with both "children" and a string
  // "value" gives its children.
  if (auto value = optional_string_key(node, "value")) return {PlainInline::Kind::Text, *value};
  return {PlainInline::Kind::Skip, {}};
}

}  // namespace quv::text_projection
