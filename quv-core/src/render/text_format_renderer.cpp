#include "render/text_format_renderer.h"

#include "ir/room_for_writing.h"
#include "ir/lines.h"
#include "ir/node.h"
#include "ir/pieces_in_order.h"
#include "render/note_format.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace quv {

namespace {

constexpr std::string_view THEMATIC_BREAK = "――――――";
constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";
constexpr std::string_view LOWER_HEADINGS_NOTE = "※小見出しよりもさらに下位の見出しには、注記しませんでした。";
// The depth an aozora heading is sized by when its own depth is not a count.
constexpr uint64_t DEFAULT_AOZORA_DEPTH = 3;

// The aozora heading size of a depth: by how many levels the document has and where the
// depth stands among them. Levels below the third get no size.
std::optional<std::string_view> aozora_heading_size(const HeadingLevels& levels, uint64_t depth) {
  const auto found = std::find(levels.begin(), levels.end(), depth);
  if (found == levels.end()) return std::nullopt;
  const size_t position = static_cast<size_t>(found - levels.begin());
  if (levels.size() == 1) return "中";
  constexpr std::array<std::string_view, 3> SIZES = {"大", "中", "小"};
  if (position < SIZES.size()) return SIZES[position];
  return std::nullopt;
}

// The note or spaces that go between the indent prefix and a paragraph's text.
void append_paragraph_indent(std::string& out, const Json& paragraph, TextFormat format) {
  const std::optional<uint64_t> indent = count_key(paragraph, "indent");
  if (format == TextFormat::Aozora) {
    if (const auto bottom = count_key(paragraph, "bottom")) {
      if (*bottom == 0)
        out.append("［＃地付き］");
      else
        out.append("［＃地から").append(fullwidth_digits(*bottom)).append("字上げ］");
    } else if (indent.value_or(0) > 0) {
      out.append("［＃").append(fullwidth_digits(*indent)).append("字下げ］");
    }
    return;
  }
  for (uint64_t i = 0; i < indent.value_or(0); ++i) out.append(IDEOGRAPHIC_SPACE);
}

void heading_line(const Json& heading, TextFormat format, const FootnoteDefinitions& definitions,
                  const HeadingLevels& levels, TextLines& lines) {
  std::string& line = lines.add();
  const size_t start = line.size();
  append_text_format_inline_children(line, heading, format, definitions);
  if (format != TextFormat::Aozora) return;
  const auto size = aozora_heading_size(levels, count_key(heading, "depth").value_or(DEFAULT_AOZORA_DEPTH));
  if (!size) return;
  std::string plain;
  for (const Json& child : children(heading)) append_text_format_plain_inline(plain, child);
  // A heading with emphasis dots, or with reserved characters in its bare text, is enclosed
  // in opening and closing notes; any other is named by a quoting note after its text.
  if (node_contains_kind(heading, NodeKind::Em) || contains_aozora_reserved_character(plain)) {
    line.insert(start, std::string("［＃").append(*size).append("見出し］"));
    line.append("［＃").append(*size).append("見出し終わり］");
  } else {
    line.append("［＃「").append(plain).append("」は").append(*size).append("見出し］");
  }
}

void list_lines(const Json& list, TextFormat format, std::string_view indent_prefix,
                const FootnoteDefinitions& definitions, const HeadingLevels& levels,
                TextLines& lines) {
  const bool ordered = bool_key(list, "ordered").value_or(false);
  uint64_t number = 0;
  for (const Json& item : children(list)) {
    ++number;
    const std::string marker = ordered ? std::to_string(number) + ". " : "- ";
    for (const Json& child : children(item)) {
      if (node_kind(child) == NodeKind::Paragraph) {
        append_text_format_inline_children(lines.add().append(indent_prefix).append(marker), child, format,
                                           definitions);
      } else {
        text_format_block(child, format, indent_prefix, definitions, levels, lines);
      }
    }
  }
}

void table_lines(const Json& table, TextFormat format, const FootnoteDefinitions& definitions,
                 TextLines& lines) {
  for (const Json& row : children(table)) {
    std::string& line = lines.add();
    bool first = true;
    for (const Json& cell : children(row)) {
      if (!first) line.push_back('\t');
      first = false;
      append_text_format_inline_children(line, cell, format, definitions);
    }
  }
}

std::string_view pagebreak_line(const Json& node, TextFormat format) {
  if (format != TextFormat::Aozora) return "";
  const std::string_view variant = string_key(node, "variant");
  if (variant == "right") return "［＃改見開き］";
  if (variant == "left") return "［＃改丁］";
  return "［＃改ページ］";
}

// The numbered footnote list: each definition's paragraphs joined by one space.
void footnote_lines(TextFormat format, const FootnoteDefinitions& definitions, TextLines& lines) {
  lines.add();
  lines.add().append("Footnotes");
  for (size_t i = 0; i < definitions.size(); ++i) {
    std::string& line = lines.add().append(std::to_string(i + 1)).append(". ");
    bool first = true;
    for (const Json& child : children(*definitions[i])) {
      if (node_kind(child) != NodeKind::Paragraph) continue;
      if (!first) line.push_back(' ');
      first = false;
      append_text_format_inline_children(line, child, format, definitions);
    }
  }
}

}  // namespace

