#include "render/text_renderer.h"

#include "ir/node.h"
#include "render/text_projection/text_projection.h"

namespace quv {

namespace {

bool is_line_block(NodeKind kind) {
  return kind == NodeKind::Heading || kind == NodeKind::Paragraph || kind == NodeKind::ListItem ||
         kind == NodeKind::TableRow || kind == NodeKind::Blockquote;
}

// render_text_node for a node whose kind is read already: every node's "type" is read once.
void render_node(const Json& node, NodeKind kind, std::string& out);

void render_children(const Json& node, std::string& out) {
  for (const Json& child : children(node)) render_node(child, node_kind(child), out);
}

void render_node(const Json& node, NodeKind kind, std::string& out) {
  using text_projection::PlainInline;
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
    const PlainInline part = text_projection::plain_inline(node, kind);
    switch (part.kind) {
      case PlainInline::Kind::Text: out += part.text; break;
      case PlainInline::Kind::LineBreak: out += '\n'; break;
      case PlainInline::Kind::Skip: break;
      case PlainInline::Kind::Children: render_children(node, out); break;
    }
  }
}

}  // namespace

std::string render_text_document(const Document& document) {
  std::string out;
  // Plain text is seldom longer than its source.
  out.reserve(document.span.endByte);
  for (const Json& child : document.children) {
    const NodeKind kind = node_kind(child);
    if (kind == NodeKind::Comment) continue;
    render_node(child, kind, out);
    if (out.empty() || out.back() != '\n') out += '\n';
  }
  return out;
}

void render_text_node(const Json& node, std::string& out) { render_node(node, node_kind(node), out); }

}  // namespace quv
