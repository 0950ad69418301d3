#include "render/text_projection/text_projection.h"

#include "ir/node.h"

namespace quv::text_projection {

namespace {

PlainInline text_of(const Json& node, std::string_view key) {
  return {PlainInline::Kind::Text, string_key(node, key)};
}

}  // namespace

PlainInline plain_inline(const Json& node) {
  const std::string_view type = node_type(node);
  if (type == "text" || type == "code" || type == "html" || type == "inlineCode" || type == "tcy")
    return text_of(node, "value");
  if (type == "ruby") return text_of(node, "base");
  if (type == "image") return text_of(node, "alt");
  if (type == "break") return {PlainInline::Kind::LineBreak, {}};
  if (type == "comment" || type == "footnoteReference") return {PlainInline::Kind::Skip, {}};
  // Unknown and untyped nodes: containers speak through their children, leaves (math and
  // the like) through a string "value".
  if (node.contains("children")) return {PlainInline::Kind::Children, {}};
  if (auto value = optional_string_key(node, "value")) return {PlainInline::Kind::Text, *value};
  return {PlainInline::Kind::Skip, {}};
}

}  // namespace quv::text_projection
