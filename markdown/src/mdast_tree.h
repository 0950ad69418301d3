// Turns the block structure into the mdast tree (JSON), running the inline parser on the
// content of paragraphs, headings and table cells.
#pragma once

#include <nlohmann/json.hpp>

#include "block_parser.h"

namespace markdown::detail {

// `front` holds nodes that precede the blocks (the yaml node of front matter).
nlohmann::json build_mdast(BlockTree& tree, const Options& options, nlohmann::json::array_t front);

// Text of a code, html or yaml value: NUL bytes become U+FFFD.
void append_value_text(std::string& out, std::string_view text);

}  // namespace markdown::detail
