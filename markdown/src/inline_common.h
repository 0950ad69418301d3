// Pieces shared by the inline parser and the link reference definition parser: the joined
// inline content with its map back to source offsets, character classes, and the scanners of
// link labels, destinations and titles.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inline_parser.h"

namespace markdown::detail {

// The content lines of one leaf block joined by '\n', so that scanners work on one string.
// A position in the joined text maps back to the source: every line keeps its bytes, and the
// '\n' that stands for a line ending maps to the source's line ending ("\n", "\r\n" or "\r").
struct InlineText {
  std::string_view source;
  std::span<const ContentLine> lines;
  std::string_view text;     // the joined text (a view into `source` for a single line)
  std::string joined;        // storage when there are several lines

  InlineText(std::string_view source, std::span<const ContentLine> lines, bool strip_final_whitespace);

  // Index of the line that holds joined position `p`.
  size_t line_of(size_t p) const;
  // Start of line `i` in the joined text.
  size_t base(size_t i) const { return bases_[i]; }
  uint32_t source_offset(size_t p) const;
  // Place of the byte at `p` (a start), and of the place just after the byte before `p` (an end):
  // they differ after a line ending, where the end lies at the start of the next physical line.
  Place start_place(size_t p) const { return Place(source_offset(p)); }
  Place end_place(size_t p) const;
  // The source's line ending for the '\n' at joined position `p`.
  std::string_view line_ending(size_t p) const;

  // How much of a continuation line's leading whitespace a raw value keeps.
  enum class Indent { none, all, past_three };
  // Appends text[from, to) with line endings as in the source and NUL as U+FFFD.
  void append_raw(std::string& out, size_t from, size_t to, Indent indent = Indent::none) const;
  // Same, and decodes backslash escapes and character references.
  void append_decoded(std::string& out, size_t from, size_t to, Indent indent = Indent::none) const;

 private:
  // The line ending of the '\n' at `p`, and as much of the next line's indentation as asked.
  void append_line_ending(std::string& out, size_t p, Indent indent) const;
  std::vector<uint32_t> bases_;
};

// Character classes. Unicode whitespace is tab, line feed, U+000B, form feed, carriage
// return, the Zs category (space, U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000),
// U+2028, U+2029 and U+FEFF; punctuation is ASCII punctuation and the Unicode P and S categories.
inline bool is_ascii_punctuation(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
inline bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_space_or_tab(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool is_line_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_unicode_whitespace(char32_t c);
bool is_unicode_punctuation(char32_t c);
// The code point at `p` (U+FFFD for a broken sequence, which then counts one byte).
char32_t code_point_at(std::string_view s, size_t p, size_t* length = nullptr);
// The code point that ends just before `p`; 0 at the start.
char32_t code_point_before(std::string_view s, size_t p);
void append_utf8(std::string& out, char32_t c);

// Eight bytes of `s` from `p` on as one word, for scans that test them all at once.
inline uint64_t load_word(const char* s, size_t p) {
  uint64_t word;
  std::memcpy(&word, s + p, sizeof word);
  return word;
}
// Whether any of the eight bytes of `word` is `byte`.
inline bool word_has_byte(uint64_t word, unsigned char byte) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t x = word ^ (kOnes * byte);
  return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
}
// Whether all eight bytes of `word` lie past ASCII (pieces of multibyte characters).
inline bool word_all_non_ascii(uint64_t word) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  return (word & kHigh) == kHigh;
}
// The first position from `p` on where eight bytes before `n` are not all past ASCII: runs of
// non-ASCII text skipped a word at a time.
inline size_t skip_non_ascii_words(const char* s, size_t p, size_t n) {
  while (p + 8 <= n && word_all_non_ascii(load_word(s, p))) p += 8;
  return p;
}

// Matches a character reference at s[p] == '&'. On a match, appends the decoded text and
// returns the reference's length; otherwise returns 0 and appends nothing.
size_t match_character_reference(std::string_view s, size_t p, std::string& out);

// Scanners over the joined text. Each returns the position just past what it matched, or
// npos when there is no match.
constexpr size_t npos = std::string_view::npos;
// A link label "[...]" starting at text[p] == '[': at most kMaxLabelLength characters, some
// of them not whitespace, no unescaped brackets.
size_t scan_link_label(std::string_view text, size_t p);
// A link destination at p: "<...>" or a raw destination with balanced parentheses nested at
// most `max_depth` deep. `inner_from`/`inner_to` receive the destination's text.
size_t scan_link_destination(std::string_view text, size_t p, size_t max_depth, size_t* inner_from, size_t* inner_to);
// A link title at p: "...", '...' or (...). `searches` (optional) remembers the last search
// for each closing character, so that many openers without a closer stay linear.
struct TitleSearches {
  std::array<size_t, 3> from{npos, npos, npos};
  std::array<size_t, 3> found{npos, npos, npos};
};
size_t scan_link_title(std::string_view text, size_t p, TitleSearches* searches = nullptr);
// Spaces, tabs and line endings from p.
size_t skip_whitespace(std::string_view text, size_t p);

// The autolink literals in a finished text value, found in one pass over the whole value:
// the value cut into pieces of text and links (byte ranges of the value). Empty when the
// value holds none.
struct LiteralLink {
  size_t from = 0;
  size_t to = 0;
  bool link = false;
  std::string url;
};
std::vector<LiteralLink> find_literal_autolinks(std::string_view value);

// Labels longer than this are never labels (link reference definitions and references).
constexpr size_t kMaxLabelLength = 999;

}  // namespace markdown::detail
