/*
 * Writes the WordprocessingML body XML for the block nodes of the tree, and the footnotes part.
 * append_block_xml picks a writer by node kind and appends to the caller's string. Inline children
 * go to append_inline_xml along with the shared Context and a base size. Layout values come from
 * the resolved export profile: the font size and text indent set the paragraph indent, and the
 * page size, orientation and margins set the table width.
 */
#include "export/docx/docx_blocks.h"

#include "export/publication_profile/typesetting_defaults.h"
#include "ir/node.h"

#include <algorithm>

namespace quv::docx {

namespace {

constexpr std::string_view LIST_BULLET = "• ";
constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";
constexpr double TWIPS_PER_INCH = 1440;
constexpr double MILLIMETRES_PER_INCH = 25.4;

constexpr std::string_view THEMATIC_BREAK_PARAGRAPH =
    "<w:p><w:pPr><w:pStyle w:val=\"QuvThematicBreak\"/><w:jc w:val=\"center\"/></w:pPr>"
    "<w:r><w:t>— — —</w:t></w:r></w:p>";
constexpr std::string_view PAGE_BREAK_PARAGRAPH = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
constexpr std::string_view TABLE_BORDERS =
    "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/></w:tblBorders>";
constexpr std::string_view VERTICAL_CELL_TEXT = "<w:textDirection w:val=\"tbRl\"/>";

// Only the exact value "vertical" counts. A vertical profile makes tables visually right to left,
// with cells written top to bottom.
bool vertical(const ResolvedExportProfile& profile) {
  return profile.typesetting.writing_mode == "vertical";
}

// One paragraph. `lead`, when given, is a run of its own before the children (the bullet of
// a list paragraph).
void append_paragraph(std::string& out, std::optional<std::string_view> lead,
                      std::span<const Json> children, const ResolvedExportProfile& profile,
                      Context& context, std::optional<std::string_view> style,
                      std::optional<uint64_t> indent) {
  out += "<w:p><w:pPr>";
  std::string prefix;
  // A named style wins: when one is given, no indent of either kind is written.
  if (style) {
    out += "<w:pStyle w:val=\"";
    append_escaped_xml(out, *style);
    out += "\"/>";
  } else if (profile.typesetting.fullwidth_space_indent) {
    // The indent is typed as ideographic spaces; the paragraph's own indent has no effect.
    const int64_t count = round_to_int(profile.typesetting.text_indent_em);
    for (int64_t i = 0; i < count; ++i) prefix += IDEOGRAPHIC_SPACE;
  } else {
    // The node's own indent replaces the profile's. Zero writes no w:ind at all.
    const double em = indent ? static_cast<double>(*indent) : profile.typesetting.text_indent_em;
    if (em != 0) {
      out += "<w:ind w:firstLine=\"";
      // firstLine counts twentieths of a point, so 2 em at 10.5 pt gives 2 × 10.5 × 20 = 420.
      out += std::to_string(round_to_int(em * profile.typesetting.font_size_pt * 20));
      out += "\"/>";
    }
  }
  out += "</w:pPr>";
  if (!prefix.empty()) append_run_xml(out, prefix, {});
  if (lead) append_run_xml(out, *lead, {});
  append_inline_xml(out, children, {}, context, body_base_size(profile));
  out += "</w:p>";
}

void append_code(std::string& out, std::string_view value) {
  out += "<w:p><w:pPr><w:pStyle w:val=\"QuvCode\"/></w:pPr>";
  RunProperties line;
  line.font = std::string(CODE_FONT);
  // Each line becomes one run, and every run after the first has break_before set, so the block
  // stays a single paragraph. "a\nb" gives runs "a" and "b", and a trailing newline leaves a final
  // empty run.
  for (;;) {
    const size_t end = value.find('\n');
    append_run_xml(out, value.substr(0, end), line);
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
    line.break_before = true;
  }
  out += "</w:p>";
}

// A fixed-layout bordered table across the printable width, all columns equally wide.
void append_table(std::string& out, const Json& table, const ResolvedExportProfile& profile,
                  Context& context) {
  const std::span<const Json> rows = children(table);
  // Starts at 1 so that the width division below never divides by zero, even for a table with no
  // rows or empty rows.
  size_t columns = 1;
  for (const Json& row : rows) columns = std::max(columns, children(row).size());
  // When the page size is unknown, the A4 size (210 × 297 mm) is used. Landscape swaps in the
  // height.
  const PageDimensions page =
      page_dimensions(profile.pagination.page_size).value_or(PageDimensions{210, 297});
  const double page_width = profile.pagination.landscape ? page.height : page.width;
  // Printable width from millimetres to twips. For example, 210 mm less margins of 25 and 25 gives
  // 160 / 25.4 × 1440 ≈ 9070.9, which rounds to 9071.
  const int64_t table_width =
      round_to_int((page_width - profile.pagination.margin_left - profile.pagination.margin_right) /
                   MILLIMETRES_PER_INCH * TWIPS_PER_INCH);
  // Integer division drops the remainder: 9071 over 3 columns gives 3023 each. Rows with fewer
  // cells simply write fewer w:tc.
  const std::string column_width = std::to_string(table_width / static_cast<int64_t>(columns));
  const bool turned = vertical(profile);
  out += "<w:tbl><w:tblPr>";
  if (turned) out += "<w:bidiVisual/>";
  out += "<w:tblW w:w=\"" + std::to_string(table_width) + "\" w:type=\"dxa\"/>";
  out += TABLE_BORDERS;
  out += "<w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
  for (size_t i = 0; i < columns; ++i) out += "<w:gridCol w:w=\"" + column_width + "\"/>";
  out += "</w:tblGrid>";
  const int64_t base_size = body_base_size(profile);
  for (size_t r = 0; r < rows.size(); ++r) {
    RunProperties cell_text;
    cell_text.bold = r == 0;  // the header row
    out += "<w:tr>";
    for (const Json& cell : children(rows[r])) {
      out += "<w:tc><w:tcPr><w:tcW w:w=\"" + column_width + "\" w:type=\"dxa\"/>";
      if (turned) out += VERTICAL_CELL_TEXT;
      out += "</w:tcPr><w:p>";
      append_inline_xml(out, children(cell), cell_text, context, base_size);
      out += "</w:p></w:tc>";
    }
    out += "</w:tr>";
  }
  out += "</w:tbl>";
}

}  // namespace

// Twice the point size, so 10.5 pt gives 21. Body paragraphs and table cells pass this to
// append_inline_xml.
int64_t body_base_size(const ResolvedExportProfile& profile) {
  return round_to_int(2 * profile.typesetting.font_size_pt);
}

void append_block_xml(std::string& out, const Json& node, const ResolvedExportProfile& profile,
                      Context& context) {
  const NodeKind kind = node_kind(node);
  if (kind == NodeKind::Paragraph) {
    append_paragraph(out, std::nullopt, children(node), profile, context, std::nullopt,
                     count_key(node, "indent"));
  } else if (kind == NodeKind::Heading) {
    // A missing depth becomes 1 and any depth is kept within 1..9, so depth 12 gives the style
    // Heading9.
    const uint64_t depth = std::clamp<uint64_t>(count_key(node, "depth").value_or(1), 1, 9);
    append_paragraph(out, std::nullopt, children(node), profile, context,
                     "Heading" + std::to_string(depth), std::nullopt);
  } else if (kind == NodeKind::Blockquote) {
    // Paragraphs directly in the quote take QuvQuote. Any other child goes back through
    // append_block_xml, so the paragraphs of a nested quote get QuvQuote as well.
    for (const Json& child : children(node)) {
      if (node_kind(child) == NodeKind::Paragraph)
        append_paragraph(out, std::nullopt, children(child), profile, context, "QuvQuote",
                         std::nullopt);
      else
        append_block_xml(out, child, profile, context);
    }
  } else if (kind == NodeKind::List) {
    // Only the paragraphs directly inside items are written, each with its own bullet.
    for (const Json& item : children(node))
      for (const Json& child : children(item))
        if (node_kind(child) == NodeKind::Paragraph)
          append_paragraph(out, LIST_BULLET, children(child), profile, context, "ListParagraph",
                           std::nullopt);
  } else if (kind == NodeKind::Code) {
    append_code(out, string_key(node, "value"));
  } else if (kind == NodeKind::Html) {
    out += "<w:p>";
    // The node's value goes in as the text of one run in its own paragraph. A kind that matches
    // none of these branches writes nothing.
    append_run_xml(out, string_key(node, "value"), {});
    out += "</w:p>";
  } else if (kind == NodeKind::Table) {
    append_table(out, node, profile, context);
  } else if (kind == NodeKind::Blank) {
    out += "<w:p/>";
  } else if (kind == NodeKind::Pagebreak) {
    out += PAGE_BREAK_PARAGRAPH;
  } else if (kind == NodeKind::ThematicBreak) {
    out += THEMATIC_BREAK_PARAGRAPH;
  }
}

// Gives one paragraph as a string, through the same path as body paragraphs but without a lead
// run.
std::string paragraph_xml(std::span<const Json> children, const ResolvedExportProfile& profile,
                          Context& context, std::optional<std::string_view> style,
                          std::optional<uint64_t> indent) {
  std::string out;
  append_paragraph(out, std::nullopt, children, profile, context, style, indent);
  return out;
}

// Ids -1 and 0 belong to the separator footnotes. The definition at place n in `definitions` gets
// id n + 1, so references must number their footnotes in the same order.
std::string footnotes_xml(std::span<const Json* const> definitions, Context& context) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:footnotes xmlns:w=\"";
  out += WORDPROCESSINGML_NAMESPACE;
  out += "\" xmlns:r=\"";
  out += RELATIONSHIPS_NAMESPACE;
  out += "\"><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
         "</w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
         "<w:continuationSeparator/></w:r></w:p></w:footnote>";
  // Only paragraph children are written, all into one paragraph at FOOTNOTE_BASE_SIZE. Other
  // blocks of a definition are left out.
  for (size_t n = 0; n < definitions.size(); ++n) {
    out += "<w:footnote w:id=\"" + std::to_string(n + 1) +
           "\"><w:p><w:pPr><w:pStyle w:val=\"FootnoteText\"/></w:pPr><w:r><w:rPr>"
           "<w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r>";
    // Every paragraph of one definition goes into the one footnote paragraph.
    for (const Json& child : children(*definitions[n]))
      if (node_kind(child) == NodeKind::Paragraph)
        append_inline_xml(out, children(child), {}, context, FOOTNOTE_BASE_SIZE);
    out += "</w:p></w:footnote>";
  }
  out += "</w:footnotes>";
  return out;
}

}  // namespace quv::docx
