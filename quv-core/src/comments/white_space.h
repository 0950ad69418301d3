// The Unicode White_Space property over UTF-8 text, for the line tests of the comment layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quv::comments_detail {

inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray continuation byte, so
// that a walk always advances).
inline size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The code point of the sequence at the start of `text` (which is not empty).
inline char32_t decode_first(std::string_view text, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  length = utf8_length(lead);
  if (length > text.size()) length = 1;
  if (length == 1) return lead;
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

// True when `text` holds nothing but White_Space characters.
inline bool only_white_space(std::string_view text) {
  while (!text.empty()) {
    size_t length = 0;
    if (!is_white_space(decode_first(text, length))) return false;
    text.remove_prefix(length);
  }
  return true;
}

// `text` without its trailing White_Space characters.
inline std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    size_t length = 0;
    const char32_t c = decode_first(text.substr(start), length);
    if (start + length != text.size() || !is_white_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace quv::comments_detail
