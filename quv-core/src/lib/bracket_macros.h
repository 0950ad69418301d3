// Bracket macros whose content holds Markdown: paragraphs re-read from their source.
#pragma once

#include "lib/ir.h"

#include <string_view>

namespace quv {

// Re-lowers every paragraph in the tree that holds em, kern, warichu or no-break macros.
// Runs after annotate_and_lower on the same tree and source.
void lower_markdown_inside_quv(Json& node, std::string_view source);

}  // namespace quv
