// The joined inline content, its map back to the source, character classes and the scanners
// of link syntax shared by links and link reference definitions.
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "inline_common.h"

namespace markdown::detail {

// Joins the content lines into one text with a single "\n" between lines, and records in bases_
// the index in that text where each line's first byte lands. Only the final line loses its
// trailing spaces and tabs, and only when strip_final_whitespace is set.
InlineText::InlineText(std::string_view source_text, std::span<const ContentLine> content_lines,
                       bool strip_final_whitespace)
    : source(source_text), lines(content_lines) {
  bases_.reserve(lines.size());
  auto line_text = [&](size_t i) {
    const ContentLine& line = lines[i];
    std::string_view slice = source.substr(line.start, line.end - line.start);
    if (strip_final_whitespace && i + 1 == lines.size()) {
      while (!slice.empty() && is_space_or_tab(slice.back())) slice.remove_suffix(1);
    }
    return slice;
  };
  // A single line needs no separators, so text views the source slice directly and nothing is
  // copied into joined.
  if (lines.size() == 1) {
    bases_.push_back(0);
    text = line_text(0);
    return;
  }
  size_t total = 0;
  // The +1 per line makes room for each "\n" separator. Example: lines of 3 and 5 bytes reserve
  // 10, while "abc\ndefgh" takes 9 and bases_ becomes {0, 4}.
  for (const ContentLine& line : lines) total += line.end - line.start + 1;
  joined.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    // The base is taken after the separator is appended, so bases_[i] is the index of line i's
    // first byte, not of the "\n" before it.
    bases_.push_back(static_cast<uint32_t>(joined.size()));
    joined += line_text(i);
  }
  text = joined;
}

size_t InlineText::line_of(size_t p) const {
  if (bases_.size() == 1) return 0;
  // upper_bound finds the first base above p, and the line before it holds p. With bases {0, 4}, p
  // = 3 (the separator) gives 1 - 1 = 0, so a separator belongs to the line it ends.
  return static_cast<size_t>(std::upper_bound(bases_.begin(), bases_.end(), p) - bases_.begin()) - 1;
}

uint32_t InlineText::source_offset(size_t p) const {
  size_t i = line_of(p);
  // Example: with bases {0, 4}, p = 6 maps to lines[1].start + 2. A separator maps to the end of
  // the line it follows, because only the last line is ever stripped.
  return static_cast<uint32_t>(lines[i].start + (p - bases_[i]));
}

Place InlineText::end_place(size_t p) const {
  // A position just after a separator ends past the source line ending (eol_end), not at the next
  // line's start, which would take in that line's container prefix.
  if (p > 0 && text[p - 1] == '\n') return Place(lines[line_of(p - 1)].eol_end);
  return start_place(p);
}

std::string_view InlineText::line_ending(size_t p) const {
  const ContentLine& line = lines[line_of(p)];
  return source.substr(line.end, line.eol_end - line.end);
}

// Writes the source line ending of the separator at p as written (for example "\r\n"), then the
// next line's leading whitespace as asked. p must be a separator, so line_of(p) + 1 is a valid
// line.
void InlineText::append_line_ending(std::string& out, size_t p, Indent indent) const {
  out += line_ending(p);
  const ContentLine& next = lines[line_of(p) + 1];
  // The default indent_start (UINT32_MAX) is never below start, so a line without recorded
  // whitespace adds nothing.
  if (indent != Indent::none && next.indent_start < next.start) {
    std::string_view whitespace = source.substr(next.indent_start, next.start - next.indent_start);
    // Example: five bytes of whitespace with Indent::past_three keep the last two.
    if (indent == Indent::past_three) whitespace.remove_prefix(std::min<size_t>(3, whitespace.size()));
    out += whitespace;
  }
}

