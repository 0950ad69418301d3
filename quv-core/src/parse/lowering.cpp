#include "parse/lowering.h"

#include "ir/invariant.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "parse/inline_syntax.h"

#include <algorithm>
#include <span>

namespace quv {

namespace {

// A text without any of these holds no escape and no QUV construct: "[", a backslash, "^",
// "{" or "《".
bool has_starter(std::string_view text) {
  for (size_t at = next_starter_byte(text, 0); at != std::string_view::npos; at = next_starter_byte(text, at + 1))
    if (text[at] != '\x8A' || (at >= 2 && text[at - 2] == '\xE3' && text[at - 1] == '\x80')) return true;
  return false;
}

bool is_text(const InlinePart& part) {
  return std::holds_alternative<inline_node::Text>(part.value.node);
}

// ---- The Markdown parser's map of a value back to its source ----

// The decoded units of a text node's value (four numbers each: value start, value end, source
// start, source end) as the Markdown parser records them; every other value byte is a copy.
// A map that does not fit the node's value and span is not used.
class SourceMap {
 public:
  static std::optional<SourceMap> read(std::span<const uint32_t> map, size_t value_size, SourceSpan span) {
    if (map.empty() || map.size() % 4 != 0) return std::nullopt;
    SourceMap out;
    out.start_ = span.startByte;
    out.end_ = span.endByte;
    out.units_.reserve(map.size() / 4);
    size_t value_end = 0;
    size_t source_end = span.startByte;
    for (size_t i = 0; i < map.size(); i += 4) {
      const Unit unit{map[i], map[i + 1], map[i + 2], map[i + 3]};
      if (unit.value_start < value_end || unit.value_end <= unit.value_start || unit.value_end > value_size ||
          unit.source_start < source_end || unit.source_end < unit.source_start || unit.source_end > span.endByte ||
          unit.source_start - source_end != unit.value_start - value_end)
        return std::nullopt;
      value_end = unit.value_end;
      source_end = unit.source_end;
      out.units_.push_back(unit);
    }
    if (span.endByte - source_end != value_size - value_end) return std::nullopt;
    return out;
  }

  // The source offset of value offset `d`: inside a unit, the unit's end; elsewhere the copied
  // byte's own offset.
  size_t source_offset(size_t d) const {
    auto after = std::upper_bound(units_.begin(), units_.end(), d,
                                  [](size_t value, const Unit& unit) { return value < unit.value_end; });
    if (after != units_.end() && after->value_start < d) return after->source_end;
    if (after == units_.begin()) return std::min(start_ + d, end_);
    const Unit& before = *(after - 1);
    return std::min(before.source_end + (d - before.value_end), end_);
  }

