/*
 * Finds the block-marker lines of the masked text (blank, page-break, indent and bottom lines) and
 * blanks them, so the Markdown parser reads ordinary text at unchanged offsets. marker_prepass
 * runs before the parse. insert_markers runs on the lowered top-level children with the same
 * marker list, which is in line order. It places blanks and page breaks as nodes and lays each
 * indent or bottom amount on the next paragraph. precheck_requires_literal_fallback decides from
 * the split lines when the whole text becomes one literal paragraph through
 * literal_fallback_document. document_diagnostics reports that case, or a front matter "quv"
 * version above QUV_SPEC_VERSION.
 */
#include "parse/block_markers.h"

#include "ir/invariant.h"
#include "ir/room_for_writing.h"
#include "ir/lines.h"
#include "ir/node.h"
#include "ir/white_space.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

namespace quv {

namespace {

std::string_view trim_trailing_space_tab(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

size_t count_leading(std::string_view s, char c) {
  size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

bool only_spaces_and_tabs(std::string_view s) {
  return s.find_first_not_of(" \t") == std::string_view::npos;
}

// A line whose first ":" is preceded by one or more ASCII letters, digits, "_" or "-".
bool is_key_line(std::string_view line) {
  // Example: "title: x" is a key line; ": x" (colon first) and "a b: x" (space before the colon)
  // are not.
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : line.substr(0, colon)) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    if (!word) return false;
  }
  return true;
}

// Only the three-character opening is checked, not its run length or info string, so any such line
// flips the prepass's fence state.
bool toggles_fence(std::string_view line) {
  line.remove_prefix(leading_white_space(line));
  return line.starts_with("```") || line.starts_with("~~~");
}

std::optional<PreparedBlockMarker> examine_marker_line(std::string_view content) {
  // Any leading white space or a leading ">" rules the line out, so indented and quoted markers
  // stay text.
  if (content.empty() || leading_white_space(content) > 0 || content.front() == '>')
    return std::nullopt;
  std::string_view bare = trim_trailing_space_tab(content);
  // Blank markers compare after trimming only trailing spaces and tabs; start and end stay 0 here
  // and are set by marker_prepass.
  if (bare == "\\" || bare == "<br>" || bare == "<br />" || bare == "[[blank]]")
    return PreparedBlockMarker{MarkerKind::Blank, MarkerVariant::None, 0, 0, 0};
  std::string_view trimmed = trim_white_space(content);
  if (trimmed == "[[pagebreak]]")
    return PreparedBlockMarker{MarkerKind::PageBreak, MarkerVariant::None, 0, 0, 0};
  if (trimmed == "[[pagebreak:left]]")
    return PreparedBlockMarker{MarkerKind::PageBreak, MarkerVariant::Left, 0, 0, 0};
  if (trimmed == "[[pagebreak:right]]")
    return PreparedBlockMarker{MarkerKind::PageBreak, MarkerVariant::Right, 0, 0, 0};
  // pending_block trims the content itself; the amount travels in the last field.
  if (auto pending = pending_block(content))
    return PreparedBlockMarker{MarkerKind::IndentOrBottom, pending->variant, 0, 0,
                               pending->amount};
  return std::nullopt;
}

// The start of a top-level node for marker placement; nodes without a usable start sort last.
uint32_t node_start(const Json& node) {
  // Example: a node with no start, or one above 4294967295, sorts at UINT32_MAX, so every marker
  // ending at or before that is placed ahead of it.
  const std::optional<uint64_t> start = node_span_bounds(node).start;
  if (!start || *start > std::numeric_limits<uint32_t>::max())
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(*start);
}

// The value of a pagebreak node's "variant": "left", "right", or JSON null for a plain break.
Json pagebreak_variant(MarkerVariant variant) {
  if (variant == MarkerVariant::Left) return "left";
  if (variant == MarkerVariant::Right) return "right";
  return nullptr;
}

void take_marker(Json::array_t& out, std::optional<PendingBlock>& pending,
                 const PreparedBlockMarker& marker) {
  // A pending indent or bottom that meets another marker before any node is first written out as
  // its literal paragraph.
  flush_pending_literal(out, pending);
  switch (marker.kind) {
    case MarkerKind::Blank:
      out.push_back(json_object("span", to_json(SourceSpan{marker.start, marker.end}), "type", "blank"));
      break;
    case MarkerKind::PageBreak:
      out.push_back(json_object("span", to_json(SourceSpan{marker.start, marker.end}), "type", "pagebreak",
                                "variant", pagebreak_variant(marker.variant)));
      break;
    case MarkerKind::IndentOrBottom:
      // An indent or bottom marker adds no node; it waits for the next child in insert_markers.
      pending = PendingBlock{{marker.start, marker.end}, marker.variant, marker.amount};
      break;
  }
}

// A paragraph with one text node, both carrying the same span.
Json literal_paragraph(std::string text, const SourceSpan& span) {
  Json::array_t children;
  children.push_back(json_object("span", to_json(span), "type", "text", "value", std::move(text)));
  return json_object("children", std::move(children), "span", to_json(span), "type", "paragraph");
}

}  // namespace

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  // Each line keeps the offset and content that for_each_line gives under FinalCr::LineEnd.
  for_each_line(text, FinalCr::LineEnd, [&](const TextLine& line) { lines.push_back({line.offset, line.content}); });
  return lines;
}

