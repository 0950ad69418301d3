// Restoring comments into the lowered tree, and filtering them out again.
//
// The Markdown parse saw every comment as a run of "x". Restoring cuts each text or html node
// that holds such a run into the text before it, a comment node and the text after it, and
// lifts comments that stand on lines of their own out of their paragraphs. The walks use
// explicit stacks, so deeply nested block quotes and lists cannot exhaust the call stack.
//
// A parse whose comments are not kept restores them all the same, for the paragraphs they
// split, and filters each list as soon as it is complete; meanwhile a comment stands in its
// list as a placeholder of one word, and the text pieces around it are joined at once where
// the filter would join them in the end. So a text of many comments holds no node for each
// of them and each piece between them, which is what they would make it cost.
#include "parse/comments/comments.h"

#include "ir/byte_scan.h"
#include "ir/invariant.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "ir/white_space.h"
#include "parse/block_markers.h"

#include <markdown/markdown.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace quv {

namespace {

// Where comments are not kept, a comment stands in its list until the list is filtered as
// its span packed in an unsigned number: one word, no block of its own. No node of the tree
// is a number.
Json placeholder(const SourceSpan& span) { return Json(uint64_t{span.startByte} << 32 | span.endByte); }
bool is_placeholder(const Json& node) { return node.is_number_unsigned(); }

std::optional<SourceSpan> placeholder_span(const Json& node) {
  if (!is_placeholder(node)) return std::nullopt;
  const auto packed = node.get<uint64_t>();
  return SourceSpan{static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed)};
}

// A comment node, or the placeholder of a comment.
bool is_comment(const Json& node) { return is_placeholder(node) || node_kind(node) == NodeKind::Comment; }

// A bound of a node's "span" as it stands in the tree, count or not; null when the node has
// no span object or the span lacks the bound.
Json span_bound_value(const Json& node, const char* key) {
  if (const std::optional<SourceSpan> dropped = placeholder_span(node))
    return std::string_view(key) == "startByte" ? dropped->startByte : dropped->endByte;
  if (!node.is_object()) return nullptr;
  const auto span = node.find("span");
  if (span == node.end()) return nullptr;
  if (const std::optional<SourceSpan> compact = compact_span(*span))
    return std::string_view(key) == "startByte" ? compact->startByte : compact->endByte;
  if (!span->is_object()) return nullptr;
  const auto bound = span->find(key);
  return bound != span->end() ? *bound : Json(nullptr);
}

// The node's "span" object, created (or replacing a value that is no object) when needed; a
// compact span becomes the object of its bounds.
Json& span_object(Json& node) {
  Json& span = node["span"];
  expand_span(span);
  if (!span.is_object()) span = Json::object();
  return span;
}

