#include "ir/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quv {

namespace {

// The code point of the character of `length` bytes at `i`; a malformed one gives U+FFFD.
char32_t code_point(std::string_view text, size_t i, size_t length) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return static_cast<char32_t>(text[i]);
  utf8proc_int32_t cp = 0;
  auto read = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                               static_cast<utf8proc_ssize_t>(length), &cp);
  return read == static_cast<utf8proc_ssize_t>(length) ? static_cast<char32_t>(cp) : 0xFFFD;
}

}  // namespace

size_t utf8_length_to_next_lead(std::string_view text, size_t i) {
  size_t length = 1;
  while (i + length < text.size() && is_utf8_continuation(text[i + length])) ++length;
  return length;
}

char32_t utf8_code_point(std::string_view text, size_t i) {
  return code_point(text, i, utf8_char_length(text, i));
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time: Markdown markup, and most of a Latin text.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The second byte's range: narrower after E0 and F0 (no overlong forms), ED (no
    // surrogates) and F4 (nothing above U+10FFFF).
    if ((lead & 0xF0) == 0xE0) {
      // Three bytes, as every kana and kanji: a Japanese text runs them one after the other.
      unsigned char next = lead;
      do {
        if (n - i < 3) return false;
        std::uint16_t continuation;
        std::memcpy(&continuation, s + i + 1, sizeof continuation);
        if ((continuation & 0xC0C0) != 0x8080) return false;
        if ((next == 0xE0 && s[i + 1] < 0xA0) || (next == 0xED && s[i + 1] > 0x9F)) return false;
        i += 3;
      } while (i < n && ((next = s[i]) & 0xF0) == 0xE0);
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (n - i < 2 || (s[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (n - i < 4) return false;
      const unsigned char second = s[i + 1];
      if (second < (lead == 0xF0 ? 0x90 : 0x80) || second > (lead == 0xF4 ? 0x8F : 0xBF)) return false;
      if ((s[i + 2] & 0xC0) != 0x80 || (s[i + 3] & 0xC0) != 0x80) return false;
      i += 4;
    } else {
      return false;  // a continuation byte without a lead, C0, C1 or F5 to FF
    }
  }
  return true;
}

bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

std::string_view GraphemeClusters::next() {
  if (at_ >= text_.size()) return {};
  const size_t start = at_;
  utf8proc_int32_t previous;
  if (ahead_length_ == 0) {
    ahead_length_ = utf8_char_length(text_, at_);
    previous = static_cast<utf8proc_int32_t>(code_point(text_, at_, ahead_length_));
  } else {
    previous = static_cast<utf8proc_int32_t>(ahead_);
  }
  at_ += ahead_length_;
  while (at_ < text_.size()) {
    if (const auto byte = static_cast<unsigned char>(text_[at_]); byte < 0x80 && previous < 0x80) {
      // Between two ASCII characters clusters break but for CR LF. The state is reset, so the
      // next step takes the class of the character before it afresh, as after any ASCII one.
      state_ = UTF8PROC_BOUNDCLASS_START;
      if (previous != '\r' || byte != '\n') {
        ahead_ = byte;
        ahead_length_ = 1;
        break;
      }
      previous = byte;
      at_ += 1;
      continue;
    }
    const size_t length = utf8_char_length(text_, at_);
    const auto current = static_cast<utf8proc_int32_t>(code_point(text_, at_, length));
    if (utf8proc_grapheme_break_stateful(previous, current, &state_)) {
      ahead_ = static_cast<char32_t>(current);
      ahead_length_ = length;
      break;
    }
    previous = current;
    at_ += length;
  }
  return text_.substr(start, at_ - start);
}

size_t grapheme_cluster_count(std::string_view text) {
  size_t count = 0;
  for (GraphemeClusters clusters(text); !clusters.next().empty();) ++count;
  return count;
}

std::vector<std::string_view> grapheme_clusters(std::string_view text) {
  std::vector<std::string_view> clusters;
  GraphemeClusters walk(text);
  for (std::string_view cluster = walk.next(); !cluster.empty(); cluster = walk.next()) clusters.push_back(cluster);
  return clusters;
}

}  // namespace quv
