/*
 * Exercises the block-marker stage one function at a time, on hand-built inputs rather than a full
 * parse. split_lines and precheck_requires_literal_fallback decide from raw lines whether the
 * source must be projected as literal text. pending_block and marker_prepass read marker lines and
 * blank them out in a copy of equal length, so byte offsets into the original still hold.
 * insert_markers then places the recorded markers among already parsed top-level nodes by those
 * offsets. literal_fallback_document and document_diagnostics cover the result of the fallback and
 * the version warning read from front matter.
 */
#include "ir/json_writer.h"
#include "parse/block_markers.h"

#include <gtest/gtest.h>

namespace quv {
namespace {

// Each line keeps the byte offset of its first character, and CR LF, LF and a lone CR all end a
// line. Tracing "a\r\nbb\n\nc\r" gives "a" at 0, "bb" at 3, an empty line at 6 and "c" at 7. A
// final line end opens no further line, so "x\n" gives one line and "" gives none.
TEST(SplitLines, DropsLineEndsAndKeepsOffsets) {
  auto lines = split_lines("a\r\nbb\n\nc\r");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "a");
  EXPECT_EQ(lines[1].offset, 3u);
  EXPECT_EQ(lines[1].text, "bb");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[3].offset, 7u);
  EXPECT_EQ(lines[3].text, "c");
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_lines("x\n").size(), 1u);
}

// Runs the precheck on the same line split the parser makes, so each case below can be written as
// plain source.
bool fallback(std::string_view text) {
  auto lines = split_lines(text);
  return precheck_requires_literal_fallback(lines);
}

// Front matter at byte 0 never forces the fallback, whatever it holds. A later candidate forces it
// only when all of these hold: it opens with a bare "---" line (not "--- "), another such line
// closes it, it lies outside any code fence, and it holds a key line. A key line has a non-empty
// name such as "a" or "foo_b-1", with no leading blank and no inner space, followed by a colon. So
// "x\n---\n---\n" and "foo bar: 1" stay false, while a second block right after valid front matter
// is true.
TEST(Precheck, DecidesTheLiteralFallback) {
  struct Case {
    const char* text;
    bool fallback;
  };
  const Case cases[] = {
      {"---\ntitle: A\n---\nbody\n", false},
      {"\n---\ntitle: A\n---\nbody\n", true},
      {"intro\n---\nnote: later\n---\n", true},
      {"---\n- item\n---\n", false},
      {"```\n---\ntitle: A\n---\n```\n", false},
      {"~~~~\n---\na: 1\n---\n~~~\n", false},  // a shorter run does not close the fence
      {"~~~\nx\n~~~\n---\na: 1\n---\n", true},
      {"``` a`b\n---\na: 1\n---\n", true},  // a backtick run with a later backtick opens nothing
      {"    ```\n---\na: 1\n---\n", true},  // indented four spaces: no fence
      {"---\na: 1\n---\n---\nb: 2\n---\n", true},
      {"---\n---\n---\na: 1\n---\n", true},  // the closing line opens the next candidate
      {"x\n---\n---\n", false},
      {"x\n---\n a: 1\n---\n", false},   // leading space: not a key line
      {"x\n---\n: 1\n---\n", false},     // nothing before the colon
      {"x\n---\nfoo bar: 1\n---\n", false},
      {"x\n---\nfoo_b-1: 1\n---\n", true},
      {"x\n---\na: 1\n", false},  // no closing line
      {"x\n--- \na: 1\n---\n", false},
  };
  // The cases have no names, so the source itself is printed on failure.
  for (const Case& c : cases) EXPECT_EQ(fallback(c.text), c.fallback) << c.text;
}

