// The plain-text projection of one IR node that is not a block: which text it stands for,
// or whether its children speak for it. Shared by the plain-text renderer.
#pragma once

#include "ir/ir.h"
#include "ir/node.h"

#include <string_view>

namespace quv::text_projection {

// What a node contributes to plain text. `text` is borrowed from the node and is set only
// for Kind::Text (possibly empty).
struct PlainInline {
  enum class Kind { Text, LineBreak, Skip, Children };
  Kind kind = Kind::Skip;
  std::string_view text;
};

// By exact "type": the "value" of text, code, html, inlineCode and tcy; the "base" of ruby
// (the reading is dropped); the "alt" of image; a line break for break; nothing for comment
// and footnoteReference. Any other node gives its children when it has a "children" key
// (of any value), else its "value" when that is a string, else nothing.
PlainInline plain_inline(const Json& node);
// The same for a node whose kind the caller has read already.
PlainInline plain_inline(const Json& node, NodeKind kind);

}  // namespace quv::text_projection
