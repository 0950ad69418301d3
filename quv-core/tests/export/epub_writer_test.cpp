/*
 * Exercises the EPUB export end to end. Each test renders markdown source or a hand-built Document
 * into a ZIP string, reads it back with the test ZIP reader and compares parts byte for byte
 * against strings built from the shared fragments below. entries_of is the common gate: it checks
 * that the export succeeded and that XML parts are well-formed, then overwrites the one
 * clock-dependent value, the package document's modification time, so everything else can be
 * compared exactly. Parameterised suites cover metadata precedence, style sheet generation and
 * chapter body rewriting. Single tests cover archive headers, covers, errors and the helpers
 * css_value and rfc3339_utc.
 */
#include "export/epub_writer.h"

#include "operations.h"
#include "parse/comments/comments.h"
#include "parse/parse_driver.h"
#include "render/html_renderer.h"
#include "xml_test_check.h"
#include "zip_test_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace quv {
namespace {

using testing_zip::Entry;
using testing_zip::read_entries;

// entries_of writes this text in place of the modification time, and expected package documents
// contain it at the same spot.
constexpr std::string_view kModified = "MODIFIED";

// True for a time such as 2026-03-01T09:30:00Z.
bool is_rfc3339_utc(std::string_view time) {
  // Each '0' in the form matches any ASCII digit and every other character must match exactly, so
  // the form fixes the length at 20 and the positions of '-', 'T', ':' and the final 'Z'; a
  // numeric offset instead of 'Z' fails on length or on that last character.
  constexpr std::string_view form = "0000-00-00T00:00:00Z";
  if (time.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i)
    if (form[i] == '0' ? !std::isdigit(static_cast<unsigned char>(time[i])) : time[i] != form[i])
      return false;
  return true;
}

// The entries of an export, with the modification time in the package document replaced by
// kModified once its form is checked.
std::vector<Entry> entries_of(const Result<std::string>& archive) {
  // On failure the writer's message is reported and no entries are returned, so later name or size
  // assertions fail instead of reading a failed Result.
  EXPECT_TRUE(archive.ok()) << archive.error();
  if (!archive.ok()) return {};
  std::vector<Entry> entries = read_entries(*archive);
  // XML parts are checked before the time is rewritten, so the check sees the bytes the writer
  // produced.
  testing_xml::expect_well_formed_parts(entries);
  for (Entry& entry : entries) {
    if (entry.name != "OEBPS/package.opf") continue;
    constexpr std::string_view open = "<meta property=\"dcterms:modified\">";
    // If the opening tag is absent, at is npos and a find starting at npos also yields npos, so
    // the single test below covers both tags being missing.
    const size_t at = entry.bytes.find(open);
    const size_t end = entry.bytes.find("</meta>", at);
    if (at == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << entry.bytes;
      continue;
    }
    // start to end is exactly the time text between the opening tag and the first "</meta>" after
    // it.
    const size_t start = at + open.size();
    EXPECT_TRUE(is_rfc3339_utc(std::string_view(entry.bytes).substr(start, end - start)))
        << entry.bytes;
    // Only the first dcterms:modified element is replaced; any second one would keep its time and
    // show up in the byte comparison.
    entry.bytes.replace(start, end - start, kModified);
  }
  return entries;
}

std::string file_of(const std::vector<Entry>& entries, std::string_view name) {
  for (const Entry& entry : entries)
    if (entry.name == name) return entry.bytes;
  // A missing part yields this marker rather than an empty string, so an equality check fails with
  // a message naming the absent part.
  return "!missing " + std::string(name);
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

Document document_of(std::string_view source) {
  // The same filtered tree goes both to profile_of and to the writer, so the front matter the
  // profile reads matches what is rendered.
  Document document = parse_document_without_provenance(source);
  filter_nodes(document.children);
  return document;
}

ResolvedExportProfile profile_of(const Document& document) {
  Result<ResolvedExportProfile> profile = default_profile_for_document(document);
  EXPECT_TRUE(profile.ok());
  // On failure the test is already marked failed; a default-constructed profile lets it go on and
  // report further differences.
  return profile.ok() ? *profile : ResolvedExportProfile{};
}

// Expected XHTML for every content page: navigation, cover and chapters. lang fills both xml:lang
// and lang, and lang and title are inserted raw, so callers pass already escaped text such as
// "&quot;T&quot;".
std::string page(std::string_view lang, std::string_view title, std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html><html "
         "xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
         "xml:lang=\"" + std::string(lang) + "\" lang=\"" + std::string(lang) +
         "\"><head><meta charset=\"UTF-8\"/><title>" + std::string(title) +
         "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head><body>" +
         std::string(body) + "</body></html>";
}

// Container document that points readers at OEBPS/package.opf; the writer must emit it byte for
// byte.
constexpr std::string_view kContainer =
    "<?xml version=\"1.0\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
    "full-path=\"OEBPS/package.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
    "</container>";

// Opening of every package document up to the first metadata child; EpubMetadata slices the
// package document right after this prefix. unique-identifier names the dc:identifier whose id is
// "book-id".
constexpr std::string_view kPackageHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
    "version=\"3.0\" unique-identifier=\"book-id\"><metadata "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";

// Start of every manifest: the navigation document and the style sheet come first, then any cover
// items, then the chapters.
constexpr std::string_view kManifestHead =
    "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
    "properties=\"nav\"/><item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>";

TEST(EpubWriter, SmallDocumentFileByFile) {
  // "a" has no front matter and no heading, so defaults appear throughout: language ja, title
  // Untitled, identifier urn:quv:document and one chapter.
  const std::vector<Entry> entries = entries_of(render_epub("a"));
  ASSERT_EQ(names_of(entries),
            (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/style.css",
                                      "OEBPS/nav.xhtml", "OEBPS/chapter-1.xhtml",
                                      "OEBPS/package.opf"}));
  // The mimetype part is first and stored uncompressed, as EPUB readers expect; every later part
  // is deflated.
  EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << i;
  EXPECT_EQ(entries[0].bytes, "application/epub+zip");
  EXPECT_EQ(entries[1].bytes, kContainer);
  // Pins the container at 221 bytes, so any edit to the literal itself is noticed.
  EXPECT_EQ(kContainer.size(), 221u);
  // The default profile's family, 10pt size, 1.8 line height and one em indent, followed by
  // BASE_CSS unchanged.
  EXPECT_EQ(entries[2].bytes,
            "body{font-family:Yu Mincho, Hiragino Mincho ProN, Noto Serif JP, serif;"
            "font-size:10pt;line-height:1.8;margin:1em}p{text-indent:1em;margin:.3em 0}" +
                std::string(BASE_CSS));
  // A chapter without a heading gets the numbered label "Chapter 1".
  EXPECT_EQ(entries[3].bytes,
            page("ja", "Contents",
                 "<nav epub:type=\"toc\" id=\"toc\"><ol><li><a href=\"chapter-1.xhtml\">Chapter "
                 "1</a></li></ol></nav>"));
  EXPECT_EQ(entries[4].bytes, page("ja", "Untitled", "<p>a</p>"));
  EXPECT_EQ(entries[5].bytes,
            std::string(kPackageHead) +
                "<dc:identifier id=\"book-id\">urn:quv:document</dc:identifier><dc:title>Untitled"
                "</dc:title><dc:language>ja</dc:language><meta property=\"dcterms:modified\">" +
                std::string(kModified) + "</meta></metadata>" + std::string(kManifestHead) +
                "<item id=\"chapter-1\" href=\"chapter-1.xhtml\" "
                "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref "
                "idref=\"chapter-1\"/></spine></package>");
}

// Characters that XML does not allow would make the pages and the package document not
// well-formed: each is written as U+FFFD wherever the document's text reaches them.
TEST(EpubWriter, CharactersXmlForbidsBecomeTheReplacementCharacter) {
  // Forbidden characters arrive two ways: as escapes inside the double-quoted title and author of
  // the front matter, and as raw bytes in the heading and the paragraph. Each route must end in
  // U+FFFD.
  const std::vector<Entry> entries =
      entries_of(render_epub("---\ntitle: \"t\\x01\"\nauthor: \"a\\x02\"\n---\n# h\x03\n\np\x04\xEF\xBF\xBE\n"));
  EXPECT_EQ(file_of(entries, "OEBPS/nav.xhtml"),
            page("ja", "Contents",
                 "<nav epub:type=\"toc\" id=\"toc\"><ol><li><a href=\"chapter-1.xhtml\">h\uFFFD</a></li></ol></nav>"));
  // The chapter's page title is its heading, not the front matter title. The paragraph's two
  // trailing forbidden characters give two replacement characters.
  EXPECT_EQ(file_of(entries, "OEBPS/chapter-1.xhtml"), page("ja", "h\uFFFD", "<h1>h\uFFFD</h1><p>p\uFFFD\uFFFD</p>"));
  const std::string opf = file_of(entries, "OEBPS/package.opf");
  // The creator follows the language, which pins the order of the metadata elements as well as
  // their escaping.
  EXPECT_NE(opf.find("<dc:title>t\uFFFD</dc:title><dc:language>ja</dc:language><dc:creator>a\uFFFD</dc:creator>"),
            std::string::npos)
      << opf;
}

TEST(EpubWriter, EntryHeadersAreFixed) {
  const Result<std::string> archive = render_epub("a");
  ASSERT_TRUE(archive.ok());
  // Reads the local header of each entry first, then each central directory entry.
  for (bool central : {false, true}) {
    const auto headers = testing_zip::header_fields(*archive, central);
    // One header per part of the six-part export of "a".
    ASSERT_EQ(headers.size(), 6u);
    for (const auto& header : headers) {
      // Zero time and date 33 are the earliest DOS timestamp: a date packs (year − 1980) << 9 |
      // month << 5 | day, so 0 << 9 | 1 << 5 | 1 = 33. With fixed times and no extra fields, the
      // archive bytes do not depend on the clock or the file system.
      EXPECT_EQ(header.time, 0u);
      EXPECT_EQ(header.date, 33u);  // 1980-01-01
      EXPECT_EQ(header.extra_length, 0u);
      if (central) {
        // The Unix mode sits in the high 16 bits of the external attributes, hence the shift by
        // 16.
        EXPECT_EQ(header.external_attributes, 0100644u << 16);  // a regular file, mode 644
      }
    }
  }
}

// Two exports differ at most in the modification time.
TEST(EpubWriter, DeterministicBesideTheTime) {
  // A footnote, a second heading and an image exercise more of the writer. The image reference
  // adds no entry, so the five fixed parts plus two chapters give seven.
  const std::string source = "---\ntitle: T\n---\n# A\n\nx[^1]\n\n[^1]: n\n\n# B\n\n![p](q.png)";
  const std::vector<Entry> first = entries_of(render_epub(source));
  const std::vector<Entry> second = entries_of(render_epub(source));
  ASSERT_EQ(first.size(), 7u);
  ASSERT_EQ(second.size(), first.size());
  // Names and bytes must match pairwise, which also fixes the entry order between runs.
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].name, second[i].name);
    EXPECT_EQ(first[i].bytes, second[i].bytes) << first[i].name;
  }
}

