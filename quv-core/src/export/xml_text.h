// The characters an XML 1.0 document may hold. A package part is XML, so text that reaches it
// from the document (node values, titles, metadata) must not carry a character that XML 1.0
// forbids: one such character makes the whole part not well-formed, and readers refuse the
// file. Only the XML parts are filtered; the HTML document keeps its text as it is.
#pragma once

#include <string>

namespace quv {

// Replaces every character that XML 1.0 does not allow (the C0 controls other than tab, line
// feed and carriage return, and U+FFFE and U+FFFF) by U+FFFD; every other byte stays.
void replace_non_xml_characters(std::string& text);

}  // namespace quv
