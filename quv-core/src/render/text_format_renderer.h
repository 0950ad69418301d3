// The platform text formats as a whole: QUV source to text in the posting conventions of a
// publishing platform. The formats txt, txt-ruby, narou, kakuyomu and aozora share one
// line-oriented block renderer over the platform inline layer; the note format has a
// document renderer of its own. Nothing here fails.
#pragma once

#include "ir/ir.h"
#include "render/platform_inline.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// The distinct "depth" counts of the top-level headings, ascending. Headings nested in
// quotes or lists, and headings without a valid depth, do not contribute.
using HeadingLevels = std::vector<uint64_t>;
HeadingLevels heading_levels(const Json::array_t& nodes);

// The document (comment nodes removed) in `format`. `indent_prefix` goes before every
// paragraph line (and every list-item paragraph line). Lines are joined by LF, by CR LF in
// aozora; the text ends without a line end.
std::string render_text_format_document(const Document& document, TextFormat format,
                                        std::string_view indent_prefix);

// The lines of the block layer in order, kept as the one text they are joined into: each
// line after an LF, unless it is the first. A line may itself hold line feeds. With `crlf`
// every line end is CR LF, also those inside lines, except that an LF already following a CR
// gets no second CR; each line is made so when the next one starts.
class TextLines {
 public:
  explicit TextLines(bool crlf = false) : crlf_(crlf) {}
  // Starts a line and gives the text to append the line to; the line ends where the next
  // begins.
  std::string& add();
  // The lines of `following` (which has the same line ends) after these, as if they had been
  // added here.
  void append(TextLines&& following);
  size_t size() const { return starts_.size(); }
  // The line at `index`, of lines joined by LF.
  std::string_view operator[](size_t index) const;
  // Room for about `bytes` of text in about `lines` lines.
  void reserve(size_t bytes, size_t lines);
  // The lines joined.
  std::string take() &&;

 private:
  // With `crlf`, a CR before every LF of the last line that follows none.
  void end_last_line();
  // The last line, when there is one, made as `end_last_line` makes it and followed by its
  // line end: where the next line starts.
  void close_last_line();
  // The line end between the text so far and a line after it.
  std::string_view line_end() const;

  std::string text_;
  std::vector<size_t> starts_;
  bool crlf_;
};

// Appends the lines of one block node to `lines`, for the formats txt, txt-ruby, narou,
// kakuyomu and aozora. List items and blockquotes recurse with the same arguments.
void text_format_block(const Json& node, TextFormat format, std::string_view indent_prefix,
                       const FootnoteDefinitions& definitions, const HeadingLevels& levels, TextLines& lines);

// The decimal form of `n` in full-width digits (U+FF10 to U+FF19).
std::string fullwidth_digits(uint64_t n);

}  // namespace quv