namespace {

// The bytes where copying a value stops: line endings and NUL, and for decoded values the
// starts of escapes and character references.
constexpr std::array<bool, 256> stop_table(std::string_view stops) {
  std::array<bool, 256> table{};
  for (char c : stops) table[static_cast<unsigned char>(c)] = true;
  return table;
}
// The explicit lengths 2 and 4 keep the embedded NUL inside the view; built from the pointer
// alone, the view would end at the NUL.
constexpr auto kStopsRaw = stop_table(std::string_view("\n\0", 2));
constexpr auto kStopsDecoded = stop_table(std::string_view("\n\0\\&", 4));

}  // namespace

// Copies [from, to) with separators turned back into source line endings and NUL turned into
// U+FFFD. Backslashes and "&" pass through unchanged.
void InlineText::append_raw(std::string& out, size_t from, size_t to, Indent indent) const {
  while (from < to) {
    size_t stop = from;
    while (stop < to && !kStopsRaw[static_cast<unsigned char>(text[stop])]) ++stop;
    out.append(text.data() + from, stop - from);
    if (stop == to) return;
    if (text[stop] == '\n') {
      append_line_ending(out, stop, indent);
    } else {
      // U+FFFD, the replacement character, encoded in UTF-8.
      out += "\xEF\xBF\xBD";
    }
    from = stop + 1;
  }
}

void InlineText::append_decoded(std::string& out, size_t from, size_t to, Indent indent) const {
  while (from < to) {
    size_t stop = from;
    // The word loop only moves stop forward in steps of 8. The byte loop below settles the exact
    // stop, so this loop only has to halt at or before the first stop byte.
    while (stop + 8 <= to) {
      const uint64_t word = load_word(text.data(), stop);
      if (word_has_byte(word, '\n') || word_has_byte(word, '\0') || word_has_byte(word, '\\') ||
          word_has_byte(word, '&'))
        break;
      stop += 8;
    }
    while (stop < to && !kStopsDecoded[static_cast<unsigned char>(text[stop])]) ++stop;
    out.append(text.data() + from, stop - from);
    if (stop == to) return;
    char c = text[stop];
    from = stop + 1;
    if (c == '\n') {
      append_line_ending(out, stop, indent);
    } else if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else if (c == '\\') {
      // A backslash before ASCII punctuation yields that character alone ("\*" gives "*").
      // Otherwise the backslash stays, and the next byte, even a separator, is handled in the next
      // round.
      if (from < to && is_ascii_punctuation(text[from])) {
        out += text[from];
        ++from;
      } else {
        out += '\\';
      }
    } else {
      // Cutting the text at to keeps a reference from running past the range. A returned length of
      // 0 is treated as no reference: "&" is copied and the scan resumes right after it.
      size_t length = match_character_reference(text.substr(0, to), stop, out);
      if (length == 0) {
        out += '&';
      } else {
        from = stop + length;
      }
    }
  }
}

// Flanking classifies UTF-16 code units, so a character beyond the Basic Multilingual Plane
// (a surrogate pair) is neither whitespace nor punctuation: "🍣" next to "*" lets it open or
// close like a letter.
bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case 0x0B: case '\f': case '\r': case ' ': case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      // U+2000 to U+200A are the typographic spaces.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_unicode_punctuation(char32_t c) {
  if (c < 0x80) return is_ascii_punctuation(static_cast<unsigned char>(c));
  if (c > 0xFFFF) return false;
  // Symbols (Sm, Sc, Sk, So) count here as well as punctuation, so "€" beside "*" affects flanking
  // as punctuation does.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO: case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK: case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Decodes one UTF-8 character at p. A malformed or truncated sequence yields U+FFFD with length 1,
// so callers move on by one byte.
char32_t code_point_at(std::string_view s, size_t p, size_t* length) {
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + p),
                                        static_cast<utf8proc_ssize_t>(s.size() - p), &cp);
  if (n <= 0) {
    if (length) *length = 1;
    return 0xFFFD;
  }
  if (length) *length = static_cast<size_t>(n);
  return static_cast<char32_t>(cp);
}

