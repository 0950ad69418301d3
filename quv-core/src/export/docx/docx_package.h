// The DOCX export: the package level of the DOCX writer. Turns the export profile into page
// setup, styles, settings, page numbers, core properties and relationships, and writes every
// part into a ZIP archive in memory. The archive holds no date, time or random value: the
// same source always gives the same bytes.
#pragma once

#include "export/publication_profile/publication_profile.h"
#include "export/zip_writer.h"
#include "ir/ir.h"
#include "ir/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quv {

// A parsed document (comments already filtered) under a resolved profile.
Result<std::string> render_docx_document_with_profile(const Document& document,
                                                      const ResolvedExportProfile& profile);

namespace docx {

// 22 inches: the largest page width or height a word processor accepts.
inline constexpr int64_t MAX_PAGE_DIMENSION_TWIPS = 31680;
// The most characters (Unicode scalar values) a typeface name may hold.
inline constexpr size_t MAX_TYPEFACE_LENGTH = 31;

// Writes every entry of the package, or returns the first error; nothing is written to the
// archive before every part has been built.
Result<std::monostate> write(ZipWriter& writer, const ResolvedExportProfile& profile,
                             const Document& document);

// One archive entry with the package's entry options; the writer's error text on failure.
// Every entry is an XML part: characters that XML does not allow are written as U+FFFD.
Result<std::monostate> file(ZipWriter& writer, std::string_view name, std::string_view bytes);

// Millimetres to twips (1440 per inch), rounded.
int64_t twips(double millimetres);

// The first typeface of a font family list: before the first comma, trimmed of whitespace and
// then of quotes and apostrophes; "serif" when that leaves nothing.
std::string first_typeface(std::string_view font_family);

// "docProps/core.xml": the title and author from the metadata, else from the front matter.
std::string core_properties(const Document& document, const Json& metadata);

// "word/_rels/document.xml.rels": the hyperlinks as rId1 ... rIdL, then the other parts.
std::string document_relationships(std::span<const std::string> links,
                                   std::optional<std::string_view> header_id,
                                   std::optional<std::string_view> footer_id,
                                   std::string_view styles_id, std::string_view settings_id,
                                   std::optional<std::string_view> footnotes_id);

// "word/styles.xml": document defaults, Normal, the nine headings and the QUV styles.
std::string styles_xml(std::string_view typeface, int64_t hp, int64_t line_pitch, bool strict);

}  // namespace docx
}  // namespace quv
