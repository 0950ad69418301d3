#include "export/xml_text.h"

#include <string_view>

namespace quv {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The byte length of the forbidden character at `i`, 0 when the character there is allowed.
// In UTF-8 a byte below 0x20 is always a character of its own, and 0xEF always starts one.
size_t forbidden_at(std::string_view text, size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x20) return byte == '\t' || byte == '\n' || byte == '\r' ? 0 : 1;
  if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
      (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))
    return 3;
  return 0;
}

}  // namespace

void replace_non_xml_characters(std::string& text) {
  size_t i = 0;
  while (i < text.size() && forbidden_at(text, i) == 0) ++i;
  if (i == text.size()) return;
  std::string out;
  out.reserve(text.size() + 2 * REPLACEMENT_CHARACTER.size());
  out.append(text, 0, i);
  while (i < text.size()) {
    if (const size_t length = forbidden_at(text, i)) {
      out += REPLACEMENT_CHARACTER;
      i += length;
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

}  // namespace quv