bool precheck_requires_literal_fallback(std::span<const Line> lines) {
  const size_t n = lines.size();
  // The first line after `i` that is exactly "---" (n when none), and whether a key line
  // stands between. The walk below meets the "---" lines in order, so the lines between two
  // of them are looked at once here: the whole stays linear.
  auto next_dash = [&](size_t i) {
    bool has_key = false;
    size_t j = i + 1;
    for (; j < n && lines[j].text != "---"; ++j)
      if (!has_key) has_key = is_key_line(lines[j].text);
    return std::pair{j, has_key};
  };

  // The character and run length of the open code fence; fence_char 0 means none is open.
  char fence_char = 0;
  size_t fence_length = 0;
  bool accepted = false;
  size_t i = 0;
  while (i < n) {
    std::string_view line = lines[i].text;
    const size_t spaces = count_leading(line, ' ');
    std::string_view rest = line.substr(spaces);
    if (fence_char != 0) {
      // Inside a fence only the closing line matters: up to three spaces, a run of the same
      // character at least as long as the opener, then only spaces and tabs. Every other line,
      // "---" included, is passed over.
      if (spaces <= 3 && !rest.empty()) {
        size_t run = count_leading(rest, fence_char);
        if (run >= fence_length && only_spaces_and_tabs(rest.substr(run))) fence_char = 0;
      }
      ++i;
      continue;
    }
    // An opener is up to three spaces and three or more backticks or tildes. A backtick run with
    // another backtick later on the line opens nothing, so "```a`" stays text.
    if (spaces <= 3 && !rest.empty() && (rest.front() == '`' || rest.front() == '~')) {
      size_t run = count_leading(rest, rest.front());
      bool backtick_after =
          rest.front() == '`' && rest.find('`', run) != std::string_view::npos;
      if (run >= 3 && !backtick_after) {
        fence_char = rest.front();
        fence_length = run;
        ++i;
        continue;
      }
    }
    // Only a line that is exactly "---", with no blanks around it, can begin a pair.
    if (line != "---") {
      ++i;
      continue;
    }
    const auto [j, has_key] = next_dash(i);
    // With no "---" after this one, no later pair exists either, so the answer is false at once.
    if (j == n) return false;
    // Adjacent "---" lines, or a pair with no key line between them, are no block. The walk moves
    // on one line, so the second "---" may open the next pair.
    if (j == i + 1 || !has_key) {
      ++i;
      continue;
    }
    // Only one pair is accepted, and only when it starts at byte 0; the walk resumes after its
    // closing line.
    if (lines[i].offset == 0 && !accepted) {
      accepted = true;
      i = j + 1;
      continue;
    }
    // Any other keyed "---" pair outside a fence asks for the literal fallback.
    return true;
  }
  return false;
}

// Example: "[[indent:12]]" gives Indent 12. "[[bottom:0]]", "[[indent:012]]", "[[indent:]]" and
// "[[indent:+1]]" give nothing.
std::optional<PendingAmount> pending_block(std::string_view content) {
  std::string_view t = trim_white_space(content);
  if (t == "[[bottom]]") return PendingAmount{MarkerVariant::Bottom, 0};
  if (t.size() < 4 || !t.starts_with("[[") || !t.ends_with("]]")) return std::nullopt;
  std::string_view inner = t.substr(2, t.size() - 4);
  // Both names have six letters, so the first ":" must sit at index 6 of the inner text.
  if (inner.find(':') != 6) return std::nullopt;
  std::string_view name = inner.substr(0, 6);
  std::string_view digits = inner.substr(7);
  MarkerVariant variant;
  if (name == "indent")
    variant = MarkerVariant::Indent;
  else if (name == "bottom")
    variant = MarkerVariant::Bottom;
  else
    return std::nullopt;
  // A leading zero rules out 0 itself as well as padded numbers.
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint32_t amount = 0;
  // from_chars reports an error for values above 4294967295, and such lines give nothing.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return PendingAmount{variant, amount};
}