// Returns 0 at the start of the text. Otherwise it steps back over up to three continuation bytes
// to a lead byte, and keeps the decoded character only if it ends exactly at p. Example: for the
// bytes C3 A9 before p, start lands on C3, length is 2, and the result is U+00E9.
char32_t code_point_before(std::string_view s, size_t p) {
  if (p == 0) return 0;
  size_t start = p - 1;
  while (start > 0 && p - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t length = 0;
  char32_t c = code_point_at(s, start, &length);
  return start + length == p ? c : 0xFFFD;
}

// Example: U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

size_t skip_whitespace(std::string_view text, size_t p) {
  while (p < text.size() && is_line_space(text[p])) ++p;
  return p;
}

// p is at "["; the result is the index just past the closing "]", or npos. An unescaped "[" fails,
// and so does a label of only whitespace, such as "[]" or "[ ]". Characters are counted by code
// point, with continuation bytes skipped. "\[", "\]" and "\\" count as two and do not end the
// label. A label of kMaxLabelLength characters still closes; one more fails.
size_t scan_link_label(std::string_view text, size_t p) {
  size_t count = 0;
  bool seen = false;
  for (size_t i = p + 1; i < text.size() && count <= kMaxLabelLength;) {
    unsigned char c = text[i];
    if (c == ']') return seen ? i + 1 : npos;
    if (c == '[') return npos;
    if (!is_line_space(c)) seen = true;
    ++count;
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '[' || text[i + 1] == ']' || text[i + 1] == '\\')) {
      ++count;
      i += 2;
      continue;
    }
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return npos;
}

// The angle form runs to the first unescaped ">" and fails on a newline or another "<". The bare
// form ends at a depth-0 ")", space, tab, newline or the end of the text. It fails when a "("
// would go past max_depth, on a space or control byte inside parentheses, and on unbalanced
// parentheses. Example: "a(b)c)" returns 5, with the inner range [0, 5).
size_t scan_link_destination(std::string_view text, size_t p, size_t max_depth, size_t* inner_from,
                             size_t* inner_to) {
  auto is_control = [](unsigned char c) { return (c < 0x20 && c != 0) || c == 0x7F; };
  if (p < text.size() && text[p] == '<') {
    for (size_t i = p + 1; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\n' || c == '<') return npos;
      if (c == '>') {
        *inner_from = p + 1;
        *inner_to = i;
        return i + 1;
      }
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '<' || text[i + 1] == '>' || text[i + 1] == '\\')) ++i;
    }
    return npos;
  }
  if (p >= text.size() || text[p] == ' ' || text[p] == ')' || is_control(text[p])) return npos;
  size_t depth = 0;
  size_t i = p;
  for (; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (depth == 0 && (c == ')' || c == ' ' || c == '\t' || c == '\n')) break;
    if (c == '(' && depth < max_depth) {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ' ' || c == '(' || is_control(c)) {
      return npos;
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '(' || text[i + 1] == ')' || text[i + 1] == '\\')) {
      ++i;
    }
  }
  if (depth != 0) return npos;
  *inner_from = p;
  *inner_to = i;
  return i;
}

// Quotes close with the same quote and "(" closes with ")". Only the closer and a backslash can be
// escaped.
size_t scan_link_title(std::string_view text, size_t p, TitleSearches* searches) {
  if (p >= text.size()) return npos;
  char open = text[p];
  char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return npos;
  size_t kind = open == '"' ? 0 : open == '\'' ? 1 : 2;
  // A later search that starts before the closer an earlier one found ends at that closer.
  if (searches != nullptr && searches->from[kind] != npos && p > searches->from[kind] &&
      (searches->found[kind] == npos || searches->found[kind] > p)) {
    // Reusing the earlier result means repeated searches over one unclosed title do not each run
    // to the end of the text. Example: from 5 with closer 40, a search at 12 returns 41. A search
    // at the same p scans again.
    return searches->found[kind] == npos ? npos : searches->found[kind] + 1;
  }
  size_t found = npos;
  for (size_t i = p + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == close) {
      found = i;
      break;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == close || text[i + 1] == '\\')) ++i;
  }
  if (searches != nullptr) {
    searches->from[kind] = p;
    searches->found[kind] = found;
  }
  return found == npos ? npos : found + 1;
}

}  // namespace markdown::detail
