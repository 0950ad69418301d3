// Character references (named, decimal, hexadecimal) and backslash escapes.
#include <algorithm>
#include <cstring>

#include "inline_common.h"

namespace markdown::detail {
namespace {

struct NamedReference {
  const char* name;
  const char* value;
};

constexpr NamedReference kNamedReferences[] = {
#include "entities.inc"
};

// Bounds the scan of a reference name, so a long run of letters costs little before the reference
// is given up.
constexpr size_t kMaxNameLength = 32;

// The replacement for numeric references that name no usable character:
// NUL, C0 and C1 controls (other than tab, line feed, form feed, carriage return), surrogates,
// noncharacters and values beyond U+10FFFF.
char32_t checked_code_point(uint32_t code) {
  if (code < 0x09 || code == 0x0B || (code > 0x0D && code < 0x20) || (code > 0x7E && code < 0xA0) ||
      (code > 0xD7FF && code < 0xE000) || (code > 0xFDCF && code < 0xFDF0) || (code & 0xFFFF) == 0xFFFF ||
      (code & 0xFFFF) == 0xFFFE || code > 0x10FFFF) {
    return 0xFFFD;
  }
  return code;
}

}  // namespace

// Returns the length from '&' through ';'. For example, "&#65;" gives 5 and appends U+0041.
// Decimal takes at most seven digits and hex at most six, so "&#12345678;" fails because its
// eighth digit is not ';'. On failure nothing is appended.
size_t match_character_reference(std::string_view s, size_t p, std::string& out) {
  size_t i = p + 1;
  if (i < s.size() && s[i] == '#') {
    ++i;
    bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    size_t digits_start = i;
    uint32_t code = 0;
    size_t max_digits = hex ? 6 : 7;
    while (i < s.size() && i - digits_start < max_digits) {
      unsigned char c = s[i];
      int digit = is_ascii_digit(c) ? c - '0'
                  : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                 : -1;
      if (digit < 0) break;
      code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      ++i;
    }
    if (i == digits_start || i >= s.size() || s[i] != ';') return 0;
    append_utf8(out, checked_code_point(code));
    return i + 1 - p;
  }
  size_t name_start = i;
  while (i < s.size() && i - name_start <= kMaxNameLength && is_ascii_alnum(s[i])) ++i;
  if (i == name_start || i >= s.size() || s[i] != ';') return 0;
  std::string_view name = s.substr(name_start, i - name_start);
  // This lower_bound needs the table sorted by name in byte order; a name that is not in the table
  // makes the whole reference fail.
  auto it = std::lower_bound(std::begin(kNamedReferences), std::end(kNamedReferences), name,
                             [](const NamedReference& entry, std::string_view key) { return entry.name < key; });
  if (it == std::end(kNamedReferences) || it->name != name) return 0;
  out += it->value;
  return i + 1 - p;
}

// A backslash escapes only ASCII punctuation and otherwise stays as text; an '&' without a valid
// reference is copied and the scan advances one byte; NUL becomes U+FFFD. For example, "\*&amp;x"
// gives "*&x".
std::string decode_escapes_and_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) {
      out += text[i + 1];
      i += 2;
    } else if (c == '&') {
      size_t length = match_character_reference(text, i, out);
      if (length == 0) out += '&';
      i += std::max<size_t>(length, 1);
    } else if (c == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace markdown::detail