 private:
  struct Unit {
    size_t value_start = 0;
    size_t value_end = 0;
    size_t source_start = 0;
    size_t source_end = 0;
  };
  std::vector<Unit> units_;
  size_t start_ = 0;
  size_t end_ = 0;
};

// The numbers of a "sourceMap" array, or none when it holds anything but 32-bit counts (no
// such map fits a value and span).
std::vector<uint32_t> source_map_numbers(const Json& map) {
  std::vector<uint32_t> numbers;
  if (!map.is_array()) return numbers;
  numbers.reserve(map.size());
  for (const Json& number : map) {
    if (!number.is_number_unsigned() && !(number.is_number_integer() && number.get<int64_t>() >= 0)) return {};
    const uint64_t count = number.get<uint64_t>();
    if (count > UINT32_MAX) return {};
    numbers.push_back(static_cast<uint32_t>(count));
  }
  return numbers;
}

// ---- Text lowering ----

Json part_node(InlinePart&& part, std::optional<SourceSpan> span) {
  Json node = to_json(std::move(part.value), span);
  expect(node.is_object(), "QUV inline is serializable");
  return node;
}

// Stretches [from, to) of a scanned text that hold the masked bytes of a comment.
using Cuts = std::vector<std::pair<size_t, size_t>>;

// The parts of `text`, scanned so that no ruby, tate-chu-yoko or boten takes the bytes of a
// comment (possible where its opening character is a decoded reference or escape, which the
// comment scanner does not see): then the stretches between the cuts are scanned on their
// own and each cut stays text, so the comment is restored later at its own bytes instead of
// showing as its run of "x" inside the construct. A bracket macro around a comment is kept as
// it is.
bool takes_cut(const InlinePart& part, std::string_view text, const Cuts& cuts) {
  if (is_text(part) || text.substr(part.start, 2) == "[[") return false;
  return std::any_of(cuts.begin(), cuts.end(),
                     [&](const auto& cut) { return cut.first < part.end && cut.second > part.start; });
}

InlineParts scan_around(std::string_view text, bool markdown_escapes, const Cuts& cuts) {
  InlineParts whole = parse_inline_parts_with(text, markdown_escapes);
  if (std::none_of(whole.begin(), whole.end(), [&](const InlinePart& part) { return takes_cut(part, text, cuts); }))
    return whole;
  InlineParts parts;
  auto push = [&](InlinePart&& part) {
    if (!parts.empty() && is_text(parts.back()) && is_text(part) && parts.back().end == part.start) {
      std::get<inline_node::Text>(parts.back().value.node).value +=
          std::get<inline_node::Text>(part.value.node).value;
      parts.back().end = part.end;
      return;
    }
    parts.push_back(std::move(part));
  };
  size_t at = 0;
  auto scan_to = [&](size_t end) {
    for (InlinePart& part : parse_inline_parts_with(text.substr(at, end - at), markdown_escapes)) {
      part.start += at;
      part.end += at;
      push(std::move(part));
    }
  };
  for (const auto& [from, to] : cuts) {
    scan_to(from);
    push(InlinePart{Inline{inline_node::Text{std::string(text.substr(from, to - from))}}, from, to});
    at = to;
  }
  scan_to(text.size());
  return parts;
}

// The cuts of the comments inside `span`, in offsets of a text of `length` bytes whose offset
// t lies at source offset `to_source(t)` (which never decreases).
template <class ToSource>
Cuts comment_cuts(std::span<const SourceSpan> comments, SourceSpan span, std::string_view text,
                  ToSource&& to_source) {
  Cuts cuts;
  auto first = std::upper_bound(comments.begin(), comments.end(), span.startByte,
                                [](uint32_t start, const SourceSpan& c) { return start < c.endByte; });
  auto text_offset = [&](uint32_t source_offset) {
    size_t low = 0;
    size_t high = text.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (to_source(middle) < source_offset) low = middle + 1; else high = middle;
    }
    while (low < text.size() && !is_utf8_boundary(text, low)) ++low;
    return low;
  };
  for (auto comment = first; comment != comments.end() && comment->startByte < span.endByte; ++comment) {
    const size_t from = text_offset(std::max(comment->startByte, span.startByte));
    const size_t to = text_offset(std::min(comment->endByte, span.endByte));
    if (from < to && (cuts.empty() || cuts.back().second <= from)) cuts.emplace_back(from, to);
  }
  return cuts;
}

}  // namespace

LoweredText lower_text_value(std::string_view source, const TextNodeInput& text,
                             std::span<const SourceSpan> comments) {
  LoweredText out;
  const std::string_view value = text.value;
  const std::optional<SourceSpan>& own = text.own;

  // The raw text: what the author wrote for the node, backslashes of its escapes included.
  std::optional<std::string_view> raw;
  size_t raw_start = 0;
  if (own) {
    raw_start = own->startByte;
    while (raw_start > text.floor && source[raw_start - 1] == '\\') --raw_start;
    if (raw_start <= own->endByte && is_utf8_boundary(source, raw_start) &&
        is_utf8_boundary(source, own->endByte))
      raw = source.substr(raw_start, own->endByte - raw_start);
  }
  const bool raw_has_starter = raw && has_starter(*raw);
  const bool value_has_starter = raw && *raw == value ? raw_has_starter : has_starter(value);
  if (!raw_has_starter && !value_has_starter) return out;

  const bool has_comments = own && !comments.empty();
  // A value that is its raw text byte for byte, with no backslash in it, lies at its own
  // offsets from the raw start: a part edge maps to the next character boundary at or after
  // it, as its escape offsets would map it, without making them.
  const bool identity = raw && *raw == value && !has_comments && raw->find('\\') == std::string_view::npos;
  std::optional<EscapeOffsets> escapes;
  if (raw && !identity) escapes = decoded_byte_offsets(value, *raw);
  // Where the value is more than its source without escaping backslashes, the parser's map
  // of the value places the parts on their own bytes.
  std::optional<SourceMap> mapped;
  if (!identity && !escapes && own) mapped = SourceMap::read(text.source_map, value.size(), *own);

  const std::optional<uint64_t> node_start = text.start;
  // Where a byte offset of the value lies in the source.
  auto value_source = [&](size_t offset) -> size_t {
    if (identity) {
      // The value is a slice of the checked source between character boundaries, so the
      // next boundary is the first byte from the edge on that continues no character.
      size_t boundary = std::min(offset, value.size());
      while (!is_utf8_boundary(value, boundary)) ++boundary;
      return raw_start + boundary;
    }
    if (escapes) return raw_start + escapes->raw_offset(value, offset);
    if (mapped) return mapped->source_offset(offset);
    return static_cast<size_t>(node_start.value_or(0)) + offset;
  };

  InlineParts parts;
  bool raw_parts = false;
  if (raw && *raw != value && escapes && raw_has_starter) {
    Cuts cuts;
    if (has_comments) cuts = comment_cuts(comments, *own, *raw, [&](size_t r) { return raw_start + r; });
    parts = scan_around(*raw, true, cuts);
    const bool only_text = std::all_of(parts.begin(), parts.end(), is_text);
    if (only_text && has_escaped_construct_starter(*raw)) {
      for (const InlinePart& part : parts) out.literal_value += std::get<inline_node::Text>(part.value.node).value;
      out.kind = LoweredText::Kind::Literal;
      out.literal_start = static_cast<uint32_t>(raw_start);
      return out;
    }
    raw_parts = !only_text;
  }
  if (!raw_parts) {
    if (!value_has_starter) return out;
    Cuts cuts;
    if (has_comments && node_start) cuts = comment_cuts(comments, *own, value, value_source);
    parts = scan_around(value, false, cuts);
  }
  if (parts.size() == 1 && is_text(parts[0]) &&
      std::get<inline_node::Text>(parts[0].value.node).value == value)
    return out;

  auto span_of = [&](const InlinePart& part) -> std::optional<SourceSpan> {
    if (!node_start) return std::nullopt;
    if (raw_parts) return SourceSpan{static_cast<uint32_t>(raw_start + part.start), static_cast<uint32_t>(raw_start + part.end)};
    return SourceSpan{static_cast<uint32_t>(value_source(part.start)), static_cast<uint32_t>(value_source(part.end))};
  };

  out.kind = LoweredText::Kind::Parts;
  out.parts.reserve(parts.size());
  parts.drain([&](InlinePart&& part) {
    const std::optional<SourceSpan> span = span_of(part);
    out.parts.push_back(part_node(std::move(part), span));
  });
  return out;
}

