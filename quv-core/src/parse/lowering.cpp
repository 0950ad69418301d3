#include "parse/lowering.h"

#include "ir/invariant.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "parse/inline_syntax.h"

#include <algorithm>

namespace quv {

namespace {

// A text without any of these holds no escape and no QUV construct.
bool has_starter(std::string_view text) {
  return text.find_first_of("[\\^{") != std::string_view::npos ||
         text.find("\xE3\x80\x8A") != std::string_view::npos;  // 《
}

bool is_character_boundary(std::string_view text, size_t i) {
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_text(const InlinePart& part) {
  return std::holds_alternative<inline_node::Text>(part.value.node);
}

// The raw offset paired with a part boundary, found by bisection on the decoded offset.
size_t raw_offset(const OffsetPairs& pairs, size_t decoded) {
  auto it = std::lower_bound(pairs.begin(), pairs.end(), decoded,
                             [](const auto& pair, size_t value) { return pair.first < value; });
  if (it == pairs.end()) return pairs.back().second;
  return it->second;
}

// ---- Alignment of a value with its source beyond removed backslashes ----

// A character reference at the start of `text`: its length, and its code point when numeric.
struct Reference {
  size_t length = 0;
  std::optional<char32_t> value;  // nothing for a named reference
};

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::optional<Reference> reference_at(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return std::nullopt;
  size_t i = 1;
  if (text[1] != '#') {
    // Named: the decoding is not known here, only where the reference ends.
    if (!is_ascii_alpha(text[1])) return std::nullopt;
    while (i < text.size() && i <= 48 && (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]))) ++i;
    if (i >= text.size() || text[i] != ';') return std::nullopt;
    return Reference{i + 1, std::nullopt};
  }
  const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  i = hex ? 3 : 2;
  const size_t first = i;
  const size_t max_digits = hex ? 6 : 7;
  uint32_t value = 0;
  while (i < text.size() && i - first < max_digits && (hex ? is_ascii_hex(text[i]) : is_ascii_digit(text[i]))) {
    const char c = text[i];
    const uint32_t digit = is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * (hex ? 16 : 10) + digit;
    ++i;
  }
  if (i == first || i >= text.size() || text[i] != ';') return std::nullopt;
  // References to NUL, surrogates and beyond U+10FFFF decode to U+FFFD.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  return Reference{i + 1, static_cast<char32_t>(value)};
}

struct Aligner {
  std::string_view decoded;
  std::string_view raw;

  bool raw_at(size_t r, char c) const { return r < raw.size() && raw[r] == c; }

  // Whether the decoded character at `d` could begin at raw offset `r`: the one character of
  // lookahead that tells a named reference from a literal ampersand.
  bool plausible(size_t d, size_t r) const {
    if (d >= decoded.size())
      return std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(std::min(r, raw.size())), raw.end(), is_blank);
    if (r >= raw.size()) return false;
    const size_t length = utf8_char_length(decoded, d);
    const char c = decoded[d];
    return raw.substr(r).starts_with(decoded.substr(d, length)) || raw[r] == '\\' || raw[r] == '&' ||
           ((c == '\n' || c == '\r') && (is_blank(raw[r]) || raw[r] == '\n' || raw[r] == '\r')) ||
           (utf8_code_point(decoded, d) == 0xFFFD && raw[r] == '\0');
  }

  // After a line end: skip the indentation and block quote markers of the next line, but
  // leave the blanks or markers that the value itself holds next.
  size_t skip_line_prefix(size_t d_next, size_t r) const {
    size_t q = r;
    while (q < raw.size() && (is_blank(raw[q]) || raw[q] == '>')) ++q;
    std::string_view rest = decoded.substr(d_next);
    size_t kept = 0;
    while (kept < rest.size() && (is_blank(rest[kept]) || rest[kept] == '>')) ++kept;
    // The value never holds more than a few such characters here; the bound keeps the
    // back-off linear on pathological lines.
    kept = std::min({kept, q - r, size_t{64}});
    while (kept > 0 && raw.substr(q - kept, kept) != rest.substr(0, kept)) --kept;
    return q - kept;
  }

  // The raw offset after the line end character at `d`.
  std::optional<size_t> line_end(size_t d, size_t r) const {
    const char c = decoded[d];
    size_t p = r;
    if (c == '\n' && d > 0 && decoded[d - 1] == '\r') {
      if (!raw_at(p, '\n')) return std::nullopt;
      return skip_line_prefix(d + 1, p + 1);
    }
    while (p < raw.size() && is_blank(raw[p])) ++p;  // trailing blanks the value drops
    if (c == '\r') {
      if (!raw_at(p, '\r')) return std::nullopt;
      ++p;
      if (d + 1 < decoded.size() && decoded[d + 1] == '\n') return p;
      if (raw_at(p, '\n')) ++p;
    } else if (raw_at(p, '\n')) {
      ++p;
    } else if (raw_at(p, '\r')) {
      ++p;
      if (raw_at(p, '\n')) ++p;
    } else {
      return std::nullopt;
    }
    return skip_line_prefix(d + 1, p);
  }

