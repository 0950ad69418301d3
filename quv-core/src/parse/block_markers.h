// Block-marker lines, the structural pre-check, the literal fallback and the document
// diagnostics. All of them read the masked text (comments already replaced by "x").
#pragma once

#include "ir/ir.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quv {

// One line of the masked text: its byte offset and its text without the line end.
struct Line {
  uint32_t offset = 0;
  std::string_view text;
};

// Splits after every LF; drops one trailing LF and then one trailing CR from each piece.
std::vector<Line> split_lines(std::string_view text);

enum class MarkerKind { Blank, PageBreak, IndentOrBottom };
enum class MarkerVariant { None, Left, Right, Indent, Bottom };

struct PreparedBlockMarker {
  MarkerKind kind = MarkerKind::Blank;
  MarkerVariant variant = MarkerVariant::None;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t amount = 0;
};

struct PreparedText {
  std::vector<PreparedBlockMarker> markers;
  // The masked text with every marker line's content blanked, made only when a line is one.
  std::string blanked;

  // The text the Markdown parser reads, as long as the masked text: the blanked copy, or the
  // masked text itself when no line is a marker.
  std::string_view text(std::string_view masked) const {
    return markers.empty() ? masked : std::string_view(blanked);
  }
};

// True when the document must be parsed as literal text.
bool precheck_requires_literal_fallback(std::span<const Line> lines);

PreparedText marker_prepass(std::string_view masked);

// An indent or bottom amount read from a marker line.
struct PendingAmount {
  MarkerVariant variant = MarkerVariant::Indent;  // Indent or Bottom
  uint32_t amount = 0;
};

// Reads "[[indent:N]]", "[[bottom:N]]" (N from 1, no sign or leading zero, fits 32 bits) or
// "[[bottom]]" (amount 0) from a line's content, surrounding Unicode whitespace ignored.
std::optional<PendingAmount> pending_block(std::string_view content);

// An indent or bottom marker waiting for the next top-level node.
struct PendingBlock {
  SourceSpan span;
  MarkerVariant variant = MarkerVariant::Indent;  // Indent or Bottom
  uint32_t amount = 0;
};

// When a marker is pending: appends its literal paragraph (the marker in its normalized
// form, spanning the marker line) to `out` and clears it.
void flush_pending_literal(Json::array_t& out, std::optional<PendingBlock>& pending);

// The whole text as one literal paragraph, with "_quvParserRecovery".
Document literal_fallback_document(std::string_view text);

// The lowered root's top-level children with the marker nodes inserted and pending indent
// and bottom markers applied.
Json::array_t insert_markers(Json::array_t children, std::span<const PreparedBlockMarker> markers,
                             std::string_view masked);

// "quv.parser.recovered" and "quv.version.unsupported" for a built document.
std::vector<Diagnostic> document_diagnostics(const Document& document);

}  // namespace quv
