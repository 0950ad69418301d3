// The typed Markdown tree as IR nodes, before the QUV lowering: the node's "type", its own
// keys (optional ones left out when the source gives no value), "children" on parents and
// "span" for its byte range.
#pragma once

#include "ir/ir.h"

#include <markdown/markdown.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quv {

// The node `id` of `tree` and everything below it. Span offsets are clamped to `length`.
// A text node whose value is not a plain copy of its source also gets its "sourceMap"
// (markdown::Options::text_source_maps), which the lowering reads and removes.
Json markdown_ir(const markdown::Tree& tree, size_t length, uint32_t id = 0);

// The first block of the tree's root in IR form, when there is one and it is a parent node.
std::optional<Json> first_block_ir(const markdown::Tree& tree, size_t length);

// Parses `text` and gives its root in IR form.
Json parse_markdown_ir(std::string_view text, const markdown::Options& options);

}  // namespace quv
