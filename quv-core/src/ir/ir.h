// The records the parser core hands out, and the IR node model.
//
// IR nodes are JSON values (nlohmann, objects as sorted member vectors, keys in byte order and
// one word each, see ir/json_key.h):
// every node has "type", containers have "children", parser-made nodes have "span"
// {"endByte","startByte"} (held compact, see `to_json(const SourceSpan&)`).
#pragma once

#include "ir/json_arena.h"
#include "ir/json_string.h"
#include "ir/sorted_object.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quv {

// The bounds of a span as the parser makes it, the payload of the tree's binary values (see
// `to_json(const SourceSpan&)`): its start and end byte, then read as the eight bytes they are.
struct SpanBytes {
  using value_type = std::uint8_t;
  using const_iterator = const std::uint8_t*;
  std::uint32_t startByte = 0;
  std::uint32_t endByte = 0;

  // What the JSON library asks of a binary value's bytes, for its own printing and comparing.
  static constexpr std::size_t size() { return sizeof(std::uint32_t) * 2; }
  static constexpr bool empty() { return false; }
  const std::uint8_t* begin() const { return reinterpret_cast<const std::uint8_t*>(this); }
  const std::uint8_t* end() const { return begin() + size(); }
  const std::uint8_t* cbegin() const { return begin(); }
  const std::uint8_t* cend() const { return end(); }
  std::uint8_t back() const { return end()[-1]; }
  bool operator==(const SpanBytes&) const = default;
};

}  // namespace quv

NLOHMANN_JSON_NAMESPACE_BEGIN
// A span held as a binary value is its eight bytes and nothing more: spans carry no binary
// subtype, so the box of every node's span takes one word instead of three.
template <>
class byte_container_with_subtype<quv::SpanBytes> : public quv::SpanBytes {
 public:
  using container_type = quv::SpanBytes;
  using subtype_type = std::uint64_t;

  byte_container_with_subtype() noexcept = default;
  byte_container_with_subtype(const container_type& bytes) noexcept : container_type(bytes) {}
  bool operator==(const byte_container_with_subtype&) const = default;
  static constexpr subtype_type subtype() noexcept { return static_cast<subtype_type>(-1); }
  static constexpr bool has_subtype() noexcept { return false; }
  static constexpr void clear_subtype() noexcept {}
};
NLOHMANN_JSON_NAMESPACE_END

namespace quv {

static_assert(sizeof(nlohmann::byte_container_with_subtype<SpanBytes>) == sizeof(SpanBytes));

using Json = nlohmann::basic_json<sorted_object, std::vector, JsonString, bool, std::int64_t, std::uint64_t,
                                  double, json_allocator, nlohmann::adl_serializer, SpanBytes>;

// The text of a string value (which it must be).
inline std::string_view json_string(const Json& value) {
  const JsonString& text = value.get_ref<const JsonString&>();
  return std::string_view(text.data(), text.size());
}

// An object of the members given as key, value, key, value, ... with the keys in byte order:
// each member is appended, with no search and no intermediate values.
inline void append_members(Json::object_t&) {}
template <class Value, class... Rest>
void append_members(Json::object_t& object, std::string_view key, Value&& value, Rest&&... rest) {
  object.emplace(key, std::forward<Value>(value));
  append_members(object, std::forward<Rest>(rest)...);
}
template <class... Members>
Json json_object(Members&&... members) {
  Json object(Json::value_t::object);
  auto& out = object.get_ref<Json::object_t&>();
  out.reserve(sizeof...(Members) / 2);
  append_members(out, std::forward<Members>(members)...);
  return object;
}

// An object of `members` in one step, a later member of a repeated key winning over an earlier
// one: for objects of many keys from outside input, which key-by-key insertion would make
// quadratic.
Json object_from_members(std::vector<std::pair<std::string, Json>> members);

// Version of the QUV syntax this parser reads.
inline constexpr std::string_view QUV_SPEC_VERSION = "2.1";
// irVersion of a parse output without comment nodes.
inline constexpr std::string_view QUV_IR_VERSION = "1.0";
// irVersion of a parse output that keeps comment nodes.
inline constexpr std::string_view QUV_COMMENT_IR_VERSION = "1.1";
// "﹅" (U+FE45 SESAME DOT): the mark of boten and of em macros without a valid mark, and
// the mark renderers give an em node without one.
inline constexpr std::string_view DEFAULT_EMPHASIS_MARK = "\xEF\xB9\x85";

// Byte range into the caller's source text, end exclusive.
struct SourceSpan {
  uint32_t startByte = 0;
  uint32_t endByte = 0;
  bool operator==(const SourceSpan&) const = default;
};

struct FrontmatterEntry {
  std::string key;
  Json value;
};

struct Frontmatter {
  SourceSpan span;
  std::string raw;
  std::vector<FrontmatterEntry> entries;
};

struct Document {
  SourceSpan span;
  std::optional<Frontmatter> frontmatter;
  Json::array_t children;
};

// The front matter value of `key`: the first entry with exactly that key, when it is a string
// (a later entry with the same key is not consulted).
std::optional<std::string_view> frontmatter_string(const Document& document, std::string_view key);

enum class DiagnosticSeverity { Warning, Error };

struct Diagnostic {
  DiagnosticSeverity severity = DiagnosticSeverity::Warning;
  std::string code;
  std::string message;
  std::optional<SourceSpan> span;
};

struct ParserCapabilities {
  bool quv = true;
  bool commonMark = true;
  bool gfm = true;
  bool frontMatter = true;
  bool sourceSpans = true;
};

struct ParseOutput {
  std::string irVersion;
  std::string syntaxVersion;
  ParserCapabilities capabilities;
  Document document;
  std::vector<Diagnostic> diagnostics;
};

struct ParseOptions {
  bool includeComments = false;
};

// A ruby reading: one text for the whole base (group) or one per grapheme cluster (split).
struct RubyReading {
  std::variant<std::string, std::vector<std::string>> value;
};

struct Inline;
using Inlines = std::vector<Inline>;

namespace inline_node {
struct Text { std::string value; };
struct Ruby { std::string base; RubyReading reading; };
struct Tcy { std::string value; };
struct Break {};
struct Em { std::string mark; Inlines children; };
struct NoBreak { Inlines children; };
struct Warichu { Inlines children; };
struct Kern { std::string amount; Inlines children; };
}  // namespace inline_node

// One QUV inline construct.
struct Inline {
  using Variant = std::variant<inline_node::Text, inline_node::Ruby, inline_node::Tcy,
                               inline_node::Break, inline_node::Em, inline_node::NoBreak,
                               inline_node::Warichu, inline_node::Kern>;
  Variant node;
};

// JSON forms of the values that go into the IR tree.
// A span is the object {"endByte":E,"startByte":S}, held compact: a binary value of its two
// bounds, one small block where the object takes a member vector and two keyed members; the
// most common value of a tree after the nodes themselves. JSON text and YAML never give a
// binary value, so every one in a tree is such a span: the readers of ir/node.h take it and
// the object form alike, and the JSON writer writes it as the object.
Json to_json(const SourceSpan& span);
// The bounds of a compact span, or nothing for any other value.
std::optional<SourceSpan> compact_span(const Json& value);
// Gives a compact span its object form, so that its bounds can be set member by member; any
// other value stays as it is.
void expand_span(Json& value);
Json to_json(const RubyReading& reading);
Json to_json(const Inline& part);
// The node of `part`, its strings moved in, with "span" when `span` is given.
Json to_json(Inline&& part, const std::optional<SourceSpan>& span);

}  // namespace quv
