/*
 * Holds the table of named page sizes in millimetres and derives the default font size, grid
 * counts and margins for a page from its size, orientation, writing mode and binding side. The
 * publisher system uses fixed presets for A4 landscape vertical and portrait Shirokuban and
 * otherwise computes a grid of square cells whose pitch may shrink so that at least ten cells fit.
 * The word system keeps a fixed font size and margins that depend only on the shorter side.
 */
#include "export/publication_profile/typesetting_defaults.h"

#include <algorithm>
#include <cmath>

namespace quv {

// Rows are name, width and height as written; not every row has width below height, so callers use
// min() where the shorter side matters.
const std::array<PageSize, 67> PAGE_SIZES = {{
    {"A0", 841, 1189},
    {"A1", 594, 841},
    {"A2", 420, 594},
    {"A3", 297, 420},
    {"A4", 210, 297},
    {"A5", 148, 210},
    {"A6", 105, 148},
    {"A7", 74, 105},
    {"A8", 52, 74},
    {"A9", 37, 52},
    {"A10", 26, 37},
    {"JIS-B0", 1030, 1456},
    {"JIS-B1", 728, 1030},
    {"JIS-B2", 515, 728},
    {"JIS-B3", 364, 515},
    {"JIS-B4", 257, 364},
    {"JIS-B5", 182, 257},
    {"JIS-B6", 128, 182},
    {"JIS-B7", 91, 128},
    {"JIS-B8", 64, 91},
    {"JIS-B9", 45, 64},
    {"JIS-B10", 32, 45},
    {"ISO-B0", 1000, 1414},
    {"ISO-B1", 707, 1000},
    {"ISO-B2", 500, 707},
    {"ISO-B3", 353, 500},
    {"ISO-B4", 250, 353},
    {"ISO-B5", 176, 250},
    {"ISO-B6", 125, 176},
    {"ISO-B7", 88, 125},
    {"ISO-B8", 62, 88},
    {"ISO-B9", 44, 62},
    {"ISO-B10", 31, 44},
    {"Bunko", 105, 148},
    {"Shinsho", 103, 182},
    {"Shirokuban", 127, 188},
    {"Kikuban", 150, 220},
    {"A5-ban", 148, 210},
    {"B6-ban", 128, 182},
    {"AB-ban", 210, 257},
    {"Ju-ban", 182, 206},
    {"Kiku-tate", 152, 218},
    {"Tankobon", 130, 188},
    {"Letter", 216, 279},
    {"Legal", 216, 356},
    {"Tabloid", 279, 432},
    {"Executive", 184, 267},
    {"Statement", 140, 216},
    {"Folio", 210, 330},
    {"Quarto", 203, 254},
    {"10x14", 254, 356},
    {"Naga-3", 120, 235},
    {"Naga-4", 90, 205},
    {"Kaku-2", 240, 332},
    {"Kaku-3", 216, 277},
    {"Kaku-6", 162, 229},
    {"Kaku-8", 119, 197},
    {"You-4", 105, 235},
    {"You-6", 98, 190},
    {"Hagaki", 100, 148},
    {"Ofuku-Hagaki", 200, 148},
    {"L-ban", 89, 127},
    {"2L-ban", 127, 178},
    {"KG", 102, 152},
    {"Cabinet", 130, 180},
    // "B5" and "B6" carry the ISO B sizes; the JIS ones are only reachable by their full names.
    {"B5", 176, 250},
    {"B6", 125, 176},
}};

// Linear scan with an exact, case-sensitive name match; the first matching row wins.
std::optional<PageDimensions> page_dimensions(std::string_view name) {
  for (const PageSize& row : PAGE_SIZES)
    if (row.name == name) return PageDimensions{row.width, row.height};
  return std::nullopt;
}

namespace {

// max(low, min(x, high)); a NaN falls to `low`.
double clamp(double x, double low, double high) { return std::max(low, std::min(x, high)); }

// Whole cells of `pitch` that fit into `length`, between 10 and `cap`.
double grid_count(double length, double pitch, double cap) {
  // The lower bound of 10 may count more cells than fit; callers that recompute the pitch shrink
  // it so those cells still fit.
  return clamp(std::floor(length / pitch), 10, cap);
}

bool is_vertical(std::string_view writing_mode) { return writing_mode == "vertical"; }

// The page as laid out: the row turned when `landscape` is set.
PageDimensions laid_out(bool landscape, double width, double height) {
  return landscape ? PageDimensions{height, width} : PageDimensions{width, height};
}

// Fixed values, independent of the page row, for a publisher A4 page in landscape with vertical
// writing.
TypesettingDefaults a4_landscape_vertical_preset() {
  TypesettingDefaults defaults;
  defaults.font_size_pt = 10.5;
  defaults.characters_per_line = 40;
  defaults.lines_per_page = 30;
  // The 40-cell line centred on the 210 mm page height: (210 - 40 × cell pitch) / 2.
  defaults.margin_top = defaults.margin_bottom = 30.91666666666667;
  defaults.margin_left = defaults.margin_right = 28;
  return defaults;
}

// Used only for portrait Shirokuban; the counts swap between vertical and horizontal writing.
TypesettingDefaults shirokuban_preset(bool vertical, std::string_view binding_side) {
  TypesettingDefaults defaults;
  defaults.font_size_pt = 10;
  defaults.characters_per_line = vertical ? 40 : 27;
  defaults.lines_per_page = vertical ? 15 : 26;
  defaults.margin_top = 16.5;
  defaults.margin_bottom = 18;
  // The binding side gets the wider margin.
  defaults.margin_left = binding_side == "left" ? 18 : 15.5;
  defaults.margin_right = binding_side == "right" ? 18 : 15.5;
  return defaults;
}

// Vertical lines run down the page; the lines stack from the binding margin across it.
TypesettingDefaults computed_vertical_grid(PageDimensions page, double edge, double cap_characters,
                                           double cap_lines, std::string_view binding_side) {
  // The binding margin is 0.1333 of the width, at least 8 mm, but never over 0.22 of the width: a
  // 210 mm width gives max(28, 8) = 28, under 46.2; a 50 mm width gives 8, under 11.
  double binding = std::min(0.22 * page.width, std::max(0.13333333333333333 * page.width, 8.0));
  double column = page.height - 2 * edge;
  // The band across the page leaves the binding margin on one side and only `edge` on the other.
  double band = page.width - binding - edge;
  TypesettingDefaults defaults;
  double characters = grid_count(column, CELL_PITCH, cap_characters);
  double lines = grid_count(band, CELL_PITCH, cap_lines);
  // The pitch is the smallest of the three, so a count raised to 10 shrinks the cells and a count
  // capped down keeps CELL_PITCH.
  double pitch = std::min({column / characters, CELL_PITCH, band / lines});
  defaults.characters_per_line = characters;
  defaults.lines_per_page = lines;
  defaults.font_size_pt = pitch / MILLIMETRES_PER_POINT;
  defaults.margin_top = defaults.margin_bottom = (page.height - characters * pitch) / 2;
  // The open side takes all the remaining width, so binding + lines × pitch + open side equals the
  // page width.
  double open_side = page.width - binding - lines * pitch;
  defaults.margin_left = binding_side == "left" ? binding : open_side;
  defaults.margin_right = binding_side == "left" ? open_side : binding;
  return defaults;
}

// Horizontal lines centred across the page at 1.5 cells line spacing.
TypesettingDefaults computed_horizontal_grid(PageDimensions page, double edge,
                                             double cap_characters, double cap_lines) {
  double line = page.width - 2 * edge;
  TypesettingDefaults defaults;
  double characters = grid_count(line, CELL_PITCH, cap_characters);
  double pitch = std::min(line / characters, CELL_PITCH);
  // The head margin is 10% of the laid-out height held between 6 and 20 mm: A4 portrait gives
  // 29.7, held to 20.
  double head = clamp(0.1 * page.height, 6, 20);
  defaults.characters_per_line = characters;
  // Line count uses 1.5 cell pitches per line over the height between the head margins.
  defaults.lines_per_page = grid_count(page.height - 2 * head, 1.5 * pitch, cap_lines);
  defaults.font_size_pt = pitch / MILLIMETRES_PER_POINT;
  defaults.margin_top = defaults.margin_bottom = head;
  defaults.margin_left = defaults.margin_right = (page.width - characters * pitch) / 2;
  return defaults;
}

}  // namespace

TypesettingDefaults word_defaults(std::string_view writing_mode, bool landscape, double width,
                                  double height) {
  PageDimensions page = laid_out(landscape, width, height);
  // Uses the shorter side of the row, so orientation does not change it: A4 gives 0.5 × 210 - 1 =
  // 104, held to 25.4, leaving 210 - 50.8 = 159.2 mm across in portrait.
  double margin = clamp(0.5 * std::min(width, height) - 1, 6, 25.4);
  double across = page.width - 2 * margin;
  double down = page.height - 2 * margin;
  TypesettingDefaults defaults;
  defaults.font_size_pt = 10.5;
  // A vertical line runs down the page, so the two extents trade places.
  bool vertical = is_vertical(writing_mode);
  defaults.characters_per_line = grid_count(vertical ? down : across, CELL_PITCH, 400);
  defaults.lines_per_page = grid_count(vertical ? across : down, WORD_LINE_PITCH, 400);
  defaults.margin_top = defaults.margin_bottom = margin;
  defaults.margin_left = defaults.margin_right = margin;
  return defaults;
}

TypesettingDefaults publisher_defaults(std::string_view page_size, std::string_view writing_mode,
                                       bool landscape, double width, double height,
                                       std::string_view binding_side) {
  bool vertical = is_vertical(writing_mode);
  // The presets are tried before any computation; any other size, or Shirokuban in landscape,
  // takes the computed grid.
  if (page_size == "A4" && landscape && vertical) return a4_landscape_vertical_preset();
  if (page_size == "Shirokuban" && !landscape) return shirokuban_preset(vertical, binding_side);
  PageDimensions page = laid_out(landscape, width, height);
  // The edge is 8.5% of the shorter side, at most 18 mm: A5 gives 12.58, A3 gives 25.245 held to
  // 18.
  double edge = std::min(0.085 * std::min(width, height), 18.0);
  // The area is taken from the row as written, so orientation never changes the caps; larger pages
  // lift both caps to 400.
  bool large = width * height > LARGE_PAGE_AREA;
  double cap_characters = large ? 400 : 40;
  if (vertical)
    return computed_vertical_grid(page, edge, cap_characters, large ? 400 : 30, binding_side);
  return computed_horizontal_grid(page, edge, cap_characters, large ? 400 : 50);
}

}  // namespace quv
