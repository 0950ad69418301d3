#include "ir/utf8.h"

#include <utf8proc.h>

#include <algorithm>

namespace quv {

namespace {

// The code point of the character of `length` bytes at `i`; a malformed one gives U+FFFD.
char32_t code_point(std::string_view text, size_t i, size_t length) {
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

namespace {

// Calls `cluster_start(i)` at the first byte of every extended grapheme cluster.
template <typename ClusterStart>
void for_each_cluster_start(std::string_view text, ClusterStart cluster_start) {
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_char_length(text, i);
    const auto current = static_cast<utf8proc_int32_t>(code_point(text, i, length));
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, current, &state)) cluster_start(i);
    previous = current;
    i += length;
  }
}

}  // namespace

size_t grapheme_cluster_count(std::string_view text) {
  size_t count = 0;
  for_each_cluster_start(text, [&](size_t) { ++count; });
  return count;
}

std::vector<std::string_view> grapheme_clusters(std::string_view text) {
  std::vector<size_t> starts;
  for_each_cluster_start(text, [&](size_t i) { starts.push_back(i); });
  std::vector<std::string_view> clusters;
  clusters.reserve(starts.size());
  for (size_t k = 0; k < starts.size(); ++k)
    clusters.push_back(text.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : text.size()) - starts[k]));
  return clusters;
}

}  // namespace quv
