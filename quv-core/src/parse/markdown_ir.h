// The typed Markdown tree as IR nodes, before the QUV lowering: the node's "type", its own
// keys (optional ones left out when the source gives no value), "children" on parents and
// "span" for its byte range.
#pragma once

#include "ir/ir.h"

#include <markdown/markdown.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace quv {

// Texts from which a document's parse runs its heavier stages (the inline content of the
// Markdown parse, the lowering of its text nodes) on worker threads beside the calling one,
// with the results the calling thread alone gives: a document edited on a keystroke stays on
// one thread.
inline constexpr size_t PARALLEL_PARSE_BYTES = 128 * 1024;

// The text lowering to apply while the IR is built: the source the tree's spans count bytes
// of, and the comments masked in it (sorted).
struct TextLowering {
  std::string_view source;
  std::span<const SourceSpan> comments;
  // Text values of a tree from which its text nodes are lowered on worker threads.
  size_t parallel_from = PARALLEL_PARSE_BYTES;
  // For a tree whose paragraphs the macro walk reads afterwards: whether the walk rebuilds
  // the children of the paragraph with this span inside this many block quotes. Such a
  // paragraph comes out with no children and its texts are not lowered, since the walk
  // replaces whatever they would have been.
  std::function<bool(SourceSpan span, size_t quotes)> rebuilt_paragraph = {};
};

// The node `id` of `tree` and everything below it. Span offsets are clamped to `length`.
// Without `lowering`, a text node whose value is not a plain copy of its source also gets its
// "sourceMap" (markdown::Options::text_source_maps), which annotate_and_lower reads and
// removes. With it, the tree comes out as annotate_and_lower(node, source, false, comments)
// would leave it, each text node lowered as it is built.
Json markdown_ir(const markdown::Tree& tree, size_t length, uint32_t id = 0,
                 const TextLowering* lowering = nullptr);

// The first block of the tree's root in IR form, when there is one and it is a parent node.
std::optional<Json> first_block_ir(const markdown::Tree& tree, size_t length,
                                   const TextLowering* lowering = nullptr);

// Parses `text` and gives its root in IR form.
Json parse_markdown_ir(std::string_view text, const markdown::Options& options,
                       const TextLowering* lowering = nullptr);

}  // namespace quv
