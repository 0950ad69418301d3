// Bracket macros whose content holds Markdown: paragraphs re-read from their source.
//
// The inline scanner sees one Markdown text node at a time, so an em macro around strong
// text, split by the Markdown parser into several nodes, escapes it. Here every paragraph is
// re-read from its raw source text: each em, kern, warichu and no-break macro's content is
// parsed as a Markdown document of its own, the stretches between macros as Markdown
// fragments, and every span points into the document source.
#pragma once

#include "ir/ir.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quv {

// Re-lowers every paragraph in the tree that holds em, kern, warichu or no-break macros.
// Runs after annotate_and_lower on the same tree and source; `comments` are the spans of the
// comments masked in `source` (sorted), whose bytes no construct takes.
void lower_markdown_inside_quv(Json& node, std::string_view source,
                               std::span<const SourceSpan> comments = {});

// Whether lower_markdown_inside_quv(node, source, comments) rebuilds the children of a
// paragraph of `node` with span `span` inside `quotes` block quotes: its first step, which
// finds the first macro that qualifies, and nothing after it.
bool rebuilds_paragraph(std::string_view source, SourceSpan span, size_t quotes,
                        std::span<const SourceSpan> comments = {});

// The new children of a paragraph whose raw source text (without trailing line ends) is
// `raw` and whose span is `span`, or nothing when no macro qualifies.
std::optional<Json::array_t> markdown_paragraph_children(std::string_view raw, const Json& span);

// The lowered nodes of a stretch of paragraph text outside every macro, with spans counted
// from `base`: trailing footnote calls, and the white space that the parse drops given back
// as text nodes.
Json::array_t markdown_fragment_children(std::string_view text, uint32_t base);

}  // namespace quv