  // One step: how many decoded bytes the raw bytes from `r` account for, and where they
  // end. A named reference may account for one or two characters.
  struct Step {
    size_t decoded_end;
    size_t raw_end;
    size_t middle = 0;  // end of the first of two characters, or 0
  };

  std::optional<Step> step(size_t d, size_t r) const {
    const size_t length = utf8_char_length(decoded, d);
    const char32_t c = utf8_code_point(decoded, d);
    if (c == '\n' || c == '\r') {
      if (auto end = line_end(d, r)) return Step{d + length, *end};
      return std::nullopt;
    }
    std::vector<Step> candidates;
    if (raw.substr(r).starts_with(decoded.substr(d, length))) candidates.push_back({d + length, r + length});
    if (c == 0xFFFD && raw_at(r, '\0')) candidates.push_back({d + length, r + 1});
    if (raw_at(r, '\\') && is_ascii_punctuation(c) && raw_at(r + 1, static_cast<char>(c)))
      candidates.push_back({d + length, r + 2});
    if (std::optional<Reference> reference = reference_at(raw.substr(std::min(r, raw.size())))) {
      const size_t end = r + reference->length;
      if (!reference->value) {
        candidates.push_back({d + length, end});
        if (d + length < decoded.size())
          candidates.push_back({d + length + utf8_char_length(decoded, d + length), end, d + length});
      } else if (*reference->value == c) {
        candidates.push_back({d + length, end});
      }
    }
    for (const Step& candidate : candidates)
      if (plausible(candidate.decoded_end, candidate.raw_end)) return candidate;
    return std::nullopt;
  }

  std::optional<OffsetPairs> run() const {
    OffsetPairs pairs{{0, 0}};
    size_t r = 0;
    for (size_t d = 0; d < decoded.size();) {
      std::optional<Step> next = step(d, r);
      if (!next) return std::nullopt;
      if (next->middle) pairs.emplace_back(next->middle, next->raw_end);
      pairs.emplace_back(next->decoded_end, next->raw_end);
      d = next->decoded_end;
      r = next->raw_end;
    }
    while (r < raw.size() && is_blank(raw[r])) ++r;
    if (r != raw.size()) return std::nullopt;
    return pairs;
  }
};

// ---- Text lowering ----

Json part_node(const InlinePart& part, std::optional<SourceSpan> span) {
  Json node = to_json(part.value);
  expect(node.is_object(), "QUV inline is serializable");
  if (span) node["span"] = to_json(*span);
  return node;
}

void lower_text(Json& node, std::string_view source, std::optional<SourceSpan> own) {
  std::optional<std::string_view> value_view = optional_string_key(node, "value");
  if (!value_view) return;
  const std::string_view value = *value_view;

  // The raw text: what the author wrote for the node, backslashes of its escapes included.
  std::optional<std::string_view> raw;
  size_t raw_start = 0;
  if (own) {
    raw_start = own->startByte;
    while (raw_start > 0 && source[raw_start - 1] == '\\') --raw_start;
    if (raw_start <= own->endByte && is_character_boundary(source, raw_start) &&
        is_character_boundary(source, own->endByte))
      raw = source.substr(raw_start, own->endByte - raw_start);
  }
  const bool raw_has_starter = raw && has_starter(*raw);
  const bool value_has_starter = has_starter(value);
  if (!raw_has_starter && !value_has_starter) return;

  std::optional<OffsetPairs> pairs;
  if (raw) pairs = decoded_byte_offsets(value, *raw);

  std::vector<InlinePart> parts;
  bool raw_parts = false;
  if (raw && *raw != value && pairs && raw_has_starter) {
    parts = parse_inline_parts_with(*raw, true);
    const bool only_text = std::all_of(parts.begin(), parts.end(), is_text);
    if (only_text && has_escaped_construct_starter(*raw)) {
      std::string joined;
      for (const InlinePart& part : parts) joined += std::get<inline_node::Text>(part.value.node).value;
      node["value"] = std::move(joined);
      node["quvLiteral"] = true;
      node["span"]["startByte"] = static_cast<uint32_t>(raw_start);
      return;
    }
    raw_parts = !only_text;
  }
  if (!raw_parts) {
    if (!value_has_starter) return;
    parts = parse_inline_parts_with(value, false);
  }
  if (parts.size() == 1 && is_text(parts[0]) &&
      std::get<inline_node::Text>(parts[0].value.node).value == value)
    return;

  // Where the value is more than its source without escaping backslashes, the pairs of an
  // alignment that knows references and line ends still place the parts on their bytes.
  std::optional<OffsetPairs> placement = std::move(pairs);
  if (!raw_parts && !placement && raw) placement = aligned_byte_offsets(value, *raw);

  std::optional<uint64_t> node_start;
  if (auto span = node.find("span"); span != node.end()) node_start = count_key(*span, "startByte");
  auto span_of = [&](const InlinePart& part) -> std::optional<SourceSpan> {
    if (!node_start) return std::nullopt;
    size_t start = part.start;
    size_t end = part.end;
    size_t origin = static_cast<size_t>(*node_start);
    if (raw_parts || placement) {
      if (!raw_parts) {
        start = raw_offset(*placement, start);
        end = raw_offset(*placement, end);
      }
      origin = raw_start;
    }
    return SourceSpan{static_cast<uint32_t>(origin + start), static_cast<uint32_t>(origin + end)};
  };

  Json::array_t placed;
  placed.reserve(parts.size());
  for (const InlinePart& part : parts) placed.push_back(part_node(part, span_of(part)));
  Json fragment = Json::object();
  fragment["type"] = "quvFragment";
  fragment["children"] = std::move(placed);
  auto span = node.find("span");
  fragment["span"] = span != node.end() ? std::move(*span) : Json(nullptr);
  node = std::move(fragment);
}