TEST(EpubWriter, MetadataFromFrontMatter) {
  // The front matter carries both lang and language; only lang is read, so the language is en.
  // writing-mode vertical makes the spine run right to left and adds vertical writing to the style
  // sheet.
  const std::vector<Entry> entries = entries_of(render_epub(
      "---\ntitle: A & B\nauthor: <Au>\npublisher: P\ndate: \"2024-01-02\"\nlang: en\n"
      "language: fr\nidentifier: urn:x\nwriting-mode: vertical\n---\nx"));
  const std::string opf = file_of(entries, "OEBPS/package.opf");
  EXPECT_EQ(opf,
            std::string(kPackageHead) +
                "<dc:identifier id=\"book-id\">urn:x</dc:identifier><dc:title>A &amp; B</dc:title>"
                "<dc:language>en</dc:language><dc:creator>&lt;Au&gt;</dc:creator><dc:publisher>P"
                "</dc:publisher><dc:date>2024-01-02</dc:date><meta property=\"dcterms:modified\">" +
                std::string(kModified) + "</meta></metadata>" + std::string(kManifestHead) +
                "<item id=\"chapter-1\" href=\"chapter-1.xhtml\" "
                "media-type=\"application/xhtml+xml\"/></manifest><spine "
                "page-progression-direction=\"rtl\"><itemref idref=\"chapter-1\"/></spine>"
                "</package>");
  // The front matter title becomes the page title of a chapter with no heading, with its ampersand
  // escaped.
  EXPECT_EQ(file_of(entries, "OEBPS/chapter-1.xhtml"), page("en", "A &amp; B", "<p>x</p>"));
  // The expected page is cut at its "</body>", and its body is just "<nav ", so only the head and
  // the start of the nav element are compared, not the table of contents.
  const std::string nav_head = page("en", "Contents", "<nav ");
  EXPECT_EQ(file_of(entries, "OEBPS/nav.xhtml").substr(0, nav_head.find("</body>")),
            nav_head.substr(0, nav_head.find("</body>")));
  // Vertical writing inserts the writing-mode declarations between the font size and the line
  // height.
  EXPECT_NE(file_of(entries, "OEBPS/style.css")
                .find("pt;writing-mode:vertical-rl;-webkit-writing-mode:vertical-rl;"
                      "text-orientation:mixed;line-height:"),
            std::string::npos);
}