// pending_block accepts an indent or bottom marker with blanks around it. Its amount must be plain
// decimal digits with no sign and no leading zero, from 1 up to 4294967295, the largest uint32_t;
// one more is refused rather than wrapped. A bare [[bottom]] gives amount 0. An explicit 0, a bare
// [[indent]], an empty amount or a blank before the colon give nothing.
TEST(PendingBlock, ReadsIndentAndBottomAmounts) {
  struct Case {
    const char* content;
    std::optional<MarkerVariant> variant;
    uint32_t amount;
  };
  const Case cases[] = {
      {"[[indent:2]]", MarkerVariant::Indent, 2},
      {" [[bottom:10]]\t", MarkerVariant::Bottom, 10},
      {"[[bottom]]", MarkerVariant::Bottom, 0},
      {"[[indent:4294967295]]", MarkerVariant::Indent, 4294967295u},
      {"[[indent:4294967296]]", std::nullopt, 0},
      {"[[indent:0]]", std::nullopt, 0},
      {"[[indent:02]]", std::nullopt, 0},
      {"[[indent:+2]]", std::nullopt, 0},
      {"[[indent:]]", std::nullopt, 0},
      {"[[indent :2]]", std::nullopt, 0},
      {"[[bottom:0]]", std::nullopt, 0},
      {"[[indent]]", std::nullopt, 0},
      {"[[margin:2]]", std::nullopt, 0},
      {"[[indent:2x]]", std::nullopt, 0},
      {"[[]]", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto got = pending_block(c.content);
    // The presence check is an ASSERT, so the later dereference of c.variant only runs when a
    // marker was expected.
    ASSERT_EQ(got.has_value(), c.variant.has_value()) << c.content;
    if (!got) continue;
    EXPECT_EQ(got->variant, *c.variant) << c.content;
    EXPECT_EQ(got->amount, c.amount) << c.content;
  }
}

// A marker line must begin at its first byte. A leading space, an ideographic space, a quote
// marker or any text before the marker stops it. Blanks may follow the marker, including U+3000
// after [[pagebreak]], but "<br>" followed by U+3000 is not recorded. A [[blank]] inside a
// backtick fence is skipped; only the one after the closing fence counts.
TEST(MarkerPrepass, RecordsAndBlanksMarkerLines) {
  struct Case {
    const char* text;
    std::vector<MarkerKind> kinds;
  };
  const Case cases[] = {
      {"\\\n", {MarkerKind::Blank}},
      {"<br>  \n", {MarkerKind::Blank}},
      {"<br />\n", {MarkerKind::Blank}},
      {"[[blank]]\t\n", {MarkerKind::Blank}},
      {"[[pagebreak]]\u3000\n", {MarkerKind::PageBreak}},
      {"<br>\u3000\n", {}},
      {"  [[blank]]\n", {}},
      {"\u3000[[blank]]\n", {}},
      {"> [[blank]]\n", {}},
      {"```\n[[blank]]\n```\n[[blank]]\n", {MarkerKind::Blank}},
      {" ~~~\n[[blank]]\n```\n[[indent:1]]\n", {MarkerKind::IndentOrBottom}},
      {"[[indent:3]]\r\ntext\r\n", {MarkerKind::IndentOrBottom}},
      {"text [[blank]]\n", {}},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    PreparedText prepared = marker_prepass(text);
    // Blanking replaces bytes one for one, so the prepared text keeps the original's length and
    // every recorded offset still points into the source.
    ASSERT_EQ(prepared.text(text).size(), text.size()) << c.text;
    ASSERT_EQ(prepared.markers.size(), c.kinds.size()) << c.text;
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(prepared.markers[i].kind, c.kinds[i]);
    // With nothing recorded, the text must come back byte for byte.
    if (c.kinds.empty()) {
      EXPECT_EQ(prepared.text(text), text) << c.text;
    }
  }

  // Worked offsets: "a\n" takes bytes 0 and 1, so the pagebreak line starts at 2. Its 19 bytes
  // plus one trailing space end it at 22, and those 20 bytes become spaces. CR LF fills bytes 22
  // and 23, which leaves "[[indent:7]]" at 24 to 36, blanked as 12 spaces.
  const std::string_view marked = "a\n[[pagebreak:right]] \r\n[[indent:7]]";
  PreparedText prepared = marker_prepass(marked);
  EXPECT_EQ(prepared.text(marked), "a\n" + std::string(20, ' ') + "\r\n" + std::string(12, ' '));
  ASSERT_EQ(prepared.markers.size(), 2u);
  EXPECT_EQ(prepared.markers[0].variant, MarkerVariant::Right);
  EXPECT_EQ(prepared.markers[0].start, 2u);
  EXPECT_EQ(prepared.markers[0].end, 22u);  // trailing blank included, CR LF not
  EXPECT_EQ(prepared.markers[1].variant, MarkerVariant::Indent);
  EXPECT_EQ(prepared.markers[1].amount, 7u);
  EXPECT_EQ(prepared.markers[1].start, 24u);
  EXPECT_EQ(prepared.markers[1].end, 36u);
}

// A bare node holding only a type and a span, which is enough for insert_markers to order it
// against marker offsets.
Json node(const char* type, uint32_t start, uint32_t end) {
  return {{"type", type}, {"span", to_json(SourceSpan{start, end})}};
}

// Builds a marker with its fields in the order kind, variant, start, end, amount; amount defaults
// to 0 for kinds that carry none.
PreparedBlockMarker marker(MarkerKind kind, MarkerVariant variant, uint32_t start, uint32_t end,
                           uint32_t amount = 0) {
  return {kind, variant, start, end, amount};
}

// Returns the nodes after insert_markers as compact JSON text. As the expected strings show,
// object keys come out in sorted order.
std::string inserted(Json::array_t children, std::vector<PreparedBlockMarker> markers) {
  return to_json_text(Json(insert_markers(std::move(children), markers, "")));
}

// An indent or bottom marker stays pending until the next node. A paragraph absorbs its amount as
// a key. Anything else turns it back into a one-paragraph literal: a list, another marker, or the
// end of the list. That literal is spelled from the marker's variant and amount, not read from the
// source, while its span stays the marker's own. So bottom 5 spanning 0 to 13 reads
// "[[bottom:5]]", and bottom 0 reads "[[bottom]]". Blank and page-break markers become nodes of
// their own, with a null variant when none is given.
TEST(InsertMarkers, PlacesMarkersAndAppliesPendingAmounts) {
  const auto indent2 = marker(MarkerKind::IndentOrBottom, MarkerVariant::Indent, 0, 12, 2);
  // Indent before a paragraph sets its key.
  EXPECT_EQ(inserted({node("paragraph", 13, 17)}, {indent2}),
            R"([{"indent":2,"span":{"endByte":17,"startByte":13},"type":"paragraph"}])");
  // Before a list it stays literal text.
  EXPECT_EQ(inserted({node("list", 13, 17)}, {indent2}),
            R"([{"children":[{"span":{"endByte":12,"startByte":0},"type":"text","value":"[[indent:2]]"}],)"
            R"("span":{"endByte":12,"startByte":0},"type":"paragraph"},)"
            R"({"span":{"endByte":17,"startByte":13},"type":"list"}])");
  // A blank marker flushes the pending one first.
  EXPECT_EQ(inserted({node("paragraph", 23, 24)},
                     {indent2, marker(MarkerKind::Blank, MarkerVariant::None, 13, 22)}),
            R"([{"children":[{"span":{"endByte":12,"startByte":0},"type":"text","value":"[[indent:2]]"}],)"
            R"("span":{"endByte":12,"startByte":0},"type":"paragraph"},)"
            R"({"span":{"endByte":22,"startByte":13},"type":"blank"},)"
            R"({"span":{"endByte":24,"startByte":23},"type":"paragraph"}])");
  // Bottom 0 before a paragraph; a second indent-or-bottom marker flushes the first.
  EXPECT_EQ(inserted({node("paragraph", 30, 31)},
                     {marker(MarkerKind::IndentOrBottom, MarkerVariant::Bottom, 0, 13, 5),
                      marker(MarkerKind::IndentOrBottom, MarkerVariant::Bottom, 14, 24, 0)}),
            R"([{"children":[{"span":{"endByte":13,"startByte":0},"type":"text","value":"[[bottom:5]]"}],)"
            R"("span":{"endByte":13,"startByte":0},"type":"paragraph"},)"
            R"({"bottom":0,"span":{"endByte":31,"startByte":30},"type":"paragraph"}])");
  // Markers after the last node are appended, a trailing pending marker as literal text.
  EXPECT_EQ(inserted({node("paragraph", 0, 1)},
                     {marker(MarkerKind::PageBreak, MarkerVariant::None, 2, 15),
                      marker(MarkerKind::IndentOrBottom, MarkerVariant::Bottom, 16, 26, 0)}),
            R"([{"span":{"endByte":1,"startByte":0},"type":"paragraph"},)"
            R"({"span":{"endByte":15,"startByte":2},"type":"pagebreak","variant":null},)"
            R"({"children":[{"span":{"endByte":26,"startByte":16},"type":"text","value":"[[bottom]]"}],)"
            R"("span":{"endByte":26,"startByte":16},"type":"paragraph"}])");
  // A node without a usable start takes every marker before it.
  EXPECT_EQ(inserted({Json{{"type", "html"}}},
                     {marker(MarkerKind::PageBreak, MarkerVariant::Left, 5, 23)}),
            R"([{"span":{"endByte":23,"startByte":5},"type":"pagebreak","variant":"left"},{"type":"html"}])");
}

// The fallback puts the whole source into one text node inside one paragraph flagged
// _quvParserRecovery, both spanning all 11 bytes here. An empty source gives an empty span, no
// children and no front matter.
TEST(LiteralFallbackDocument, IsOneRecoveredParagraph) {
  Document empty = literal_fallback_document("");
  EXPECT_EQ(empty.span, (SourceSpan{0, 0}));
  EXPECT_TRUE(empty.children.empty());
  EXPECT_FALSE(empty.frontmatter);

  Document document = literal_fallback_document("a\n---\nb: c\n");
  EXPECT_EQ(document.span, (SourceSpan{0, 11}));
  EXPECT_EQ(to_json_text(Json(document.children)),
            R"([{"_quvParserRecovery":true,"children":[{"span":{"endByte":11,"startByte":0},)"
            R"("type":"text","value":"a\n---\nb: c\n"}],"span":{"endByte":11,"startByte":0},"type":"paragraph"}])");
}

// Builds a document whose front matter spans bytes 4 to 20 and lists `value` as the first "quv"
// entry, followed by a second "quv" entry. A warning is expected to quote `value`.
Document with_version(Json value) {
  Document document;
  document.span = {0, 40};
  document.frontmatter = Frontmatter{{4, 20}, "", {{"title", "x"}, {"quv", value}, {"quv", "9"}}};
  return document;
}

TEST(DocumentDiagnostics, RecoveryAndVersion) {
  Document recovered = literal_fallback_document("x");
  auto diagnostics = document_diagnostics(recovered);
  // A recovered document yields exactly one diagnostic, and its span is the document's own: {0,1}
  // for the one-byte source.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code, "quv.parser.recovered");
  EXPECT_EQ(diagnostics[0].message, "The parser recovered by projecting the source as literal text");
  EXPECT_EQ(diagnostics[0].span, (SourceSpan{0, 1}));

  struct Case {
    Json version;
    bool warns;
  };
  // The number 3.0, null and the empty string give no diagnostic. Each warning quotes the value as
  // written and takes the front matter's span, {4,20}.
  const Case cases[] = {{"2.1.1", true}, {"10.0", false}, {3.0, false}, {"2.1", false},
                        {"2.2", true},   {"2.1\u00e9", true}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    auto found = document_diagnostics(with_version(c.version));
    ASSERT_EQ(found.size(), c.warns ? 1u : 0u) << c.version;
    if (!c.warns) continue;
    EXPECT_EQ(found[0].code, "quv.version.unsupported");
    EXPECT_EQ(found[0].message, "QUV " + c.version.get<std::string>() + " is newer than the supported 2.1");
    EXPECT_EQ(found[0].span, (SourceSpan{4, 20}));
  }
  // A default Document, with no recovery flag and no front matter, gives no diagnostics.
  Document plain;
  EXPECT_TRUE(document_diagnostics(plain).empty());
}

}  // namespace
}  // namespace quv
