// Checks, for tests of the package writers, that every XML part of an EPUB or DOCX archive
// parses as well-formed XML (namespaces included), with the XML parser of the system.
#pragma once

#include "zip_test_reader.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quv::testing_xml {

// The parser's complaint about `text` with its line and column, or "" when it is well-formed.
inline std::string xml_fault(std::string_view text) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  std::string fault;
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    fault = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser)) + " column " +
            std::to_string(XML_GetCurrentColumnNumber(parser));
  }
  XML_ParserFree(parser);
  return fault;
}

// The parts of the two package formats that are XML: all but the media type, style sheets
// and images.
inline bool is_xml_part(std::string_view name) {
  for (std::string_view extension : {".xml", ".xhtml", ".opf", ".rels"})
    if (name.ends_with(extension)) return true;
  return false;
}

inline void expect_well_formed_parts(const std::vector<testing_zip::Entry>& entries) {
  for (const testing_zip::Entry& entry : entries) {
    if (!is_xml_part(entry.name)) continue;
    EXPECT_EQ(xml_fault(entry.bytes), "") << entry.name << ": " << entry.bytes;
  }
}

}  // namespace quv::testing_xml