// One metadata case: front matter source, the JSON placed in the profile's metadata, and the
// expected dc elements.
struct MetadataCase {
  const char* name;
  std::string_view source;
  std::string_view metadata;  // the profile's metadata object
  std::string_view expected;  // the package document's metadata up to dcterms:modified
};

class EpubMetadata : public testing::TestWithParam<MetadataCase> {};

// Front matter reaches the writer through the document and profile values through
// profile.metadata, which replaces whatever profile_of derived.
TEST_P(EpubMetadata, ProfileThenFrontMatterThenDefault) {
  const Document document = document_of(GetParam().source);
  ResolvedExportProfile profile = profile_of(document);
  profile.metadata = Json::parse(GetParam().metadata);
  const std::string opf = file_of(
      entries_of(render_epub_document_with_profile(document, profile, nullptr)), "OEBPS/package.opf");
  // The compared slice runs from the end of kPackageHead to the first "<meta ", the
  // dcterms:modified element, so it holds exactly the dc elements.
  const size_t head = kPackageHead.size();
  EXPECT_EQ(opf.substr(head, opf.find("<meta ") - head), GetParam().expected);
}

// ProfileFirst shows each profile value winning over the front matter. The next two show the
// sources spell the language key differently: lang in front matter, language in the profile. The
// other spelling is ignored in each.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpubMetadata,
    testing::Values(
        MetadataCase{"ProfileFirst",
                     "---\ntitle: F\nlang: en\nauthor: FA\n---\nx",
                     R"({"title":"P","language":"de","identifier":"id","author":"A","publisher":"Pub","date":"D"})",
                     "<dc:identifier id=\"book-id\">id</dc:identifier><dc:title>P</dc:title>"
                     "<dc:language>de</dc:language><dc:creator>A</dc:creator><dc:publisher>Pub"
                     "</dc:publisher><dc:date>D</dc:date>"},
        MetadataCase{"FrontMatterLanguageKeyNotRead", "---\nlanguage: fr\n---\nx", "{}",
                     "<dc:identifier id=\"book-id\">urn:quv:document</dc:identifier><dc:title>"
                     "Untitled</dc:title><dc:language>ja</dc:language>"},
        MetadataCase{"ProfileLangKeyNotRead", "x", R"({"lang":"en"})",
                     "<dc:identifier id=\"book-id\">urn:quv:document</dc:identifier><dc:title>"
                     "Untitled</dc:title><dc:language>ja</dc:language>"},
        // A first entry that is not a string makes the key absent.
        MetadataCase{"NonStringFirstEntry", "---\ntitle: [1]\ntitle: B\nauthor: 3\n---\nx", "{}",
                     "<dc:identifier id=\"book-id\">urn:quv:document</dc:identifier><dc:title>"
                     "Untitled</dc:title><dc:language>ja</dc:language>"},
        // An empty string is a value, except for the title, which a publication must have.
        MetadataCase{"EmptyStringsCount", "---\ntitle: \"\"\nauthor: \"\"\n---\nx", R"({"language":""})",
                     "<dc:identifier id=\"book-id\">urn:quv:document</dc:identifier><dc:title>"
                     "Untitled</dc:title><dc:language></dc:language><dc:creator></dc:creator>"},
        MetadataCase{"EmptyProfileTitleFallsBackToFrontMatter", "---\ntitle: F\n---\nx", R"({"title":""})",
                     "<dc:identifier id=\"book-id\">urn:quv:document</dc:identifier><dc:title>"
                     "F</dc:title><dc:language>ja</dc:language>"},
        MetadataCase{"EmptyTitlesFallBackToUntitled", "---\ntitle: ''\n---\nx", R"({"title":""})",
                     "<dc:identifier id=\"book-id\">urn:quv:document</dc:identifier><dc:title>"
                     "Untitled</dc:title><dc:language>ja</dc:language>"}),
    [](const testing::TestParamInfo<MetadataCase>& info) { return std::string(info.param.name); });