namespace {

// Lowers a text node of the tree in place: a literal text keeps its node, parts become a
// transient fragment that its parent splices in.
void lower_text(Json& node, std::string_view source, const TextNodeInput& text,
                std::span<const SourceSpan> comments) {
  LoweredText lowered = lower_text_value(source, text, comments);
  switch (lowered.kind) {
    case LoweredText::Kind::Unchanged:
      return;
    case LoweredText::Kind::Literal:
      node["value"] = std::move(lowered.literal_value);
      node["quvLiteral"] = true;
      if (Json& span = node["span"]; const std::optional<SourceSpan> compact = compact_span(span))
        span = to_json(SourceSpan{lowered.literal_start, compact->endByte});
      else
        span["startByte"] = lowered.literal_start;
      return;
    case LoweredText::Kind::Parts: {
      Json fragment = Json::object();
      fragment["type"] = "quvFragment";
      fragment["children"] = std::move(lowered.parts);
      auto span = node.find("span");
      fragment["span"] = span != node.end() ? std::move(*span) : Json(nullptr);
      node = std::move(fragment);
      return;
    }
  }
}

// Replaces every quvFragment child that has a children array by its children.
void splice_fragments(Json::array_t& kids) {
  auto is_fragment = [](Json& child) {
    return node_kind(child) == NodeKind::QuvFragment && children_mut(child) != nullptr;
  };
  if (std::none_of(kids.begin(), kids.end(), is_fragment)) return;
  Json::array_t spliced;
  spliced.reserve(kids.size());
  for (Json& child : kids) {
    if (!is_fragment(child)) {
      spliced.push_back(std::move(child));
      continue;
    }
    for (Json& part : *children_mut(child)) spliced.push_back(std::move(part));
  }
  kids = std::move(spliced);
}

}  // namespace

