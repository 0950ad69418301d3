// The platform text formats below the block level: the format selector and its names, inline
// nodes in the formats txt, txt-ruby, narou, kakuyomu and aozora, literal escaping per
// format, ruby in platform notation with each platform's limits, and the aozora tables.
//
// Everything here is a pure function of its arguments over borrowed IR nodes; nothing fails.
// Missing or ill-typed keys read as empty texts or absent arrays.
#pragma once

#include "ir/ir.h"
#include "ir/node.h"
#include "ir/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quv {

// The platform text format. The core takes the byte; only the host bindings see names.
enum class TextFormat : uint8_t {
  Txt = 0,
  TxtRuby = 1,
  Narou = 2,
  Kakuyomu = 3,
  Aozora = 4,
  Note = 5,
};

// The format that `name` selects: "txt", "txt-ruby", "narou", "kakuyomu", "aozora" or "note",
// compared byte for byte over the whole name. Any other name gives the error
// "Unsupported text format: " followed by the name as passed.
Result<TextFormat> text_format_from_name(std::string_view name);

// The top-level footnote definitions of a document, in document order, borrowed from the
// node list they were collected from. References are numbered by their position; `numbers`
// holds that number for each identifier, taken from the first definition that carries it,
// so that numbering every reference costs one lookup.
struct FootnoteDefinitions {
  std::vector<const Json*> nodes;
  std::unordered_map<std::string_view, uint64_t> numbers;

  size_t size() const { return nodes.size(); }
  bool empty() const { return nodes.empty(); }
  const Json* operator[](size_t index) const { return nodes[index]; }
};

// The nodes of type "footnoteDefinition" among `nodes` (not their descendants), in order.
FootnoteDefinitions footnote_definitions(const Json::array_t& nodes);

// 1 plus the index of the first definition whose "identifier" string equals the reference's
// "identifier" (the empty text when it has none), or 0 when no definition matches.
uint64_t footnote_reference_number(const Json& reference, const FootnoteDefinitions& definitions);

// An aozora reserved character and the gaiji note that stands for it in literal aozora text.
struct AozoraGaiji {
  char32_t character;
  std::string_view replacement;
};

inline constexpr std::array<AozoraGaiji, 9> AOZORA_GAIJI = {{
    {U'\uFF03', "※［＃井げた、1-1-84］"},
    {U'\uFF3B', "※［＃始め角括弧、1-1-46］"},
    {U'\uFF3D', "※［＃終わり角括弧、1-1-47］"},
    {U'\uFF5C', "※［＃縦線、1-1-35］"},
    {U'\u203B', "※［＃米印、1-2-8］"},
    {U'\u300A', "※［＃始め二重山括弧、1-1-52］"},
    {U'\u300B', "※［＃終わり二重山括弧、1-1-53］"},
    {U'\u3014', "※［＃始めきっこう（亀甲）括弧、1-1-44］"},
    {U'\u3015', "※［＃終わりきっこう（亀甲）括弧、1-1-45］"},
}};

// True for exactly the nine characters of AOZORA_GAIJI.
bool aozora_reserved_character(char32_t character);
// True when `text` holds at least one aozora reserved character.
bool contains_aozora_reserved_character(std::string_view text);

// The aozora name of an emphasis-dot mark; the whole mark is compared, and a mark of several
// characters, the default mark and any other mark give "傍点".
std::string_view aozora_boten_name(std::string_view mark);

// One inline node in the formats txt, txt-ruby, narou, kakuyomu and aozora.
std::string text_format_inline(const Json& node, TextFormat format, const FootnoteDefinitions& definitions);
// text_format_inline over the node's "children", concatenated; empty without children.
std::string text_format_inline_children(const Json& node, TextFormat format,
                                        const FootnoteDefinitions& definitions);
// The same appended to `out`.
void append_text_format_inline_children(std::string& out, const Json& node, TextFormat format,
                                        const FootnoteDefinitions& definitions);

// Literal text escaped for the format: narou "（" and "(" get a ruby-breaking bar, kakuyomu "《"
// gets "｜", aozora reserved characters become their gaiji notes; txt, txt-ruby and note keep it.
std::string text_format_literal(std::string_view text, TextFormat format);
void append_text_format_literal(std::string& out, std::string_view text, TextFormat format);

// "｜base《reading》" when the format's platform accepts the pair, both parts unescaped.
// Otherwise the reading is dropped: note gives the base unchanged, the other formats the base
// as literal text. txt and txt-ruby accept no pair.
std::string text_format_platform_ruby(std::string_view base, std::string_view reading, TextFormat format);
void append_text_format_platform_ruby(std::string& out, std::string_view base, std::string_view reading,
                                      TextFormat format);

// The bare text of an inline node: "value" of text, tcy and inlineCode, "base" of ruby, "alt"
// of image, a line feed for break, and the children's bare text for any other node.
std::string text_format_plain_inline(const Json& node);
void append_text_format_plain_inline(std::string& out, const Json& node);

// The reading of a ruby node as one text, as `ruby_reading_text` gives it: borrowed from the
// node when it is a string, else joined by `separator` into `joined`.
std::string_view ruby_reading_view(const Json& node, std::string_view separator, std::string& joined);

// True when the node or any node reached through "children" arrays is of kind `kind`.
bool node_contains_kind(const Json& node, NodeKind kind);

}  // namespace quv
