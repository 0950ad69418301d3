/*
 * Writes an EPUB 3 publication into a ZIP archive, one entry at a time, stopping at the first
 * failed entry. Metadata comes from the profile, else the front matter, and the chapters are split
 * before any page is written. Entries go in this order: the mimetype, uncompressed; the container;
 * the style sheet; the navigation page; the optional cover; each chapter page, streamed in pieces;
 * and the package document last. The package document carries a modification time read from the
 * system clock, so two runs on the same source can give different bytes. Chapter markup from the
 * HTML renderer is rewritten to XHTML piece by piece as it is appended.
 */
#include "export/epub_writer.h"

#include "export/epub_chapters.h"
#include "export/xml_text.h"
#include "ir/byte_scan.h"
#include "ir/node.h"
#include "ir/number_text.h"
#include "ir/white_space.h"
#include "render/html_renderer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

namespace quv {

namespace {

constexpr std::string_view MIMETYPE = "application/epub+zip";

// Points readers at OEBPS/package.opf, the entry written last by write_epub_document_with_profile;
// the two paths must stay equal.
constexpr std::string_view CONTAINER_XML =
    "<?xml version=\"1.0\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
    "full-path=\"OEBPS/package.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
    "</container>";

// Added to the body rule only when the writing mode is "vertical"; the prefixed property is given
// alongside the standard one.
constexpr std::string_view VERTICAL_RULES =
    "writing-mode:vertical-rl;-webkit-writing-mode:vertical-rl;text-orientation:mixed;";

// Used when the profile gives no line spacing.
constexpr double DEFAULT_LINE_HEIGHT = 1.8;

// The metadata of the package document and the pages.
struct EpubMetadata {
  // Never empty: title_value falls back to "Untitled". The language falls back to "ja" and the
  // identifier to "urn:quv:document".
  std::string title;
  std::string language;
  std::string identifier;
  // Each optional member is left out of the package document when absent.
  std::optional<std::string> author;
  std::optional<std::string> publisher;
  std::optional<std::string> date;
};

// The profile's metadata member when it is a string, else the front matter's value.
std::optional<std::string> metadata_value(const Document& document,
                                          const ResolvedExportProfile& profile,
                                          std::string_view profile_key,
                                          std::string_view frontmatter_key) {
  // A profile string wins even when it is empty; only title_value treats an empty string as
  // absent.
  if (auto value = optional_string_key(profile.metadata, profile_key)) return std::string(*value);
  if (auto value = frontmatter_string(document, frontmatter_key)) return std::string(*value);
  return std::nullopt;
}

// A publication must have a title with content: an empty one counts as absent at each step.
std::string title_value(const Document& document, const ResolvedExportProfile& profile) {
  std::optional<std::string_view> title = optional_string_key(profile.metadata, "title");
  // Example: profile title "" and front matter title "Notes" gives "Notes"; both empty or missing
  // gives "Untitled".
  if (!title || title->empty()) title = frontmatter_string(document, "title");
  if (!title || title->empty()) return "Untitled";
  return std::string(*title);
}

EpubMetadata epub_metadata(const Document& document, const ResolvedExportProfile& profile) {
  // Same key in both sources; only the language differs, read as "language" from the profile and
  // "lang" from the front matter.
  auto value = [&](std::string_view key) { return metadata_value(document, profile, key, key); };
  return {
      .title = title_value(document, profile),
      .language = metadata_value(document, profile, "language", "lang").value_or("ja"),
      .identifier = value("identifier").value_or("urn:quv:document"),
      .author = value("author"),
      .publisher = value("publisher"),
      .date = value("date"),
  };
}

std::string style_sheet(const ResolvedTypesetting& typesetting, bool vertical) {
  // css_value has stripped ';', '<', '>', '{' and '}', so the family stays inside its declaration;
  // a family that is empty or white space only becomes "serif".
  const std::string family = css_value(typesetting.font_family);
  std::string css = "body{font-family:";
  css += only_white_space(family) ? "serif" : family;
  css += ";font-size:";
  append_number_text(css, typesetting.font_size_pt);
  css += "pt;";
  if (vertical) css += VERTICAL_RULES;
  css += "line-height:";
  append_number_text(css, typesetting.line_spacing.value_or(DEFAULT_LINE_HEIGHT));
  css += ";margin:1em}p{";
  // The custom property is written only when full-width space indentation is on.
  if (typesetting.fullwidth_space_indent) css += "--quv-fullwidth-space-indent:1;";
  css += "text-indent:";
  append_number_text(css, typesetting.text_indent_em);
  css += "em;margin:.3em 0}";
  css += BASE_CSS;
  return css;
}

// Pieces of about this many bytes of a chapter page go to the archive at a time, each
// deflated while the next is made.
constexpr size_t PAGE_PIECE_BYTES = 128 * 1024;

constexpr std::string_view PAGE_END = "</body></html>";

// "<br>" and "<hr>" closed as XHTML wants them, in one pass: a replacement makes no new
// match of either, and the two cannot overlap, so this is the same as one pass for each.
void close_void_tags(std::string& html) {
  std::string out;
  bool changed = false;
  size_t copied = 0;
  // Example: "a<br>b" gives br = 1; the first 4 bytes "a<br" are copied, "/>" is appended, copying
  // resumes at 5, and the result is "a<br/>b".
  size_t br = byte_scan::find_bytes(html, "<br>"), hr = byte_scan::find_bytes(html, "<hr>");
  while (br != std::string::npos || hr != std::string::npos) {
    const size_t at = std::min(br, hr);
    // Reserves only on the first match, so a page without void tags allocates nothing and is left
    // untouched.
    if (!changed) out.reserve(html.size() + html.size() / 16);
    changed = true;
    out.append(html, copied, at + 3 - copied);
    out += "/>";
    copied = at + 4;
    // Only the tag that was replaced is searched again, starting after it; the other position is
    // still ahead.
    if (at == br) br = byte_scan::find_bytes(html, "<br>", copied);
    if (at == hr) hr = byte_scan::find_bytes(html, "<hr>", copied);
  }
  if (!changed) return;
  out.append(html, copied);
  html = std::move(out);
}

// Images are not packaged: each image tag becomes a text naming its alternative text and
// source. Tags are found by the HTML renderer's exact image markup; both values are already
// escaped there.
void replace_images(std::string& html) {
  constexpr std::string_view OPEN = "<img src=\"";
  constexpr std::string_view ALT = "\" alt=\"";
  constexpr std::string_view CLOSE = "\">";
  std::string out;
  bool changed = false;
  size_t copied = 0;
  for (size_t at = byte_scan::find_bytes(html, OPEN); at != std::string::npos; at = byte_scan::find_bytes(html, OPEN, at)) {
    // The tag is taken to end at the first '>' after its start.
    const size_t end = html.find('>', at);
    if (end == std::string::npos) break;
    const std::string_view tag = std::string_view(html).substr(at, end + 1 - at);
    at = end + 1;
    const size_t alt = tag.find(ALT, OPEN.size());
    // A tag that lacks the alt marker, is too short, or does not end with `">` is skipped and
    // later copied as it stands.
    if (alt == std::string_view::npos || tag.size() < alt + ALT.size() + CLOSE.size() ||
        !tag.ends_with(CLOSE))
      continue;
    // Example: `<img src="a.png" alt="Cat">` gives source "a.png" and text "Cat", so the tag
    // becomes `<span class="quv-image-fallback">Image: Cat (a.png)</span>`.
    const std::string_view source = tag.substr(OPEN.size(), alt - OPEN.size());
    const std::string_view text =
        tag.substr(alt + ALT.size(), tag.size() - CLOSE.size() - alt - ALT.size());
    if (!changed) out.reserve(html.size() + html.size() / 16);
    changed = true;
    // end + 1 - tag.size() is where this tag starts, so this copies the markup between the
    // previous rewrite and this tag.
    out.append(html, copied, end + 1 - tag.size() - copied);
    out += "<span class=\"quv-image-fallback\">Image: ";
    out += text;
    out += " (";
    out += source;
    out += ")</span>";
    copied = end + 1;
  }
  if (!changed) return;
  out.append(html, copied);
  html = std::move(out);
}

// Body markup of the HTML renderer made XHTML. Each rewrite looks at one tag or one character
// at a time, so a page's body rewritten in pieces that end after a ">" comes out the same.
void xhtml_body(std::string& html) {
  // Each rewrite only looks at whole tags, so it gives the same result whether it runs on a full
  // body or on pieces that end after a '>'.
  close_void_tags(html);
  replace_images(html);
  replace_non_xml_characters(html);
}

// The head of a page through "<body>", the title and language escaped.
std::string page_head(std::string_view title, std::string_view language) {
  // Escaped once and written into both xml:lang and lang.
  const std::string lang = escape_html(language);
  std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html><html "
      "xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
      "xml:lang=\"";
  page += lang;
  page += "\" lang=\"";
  page += lang;
  page += "\"><head><meta charset=\"UTF-8\"/><title>";
  append_escaped_html(page, title);
  page +=
      "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head><body>";
  return page;
}

// The page of one chapter, written into the archive as an entry of its own while its markup
// is made: the head, the body a piece at a time, the end.
Result<std::monostate> write_chapter_page(ZipWriter& zip, std::string_view name,
                                          const EpubChapter& chapter,
                                          const FootnoteDefinitionMap& definitions,
                                          const EpubMetadata& metadata) {
  if (auto begun = zip.begin(name); !begun) return begun;
  // A chapter without a heading takes the publication title here, while the navigation page labels
  // it "Chapter n" instead.
  std::string head = page_head(chapter.title.empty() ? metadata.title : chapter.title, metadata.language);
  // The head is cleaned on its own because xhtml_body only sees body pieces.
  replace_non_xml_characters(head);
  zip.append(std::move(head));
  // Each piece is made XHTML before it is appended; this relies on write_chapter_html ending every
  // piece right after a '>'.
  write_chapter_html(chapter, definitions, PAGE_PIECE_BYTES, [&zip](std::string&& piece) {
    xhtml_body(piece);
    zip.append(std::move(piece));
  });
  zip.append(std::string(PAGE_END));
  return std::monostate{};
}

std::string navigation_page(const std::vector<EpubChapter>& chapters,
                            const EpubMetadata& metadata) {
  std::string body = "<nav epub:type=\"toc\" id=\"toc\"><ol>";
  // Chapter numbers count from 1; the file names chapter-n.xhtml must match those written in
  // write_epub_document_with_profile and listed in the manifest.
  for (size_t n = 1; n <= chapters.size(); ++n) {
    body += "<li><a href=\"chapter-";
    body += std::to_string(n);
    body += ".xhtml\">";
    append_escaped_html(body, chapter_label(chapters[n - 1], n));
    body += "</a></li>";
  }
  body += "</ol></nav>";
  return epub_xhtml("Contents", metadata.language, body);
}

// "<tag>", the escaped value, "</tag>".
void element(std::string& out, std::string_view tag, std::string_view value) {
  out += '<';
  out += tag;
  out += '>';
  append_escaped_html(out, value);
  out += "</";
  out += tag;
  out += '>';
}

std::string package_document(const EpubMetadata& metadata, std::string_view modified,
                             size_t chapter_count, const EpubCover* cover,
                             std::string_view cover_extension, bool vertical) {
  std::string opf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
      "version=\"3.0\" unique-identifier=\"book-id\"><metadata "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"book-id\">";
  append_escaped_html(opf, metadata.identifier);
  opf += "</dc:identifier>";
  element(opf, "dc:title", metadata.title);
  element(opf, "dc:language", metadata.language);
  if (metadata.author) element(opf, "dc:creator", *metadata.author);
  if (metadata.publisher) element(opf, "dc:publisher", *metadata.publisher);
  if (metadata.date) element(opf, "dc:date", *metadata.date);
  opf += "<meta property=\"dcterms:modified\">";
  // Written unescaped; it comes from rfc3339_utc, which gives only digits, '-', ':', 'T' and 'Z'.
  opf += modified;
  opf +=
      "</meta></metadata><manifest><item id=\"nav\" href=\"nav.xhtml\" "
      "media-type=\"application/xhtml+xml\" properties=\"nav\"/><item id=\"css\" "
      "href=\"style.css\" media-type=\"text/css\"/>";
  // The cover image and cover page are listed only when a cover is given; its page comes before
  // every chapter in the spine.
  if (cover) {
    opf += "<item id=\"cover-image\" href=\"cover.";
    opf += cover_extension;
    opf += "\" media-type=\"";
    opf += cover->media_type;
    opf +=
        "\" properties=\"cover-image\"/><item id=\"cover\" href=\"cover.xhtml\" "
        "media-type=\"application/xhtml+xml\"/>";
  }
  for (size_t n = 1; n <= chapter_count; ++n) {
    const std::string number = std::to_string(n);
    opf += "<item id=\"chapter-" + number + "\" href=\"chapter-" + number +
           ".xhtml\" media-type=\"application/xhtml+xml\"/>";
  }
  opf += "</manifest><spine";
  // Vertical writing turns pages right to left.
  if (vertical) opf += " page-progression-direction=\"rtl\"";
  opf += '>';
  if (cover) opf += "<itemref idref=\"cover\"/>";
  for (size_t n = 1; n <= chapter_count; ++n)
    opf += "<itemref idref=\"chapter-" + std::to_string(n) + "\"/>";
  opf += "</spine></package>";
  // Run once over the whole document, after all metadata values have been inserted.
  replace_non_xml_characters(opf);
  return opf;
}

}  // namespace

Result<std::string> rfc3339_utc(std::time_t seconds) {
  std::tm utc{};
  // RFC 3339 holds four-digit years only.
  if (!gmtime_r(&seconds, &utc) || utc.tm_year < -1900 || utc.tm_year > 9999 - 1900)
    return Error{"the current time is not representable as an RFC 3339 date"};
  // Room for the 20 characters that the format gives for a four-digit year, plus the terminator;
  // the year check above keeps the output within that.
  char text[sizeof "0000-00-00T00:00:00Z"];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text);
}

