/*
 * Recognises the starts and ends of block constructs one line at a time: thematic breaks, ATX
 * headings, code fences, HTML blocks, setext underlines, list markers, table rows and delimiter
 * rows, and footnote definition openers. Each public scanner looks only at the line it is given
 * and returns a flag, a small kind number or offsets relative to that line, so all parsing state
 * stays with the caller. The scanners do not depend on one another, except that
 * scan_table_delimiter_row works from the pipe positions found by scan_table_row. The private
 * helpers provide ASCII case folding, HTML whitespace and the sorted table of block tag names.
 */
#include "block_scanners.h"

#include <algorithm>
#include <array>

namespace markdown::detail {
namespace {

// ASCII-only lower casing: bytes of multibyte characters pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `s` is lowered, so `prefix` must already be lower case, as every literal passed here is.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

// Plain substring search, quadratic in the worst case, that tests the first byte before the full
// compare; an empty needle always matches.
bool contains_ci(std::string_view s, std::string_view needle) {
  if (needle.empty()) return true;
  for (size_t i = 0; i + needle.size() <= s.size(); ++i)
    if (lower(s[i]) == needle[0] && starts_with_ci(s.substr(i), needle)) return true;
  return false;
}

// Whitespace in HTML tag syntax, which is wider than is_space_or_tab: it adds line feed, carriage
// return, form feed and vertical tab.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Tag names that start an HTML block of kind 6 (lower case, sorted for binary search).
constexpr std::array<std::string_view, 62> kBlockTagNames = {
    "address",  "article",  "aside",    "base",     "basefont", "blockquote", "body",
    "caption",  "center",   "col",      "colgroup", "dd",       "details",    "dialog",
    "dir",      "div",      "dl",       "dt",       "fieldset", "figcaption", "figure",
    "footer",   "form",     "frame",    "frameset", "h1",       "h2",         "h3",
    "h4",       "h5",       "h6",       "head",     "header",   "hr",         "html",
    "iframe",   "legend",   "li",       "link",     "main",     "menu",       "menuitem",
    "nav",      "noframes", "ol",       "optgroup", "option",   "p",          "param",
    "search",   "section",  "summary",  "table",    "tbody",    "td",         "tfoot",
    "th",       "thead",    "title",    "tr",       "track",    "ul"};

// Names over ten bytes cannot be in the table, whose longest entries have ten, and the check also
// keeps the lowered copy inside the fixed buffer; binary_search needs the table to stay sorted.
bool is_block_tag_name(std::string_view name) {
  if (name.size() > 10) return false;
  char buf[10];
  for (size_t i = 0; i < name.size(); ++i) buf[i] = lower(name[i]);
  std::string_view lowered(buf, name.size());
  return std::binary_search(kBlockTagNames.begin(), kBlockTagNames.end(), lowered);
}

// Returns the offset just past a tag name (a letter, then letters, digits or hyphens) that starts
// at `i`, or npos when no letter stands there.
size_t skip_tag_name(std::string_view s, size_t i) {
  if (i >= s.size() || !is_ascii_alpha(s[i])) return std::string_view::npos;
  ++i;
  while (i < s.size() && (is_ascii_alpha(s[i]) || is_ascii_digit(s[i]) || s[i] == '-')) ++i;
  return i;
}

size_t skip_whitespace(std::string_view s, size_t i) {
  while (i < s.size() && is_ws(s[i])) ++i;
  return i;
}

// A complete open tag "<name attr...>" or closing tag "</name>" followed only by blanks.
bool is_complete_tag_line(std::string_view s) {
  // Starts after the '<' that scan_html_block_start has already checked at s[0].
  size_t i = 1;
  bool closing = i < s.size() && s[i] == '/';
  if (closing) ++i;
  size_t name_end = skip_tag_name(s, i);
  if (name_end == std::string_view::npos) return false;
  std::string_view name = s.substr(i, name_end - i);
  i = name_end;
  if (closing) {
    i = skip_whitespace(s, i);
    if (i >= s.size() || s[i] != '>') return false;
    return is_blank(s.substr(i + 1));
  }
  // The equal-size check plus the prefix compare make this a case-insensitive equality: opening
  // tags named pre, script, style or textarea never start a kind 7 block.
  for (std::string_view raw : {"pre", "script", "style", "textarea"})
    if (name.size() == raw.size() && starts_with_ci(name, raw)) return false;
  // Each pass either finds '>' or '/' and leaves with i inside the string, which the reads after
  // the loop rely on, or consumes one attribute and its optional value; for example, a tag with
  // one href attribute takes one pass, then breaks at '>'.
  for (;;) {
    size_t ws_end = skip_whitespace(s, i);
    if (ws_end < s.size() && (s[ws_end] == '>' || s[ws_end] == '/')) {
      i = ws_end;
      break;
    }
    if (ws_end == i) return false;  // attributes need whitespace before them
    i = ws_end;
    // attribute name
    if (i >= s.size() || !(is_ascii_alpha(s[i]) || s[i] == '_' || s[i] == ':')) return false;
    ++i;
    while (i < s.size() && (is_ascii_alpha(s[i]) || is_ascii_digit(s[i]) || s[i] == '_' ||
                            s[i] == '.' || s[i] == ':' || s[i] == '-'))
      ++i;
    // Whitespace may surround '='; without an '=' the attribute has no value and the next pass
    // looks for whitespace or the tag end.
    size_t before_eq = skip_whitespace(s, i);
    if (before_eq < s.size() && s[before_eq] == '=') {
      i = skip_whitespace(s, before_eq + 1);
      if (i >= s.size()) return false;
      if (s[i] == '"' || s[i] == '\'') {
        // A quoted value runs to the next matching quote, taking other quotes and '>' along with
        // it.
        size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;
      } else {
        size_t start = i;
        while (i < s.size() && !is_ws(s[i]) && s[i] != '"' && s[i] != '\'' && s[i] != '=' &&
               s[i] != '<' && s[i] != '>' && s[i] != '`')
          ++i;
        if (i == start) return false;
      }
    }
  }
  // A self-closing '/' must be followed directly by '>', and only blanks may come after that.
  if (s[i] == '/') ++i;
  if (i >= s.size() || s[i] != '>') return false;
  return is_blank(s.substr(i + 1));
}

}  // namespace

// For example, "- - -" counts three '-' and passes, "-- a" fails at 'a', and "**" fails on its
// count.
bool scan_thematic_break(std::string_view line) {
  if (line.empty()) return false;
  char marker = line[0];
  if (marker != '*' && marker != '-' && marker != '_') return false;
  int count = 0;
  for (char c : line) {
    if (c == marker)
      ++count;
    else if (!is_space_or_tab(c))
      return false;
  }
  return count >= 3;
}

std::optional<AtxHeading> scan_atx_heading(std::string_view line) {
  size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  // Seven or more '#' do not make a heading.
  if (level == 0 || level > 6) return std::nullopt;
  // A run such as "#5" is rejected: the '#' run must end at the line end or a blank.
  if (level < line.size() && !is_space_or_tab(line[level])) return std::nullopt;
  size_t begin = level;
  while (begin < line.size() && is_space_or_tab(line[begin])) ++begin;
  size_t end = line.size();
  while (end > begin && is_space_or_tab(line[end - 1])) --end;
  // A closing sequence of "#" counts only after a space or tab (or when it is all there is).
  size_t hashes = end;
  while (hashes > begin && line[hashes - 1] == '#') --hashes;
  // For "## Foo ##", level is 2, begin is 3 and end is 9; the hashes start at 7, after a space, so
  // end drops to 7 and then 6, which gives "Foo". In "## Foo#" the '#' follows 'o' and stays. In
  // "# #" the hashes start at begin, so the content is empty.
  if (hashes < end && (hashes == begin || is_space_or_tab(line[hashes - 1]))) {
    end = hashes;
    while (end > begin && is_space_or_tab(line[end - 1])) --end;
  }
  return AtxHeading{static_cast<int>(level), begin, end};
}

std::optional<FenceOpen> scan_fence_open(std::string_view line) {
  if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
  char marker = line[0];
  size_t n = 0;
  while (n < line.size() && line[n] == marker) ++n;
  if (n < 3) return std::nullopt;
  // A backtick fence rejects a backtick anywhere after its run, while a tilde fence takes any info
  // string.
  if (marker == '`' && line.find('`', n) != std::string_view::npos) return std::nullopt;
  size_t begin = n;
  while (begin < line.size() && is_space_or_tab(line[begin])) ++begin;
  // info_end is the line's end, so trailing blanks stay in the info string; for example, "```js"
  // gives length 3 and info [3, 5).
  return FenceOpen{marker, n, begin, line.size()};
}

bool scan_fence_close(std::string_view line, char marker, size_t length) {
  size_t n = 0;
  while (n < line.size() && line[n] == marker) ++n;
  // A longer run also closes the fence (four backticks close three), and only blanks may follow
  // it.
  return n >= length && is_blank(line.substr(n));
}

int scan_html_block_start(std::string_view s, bool may_interrupt_paragraph) {
  if (s.size() < 2 || s[0] != '<') return 0;
  // Kind 1 requires the name to be followed by the line end, a blank or '>', so "<prefix" does not
  // match "pre".
  for (std::string_view raw : {"pre", "script", "style", "textarea"}) {
    if (starts_with_ci(s.substr(1), raw)) {
      size_t after = 1 + raw.size();
      if (after == s.size() || is_space_or_tab(s[after]) || s[after] == '>') return 1;
    }
  }
  if (s.starts_with("<!--")) return 2;
  if (s.starts_with("<?")) return 3;
  if (s.starts_with("<![CDATA[")) return 5;
  // This catches "<!" followed by a letter; the comment and CDATA forms also start with "<!", so
  // they are tested before it.
  if (s[1] == '!' && s.size() > 2 && is_ascii_alpha(s[2])) return 4;
  // An optional '/' lets closing tags in; the name runs over letters and digits.
  size_t i = s[1] == '/' ? 2 : 1;
  size_t name_end = i;
  while (name_end < s.size() && (is_ascii_alpha(s[name_end]) || is_ascii_digit(s[name_end])))
    ++name_end;
  if (name_end > i && is_block_tag_name(s.substr(i, name_end - i))) {
    if (name_end == s.size() || is_space_or_tab(s[name_end]) || s[name_end] == '>' ||
        s.substr(name_end).starts_with("/>"))
      return 6;
  }
  // Kind 7 cannot interrupt a paragraph, and it needs a whole tag standing alone on the line.
  if (!may_interrupt_paragraph && is_complete_tag_line(s)) return 7;
  return 0;
}

bool scan_html_block_end(std::string_view line, int kind) {
  switch (kind) {
    // Any of the four closing tags, in any letter case, ends a kind 1 block, whichever tag opened
    // it.
    case 1:
      return contains_ci(line, "</script>") || contains_ci(line, "</pre>") ||
             contains_ci(line, "</style>") || contains_ci(line, "</textarea>");
    case 2: return line.find("-->") != std::string_view::npos;
    case 3: return line.find("?>") != std::string_view::npos;
    case 4: return line.find('>') != std::string_view::npos;
    case 5: return line.find("]]>") != std::string_view::npos;
    // There is no end condition here for kinds 6 and 7, so they always get false.
    default: return false;
  }
}

// The line must be a run of one character with only blanks after it: "===  " gives 1, while "= ="
// gives 0 because the rest " =" is not blank.
int scan_setext_underline(std::string_view line) {
  if (line.empty() || (line[0] != '=' && line[0] != '-')) return 0;
  size_t n = 0;
  while (n < line.size() && line[n] == line[0]) ++n;
  if (!is_blank(line.substr(n))) return 0;
  return line[0] == '=' ? 1 : 2;
}

std::optional<ListMarker> scan_list_marker(std::string_view line) {
  if (line.empty()) return std::nullopt;
  ListMarker m;
  if (line[0] == '-' || line[0] == '+' || line[0] == '*') {
    m.marker = line[0];
    m.width = 1;
  } else {
    size_t n = 0;
    uint32_t value = 0;
    // At most ten digits are read, so a tenth digit is seen and then rejected; nine digits give at
    // most 999999999, which fits in uint32_t.
    while (n < line.size() && n < 10 && is_ascii_digit(line[n])) {
      value = value * 10 + static_cast<uint32_t>(line[n] - '0');
      ++n;
    }
    if (n == 0 || n > 9 || n >= line.size() || (line[n] != '.' && line[n] != ')'))
      return std::nullopt;
    m.ordered = true;
    m.marker = line[n];
    m.start = value;
    // The width covers the digits and the delimiter: "12. x" gives start 12 and width 3.
    m.width = n + 1;
  }
  // A marker must be followed by a blank or the line end, so "-x" and "1.x" are not markers.
  if (m.width < line.size() && !is_space_or_tab(line[m.width])) return std::nullopt;
  return m;
}

RowPipes scan_table_row(std::string_view line) {
  RowPipes row;
  // Trailing blanks are ignored, so a pipe just before them still counts as trailing.
  size_t end = line.size();
  while (end > 0 && is_space_or_tab(line[end - 1])) --end;
  for (size_t i = 0; i < end; ++i) {
    char c = line[i];
    // A backslash before a pipe or another backslash consumes both bytes, so a pipe after two
    // backslashes still splits the cells.
    if (c == '\\' && i + 1 < end && (line[i + 1] == '|' || line[i + 1] == '\\')) {
      ++i;
    } else if (c == '|') {
      row.pipes.push_back(i);
    }
  }
  size_t first = 0;
  while (first < end && is_space_or_tab(line[first])) ++first;
  if (!row.pipes.empty() && row.pipes.front() == first) row.leading = true;
  // A lone pipe that is both first and last counts only as leading: "|" gives pipes {0}, leading
  // set, and one cell.
  if (!row.pipes.empty() && row.pipes.back() == end - 1 && !(row.leading && row.pipes.size() == 1))
    row.trailing = true;
  return row;
}

std::optional<std::vector<Align>> scan_table_delimiter_row(std::string_view line) {
  // A delimiter row holds nothing but pipes, colons, dashes, spaces and tabs: a line of
  // prose (every continuation line of a paragraph is asked) is turned down at its first
  // other character, before its pipes are looked for.
  if (line.find_first_not_of("|:- \t") != std::string_view::npos) return std::nullopt;
  RowPipes row = scan_table_row(line);
  std::vector<Align> align;
  size_t end = line.size();
  while (end > 0 && is_space_or_tab(line[end - 1])) --end;
  size_t cell_begin = 0;
  size_t pipe_index = 0;
  if (row.leading) cell_begin = row.pipes[pipe_index++] + 1;
  for (;;) {
    size_t cell_end = pipe_index < row.pipes.size() ? row.pipes[pipe_index] : end;
    std::string_view cell = line.substr(cell_begin, cell_end - cell_begin);
    size_t b = 0, e = cell.size();
    while (b < e && is_space_or_tab(cell[b])) ++b;
    while (e > b && is_space_or_tab(cell[e - 1])) --e;
    cell = cell.substr(b, e - b);
    bool left = !cell.empty() && cell.front() == ':';
    // `right` needs a byte beyond a leading colon, so ":" alone is left-only, and its empty dash
    // run then rejects the row.
    bool right = cell.size() > (left ? 1u : 0u) && cell.back() == ':';
    std::string_view dashes = cell.substr(left ? 1 : 0);
    if (right) dashes.remove_suffix(1);
    // An empty or blank line passes the character filter above, but its single empty cell fails
    // here.
    if (dashes.empty() || dashes.find_first_not_of('-') != std::string_view::npos)
      return std::nullopt;
    align.push_back(left && right ? Align::Center : left ? Align::Left : right ? Align::Right : Align::None);
    // The loop stops after the last cell, when no pipe is left or the only one left is the
    // trailing pipe. For ":--|--:" the pipes are {3}: ":--" gives Left, "--:" gives Right, and the
    // loop ends with two alignments.
    if (pipe_index >= row.pipes.size() || (row.trailing && pipe_index == row.pipes.size() - 1))
      break;
    cell_begin = row.pipes[pipe_index++] + 1;
  }
  return align;
}

std::optional<size_t> scan_footnote_definition(std::string_view line) {
  if (!line.starts_with("[^")) return std::nullopt;
  size_t i = 2;
  // Scanning stops at index 1002, so the label from index 2 holds at most 999 bytes, which is
  // kMaxLabelLength; an escaped bracket or backslash is skipped together with its backslash.
  while (i < line.size() && i < 1002) {
    char c = line[i];
    if (c == ']') break;
    if (c == '[' || is_ws(c)) return std::nullopt;
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '[' || line[i + 1] == ']' || line[i + 1] == '\\'))
      ++i;
    ++i;
  }
  // This rejects the empty label of "[^]" and a run that reached the limit without a ']'.
  if (i >= line.size() || line[i] != ']' || i == 2 || i > 1001) return std::nullopt;
  if (i + 1 >= line.size() || line[i + 1] != ':') return std::nullopt;
  // Returns the offset of ']': for "[^a]: x" that is 3, after the colon at 4 has been checked.
  return i;
}

}  // namespace markdown::detail
