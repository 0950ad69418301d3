// The QUV source serializer: QUV source in, normalized QUV source out.
//
// The source is parsed and its Document written back node by node, comments included. Each
// construct comes out in one fixed notation (emphasis, list markers, fences, tables, boten as
// an em macro), so the output is a normal form rather than a copy of the source. Nothing
// here fails: missing or ill-typed node keys read with their defaults.
#pragma once

#include "ir/ir.h"

#include <string>
#include <string_view>

namespace quv {


// Front matter fenced by "---" lines, then the top-level blocks separated by blank lines.
std::string serialize_quv_document(const Document& document);

// Appends one block. `prefix` goes before the first line of most blocks: "" at the top level
// and for the first block of a list item, two spaces for the later blocks of an item.
void serialize_block(const Json& node, std::string& out, std::string_view prefix);

// Appends one inline node.
void serialize_inline(const Json& node, std::string& out);

// Appends every child of the node's "children" array, in order.
void serialize_inline_children(const Json& node, std::string& out);

}  // namespace quv