// Typesetting values are given positionally: line spacing, writing mode, font family, font size,
// text indent and full-width space indent, matching the style sheet each case expects.
struct StyleCase {
  const char* name;
  ResolvedTypesetting typesetting;
  std::string_view head;  // the style sheet before BASE_CSS
};

class EpubStyleSheet : public testing::TestWithParam<StyleCase> {};

// Only the typesetting is replaced; the rest of the profile stays as profile_of built it.
TEST_P(EpubStyleSheet, FromTheTypesetting) {
  const Document document = document_of("x");
  ResolvedExportProfile profile = profile_of(document);
  profile.typesetting = GetParam().typesetting;
  EXPECT_EQ(file_of(entries_of(render_epub_document_with_profile(document, profile, nullptr)),
                    "OEBPS/style.css"),
            std::string(GetParam().head) + std::string(BASE_CSS));
}

// "Vertical" with a capital V stays horizontal. The family loses ; { } < > but keeps its spaces,
// so " M;i{n}c<h>o " becomes " Mincho ". ";{ }" leaves a single space, which counts as empty and
// gives serif. With the full-width space indent on, --quv-fullwidth-space-indent is declared
// before text-indent.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpubStyleSheet,
    testing::Values(
        StyleCase{"Defaults", {std::nullopt, "horizontal", "A", 10.5, 1, false},
                  "body{font-family:A;font-size:10.5pt;line-height:1.8;margin:1em}"
                  "p{text-indent:1em;margin:.3em 0}"},
        StyleCase{"VerticalWithIndentProperty", {1.25, "vertical", " M;i{n}c<h>o ", 12, 0, true},
                  "body{font-family: Mincho ;font-size:12pt;writing-mode:vertical-rl;"
                  "-webkit-writing-mode:vertical-rl;text-orientation:mixed;line-height:1.25;"
                  "margin:1em}p{--quv-fullwidth-space-indent:1;text-indent:0em;margin:.3em 0}"},
        StyleCase{"OnlyRemovedCharactersGiveSerif", {2, "Vertical", ";{ }", 9.75, 0.5, false},
                  "body{font-family:serif;font-size:9.75pt;line-height:2;margin:1em}"
                  "p{text-indent:0.5em;margin:.3em 0}"},
        StyleCase{"EmptyFamilyGivesSerif", {std::nullopt, "horizontal", "", 10, 2, false},
                  "body{font-family:serif;font-size:10pt;line-height:1.8;margin:1em}"
                  "p{text-indent:2em;margin:.3em 0}"}),
    [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

TEST(EpubWriter, ChaptersNavigationAndPageTitles) {
  // Text before the first heading forms chapter 1, each h1 starts a chapter, and [[pagebreak]]
  // starts chapter 4, which has no heading.
  const std::vector<Entry> entries = entries_of(render_epub(
      "---\ntitle: Book\n---\nintro\n\n# \xE3\x80\x80\n\nx\n\n# <A&B>\n\ny\n\n[[pagebreak]]\n\nz"));
  ASSERT_EQ(names_of(entries),
            (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/style.css",
                                      "OEBPS/nav.xhtml", "OEBPS/chapter-1.xhtml",
                                      "OEBPS/chapter-2.xhtml", "OEBPS/chapter-3.xhtml",
                                      "OEBPS/chapter-4.xhtml", "OEBPS/package.opf"}));
  // A heading of only white space, or no heading, gets the label "Chapter N"; a heading with
  // markup characters is escaped in its label.
  EXPECT_EQ(file_of(entries, "OEBPS/nav.xhtml"),
            page("ja", "Contents",
                 "<nav epub:type=\"toc\" id=\"toc\"><ol>"
                 "<li><a href=\"chapter-1.xhtml\">Chapter 1</a></li>"
                 "<li><a href=\"chapter-2.xhtml\">Chapter 2</a></li>"
                 "<li><a href=\"chapter-3.xhtml\">&lt;A&amp;B&gt;</a></li>"
                 "<li><a href=\"chapter-4.xhtml\">Chapter 4</a></li></ol></nav>"));
  EXPECT_EQ(file_of(entries, "OEBPS/chapter-1.xhtml"), page("ja", "Book", "<p>intro</p>"));
  // A title of only white space is still the page title.
  EXPECT_EQ(file_of(entries, "OEBPS/chapter-2.xhtml"),
            page("ja", "\xE3\x80\x80", "<h1>\xE3\x80\x80</h1><p>x</p>"));
  EXPECT_EQ(file_of(entries, "OEBPS/chapter-3.xhtml"),
            page("ja", "&lt;A&amp;B&gt;", "<h1>&lt;A&amp;B&gt;</h1><p>y</p>"));
  // A chapter without a heading takes the document title, "Book", as its page title.
  EXPECT_EQ(file_of(entries, "OEBPS/chapter-4.xhtml"), page("ja", "Book", "<p>z</p>"));
  const std::string opf = file_of(entries, "OEBPS/package.opf");
  // Chapters follow the fixed manifest items and appear in order in the spine. Horizontal writing
  // leaves out page-progression-direction.
  EXPECT_NE(opf.find("<item id=\"chapter-4\" href=\"chapter-4.xhtml\" "
                     "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref "
                     "idref=\"chapter-1\"/><itemref idref=\"chapter-2\"/><itemref "
                     "idref=\"chapter-3\"/><itemref idref=\"chapter-4\"/></spine>"),
            std::string::npos)
      << opf;
}

