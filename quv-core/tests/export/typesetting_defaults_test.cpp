/*
 * Tests the table of named page sizes and the two functions that derive typesetting defaults from
 * a page: publisher_defaults, which takes a page name, writing mode, turned flag, width, height
 * and binding side, and word_defaults, which takes only mode, turned flag and dimensions. Page
 * dimensions come from the table through page_dimensions, so a wrong table row shows up in both
 * the table tests and every grid test built on it. The grid tests pin font size, characters per
 * line, lines per page, four margins and the font family, either with worked numbers or with a
 * property.
 */
#include "export/publication_profile/typesetting_defaults.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quv {
namespace {

// Half a unit of the fourth decimal: tells 30.9167 from 30.9166 or 30.9168.
constexpr double ROUNDED = 0.00005;

// Fields follow expect_near's order: font size, characters per line, lines per page, then margins
// top, bottom, left, right.
struct Expected {
  double font_size_pt, characters, lines, top, bottom, left, right;
};

// Sizes and margins are compared within ROUNDED because the expected values are written to four
// decimals; counts and the font family must match exactly. SCOPED_TRACE tags each failure with the
// case label.
void expect_near(const TypesettingDefaults& d, const Expected& e, const std::string& call) {
  SCOPED_TRACE(call);
  EXPECT_NEAR(d.font_size_pt, e.font_size_pt, ROUNDED);
  EXPECT_EQ(d.characters_per_line, e.characters);
  EXPECT_EQ(d.lines_per_page, e.lines);
  EXPECT_NEAR(d.margin_top, e.top, ROUNDED);
  EXPECT_NEAR(d.margin_bottom, e.bottom, ROUNDED);
  EXPECT_NEAR(d.margin_left, e.left, ROUNDED);
  EXPECT_NEAR(d.margin_right, e.right, ROUNDED);
  // Every case, whatever the page, mode or function, must give this same font family.
  EXPECT_EQ(d.font_family, "Yu Mincho, Hiragino Mincho ProN, Noto Serif JP, serif");
}

// A name missing from the table records a failure but returns a 0 by 0 page, so the rest of the
// test still runs.
PageDimensions row(std::string_view name) {
  auto found = page_dimensions(name);
  EXPECT_TRUE(found) << name;
  return found.value_or(PageDimensions{0, 0});
}

TEST(PageSizes, TableShapeAndSpotRows) {
  // Only Ofuku-Hagaki may be wider than tall, and the set check below requires every name to be
  // distinct.
  ASSERT_EQ(PAGE_SIZES.size(), 67u);
  EXPECT_EQ(PAGE_SIZES.front().name, "A0");
  EXPECT_EQ(PAGE_SIZES[35].name, "Shirokuban");
  EXPECT_EQ(PAGE_SIZES.back().name, "B6");
  std::set<std::string_view> names;
  for (const PageSize& size : PAGE_SIZES) {
    names.insert(size.name);
    if (size.name != "Ofuku-Hagaki") {
      EXPECT_LE(size.width, size.height) << size.name;
    }
  }
  EXPECT_EQ(names.size(), PAGE_SIZES.size());

  struct Case {
    const char* name;
    double width, height;
  };
  // Plain B5 resolves to the ISO size (176 × 250), not the JIS one (182 × 257).
  const Case cases[] = {
      {"A4", 210, 297},        {"A10", 26, 37},       {"JIS-B5", 182, 257},
      {"ISO-B5", 176, 250},    {"B5", 176, 250},      {"B6", 125, 176},
      {"JIS-B6", 128, 182},    {"Bunko", 105, 148},   {"Shirokuban", 127, 188},
      {"10x14", 254, 356},     {"Ofuku-Hagaki", 200, 148}, {"Cabinet", 130, 180},
  };
  for (const Case& c : cases) {
    PageDimensions found = row(c.name);
    EXPECT_EQ(found.width, c.width) << c.name;
    EXPECT_EQ(found.height, c.height) << c.name;
  }
}

// Lookup is exact: case, surrounding spaces and the hyphen all matter, and a name one past the A
// series is absent.
TEST(PageSizes, LookupIsExact) {
  for (const char* name : {"a4", " A4", "A4 ", "", "shirokuban", "A11", "Ofuku Hagaki"})
    EXPECT_FALSE(page_dimensions(name)) << '"' << name << '"';
}

TEST(TypesettingDefaults, TellingResults) {
  struct Case {
    std::string call;
    TypesettingDefaults result;
    Expected expected;
  };
  const PageDimensions a3 = row("A3"), a4 = row("A4"), a5 = row("A5"), bunko = row("Bunko"),
                       shirokuban = row("Shirokuban");
  const Case cases[] = {
      {"publisher Shirokuban horizontal portrait left",
       publisher_defaults("Shirokuban", "horizontal", false, shirokuban.width, shirokuban.height,
                          "left"),
       {10, 27, 26, 16.5, 18, 18, 15.5}},
      {"publisher A4 vertical landscape",
       publisher_defaults("A4", "vertical", true, a4.width, a4.height, "right"),
       {10.5, 40, 30, 30.9167, 30.9167, 28, 28}},
      {"publisher A4 horizontal portrait",
       publisher_defaults("A4", "horizontal", false, a4.width, a4.height, "left"),
       {10.5, 40, 46, 20, 20, 30.9167, 30.9167}},
      {"publisher A4 vertical portrait right",
       publisher_defaults("A4", "vertical", false, a4.width, a4.height, "right"),
       {10.5, 40, 30, 74.4167, 74.4167, 70.875, 28}},
      {"publisher A5 horizontal portrait",
       publisher_defaults("A5", "horizontal", false, a5.width, a5.height, "left"),
       {10.5, 33, 30, 20, 20, 12.8813, 12.8813}},
      {"publisher Bunko vertical portrait right",
       publisher_defaults("Bunko", "vertical", false, bunko.width, bunko.height, "right"),
       {10.5, 35, 22, 9.1771, 9.1771, 9.5083, 14}},
      {"publisher A3 vertical portrait right",
       publisher_defaults("A3", "vertical", false, a3.width, a3.height, "right"),
       {10.5, 103, 64, 19.2354, 19.2354, 20.3333, 39.6}},
      {"word A4 horizontal portrait", word_defaults("horizontal", false, a4.width, a4.height),
       {10.5, 42, 57, 25.4, 25.4, 25.4, 25.4}},
      {"word A4 vertical portrait", word_defaults("vertical", false, a4.width, a4.height),
       {10.5, 66, 37, 25.4, 25.4, 25.4, 25.4}},
  };
  for (const Case& c : cases) expect_near(c.result, c.expected, c.call);
}

// The preset must hold exactly, not within tolerance, and for both binding sides: left and right
// margins stay 28 whichever side is bound.
TEST(TypesettingDefaults, A4LandscapeVerticalPresetIsExact) {
  const PageDimensions a4 = row("A4");
  for (const char* binding : {"right", "left"}) {
    TypesettingDefaults d = publisher_defaults("A4", "vertical", true, a4.width, a4.height, binding);
    EXPECT_EQ(d.font_size_pt, 10.5);
    EXPECT_EQ(d.margin_top, 30.91666666666667);
    EXPECT_EQ(d.margin_bottom, 30.91666666666667);
    EXPECT_EQ(d.margin_top, (210 - 40 * CELL_PITCH) / 2);
    EXPECT_EQ(d.margin_left, 28);
    EXPECT_EQ(d.margin_right, 28);
  }
}

// The preset needs all three conditions: the name "A4", vertical writing and a turned page.
// Dropping any one of them falls back to the computed grid.
TEST(TypesettingDefaults, PresetsNeedEveryCondition) {
  const PageDimensions a4 = row("A4"), shirokuban = row("Shirokuban");
  // A4 in vertical writing, not turned: the computed grid, not the preset.
  expect_near(publisher_defaults("A4", "vertical", false, a4.width, a4.height, "right"),
              {10.5, 40, 30, 74.4167, 74.4167, 70.875, 28}, "A4 vertical portrait");
  // The same dimensions under another name are computed even when turned.
  TypesettingDefaults renamed =
      publisher_defaults("A4-like", "vertical", true, a4.width, a4.height, "right");
  // Same dimensions and flags as the preset, but a different name, so the computed margins apply.
  EXPECT_NE(renamed.margin_left, 28);
  // Turned A4 in horizontal writing falls to the horizontal grid.
  EXPECT_EQ(publisher_defaults("A4", "horizontal", true, a4.width, a4.height, "left").margin_top,
            20);
  // Shirokuban turned is computed in both writing modes.
  for (const char* mode : {"horizontal", "vertical"}) {
    TypesettingDefaults turned =
        publisher_defaults("Shirokuban", mode, true, shirokuban.width, shirokuban.height, "right");
    // Turned, Shirokuban leaves its own fixed layout (top 16.5); the font size then becomes 10.5
    // instead of 10.
    EXPECT_NE(turned.margin_top, 16.5) << mode;
    EXPECT_EQ(turned.font_size_pt, 10.5) << mode;
  }
}

// In horizontal writing, left binding puts the 18 margin on the left. In vertical writing, right
// binding puts it on the right. Top and bottom stay 16.5 and 18 throughout.
TEST(TypesettingDefaults, ShirokubanBindingMovesTheWideMargin) {
  const PageDimensions s = row("Shirokuban");
  struct Case {
    const char* mode;
    const char* binding;
    Expected expected;
  };
  const Case cases[] = {
      {"horizontal", "left", {10, 27, 26, 16.5, 18, 18, 15.5}},
      {"horizontal", "right", {10, 27, 26, 16.5, 18, 15.5, 18}},
      {"vertical", "right", {10, 40, 15, 16.5, 18, 15.5, 18}},
      {"vertical", "left", {10, 40, 15, 16.5, 18, 18, 15.5}},
      // Any writing mode but "vertical" is horizontal.
      {"Vertical", "left", {10, 27, 26, 16.5, 18, 18, 15.5}},
  };
  for (const Case& c : cases)
    expect_near(publisher_defaults("Shirokuban", c.mode, false, s.width, s.height, c.binding),
                c.expected, std::string(c.mode) + " " + c.binding);
}

// Mirror of the right-bound A4 vertical case: the wide margin, 70.875, moves to the right.
TEST(TypesettingDefaults, ComputedVerticalGridSwapsMarginsWithBinding) {
  const PageDimensions a4 = row("A4");
  expect_near(publisher_defaults("A4", "vertical", false, a4.width, a4.height, "left"),
              {10.5, 40, 30, 74.4167, 74.4167, 28, 70.875}, "A4 vertical portrait left");
}

// A4's area, 210 × 297 = 62370, sits exactly on the bound, so turned A4 keeps 40 characters. A3
// reaches 70, and A0 217 by 206.
TEST(TypesettingDefaults, LargePageCapsAndSmallPageFloors) {
  const PageDimensions a0 = row("A0"), a3 = row("A3"), a4 = row("A4"), a10 = row("A10");
  // A4's area equals the bound, so it is not large: 40 characters, 50 lines at most.
  EXPECT_EQ(a4.width * a4.height, LARGE_PAGE_AREA);
  TypesettingDefaults a4_turned =
      publisher_defaults("A4", "horizontal", true, a4.width, a4.height, "left");
  EXPECT_EQ(a4_turned.characters_per_line, 40);
  EXPECT_EQ(publisher_defaults("A3", "horizontal", false, a3.width, a3.height, "left")
                .characters_per_line,
            70);
  TypesettingDefaults huge = publisher_defaults("A0", "horizontal", false, a0.width, a0.height, "left");
  EXPECT_EQ(huge.characters_per_line, 217);
  EXPECT_EQ(huge.lines_per_page, 206);
  // The tiniest page still gets a 10 × 10 grid.
  expect_near(word_defaults("vertical", false, a10.width, a10.height),
              {10.5, 10, 10, 12, 12, 12, 12}, "word A10 vertical");
  // Even on A10 both modes keep the 10 × 10 floor, with a font size still above 4 points.
  for (const char* mode : {"horizontal", "vertical"}) {
    TypesettingDefaults small = publisher_defaults("A10", mode, false, a10.width, a10.height, "right");
    EXPECT_EQ(small.characters_per_line, 10) << mode;
    EXPECT_EQ(small.lines_per_page, 10) << mode;
    EXPECT_GT(small.font_size_pt, 4) << mode;
  }
}

// In word defaults a turned horizontal page and an unturned vertical page give the same 66 × 37
// grid, so turning and switching mode act alike here.
TEST(TypesettingDefaults, WordTurnedHorizontalEqualsPortraitVertical) {
  const PageDimensions a4 = row("A4");
  TypesettingDefaults turned = word_defaults("horizontal", true, a4.width, a4.height);
  TypesettingDefaults portrait = word_defaults("vertical", false, a4.width, a4.height);
  EXPECT_EQ(turned.characters_per_line, 66);
  EXPECT_EQ(turned.lines_per_page, 37);
  EXPECT_EQ(turned.characters_per_line, portrait.characters_per_line);
  EXPECT_EQ(turned.lines_per_page, portrait.lines_per_page);
}

// The card's table row is landscape. Turning it must lay out exactly the portrait 148 × 200 page,
// and the unturned card must give a different line length.
TEST(TypesettingDefaults, OfukuHagakiTurnsIntoAPortraitPage) {
  const PageDimensions card = row("Ofuku-Hagaki");
  EXPECT_EQ(card.width, 200);
  EXPECT_EQ(card.height, 148);
  // Turned, the laid-out page is 148 wide and 200 high: the same grid as a portrait row of
  // those dimensions.
  TypesettingDefaults turned = word_defaults("horizontal", true, card.width, card.height);
  TypesettingDefaults portrait = word_defaults("horizontal", false, 148, 200);
  EXPECT_EQ(turned.characters_per_line, portrait.characters_per_line);
  EXPECT_EQ(turned.lines_per_page, portrait.lines_per_page);
  EXPECT_NE(turned.characters_per_line,
            word_defaults("horizontal", false, card.width, card.height).characters_per_line);
}

}  // namespace
}  // namespace quv
