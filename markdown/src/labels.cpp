// Label normalization and identifiers: whitespace collapsed, then the full Unicode lower-case
// mapping followed by the full upper-case mapping, so that labels differing only in case
// (including one-to-many mappings such as "ẞ" and "SS") match.
#include <algorithm>

#include "inline_common.h"

namespace markdown::detail {
namespace {

// append_mapped's lower_bound requires each table to be sorted by code in ascending order.
struct CaseMapping {
  char32_t code;
  const char* mapped;
};

#include "case_mapping.inc"

template <size_t N>
void append_mapped(std::string& out, char32_t c, const CaseMapping (&table)[N]) {
  // Code points not in the table are written back unchanged; a malformed byte, decoded as U+FFFD,
  // comes out as U+FFFD.
  auto it = std::lower_bound(std::begin(table), std::end(table), c,
                             [](const CaseMapping& entry, char32_t key) { return entry.code < key; });
  if (it != std::end(table) && it->code == c) {
    out += it->mapped;
  } else {
    append_utf8(out, c);
  }
}

enum class Case { lower, upper };

std::string map_case(std::string_view text, Case which) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c < 0x80) {
      // ASCII letters are mapped by flipping bit 0x20, without the tables.
      out += static_cast<char>(which == Case::lower ? (c >= 'A' && c <= 'Z' ? c | 0x20 : c)
                                                    : (c >= 'a' && c <= 'z' ? c & ~0x20 : c));
      ++i;
      continue;
    }
    size_t length = 1;
    char32_t cp = code_point_at(text, i, &length);
    if (which == Case::lower) {
      append_mapped(out, cp, kLowerMapping);
    } else {
      append_mapped(out, cp, kUpperMapping);
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string normalize_label(std::string_view label) {
  std::string collapsed;
  collapsed.reserve(label.size());
  bool pending_space = false;
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A space is only pending once some text has been kept, and it is written only before the
      // next character, so leading and trailing whitespace vanish. Example: "  Foo \t bar\n"
      // becomes "Foo bar". Only space, tab, LF and CR collapse.
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed += ' ';
    pending_space = false;
    collapsed += c;
  }
  return map_case(map_case(collapsed, Case::lower), Case::upper);
}

// Example: "Foo  Bar" normalizes to "FOO BAR", and the identifier is "foo bar".
std::string label_identifier(std::string_view label) { return map_case(normalize_label(label), Case::lower); }

}  // namespace markdown::detail