struct BodyCase {
  const char* name;
  std::string_view source;
  std::string_view body;
};

class EpubChapterBody : public testing::TestWithParam<BodyCase> {};

// Each source forms one untitled chapter, so only the body differs between cases.
TEST_P(EpubChapterBody, RewrittenForXhtml) {
  EXPECT_EQ(file_of(entries_of(render_epub(GetParam().source)), "OEBPS/chapter-1.xhtml"),
            page("ja", "Untitled", GetParam().body));
}

// Images are not embedded: each becomes a fallback span with alt text and URL, with quotes, '&'
// and '>' escaped. Hard breaks get a class, and void elements close XHTML-style. In the warichu
// case the source attribute records byte spans: "[[warichu:" is 10 bytes, so x spans 10–11 and
// "[[br]]" spans 11–17.
INSTANTIATE_TEST_SUITE_P(
    Cases, EpubChapterBody,
    testing::Values(
        BodyCase{"Image", "a ![alt text](pic.png) b ![](x.png?a=1&b=\">\")",
                 "<p>a <span class=\"quv-image-fallback\">Image: alt text (pic.png)</span> b "
                 "<span class=\"quv-image-fallback\">Image:  (x.png?a=1&amp;b=&quot;&gt;&quot;)</span></p>"},
        BodyCase{"ThematicBreakAndHardBreak", "a\\\nb\n\n***",
                 "<p>a<br class=\"quv-break\"/>b</p><hr/>"},
        BodyCase{"WarichuHardBreak", "[[warichu:x[[br]]]]",
                 "<p><span class=\"quv-warichu\" style=\"font-size:.5em;line-height:1\" "
                 "data-quv-warichu-source=\"[{&quot;span&quot;:{&quot;endByte&quot;:11,&quot;"
                 "startByte&quot;:10},&quot;type&quot;:&quot;text&quot;,&quot;value&quot;:&quot;"
                 "x&quot;},{&quot;span&quot;:{&quot;endByte&quot;:17,&quot;startByte&quot;:11},"
                 "&quot;type&quot;:&quot;break&quot;}]\"><span class=\"quv-warichu-fragment\" "
                 "style=\"display:inline-flex;flex-direction:column;vertical-align:middle;"
                 "text-align:start\"><span class=\"quv-warichu-line\" style=\"display:block;"
                 "white-space:nowrap;min-block-size:1em\">x</span><span class=\"quv-warichu-line\" "
                 "style=\"display:block;white-space:nowrap;min-block-size:1em\"></span></span><br/>"
                 "</span></p>"},
        // Markup-like text is escaped by the HTML renderer and stays as it is.
        BodyCase{"EscapedMarkupText", "`<img src=\"a\" alt=\"b\"><br><hr>`",
                 "<p><code>&lt;img src=&quot;a&quot; alt=&quot;b&quot;&gt;&lt;br&gt;&lt;hr&gt;"
                 "</code></p>"}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// A page far larger than one piece of the archive's entry is rewritten the same throughout,
// with the rewrites on both sides of every piece boundary.
TEST(EpubWriter, LargePageRewrittenThroughout) {
  // Each repetition adds a paragraph holding a control byte, an image and a trailing multi-byte
  // character, all rewritten as the expected body shows, then a thematic break. At 72 expected
  // body bytes per repetition, 6000 of them make about 432,000 bytes.
  std::string source, body;
  for (int n = 0; n < 6000; ++n) {
    source += "a\x01 ![i](u)\xEF\xBF\xBF\n\n***\n\n";
    body += "<p>a\uFFFD <span class=\"quv-image-fallback\">Image: i (u)</span>\uFFFD</p><hr/>";
  }
  EXPECT_EQ(file_of(entries_of(render_epub(source)), "OEBPS/chapter-1.xhtml"), page("ja", "Untitled", body));
}

// Image tags of hand-built trees: an alt text missing from the tag keeps it.
TEST(EpubWriter, ImageTagsOfHandBuiltNodes) {
  // A tree built straight from JSON can give image nodes without url or alt; a missing member
  // prints as empty text.
  Document document;
  document.children = Json::parse(R"([{"type":"paragraph","children":[
    {"type":"image","url":"u"},{"type":"image","alt":"only"}]}])").get<Json::array_t>();
  const std::string chapter =
      file_of(entries_of(render_epub_document_with_profile(document, profile_of(document), nullptr)),
              "OEBPS/chapter-1.xhtml");
  EXPECT_EQ(chapter, page("ja", "Untitled",
                          "<p><span class=\"quv-image-fallback\">Image:  (u)</span>"
                          "<span class=\"quv-image-fallback\">Image: only ()</span></p>"));
}

