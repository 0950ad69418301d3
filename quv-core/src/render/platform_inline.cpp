#include "render/platform_inline.h"

#include "ir/node.h"
#include "ir/utf8.h"

#include <initializer_list>
#include <span>


namespace quv {

namespace {

struct FormatName {
  std::string_view name;
  TextFormat format;
};

constexpr std::array<FormatName, 6> FORMAT_NAMES = {{
    {"txt", TextFormat::Txt},
    {"txt-ruby", TextFormat::TxtRuby},
    {"narou", TextFormat::Narou},
    {"kakuyomu", TextFormat::Kakuyomu},
    {"aozora", TextFormat::Aozora},
    {"note", TextFormat::Note},
}};

struct BotenName {
  std::string_view mark;
  std::string_view name;
};

constexpr std::array<BotenName, 7> BOTEN_NAMES = {{
    {"×", "ばつ傍点"},
    {"﹆", "白ゴマ傍点"},
    {"●", "丸傍点"},
    {"○", "白丸傍点"},
    {"▲", "黒三角傍点"},
    {"△", "白三角傍点"},
    {"◎", "二重丸傍点"},
}};

constexpr std::string_view GENERIC_BOTEN_NAME = "傍点";
constexpr std::string_view FULLWIDTH_LEFT_PARENTHESIS = "（";
constexpr std::string_view LEFT_DOUBLE_ANGLE = "《";
constexpr std::string_view RUBY_BAR = "｜";
// The reading that narou emphasis dots are written with: U+30FB KATAKANA MIDDLE DOT.
constexpr std::string_view NAROU_DOT = "・";

// Characters each platform refuses in a ruby base or reading, as their UTF-8 bytes.
using Refused = std::span<const std::string_view>;
constexpr std::array<std::string_view, 4> NAROU_REFUSED = {"\"", "&", "<", ">"};
constexpr std::array<std::string_view, 4> KAKUYOMU_REFUSED = {"\n", "\r", "\u300A", "\u300B"};
constexpr std::array<std::string_view, 2> LINE_ENDS = {"\n", "\r"};
constexpr std::array<std::string_view, 6> NOTE_BASE_REFUSED = {"\u300A", "\u300B", "\n", "\r", "|", "\uFF5C"};
constexpr std::array<std::string_view, 4> NOTE_READING_REFUSED = {"\u300A", "\u300B", "\n", "\r"};

// Whether one of the characters of `text` is one of `characters`. The bytes of a character
// are compared with the characters' UTF-8 forms: a well-formed character decodes to one of
// them exactly when its bytes equal that form, and a malformed one (which reads as U+FFFD,
// never refused) equals none of them.
bool holds_any(std::string_view text, Refused characters) {
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    length = utf8_char_length(text, i);
    for (std::string_view refused : characters) {
      if (refused.size() != length) continue;
      size_t k = 0;
      while (k < length && text[i + k] == refused[k]) ++k;
      if (k == length) return true;
    }
  }
  return false;
}

// Whether `text` has at most `max_clusters` grapheme clusters. A cluster begins at a
// character, so a text of no more characters than that needs no segmentation.
bool at_most_clusters(std::string_view text, size_t max_clusters) {
  if (max_clusters == SIZE_MAX) return true;
  size_t characters = 0;
  for (size_t i = 0; i < text.size() && characters <= max_clusters; i += utf8_char_length(text, i)) ++characters;
  return characters <= max_clusters || grapheme_cluster_count(text) <= max_clusters;
}

// A non-empty ruby part of at most `max_clusters` grapheme clusters holding none of `refused`.
bool within(std::string_view part, size_t max_clusters, Refused refused) {
  if (part.empty() || holds_any(part, refused)) return false;
  return at_most_clusters(part, max_clusters);
}

bool ruby_accepted(std::string_view base, std::string_view reading, TextFormat format) {
  switch (format) {
    case TextFormat::Narou:
      return within(base, 10, NAROU_REFUSED) && within(reading, 10, NAROU_REFUSED);
    case TextFormat::Kakuyomu:
      return within(base, 20, KAKUYOMU_REFUSED) && within(reading, 50, KAKUYOMU_REFUSED);
    case TextFormat::Aozora:
      return within(base, SIZE_MAX, LINE_ENDS) && within(reading, SIZE_MAX, LINE_ENDS) &&
             !contains_aozora_reserved_character(base) && !contains_aozora_reserved_character(reading);
    case TextFormat::Note:
      return within(base, SIZE_MAX, NOTE_BASE_REFUSED) && within(reading, SIZE_MAX, NOTE_READING_REFUSED);
    case TextFormat::Txt:
    case TextFormat::TxtRuby:
      break;
  }
  return false;
}

// The code point of the character of `length` bytes at `i` when it is a well-formed
// three-byte character, else U+FFFD. Every aozora reserved character is one of those.
char32_t three_byte_code_point(std::string_view text, size_t i, size_t length) {
  if (length != 3 || !is_utf8_continuation(text[i + 1]) || !is_utf8_continuation(text[i + 2])) return 0xFFFD;
  const char32_t c = (static_cast<char32_t>(static_cast<unsigned char>(text[i]) & 0x0F) << 12) |
                     (static_cast<char32_t>(static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                     static_cast<char32_t>(static_cast<unsigned char>(text[i + 2]) & 0x3F);
  // Overlong forms and surrogates are malformed.
  return c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
}

// The gaiji note of a code point, or nullptr when it is no aozora reserved character.
const AozoraGaiji* aozora_gaiji_of(char32_t c) {
  for (const auto& entry : AOZORA_GAIJI)
    if (entry.character == c) return &entry;
  return nullptr;
}

// The gaiji note of the character of `length` bytes at `i`, or nullptr when it is no aozora
// reserved character. All of them are three bytes long and begin with E2 80, E3 80, EF BC or
// EF BD, so only such characters are decoded.
inline const AozoraGaiji* aozora_gaiji_at(std::string_view text, size_t i, size_t length) {
  if (length != 3) return nullptr;
  const auto lead = static_cast<unsigned char>(text[i]);
  const auto second = static_cast<unsigned char>(text[i + 1]);
  const bool candidate = lead == 0xEF ? second == 0xBC || second == 0xBD : (lead == 0xE2 || lead == 0xE3) && second == 0x80;
  return candidate ? aozora_gaiji_of(three_byte_code_point(text, i, length)) : nullptr;
}

// The first occurrence of `character` (the UTF-8 form of one character of two or more bytes)
// in `text` at or after byte `from`, or npos. It is looked for by its last byte, for a
// character whose lead byte E3 begins nearly every character of Japanese text.
size_t find_character(std::string_view text, std::string_view character, size_t from) {
  const size_t tail = character.size() - 1;
  for (size_t at = text.find(character.back(), from + tail); at != std::string_view::npos;
       at = text.find(character.back(), at + 1))
    if (text.compare(at - tail, character.size(), character) == 0) return at - tail;
  return std::string_view::npos;
}

// Narou: a bar before every "（" (the full-width "｜") and every "(" (the ASCII "|") keeps the
// platform from reading the parenthesis as the start of a ruby reading.
void append_narou_literal(std::string& out, std::string_view text) {
  size_t from = 0;
  size_t ascii = text.find('(');
  size_t fullwidth = text.find(FULLWIDTH_LEFT_PARENTHESIS);
  while (ascii != std::string_view::npos || fullwidth != std::string_view::npos) {
    if (ascii < fullwidth) {
      out.append(text, from, ascii - from).push_back('|');
      from = ascii;
      ascii = text.find('(', ascii + 1);
    } else {
      out.append(text, from, fullwidth - from).append(RUBY_BAR);
      from = fullwidth;
      fullwidth = text.find(FULLWIDTH_LEFT_PARENTHESIS, fullwidth + FULLWIDTH_LEFT_PARENTHESIS.size());
    }
  }
  out.append(text, from);
}

// Kakuyomu: "｜" before every "《".
void append_kakuyomu_literal(std::string& out, std::string_view text) {
  size_t from = 0;
  for (size_t at = find_character(text, LEFT_DOUBLE_ANGLE, 0); at != std::string_view::npos;
       at = find_character(text, LEFT_DOUBLE_ANGLE, at + LEFT_DOUBLE_ANGLE.size())) {
    out.append(text, from, at - from).append(RUBY_BAR);
    from = at;
  }
  out.append(text, from);
}

// Aozora: every reserved character becomes its gaiji note; the characters between two
// reserved ones are copied as one run.
void append_aozora_literal(std::string& out, std::string_view text) {
  size_t run = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    length = utf8_char_length(text, i);
    if (const AozoraGaiji* gaiji = aozora_gaiji_at(text, i, length)) {
      out.append(text, run, i - run).append(gaiji->replacement);
      run = i + length;
    }
  }
  out.append(text, run);
}

void append_literal(std::string& out, std::string_view text, TextFormat format) {
  switch (format) {
    case TextFormat::Narou: append_narou_literal(out, text); return;
    case TextFormat::Kakuyomu: append_kakuyomu_literal(out, text); return;
    case TextFormat::Aozora: append_aozora_literal(out, text); return;
    case TextFormat::Txt:
    case TextFormat::TxtRuby:
    case TextFormat::Note: out.append(text); return;
  }
}

void append_platform_ruby(std::string& out, std::string_view base, std::string_view reading, TextFormat format) {
  if (ruby_accepted(base, reading, format))
    out.append(RUBY_BAR).append(base).append(LEFT_DOUBLE_ANGLE).append(reading).append("》");
  else if (format == TextFormat::Note)
    out.append(base);
  else
    append_literal(out, base, format);
}

void append_inline(std::string& out, const Json& node, TextFormat format, const FootnoteDefinitions& definitions);

void append_inline_children(std::string& out, const Json& node, TextFormat format,
                            const FootnoteDefinitions& definitions) {
  for (const Json& child : children(node)) append_inline(out, child, format, definitions);
}

// Puts `pieces` into `out` at byte `at`, in order, with one move of what follows.
void insert_pieces(std::string& out, size_t at, std::initializer_list<std::string_view> pieces) {
  size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  out.insert(at, length, '\0');
  for (std::string_view piece : pieces) {
    out.replace(at, piece.size(), piece);
    at += piece.size();
  }
}

// Whether the text that `out` holds from byte `start` on is non-empty and has no line feed.
bool one_line_from(const std::string& out, size_t start) {
  return start < out.size() && out.find('\n', start) == std::string::npos;
}

// Emphasis dots: each platform's own notation where it can carry the content, else the
// content. The content is rendered in place and then wrapped or rewritten.
void append_em(std::string& out, const Json& node, TextFormat format, const FootnoteDefinitions& definitions) {
  const size_t start = out.size();
  append_inline_children(out, node, format, definitions);
  const bool one_line = one_line_from(out, start);
  switch (format) {
    case TextFormat::Narou:
      // Dots are a one-character ruby over each cluster of the rendered text, escapes included.
      if (one_line && !node_contains_kind(node, NodeKind::Ruby)) {
        const std::string content = out.substr(start);
        out.resize(start);
        for (std::string_view cluster : grapheme_clusters(content))
          append_platform_ruby(out, cluster, NAROU_DOT, TextFormat::Narou);
      }
      return;
    case TextFormat::Kakuyomu:
      if (one_line && out.find(LEFT_DOUBLE_ANGLE, start) == std::string::npos &&
          !node_contains_kind(node, NodeKind::Ruby)) {
        insert_pieces(out, start, {"《《"});
        out.append("》》");
      }
      return;
    case TextFormat::Aozora:
      if (one_line) {
        const std::string_view name =
            aozora_boten_name(optional_string_key(node, "mark").value_or(DEFAULT_EMPHASIS_MARK));
        insert_pieces(out, start, {"［＃", name, "］"});
        out.append("［＃").append(name).append("終わり］");
      }
      return;
    case TextFormat::Txt:
    case TextFormat::TxtRuby:
    case TextFormat::Note:
      return;
  }
}

void append_inline(std::string& out, const Json& node, TextFormat format, const FootnoteDefinitions& definitions) {
  switch (node_kind(node)) {
    case NodeKind::Text:
    case NodeKind::InlineCode: append_literal(out, string_key(node, "value"), format); break;
    case NodeKind::Tcy: {
      const std::string literal = text_format_literal(string_key(node, "value"), format);
      out.append(literal);
      if (format == TextFormat::Aozora) out.append("［＃「").append(literal).append("」は縦中横］");
      break;
    }
    case NodeKind::Ruby: {
      const std::string_view base = string_key(node, "base");
      std::string joined;
      if (format == TextFormat::Txt) {
        out.append(base);
      } else if (format == TextFormat::TxtRuby) {
        out.append("{").append(base).append("|").append(ruby_reading_view(node, ".", joined)).append("}");
      } else {
        append_platform_ruby(out, base, ruby_reading_view(node, "", joined), format);
      }
      break;
    }
    case NodeKind::Break: out.push_back('\n'); break;
    case NodeKind::Image: {
      const std::string_view alt = string_key(node, "alt");
      if (alt.empty()) {
        out.append("[画像]");
      } else {
        out.append("[画像: ");
        append_literal(out, alt, format);
        out.append("]");
      }
      break;
    }
    case NodeKind::Em: append_em(out, node, format, definitions); break;
    case NodeKind::Warichu: {
      const size_t start = out.size();
      append_inline_children(out, node, format, definitions);
      if (format == TextFormat::Aozora && one_line_from(out, start)) {
        insert_pieces(out, start, {"［＃割り注］"});
        out.append("［＃割り注終わり］");
      }
      break;
    }
    case NodeKind::FootnoteReference: {
      if (format == TextFormat::Txt || format == TextFormat::TxtRuby) return;
      const std::string number = std::to_string(footnote_reference_number(node, definitions));
      if (format == TextFormat::Aozora)
        out.append("（注").append(number).append("）");
      else
        out.append("［注").append(number).append("］");
      break;
    }
    default:
      // emphasis, strong, delete, link and every other node: the text of its children only.
      append_inline_children(out, node, format, definitions);
      break;
  }
}

void append_plain_inline(std::string& out, const Json& node) {
  switch (node_kind(node)) {
    case NodeKind::Text:
    case NodeKind::Tcy:
    case NodeKind::InlineCode: out.append(string_key(node, "value")); break;
    case NodeKind::Ruby: out.append(string_key(node, "base")); break;
    case NodeKind::Image: out.append(string_key(node, "alt")); break;
    case NodeKind::Break: out.push_back('\n'); break;
    default:
      for (const Json& child : children(node)) append_plain_inline(out, child);
      break;
  }
}

}  // namespace

Result<TextFormat> text_format_from_name(std::string_view name) {
  for (const auto& entry : FORMAT_NAMES)
    if (entry.name == name) return entry.format;
  return Error{"Unsupported text format: " + std::string(name)};
}

FootnoteDefinitions footnote_definitions(const Json::array_t& nodes) {
  FootnoteDefinitions definitions{footnote_definitions_of(nodes), {}};
  for (size_t i = 0; i < definitions.nodes.size(); ++i)
    if (const auto identifier = optional_string_key(*definitions.nodes[i], "identifier"))
      definitions.numbers.try_emplace(*identifier, i + 1);
  return definitions;
}

uint64_t footnote_reference_number(const Json& reference, const FootnoteDefinitions& definitions) {
  const auto found = definitions.numbers.find(string_key(reference, "identifier"));
  return found != definitions.numbers.end() ? found->second : 0;
}

bool aozora_reserved_character(char32_t character) { return aozora_gaiji_of(character) != nullptr; }

bool contains_aozora_reserved_character(std::string_view text) {
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    length = utf8_char_length(text, i);
    if (aozora_gaiji_at(text, i, length) != nullptr) return true;
  }
  return false;
}

