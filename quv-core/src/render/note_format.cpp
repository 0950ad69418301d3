#include "render/note_format.h"

#include "ir/room_for_writing.h"
#include "ir/lines.h"
#include "ir/node.h"
#include "ir/pieces_in_order.h"

#include <algorithm>
#include <span>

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
  const size_t start = out.size();
  append_inline_children(out, node, definitions, context);
  const std::string_view url = string_key(node, "url");
  const std::string_view title = string_key(node, "title");
  const bool with_title = !title.empty() && title.find_first_of("\n\r") == std::string_view::npos;
  // An autolink shows its address once: its text, as it stands, is the address.
  if (!with_title && std::string_view(out).substr(start) == note_text_literal(url)) return;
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
    std::string joined;
    append_text_format_platform_ruby(out, string_key(node, "base"), ruby_reading_view(node, "", joined),
                                     TextFormat::Note);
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

// Parts written one after another into one text with a separator between them.
class Joined {
 public:
  // `first` false: the parts follow parts written elsewhere, so the first gets a separator too.
  Joined(std::string& out, std::string_view separator, bool first = true)
      : out_(out), separator_(separator), first_(first) {}

  // The text, after the separator unless this is the first part.
  std::string& next() {
    if (!first_) out_.append(separator_);
    first_ = false;
    return out_;
  }

  // The block of `node` as the next part; a node without a block adds no part.
  void add_block(const Json& node, std::string_view prefix, const FootnoteDefinitions& definitions,
                 NoteContext context) {
    const size_t mark = out_.size();
    if (!first_) out_.append(separator_);
    if (append_note_block(out_, node, prefix, definitions, context))
      first_ = false;
    else
      out_.resize(mark);
  }

  // The parts that a Joined with the same separator wrote as following parts: appended, with
  // the separator they begin with only when a part comes before them.
  void add_following(std::string_view parts) {
    if (parts.empty()) return;
    if (first_) parts.remove_prefix(separator_.size());
    out_.append(parts);
    first_ = false;
  }

  // Every line of `block` with `indent` in front, each as a part of its own.
  void add_indented_lines(std::string_view block, std::string_view indent) {
    for_each_line(block, FinalCr::Content, [&](const TextLine& line) { next().append(indent).append(line.content); });
  }

 private:
  std::string& out_;
  std::string_view separator_;
  bool first_;
};

void append_blockquote(std::string& out, const Json& node, const FootnoteDefinitions& definitions) {
  std::string blocks;
  Joined quoted(blocks, BLOCK_SEPARATOR);
  for (const Json& child : children(node)) quoted.add_block(child, "", definitions, NoteContext::Quote);
  Joined(out, "\n").add_indented_lines(blocks, QUOTE_MARKER);
}

void append_table(std::string& out, const Json& node, const FootnoteDefinitions& definitions, NoteContext context) {
  Joined rows(out, "\n");
  for (const Json& row : children(node)) {
    rows.next();
    Joined cells(out, "\t");
    for (const Json& cell : children(row)) append_inline_children(cells.next(), cell, definitions, context);
  }
}

void append_footnote_block(std::string& out, const FootnoteDefinitions& definitions) {
  out.append("注");
  for (size_t i = 0; i < definitions.size(); ++i) {
    out.append("\n").append(std::to_string(i + 1)).append(". ");
    Joined texts(out, " ");
    for (const Json& child : children(*definitions[i])) texts.add_block(child, "", definitions, NoteContext::Body);
  }
}

void append_list(std::string& out, const Json& list, uint64_t level, const FootnoteDefinitions& definitions,
                 NoteContext context) {
  std::string indent;
  append_repeated(indent, "  ", std::min(level, DEEPEST_LIST_INDENT));
  std::string child_indent;
  append_repeated(child_indent, "  ", std::min(level, DEEPEST_LIST_INDENT) + 1);
  const bool ordered = bool_key(list, "ordered").value_or(false);
  const uint64_t start = count_key(list, "start").value_or(1);

  Joined pieces(out, "\n");
  uint64_t index = 0;
  for (const Json& item : children(list)) {
    std::string marker_line = indent;
    marker_line.append(ordered ? std::to_string(start + index) + "." : "-").push_back(' ');
    ++index;
    if (const auto checked = bool_key(item, "checked")) marker_line.append(*checked ? "[x] " : "[ ] ");

    bool emitted = false;
    const auto emit_marker_line = [&] {
      if (!emitted) pieces.next().append(marker_line);
      emitted = true;
    };
    for (const Json& child : children(item)) {
      const NodeKind kind = node_kind(child);
      if (kind == NodeKind::Paragraph && !emitted) {
        append_inline_children(pieces.next().append(marker_line), child, definitions, context);
        emitted = true;
      } else if (kind == NodeKind::List) {
        emit_marker_line();
        append_list(pieces.next(), child, level + 1, definitions, context);
      } else if (std::string block; append_note_block(block, child, "", definitions, context)) {
        emit_marker_line();
        pieces.add_indented_lines(block, child_indent);
      }
    }
    emit_marker_line();
  }
}

