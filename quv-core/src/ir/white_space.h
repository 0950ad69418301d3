// The Unicode White_Space property over UTF-8 text: the one whitespace test of the system
// wherever a rule does not name its characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace quv {

inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Byte length of the White_Space character that starts at byte `i` of `s`, 0 when none does.
inline size_t white_space_at(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const size_t left = s.size() - i;
  const unsigned char b0 = byte(i);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 == 0xC2 && left >= 2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (left < 3) return 0;
  const unsigned char b1 = byte(i + 1), b2 = byte(i + 2);
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (b0 == 0xE3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
  if (b0 != 0xE2) return 0;
  if (b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
  return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
}

// Byte length of the run of White_Space characters that begins `s`.
inline size_t leading_white_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = white_space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

// Byte length of the run of White_Space characters that ends `s`. A White_Space character
// is at most three bytes, and every one of its trailing byte sequences is only that character.
inline size_t trailing_white_space(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t found = 0;
    for (size_t n = 1; n <= 3 && n <= end && found == 0; ++n)
      if (white_space_at(s, end - n) == n) found = n;
    if (found == 0) break;
    end -= found;
  }
  return s.size() - end;
}

inline std::string_view trim_white_space(std::string_view s) {
  s.remove_prefix(leading_white_space(s));
  s.remove_suffix(trailing_white_space(s));
  return s;
}

inline std::string_view trim_trailing_white_space(std::string_view s) {
  s.remove_suffix(trailing_white_space(s));
  return s;
}

// True when `s` is empty or holds only White_Space characters.
inline bool only_white_space(std::string_view s) { return leading_white_space(s) == s.size(); }

}  // namespace quv