// One pass over the lines tracks code fences, so lines inside a fence are never markers. Each
// marker spans its line's content without the line end, in offsets of `masked`.
PreparedText marker_prepass(std::string_view masked) {
  PreparedText prepared;
  bool in_fence = false;
  for_each_line(masked, FinalCr::LineEnd, [&](const TextLine& line) {
    const std::string_view content = line.content;
    std::optional<PreparedBlockMarker> marker;
    if (toggles_fence(content)) {
      // The opening line is fence content; the closing line is never a marker either, since
      // it begins with a fence run.
      in_fence = !in_fence;
    } else if (!in_fence) {
      marker = examine_marker_line(content);
    }
    if (marker) {
      marker->start = line.offset;
      marker->end = line.offset + static_cast<uint32_t>(content.size());
      prepared.markers.push_back(*marker);
    }
  });
  // Most texts hold no marker line, and the parser reads them as they are.
  if (!prepared.markers.empty()) {
    // Each marker's bytes become spaces in a copy as long as the masked text, so the parser's
    // positions still count bytes of `masked`.
    reserve_for_writing(prepared.blanked, masked.size());
    prepared.blanked.assign(masked);
    for (const PreparedBlockMarker& marker : prepared.markers)
      std::fill(prepared.blanked.begin() + marker.start, prepared.blanked.begin() + marker.end, ' ');
  }
  return prepared;
}

// The literal is rebuilt in normalized form, not copied from the source. "[[bottom:3]]" written
// with blanks around it comes back as "[[bottom:3]]", and a bottom amount of 0 as "[[bottom]]".
void flush_pending_literal(Json::array_t& out, std::optional<PendingBlock>& pending) {
  if (!pending) return;
  std::string text;
  if (pending->variant == MarkerVariant::Indent)
    text = "[[indent:" + std::to_string(pending->amount) + "]]";
  else if (pending->amount > 0)
    text = "[[bottom:" + std::to_string(pending->amount) + "]]";
  else
    text = "[[bottom]]";
  out.push_back(literal_paragraph(std::move(text), pending->span));
  pending.reset();
}

Document literal_fallback_document(std::string_view text) {
  Document document;
  document.span = {0, static_cast<uint32_t>(text.size())};
  // An empty text gives a document with no children, so no recovery flag and no recovery
  // diagnostic.
  if (text.empty()) return document;
  Json paragraph = literal_paragraph(std::string(text), document.span);
  // document_diagnostics looks for this member on the top-level children.
  paragraph["_quvParserRecovery"] = true;
  document.children.push_back(std::move(paragraph));
  return document;
}

// Merges the children with the markers, both in source order. Before each child, every marker
// whose end is at or before the child's start is taken. A pending amount lands on the next child
// when it is a paragraph; any other child turns it into a literal paragraph first. Example:
// "[[indent:2]]" on bytes 0 to 12, then a paragraph at 13, gives that paragraph "indent": 2.
// Markers after the last child are taken at the end.
Json::array_t insert_markers(Json::array_t children, std::span<const PreparedBlockMarker> markers,
                             std::string_view) {
  Json::array_t out;
  out.reserve(children.size() + markers.size());
  std::optional<PendingBlock> pending;
  size_t next = 0;
  for (Json& child : children) {
    // With every marker placed and none pending, the rest of the children stay as they are.
    if (next == markers.size() && !pending) {
      // The move iterators carry this child and every one after it.
      out.insert(out.end(), std::make_move_iterator(&child), std::make_move_iterator(children.data() + children.size()));
      return out;
    }
    const uint32_t start = node_start(child);
    while (next < markers.size() && markers[next].end <= start)
      take_marker(out, pending, markers[next++]);
    if (pending && node_kind(child) == NodeKind::Paragraph) {
      expect(child.is_object(), "node is object");
      child[pending->variant == MarkerVariant::Indent ? "indent" : "bottom"] = pending->amount;
      pending.reset();
    } else {
      flush_pending_literal(out, pending);
    }
    out.push_back(std::move(child));
  }
  while (next < markers.size()) take_marker(out, pending, markers[next++]);
  flush_pending_literal(out, pending);
  return out;
}

std::vector<Diagnostic> document_diagnostics(const Document& document) {
  // A recovered document reports only the recovery warning, whatever its front matter holds.
  for (const Json& child : document.children) {
    if (bool_key(child, "_quvParserRecovery") == true)
      return {{DiagnosticSeverity::Warning, "quv.parser.recovered",
               "The parser recovered by projecting the source as literal text", document.span}};
  }
  if (!document.frontmatter) return {};
  const Frontmatter& frontmatter = *document.frontmatter;
  // Only the first entry keyed "quv" is read. A non-string value, or one not above
  // QUV_SPEC_VERSION in byte order, gives nothing; a higher one warns over the front matter's
  // span.
  for (const FrontmatterEntry& entry : frontmatter.entries) {
    if (entry.key != "quv") continue;
    if (!entry.value.is_string()) return {};
    // Views compare as unsigned bytes, so this is the byte order of UTF-8 text.
    const std::string_view version = json_string(entry.value);
    if (version <= QUV_SPEC_VERSION) return {};
    return {{DiagnosticSeverity::Warning, "quv.version.unsupported",
             "QUV " + std::string(version) + " is newer than the supported " + std::string(QUV_SPEC_VERSION),
             frontmatter.span}};
  }
  return {};
}

}  // namespace quv