void append_code_block(std::string& out, std::string_view code, std::optional<std::string_view> language) {
  const size_t run = longest_backtick_run(code);
  const size_t fence = std::max<size_t>(3, run + 1);
  // A language that could break the fence line is dropped, and so is "mermaid" over code
  // that holds a fence-length backtick run of its own.
  const bool with_language = language && !language->empty() &&
                             language->find_first_of(" \t\n\r`") == std::string_view::npos &&
                             !(*language == "mermaid" && run >= 3);
  out.append(fence, '`');
  if (with_language) out.append(*language);
  out.push_back('\n');
  out.append(code);
  if (!code.ends_with('\n')) out.push_back('\n');
  out.append(fence, '`');
}

// The output's line ends are LF only, also where texts and code kept a source's CR LF or CR:
// a CR before an LF goes, any other CR becomes an LF. Done in place, from the first CR on.
void lf_line_ends(std::string& text) {
  size_t read = text.find('\r');
  if (read == std::string::npos) return;
  size_t write = read;
  while (read < text.size()) {
    // text[read] is a CR.
    if (read + 1 == text.size() || text[read + 1] != '\n') text[write++] = '\n';
    ++read;
    size_t next = text.find('\r', read);
    if (next == std::string::npos) next = text.size();
    std::copy(text.begin() + read, text.begin() + next, text.begin() + write);
    write += next - read;
    read = next;
  }
  text.resize(write);
}

}  // namespace

bool append_note_block(std::string& out, const Json& node, std::string_view prefix,
                       const FootnoteDefinitions& definitions, NoteContext context) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Paragraph) {
    out.append(prefix);
    append_repeated(out, IDEOGRAPHIC_SPACE, count_key(node, "indent").value_or(0));
    append_inline_children(out, node, definitions, context);
  } else if (kind == NodeKind::Heading) {
    const uint64_t depth = count_key(node, "depth").value_or(1);
    out.append(depth == 1 ? "## " : "### ");
    append_inline_children(out, node, definitions, NoteContext::Heading);
  } else if (kind == NodeKind::List) {
    append_list(out, node, 0, definitions, context);
  } else if (kind == NodeKind::Code) {
    append_code_block(out, string_key(node, "value"), optional_string_key(node, "lang"));
  } else if (kind == NodeKind::Html) {
    append_code_block(out, string_key(node, "value"), "html");
  } else if (kind == NodeKind::Math) {
    out.append("$$\n").append(string_key(node, "value")).append("\n$$");
  } else if (kind == NodeKind::Table) {
    append_table(out, node, definitions, context);
  } else if (kind == NodeKind::Blank) {
    // the empty block
  } else if (kind == NodeKind::ThematicBreak || kind == NodeKind::Pagebreak) {
    out.append(HORIZONTAL_RULE);
  } else if (kind == NodeKind::Blockquote) {
    append_blockquote(out, node, definitions);
  } else if (kind == NodeKind::Definition || kind == NodeKind::FootnoteDefinition || children(node).empty()) {
    return false;
  } else {
    append_inline_children(out, node, definitions, context);
  }
  return true;
}

std::string render_note_document(const Document& document, std::string_view indent_prefix) {
  const FootnoteDefinitions definitions = footnote_definitions(document.children);
  std::string out;
  // Note text is seldom much longer than its source, nor a run's than the run's; room for a
  // quarter more spares copying it into a larger buffer when markers and block separators
  // make it a little longer.
  auto room_for = [](size_t source_bytes) { return source_bytes + source_bytes / 4; };
  reserve_for_writing(out, room_for(document.span.endByte));
  Joined blocks(out, BLOCK_SEPARATOR);
  // Each top-level block depends on its node alone, so a large document's nodes are rendered
  // a run at a time on worker threads, each run as parts following others.
  const std::span<const Json> nodes = document.children;
  auto run = [&](size_t from, size_t to, Joined& into) {
    for (size_t i = from; i < to; ++i) into.add_block(nodes[i], indent_prefix, definitions, NoteContext::Body);
  };
  make_node_runs(
      nodes, document.span.endByte,
      [&](size_t from, size_t to, std::string& text) {
        reserve_for_writing(text, room_for(source_bytes_of_run(nodes, from, to)));
        Joined following(text, BLOCK_SEPARATOR, false);
        run(from, to, following);
      },
      [&](size_t from, size_t to) { run(from, to, blocks); },
      [&](size_t, size_t, std::string&& text) { blocks.add_following(text); });
  if (!definitions.empty()) {
    blocks.next().append(HORIZONTAL_RULE);
    append_footnote_block(blocks.next(), definitions);
  }
  lf_line_ends(out);
  return out;
}

std::optional<std::string> note_format_block(const Json& node, std::string_view prefix,
                                             const FootnoteDefinitions& definitions, NoteContext context) {
  std::string out;
  if (!append_note_block(out, node, prefix, definitions, context)) return std::nullopt;
  return out;
}

std::string note_format_list(const Json& list, uint64_t level, const FootnoteDefinitions& definitions,
                             NoteContext context) {
  std::string out;
  append_list(out, list, level, definitions, context);
  return out;
}

std::string note_code_block(std::string_view code, std::optional<std::string_view> language) {
  std::string out;
  append_code_block(out, code, language);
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
