/*
 * Tests of the DOCX export: each test renders Markdown source, or a parsed document with an edited
 * export profile, into a ZIP archive and reads it back entry by entry. Every part is first checked
 * to be well-formed XML, then compared whole or searched for fragments. Expected parts are built
 * by the small helpers below, which rebuild the writer's exact markup from a few varying values.
 * Other tests cover the package's failure messages, the first-typeface rule and the
 * core-properties metadata on their own.
 */
#include "export/docx/docx_package.h"

#include "operations.h"
#include "parse/parse_driver.h"
#include "xml_test_check.h"
#include "zip_test_reader.h"

#include <gtest/gtest.h>

#include <map>

namespace quv {
namespace {

using testing_zip::Entry;
using testing_zip::read_entries;

// Every expected part begins with this declaration, with no line break before the root element, so
// `decl` prefixes it to each expected string.
constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string decl(std::string_view rest) { return std::string(kDecl) + std::string(rest); }

// Uses EXPECT rather than ASSERT so it can return a value; a failed render yields no entries, so
// callers that index into the result must first assert its size or names.
std::vector<Entry> entries_of(const Result<std::string>& archive) {
  EXPECT_TRUE(archive.ok()) << archive.error();
  if (!archive.ok()) return {};
  std::vector<Entry> entries = read_entries(*archive);
  // Checks that each part parses as XML before any byte comparison, so a malformed part is
  // reported even when a test only searches for a fragment.
  testing_xml::expect_well_formed_parts(entries);
  return entries;
}

// Keys the parts by entry name for lookup, which drops the archive order; tests that check order
// use `entries_of` instead.
std::map<std::string, std::string> parts_of(const Result<std::string>& archive) {
  std::map<std::string, std::string> parts;
  // The entries vector is a temporary owned by this loop, so its bytes can be moved out.
  for (Entry& entry : entries_of(archive)) parts[entry.name] = std::move(entry.bytes);
  return parts;
}

std::string override_part(std::string_view part, std::string_view type) {
  return R"(<Override PartName="/)" + std::string(part) +
         R"(" ContentType="application/vnd.openxmlformats-)" + std::string(type) + R"(+xml"/>)";
}

std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  return R"(<Relationship Id=")" + std::string(id) + R"(" Type=")" + std::string(kR) + "/" +
         std::string(type) + R"(" Target=")" + std::string(target) + R"("/>)";
}

// External hyperlinks take the id `rId<n>` with TargetMode="External"; the target must already be
// XML-escaped by the caller, as the `&amp;` at the calls shows.
std::string hyperlink(int id, std::string_view target) {
  return R"(<Relationship Id="rId)" + std::to_string(id) + R"(" Type=")" + std::string(kR) +
         R"(/hyperlink" Target=")" + std::string(target) + R"(" TargetMode="External"/>)";
}

std::string rels(std::string_view relationships) {
  return decl(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
              std::string(relationships) + "</Relationships>");
}

// These four overrides are in every package; the optional footnotes, footer and header overrides
// are appended after them by `content_types`.
const std::string kFixedOverrides =
    override_part("word/document.xml", "officedocument.wordprocessingml.document.main") +
    override_part("word/styles.xml", "officedocument.wordprocessingml.styles") +
    override_part("word/settings.xml", "officedocument.wordprocessingml.settings") +
    override_part("docProps/core.xml", "package.core-properties");

std::string content_types(std::string_view overrides) {
  return decl(
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)" +
      kFixedOverrides + std::string(overrides) + "</Types>");
}

// A complex field as three runs (begin, instruction, end); only the begin run carries the size,
// and the field name is padded with one space on each side.
std::string field(int hp, std::string_view name) {
  return R"(<w:r><w:rPr><w:sz w:val=")" + std::to_string(hp) +
         R"("/></w:rPr><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> )" +
         std::string(name) + R"( </w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)";
}

std::string text_run(std::string_view text) {
  return R"(<w:r><w:t xml:space="preserve">)" + std::string(text) + "</w:t></w:r>";
}

