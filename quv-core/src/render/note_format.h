// The note text format: Markdown-like text with "##" and "###" headings, bold and strike
// markers, fenced code, "> " quotes, lists with task boxes and a numbered footnote list under
// a "注" line. It has an inline renderer of its own and shares with the other platform text
// formats only the platform ruby (with the note rule) and the footnote numbering.
//
// Everything here is a pure function of borrowed IR nodes; nothing fails. Missing or
// ill-typed keys read as empty texts, absent arrays or absent values. Output uses LF line
// ends only and ends without a line end.
#pragma once

#include "ir/ir.h"
#include "render/platform_inline.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// Where a block or inline node stands; carried unchanged down the tree. Only strong, delete
// and inline math read it.
enum class NoteContext : uint8_t {
  Body = 0,     // top-level blocks, footnote texts, lists and tables outside a quote
  Heading = 1,  // the text of a heading
  Quote = 2,    // every block inside a blockquote and what it contains
};

// The whole note output of a parsed, comment-filtered document: its blocks joined by an empty
// line, then "---" and the footnote list when the document defines footnotes. The indent
// prefix goes before the text of top-level paragraphs.
std::string render_note_document(const Document& document, std::string_view indent_prefix);

// One block, or nothing when the node contributes no block at all (a definition, or a node
// without a rule of its own and without children). `prefix` goes before paragraph text only.
std::optional<std::string> note_format_block(const Json& node, std::string_view prefix,
                                             const FootnoteDefinitions& definitions, NoteContext context);
// The same appended to `out`: false, with nothing appended, when the node has no block.
bool append_note_block(std::string& out, const Json& node, std::string_view prefix,
                       const FootnoteDefinitions& definitions, NoteContext context);

// A list at the given nesting level (0 for a list that is a block of its own); indentation
// grows by two spaces a level up to eight spaces.
std::string note_format_list(const Json& list, uint64_t level, const FootnoteDefinitions& definitions,
                             NoteContext context);

// A fenced code block whose fence is longer than any backtick run of the code; the language
// is written only when it is a single safe word.
std::string note_code_block(std::string_view code, std::optional<std::string_view> language);

// The length of the longest run of consecutive backticks in `text`, 0 when there is none.
size_t longest_backtick_run(std::string_view text);

// One inline node in the note format.
std::string note_inline(const Json& node, const FootnoteDefinitions& definitions, NoteContext context);
// note_inline over the node's "children", concatenated; empty without children.
std::string note_inline_children(const Json& node, const FootnoteDefinitions& definitions, NoteContext context);

// Literal text in the note format: the text unchanged.
std::string note_text_literal(std::string_view text);

// The lines of a text: cut at each LF, a CR just before the LF dropped with it; a final LF
// starts no further line, and the empty text has no lines.
std::vector<std::string_view> split_text_lines(std::string_view text);

}  // namespace quv