// The node's "value" string, made the empty string when it is absent or no string.
JsonString& value_string(Json& node) {
  Json& value = node["value"];
  if (!value.is_string()) value = "";
  return value.get_ref<JsonString&>();
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// The pieces of a cut node and its comments are built member by member: an initializer list
// would make a pair array for every member, and a node of many comments makes many pieces.
Json segment(std::string_view type, std::string_view value, uint64_t start, uint64_t end) {
  return json_object("span", json_object("endByte", end, "startByte", start), "type", type, "value", value);
}

Json comment_node(const SourceSpan& span, std::string_view source) {
  expect(span.endByte - span.startByte >= 7, "comment spans hold both delimiters");
  return json_object("span", to_json(span), "type", "comment", "value",
                     source.substr(span.startByte + 4, span.endByte - span.startByte - 7));
}

// The text of a paragraph inside block quotes reaches the node's value without the quote
// markers of its continuation lines, and a piece of it decoded on its own would read those
// markers as a new block quote. Up to `quotes` markers (each with the blanks before it) are
// dropped from every line after the first; whatever indentation follows stays, so the
// decoding still treats the line as the continuation line it was.
std::string strip_quote_markers(std::string_view raw, unsigned quotes) {
  std::string out;
  out.reserve(raw.size());
  size_t line_end = raw.find('\n');
  out.append(raw.substr(0, line_end == std::string_view::npos ? raw.size() : line_end + 1));
  while (line_end != std::string_view::npos) {
    std::string_view line = raw.substr(line_end + 1);
    line_end = raw.find('\n', line_end + 1);
    if (line_end != std::string_view::npos) line = line.substr(0, line.find('\n') + 1);
    for (unsigned i = 0; i < quotes; ++i) {
      const size_t marker = line.find_first_not_of(" \t");
      if (marker == std::string_view::npos || line[marker] != '>') break;
      line.remove_prefix(marker + 1);
    }
    out.append(line);
  }
  return out;
}

// Where each line of an html node's source lies in its value. The value holds the source
// lines with the container prefixes (block quote markers, list indentation, a paragraph's
// continuation indent) cut from their starts, a tab that a prefix took only part of turned
// into the spaces left of it, and nothing else changed. So each line of the value ends with
// the same bytes as its source line, and a source offset maps to the value offset that lies
// as far from the line's end, as long as the bytes from there to the line's end agree.
// Without one value line for each source line the map is empty.
struct LineMap {
  struct Line {
    size_t source_start = 0;
    size_t source_length = 0;  // without the line end
    size_t value_start = 0;
    size_t value_length = 0;
    size_t common = 0;  // length of the common end of the two lines
  };
  std::vector<Line> lines;
};

// The lines of `text` split after each line feed, each without its line end.
std::vector<std::pair<size_t, std::string_view>> split_at_line_feeds(std::string_view text) {
  std::vector<std::pair<size_t, std::string_view>> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(start, line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

LineMap map_lines(std::string_view buf, std::string_view value) {
  const auto source_lines = split_at_line_feeds(buf);
  const auto value_lines = split_at_line_feeds(value);
  if (source_lines.size() != value_lines.size()) return {};
  LineMap map;
  for (size_t i = 0; i < source_lines.size(); ++i) {
    const auto& [source_start, source_line] = source_lines[i];
    const auto& [value_start, value_line] = value_lines[i];
    size_t common = 0;
    while (common < source_line.size() && common < value_line.size() &&
           source_line[source_line.size() - 1 - common] == value_line[value_line.size() - 1 - common])
      ++common;
    map.lines.push_back({source_start, source_line.size(), value_start, value_line.size(), common});
  }
  return map;
}

// The value offset of source offset `at` (relative to the node's start), when the rest of
// its line is the same in the source and in the value.
std::optional<size_t> value_offset(const LineMap& map, size_t at) {
  if (map.lines.empty()) return std::nullopt;
  if (at == 0) return 0;  // the node's start is the value's start
  const auto next = std::upper_bound(
      map.lines.begin(), map.lines.end(), at,
      [](size_t offset, const LineMap::Line& line) { return offset < line.source_start; });
  const LineMap::Line& line = *(next - 1);
  const size_t column = std::min(at - line.source_start, line.source_length);
  const size_t tail = line.source_length - column;
  if (tail > line.common) return std::nullopt;
  return line.value_start + line.value_length - tail;
}

bool holds_run_of_x(std::string_view value, size_t at, size_t length) {
  if (at > value.size() || length > value.size() - at) return false;
  return value.substr(at, length).find_first_not_of('x') == std::string_view::npos;
}

// Whether bytes [start, end) of `source` stand on a line of their own: only blanks and block
// quote markers before them on their line, only white space after.
bool stands_alone_on_line(std::string_view source, uint64_t start_byte, uint64_t end_byte) {
  const size_t start = std::min<uint64_t>(start_byte, source.size());
  const size_t end = std::min<uint64_t>(end_byte, source.size());
  for (size_t i = start; i > 0 && source[i - 1] != '\n'; --i)
    if (source[i - 1] != ' ' && source[i - 1] != '\t' && source[i - 1] != '>') return false;
  std::string_view rest = source.substr(end);
  rest = rest.substr(0, rest.find('\n'));
  return only_white_space(rest);
}

// Appends text node `later` to text node `earlier`: its value, and the end of its span.
void join_text(Json& earlier, const Json& later) {
  JsonString& value = value_string(earlier);
  if (auto later_value = optional_string_key(later, "value")) value.append(*later_value);
  span_object(earlier)["endByte"] = span_bound_value(later, "endByte");
}

// Removes the comments (nodes or placeholders) of one list; in a list that held a comment,
// every text node joins a text node just before it.
void remove_comments(Json::array_t& list, bool held_comment) {
  if (!held_comment) return;
  Json::array_t rebuilt;
  rebuilt.reserve(list.size());
  for (Json& node : list) {
    if (is_comment(node)) continue;
    if (node_kind(node) == NodeKind::Text && !rebuilt.empty() && node_kind(rebuilt.back()) == NodeKind::Text) {
      join_text(rebuilt.back(), node);
      continue;
    }
    rebuilt.push_back(std::move(node));
  }
  list = std::move(rebuilt);
}

// The children of a node as they are rebuilt.
struct List {
  Json::array_t nodes;
  // A comment went into the list and no longer stands in it as a placeholder (it was dropped
  // between two texts that were joined): the list is filtered as one that held a comment.
  bool held_comment = false;
  // Whether the texts on either side of a placeholder join as they come.
  bool joins = false;
};

struct Restorer {
  const std::vector<SourceSpan>& spans;
  std::string_view source;
  std::string_view masked;  // the source with every comment byte replaced by "x"
  bool literal;             // the literal fallback document: text measured by byte length
  bool keep;                // comments stay as nodes; otherwise each list is filtered once complete

  // The first comment that ends after `at`.
  std::vector<SourceSpan>::const_iterator spans_after(uint64_t at) const {
    return std::upper_bound(spans.begin(), spans.end(), at,
                            [](uint64_t start, const SourceSpan& span) { return start < span.endByte; });
  }
  bool joins_in(const Json& node, const Json::array_t& kids) const;
  void put(Json node, List& out) const;
  void finish(Json::array_t& nodes, bool held_comment) const;
  void cut(Json& node, std::string_view type, unsigned quotes, List& out) const;
  void flush(const Json& paragraph, Json::array_t& run, List& out) const;
  void lift(Json& paragraph, bool kids_held_comment, List& out) const;
  void handle(Json& child, unsigned quotes, bool kids_held_comment, List& out) const;
  void restore(Json& root) const;
};

// Whether, with comments not kept, the texts on either side of a placeholder in the rebuilt
// children of `node` may join as they come, as the filter joins them in the end: in any list
// but that of a paragraph which a comment standing on its own line may cut into pieces, whose
// ends are trimmed and spanned before the filter. Such a comment comes from one of the text
// and html children, which are what the cuts read, or is lifted out of a paragraph among the
// children (the lowering of bracket macros can nest one). Any other paragraph stays whole:
// lifting leaves its children as they are, joined or not.
bool Restorer::joins_in(const Json& node, const Json::array_t& kids) const {
  if (keep) return false;
  if (node_kind(node) != NodeKind::Paragraph) return true;
  for (const Json& kid : kids) {
    const NodeKind kind = node_kind(kid);
    if (kind == NodeKind::Paragraph) return false;
    if (kind != NodeKind::Text && kind != NodeKind::Html) continue;
    const SpanBounds bounds = node_span_bounds(kid);
    const uint64_t end = bounds.end.value_or(0);
    for (auto span = spans_after(bounds.start.value_or(0)); span != spans.end() && span->startByte < end; ++span)
      if (stands_alone_on_line(source, span->startByte, span->endByte)) return false;
  }
  return true;
}

// Appends `node` to `out`; where texts join as they come, a text after a placeholder that
// follows a text joins that text instead, the placeholder going, and a placeholder after a
// placeholder goes at once: there no placeholder is read but to be removed, or to tell that
// a paragraph holds nothing but comments.
void Restorer::put(Json node, List& out) const {
  Json::array_t& nodes = out.nodes;
  const size_t size = nodes.size();
  if (out.joins && size >= 1 && is_placeholder(nodes.back()) && is_placeholder(node)) return;
  if (out.joins && size >= 2 && is_placeholder(nodes.back()) && node_kind(node) == NodeKind::Text &&
      node_kind(nodes[size - 2]) == NodeKind::Text) {
    nodes.pop_back();
    join_text(nodes.back(), node);
    out.held_comment = true;
    return;
  }
  nodes.push_back(std::move(node));
}

// Filters a complete list where comments are not kept.
void Restorer::finish(Json::array_t& nodes, bool held_comment) const {
  if (keep) return;
  remove_comments(nodes, held_comment || std::any_of(nodes.begin(), nodes.end(), is_comment));
}

// Cuts a text or html node into segments and comments. Each comment must fit: the measure of
// the text before it, counted from where the last cut ended in the value, must land on the
// comment's run of "x". One that does not fit stays in the text as that run.
void Restorer::cut(Json& node, std::string_view type, unsigned quotes, List& out) const {
  const SpanBounds bounds = node_span_bounds(node);
  const uint64_t u = bounds.start.value_or(0);
  const uint64_t z = bounds.end.value_or(0);
  const auto first = spans_after(u);
  if (first == spans.end() || first->startByte >= z) {
    put(std::move(node), out);
    return;
  }
  expect(u <= z && z <= source.size(), "text span lies inside the source");
  auto last = first;
  for (; last != spans.end() && last->startByte < z; ++last)
    expect(last->startByte >= u && last->endByte <= z, "comment lies inside its node");
  // The node's source with its comments as the Markdown parse saw them.
  const std::string_view buf = masked.substr(u, z - u);

  // The node stays where it is until its parent's list is rebuilt: its value is read in place.
  const std::string_view value(value_string(node));
  const bool html = type == "html";
  LineMap lines;
  if (html) lines = map_lines(buf, value);

  // The measure of buf from `from` to `to`: what the value makes of those bytes.
  const auto measure = [&](size_t from, size_t to) -> size_t {
    const std::string_view raw = buf.substr(from, to - from);
    if (raw.empty() || literal) return raw.size();
    if (html) {
      const auto value_from = value_offset(lines, from);
      const auto value_to = value_offset(lines, to);
      return value_from && value_to && *value_to >= *value_from ? *value_to - *value_from
                                                                : raw.size();
    }
    return quotes > 0 ? decoded_text_size(strip_quote_markers(raw, quotes)) : decoded_text_size(raw);
  };

  size_t h = 0;  // bytes of buf already cut
  size_t d = 0;  // bytes of value already cut
  // After a comment that does not fit, the text before the next one reaches back to h; its
  // measure is the one already taken plus that of the piece since, so that a node of many
  // such comments is not decoded from h again for each of them.
  size_t measured_to = 0;
  size_t measured = 0;
  for (auto span = first; span != last; ++span) {
    const size_t start = span->startByte - u;
    const size_t length = span->endByte - span->startByte;
    const size_t n = measured + measure(measured_to, start);
    if (!holds_run_of_x(value, d + n, length)) {
      measured = n;
      measured_to = start;
      continue;
    }
    if (n > 0) put(segment(type, value.substr(d, n), u + h, span->startByte), out);
    put(keep ? comment_node(*span, source) : placeholder(*span), out);
    h = span->endByte - u;
    d += n + length;
    measured_to = h;
    measured = 0;
  }
  if (d < value.size()) put(segment(type, value.substr(d), u + h, z), out);
}

// Appends the piece of `paragraph` that `run` holds to `out`, filtered where comments are not
// kept.
void Restorer::flush(const Json& paragraph, Json::array_t& run, List& out) const {
  const size_t before = out.nodes.size();
  flush_paragraph(paragraph, run, out.nodes);
  if (out.nodes.size() > before) finish(*children_mut(out.nodes.back()), false);
}

void Restorer::lift(Json& paragraph, bool kids_held_comment, List& out) const {
  Json::array_t* kids = children_mut(paragraph);
  if (kids == nullptr) {
    out.nodes.push_back(std::move(paragraph));
    return;
  }
  std::vector<bool> lifted(kids->size(), true);
  const bool all_comments = std::all_of(kids->begin(), kids->end(), is_comment);
  if (!all_comments) {
    bool any = false;
    for (size_t i = 0; i < kids->size(); ++i) {
      lifted[i] = is_block_comment((*kids)[i], source);
      any = any || lifted[i];
    }
    if (!any) {
      finish(*kids, kids_held_comment);
      out.nodes.push_back(std::move(paragraph));
      return;
    }
  }
  Json::array_t old = std::move(*kids);
  kids->clear();
  Json::array_t run;
  for (size_t i = 0; i < old.size(); ++i) {
    Json& kid = old[i];
    if (lifted[i]) {
      flush(paragraph, run, out);
      put(std::move(kid), out);
      continue;
    }
    if (run.empty() && node_kind(kid) == NodeKind::Text) {
      JsonString& value = value_string(kid);
      const size_t removed = std::find_if_not(value.begin(), value.end(), is_line_break) - value.begin();
      value.erase(0, removed);
      Json& span = span_object(kid);
      span["startByte"] = span_bounds(span).start.value_or(0) + removed;
    }
    run.push_back(std::move(kid));
  }
  flush(paragraph, run, out);
}

void Restorer::handle(Json& child, unsigned quotes, bool kids_held_comment, List& out) const {
  const NodeKind kind = node_kind(child);
  if (kind == NodeKind::Text || kind == NodeKind::Html) {
    cut(child, std::string(node_type(child)), quotes, out);
  } else if (kind == NodeKind::Paragraph) {
    lift(child, kids_held_comment, out);
  } else {
    out.nodes.push_back(std::move(child));
  }
}

// Post-order over the tree: a node's children are rebuilt before the node itself is handled
// in its parent's list.
void Restorer::restore(Json& root) const {
  if (spans.empty() || children_mut(root) == nullptr) return;
  struct Frame {
    Json* node;
    Json::array_t old;
    List rebuilt;
    size_t next = 0;
    unsigned quotes = 0;  // block quotes around the node's children
  };
  std::vector<Frame> stack;
  const auto open = [&](Json& node, unsigned quotes) {
    Json::array_t& kids = *children_mut(node);
    Json::array_t taken = std::move(kids);
    kids.clear();
    List rebuilt;
    rebuilt.joins = joins_in(node, taken);
    stack.push_back({&node, std::move(taken), std::move(rebuilt), 0, quotes});
  };
  open(root, 0);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.old.size()) {
      Json& node = *frame.node;
      List rebuilt = std::move(frame.rebuilt);
      stack.pop_back();
      // A paragraph's list is filtered when it is lifted, after the comments have cut it.
      if (stack.empty() || node_kind(node) != NodeKind::Paragraph) finish(rebuilt.nodes, rebuilt.held_comment);
      *children_mut(node) = std::move(rebuilt.nodes);
      if (stack.empty()) break;
      Frame& parent = stack.back();
      handle(parent.old[parent.next], parent.quotes, rebuilt.held_comment, parent.rebuilt);
      ++parent.next;
      continue;
    }
    Json& child = frame.old[frame.next];
    Json::array_t* kids = children_mut(child);
    if (kids != nullptr && !kids->empty()) {
      open(child, frame.quotes + (node_kind(child) == NodeKind::Blockquote ? 1 : 0));
      continue;
    }
    handle(child, frame.quotes, false, frame.rebuilt);
    ++frame.next;
  }
}

}  // namespace

