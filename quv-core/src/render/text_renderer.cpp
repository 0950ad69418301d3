#include "render/text_renderer.h"

#include "ir/room_for_writing.h"
#include "ir/node.h"
#include "ir/pieces_in_order.h"
#include "render/text_projection/text_projection.h"

#include <span>
#include <string>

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

// The top-level nodes [from, to) into `out`, each ended by a line feed, where `out` starts out
// empty when `empty` says so: a node that adds nothing to an empty text still ends a line.
void render_blocks(std::span<const Json> nodes, size_t from, size_t to, bool empty, std::string& out) {
  const size_t start = out.size();
  for (size_t i = from; i < to; ++i) {
    const NodeKind kind = node_kind(nodes[i]);
    if (kind == NodeKind::Comment) continue;
    render_node(nodes[i], kind, out);
    // Before the run's first text, `out` ends as the text before the run does: with a line
    // feed, unless it is empty.
    if (out.size() == start ? empty : out.back() != '\n') out += '\n';
  }
}

}  // namespace

std::string render_text_document(const Document& document) {
  std::string out;
  // Plain text is seldom longer than its source, nor a run's text than the run's.
  reserve_for_writing(out, document.span.endByte);
  const std::span<const Json> nodes = document.children;
  // A worker renders its run as following text; only a run after nothing but comments is
  // rendered again as the start of the text.
  make_node_runs(
      nodes, document.span.endByte,
      [&](size_t from, size_t to, std::string& text) {
        reserve_for_writing(text, source_bytes_of_run(nodes, from, to));
        render_blocks(nodes, from, to, false, text);
      },
      [&](size_t from, size_t to) { render_blocks(nodes, from, to, out.empty(), out); },
      [&](size_t from, size_t to, std::string&& text) {
        if (out.empty()) render_blocks(nodes, from, to, true, out);
        else out += text;
      });
  return out;
}

void render_text_node(const Json& node, std::string& out) { render_node(node, node_kind(node), out); }

}  // namespace quv
