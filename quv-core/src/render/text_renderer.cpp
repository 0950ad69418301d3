#include "render/text_renderer.h"

#include "ir/node.h"
#include "render/text_projection/text_projection.h"

namespace quv {

namespace {

void render_children(const Json& node, std::string& out) {
  for (const Json& child : children(node)) render_text_node(child, out);
}

bool is_line_block(std::string_view type) {
  return type == "heading" || type == "paragraph" || type == "listItem" || type == "tableRow" ||
         type == "blockquote";
}

}  // namespace

std::string render_text_document(const Document& document) {
  std::string out;
  // Plain text is seldom longer than its source.
  out.reserve(document.span.endByte);
  for (const Json& child : document.children) {
    if (node_type(child) == "comment") continue;
    render_text_node(child, out);
    if (out.empty() || out.back() != '\n') out += '\n';
  }
  return out;
}

void render_text_node(const Json& node, std::string& out) {
  using text_projection::PlainInline;
  const std::string_view type = node_type(node);
  if (type == "blank") {
    out += '\n';
  } else if (type == "pagebreak") {
    out += "\n\f\n";
  } else if (is_line_block(type)) {
    render_children(node, out);
    out += '\n';
  } else if (type == "tableCell") {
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
