#include "render/quv_serializer.h"

#include "ir/room_for_writing.h"
#include "ir/lines.h"
#include "ir/node.h"
#include "ir/pieces_in_order.h"
#include "parse/comments/comments.h"

#include <span>
#include <string>
#include <string_view>

namespace quv {

namespace {

// Later blocks of a list item and the continuation lines of a footnote definition.
constexpr std::string_view kItemIndent = "  ";
constexpr std::string_view kFootnoteIndent = "    ";

std::string_view without_trailing_line_feeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// Calls `line(offset, piece)` for each line of `text`, the piece holding its line end.
template <typename LineFn>
void for_each_line_with_end(std::string_view text, LineFn line) {
  for_each_line(text, FinalCr::Content, [&](const TextLine& l) {
    line(size_t{l.offset}, text.substr(l.offset, l.content.size() + l.end.size()));
  });
}

// ` "title"` when the node has a string title.
void append_title(const Json& node, std::string& out) {
  if (auto title = optional_string_key(node, "title")) {
    out += " \"";
    out += *title;
    out += '"';
  }
}

void append_text(std::string_view value, std::string& out) {
  // An opener in decoded text was escaped in the source (or never closed); a bare one would
  // read back as the start of a comment.
  constexpr std::string_view opener = "<!--";
  size_t from = 0;
  for (size_t at = value.find(opener); at != std::string_view::npos;
       at = value.find(opener, at + opener.size())) {
    out.append(value, from, at - from);
    out += '\\';
    from = at;
  }
  out.append(value, from);
}

// A group reading as is; a split reading joined by "." (a non-string part counts as "").
void append_ruby_reading(const Json& node, std::string& out) {
  const Json* value = ruby_reading_value(node);
  if (value == nullptr) return;
  if (value->is_string()) {
    out += json_string(*value);
  } else if (value->is_array()) {
    bool first = true;
    for (const Json& part : *value) {
      if (!first) out += '.';
      first = false;
      if (part.is_string()) out += json_string(part);
    }
  }
}

// The node's string at `key` between `open` and `close`.
void wrap_key(const Json& node, std::string_view key, std::string_view open,
              std::string_view close, std::string& out) {
  out += open;
  out += string_key(node, key);
  out += close;
}

// The node's inline children between `open` and `close`.
void wrap_children(const Json& node, std::string_view open, std::string_view close,
                   std::string& out) {
  out += open;
  serialize_inline_children(node, out);
  out += close;
}

void serialize_paragraph(const Json& node, std::string& out, std::string_view prefix) {
  if (auto indent = count_key(node, "indent")) {
    out += prefix;
    out += "[[indent:" + std::to_string(*indent) + "]]\n";
  }
  if (auto bottom = count_key(node, "bottom")) {
    out += prefix;
    out += *bottom > 0 ? "[[bottom:" + std::to_string(*bottom) + "]]\n" : "[[bottom]]\n";
  }
  out += prefix;
  serialize_inline_children(node, out);
  out += '\n';
}

void serialize_table(const Json& node, std::string& out) {
  bool header = true;
  for (const Json& row : children(node)) {
    out += '|';
    for (const Json& cell : children(row)) wrap_children(cell, " ", " |", out);
    out += '\n';
    if (header) {
      out += '|';
      for (size_t i = 0; i < children(row).size(); ++i) out += " --- |";
      out += '\n';
      header = false;
    }
  }
}

void serialize_list(const Json& node, std::string& out, std::string_view prefix) {
  const bool ordered = bool_key(node, "ordered").value_or(false);
  const uint64_t start = count_key(node, "start").value_or(1);
  uint64_t number = start;
  for (const Json& item : children(node)) {
    out += prefix;
    out += ordered ? std::to_string(number++) + "." : "-";
    out += ' ';
    auto blocks = children(item);
    if (blocks.empty()) out += '\n';
    for (size_t i = 0; i < blocks.size(); ++i)
      serialize_block(blocks[i], out, i == 0 ? std::string_view{} : kItemIndent);
  }
}

// The children are written without prefix, then every line gets the quote marker except a
// line that begins inside a comment: the comment's value already holds the markers the
// source had.
void serialize_blockquote(const Json& node, std::string& out, std::string_view prefix) {
  std::string text;
  for (const Json& child : children(node)) serialize_block(child, text, "");
  const Comments comments = Comments::scan_spans(text);
  size_t k = 0;
  for_each_line_with_end(without_trailing_line_feeds(text), [&](size_t offset, std::string_view line) {
    while (k < comments.spans.size() && comments.spans[k].endByte <= offset) ++k;
    const bool inside_comment = k < comments.spans.size() && comments.spans[k].startByte < offset;
    if (!inside_comment) {
      out += prefix;
      out += "> ";
    }
    out += line;
    if (!line.ends_with('\n')) out += '\n';
  });
}

void serialize_footnote_definition(const Json& node, std::string& out, std::string_view prefix) {
  out += prefix;
  wrap_key(node, "identifier", "[^", "]: ", out);
  auto blocks = children(node);
  for (size_t k = 0; k < blocks.size(); ++k) {
    std::string text;
    serialize_block(blocks[k], text, "");
    // A paragraph that opens the definition starts on the marker's line.
    const bool inline_start = k == 0 && node_kind(blocks[k]) == NodeKind::Paragraph;
    if (!inline_start) {
      if (k > 0) out += prefix;
      out += '\n';
    }
    bool first_line = true;
    for_each_line_with_end(without_trailing_line_feeds(text), [&](size_t, std::string_view line) {
      // A line loses its LF or CR LF; a CR that ends the last line is text and stays.
      if (line.ends_with('\n')) {
        line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
      }
      if (!(inline_start && first_line)) {
        out += prefix;
        out += kFootnoteIndent;
      }
      out += line;
      out += '\n';
      first_line = false;
    });
  }
  // An opening paragraph that writes no text leaves the marker's line open; close it so the
  // definition ends with a line feed like every other block.
  if (!out.ends_with('\n')) out += '\n';
}

// The top-level blocks [from, to) after the text `out` holds, a blank line between two: every
// block that writes anything ends with a line feed, one more makes the blank line. The first
// block of the document has none before it.
void serialize_blocks(std::span<const Json> nodes, size_t from, size_t to, std::string& out) {
  for (size_t i = from; i < to; ++i) {
    if (i > 0 && !out.ends_with("\n\n")) out += '\n';
    serialize_block(nodes[i], out, "");
  }
}

// The end of the text before a run that a worker writes the run after.
constexpr std::string_view ASSUMED_END = "x\n";

}  // namespace

std::string serialize_quv_document(const Document& document) {
  std::string out;
  // Normalized source is about as long as the source it came from; so is each run's text.
  auto room_for = [](size_t source_bytes) { return source_bytes + source_bytes / 8; };
  reserve_for_writing(out, room_for(document.span.endByte));
  if (document.frontmatter) {
    std::string_view raw = document.frontmatter->raw;
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    out += "---\n";
    out += raw;
    out += "\n---\n\n";
  }
  const std::span<const Json> nodes = document.children;
  // A run depends on the text before it only through whether that text ends with a blank line.
  // A worker writes its run after a line that ends with one line feed, the common case, and the
  // run is written again where the text before it ends otherwise; the first run always is.
  auto after_one_line_feed = [&] { return out.size() >= 2 && out.back() == '\n' && out[out.size() - 2] != '\n'; };
  make_node_runs(
      nodes, document.span.endByte,
      [&](size_t from, size_t to, std::string& text) {
        reserve_for_writing(text, ASSUMED_END.size() + room_for(source_bytes_of_run(nodes, from, to)));
        text = ASSUMED_END;
        serialize_blocks(nodes, from, to, text);
      },
      [&](size_t from, size_t to) { serialize_blocks(nodes, from, to, out); },
      [&](size_t from, size_t to, std::string&& text) {
        if (from > 0 && after_one_line_feed()) out.append(text, ASSUMED_END.size());
        else serialize_blocks(nodes, from, to, out);
      });
  return out;
}

void serialize_block(const Json& node, std::string& out, std::string_view prefix) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Paragraph) {
    serialize_paragraph(node, out, prefix);
  } else if (kind == NodeKind::Heading) {
    out += prefix;
    out.append(count_key(node, "depth").value_or(1), '#');
    out += ' ';
    serialize_inline_children(node, out);
    out += '\n';
  } else if (kind == NodeKind::Code) {
    // The value's lines and the closing fence stand at the line start.
    out += prefix;
    wrap_key(node, "lang", "```", "\n", out);
    wrap_key(node, "value", "", "\n```\n", out);
  } else if (kind == NodeKind::Html) {
    wrap_key(node, "value", "", "\n", out);
  } else if (kind == NodeKind::ThematicBreak) {
    out += "---\n";
  } else if (kind == NodeKind::Blank) {
    out += "\\\n";
  } else if (kind == NodeKind::Pagebreak) {
    out += "[[pagebreak";
    if (auto variant = optional_string_key(node, "variant")) {
      out += ':';
      out += *variant;
    }
    out += "]]\n";
  } else if (kind == NodeKind::Table) {
    serialize_table(node, out);
  } else if (kind == NodeKind::List) {
    serialize_list(node, out, prefix);
  } else if (kind == NodeKind::Blockquote) {
    serialize_blockquote(node, out, prefix);
  } else if (kind == NodeKind::Definition) {
    out += prefix;
    out += '[';
    const bool labelled = node.is_object() && node.contains("label");
    out += string_key(node, labelled ? "label" : "identifier");
    out += "]: ";
    out += string_key(node, "url");
    append_title(node, out);
    out += '\n';
  } else if (kind == NodeKind::FootnoteDefinition) {
    serialize_footnote_definition(node, out, prefix);
  } else {
    // A block-level comment and any type without a block form.
    serialize_inline(node, out);
    out += '\n';
  }
}

