#include "render/note_format.h"

#include "ir/lines.h"
#include "ir/node.h"

#include <algorithm>

namespace quv {

namespace {

constexpr std::string_view BLOCK_SEPARATOR = "\n\n";
constexpr std::string_view HORIZONTAL_RULE = "---";
constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";
constexpr std::string_view QUOTE_MARKER = "> ";
// The indentation of list markers stops growing after this many levels.
constexpr uint64_t DEEPEST_LIST_INDENT = 4;

void append_repeated(std::string& out, std::string_view piece, uint64_t times) {
  for (uint64_t i = 0; i < times; ++i) out.append(piece);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

void append_inline(std::string& out, const Json& node, const FootnoteDefinitions& definitions, NoteContext context);

void append_inline_children(std::string& out, const Json& node, const FootnoteDefinitions& definitions,
                            NoteContext context) {
  for (const Json& child : children(node)) append_inline(out, child, definitions, context);
}

// Bold and strike markers, left out in heading text; a space follows the closing marker.
void append_marked(std::string& out, const Json& node, std::string_view marker,
                   const FootnoteDefinitions& definitions, NoteContext context) {
  if (context == NoteContext::Heading) {
    append_inline_children(out, node, definitions, context);
    return;
  }
  out.append(marker);
  append_inline_children(out, node, definitions, context);
  out.append(marker).push_back(' ');
}

void append_link(std::string& out, const Json& node, const FootnoteDefinitions& definitions, NoteContext context) {
  const std::string text = note_inline_children(node, definitions, context);
  const std::string_view url = string_key(node, "url");
  const std::string_view title = string_key(node, "title");
  const bool with_title = !title.empty() && title.find_first_of("\n\r") == std::string_view::npos;
  // An autolink shows its address once.
  if (!with_title && text == note_text_literal(url)) {
    out.append(url);
    return;
  }
  out.append(text);
  if (!url.empty()) out.append(" (").append(url).append(")");
  if (with_title) out.append(" — ").append(title);
}

void append_inline(std::string& out, const Json& node, const FootnoteDefinitions& definitions, NoteContext context) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Text || kind == NodeKind::Tcy || kind == NodeKind::Html || kind == NodeKind::InlineCode) {
    out.append(string_key(node, "value"));
  } else if (kind == NodeKind::Break) {
    out.push_back('\n');
  } else if (kind == NodeKind::Ruby) {
    out.append(text_format_platform_ruby(string_key(node, "base"), ruby_reading_text(node, ""), TextFormat::Note));
  } else if (kind == NodeKind::Image) {
    out.append("画像: ").append(string_key(node, "alt"));
    const std::string_view url = string_key(node, "url");
    if (!url.empty()) out.append(" (").append(url).append(")");
  } else if (kind == NodeKind::Link) {
    append_link(out, node, definitions, context);
  } else if (kind == NodeKind::Strong) {
    append_marked(out, node, "**", definitions, context);
  } else if (kind == NodeKind::Delete) {
    append_marked(out, node, "~~", definitions, context);
  } else if (kind == NodeKind::InlineMath) {
    if (context == NoteContext::Body)
      out.append("$${").append(string_key(node, "value")).append("}$$");
    else
      out.append(string_key(node, "value"));
  } else if (kind == NodeKind::FootnoteReference) {
    out.append("［注").append(std::to_string(footnote_reference_number(node, definitions))).append("］");
  } else {
    // em, kern, warichu, noBreak, emphasis, link references and every other node: its text.
    append_inline_children(out, node, definitions, context);
  }
}

// Every line of `block` with `indent` in front, each as a piece of its own.
void append_indented_lines(std::vector<std::string>& pieces, std::string_view block, std::string_view indent) {
  for (std::string_view line : split_text_lines(block)) pieces.push_back(std::string(indent).append(line));
}

std::string blockquote(const Json& node, const FootnoteDefinitions& definitions) {
  std::vector<std::string> blocks;
  for (const Json& child : children(node))
    if (auto block = note_format_block(child, "", definitions, NoteContext::Quote)) blocks.push_back(std::move(*block));
  std::vector<std::string> lines;
  append_indented_lines(lines, joined(blocks, BLOCK_SEPARATOR), QUOTE_MARKER);
  return joined(lines, "\n");
}

std::string table(const Json& node, const FootnoteDefinitions& definitions, NoteContext context) {
  std::string out;
  bool first_row = true;
  for (const Json& row : children(node)) {
    if (!first_row) out.push_back('\n');
    first_row = false;
    bool first_cell = true;
    for (const Json& cell : children(row)) {
      if (!first_cell) out.push_back('\t');
      first_cell = false;
      append_inline_children(out, cell, definitions, context);
    }
  }
  return out;
}

std::string footnote_block(const FootnoteDefinitions& definitions) {
  std::string out = "注";
  for (size_t i = 0; i < definitions.size(); ++i) {
    std::vector<std::string> texts;
    for (const Json& child : children(*definitions[i]))
      if (auto text = note_format_block(child, "", definitions, NoteContext::Body)) texts.push_back(std::move(*text));
    out.append("\n").append(std::to_string(i + 1)).append(". ").append(joined(texts, " "));
  }
  return out;
}

}  // namespace