HeadingLevels heading_levels(const Json::array_t& nodes) {
  HeadingLevels levels;
  for (const Json& node : nodes) {
    if (node_kind(node) != NodeKind::Heading) continue;
    if (const auto depth = count_key(node, "depth")) levels.push_back(*depth);
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

std::string render_text_format_document(const Document& document, TextFormat format,
                                        std::string_view indent_prefix) {
  if (format == TextFormat::Note) return render_note_document(document, indent_prefix);

  const HeadingLevels levels = heading_levels(document.children);
  const FootnoteDefinitions definitions = footnote_definitions(document.children);
  // Every line end of aozora text is CR LF.
  TextLines lines(format == TextFormat::Aozora);
  // The text is seldom much longer than its source, nor a run's than the run's; room for a
  // quarter more spares copying it into a larger buffer when notes or escapes make it a little
  // longer.
  auto room_for = [](size_t source_bytes) { return source_bytes + source_bytes / 4; };
  lines.reserve(room_for(document.span.endByte), document.children.size());
  // Each top-level node's lines depend on the node alone and on the levels and definitions
  // gathered above, so a large document's nodes are rendered a run at a time on worker threads.
  const std::span<const Json> nodes = document.children;
  auto run = [&](size_t from, size_t to, TextLines& into) {
    for (size_t i = from; i < to; ++i) text_format_block(nodes[i], format, indent_prefix, definitions, levels, into);
  };
  make_node_runs<TextLines>(
      nodes, document.span.endByte,
      [&](size_t from, size_t to, TextLines& run_lines) {
        run_lines = TextLines(format == TextFormat::Aozora);
        run_lines.reserve(room_for(source_bytes_of_run(nodes, from, to)), to - from);
        run(from, to, run_lines);
      },
      [&](size_t from, size_t to) { run(from, to, lines); },
      [&](size_t, size_t, TextLines&& run_lines) { lines.append(std::move(run_lines)); });
  const bool with_footnotes =
      format == TextFormat::Narou || format == TextFormat::Kakuyomu || format == TextFormat::Aozora;
  if (with_footnotes && !definitions.empty()) footnote_lines(format, definitions, lines);
  if (format == TextFormat::Aozora && levels.size() > 3) {
    lines.add();
    lines.add().append(LOWER_HEADINGS_NOTE);
  }
  return std::move(lines).take();
}

void text_format_block(const Json& node, TextFormat format, std::string_view indent_prefix,
                       const FootnoteDefinitions& definitions, const HeadingLevels& levels,
                       TextLines& lines) {
  switch (node_kind(node)) {
    case NodeKind::Paragraph: {
      std::string& line = lines.add().append(indent_prefix);
      append_paragraph_indent(line, node, format);
      append_text_format_inline_children(line, node, format, definitions);
      break;
    }
    case NodeKind::Heading: heading_line(node, format, definitions, levels, lines); break;
    case NodeKind::List: list_lines(node, format, indent_prefix, definitions, levels, lines); break;
    case NodeKind::Code:
      for_each_line(string_key(node, "value"), FinalCr::Content, [&](const TextLine& line) {
        append_text_format_literal(lines.add(), line.content, format);
      });
      break;
    case NodeKind::Table: table_lines(node, format, definitions, lines); break;
    case NodeKind::Blank: lines.add(); break;
    case NodeKind::ThematicBreak: lines.add().append(THEMATIC_BREAK); break;
    case NodeKind::Pagebreak: lines.add().append(pagebreak_line(node, format)); break;
    case NodeKind::Blockquote:
      for (const Json& child : children(node))
        text_format_block(child, format, indent_prefix, definitions, levels, lines);
      break;
    default: break;  // definition, footnoteDefinition, html, math and any other node: no lines
  }
}

std::string& TextLines::add() {
  close_last_line();
  starts_.push_back(text_.size());
  return text_;
}

void TextLines::append(TextLines&& following) {
  if (following.starts_.empty()) return;
  close_last_line();
  const size_t offset = text_.size();
  for (const size_t start : following.starts_) starts_.push_back(offset + start);
  text_.append(following.text_);
}

std::string TextLines::take() && {
  if (!starts_.empty()) end_last_line();
  return std::move(text_);
}

void TextLines::close_last_line() {
  if (starts_.empty()) return;
  end_last_line();
  text_.append(line_end());
}

std::string_view TextLines::line_end() const {
  // An LF at the start of the text, or after anything but a CR, is one without its CR.
  return crlf_ && (text_.empty() || text_.back() != '\r') ? "\r\n" : "\n";
}

void TextLines::end_last_line() {
  if (!crlf_) return;
  const size_t start = starts_.back();
  size_t at = text_.find('\n', start);
  if (at == std::string::npos) return;
  // The line holds line feeds: it is made again from its first one on.
  std::string rest = text_.substr(at);
  text_.resize(at);
  for (size_t from = 0; from < rest.size();) {
    const size_t lf = rest.find('\n', from);
    const size_t end = lf == std::string::npos ? rest.size() : lf;
    text_.append(rest, from, end - from);
    if (lf == std::string::npos) break;
    if (text_.empty() || text_.back() != '\r') text_.push_back('\r');
    text_.push_back('\n');
    from = lf + 1;
  }
}

std::string_view TextLines::operator[](size_t index) const {
  const size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 1 : text_.size();
  return std::string_view(text_).substr(starts_[index], end - starts_[index]);
}

void TextLines::reserve(size_t bytes, size_t lines) {
  reserve_for_writing(text_, bytes);
  starts_.reserve(lines);
}

std::string fullwidth_digits(uint64_t n) {
  std::string out;
  for (char digit : std::to_string(n)) {
    // U+FF10 + d is EF BC 90+d in UTF-8.
    out.append("\xEF\xBC");
    out.push_back(static_cast<char>(0x90 + (digit - '0')));
  }
  return out;
}

}  // namespace quv
