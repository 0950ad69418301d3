// Recognisers for the starts and ends of block constructs. Each one looks at one line (the
// part after the container prefixes, starting at its first non-blank byte) and never reads
// past the line's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace markdown::detail {

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_blank(std::string_view s) {
  for (char c : s)
    if (!is_space_or_tab(c)) return false;
  return true;
}

// "***", "- - -", "___": three or more of one marker, only spaces and tabs between.
bool scan_thematic_break(std::string_view line);

// "#" to "######" followed by a space, a tab or the line end.
struct AtxHeading {
  int depth = 0;
  size_t content_begin = 0;  // relative to the line; content_begin == content_end when empty
  size_t content_end = 0;
};
std::optional<AtxHeading> scan_atx_heading(std::string_view line);

// An opening code fence: three or more backticks or tildes; a backtick fence's info string
// holds no backtick.
struct FenceOpen {
  char marker = '`';
  size_t length = 0;
  size_t info_begin = 0;  // the info string relative to the line (leading blanks skipped)
  size_t info_end = 0;
};
std::optional<FenceOpen> scan_fence_open(std::string_view line);
// A closing fence for an opening of `marker` x `length` (the line starts at its first non-blank).
bool scan_fence_close(std::string_view line, char marker, size_t length);

// The kind (1 to 7) of HTML block that starts on the line, or 0.
int scan_html_block_start(std::string_view line, bool may_interrupt_paragraph);
// Whether the line holds the end condition of an HTML block of kind 1 to 5.
bool scan_html_block_end(std::string_view line, int kind);

// A setext underline: 1 for "=", 2 for "-", otherwise 0.
int scan_setext_underline(std::string_view line);

// A list marker at the start of the line.
struct ListMarker {
  bool ordered = false;
  char marker = '-';       // bullet character, or the delimiter "." / ")" of an ordered item
  uint32_t start = 1;      // number of an ordered item
  size_t width = 0;        // bytes of the marker itself
};
std::optional<ListMarker> scan_list_marker(std::string_view line);

// Alignment of a table column taken from its delimiter cell.
enum class Align : uint8_t { None, Left, Right, Center };

// The delimiter row of a table: cells of ":?-+:?" between pipes. Returns the alignments.
std::optional<std::vector<Align>> scan_table_delimiter_row(std::string_view line);

// A table row's cell boundaries: the offsets (relative to the line) of the pipes that split
// the cells, a leading and a trailing pipe included when present. Escaped pipes do not split.
struct RowPipes {
  std::vector<size_t> pipes;
  bool leading = false;
  bool trailing = false;
  size_t cells() const {
    size_t n = pipes.size() + 1;
    if (leading) --n;
    if (trailing) --n;
    return n;
  }
};
RowPipes scan_table_row(std::string_view line);

// "[^label]:" opening a footnote definition; returns the label's end (the "]") relative to
// the line. The label holds no whitespace and no unescaped bracket.
std::optional<size_t> scan_footnote_definition(std::string_view line);

}  // namespace markdown::detail