// Builds a header (`hdr`) or footer (`ftr`) part: one paragraph with the given justification
// holding the page-number runs.
std::string page_number_part(std::string_view kind, std::string_view alignment, std::string_view runs) {
  return decl("<w:" + std::string(kind) + R"( xmlns:w=")" + std::string(kW) +
              R"("><w:p><w:pPr><w:jc w:val=")" + std::string(alignment) + R"("/></w:pPr>)" +
              std::string(runs) + "</w:p></w:" + std::string(kind) + ">");
}

// `hp` is the run size in half-points as `w:sz` uses it, so 20 means 10 pt; `strict` sets
// paragraph after-spacing to 0 instead of 120; `heading[n-1]` is the size of HeadingN.
std::string styles(std::string_view face, int hp, int pitch, bool strict, std::array<int, 9> heading) {
  const std::string f(face), s = std::to_string(hp);
  std::string out = decl(R"(<w:styles xmlns:w=")" + std::string(kW) +
                         R"("><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=")" + f +
                         R"(" w:hAnsi=")" + f + R"(" w:eastAsia=")" + f +
                         R"("/><w:color w:val="000000"/><w:sz w:val=")" + s + R"("/><w:szCs w:val=")" + s +
                         R"("/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:line=")" +
                         std::to_string(pitch) + R"(" w:after=")" + (strict ? "0" : "120") +
                         R"("/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)");
  // HeadingN gets outline level n-1, so Heading1 is outline level 0.
  for (int n = 1; n <= 9; ++n) {
    const std::string level = std::to_string(n), size = std::to_string(heading[n - 1]);
    out += R"(<w:style w:type="paragraph" w:styleId="Heading)" + level + R"("><w:name w:val="heading )" + level +
           R"("/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:uiPriority w:val=")" + level +
           R"("/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:outlineLvl w:val=")" + std::to_string(n - 1) +
           R"("/></w:pPr><w:rPr><w:b/><w:color w:val="000000"/><w:sz w:val=")" + size + R"("/><w:szCs w:val=")" +
           size + R"("/></w:rPr></w:style>)";
  }
  return out +
         R"(<w:style w:type="paragraph" w:styleId="ListParagraph"><w:name w:val="List Paragraph"/><w:basedOn w:val="Normal"/></w:style><w:style w:type="paragraph" w:styleId="QuvQuote"><w:name w:val="QUV Quote"/><w:basedOn w:val="Normal"/><w:pPr><w:ind w:left="720" w:right="360"/></w:pPr><w:rPr><w:i/></w:rPr></w:style><w:style w:type="paragraph" w:styleId="QuvCode"><w:name w:val="QUV Code Block"/><w:basedOn w:val="Normal"/></w:style><w:style w:type="paragraph" w:styleId="QuvThematicBreak"><w:name w:val="QUV Thematic Break"/><w:basedOn w:val="Normal"/></w:style><w:style w:type="paragraph" w:styleId="FootnoteText"><w:name w:val="footnote text"/><w:basedOn w:val="Normal"/></w:style><w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/><w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style></w:styles>)";
}

// The section properties always close the body, after all paragraphs, even when the body is empty.
std::string document(std::string_view body, std::string_view section) {
  return decl(R"(<w:document xmlns:w=")" + std::string(kW) + R"(" xmlns:r=")" + std::string(kR) +
              R"("><w:body>)" + std::string(body) + "<w:sectPr>" + std::string(section) +
              "</w:sectPr></w:body></w:document>");
}

// The settings part of the default profile; with single margins the settings element is empty, as
// the typographic-grid test shows.
const std::string kMirrorSettings =
    decl(R"(<w:settings xmlns:w=")" + std::string(kW) +
         R"("><w:mirrorMargins/><w:evenAndOddHeaders w:val="false"/></w:settings>)");

// The title holds `&` to check escaping in core.xml; links a and c share one URL to check that a
// target gets one relationship; the footnote adds a footnotes part.
constexpr std::string_view kSource =
    "---\ntitle: A & B\n---\n# H\n\nx [a](https://e/?a&b)[^1] [b](https://f) [c](https://e/?a&b)\n\n"
    "[^1]: note\n";

