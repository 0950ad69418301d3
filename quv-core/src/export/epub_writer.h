// The EPUB writer: an EPUB 3 publication built as a ZIP archive in memory. The entries are, in
// this order, the media type, the container document, one style sheet, the navigation
// document, the cover (when one is given), one XHTML page per chapter and the package
// document. The export profile gives the typography, the page progression and the chapter
// split level; metadata comes from the profile, then the front matter, then defaults. The only
// input besides the arguments is the current UTC time, written as the modification date.
#pragma once

#include "export/publication_profile/publication_profile.h"
#include "export/zip_writer.h"
#include "ir/ir.h"
#include "ir/result.h"

#include <ctime>
#include <string>
#include <string_view>
#include <variant>

namespace quv {

struct EpubCover {
  std::string bytes;
  std::string media_type;  // "image/png" or "image/jpeg"
};


// The archive of the document, or the first error met; a partly written archive is dropped.
Result<std::string> render_epub_document_with_profile(const Document& document,
                                                      const ResolvedExportProfile& profile,
                                                      const EpubCover* cover);

// Writes every entry of the publication into `zip`.
Result<std::monostate> write_epub_document_with_profile(ZipWriter& zip, const Document& document,
                                                        const ResolvedExportProfile& profile,
                                                        const EpubCover* cover);

// Adds one entry with the whole content.
Result<std::monostate> epub_file(ZipWriter& zip, std::string_view name, std::string_view content,
                                 ZipEntryOptions options = {});

// The modification date of the package: the UTC time in RFC 3339 form with whole seconds,
// such as "2026-03-01T09:30:00Z", or an error for a year outside 0 to 9999.
Result<std::string> rfc3339_utc(std::time_t seconds);

// One XHTML page: the escaped title and language in the head, the body as it stands; characters
// that XML does not allow are written as U+FFFD.
std::string epub_xhtml(std::string_view title, std::string_view language, std::string_view body);

// The text without ";", "<", ">", "{" and "}", safe inside one CSS declaration.
std::string css_value(std::string_view text);

}  // namespace quv