std::string decode_text(std::string_view raw) {
  std::string text;
  text.reserve(raw.size() + 2);
  text.append("x").append(raw).append("x");
  const markdown::Tree tree = markdown::parse_tree(text, markdown::Options{});
  const uint32_t first = tree.nodes.empty() ? markdown::kNoNode : tree.nodes[0].first_child;
  if (first == markdown::kNoNode || !markdown::is_parent(tree.nodes[first].type)) return std::string(raw);
  std::string joined;
  for (uint32_t kid = tree.nodes[first].first_child; kid != markdown::kNoNode; kid = tree.nodes[kid].next_sibling) {
    const markdown::Node& node = tree.nodes[kid];
    // The children that carry a value: text, inline code and inline HTML (code and front
    // matter have one too, though they never stand inside a block).
    using markdown::NodeType;
    if (node.type == NodeType::text || node.type == NodeType::inlineCode || node.type == NodeType::html ||
        node.type == NodeType::code || node.type == NodeType::yaml)
      joined.append(tree.str(node.value));
  }
  if (joined.size() < 2 || is_utf8_continuation(joined[1]) ||
      (static_cast<unsigned char>(joined.back()) & 0x80) != 0)
    return std::string(raw);
  return joined.substr(1, joined.size() - 2);
}

namespace {

// Bytes that may start an inline construct anywhere in a line, or that the parse replaces:
// escapes, character references, code spans, emphasis and strikethrough delimiters, links,
// images and footnote calls, autolinks and inline HTML, email and url literals (by their "@"
// and ":"; "www." is looked for apart), carriage returns and NUL.
using InlineStarters = byte_scan::ByteSet<1, '\\', '&', '`', '*', '_', '~', '[', ']', '!', '<', '@', ':', '\r'>;

// The size of what Markdown makes of `raw` read inside a paragraph, when that is the text
// with the spaces and tabs that begin its continuation lines dropped; nothing when the parse
// might make more of it. That holds when no byte may start an inline construct and every
// line after the first begins, past its indentation, with a letter or a non-ASCII byte: such
// a line starts no block and interrupts no paragraph, and is no table delimiter row or setext
// underline. A space or tab before a line break would end in a hard break or be dropped.
std::optional<size_t> plain_text_size(std::string_view raw) {
  const char* const end = raw.data() + raw.size();
  if (byte_scan::find_first_of_set<InlineStarters>(raw.data(), end) != end) return std::nullopt;
  size_t dropped = 0;
  for (size_t i = raw.find_first_of(".\n"); i != std::string_view::npos; i = raw.find_first_of(".\n", i + 1)) {
    if (raw[i] == '.') {
      const auto w = [&](size_t at) { return (raw[at] | 0x20) == 'w'; };
      if (i >= 3 && w(i - 3) && w(i - 2) && w(i - 1)) return std::nullopt;
      continue;
    }
    if (i > 0 && (raw[i - 1] == ' ' || raw[i - 1] == '\t')) return std::nullopt;
    size_t next = i + 1;
    while (next < raw.size() && (raw[next] == ' ' || raw[next] == '\t')) ++next;
    // The piece is read with a letter after it, which ends a last line of indentation alone.
    if (next < raw.size()) {
      const auto c = static_cast<unsigned char>(raw[next]);
      if (c < 0x80 && ((c | 0x20) < 'a' || (c | 0x20) > 'z')) return std::nullopt;
    }
    dropped += next - (i + 1);
    i = next - 1;
  }
  return raw.size() - dropped;
}

}  // namespace

