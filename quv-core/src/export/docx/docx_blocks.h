// The block layer of the DOCX writer: block IR nodes to WordprocessingML paragraphs and
// tables, and the footnote definitions to the footnotes part. Nothing here fails: node types
// without a mapping give no output, missing or ill-typed keys take their defaults.
#pragma once

#include "export/docx/docx_inline.h"
#include "export/publication_profile/publication_profile.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quv::docx {

// The namespace of WordprocessingML elements (prefix w) and of relationship ids (prefix r).
inline constexpr std::string_view WORDPROCESSINGML_NAMESPACE =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view RELATIONSHIPS_NAMESPACE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Footnote text is set at 10 points whatever the profile says.
inline constexpr int64_t FOOTNOTE_BASE_SIZE = 20;

// The body's base size in half-points: round(2 × font size in points).
int64_t body_base_size(const ResolvedExportProfile& profile);

// The markup of one block node; the empty text for a type without a mapping.
void append_block_xml(std::string& out, const Json& node, const ResolvedExportProfile& profile,
                      Context& context);

// One paragraph of inline nodes. A styled paragraph has neither indent nor indent prefix; an
// unstyled one takes `indent` (em) when given, else the profile's first-line indent.
std::string paragraph_xml(std::span<const Json> children, const ResolvedExportProfile& profile,
                          Context& context, std::optional<std::string_view> style,
                          std::optional<uint64_t> indent);

// The whole footnotes part; the n-th definition (from 1) is footnote n.
std::string footnotes_xml(std::span<const Json* const> definitions, Context& context);

}  // namespace quv::docx
