// The one line splitter of the parse stages and the renderers.
#pragma once

#include <cstdint>
#include <string_view>

namespace quv {

// What a CR that ends the text, with no LF after it, is: the end of the last line, or a
// character of its content.
enum class FinalCr { LineEnd, Content };

// One line of a text: its byte offset, its content, and its line end. Lines end after every
// LF; the line end is that LF together with one CR right before it. The last line of a text
// that does not end with an LF has an empty line end, or (with FinalCr::LineEnd) the CR that
// ends the text. A text that ends with an LF has no empty line after it, and the empty text
// has no lines. The content and the line end together are exactly the line's bytes.
struct TextLine {
  uint32_t offset = 0;
  std::string_view content;
  std::string_view end;
};

// Calls `visit(line)` for each line of `text`, in order.
template <class Visit>
void for_each_line(std::string_view text, FinalCr final_cr, Visit&& visit) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    const size_t stop = lf == std::string_view::npos ? text.size() : lf;
    const bool cr_ends = stop > start && text[stop - 1] == '\r' &&
                         (lf != std::string_view::npos || final_cr == FinalCr::LineEnd);
    const size_t content_end = cr_ends ? stop - 1 : stop;
    const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    visit(TextLine{static_cast<uint32_t>(start), text.substr(start, content_end - start),
                   text.substr(content_end, next - content_end)});
    start = next;
  }
}

}  // namespace quv
