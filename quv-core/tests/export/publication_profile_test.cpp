/*
 * Checks how export options become a ResolvedExportProfile. resolve_export_profile takes a JSON
 * options object and an optional writing mode, starts from the horizontal, vertical or word
 * preset, and applies the options over it. Options are validated in a fixed order, and it returns
 * the first failure's message. default_profile_for_document takes the writing mode from the
 * document's front matter before resolving. The small readers and the shared empty object are
 * tested directly, including from several threads.
 */
#include "export/publication_profile/publication_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace quv {
namespace {

// Default font family of both presets; the EPUB style sheet test expects the same string.
constexpr std::string_view FAMILY = "Yu Mincho, Hiragino Mincho ProN, Noto Serif JP, serif";

// On failure, the options and message are reported and a default profile is returned, so the
// caller's checks still run.
ResolvedExportProfile resolved(std::string_view options_text,
                               std::optional<std::string_view> writing_mode = std::nullopt) {
  Result<ResolvedExportProfile> result = resolve_export_profile(Json::parse(options_text), writing_mode);
  EXPECT_TRUE(result.ok()) << options_text << ": " << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(*result) : ResolvedExportProfile{};
}

// The parts both export profiles share.
void expect_common_fields(const ResolvedExportProfile& p) {
  EXPECT_EQ(p.layout.system, "japanese-publisher");
  EXPECT_EQ(p.layout.margin_mode, "mirror");
  EXPECT_EQ(p.layout.gutter, 0);
  EXPECT_EQ(p.pagination.grid_mode, "strict");
  EXPECT_EQ(p.typesetting.font_family, FAMILY);
  // Line spacing stays unset by default, and under the strict grid it may not be given at all.
  EXPECT_FALSE(p.typesetting.line_spacing);
  EXPECT_EQ(p.typesetting.text_indent_em, 1);
  EXPECT_FALSE(p.typesetting.fullwidth_space_indent);
  EXPECT_TRUE(p.pagination.page_numbers_enabled);
  EXPECT_EQ(p.pagination.page_number_format, "simple");
  EXPECT_EQ(p.pagination.page_number_position, "bottom-center");
  EXPECT_EQ(p.epub.chapter_split_level, "h1");
  EXPECT_FALSE(p.epub.cover_path);
  EXPECT_EQ(p.text_indent_count, 1);
  EXPECT_FALSE(p.text_fullwidth_space_indent);
  EXPECT_EQ(p.metadata, Json::object());
}

// The fields in which the two export profiles differ.
struct ProfileFacts {
  const char* writing_mode;
  const char* binding_side;
  const char* page_size;
  bool landscape;
  double font_size_pt, characters, lines, top, bottom, left, right;
};

// Horizontal preset: left binding, upright Shirokuban, 10pt, 27 characters by 26 lines. Vertical
// preset: right binding, turned A4, 10.5pt, 40 characters by 30 lines.
const ProfileFacts HORIZONTAL = {"horizontal", "left", "Shirokuban", false, 10, 27, 26,
                                 16.5, 18, 18, 15.5};
const ProfileFacts VERTICAL = {"vertical", "right", "A4", true, 10.5, 40, 30,
                               30.91666666666667, 30.91666666666667, 28, 28};

void expect_profile(const ResolvedExportProfile& p, const ProfileFacts& facts) {
  expect_common_fields(p);
  EXPECT_EQ(p.typesetting.writing_mode, facts.writing_mode);
  EXPECT_EQ(p.layout.binding_side, facts.binding_side);
  EXPECT_EQ(p.pagination.page_size, facts.page_size);
  EXPECT_EQ(p.pagination.landscape, facts.landscape);
  EXPECT_EQ(p.typesetting.font_size_pt, facts.font_size_pt);
  EXPECT_EQ(p.pagination.characters_per_line, facts.characters);
  EXPECT_EQ(p.pagination.lines_per_page, facts.lines);
  EXPECT_EQ(p.pagination.margin_top, facts.top);
  EXPECT_EQ(p.pagination.margin_bottom, facts.bottom);
  EXPECT_EQ(p.pagination.margin_left, facts.left);
  EXPECT_EQ(p.pagination.margin_right, facts.right);
}

TEST(ResolveExportProfile, EmptyOptionsGiveTheTwoExportProfiles) {
  // Every mode except exactly "vertical" gives the horizontal preset, including a capitalised or
  // suffixed spelling and an empty string.
  for (std::optional<std::string_view> mode :
       {std::optional<std::string_view>(), std::optional<std::string_view>("horizontal"),
        std::optional<std::string_view>("Vertical"),
        std::optional<std::string_view>("vertical-rl"), std::optional<std::string_view>("")}) {
    SCOPED_TRACE(mode.value_or("(absent)"));
    expect_profile(resolved("{}", mode), HORIZONTAL);
  }
  expect_profile(resolved("{}", "vertical"), VERTICAL);
}

// Builds a document whose front matter holds only the given key-value entries, in order.
Document document_with(std::vector<FrontmatterEntry> entries) {
  Document document;
  document.frontmatter = Frontmatter{{0, 0}, "", std::move(entries)};
  return document;
}

// Only the first entry whose key is exactly "writing-mode" counts. A non-string value there reads
// as absent and gives horizontal, and later entries with that key are not consulted.
TEST(DefaultProfileForDocument, FirstWritingModeEntryDecides) {
  struct Case {
    const char* name;
    Document document;
    bool vertical;
  };
  const Case cases[] = {
      {"no front matter", Document{}, false},
      {"vertical", document_with({{"writing-mode", "vertical"}}), true},
      {"horizontal", document_with({{"writing-mode", "horizontal"}}), false},
      {"other key first", document_with({{"title", "x"}, {"writing-mode", "vertical"}}), true},
      {"first wins", document_with({{"writing-mode", "horizontal"}, {"writing-mode", "vertical"}}),
       false},
      {"non-string first is absent, later not consulted",
       document_with({{"writing-mode", true}, {"writing-mode", "vertical"}}), false},
      {"array value", document_with({{"writing-mode", Json::array({"vertical"})}}), false},
      {"key is exact", document_with({{"Writing-mode", "vertical"}, {"writing-mode ", "vertical"}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<ResolvedExportProfile> profile = default_profile_for_document(c.document);
    ASSERT_TRUE(profile.ok()) << profile.error();
    expect_profile(*profile, c.vertical ? VERTICAL : HORIZONTAL);
  }
}

// Each options object is invalid, and the expected message is the first failure found, so the
// cases pin both the wording and the order of the checks.
TEST(ResolveExportProfile, FirstFailureMessage) {
  struct Case {
    const char* options;
    std::optional<std::string_view> mode;
    const char* message;
  };
  const std::optional<std::string_view> none, vertical("vertical");
  // The gutter limit depends on the preset: 70 vertical, 42.333333333333336 horizontal. On the
  // turned A4 page a single margin must stay below its side (209 of 210, 296 of 297), and each
  // pair must leave room. Left 150 plus right 150 is 300 of 297, and top 105 plus bottom 105 uses
  // all 210.
  const Case cases[] = {
      // Top-level members, in ascending key order, named or not.
      {R"({"extra": 1})", none, "extra must be an object"},
      {R"({"text": 1, "epub": 2})", none, "epub must be an object"},
      {R"({"layout": null})", none, "layout must be an object"},
      {R"({"pagination": {"pageNumbers": []}})", none, "pagination.pageNumbers must be an object"},
      {R"({"pagination": {"margins": "1"}})", none, "pagination.margins must be an object"},
      // Choices.
      {R"({"typesetting": {"writingMode": "tb"}})", vertical,
       "writingMode must be vertical or horizontal"},
      {R"({"typesetting": {"writingMode": 1}})", none, "writingMode must be a string"},
      {R"({"layout": {"system": "Word"}})", none, "layout.system must be japanese-publisher or word"},
      {R"({"layout": {"marginMode": "double"}})", none, "layout.marginMode must be single or mirror"},
      {R"({"layout": {"bindingSide": "top"}})", none, "layout.bindingSide must be right or left"},
      {R"({"pagination": {"pageSize": "a4"}})", none, "Unsupported page size: a4"},
      {R"({"pagination": {"pageSize": null}})", none, "pageSize must be a string"},
      {R"({"metadata": {"author": "a", "title": 5}})", none, "metadata.title must be a string"},
      {R"({"typesetting": {"fontFamily": 3}})", none, "fontFamily must be a string"},
      {R"({"typesetting": {"fontSize": "12"}})", none, "fontSize must be a number"},
      {R"({"typesetting": {"fontSizePt": true}})", none, "fontSizePt must be a number"},
      {R"({"typesetting": {"fontSize": 12, "fontSizePt": 13}})", none,
       "fontSize and fontSizePt must match when both are set"},
      {R"({"typesetting": {"fontSizePt": 100}})", none, "fontSize must be between 4 and 72"},
      {R"({"typesetting": {"fontSize": 3.5}})", none, "fontSize must be between 4 and 72"},
      {R"({"typesetting": {"lineSpacing": 1.5, "lineHeight": 2}})", none,
       "lineSpacing and lineHeight must match when both are set"},
      {R"({"typesetting": {"lineHeight": 1.5}})", none,
       "lineSpacing requires pagination.gridMode: typographic; strict grid preserves its physical "
       "manuscript cells"},
      {R"({"typesetting": {"lineSpacing": 5}, "pagination": {"gridMode": "typographic"}})", none,
       "lineSpacing must be between 0.5 and 3"},
      {R"({"typesetting": {"lineHeight": 0.25}, "pagination": {"gridMode": "typographic"}})", none,
       "lineSpacing must be between 0.5 and 3"},
      {R"({"epub": {"coverPath": []}})", none, "coverPath must be a string"},
      {R"({"pagination": {"landscape": "yes"}})", none, "landscape must be a boolean"},
      {R"({"epub": {"chapterSplitLevel": "h4"}})", none, "chapterSplitLevel must be h1, h2, h3, or none"},
      {R"({"pagination": {"pageNumbers": {"format": "roman"}}})", none, "Unsupported page number format"},
      {R"({"pagination": {"pageNumbers": {"position": "middle"}}})", none,
       "Unsupported page number position"},
      {R"({"pagination": {"pageNumbers": {"enabled": 1}}})", none, "pageNumbers.enabled must be a boolean"},
      // Layout systems and the gutter.
      {R"({"layout": {"system": "word"}, "pagination": {"gridMode": "strict"}})", none,
       "layout.system: word uses flowing typography, not a strict manuscript grid"},
      {R"({"layout": {"system": "word", "gutter": 5}})", none,
       "layout.gutter is only available with japanese-publisher layout"},
      {R"({"layout": {"gutter": 71}})", vertical, "layout.gutter must be between 0 and 70"},
      {R"({"layout": {"gutter": -1}})", none, "layout.gutter must be between 0 and 42.333333333333336"},
      {R"({"layout": {"gutter": "5"}})", none, "layout.gutter must be a number"},
      {R"({"pagination": {"gridMode": "loose"}})", none, "gridMode must be strict or typographic"},
      // Margins on the turned A4 page of the vertical profile (297 × 210).
      {R"({"pagination": {"margins": {"top": 210}}})", vertical, "top margin must be between 0 and 209"},
      {R"({"pagination": {"margins": {"bottom": -0.5}}})", vertical,
       "bottom margin must be between 0 and 209"},
      {R"({"pagination": {"margins": {"left": 297}}})", vertical, "left margin must be between 0 and 296"},
      {R"({"pagination": {"margins": {"right": null}}})", vertical, "right margin must be a number"},
      {R"({"pagination": {"margins": {"left": 150, "right": 150}}})", vertical,
       "left and right margins must leave printable page width"},
      {R"({"pagination": {"margins": {"top": 105, "bottom": 105}}})", vertical,
       "top and bottom margins must leave printable page height"},
      // The gutter is added after the margin bounds, before the printable-width test.
      {R"({"layout": {"gutter": 42}, "pagination": {"margins": {"left": 60, "right": 30}}})", none,
       "left and right margins must leave printable page width"},
      // Grid and text options.
      {R"({"typesetting": {"textIndentEm": 4.5}})", none, "textIndentEm must be between 0 and 4"},
      {R"({"typesetting": {"fullwidthSpaceIndent": "no"}})", none,
       "fullwidthSpaceIndent must be a boolean"},
      {R"({"pagination": {"charactersPerLine": 9}})", none,
       "charactersPerLine must be between 10 and 400"},
      {R"({"pagination": {"linesPerPage": 400.5}})", none, "linesPerPage must be between 10 and 400"},
      {R"({"text": {"fullwidthSpaceIndent": 0}})", none, "text.fullwidthSpaceIndent must be a boolean"},
      {R"({"text": {"indentCount": 0}})", none, "text.indentCount must be between 1 and 4"},
      // A wrong type late in the order is reported only when every earlier step passes.
      {R"({"text": {"indentCount": "x"}, "typesetting": {"writingMode": "tb"}})", none,
       "writingMode must be vertical or horizontal"},
      {R"({"text": {"indentCount": 9}, "pagination": {"charactersPerLine": "x"}})", none,
       "charactersPerLine must be a number"},
      {R"({"typesetting": {"fontSize": 100}, "pagination": {"landscape": 1}})", none,
       "landscape must be a boolean"},
  };
  // The last three cases fix the order: writingMode is checked before the type of
  // text.indentCount, the type of charactersPerLine before the range of text.indentCount, and the
  // type of landscape before the font size range.
  for (const Case& c : cases) {
    Result<ResolvedExportProfile> result = resolve_export_profile(Json::parse(c.options), c.mode);
    ASSERT_FALSE(result.ok()) << c.options;
    EXPECT_EQ(result.error(), c.message) << c.options;
  }
}

// JSON text cannot hold NaN or infinity, so these options are built as a Json value directly. Both
// are refused with the finite-number message rather than the range message.
TEST(ResolveExportProfile, NonFiniteNumbersAreRejected) {
  for (double value : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    Json options = {{"pagination", {{"linesPerPage", value}}}};
    Result<ResolvedExportProfile> result = resolve_export_profile(options, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "linesPerPage must be a finite number");
  }
}

TEST(ResolveExportProfile, AcceptedOptions) {
  {
    SCOPED_TRACE("unnamed top-level object is ignored");
    expect_profile(resolved(R"({"extra": {"anything": 1}})"), HORIZONTAL);
  }
  {
    // Equal fontSize and fontSizePt are accepted, and either one alone sets the size.
    ResolvedExportProfile p = resolved(R"({"typesetting": {"fontSize": 12, "fontSizePt": 12}})");
    EXPECT_EQ(p.typesetting.font_size_pt, 12);
    EXPECT_EQ(resolved(R"({"typesetting": {"fontSizePt": 9}})").typesetting.font_size_pt, 9);
  }
  {
    // Under the typographic grid, lineHeight alone, or equal to lineSpacing, sets the line
    // spacing.
    const char* spacings[] = {
        R"({"typesetting": {"lineHeight": 1.5}, "pagination": {"gridMode": "typographic"}})",
        R"({"typesetting": {"lineSpacing": 1.5, "lineHeight": 1.5}, "pagination": {"gridMode": "typographic"}})",
    };
    for (const char* options : spacings)
      EXPECT_EQ(resolved(options).typesetting.line_spacing, 1.5) << options;
  }
  {
    // The word system has its own preset: upright A4, single margins, left binding, typographic
    // grid, 10.5pt, 42 by 57, and 25.4 on every side. A gutter of 0 is accepted there, while any
    // other gutter fails.
    ResolvedExportProfile p = resolved(R"({"layout": {"system": "word"}})");
    EXPECT_EQ(p.pagination.page_size, "A4");
    EXPECT_FALSE(p.pagination.landscape);
    EXPECT_EQ(p.layout.margin_mode, "single");
    EXPECT_EQ(p.layout.binding_side, "left");
    EXPECT_EQ(p.pagination.grid_mode, "typographic");
    EXPECT_EQ(p.typesetting.font_size_pt, 10.5);
    EXPECT_EQ(p.pagination.characters_per_line, 42);
    EXPECT_EQ(p.pagination.lines_per_page, 57);
    for (double margin : {p.pagination.margin_top, p.pagination.margin_bottom,
                          p.pagination.margin_left, p.pagination.margin_right})
      EXPECT_EQ(margin, 25.4);
    EXPECT_EQ(resolved(R"({"layout": {"system": "word", "gutter": 0}})").layout.gutter, 0);
    // Vertical writing under word keeps the binding on the left and the page upright.
    ResolvedExportProfile v = resolved(R"({"layout": {"system": "word"}})", "vertical");
    EXPECT_EQ(v.layout.binding_side, "left");
    EXPECT_FALSE(v.pagination.landscape);
    EXPECT_EQ(v.pagination.characters_per_line, 66);
    EXPECT_EQ(v.pagination.lines_per_page, 37);
  }
  {
    // The gutter goes on the binding side. Horizontal binds left, so 18 + 5 = 23 on the left;
    // vertical binds right, so 28 + 5 = 33 on the right.
    ResolvedExportProfile h = resolved(R"({"layout": {"gutter": 5}})");
    EXPECT_EQ(h.layout.gutter, 5);
    EXPECT_EQ(h.pagination.margin_left, 23);
    EXPECT_EQ(h.pagination.margin_right, 15.5);
    ResolvedExportProfile v = resolved(R"({"layout": {"gutter": 5}})", "vertical");
    EXPECT_EQ(v.pagination.margin_right, 33);
    EXPECT_EQ(v.pagination.margin_left, 28);
    // The gutter adds to a given margin as well.
    ResolvedExportProfile wide = resolved(
        R"({"layout": {"gutter": 70}, "pagination": {"margins": {"left": 20, "right": 200}}})",
        "vertical");
    // The given right margin of 200 passes its own bound of 296, then gains the gutter to reach
    // 270. That leaves 297 − 20 − 270 = 7 of printable width, so no error.
    EXPECT_EQ(wide.pagination.margin_left, 20);
    EXPECT_EQ(wide.pagination.margin_right, 270);
  }
  {
    // Keeping the vertical A4 page upright keeps the 40 by 30 grid, while the top, bottom and left
    // margins differ from the turned preset.
    ResolvedExportProfile p = resolved(R"({"pagination": {"landscape": false}})", "vertical");
    EXPECT_EQ(p.pagination.page_size, "A4");
    EXPECT_FALSE(p.pagination.landscape);
    EXPECT_EQ(p.pagination.characters_per_line, 40);
    EXPECT_EQ(p.pagination.lines_per_page, 30);
    EXPECT_NEAR(p.pagination.margin_top, 74.4167, 0.00005);
    EXPECT_NEAR(p.pagination.margin_bottom, 74.4167, 0.00005);
    EXPECT_NEAR(p.pagination.margin_left, 70.875, 0.00005);
    EXPECT_EQ(p.pagination.margin_right, 28);
  }
  {
    // Only A4 in vertical writing turns by default.
    ResolvedExportProfile p = resolved(R"({"pagination": {"pageSize": "A5"}})", "vertical");
    EXPECT_FALSE(p.pagination.landscape);
    EXPECT_TRUE(resolved(R"({"pagination": {"pageSize": "A4"}})", "vertical").pagination.landscape);
    EXPECT_FALSE(resolved(R"({"pagination": {"pageSize": "A4"}})").pagination.landscape);
  }
  {
    // Grid counts may be fractional, and 400 lines is inside the inclusive upper bound.
    EXPECT_EQ(resolved(R"({"pagination": {"charactersPerLine": 12.5}})").pagination.characters_per_line,
              12.5);
    EXPECT_EQ(resolved(R"({"pagination": {"linesPerPage": 400}})").pagination.lines_per_page, 400);
    EXPECT_EQ(resolved(R"({"text": {"indentCount": 4}})").text_indent_count, 4);
    EXPECT_EQ(resolved(R"({"typesetting": {"textIndentEm": 0}})").typesetting.text_indent_em, 0);
  }
  {
    // A blank family is absent (Unicode white space included); a given one is kept as written.
    for (const char* blank : {R"({"typesetting": {"fontFamily": ""}})",
                              R"({"typesetting": {"fontFamily": "   "}})",
                              R"({"typesetting": {"fontFamily": "\t\u3000\u00a0\n"}})"})
      EXPECT_EQ(resolved(blank).typesetting.font_family, FAMILY) << blank;
    EXPECT_EQ(resolved(R"({"typesetting": {"fontFamily": " Serif "}})").typesetting.font_family,
              " Serif ");
    EXPECT_EQ(resolved(R"({"typesetting": {"fontFamily": "\u3000x"}})").typesetting.font_family,
              "\u3000x");
  }
  {
    // Metadata comes back as given, including unknown and empty keys.
    ResolvedExportProfile p = resolved(R"({"metadata": {"title": "T", "series": "S", "": "e"}})");
    EXPECT_EQ(p.metadata, Json({{"title", "T"}, {"series", "S"}, {"", "e"}}));
  }
  {
    // Every choice set to a non-default value comes back unchanged.
    ResolvedExportProfile p = resolved(R"({
      "typesetting": {"writingMode": "vertical", "fullwidthSpaceIndent": true},
      "layout": {"marginMode": "single", "bindingSide": "left"},
      "epub": {"chapterSplitLevel": "none", "coverPath": "cover.png"},
      "pagination": {"pageNumbers": {"enabled": false, "format": "fraction", "position": "top-left"}},
      "text": {"fullwidthSpaceIndent": true}})");
    EXPECT_EQ(p.typesetting.writing_mode, "vertical");
    EXPECT_TRUE(p.typesetting.fullwidth_space_indent);
    EXPECT_EQ(p.layout.margin_mode, "single");
    EXPECT_EQ(p.layout.binding_side, "left");
    EXPECT_EQ(p.epub.chapter_split_level, "none");
    EXPECT_EQ(p.epub.cover_path, "cover.png");
    EXPECT_FALSE(p.pagination.page_numbers_enabled);
    EXPECT_EQ(p.pagination.page_number_format, "fraction");
    EXPECT_EQ(p.pagination.page_number_position, "top-left");
    EXPECT_TRUE(p.text_fullwidth_space_indent);
    // The writingMode option beats the document's mode, and selects the A4 preset.
    EXPECT_TRUE(p.pagination.landscape);
    // The vertical preset's top margin, showing the preset changed along with the writing mode.
    EXPECT_EQ(p.pagination.margin_top, 30.91666666666667);
  }
}

// nested_object returns the address of the shared empty object for an absent member and the
// member's own address otherwise. The optional readers return an empty optional when absent and
// name a wrong type by the label argument, not the key. bounded_number uses the default when given
// no value but still checks it, so a default of 5 outside 1 to 4 fails.
TEST(Readers, AbsentMembersAndTheSharedEmptyObject) {
  const Json object = Json::parse(R"({"n": 2, "s": "x", "b": false, "o": {"k": 1}})");
  Result<const Json*> absent = nested_object(object, "missing", "missing");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, &empty_object());
  EXPECT_EQ(*nested_object(object, "o", "o"), &object["o"]);
  EXPECT_FALSE(*optional_string(object, "missing", "m"));
  EXPECT_EQ(*optional_string(object, "s", "s"), "x");
  EXPECT_EQ(*optional_number(object, "n", "n"), 2.0);
  EXPECT_EQ(*optional_bool(object, "b", "b"), false);
  EXPECT_EQ(optional_bool(object, "n", "label").error(), "label must be a boolean");
  EXPECT_EQ(*bounded_number(std::nullopt, "x", 3, 1, 4), 3);
  EXPECT_EQ(bounded_number(std::nullopt, "x", 5, 1, 4).error(), "x must be between 1 and 4");
  EXPECT_EQ(*bounded_number(1, "x", 3, 1, 4), 1);
}

// Eight threads take the empty object's address and resolve a default profile at the same time;
// every address must match afterwards.
TEST(Readers, EmptyObjectIsSharedAcrossThreads) {
  std::vector<const Json*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      seen[i] = &empty_object();
      EXPECT_TRUE(default_profile_for_document(Document{}).ok());
    });
  // Joining before the checks ensures every slot of seen has been written.
  for (std::thread& thread : threads) thread.join();
  for (const Json* object : seen) EXPECT_EQ(object, &empty_object());
  EXPECT_EQ(empty_object(), Json::object());
}

}  // namespace
}  // namespace quv
