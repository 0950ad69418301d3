// The export profile: the validated typesetting, layout, pagination, EPUB, text and metadata
// settings that the EPUB and DOCX writers follow, resolved from an export options object and
// the document's writing mode. Every option has a default; the first invalid option ends the
// resolution with its message.
#pragma once

#include "ir/ir.h"
#include "ir/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace quv {

struct ResolvedTypesetting {
  std::optional<double> line_spacing;  // multiple of the font size; absent on a strict grid
  std::string writing_mode;            // "horizontal" or "vertical"
  std::string font_family;
  double font_size_pt = 0;
  double text_indent_em = 0;
  bool fullwidth_space_indent = false;
};

struct ResolvedLayout {
  std::string system;        // "japanese-publisher" or "word"
  std::string margin_mode;   // "single" or "mirror"
  std::string binding_side;  // "right" or "left"
  double gutter = 0;         // millimetres, already added to the binding-side margin
};

struct ResolvedPagination {
  std::string page_size;  // a name of PAGE_SIZES; the laid-out size is page_dimensions, turned
                          // when `landscape` is set
  std::string grid_mode;  // "strict" or "typographic"
  std::string page_number_format;    // "simple", "dash" or "fraction"
  std::string page_number_position;  // "top-left", ..., "bottom-center"
  bool page_numbers_enabled = true;
  double characters_per_line = 0;
  double lines_per_page = 0;
  // Millimetres, the gutter included.
  double margin_top = 0;
  double margin_bottom = 0;
  double margin_left = 0;
  double margin_right = 0;
  bool landscape = false;
};

struct ResolvedEpub {
  std::string chapter_split_level;  // "h1", "h2", "h3" or "none"
  std::optional<std::string> cover_path;
};

struct ResolvedExportProfile {
  ResolvedTypesetting typesetting;
  ResolvedLayout layout;
  ResolvedPagination pagination;
  ResolvedEpub epub;
  double text_indent_count = 1;
  bool text_fullwidth_space_indent = false;
  Json metadata = Json::object();  // every value a JSON string
};

// One empty JSON object, created on first use (safely from any number of threads) and never
// changed afterwards. Absent option objects are read as this object.
const Json& empty_object();

// Resolves `options` (a JSON object) under the document's writing mode, which selects vertical
// writing exactly when it is "vertical". Returns the profile or the first error met.
Result<ResolvedExportProfile> resolve_export_profile(const Json& options,
                                                     std::optional<std::string_view> writing_mode);

// The profile of an export: empty options under the front matter's "writing-mode".
Result<ResolvedExportProfile> default_profile_for_document(const Document& document);

// Readers of one member of an options object; `label` names the member in messages.

// The member when it is an object, empty_object() when absent, else "{} must be an object".
Result<const Json*> nested_object(const Json& object, std::string_view key, std::string_view label);
// A copy of the member's text, nothing when absent, else "{} must be a string".
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key,
                                                   std::string_view label);
// The member as a float when it is a finite number, nothing when absent, else
// "{} must be a finite number" or "{} must be a number".
Result<std::optional<double>> optional_number(const Json& object, std::string_view key,
                                              std::string_view label);
// The member when it is a boolean, nothing when absent, else "{} must be a boolean".
Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key,
                                          std::string_view label);
// `value`, or `fallback` when absent, when it is finite and within [minimum, maximum];
// else "{} must be between {} and {}".
Result<double> bounded_number(std::optional<double> value, std::string_view label, double fallback,
                              double minimum, double maximum);

}  // namespace quv
