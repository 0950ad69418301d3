// The inline layer of the DOCX writer: inline IR nodes to WordprocessingML runs, ruby,
// hyperlinks, footnote references and warichu groups. Nothing here fails: a node of a type
// without a rule, or a missing or ill-typed key, gives the markup the rules below describe.
#pragma once

#include "ir/ir.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quv::docx {

// The state of one DOCX export, carried through every block and inline mapping of it.
struct Context {
  // URLs of the hyperlinks met so far, each once, in order of first use, unescaped; position
  // i (from 0) is the relationship id "rId{i+1}".
  std::vector<std::string> links;
  // The position in `links` of each URL there, so that a URL met again is found at once.
  std::map<std::string, size_t, std::less<>> link_positions;
  // Footnote identifier to footnote number; filled by the package writer before any mapping.
  std::map<std::string, uint64_t, std::less<>> footnote_numbers;
  // Warichu nodes mapped so far in this export, the body first and the footnotes after it.
  uint64_t warichu_count = 0;
  // The export writes vertically: a tate-chu-yoko is then set upright in the line, and in
  // horizontal writing it is an ordinary run.
  bool vertical = false;
  // The layout id of the last upright tate-chu-yoko written. The first one written starts it
  // at the number of warichu nodes in `document_nodes`, unless it was set before, so these ids
  // follow every warichu id and never join a warichu group; a document without an upright
  // tate-chu-yoko is never searched for warichu.
  std::optional<uint64_t> tcy_id;
  std::span<const Json> document_nodes;  // the document's top-level nodes
};

// The formatting a run inherits from the inline nodes around it.
struct RunProperties {
  std::optional<int64_t> size;         // half-points
  std::optional<int64_t> spacing;      // twentieths of a point, set by kern
  std::optional<uint64_t> warichu_id;  // the enclosing warichu
  std::optional<std::string> font;     // typeface of all three font slots
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool emphasis_mark = false;
  bool break_before = false;
};

inline constexpr std::string_view CODE_FONT = "Courier New";

// Nearest integer, halves away from zero, saturated to the signed 64-bit range; NaN gives 0.
int64_t round_to_int(double value);

// "&", "<", ">", the double quote and the apostrophe as their XML entities.
std::string escape_xml(std::string_view text);
void append_escaped_xml(std::string& out, std::string_view text);

// The runs of `nodes` in list order; `base_size` (half-points) sizes ruby and kern.
void append_inline_xml(std::string& out, std::span<const Json> nodes,
                       const RunProperties& properties, Context& context, int64_t base_size);

// One run holding `text`; also written for the empty text.
void append_run_xml(std::string& out, std::string_view text, const RunProperties& properties);

// The relationship id of `url`, appending it to the context's links when it is new.
std::string hyperlink_id(Context& context, std::string_view url);

}  // namespace quv::docx
