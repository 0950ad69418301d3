/*
 * Turns a JSON export options object into a ResolvedExportProfile in a fixed order: every
 * top-level member is checked to be an object, the writing mode and layout system are chosen
 * first, and those two then pick the defaults of the options after them, down to a table of
 * typesetting defaults for the page. Each read goes through the member readers here, which yield a
 * Result, and QUV_TRY returns the first failing Result's message, so later options are never
 * looked at once one fails. Absent option objects read as the shared empty object, so every
 * default applies.
 */
#include "export/publication_profile/publication_profile.h"

#include "export/publication_profile/typesetting_defaults.h"
#include "ir/invariant.h"
#include "ir/number_text.h"
#include "ir/white_space.h"

#include <cmath>
#include <initializer_list>
#include <utility>

// Evaluates an expression giving a Result; on failure the enclosing function returns its
// message, otherwise `name` holds the value.
#define QUV_TRY(name, expression)                           \
  auto name##_result = (expression);                        \
  if (!name##_result) return Error{name##_result.error()}; \
  auto name = std::move(*name##_result)

namespace quv {

namespace {

// Messages are the label followed by the rule, such as "layout" + " must be an object".
Error failure(std::string_view label, std::string_view rule) {
  std::string message(label);
  message += rule;
  return Error{std::move(message)};
}

// Null means the key is absent; a present JSON null still returns a pointer, which the typed
// readers then reject.
const Json* member(const Json& object, std::string_view key) {
  expect(object.is_object(), "export options are read from JSON objects");
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A string option from a fixed set of texts: the member, or `fallback` when it is absent.
Result<std::string> choice(const Json& object, std::string_view key, std::string_view label,
                           std::string_view fallback, std::initializer_list<std::string_view> allowed,
                           std::string_view rejection) {
  // The match below is exact and case-sensitive, and the fallback passes the same test, so it must
  // be one of `allowed`.
  QUV_TRY(value, optional_string(object, key, label));
  std::string text = value ? std::move(*value) : std::string(fallback);
  for (std::string_view candidate : allowed)
    if (text == candidate) return text;
  return Error{std::string(rejection)};
}

// A number option read and bounded in one step.
Result<double> bounded_member(const Json& object, std::string_view key, std::string_view label,
                              double fallback, double minimum, double maximum) {
  // A present but non-number member fails here with the reader's message, before any bound is
  // checked.
  QUV_TRY(value, optional_number(object, key, label));
  return bounded_number(value, label, fallback, minimum, maximum);
}

Result<bool> bool_member(const Json& object, std::string_view key, std::string_view label,
                         bool fallback) {
  // Only an absent member takes the fallback; a present non-boolean is an error, never false.
  QUV_TRY(value, optional_bool(object, key, label));
  return value.value_or(fallback);
}

}  // namespace

const Json& empty_object() {
  // A function-local static is initialised once, also when threads reach it together.
  // It outlives the operation that first asks for it, so the heap holds it.
  static const Json empty = [] {
    const JsonArenaPause pause;
    return Json::object();
  }();
  return empty;
}

// Each top-level member is checked to be an object before any call here, but nested ones such as
// pageNumbers and margins are checked only here.
Result<const Json*> nested_object(const Json& object, std::string_view key, std::string_view label) {
  const Json* value = member(object, key);
  if (!value) return &empty_object();
  if (!value->is_object()) return failure(label, " must be an object");
  return value;
}

Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key,
                                                   std::string_view label) {
  const Json* value = member(object, key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return failure(label, " must be a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<double>> optional_number(const Json& object, std::string_view key,
                                              std::string_view label) {
  const Json* value = member(object, key);
  if (!value) return std::optional<double>();
  // Unsigned, signed and fractional JSON numbers all read as 64-bit floats.
  if (!value->is_number()) return failure(label, " must be a number");
  double number = value->get<double>();
  if (!std::isfinite(number)) return failure(label, " must be a finite number");
  return std::optional<double>(number);
}

Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key,
                                          std::string_view label) {
  const Json* value = member(object, key);
  if (!value) return std::optional<bool>();
  if (!value->is_boolean()) return failure(label, " must be a boolean");
  return std::optional<bool>(value->get<bool>());
}

// With `value` absent and the fallback outside the range, the error still names `label`, as if the
// caller had given the fallback.
Result<double> bounded_number(std::optional<double> value, std::string_view label, double fallback,
                              double minimum, double maximum) {
  // The fallback passes the same test as a given value.
  double number = value.value_or(fallback);
  if (std::isfinite(number) && minimum <= number && number <= maximum) return number;
  std::string message(label);
  message += " must be between ";
  append_number_text(message, minimum);
  message += " and ";
  append_number_text(message, maximum);
  return Error{std::move(message)};
}

// Resolution order matters: writing mode and layout system feed the defaults of marginMode,
// bindingSide, pageSize, landscape and gridMode, and those feed the table of typesetting defaults.
// With no options and writing mode "vertical": japanese-publisher, mirror margins, right binding,
// A4, landscape, strict grid, so the A4 landscape vertical preset. With no writing mode:
// japanese-publisher, horizontal, Shirokuban, portrait, so the Shirokuban preset.
Result<ResolvedExportProfile> resolve_export_profile(const Json& options,
                                                     std::optional<std::string_view> writing_mode) {
  expect(options.is_object(), "export options are a JSON object");

  // Every top-level member is an object, also those the schema does not name.
  for (const auto& [key, value] : options.get_ref<const Json::object_t&>())
    if (!value.is_object()) return failure(key, " must be an object");

  QUV_TRY(layout, nested_object(options, "layout", "layout"));
  QUV_TRY(metadata, nested_object(options, "metadata", "metadata"));
  QUV_TRY(typesetting, nested_object(options, "typesetting", "typesetting"));
  QUV_TRY(pagination, nested_object(options, "pagination", "pagination"));
  QUV_TRY(epub, nested_object(options, "epub", "epub"));
  QUV_TRY(text, nested_object(options, "text", "text"));
  QUV_TRY(page_numbers, nested_object(*pagination, "pageNumbers", "pagination.pageNumbers"));
  QUV_TRY(margins, nested_object(*pagination, "margins", "pagination.margins"));

  ResolvedExportProfile profile;
  ResolvedTypesetting& type = profile.typesetting;
  ResolvedLayout& frame = profile.layout;
  ResolvedPagination& pages = profile.pagination;

  {
    // Only a given writing mode of exactly "vertical" makes vertical the default; an absent or any
    // other one gives "horizontal". The option in typesetting overrides it.
    QUV_TRY(mode, choice(*typesetting, "writingMode", "writingMode",
                         writing_mode == "vertical" ? "vertical" : "horizontal",
                         {"horizontal", "vertical"}, "writingMode must be vertical or horizontal"));
    type.writing_mode = std::move(mode);
  }
  const bool vertical = type.writing_mode == "vertical";
  {
    QUV_TRY(system, choice(*layout, "system", "layout.system", "japanese-publisher",
                           {"japanese-publisher", "word"},
                           "layout.system must be japanese-publisher or word"));
    frame.system = std::move(system);
  }
  const bool publisher = frame.system == "japanese-publisher";
  {
    QUV_TRY(margin_mode, choice(*layout, "marginMode", "layout.marginMode",
                                publisher ? "mirror" : "single", {"single", "mirror"},
                                "layout.marginMode must be single or mirror"));
    frame.margin_mode = std::move(margin_mode);
    QUV_TRY(binding_side, choice(*layout, "bindingSide", "layout.bindingSide",
                                 publisher && vertical ? "right" : "left", {"right", "left"},
                                 "layout.bindingSide must be right or left"));
    frame.binding_side = std::move(binding_side);
  }

  // The page size is not a choice(): any name is read here and only checked against PAGE_SIZES
  // below.
  QUV_TRY(page_size, optional_string(*pagination, "pageSize", "pageSize"));
  pages.page_size = page_size ? std::move(*page_size)
                              : std::string(publisher && !vertical ? "Shirokuban" : "A4");
  std::optional<PageDimensions> row = page_dimensions(pages.page_size);
  if (!row) return Error{"Unsupported page size: " + pages.page_size};

  // Every metadata value must be a string; the object is copied as it stands further down.
  for (const auto& [key, value] : metadata->get_ref<const Json::object_t&>())
    if (!value.is_string()) return Error{"metadata." + std::string(key) + " must be a string"};

  QUV_TRY(font_family, optional_string(*typesetting, "fontFamily", "fontFamily"));
  QUV_TRY(font_size, optional_number(*typesetting, "fontSize", "fontSize"));
  QUV_TRY(font_size_pt, optional_number(*typesetting, "fontSizePt", "fontSizePt"));
  // Both names are read before any bound, and they are compared as given: 10 and 10.0 match, while
  // 10 and 10.5 fail even though each alone would be in range.
  if (font_size && font_size_pt && *font_size != *font_size_pt)
    return Error{"fontSize and fontSizePt must match when both are set"};
  QUV_TRY(line_spacing, optional_number(*typesetting, "lineSpacing", "lineSpacing"));
  QUV_TRY(line_height, optional_number(*typesetting, "lineHeight", "lineHeight"));
  if (line_spacing && line_height && *line_spacing != *line_height)
    return Error{"lineSpacing and lineHeight must match when both are set"};
  QUV_TRY(cover_path, optional_string(*epub, "coverPath", "coverPath"));
  profile.epub.cover_path = std::move(cover_path);

  {
    QUV_TRY(landscape, optional_bool(*pagination, "landscape", "landscape"));
    // Default landscape only for the publisher system with vertical writing on A4, the case that
    // selects the A4 landscape vertical preset.
    pages.landscape = landscape.value_or(publisher && vertical && pages.page_size == "A4");
  }
  // The defaults take the page row as written plus the landscape flag; each defaults function
  // turns the page itself.
  const TypesettingDefaults defaults =
      publisher ? publisher_defaults(pages.page_size, type.writing_mode, pages.landscape,
                                     row->width, row->height, frame.binding_side)
                : word_defaults(type.writing_mode, pages.landscape, row->width, row->height);

  {
    QUV_TRY(split_level, choice(*epub, "chapterSplitLevel", "chapterSplitLevel", "h1",
                                {"h1", "h2", "h3", "none"},
                                "chapterSplitLevel must be h1, h2, h3, or none"));
    profile.epub.chapter_split_level = std::move(split_level);
    QUV_TRY(format, choice(*page_numbers, "format", "pageNumbers.format", "simple",
                           {"simple", "dash", "fraction"}, "Unsupported page number format"));
    pages.page_number_format = std::move(format);
    QUV_TRY(position, choice(*page_numbers, "position", "pageNumbers.position", "bottom-center",
                             {"top-left", "top-right", "top-center", "bottom-left", "bottom-right",
                              "bottom-center"},
                             "Unsupported page number position"));
    pages.page_number_position = std::move(position);
  }

  // The page as laid out; the gutter bound uses the row as it stands.
  const double page_width = pages.landscape ? row->height : row->width;
  const double page_height = pages.landscape ? row->width : row->height;
  {
    // The bound uses the shorter side of the row: A4 gives min(210, 297) / 3 = 70, whatever the
    // orientation.
    QUV_TRY(gutter, bounded_member(*layout, "gutter", "layout.gutter", 0, 0,
                                   std::min(row->width, row->height) / 3));
    if (!publisher && gutter != 0)
      return Error{"layout.gutter is only available with japanese-publisher layout"};
    frame.gutter = gutter;
  }
  {
    // Each margin must lie between 0 and one less than the page extent it runs across, turned when
    // landscape is set; the default from the table passes the same test.
    QUV_TRY(top, bounded_member(*margins, "top", "top margin", defaults.margin_top, 0,
                                page_height - 1));
    QUV_TRY(bottom, bounded_member(*margins, "bottom", "bottom margin", defaults.margin_bottom, 0,
                                   page_height - 1));
    QUV_TRY(left, bounded_member(*margins, "left", "left margin", defaults.margin_left, 0,
                                 page_width - 1));
    QUV_TRY(right, bounded_member(*margins, "right", "right margin", defaults.margin_right, 0,
                                  page_width - 1));
    pages.margin_top = top;
    pages.margin_bottom = bottom;
    pages.margin_left = left;
    pages.margin_right = right;
  }
  // The gutter widens the binding-side margin, past the margin bounds if need be.
  if (publisher && frame.gutter > 0)
    (frame.binding_side == "right" ? pages.margin_right : pages.margin_left) += frame.gutter;

  {
    QUV_TRY(grid_mode, choice(*pagination, "gridMode", "gridMode",
                              publisher ? "strict" : "typographic", {"strict", "typographic"},
                              "gridMode must be strict or typographic"));
    pages.grid_mode = std::move(grid_mode);
  }
  const bool strict = pages.grid_mode == "strict";
  // The default gridMode for word is typographic, so this fails only when strict is given
  // explicitly.
  if (!publisher && strict)
    return Error{"layout.system: word uses flowing typography, not a strict manuscript grid"};
  // lineSpacing wins over lineHeight, but the check above already made them equal when both are
  // set.
  std::optional<double> spacing = line_spacing ? line_spacing : line_height;
  if (strict && spacing)
    return Error{
        "lineSpacing requires pagination.gridMode: typographic; strict grid preserves its "
        "physical manuscript cells"};

  // Checked after the gutter was added, so a gutter can make otherwise valid margins fail here; A4
  // portrait with left 80, right 80 and a gutter of 60 gives 220 ≥ 210.
  if (pages.margin_left + pages.margin_right >= page_width)
    return Error{"left and right margins must leave printable page width"};
  if (pages.margin_top + pages.margin_bottom >= page_height)
    return Error{"top and bottom margins must leave printable page height"};

  profile.metadata = *metadata;
  // A blank family counts as absent; a given one is kept as written, spaces included.
  type.font_family = font_family && !only_white_space(*font_family) ? std::move(*font_family)
                                                            : std::string(defaults.font_family);
  {
    // fontSize wins over fontSizePt, which matched it above when both are set; the result must
    // fall between 4 and 72 points.
    QUV_TRY(size, bounded_number(font_size ? font_size : font_size_pt, "fontSize",
                                 defaults.font_size_pt, 4, 72));
    type.font_size_pt = size;
  }
  if (spacing) {
    // The value is its own fallback, so only the range 0.5 to 3 is tested here; without a spacing
    // the field stays absent.
    QUV_TRY(bounded_spacing, bounded_number(spacing, "lineSpacing", *spacing, 0.5, 3));
    type.line_spacing = bounded_spacing;
  }
  {
    // typesetting.fullwidthSpaceIndent and text.fullwidthSpaceIndent are separate options read
    // from different objects into different fields.
    QUV_TRY(indent, bounded_member(*typesetting, "textIndentEm", "textIndentEm", 1, 0, 4));
    type.text_indent_em = indent;
    QUV_TRY(fullwidth, bool_member(*typesetting, "fullwidthSpaceIndent", "fullwidthSpaceIndent",
                                   false));
    type.fullwidth_space_indent = fullwidth;
  }
  {
    // Given values must be between 10 and 400, the same range the defaults table keeps its
    // computed counts in.
    QUV_TRY(characters, bounded_member(*pagination, "charactersPerLine", "charactersPerLine",
                                       defaults.characters_per_line, 10, 400));
    pages.characters_per_line = characters;
    QUV_TRY(lines, bounded_member(*pagination, "linesPerPage", "linesPerPage",
                                  defaults.lines_per_page, 10, 400));
    pages.lines_per_page = lines;
    QUV_TRY(enabled, bool_member(*page_numbers, "enabled", "pageNumbers.enabled", true));
    pages.page_numbers_enabled = enabled;
  }
  {
    QUV_TRY(fullwidth, bool_member(*text, "fullwidthSpaceIndent", "text.fullwidthSpaceIndent",
                                   false));
    profile.text_fullwidth_space_indent = fullwidth;
    // The count is stored as a double, so a fraction such as 2.5 passes the bound.
    QUV_TRY(count, bounded_member(*text, "indentCount", "text.indentCount", 1, 1, 4));
    profile.text_indent_count = count;
  }
  return profile;
}

Result<ResolvedExportProfile> default_profile_for_document(const Document& document) {
  // An absent "writing-mode" front matter value gives nullopt, which resolves as horizontal.
  return resolve_export_profile(empty_object(), frontmatter_string(document, "writing-mode"));
}

}  // namespace quv