Result<std::monostate> epub_file(ZipWriter& zip, std::string_view name, std::string_view content,
                                 ZipEntryOptions options) {
  return zip.add(name, content, options);
}

std::string epub_xhtml(std::string_view title, std::string_view language, std::string_view body) {
  std::string page = page_head(title, language);
  page += body;
  page += PAGE_END;
  replace_non_xml_characters(page);
  return page;
}

// Drops the characters that could end a CSS declaration or rule, or open or close a tag; every
// other byte is kept in order.
std::string css_value(std::string_view text) {
  std::string value;
  value.reserve(text.size());
  for (char c : text)
    if (c != ';' && c != '<' && c != '>' && c != '{' && c != '}') value += c;
  return value;
}

Result<std::monostate> write_epub_document_with_profile(ZipWriter& zip, const Document& document,
                                                        const ResolvedExportProfile& profile,
                                                        const EpubCover* cover) {
  const EpubMetadata metadata = epub_metadata(document, profile);
  // Only the exact string "vertical" counts; any other mode is laid out horizontally.
  const bool vertical = profile.typesetting.writing_mode == "vertical";
  const auto now = std::chrono::system_clock::now();
  // Floored to whole seconds before conversion; this timestamp is the only value that depends on
  // when the export runs.
  const Result<std::string> modified = rfc3339_utc(std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(now)));
  if (!modified) return Error{modified.error()};
  const std::vector<EpubChapter> chapters =
      epub_chapters(document.children, chapter_split_depth(profile.epub.chapter_split_level));

  // Each entry is written as soon as it is made; the first failure ends the export.
  Result<std::monostate> written = std::monostate{};
  // Each call stores its result in `written`, so a failed entry's error is what the function
  // returns.
  auto file = [&](std::string_view name, std::string_view content, ZipEntryOptions options = {}) {
    written = epub_file(zip, name, content, options);
    return written.ok();
  };
  // The short-circuit keeps the entry order and stops at the first failure; mimetype comes first
  // and stored, as EPUB readers expect.
  if (!file("mimetype", MIMETYPE, {.compression = ZipCompression::Stored}) ||
      !file("META-INF/container.xml", CONTAINER_XML) ||
      !file("OEBPS/style.css", style_sheet(profile.typesetting, vertical)) ||
      !file("OEBPS/nav.xhtml", navigation_page(chapters, metadata)))
    return written;
  std::string_view cover_extension;
  if (cover) {
    // Only PNG and JPEG covers are accepted; the extension picked here names both the image entry
    // and its manifest item.
    if (cover->media_type == "image/png") {
      cover_extension = "png";
    } else if (cover->media_type == "image/jpeg") {
      cover_extension = "jpg";
    } else {
      return Error{"EPUB cover must be image/png or image/jpeg"};
    }
    // The cover page is just the image, with the escaped title as its alternative text.
    std::string body = "<img src=\"cover.";
    body += cover_extension;
    body += "\" alt=\"";
    append_escaped_html(body, metadata.title);
    body += "\"/>";
    if (!file("OEBPS/cover." + std::string(cover_extension), cover->bytes) ||
        !file("OEBPS/cover.xhtml", epub_xhtml(metadata.title, metadata.language, body)))
      return written;
  }
  // Built once from the top-level nodes and shared by every chapter page, so each chapter can list
  // footnotes defined anywhere in the document.
  const FootnoteDefinitionMap definitions = footnote_definition_map(document.children);
  for (size_t n = 1; n <= chapters.size(); ++n) {
    // Each page is its own archive entry, begun and filled by write_chapter_page.
    written = write_chapter_page(zip, "OEBPS/chapter-" + std::to_string(n) + ".xhtml",
                                 chapters[n - 1], definitions, metadata);
    if (!written) return written;
  }
  // Its result lands in `written`, which is returned next.
  file("OEBPS/package.opf",
       package_document(metadata, *modified, chapters.size(), cover, cover_extension, vertical));
  return written;
}

Result<std::string> render_epub_document_with_profile(const Document& document,
                                                      const ResolvedExportProfile& profile,
                                                      const EpubCover* cover) {
  ZipWriter zip;
  // On failure only the error text is passed on and the partial archive is dropped; otherwise
  // finish gives the archive bytes.
  if (auto written = write_epub_document_with_profile(zip, document, profile, cover); !written)
    return Error{written.error()};
  return zip.finish();
}

}  // namespace quv
