#include "export/xml_text.h"

#include "ir/byte_scan.h"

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

// The first byte of [from, to) that may start a forbidden character: one below 0x20 or 0xEF.
// Most text has none, or only the fullwidth forms that 0xEF also starts.
const char* next_candidate(const char* from, const char* to) {
  return byte_scan::find_first_of_set<byte_scan::ByteSet<0x20, 0xEF>>(from, to);
}

}  // namespace

void replace_non_xml_characters(std::string& text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* copied = begin;
  std::string out;
  bool replaced = false;
  for (const char* at = next_candidate(begin, end); at != end; at = next_candidate(at, end)) {
    const size_t length = forbidden_at(text, static_cast<size_t>(at - begin));
    if (length == 0) {
      ++at;
      continue;
    }
    if (!replaced) out.reserve(text.size() + 2 * REPLACEMENT_CHARACTER.size());
    replaced = true;
    out.append(copied, at);
    out += REPLACEMENT_CHARACTER;
    at += length;
    copied = at;
  }
  if (!replaced) return;
  out.append(copied, end);
  text = std::move(out);
}

}  // namespace quv