// Checks the archive order and that every entry is deflated, then each part's exact bytes.
TEST(RenderDocx, HorizontalPackageEntryByEntry) {
  const auto entries = entries_of(render_docx(kSource));
  std::vector<std::string> names;
  for (const Entry& entry : entries) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;
  }
  // Order matters: later indices in this test rely on it, and ASSERT stops the test before
  // indexing a shorter list.
  ASSERT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                             "word/document.xml", "word/styles.xml", "word/settings.xml",
                                             "word/_rels/document.xml.rels", "word/footer1.xml",
                                             "word/footnotes.xml"}));
  // In the content types the footnotes override comes before the footer override, although the
  // footer entry precedes the footnotes entry in the archive.
  EXPECT_EQ(entries[0].bytes,
            content_types(override_part("word/footnotes.xml", "officedocument.wordprocessingml.footnotes") +
                          override_part("word/footer1.xml", "officedocument.wordprocessingml.footer")));
  EXPECT_EQ(entries[1].bytes,
            rels(relationship("rId1", "officeDocument", "word/document.xml") +
                 R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"));
  EXPECT_EQ(entries[2].bytes,
            decl(R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>A &amp; B</dc:title></cp:coreProperties>)"));
  const std::string footnote_ref =
      R"(<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="1"/></w:r>)";
  // Links a and c both use rId1 because their targets match; the footer reference gets rId3 after
  // the two hyperlink ids. The paragraph after the heading carries a first-line indent.
  EXPECT_EQ(entries[3].bytes,
            document(R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>)" + text_run("H") +
                         R"(</w:p><w:p><w:pPr><w:ind w:firstLine="200"/></w:pPr>)" + text_run("x ") +
                         R"(<w:hyperlink r:id="rId1">)" + text_run("a") + "</w:hyperlink>" + footnote_ref +
                         text_run(" ") + R"(<w:hyperlink r:id="rId2">)" + text_run("b") + "</w:hyperlink>" +
                         text_run(" ") + R"(<w:hyperlink r:id="rId1">)" + text_run("c") +
                         "</w:hyperlink></w:p>",
                     R"(<w:footerReference w:type="default" r:id="rId3"/><w:pgSz w:w="7200" w:h="10658"/><w:pgMar w:top="935" w:right="879" w:bottom="1020" w:left="1020" w:header="720" w:footer="720" w:gutter="0"/><w:pgNumType w:start="1"/><w:docGrid w:type="linesAndChars" w:linePitch="335"/>)"));
  EXPECT_EQ(entries[4].bytes, styles("Yu Mincho", 20, 335, true, {20, 20, 20, 20, 20, 20, 20, 20, 20}));
  EXPECT_EQ(entries[5].bytes, kMirrorSettings);
  // Relationship ids run in this order: hyperlinks first, then footer, styles, settings and
  // footnotes; with no hyperlinks the footer would be rId1.
  EXPECT_EQ(entries[6].bytes,
            rels(hyperlink(1, "https://e/?a&amp;b") + hyperlink(2, "https://f") +
                 relationship("rId3", "footer", "footer1.xml") + relationship("rId4", "styles", "styles.xml") +
                 relationship("rId5", "settings", "settings.xml") +
                 relationship("rId6", "footnotes", "footnotes.xml")));
  EXPECT_EQ(entries[7].bytes, page_number_part("ftr", "center", field(20, "PAGE")));
  // The separator and continuation-separator footnotes take ids -1 and 0, so the document's first
  // footnote is id 1.
  EXPECT_EQ(entries[8].bytes,
            decl(R"(<w:footnotes xmlns:w=")" + std::string(kW) + R"(" xmlns:r=")" + std::string(kR) +
                 R"("><w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote><w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote><w:footnote w:id="1"><w:p><w:pPr><w:pStyle w:val="FootnoteText"/></w:pPr><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r>)" +
                 text_run("note") + "</w:p></w:footnote></w:footnotes>"));
}