void annotate_and_lower(Json& root, std::string_view source, bool literal, std::span<const SourceSpan> comments) {
  // Markdown trees can nest deeply (block quotes, lists, emphasis), so the walk keeps its
  // own stack. A node is finished after its children: fragments among them are spliced in,
  // then the node's own text is lowered.
  struct Frame {
    Json* node;
    bool literal;
    std::optional<SourceSpan> own_span;  // the span this walk gave the node
    std::vector<uint32_t> source_map;    // a text node's map from the Markdown parser
    size_t floor;                        // where its raw start may reach back to
    size_t next_child = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](Json& node, bool inherited, size_t floor) {
    if (!node.is_object()) return;
    const NodeKind kind = node_kind(node);
    const bool is_literal = inherited || kind == NodeKind::InlineCode || kind == NodeKind::Code || kind == NodeKind::Html;
    const std::optional<SourceSpan> own = node_span(node);
    // The parser's map of a text value serves the lowering only; it never stays in the tree.
    std::vector<uint32_t> source_map;
    if (kind == NodeKind::Text)
      if (auto map = node.find("sourceMap"); map != node.end()) {
        source_map = source_map_numbers(*map);
        node.erase(map);
      }
    stack.push_back({&node, is_literal, own, std::move(source_map), floor});
  };

  enter(root, literal, 0);
  while (!stack.empty()) {
    Frame& top = stack.back();
    Json::array_t* kids = children_mut(*top.node);
    if (kids && top.next_child < kids->size()) {
      // A raw start moves back over backslashes of the node's own source only, never into
      // its parent's delimiters or a sibling before it (a link that took an escape's
      // backslash, for one).
      size_t floor = top.own_span ? top.own_span->startByte : top.floor;
      if (top.next_child > 0) {
        if (std::optional<uint64_t> end = node_span_bounds((*kids)[top.next_child - 1]).end)
          floor = std::max<size_t>(floor, *end);
      }
      Json& child = (*kids)[top.next_child++];
      enter(child, top.literal, floor);
      continue;
    }
    const Frame done = std::move(top);
    stack.pop_back();
    if (kids) splice_fragments(*kids);
    if (!done.literal && node_kind(*done.node) == NodeKind::Text)
      if (std::optional<std::string_view> value = optional_string_key(*done.node, "value"))
        lower_text(*done.node, source,
                   TextNodeInput{*value, done.own_span, node_span_bounds(*done.node).start, done.floor, done.source_map},
                   comments);
  }
}

void map_spans(Json& root, const std::function<uint64_t(uint64_t)>& map) {
  std::vector<Json*> pending{&root};
  while (!pending.empty()) {
    Json& node = *pending.back();
    pending.pop_back();
    if (!node.is_object() || node.empty()) continue;
    if (auto span = node.find("span"); span != node.end()) {
      const SpanBounds bounds = span_bounds(*span);
      const uint64_t start = bounds.start ? map(*bounds.start) : 0;
      const uint64_t end = bounds.end ? map(*bounds.end) : 0;
      if (compact_span(*span) && start <= UINT32_MAX && end <= UINT32_MAX) {
        // Bounds that still fit 32 bits keep the span compact.
        *span = to_json(SourceSpan{static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
      } else {
        expand_span(*span);
        if (bounds.start) (*span)["startByte"] = start;
        if (bounds.end) (*span)["endByte"] = end;
      }
    }
    if (Json::array_t* kids = children_mut(node))
      for (Json& child : *kids) pending.push_back(&child);
  }
}

void shift_spans(Json& root, uint32_t delta) {
  map_spans(root, [delta](uint64_t offset) { return offset + delta; });
}

std::optional<EscapeOffsets> decoded_byte_offsets(std::string_view decoded, std::string_view raw) {
  EscapeOffsets offsets;
  offsets.every_character = !is_valid_utf8(decoded);
  if (offsets.every_character) offsets.pairs.reserve(decoded.size() + 1);
  size_t r = 0;
  for (size_t d = 0; d < decoded.size();) {
    const size_t length = utf8_char_length(decoded, d);
    const std::string_view c = decoded.substr(d, length);
    const bool escaped = r < raw.size() && raw[r] == '\\' && raw.substr(r + 1).starts_with(c);
    if (escaped) r += 1;
    if (!raw.substr(std::min(r, raw.size())).starts_with(c)) return std::nullopt;
    r += length;
    d += length;
    if (escaped || offsets.every_character) offsets.pairs.emplace_back(static_cast<uint32_t>(d), static_cast<uint32_t>(r));
  }
  if (r != raw.size()) return std::nullopt;
  return offsets;
}

size_t EscapeOffsets::raw_offset(std::string_view decoded, size_t offset) const {
  if (every_character) {
    const auto it = std::lower_bound(pairs.begin(), pairs.end(), offset,
                                     [](const auto& pair, size_t value) { return pair.first < value; });
    return it == pairs.end() ? pairs.back().second : it->second;
  }
  // In well-formed text a character ends where the next byte continues none; past the last
  // escaped character the raw text runs as far ahead to its end.
  size_t end = std::min(offset, decoded.size());
  while (!is_utf8_boundary(decoded, end)) ++end;
  // The last escaped character ending at or before `end` tells how far the raw text runs ahead.
  const auto after = std::upper_bound(pairs.begin(), pairs.end(), end,
                                      [](size_t value, const auto& pair) { return value < pair.first; });
  const auto& [decoded_end, raw_end] = *std::prev(after);
  return end + (raw_end - decoded_end);
}

bool has_escaped_construct_starter(std::string_view text) {
  constexpr std::string_view ascii = "#*+-<>[^_`{~";
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
    std::string_view rest = text.substr(i + 1);
    if (rest.empty()) break;
    if (ascii.find(rest[0]) != std::string_view::npos || rest.starts_with("\xE3\x80\x8A")) return true;
  }
  return false;
}

}  // namespace quv