std::string_view aozora_boten_name(std::string_view mark) {
  for (const auto& entry : BOTEN_NAMES)
    if (entry.mark == mark) return entry.name;
  return GENERIC_BOTEN_NAME;
}

void append_text_format_inline_children(std::string& out, const Json& node, TextFormat format,
                                        const FootnoteDefinitions& definitions) {
  append_inline_children(out, node, format, definitions);
}

void append_text_format_literal(std::string& out, std::string_view text, TextFormat format) {
  append_literal(out, text, format);
}

void append_text_format_platform_ruby(std::string& out, std::string_view base, std::string_view reading,
                                      TextFormat format) {
  append_platform_ruby(out, base, reading, format);
}

void append_text_format_plain_inline(std::string& out, const Json& node) { append_plain_inline(out, node); }

std::string text_format_inline(const Json& node, TextFormat format, const FootnoteDefinitions& definitions) {
  std::string out;
  append_inline(out, node, format, definitions);
  return out;
}

std::string text_format_inline_children(const Json& node, TextFormat format,
                                        const FootnoteDefinitions& definitions) {
  std::string out;
  append_inline_children(out, node, format, definitions);
  return out;
}

std::string text_format_literal(std::string_view text, TextFormat format) {
  std::string out;
  append_literal(out, text, format);
  return out;
}

std::string text_format_platform_ruby(std::string_view base, std::string_view reading, TextFormat format) {
  std::string out;
  append_platform_ruby(out, base, reading, format);
  return out;
}

std::string text_format_plain_inline(const Json& node) {
  std::string out;
  append_plain_inline(out, node);
  return out;
}

std::string_view ruby_reading_view(const Json& node, std::string_view separator, std::string& joined) {
  const Json* value = ruby_reading_value(node);
  if (value != nullptr && value->is_string()) return json_string(*value);
  joined = ruby_reading_text(node, separator);
  return joined;
}

bool node_contains_kind(const Json& node, NodeKind kind) {
  if (node_kind(node) == kind) return true;
  for (const Json& child : children(node))
    if (node_contains_kind(child, kind)) return true;
  return false;
}

}  // namespace quv