// A source of front matter only: the body holds just the section properties, with tbRl text
// direction, and the title falls back to "Untitled".
TEST(RenderDocx, VerticalPackageAndAnEmptyBody) {
  auto parts = parts_of(render_docx("---\nwriting-mode: vertical\nauthor: \"<me>\"\n---\n"));
  EXPECT_EQ(parts.size(), 8u);  // no footnotes part
  EXPECT_EQ(parts["word/document.xml"],
            document("", R"(<w:footerReference w:type="default" r:id="rId1"/><w:pgSz w:w="16838" w:h="11906"/><w:pgMar w:top="1753" w:right="1587" w:bottom="1753" w:left="1587" w:header="720" w:footer="720" w:gutter="0"/><w:pgNumType w:start="1"/><w:textDirection w:val="tbRl"/><w:docGrid w:type="linesAndChars" w:linePitch="455"/>)"));
  // Vertical writing gives 21 half-points (10.5 pt) for the body and every heading, and a line
  // pitch of 455 in both styles and grid.
  EXPECT_EQ(parts["word/styles.xml"], styles("Yu Mincho", 21, 455, true, {21, 21, 21, 21, 21, 21, 21, 21, 21}));
  // With no links or footnotes only footer, styles and settings are related, so they take rId1 to
  // rId3.
  EXPECT_EQ(parts["word/_rels/document.xml.rels"],
            rels(relationship("rId1", "footer", "footer1.xml") + relationship("rId2", "styles", "styles.xml") +
                 relationship("rId3", "settings", "settings.xml")));
  EXPECT_EQ(parts["[Content_Types].xml"],
            content_types(override_part("word/footer1.xml", "officedocument.wordprocessingml.footer")));
  // The author's angle brackets are escaped in dc:creator.
  EXPECT_EQ(parts["docProps/core.xml"],
            decl(R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Untitled</dc:title><dc:creator>&lt;me&gt;</dc:creator></cp:coreProperties>)"));
}

// Rendering must be deterministic: two renders of the same source give byte-identical archives.
TEST(RenderDocx, TheSameSourceGivesTheSameBytes) {
  const auto first = render_docx(kSource), second = render_docx(kSource);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
}

TEST(RenderDocx, LinksInFootnotesGetARelationshipsPartOfTheirOwn) {
  const auto entries = entries_of(render_docx("[a](https://a)[^1]\n\n[^1]: see [b](https://b) and [a](https://a)\n"));
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries[8].name, "word/footnotes.xml");
  EXPECT_NE(entries[8].bytes.find(R"(<w:hyperlink r:id="rId2">)"), std::string::npos);
  EXPECT_NE(entries[8].bytes.find(R"(<w:hyperlink r:id="rId1">)"), std::string::npos);
  EXPECT_EQ(entries[9].name, "word/_rels/footnotes.xml.rels");
  EXPECT_EQ(entries[9].bytes, rels(hyperlink(1, "https://a") + hyperlink(2, "https://b")));
  // The document part's relationships were numbered after the body's one link.
  EXPECT_NE(entries[6].bytes.find(relationship("rId2", "footer", "footer1.xml")), std::string::npos);
  // Without links in the footnotes there is no such part.
  EXPECT_EQ(entries_of(render_docx("[a](https://a)[^1]\n\n[^1]: b\n")).size(), 9u);
}