struct CoverCase {
  const char* media_type;
  const char* extension;
};

class EpubCoverImage : public testing::TestWithParam<CoverCase> {};

TEST_P(EpubCoverImage, PageManifestAndSpine) {
  const Document document = document_of("---\ntitle: \"\\\"T\\\"\"\n---\nx");
  // The length 10 is given explicitly so the embedded NUL byte and what follows it stay in the
  // cover bytes, which must arrive unchanged.
  const EpubCover cover{std::string("\x89PNG\0bytes", 10), GetParam().media_type};
  const std::vector<Entry> entries =
      entries_of(render_epub_document_with_profile(document, profile_of(document), &cover));
  const std::string ext = GetParam().extension;
  // The image and its page sit between the navigation and the first chapter, and the image file's
  // name takes the extension for its media type.
  ASSERT_EQ(names_of(entries),
            (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/style.css",
                                      "OEBPS/nav.xhtml", "OEBPS/cover." + ext, "OEBPS/cover.xhtml",
                                      "OEBPS/chapter-1.xhtml", "OEBPS/package.opf"}));
  EXPECT_EQ(entries[4].bytes, cover.bytes);
  EXPECT_EQ(entries[4].method, ZIP_CM_DEFLATE);
  // The cover page uses the front matter title, whose double quotes are escaped in both the page
  // title and the alt attribute.
  EXPECT_EQ(entries[5].bytes,
            page("ja", "&quot;T&quot;", "<img src=\"cover." + ext + "\" alt=\"&quot;T&quot;\"/>"));
  const std::string opf = entries[7].bytes;
  // The image carries the cover-image property, and the cover page leads the spine ahead of
  // chapter 1.
  EXPECT_NE(opf.find(std::string(kManifestHead) + "<item id=\"cover-image\" href=\"cover." + ext +
                     "\" media-type=\"" + GetParam().media_type +
                     "\" properties=\"cover-image\"/><item id=\"cover\" href=\"cover.xhtml\" "
                     "media-type=\"application/xhtml+xml\"/><item id=\"chapter-1\" "
                     "href=\"chapter-1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                     "<spine><itemref idref=\"cover\"/><itemref idref=\"chapter-1\"/></spine>"),
            std::string::npos)
      << opf;
}

