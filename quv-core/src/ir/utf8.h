// UTF-8 characters and extended grapheme clusters: the text helpers that the parse stages and
// the renderers share. Malformed bytes never stop a walk: a stray byte counts as a character
// of its own and reads as U+FFFD.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quv {

// Byte length of the UTF-8 character at byte `i`; a stray byte counts as a character of its
// own. Never reaches past the end of `text`.
size_t utf8_char_length(std::string_view text, size_t i);
// The code point of the UTF-8 character at byte `i`; a malformed character gives U+FFFD.
char32_t utf8_code_point(std::string_view text, size_t i);
// U+0021 to U+002F, U+003A to U+0040, U+005B to U+0060 and U+007B to U+007E.
bool is_ascii_punctuation(char32_t c);

// Number of extended grapheme clusters of a UTF-8 text.
size_t grapheme_cluster_count(std::string_view text);
// The extended grapheme clusters of a UTF-8 text, as views into it, in order.
std::vector<std::string_view> grapheme_clusters(std::string_view text);

}  // namespace quv