// An upright tate-chu-yoko takes an id after every warichu id of the document, the footnotes'
// warichu included, so the warichu groups keep the numbers 1, 2, ...
TEST(RenderDocx, UprightTcyIdsFollowTheWarichuIds) {
  // Two warichu groups (body, footnote) and three upright digit groups (two in the body, one in
  // the footnote), in vertical writing.
  auto parts = parts_of(render_docx(
      "---\nwriting-mode: vertical\n---\n[[warichu:a]]^12^[^1]\n\n^34^\n\n[^1]: [[warichu:b]]^56^\n"));
  const std::string& body = parts["word/document.xml"];
  const std::string& notes = parts["word/footnotes.xml"];
  for (std::string_view expected :
       {R"(<w:eastAsianLayout w:id="1" w:combine="1" w:combineBrackets="none"/>)",
        R"(<w:r><w:rPr><w:eastAsianLayout w:id="3" w:vert="1"/></w:rPr><w:t>12</w:t></w:r>)",
        R"(<w:r><w:rPr><w:eastAsianLayout w:id="4" w:vert="1"/></w:rPr><w:t>34</w:t></w:r>)"})
    EXPECT_NE(body.find(expected), std::string::npos) << expected;
  for (std::string_view expected :
       {R"(<w:eastAsianLayout w:id="2" w:combine="1" w:combineBrackets="none"/>)",
        R"(<w:r><w:rPr><w:eastAsianLayout w:id="5" w:vert="1"/></w:rPr><w:t>56</w:t></w:r>)"})
    EXPECT_NE(notes.find(expected), std::string::npos) << expected;
  // Horizontal writing sets the digits as an ordinary run.
  parts = parts_of(render_docx("^12^"));
  // In horizontal writing `^12^` is a plain text run with no eastAsianLayout at all.
  EXPECT_NE(parts["word/document.xml"].find(text_run("12")), std::string::npos);
  EXPECT_EQ(parts["word/document.xml"].find("eastAsianLayout"), std::string::npos);
}

// Characters that XML does not allow would make the parts not well-formed: each is written as
// U+FFFD wherever the document's text reaches a part.
TEST(RenderDocx, CharactersXmlForbidsBecomeTheReplacementCharacter) {
  // The control characters are placed in the title, author, a heading, a paragraph, a link URL and
  // a footnote, to reach every part that carries document text.
  auto parts = parts_of(render_docx(
      "---\ntitle: \"t\\x01\"\nauthor: \"a\\x02\"\n---\n# h\x03\n\np\x04[^1] [l](https://e/\x05)\n\n[^1]: n\x0B\n"));
  EXPECT_NE(parts["docProps/core.xml"].find("<dc:title>t\uFFFD</dc:title><dc:creator>a\uFFFD</dc:creator>"),
            std::string::npos);
  EXPECT_NE(parts["word/document.xml"].find(text_run("h\uFFFD")), std::string::npos);
  EXPECT_NE(parts["word/document.xml"].find(text_run("p\uFFFD")), std::string::npos);
  EXPECT_NE(parts["word/footnotes.xml"].find(text_run("n\uFFFD")), std::string::npos);
  // No part may keep any of the six raw characters, whichever part they reached.
  for (const auto& [name, bytes] : parts)
    EXPECT_EQ(bytes.find_first_of(std::string_view("\x01\x02\x03\x04\x05\x0B")), std::string::npos) << name;
}

// The default horizontal profile, changed by the test.
ResolvedExportProfile horizontal() {
  // Resolves the default profile from an empty configuration object with no second source.
  auto profile = resolve_export_profile(empty_object(), std::nullopt);
  EXPECT_TRUE(profile.ok());
  return *profile;
}

std::map<std::string, std::string> export_parts(const ResolvedExportProfile& profile,
                                                std::string_view source = "a") {
  // Parses without provenance and renders with the given profile, bypassing the profile resolution
  // that `render_docx` does.
  return parts_of(render_docx_document_with_profile(parse_document_without_provenance(source), profile));
}