INSTANTIATE_TEST_SUITE_P(Cases, EpubCoverImage,
                         testing::Values(CoverCase{"image/png", "png"},
                                         CoverCase{"image/jpeg", "jpg"}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(EpubWriter, Errors) {
  const Document document = document_of("x");
  const ResolvedExportProfile profile = profile_of(document);
  // Only the exact strings image/png and image/jpeg pass. Another type, upper case, the jpg
  // spelling and an empty string all fail with the same message.
  for (const char* media_type : {"image/gif", "image/PNG", "image/jpg", ""}) {
    const EpubCover cover{"b", media_type};
    const Result<std::string> archive = render_epub_document_with_profile(document, profile, &cover);
    ASSERT_FALSE(archive.ok()) << media_type;
    EXPECT_EQ(archive.error(), "EPUB cover must be image/png or image/jpeg");
  }
  // A ZIP error ends the export with the writer's message.
  ZipWriter zip;
  // Finishing the writer first makes any later write fail, and write_epub_document_with_profile
  // must pass that message on unchanged.
  ASSERT_TRUE(zip.finish().ok());
  const Result<std::monostate> written =
      write_epub_document_with_profile(zip, document, profile, nullptr);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "ZIP archive is already finished");
}

TEST(EpubWriter, ModificationTimeForm) {
  // Inputs are seconds from the Unix epoch, as 0 shows. 253402300799 is the last second whose year
  // fits four digits, and one second more is refused.
  EXPECT_EQ(*rfc3339_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(*rfc3339_utc(1772357400), "2026-03-01T09:30:00Z");
  EXPECT_EQ(*rfc3339_utc(253402300799), "9999-12-31T23:59:59Z");
  const Result<std::string> beyond = rfc3339_utc(253402300800);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "the current time is not representable as an RFC 3339 date");
}

TEST(EpubWriter, CssValueRemovesDeclarationBreakers) {
  // Only ; < > { } are removed: quotes and spaces stay, and a value made of those characters alone
  // becomes empty.
  EXPECT_EQ(css_value("a;b<c>d{e}f \"g\""), "abcdef \"g\"");
  EXPECT_EQ(css_value(";<>{}"), "");
}

}  // namespace
}  // namespace quv
