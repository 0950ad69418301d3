// Lowering of the Markdown tree into IR nodes: positions become spans, and text nodes are
// scanned for QUV inline syntax.
#pragma once

#include "lib/ir.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quv {

// Lowers `node` and its subtree in place. `source` is the text the positions count bytes of.
void annotate_and_lower(Json& node, std::string_view source, bool literal);

// The span of an mdast position, clamped to `length`, or nothing without integer offsets.
std::optional<SourceSpan> span_from_position(const Json& position, size_t length);

// Adds `delta` to every span in the subtree.
void shift_spans(Json& node, uint32_t delta);

}  // namespace quv