// Replaces every quvFragment child that has a children array by its children.
void splice_fragments(Json::array_t& kids) {
  auto is_fragment = [](Json& child) {
    return node_type(child) == "quvFragment" && children_mut(child) != nullptr;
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

std::optional<SourceSpan> span_from_position(const Json& position, size_t length) {
  if (!position.is_object()) return std::nullopt;
  auto offset = [&](const char* side) -> std::optional<uint32_t> {
    auto point = position.find(side);
    if (point == position.end()) return std::nullopt;
    std::optional<uint64_t> value = count_key(*point, "offset");
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(std::min<uint64_t>(*value, length));
  };
  auto start = offset("start");
  auto end = offset("end");
  if (!start || !end) return std::nullopt;
  return SourceSpan{*start, *end};
}

void annotate_and_lower(Json& root, std::string_view source, bool literal) {
  // Markdown trees can nest deeply (block quotes, lists, emphasis), so the walk keeps its
  // own stack. A node is finished after its children: fragments among them are spliced in,
  // then the node's own text is lowered.
  struct Frame {
    Json* node;
    bool literal;
    std::optional<SourceSpan> own_span;  // the span this walk gave the node
    size_t next_child = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](Json& node, bool inherited) {
    if (!node.is_object()) return;
    const std::string_view type = node_type(node);
    const bool is_literal = inherited || type == "inlineCode" || type == "code" || type == "html";
    std::optional<SourceSpan> own;
    if (auto position = node.find("position"); position != node.end()) {
      own = span_from_position(*position, source.size());
      node.erase(position);
      if (own) node["span"] = to_json(*own);
    }
    stack.push_back({&node, is_literal, own});
  };

  enter(root, literal);
  while (!stack.empty()) {
    Frame& top = stack.back();
    Json::array_t* kids = children_mut(*top.node);
    if (kids && top.next_child < kids->size()) {
      Json& child = (*kids)[top.next_child++];
      enter(child, top.literal);
      continue;
    }
    const Frame done = top;
    stack.pop_back();
    if (kids) splice_fragments(*kids);
    if (!done.literal && node_type(*done.node) == "text") lower_text(*done.node, source, done.own_span);
  }
}

void shift_spans(Json& root, uint32_t delta) {
  std::vector<Json*> pending{&root};
  while (!pending.empty()) {
    Json& node = *pending.back();
    pending.pop_back();
    if (!node.is_object() || node.empty()) continue;
    if (auto span = node.find("span"); span != node.end() && span->is_object()) {
      for (const char* key : {"startByte", "endByte"})
        if (std::optional<uint64_t> value = count_key(*span, key)) (*span)[key] = *value + delta;
    }
    if (Json::array_t* kids = children_mut(node))
      for (Json& child : *kids) pending.push_back(&child);
  }
}

std::optional<OffsetPairs> decoded_byte_offsets(std::string_view decoded, std::string_view raw) {
  OffsetPairs pairs{{0, 0}};
  pairs.reserve(decoded.size() + 1);
  size_t r = 0;
  for (size_t d = 0; d < decoded.size();) {
    const size_t length = utf8_char_length(decoded, d);
    const std::string_view c = decoded.substr(d, length);
    if (r < raw.size() && raw[r] == '\\' && raw.substr(r + 1).starts_with(c)) r += 1;
    if (!raw.substr(std::min(r, raw.size())).starts_with(c)) return std::nullopt;
    r += length;
    d += length;
    pairs.emplace_back(d, r);
  }
  if (r != raw.size()) return std::nullopt;
  return pairs;
}

std::optional<OffsetPairs> aligned_byte_offsets(std::string_view decoded, std::string_view raw) {
  return Aligner{decoded, raw}.run();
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
