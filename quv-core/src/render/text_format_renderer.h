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

// Appends the lines of one block node to `lines`, for the formats txt, txt-ruby, narou,
// kakuyomu and aozora. A line may itself hold line feeds. List items and blockquotes recurse
// with the same arguments.
void text_format_block(const Json& node, TextFormat format, std::string_view indent_prefix,
                       const FootnoteDefinitions& definitions, const HeadingLevels& levels,
                       std::vector<std::string>& lines);

// The decimal form of `n` in full-width digits (U+FF10 to U+FF19).
std::string fullwidth_digits(uint64_t n);

}  // namespace quv
