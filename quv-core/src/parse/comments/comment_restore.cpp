// Restoring comments into the lowered tree, and filtering them out again.
//
// The Markdown parse saw every comment as a run of "x". Restoring cuts each text or html node
// that holds such a run into the text before it, a comment node and the text after it, and
// lifts comments that stand on lines of their own out of their paragraphs. The walks use
// explicit stacks, so deeply nested block quotes and lists cannot exhaust the call stack.
#include "parse/comments/comments.h"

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

// A bound of a node's "span" as it stands in the tree, count or not; null when the node has
// no span object or the span lacks the bound.
Json span_bound_value(const Json& node, const char* key) {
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

struct Restorer {
  const std::vector<SourceSpan>& spans;
  std::string_view source;
  bool literal;  // the literal fallback document: text measured by byte length

  void cut(Json& node, std::string_view type, unsigned quotes, Json::array_t& out) const;
  void lift(Json& paragraph, Json::array_t& out) const;
  void handle(Json& child, unsigned quotes, Json::array_t& out) const;
  void restore(Json& root) const;
};

// Cuts a text or html node into segments and comment nodes. Each comment must fit: the
// measure of the text before it, counted from where the last cut ended in the value, must
// land on the comment's run of "x". One that does not fit stays in the text as that run.
void Restorer::cut(Json& node, std::string_view type, unsigned quotes,
                   Json::array_t& out) const {
  const SpanBounds bounds = node_span_bounds(node);
  const uint64_t u = bounds.start.value_or(0);
  const uint64_t z = bounds.end.value_or(0);
  const auto first = std::upper_bound(
      spans.begin(), spans.end(), u,
      [](uint64_t start, const SourceSpan& span) { return start < span.endByte; });
  if (first == spans.end() || first->startByte >= z) {
    out.push_back(std::move(node));
    return;
  }
  expect(u <= z && z <= source.size(), "text span lies inside the source");
  auto last = first;
  std::string buf(source.substr(u, z - u));
  for (; last != spans.end() && last->startByte < z; ++last) {
    expect(last->startByte >= u && last->endByte <= z, "comment lies inside its node");
    std::fill(buf.begin() + (last->startByte - u), buf.begin() + (last->endByte - u), 'x');
  }

  const std::string value(std::string_view(value_string(node)));
  const bool html = type == "html";
  LineMap lines;
  if (html) lines = map_lines(buf, value);

  // The measure of buf from `from` to `to`: what the value makes of those bytes.
  const auto measure = [&](size_t from, size_t to) -> size_t {
    const std::string_view raw = std::string_view(buf).substr(from, to - from);
    if (raw.empty() || literal) return raw.size();
    if (html) {
      const auto value_from = value_offset(lines, from);
      const auto value_to = value_offset(lines, to);
      return value_from && value_to && *value_to >= *value_from ? *value_to - *value_from
                                                                : raw.size();
    }
    return decode_text(quotes > 0 ? strip_quote_markers(raw, quotes) : std::string(raw)).size();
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
    if (n > 0) out.push_back(segment(type, std::string_view(value).substr(d, n), u + h, span->startByte));
    out.push_back(comment_node(*span, source));
    h = span->endByte - u;
    d += n + length;
    measured_to = h;
    measured = 0;
  }
  if (d < value.size()) out.push_back(segment(type, std::string_view(value).substr(d), u + h, z));
}

void Restorer::lift(Json& paragraph, Json::array_t& out) const {
  Json::array_t* kids = children_mut(paragraph);
  if (kids == nullptr) {
    out.push_back(std::move(paragraph));
    return;
  }
  std::vector<bool> lifted(kids->size(), true);
  const bool all_comments = std::all_of(kids->begin(), kids->end(), [](const Json& kid) {
    return node_kind(kid) == NodeKind::Comment;
  });
  if (!all_comments) {
    bool any = false;
    for (size_t i = 0; i < kids->size(); ++i) {
      lifted[i] = is_block_comment((*kids)[i], source);
      any = any || lifted[i];
    }
    if (!any) {
      out.push_back(std::move(paragraph));
      return;
    }
  }
  Json::array_t old = std::move(*kids);
  kids->clear();
  Json::array_t run;
  for (size_t i = 0; i < old.size(); ++i) {
    Json& kid = old[i];
    if (lifted[i]) {
      flush_paragraph(paragraph, run, out);
      out.push_back(std::move(kid));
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
  flush_paragraph(paragraph, run, out);
}

void Restorer::handle(Json& child, unsigned quotes, Json::array_t& out) const {
  const NodeKind kind = node_kind(child);
  if (kind == NodeKind::Text || kind == NodeKind::Html) {
    cut(child, std::string(node_type(child)), quotes, out);
  } else if (kind == NodeKind::Paragraph) {
    lift(child, out);
  } else {
    out.push_back(std::move(child));
  }
}

// Post-order over the tree: a node's children are rebuilt before the node itself is handled
// in its parent's list.
void Restorer::restore(Json& root) const {
  if (spans.empty() || children_mut(root) == nullptr) return;
  struct Frame {
    Json* node;
    Json::array_t old;
    Json::array_t rebuilt;
    size_t next = 0;
    unsigned quotes = 0;  // block quotes around the node's children
  };
  std::vector<Frame> stack;
  Json::array_t top = std::move(*children_mut(root));
  stack.push_back({&root, std::move(top), {}, 0, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.old.size()) {
      *children_mut(*frame.node) = std::move(frame.rebuilt);
      stack.pop_back();
      if (stack.empty()) break;
      Frame& parent = stack.back();
      handle(parent.old[parent.next], parent.quotes, parent.rebuilt);
      ++parent.next;
      continue;
    }
    Json& child = frame.old[frame.next];
    Json::array_t* kids = children_mut(child);
    if (kids != nullptr && !kids->empty()) {
      const unsigned quotes = frame.quotes + (node_kind(child) == NodeKind::Blockquote ? 1 : 0);
      Json::array_t taken = std::move(*kids);
      kids->clear();
      stack.push_back({&child, std::move(taken), {}, 0, quotes});
      continue;
    }
    handle(child, frame.quotes, frame.rebuilt);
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

bool is_block_comment(const Json& node, std::string_view source) {
  if (node_kind(node) != NodeKind::Comment) return false;
  const SpanBounds bounds = node_span_bounds(node);
  const size_t start = std::min<uint64_t>(bounds.start.value_or(0), source.size());
  const size_t end = std::min<uint64_t>(bounds.end.value_or(0), source.size());
  for (size_t i = start; i > 0 && source[i - 1] != '\n'; --i)
    if (source[i - 1] != ' ' && source[i - 1] != '\t' && source[i - 1] != '>') return false;
  std::string_view rest = source.substr(end);
  rest = rest.substr(0, rest.find('\n'));
  return only_white_space(rest);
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

void Comments::restore(const Comments& comments, Json& node, std::string_view source) {
  Restorer{comments.spans, source, false}.restore(node);
}

Document Comments::literal_document(const Comments& comments, std::string_view masked,
                                    std::string_view source) {
  Document document = literal_fallback_document(masked);
  Json holder = Json::object();
  holder["children"] = std::move(document.children);
  Restorer{comments.spans, source, true}.restore(holder);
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
    const bool has_comment = std::any_of(list.begin(), list.end(), [](const Json& node) {
      return node_kind(node) == NodeKind::Comment;
    });
    if (has_comment) {
      Json::array_t rebuilt;
      rebuilt.reserve(list.size());
      for (Json& node : list) {
        const NodeKind kind = node_kind(node);
        if (kind == NodeKind::Comment) continue;
        if (kind == NodeKind::Text && !rebuilt.empty() && node_kind(rebuilt.back()) == NodeKind::Text) {
          Json& earlier = rebuilt.back();
          JsonString& value = value_string(earlier);
          if (auto later = optional_string_key(node, "value")) value.append(*later);
          span_object(earlier)["endByte"] = span_bound_value(node, "endByte");
          continue;
        }
        rebuilt.push_back(std::move(node));
      }
      list = std::move(rebuilt);
    }
    for (Json& node : list)
      if (Json::array_t* kids = children_mut(node)) stack.push_back(kids);
  }
}

}  // namespace quv
