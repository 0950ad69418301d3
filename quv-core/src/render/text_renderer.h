// The plain-text renderer: the visible characters of a document, with its block structure
// reduced to line feeds, tabs between table cells and a form feed for page breaks. Ruby keeps
// its base, footnote references vanish, raw HTML and code keep their text unescaped. Line
// feed, tab and form feed are the only characters it adds. It never fails.
#pragma once

#include "ir/ir.h"

#include <string>
#include <string_view>

namespace quv {


// Renders each top-level child and ends it on a line feed unless the output already ends in
// one (a child that writes nothing adds a line feed only to an empty output).
std::string render_text_document(const Document& document);

// Appends the text of `node` and its subtree to `out`.
void render_text_node(const Json& node, std::string& out);

}  // namespace quv
