// UTF-8 characters and extended grapheme clusters: the text helpers that the parse stages and
// the renderers share. Malformed bytes never stop a walk: a stray byte counts as a character
// of its own and reads as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quv {

// Whether `byte` is a UTF-8 continuation byte (10xxxxxx).
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
// Whether byte `i` begins a character: it is no continuation byte, or lies at or past the end.
inline bool is_utf8_boundary(std::string_view text, size_t i) {
  return i >= text.size() || !is_utf8_continuation(text[i]);
}

// Byte length of the UTF-8 character at byte `i`; a stray byte counts as a character of its
// own. Never reaches past the end of `text`.
inline size_t utf8_char_length(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length < text.size() - i ? length : text.size() - i;
}
// Byte length from byte `i` to the next byte that is no continuation byte (at least 1, never
// past the end). It does not trust the lead byte, as utf8_char_length does: a walk that steps
// by it never steps over a byte that begins something, so the ASCII bytes after a truncated
// sequence are all seen. The two agree on well-formed text.
size_t utf8_length_to_next_lead(std::string_view text, size_t i);
// The code point of the UTF-8 character at byte `i`; a malformed character gives U+FFFD.
char32_t utf8_code_point(std::string_view text, size_t i);
// Whether `text` is well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate and nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// U+0021 to U+002F, U+003A to U+0040, U+005B to U+0060 and U+007B to U+007E.
bool is_ascii_punctuation(char32_t c);

// The extended grapheme clusters of a UTF-8 text one after the other, as views into it: a walk
// that keeps no storage however long the text.
class GraphemeClusters {
 public:
  explicit GraphemeClusters(std::string_view text) : text_(text) {}
  // The next cluster, or an empty view once the text is used up.
  std::string_view next();

 private:
  std::string_view text_;
  size_t at_ = 0;        // where the next cluster begins
  std::int32_t state_ = 0;  // the segmentation state carried from character to character
  char32_t ahead_ = 0;      // the character at `at_`, read while the cluster before it was found
  size_t ahead_length_ = 0;  // its length; 0 before the first cluster
};

// Number of extended grapheme clusters of a UTF-8 text.
size_t grapheme_cluster_count(std::string_view text);
// The extended grapheme clusters of a UTF-8 text, as views into it, in order.
std::vector<std::string_view> grapheme_clusters(std::string_view text);

}  // namespace quv