// Each case sets a page-number position and format; a top position writes a header part, a bottom
// one a footer part, and the horizontal part sets the justification.
TEST(DocxWrite, PageNumberPositionsAndFormats) {
  struct Case {
    const char* position;
    const char* format;
    const char* part;
    const char* kind;
    const char* alignment;
    std::string runs;
  };
  // The dash format wraps the page field in em dashes with spaces; the fraction format is PAGE, "
  // / ", NUMPAGES.
  const std::vector<Case> cases = {
      {"top-left", "simple", "word/header1.xml", "hdr", "left", field(20, "PAGE")},
      {"bottom-right", "fraction", "word/footer1.xml", "ftr", "right",
       field(20, "PAGE") + text_run(" / ") + field(20, "NUMPAGES")},
      {"top-center", "dash", "word/header1.xml", "hdr", "center",
       text_run("— ") + field(20, "PAGE") + text_run(" —")},
  };
  for (const Case& c : cases) {
    ResolvedExportProfile profile = horizontal();
    profile.pagination.page_number_position = c.position;
    profile.pagination.page_number_format = c.format;
    auto parts = export_parts(profile);
    EXPECT_EQ(parts[c.part], page_number_part(c.kind, c.alignment, c.runs)) << c.position;
    const bool header = std::string_view(c.kind) == "hdr";
    // The header or footer reference is the first child of sectPr and takes rId1, since the source
    // "a" has no links.
    EXPECT_NE(parts["word/document.xml"].find(header ? R"(<w:sectPr><w:headerReference w:type="default" r:id="rId1"/>)"
                                                     : R"(<w:sectPr><w:footerReference w:type="default" r:id="rId1"/>)"),
              std::string::npos);
    EXPECT_EQ(parts["word/_rels/document.xml.rels"],
              rels(relationship("rId1", header ? "header" : "footer", header ? "header1.xml" : "footer1.xml") +
                   relationship("rId2", "styles", "styles.xml") + relationship("rId3", "settings", "settings.xml")));
    EXPECT_EQ(parts["[Content_Types].xml"],
              content_types(header ? override_part("word/header1.xml", "officedocument.wordprocessingml.header")
                                   : override_part("word/footer1.xml", "officedocument.wordprocessingml.footer")));
  }
}

// With page numbers off there is no header or footer part, so 7 parts remain, and sectPr carries
// no reference and no pgNumType.
TEST(DocxWrite, WithoutPageNumbers) {
  ResolvedExportProfile profile = horizontal();
  profile.pagination.page_numbers_enabled = false;
  auto parts = export_parts(profile, "[l](u)");
  EXPECT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts["word/document.xml"].substr(parts["word/document.xml"].find("<w:sectPr>")),
            R"(<w:sectPr><w:pgSz w:w="7200" w:h="10658"/><w:pgMar w:top="935" w:right="879" w:bottom="1020" w:left="1020" w:header="720" w:footer="720" w:gutter="0"/><w:docGrid w:type="linesAndChars" w:linePitch="335"/></w:sectPr></w:body></w:document>)");
  // The link keeps rId1 and styles and settings move down to rId2 and rId3 because no footer
  // relationship is written.
  EXPECT_EQ(parts["word/_rels/document.xml.rels"],
            rels(hyperlink(1, "u") + relationship("rId2", "styles", "styles.xml") +
                 relationship("rId3", "settings", "settings.xml")));
  EXPECT_EQ(parts["[Content_Types].xml"], content_types(""));
}

// 10.5 pt gives sz 21; typographic grid mode omits docGrid and turns off strict after-spacing;
// heading sizes then differ by level; single margins leave settings empty.
TEST(DocxWrite, TypographicGridLineSpacingAndSingleMargins) {
  ResolvedExportProfile profile = horizontal();
  profile.pagination.grid_mode = "typographic";
  profile.typesetting.font_size_pt = 10.5;
  profile.typesetting.line_spacing = 1.5;
  profile.layout.margin_mode = "single";
  auto parts = export_parts(profile);
  EXPECT_EQ(parts["word/styles.xml"], styles("Yu Mincho", 21, 315, false, {38, 33, 28, 25, 23, 21, 21, 21, 21}));
  EXPECT_EQ(parts["word/document.xml"].find("docGrid"), std::string::npos);
  EXPECT_EQ(parts["word/settings.xml"], decl(R"(<w:settings xmlns:w=")" + std::string(kW) + R"("/>)"));
}

TEST(DocxWrite, CharacterSpacingWhenCellsAreWiderThanTheFont) {
  ResolvedExportProfile profile = horizontal();
  profile.pagination.characters_per_line = 20;  // (127 − 2 × 18 mm) / 20 per cell at 10 pt
  profile.pagination.margin_left = profile.pagination.margin_right = 18;
  auto parts = export_parts(profile);
  // (91 / 20 / 25.4 × 72 − 10) × 4096 = 11868.7...
  EXPECT_NE(parts["word/document.xml"].find(R"(<w:docGrid w:type="linesAndChars" w:charSpace="11869" w:linePitch="335"/>)"),
            std::string::npos)
      << parts["word/document.xml"];
}