void serialize_inline(const Json& node, std::string& out) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Text) {
    append_text(string_key(node, "value"), out);
  } else if (kind == NodeKind::Html) {
    out += string_key(node, "value");
  } else if (kind == NodeKind::Comment) {
    wrap_key(node, "value", "<!--", "-->", out);
  } else if (kind == NodeKind::Em) {
    out += "[[em:";
    auto mark = optional_string_key(node, "mark");
    if (mark && *mark != DEFAULT_EMPHASIS_MARK) {
      out += *mark;
      out += ':';
    }
    wrap_children(node, "", "]]", out);
  } else if (kind == NodeKind::Tcy) {
    wrap_key(node, "value", "^", "^", out);
  } else if (kind == NodeKind::Kern) {
    wrap_key(node, "amount", "[[kern:", ":", out);
    wrap_children(node, "", "]]", out);
  } else if (kind == NodeKind::NoBreak) {
    wrap_children(node, "[[no-break:", "]]", out);
  } else if (kind == NodeKind::Warichu) {
    wrap_children(node, "[[warichu:", "]]", out);
  } else if (kind == NodeKind::Break) {
    out += "[[br]]";
  } else if (kind == NodeKind::Ruby) {
    wrap_key(node, "base", "{", "|", out);
    append_ruby_reading(node, out);
    out += '}';
  } else if (kind == NodeKind::Image) {
    wrap_key(node, "alt", "![", "](", out);
    wrap_key(node, "url", "", ")", out);
  } else if (kind == NodeKind::Link) {
    wrap_children(node, "[", "](", out);
    out += string_key(node, "url");
    append_title(node, out);
    out += ')';
  } else if (kind == NodeKind::Strong) {
    wrap_children(node, "**", "**", out);
  } else if (kind == NodeKind::Delete) {
    wrap_children(node, "~~", "~~", out);
  } else if (kind == NodeKind::Emphasis) {
    wrap_children(node, "*", "*", out);
  } else if (kind == NodeKind::InlineCode) {
    wrap_key(node, "value", "`", "`", out);
  } else if (kind == NodeKind::FootnoteReference) {
    wrap_key(node, "identifier", "[^", "]", out);
  } else {
    // Link references keep their text; image references and unknown types keep only
    // their children.
    serialize_inline_children(node, out);
  }
}

void serialize_inline_children(const Json& node, std::string& out) {
  for (const Json& child : children(node)) serialize_inline(child, out);
}

}  // namespace quv
