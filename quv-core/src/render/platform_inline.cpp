#include "render/platform_inline.h"

#include "ir/node.h"
#include "ir/utf8.h"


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

// Characters each platform refuses in a ruby base or reading.
constexpr std::u32string_view NAROU_REFUSED = U"\"&<>";
constexpr std::u32string_view KAKUYOMU_REFUSED = U"\n\r\u300A\u300B";
constexpr std::u32string_view LINE_ENDS = U"\n\r";
constexpr std::u32string_view NOTE_BASE_REFUSED = U"\u300A\u300B\n\r|\uFF5C";
constexpr std::u32string_view NOTE_READING_REFUSED = U"\u300A\u300B\n\r";

bool holds_any(std::string_view text, std::u32string_view characters) {
  for (size_t i = 0; i < text.size(); i += utf8_char_length(text, i))
    if (characters.find(utf8_code_point(text, i)) != std::u32string_view::npos) return true;
  return false;
}

// A non-empty ruby part of at most `max_clusters` grapheme clusters holding none of `refused`.
bool within(std::string_view part, size_t max_clusters, std::u32string_view refused) {
  if (part.empty() || holds_any(part, refused)) return false;
  return grapheme_cluster_count(part) <= max_clusters;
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

// Puts `bar` before every occurrence of `target` (a whole UTF-8 character or ASCII byte).
// Whether the character of `length` bytes at `i` may be a reserved character of Aozora text:
// all of them are three bytes long, lead with 0xE2, 0xE3 or 0xEF and go on with 0x80, 0xBC or
// 0xBD, so only such characters need decoding.
bool may_be_aozora_reserved(std::string_view text, size_t i, size_t length) {
  if (length != 3) return false;
  const auto lead = static_cast<unsigned char>(text[i]);
  const auto second = static_cast<unsigned char>(text[i + 1]);
  return (lead == 0xE2 || lead == 0xE3 || lead == 0xEF) && (second == 0x80 || second == 0xBC || second == 0xBD);
}

void append_barred(std::string& out, std::string_view text, std::string_view target, std::string_view bar) {
  size_t from = 0;
  for (size_t at = text.find(target); at != std::string_view::npos; at = text.find(target, at + target.size())) {
    out.append(text, from, at - from).append(bar);
    from = at;
  }
  out.append(text, from);
}

void append_literal(std::string& out, std::string_view text, TextFormat format) {
  switch (format) {
    case TextFormat::Narou: {
      std::string barred;
      append_barred(barred, text, FULLWIDTH_LEFT_PARENTHESIS, RUBY_BAR);
      append_barred(out, barred, "(", "|");
      return;
    }
    case TextFormat::Kakuyomu:
      append_barred(out, text, LEFT_DOUBLE_ANGLE, RUBY_BAR);
      return;
    case TextFormat::Aozora: {
      // The characters between two reserved ones are copied as one run.
      size_t run = 0;
      for (size_t i = 0; i < text.size();) {
        const size_t length = utf8_char_length(text, i);
        if (may_be_aozora_reserved(text, i, length)) {
          const char32_t c = utf8_code_point(text, i);
          const AozoraGaiji* gaiji = nullptr;
          for (const auto& entry : AOZORA_GAIJI)
            if (entry.character == c) gaiji = &entry;
          if (gaiji) {
            out.append(text, run, i - run).append(gaiji->replacement);
            run = i + length;
          }
        }
        i += length;
      }
      out.append(text, run);
      return;
    }
    case TextFormat::Txt:
    case TextFormat::TxtRuby:
    case TextFormat::Note:
      out.append(text);
      return;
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

// Emphasis dots: each platform's own notation where it can carry the content, else the content.
void append_em(std::string& out, const Json& node, TextFormat format, const FootnoteDefinitions& definitions) {
  const std::string content = text_format_inline_children(node, format, definitions);
  const bool one_line = !content.empty() && content.find('\n') == std::string::npos;
  switch (format) {
    case TextFormat::Narou:
      // Dots are a one-character ruby over each cluster of the rendered text, escapes included.
      if (one_line && !node_contains_kind(node, NodeKind::Ruby)) {
        for (std::string_view cluster : grapheme_clusters(content))
          append_platform_ruby(out, cluster, NAROU_DOT, TextFormat::Narou);
        return;
      }
      break;
    case TextFormat::Kakuyomu:
      if (one_line && content.find(LEFT_DOUBLE_ANGLE) == std::string::npos && !node_contains_kind(node, NodeKind::Ruby)) {
        out.append("《《").append(content).append("》》");
        return;
      }
      break;
    case TextFormat::Aozora:
      if (one_line) {
        const std::string_view name =
            aozora_boten_name(optional_string_key(node, "mark").value_or(DEFAULT_EMPHASIS_MARK));
        out.append("［＃").append(name).append("］").append(content);
        out.append("［＃").append(name).append("終わり］");
        return;
      }
      break;
    case TextFormat::Txt:
    case TextFormat::TxtRuby:
    case TextFormat::Note:
      break;
  }
  out.append(content);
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
      if (format == TextFormat::Txt) {
        out.append(base);
      } else if (format == TextFormat::TxtRuby) {
        out.append("{").append(base).append("|").append(ruby_reading_text(node, ".")).append("}");
      } else {
        append_platform_ruby(out, base, ruby_reading_text(node, ""), format);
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
      const std::string content = text_format_inline_children(node, format, definitions);
      if (format == TextFormat::Aozora && !content.empty() && content.find('\n') == std::string::npos)
        out.append("［＃割り注］").append(content).append("［＃割り注終わり］");
      else
        out.append(content);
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

bool aozora_reserved_character(char32_t character) {
  for (const auto& entry : AOZORA_GAIJI)
    if (entry.character == character) return true;
  return false;
}

bool contains_aozora_reserved_character(std::string_view text) {
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    length = utf8_char_length(text, i);
    if (may_be_aozora_reserved(text, i, length) && aozora_reserved_character(utf8_code_point(text, i))) return true;
  }
  return false;
}

std::string_view aozora_boten_name(std::string_view mark) {
  for (const auto& entry : BOTEN_NAMES)
    if (entry.mark == mark) return entry.name;
  return GENERIC_BOTEN_NAME;
}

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

bool node_contains_kind(const Json& node, NodeKind kind) {
  if (node_kind(node) == kind) return true;
  for (const Json& child : children(node))
    if (node_contains_kind(child, kind)) return true;
  return false;
}

}  // namespace quv