// A2, JIS-B2 and ISO-B0 are rejected in both orientations and A3 is accepted; an unknown size name
// gets a separate error.
TEST(DocxWrite, PageSizeLimits) {
  ResolvedExportProfile profile = horizontal();
  const Document empty = parse_document_without_provenance("");
  for (bool landscape : {false, true}) {
    profile.pagination.landscape = landscape;
    for (std::string_view size : {"A2", "JIS-B2", "ISO-B0"}) {
      profile.pagination.page_size = size;
      auto result = render_docx_document_with_profile(empty, profile);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "DOCX page size " + std::string(size) +
                                    " exceeds Word's 22-inch maximum page dimension");
    }
    profile.pagination.page_size = "A3";
    EXPECT_TRUE(render_docx_document_with_profile(empty, profile).ok());
  }
  // The landscape flag left true by the loop does not matter here, since the name itself is
  // unsupported.
  profile.pagination.page_size = "B9";
  auto unknown = render_docx_document_with_profile(empty, profile);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unsupported page size: B9");
}

// The 31-character limit applies to the first typeface only: 31 letters followed by ", serif"
// pass, 32 letters fail.
TEST(DocxWrite, TypefaceNameLimit) {
  ResolvedExportProfile profile = horizontal();
  const Document empty = parse_document_without_provenance("");
  profile.typesetting.font_family = std::string(31, 'a') + ", serif";
  EXPECT_TRUE(render_docx_document_with_profile(empty, profile).ok());
  profile.typesetting.font_family = "明" + std::string(30, 'a');  // 31 characters, 33 bytes
  EXPECT_TRUE(render_docx_document_with_profile(empty, profile).ok());
  profile.typesetting.font_family = std::string(32, 'a');
  auto result = render_docx_document_with_profile(empty, profile);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "DOCX fontFamily's first typeface must be at most 31 characters");
  // Quotes are stripped from the first typeface and its `&` is escaped in all three rFonts
  // attributes.
  profile.typesetting.font_family = "'A&B', serif";
  EXPECT_NE(export_parts(profile)["word/styles.xml"].find(R"(<w:rFonts w:ascii="A&amp;B" w:hAnsi="A&amp;B" w:eastAsia="A&amp;B"/>)"),
            std::string::npos);
}

// The first comma-separated entry is trimmed of whitespace, the ideographic space U+3000 included,
// then of quotes; spaces inside the quotes stay, and an empty or quote-only entry gives "serif".
TEST(FirstTypeface, TrimsWhitespaceThenQuotes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Yu Mincho, serif", "Yu Mincho"},
      {"'Hiragino Mincho ProN', serif", "Hiragino Mincho ProN"},
      {"\u3000\"' A B '\" , x", " A B "},
      {"   , serif", "serif"},
      {"\"\"", "serif"},
      {"", "serif"},
      {"Noto", "Noto"},
  };
  for (const auto& [family, face] : cases) EXPECT_EQ(docx::first_typeface(family), face) << family;
}

// Metadata passed to `core_properties` overrides the front-matter title; with empty metadata the
// numeric front-matter author writes no creator, and an apostrophe is escaped as &apos;.
TEST(CoreProperties, MetadataBeforeFrontMatter) {
  const Document document = parse_document_without_provenance("---\ntitle: F\nauthor: 3\n---\n");
  const std::string head =
      R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">)";
  EXPECT_EQ(docx::core_properties(document, Json::object()),
            decl(head + "<dc:title>F</dc:title></cp:coreProperties>"));
  EXPECT_EQ(docx::core_properties(document, Json{{"title", "M'"}, {"author", "W"}}),
            decl(head + "<dc:title>M&apos;</dc:title><dc:creator>W</dc:creator></cp:coreProperties>"));
}

}  // namespace
}  // namespace quv