std::string render_note_document(const Document& document, std::string_view indent_prefix) {
  const FootnoteDefinitions definitions = footnote_definitions(document.children);
  std::vector<std::string> blocks;
  for (const Json& node : document.children)
    if (auto block = note_format_block(node, indent_prefix, definitions, NoteContext::Body))
      blocks.push_back(std::move(*block));
  if (!definitions.empty()) {
    blocks.emplace_back(HORIZONTAL_RULE);
    blocks.push_back(footnote_block(definitions));
  }
  // The output's line ends are LF only, also where texts and code kept a source's CR LF or CR.
  const std::string text = joined(blocks, BLOCK_SEPARATOR);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      out.push_back('\n');
    }
  }
  return out;
}

std::optional<std::string> note_format_block(const Json& node, std::string_view prefix,
                                             const FootnoteDefinitions& definitions, NoteContext context) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Paragraph) {
    std::string out(prefix);
    append_repeated(out, IDEOGRAPHIC_SPACE, count_key(node, "indent").value_or(0));
    append_inline_children(out, node, definitions, context);
    return out;
  }
  if (kind == NodeKind::Heading) {
    const uint64_t depth = count_key(node, "depth").value_or(1);
    std::string out = depth == 1 ? "## " : "### ";
    append_inline_children(out, node, definitions, NoteContext::Heading);
    return out;
  }
  if (kind == NodeKind::List) return note_format_list(node, 0, definitions, context);
  if (kind == NodeKind::Code) return note_code_block(string_key(node, "value"), optional_string_key(node, "lang"));
  if (kind == NodeKind::Html) return note_code_block(string_key(node, "value"), "html");
  if (kind == NodeKind::Math) return std::string("$$\n").append(string_key(node, "value")).append("\n$$");
  if (kind == NodeKind::Table) return table(node, definitions, context);
  if (kind == NodeKind::Blank) return std::string();
  if (kind == NodeKind::ThematicBreak || kind == NodeKind::Pagebreak) return std::string(HORIZONTAL_RULE);
  if (kind == NodeKind::Blockquote) return blockquote(node, definitions);
  if (kind == NodeKind::Definition || kind == NodeKind::FootnoteDefinition) return std::nullopt;
  if (children(node).empty()) return std::nullopt;
  return note_inline_children(node, definitions, context);
}

std::string note_format_list(const Json& list, uint64_t level, const FootnoteDefinitions& definitions,
                             NoteContext context) {
  std::string indent;
  append_repeated(indent, "  ", std::min(level, DEEPEST_LIST_INDENT));
  std::string child_indent;
  append_repeated(child_indent, "  ", std::min(level, DEEPEST_LIST_INDENT) + 1);
  const bool ordered = bool_key(list, "ordered").value_or(false);
  const uint64_t start = count_key(list, "start").value_or(1);

  std::vector<std::string> pieces;
  uint64_t index = 0;
  for (const Json& item : children(list)) {
    std::string marker_line = indent;
    marker_line.append(ordered ? std::to_string(start + index) + "." : "-").push_back(' ');
    ++index;
    if (const auto checked = bool_key(item, "checked")) marker_line.append(*checked ? "[x] " : "[ ] ");

    bool emitted = false;
    const auto emit_marker_line = [&] {
      if (!emitted) pieces.push_back(marker_line);
      emitted = true;
    };
    for (const Json& child : children(item)) {
      const NodeKind kind = node_kind(child);
      if (kind == NodeKind::Paragraph && !emitted) {
        pieces.push_back(marker_line);
        append_inline_children(pieces.back(), child, definitions, context);
        emitted = true;
      } else if (kind == NodeKind::List) {
        emit_marker_line();
        pieces.push_back(note_format_list(child, level + 1, definitions, context));
      } else if (auto block = note_format_block(child, "", definitions, context)) {
        emit_marker_line();
        append_indented_lines(pieces, *block, child_indent);
      }
    }
    emit_marker_line();
  }
  return joined(pieces, "\n");
}

std::string note_code_block(std::string_view code, std::optional<std::string_view> language) {
  const size_t run = longest_backtick_run(code);
  const std::string fence(std::max<size_t>(3, run + 1), '`');
  // A language that could break the fence line is dropped, and so is "mermaid" over code
  // that holds a fence-length backtick run of its own.
  const bool with_language = language && !language->empty() &&
                             language->find_first_of(" \t\n\r`") == std::string_view::npos &&
                             !(*language == "mermaid" && run >= 3);
  std::string out = fence;
  if (with_language) out.append(*language);
  out.push_back('\n');
  out.append(code);
  if (!code.ends_with('\n')) out.push_back('\n');
  out.append(fence);
  return out;
}

size_t longest_backtick_run(std::string_view text) {
  size_t longest = 0;
  size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::string note_inline(const Json& node, const FootnoteDefinitions& definitions, NoteContext context) {
  std::string out;
  append_inline(out, node, definitions, context);
  return out;
}

std::string note_inline_children(const Json& node, const FootnoteDefinitions& definitions, NoteContext context) {
  std::string out;
  append_inline_children(out, node, definitions, context);
  return out;
}

std::string note_text_literal(std::string_view text) { return std::string(text); }

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line(text, FinalCr::Content, [&](const TextLine& line) { lines.push_back(line.content); });
  return lines;
}

}  // namespace quv
