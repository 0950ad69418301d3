/*
 * Writes a whole DOCX package into a ZipWriter in a fixed order: the content types, the package
 * relationships and the core properties, then the document part streamed in pieces, then styles,
 * settings, the document relationships, an optional header or footer, and the footnotes. `write`
 * derives page size, line pitch and grid spacing from the resolved profile, and fills one Context
 * with footnote numbers before any block is mapped. Hyperlinks take rId1 to rIdL in the order the
 * body meets them, so the other relationship ids are handed out only after the body is written.
 * The footnotes are mapped last with that same context, and they get a relationships part of their
 * own only when their markup holds a hyperlink.
 */
#include "export/docx/docx_package.h"

#include "export/docx/docx_blocks.h"
#include "export/docx/docx_inline.h"
#include "export/publication_profile/typesetting_defaults.h"
#include "ir/node.h"
#include "ir/utf8.h"
#include "ir/white_space.h"
#include "export/xml_text.h"

#include <algorithm>
#include <array>

namespace quv {

namespace docx {

namespace {

// Every part written here begins with this declaration.
constexpr std::string_view XML_DECLARATION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view CONTENT_TYPES_NAMESPACE =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view PACKAGE_RELATIONSHIPS_NAMESPACE =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view CORE_PROPERTIES_NAMESPACE =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view DUBLIN_CORE_NAMESPACE = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view CORE_PROPERTIES_RELATIONSHIP =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
// Relationship types of the document part, each RELATIONSHIPS_NAMESPACE + "/" + the kind.
constexpr std::string_view OFFICE_DOCUMENT = "officeDocument";

// How much of the document body is made before it goes to the archive to be deflated.
constexpr size_t DOCUMENT_PIECE_BYTES = 128 * 1024;

// Index n-1 scales the body size for Heading n; with hp 21 (10.5 pt), Heading1 is round(21 × 1.8)
// = 38 half-points, and levels 6 to 9 keep the body size.
constexpr std::array<double, 9> HEADING_SIZE_FACTORS = {1.8, 1.55, 1.35, 1.2, 1.1, 1, 1, 1, 1};

// A page-number part: a header ("hdr") or a footer ("ftr").
struct PageNumberPart {
  // Either "hdr" or "ftr"; it is both the root element name and the choice of part name.
  std::string kind;
  // The complete part, declaration included.
  std::string xml;
};

// The id is escaped but the target is written as given, so every caller passes a fixed part name;
// the type is RELATIONSHIPS_NAMESPACE, a slash, then `kind`.
std::string relationship(std::string_view id, std::string_view kind, std::string_view target) {
  std::string out = "<Relationship Id=\"";
  append_escaped_xml(out, id);
  out += "\" Type=\"";
  out += RELATIONSHIPS_NAMESPACE;
  out += '/';
  out += kind;
  out += "\" Target=\"";
  out += target;
  out += "\"/>";
  return out;
}

// The package root: rId1 is the main document and rId2 the core properties, both fixed.
std::string package_relationships() {
  std::string out(XML_DECLARATION);
  out += "<Relationships xmlns=\"";
  out += PACKAGE_RELATIONSHIPS_NAMESPACE;
  out += "\">" + relationship("rId1", OFFICE_DOCUMENT, "word/document.xml");
  out += "<Relationship Id=\"rId2\" Type=\"";
  out += CORE_PROPERTIES_RELATIONSHIP;
  out += "\" Target=\"docProps/core.xml\"/></Relationships>";
  return out;
}

// `part` gets a leading slash and the content type gets the shared prefix and a "+xml" suffix, so
// "word/styles.xml" with "officedocument.wordprocessingml.styles" names "/word/styles.xml".
std::string override_part(std::string_view part, std::string_view content_type) {
  return "<Override PartName=\"/" + std::string(part) + "\" ContentType=\"application/vnd.openxmlformats-" +
         std::string(content_type) + "+xml\"/>";
}

// Overrides must match the parts `write` adds: footnotes only when there are definitions, and the
// header or the footer by kind; a nullopt kind equals neither string, so neither is listed.
std::string content_types(bool footnotes, std::optional<std::string_view> page_number_kind) {
  std::string out(XML_DECLARATION);
  out += "<Types xmlns=\"";
  out += CONTENT_TYPES_NAMESPACE;
  out += "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
         "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  out += override_part("word/document.xml", "officedocument.wordprocessingml.document.main");
  out += override_part("word/styles.xml", "officedocument.wordprocessingml.styles");
  out += override_part("word/settings.xml", "officedocument.wordprocessingml.settings");
  out += override_part("docProps/core.xml", "package.core-properties");
  if (footnotes) out += override_part("word/footnotes.xml", "officedocument.wordprocessingml.footnotes");
  if (page_number_kind == "hdr") out += override_part("word/header1.xml", "officedocument.wordprocessingml.header");
  if (page_number_kind == "ftr") out += override_part("word/footer1.xml", "officedocument.wordprocessingml.footer");
  out += "</Types>";
  return out;
}

// The head of a relationships part with the hyperlinks as rId1 ... rIdL, left open.
std::string hyperlink_relationships_head(std::span<const std::string> links) {
  std::string out(XML_DECLARATION);
  out += "<Relationships xmlns=\"";
  out += PACKAGE_RELATIONSHIPS_NAMESPACE;
  out += "\">";
  // The ids follow link order from 1, matching the "rId{i+1}" that hyperlink_id gave the body;
  // URLs are kept unescaped and are escaped here.
  for (size_t i = 0; i < links.size(); ++i) {
    out += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"";
    out += RELATIONSHIPS_NAMESPACE;
    out += "/hyperlink\" Target=\"";
    append_escaped_xml(out, links[i]);
    out += "\" TargetMode=\"External\"/>";
  }
  return out;
}

// Mirrored margins come with one shared header and footer for odd and even pages; otherwise the
// settings element is empty.
std::string settings_xml(bool mirror) {
  std::string out(XML_DECLARATION);
  out += "<w:settings xmlns:w=\"";
  out += WORDPROCESSINGML_NAMESPACE;
  out += mirror ? "\"><w:mirrorMargins/><w:evenAndOddHeaders w:val=\"false\"/></w:settings>" : "\"/>";
  return out;
}

// A field as three runs (begin, instruction, end); only the begin run carries the size `hp`, and
// the instruction is padded with a space on each side.
std::string field_run(int64_t hp, std::string_view field) {
  return "<w:r><w:rPr><w:sz w:val=\"" + std::to_string(hp) +
         "\"/></w:rPr><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " +
         std::string(field) + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// The text is not escaped; callers pass only fixed separators.
std::string text_run(std::string_view text) {
  return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

// The alignment comes from the position's suffix ("left", "right", else centre), and only a
// position starting "top-" gives a header, so "bottom-center" and an unknown position both give a
// centred footer. "fraction" writes "PAGE / NUMPAGES", "dash" writes "— PAGE —", and any other
// format writes the page number alone.
PageNumberPart page_number_part(const ResolvedPagination& pagination, int64_t hp) {
  const std::string_view position = pagination.page_number_position;
  const std::string_view alignment =
      position.ends_with("left") ? "left" : position.ends_with("right") ? "right" : "center";
  std::string runs;
  if (pagination.page_number_format == "fraction")
    runs = field_run(hp, "PAGE") + text_run(" / ") + field_run(hp, "NUMPAGES");
  else if (pagination.page_number_format == "dash")
    runs = text_run("— ") + field_run(hp, "PAGE") + text_run(" —");
  else
    runs = field_run(hp, "PAGE");
  PageNumberPart part;
  part.kind = position.starts_with("top-") ? "hdr" : "ftr";
  part.xml = std::string(XML_DECLARATION) + "<w:" + part.kind + " xmlns:w=\"" +
             std::string(WORDPROCESSINGML_NAMESPACE) + "\"><w:p><w:pPr><w:jc w:val=\"" +
             std::string(alignment) + "\"/></w:pPr>" + runs + "</w:p></w:" + part.kind + ">";
  return part;
}

// Counts the bytes that are not UTF-8 continuation bytes, which is the code point count for valid
// UTF-8: a two-character Japanese name of six bytes counts 2.
size_t scalar_count(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !is_utf8_continuation(c); }));
}

}  // namespace

// 1440 twips to the inch and 25.4 mm to the inch: 210 mm is round(11905.5…) = 11906, and 297 mm is
// 16838.
int64_t twips(double millimetres) { return round_to_int(millimetres / 25.4 * 1440); }

// The text before the first comma, trimmed of white space and then of any leading and trailing
// quote characters, so "\"Noto Serif\", serif" gives Noto Serif; a name that is empty or only
// quotes gives "serif".
std::string first_typeface(std::string_view font_family) {
  std::string_view name = trim_white_space(font_family.substr(0, font_family.find(',')));
  const size_t start = name.find_first_not_of("\"'");
  if (start == std::string_view::npos) return "serif";
  name = name.substr(start, name.find_last_not_of("\"'") + 1 - start);
  return std::string(name);
}

// The bytes are copied so that the forbidden characters can be replaced before the archive
// deflates the part.
Result<std::monostate> file(ZipWriter& writer, std::string_view name, std::string_view bytes) {
  // Every part of the package is XML, and text from the document must not break it.
  std::string part(bytes);
  replace_non_xml_characters(part);
  return writer.add(name, part, {ZipCompression::Deflate});
}

// Each property is looked up in the profile metadata first, then in the front matter. A missing
// title becomes "Untitled", and the creator element is left out when no author is found.
std::string core_properties(const Document& document, const Json& metadata) {
  auto property = [&](std::string_view key) -> std::optional<std::string_view> {
    if (std::optional<std::string_view> value = optional_string_key(metadata, key)) return value;
    return frontmatter_string(document, key);
  };
  std::string out(XML_DECLARATION);
  out += "<cp:coreProperties xmlns:cp=\"";
  out += CORE_PROPERTIES_NAMESPACE;
  out += "\" xmlns:dc=\"";
  out += DUBLIN_CORE_NAMESPACE;
  out += "\"><dc:title>";
  append_escaped_xml(out, property("title").value_or("Untitled"));
  out += "</dc:title>";
  if (std::optional<std::string_view> author = property("author")) {
    out += "<dc:creator>";
    append_escaped_xml(out, *author);
    out += "</dc:creator>";
  }
  out += "</cp:coreProperties>";
  return out;
}

// The hyperlinks come first so that the ids written in the body stay valid; every other id is
// passed in by `write`, and targets are relative to the word folder.
std::string document_relationships(std::span<const std::string> links,
                                   std::optional<std::string_view> header_id,
                                   std::optional<std::string_view> footer_id,
                                   std::string_view styles_id, std::string_view settings_id,
                                   std::optional<std::string_view> footnotes_id) {
  std::string out = hyperlink_relationships_head(links);
  if (header_id) out += relationship(*header_id, "header", "header1.xml");
  if (footer_id) out += relationship(*footer_id, "footer", "footer1.xml");
  out += relationship(styles_id, "styles", "styles.xml");
  out += relationship(settings_id, "settings", "settings.xml");
  if (footnotes_id) out += relationship(*footnotes_id, "footnotes", "footnotes.xml");
  out += "</Relationships>";
  return out;
}

// The defaults set one typeface in all three font slots, black text, size `hp` and line spacing
// `line_pitch`; a strict grid drops the after-paragraph spacing to 0 and keeps every heading at
// body size.
std::string styles_xml(std::string_view typeface, int64_t hp, int64_t line_pitch, bool strict) {
  const std::string face = escape_xml(typeface);
  const std::string size = std::to_string(hp);
  std::string out(XML_DECLARATION);
  out += "<w:styles xmlns:w=\"";
  out += WORDPROCESSINGML_NAMESPACE;
  out += "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + face + "\" w:hAnsi=\"" +
         face + "\" w:eastAsia=\"" + face + "\"/><w:color w:val=\"000000\"/><w:sz w:val=\"" + size +
         "\"/><w:szCs w:val=\"" + size +
         "\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:line=\"" +
         std::to_string(line_pitch) + "\" w:after=\"" + (strict ? "0" : "120") +
         "\"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
         "w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>";
  // Heading n gets outline level n-1 and UI priority n.
  for (int n = 1; n <= 9; ++n) {
    const std::string level = std::to_string(n);
    const std::string heading_size = std::to_string(
        strict ? hp : round_to_int(static_cast<double>(hp) * HEADING_SIZE_FACTORS[n - 1]));
    out += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + level + "\"><w:name w:val=\"heading " +
           level + "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"" +
           level + "\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:outlineLvl w:val=\"" +
           std::to_string(n - 1) + "\"/></w:pPr><w:rPr><w:b/><w:color w:val=\"000000\"/><w:sz w:val=\"" +
           heading_size + "\"/><w:szCs w:val=\"" + heading_size + "\"/></w:rPr></w:style>";
  }
  // Fixed styles; FootnoteReference is the character style that the inline layer names for
  // footnote references, set as superscript.
  out +=
      "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
      "<w:basedOn w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"QuvQuote\">"
      "<w:name w:val=\"QUV Quote\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:ind w:left=\"720\" "
      "w:right=\"360\"/></w:pPr><w:rPr><w:i/></w:rPr></w:style><w:style w:type=\"paragraph\" "
      "w:styleId=\"QuvCode\"><w:name w:val=\"QUV Code Block\"/><w:basedOn w:val=\"Normal\"/>"
      "</w:style><w:style w:type=\"paragraph\" w:styleId=\"QuvThematicBreak\"><w:name "
      "w:val=\"QUV Thematic Break\"/><w:basedOn w:val=\"Normal\"/></w:style><w:style "
      "w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote text\"/>"
      "<w:basedOn w:val=\"Normal\"/></w:style><w:style w:type=\"character\" "
      "w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\"/><w:rPr><w:vertAlign "
      "w:val=\"superscript\"/></w:rPr></w:style></w:styles>";
  return out;
}

Result<std::monostate> write(ZipWriter& writer, const ResolvedExportProfile& profile,
                             const Document& document) {
  const ResolvedTypesetting& type = profile.typesetting;
  const ResolvedPagination& pages = profile.pagination;
  // An unknown page size fails before anything reaches the writer.
  const std::optional<PageDimensions> page = page_dimensions(pages.page_size);
  if (!page) return Error{"Unsupported page size: " + pages.page_size};
  // Landscape swaps the dimensions; the width and height below are always the ones as laid out.
  const double width = pages.landscape ? page->height : page->width;
  const double height = pages.landscape ? page->width : page->height;
  // Each side is checked after rounding to twips, the unit the section properties use.
  if (twips(width) > MAX_PAGE_DIMENSION_TWIPS || twips(height) > MAX_PAGE_DIMENSION_TWIPS)
    return Error{"DOCX page size " + pages.page_size +
                 " exceeds Word's 22-inch maximum page dimension"};

  // Definitions are numbered from 1 in list order, matching the n-th footnote of footnotes_xml. A
  // definition without an identifier keeps its position but no reference finds it, and a repeated
  // identifier takes the later number.
  const std::vector<const Json*> definitions = footnote_definitions_of(document.children);
  Context context;
  // Only the exact value "vertical" turns vertical writing on.
  context.vertical = type.writing_mode == "vertical";
  context.document_nodes = document.children;
  for (size_t i = 0; i < definitions.size(); ++i)
    if (std::optional<std::string_view> id = optional_string_key(*definitions[i], "identifier"))
      context.footnote_numbers.insert_or_assign(std::string(*id), i + 1);

  const bool vertical = context.vertical;
  // Half-points: 10.5 pt gives 21.
  const int64_t hp = round_to_int(2 * type.font_size_pt);
  // Lines follow each other down the page in horizontal writing, across it in vertical.
  const double line_extent = vertical ? width - pages.margin_left - pages.margin_right
                                      : height - pages.margin_top - pages.margin_bottom;
  const double line_length = vertical ? height - pages.margin_top - pages.margin_bottom
                                      : width - pages.margin_left - pages.margin_right;
  // An explicit spacing gives 20 × size × spacing, so 10.5 pt at 1.5 gives 315. Otherwise the grid
  // divides the line extent: 297 mm less 20 mm margins top and bottom over 40 lines is 6.425 mm,
  // round(364.25) = 364.
  const int64_t line_pitch =
      type.line_spacing ? round_to_int(20 * type.font_size_pt * *type.line_spacing)
                        : round_to_int(line_extent / pages.lines_per_page / 25.4 * 1440);
  // How much wider than the font size a grid cell is, in 4096ths of a point.
  const int64_t char_space = std::max<int64_t>(
      0, round_to_int((line_length / pages.characters_per_line / 25.4 * 72 - type.font_size_pt) * 4096));

  // Counted in code points, not bytes, against the 31-character limit the error names.
  const std::string typeface = first_typeface(type.font_family);
  if (scalar_count(typeface) > MAX_TYPEFACE_LENGTH)
    return Error{"DOCX fontFamily's first typeface must be at most 31 characters"};

  std::optional<PageNumberPart> page_numbers;
  if (pages.page_numbers_enabled) page_numbers = page_number_part(pages, hp);
  const std::optional<std::string_view> kind =
      page_numbers ? std::optional<std::string_view>(page_numbers->kind) : std::nullopt;

  // The parts before the document, then the document itself, its body deflated a piece at a
  // time while the blocks after it are made. A piece ends with a block, so no character is
  // cut in two where the characters XML forbids are replaced.
  const std::string leading_parts[][2] = {
      {"[Content_Types].xml", content_types(!definitions.empty(), kind)},
      {"_rels/.rels", package_relationships()},
      {"docProps/core.xml", core_properties(document, profile.metadata)},
  };
  // The first failed part ends the export with that part's error.
  for (const auto& [name, bytes] : leading_parts) {
    auto written = file(writer, name, bytes);
    if (!written) return written;
  }
  // From here the document part is open, and the blocks stream into it through append.
  if (auto begun = writer.begin("word/document.xml"); !begun) return begun;
  // Each piece gets its room at once: it passes its size by one block's markup, seldom more.
  constexpr size_t PIECE_ROOM = DOCUMENT_PIECE_BYTES + DOCUMENT_PIECE_BYTES / 8;
  std::string piece;
  piece.reserve(PIECE_ROOM);
  piece += XML_DECLARATION;
  piece += "<w:document xmlns:w=\"";
  piece += WORDPROCESSINGML_NAMESPACE;
  piece += "\" xmlns:r=\"";
  piece += RELATIONSHIPS_NAMESPACE;
  piece += "\"><w:body>";
  // The piece is cleaned before it is handed over; after the move it is cleared and given its room
  // again, because a moved-from string holds no known contents.
  auto give_piece = [&] {
    replace_non_xml_characters(piece);
    writer.append(std::move(piece));
    piece.clear();
    piece.reserve(PIECE_ROOM);
  };
  // Footnote definitions go only to the footnotes part, never to the body.
  for (const Json& node : document.children) {
    if (node_kind(node) == NodeKind::FootnoteDefinition) continue;
    append_block_xml(piece, node, profile, context);
    // The size is checked only after a whole block, which is what keeps every piece ending at a
    // block boundary.
    if (piece.size() >= DOCUMENT_PIECE_BYTES) give_piece();
  }

  // The remaining ids follow the hyperlinks. With 3 links, a footer and footnotes, the footer is
  // rId4, styles rId5, settings rId6 and footnotes rId7.
  size_t counter = context.links.size() + 1;
  auto next_id = [&] { return "rId" + std::to_string(counter++); };
  std::optional<std::string> header_id, footer_id, footnotes_id;
  if (page_numbers) (page_numbers->kind == "hdr" ? header_id : footer_id) = next_id();
  const std::string styles_id = next_id();
  const std::string settings_id = next_id();
  if (!definitions.empty()) footnotes_id = next_id();

  std::string section;
  if (header_id) section += "<w:headerReference w:type=\"default\" r:id=\"" + escape_xml(*header_id) + "\"/>";
  if (footer_id) section += "<w:footerReference w:type=\"default\" r:id=\"" + escape_xml(*footer_id) + "\"/>";
  section += "<w:pgSz w:w=\"" + std::to_string(twips(width)) + "\" w:h=\"" +
             std::to_string(twips(height)) + "\"/><w:pgMar w:top=\"" +
             std::to_string(twips(pages.margin_top)) + "\" w:right=\"" +
             std::to_string(twips(pages.margin_right)) + "\" w:bottom=\"" +
             std::to_string(twips(pages.margin_bottom)) + "\" w:left=\"" +
             std::to_string(twips(pages.margin_left)) +
             "\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>";
  // Page numbering restarts at 1 whenever page numbers are shown.
  if (pages.page_numbers_enabled) section += "<w:pgNumType w:start=\"1\"/>";
  if (vertical) section += "<w:textDirection w:val=\"tbRl\"/>";
  // The document grid is written only in strict mode, while `line_pitch` also sets the default
  // line spacing in the styles.
  const bool strict = pages.grid_mode == "strict";
  if (strict) {
    section += "<w:docGrid w:type=\"linesAndChars\"";
    if (char_space != 0) section += " w:charSpace=\"" + std::to_string(char_space) + "\"";
    section += " w:linePitch=\"" + std::to_string(line_pitch) + "\"/>";
  }

  // Closing the body always gives one last piece, however small.
  piece += "<w:sectPr>" + section + "</w:sectPr></w:body></w:document>";
  give_piece();

  // The document relationships list only the links the body met, since the footnotes are mapped
  // after this.
  const std::string parts[][2] = {
      {"word/styles.xml", styles_xml(typeface, hp, line_pitch, strict)},
      {"word/settings.xml", settings_xml(profile.layout.margin_mode == "mirror")},
      {"word/_rels/document.xml.rels",
       document_relationships(context.links, header_id, footer_id, styles_id, settings_id,
                              footnotes_id)},
  };
  for (const auto& [name, bytes] : parts) {
    auto written = file(writer, name, bytes);
    if (!written) return written;
  }
  // The part name follows the same kind that chose the override and the relationship.
  if (page_numbers) {
    auto written = file(writer, kind == "hdr" ? "word/header1.xml" : "word/footer1.xml",
                        page_numbers->xml);
    if (!written) return written;
  }
  // With no definitions there is no footnotes part, override or relationship to write.
  if (definitions.empty()) return std::monostate{};
  // The footnotes part comes last, with the context the body left behind.
  const std::string footnotes = footnotes_xml(definitions, context);
  auto written = file(writer, "word/footnotes.xml", footnotes);
  if (!written) return written;
  // A hyperlink id in the footnotes part names a relationship of that part: without this
  // part of its own the id would point nowhere and a word processor would refuse the file.
  // Run text is escaped, so the element start can only be markup.
  if (footnotes.find("<w:hyperlink r:id=\"") == std::string::npos) return std::monostate{};
  // Every link of the context is listed in order, so an rIdN written in the footnotes resolves
  // within this part.
  return file(writer, "word/_rels/footnotes.xml.rels",
              hyperlink_relationships_head(context.links) + "</Relationships>");
}

}  // namespace docx

// Each call uses a fresh archive; a failure carries only its message, and success returns what
// `finish` gives.
Result<std::string> render_docx_document_with_profile(const Document& document,
                                                      const ResolvedExportProfile& profile) {
  ZipWriter writer;
  auto written = docx::write(writer, profile, document);
  if (!written) return Error{written.error()};
  return writer.finish();
}

}  // namespace quv