size_t decoded_text_size(std::string_view raw) {
  if (const std::optional<size_t> size = plain_text_size(raw)) {
    // As decode_text, a piece that starts inside a character measures as it stands.
    return !raw.empty() && is_utf8_continuation(raw[0]) ? raw.size() : *size;
  }
  return decode_text(raw).size();
}

bool is_block_comment(const Json& node, std::string_view source) {
  if (const std::optional<SourceSpan> dropped = placeholder_span(node))
    return stands_alone_on_line(source, dropped->startByte, dropped->endByte);
  if (node_kind(node) != NodeKind::Comment) return false;
  const SpanBounds bounds = node_span_bounds(node);
  return stands_alone_on_line(source, bounds.start.value_or(0), bounds.end.value_or(0));
}

void flush_paragraph(const Json& paragraph, Json::array_t& run, Json::array_t& out) {
  if (!run.empty() && node_kind(run.back()) == NodeKind::Text) {
    Json& last = run.back();
    JsonString& value = value_string(last);
    const size_t kept = std::string_view(value).find_last_not_of("\n\r") + 1;  // npos + 1 == 0
    const size_t removed = value.size() - kept;
    value.resize(kept);
    if (auto end = node_span_bounds(last).end)
      span_object(last)["endByte"] = *end >= removed ? *end - removed : 0;
  }
  std::erase_if(run, [](const Json& node) {
    return node_kind(node) == NodeKind::Text && node.contains("value") && node["value"] == "";
  });
  if (run.empty()) return;
  Json copy = paragraph;
  Json& span = span_object(copy);
  span["startByte"] = span_bound_value(run.front(), "startByte");
  span["endByte"] = span_bound_value(run.back(), "endByte");
  copy["children"] = std::move(run);
  run.clear();
  out.push_back(std::move(copy));
}

void Comments::restore(const Comments& comments, Json& node, std::string_view source, std::string_view masked,
                       bool keep_comments) {
  Restorer{comments.spans, source, masked, false, keep_comments}.restore(node);
}

Document Comments::literal_document(const Comments& comments, std::string_view masked, std::string_view source,
                                    bool keep_comments) {
  Document document = literal_fallback_document(masked);
  Json holder = Json::object();
  holder["children"] = std::move(document.children);
  Restorer{comments.spans, source, masked, true, keep_comments}.restore(holder);
  Json::array_t* restored = children_mut(holder);
  expect(restored != nullptr, "root children");
  document.children = std::move(*restored);
  return document;
}

void filter_nodes(Json::array_t& nodes) {
  std::vector<Json::array_t*> stack{&nodes};
  while (!stack.empty()) {
    Json::array_t& list = *stack.back();
    stack.pop_back();
    remove_comments(list, std::any_of(list.begin(), list.end(), is_comment));
    for (Json& node : list)
      if (Json::array_t* kids = children_mut(node)) stack.push_back(kids);
  }
}

}  // namespace quv
