// Lowering of the Markdown tree into IR nodes: text nodes are scanned for QUV inline syntax.
#pragma once

#include "ir/ir.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quv {

// Lowers `node` and its subtree in place: an unlowered tree (markdown_ir.h) whose spans count
// bytes of `source`.
// Text nodes outside code spans, code blocks and HTML that hold QUV constructs are replaced
// by the parts found, each with its own span; no transient "quvFragment" node is left. A
// text node's "sourceMap" (markdown::Options::text_source_maps) places the parts where the
// value is more than its source without escaping backslashes; it is removed from every node.
// `comments` are the spans of the comments masked in `source` (sorted): no construct takes
// the bytes of one.
void annotate_and_lower(Json& node, std::string_view source, bool literal,
                        std::span<const SourceSpan> comments = {});

// A text node of the Markdown tree, as its lowering reads it.
struct TextNodeInput {
  std::string_view value;
  std::optional<SourceSpan> own;          // its span, when that is a valid one
  std::optional<uint64_t> start;          // its span's start as it stands
  size_t floor = 0;                       // how far back over backslashes its raw start may reach
  std::span<const uint32_t> source_map;   // the Markdown parser's map of the value, or none
};

// What a text node lowers to: itself, a literal text (the value without the backslashes that
// escape construct characters, its span starting at the first of them), or the parts found,
// each with its own span.
struct LoweredText {
  enum class Kind { Unchanged, Literal, Parts };
  Kind kind = Kind::Unchanged;
  std::string literal_value;
  uint32_t literal_start = 0;
  Json::array_t parts;
};

// The lowering of one text node outside code and HTML, whose spans count bytes of `source`;
// the text-node step of annotate_and_lower.
LoweredText lower_text_value(std::string_view source, const TextNodeInput& text,
                             std::span<const SourceSpan> comments);

// Adds `delta` to every span in the subtree.
void shift_spans(Json& node, uint32_t delta);

// Replaces every non-negative integer "startByte" and "endByte" of the spans in the subtree
// by `map` of it.
void map_spans(Json& node, const std::function<uint64_t(uint64_t)>& map);

// (decoded offset, raw offset) pairs, ordered by the decoded offset. A text of the tree holds
// less than 2 GiB, so 32 bits hold each offset.
using OffsetPairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Where the characters of a text whose only decoding was the removal of escaping backslashes
// end in its raw text. A well-formed text keeps a pair only for the end of each character
// that followed a backslash: every other character ends as far after the last such pair as in
// the decoded text, so a long text with a few escapes takes a few pairs, not one for each of
// its characters. A malformed one keeps a pair for the end of every character, whose bytes
// its lead byte counts.
struct EscapeOffsets {
  OffsetPairs pairs{{0, 0}};
  bool every_character = false;  // a pair for every character end

  // The raw offset of the first character end at or after `offset` of `decoded`, the text
  // these offsets were made for; the raw text's size from its end on.
  size_t raw_offset(std::string_view decoded, size_t offset) const;
};

// The offsets of a text whose only decoding was the removal of escaping backslashes, or
// nothing when `raw` is not `decoded` with such backslashes.
std::optional<EscapeOffsets> decoded_byte_offsets(std::string_view decoded, std::string_view raw);

// Whether some escaped-construct character (# * + - < > [ ^ _ ` { ~ 《) directly follows a
// backslash. Backslashes are not taken in pairs.
bool has_escaped_construct_starter(std::string_view text);

}  // namespace quv
