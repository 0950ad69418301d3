// Every operation the host bindings call, from QUV source to its result. Each one parses the
// source, removes the comment nodes (the QUV source serializer keeps them), resolves the
// export profile where it exports, and hands the document to one renderer or writer. Nothing
// below this file parses: renderers and writers take a parsed `Document`.
#pragma once

#include "ir/ir.h"
#include "ir/result.h"
#include "render/platform_inline.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quv {

// The host bindings refuse a text argument of this many bytes or more, with
// `text_too_long(name)`: a string of the document tree holds less than 2 GiB, and spans count
// bytes in 32 bits.
inline constexpr size_t MAX_TEXT_BYTES = size_t{1} << 31;
inline std::string text_too_long(std::string_view name) { return std::string(name) + " must be shorter than 2 GiB"; }

// The parse output as compact JSON text; comment nodes kept on request.
std::string parse_json(std::string_view source);
std::string parse_json_with_options(std::string_view source, bool include_comments);

// One HTML document, warichu laid out in two lines.
std::string render_html(std::string_view source);
// Plain text.
std::string render_text(std::string_view source);
// Normalized QUV source, comments kept.
std::string serialize_quv(std::string_view source);
// The platform text format `format`, with `indent_prefix` before every paragraph line.
std::string render_text_format(std::string_view source, TextFormat format, std::string_view indent_prefix);

// The EPUB 3 and DOCX archives under the profile of the document's writing mode, without a
// cover, or the first error message.
Result<std::string> render_epub(std::string_view source);
Result<std::string> render_docx(std::string_view source);

// The warichu layout of a JSON array of inline nodes under a JSON options object, as JSON
// text, or the JSON reader's message.
Result<std::string> layout_warichu_json(std::string_view nodes, std::string_view options);

}  // namespace quv
