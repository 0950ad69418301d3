// Comments: "<!--" ... "-->" outside the protected ranges of the Markdown tree.
//
// The scan finds the comments of a source text, the mask hides them from the Markdown parse
// as runs of "x" of the same length, and restoring puts them back into the lowered tree as
// comment nodes {"type":"comment","value":...,"span":...}, or takes them out for good, with
// the same cuts of paragraphs and joins of text as filter_nodes on the kept ones.
#pragma once

#include "ir/ir.h"

#include <markdown/tree.h>

#include <string>
#include <string_view>
#include <vector>

namespace quv {

struct Comments {
  std::vector<SourceSpan> spans;         // the comments that count, in source order
  std::vector<Diagnostic> diagnostics;   // "quv.comment.unterminated" warnings

  static Comments scan(std::string_view source);
  // The same scan without the warnings, for callers that only mask and restore: a text of
  // many unterminated openers would otherwise hold a warning for each.
  static Comments scan_spans(std::string_view source);
  // The source with every comment byte replaced by "x" (same length).
  static std::string mask(const Comments& comments, std::string_view source);
  // Puts the comments back into the tree under `node` as comment nodes, or without
  // `keep_comments` leaves the tree as filter_nodes would make it of those. `masked` is
  // mask(comments, source).
  static void restore(const Comments& comments, Json& node, std::string_view source, std::string_view masked,
                      bool keep_comments);
  // The literal fallback document of the masked text with the comments restored.
  static Document literal_document(const Comments& comments, std::string_view masked, std::string_view source,
                                   bool keep_comments);
};

// Adds the ranges of the Markdown tree in which no comment may open: code, front matter,
// images, inline code, definitions and link destinations. Offsets are clamped to `length`.
void protect(const markdown::Tree& tree, uint32_t length, std::vector<SourceSpan>& ranges);

// Removes comment nodes at every depth and joins text nodes that become neighbours.
void filter_nodes(Json::array_t& nodes);

// True for a comment node (or a comment's placeholder while comments are restored without
// being kept) alone on its line, block quote markers before it allowed.
bool is_block_comment(const Json& node, std::string_view source);

// Appends a copy of `paragraph` holding `run` to `out` (nothing when the run holds no
// text), spanning the run; the run is left empty.
void flush_paragraph(const Json& paragraph, Json::array_t& run, Json::array_t& out);

// The text that Markdown makes of a raw piece of source text: escapes and character
// references decoded, continuation-line indentation dropped. Only its length is used.
std::string decode_text(std::string_view raw);
// The size of decode_text(raw). A piece of plain prose, where the parse could only drop the
// indentation of continuation lines, is measured without a parse.
size_t decoded_text_size(std::string_view raw);

}  // namespace quv
