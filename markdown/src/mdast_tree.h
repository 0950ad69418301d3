// Turns the block structure into the mdast tree, running the inline parser on the content of
// paragraphs, headings and table cells.
#pragma once

#include "block_parser.h"

namespace markdown::detail {

// Appends the blocks' nodes to the root of `tree` (nodes[0]), after any node already there
// (the yaml node of front matter), and sets the root's range.
void build_mdast(BlockTree& blocks, const Options& options, Tree& tree, size_t strings_room = 0);

// Text of a code, html or yaml value: NUL bytes become U+FFFD.
void append_value_text(std::string& out, std::string_view text);

}  // namespace markdown::detail
