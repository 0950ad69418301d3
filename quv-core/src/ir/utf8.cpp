#include "ir/utf8.h"

#include <utf8proc.h>

#include <algorithm>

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
