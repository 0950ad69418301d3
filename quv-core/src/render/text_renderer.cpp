#include "render/text_renderer.h"

#include "ir/node.h"
#include "render/text_projection/text_projection.h"

namespace quv {

namespace {

void render_children(const Json& node, std::string& out) {
  for (const Json& child : children(node)) render_text_node(child, out);
}

bool is_line_block(NodeKind kind) {
  return kind == NodeKind::Heading || kind == NodeKind::Paragraph || kind == NodeKind::ListItem ||
         kind == NodeKind::TableRow || kind == NodeKind::Blockquote;
}

}  // namespace

std::string render_text_document(const Document& document) {
  std::string out;
  // Plain text is seldom longer than its source.
  out.reserve(document.span.endByte);
  for (const Json& child : document.children) {
    if (node_kind(child) == NodeKind::Comment) continue;
    render_text_node(child, out);
    if (out.empty() || out.back() != '\n') out += '\n';
  }
  return out;
}

void render_text_node(const Json& node, std::string& out) {
  using text_projection::PlainInline;
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Blank) {
    out += '\n';
  } else if (kind == NodeKind::Pagebreak) {
    out += "\n\f\n";
  } else if (is_line_block(kind)) {
    render_children(node, out);
    out += '\n';
  } else if (kind == NodeKind::TableCell) {
    render_children(node, out);
    out += '\t';
  } else {
    const PlainInline part = text_projection::plain_inline(node);
    switch (part.kind) {
      case PlainInline::Kind::Text: out += part.text; break;
      case PlainInline::Kind::LineBreak: out += '\n'; break;
      case PlainInline::Kind::Skip: break;
      case PlainInline::Kind::Children: render_children(node, out); break;
    }
  }
}

}  // namespace quv
