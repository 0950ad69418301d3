// The fixed knowledge of the export profile: named page sizes and the typesetting defaults
// (font size, manuscript grid, margins) of the two layout systems, "word" and
// "japanese-publisher". Pure functions over their arguments and constant tables.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quv {

// One named page size in millimetres, in portrait form except "Ofuku-Hagaki".
struct PageSize {
  std::string_view name;
  double width;
  double height;
};

// Every named page size, in lookup order.
extern const std::array<PageSize, 67> PAGE_SIZES;

struct PageDimensions {
  double width;
  double height;
};

// The first row whose name equals `name` byte for byte, or nothing.
std::optional<PageDimensions> page_dimensions(std::string_view name);

inline constexpr std::string_view DEFAULT_FONT_FAMILY =
    "Yu Mincho, Hiragino Mincho ProN, Noto Serif JP, serif";

// 25.4 / 72: millimetres per typographic point.
inline constexpr double MILLIMETRES_PER_POINT = 0.35277777777777775;
// 10.5 pt in mm: one character cell of the manuscript grid.
inline constexpr double CELL_PITCH = 3.704166666666666;
// 12.075 pt in mm: a 10.5 pt line at 1.15 line spacing.
inline constexpr double WORD_LINE_PITCH = 4.259791666666666;
// The area of A4 in mm²; a page is large when its area is strictly greater.
inline constexpr double LARGE_PAGE_AREA = 62370;

struct TypesettingDefaults {
  std::string_view font_family = DEFAULT_FONT_FAMILY;
  double font_size_pt = 0;
  double characters_per_line = 0;
  double lines_per_page = 0;
  double margin_top = 0;
  double margin_bottom = 0;
  double margin_left = 0;
  double margin_right = 0;
};

// `width` and `height` are the page size row's, never swapped; `landscape` turns the page.
// A writing mode is vertical exactly when it is "vertical".

// Defaults of the layout system "word": equal margins, 10.5 pt, a grid that fills the page.
TypesettingDefaults word_defaults(std::string_view writing_mode, bool landscape, double width,
                                  double height);

// Defaults of the layout system "japanese-publisher": the A4 landscape vertical and the
// Shirokuban portrait presets, otherwise a computed manuscript grid. `page_size` serves only to
// recognise the presets; `binding_side` ("left" or "right") places the binding margin.
TypesettingDefaults publisher_defaults(std::string_view page_size, std::string_view writing_mode,
                                       bool landscape, double width, double height,
                                       std::string_view binding_side);

}  // namespace quv
